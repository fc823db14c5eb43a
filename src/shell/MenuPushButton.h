#pragma once

#include <QPushButton>

// A push button carrying a menu whose label keeps the style sheet's padding.
// Qt 6.4's style sheet style draws the left-aligned label of a button with a
// menu at the button's very edge, ignoring its padding and border; this
// button has its face drawn as a plain button's (so padding, hover colours
// and the rest of the sheet apply) and draws the menu arrow itself, at the
// right centre `arrowInset` pixels from the edge. With a Qt that pads such
// labels, a plain QPushButton can take its place.
class MenuPushButton : public QPushButton
{
public:
    MenuPushButton(const QString& text, QWidget* parent, int arrowInset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_arrowInset;
};
