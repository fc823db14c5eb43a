#pragma once

#include <QPushButton>

class QGraphicsDropShadowEffect;
class QPropertyAnimation;

// The membership pill of the title bar: a small "VIP" button, gold with a
// pulsing glow while the membership is active, grey and flat otherwise. Its
// look does not depend on the dark or light mode.
class VipPillButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VipPillButton(QWidget* parent = nullptr);

    void setVipActive(bool active);
    bool isVipActive() const { return m_active; }

    void applyStyle();
    void updateGlowAnimation();

    QGraphicsDropShadowEffect* glow() const { return m_glow; }
    QPropertyAnimation* glowAnimation() const { return m_glowAnimation; }

private:
    bool m_active = false;
    QGraphicsDropShadowEffect* m_glow = nullptr;
    QPropertyAnimation* m_glowAnimation = nullptr;
};
