/*
 * Shows the signed-in user's notifications in a drawer at the right edge. m_items holds the
 * messages newest first, and the list layout mirrors it: the status label at index 0, one card per
 * item after it, a stretch at the end. Pages from the server and messages from the stream change
 * m_items first and then go to rebuildList(), or to showNewCards() and markCardsRead(), which
 * touch fewer cards. Requests carry a ticket, and a reply whose ticket is out of date is dropped.
 * The unread count comes from NotificationCenter, to which the replies hand theirs.
 */
#include "account/NotificationPanel.h"

#include "app/Icons.h"
#include "app/PlainText.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/DrawerEdgeShadow.h"
#include "service/ApiClient.h"
#include "service/NotificationCenter.h"
#include "shell/RightEdgeDrawer.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

namespace {

// applyPanelChrome() writes the same three numbers into the scroll bar's style sheet, so both must
// change together.
const QColor kAccent(22, 119, 184);

bool dark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

QString primaryText()
{
    return ThemePalette::pageText(dark());
}

QString secondaryText()
{
    return ThemePalette::rowDetail(dark());
}

QString mutedText()
{
    return dark() ? QStringLiteral("rgba(255,255,255,0.42)") : QStringLiteral("rgba(33,37,41,0.42)");
}

// The alpha runs to 255 here: 12 is a tint of just under 5 percent.
QString overlayColor(int darkAlpha, int lightAlpha)
{
    return dark() ? QStringLiteral("rgba(255,255,255,%1)").arg(darkAlpha)
                  : QStringLiteral("rgba(33,37,41,%1)").arg(lightAlpha);
}

// The looks of every card, set once on the list container: the unread dot
// in the accent (transparent when read), the title heavier while unread, the
// body and the time in the secondary and muted colours.
QString cardStyleSheet()
{
    return QStringLiteral("QLabel#ntfCardDot { border-radius: 4px; background: transparent; }"
                          "QLabel#ntfCardDot[unread=\"true\"] { background: %1; }"
                          "QLabel#ntfCardTitle { font-size: 13px; font-weight: 500; color: %2; }"
                          "QLabel#ntfCardTitle[unread=\"true\"] { font-weight: 700; }"
                          "QLabel#ntfCardBody { font-size: 12px; color: %3; }"
                          "QLabel#ntfCardTime { font-size: 11px; color: %4; }")
        .arg(kAccent.name(), primaryText(), secondaryText(), mutedText());
}

// One listed notification: unread dot, title, body and time; a left release
// inside it runs the click callback with the item as the card shows it now.
class NotificationCard : public QWidget
{
public:
    NotificationCard(const QVariantMap& item, std::function<void(const QVariantMap&)> onClick, QWidget* parent)
        : QWidget(parent)
        , m_item(item)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground, false);
        setAttribute(Qt::WA_TranslucentBackground, true);
        setAttribute(Qt::WA_Hover, true);

        // The looks come from the list's shared style sheet (cardStyleSheet()),
        // picked by object name and the "unread" property.
        const bool unread = !item.value(QStringLiteral("read")).toBool();
        // Made with the card as parent, the row is installed as its layout at once; m_row is what
        // the event handler and setRead() use to clear the stored heights.
        auto* row = new Row(this);
        m_row = row;
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);

        // The width of 10 is the 8 pixel dot with a margin of 1 on either side.
        auto* dotColumn = new QWidget(this);
        dotColumn->setFixedWidth(10);
        auto* dotLayout = new QVBoxLayout(dotColumn);
        dotLayout->setContentsMargins(1, 6, 1, 0);
        dotLayout->setSpacing(0);
        m_dot = new QLabel(dotColumn);
        m_dot->setObjectName(QStringLiteral("ntfCardDot"));
        // Set before the first polish, so the unread rule of the style sheet already matches then.
        m_dot->setProperty("unread", unread);
        m_dot->setFixedSize(8, 8);
        dotLayout->addWidget(m_dot, 0, Qt::AlignTop);
        dotLayout->addStretch(1);
        row->addWidget(dotColumn);

        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(4);
        m_title = PlainText::label(item.value(QStringLiteral("title")).toString(), this);
        m_title->setObjectName(QStringLiteral("ntfCardTitle"));
        m_title->setProperty("unread", unread);
        m_title->setWordWrap(true);
        texts->addWidget(m_title);
        const QString body = item.value(QStringLiteral("body")).toString();
        if (!body.isEmpty()) {
            auto* bodyLabel = PlainText::label(body, this);
            bodyLabel->setObjectName(QStringLiteral("ntfCardBody"));
            bodyLabel->setWordWrap(true);
            texts->addWidget(bodyLabel);
        }
        auto* time = PlainText::label(NotificationPanel::timeText(item.value(QStringLiteral("createdAt")).toString()),
                                      this);
        time->setObjectName(QStringLiteral("ntfCardTime"));
        texts->addWidget(time);
        row->addLayout(texts, 1);
    }

    ~NotificationCard() override = default;

    int id() const { return m_item.value(QStringLiteral("id")).toInt(); }

    // Marks the card read or unread in place: the dot and the title take the
    // look of the new state from the list's style sheet.
    void setRead(bool read)
    {
        // An unchanged state costs no new style or layout; markCardsRead(0) calls this on cards
        // that are read already.
        if (m_item.value(QStringLiteral("read")).toBool() == read)
            return;
        m_item.insert(QStringLiteral("read"), read);
        // A style sheet looks at a property when it polishes the widget, not when the property
        // changes, so both labels are polished again.
        for (QWidget* w : {static_cast<QWidget*>(m_dot), static_cast<QWidget*>(m_title)}) {
            w->setProperty("unread", !read);
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
        m_row->forget(); // the title's weight may wrap it differently
        m_row->invalidate();
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildPolished: // a text took its font from the style sheet
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
            // m_row is null for an event that arrives before the constructor has stored it.
            if (m_row)
                m_row->forget();
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still be over the card, so dragging off it cancels the click. The
        // callback runs before the base class call, so the card has to outlive it; rebuildList()
        // removes cards with deleteLater(), which respects that.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick(m_item);
        QWidget::mouseReleaseEvent(event);
    }

    void enterEvent(QEnterEvent* event) override
    {
        m_hovered = true;
        update();
        QWidget::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        update();
        QWidget::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = kAccent;
        fill.setAlpha(m_hovered ? 26 : 16);
        // Moved in by half a pixel, the 1 pixel outline lies within the widget and on whole
        // pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_hovered ? QPen(kAccent, 1) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 8, 8);
    }

private:
    // The card's own copy of the item. A read mark has to be put both here, by setRead(), and in
    // the panel's m_items, from which a rebuild makes new cards.
    QVariantMap m_item;
    std::function<void(const QVariantMap&)> m_onClick;
    QLabel* m_dot = nullptr;
    QLabel* m_title = nullptr;
    bool m_hovered = false;

    // The card's row, remembering its heights by width. While it settles its
    // scroll bar the scroll area asks the whole list for its height at several
    // widths in a row, and the layouts forget their heights whenever the list
    // lays out again, so every card would lay out its texts again on each
    // change of the list. A card's texts never change; only a new font or
    // style (told to the card by its events) makes the row forget.
    class Row : public QHBoxLayout
    {
    public:
        explicit Row(QWidget* card)
            : QHBoxLayout(card)
        {
        }
        int heightForWidth(int width) const override
        {
            return remembered(m_heights, width, [&] { return QHBoxLayout::heightForWidth(width); });
        }
        int minimumHeightForWidth(int width) const override
        {
            return remembered(m_minimumHeights, width, [&] { return QHBoxLayout::minimumHeightForWidth(width); });
        }
        void forget()
        {
            m_heights.clear();
            m_minimumHeights.clear();
        }

    private:
        // Measures through the callback when the width is new. Both height functions share it, but
        // with separate tables, since the two heights can differ for one width.
        template<typename Measure>
        static int remembered(QHash<int, int>& heights, int width, Measure measure)
        {
            const auto it = heights.constFind(width);
            if (it != heights.constEnd())
                return it.value();
            const int height = measure();
            // A thirty-third width empties the table first, so it never holds more than 32 entries
            // while the list is resized.
            if (heights.size() >= 32)
                heights.clear();
            heights.insert(width, height);
            return height;
        }

        mutable QHash<int, int> m_heights;        // by width, a few dozen at most
        mutable QHash<int, int> m_minimumHeights; // by width, a few dozen at most
    };

    Row* m_row = nullptr;
};

} // namespace

NotificationPanel::NotificationPanel(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_api(apiClient)
    , m_sessionToken(UserManager::instance()->token())
{
    setObjectName(QStringLiteral("notificationPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kDrawerWidth);
    // The drop shadow's look. It is painted by a strip under the drawer's left
    // edge: as a graphics effect on the drawer it would render the whole
    // drawer off screen and blur it again on every repaint inside it.
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(28);
    m_shadow->setOffset(-6, 0);
    m_shadow->setColor(QColor(0, 0, 0, 100));
    m_shadowStrip = new DrawerEdgeShadow(m_shadow, RightEdgeDrawer::kCornerRadius);

    m_drawer = new RightEdgeDrawer(this, kDrawerWidth, kOpenMs, kCloseMs);
    connect(m_drawer, &RightEdgeDrawer::closed, this, &NotificationPanel::drawerClosed);

    setupUi();
    applyPanelChrome();
    if (parentWidget())
        m_drawer->syncToHost();
    hide();

    NotificationCenter* centre = NotificationCenter::instance();
    connect(centre, &NotificationCenter::messageReceived, this, &NotificationPanel::onStreamMessage);
    connect(centre, &NotificationCenter::readyReceived, this, &NotificationPanel::onStreamReady);
    // The count is taken from the centre alone. Replies pass theirs to applyUnread() and do not
    // write m_unread.
    connect(centre, &NotificationCenter::unreadChanged, this, [this](int unread) {
        m_unread = unread;
        updateHeaderState();
    });
    // Signals tell about later changes, so the present count is fetched once; the header shows it
    // with the next updateHeaderState().
    m_unread = centre->unread();
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &NotificationPanel::onLoginStateChanged);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] {
        // The cards' colours are written into the list's style sheet by rebuildList(), so a new
        // theme needs both calls.
        applyPanelChrome();
        rebuildList();
    });
}

NotificationPanel::~NotificationPanel()
{
    delete m_shadowStrip.data(); // it lives in the host, beside the drawer
}

bool NotificationPanel::isOpen() const
{
    return m_drawer->isOpen();
}

QString NotificationPanel::timeText(const QString& createdAt)
{
    // Cuts out characters 5 to 15: YYYY-MM-DD hh:mm:ss becomes MM-DD hh:mm. That needs 5 + 11 = 16
    // characters; a shorter text is shown whole.
    const QString trimmed = createdAt.trimmed();
    return trimmed.size() >= 16 ? trimmed.mid(5, 11) : trimmed;
}

// ---- Building

void NotificationPanel::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ntfHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 12, 8);
    headerRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = PlainText::label(QString(), header);
    m_title->setObjectName(QStringLiteral("ntfTitle"));
    m_subtitle = PlainText::label(QString(), header);
    m_subtitle->setObjectName(QStringLiteral("ntfSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    m_markAllButton = new QPushButton(header);
    m_markAllButton->setObjectName(QStringLiteral("ntfMarkAllRead"));
    m_markAllButton->setCursor(Qt::PointingHandCursor);
    m_markAllButton->setFlat(true);
    connect(m_markAllButton, &QPushButton::clicked, this, &NotificationPanel::markAllRead);
    headerRow->addWidget(m_markAllButton, 0, Qt::AlignTop);
    m_closeButton = new QPushButton(header);
    m_closeButton->setObjectName(QStringLiteral("ntfClose"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(32, 32);
    connect(m_closeButton, &QPushButton::clicked, this, &NotificationPanel::hideRequested);
    headerRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    root->addWidget(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ntfScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    // Has no parent here; setWidget() below hands it to the scroll area, which then owns it.
    m_listContainer = new QWidget;
    m_listContainer->setObjectName(QStringLiteral("ntfList"));
    m_listLayout = new QVBoxLayout(m_listContainer);
    m_listLayout->setContentsMargins(16, 4, 16, 4);
    m_listLayout->setSpacing(6);
    m_statusLabel = PlainText::label(QString(), m_listContainer);
    m_statusLabel->setObjectName(QStringLiteral("ntfStatus"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    // The label holds index 0 and the stretch the last one. insertCards() and markCardsRead()
    // count on it: item i has its card at index i + 1.
    m_listLayout->insertWidget(0, m_statusLabel);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listContainer);
    m_scroll->viewport()->installEventFilter(this);
    // setWidget() turns filling on; the drawer's own fill shows through.
    m_listContainer->setAutoFillBackground(false);
    root->addWidget(m_scroll, 1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("ntfFooter"));
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 8, 16, 16);
    footerLayout->setSpacing(0);
    m_loadMoreButton = new QPushButton(footer);
    m_loadMoreButton->setObjectName(QStringLiteral("ntfLoadMore"));
    m_loadMoreButton->setCursor(Qt::PointingHandCursor);
    m_loadMoreButton->setFlat(true);
    connect(m_loadMoreButton, &QPushButton::clicked, this, &NotificationPanel::loadMore);
    footerLayout->addWidget(m_loadMoreButton);
    root->addWidget(footer);

    retranslate();
}

void NotificationPanel::retranslate()
{
    m_title->setText(I18n::text("notificationsTitle"));
    // A tool tip treats text that looks like markup as rich text; escaping keeps its characters
    // from acting as tags.
    m_closeButton->setToolTip(I18n::text("close").toHtmlEscaped());
    m_markAllButton->setText(I18n::text("markAllRead"));
    m_loadMoreButton->setText(I18n::text("loadEarlierMessages"));
    updateHeaderState();
}

void NotificationPanel::applyPanelChrome()
{
    // Colours in the sheets and the icon are fixed when they are made, so the theme's change
    // handler runs all of this again.
    const bool isDark = dark();
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 700; color: %1; }").arg(primaryText()));
    m_subtitle->setStyleSheet(
        QStringLiteral("QLabel { font-size: 12px; color: %1; margin-top: 2px; }").arg(secondaryText()));
    m_statusLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 13px; padding: 48px 24px; line-height: 1.5; }").arg(secondaryText()));
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; "
                                                "min-width: 32px; min-height: 32px; }QPushButton:hover { background: %1; }")
                                     .arg(overlayColor(12, 10)));
    m_closeButton->setIcon(QIcon(Icons::renderNamed(
        "Close", 18, isDark ? QColor(244, 246, 255, 180) : QColor(33, 37, 41, 180))));
    m_closeButton->setIconSize(QSize(18, 18));
    m_markAllButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; color: %2; font-size: 12px; "
                       "padding: 6px 12px; }QPushButton:hover { background: %3; }QPushButton:disabled { color: %4; "
                       "background: transparent; }")
            .arg(overlayColor(8, 5), primaryText(), overlayColor(14, 8), mutedText()));
    m_loadMoreButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; color: %2; font-size: 13px; "
                       "font-weight: 500; min-height: 36px; }QPushButton:hover { background: %3; }QPushButton:disabled "
                       "{ color: %4; }")
            .arg(overlayColor(8, 5), primaryText(), overlayColor(14, 8), mutedText()));
    // The look's colours go on the scroll bar alone: a sheet on the scroll
    // area would restyle every card inside it.
    setStyleSheetIfChanged(m_scroll,
                           QStringLiteral("QScrollArea#ntfScroll { border: none; background: transparent; }"));
    setStyleSheetIfChanged(
        m_scroll->verticalScrollBar(),
        QStringLiteral("QScrollBar:vertical { width: 5px; background: transparent; margin: 2px 0 4px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(22, 119, 184,%1); border-radius: 3px;"
                       " min-height: 40px; }QScrollBar::handle:vertical:hover { background: rgba(22, 119, 184,%2); }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(isDark ? 70 : 82)
            .arg(isDark ? 108 : 125));
    // The drawer's own background is drawn in paintEvent(), not by a style sheet, and needs its
    // own repaint.
    update();
}

// Makes the list anew from m_items. Needed when the items were replaced or the cards and items no
// longer match; the cheaper ways are showNewCards() and markCardsRead(), which fall back to this.
void NotificationPanel::rebuildList()
{
    // Taken from the end, so the indexes still to come stay valid. The stretch is a plain layout
    // item without a widget, and the status label loses its layout item but lives on.
    for (int i = m_listLayout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = m_listLayout->takeAt(i);
        if (QWidget* w = item->widget(); w && w != m_statusLabel) {
            w->hide();
            w->setParent(nullptr);
            // Not deleted at once: a card's click callback may be what led here, and that card is
            // still in its mouse handler.
            w->deleteLater();
        }
        delete item;
    }
    m_cardCount = 0;
    m_listLayout->insertWidget(0, m_statusLabel);
    // Only the status label is left, so a new look restyles nothing else.
    const QString sheet = cardStyleSheet();
    setStyleSheetIfChanged(m_listContainer, sheet);
    if (!m_items.isEmpty()) {
        setStatusText(QString());
        insertCards(0, int(m_items.size()));
    } else {
        // With no items the label says why: a page is on its way, or there are no messages.
        // reload() replaces this text when nobody is signed in.
        setStatusText(m_loading ? I18n::text("loading") : I18n::text("notificationsEmptyHint"));
    }
    m_listLayout->addStretch(1);
    updateHeaderState();
}

// Builds cards for m_items[from] onwards, so the items must be in m_items already. With 20 cards
// listed, from 0 puts a new card at layout index 1 and moves the others down; from 20 puts it at
// 21, before the stretch.
void NotificationPanel::insertCards(int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        auto* card = new NotificationCard(
            m_items.at(i), [this](const QVariantMap& item) { activateItem(item); }, m_listContainer);
        m_listLayout->insertWidget(1 + i, card); // after the status label
    }
    m_cardCount += count;
}

// The new items must already be in m_items. 20 cards and 5 new items must make 25 items; any other
// sum means the cards do not mirror the list, and it is built again.
void NotificationPanel::showNewCards(int from, int count)
{
    // The other cards stand as a rebuild would make them; only the new ones
    // are built. An empty list (showing its status) is simply rebuilt.
    if (m_cardCount == 0 || m_cardCount + count != m_items.size()) {
        rebuildList();
        return;
    }
    // A page may bring nothing new and still change m_hasMore, which the header update turns into
    // the button's visibility.
    if (count == 0) {
        updateHeaderState();
        return;
    }
    setStatusText(QString());
    insertCards(from, count);
    // The list takes its new height before the new cards show, so that the
    // other cards at most move down. Shown first, the new cards would make the
    // layout squeeze every card into the old height and the scroll area then
    // stretch them back, each laying out its texts twice.
    const int width = m_listContainer->width();
    const QMargins margins = m_listLayout->contentsMargins();
    // The new cards are still hidden and a layout leaves hidden widgets out, so this is the height
    // of the old content; the loop adds each new card and one spacing.
    int height = m_listContainer->heightForWidth(width);
    QList<QWidget*> cards;
    for (int i = 1 + from; i <= from + count; ++i) {
        QWidget* card = m_listLayout->itemAt(i)->widget();
        // The fonts come from the style sheet at polishing; measured before, the text could have
        // the wrong height.
        card->ensurePolished();
        // A card gets the container's width less the side margins: at 360 that is 360 - 16 - 16 =
        // 328.
        height += card->heightForWidth(width - margins.left() - margins.right()) + m_listLayout->spacing();
        cards << card;
    }
    const int keptMinimum = m_listContainer->minimumHeight();
    if (height > m_listContainer->height())
        m_listContainer->setMinimumHeight(height); // grows it now; the scroll area keeps it
    for (QWidget* card : std::as_const(cards))
        card->show();
    // The minimum served just for showing the cards; left in place it would keep the list from
    // getting shorter.
    m_listContainer->setMinimumHeight(keptMinimum);
    updateHeaderState();
}

// An id of 0 marks every card. The callers have changed m_items before, so the fallback to a
// rebuild gives the same marks.
void NotificationPanel::markCardsRead(int id)
{
    // The cards follow the items in place; a list that shows something else
    // than the items (its status) is built again.
    if (m_cardCount != m_items.size()) {
        rebuildList();
        return;
    }
    for (int i = 0; i < m_cardCount; ++i) {
        auto* card = dynamic_cast<NotificationCard*>(m_listLayout->itemAt(1 + i)->widget());
        if (card && (id == 0 || card->id() == id))
            card->setRead(true);
    }
    updateHeaderState();
}

void NotificationPanel::updateHeaderState()
{
    m_subtitle->setText(m_unread < 1 ? I18n::text("notificationsAllRead")
                                     : I18n::text("notificationsUnreadFmt").arg(m_unread));
    m_markAllButton->setEnabled(m_unread > 0);
    m_loadMoreButton->setVisible(m_hasMore);
}

void NotificationPanel::setStatusText(const QString& text)
{
    // An empty text hides the label, which with its large padding would otherwise push the cards
    // down.
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
    m_loadMoreButton->setVisible(m_hasMore && text.isEmpty());
}

int NotificationPanel::newestId() const
{
    // Relies on the newest item being first. For an empty list this is 0, the value reload()
    // passes as both ids.
    return m_items.isEmpty() ? 0 : m_items.first().value(QStringLiteral("id")).toInt();
}

int NotificationPanel::oldestId() const
{
    return m_items.isEmpty() ? 0 : m_items.last().value(QStringLiteral("id")).toInt();
}

bool NotificationPanel::hasId(int id) const
{
    for (const QVariantMap& item : m_items) {
        if (item.value(QStringLiteral("id")).toInt() == id)
            return true;
    }
    return false;
}

// ---- Session and generations

NotificationPanel::Ticket NotificationPanel::ticket() const
{
    // Records what a request was made for: the account session, the state of the list and the
    // token.
    return {m_sessions.current(), m_lists.current(), UserManager::instance()->token()};
}

bool NotificationPanel::sessionCurrent(const Ticket& t) const
{
    // The token is compared as well as the session number: it may already have changed before
    // onLoginStateChanged() has run. An empty one is never current, so replies are dropped after a
    // logout.
    return m_sessions.isCurrent(t.session) && !t.token.isEmpty() && t.token == UserManager::instance()->token();
}

bool NotificationPanel::listCurrent(const Ticket& t) const
{
    // Replies that add or replace items need this stricter test. Read marks use sessionCurrent(),
    // as they stay right for the same account after a reload.
    return sessionCurrent(t) && m_lists.isCurrent(t.list);
}

void NotificationPanel::onLoginStateChanged()
{
    const QString token = UserManager::instance()->token();
    // The signal may come without a new token; the list is then kept.
    if (token != m_sessionToken) {
        // Another account or none: nothing of the previous one stays listed,
        // and its replies still in flight are dropped.
        m_sessionToken = token;
        m_sessions.next();
        m_lists.next();
        m_items.clear();
        m_loaded = false;
        m_hasMore = false;
        m_loading = false;
        // A loadMore() in flight disabled the button, and its dropped reply will not enable it
        // again.
        m_loadMoreButton->setEnabled(true);
        rebuildList();
    }
    if (isOpen())
        reload();
}

// ---- Loading

void NotificationPanel::reload()
{
    if (!m_api)
        return;
    // Moves the list on before the ticket is taken, so a page or catch-up reply asked for earlier
    // is dropped.
    m_lists.next();
    if (!UserManager::instance()->isLoggedIn()) {
        m_items.clear();
        m_loaded = false;
        m_hasMore = false;
        m_loading = false;
        rebuildList();
        // Comes after rebuildList(), which has just put the hint for an empty list there.
        setStatusText(I18n::text("notificationsLoginHint"));
        return;
    }
    m_loading = true;
    m_loadMoreButton->setEnabled(true);
    // Old cards stay visible while the request runs; only an empty list shows the loading text.
    rebuildList();
    const Ticket asked = ticket();
    QPointer<NotificationPanel> self(this);
    m_api->fetchNotifications(0, 0, kPageSize, [self, asked](bool ok, const QString&, const QVariantMap& data) {
        // The reply can come after the panel is gone, so self is tested before anything is read
        // through it.
        if (!self || !self->listCurrent(asked))
            return;
        self->m_loading = false;
        if (!ok) {
            // The items stay as they were, with the error above them.
            self->setStatusText(I18n::text("networkError"));
            return;
        }
        self->m_items.clear();
        for (const QVariant& entry : data.value(QStringLiteral("items")).toList())
            self->m_items.append(entry.toMap());
        self->m_hasMore = data.value(QStringLiteral("hasMore")).toBool();
        self->m_loaded = true;
        NotificationCenter::instance()->applyUnread(data.value(QStringLiteral("unread")).toInt());
        self->rebuildList();
    });
}

void NotificationPanel::loadMore()
{
    // While reload() runs, m_loading holds this back too: oldestId() would belong to the list
    // being replaced.
    if (!m_api || m_loading || !m_loaded || !m_hasMore)
        return;
    m_loading = true;
    m_loadMoreButton->setEnabled(false);
    const Ticket asked = ticket();
    QPointer<NotificationPanel> self(this);
    m_api->fetchNotifications(0, oldestId(), kPageSize, [self, asked](bool ok, const QString&, const QVariantMap& data) {
        if (!self || !self->listCurrent(asked))
            return;
        self->m_loading = false;
        self->m_loadMoreButton->setEnabled(true);
        if (!ok) {
            // m_hasMore is unchanged, so the button stays for another try.
            self->updateHeaderState();
            return;
        }
        const int listed = int(self->m_items.size());
        for (const QVariant& entry : data.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = entry.toMap();
            // A message that is listed already is left out, so no id gets two cards.
            if (!self->hasId(item.value(QStringLiteral("id")).toInt()))
                self->m_items.append(item);
        }
        self->m_hasMore = data.value(QStringLiteral("hasMore")).toBool();
        NotificationCenter::instance()->applyUnread(data.value(QStringLiteral("unread")).toInt());
        // New items were added at the end: with 20 listed before and 35 now, the call is
        // showNewCards(20, 15).
        self->showNewCards(listed, int(self->m_items.size()) - listed);
    });
}

void NotificationPanel::prependItem(const QVariantMap& item)
{
    // First the item, then its card, because insertCards() reads it from m_items.
    m_items.prepend(item);
    showNewCards(0, 1);
}

void NotificationPanel::onStreamMessage(const QVariantMap& item)
{
    // Before the first page has loaded the message is dropped, as opening the drawer fetches the
    // newest page anyway.
    if (!m_loaded || hasId(item.value(QStringLiteral("id")).toInt()))
        return;
    prependItem(item);
}

// Catches up on what was missed by asking for messages newer than the newest listed one. A closed
// drawer skips this, since openDrawer() reloads.
void NotificationPanel::onStreamReady(int unread, int latestId)
{
    if (!isOpen() || !m_api)
        return;
    if (!m_loaded) {
        reload();
        return;
    }
    if (newestId() >= latestId)
        return;
    const Ticket asked = ticket();
    QPointer<NotificationPanel> self(this);
    m_api->fetchNotifications(newestId(), 0, kPageSize,
                              [self, asked, unread](bool ok, const QString&, const QVariantMap& data) {
        if (!self || !self->listCurrent(asked))
            return;
        if (!ok) {
            // No count is taken from a failed reply, so the one from the stream is used.
            NotificationCenter::instance()->applyUnread(unread);
            return;
        }
        QList<QVariantMap> fresh;
        for (const QVariant& entry : data.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = entry.toMap();
            if (!self->hasId(item.value(QStringLiteral("id")).toInt()))
                fresh.append(item);
        }
        // Put in front as a block, which keeps the newest item first for newestId().
        if (!fresh.isEmpty())
            self->m_items = fresh + self->m_items;
        NotificationCenter::instance()->applyUnread(data.value(QStringLiteral("unread")).toInt());
        self->showNewCards(0, int(fresh.size()));
    });
}

// ---- Read marks

void NotificationPanel::markAllRead()
{
    if (!m_api || m_unread == 0)
        return;
    const Ticket asked = ticket();
    QPointer<NotificationPanel> self(this);
    // The empty id list stands for all messages, and the callback marks the whole list
    // accordingly.
    m_api->markNotificationsRead({}, [self, asked](bool ok, const QString&, const QVariantMap& data) {
        if (!self || !ok || !self->sessionCurrent(asked))
            return;
        // m_items is updated before the cards: if markCardsRead() has to rebuild, it reads the
        // marks from here.
        for (QVariantMap& item : self->m_items)
            item.insert(QStringLiteral("read"), true);
        NotificationCenter::instance()->applyUnread(data.value(QStringLiteral("unread")).toInt());
        self->markCardsRead(0);
    });
}

void NotificationPanel::activateItem(const QVariantMap& item)
{
    const int id = item.value(QStringLiteral("id")).toInt();
    // An item without an id reads as 0, which markCardsRead() would take for every card.
    if (!item.value(QStringLiteral("read")).toBool() && m_api && id > 0) {
        const Ticket asked = ticket();
        QPointer<NotificationPanel> self(this);
        m_api->markNotificationsRead({id}, [self, asked, id](bool ok, const QString&, const QVariantMap& data) {
            if (!self || !ok || !self->sessionCurrent(asked))
                return;
            // Looked up by id, as the list may have been reloaded or grown since the click.
            for (QVariantMap& listed : self->m_items) {
                if (listed.value(QStringLiteral("id")).toInt() == id)
                    listed.insert(QStringLiteral("read"), true);
            }
            NotificationCenter::instance()->applyUnread(data.value(QStringLiteral("unread")).toInt());
            self->markCardsRead(id);
        });
    }
    // Sent at once, without waiting for the read mark, and also for items that are read already.
    emit messageActivated(item);
}

// ---- Drawer

void NotificationPanel::syncToHost()
{
    m_drawer->syncToHost();
    followShadow();
}

void NotificationPanel::followShadow()
{
    // The strip is a child of the host and may have been deleted with it.
    if (m_shadowStrip)
        m_shadowStrip->follow(this);
}

void NotificationPanel::openDrawer()
{
    if (!m_drawer->host())
        return;
    m_drawer->open();
    followShadow(); // under the drawer again after its raise
    // Each opening asks for the first page again; cards from the last time stay visible meanwhile.
    reload();
}

void NotificationPanel::closeDrawer()
{
    m_drawer->close();
}

void NotificationPanel::togglePanel()
{
    if (isOpen())
        closeDrawer();
    else
        openDrawer();
}

void NotificationPanel::paintEvent(QPaintEvent*)
{
    const bool isDark = dark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = RightEdgeDrawer::outline(size());
    p.fillPath(path, isDark ? QColor(ThemePalette::popup(true)) : QColor(Qt::white));
    p.setPen(QPen(isDark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
}

void NotificationPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitListWidth();
    followShadow();
}

void NotificationPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    followShadow();
}

void NotificationPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followShadow();
}

void NotificationPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followShadow();
}

void NotificationPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The strip has to move to the new host with the drawer.
    if (event->type() == QEvent::ParentChange)
        followShadow();
}

bool NotificationPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport takes its width from the drawer's layout, after the
    // drawer's own resize (and only once the drawer is first shown).
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitListWidth();
    // The viewport's event is watched, not taken; it still reaches the viewport.
    return QWidget::eventFilter(watched, event);
}

void NotificationPanel::fitListWidth()
{
    // The list follows the viewport's width, so texts wrap instead of running past the edge.
    // Before a first layout the viewport can be very narrow; the floor of 80 keeps the texts from
    // wrapping at almost no width.
    m_listContainer->setFixedWidth(qMax(80, m_scroll->viewport()->width()));
}
