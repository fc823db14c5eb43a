#pragma once

#include <QLabel>

// A cover picture with rounded corners, scaled to cover the label; without a
// picture, the window colour in the same rounded shape. A picture that is
// already the label's size (device-independent pixels) is drawn unscaled.
class RoundCoverLabel : public QLabel
{
    Q_OBJECT
public:
    explicit RoundCoverLabel(int radius, QWidget* parent = nullptr);

    int radius() const { return m_radius; }
    // QLabel's, then a repaint.
    void setPixmap(const QPixmap& pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
};
