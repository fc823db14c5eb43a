#pragma once

#include <QDialog>

class ApiClient;
class PlayerEngine;

// The modeless stem mixer dialog: vocals and accompaniment of the current
// track mixed live. This build keeps its construction and stored preference.
class StemMixerDialog : public QDialog
{
    Q_OBJECT
public:
    StemMixerDialog(ApiClient* apiClient, PlayerEngine* engine, QWidget* parent);

    // The setting "stem/enabled", default false.
    static bool enabledPreference();
};
