#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class McpServer;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;
class SettingsKit;
class ToggleSwitch;

// The assistant server tab's card: on/off, port, access token and remote
// access of the local MCP server, stored under "mcp/" and announced with
// settingsChanged() so that the window restarts the server; a status line,
// and the client configuration for an assistant on the clipboard.
//
// The settings file holds the token, so it is kept readable by its user only.
// Remote access is never stored without a token.
class McpSettingsCard : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 7788;
    static constexpr int kMinPort = 1024;
    static constexpr int kMaxPort = 65535;
    static constexpr int kToastMs = 3000;

    McpSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // Watches `server` for the status line; null detaches.
    void attachMcpServer(McpServer* server);
    McpServer* server() const;

    // Writes the four keys from the controls and emits settingsChanged(). A
    // port field without a whole port keeps the stored port and shows it again.
    void persistMcpSettings();
    void refreshMcpStatus();
    // The client configuration for the port in the field (the stored port
    // while the field holds no whole port) onto the clipboard.
    void copyMcpClientConfig();
    // The indented JSON of the client configuration.
    static QByteArray clientConfig(int port, const QString& token);
    void retranslate();

    // How long the copy feedback stays.
    void setCopyFeedbackMs(int ms);

    ToggleSwitch* enableToggle() const { return m_enable; }
    QLineEdit* portEdit() const { return m_port; }
    QLineEdit* tokenEdit() const { return m_token; }
    QPushButton* generateButton() const { return m_generate; }
    QCheckBox* allowRemoteBox() const { return m_allowRemote; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* copyFeedback() const { return m_feedback; }
    QLabel* hintLabel() const { return m_hint; }

Q_SIGNALS:
    void settingsChanged();

private:
    int storedPort() const;
    // The port in the field when it holds a whole port, else the stored one.
    int effectivePort() const;
    QString trimmedToken() const;
    void allowRemoteToggled(bool on);
    void tokenEdited();
    void generateToken();

    QPointer<McpServer> m_server;
    QLabel* m_title = nullptr;
    QLabel* m_enableCaption = nullptr;
    ToggleSwitch* m_enable = nullptr;
    QLabel* m_portCaption = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_tokenCaption = nullptr;
    QLineEdit* m_token = nullptr;
    QPushButton* m_generate = nullptr;
    QCheckBox* m_allowRemote = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_copy = nullptr;
    QLabel* m_feedback = nullptr;
    QLabel* m_hint = nullptr;
    QTimer* m_feedbackTimer = nullptr;
};
