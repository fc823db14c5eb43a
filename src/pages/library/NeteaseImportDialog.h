#pragma once

#include "pages/library/ExternalImportDialog.h"

// Imports a NetEase Cloud Music playlist: a bare id, or a share link or page
// address that carries it.
class NeteaseImportDialog : public ExternalImportDialog
{
    Q_OBJECT
public:
    explicit NeteaseImportDialog(ApiClient* api, QWidget* parent = nullptr);

    QString parseInput(const QString& input) const override;

protected:
    void fetchPlaylist(const QString& id, FetchCallback callback) override;
};
