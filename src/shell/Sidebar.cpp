/*
 * Builds the navigation column and fills two playlist lists, the user's own and the collected
 * ones, which share one set of helpers taking a PlaylistList. A load replaces a list's entries,
 * rebuildRows() makes widgets from them, and a cover pass then looks up missing pictures, from the
 * stored addresses first and by request second. Replies come back later, so each is checked
 * against the sidebar's lifetime and the account, and those of loads and cover passes also against
 * a generation ticket. Edits change the entries only after the service agreed. The scroll area is
 * sized by hand so that no item is cut at its lower edge.
 */
#include "shell/Sidebar.h"

#include "app/ApiBase.h"
#include "app/AppSettings.h"
#include "app/AppearanceSettings.h"
#include "app/Icons.h"
#include "app/ModalRun.h"
#include "app/PlainText.h"
#include "app/ShellBackdropSettings.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/PlaylistListItem.h"
#include "service/ApiClient.h"
#include "shell/MenuPushButton.h"
#include "shell/QuestionBox.h"
#include "shell/Toast.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/LiquidGlass.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// An empty list's hint, its last two words held together: wrapped in the
// narrow sidebar, no word stands alone on the last line.
QString emptyHintText(const QString& key)
{
    QString text = I18n::text(key);
    const qsizetype last = text.lastIndexOf(QLatin1Char(' '));
    // A space at the very start or end is left alone, and a text without spaces stays as it is. In
    // "Nothing saved yet" the space before "yet" becomes a no-break space.
    if (last > 0 && last + 1 < text.size())
        text[last] = QChar(0x00A0);
    return text;
}

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

QColor accent()
{
    return isDark() ? QColor(0x8A, 0xDF, 0xF5) : QColor(0x16, 0x77, 0xB8);
}

QColor mutedIcon()
{
    return isDark() ? QColor(245, 240, 255, 180) : QColor(33, 37, 41, 190);
}

QString musicCoverUrl(int musicId)
{
    // An id below 1 gives an empty address, which the callers take as no cover.
    return musicId < 1 ? QString() : QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(musicId);
}

QString coverKey(int playlistId)
{
    // Reading and storing both build the key here, so they cannot drift apart; playlist 42 uses
    // "playlistCovers/42".
    return QStringLiteral("playlistCovers/%1").arg(playlistId);
}

QString cachedPlaylistCover(int playlistId)
{
    if (playlistId < 1)
        return {};
    return QSettings().value(coverKey(playlistId)).toString();
}

void storePlaylistCover(int playlistId, const QString& url)
{
    // An empty address is not written, so a cover stored earlier stays.
    if (playlistId < 1 || url.isEmpty())
        return;
    AppSettings().setValue(coverKey(playlistId), url);
}

SidebarPlaylistEntry entryFromMap(const QVariantMap& map)
{
    SidebarPlaylistEntry e;
    // A missing or unreadable number becomes 0. A count of 0 later keeps the entry out of the
    // cover requests.
    e.id = map.value(QStringLiteral("id")).toInt();
    e.name = map.value(QStringLiteral("name")).toString();
    e.description = map.value(QStringLiteral("description")).toString();
    e.coverUrl = Sidebar::playlistCoverUrlFromMap(map);
    e.musicCount = map.value(QStringLiteral("musicCount")).toInt();
    return e;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("sbDivider"));
    line->setFixedHeight(1);
    return line;
}

// The first entry with `id`, or null.
SidebarPlaylistEntry* findEntry(QList<SidebarPlaylistEntry>& entries, int id)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [id](const SidebarPlaylistEntry& e) { return e.id == id; });
    // The pointer leads into the list itself and is valid only until the entries change, so it
    // must not be kept across a dialog or a request.
    return it == entries.end() ? nullptr : &*it;
}

void removeEntry(QList<SidebarPlaylistEntry>& entries, int id)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [id](const SidebarPlaylistEntry& e) { return e.id == id; });
    if (it != entries.end())
        entries.erase(it);
}

} // namespace

Sidebar::Sidebar(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_api(apiClient)
{
    m_fav.favourites = true;
    setFixedWidth(224);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // paintEvent reads the progress itself, so each step of the fade needs only a repaint.
    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            qOverload<>(&QWidget::update));
    setupUi();
    // Needs the entries made by setupUi(); it sets the mark without emitting a navigation request.
    setActiveNav(QStringLiteral("home"));
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    // An interval of 0 fires on the next turn of the event loop. Several changes reported before
    // then restart the same timer and cause one load.
    m_followTimer->setInterval(0);
    connect(m_followTimer, &QTimer::timeout, this, &Sidebar::loadPlaylists);
    if (m_api) {
        // A playlist made, renamed, filled, deleted or collected by anyone
        // using the client shows here without the refresh button.
        connect(m_api, &ApiClient::playlistChanged, m_followTimer, qOverload<>(&QTimer::start));
    }
    // Comes after setupUi(), because even without a signed-in user it rebuilds rows in the two
    // containers.
    loadPlaylists();
}

void Sidebar::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* logoRow = new QWidget(this);
    logoRow->setObjectName(QStringLiteral("sbLogoRow"));
    logoRow->setFixedHeight(76);
    auto* logoLayout = new QHBoxLayout(logoRow);
    logoLayout->setContentsMargins(18, 0, 14, 0);
    logoLayout->setSpacing(12);
    auto* logo = new QLabel(logoRow);
    logo->setFixedSize(32, 32);
    logo->setPixmap(
        QPixmap(QStringLiteral(":/icons/app.png")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logoLayout->addWidget(logo);
    logoLayout->addWidget(PlainText::label(QStringLiteral("VezoRivev"), logoRow, QStringLiteral("sbLogoText")));
    logoLayout->addStretch();
    root->addWidget(logoRow);

    // The scroll area lives in a room of its own that takes the height left
    // over; it fills the room or ends short of it (fitScrollToWholeItems).
    m_scrollRoom = new QWidget(this);
    m_scrollRoom->setObjectName(QStringLiteral("sbScrollRoom"));
    m_scrollRoom->setAttribute(Qt::WA_TranslucentBackground);
    m_scrollRoom->setAutoFillBackground(false);
    // The room has no layout on purpose: fitScrollToWholeItems() sets this widget's geometry, and
    // a layout would overwrite it.
    auto* scroll = new QScrollArea(m_scrollRoom);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("sbScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setContentsMargins(0, 0, 8, 0);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground);
    auto* content = new QWidget(scroll);
    m_content = content;
    content->setObjectName(QStringLiteral("sbContainer"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 4, 12, 14);
    layout->setSpacing(6);

    layout->addWidget(PlainText::label(I18n::text("musicLibrary"), content, QStringLiteral("sbLibraryLabel")));
    layout->addWidget(createNavItem(QStringLiteral("home"), I18n::text("home"), navIconFor(QStringLiteral("home"), true)));
    m_favoritesNav = createNavItem(QStringLiteral("favorites"), I18n::text("favorites"),
                                   navIconFor(QStringLiteral("favorites"), false));
    layout->addWidget(m_favoritesNav);
    m_recentNav = createNavItem(QStringLiteral("recent"), I18n::text("recentPlay"), navIconFor(QStringLiteral("recent"), false));
    layout->addWidget(m_recentNav);
    m_downloadsNav = createNavItem(QStringLiteral("downloads"), I18n::text("downloadManage"),
                                   navIconFor(QStringLiteral("downloads"), false));
    layout->addWidget(m_downloadsNav);
    layout->addWidget(divider(content));

    auto* header = new QWidget(content);
    header->setObjectName(QStringLiteral("sbPlaylistHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 4, 0);
    headerLayout->setSpacing(2);
    headerLayout->addWidget(PlainText::label(I18n::text("myPlaylistsTitle"), header, QStringLiteral("sbPlaylistTitle")), 1);
    m_refreshBtn = new QPushButton(header);
    m_refreshBtn->setObjectName(QStringLiteral("sbPlaylistRefreshBtn"));
    m_refreshBtn->setFixedSize(28, 28);
    m_refreshBtn->setIcon(Icons::iconNamed("Refresh", 16, mutedIcon(), mutedIcon()));
    m_refreshBtn->setIconSize(QSize(16, 16));
    m_refreshBtn->setCursor(Qt::PointingHandCursor);
    m_refreshBtn->setToolTip(I18n::text("refresh"));
    m_refreshBtn->setAccessibleName(I18n::text("refresh"));
    connect(m_refreshBtn, &QPushButton::clicked, this, &Sidebar::refreshPlaylists);
    headerLayout->addWidget(m_refreshBtn, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    // The container and its layout stay for the sidebar's lifetime and hold the list's place in
    // the column; rebuildRows() exchanges only what is inside them.
    const auto makeContainer = [content](PlaylistList& list, const QString& name) {
        list.container = new QWidget(content);
        list.container->setObjectName(name);
        list.container->setAttribute(Qt::WA_TranslucentBackground);
        list.container->setAutoFillBackground(false);
        list.layout = new QVBoxLayout(list.container);
        list.layout->setContentsMargins(2, 0, 2, 0);
        list.layout->setSpacing(3);
        list.layout->setAlignment(Qt::AlignTop);
    };
    makeContainer(m_own, QStringLiteral("sbOwnPlaylists"));
    layout->addWidget(m_own.container);

    m_createBtn = new QPushButton(I18n::text("createPlaylist"), content);
    m_createBtn->setObjectName(QStringLiteral("sbCreatePlaylist"));
    m_createBtn->setFixedHeight(36);
    m_createBtn->setCursor(Qt::PointingHandCursor);
    connect(m_createBtn, &QPushButton::clicked, this, &Sidebar::playlistCreateRequested);
    layout->addWidget(m_createBtn);

    // The four import entries are hidden buttons; the import menu mirrors them.
    const struct
    {
        const char* text;
        const char* tip;
        void (Sidebar::*signal)();
    } imports[] = {
        {"importNeteasePlaylist", "importNeteaseDesc", &Sidebar::neteaseImportRequested},
        {"importQqPlaylist", "importQqDesc", &Sidebar::qqImportRequested},
        {"importKugouPlaylist", "importKugouDesc", &Sidebar::kugouImportRequested},
        {"importQishuiPlaylist", "importQishuiDesc", &Sidebar::qishuiImportRequested},
    };
    for (const auto& import : imports) {
        auto* b = new QPushButton(I18n::text(import.text), content);
        b->setObjectName(QStringLiteral("sbCreatePlaylist"));
        b->setFixedHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(I18n::text(import.tip));
        // Never added to the layout. A hidden button still answers click(), so a choice in the
        // menu reaches the same signal as a press on the button would.
        b->hide();
        connect(b, &QPushButton::clicked, this, import.signal);
        m_importButtons << b;
    }

    m_importBtn = new MenuPushButton(I18n::text("importPlaylist"), content, 12);
    m_importBtn->setObjectName(QStringLiteral("sbImportPlaylist"));
    m_importBtn->setFixedHeight(36);
    m_importBtn->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(m_importBtn);
    LiquidGlass::installMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Filled each time it opens, so the entries carry the buttons' current texts after a
        // change of language. clear() also deletes the menu's earlier actions.
        menu->clear();
        for (QPushButton* b : std::as_const(m_importButtons))
            menu->addAction(b->text(), b, &QPushButton::click);
    });
    m_importBtn->setMenu(menu);
    layout->addWidget(m_importBtn);

    layout->addWidget(divider(content));
    layout->addWidget(PlainText::label(I18n::text("favoritePlaylistsTitle"), content, QStringLiteral("sbPlaylistTitle")));
    makeContainer(m_fav, QStringLiteral("sbFavPlaylists"));
    layout->addWidget(m_fav.container);
    layout->addStretch();
    scroll->setWidget(content);
    root->addWidget(m_scrollRoom, 1);
    m_fitTimer = new QTimer(this);
    m_fitTimer->setSingleShot(true);
    m_fitTimer->setInterval(0);
    connect(m_fitTimer, &QTimer::timeout, this, &Sidebar::fitScrollToWholeItems);
    // The room reports a changed height and the content a changed layout; both matter for where
    // the scroll area must end.
    m_scrollRoom->installEventFilter(this);
    content->installEventFilter(this);

    // Outside the scroll area, so the settings entry stays in view however long the lists are.
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(12, 8, 12, 14);
    bottomLayout->addWidget(
        createNavItem(QStringLiteral("settings"), I18n::text("settings"), navIconFor(QStringLiteral("settings"), false)));
    root->addWidget(bottom);

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &Sidebar::refreshTheme);
    // The lambda keeps a pointer to a member of this sidebar, which is also the connection's
    // context, so it cannot run after the list is gone.
    for (PlaylistList* list : {&m_own, &m_fav}) {
        list->refreshTimer = new QTimer(this);
        list->refreshTimer->setSingleShot(true);
        // Covers arrive one by one; the delay gathers them into fewer rebuilds of the rows.
        list->refreshTimer->setInterval(kRefreshDelayMs);
        connect(list->refreshTimer, &QTimer::timeout, this, [this, list] { rebuildRows(*list); });
    }
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (auto* row = qobject_cast<PlaylistListItem*>(watched)) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                Q_EMIT playlistClicked(row->playlistId());
                // Handled here, so the row does not see the key as well.
                return true;
            }
        }
    }
    if (watched == m_scrollRoom && event->type() == QEvent::Resize) {
        // At once, so the scroll area never shows the new room's size with
        // an item cut at its edge; again once the content has been laid out.
        fitScrollToWholeItems();
        m_fitTimer->start();
    } else if (watched == m_content
               && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // The filter runs before the content has handled the event, so positions may still be old;
        // the timer measures after that.
        m_fitTimer->start();
    }
    return QWidget::eventFilter(watched, event);
}

// Collects, from top to bottom, the widgets that must not be cut. A playlist container is replaced
// by its rows, since it may well be cut between two of them.
QList<QWidget*> Sidebar::wholeItems() const
{
    QList<QWidget*> items;
    QLayout* layout = m_content->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // A stretch has no widget. isHidden() asks about the widget's own hidden flag, so the list
        // is also right before the window is shown. A divider is one pixel high and may end
        // anywhere.
        if (!w || w->isHidden() || w->objectName() == QLatin1String("sbDivider"))
            continue;
        if (w == m_own.container || w == m_fav.container) {
            for (int r = 0; r < w->layout()->count(); ++r) {
                QWidget* row = w->layout()->itemAt(r)->widget();
                if (row && !row->isHidden())
                    items << row;
            }
        } else {
            items << w;
        }
    }
    return items;
}

void Sidebar::fitScrollToWholeItems()
{
    const int room = m_scrollRoom->height();
    int height = room;
    // Only content taller than the room scrolls; at the rest position its
    // top is at the top of the scroll area.
    if (m_content->layout()->minimumSize().height() > room) {
        for (QWidget* item : wholeItems()) {
            // Measured in the content's coordinates, so the scroll position plays no part. In a
            // room 400 high, an item from 380 to 424 crosses the edge and the scroll area ends at
            // 380. The items are in order, so the first one cut decides.
            const int top = item->mapTo(m_content, QPoint(0, 0)).y();
            if (top < height && top + item->height() > height) {
                height = top;
                break;
            }
        }
    }
    const QRect geometry(0, 0, m_scrollRoom->width(), std::max(0, height));
    // A new geometry can resize the content, which starts m_fitTimer again. Setting it only when
    // it differs lets this come to rest.
    if (m_scroll->geometry() != geometry)
        m_scroll->setGeometry(geometry);
}

QPushButton* Sidebar::createNavItem(const QString& key, const QString& text, const QIcon& icon)
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("sbNavItem"));
    b->setFixedHeight(44);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setCursor(Qt::PointingHandCursor);
    // The same key serves as the property, as the entry in m_navItems and as the argument of the
    // signal, so navIconFor() and setActiveNav() must know it by the same spelling.
    b->setProperty("navKey", key);
    connect(b, &QPushButton::clicked, this, [this, key] {
        // Marked before the signal goes out, so receivers find the sidebar already on the new
        // entry.
        setActiveNav(key);
        Q_EMIT navigationRequested(key);
    });
    m_navItems.insert(key, b);
    return b;
}

// Goes through all entries, so the old mark is removed in the same pass. A key that belongs to no
// entry leaves none marked.
void Sidebar::setActiveNav(const QString& key)
{
    m_activeKey = key;
    for (auto it = m_navItems.cbegin(); it != m_navItems.cend(); ++it) {
        const bool active = it.key() == key;
        QPushButton* b = it.value();
        b->setProperty("active", active);
        // The style sheet looks at the "active" property again only after a new polish.
        b->style()->unpolish(b);
        b->style()->polish(b);
        b->setIcon(navIconFor(it.key(), active));
    }
}

QIcon Sidebar::navIconFor(const QString& key, bool active) const
{
    // Also the icon for a key not named below.
    const char* name = "Home";
    if (key == QLatin1String("recent"))
        name = "History";
    else if (key == QLatin1String("favorites"))
        name = "Favorite";
    else if (key == QLatin1String("downloads"))
        name = "Download";
    else if (key == QLatin1String("settings"))
        name = "Settings";
    // One colour whatever the focus: the window's ring marks the entry the
    // keyboard reached, and a click marks nothing.
    const QColor ink = active ? accent() : mutedIcon();
    return Icons::iconNamed(name, 20, ink, ink);
}

void Sidebar::refreshTheme()
{
    // The icons are drawn in the theme's colours, so setting the same key again redraws each of
    // them.
    setActiveNav(m_activeKey);
    m_refreshBtn->setIcon(Icons::iconNamed("Refresh", 16, mutedIcon(), mutedIcon()));
}

bool Sidebar::sameAccount(const QString& token)
{
    // An empty token never matches. Otherwise a reply asked for without an account would be
    // accepted after a sign-out, when both tokens are empty.
    return !token.isEmpty() && UserManager::instance()->token() == token;
}

// Empties a list and cuts it off from requests still under way. New generations come first, so
// late replies find their tickets outdated and leave the reset counter and entries alone.
void Sidebar::clearList(PlaylistList& list)
{
    list.coverPasses.next();
    list.loads.next(); // a list reply still in the air is dropped
    list.coverQueue.clear();
    list.inFlight = 0;
    list.entries.clear();
    rebuildRows(list);
}

void Sidebar::loadPlaylists()
{
    if (!m_api || !UserManager::instance()->isLoggedIn()) {
        clearList(m_own);
        clearList(m_fav);
        return;
    }
    requestList(m_own);
    loadFavPlaylists();
}

void Sidebar::loadFavPlaylists()
{
    if (!m_api || !UserManager::instance()->isLoggedIn()) {
        // Checked here too, because this method can also be called without loadPlaylists().
        clearList(m_fav);
        return;
    }
    requestList(m_fav);
}

void Sidebar::requestList(PlaylistList& list)
{
    // The reply must belong to the newest load and to the account it was made
    // for: after a sign-out or an account change it is dropped.
    const ReplyGeneration::Ticket generation = list.loads.next();
    const QString token = UserManager::instance()->token();
    QPointer<Sidebar> self(this);
    // Points to a member of the sidebar, so the reply may use it only after self was found alive;
    // that is why self is tested first.
    PlaylistList* target = &list;
    auto done = [self, target, generation, token](bool ok, const QList<QVariantMap>& maps) {
        if (!self || !target->loads.admit(generation) || !sameAccount(token))
            return;
        // The entries are replaced as a whole. After a failed load the list is empty and shows its
        // hint.
        target->entries.clear();
        if (ok) {
            for (const QVariantMap& map : maps)
                target->entries.append(entryFromMap(map));
        }
        if (!target->favourites) {
            if (ok)
                qDebug().noquote() << "[歌单] 共加载" << target->entries.size() << "个歌单";
            else
                qDebug().noquote() << "[歌单] 加载失败";
        }
        // The rows appear at once with the covers known so far; the missing ones are looked up
        // afterwards and bring a later rebuild.
        self->rebuildRows(*target);
        self->enqueueMissingCovers(*target);
    };
    // The two fetches differ only in the call; the reply is handled by the same code, with target
    // telling the lists apart.
    if (list.favourites)
        m_api->fetchFavoritePlaylists(std::move(done));
    else
        m_api->fetchUserPlaylists(std::move(done));
}

// Finds a cover in a playlist's data under the different names it may have. A direct address wins
// over a track id, and within each group the first usable key counts. With a blank "cover" and
// "firstMusicId" 7, the result is the address ending in /api/music/cover/7.
QString Sidebar::playlistCoverUrlFromMap(const QVariantMap& map)
{
    static const char* const textKeys[] = {"coverUrl", "cover_url", "cover", "imageUrl", "image", "picUrl", "avatarUrl"};
    for (const char* key : textKeys) {
        // Trimmed, so a value of spaces counts as missing and the search goes on.
        const QString value = map.value(QString::fromLatin1(key)).toString().trimmed();
        if (!value.isEmpty())
            return CoverCache::resolveCoverUrl(value);
    }
    static const char* const idKeys[] = {"firstMusicId", "first_music_id", "coverMusicId", "cover_music_id", "musicId"};
    for (const char* key : idKeys) {
        const int id = map.value(QString::fromLatin1(key)).toInt();
        if (id > 0)
            return musicCoverUrl(id);
    }
    return {};
}

QString Sidebar::firstTrackCoverUrl(const QList<QVariantMap>& tracks)
{
    if (tracks.isEmpty())
        return {};
    const QVariantMap& first = tracks.first();
    const QString cover = first.value(QStringLiteral("coverUrl")).toString().trimmed();
    if (!cover.isEmpty())
        return CoverCache::resolveCoverUrl(cover);
    // Falls back to the track's own cover address; a missing id reads as 0 and gives an empty
    // result.
    return musicCoverUrl(first.value(QStringLiteral("id")).toInt());
}

void Sidebar::refreshPlaylistList()
{
    rebuildRows(m_own);
}

void Sidebar::refreshFavPlaylistList()
{
    rebuildRows(m_fav);
}

// Throws away all row widgets and makes new ones from the entries, so a change to an entry shows
// only after this has run.
void Sidebar::rebuildRows(PlaylistList& list)
{
    while (QLayoutItem* item = list.layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deleteLater() waits for the event loop. Waiting keeps a row
            // alive while one of its own signals may still be in progress.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete its widget. The
        // closing stretch comes through here as well, without a widget.
        delete item;
    }
    list.rows.clear();

    if (list.entries.isEmpty()) {
        // Saved playlists are collected, not made here: each list says so in its own words.
        const char* key = list.favourites ? "noCollectedPlaylists" : "noPlaylists";
        auto* empty = PlainText::label(emptyHintText(QString::fromLatin1(key)), list.container,
                                       QStringLiteral("sbEmptyPlaylist"));
        // Lets retranslate() find the right text later, as both lists use the same object name for
        // their hint.
        empty->setProperty("textKey", QString::fromLatin1(key));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        list.layout->addWidget(empty);
    } else {
        for (const SidebarPlaylistEntry& e : std::as_const(list.entries)) {
            auto* row = new PlaylistListItem(e.id, e.name, e.musicCount, e.coverUrl,
                                             list.favourites ? PlaylistListItem::Collected : PlaylistListItem::Own,
                                             list.container);
            connect(row, &PlaylistListItem::clicked, this, &Sidebar::playlistClicked);
            // A collected playlist can only be dropped from the collection; renaming, describing
            // and deleting are connected for own playlists only.
            if (list.favourites) {
                connect(row, &PlaylistListItem::unfavoriteRequested, this, &Sidebar::unfavoritePlaylist);
            } else {
                connect(row, &PlaylistListItem::renameRequested, this, &Sidebar::renamePlaylist);
                connect(row, &PlaylistListItem::editDescriptionRequested, this, &Sidebar::editPlaylistDescription);
                connect(row, &PlaylistListItem::deleteRequested, this, &Sidebar::deletePlaylist);
            }
            // Reached with Tab; Space or Enter opens it like a click.
            row->setFocusPolicy(Qt::TabFocus);
            // The key handling itself sits in eventFilter().
            row->installEventFilter(this);
            list.layout->addWidget(row);
            list.rows.append(row);
        }
    }
    list.layout->addStretch(1);
}

void Sidebar::schedulePlaylistListRefresh()
{
    scheduleRefresh(m_own);
}

void Sidebar::scheduleFavPlaylistListRefresh()
{
    scheduleRefresh(m_fav);
}

void Sidebar::scheduleRefresh(PlaylistList& list)
{
    // Starting a running timer begins the wait anew, so the rebuild follows the last request of a
    // burst. Without a timer the rows are rebuilt immediately.
    if (list.refreshTimer)
        list.refreshTimer->start();
    else
        rebuildRows(list);
}

void Sidebar::enqueueMissingPlaylistCovers()
{
    enqueueMissingCovers(m_own);
}

void Sidebar::enqueueMissingFavPlaylistCovers()
{
    enqueueMissingCovers(m_fav);
}

// Starts a new cover pass over the list. The old pass is ended first, which allows the counter to
// begin at 0 again: its late replies are refused before they could lower it.
void Sidebar::enqueueMissingCovers(PlaylistList& list)
{
    list.coverPasses.next();
    list.coverQueue.clear();
    list.inFlight = 0;
    bool foundStored = false;
    for (SidebarPlaylistEntry& e : list.entries) {
        // A playlist without tracks has no first track to take a cover from, so no request is
        // spent on it.
        if (!e.coverUrl.isEmpty() || e.musicCount <= 0)
            continue;
        const QString stored = cachedPlaylistCover(e.id);
        if (!stored.isEmpty()) {
            // A stored address goes straight into the entry. With 5 covers missing and 3 of them
            // stored, 2 ids are queued for requests.
            e.coverUrl = stored;
            foundStored = true;
        } else {
            list.coverQueue.append(e.id);
        }
    }
    if (foundStored)
        scheduleRefresh(list);
    pumpCovers(list);
}

void Sidebar::pumpPlaylistCoverRequests()
{
    pumpCovers(m_own);
}

void Sidebar::pumpFavPlaylistCoverRequests()
{
    pumpCovers(m_fav);
}

// Sends queued cover requests up to the limit. It is called again from each reply of the current
// pass, so the queue drains without a timer.
void Sidebar::pumpCovers(PlaylistList& list)
{
    if (!m_api || list.inFlight >= kMaxCoverRequestsInFlight)
        return;
    // The current ticket, not a new one: all requests of one pass share it, and only a new pass
    // makes them outdated.
    const ReplyGeneration::Ticket generation = list.coverPasses.current();
    const QString token = UserManager::instance()->token();
    PlaylistList* target = &list;
    QPointer<Sidebar> self(this);
    while (list.inFlight < kMaxCoverRequestsInFlight && !list.coverQueue.isEmpty()) {
        const int id = list.coverQueue.takeFirst();
        // This set serves both lists and outlasts a pass, so no playlist has two requests under
        // way at the same time.
        if (m_requestedCoverIds.contains(id))
            continue;
        // The id and the count are entered before the call, because the reply takes both back.
        m_requestedCoverIds.insert(id);
        ++list.inFlight;
        m_api->fetchPlaylistMusic(id, [self, target, id, generation, token](bool ok, int, const QList<QVariantMap>& tracks) {
            if (!self)
                return;
            // Done even for an outdated reply; otherwise the id would stay marked and no later
            // pass could ask for it.
            self->m_requestedCoverIds.remove(id);
            if (!target->coverPasses.admit(generation))
                return;
            // Counted only after the ticket was accepted. If an old pass's reply came while a new
            // pass had 2 requests out, counting it would give 1 and let one request too many
            // start.
            target->inFlight = qMax(0, target->inFlight - 1);
            // A cover of the previous account's playlist is not shown, nor kept.
            if (ok && sameAccount(token)) {
                const QString url = firstTrackCoverUrl(tracks);
                if (!url.isEmpty()) {
                    // Kept in the settings too, so the next pass finds it there and sends no
                    // request.
                    storePlaylistCover(id, url);
                    // Looked up by id, as the entry may have moved or gone since the request; then
                    // nothing is changed.
                    for (SidebarPlaylistEntry& e : target->entries) {
                        if (e.id == id) {
                            e.coverUrl = url;
                            break;
                        }
                    }
                    self->scheduleRefresh(*target);
                }
            }
            // Also after a failed reply, so one playlist without an answer does not hold up the
            // rest.
            self->pumpCovers(*target);
        });
    }
}

void Sidebar::renamePlaylist(int id)
{
    if (!m_api)
        return;
    const SidebarPlaylistEntry* found = findEntry(m_own.entries, id);
    if (!found)
        return;
    // A copy, because events still run while the dialog is open and a reply arriving then can
    // replace the entries.
    const SidebarPlaylistEntry entry = *found;
    auto* dialog = new LineInputDialog(this, I18n::text("renamePlaylist"), I18n::text("inputNewPlaylistName"), QString(),
                                       entry.name, I18n::text("save"), false);
    if (ModalRun::exec(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog->value();
    // An empty or unchanged name ends here without a request.
    if (name.isEmpty() || name == entry.name)
        return;
    const QString token = UserManager::instance()->token();
    QPointer<Sidebar> self(this);
    // The update takes name and description together, so the known description is sent along
    // unchanged.
    m_api->updatePlaylist(id, name, entry.description, [self, id, name, token](bool ok, const QString&, const QVariantMap&) {
        if (!self || !sameAccount(token))
            return;
        if (!ok) {
            self->reportEditFailed();
            return;
        }
        // Searched again, since the list may have been reloaded meanwhile. If the playlist is
        // gone, the rows are simply rebuilt from what is there.
        if (SidebarPlaylistEntry* e = findEntry(self->m_own.entries, id))
            e->name = name;
        self->rebuildRows(self->m_own);
    });
}

void Sidebar::editPlaylistDescription(int id)
{
    if (!m_api)
        return;
    const SidebarPlaylistEntry* found = findEntry(m_own.entries, id);
    if (!found)
        return;
    const SidebarPlaylistEntry entry = *found;
    auto* dialog = new LineInputDialog(this, I18n::text("modifyPlaylistDesc"), I18n::text("inputPlaylistDesc"), QString(),
                                       entry.description, I18n::text("save"), true);
    if (ModalRun::exec(dialog) != QDialog::Accepted)
        return;
    QString description = dialog->value();
    // Unlike a name, a description may be emptied. A null and an empty string compare equal, so
    // leaving an empty description empty sends nothing.
    if (description == entry.description)
        return;
    if (description.isNull())
        description = QStringLiteral(""); // sent as an empty description, not left out
    const QString token = UserManager::instance()->token();
    QPointer<Sidebar> self(this);
    // The name goes along unchanged, as the description does in renamePlaylist().
    m_api->updatePlaylist(id, entry.name, description,
                          [self, id, description, token](bool ok, const QString&, const QVariantMap&) {
                              if (!self || !sameAccount(token))
                                  return;
                              if (!ok) {
                                  self->reportEditFailed();
                                  return;
                              }
                              if (SidebarPlaylistEntry* e = findEntry(self->m_own.entries, id))
                                  e->description = description;
                              self->rebuildRows(self->m_own);
                          });
}

void Sidebar::reportEditFailed()
{
    // A rename or description the service refused: the row keeps what it showed.
    Toast::show(window(), I18n::text("operationFailed"), Toast::Error, 3000);
}

void Sidebar::deletePlaylist(int id)
{
    if (!m_api)
        return;
    const SidebarPlaylistEntry* found = findEntry(m_own.entries, id);
    if (!found)
        return;
    // The answer belongs to the account that was asked.
    const QString token = UserManager::instance()->token();
    QuestionBox* box = new QuestionBox(
        I18n::text("deletePlaylist"),
        I18n::text("deleteConfirmWithPlaylistName").replace(QStringLiteral("{name}"), found->name), this);
    // The sidebar is the connection's context, so no guard pointer is needed here. Only the id and
    // the token are kept, because found may be invalid by the time of the answer.
    connect(box, &QuestionBox::answered, this, [this, id, token](bool yes) {
        if (yes && sameAccount(token))
            deleteConfirmed(id, token);
    });
    // Returns at once; the answer arrives through the signal above.
    box->open();
}

// Sends the deletion and takes the row away only after the service confirmed it. On a failure the
// list stays as it is. The token comes from the moment the question was asked, so a change of
// account in between stops the removal.
void Sidebar::deleteConfirmed(int id, const QString& token)
{
    if (!m_api)
        return;
    QPointer<Sidebar> self(this);
    m_api->deletePlaylist(id, [self, id, token](bool ok, const QString&) {
        if (!self || !ok || !sameAccount(token))
            return;
        removeEntry(self->m_own.entries, id);
        self->rebuildRows(self->m_own);
    });
}

// Works like deleteConfirmed(), but on the collected list and without asking first.
void Sidebar::unfavoritePlaylist(int id)
{
    if (!m_api)
        return;
    const QString token = UserManager::instance()->token();
    QPointer<Sidebar> self(this);
    m_api->unfavoritePlaylist(id, [self, id, token](bool ok, const QString&) {
        if (!self || !ok || !sameAccount(token))
            return;
        removeEntry(self->m_fav.entries, id);
        self->rebuildRows(self->m_fav);
    });
}

// Sets the fixed texts again in place. The rows stay, and only the hint of an empty list is
// touched among them.
void Sidebar::retranslate()
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("sbLibraryLabel")))
        label->setText(I18n::text("musicLibrary"));
    m_importBtn->setText(I18n::text("importPlaylist"));
    if (QPushButton* b = m_navItems.value(QStringLiteral("settings")))
        b->setText(I18n::text("settings"));
    if (QPushButton* b = m_navItems.value(QStringLiteral("home")))
        b->setText(I18n::text("home"));
    m_favoritesNav->setText(I18n::text("favorites"));
    m_recentNav->setText(I18n::text("recentPlay"));
    m_downloadsNav->setText(I18n::text("downloadManage"));
    m_refreshBtn->setToolTip(I18n::text("refresh"));
    m_refreshBtn->setAccessibleName(I18n::text("refresh"));
    // Both headings share one object name and are told apart by position: the own list's heading
    // was created first, so it is at 0.
    const auto titles = findChildren<QLabel*>(QStringLiteral("sbPlaylistTitle"));
    if (!titles.isEmpty())
        titles.at(0)->setText(I18n::text("myPlaylistsTitle"));
    if (titles.size() > 1)
        titles.at(1)->setText(I18n::text("favoritePlaylistsTitle"));
    m_createBtn->setText(I18n::text("createPlaylist"));
    // Matched to m_importButtons by index, so the order must be the same as in the table in
    // setupUi(), and a new entry has to be added to both.
    const char* const texts[][2] = {{"importNeteasePlaylist", "importNeteaseDesc"},
                                    {"importQqPlaylist", "importQqDesc"},
                                    {"importKugouPlaylist", "importKugouDesc"},
                                    {"importQishuiPlaylist", "importQishuiDesc"}};
    for (int i = 0; i < m_importButtons.size(); ++i) {
        m_importButtons.at(i)->setText(I18n::text(texts[i][0]));
        m_importButtons.at(i)->setToolTip(I18n::text(texts[i][1]));
    }
    for (QLabel* empty : findChildren<QLabel*>(QStringLiteral("sbEmptyPlaylist")))
        empty->setText(emptyHintText(empty->property("textKey").toString()));
}

// Draws the bar in one of two looks or a blend. Fully faded in, the liquid surface alone is
// enough; in between, the bar glass is painted solidly first and the surface over it.
void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double progress = AppearanceSettings::instance()->liquidGlassProgress();
    const bool dark = isDark();
    const QRectF target(QPointF(0, 0), QSizeF(size()));
    const auto paintSurface = [&] {
        const QWidget* w = window();
        // The sidebar's own rectangle in window coordinates, so the surface shows the part of the
        // backdrop that lies behind it.
        const QRectF source(mapTo(w, QPoint(0, 0)), QSizeF(size()));
        return m_surface.paint(painter, target, LiquidGlass::shellBackdrop(this), source, 20, dark);
    };
    // When the surface could not be painted, this falls through and the bar glass is drawn
    // instead.
    if (progress >= 1.0 && paintSurface())
        return;
    // Fully faded out, the surface is not painted, so what it holds can go.
    if (progress <= 0.0)
        m_surface.clear();
    GlassPaint::paintBarGlass(painter, rect(), GlassPaint::BarKind::Sidebar, dark,
                              ShellBackdropSettings::instance()->usesImageBackdrop());
    if (progress > 0.0 && progress < 1.0) {
        // At progress 0.25 the surface covers the bar glass at a quarter of its strength.
        painter.setOpacity(progress);
        paintSurface();
    }
}
