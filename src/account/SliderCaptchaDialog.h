#pragma once

#include "account/AuthCardDialog.h"

#include <QPointer>
#include <QVariantMap>

class ApiClient;
class CaptchaSliderRail;
class QLabel;
class QPixmap;
class QPushButton;

// The slider captcha: the service's puzzle picture with its piece, the rail
// that moves the piece, and the answer (the offset and the drag's time
// trace) sent back for a pass token. Accepted once the service accepts; the
// pass token stays with the dialog. The service client belongs to the caller.
class SliderCaptchaDialog : public AuthCardDialog
{
    Q_OBJECT
public:
    explicit SliderCaptchaDialog(ApiClient* client, QWidget* parent = nullptr);

    static constexpr int kWidth = 420;
    static constexpr int kMinHeight = 480;
    // Larger challenge sizes are refused as an image error.
    static constexpr int kMaxChallengeSide = 1000;

    QString passToken() const { return m_passToken; }
    QString challengeToken() const { return m_challengeToken; }
    CaptchaSliderRail* rail() const { return m_rail; }

    void loadChallenge();
    void applyChallenge(const QVariantMap& challenge);
    static bool decodeDataUrlToPixmap(const QString& dataUrl, QPixmap* picture);

private:
    void setupUi();
    void applyDialogTheme();
    void updateDialogSize();
    void syncPieceToSlider(int offset);
    void onSliderReleased();
    void setBusy(bool busy);
    void showImageError();

    QPointer<ApiClient> m_api;
    QString m_challengeToken;
    QString m_passToken;
    int m_bgWidth = 300;
    int m_bgHeight = 180;
    int m_pieceTop = 0;
    int m_pieceWidth = 52;
    int m_pieceHeight = 52;
    bool m_busy = false;

    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_stage = nullptr;
    QLabel* m_background = nullptr;
    QLabel* m_piece = nullptr;
    CaptchaSliderRail* m_rail = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
};
