#include "app/Icons.h"
#include "i18n/I18n.h"
#include "shell/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

namespace {

// A text whose advance in `font` is more than `min` pixels.
QString textWiderThan(const QFont& font, int min)
{
    const QFontMetrics metrics(font);
    QString text = QStringLiteral("Saved");
    while (metrics.horizontalAdvance(text) <= min)
        text += QStringLiteral(" and more");
    return text;
}

QList<Toast*> topLevelToasts()
{
    QList<Toast*> toasts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<Toast*>(w))
            toasts << t;
    return toasts;
}

} // namespace

class TestToast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void width_data()
    {
        QTest::addColumn<int>("minAdvance"); // -1: a short text
        QTest::newRow("short") << -1;
        QTest::newRow("empty") << -2;
        QTest::newRow("wide") << 240;
    }

    void width()
    {
        QFETCH(int, minAdvance);
        QWidget host;
        const QString text = minAdvance == -1   ? QStringLiteral("OK")
                             : minAdvance == -2 ? QString()
                                                : textWiderThan(host.font(), minAdvance);
        Toast toast(&host, text, Toast::Info, 3000);
        const int advance = QFontMetrics(toast.font()).horizontalAdvance(text);
        QCOMPARE(toast.size(), QSize(advance <= 200 ? 300 : advance + 100, 52));
    }

    // A text wider than the window allows wraps inside the window: the toast
    // takes the window's width less the two edge gaps and grows in height,
    // to at most four lines with the rest elided.
    void wrapsToTheWindow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("minAdvance"); // 0: the English shortcut failure
        QTest::addColumn<bool>("whole");
        QTest::newRow("shortcut failure, English") << 700 << 0 << true;
        QTest::newRow("very long text") << 1000 << 20000 << false;
        QTest::newRow("narrow window") << 320 << 400 << true;
    }

    void wrapsToTheWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, minAdvance);
        QFETCH(bool, whole);
        I18n::instance()->setLanguage(I18n::EnUS);
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        QWidget window;
        window.resize(windowWidth, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString text = minAdvance == 0
            ? I18n::instance()
                  ->tr(QStringLiteral("shortcutGlobalPortalFailed"))
                  .arg(I18n::instance()->tr(QStringLiteral("shortcutGlobalUnavailable")))
            : textWiderThan(window.font(), minAdvance);
        Toast::show(&window, text, Toast::Info, 5000);
        auto* toast = window.findChild<Toast*>();
        auto* label = toast->findChild<QLabel*>(QStringLiteral("toastText"));
        const int width = std::max(Toast::kMinWrappedWidth, windowWidth - 2 * Toast::kEdgeGap);
        QCOMPARE(toast->width(), width);
        QTRY_COMPARE(toast->pos(), QPoint(windowWidth - width - Toast::kEdgeGap, Toast::kTop));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->text() == text, whole);
        // The text fits the card: no line runs past it, every line is shown.
        const QRect textRect(label->mapTo(toast, QPoint(0, 0)), label->size());
        QVERIFY(toast->rect().contains(textRect));
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
        const int lines = label->height() / label->fontMetrics().lineSpacing();
        QVERIFY2(lines >= 1 && lines <= Toast::kMaxLines, qPrintable(QString::number(lines)));
        QVERIFY(toast->height() >= 52);
    }

    void textIsPlain()
    {
        QWidget host;
        const QString markup = QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\">");
        Toast toast(&host, markup, Toast::Success, 3000);
        auto* label = toast.findChild<QLabel*>(QStringLiteral("toastText"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), markup);
    }

    void typeSetsIconAndStripe_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("success") << 0 << "Check" << QColor(0x4A, 0xDE, 0x80);
        QTest::newRow("error") << 1 << "Close" << QColor(0xEF, 0x44, 0x44);
        QTest::newRow("info") << 2 << "Info" << QColor(0x3B, 0x82, 0xF6);
    }

    void typeSetsIconAndStripe()
    {
        QFETCH(int, type);
        QFETCH(QString, icon);
        QFETCH(QColor, accent);
        QWidget host;
        Toast toast(&host, QStringLiteral("x"), Toast::Type(type), 3000);
        QCOMPARE(toast.property("borderColor").value<QColor>(), accent);
        const QList<QLabel*> labels = toast.findChildren<QLabel*>();
        const QPixmap expected = Icons::renderNamed(icon.toLatin1().constData(), 20, accent);
        bool found = false;
        for (QLabel* l : labels)
            found = found || l->pixmap().cacheKey() == expected.cacheKey();
        QVERIFY(found);
        const QImage shot = toast.grab().toImage();
        QCOMPARE(shot.pixelColor(2, 26), accent);
        // The card is the same for every type, and opaque.
        QCOMPARE(shot.pixelColor(toast.width() - 6, 26), QColor(45, 38, 65));
    }

    // Slides in from beyond the right edge to 24 px inside it at y 64, fading
    // in; leaves after its duration, sliding and fading out, and is deleted.
    void geometryAndTiming()
    {
        QWidget window;
        window.resize(1200, 700);
        auto* child = new QWidget(&window);
        window.show();

        QElapsedTimer clock;
        clock.start();
        const int duration = 1200;
        Toast::show(child, QStringLiteral("Saved"), Toast::Success, duration);
        QPointer<Toast> toast = window.findChild<Toast*>();
        QVERIFY(toast);
        QCOMPARE(toast->parentWidget(), &window);
        QCOMPARE(toast->width(), 300);
        QCOMPARE(toast->pos(), QPoint(1224, 64));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        QVERIFY(effect);
        QVERIFY(effect->opacity() < 0.5);

        QList<double> opacities;
        QList<QPoint> positions;
        connect(effect, &QGraphicsOpacityEffect::opacityChanged, this, [&](qreal o) { opacities << o; });
        QTRY_COMPARE(toast->pos(), QPoint(876, 64));
        QTRY_COMPARE(effect->opacity(), 1.0);
        QVERIFY(clock.elapsed() < duration); // still shown

        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (toast)
                positions << toast->pos();
        });
        sampler.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 10000);
        // Exit: fully faded out and back beyond the edge, not before its time.
        QVERIFY(clock.elapsed() >= duration * 95 / 100 + Toast::kExitMs * 9 / 10);
        QVERIFY(!opacities.isEmpty());
        QCOMPARE(opacities.last(), 0.0);
        QVERIFY(!positions.isEmpty());
        QVERIFY(positions.last().x() > 876);
    }

    // Toasts of one window never lie over one another: a newer one stacks
    // below the older, each fully shown, whatever their widths.
    void toastsStackApart_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1200x800") << QSize(1200, 800);
        QTest::newRow("1024x700") << QSize(1024, 700);
    }

    void toastsStackApart()
    {
        QFETCH(QSize, window);
        QWidget host;
        host.resize(window);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // A wider toast first, then the narrow "added" one, as after adding a
        // song to a playlist right after another message.
        Toast::show(&host, textWiderThan(host.font(), 320), Toast::Info, 8000);
        Toast::show(&host, I18n::instance()->tr(QStringLiteral("addToPlaylistSuccess")), Toast::Success, 8000);
        QList<Toast*> toasts = host.findChildren<Toast*>();
        QCOMPARE(toasts.size(), 2);
        Toast* older = toasts.at(0);
        Toast* newer = toasts.at(1);
        QVERIFY(older->width() > newer->width());
        const int right = window.width() - Toast::kEdgeGap;
        QTRY_COMPARE(older->pos(), QPoint(right - older->width(), Toast::kTop));
        QTRY_COMPARE(newer->pos(), QPoint(right - newer->width(), Toast::kTop + older->height() + Toast::kStackGap));
        for (Toast* t : {older, newer}) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(t->graphicsEffect());
            QTRY_COMPARE(effect->opacity(), 1.0);
        }
        QVERIFY(!older->geometry().intersects(newer->geometry()));
        // What the window shows in each card's place is that card alone: its
        // icon, stripe and text, nothing of the other one.
        for (Toast* t : {older, newer}) {
            QVERIFY(host.rect().contains(t->geometry()));
            const QImage shown = host.grab(t->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage own = t->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y : {4, t->height() / 2, t->height() - 5})
                for (int x = 8; x < own.width() - 8; ++x)
                    QCOMPARE(shown.pixelColor(x, y), own.pixelColor(x, y));
        }
    }

    // When a toast has gone, the ones below it move up into its place.
    void stackClosesUp()
    {
        QWidget host;
        host.resize(1000, 600);
        host.show();
        Toast::show(&host, QStringLiteral("first"), Toast::Info, 300);
        Toast::show(&host, QStringLiteral("second"), Toast::Success, 8000);
        QPointer<Toast> first = host.findChildren<Toast*>().at(0);
        QPointer<Toast> second = host.findChildren<Toast*>().at(1);
        QTRY_COMPARE(second->pos(), QPoint(676, Toast::kTop + first->height() + Toast::kStackGap));
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
        QTRY_COMPARE(second->pos(), QPoint(676, Toast::kTop));
    }

    // A burst of messages never fills the window: beyond kMaxStacked the
    // oldest leave at once, and those shown stay apart.
    void fullStackSendsTheOldestAway()
    {
        QWidget host;
        host.resize(1000, 600);
        host.show();
        QList<QPointer<Toast>> shown;
        for (int i = 0; i < Toast::kMaxStacked + 2; ++i) {
            Toast::show(&host, QStringLiteral("message %1").arg(i), Toast::Info, 8000);
            const QList<Toast*> all = host.findChildren<Toast*>();
            shown << all.last();
        }
        QVERIFY(shown.at(0)->isLeaving());
        QVERIFY(shown.at(1)->isLeaving());
        QVERIFY(!shown.at(2)->isLeaving());
        QTRY_VERIFY_WITH_TIMEOUT(shown.at(0).isNull() && shown.at(1).isNull(), 10000);
        QCOMPARE(host.findChildren<Toast*>().size(), Toast::kMaxStacked);
        for (int i = 2; i < shown.size(); ++i)
            QTRY_COMPARE(shown.at(i)->y(), Toast::kTop + (i - 2) * (52 + Toast::kStackGap));
    }

    // A duration shorter than the slide-in: the exit starts during the entry
    // and the toast still goes away.
    void shortDurationStillLeaves()
    {
        QWidget window;
        window.resize(900, 600);
        window.show();
        Toast::show(&window, QStringLiteral("quick"), Toast::Info, 100);
        QPointer<Toast> toast = window.findChild<Toast*>();
        QVERIFY(toast);
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 10000);
    }

    void withoutParentTheToastIsAWindow()
    {
        Toast::show(nullptr, QStringLiteral("alone"), Toast::Info, 100);
        const QList<Toast*> toasts = topLevelToasts();
        QCOMPARE(toasts.size(), 1);
        QPointer<Toast> toast = toasts.first();
        QVERIFY(toast->isWindow());
        QCOMPARE(toast->pos(), QPoint(824, 64));
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 10000);
    }
};

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
