#pragma once

#include <QKeySequence>
#include <QPushButton>

// A button that records a key combination: a click starts capturing, the next
// key with its modifiers becomes the sequence. Escape leaves capturing without
// a change; Backspace or Delete clears the sequence.
class ShortcutCaptureButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ShortcutCaptureButton(QWidget* parent = nullptr);

    QKeySequence keySequence() const { return m_sequence; }
    // Stores a differing sequence and refreshes the label; emits nothing.
    void setKeySequence(const QKeySequence& sequence);

    bool isCapturing() const { return m_capturing; }
    void setCapturing(bool on);
    void updateLabel();

Q_SIGNALS:
    void keySequenceChanged(const QKeySequence& seq);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QKeySequence m_sequence;
    bool m_capturing = false;
};
