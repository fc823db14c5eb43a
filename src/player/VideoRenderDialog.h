#pragma once

#include <QDialog>
#include <QString>

class ApiClient;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// The small modal dialog that sets up a share-video render of a track: where
// the clip starts and, for a member, whether it carries the watermark. A
// member renders the whole track (start fixed at 0, watermark optional);
// anyone else gets a 30-second clip from a chosen start, always watermarked.
// The stored membership applies at once; the service's current answer, asked
// for on opening, applies again while the dialog is open. The title and artist
// are shown as plain text. GUI thread only.
class VideoRenderDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kFreeClipSec = 30;

    VideoRenderDialog(ApiClient* api, int musicId, const QString& title, const QString& artist, int durationSec,
                      QWidget* parent);

    double startSec() const;
    bool watermarked() const;
    void refreshRangeLabel();
    void syncVipAndApply();

    // "m:ss" of a number of seconds (negative counts as 0).
    static QString formatTime(int seconds);

    int musicId() const { return m_musicId; }
    bool isMember() const { return m_isMember; }
    int clipSec() const { return m_clipSec; }

    void done(int result) override;

private:
    void applyMembership(bool member);

    ApiClient* m_apiClient = nullptr;
    int m_musicId = 0;
    QString m_title;
    QString m_artist;
    int m_durationSec = 1;
    bool m_isMember = false;
    int m_clipSec = kFreeClipSec;
    bool m_closed = false;

    QLabel* m_hintLabel = nullptr;
    QLabel* m_rangeLabel = nullptr;
    QSlider* m_startSlider = nullptr;
    QCheckBox* m_watermarkBox = nullptr;
    QPushButton* m_submitButton = nullptr;
};
