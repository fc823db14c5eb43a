#include "account/VipPage.h"

VipPage::VipPage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vipPage"));
}

void VipPage::refresh() {}
void VipPage::retranslate() {}
