#pragma once

#include <QWidget>

class ApiClient;

// The membership page with the prices and payment. This build keeps the
// page's signal and entry points without its content.
class VipPage : public QWidget
{
    Q_OBJECT
public:
    VipPage(ApiClient* apiClient, QWidget* parent);

    void refresh();
    void retranslate();

Q_SIGNALS:
    void loginRequested();
};
