/*
 * Shows an overlay over a host widget in which the user picks a playlist, or creates one, for one
 * song or a batch. Construction builds the card and fills the list from the local database for a
 * single song with a negative id, otherwise from the service; openOn() then attaches the overlay
 * to its host and animates it in. A row click leads to addToPlaylist(), and success ends in
 * dismissAnimated(), which runs the closing animation and then dismiss(), where closed() is
 * emitted and deletion scheduled. m_busy keeps service requests from overlapping, while m_closing
 * and m_dismissed make each closing stage run once. Service replies hold a guarded pointer, since
 * the dialog may be gone when they arrive.
 */
#include "pages/library/AddToPlaylistDialog.h"

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/Icons.h"
#include "app/ModalRun.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/PlaylistAddBackdrop.h"
#include "pages/library/PlaylistAddCardBody.h"
#include "pages/library/PlaylistAddRowWidget.h"
#include "pages/library/PlaylistBatchAdd.h"
#include "service/ApiClient.h"
#include "shell/FocusRing.h"
#include "shell/FocusScope.h"
#include "shell/Toast.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/LiquidGlass.h"

#include <QDebug>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Asks the user manager afresh on each call, so a token kept from an earlier call can be compared
// with the present one to notice a changed session. An empty token is treated as signed out.
QString signedInToken()
{
    return UserManager::instance()->token();
}

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// The pixmap holds side times dpr device pixels and carries the ratio, so callers paint in logical
// coordinates from 0 to side. The fill is needed because a new QPixmap has undefined contents.
QPixmap transparentTile(qreal dpr)
{
    const int side = AddToPlaylistDialog::kCoverSide;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Stands in for a cover until one is loaded, and stays when there is none. The 24 pixel note at
// offset 13 is centred on a tile 50 pixels wide (13 + 24 + 13), so a change of kCoverSide needs
// new offsets here and in createTile().
QPixmap placeholderCover(qreal dpr)
{
    const int side = AddToPlaylistDialog::kCoverSide;
    QPixmap pixmap = transparentTile(dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
    painter.setClipPath(clip);
    painter.fillRect(QRectF(0, 0, side, side), QColor(128, 128, 128, 55));
    painter.drawPixmap(13, 13, Icons::renderNamed("Music", 24, QColor(255, 255, 255, 140)));
    return pixmap;
}

QPixmap createTile(qreal dpr, bool dark)
{
    const int side = AddToPlaylistDialog::kCoverSide;
    QPixmap pixmap = transparentTile(dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12));
    painter.drawRoundedRect(QRectF(0, 0, side, side), 8, 8);
    // White would vanish on the light look's pale tile: there the plus takes
    // the look's dark icon ink.
    painter.drawPixmap(15, 15, Icons::renderNamed("Add", 20, dark ? QColor(255, 255, 255, 200) : QColor(33, 37, 41, 200)));
    return pixmap;
}

// Fills the tile with the cover, cropping instead of distorting it; a null cover gives the
// placeholder. For a side of 50 and a ratio of 2, a 400 by 200 cover is scaled to 200 by 100
// device pixels, which is 100 by 50 logical. dx is then -25, and the rounded clip cuts 25 off the
// left and the right.
void showCoverOn(QLabel* label, const QPixmap& cover)
{
    if (!label)
        return;
    const qreal dpr = label->devicePixelRatioF();
    if (cover.isNull()) {
        label->setPixmap(placeholderCover(dpr));
        return;
    }
    const int side = AddToPlaylistDialog::kCoverSide;
    const QPixmap scaled =
        cover.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Back to logical units, because the painter on the tile works in those while the source
    // rectangle below counts the scaled pixmap's own pixels.
    const QSizeF logical = QSizeF(scaled.size()) / dpr;
    QPixmap pixmap = transparentTile(dpr);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
    painter.setClipPath(clip);
    const int dx = int((side - logical.width()) / 2);
    const int dy = int((side - logical.height()) / 2);
    painter.drawPixmap(QRectF(QPointF(dx, dy), logical), scaled, QRectF(scaled.rect()));
    // The painter must let go of the pixmap before the label takes its copy.
    painter.end();
    label->setPixmap(pixmap);
}

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 12, 4);
    layout->setSpacing(12);
    return layout;
}

} // namespace

// One song. A negative id marks a local song, which goes into playlists of the local database; any
// other id takes the service path.
AddToPlaylistDialog::AddToPlaylistDialog(const MusicInfo& song, ApiClient* client, QWidget* parent)
    : QWidget(parent)
    , m_song(song)
    , m_songs{song}
    , m_client(client)
    , m_local(song.id < 0)
    , m_batchCount(0)
{
    construct();
}

// A list of one behaves like the single-song constructor, including the local path. Longer lists
// take the service path even when they hold local songs, which addBatchToOnlinePlaylist() filters
// out later. An empty list leaves m_song at its default and the count at 0.
AddToPlaylistDialog::AddToPlaylistDialog(const QList<MusicInfo>& songs, ApiClient* client, QWidget* parent)
    : QWidget(parent)
    , m_songs(songs)
    , m_client(client)
{
    if (!songs.isEmpty())
        m_song = songs.first();
    if (songs.size() == 1) {
        m_local = m_song.id < 0;
        m_batchCount = 1;
    } else {
        m_local = false;
        m_batchCount = int(songs.size());
    }
    construct();
}

AddToPlaylistDialog::~AddToPlaylistDialog()
{
    // Covers deletion without dismiss(). After dismiss() the filter is already gone, and removing
    // it again does nothing.
    if (m_host)
        m_host->removeEventFilter(this);
}

void AddToPlaylistDialog::construct()
{
    // This acts on close(); dismiss() hides the overlay instead and therefore schedules the
    // deletion itself.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_StyledBackground, false);
    // The overlay holds the focus only until Tab reaches its controls: it is
    // no stop itself and shows no mark.
    setFocusPolicy(Qt::NoFocus);
    m_focus = new FocusScope(this, this);
    m_focus->onEscape = [this] { dismissAnimated(); };

    // The widgets must exist first, since the calls below use them without checking. The create
    // row goes in before the playlists, so it stays at the top of the list. No host is set yet, so
    // updateCardHeight() works from the overlay's own height until openOn() sizes the card again.
    setupUi();
    applyTheme();
    clearList();
    appendCreateRow();
    if (m_local)
        loadLocalPlaylists();
    else
        loadOnlinePlaylists();
    updateCardHeight();

    // Single shot, and restarted by each new request, so a burst of resize events ends in one
    // capture after the last of them.
    m_backdropTimer = new QTimer(this);
    m_backdropTimer->setSingleShot(true);
    m_backdropTimer->setTimerType(Qt::PreciseTimer);
    connect(m_backdropTimer, &QTimer::timeout, this, &AddToPlaylistDialog::refreshBackdrop);

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            &AddToPlaylistDialog::applyTheme);
    // A list fetched for another account (or before a sign-out) must not stay.
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, [this] {
        // Local playlists do not depend on the account, and a closing card needs no new rows.
        if (!m_local && !m_closing)
            loadPlaylists();
    });
}

// Builds the backdrop, the card with its header and scrolling list, and the links to the glass
// settings. Colours that depend on the look are left to applyTheme(), and the rows to the load
// methods.
void AddToPlaylistDialog::setupUi()
{
    m_backdrop = new PlaylistAddBackdrop(this);
    m_backdrop->setClickAction([this] { dismissAnimated(); });

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("playlistAddCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, false);
    // A starting size; openOn() replaces it once the host's size is known.
    m_card->setFixedSize(kMinCardWidth, kMinCardHeight);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);

    m_cardBody = new PlaylistAddCardBody(m_card);
    m_cardBody->setObjectName(QStringLiteral("playlistAddCardBody"));
    // The shadow belongs to the card, not to its body: the body fills the
    // card, which would cut a shadow of the body to its own square, leaving
    // a dark square behind each rounded corner and no shadow around it. The
    // card's parent is the whole overlay, so the shadow falls around the
    // card's rounded shape.
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_card->setGraphicsEffect(shadow);
    cardLayout->addWidget(m_cardBody);

    auto* bodyLayout = new QVBoxLayout(m_cardBody);
    bodyLayout->setContentsMargins(24, 20, 24, 24);
    bodyLayout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new QLabel(m_cardBody);
    m_titleLabel->setObjectName(QStringLiteral("playlistAddTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    // Counts 0 and 1 both mean a single song here, as the single-song constructor sets 0 and a
    // list of one sets 1. From 2 on the title states the number.
    if (m_batchCount < 2)
        m_titleLabel->setText(m_local ? I18n::text("addToLocalPlaylist") : I18n::text("addToPlaylist"));
    else
        m_titleLabel->setText(
            I18n::count("batchAddToPlaylistTitle", m_batchCount));
    header->addWidget(m_titleLabel, 1);
    m_closeButton = new QPushButton(QStringLiteral("×"), m_cardBody);
    m_closeButton->setObjectName(QStringLiteral("playlistAddClose"));
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    connect(m_closeButton, &QPushButton::clicked, this, &AddToPlaylistDialog::dismissAnimated);
    header->addWidget(m_closeButton, 0);
    bodyLayout->addLayout(header);

    m_scrollArea = new QScrollArea(m_cardBody);
    m_scrollArea->setObjectName(QStringLiteral("playlistAddScroll"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Scroll area, viewport and list all give up their background, so that what the card body
    // paints shows through behind the rows.
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    bodyLayout->addWidget(m_scrollArea, 1);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("playlistAddList"));
    m_listLayout = new QVBoxLayout(m_list);
    // Room around the rows for the keyboard's focus ring.
    const int ring = FocusRing::kOutset + 1;
    m_listLayout->setContentsMargins(ring, ring, ring + 2, ring);
    m_listLayout->setSpacing(2);
    m_listLayout->setAlignment(Qt::AlignTop);
    m_scrollArea->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget() turned it on

    // A child of the list but not yet in its layout: showEmptyState() adds it, and clearList()
    // takes it out again without deleting it, so the same label serves every load.
    m_emptyLabel = new QLabel(m_list);
    m_emptyLabel->setObjectName(QStringLiteral("playlistAddEmpty"));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->hide();

    AppearanceSettings* appearance = AppearanceSettings::instance();
    // While hidden there is nothing to refresh, as openOn() takes a new capture before showing the
    // overlay.
    connect(appearance, &AppearanceSettings::liquidGlassChanged, this, [this] {
        if (isVisible())
            refreshBackdrop();
    });
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, m_cardBody, [this](double progress) {
        // With the setting off, the backdrop image is dropped only once the fade has reached 0;
        // until then the body still needs it for painting. The second test keeps the image when
        // the setting is on and the progress happens to be 0.
        if (progress <= 0.0 && !AppearanceSettings::instance()->liquidGlassEnabled())
            m_cardBody->clearGlassBackdrop();
        m_cardBody->update();
    });
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, m_backdrop,
            [this] { m_backdrop->update(); });
}

// Runs on construction, on a theme change and after a list has been filled, since new rows are
// created without these styles. It can run before there are any rows, and the create row has no
// count label, hence the null checks.
void AddToPlaylistDialog::applyTheme()
{
    const bool dark = isDark();
    const QString primary = ThemePalette::pageText(dark);
    const QString secondary = ThemePalette::hint(dark);
    m_cardBody->setStyleSheet(
        dark ? QStringLiteral("QPushButton#playlistAddClose {  color: #c8c8c8; font-size: 22px; border: none; "
                              "border-radius: 8px;  background: transparent;}QPushButton#playlistAddClose:hover { "
                              "background: rgba(255,255,255,0.1); }")
             : QStringLiteral("QPushButton#playlistAddClose {  color: #666; font-size: 22px; border: none; "
                              "border-radius: 8px;  background: transparent;}QPushButton#playlistAddClose:hover { "
                              "background: rgba(0,0,0,0.06); }"));
    m_titleLabel->setStyleSheet(
        QStringLiteral("QLabel#playlistAddTitle { font-size: 20px; font-weight: 700; color: %1; }").arg(primary));
    m_emptyLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; color: %1; padding: 40px 12px; }").arg(secondary));
    const QString nameStyle = QStringLiteral("QLabel { font-size: 15px; font-weight: 600; color: %1; }").arg(primary);
    const QString countStyle = QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(secondary);
    for (PlaylistAddRowWidget* row : std::as_const(m_rows)) {
        if (row->nameLabel())
            row->nameLabel()->setStyleSheet(nameStyle);
        if (row->countLabel())
            row->countLabel()->setStyleSheet(countStyle);
    }
    // The create row's tile follows the look too.
    if (m_createRow && m_createRow->coverLabel())
        m_createRow->coverLabel()->setPixmap(createTile(devicePixelRatioF(), dark));
}

// ---- The list

void AddToPlaylistDialog::loadPlaylists()
{
    // The same order as in construct(): empty the list, put the create row on top, then load from
    // the source that fits the song.
    clearList();
    appendCreateRow();
    if (m_local)
        loadLocalPlaylists();
    else
        loadOnlinePlaylists();
}

// Forgets the row pointers before the widgets go, so that applyTheme() cannot reach a row that is
// about to be deleted.
void AddToPlaylistDialog::clearList()
{
    m_rows.clear();
    m_createRow = nullptr;
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget && widget != m_emptyLabel) {
            // Hidden at once because deleteLater() waits for the event loop; without this the old
            // rows would stay visible among the new ones. Deferred deletion also spares a row that
            // is still handling an event.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are
        // released separately.
        delete item;
    }
    m_emptyLabel->hide();
}

void AddToPlaylistDialog::appendCreateRow()
{
    // The id 0 belongs to no playlist: ids start at 1, and addToPlaylist() refuses anything lower.
    auto* row = new PlaylistAddRowWidget(0, m_list);
    row->setObjectName(QStringLiteral("playlistAddCreateRow"));
    QHBoxLayout* layout = rowLayout(row);
    auto* icon = new QLabel(row);
    icon->setFixedSize(kCoverSide, kCoverSide);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(createTile(devicePixelRatioF(), isDark()));
    layout->addWidget(icon);
    // One line beside the tile, on the tile's middle.
    auto* text = new QLabel(I18n::text("createNewPlaylistRow"), row);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    row->setLabels(icon, text, nullptr);
    row->setClickAction([this] { openCreatePlaylist(); });
    m_listLayout->addWidget(row);
    m_createRow = row;
}

// Builds a row with the placeholder in the cover's place and then lets bindCover() replace it, at
// once from the cache or later when the download arrives. An empty cover address leaves the
// placeholder.
void AddToPlaylistDialog::appendPlaylistRow(const PlaylistRow& entry)
{
    auto* row = new PlaylistAddRowWidget(entry.playlistId, m_list);
    row->setObjectName(QStringLiteral("playlistAddRow_%1").arg(entry.playlistId));
    QHBoxLayout* layout = rowLayout(row);
    auto* cover = new QLabel(row);
    cover->setFixedSize(kCoverSide, kCoverSide);
    cover->setPixmap(placeholderCover(devicePixelRatioF()));
    layout->addWidget(cover);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(2);
    // Names come from the service or the user: always plain text.
    auto* name = new QLabel(entry.name, row);
    name->setTextFormat(Qt::PlainText);
    const int songs = entry.songCount;
    auto* count = new QLabel(I18n::count("playlistSongCount", songs), row);
    count->setTextFormat(Qt::PlainText);
    column->addWidget(name);
    column->addWidget(count);
    column->addStretch();
    layout->addLayout(column, 1);
    row->setLabels(cover, name, count);
    // The click action outlives this call while the entry is a reference to the caller's data, so
    // the id is captured by value.
    const int id = entry.playlistId;
    row->setClickAction([this, id] { addToPlaylist(id); });
    if (!entry.coverUrl.isEmpty())
        bindCover(row, entry.coverUrl);
    m_listLayout->addWidget(row);
    m_rows.insert(id, row);
}

// Shows a cached cover directly, otherwise waits for the cache's signal. The cache reports every
// loaded cover to every waiting row, so each row compares the key it asked for.
void AddToPlaylistDialog::bindCover(PlaylistAddRowWidget* row, const QString& coverUrl)
{
    if (!row || !row->coverLabel() || coverUrl.isEmpty())
        return;
    const QString absolute = CoverCache::resolveCoverUrl(coverUrl);
    if (absolute.isEmpty())
        return; // an address the cache refuses (a file outside its folder)
    // The music id serves as key where the address yields one, otherwise the whole address does.
    // Lookup, fetch and the comparison in the signal handler must use the same key, or the row
    // would miss its cover.
    QString key = CoverCache::musicIdFromCoverUrl(absolute);
    if (key.isEmpty())
        key = absolute;
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        showCoverOn(row->coverLabel(), cached);
        return;
    }
    row->setCoverConnection(QMetaObject::Connection());
    QLabel* label = row->coverLabel();
    // Connected before the fetch, so a cover delivered during fetchCover() is not missed. The row
    // is the connection's context and the label is its child, so the handler is not called on a
    // label whose row has been deleted.
    row->setCoverConnection(
        connect(cache, &CoverCache::coverLoaded, row, [label, key](const QString& loadedKey, const QPixmap& cover) {
            if (loadedKey == key)
                showCoverOn(label, cover);
        }));
    cache->fetchCover(key, absolute);
}

void AddToPlaylistDialog::showEmptyState(const char* key)
{
    m_emptyLabel->setText(I18n::text(key));
    m_listLayout->addWidget(m_emptyLabel);
    m_emptyLabel->show();
}

// Returns an empty string for ids below 1, which the callers pass on as "no cover". Id 42 gives
// the service base followed by /api/music/cover/42.
QString AddToPlaylistDialog::serviceCoverAddress(int musicId)
{
    if (musicId < 1)
        return QString();
    return QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(musicId);
}

// Picks the cover in this order: the first song's own address, the service cover of that song,
// then the service cover of the playlist's coverMusicId. A first song with id -7 and no address
// skips the second step; if coverMusicId is below 1 too, the result is empty and the placeholder
// stays.
QString AddToPlaylistDialog::localCoverAddress(const MusicInfo& firstSong, int coverMusicId)
{
    if (firstSong.id != 0 && !firstSong.coverUrl.isEmpty())
        return CoverCache::resolveCoverUrl(firstSong.coverUrl);
    if (firstSong.id >= 1)
        return serviceCoverAddress(firstSong.id);
    return serviceCoverAddress(coverMusicId);
}

// Turns one service record into a row, or into nothing when the id is below 1 or the name is
// empty. A missing field reads as 0 or an empty string, so incomplete records fall under the same
// test.
std::optional<AddToPlaylistDialog::PlaylistRow> AddToPlaylistDialog::onlineRow(const QVariantMap& playlist)
{
    PlaylistRow row;
    row.playlistId = playlist.value(QStringLiteral("id")).toInt();
    row.name = playlist.value(QStringLiteral("name")).toString();
    if (row.playlistId < 1 || row.name.isEmpty())
        return std::nullopt;
    row.songCount = playlist.value(QStringLiteral("musicCount")).toInt();
    // The cover may come under different names; the first one with text wins. Only when none has
    // any do the music ids below decide, again by the first usable one, so the order of both
    // tables is the order of preference.
    static const char* const coverKeys[] = {"coverUrl", "cover_url", "cover", "imageUrl", "image", "picUrl", "avatarUrl"};
    for (const char* key : coverKeys) {
        const QString value = playlist.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty()) {
            row.coverUrl = CoverCache::resolveCoverUrl(value);
            return row;
        }
    }
    static const char* const musicKeys[] = {"firstMusicId", "first_music_id", "coverMusicId", "cover_music_id",
                                            "musicId"};
    for (const char* key : musicKeys) {
        const int id = playlist.value(QLatin1String(key)).toInt();
        if (id >= 1) {
            row.coverUrl = serviceCoverAddress(id);
            break;
        }
    }
    return row;
}

void AddToPlaylistDialog::loadLocalPlaylists()
{
    PlaylistDatabase* db = PlaylistDatabase::instance();
    const QList<LocalPlaylistInfo> playlists = db->getAllPlaylists();
    if (playlists.isEmpty()) {
        showEmptyState("noPlaylists");
        return;
    }
    for (const LocalPlaylistInfo& info : playlists) {
        PlaylistRow row;
        row.playlistId = info.localId;
        row.name = info.name;
        // The count and the first song are separate database calls for each playlist, so the cost
        // of filling the list grows with the number of playlists.
        row.songCount = db->getPlaylistMusicCount(info.localId);
        row.coverUrl = localCoverAddress(db->getPlaylistFirstMusic(info.localId), info.coverMusicId);
        appendPlaylistRow(row);
    }
    afterListFilled();
}

void AddToPlaylistDialog::loadOnlinePlaylists()
{
    // The ticket is taken before the early returns on purpose. After a sign-out this call ends at
    // the login hint, yet an answer to an earlier request is now outdated and cannot put the old
    // account's rows beneath it.
    const ReplyGeneration::Ticket generation = m_listLoads.next();
    const QString token = signedInToken();
    if (token.isEmpty()) {
        showEmptyState("goToLogin");
        return;
    }
    if (!m_client) {
        showEmptyState("noPlaylists");
        return;
    }
    const QPointer<AddToPlaylistDialog> self(this);
    m_client->fetchUserPlaylists([self, generation, token](bool ok, const QList<QVariantMap>& playlists) {
        // Dropped when the dialog is gone, the list was asked for again, or
        // the session changed since the request.
        if (!self || !self->m_listLoads.isCurrent(generation) || token != signedInToken())
            return;
        if (!ok || playlists.isEmpty()) {
            self->showEmptyState("noPlaylists");
            return;
        }
        for (const QVariantMap& playlist : playlists) {
            if (const std::optional<PlaylistRow> row = onlineRow(playlist))
                self->appendPlaylistRow(*row);
        }
        self->afterListFilled();
    });
}

void AddToPlaylistDialog::afterListFilled()
{
    // The rows have just been created, so they get their text styles first; then the list height
    // and the card's position are brought up to date.
    applyTheme();
    updateCardHeight();
    layoutOverlay();
}

// ---- Creating and adding

void AddToPlaylistDialog::toast(const QString& text, int type)
{
    Toast::show(this, text, Toast::Type(type), kToastMs);
}

// Asks for a name, creates the playlist in the store that fits the song, and on success passes the
// new id to addToPlaylist(), so one confirmation both creates and fills it.
void AddToPlaylistDialog::openCreatePlaylist()
{
    // One service request of this dialog at a time.
    if (m_busy)
        return;
    QWidget* parent = m_host ? m_host.data() : window();
    auto* input = new LineInputDialog(parent, I18n::text("createPlaylist"), I18n::text("playlistName"),
                                      I18n::text("playlistNamePlaceholder"), QString(), I18n::text("create"), false);
    const QPointer<AddToPlaylistDialog> self(this);
    // The modal run processes events, so this dialog may be deleted or become busy meanwhile; both
    // are checked afterwards. An empty result also compares unequal to Accepted and returns just
    // like a cancel.
    const std::optional<int> result = ModalRun::exec(input);
    if (!self || result != QDialog::Accepted)
        return;
    const QString name = input->value();
    if (name.isEmpty() || m_busy)
        return;

    if (m_local) {
        const int id = PlaylistDatabase::instance()->createPlaylist(name, QString());
        if (id >= 1)
            addToPlaylist(id);
        else
            toast(I18n::text("createPlaylistFailed"), Toast::Error);
        return;
    }
    if (!m_client || signedInToken().isEmpty()) {
        toast(I18n::text("goToLogin"), Toast::Error);
        return;
    }
    m_busy = true;
    m_client->createPlaylist(name, QString(), [self](bool ok, const QString& message, const QVariantMap& playlist) {
        if (!self)
            return;
        // Must be cleared before addToPlaylist() below, which returns without doing anything while
        // the dialog is busy.
        self->m_busy = false;
        const int id = playlist.value(QStringLiteral("id")).toInt();
        if (ok && id >= 1) {
            Q_EMIT self->playlistsChanged();
            self->addToPlaylist(id);
        } else if (ok) {
            // The service reported success but sent no usable id, so there is no playlist to add
            // the song to.
            self->toast(I18n::text("createPlaylistFailed"), Toast::Error);
        } else {
            self->toast(message.isEmpty() ? I18n::text("createPlaylistFailed") : message, Toast::Error);
        }
    });
}

// Common end of a row click and of creating a playlist. The local path finishes within the call;
// the service path needs a client and a token, then splits into batch and single song. Success
// closes the overlay, while a failure leaves it open so that the user can choose again.
void AddToPlaylistDialog::addToPlaylist(int playlistId)
{
    if (playlistId < 1 || m_busy)
        return;
    if (m_local) {
        if (PlaylistDatabase::instance()->addMusic(playlistId, m_song)) {
            toast(I18n::text("addToPlaylistSuccess"), Toast::Success);
            Q_EMIT playlistsChanged();
            dismissAnimated();
        } else {
            toast(I18n::text("musicAddFailed"), Toast::Error);
        }
        return;
    }
    if (!m_client || signedInToken().isEmpty()) {
        toast(I18n::text("goToLogin"), Toast::Error);
        return;
    }
    if (m_batchCount > 1) {
        addBatchToOnlinePlaylist(playlistId);
        return;
    }
    // Ids of songs on the service start at 1, so anything lower cannot be sent.
    if (m_song.id < 1) {
        toast(I18n::text("addToPlaylistFailed"), Toast::Error);
        return;
    }
    m_busy = true;
    toast(I18n::instance()->trCount(QStringLiteral("addingToPlaylist"), 1).arg(1), Toast::Info);
    const QPointer<AddToPlaylistDialog> self(this);
    m_client->addMusicToPlaylist(playlistId, m_song.id, [self](bool ok, const QString& message) {
        if (!self)
            return;
        self->m_busy = false;
        if (ok) {
            self->toast(I18n::text("addToPlaylistSuccess"), Toast::Success);
            Q_EMIT self->playlistsChanged();
            self->dismissAnimated();
        } else {
            self->toast(message.isEmpty() ? I18n::text("addToPlaylistFailed") : message, Toast::Error);
        }
    });
}

// Sends the songs that PlaylistBatchAdd::onlineSongs() keeps. If none remain, it reports failure
// and m_busy stays unset, so the dialog remains usable.
void AddToPlaylistDialog::addBatchToOnlinePlaylist(int playlistId)
{
    const QList<MusicInfo> online = PlaylistBatchAdd::onlineSongs(m_songs);
    if (online.isEmpty()) {
        toast(I18n::text("addToPlaylistFailed"), Toast::Error);
        return;
    }
    m_busy = true;
    // From here on the count covers the songs really sent, which can be fewer than the title
    // announced.
    m_batchCount = int(online.size());
    auto* batch = new PlaylistBatchAdd(m_client, playlistId, online, this, window());
    // Connected before start(), so that a batch finishing at once is still noticed.
    connect(batch, &PlaylistBatchAdd::finished, this, [this] {
        m_busy = false;
        Q_EMIT playlistsChanged();
        dismissAnimated();
    });
    m_batch = batch;
    batch->start();
}

// ---- The overlay

int AddToPlaylistDialog::cardWidthFor(int hostWidth)
{
    // 78 percent of the host in whole pixels, within the card's limits: a host 1000 wide gives 780
    // before they apply.
    return std::clamp(hostWidth * 78 / 100, kMinCardWidth, kMaxCardWidth);
}

int AddToPlaylistDialog::cardHeightFor(int hostHeight)
{
    // Without a usable height the minimum applies.
    if (hostHeight <= 0)
        return kMinCardHeight;
    // 68 percent of the host, leaving 40 pixels free where the minimum allows it: a host of 800
    // gives 544 before the lower limit, with 760 as the upper one. The inner max keeps the upper
    // limit from falling below the lower one on a small host, which std::clamp does not permit.
    return std::clamp(hostHeight * 68 / 100, kMinCardHeight, std::max(kMinCardHeight, hostHeight - 40));
}

int AddToPlaylistDialog::cardWidthForHost() const
{
    return m_host ? cardWidthFor(m_host->width()) : kMinCardWidth;
}

int AddToPlaylistDialog::cardHeightForHost() const
{
    return cardHeightFor(m_host ? m_host->height() : height());
}

void AddToPlaylistDialog::updateCardHeight()
{
    // Equal minimum and maximum pin the scroll area to what is left of the card after kListChrome.
    // The card's own size is set elsewhere from the same host height, so the two agree.
    const int listHeight = cardHeightForHost() - kListChrome;
    m_scrollArea->setMinimumHeight(listHeight);
    m_scrollArea->setMaximumHeight(listHeight);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AddToPlaylistDialog::layoutOverlay()
{
    m_backdrop->setGeometry(0, 0, width(), height());
    updateCardHeight();
    // Centres the card: an overlay 1000 wide with a card of 780 gives x = 110. On a host smaller
    // than the card the max pins it to the top left corner, keeping the title's start in view.
    const int x = std::max(0, (width() - m_card->width()) / 2);
    const int y = std::max(0, (height() - m_card->height()) / 2);
    m_card->move(x, y);
}

void AddToPlaylistDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

void AddToPlaylistDialog::setCardWidth(int width)
{
    // The height is worked out anew at each step, so it follows a host resized during an
    // animation.
    m_card->setFixedSize(width, cardHeightForHost());
}

// Attaches the overlay to the host, sizes it and starts the opening animation. A null host leaves
// everything untouched.
void AddToPlaylistDialog::openOn(QWidget* host)
{
    if (!host)
        return;
    // Where the focus goes back as the overlay closes: the control that
    // opened it.
    QWidget* returnTo = host->window()->focusWidget();
    m_host = host;
    // setParent() hides the widget, which is why show() has to follow further down.
    setParent(host);
    setGeometry(0, 0, host->width(), host->height());
    host->installEventFilter(this);
    // Size and position come before refreshBackdrop(), because the glass capture is cut out around
    // the card's geometry. The capture in turn comes before show(), while the overlay is still
    // hidden.
    m_card->setFixedSize(cardWidthForHost(), cardHeightForHost());
    layoutOverlay();
    refreshBackdrop();
    m_backdrop->setOpenProgress(0.0);
    show();
    m_card->show();
    m_backdrop->lower();
    m_card->raise();
    // After show(), since a hidden widget cannot receive the keyboard focus.
    m_focus->enter(returnTo);
    animateOpen();
}

void AddToPlaylistDialog::stopAnimations()
{
    if (!m_animation)
        return;
    QParallelAnimationGroup* group = m_animation;
    // Cleared before stop(), so nothing reached from there sees the old group as the running one.
    // A group stopped before its end does not emit finished(), so its completion step is skipped:
    // closing halfway through the opening does not run finishOpenAnimation().
    m_animation = nullptr;
    group->stop(); // started with DeleteWhenStopped: it goes away by itself
}

void AddToPlaylistDialog::animateOpen()
{
    stopAnimations();
    const int target = cardWidthForHost();
    // Opens from 92 percent of the final width: a card of 780 starts at 717. The height does not
    // take part in the animation.
    const int start = int(target * 0.92);
    setCardWidth(start);
    m_card->show();
    m_cardBody->setRevealProgress(0.0);
    m_cardBody->update();
    layoutOverlay();
    m_backdrop->setOpenProgress(0.0);
    m_backdrop->update();
    runCardAnimation(0.0, 1.0, QEasingCurve::OutCubic, start, target, QEasingCurve::OutQuint,
                     [this] { finishOpenAnimation(); });
}

void AddToPlaylistDialog::finishOpenAnimation()
{
    m_backdrop->setOpenProgress(1.0);
    m_backdrop->update();
    // Measured again because the host may have been resized since the animation fixed its target
    // width.
    m_card->setFixedSize(cardWidthForHost(), cardHeightForHost());
    m_cardBody->setRevealProgress(1.0);
    m_cardBody->update();
    layoutOverlay();
}

// The completion must be callable, as it is run without a check. Here it is what leads to
// dismiss().
void AddToPlaylistDialog::animateClose(std::function<void()> completion)
{
    stopAnimations();
    if (!m_card) {
        completion();
        return;
    }
    const int start = m_card->width();
    // Shrinks to 94 percent, but not below 640: a card of 780 ends at 733, while for one of 660
    // the 620 is raised to 640.
    const int end = std::max(640, int(start * 0.94));
    // Fades from the current progress instead of 1, so closing during the opening does not make
    // the backdrop jump.
    runCardAnimation(m_backdrop->openProgress(), 0.0, QEasingCurve::InCubic, start, end, QEasingCurve::InCubic,
                     std::move(completion));
}

// Runs the backdrop's fade and the card's width side by side over the same duration, then calls
// done. The callbacks have the dialog as context, so they end with it.
void AddToPlaylistDialog::runCardAnimation(double fromOpen, double toOpen, QEasingCurve::Type fadeCurve,
                                           int fromWidth, int toWidth, QEasingCurve::Type widthCurve,
                                           std::function<void()> done)
{
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QVariantAnimation(group);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(fromOpen);
    fade->setEndValue(toOpen);
    fade->setEasingCurve(fadeCurve);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_backdrop->setOpenProgress(value.toDouble());
        m_backdrop->update();
    });
    auto* width = new QVariantAnimation(group);
    width->setDuration(kAnimationMs);
    width->setStartValue(fromWidth);
    width->setEndValue(toWidth);
    width->setEasingCurve(widthCurve);
    // The reveal runs from 0 at the narrow width to 1 at the wide one.
    const int narrow = std::min(fromWidth, toWidth);
    const int wide = std::max(fromWidth, toWidth);
    // Keeps the division below defined when both widths are equal. For 717 to 780 the span is 63,
    // so a width of 748 gives a reveal of about 0.49; closing passes through the same range
    // backwards.
    const double span = wide - narrow < 2 ? 1.0 : double(wide - narrow);
    connect(width, &QVariantAnimation::valueChanged, this, [this, narrow, span](const QVariant& value) {
        const int v = value.toInt();
        setCardWidth(v);
        m_cardBody->setRevealProgress(std::clamp((v - narrow) / span, 0.0, 1.0));
        m_cardBody->update();
        layoutOverlay();
    });
    group->addAnimation(fade);
    group->addAnimation(width);
    connect(group, &QAbstractAnimation::finished, this, [this, group, done = std::move(done)] {
        // Cleared before done() runs, because that may lead to dismiss() and its stopAnimations(),
        // which then finds nothing to stop. The comparison protects a newer group from being
        // cleared by an older one.
        if (m_animation == group)
            m_animation = nullptr;
        done();
    });
    m_animation = group;
    // The group deletes itself when it stops, so m_animation must not be used after that.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// The close button, a click on the backdrop, Escape and a finished add all end here and may
// overlap; the first one starts the closing and the rest return.
void AddToPlaylistDialog::dismissAnimated()
{
    if (m_closing)
        return;
    m_closing = true;
    m_focus->leave();
    animateClose([this] { dismiss(); });
}

void AddToPlaylistDialog::dismiss()
{
    // Needs a flag of its own, since m_closing is already set when the closing animation arrives
    // here.
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_closing = true;
    stopAnimations();
    if (m_backdropTimer)
        m_backdropTimer->stop();
    if (m_host)
        m_host->removeEventFilter(this);
    // A running batch goes on without this dialog; whoever listens to closed()
    // may take it over through runningBatch().
    if (m_batch)
        m_batch->disconnect(this);
    // The focus goes back before the overlay hides and would pass it on to
    // whatever comes next.
    m_focus->leave();
    // Emitted while the dialog is still whole, so listeners can query it. Deletion is deferred
    // because this can run inside a callback of the dialog's own animation.
    Q_EMIT closed();
    hide();
    deleteLater();
}

bool AddToPlaylistDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A child widget does not follow its parent's size by itself, so the overlay copies it here.
    // The event is passed on, not consumed.
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(0, 0, m_host->width(), m_host->height());
        // While closing, the width belongs to the animation; resetting it would make the card jump
        // back to full size.
        if (!m_closing)
            m_card->setFixedSize(cardWidthForHost(), cardHeightForHost());
        layoutOverlay();
        // Capturing and blurring the host for each step of a resize would be wasteful, so it waits
        // until the size has settled for this long.
        scheduleBackdropRefresh(kResizeRecaptureMs);
    }
    return QWidget::eventFilter(watched, event);
}

void AddToPlaylistDialog::keyPressEvent(QKeyEvent* event)
{
    // Catches Escape when it reaches the overlay itself. The focus scope leads to the same method,
    // and its guard makes a second call harmless.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismissAnimated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AddToPlaylistDialog::scheduleBackdropRefresh(int ms)
{
    // The timer is created at the end of construct(); before that the refresh happens directly.
    if (!m_backdropTimer) {
        refreshBackdrop();
        return;
    }
    m_backdropTimer->start(std::max(0, ms));
}

// Takes a new picture of what lies behind the overlay. With liquid glass on, the card body gets
// the area around the card; otherwise the backdrop gets a blurred picture of the whole host.
// Nothing happens before openOn() has set a host.
void AddToPlaylistDialog::refreshBackdrop()
{
    if (!m_host || !m_backdrop)
        return;
    AppearanceSettings* appearance = AppearanceSettings::instance();
    const QRect hostRect(0, 0, m_host->width(), m_host->height());
    if (appearance->liquidGlassEnabled()) {
        // The intersection keeps the capture inside the host when the margin reaches past its
        // edge. The rectangle goes to the body along with the image, which tells it which part of
        // the host the image shows.
        const QRect around =
            m_card->geometry()
                .adjusted(-kGlassCaptureMargin, -kGlassCaptureMargin, kGlassCaptureMargin, kGlassCaptureMargin)
            & hostRect;
        const QImage image = LiquidGlass::capture(m_host, around, this);
        m_cardBody->setGlassBackdrop(image, around);
        m_cardBody->update();
        m_backdrop->update();
        return;
    }
    // Above 0 the glass is still fading out and needs its image; the progress handler from
    // setupUi() clears it at the end.
    if (appearance->liquidGlassProgress() <= 0.0) {
        m_cardBody->clearGlassBackdrop();
        m_cardBody->update();
    }
    const QImage image = LiquidGlass::capture(m_host, hostRect, this);
    // A failed capture clears the snapshot instead of sending a null image through the blur.
    m_backdrop->setSnapshot(image.isNull() ? QPixmap()
                                           : GlassPaint::blurredPixmap(QPixmap::fromImage(image), hostRect.size(),
                                                                       kBackdropBlur));
    m_backdrop->update();
}
