/*
 * Tests the default-player feature at three levels: the decision logic of DefaultMusicAppChecker
 * against an in-memory registry, XdgMimeRegistry against shell scripts that pose as xdg-mime, and
 * the two dialogs through simulated clicks and keys. The logic tests feed a handler per MIME type
 * and look at the verdict or at the recorded writes. The script tests run real processes and then
 * read the files that the scripts leave behind. PATH and the desktop file in the user's
 * applications folder are shared between tests, so checksAndSetsThroughToolOnPathFromWorkerThread
 * puts both back before ownIdNeedsInstalledDesktopFile starts without that file.
 */
#include "app/DefaultAppRegistry.h"
#include "app/DefaultMusicAppChecker.h"
#include "app/DefaultMusicPlayerDialog.h"
#include "app/XdgMimeRegistry.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {

// Keeps queries and writes apart: a write is only recorded and does not change what
// defaultHandler() returns afterwards.
class FakeRegistry : public DefaultAppRegistry
{
public:
    // A type missing from the hash yields an empty string, which is how "no handler set" reaches
    // the checker.
    QString defaultHandler(const QString& mimeType) override { return handlers.value(mimeType); }
    void setDefaultHandler(const QString& mimeType, const QString& desktopId) override
    {
        // Stored as one string per call, for example "audio/mpeg=vezorivev.desktop", so a plain
        // list comparison covers type, id, order and number of calls.
        setCalls << mimeType + QLatin1Char('=') + desktopId;
    }
    QString ownHandlerId() override { return own; }

    QHash<QString, QString> handlers;
    QString own = QStringLiteral("vezorivev.desktop");
    QStringList setCalls;
};

// A stand-in for xdg-mime: records each argument on a line of its own and
// answers "query default" for a few types.
const char kFakeTool[] = R"(#!/bin/sh
log="$(dirname "$0")/calls.log"
for a in "$@"; do printf '%s\n' "$a" >> "$log"; done
printf -- '--\n' >> "$log"
[ "$1" = query ] || exit 0
case "$3" in
  audio/mpeg) echo other.desktop ;;
  audio/flac) printf 'vezorivev.desktop\nsecond line\n' ;;
  audio/x-wav) echo vezorivev.desktop; exit 3 ;;
  audio/ogg) echo '../../bin/evil' ;;
  audio/aac) exec sleep 30 ;;
esac
exit 0
)";

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot it is named after.
class TestDefaultMusicAppChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    // The rows pin the rule that a type counts against us only when it names a handler other than
    // our own id. A type without a handler is neutral, so a system with nothing configured still
    // counts as default.
    void check_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QStringList>("handlers"); // one per MIME type in order, empty: none
        QTest::addColumn<bool>("isDefault");
        const int n = DefaultMusicAppChecker::mimeTypes().size();
        const QString me = QStringLiteral("vezorivev.desktop");
        auto all = [n](const QString& h) { return QStringList(QList<QString>(n, h)); };
        QStringList mixed = all(QString());
        // Only the first and last types are ours here and the ones between have no handler, so the
        // verdict has to tolerate gaps.
        mixed[0] = me;
        mixed[n - 1] = me;
        QStringList oneOther = all(me);
        // A single foreign handler at the fourth place must be enough to turn the verdict, which
        // forces the check to go past the first types. The list therefore needs at least four MIME
        // types.
        oneOther[3] = QStringLiteral("vlc.desktop");
        QStringList caseDiffers = all(me);
        caseDiffers[1] = QStringLiteral("VezoRivev.desktop");

        QTest::newRow("no handlers at all") << me << all(QString()) << true;
        QTest::newRow("every type ours") << me << all(me) << true;
        QTest::newRow("ours where set, none elsewhere") << me << mixed << true;
        QTest::newRow("one type names another program") << me << oneOther << false;
        QTest::newRow("case-sensitive comparison") << me << caseDiffers << false;
        // The same handlers gave true two rows up with our id. Without an own id,
        // "vezorivev.desktop" matches nothing and the result flips, while the next row has no
        // handler that could disagree.
        QTest::newRow("no own id, some handlers") << QString() << mixed << false;
        QTest::newRow("no own id, no handlers") << QString() << all(QString()) << true;
    }

    void check()
    {
        QFETCH(QString, own);
        QFETCH(QStringList, handlers);
        QFETCH(bool, isDefault);
        FakeRegistry registry;
        registry.own = own;
        const QStringList types = DefaultMusicAppChecker::mimeTypes();
        // Column entries and MIME types are paired by index, which works because check_data()
        // sized its lists from the same mimeTypes().
        for (int i = 0; i < types.size(); ++i) {
            if (!handlers.at(i).isEmpty())
                registry.handlers.insert(types.at(i), handlers.at(i));
        }
        QCOMPARE(DefaultMusicAppChecker::isDefaultMusicPlayer(registry), isDefault);
        // Asking whether we are the default must not write to the registry.
        QVERIFY(registry.setCalls.isEmpty());
    }

    // Expects one write per checked type in the order of mimeTypes(). A skipped, repeated or
    // reordered type fails the list comparison.
    void setAsDefault()
    {
        FakeRegistry registry;
        DefaultMusicAppChecker::trySetAsDefaultMusicPlayer(registry);
        QStringList expected;
        for (const QString& type : DefaultMusicAppChecker::mimeTypes())
            expected << type + QStringLiteral("=vezorivev.desktop");
        QCOMPARE(registry.setCalls, expected);

        // Without an own id there is nothing valid to register, so no write may happen at all.
        FakeRegistry unregistered;
        unregistered.own.clear();
        DefaultMusicAppChecker::trySetAsDefaultMusicPlayer(unregistered);
        QVERIFY(unregistered.setCalls.isEmpty());
    }

    // Ties the packaged desktop file to the code: a type added to mimeTypes() but not to the
    // file's MimeType line fails here, under its own name.
    void desktopFileRegistersEveryCheckedType()
    {
        const QByteArray file = TestFiles::read(QStringLiteral(VZ_TEST_DATA_DIR "/../../packaging/vezorivev.desktop"));
        QVERIFY(!file.isEmpty());
        QStringList declared;
        // The prefix "MimeType=" is 9 characters long, hence mid(9). A value such as
        // "audio/mpeg;audio/flac;" gives two entries, because SkipEmptyParts drops the empty piece
        // after the last semicolon.
        for (const QByteArray& line : file.split('\n')) {
            if (line.startsWith("MimeType="))
                declared = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
        for (const QString& type : DefaultMusicAppChecker::mimeTypes())
            QVERIFY2(declared.contains(type), qPrintable(type));
        QVERIFY(declared.contains(QStringLiteral("x-scheme-handler/vezorivev")));
        // The newlines on both sides pin the whole line, so an extra argument or a different
        // command fails too.
        QVERIFY(file.contains("\nExec=vezorivev %U\n"));
    }

    void xdgMimeTool()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tool = dir.filePath(QStringLiteral("xdg-mime"));
        QVERIFY(TestFiles::write(tool, QByteArray(kFakeTool)));
        // The script is started as a program of its own, which needs the execute bit.
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        XdgMimeRegistry registry(tool, 1500);
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/mpeg")), QStringLiteral("other.desktop"));
        // The script prints two lines for this type, and only the first is taken as the id.
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/flac")), QStringLiteral("vezorivev.desktop"));
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/x-wav")), QString()); // failed run
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/ogg")), QString());   // not a desktop id
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/aac")), QString());   // timed out
        QCOMPARE(registry.defaultHandler(QStringLiteral("audio/mp4")), QString());   // no answer

        // Arguments reach the tool as given, never through a shell.
        registry.setDefaultHandler(QStringLiteral("audio/x-scpls; $(touch pwned)"), QStringLiteral("a b.desktop"));
        const QString log = QString::fromUtf8(TestFiles::read(dir.filePath(QStringLiteral("calls.log"))));
        // The log has one line per argument and "--" after each run, so this shows that the first
        // query ran with exactly three arguments.
        QVERIFY(log.startsWith(QStringLiteral("query\ndefault\naudio/mpeg\n--\n")));
        // The desktop id comes before the type on the command line. "a b.desktop" filling a single
        // log line shows that it arrived as one argument, where splitting at the space would have
        // logged two.
        QVERIFY(log.endsWith(QStringLiteral("--\ndefault\na b.desktop\naudio/x-scpls; $(touch pwned)\n--\n")));
        // Had the type been expanded by a shell, touch would have created the file in that
        // process's working directory, so both likely folders are checked.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));

        // A tool that cannot be started looks the same to callers as a type without a handler.
        XdgMimeRegistry missing(dir.filePath(QStringLiteral("no-such-tool")), 1500);
        QCOMPARE(missing.defaultHandler(QStringLiteral("audio/mpeg")), QString());
    }

    // Covers the overloads that take no registry from start to finish: foreign default, switch to
    // ours, check again, each on a pool thread.
    void checksAndSetsThroughToolOnPathFromWorkerThread()
    {
        // An xdg-mime on PATH that keeps its answers in a folder of files.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tool = dir.filePath(QStringLiteral("xdg-mime"));
        // The script stores one file per type and replaces the slash, so audio/mpeg lives in
        // db/audio_mpeg. A query for a type without a file prints nothing.
        QVERIFY(TestFiles::write(tool, QByteArrayLiteral(
            "#!/bin/sh\n"
            "db=\"$(dirname \"$0\")/db\"; mkdir -p \"$db\"\n"
            "if [ \"$1\" = query ]; then f=\"$db/$(echo \"$3\" | tr / _)\"; [ -f \"$f\" ] && cat \"$f\"; exit 0; fi\n"
            "[ \"$1\" = default ] && echo \"$2\" > \"$db/$(echo \"$3\" | tr / _)\"\n")));
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The script creates the db folder on its first run, which has not happened yet, so
        // TestFiles::write has to create it here or report failure.
        QVERIFY(TestFiles::write(dir.filePath(QStringLiteral("db/audio_mpeg")), "vlc.desktop\n"));
        const QByteArray path = qgetenv("PATH");
        // Our folder goes first so that this script is found before an installed xdg-mime. The old
        // path stays behind it because the script itself needs dirname, tr and cat.
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QVERIFY(QDir().mkpath(apps));
        // Our id exists only while this file is installed; without it the set call below would
        // write nothing.
        QVERIFY(TestFiles::write(apps + QStringLiteral("/vezorivev.desktop"), "[Desktop Entry]\nType=Application\n"));

        // qOverload<>() picks the overload without parameters, since the bare name is ambiguous.
        // The answer is false because audio/mpeg still belongs to vlc.desktop.
        QVERIFY(!QtConcurrent::run(qOverload<>(&DefaultMusicAppChecker::isDefaultMusicPlayer)).result());
        QtConcurrent::run(qOverload<>(&DefaultMusicAppChecker::trySetAsDefaultMusicPlayer)).waitForFinished();
        QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("db/audio_mpeg"))), QByteArray("vezorivev.desktop\n"));
        // This type had no handler before, so setting must also cover types that the check regards
        // as neutral.
        QCOMPARE(TestFiles::read(dir.filePath(QStringLiteral("db/audio_x-scpls"))), QByteArray("vezorivev.desktop\n"));
        QVERIFY(QtConcurrent::run(qOverload<>(&DefaultMusicAppChecker::isDefaultMusicPlayer)).result());

        qputenv("PATH", path);
        // The next test begins by expecting no own id, so the file has to go.
        QFile::remove(apps + QStringLiteral("/vezorivev.desktop"));
    }

    // The same registry object is asked before and after the file appears, so an empty answer must
    // not be remembered.
    void ownIdNeedsInstalledDesktopFile()
    {
        XdgMimeRegistry registry;
        QCOMPARE(registry.ownHandlerId(), QString());
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(TestFiles::write(apps + QStringLiteral("/vezorivev.desktop"), "[Desktop Entry]\nType=Application\n"));
        QCOMPARE(registry.ownHandlerId(), QStringLiteral("vezorivev.desktop"));
    }

    // The action is either the object name of a button or "escape". In each row the tick must come
    // back unchanged, since it is independent of how the dialog was closed.
    void promptResults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("result");
        QTest::newRow("decline") << "defaultMusicPlayerNo" << false << int(QDialog::Rejected);
        QTest::newRow("decline, don't ask") << "defaultMusicPlayerNo" << true << int(QDialog::Rejected);
        QTest::newRow("accept") << "defaultMusicPlayerYes" << false << int(QDialog::Accepted);
        QTest::newRow("accept, don't ask") << "defaultMusicPlayerYes" << true << int(QDialog::Accepted);
        QTest::newRow("escape, don't ask") << "escape" << true << int(QDialog::Rejected);
    }

    void promptResults()
    {
        QFETCH(QString, action);
        QFETCH(bool, tick);
        QFETCH(int, result);
        DefaultMusicPlayerDialog dialog;
        QVERIFY(!dialog.dontAskAgain());
        QSignalSpy finished(&dialog, &QDialog::finished);
        // open() returns at once, unlike exec(), so the test can go on to click in the dialog from
        // here.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (tick) {
            auto* box = dialog.findChild<QCheckBox*>();
            // The indicator sits at the left end of the row.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        if (action == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton*>(action), Qt::LeftButton);
        // One click or key press must finish the dialog exactly once.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.dontAskAgain(), tick);
    }

    void followUpNoticeReturnsOnItsButton()
    {
        bool sawNotice = false;
        // The notice blocks inside its own event loop, so the click has to be queued before it is
        // shown. The zero timer fires once that loop runs, when the notice is the active modal
        // widget.
        QTimer::singleShot(0, this, [&sawNotice] {
            QWidget* notice = QApplication::activeModalWidget();
            if (!notice)
                return;
            auto* ok = notice->findChild<QPushButton*>(QStringLiteral("defaultMusicPlayerOk"));
            sawNotice = ok && notice->findChild<QWidget*>(QStringLiteral("defaultMusicPlayerWinBox"));
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        // A way out if the button is missing or does nothing: after 20 seconds the modal dialog is
        // closed, so the run fails on sawNotice or goes on instead of hanging.
        QTimer::singleShot(20000, this, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(99);
        });
        DefaultMusicPlayerDialog::showWindowsDefaultAppsFollowUp(nullptr);
        QVERIFY(sawNotice);
    }
};

QTEST_MAIN(TestDefaultMusicAppChecker)
#include "tst_defaultmusicappchecker.moc"
