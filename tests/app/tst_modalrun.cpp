#include "app/ModalRun.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QtTest>

class TestModalRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An answered dialog can still be read when the loop returns and is gone
    // after the next pass of the event loop.
    void theAnswerCanBeReadThenTheDialogGoes()
    {
        QWidget owner;
        auto* dialog = new QDialog(&owner);
        dialog->setObjectName(QStringLiteral("answered"));
        QTimer::singleShot(0, dialog, &QDialog::accept);
        const QPointer<QDialog> alive(dialog);
        QCOMPARE(ModalRun::exec(dialog), std::optional<int>(QDialog::Accepted));
        QVERIFY(alive);
        QCOMPARE(dialog->objectName(), QStringLiteral("answered"));
        QTRY_VERIFY(!alive);
    }

    // Whatever deletes the dialog's owner while the loop runs takes the
    // dialog along; the run says so instead of returning into freed memory.
    void theOwnerDeletedWhileItRuns()
    {
        QPointer<QWidget> owner = new QWidget;
        auto* dialog = new QDialog(owner);
        QTimer::singleShot(0, this, [&owner] { delete owner; });
        QCOMPARE(ModalRun::exec(dialog), std::nullopt);
        QVERIFY(!owner);
    }
};

QTEST_MAIN(TestModalRun)
#include "tst_modalrun.moc"
