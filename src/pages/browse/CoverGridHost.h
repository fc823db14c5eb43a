#pragma once

#include <QWidget>

#include <functional>

// The widget inside the search page's playlist scroll area that holds the
// card grid; it calls `relayout` after every resize so the page can choose a
// new column count without rebuilding the cards.
class CoverGridHost : public QWidget
{
    Q_OBJECT
public:
    explicit CoverGridHost(QWidget* parent = nullptr);

    std::function<void()> relayout;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
