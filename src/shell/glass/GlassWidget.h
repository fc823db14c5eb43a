#pragma once

#include <QColor>
#include <QWidget>

class GlassPlate;

// A container with a glass body under a transparent content area: the player
// bar, settings cards and dialog panels. With backdrop capture on, the body
// shows the window's frosted backdrop and turns liquid with the appearance
// setting. Callers put their layout on contentWidget().
class GlassWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GlassWidget(QWidget* parent = nullptr);
    ~GlassWidget() override;

    double opacity() const { return m_opacity; }
    QColor baseColor() const { return m_baseColor; }
    QColor borderColor() const { return m_borderColor; }
    int borderRadius() const { return m_borderRadius; }
    bool backdropCaptureEnabled() const { return m_backdropCapture; }

    // Clamped to 0..1.
    void setOpacity(double opacity);
    void setBaseColor(const QColor& color);
    void setBorderColor(const QColor& color);
    // Values below 1 are stored as 0.
    void setBorderRadius(int radius);
    void setBackdropCaptureEnabled(bool enabled);
    // Repaints after the window background changed.
    void refreshBackdrop();

    QWidget* contentWidget() const { return m_content; }
    GlassPlate* plate() const { return m_plate; }

private:
    void repaintAll();

    double m_opacity = 0.65;
    QColor m_baseColor = QColor(26, 26, 46);
    QColor m_borderColor = QColor(255, 183, 197, 70);
    int m_borderRadius = 16;
    bool m_backdropCapture = false;
    GlassPlate* m_plate = nullptr;
    QWidget* m_content = nullptr;
};
