/*
 * Drives UpdateDialog through its public calls and real mouse clicks, then reads the result back
 * from child widgets found by object name or by caption. The test plays the downloader itself: it
 * waits for downloadRequested and then calls showDownloadProgress, showDownloadFailed or
 * showDownloadFinished by hand. Opening a file or a link goes to lambdas that record the call and
 * decide whether it succeeded. Language, look and compositor probe are process-wide, so a test
 * that changes one puts it back through a scope guard. Layout and contrast are judged from widget
 * rectangles and from pixels of a grabbed image.
 */
#include "account/ChangelogView.h"
#include "account/UpdateDialog.h"
#include "app/AuthDialogPalette.h"
#include "app/ThemeManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"
#include "support/ColourContrast.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Translates at the moment of the call, so the expected text follows whatever language is set
// then. Compare only with texts the dialog built in that same language.
QString i18nText(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Port 1 on loopback. The tests only need this text to come back unchanged through
// downloadRequested; progress and results are fed to the dialog by hand.
const QString kUrl = QStringLiteral("https://127.0.0.1:1/VezoRivev-2.AppImage");

} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT

private:
    // These lookups go by object name, so renaming a widget in the dialog makes them return null,
    // and most callers use the result without a check.
    static QLabel* status(UpdateDialog& d) { return d.findChild<QLabel*>(QStringLiteral("updateStatus")); }
    static QProgressBar* progress(UpdateDialog& d) { return d.findChild<QProgressBar*>(QStringLiteral("updateProgress")); }
    static ChangelogView* changelog(UpdateDialog& d) { return d.findChild<ChangelogView*>(QStringLiteral("updateChangelog")); }
    // Matches the caption a button has right now. The main button changes its caption with the
    // state, so a test either looks it up under the new caption or keeps the pointer from an
    // earlier lookup. Null when no button has that text.
    static QPushButton* button(UpdateDialog& d, const QString& text)
    {
        for (QPushButton* b : d.findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

private Q_SLOTS:
    // Qt Test pairs this with progressText() by the "_data" suffix and runs that function once for
    // each row.
    void progressText_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        // 5242880 / 1048576 = 5.0 and 10485760 / 1048576 = 10.0, with 5242880 * 100 / 10485760 =
        // 50.
        QTest::newRow("half") << qint64(5242880) << qint64(10485760) << "50% - 5.0 MiB / 10.0 MiB";
        // One byte short of each unit, which pins rounding down: 1023 bytes are 0 KiB, and 1048575
        // bytes are still 1023 KiB and not 1.0 MiB.
        QTest::newRow("KiB below one MiB") << qint64(1023) << qint64(1048575) << "0% - 0 KiB / 1023 KiB";
        // Exactly 1048576 bytes is the first size written in MiB. The share is 66.67 and shows as
        // 66, so the percentage is cut and not rounded.
        QTest::newRow("one MiB") << qint64(1048576) << qint64(1572864) << "66% - 1.0 MiB / 1.5 MiB";
        // The first factor is already qint64, so the whole product is computed in 64 bits; as
        // plain int, 6 * 1024 * 1024 * 1024 would overflow. 6 GiB shows as 6144.0 MiB because
        // there is no larger unit.
        QTest::newRow("large sizes in 64 bits") << qint64(6) * 1024 * 1024 * 1024 << qint64(8) * 1024 * 1024 * 1024
                                                << "75% - 6144.0 MiB / 8192.0 MiB";
        // Without a positive total there is no share to compute, and the result is an empty text.
        // The dialog test below relies on the same rule when it reports 10 of 0 bytes.
        QTest::newRow("no total") << qint64(100) << qint64(0) << QString();
        QTest::newRow("negative total") << qint64(100) << qint64(-1) << QString();
    }

    void progressText()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(UpdateDialog::progressText(received, total), text);
    }

    // In every state, in both languages, the rows stand apart inside the
    // dialog: nothing overlaps or touches its neighbour, the version lines
    // start where the changelog's title does, and a failure's sentence wraps
    // inside the dialog with all its lines shown.
    void rowsStandApartInEveryState_data()
    {
        // The language travels as int and is cast back to I18n::Language in the test, which spares
        // the enum a metatype declaration.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("state");
        // Two languages times three states give six rows, named like "failed, English".
        for (const auto& [name, language] : {std::pair("Chinese", I18n::ZhCN), std::pair("English", I18n::EnUS)}) {
            for (const char* state : {"offer", "downloading", "failed"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(state), QLatin1String(name))))
                    << int(language) << QString::fromLatin1(state);
        }
    }
    void rowsStandApartInEveryState()
    {
        QFETCH(int, language);
        QFETCH(QString, state);
        // Runs on every way out, including the early return of a failed QVERIFY. It sets Chinese
        // outright and not the language found at the start, so later tests begin in Chinese.
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        // Set before the dialog is built, so that its texts are made in this language, and before
        // the captions used below to find buttons.
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        UpdateDialog dialog(QStringLiteral("2026.1124.74"), QStringLiteral("2099.101.1"), kUrl,
                            UpdateInstallKind::DownloadInstaller);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // "failed" passes through the downloading state first, as a real failure would, so the
        // rows are measured after the progress bar has come and gone.
        if (state != QLatin1String("offer")) {
            QTest::mouseClick(button(dialog, i18nText("updateNow")), Qt::LeftButton);
            dialog.showDownloadProgress(512 * 1024, 1024 * 1024);
        }
        if (state == QLatin1String("failed"))
            dialog.showDownloadFailed(I18n::text("updateDownloadServerError").arg(404));
        // Showing and hiding rows only posts layout requests. They have to run before any
        // rectangle is read, or the old positions would be measured.
        QCoreApplication::processEvents();

        auto* background = dialog.findChild<QWidget*>(QStringLiteral("updateDialogBg"));
        // Rows may sit in different parents, so each rectangle is moved into the background's
        // coordinates before two of them are compared.
        const auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(background, QPoint(0, 0)), w->size()); };
        QList<QWidget*> rows;
        // Listed from top to bottom. The gap check compares each row with the one before it, so a
        // row added to the dialog must be put here at its place on screen.
        for (const char* name : {"updateTitle", "currentVer", "newVer", "updateChangelogTitle", "updateChangelog",
                                 "updateProgress", "updateStatus"}) {
            auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY(w);
            // The progress bar and the status line are hidden in some states. A hidden widget
            // keeps a stale rectangle, and leaving it out makes its visible neighbours be compared
            // directly.
            if (w->isVisible())
                rows << w;
        }
        rows << button(dialog, i18nText("remindLater"));
        // The area the layout may fill: the contents rectangle less the layout's own margins. A
        // row that reaches into the margin fails even if it is still on the card.
        const QRect inside = background->contentsRect().marginsRemoved(background->layout()->contentsMargins());
        for (int i = 0; i < rows.size(); ++i) {
            const QRect r = rectOf(rows[i]);
            QVERIFY2(inside.contains(r), qPrintable(rows[i]->objectName()));
            if (i > 0) {
                // QRect::bottom() is top + height - 1, hence the extra -1 to count free pixel
                // rows. A row with top 10 and height 20 has bottom 29; if the next starts at 36
                // the gap is 36 - 29 - 1 = 6, which just passes.
                const int gap = r.top() - rectOf(rows[i - 1]).bottom() - 1;
                QVERIFY2(gap >= 6, qPrintable(QStringLiteral("%1 to %2: %3 px")
                                                  .arg(rows[i - 1]->objectName(), rows[i]->objectName())
                                                  .arg(gap)));
            }
        }
        const int titleLeft = rectOf(dialog.findChild<QWidget*>(QStringLiteral("updateChangelogTitle"))).left();
        QCOMPARE(rectOf(dialog.findChild<QWidget*>(QStringLiteral("currentVer"))).left(), titleLeft);
        QCOMPARE(rectOf(dialog.findChild<QWidget*>(QStringLiteral("newVer"))).left(), titleLeft);
        QVERIFY(changelog(dialog)->height() >= UpdateDialog::kChangelogMinHeight);

        if (state == QLatin1String("failed")) {
            QLabel* line = status(dialog);
            QCOMPARE(line->text(),
                     QStringLiteral("%1: %2").arg(i18nText("downloadFailed"), I18n::text("updateDownloadServerError").arg(404)));
            QVERIFY(line->wordWrap());
            // For a wrapping label heightForWidth() is the height all its lines need at the width
            // it got. Anything lower would cut off the last line.
            QVERIFY2(line->height() >= line->heightForWidth(line->width()),
                     qPrintable(QStringLiteral("%1 px for %2").arg(line->height()).arg(line->heightForWidth(line->width()))));
        }
    }

    // Takes one dialog through the whole cycle: request, progress, failure, retry, finish, failed
    // reveal, successful reveal. The order matters, since each step starts from the state the one
    // before it left.
    void downloadFailRetryAndReveal()
    {
        UpdateDialog dialog(QStringLiteral("1"), QStringLiteral("2"), kUrl, UpdateInstallKind::DownloadInstaller);
        QStringList revealed;
        bool revealWorks = false;
        // Records the path and answers with revealWorks. The flag is captured by reference, so the
        // test can turn the same revealer from failing to working later on.
        dialog.setFileRevealer([&](const QString& path) {
            revealed << path;
            return revealWorks;
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(status(dialog)->isHidden());
        QSignalSpy requested(&dialog, &UpdateDialog::downloadRequested);

        QTest::mouseClick(button(dialog, i18nText("updateNow")), Qt::LeftButton);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toString(), kUrl);
        // Found under its new caption. The pointer is kept from here on, because the same button
        // later reads "retry" and then "showInFolder".
        QPushButton* update = button(dialog, i18nText("downloading"));
        // Disabled while a download runs, so a second click cannot ask for another one.
        QVERIFY(update && !update->isEnabled());
        QCOMPARE(status(dialog)->text(), QStringLiteral("0%"));
        QVERIFY(progress(dialog)->isVisible());

        dialog.showDownloadProgress(10, 0); // no size yet: "0%" stays
        QCOMPARE(status(dialog)->text(), QStringLiteral("0%"));
        // The two sizes choose their unit separately: 512 KiB stays below the MiB limit, while the
        // total of exactly 1048576 bytes is written as 1.0 MiB.
        dialog.showDownloadProgress(512 * 1024, 1024 * 1024);
        QCOMPARE(status(dialog)->text(), QStringLiteral("50% - 512 KiB / 1.0 MiB"));
        QCOMPARE(progress(dialog)->value(), 50);

        // A message with markup in it. The label must be plain text, so that the tags show as
        // typed and are not rendered as bold.
        dialog.showDownloadFailed(QStringLiteral("<b>boom</b>"));
        QVERIFY(progress(dialog)->isHidden());
        QCOMPARE(status(dialog)->text(), i18nText("downloadFailed") + QStringLiteral(": <b>boom</b>"));
        QCOMPARE(status(dialog)->textFormat(), Qt::PlainText);
        QVERIFY(status(dialog)->styleSheet().contains(AuthDialogPalette::current().error));
        QCOMPARE(update->text(), i18nText("retry"));

        // Retry emits the request again and puts text, colour and bar back to the start. The bar
        // stood at 50 before the failure, so a value of 0 proves that it was reset.
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(requested.size(), 2);
        QCOMPARE(status(dialog)->text(), QStringLiteral("0%"));
        QVERIFY(!status(dialog)->styleSheet().contains(QLatin1String("#ef4444")));
        QVERIFY(progress(dialog)->isVisible());
        QCOMPARE(progress(dialog)->value(), 0);

        // The path is only handed on to the revealer; no file has to exist there.
        dialog.showDownloadFinished(QStringLiteral("/tmp/x/VezoRivev-2.AppImage"));
        QCOMPARE(update->text(), i18nText("showInFolder"));
        QCOMPARE(status(dialog)->text(), i18nText("downloadComplete"));
        QVERIFY(button(dialog, i18nText("installLater")));
        // In the finished state the click reveals the file and asks for no download, which is why
        // the request count must still be 2 below.
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(revealed, QStringList{QStringLiteral("/tmp/x/VezoRivev-2.AppImage")});
        QCOMPARE(requested.size(), 2);
        // A failed reveal is shown and the dialog stays.
        QVERIFY(dialog.isVisible());
        QCOMPARE(status(dialog)->text(), i18nText("operationFailed"));

        revealWorks = true;
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Putting the update off must work while a download is running: the signal comes exactly once
    // and the dialog closes.
    void remindLaterWhileDownloading()
    {
        UpdateDialog dialog(QStringLiteral("1"), QStringLiteral("2"), kUrl, UpdateInstallKind::DownloadInstaller);
        dialog.show();
        QSignalSpy later(&dialog, &UpdateDialog::remindLater);
        QTest::mouseClick(button(dialog, i18nText("updateNow")), Qt::LeftButton);
        QTest::mouseClick(button(dialog, i18nText("remindLater")), Qt::LeftButton);
        QCOMPARE(later.size(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // The two kinds that download nothing themselves. For the web page, a failed open keeps the
    // dialog up with an error and a successful one closes it; the AUR kind is built without a URL
    // and starts with its own hint and caption.
    void otherKinds()
    {
        UpdateDialog web(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("https://127.0.0.1:1/download"),
                         UpdateInstallKind::OpenWebPage);
        QList<QUrl> opened;
        bool opens = false;
        web.setUrlOpener([&](const QUrl& url) {
            opened << url;
            return opens;
        });
        web.show();
        QCOMPARE(status(web)->text(), i18nText("updateOpenWebHint"));
        QTest::mouseClick(button(web, i18nText("updateNow")), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QVERIFY(web.isVisible()); // the browser did not open: shown, still open
        QCOMPARE(status(web)->text(), i18nText("operationFailed"));
        opens = true;
        QTest::mouseClick(button(web, i18nText("updateNow")), Qt::LeftButton);
        QVERIFY(!web.isVisible());

        UpdateDialog aur(QStringLiteral("1"), QStringLiteral("2"), QString(), UpdateInstallKind::AurHelper);
        aur.show();
        QCOMPARE(status(aur)->text(), i18nText("updateViaAurNoHelper"));
        QTest::mouseClick(button(aur, i18nText("openAurPage")), Qt::LeftButton);
        QVERIFY(!aur.isVisible());
    }

    void changelogLoadsNothingAndOpensOnlyWebLinks()
    {
        QTemporaryDir dir;
        const QString picture = QDir(dir.path()).filePath(QStringLiteral("secret.png"));
        // A real, readable picture, so that a null resource later means the view refused to load
        // it and not that the file could not be read.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QString fileUrl = QUrl::fromLocalFile(picture).toString();

        UpdateDialog dialog(QStringLiteral("1"), QStringLiteral("2"), kUrl, UpdateInstallKind::DownloadInstaller);
        QList<QUrl> opened;
        dialog.setUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ChangelogView* view = changelog(dialog);
        QCOMPARE(view->toPlainText(), i18nText("changelogLoading"));

        // The dialog offers version 2, so neither a text nor a failure for version 3 may replace
        // the loading message.
        dialog.setChangelog(QStringLiteral("3"), QStringLiteral("other version"));
        dialog.setChangelogFailed(QStringLiteral("3"));
        QCOMPARE(view->toPlainText(), i18nText("changelogLoading"));

        // arg() fills every %1 with the same file address: an HTML image, a Markdown image and a
        // local link, next to one web link.
        dialog.setChangelog(QStringLiteral("2"),
                            QStringLiteral("- fixed **things**\n\n<img src=\"%1\">\n\n![](%1)\n\n[web](https://127.0.0.1/x) "
                                           "[local](%1)")
                                .arg(fileUrl));
        dialog.grab(); // lays out and paints the document
        // The HTML tag has to appear as literal text, which shows that it was not taken as markup.
        QVERIFY(view->toPlainText().contains(QLatin1String("<img src=")));
        QVERIFY(view->document()->resource(QTextDocument::ImageResource, QUrl(fileUrl)).isNull());
        QVERIFY(view->toHtml().contains(QLatin1String("font-weight")));

        // Emitting the signal directly stands for a click on the link, without having to find its
        // place in the laid out text. Of the three addresses only the https one may reach the
        // opener.
        Q_EMIT view->anchorClicked(QUrl(fileUrl));
        Q_EMIT view->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
        Q_EMIT view->anchorClicked(QUrl(QStringLiteral("https://127.0.0.1/x")));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1/x"))});

        dialog.setChangelogFailed(QStringLiteral("2"));
        QCOMPARE(view->toPlainText(), i18nText("changelogLoadFailed"));
    }

    // The dialog takes the look of the moment, and changes with it while it
    // is open: its card is dark only in the dark look, and every text reads
    // on it (4.5:1, measured from the pixels) in both looks.
    void followsTheLook()
    {
        auto* theme = Theme::ThemeManager::instance();
        const Theme::ThemeMode before = theme->currentMode();
        // Unlike the language guard above, this one puts back the mode that was in force when the
        // test began.
        const auto restore = qScopeGuard([&] { theme->setMode(before); });
        theme->setMode(Theme::ThemeMode::Light);
        UpdateDialog dialog(QStringLiteral("2026.1124.74"), QStringLiteral("2099.101.1"), kUrl,
                            UpdateInstallKind::DownloadInstaller);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Brings the dialog to the failed state, where the status line is visible in its error
        // colour and can be measured too.
        QTest::mouseClick(button(dialog, i18nText("updateNow")), Qt::LeftButton);
        dialog.showDownloadFailed(I18n::text("updateDownloadServerError").arg(404));

        auto* background = dialog.findChild<QWidget*>(QStringLiteral("updateDialogBg"));
        // A failed check leaves only this lambda. The test is still marked as failed, but the
        // following calls run as well.
        const auto check = [&](bool dark) {
            QCoreApplication::processEvents();
            const QImage shot = background->grab().toImage();
            // The grabbed image is in device pixels while widget positions are not. At a ratio of
            // 2 the point (24, 24) is pixel (48, 48).
            const qreal dpr = shot.devicePixelRatio();
            // Inside the rounded border, beside the title.
            const QColor card = shot.pixelColor((QPointF(24, 24) * dpr).toPoint());
            QVERIFY2(dark ? card.lightness() < 80 : card.lightness() > 200, qPrintable(card.name()));
            QList<QWidget*> texts;
            for (const char* name : {"updateTitle", "currentVer", "newVer", "updateChangelogTitle", "updateStatus"})
                texts << dialog.findChild<QWidget*>(QString::fromLatin1(name));
            texts << button(dialog, i18nText("remindLater"));
            for (QWidget* w : texts) {
                QVERIFY(w && w->isVisible());
                const QRect area(w->mapTo(background, QPoint(0, 0)), w->size());
                // A button's face is its own background.
                const QColor behind = shot.pixelColor((QPointF(area.center().x(), area.top() + 3) * dpr).toPoint());
                const double ratio = ColourContrast::strongestIn(shot, area, qobject_cast<QPushButton*>(w) ? behind : card);
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 in the %2 look: %3 on %4")
                                                      .arg(w->objectName(), dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                           QString::number(ratio), card.name())));
            }
            // The changelog's text on its own well.
            ChangelogView* log = changelog(dialog);
            const QRect logArea(log->mapTo(background, QPoint(0, 0)), log->size());
            // The well's colour is taken 4 px inside the left edge at half height, and the text
            // area below is trimmed by 8 px on each side, so that the view's border does not count
            // as text.
            const QColor well = shot.pixelColor((QPointF(logArea.left() + 4, logArea.center().y()) * dpr).toPoint());
            const double logRatio = ColourContrast::strongestIn(shot, logArea.adjusted(8, 8, -8, -8), well);
            QVERIFY2(logRatio >= 4.5, qPrintable(QString::number(logRatio)));
        };
        // Light, dark and light again: the last step catches a colour that changes once but does
        // not come back.
        check(false);
        theme->setMode(Theme::ThemeMode::Dark);
        check(true);
        theme->setMode(Theme::ThemeMode::Light);
        check(false);
    }

    // Where no compositor draws the screen, the dialog stays opaque and shows
    // only its rounded card, not black corners.
    void withoutCompositorOnlyTheCardShows()
    {
        // Must be set before the dialog is built. An empty function in the guard removes the
        // override again for later tests.
        WindowTranslucency::setCompositorProbeForTesting([] { return false; });
        const auto restore = qScopeGuard([] { WindowTranslucency::setCompositorProbeForTesting({}); });
        UpdateDialog dialog(QStringLiteral("1"), QStringLiteral("2"), kUrl, UpdateInstallKind::DownloadInstaller);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));
        // Polled, since the mask need not be there as soon as the window is exposed.
        QTRY_VERIFY(WindowTranslucency::isMasked(&dialog));
        // The two points belong together: the corner rules out a mask of the full rectangle, the
        // centre rules out an empty one.
        QVERIFY(!dialog.mask().contains(QPoint(0, 0)));
        QVERIFY(dialog.mask().contains(dialog.rect().center()));
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
