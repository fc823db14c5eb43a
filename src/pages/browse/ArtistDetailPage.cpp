/*
 * Shows one artist's songs by putting a back row and a name on top of a shared song-page scaffold.
 * loadArtist turns the artist map into tracks and gives them to the scaffold, which holds the list
 * from then on; the page itself keeps only the name. User actions travel the other way: the
 * scaffold's signals are passed on as the page's own, so an owner connects to the page alone.
 */
#include "pages/browse/ArtistDetailPage.h"

#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "pages/browse/SongPageScaffold.h"
#include "app/ApiBase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

ArtistDetailPage::ArtistDetailPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("artistDetailPage"));
    SongPageScaffold::Options options;
    options.playAllKey = "play";
    // Has to come before the top bar goes in: the page installs no layout of its own, so layout()
    // below is the one the scaffold has put on it.
    m_scaffold = new SongPageScaffold(this, options);

    m_topBar = new QWidget(this);
    m_topBar->setFixedHeight(48);
    auto* topLayout = new QHBoxLayout(m_topBar);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(12);
    m_back = new QPushButton(m_topBar);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setFixedHeight(36);
    topLayout->addWidget(m_back);
    topLayout->addStretch();
    // Index 0 places the back row above everything the scaffold added. The cast is unchecked and
    // relies on that layout being a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_topBar);
    connect(m_back, &QPushButton::clicked, this, &ArtistDetailPage::backRequested);

    connect(m_scaffold, &SongPageScaffold::playRequested, this, &ArtistDetailPage::playMusic);
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &ArtistDetailPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &ArtistDetailPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &ArtistDetailPage::downloadRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &ArtistDetailPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &ArtistDetailPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &ArtistDetailPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &ArtistDetailPage::batchFavoriteToggleRequested);
    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &ArtistDetailPage::showMoreMenu);

    // The back button belongs to the page, so its style hangs on this hook; applyPageStyle is
    // called from nowhere else in the class. The callback uses m_back, which exists by now.
    m_scaffold->styleExtra = [this](bool dark) { applyPageStyle(dark); };
    // Comes last because it writes to the back button, the title and the scaffold.
    retranslate();
}

const QList<MusicInfo>& ArtistDetailPage::songs() const
{
    return m_scaffold->songs();
}

QList<MusicInfo> ArtistDetailPage::tracksFromArtistMap(const QVariantMap& artist)
{
    QList<MusicInfo> tracks;
    const QVariantList list = artist.value(QStringLiteral("musicList")).toList();
    // Read once, so all the tracks of one call get the same base address.
    const QString base = Theme::apiBase();
    for (const QVariant& item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = item.toMap();
        if (map.isEmpty())
            continue;
        MusicInfo info;
        // A missing or unreadable number becomes 0 and a missing string stays empty; the track is
        // kept all the same.
        info.id = map.value(QStringLiteral("id")).toInt();
        info.title = map.value(QStringLiteral("title")).toString();
        info.artist = map.value(QStringLiteral("artist")).toString();
        info.album = map.value(QStringLiteral("album")).toString();
        info.duration = map.value(QStringLiteral("duration")).toInt();
        info.maxQuality = map.value(QStringLiteral("maxQuality")).toString();
        // A map without the key counts as playable; only a value that is present and reads as
        // false turns it off.
        info.playable = map.contains(QStringLiteral("playable")) ? map.value(QStringLiteral("playable")).toBool() : true;
        // The cover address is built from the id and not taken from the map: id 42 ends in
        // /api/music/cover/42.
        info.coverUrl = QStringLiteral("%1/api/music/cover/%2").arg(base).arg(info.id);
        tracks.append(info);
    }
    return tracks;
}

void ArtistDetailPage::loadArtist(const QVariantMap& artist)
{
    // Stored as it came, even when empty, so that showName can be run again later without the map.
    m_artistName = artist.value(QStringLiteral("name")).toString();
    showName();
    // setSongs renews the count, the play button and batch mode (left when
    // nothing remains), then the list's hearts, downloads and highlight.
    m_scaffold->setSongs(tracksFromArtistMap(artist));
}

void ArtistDetailPage::showName()
{
    m_scaffold->titleLabel()->setText(m_artistName.isEmpty() ? I18n::text("artist") : m_artistName);
}

void ArtistDetailPage::showMoreMenu()
{
    const bool has = m_scaffold->hasSongs();
    // The availability flag is taken when the menu opens, but the songs are read when an entry is
    // chosen, so the download gets the list the scaffold holds at that moment.
    m_scaffold->showMenu({{"downloadAll", "Download", has,
                           [this] { Q_EMIT downloadAllRequested(m_scaffold->songs()); }},
                          {"addAllToQueue", "MusicList", has, [this] { m_scaffold->addAllToQueue(); }},
                          {},
                          {"batchManage", "Batch", has, [this] { m_scaffold->enterBatchMode(); }}});
}

void ArtistDetailPage::retranslate()
{
    // The arrow is added in code, so the translations hold only the words.
    m_back->setText(QStringLiteral("← ") + I18n::text("searchBackToSearch"));
    showName();
    m_scaffold->retranslate();
}

void ArtistDetailPage::applyPageStyle(bool dark)
{
    const QString primary = ThemePalette::pageText(dark);
    // Both colours go in through a single arg() call, %1 for the text and %2 for the text under
    // the pointer.
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                         " font-size: 14px; font-weight: 500; padding: 0px 12px 0px 4px; }"
                                         "QPushButton:hover { color: %2; }")
                              .arg(primary, ThemePalette::kButton));
}

void ArtistDetailPage::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_scaffold->setFavoritedMusicIds(ids);
}

void ArtistDetailPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

void ArtistDetailPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void ArtistDetailPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

int ArtistDetailPage::currentPlayingMusicId() const
{
    // A static call: the answer does not depend on which songs this page holds.
    return SongPageScaffold::currentPlayingMusicId();
}

