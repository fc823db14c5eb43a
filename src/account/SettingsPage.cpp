/*
 * Assembles the settings page: a scrolling column with a title, a strip of tab buttons and a stack
 * of glass cards. The cards and sections do the actual work, and many methods here just pass a
 * call on to them. The constructor makes the network manager and the kit first, because setupUi()
 * hands both out. The tab table, the buttons and the stack share one index, which is also what the
 * settings remember. Theme, login and language changes come in as signals and are spread from
 * here.
 */
#include "account/SettingsPage.h"

#include "account/AboutSettingsCard.h"
#include "account/AccountSection.h"
#include "account/AppearanceSettingsCard.h"
#include "account/BackdropSection.h"
#include "account/GeneralSettingsCard.h"
#include "account/LyricEffectSection.h"
#include "account/McpSettingsCard.h"
#include "account/MicSyncSection.h"
#include "account/MusicSourceSection.h"
#include "account/SettingsKit.h"
#include "account/SettingsStack.h"
#include "account/ShortcutSettingsCard.h"
#include "app/AppSettings.h"
#include "app/Icons.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "service/VeskNetworkAccessManager.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/GlassWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTabKey = QStringLiteral("settings/pageTab");

struct TabEntry
{
    const char* textKey;
    const char* icon;
};

// The position in this table is the tab's index: the buttons are made in this order, and the cards
// must enter the stack in the same one. A new tab needs an entry here, a matching kTabCount and a
// card at the same place.
constexpr TabEntry kTabs[SettingsPage::kTabCount] = {
    {"settingsTabGeneral", "Settings"},
    {"settingsTabAppearance", "Palette"},
    {"settingsTabShortcuts", "Keyboard"},
    {"settingsTabAbout", "Info"},
    {"settingsTabMcp", "Extension"},
};

} // namespace

SettingsPage::SettingsPage(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_apiClient(apiClient)
{
    // Together with the empty paintEvent() this keeps the page from filling its own background.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // Both must exist before setupUi(), which passes them to the cards and sections.
    m_network = new VeskNetworkAccessManager(this);
    m_kit = new SettingsKit(this);

    setupUi();
    // Has to follow setupUi(): without the music source section the call would do nothing.
    scheduleMusicSourceComplianceCheck(true);

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &SettingsPage::onThemeChanged);
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &SettingsPage::refreshAccountSection);
    connect(UserManager::instance(), &UserManager::userInfoChanged, this, &SettingsPage::refreshAccountSection);
    // The signals above tell only of later changes, so the present login state is fetched once by
    // hand.
    refreshAccountSection();
}

SettingsPage::~SettingsPage() = default;

const char* SettingsPage::tabTextKey(int index)
{
    // An index outside the table gives an empty key instead of a read past its ends; -1, for
    // example, yields "".
    return index >= 0 && index < kTabCount ? kTabs[index].textKey : "";
}

void SettingsPage::setupUi()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    // The content takes the viewport's width, and with no horizontal bar on the page, the tab
    // strip needs a scroller of its own below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);

    // Made without a parent; setWidget() at the end of the build makes the scroll area its owner.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);

    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    auto* titleBlock = new QVBoxLayout();
    titleBlock->setContentsMargins(0, 0, 0, 0);
    titleBlock->setSpacing(4);
    titleBlock->addWidget(m_kit->createBoundLabel("settings", header, "settingsTitle"));
    titleBlock->addWidget(m_kit->createInfo("settingsDesc", header));
    headerRow->addLayout(titleBlock, 1);
    column->addWidget(header);

    m_tabScroller = new QScrollArea(content);
    m_tabScroller->setObjectName(QStringLiteral("settingsTabScroller"));
    m_tabScroller->setWidgetResizable(true);
    m_tabScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tabScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroller->setFrameShape(QFrame::NoFrame);
    // Room for a tab button of 38 px and the 6 px horizontal scroll bar: 38 + 6 = 44.
    m_tabScroller->setFixedHeight(46);
    // The tabs are the Tab stops; the strip that scrolls them is none.
    m_tabScroller->setFocusPolicy(Qt::NoFocus);
    m_tabBar = new QWidget();
    m_tabBar->setObjectName(QStringLiteral("settingsTabBar"));
    auto* tabRow = new QHBoxLayout(m_tabBar);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(8);
    for (int i = 0; i < kTabCount; ++i) {
        QPushButton* button = createTabButton(SettingsKit::text(kTabs[i].textKey), kTabs[i].icon, m_tabBar);
        tabRow->addWidget(button);
        m_tabButtons.append(button);
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(button, &QPushButton::clicked, this, [this, i] { setActiveSettingsTab(i); });
    }
    tabRow->addStretch(1);
    m_tabScroller->setWidget(m_tabBar);
    column->addWidget(m_tabScroller);

    m_stack = new SettingsStack(content);
    m_stack->setObjectName(QStringLiteral("settingsStack"));
    column->addWidget(m_stack);

    // One variable serves all cards: each createSettingsCard() call overwrites it, so a card must
    // be given its layout before the next one is created.
    QVBoxLayout* layout = nullptr;
    GlassWidget* general = createSettingsCard(content, &layout);
    // Comes before the account and music source sections, since it supplies the places they are
    // built into.
    m_general = new GeneralSettingsCard(m_kit, layout, general->contentWidget(), this);
    setupAccountSection(m_general->accountPlace(), general->contentWidget());
    setupMusicSourceSection(m_general->musicSourcePlace(), general->contentWidget());
    // Called only after both places have been handed to their sections.
    m_general->updatePlaceDividers();
    connect(m_general, &GeneralSettingsCard::languageChosen, this, &SettingsPage::onLanguageChosen);

    GlassWidget* appearance = createSettingsCard(content, &layout);
    m_appearance = new AppearanceSettingsCard(m_kit, layout, appearance->contentWidget(), this);

    GlassWidget* shortcuts = createSettingsCard(content, &layout);
    m_shortcuts = new ShortcutSettingsCard(m_kit, layout, shortcuts->contentWidget(), this);

    GlassWidget* about = createSettingsCard(content, &layout);
    m_about = new AboutSettingsCard(m_kit, layout, about->contentWidget(), this);
    connect(m_about, &AboutSettingsCard::checkForUpdatesRequested, this, &SettingsPage::checkForUpdatesRequested);

    GlassWidget* mcp = createSettingsCard(content, &layout);
    m_mcp = new McpSettingsCard(m_kit, layout, mcp->contentWidget(), this);
    connect(m_mcp, &McpSettingsCard::settingsChanged, this, &SettingsPage::mcpSettingsChanged);

    // The order here decides the stack index and must match kTabs; swapping two cards would put
    // them under each other's tab.
    for (GlassWidget* card : {general, appearance, shortcuts, about, mcp})
        m_stack->addWidget(card);

    // A stored index may lie outside the present tabs: -3 becomes 0, and a value too high becomes
    // the last tab. The cards must already be in the stack, because setActiveSettingsTab() ignores
    // an index beyond its count. That call also writes the corrected value back.
    const int stored = QSettings().value(kTabKey, 0).toInt();
    setActiveSettingsTab(std::clamp(stored, 0, kTabCount - 1));

    column->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    // The viewport can change width while the page does not, for instance when the vertical scroll
    // bar appears, so its resizes are watched separately.
    m_scroll->viewport()->installEventFilter(this);

    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_scroll);

    updateTabBarGeometry();
    applyScrollbarStyle();
    refreshMicSyncRow();
}

GlassWidget* SettingsPage::createSettingsCard(QWidget* parent, QVBoxLayout** layout)
{
    return SettingsKit::createSettingsCard(parent, layout);
}

QPushButton* SettingsPage::createTabButton(const QString& text, const char* iconName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("settingsTabBtn"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(38);
    // Rendered once in a colour that does not depend on the theme, so onThemeChanged() leaves the
    // icons alone.
    button->setIcon(QIcon(Icons::renderNamed(iconName, 18, QColor(22, 119, 184))));
    button->setIconSize(QSize(18, 18));
    return button;
}

QLabel* SettingsPage::createBoundLabel(const char* key, QWidget* parent, const char* objectName)
{
    return m_kit->createBoundLabel(key, parent, objectName);
}

void SettingsPage::setActiveSettingsTab(int index)
{
    // Tested against the cards really in the stack, so a call before they are added changes
    // nothing, not even the stored tab.
    if (!m_stack || index < 0 || index >= m_stack->count())
        return;
    m_stack->setCurrentIndex(index);
    // A click toggles a checkable button by itself, so clicking the open tab would uncheck it.
    // Setting every button here puts that right and keeps exactly the chosen one checked.
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons.at(i)->setChecked(i == index);
    AppSettings().setValue(kTabKey, index);
    // The scroll position belonged to the card shown before; the new one starts at its top.
    if (m_scroll)
        m_scroll->verticalScrollBar()->setValue(0);
    updateTabBarGeometry();
}

int SettingsPage::activeSettingsTab() const
{
    // -1 while there is no stack or the stack is empty.
    return m_stack ? m_stack->currentIndex() : -1;
}

void SettingsPage::updateTabBarGeometry()
{
    if (!m_tabBar)
        return;
    // The 64 px are the column's left and right margins of 32 each. A viewport of 684 leaves 620
    // and counts as wide, one of 683 leaves 619 and counts as narrow. The result never drops below
    // 320.
    const int available = m_scroll ? std::max(320, m_scroll->viewport()->width() - 64) : width();
    // 620 px available is a viewport of kNarrowViewport.
    const bool narrow = available < 620;
    for (QPushButton* button : m_tabButtons) {
        button->setMinimumWidth(narrow ? 104 : 118);
        // Fixed keeps a button at its own width when space is short, so the strip scrolls instead
        // of squeezing the captions.
        button->setSizePolicy(narrow ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Five buttons at their least width and four gaps need 5 * 104 + 4 * 8 = 552 px, which fits in
    // 560. When less is available, the minimum makes the scroller scroll. 0 lifts the limit again
    // once the page is wide.
    m_tabBar->setMinimumWidth(narrow ? 560 : 0);
}

QString SettingsPage::scrollbarStyleSheet(bool dark)
{
    // Each arg() fills both places of its marker, the vertical and the horizontal bar. The first
    // is the handle's opacity at rest and the second under the pointer, so in the light look it
    // goes from 82 to 125 of 255.
    return QStringLiteral(
               "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
               "QScrollBar::handle:vertical { background: rgba(22, 119, 184,%1); border-radius: 3px; min-height: 40px; }"
               "QScrollBar::handle:vertical:hover { background: rgba(22, 119, 184,%2); }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
               "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0 2px; }"
               "QScrollBar::handle:horizontal { background: rgba(22, 119, 184,%1); border-radius: 3px; min-width: 40px; }"
               "QScrollBar::handle:horizontal:hover { background: rgba(22, 119, 184,%2); }"
               "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
               "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }")
        .arg(dark ? 70 : 82)
        .arg(dark ? 108 : 125);
}

void SettingsPage::applyScrollbarStyle()
{
    // The look's colours go on the scroll bars alone: a sheet on a scroll area
    // restyles every widget inside it, here the whole page.
    const QString sheet = scrollbarStyleSheet(Theme::ThemeManager::instance()->isDarkMode());
    for (QScrollArea* area : {m_scroll, m_tabScroller}) {
        if (!area)
            continue;
        // This sheet is the same in both looks; only the one for the bars changes with the theme.
        setStyleSheetIfChanged(area, QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        setStyleSheetIfChanged(area->verticalScrollBar(), sheet);
        setStyleSheetIfChanged(area->horizontalScrollBar(), sheet);
    }
}

void SettingsPage::retranslate()
{
    // The kit remembers labels only, so the buttons' texts are renewed here from the same table
    // that named them.
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons.at(i)->setText(SettingsKit::text(tabTextKey(i)));
    m_mcp->retranslate();
    m_account->retranslate();
    m_general->retranslate();
    m_musicSource->retranslate();
    // Renews the page's title and description along with the other labels bound through this
    // shared kit.
    m_kit->retranslate();
    m_appearance->retranslate();
    m_about->retranslate();
    m_shortcuts->retranslate();
}

void SettingsPage::attachMcpServer(McpServer* server)
{
    m_mcp->attachMcpServer(server);
}

void SettingsPage::setupAccountSection(QVBoxLayout* layout, QWidget* parent)
{
    // Built once: a second call keeps the existing section and ignores the new place. It needs
    // m_network, so it cannot run before the constructor has made it.
    if (!m_account)
        m_account = new AccountSection(layout, parent, m_network, m_apiClient, this, this);
}

void SettingsPage::setupMusicSourceSection(QVBoxLayout* layout, QWidget* parent)
{
    // The same rule as for the account section: the first call decides where it lives.
    if (!m_musicSource)
        m_musicSource = new MusicSourceSection(m_kit, layout, parent, m_network, this, this);
}

void SettingsPage::refreshAccountSection()
{
    if (m_account)
        m_account->refreshAccountSection();
}

void SettingsPage::verifyMusicSource(bool backgroundCheck)
{
    if (m_musicSource)
        m_musicSource->verifyMusicSource(backgroundCheck);
}

void SettingsPage::applyMusicSource(const QString& address, bool announce)
{
    if (m_musicSource)
        m_musicSource->applyMusicSource(address, announce);
}

void SettingsPage::scheduleMusicSourceComplianceCheck(bool initial)
{
    // Does nothing until the section exists, like the other calls passed on to the account and
    // music source sections.
    if (m_musicSource)
        m_musicSource->scheduleMusicSourceComplianceCheck(initial);
}

void SettingsPage::refreshLyricEffectControls()
{
    // No null test here, nor in the calls passed on to the cards below: they rely on setupUi()
    // having built every card.
    m_appearance->lyricEffects()->refreshLyricEffectControls();
}

void SettingsPage::refreshBackdropPathLabel()
{
    m_appearance->backdrop()->refreshBackdropPathLabel();
}

void SettingsPage::refreshBackdropColorSwatch()
{
    m_appearance->backdrop()->refreshBackdropColorSwatch();
}

void SettingsPage::updateBackdropOptionRows()
{
    m_appearance->backdrop()->updateBackdropOptionRows();
}

void SettingsPage::applyShortcutChange(AppShortcuts::Action action, const QKeySequence& sequence,
                                       ShortcutCaptureButton* editor)
{
    m_shortcuts->applyShortcutChange(action, sequence, editor);
}

void SettingsPage::refreshShortcutEditors()
{
    m_shortcuts->refreshShortcutEditors();
}

void SettingsPage::refreshMicSyncRow()
{
    // Also called at the end of setupUi(), so the general card has to be built by then.
    m_general->micSync()->refreshMicSyncRow();
}

void SettingsPage::persistMcpSettings()
{
    m_mcp->persistMcpSettings();
}

void SettingsPage::refreshMcpStatus()
{
    m_mcp->refreshMcpStatus();
}

void SettingsPage::copyMcpClientConfig()
{
    m_mcp->copyMcpClientConfig();
}

void SettingsPage::onThemeChanged()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    // The search is recursive, so glass widgets nested inside a card get the frosted surface for
    // the new look as well, not just the cards themselves.
    for (GlassWidget* card : findChildren<GlassWidget*>())
        GlassPaint::applyFrostedSurface(card, dark);
    applyScrollbarStyle();
}

void SettingsPage::onLanguageChosen(int language)
{
    // Done before the signal, so whoever receives it finds this page already in the new language.
    // The number travels as decimal text: 2 is sent as "2".
    retranslate();
    Q_EMIT languageChanged(QString::number(language));
}

void SettingsPage::paintEvent(QPaintEvent*)
{
    // Nothing: the window's backdrop shows through.
}

void SettingsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTabBarGeometry();
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event goes on to the base class, and the viewport still handles its own
    // resize.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        updateTabBarGeometry();
    return QWidget::eventFilter(watched, event);
}
