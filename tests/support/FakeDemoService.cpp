/*
 * Assembles the separate fakes into one demo server. The constructor registers the routes that
 * need no address, and listen() starts the servers and adds the routes that depend on their ports.
 * The outside hosts are optional: when their TLS address cannot be set up, the plain server takes
 * their place and listen() still succeeds. Orders and pushed notifications are passed on as
 * signals of this object.
 */
#include "support/FakeDemoService.h"

#include "support/FakeAccountRoutes.h"
#include "support/FakeMembershipRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeSourceRepository.h"
#include "support/FakeUpdateRoutes.h"
#include "support/TestTlsAuthority.h"

#include <QFile>

// Options() as a default argument in the class would not compile, because the member initialisers
// of a nested struct cannot be used there yet. Hence this delegating constructor.
FakeDemoService::FakeDemoService()
    : FakeDemoService(Options())
{
}

FakeDemoService::FakeDemoService(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    const QList<FakeMusicCatalogue::Track> catalogue = FakeMusicCatalogue::demoTracks();
    FakeMusicCatalogue::install(m_service, catalogue);
    if (options.slowAudioSeconds > 0)
        FakeMusicCatalogue::installAudio(m_service, options.slowAudioSeconds * 1000, catalogue);
    // Registered after the slow audio, on the audio path. Any value other than "500" and "close"
    // leaves the audio as it is.
    if (options.failAudio == QLatin1String("500")) {
        m_service.on("GET", QStringLiteral("/api/demo/audio/:file"), FakeResponse::text("audio unavailable", 500));
    } else if (options.failAudio == QLatin1String("close")) {
        // The tone is 30 seconds long, so the break falls well inside it. Breaking about 1.5 s in
        // means 44100 bytes of audio per second, so another tone format would move the break.
        const QByteArray tone = FakeMusicCatalogue::sineWav(440, 30000);
        m_service.on("GET", QStringLiteral("/api/demo/audio/:file"),
                     FakeResponse::bytes(tone, "audio/wav").closeAfter(66150));
    }
    FakeMusicLibrary::install(m_service, catalogue);
    FakeAccountRoutes::install(m_service);
    FakeMembershipRoutes::install(m_service, [this](const QJsonObject& request, const QJsonObject& order) {
        Q_EMIT orderMade(request, order);
    });
    m_notifications.install(m_service);
    connect(&m_notifications, &FakeNotificationFeed::pushed, this, &FakeDemoService::notificationPushed);
    connect(&m_notifyTimer, &QTimer::timeout, this, [this] {
        ++m_pushed;
        m_notifications.push(QStringLiteral("演示消息 #%1").arg(m_pushed), QStringLiteral("这是一条实时推送的演示通知。"));
    });
    FakeUpdateRoutes::install(m_service);
}

bool FakeDemoService::listen(quint16 port, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_rooms.listen())
        return fail(QStringLiteral("cannot start the listen-together room server"));
    m_rooms.install(m_service);
    m_rooms.setCatalogue(FakeMusicCatalogue::demoTracks());
    m_rooms.addDemoRoom();
    if (!m_service.listen(port))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));

    QString warning;
    // Has to follow the main server's start, since the TLS front forwards to its port, and precede
    // the calls below, which write the chosen origin into their answers.
    if (!listenOutside(&warning)) {
        qWarning("fake-music-service: %s; the outside hosts are played over plain HTTP", qPrintable(warning));
        m_outsideOrigin = m_service.baseUrl();
    }
    FakeSourceRepository::serveSelf(m_service, m_outsideOrigin);
    if (!m_options.offeredVersion.isEmpty())
        FakeUpdateRoutes::offer(m_service, m_outsideOrigin, m_options.offeredVersion);
    if (m_options.notifyEverySeconds > 0)
        m_notifyTimer.start(m_options.notifyEverySeconds * 1000);
    return true;
}

bool FakeDemoService::listenOutside(QString* warning)
{
    if (!TestTlsAuthority::ensure(warning))
        return false;
    if (!m_files.isValid()) {
        *warning = QStringLiteral("no temporary folder");
        return false;
    }
    // The PEM blocks are joined, so one file can hold several certificates.
    QByteArray pem;
    for (const QSslCertificate& certificate : TestTlsAuthority::caCertificates())
        pem += certificate.toPem();
    const QString path = m_files.filePath(QStringLiteral("outside-authority.pem"));
    QFile file(path);
    // The flush brings out write errors that buffering would hide, such as a full disk, before the
    // path is announced. The file lies in the temporary folder and goes away with this object.
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.flush()) {
        *warning = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    if (!m_outside.listenLocal(m_service.port())) {
        *warning = QStringLiteral("cannot listen for the outside host");
        return false;
    }
    // Set only after every step has worked, so a failure leaves the authority file empty and the
    // origin free for the fallback in listen().
    m_outsideOrigin = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_outside.serverPort()));
    m_authorityFile = path;
    return true;
}
