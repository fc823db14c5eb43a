#pragma once

#include "account/MusicSourceVerifier.h"

#include <QObject>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SettingsKit;

// The music-source block of the General card: a caption and hint, the
// address field with the verify and reset buttons, and the status line. The
// verification itself, its steps, time-outs and background re-checks, is the
// MusicSourceVerifier this block owns; the block shows what it reports.
class MusicSourceSection : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSwitchedToastMs = 3500;
    static constexpr int kComplianceToastMs = 6000;

    // `network` sends the verifier's requests (not owned); toasts go to
    // `page`'s window.
    MusicSourceSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QNetworkAccessManager* network,
                       QWidget* page, QObject* owner = nullptr);

    // The verify button: checks the field's address, or with `backgroundCheck`
    // the source in use.
    void verifyMusicSource(bool backgroundCheck);
    void applyMusicSource(const QString& address, bool announce);
    void scheduleMusicSourceComplianceCheck(bool soon);
    bool isBusy() const { return m_verifier->isBusy(); }

    // Button texts and the status line, as they were, in the current language.
    void retranslate();

    MusicSourceVerifier* verifier() const { return m_verifier; }
    QLineEdit* addressField() const { return m_field; }
    QPushButton* verifyButton() const { return m_verify; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* statusLine() const { return m_status; }

private:
    void setMusicSourceBusy(bool busy);
    void showStatus(MusicSourceVerifier::Status status, const QString& address);
    void updateResetButton();

    MusicSourceVerifier* m_verifier;
    QWidget* m_page;
    QLineEdit* m_field = nullptr;
    QPushButton* m_verify = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_status = nullptr;
    bool m_fieldHadFocus = false; // when the running verification started
};
