#pragma once

#include <QWidget>

class ShellBackdropBuilder;

// The bottom-most widget of the main window's central widget: paints the
// window background that the builder keeps. Transparent for the mouse.
class AppShellBackdrop : public QWidget
{
    Q_OBJECT
public:
    explicit AppShellBackdrop(QWidget* parent);

    void setBuilder(ShellBackdropBuilder* builder) { m_builder = builder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellBackdropBuilder* m_builder = nullptr;
};
