/*
 * Builds and runs a drawer that slides in from the right edge of its parent and shows one track's
 * comments, with a composer below them. showMusicComments() resets the state for a track and
 * reload() fetches page one; the reply fills m_comments, from which appendCards() makes one card
 * per top-level comment, and loadMore() appends further pages. Posting and deleting end in a
 * reload instead of editing the list in place. Replies arrive later than the calls that asked for
 * them, so list loads carry a ticket of m_listLoads, and posts and deletes one of m_signIns; a
 * reply whose ticket is no longer admitted is dropped. updateComposerState() brings the buttons
 * and the composer in line with the flags, so it has to follow a change to them.
 */
#include "pages/browse/CommentPanel.h"

#include "app/ApiBase.h"
#include "app/Icons.h"
#include "app/PlainText.h"
#include "app/ReadableColour.h"
#include "app/TextCut.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/CommentCardFrame.h"
#include "pages/browse/DrawerEdgeShadow.h"
#include "service/ApiClient.h"
#include "service/VeskNetworkAccessManager.h"
#include "shell/RightEdgeDrawer.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

// The pattern for the general parser, which formatTime() falls back on when readTime() declines a
// text.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kAvatarTransferTimeoutMs = 10000;

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

QString text1(bool dark)
{
    return ThemePalette::pageText(dark);
}

// The second text strength, for the count, the status and the sign-in hint.
QString text2(bool dark)
{
    return ThemePalette::rowDetail(dark);
}

// The faintest text (the "0/500" counter, "load more"), made to read on the
// comment box over the drawer.
QString text3(bool dark)
{
    // An alpha of 107 out of 255 is about 42 %, so how readable the colour is depends on what lies
    // behind it.
    const QColor faint = dark ? QColor(255, 255, 255, 107) : QColor(33, 37, 41, 107);
    // The box is itself a thin tint, so it is first laid over the drawer's fill; the text colour
    // is then worked out against that result and not against the bare tint.
    const QColor box = ReadableColour::over(dark ? QColor(255, 255, 255, 8) : QColor(33, 37, 41, 5),
                                            CommentPanel::fill(dark));
    return ReadableColour::sheetText(ReadableColour::on(faint, box));
}

// Gives a style sheet colour that lightens the dark look and darkens the light one. Alphas are out
// of 255: tint(true, 12, 10) gives "rgba(255,255,255,12)", white at about 5 %.
QString tint(bool dark, int darkAlpha, int lightAlpha)
{
    return dark ? QStringLiteral("rgba(255,255,255,%1)").arg(darkAlpha)
                : QStringLiteral("rgba(33,37,41,%1)").arg(lightAlpha);
}

// The disabled submit button's text: faint on its faint tint, yet readable
// in either look (white would vanish on the light look's near-white).
QString disabledSubmitText(bool dark)
{
    return dark ? QStringLiteral("rgba(255,255,255,0.45)") : QStringLiteral("rgba(33,37,41,0.5)");
}

// An author's name as a card shows it: the lookup's stand-in for one without
// a name, so that a reply to them never reads "回复 @".
QString shownName(const QString& nickname)
{
    const QString name = nickname.trimmed();
    return name.isEmpty() ? I18n::text("commentAnonymousUser") : nickname;
}

// A comment's text as its card shows it: each line break a line feed, no
// blanks around it, at most kMaxContentChars characters in kMaxContentLines
// lines, a cut marked by "…".
QString shownText(const QString& content)
{
    // Cut early, so that an overlong text costs no more than a long one.
    QString text = leftWhole(content, 2 * CommentPanel::kMaxContentChars + 2);
    // Remembered here because the size tests below see only the shortened text and could not tell
    // that something was dropped before them.
    bool cut = text.size() < content.size();
    // The pairs go first; if the loop below met them, "\r\n" would become two line feeds and show
    // as an empty line. This can halve the text, which is why the early cut keeps twice the limit
    // and a little more.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text) {
        if (c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
    }
    // Trimmed before the limit is applied, so that leading blanks do not use up the characters
    // that are allowed.
    text = text.trimmed();
    if (text.size() > CommentPanel::kMaxContentChars) {
        text = leftWhole(text, CommentPanel::kMaxContentChars);
        cut = true;
    }
    // A text without a line feed is one line, so the count starts at 1. With a limit of 3,
    // "a\nb\nc\nd" reaches 4 at the third feed and is truncated there, which leaves "a\nb\nc".
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > CommentPanel::kMaxContentLines) {
            text.truncate(i);
            cut = true;
            break;
        }
    }
    // Trimmed again because the cut may have left blanks or line feeds at the new end, and the
    // mark should stand right behind the last word. The mark comes on top of the limit, so a cut
    // text can be one character longer than kMaxContentChars.
    if (cut)
        text = text.trimmed() + QChar(0x2026);
    return text;
}

} // namespace

// Builds the widgets first and then parks the drawer, hidden, just outside the parent's right
// edge. Without a parent there is no edge to slide from, and the place is left alone.
CommentPanel::CommentPanel(ApiClient* client, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("commentPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kDrawerWidth);
    m_avatarNetwork = new VeskNetworkAccessManager(this);
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(28);
    m_shadow->setOffset(-6, 0);
    m_shadow->setColor(QColor(0, 0, 0, 100));
    // The strip is given the effect but not the panel as a parent, so the destructor deletes it;
    // followShadow() keeps it with the drawer.
    m_shadowStrip = new DrawerEdgeShadow(m_shadow, 12);

    setupUi();
    applyPanelChrome();
    if (parentWidget()) {
        setFixedHeight(parentWidget()->height());
        setGeometry(closedPlace());
    }
    hide();

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] {
        // The cards take the new colours as they stand: nothing is rebuilt
        // and no avatar is asked for again.
        applyPanelChrome();
        restyleCards();
    });
    // Recorded before the signal is connected, so that onSignInChanged() can tell a new token from
    // a mere repeat of the present one.
    m_seenToken = UserManager::instance()->token();
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &CommentPanel::onSignInChanged);
}

CommentPanel::~CommentPanel()
{
    delete m_shadowStrip.data();
}

// Creates header, scrolling list and footer once; later changes of language, theme or sign-in only
// alter these widgets. The cards are not made here but by appendCards().
void CommentPanel::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    // The object names given in this method are the selectors of the sheet in applyPanelChrome(),
    // which also looks up the header and the footer by name. A name changed here must be changed
    // there too, or the widget loses its style.
    header->setObjectName(QStringLiteral("cmtHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 12, 8);
    headerLayout->setSpacing(8);
    auto* titleBox = new QVBoxLayout;
    titleBox->setSpacing(0);
    m_titleLabel = PlainText::label(QString(), header, QStringLiteral("cmtTitle"));
    m_countLabel = PlainText::label(QString(), header, QStringLiteral("cmtCount"));
    titleBox->addWidget(m_titleLabel);
    titleBox->addWidget(m_countLabel);
    headerLayout->addLayout(titleBox, 1);
    const auto headerButton = [header](const char* name) {
        auto* button = new QPushButton(header);
        button->setObjectName(QLatin1String(name));
        button->setFlat(true);
        button->setFixedSize(32, 32);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(18, 18));
        return button;
    };
    m_refreshButton = headerButton("cmtRefresh");
    m_closeButton = headerButton("cmtClose");
    headerLayout->addWidget(m_refreshButton, 0, Qt::AlignTop);
    headerLayout->addWidget(m_closeButton, 0, Qt::AlignTop);
    connect(m_refreshButton, &QPushButton::clicked, this, &CommentPanel::refreshComments);
    connect(m_closeButton, &QPushButton::clicked, this, &CommentPanel::hideRequested);
    root->addWidget(header);

    // List.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("cmtScroll"));
    // The scroll area sizes the content itself, which lets the content fill the viewport when
    // there are few cards; appendCards() relies on this too when it resets the minimum height.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    m_scrollContent = new QWidget;
    m_scrollContent->setObjectName(QStringLiteral("cmtScrollContent"));
    m_scrollContent->setAttribute(Qt::WA_TranslucentBackground, true);
    m_contentLayout = new QVBoxLayout(m_scrollContent);
    m_contentLayout->setContentsMargins(16, 4, 16, 4);
    m_contentLayout->setSpacing(10);
    m_listWidget = new QWidget(m_scrollContent);
    m_listWidget->setObjectName(QStringLiteral("cmtList"));
    m_listWidget->setAttribute(Qt::WA_TranslucentBackground, true);
    m_listLayout = new QVBoxLayout(m_listWidget);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    m_contentLayout->addWidget(m_listWidget);
    m_loadMoreButton = new QPushButton(m_scrollContent);
    m_loadMoreButton->setObjectName(QStringLiteral("cmtLoadMore"));
    m_loadMoreButton->setMinimumHeight(36);
    m_loadMoreButton->setCursor(Qt::PointingHandCursor);
    connect(m_loadMoreButton, &QPushButton::clicked, this, &CommentPanel::loadMore);
    m_contentLayout->addWidget(m_loadMoreButton);
    // Takes up the spare height, so that a short list stays at the top instead of being spread
    // over the viewport.
    m_contentLayout->addStretch();
    // Deliberately in no layout: it lies over the whole content, where layoutOverlay() places it,
    // so showing or hiding it does not move the cards.
    m_statusLabel = PlainText::label(QString(), m_scrollContent, QStringLiteral("cmtStatus"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    // The label covers the cards while it is shown, so without this it would take the clicks and
    // the hovering meant for them.
    m_statusLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_statusLabel->hide();
    m_scrollArea->setWidget(m_scrollContent);
    // setWidget() turns on the content's background fill; with the palette's
    // opaque window colour that marks it opaque, so the drawer's own body is
    // not painted under it while the translucent content paints nothing there
    // either, and the page behind the drawer showed through the list.
    m_scrollContent->setAutoFillBackground(false);
    // The filter catches the resizes of both widgets, which happen apart from the drawer's own:
    // the content's move the status label, the viewport's set the content's width.
    m_scrollContent->installEventFilter(this);
    m_scrollArea->viewport()->installEventFilter(this);
    root->addWidget(m_scrollArea, 1);

    // Footer with the composer.
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("cmtFooter"));
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 8, 16, 16);
    footerLayout->setSpacing(8);
    // The hint row and the input box take turns in the footer: updateComposerState() shows the box
    // to a signed-in user and the hint to others.
    m_loginHintRow = new QWidget(footer);
    auto* hintLayout = new QHBoxLayout(m_loginHintRow);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    m_loginHintLabel = PlainText::label(QString(), m_loginHintRow, QStringLiteral("cmtLoginHint"));
    hintLayout->addWidget(m_loginHintLabel, 0, Qt::AlignCenter);
    m_loginHintRow->hide();
    footerLayout->addWidget(m_loginHintRow);

    m_inputBox = new QWidget(footer);
    m_inputBox->setObjectName(QStringLiteral("cmtInputBox"));
    m_inputBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* boxLayout = new QVBoxLayout(m_inputBox);
    boxLayout->setContentsMargins(10, 8, 10, 8);
    boxLayout->setSpacing(6);
    m_replyBar = new QWidget(m_inputBox);
    auto* replyLayout = new QHBoxLayout(m_replyBar);
    replyLayout->setContentsMargins(0, 0, 0, 0);
    replyLayout->setSpacing(6);
    m_replyLabel = PlainText::label(QString(), m_replyBar, QStringLiteral("cmtReplyLabel"));
    auto* cancel = new QPushButton(QStringLiteral("✕"), m_replyBar);
    cancel->setObjectName(QStringLiteral("cmtReplyCancel"));
    cancel->setFlat(true);
    cancel->setFixedSize(18, 18);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &CommentPanel::cancelReply);
    replyLayout->addWidget(m_replyLabel);
    replyLayout->addWidget(cancel);
    replyLayout->addStretch();
    m_replyBar->hide();
    boxLayout->addWidget(m_replyBar);
    m_textEdit = new QTextEdit(m_inputBox);
    m_textEdit->setObjectName(QStringLiteral("cmtInput"));
    m_textEdit->setFixedHeight(58);
    // Pasted text loses its formatting on the way in, as only plain text is counted and posted.
    m_textEdit->setAcceptRichText(false);
    // Tab leaves the box for the submit button, as in every other field.
    m_textEdit->setTabChangesFocus(true);
    // Typing leads straight to updateComposerState(), which enforces the length limit and enables
    // the submit button. Code that clears the box triggers it as well, so the other fields should
    // be up to date by then.
    connect(m_textEdit, &QTextEdit::textChanged, this, &CommentPanel::updateComposerState);
    boxLayout->addWidget(m_textEdit);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_counterLabel = PlainText::label(QString(), m_inputBox, QStringLiteral("cmtCounter"));
    m_submitButton = new QPushButton(m_inputBox);
    m_submitButton->setObjectName(QStringLiteral("cmtSubmit"));
    m_submitButton->setFixedHeight(28);
    m_submitButton->setCursor(Qt::PointingHandCursor);
    connect(m_submitButton, &QPushButton::clicked, this, &CommentPanel::submit);
    bottom->addWidget(m_counterLabel);
    bottom->addStretch();
    bottom->addWidget(m_submitButton);
    boxLayout->addLayout(bottom);
    footerLayout->addWidget(m_inputBox);
    root->addWidget(footer);

    // Comes last because it sets texts on nearly every widget made above, and through
    // rebuildList() reaches the list and the composer too.
    retranslate();
}

// Sets the texts again in the current language, from the state kept in the fields. The submit and
// "load more" buttons get theirs from updateComposerState(), which rebuildList() calls.
void CommentPanel::retranslate()
{
    m_titleLabel->setText(I18n::text("comments"));
    m_refreshButton->setToolTip(I18n::text("refresh"));
    m_closeButton->setToolTip(I18n::text("close"));
    // Without a reply target the name is empty, but then the bar holding this text is hidden and
    // the box shows the ordinary placeholder.
    const QString replyText = I18n::text("commentReplyTo").arg(m_replyTargetName);
    m_textEdit->setPlaceholderText(m_replyTargetId > 0 ? replyText
                                                       : I18n::text("commentPlaceholder"));
    m_loginHintLabel->setText(I18n::text("commentLoginHint"));
    m_replyLabel->setText(replyText);
    // An empty label means that no count has been loaded for this track yet; filling it here would
    // claim 0 comments.
    if (!m_countLabel->text().isEmpty())
        m_countLabel->setText(
            I18n::count("commentCount", m_commentCount));
    // Only a status set by key can be translated again. One set as plain text, such as a message
    // from the service, has no key and stays as it is.
    if (!m_statusKey.isEmpty())
        setStatusKey(m_statusKey);
    applyPanelChrome();
    // The cards' buttons and times are texts too.
    rebuildList();
}

// Composes one sheet for the current look and sets it on the styled parts. It reads the theme anew
// at each call, so it can be called at any time once setupUi() has made the widgets.
void CommentPanel::applyPanelChrome()
{
    const bool dark = isDark();
    const QString t1 = text1(dark);
    const QString t2 = text2(dark);
    const QString t3 = text3(dark);
    // The five values are put in together, in the order of their numbers, so %1 to %5 must match
    // the order of the arguments. The next block starts again at %1 with values of its own.
    QString sheet = QStringLiteral(
        "QLabel#cmtTitle { font-size: 16px; font-weight: 700; color: %1; background: transparent; }"
        "QLabel#cmtCount { font-size: 12px; color: %2; margin-top: 2px; background: transparent; }"
        "QPushButton#cmtRefresh, QPushButton#cmtClose { background: transparent; border: none; border-radius: 8px;"
        " min-width: 32px; min-height: 32px; }"
        "QPushButton#cmtRefresh:hover, QPushButton#cmtClose:hover { background: %4; }"
        "QLabel#cmtStatus { font-size: 13px; color: %2; padding: 48px 24px; background: transparent; }"
        "QLabel#cmtCounter { font-size: 11px; color: %3; }"
        "QLabel#cmtReplyLabel { font-size: 12px; color: %5; }"
        "QLabel#cmtLoginHint { font-size: 12px; color: %2; }"
        "QTextEdit#cmtInput { background: transparent; border: none; color: %1; font-size: 13px; }")
                        .arg(t1, t2, t3, tint(dark, 12, 10), ThemePalette::replyTo(dark));
    sheet += QStringLiteral(
        "QWidget#cmtInputBox { background: %1; border-radius: 10px; }"
        "QPushButton#cmtSubmit { background: %6; color: white; border: none; border-radius: 8px;"
        " padding: 0px 16px; font-size: 12px; }"
        "QPushButton#cmtSubmit:hover { background: %7; }"
        "QPushButton#cmtSubmit:disabled { background: %2; color: %8; }"
        "QPushButton#cmtLoadMore { background: %1; border: none; border-radius: 8px; color: %3; font-size: 13px;"
        " font-weight: 500; min-height: 36px; }"
        "QPushButton#cmtLoadMore:hover { background: %4; }"
        "QPushButton#cmtLoadMore:disabled { color: %5; }")
                 .arg(tint(dark, 8, 5), tint(dark, 12, 10), t1, tint(dark, 14, 8), t3, ThemePalette::kButton,
                      ThemePalette::kHighlight, disabledSubmitText(dark));
    // Here the values go in one after the other, each call filling the lowest number left: the
    // first is the handle's resting alpha, the second the stronger one under the pointer.
    sheet += QStringLiteral(
        "QScrollArea#cmtScroll { background: transparent; border: none; }"
        "QWidget#cmtScrollContent, QWidget#cmtList { background: transparent; }"
        "QScrollArea#cmtScroll QScrollBar:vertical { width: 5px; background: transparent; margin: 2px 0px 4px 0px; }"
        "QScrollArea#cmtScroll QScrollBar::handle:vertical { background: rgba(22, 119, 184, %1); border-radius: 3px;"
        " min-height: 40px; }"
        "QScrollArea#cmtScroll QScrollBar::handle:vertical:hover { background: rgba(22, 119, 184, %2); }"
        "QScrollArea#cmtScroll QScrollBar::add-line:vertical, QScrollArea#cmtScroll QScrollBar::sub-line:vertical"
        " { height: 0px; border: none; background: transparent; }"
        "QScrollArea#cmtScroll QScrollBar::add-page:vertical, QScrollArea#cmtScroll QScrollBar::sub-page:vertical"
        " { background: transparent; }")
                 .arg(dark ? 70 : 82)
                 .arg(dark ? 108 : 125);
    // The sheet goes on the styled parts only, never on the drawer: a sheet
    // there would restyle every card of the list on each change. The cards
    // paint themselves in the theme's colours.
    const QList<QWidget*> styled{findChild<QWidget*>(QStringLiteral("cmtHeader")),
                                 findChild<QWidget*>(QStringLiteral("cmtFooter")), m_loadMoreButton, m_statusLabel,
                                 m_scrollArea->verticalScrollBar()};
    for (QWidget* w : styled) {
        if (w)
            w->setStyleSheet(sheet);
    }

    // Icons are rendered to pixmaps in a fixed colour, which no sheet can change, so they are made
    // again for each look.
    const QColor iconColour = dark ? QColor(244, 246, 255, 180) : QColor(33, 37, 41, 180);
    m_refreshButton->setIcon(QIcon(Icons::renderNamed("Refresh", 18, iconColour)));
    m_closeButton->setIcon(QIcon(Icons::renderNamed("Close", 18, iconColour)));
    // The drawer's body is drawn by paintEvent() and not by the sheet, so it needs a repaint of
    // its own to take the new colours.
    update();
}

// ---- Placing and sliding

QRect CommentPanel::openPlace() const
{
    const QWidget* host = parentWidget();
    return host ? QRect(host->width() - kDrawerWidth, 0, kDrawerWidth, host->height()) : geometry();
}

// Starts at the host's width, the first column past its right edge, so the drawer is wholly
// outside. Without a host it stays where it is.
QRect CommentPanel::closedPlace() const
{
    const QWidget* host = parentWidget();
    return host ? QRect(host->width(), 0, kDrawerWidth, host->height()) : geometry();
}

// Ends a running slide without its consequences; callers then set the state they want themselves.
void CommentPanel::stopSlide()
{
    if (!m_slide)
        return;
    QPropertyAnimation* slide = m_slide;
    m_slide = nullptr;
    // Detached before it is stopped, so that its finished handler cannot run any more. For a
    // closing slide that handler hides the drawer and reports it closed, which would undo an
    // openDrawer() that interrupted it.
    slide->disconnect(this);
    slide->stop(); // deletes it; a stopped slide never finishes
}

// Puts the drawer at the resting place for its state, without animation, and takes the host's
// present height.
void CommentPanel::syncToHost()
{
    if (!parentWidget())
        return;
    // The height is fixed, and setGeometry() keeps to a widget's size limits, so the new height
    // has to be set first or the drawer would keep the old one.
    setFixedHeight(parentWidget()->height());
    setGeometry(m_open ? openPlace() : closedPlace());
    followShadow();
}

void CommentPanel::openDrawer()
{
    if (!parentWidget())
        return;
    // A closing slide still under way would go on pulling the drawer out while the new one brings
    // it in.
    stopSlide();
    setFixedHeight(parentWidget()->height());
    show();
    raise();
    followShadow();
    m_open = true;
    const QRect target = openPlace();
    // Already in place, for instance when openFor() is called for an open drawer: there is nothing
    // to animate.
    if (geometry() == target)
        return;
    setGeometry(closedPlace());
    auto* slide = new QPropertyAnimation(this, "geometry", this);
    slide->setDuration(kOpenSlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(closedPlace());
    slide->setEndValue(target);
    connect(slide, &QPropertyAnimation::finished, this, [this] { m_slide = nullptr; });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Slides the drawer out, or hides it at once if there is no slide to show, and emits
// drawerClosed() when it is hidden. A call on a drawer that is already closed and hidden emits
// nothing.
void CommentPanel::closeDrawer()
{
    if (!parentWidget()) {
        hide();
        m_open = false;
        Q_EMIT drawerClosed();
        return;
    }
    if (!m_open && !isVisible())
        return;
    stopSlide();
    // Changed at the start of the slide and not at its end, so that togglePanel() opens the drawer
    // again while it is still moving out.
    m_open = false;
    const QRect target = closedPlace();
    if (isVisible() && geometry() != target) {
        auto* slide = new QPropertyAnimation(this, "geometry", this);
        slide->setDuration(kCloseSlideMs);
        slide->setEasingCurve(QEasingCurve::InCubic);
        // Starts from where the drawer stands, so closing it halfway through its opening causes no
        // jump.
        slide->setStartValue(geometry());
        slide->setEndValue(target);
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            m_slide = nullptr;
            // Hidden before syncToHost(), which then parks it at closedPlace() for the host's size
            // by now, in case that changed during the slide. The signal comes last, when the state
            // is final.
            hide();
            syncToHost();
            Q_EMIT drawerClosed();
        });
        m_slide = slide;
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    hide();
    syncToHost();
    Q_EMIT drawerClosed();
}

void CommentPanel::togglePanel()
{
    if (m_open)
        closeDrawer();
    else
        openDrawer();
}

// The track is set first, so the drawer comes in already cleared of the previous track's comments.
void CommentPanel::openFor(int musicId)
{
    showMusicComments(musicId);
    openDrawer();
}

// ---- Loading

bool CommentPanel::signedIn() const
{
    return !UserManager::instance()->token().isEmpty();
}

// Switches to another track and starts loading. For the track already shown it does nothing, so
// opening the drawer again keeps the list, the loaded pages and a half-written comment.
void CommentPanel::showMusicComments(int musicId)
{
    if (musicId == m_musicId)
        return;
    m_musicId = musicId;
    m_page = 1;
    m_commentCount = 0;
    m_hasMore = false;
    m_comments.clear();
    m_replyTargetId = 0;
    m_replyTargetName.clear();
    m_loading = false;
    // Voids replies still due for the previous track. reload() takes a new ticket too, but it
    // returns before that for an id of 0 or less, and a late reply would then fill the wrong list.
    m_listLoads.next();

    // Clearing a filled box runs updateComposerState() at once, which is why the reply target and
    // the flags are reset above and not below.
    m_textEdit->clear();
    m_textEdit->setPlaceholderText(I18n::text("commentPlaceholder"));
    m_countLabel->clear();
    // reload() clears the list too, but not on its early return, where the old track's cards would
    // otherwise stay under the status text.
    clearList();
    m_scrollArea->verticalScrollBar()->setValue(0);
    reload();
}

// Fetches page one again and replaces the list with it; later pages have to be loaded again with
// loadMore(). It is the common end of a track change, a refresh, a new sign-in, a post and a
// deletion.
void CommentPanel::reload()
{
    if (!m_client || m_musicId <= 0) {
        // An id of 0 means that no track is set; a negative one gets the text for local tracks,
        // and neither is sent to the service.
        setStatusKey(m_musicId != 0 ? "commentLocalTrack" : "commentNoTrack");
        updateComposerState();
        return;
    }
    m_page = 1;
    m_hasMore = false;
    m_loading = true;
    clearList();
    setStatusKey("commentLoading");
    updateComposerState();
    // Taking a new ticket makes this the current load, so an earlier reload or page request that
    // answers late is dropped and cannot overwrite the newer list.
    const ReplyGeneration::Ticket generation = m_listLoads.next();
    // The panel can be destroyed before the reply comes, so the callback holds a guarded pointer
    // and checks it first.
    QPointer<CommentPanel> self(this);
    m_client->fetchComments(m_musicId, 1, kPageSize,
                            [self, generation](bool ok, const QString& message, const QVariantMap& data) {
                                if (!self)
                                    return;
                                CommentPanel* d = self;
                                if (!d->m_listLoads.admit(generation))
                                    return;
                                // Reset only after the ticket is admitted: the flag belongs to the
                                // newest load, and a dropped reply must not declare that one
                                // finished.
                                d->m_loading = false;
                                if (ok) {
                                    d->m_hasMore = data.value(QStringLiteral("hasMore")).toBool();
                                    d->m_commentCount = data.value(QStringLiteral("totalComments")).toInt();
                                    d->m_comments = data.value(QStringLiteral("comments")).toList();
                                    if (d->m_comments.isEmpty())
                                        d->setStatusKey("commentEmpty");
                                    else
                                        d->setStatusText(QString());
                                    // Runs after m_comments is replaced, since the cards are built
                                    // from it, and after the status is set, so that the overlay is
                                    // laid out with its final visibility.
                                    d->rebuildList();
                                    const int count = d->m_commentCount;
                                    d->m_countLabel->setText(
                                        I18n::count("commentCount", count));
                                    Q_EMIT d->commentCountChanged(d->m_commentCount);
                                } else {
                                    if (message.isEmpty())
                                        d->setStatusKey("commentLoadFailed");
                                    else
                                        d->setStatusText(message);
                                }
                                // Needed after a failure too, where nothing else would enable the
                                // "load more" button again after m_loading changed.
                                d->updateComposerState();
                            });
}

void CommentPanel::refreshComments()
{
    m_loading = false;
    reload();
}

// Fetches the page after the last one loaded and adds it below. It does nothing while a load is
// running, so a double click cannot append the same page twice.
void CommentPanel::loadMore()
{
    if (m_loading || !m_hasMore || !m_client || m_musicId <= 0)
        return;
    m_loading = true;
    updateComposerState();
    // Kept aside until the page has arrived: with two pages loaded it asks for 3, and if that
    // fails m_page is still 2, so the next click asks for 3 again.
    const int page = m_page + 1;
    // Uses the running ticket and does not take a new one, because this load extends the present
    // list. A reload in the meantime replaces the ticket, and the page, which belongs to the old
    // list, is dropped.
    const ReplyGeneration::Ticket generation = m_listLoads.current();
    QPointer<CommentPanel> self(this);
    m_client->fetchComments(m_musicId, page, kPageSize,
                            [self, page, generation](bool ok, const QString& message, const QVariantMap& data) {
                                if (!self)
                                    return;
                                CommentPanel* d = self;
                                if (!d->m_listLoads.admit(generation))
                                    return;
                                d->m_loading = false;
                                if (ok) {
                                    d->m_page = page;
                                    d->m_hasMore = data.value(QStringLiteral("hasMore")).toBool();
                                    // The number of comments before the new ones are added is also
                                    // the index of the first new one, from which appendCards()
                                    // goes on.
                                    const int before = int(d->m_comments.size());
                                    d->m_comments += data.value(QStringLiteral("comments")).toList();
                                    // Cards of earlier pages stand as a rebuild would make them:
                                    // only the new ones are built.
                                    if (d->m_builtCount == before) {
                                        d->appendCards(before);
                                        d->layoutOverlay();
                                    } else {
                                        d->rebuildList();
                                    }
                                } else {
                                    if (message.isEmpty())
                                        d->setStatusKey("commentPageLoadFailed");
                                    else
                                        d->setStatusText(message);
                                }
                                d->updateComposerState();
                            });
}

// Reacts to a change of the token itself, so a signal that brings the same token causes no reload.
void CommentPanel::onSignInChanged()
{
    const QString token = UserManager::instance()->token();
    if (token == m_seenToken)
        return;
    m_seenToken = token;
    // Post and delete replies of the previous sign-in are dropped; the list is
    // fetched again so delete buttons match the new one.
    m_signIns.next();
    // The reply to a post still under way will be dropped and so cannot reset this flag; left set,
    // it would block the submit button for good.
    m_submitting = false;
    m_listLoads.next();
    if (m_musicId != 0) {
        m_loading = false;
        reload();
    } else {
        updateComposerState();
    }
}

// ---- Rows

void CommentPanel::clearList()
{
    // The keyboard stays on the list rather than walking through the cards as
    // they are hidden.
    if (m_listWidget->isAncestorOf(QApplication::focusWidget()))
        m_scrollArea->setFocus(Qt::OtherFocusReason);
    // takeAt() hands over the layout item, which is deleted here; the card is a separate object
    // that the item does not own.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr); // out of the drawer's restyling while it waits
            // Deleted from the event loop and not at once, so that a card whose own event led here
            // stays valid until its handler has returned.
            row->deleteLater();
        }
        delete item;
    }
    // Tells loadMore() that no cards stand for m_comments any more, so that it does not append to
    // an empty list.
    m_builtCount = 0;
}

// Makes all cards anew from m_comments without asking the service, for a new first page or a new
// language.
void CommentPanel::rebuildList()
{
    clearList();
    appendCards(0);
    updateComposerState();
    layoutOverlay();
}

// Builds cards for m_comments from index `from` to its end. The cards before that index must
// already stand in the layout, in the same order.
void CommentPanel::appendCards(int from)
{
    // Every card shown on its own would have the whole list laid out again,
    // so the list's layout waits until all are in. The list then takes its
    // new height before it is laid out, so that the cards already there keep
    // their sizes; laid out in the old height they would first be squeezed
    // and then stretched back by the scroll area.
    m_listLayout->setEnabled(false);
    // Where the new cards begin in the layout; the tab order and the showing below leave the
    // earlier ones alone.
    const int first = m_listLayout->count();
    for (int i = from; i < m_comments.size(); ++i)
        addCommentCard(m_listLayout, m_comments.at(i).toMap(), 0);
    m_builtCount = int(m_comments.size());
    // Tab goes from the header's buttons through the cards in their order.
    QWidget* before = first > 0 ? m_listLayout->itemAt(first - 1)->widget() : m_closeButton;
    for (int i = first; i < m_listLayout->count(); ++i) {
        QWidget* card = m_listLayout->itemAt(i)->widget();
        // Linked pairwise: the first new card follows the last old one, or the close button if the
        // list was empty, and each further card follows the one before it.
        QWidget::setTabOrder(before, card);
        before = card;
    }
    // A layout passes over hidden widgets, and a child added to a visible parent starts hidden, so
    // the new cards are shown here or the height asked for below would leave them out.
    if (m_listWidget->isVisible()) {
        for (int i = first; i < m_listLayout->count(); ++i)
            m_listLayout->itemAt(i)->widget()->show();
        const int needed = m_scrollContent->heightForWidth(m_scrollContent->width());
        // With the content at 600 pixels and 1500 needed, the raised minimum makes it 1500 at
        // once; then the old minimum is put back, so that the content can shrink again later.
        if (needed > m_scrollContent->height()) {
            const int kept = m_scrollContent->minimumHeight();
            m_scrollContent->setMinimumHeight(needed); // grows it now; the scroll area keeps it
            m_scrollContent->setMinimumHeight(kept);
        }
    }
    m_listLayout->setEnabled(true);
    m_listLayout->activate();
}

void CommentPanel::setStatusKey(const char* key)
{
    setStatusKey(QString::fromLatin1(key));
}

// The key is taken by value on purpose: retranslate() passes m_statusKey itself, which
// showStatus() clears. For the same reason the key is stored only after that call.
void CommentPanel::setStatusKey(QString key)
{
    showStatus(I18n::instance()->tr(key));
    m_statusKey = key;
}

// Shows a text that is not translated again, or hides the status when it is empty. showStatus()
// drops the key, so a later change of language does not bring an older status back.
void CommentPanel::setStatusText(const QString& text)
{
    showStatus(text);
}

void CommentPanel::showStatus(const QString& text)
{
    m_statusKey.clear();
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
    layoutOverlay();
}

// Stretches the status label over the whole content and lifts it above the cards, which are its
// siblings' children. The test is against the content and not the screen, so it also holds while
// the drawer is hidden.
void CommentPanel::layoutOverlay()
{
    m_statusLabel->setGeometry(0, 0, m_scrollContent->width(), m_scrollContent->height());
    if (m_statusLabel->isVisibleTo(m_scrollContent))
        m_statusLabel->raise();
}

bool CommentPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // The viewport takes its size after the drawer's own resize event.
        if (watched == m_scrollArea->viewport())
            fitContentWidth();
        else if (watched == m_scrollContent)
            layoutOverlay();
    }
    // The resizes are only observed; the event still goes on to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

// Holds the content to the viewport's width, so that the cards wrap their text to it and nothing
// is cut off at the side, where there is no scroll bar. The lower bound of 80 keeps the width
// usable while the viewport has hardly any size yet.
void CommentPanel::fitContentWidth()
{
    m_scrollContent->setFixedWidth(qMax(80, m_scrollArea->viewport()->width()));
}

// The height changes with the host, so the list, the overlay and the shadow are all brought along.
void CommentPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitContentWidth();
    layoutOverlay();
    followShadow();
}

// A slide moves the drawer step by step, and the shadow has to go with it at each step.
void CommentPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    followShadow();
}

void CommentPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followShadow();
}

void CommentPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followShadow();
}

// With a new parent the drawer stands among other widgets, so the shadow strip has to follow it
// there.
void CommentPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        followShadow();
}

void CommentPanel::followShadow()
{
    if (m_shadowStrip)
        m_shadowStrip->follow(this);
}

// The drawer's opaque body colour. text3() also uses it as the backdrop for the faint text, so a
// change here alters that colour as well.
QColor CommentPanel::fill(bool dark)
{
    return dark ? QColor(0x19, 0x24, 0x3A) : QColor(Qt::white);
}

void CommentPanel::paintEvent(QPaintEvent*)
{
    const bool dark = isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel because the one-pixel outline is centred on the path: at 0.5 it covers
    // exactly the pixels from 0 to 1, where at 0 half of it would fall outside the widget.
    const QPainterPath path = RightEdgeDrawer::outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                         RightEdgeDrawer::kCornerRadius);
    p.fillPath(path, fill(dark));
    p.setPen(QPen(dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
}

// ---- Composer

void CommentPanel::updateComposerState()
{
    // The state is worked out anew from the text and the flags at each call, so calling this once
    // too often does no harm.
    QString trimmed = m_textEdit->toPlainText().trimmed();
    if (trimmed.size() > kComposerLimit) {
        trimmed = leftWhole(trimmed, kComposerLimit);
        // setPlainText() would otherwise emit textChanged and call this method again from within
        // itself.
        const QSignalBlocker blocker(m_textEdit);
        m_textEdit->setPlainText(trimmed);
        // Replacing the text puts the cursor at the start, so someone typing at the limit would go
        // on writing in front of the text.
        m_textEdit->moveCursor(QTextCursor::End);
    }
    m_counterLabel->setText(QStringLiteral("%1/%2").arg(m_textEdit->toPlainText().size()).arg(kComposerLimit));

    const bool in = signedIn();
    m_loginHintRow->setVisible(!in);
    m_inputBox->setVisible(in);
    m_counterLabel->setVisible(in);
    // The bar needs both: a reply target survives signing out, but its bar is not shown until
    // someone is signed in again.
    m_replyBar->setVisible(in && m_replyTargetId > 0);

    m_submitButton->setEnabled(in && !trimmed.isEmpty() && !m_submitting);
    // A running post decides the text before the reply target does, so a reply being sent reads as
    // submitting.
    m_submitButton->setText(I18n::instance()->tr(m_submitting            ? QStringLiteral("commentSubmitting")
                                                 : m_replyTargetId > 0 ? QStringLiteral("commentReply")
                                                                       : QStringLiteral("commentPost")));

    m_loadMoreButton->setVisible(m_hasMore && !m_comments.isEmpty());
    m_loadMoreButton->setEnabled(!m_loading);
    m_loadMoreButton->setText(I18n::instance()->tr(m_loading ? QStringLiteral("commentLoadingMore")
                                                             : QStringLiteral("loadMore")));
}

// Posts the text as a comment, or as a reply if a target is set. The checks are repeated here and
// do not rely on the button being disabled.
void CommentPanel::submit()
{
    if (!m_client || m_submitting || !signedIn())
        return;
    const QString text = m_textEdit->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Set before the request goes out, which disables the button and turns a second click into
    // nothing. The admitted reply resets it, and so does a new sign-in.
    m_submitting = true;
    updateComposerState();
    // The track at the time of posting; the user may have moved to another one by the time the
    // reply arrives.
    const int musicId = m_musicId;
    const ReplyGeneration::Ticket session = m_signIns.current();
    QPointer<CommentPanel> self(this);
    // A target id of 0 stands for a comment of its own rather than a reply.
    m_client->postComment(musicId, text, m_replyTargetId,
                          [self, musicId, session](bool ok, const QString& message, const QVariantMap&) {
                              if (!self || !self->m_signIns.admit(session))
                                  return;
                              CommentPanel* d = self;
                              d->m_submitting = false;
                              // The text and the reply target are left as they are on failure, so
                              // the user can simply submit again.
                              if (!ok) {
                                  if (message.isEmpty())
                                      d->setStatusKey("commentPostFailed");
                                  else
                                      d->setStatusText(message);
                                  d->updateComposerState();
                                  return;
                              }
                              // The comment went to a track that is no longer shown. What is in
                              // the box now was written for the current track, so it is kept and
                              // the list is not reloaded.
                              if (musicId != d->m_musicId) {
                                  d->updateComposerState();
                                  return;
                              }
                              d->m_textEdit->clear();
                              d->m_replyTargetId = 0;
                              d->m_replyTargetName.clear();
                              d->setStatusText(QString());
                              d->m_textEdit->setPlaceholderText(I18n::text("commentPlaceholder"));
                              // The new comment is not inserted by hand: the fresh first page
                              // brings it with its id, its time and the new total.
                              d->reload();
                          });
}

// Called by a card's reply button. When signed out the composer is hidden, so there is nothing to
// reply with and the click is ignored.
void CommentPanel::startReply(int commentId, const QString& nickname)
{
    if (!signedIn())
        return;
    m_replyTargetId = commentId;
    m_replyTargetName = nickname;
    const QString text = I18n::text("commentReplyTo").arg(nickname);
    m_replyLabel->setText(text);
    m_textEdit->setPlaceholderText(text);
    updateComposerState();
    m_textEdit->setFocus();
}

// Drops the target but keeps the typed text, which can then be posted as a comment of its own.
void CommentPanel::cancelReply()
{
    m_replyTargetId = 0;
    m_replyTargetName.clear();
    m_textEdit->setPlaceholderText(I18n::text("commentPlaceholder"));
    updateComposerState();
}

// Asks the service to delete a comment and reloads the list once it has agreed; until then the
// card stays. If the track has changed meanwhile, the list shown is not affected and is left
// alone.
void CommentPanel::removeComment(int commentId)
{
    if (!m_client)
        return;
    const int musicId = m_musicId;
    const ReplyGeneration::Ticket session = m_signIns.current();
    QPointer<CommentPanel> self(this);
    m_client->deleteComment(commentId, [self, musicId, session](bool ok, const QString& message, const QVariantMap&) {
        if (!self || !self->m_signIns.admit(session))
            return;
        if (!ok && message.isEmpty())
            self->setStatusKey("deleteFailed");
        else if (!ok)
            self->setStatusText(message);
        else if (musicId == self->m_musicId)
            self->reload();
    });
}

// ---- Cards

void CommentPanel::addCommentCard(QVBoxLayout* layout, const QVariantMap& comment, int depth)
{
    // The parent is given to the card from the start; for the list's layout that is the list
    // widget, the same one addWidget() would move it to.
    QWidget* parent = layout->parentWidget() ? layout->parentWidget() : m_scrollContent;
    layout->addWidget(makeCard(comment, depth, parent));
}

// What a card shows of one comment record.
CommentCardFrame::Content CommentPanel::cardContent(const QVariantMap& comment, const QDateTime& now)
{
    // Fields absent from the record read as empty, 0 or false, so an incomplete one still gives a
    // card; without "canDelete", for example, it has no delete button.
    const QVariantMap user = comment.value(QStringLiteral("user")).toMap();
    CommentCardFrame::Content content;
    content.commentId = comment.value(QStringLiteral("id")).toInt();
    content.nickname = shownName(user.value(QStringLiteral("nickname")).toString());
    // The one replied to is named only when the service names them: "@" and
    // a stand-in would say nothing.
    const QString replyTo =
        comment.value(QStringLiteral("replyToUser")).toMap().value(QStringLiteral("nickname")).toString().trimmed();
    if (!replyTo.isEmpty())
        content.replyTo = QStringLiteral("@%1").arg(replyTo);
    content.createdAt = comment.value(QStringLiteral("createdAt")).toString();
    content.time = formatTime(content.createdAt, now);
    content.region = comment.value(QStringLiteral("ipRegion")).toString();
    content.text = shownText(comment.value(QStringLiteral("content")).toString());
    content.canDelete = comment.value(QStringLiteral("canDelete")).toBool();
    return content;
}

// Gives 0 for a record without a user or an id, which loadAvatar() takes as having no picture to
// fetch.
int CommentPanel::userIdOf(const QVariantMap& comment)
{
    return comment.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toInt();
}

// One painted card; a top-level card draws the replies of its comment inside
// it (replies of replies are not shown).
CommentCardFrame* CommentPanel::makeCard(const QVariantMap& comment, int depth, QWidget* parent)
{
    // Read once for the whole card, so that a comment and its replies are measured against the
    // same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const int side = depth == 0 ? kTopAvatarSide : kReplyAvatarSide;
    auto* card = new CommentCardFrame(cardContent(comment, now), side,
                                      depth == 0 ? CommentCardFrame::kTopLevelAlpha : CommentCardFrame::kReplyAlpha,
                                      parent);
    // Set before loadAvatar(), which puts in a cached picture right away; the other way round the
    // placeholder would cover it.
    card->setAvatar(0, placeholderAvatar(side));
    card->onReply = [this](int commentId, const QString& nickname) { startReply(commentId, nickname); };
    card->onRemove = [this](int commentId) { removeComment(commentId); };
    loadAvatar(card, 0, userIdOf(comment), side);
    if (depth > 0)
        return card;

    const QVariantList replies = comment.value(QStringLiteral("replies")).toList();
    for (const QVariant& r : replies) {
        const QVariantMap reply = r.toMap();
        // The part number ties the reply to its avatar: a picture that arrives later is set on
        // this part of the card.
        const int part = card->addReply(cardContent(reply, now), kReplyAvatarSide);
        card->setAvatar(part, placeholderAvatar(kReplyAvatarSide));
        loadAvatar(card, part, userIdOf(reply), kReplyAvatarSide);
    }
    return card;
}

void CommentPanel::restyleCards()
{
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto* card = dynamic_cast<CommentCardFrame*>(m_listLayout->itemAt(i)->widget()))
            card->restyle();
    }
}

// Scales the icon once per size and shares the result among the cards. A missing icon is stored
// too, so it is not looked for again on each call.
QPixmap CommentPanel::placeholderAvatar(int size)
{
    auto it = m_placeholders.constFind(size);
    if (it != m_placeholders.constEnd())
        return it.value();
    QPixmap icon(QStringLiteral(":/icons/app.png"));
    if (!icon.isNull())
        icon = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_placeholders.insert(size, icon);
    return icon;
}

// Sets the avatar from the cache, or queues the part for it. There is one request per user at a
// time: if user 7 wrote three of the comments, the first call starts it and the other two only
// join the waiters.
void CommentPanel::loadAvatar(CommentCardFrame* card, int part, int userId, int size)
{
    if (!card || userId <= 0 || !m_avatarNetwork)
        return;
    const QPixmap cached = m_avatars.avatar(userId, size);
    if (!cached.isNull()) {
        card->setAvatar(part, cached);
        return;
    }
    // Has to be read before the next line, since operator[] creates the entry and the user would
    // then look as if a request were already running.
    const bool running = m_avatarWaiters.contains(userId);
    QList<AvatarWaiter>& waiters = m_avatarWaiters[userId];
    // Cards of a list rebuilt in the meantime are gone; their entries are cleared out so that
    // repeated refreshes during a slow request do not pile up.
    waiters.removeIf([](const AvatarWaiter& w) { return w.card.isNull(); });
    waiters.append({card, part, size});
    if (running)
        return;

    QNetworkRequest request(QUrl(Theme::apiBase() + QStringLiteral("/api/user/avatar/%1").arg(userId)));
    // The waiters' entry goes away only when the request finishes. Without a limit a stalled
    // transfer would keep it, and no new request for this user would ever start.
    request.setTransferTimeout(kAvatarTransferTimeoutMs);
    QNetworkReply* reply = m_avatarNetwork->get(request);
    CappedPicture::bound(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, userId] { avatarFinished(reply, userId); });
}

void CommentPanel::avatarFinished(QNetworkReply* reply, int userId)
{
    // Only marks the reply for deletion; it can still be read until control is back in the event
    // loop.
    reply->deleteLater();
    // Taken out before the body is checked, so that after a failure the next loadAvatar() for this
    // user asks again. The waiting parts then keep their placeholders.
    const QList<AvatarWaiter> waiters = m_avatarWaiters.take(userId);
    const QByteArray body = CappedPicture::body(reply);
    if (body.isEmpty())
        return;
    // Decoded at the size the cards show, never larger.
    const QSize shown(kTopAvatarSide, kTopAvatarSide);
    CappedPicture::decodeThen(body, shown, Qt::IgnoreAspectRatio, this, [this, userId, waiters, shown](QImage image) {
        if (image.isNull())
            return;
        // A decoded picture may differ in size from the one asked for, so it is brought to exactly
        // the square before it is stored.
        if (image.size() != shown)
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_avatars.insert(userId, image);
        for (const AvatarWaiter& w : waiters) {
            // The card may have been deleted while the picture was loading or being decoded. The
            // size comes from the waiter, since one user can have parts with large and small
            // avatars.
            if (w.card)
                w.card->setAvatar(w.part, m_avatars.avatar(userId, w.size));
        }
    });
}

// Draws the picture stretched to a square and clipped to the circle inside it.
QPixmap CommentPanel::roundedAvatar(const QImage& image, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, and the corners outside the circle are not painted, so
    // they have to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(circle);
    p.drawImage(QRect(0, 0, size, size), image);
    return pixmap;
}

// ---- Times

// The time of a "yyyy-MM-dd HH:mm:ss" text of digits with a year from 1000,
// read without the general parser, which costs several local-time
// conversions a text. A null time for any other text, and for a local time
// that does not exist as written (in the hour a clock change skips), so that
// the general parser decides those.
QDateTime CommentPanel::readTime(const QString& text)
{
    // With exactly 19 characters, each fixed position read below is inside the text.
    if (text.size() != 19)
        return QDateTime();
    // Reads a fixed number of digits. It only ever clears the flag and never sets it, so one flag
    // gathers the outcome of all six calls and is tested once after them.
    const auto number = [&text](int at, int digits, bool* ok) {
        int n = 0;
        for (int i = at; i < at + digits; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9') {
                *ok = false;
                return 0;
            }
            // For "2024" the value runs 2, 20, 202, 2024.
            n = n * 10 + int(c - u'0');
        }
        return n;
    };
    static constexpr struct
    {
        int at;
        char16_t c;
    } separators[] = {{4, u'-'}, {7, u'-'}, {10, u' '}, {13, u':'}, {16, u':'}};
    for (const auto& sep : separators) {
        if (text.at(sep.at).unicode() != sep.c)
            return QDateTime();
    }
    // A leading zero makes the year less than 1000, and such a text is left to the general parser.
    bool ok = text.at(0) != u'0';
    const int year = number(0, 4, &ok);
    const int month = number(5, 2, &ok);
    const int day = number(8, 2, &ok);
    const int hour = number(11, 2, &ok);
    const int minute = number(14, 2, &ok);
    const int second = number(17, 2, &ok);
    if (!ok)
        return QDateTime();
    const QDate date(year, month, day);
    const QTime clock(hour, minute, second);
    // The digits alone allow month 13 or hour 25; the checks of date and clock refuse these.
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    QDateTime time(date, clock);
    // If the clock skips from 2:00 to 3:00, a text of 02:30 may come back invalid or moved to
    // another hour, so the result is compared with what was read.
    if (!time.isValid() || time.date() != date || time.time() != clock)
        return QDateTime();
    return time;
}

QString CommentPanel::formatTime(const QString& text)
{
    return formatTime(text, QDateTime::currentDateTime());
}

// Turns the service's time into a relative one, measured against `now`. An empty text gives an
// empty result.
QString CommentPanel::formatTime(const QString& text, const QDateTime& now)
{
    if (text.isEmpty())
        return QString();
    QDateTime time = readTime(text);
    if (!time.isValid())
        time = QDateTime::fromString(text, kTimeFormat);
    // A text in another format is shown as it came rather than left out.
    if (!time.isValid())
        return text;
    // Positive for a time in the past. One slightly ahead of this computer's clock gives a
    // negative number, which the first test also takes as "just now".
    const qint64 s = time.secsTo(now);
    const I18n* i18n = I18n::instance();
    if (s <= 59)
        return i18n->tr(QStringLiteral("justNow"));
    // Each bound is one second short of the next unit, so the whole-number division starts at 1:
    // 60 seconds give 1 minute and 3599 give 59.
    if (s <= 3599)
        return I18n::count("commentMinutesAgo", s / 60);
    if (s <= 86399)
        return I18n::count("commentHoursAgo", s / 3600);
    // From 86400 seconds, 1 day, to 604799, which still gives 6. At seven full days the date
    // itself is shown, without the seconds.
    if (s <= 604799)
        return I18n::count("commentDaysAgo", s / 86400);
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
