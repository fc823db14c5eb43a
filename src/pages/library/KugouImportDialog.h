#pragma once

#include "pages/library/ExternalImportDialog.h"

// Imports a Kugou playlist: a bare id, a collection or gcid code, or any
// link on the Kugou web site (sent whole; the service resolves it).
class KugouImportDialog : public ExternalImportDialog
{
    Q_OBJECT
public:
    explicit KugouImportDialog(ApiClient* api, QWidget* parent = nullptr);
    // The Kugou web site's domain, as a pattern (dot escaped).
    static constexpr const char* kWebDomainPattern = "kugou\\.com";

    QString parseInput(const QString& input) const override;

protected:
    void fetchPlaylist(const QString& id, FetchCallback callback) override;
};
