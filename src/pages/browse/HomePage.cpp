/*
 * Builds the page's widgets once, then fills them from two independent loads: recommended
 * playlists through ApiClient, and the daily cover through the page's own network manager.
 * refreshData() starts both, whether called by the first-load timer, the refresh button or a
 * sign-in change. Playlist results end in rebuildRecommendSection(), which replaces the cards and
 * enables the refresh button again. The daily reply yields a music id, whose cover comes from
 * CoverCache at once or by a later signal, with a drawn placeholder shown until then. Texts and
 * theme colours are set apart from construction, so they can be applied again.
 */
#include "pages/browse/HomePage.h"

#include "app/ApiBase.h"
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/browse/DailyArtwork.h"
#include "pages/browse/DailyMixButton.h"
#include "pages/browse/FlowLayout.h"
#include "pages/browse/GlassDiscoveryButton.h"
#include "pages/browse/PlaylistCard.h"
#include "service/ApiClient.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Side in pixels of the drawn placeholder, and the least side of a scaled cover.
constexpr int kDailyCoverSide = 70;

// Tests just that a token is present; whether the service still accepts it shows in the reply.
bool signedIn()
{
    return !UserManager::instance()->token().isEmpty();
}

// Labels laid over a button would take its clicks and hover; with this attribute the mouse events
// reach the button beneath.
QLabel* passThroughLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The music id of the first daily recommendation in a reply body, or 0.
int firstDailyMusicId(const QByteArray& body)
{
    // Malformed JSON gives an empty object, so the success test below also turns away unreadable
    // bodies. The value must be the JSON boolean true; 1 or "true" does not pass.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    if (root.value(QLatin1String("success")) != QJsonValue(true))
        return 0;
    // A missing key or a value that is not an array converts to an empty array, so the three keys
    // are tried in turn until one holds entries. An empty "data" therefore still falls through to
    // "results".
    QJsonArray items = root.value(QLatin1String("data")).toArray();
    if (items.isEmpty())
        items = root.value(QLatin1String("results")).toArray();
    if (items.isEmpty())
        items = root.value(QLatin1String("recommendations")).toArray();
    if (items.isEmpty())
        return 0;
    QJsonObject item = items.first().toObject();
    // An entry may be the track itself or hold it under one of these keys; the first that is an
    // object is unwrapped, one level deep. {"music": {"id": 7}} gives 7, and {"id": 0, "musicId":
    // 9} gives 9.
    for (const char* wrapper : {"music", "song", "track"}) {
        const QJsonValue inner = item.value(QLatin1String(wrapper));
        if (inner.isObject()) {
            item = inner.toObject();
            break;
        }
    }
    // toInt() gives 0 for a missing or non-numeric value, so an id sent as the string "7" counts
    // as absent.
    const int id = item.value(QLatin1String("id")).toInt();
    return id >= 1 ? id : item.value(QLatin1String("musicId")).toInt();
}

// Scales until both sides cover the square and does not crop: a 300x200 cover becomes 105x70.
QPixmap dailyCover(const QPixmap& pixmap)
{
    return pixmap.scaled(kDailyCoverSide, kDailyCoverSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace

HomePage::HomePage(ApiClient* api, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_clock([] { return QTime::currentTime(); })
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);

    // setupUi() must come first, because the three calls after it use the widgets it creates.
    // retranslate() also calls m_clock, which the initialiser list has already set.
    setupUi();
    retranslate();
    applyDailyEntryStyle();
    setDailyCoverPlaceholder();

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] {
        applyDailyEntryStyle();
        update();
    });
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &HomePage::onLoginStateChanged);

    // The first load waits until the window has had a chance to show.
    m_firstLoadTimer = new QTimer(this);
    m_firstLoadTimer->setSingleShot(true);
    connect(m_firstLoadTimer, &QTimer::timeout, this, &HomePage::refreshData);
    m_firstLoadTimer->start(kFirstLoadDelayMs);

    startFadeIn();
}

HomePage::~HomePage()
{
    // Aborting a reply emits finished() during the call. Dropping the request here detaches it
    // from the page first, so its handler cannot run while the members are being destroyed.
    dropDailyRequest();
}

// Has no effect once the timer has fired or an earlier refreshData() has stopped it.
void HomePage::setFirstLoadDelayMs(int ms)
{
    if (m_firstLoadTimer->isActive())
        m_firstLoadTimer->start(ms);
}

void HomePage::setClock(std::function<QTime()> now)
{
    // An empty function is ignored and the previous clock kept, since retranslate() calls m_clock
    // without testing it.
    if (now)
        m_clock = std::move(now);
}

void HomePage::startFadeIn()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.0);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kFadeInMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Removing the effect deletes it, and the page then paints directly instead of through an
    // off-screen image. The effect must therefore not be used after the fade.
    connect(fade, &QAbstractAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HomePage::setupUi()
{
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("hpScroll"));
    // The container takes the viewport's width, and with no horizontal scroll bar that width
    // decides where the cards wrap.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    // The viewport is a widget of its own, so the page's background settings do not reach it.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground);
    pageLayout->addWidget(scroll);

    auto* container = new QWidget(scroll);
    container->setObjectName(QStringLiteral("hpContainer"));
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(24, 12, 24, 28);
    column->setSpacing(14);

    // Header: greeting and refresh.
    auto* header = new QHBoxLayout;
    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(6);
    m_heading = new QLabel(container);
    m_heading->setObjectName(QStringLiteral("hpHeading"));
    m_subtitle = new QLabel(container);
    m_subtitle->setObjectName(QStringLiteral("hpSubtitle"));
    headingColumn->addWidget(m_heading);
    headingColumn->addWidget(m_subtitle);
    header->addLayout(headingColumn, 1);
    m_refreshButton = new QPushButton(container);
    m_refreshButton->setObjectName(QStringLiteral("hpRefreshBtn"));
    m_refreshButton->setFixedSize(36, 36);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    column->addLayout(header);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // The flag must be set before the call: refreshData() hands it to the playlist request and
        // clears it, so one click forces one fresh fetch.
        m_refreshRequested = true;
        refreshData();
    });

    // The daily-mix entry.
    m_dailyEntry = new DailyMixButton(container);
    m_dailyEntry->setObjectName(QStringLiteral("hpDailyRecommendEntry"));
    m_dailyEntry->setCursor(Qt::PointingHandCursor);
    m_dailyEntry->setMinimumHeight(164);
    m_dailyEntry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* dailyRow = new QHBoxLayout(m_dailyEntry);
    dailyRow->setContentsMargins(24, 16, 20, 16);
    dailyRow->setSpacing(12);
    auto* textColumn = new QWidget(m_dailyEntry);
    textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(5);
    QLabel* eyebrow = passThroughLabel("hpEyebrow", textColumn);
    eyebrow->setText(QStringLiteral("MADE FOR YOU / DAILY MIX"));
    m_dailyTitle = passThroughLabel("hpDailyTitle", textColumn);
    m_dailyDescription = passThroughLabel("hpSubtitle", textColumn);
    m_dailyDescription->setWordWrap(true);
    m_dailyAction = passThroughLabel("hpDailyAction", textColumn);
    m_dailyAction->setAlignment(Qt::AlignCenter);
    m_dailyAction->setMinimumHeight(34);
    textLayout->addWidget(eyebrow);
    textLayout->addWidget(m_dailyTitle);
    textLayout->addWidget(m_dailyDescription);
    textLayout->addSpacing(4);
    textLayout->addWidget(m_dailyAction, 0, Qt::AlignLeft);
    dailyRow->addWidget(textColumn, 1);
    m_dailyArtwork = new DailyArtwork(m_dailyEntry);
    m_dailyArtwork->setObjectName(QStringLiteral("hpDailyCover"));
    m_dailyArtwork->setFixedSize(145, 132);
    m_dailyArtwork->setAttribute(Qt::WA_TransparentForMouseEvents);
    dailyRow->addWidget(m_dailyArtwork, 0, Qt::AlignVCenter);
    column->addWidget(m_dailyEntry);
    connect(m_dailyEntry, &QPushButton::clicked, this, &HomePage::navigateToDailyRecommendations);

    // Shortcut tiles to the charts.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    // Hands the glyph and caption labels back through pointers because they are still empty here:
    // applyDailyEntryStyle() draws the glyphs and retranslate() sets the captions. Both pointers
    // must be valid.
    const auto makeTile = [container](const char* name, const char* glyphName, QLabel** glyph, QLabel** caption) {
        auto* tile = new GlassDiscoveryButton(container);
        tile->setObjectName(QLatin1String(name));
        tile->setProperty("discoveryTile", true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumHeight(72);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(18, 12, 18, 12);
        row->setSpacing(14);
        *glyph = passThroughLabel(glyphName, tile);
        (*glyph)->setFixedSize(38, 38);
        (*glyph)->setAlignment(Qt::AlignCenter);
        *caption = passThroughLabel("hpShortcutCaption", tile);
        QLabel* arrow = passThroughLabel("hpTileArrow", tile);
        arrow->setText(QStringLiteral("›"));
        row->addWidget(*glyph);
        row->addWidget(*caption, 1);
        row->addWidget(arrow);
        return tile;
    };
    m_hotTile = makeTile("hpHotEntry", "hpHotGlyph", &m_hotGlyph, &m_hotCaption);
    m_latestTile = makeTile("hpLatestEntry", "hpLatestGlyph", &m_latestGlyph, &m_latestCaption);
    tiles->addWidget(m_hotTile, 1);
    tiles->addWidget(m_latestTile, 1);
    column->addLayout(tiles);
    connect(m_hotTile, &QPushButton::clicked, this, [this] { Q_EMIT navigateToMusicList(true); });
    connect(m_latestTile, &QPushButton::clicked, this, [this] { Q_EMIT navigateToMusicList(false); });

    // Recommended playlists.
    auto* sectionHeader = new QVBoxLayout;
    sectionHeader->setSpacing(2);
    m_sectionTitle = new QLabel(container);
    m_sectionTitle->setObjectName(QStringLiteral("hpSectionTitle"));
    m_sectionStatus = new QLabel(container);
    m_sectionStatus->setObjectName(QStringLiteral("hpSectionStatus"));
    sectionHeader->addWidget(m_sectionTitle);
    sectionHeader->addWidget(m_sectionStatus);
    column->addLayout(sectionHeader);

    m_cardContainer = new QWidget(container);
    m_cardContainer->setObjectName(QStringLiteral("hpCardContainer"));
    m_flow = new FlowLayout(m_cardContainer);
    // The loading label is an ordinary item of the flow, so the first rebuildRecommendSection()
    // removes it along with everything else. It has no member pointer; retranslate() finds it by
    // object name.
    auto* loading = new QLabel(m_cardContainer);
    loading->setObjectName(QStringLiteral("hpLoading"));
    loading->setMinimumHeight(80);
    m_flow->addWidget(loading);
    column->addWidget(m_cardContainer);
    column->addStretch();

    scroll->setWidget(container);
}

void HomePage::paintEvent(QPaintEvent*)
{
    // Nothing: the window's backdrop shows through.
}

void HomePage::refreshData()
{
    // A refresh that comes before the delayed first load takes its place, so the page does not
    // load twice. The button stays disabled until rebuildRecommendSection() runs.
    m_firstLoadTimer->stop();
    m_refreshButton->setEnabled(false);
    m_loaded = false;
    // playlists() is empty from here until the reply arrives, while the old cards stay on screen.
    m_playlists.clear();
    const bool refresh = m_refreshRequested;
    m_refreshRequested = false;
    fetchPlaylists(refresh);
    fetchDailyEntryCover();
}

void HomePage::onLoginStateChanged()
{
    // Whatever was asked for the previous account is of no use any more.
    dropDailyRequest();
    // Besides the request, a cover still awaited from the cache must be let go, or the previous
    // account's picture could appear after the switch.
    disconnect(m_dailyCoverConnection);
    refreshDailyEntry();
    m_refreshRequested = true;
    refreshData();
}

void HomePage::fetchPlaylists(bool refresh)
{
    // Taking a new ticket makes the earlier ones stale, so a slow reply cannot overwrite the
    // result of a newer load. Without a client the load ends at once with an empty list, which
    // shows the empty message and enables the button.
    const ReplyGeneration::Ticket generation = m_playlistLoads.next();
    if (!m_api) {
        m_loaded = true;
        rebuildRecommendSection();
        return;
    }
    // The callback may run after the page is gone, so it holds a guarded pointer and tests it
    // before touching a member.
    QPointer<HomePage> self(this);
    m_api->fetchRecommendedPlaylists(refresh, [self, generation](bool ok, bool personalized,
                                                                 const QList<QVariantMap>& maps) {
        if (!self || !self->m_playlistLoads.isCurrent(generation))
            return;
        QList<PlaylistInfo> list;
        if (ok) {
            for (const QVariantMap& map : maps) {
                // Entries without a positive id are skipped before the limit is counted: ids 0, 3,
                // 4, 5, 6, 7, 8 give 3 to 7. A failed request leaves the list empty and is shown
                // like an empty result.
                const PlaylistInfo info = PlaylistInfo::fromServiceMap(map);
                if (info.id <= 0)
                    continue;
                list << info;
                if (list.size() >= kMaxPlaylists)
                    break;
            }
        }
        self->m_personalized = personalized;
        self->m_playlists = list;
        self->m_loaded = true;
        self->rebuildRecommendSection();
    });
}

void HomePage::rebuildRecommendSection()
{
    if (!m_loaded)
        return;
    m_refreshButton->setEnabled(true);
    m_sectionStatus->setText(I18n::text(m_personalized ? "recommendPlaylistsPersonalized" : "recommendPlaylistsPopular"));

    // takeAt() gives up the layout item, and the layout does not own the widget, so both are
    // deleted here. The loop ends when takeAt(0) returns null.
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PlaylistInfo& info : std::as_const(m_playlists)) {
        auto* card = new PlaylistCard(info, m_cardContainer);
        connect(card, &PlaylistCard::clicked, this, &HomePage::navigateToPlaylist);
        connect(card, &PlaylistCard::playClicked, this, &HomePage::playPlaylist);
        m_flow->addWidget(card);
    }
    if (m_playlists.isEmpty()) {
        auto* empty = new QLabel(I18n::text("discoverEmpty"), m_cardContainer);
        empty->setObjectName(QStringLiteral("hpEmpty"));
        empty->setWordWrap(true);
        // FlowLayout places items at their size hint, and that of a word-wrapped label depends on
        // its text, so the message gets a fixed block.
        empty->setFixedSize(340, 90);
        m_flow->addWidget(empty);
    }
    // The number of rows may have changed, so the flow's cached geometry is dropped and the parent
    // layout is told to ask for the container's height again.
    m_flow->invalidate();
    m_cardContainer->updateGeometry();
}

void HomePage::retranslate()
{
    refreshDailyEntry();
    m_heading->setText(I18n::text("discoverMusic"));
    // Hours 0 to 11 give the morning text, 12 to 17 the afternoon and 18 to 23 the evening. The
    // greeting changes when this method runs, not as time passes.
    const int hour = m_clock().hour();
    m_subtitle->setText(I18n::text(hour < 12 ? "discoverMorning" : hour < 18 ? "discoverAfternoon" : "discoverEvening"));
    m_hotCaption->setText(I18n::text("hot_music"));
    m_latestCaption->setText(I18n::text("latest_music"));
    m_hotTile->setAccessibleName(m_hotCaption->text());
    m_latestTile->setAccessibleName(m_latestCaption->text());
    m_refreshButton->setToolTip(I18n::text("refresh"));
    m_refreshButton->setAccessibleName(I18n::text("refresh"));
    m_sectionTitle->setText(I18n::text("recommend_playlists"));
    m_sectionStatus->setText(I18n::text(m_personalized ? "recommendPlaylistsPersonalized" : "recommendPlaylistsPopular"));
    // Either label may be absent, since rebuilding the section deletes them, so they are looked up
    // by name and tested.
    if (auto* loading = findChild<QLabel*>(QStringLiteral("hpLoading")))
        loading->setText(I18n::text("loading"));
    if (auto* empty = findChild<QLabel*>(QStringLiteral("hpEmpty")))
        empty->setText(I18n::text("discoverEmpty"));
}

// The icons are rendered in the accent colour, so a theme change needs new pixmaps; a repaint
// alone would keep the old tint.
void HomePage::applyDailyEntryStyle()
{
    const QColor accent = Theme::ThemeManager::instance()->isDarkMode() ? QColor(0x40, 0xC5, 0xF1)
                                                                        : QColor(0x16, 0x77, 0xB8);
    m_refreshButton->setIcon(Icons::iconNamed("Refresh", 18, accent, accent));
    m_hotGlyph->setPixmap(Icons::renderNamed("Eq", 24, accent));
    m_latestGlyph->setPixmap(Icons::renderNamed("Music", 24, accent));
    m_dailyEntry->update();
}

// Both retranslate() and a sign-in change come here, as the texts depend on the language and on
// whether a token is present.
void HomePage::refreshDailyEntry()
{
    const bool in = signedIn();
    m_dailyTitle->setText(I18n::text("dailyRecommend"));
    m_dailyDescription->setText(I18n::text(in ? "dailyMixDescription" : "dailyMixGuest"));
    m_dailyAction->setText(I18n::text(in ? "dailyMixOpen" : "dailyMixGuestAction") + QStringLiteral("  →"));
    m_dailyEntry->setAccessibleName(m_dailyTitle->text() + QStringLiteral(" · ") + m_dailyAction->text());
}

void HomePage::dropDailyRequest()
{
    // The ticket is advanced even when no reply is pending; fetchDailyEntryCover() relies on that
    // to get a fresh generation.
    m_dailyLoads.next();
    if (QNetworkReply* reply = m_dailyReply) {
        m_dailyReply = nullptr;
        // The order matters: abort() emits finished() at once, so the page disconnects first to
        // keep its handler from running. That handler would have released the reply, so
        // deleteLater() is called here instead.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HomePage::fetchDailyEntryCover()
{
    dropDailyRequest();
    const QString token = UserManager::instance()->token();
    // Without a token no request is sent, and a cover still awaited from the cache is let go so
    // that it cannot replace the placeholder.
    if (token.isEmpty()) {
        disconnect(m_dailyCoverConnection);
        setDailyCoverPlaceholder();
        return;
    }
    QNetworkRequest request(QUrl(Theme::apiBase() + QStringLiteral("/api/user/recommendations/daily")));
    // The raw token, no scheme; the manager adds no second one. It never
    // leaves the service's origin: a redirect elsewhere fails the request.
    request.setRawHeader(QByteArrayLiteral("Authorization"), token.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kDailyTimeoutMs);
    QNetworkReply* reply = m_dailyManager.get(request);
    m_dailyReply = reply;
    // current() and not next(), because dropDailyRequest() above has already advanced the
    // generation.
    const ReplyGeneration::Ticket generation = m_dailyLoads.current();

    // The body is bounded: more is a failure.
    const auto tooLarge = [reply] {
        // A declared length is checked as soon as the headers arrive; the buffered byte count
        // covers replies that declare none. Nothing is read before the end, so bytesAvailable()
        // counts the whole body so far. Exactly 1048576 bytes still pass.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > kMaxDailyBodyBytes) || reply->bytesAvailable() > kMaxDailyBodyBytes)
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, tooLarge);
    connect(reply, &QNetworkReply::readyRead, this, tooLarge);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        // Placed before the generation check so that the reply is released on both ways out.
        reply->deleteLater();
        if (!m_dailyLoads.isCurrent(generation))
            return;
        // Cleared before the result is handled, so a later dropDailyRequest() does not abort a
        // reply that has already finished.
        m_dailyReply = nullptr;
        onDailyReplyFinished(reply);
    });
}

void HomePage::onDailyReplyFinished(QNetworkReply* reply)
{
    // A timeout, an abort for size and a refused redirect arrive here as errors. The size is
    // tested once more before readAll() takes the body into memory.
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > kMaxDailyBodyBytes) {
        setDailyCoverPlaceholder();
        return;
    }
    const int musicId = firstDailyMusicId(reply->readAll());
    if (musicId < 1) {
        setDailyCoverPlaceholder();
        return;
    }
    setDailyCoverByMusicId(musicId);
}

void HomePage::setDailyCoverByMusicId(int musicId)
{
    if (musicId < 1 || !m_dailyArtwork) {
        setDailyCoverPlaceholder();
        return;
    }
    // At most one cover is awaited at a time; a connection left from an earlier id could put its
    // picture over the new one.
    disconnect(m_dailyCoverConnection);
    const QString key = QString::number(musicId);
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        m_dailyArtwork->setPixmap(dailyCover(cached));
        return;
    }
    setDailyCoverPlaceholder();
    // Connected before fetchCover() so that a signal sent during that call is not missed. The
    // cache is shared, so covers of other ids arrive here too and are told apart by key; a null
    // pixmap leaves the placeholder in place.
    m_dailyCoverConnection = connect(cache, &CoverCache::coverLoaded, this, [this, key](const QString& id, const QPixmap& pixmap) {
        if (id != key || pixmap.isNull())
            return;
        m_dailyArtwork->setPixmap(dailyCover(pixmap));
    });
    cache->fetchCover(key, Theme::apiBase() + QStringLiteral("/api/music/cover/") + key);
}

void HomePage::setDailyCoverPlaceholder()
{
    if (!m_dailyArtwork)
        return;
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    QPixmap pixmap(kDailyCoverSide, kDailyCoverSide);
    // A new pixmap's contents are undefined, so it is cleared first; the corners outside the
    // rounded body stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, kDailyCoverSide, kDailyCoverSide), 10, 10);
    QLinearGradient gradient(0, 0, kDailyCoverSide, kDailyCoverSide);
    gradient.setColorAt(0, dark ? QColor(0x21, 0x5B, 0x75) : QColor(0x9F, 0xE1, 0xF1));
    gradient.setColorAt(1, dark ? QColor(0x2E, 0x3E, 0x6B) : QColor(0x9B, 0xAD, 0xEC));
    p.fillPath(body, gradient);
    p.setClipPath(body);
    // (70 - 26) / 2 = 22 centres the glyph, so the offset must change along with kDailyCoverSide
    // or the glyph size.
    p.drawPixmap(22, 22, Icons::renderNamed("Music", 26, dark ? QColor(255, 255, 255, 220) : QColor(84, 62, 112, 220)));
    // Painting has to end before the pixmap is handed on, as the painter is still active on it
    // until then.
    p.end();
    m_dailyArtwork->setPixmap(pixmap);
}
