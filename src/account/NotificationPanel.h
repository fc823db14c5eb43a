#pragma once

#include <QVariantMap>
#include <QWidget>

class ApiClient;

// The notification drawer at the right edge of its host. This build keeps the
// drawer's open state, placement and signals without its messages.
class NotificationPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 380;

    NotificationPanel(ApiClient* apiClient, QWidget* parent);

    void retranslate();
    void openDrawer();
    void closeDrawer();
    void syncToHost();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void hideRequested();
    void messageActivated(const QVariantMap& message);
    void drawerClosed();

private:
    bool m_open = false;
};
