#pragma once

class QuestionBox;
class QWidget;

// Finds the program's question box as a user sees it: the one open over a
// widget.
class QuestionBoxProbe
{
public:
    QuestionBoxProbe() = delete;

    // The visible question box whose parent is `parent`, waiting up to five
    // seconds for it; null when none opened.
    static QuestionBox* waitForOpen(QWidget* parent);
    // The visible question box over `parent` now, or null.
    static QuestionBox* openOver(QWidget* parent);
};
