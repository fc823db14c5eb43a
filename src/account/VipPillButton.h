#pragma once

#include <QPushButton>

// The membership pill of the title bar: a small "VIP" button whose look
// follows the member state through the dynamic property "vipActive", which
// the application style sheet keys on.
class VipPillButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VipPillButton(QWidget* parent = nullptr);

    void setVipActive(bool active);
    bool isVipActive() const { return m_active; }

private:
    bool m_active = false;
};
