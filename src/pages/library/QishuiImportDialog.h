#pragma once

#include "pages/library/ExternalImportDialog.h"

// Imports a Qishui Music playlist: a bare id, a link carrying the id, or a
// short share link on one of the service's hosts (sent whole).
class QishuiImportDialog : public ExternalImportDialog
{
    Q_OBJECT
public:
    explicit QishuiImportDialog(ApiClient* api, QWidget* parent = nullptr);
    // The service's own domain and its two share hosts, as one pattern.
    static constexpr const char* kHostPattern = "qishui\\.com|qishui\\.douyin\\.com|music\\.douyin\\.com";
    // Longer input is refused before any rule looks at it.
    static constexpr int kMaxInputLength = 2048;

    QString parseInput(const QString& input) const override;

protected:
    void fetchPlaylist(const QString& id, FetchCallback callback) override;
};
