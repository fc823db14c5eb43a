#include "app/ApiBase.h"
#include "app/ModalRun.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/library/PlaylistListItem.h"
#include "support/FakeMusicService.h"
#include "support/ModalAnswer.h"
#include "support/PopupMenuProbe.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

QPixmap solid(const QColor& colour, int side = 64)
{
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return pixmap;
}

// The centre of the shown cover, unpremultiplied, as (r, g, b, a) to within
// the rounding of a premultiplied pixel.
QRgb coverCentre(PlaylistListItem* row)
{
    auto* label = row->findChildren<QLabel*>().first(); // the cover comes first
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return 0;
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    const auto even = [](int v) { return v >= 254 ? 255 : (v + 1) & ~1; };
    return qRgba(even(qRed(p)), even(qGreen(p)), even(qBlue(p)), qAlpha(p));
}

// Stands for the window system while a menu grabs the pointer or a modal
// dialog runs: the row hears of no pointer leaving it.
class LeaveSwallower : public QObject
{
public:
    explicit LeaveSwallower(QWidget* row)
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Leave; }
};

const QRgb kPlaceholder = qRgba(128, 128, 128, 60); // as coverCentre() reads it

// A shown window holding rows one under the other.
struct Window
{
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);

    Window()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        widget.resize(240, 400);
        widget.show();
    }
    PlaylistListItem* add(int id, const QString& name, const QString& cover,
                          PlaylistListItem::Mode mode = PlaylistListItem::Own)
    {
        auto* row = new PlaylistListItem(id, name, 3, cover, mode, &widget);
        layout->addWidget(row);
        row->show();
        return row;
    }
};

} // namespace

class TestPlaylistListItem : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    QString coverUrl(int id) const { return m_service.url(QStringLiteral("/api/music/cover/%1").arg(id)).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
        CoverCache::instance()->clear();
    }

    // No cover address: the placeholder and no request; a cached cover at
    // once, with no request and no subscription.
    void coverWithoutRequest()
    {
        CoverCache::instance()->set(QStringLiteral("77"), solid(Qt::red));
        Window window;
        PlaylistListItem* empty = window.add(1, QStringLiteral("空"), QString());
        PlaylistListItem* cached = window.add(2, QStringLiteral("有缓存"), coverUrl(77));
        QCOMPARE(coverCentre(empty), kPlaceholder);
        QCOMPARE(coverCentre(cached), QColor(Qt::red).rgba());

        Q_EMIT CoverCache::instance()->coverLoaded(QStringLiteral("77"), solid(Qt::green));
        QCOMPARE(coverCentre(cached), QColor(Qt::red).rgba());
        QCOMPARE(coverCentre(empty), kPlaceholder);

        // A third row's request is the only one the service sees.
        window.add(3, QStringLiteral("要请求"), coverUrl(99));
        QTRY_COMPARE(m_service.requestCount(), 1);
        QCOMPARE(m_service.lastRequest().path, QStringLiteral("/api/music/cover/99"));
    }

    // Other keys and null pixmaps change nothing; the row's own cover ends
    // its subscription.
    void coverSubscription()
    {
        Window window;
        PlaylistListItem* row = window.add(1, QStringLiteral("歌单"), coverUrl(88)); // the service answers 404
        QCOMPARE(coverCentre(row), kPlaceholder);
        CoverCache* cache = CoverCache::instance();
        Q_EMIT cache->coverLoaded(QStringLiteral("87"), solid(Qt::red));
        QCOMPARE(coverCentre(row), kPlaceholder);
        Q_EMIT cache->coverLoaded(QStringLiteral("88"), QPixmap());
        QCOMPARE(coverCentre(row), kPlaceholder);
        Q_EMIT cache->coverLoaded(QStringLiteral("88"), solid(Qt::green, 120));
        QCOMPARE(coverCentre(row), QColor(Qt::green).rgba());
        QCOMPARE(row->findChildren<QLabel*>().first()->pixmap().size(), QSize(36, 36));
        Q_EMIT cache->coverLoaded(QStringLiteral("88"), solid(Qt::blue));
        QCOMPARE(coverCentre(row), QColor(Qt::green).rgba());
    }

    // A long name ends in an ellipsis with the whole name (as text) in the
    // tooltip; a wider row shows all of it.
    void elidedName()
    {
        const QString name = QStringLiteral("<b>一个名字很长很长很长很长很长很长很长很长的歌单</b>");
        Window window;
        PlaylistListItem* row = window.add(1, name, QString());
        auto* label = row->findChild<QLabel*>(QStringLiteral("playlistListItemName"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTRY_VERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->text().size() < name.size());
        QVERIFY(label->toolTip().contains(name.toHtmlEscaped()));
        QVERIFY(!label->toolTip().contains(name));
        window.widget.resize(1200, 400);
        QTRY_COMPARE(label->text(), name);
        QVERIFY(label->toolTip().isEmpty()); // shown whole: nothing to add
    }

    void menuEntries_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("signal");
        const QStringList own{QStringLiteral("重命名"), QStringLiteral("修改描述"), QStringLiteral("删除")};
        QTest::newRow("own, rename") << 0 << own << 0 << QStringLiteral("rename");
        QTest::newRow("own, description") << 0 << own << 1 << QStringLiteral("description");
        QTest::newRow("own, delete") << 0 << own << 2 << QStringLiteral("delete");
        QTest::newRow("own, closed") << 0 << own << -1 << QString();
        const QStringList collected{I18n::instance()->tr(QStringLiteral("uncollectPlaylist"))};
        QTest::newRow("collected") << 1 << collected << 0 << QStringLiteral("uncollect");
        QTest::newRow("any other mode is collected") << 5 << collected << 0 << QStringLiteral("uncollect");
    }

    // A right press opens the menu without a click; each entry emits its
    // request with the playlist id, and closing the menu emits nothing.
    void menuEntries()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, entries);
        QFETCH(int, choice);
        QFETCH(QString, signal);
        Window window;
        PlaylistListItem* row = window.add(42, QStringLiteral("歌单"), QString(), PlaylistListItem::Mode(mode));
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QSignalSpy clicked(row, &PlaylistListItem::clicked);
        QSignalSpy rename(row, &PlaylistListItem::renameRequested);
        QSignalSpy description(row, &PlaylistListItem::editDescriptionRequested);
        QSignalSpy remove(row, &PlaylistListItem::deleteRequested);
        QSignalSpy uncollect(row, &PlaylistListItem::unfavoriteRequested);

        QStringList shown;
        PopupMenuProbe::next(this, [&shown, choice](QMenu* menu) {
            for (QAction* action : menu->actions())
                shown << action->text();
            if (choice < 0 || !PopupMenuProbe::choose(menu, shown.at(choice)))
                menu->close();
        });
        const QPoint at = row->mapTo(&window.widget, row->rect().center());
        QTest::mousePress(window.widget.windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(window.widget.windowHandle(), Qt::RightButton, {}, at);
        QTRY_COMPARE(shown, entries);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(clicked.count(), 0);
        const QHash<QString, QSignalSpy*> spies{{QStringLiteral("rename"), &rename},
                                                {QStringLiteral("description"), &description},
                                                {QStringLiteral("delete"), &remove},
                                                {QStringLiteral("uncollect"), &uncollect}};
        if (!signal.isEmpty())
            QTRY_COMPARE(spies.value(signal)->count(), 1); // reported once the menu is closed
        QTest::qWait(0);
        for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
            QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
            if (it.key() == signal)
                QCOMPARE(it.value()->first().first().toInt(), 42);
        }

        QTest::mouseClick(window.widget.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), 42);
    }

    // A menu or a modal question takes the pointer's leave event (the row
    // hears of none while they run). When they end with the pointer
    // elsewhere, the row no longer shows the hover mark; with the pointer
    // still on the row it does.
    void hoverMarkFollowsThePointerAfterAMenu_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("pointerLeaves");
        for (bool dark : {true, false}) {
            const char* look = dark ? "dark" : "light";
            QTest::addRow("%s, menu closed elsewhere", look) << dark << QStringLiteral("menu") << true;
            QTest::addRow("%s, menu closed on the row", look) << dark << QStringLiteral("menu") << false;
            QTest::addRow("%s, delete question cancelled elsewhere", look) << dark << QStringLiteral("question") << true;
        }
    }

    void hoverMarkFollowsThePointerAfterAMenu()
    {
        QFETCH(bool, dark);
        QFETCH(QString, ending);
        QFETCH(bool, pointerLeaves);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const Theme::ThemeMode look = theme->currentMode();
        const auto restore = qScopeGuard([theme, look] { theme->setMode(look); });
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        Window window;
        window.widget.setAutoFillBackground(true);
        PlaylistListItem* row = window.add(42, QStringLiteral("歌单"), QString());
        window.layout->addStretch(1);
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QTRY_VERIFY(row->height() > 0 && row->y() == 0);

        // The mark as painted: the row's left margin against the empty
        // window below the row.
        const auto marked = [&] {
            const QImage shot = window.widget.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const auto at = [&](QPoint p) { return shot.pixelColor((QPointF(p) * dpr).toPoint()); };
            return at(QPoint(6, row->height() / 2)) != at(QPoint(6, row->height() + 40));
        };
        const QPoint onRow = window.widget.mapToGlobal(row->geometry().center());
        const QPoint elsewhere = window.widget.mapToGlobal(QPoint(row->width() / 2, row->height() + 120));
        const auto restoreCursor = qScopeGuard([] { QCursor::setPos(QPoint(-500, -500)); });
        QCursor::setPos(onRow);
        QTRY_VERIFY(marked());
        auto swallower = std::make_unique<LeaveSwallower>(row);

        bool questionAsked = false;
        connect(row, &PlaylistListItem::deleteRequested, this, [&] {
            ModalAnswer::next<QDialog>(this, [&](QDialog* dialog) {
                questionAsked = true;
                QCursor::setPos(elsewhere);
                dialog->reject();
            });
            ModalRun::exec(new QDialog(&window.widget));
        });
        bool menuShown = false;
        PopupMenuProbe::next(this, [&](QMenu* menu) {
            menuShown = true;
            if (ending == QLatin1String("question")) {
                PopupMenuProbe::choose(menu, QStringLiteral("删除"));
                return;
            }
            if (pointerLeaves)
                QCursor::setPos(elsewhere);
            menu->close();
        });
        const QPoint at = row->mapTo(&window.widget, row->rect().center());
        QTest::mousePress(window.widget.windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(window.widget.windowHandle(), Qt::RightButton, {}, at);
        QTRY_VERIFY(menuShown);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        if (ending == QLatin1String("question"))
            QTRY_VERIFY(questionAsked && !QApplication::activeModalWidget());
        swallower.reset();
        if (pointerLeaves)
            QTRY_VERIFY(!marked());
        // Settled: the mark stays as the pointer leaves it.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(marked(), !pointerLeaves);
    }
};

QTEST_MAIN(TestPlaylistListItem)
#include "tst_playlistlistitem.moc"
