#pragma once

#include <optional>

class QDialog;

// A dialog's nested event loop, run without a stack object: the dialog is
// made on the heap with a parent, so whatever deletes that parent (a reload,
// a reply, the window going) while the loop runs takes the dialog along, and
// the caller learns of it instead of returning into freed memory.
class ModalRun
{
public:
    ModalRun() = delete;

    // The dialog's result code, or nothing when the dialog was deleted while
    // it ran (then its parent may be gone too). A dialog still there is
    // deleted on the next pass of the event loop, so its answer can be read
    // first.
    static std::optional<int> exec(QDialog* dialog);
};
