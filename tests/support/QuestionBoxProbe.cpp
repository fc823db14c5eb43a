/*
 * Looks for a visible QuestionBox among a widget's direct children, once or repeatedly until a
 * deadline.
 */
#include "support/QuestionBoxProbe.h"

#include "shell/QuestionBox.h"

#include <QDeadlineTimer>
#include <QTest>

QuestionBox* QuestionBoxProbe::openOver(QWidget* parent)
{
    for (QuestionBox* box : parent->findChildren<QuestionBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QuestionBox* QuestionBoxProbe::waitForOpen(QWidget* parent)
{
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (QuestionBox* box = openOver(parent))
            return box;
        // Runs the event loop between looks, which lets the box open meanwhile.
        QTest::qWait(10);
    }
    return nullptr;
}
