/*
 * Moves a push button between showing a key sequence and waiting for one. setCapturing() is the
 * single place that switches the state, its style and its label; key presses, a click and a loss
 * of focus all go through it. keySequenceChanged is emitted only for keys the user pressed, not by
 * setKeySequence().
 */
#include "shell/ShortcutCaptureButton.h"

#include "i18n/I18n.h"

#include <QKeyEvent>
#include <QStyle>

ShortcutCaptureButton::ShortcutCaptureButton(QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("shortcutCaptureBtn"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(180);
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    // A second click while capturing cancels it.
    connect(this, &QPushButton::clicked, this, [this] { setCapturing(!m_capturing); });
    updateLabel();
}

void ShortcutCaptureButton::setKeySequence(const QKeySequence& sequence)
{
    if (sequence == m_sequence)
        return;
    m_sequence = sequence;
    updateLabel();
}

void ShortcutCaptureButton::updateLabel()
{
    if (m_capturing)
        setText(I18n::text("shortcutPressKeys"));
    else if (!m_sequence.isEmpty())
        setText(m_sequence.toString(QKeySequence::NativeText));
    else
        setText(I18n::text("shortcutNotSet"));
}

void ShortcutCaptureButton::setCapturing(bool on)
{
    if (on == m_capturing)
        return;
    m_capturing = on;
    setProperty("capturing", on);
    // Style sheet rules that test the property are evaluated again only when the widget is
    // polished anew.
    style()->unpolish(this);
    style()->polish(this);
    update();
    if (on)
        setFocus(Qt::OtherFocusReason);
    updateLabel();
}

void ShortcutCaptureButton::keyPressEvent(QKeyEvent* event)
{
    if (!m_capturing) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape:
        setCapturing(false);
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        setKeySequence(QKeySequence());
        setCapturing(false);
        // Sent last, so a receiver finds the button already cleared and out of capturing.
        Q_EMIT keySequenceChanged(QKeySequence());
        return;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        // A modifier alone keeps capturing. Ctrl then P arrives as two presses; the second carries
        // both and becomes Ctrl+P.
        return;
    default:
        break;
    }
    const QKeySequence sequence(QKeyCombination(event->modifiers(), Qt::Key(key)));
    if (sequence.isEmpty())
        return;
    setKeySequence(sequence);
    setCapturing(false);
    Q_EMIT keySequenceChanged(sequence);
}

void ShortcutCaptureButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    // Focus moving away ends the capture and keeps the old sequence.
    if (m_capturing)
        setCapturing(false);
}
