#include "player/StemMixerDialog.h"

#include <QSettings>

StemMixerDialog::StemMixerDialog(ApiClient*, PlayerEngine*, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("stemMixerDialog"));
}

bool StemMixerDialog::enabledPreference()
{
    return QSettings().value(QStringLiteral("stem/enabled"), false).toBool();
}
