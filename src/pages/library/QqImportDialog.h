#pragma once

#include "pages/library/ExternalImportDialog.h"

// Imports a QQ Music playlist: a bare id, or a link whose query carries "id=".
class QqImportDialog : public ExternalImportDialog
{
    Q_OBJECT
public:
    explicit QqImportDialog(ApiClient* api, QWidget* parent = nullptr);

    QString parseInput(const QString& input) const override;

protected:
    void fetchPlaylist(const QString& id, FetchCallback callback) override;
};
