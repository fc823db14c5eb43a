#pragma once

#include <QStackedWidget>

// The stack of the settings page's cards. A plain stacked widget is as tall as
// its tallest page (word-wrapped texts make every card ask for its height at
// the given width); this one asks only the card it shows, so a short card is
// not stretched to the longest one.
class SettingsStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit SettingsStack(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shown card's height at `width`, or its size hint's height.
    int shownHeight(int width) const;
};
