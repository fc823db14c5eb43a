#pragma once

#include "app/AppShortcuts.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

class AboutSettingsCard;
class AccountSection;
class ApiClient;
class AppearanceSettingsCard;
class GeneralSettingsCard;
class GlassWidget;
class McpServer;
class McpSettingsCard;
class MusicSourceSection;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsKit;
class ShortcutCaptureButton;
class ShortcutSettingsCard;
class VeskNetworkAccessManager;

// The page on which the user changes every setting. It is the frame only: a
// scrolling column with a header, a bar of five tabs and a stack of five glass
// cards, each card and section a class of its own that this page owns
// (General, Appearance, Shortcuts, About, assistant server). Every setting
// takes effect the moment its control changes. The page remembers the shown
// tab, re-texts itself on a language switch and re-frosts its cards on a
// theme switch.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab : int { GeneralTab = 0, AppearanceTab = 1, ShortcutsTab = 2, AboutTab = 3, McpTab = 4 };
    static constexpr int kTabCount = 5;
    // Below this width of the scroll viewport the tab bar scrolls sideways.
    static constexpr int kNarrowViewport = 684;

    explicit SettingsPage(ApiClient* apiClient, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Sets every text of the page again in the current language.
    void retranslate();
    // The assistant server whose state the assistant card shows.
    void attachMcpServer(McpServer* server);

    // The building blocks, shared by every card and section.
    GlassWidget* createSettingsCard(QWidget* parent, QVBoxLayout** layout = nullptr);
    QPushButton* createTabButton(const QString& text, const char* iconName, QWidget* parent);
    QLabel* createBoundLabel(const char* key, QWidget* parent, const char* objectName);
    SettingsKit* kit() const { return m_kit; }

    // Shows card `index` (ignored outside 0..4), checks its tab button only,
    // remembers it in "settings/pageTab" and scrolls to the top.
    void setActiveSettingsTab(int index);
    int activeSettingsTab() const;
    // Narrow (fixed 104 px tab buttons on a 560 px bar that scrolls sideways)
    // below a viewport of kNarrowViewport px, else buttons of at least 118 px.
    void updateTabBarGeometry();
    void applyScrollbarStyle();
    // The scroll-bar style sheet of the scroll bars of the outer scroll area and
    // the tab scroller.
    static QString scrollbarStyleSheet(bool dark);

    // The account section and the music-source block, built into their
    // places in the General card.
    void setupAccountSection(QVBoxLayout* layout, QWidget* parent);
    void setupMusicSourceSection(QVBoxLayout* layout, QWidget* parent);
    void refreshAccountSection();
    // The verify button (or, with `backgroundCheck`, a re-check of the source
    // in use), the reset button, and the arming of the re-checks.
    void verifyMusicSource(bool backgroundCheck);
    void applyMusicSource(const QString& address, bool announce);
    void scheduleMusicSourceComplianceCheck(bool initial);

    // The cards' operations, reachable on the page.
    void refreshLyricEffectControls();
    void refreshBackdropPathLabel();
    void refreshBackdropColorSwatch();
    void updateBackdropOptionRows();
    void applyShortcutChange(AppShortcuts::Action action, const QKeySequence& sequence, ShortcutCaptureButton* editor);
    void refreshShortcutEditors();
    void refreshMicSyncRow();
    void persistMcpSettings();
    void refreshMcpStatus();
    void copyMcpClientConfig();

    ApiClient* apiClient() const { return m_apiClient; }
    VeskNetworkAccessManager* networkAccessManager() const { return m_network; }

    GeneralSettingsCard* generalCard() const { return m_general; }
    AccountSection* accountSection() const { return m_account; }
    MusicSourceSection* musicSourceSection() const { return m_musicSource; }
    AppearanceSettingsCard* appearanceCard() const { return m_appearance; }
    ShortcutSettingsCard* shortcutsCard() const { return m_shortcuts; }
    AboutSettingsCard* aboutCard() const { return m_about; }
    McpSettingsCard* mcpCard() const { return m_mcp; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QScrollArea* tabScroller() const { return m_tabScroller; }
    QWidget* tabBar() const { return m_tabBar; }
    QStackedWidget* stack() const { return m_stack; }
    QPushButton* tabButton(int index) const { return m_tabButtons.value(index); }

Q_SIGNALS:
    // After the user picked a language in the combo (also the shown one) and
    // the page took its texts; the language is the I18n::Language value as
    // decimal text.
    void languageChanged(const QString& language);
    void checkForUpdatesRequested();
    // The four assistant server settings were written.
    void mcpSettingsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void onThemeChanged();
    void onLanguageChosen(int language);
    static const char* tabTextKey(int index);

    ApiClient* m_apiClient = nullptr;
    VeskNetworkAccessManager* m_network = nullptr;
    SettingsKit* m_kit = nullptr;
    QScrollArea* m_scroll = nullptr;
    QScrollArea* m_tabScroller = nullptr;
    QWidget* m_tabBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QList<QPushButton*> m_tabButtons;
    GeneralSettingsCard* m_general = nullptr;
    AccountSection* m_account = nullptr;
    MusicSourceSection* m_musicSource = nullptr;
    AppearanceSettingsCard* m_appearance = nullptr;
    ShortcutSettingsCard* m_shortcuts = nullptr;
    AboutSettingsCard* m_about = nullptr;
    McpSettingsCard* m_mcp = nullptr;
};
