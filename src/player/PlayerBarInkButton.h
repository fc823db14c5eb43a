#pragma once

#include <QColor>
#include <QPushButton>

class QEnterEvent;
class QPainter;

// Every icon button of the bar: no icon of its own, it paints a named glyph
// chosen by the dynamic properties the bar writes ("pbInk" and friends), a
// loading spinner instead when "pbLoading" is set, and the heart's count.
class PlayerBarInkButton : public QPushButton
{
public:
    explicit PlayerBarInkButton(QWidget* parent);

    // The colour of a glyph at rest in the dark or the light look.
    static QColor normalInk(bool dark);
    // A switched-off glyph: fainter, still seen (3:1) on the bar.
    static QColor disabledInk(bool dark);
    // The colour of a glyph under the pointer or switched on (in a room,
    // desktop lyrics shown).
    static QColor activeInk(bool dark);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void paintSpinner(QPainter& painter, bool dark);
    void paintBadge(QPainter& painter);
};
