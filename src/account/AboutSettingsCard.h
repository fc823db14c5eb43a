#pragma once

#include <QObject>
#include <QUrl>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SettingsKit;

// The About tab's card: the program version and the system, links to the
// source repository and the API documentation, the two legal documents and
// the update check button.
class AboutSettingsCard : public QObject
{
    Q_OBJECT
public:
    AboutSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // The program's source repository and its API documentation on GitHub.
    static QUrl repositoryUrl();
    static QUrl apiDocsUrl();

    void retranslate();

    QLabel* versionLabel() const { return m_version; }
    QLabel* systemLabel() const { return m_system; }
    QPushButton* repositoryButton() const { return m_repository; }
    QPushButton* apiDocsButton() const { return m_apiDocs; }
    QPushButton* agreementButton() const { return m_agreement; }
    QPushButton* privacyButton() const { return m_privacy; }
    QPushButton* updateButton() const { return m_update; }

Q_SIGNALS:
    void checkForUpdatesRequested();

private:
    QLabel* m_version = nullptr;
    QLabel* m_system = nullptr;
    QPushButton* m_repository = nullptr;
    QPushButton* m_apiDocs = nullptr;
    QPushButton* m_agreement = nullptr;
    QPushButton* m_privacy = nullptr;
    QPushButton* m_update = nullptr;
};
