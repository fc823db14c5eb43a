#include "pages/browse/HomePage.h"

HomePage::HomePage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homePage"));
}

void HomePage::retranslate() {}
