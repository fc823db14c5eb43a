/*
 * Lets the user edit the local MCP server's settings and shows that server's state. The
 * constructor loads the stored values into the controls before it connects any signal, so loading
 * saves nothing. Later edits end in persistMcpSettings, which writes all four keys and emits
 * settingsChanged; the card never starts or stops the server itself. The status line is worked out
 * afresh from the enable switch and the attached server, and the copy button builds its JSON from
 * what the fields hold at that moment.
 */
#include "account/McpSettingsCard.h"

#include "account/SettingsKit.h"
#include "app/AppSettings.h"
#include "app/SafeFile.h"
#include "assistant/McpServer.h"
#include "assistant/McpToolRegistry.h"
#include "shell/Toast.h"
#include "shell/ToggleSwitch.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Used for both loading and saving, so a renamed key leaves the value already stored under the old
// name unread.
const QString kEnabledKey = QStringLiteral("mcp/enabled");
const QString kPortKey = QStringLiteral("mcp/port");
const QString kTokenKey = QStringLiteral("mcp/token");
const QString kAllowRemoteKey = QStringLiteral("mcp/allowRemote");

QLabel* wrappedCaption(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("settingsLabel"));
    label->setWordWrap(true);
    return label;
}

QHBoxLayout* row(QVBoxLayout* layout)
{
    auto* h = new QHBoxLayout();
    h->setSpacing(12);
    layout->addLayout(h);
    return h;
}

} // namespace

McpSettingsCard::McpSettingsCard(SettingsKit*, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
{
    const QSettings settings;
    const QString storedToken = settings.value(kTokenKey).toString().trimmed();

    m_title = new QLabel(parent);
    m_title->setObjectName(QStringLiteral("settingsLabel"));
    layout->addWidget(m_title);

    QHBoxLayout* enableRow = row(layout);
    m_enableCaption = wrappedCaption(parent);
    m_enable = new ToggleSwitch(parent);
    m_enable->setChecked(settings.value(kEnabledKey, false).toBool());
    enableRow->addWidget(m_enableCaption, 1);
    enableRow->addWidget(m_enable, 0, Qt::AlignRight);

    QHBoxLayout* portRow = row(layout);
    m_portCaption = wrappedCaption(parent);
    m_port = new QLineEdit(parent);
    m_port->setObjectName(QStringLiteral("settingsInput"));
    m_port->setFixedSize(120, 34);
    // The validator only marks text as acceptable or not; a half-typed port can still stand in the
    // field, which is why effectivePort checks hasAcceptableInput. The field owns the validator.
    m_port->setValidator(new QIntValidator(kMinPort, kMaxPort, m_port));
    m_port->setText(QString::number(storedPort()));
    portRow->addWidget(m_portCaption, 1);
    portRow->addWidget(m_port, 0, Qt::AlignRight);

    QHBoxLayout* tokenRow = row(layout);
    m_tokenCaption = wrappedCaption(parent);
    m_token = new QLineEdit(parent);
    m_token->setObjectName(QStringLiteral("settingsInput"));
    m_token->setFixedHeight(34);
    // Shows the characters while the token is being edited and masks them otherwise.
    m_token->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_token->setText(storedToken);
    m_generate = SettingsKit::createLinkButton(QString(), parent);
    tokenRow->addWidget(m_tokenCaption, 1);
    tokenRow->addWidget(m_token, 1);
    tokenRow->addWidget(m_generate);

    m_allowRemote = new QCheckBox(parent);
    m_allowRemote->setObjectName(QStringLiteral("settingsInfo"));
    // A stored remote flag without a token is shown as off, the same rule that persistMcpSettings
    // applies when saving.
    m_allowRemote->setChecked(settings.value(kAllowRemoteKey, false).toBool() && !storedToken.isEmpty());
    layout->addWidget(m_allowRemote);

    m_status = SettingsKit::createInfoLabel(parent);
    // The text can include the server's error string, which must appear literally and not be read
    // as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    QHBoxLayout* buttons = row(layout);
    m_apply = new QPushButton(parent);
    m_apply->setObjectName(QStringLiteral("settingsPrimaryBtn"));
    m_apply->setCursor(Qt::PointingHandCursor);
    m_apply->setFixedHeight(36);
    m_copy = SettingsKit::createLinkButton(QString(), parent);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);

    m_feedback = SettingsKit::createInfoLabel(parent);
    layout->addWidget(m_feedback);
    m_hint = SettingsKit::createInfoLabel(parent);
    layout->addWidget(m_hint);
    layout->addStretch(1);

    m_feedbackTimer = new QTimer(this);
    m_feedbackTimer->setSingleShot(true);
    m_feedbackTimer->setTimerType(Qt::CoarseTimer);
    m_feedbackTimer->setInterval(3000);
    connect(m_feedbackTimer, &QTimer::timeout, m_feedback, &QLabel::clear);

    // Saves first, so that a directly connected listener of settingsChanged has already acted when
    // the status is read. The refresh is needed even if the server reports no change, because the
    // status also depends on the switch.
    connect(m_enable, &ToggleSwitch::toggled, this, [this] {
        persistMcpSettings();
        refreshMcpStatus();
    });
    connect(m_port, &QLineEdit::editingFinished, this, &McpSettingsCard::persistMcpSettings);
    connect(m_token, &QLineEdit::editingFinished, this, &McpSettingsCard::tokenEdited);
    connect(m_generate, &QPushButton::clicked, this, &McpSettingsCard::generateToken);
    connect(m_allowRemote, &QCheckBox::toggled, this, &McpSettingsCard::allowRemoteToggled);
    connect(m_apply, &QPushButton::clicked, this, &McpSettingsCard::persistMcpSettings);
    connect(m_copy, &QPushButton::clicked, this, &McpSettingsCard::copyMcpClientConfig);

    // The captions, buttons and placeholder were created without text and get it here. The call
    // also sets the first status, which reads as stopped because no server is attached yet.
    retranslate();
}

void McpSettingsCard::attachMcpServer(McpServer* server)
{
    // Drops the earlier server's signals, so it no longer refreshes this card and attaching the
    // same one twice does not connect it twice. The QPointer is null if that server has been
    // destroyed meanwhile.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    if (server)
        connect(server, &McpServer::runningChanged, this, &McpSettingsCard::refreshMcpStatus);
    refreshMcpStatus();
}

McpServer* McpSettingsCard::server() const
{
    return m_server;
}

// A missing value and one that is not a number both give 7788.
int McpSettingsCard::storedPort() const
{
    bool ok = false;
    const int port = QSettings().value(kPortKey, kDefaultPort).toInt(&ok);
    return ok ? port : kDefaultPort;
}

// With 7788 stored, a field reading 80 is below the minimum of 1024 and so yields 7788, while 9000
// is taken as typed.
int McpSettingsCard::effectivePort() const
{
    return m_port->hasAcceptableInput() ? m_port->text().toInt() : storedPort();
}

QString McpSettingsCard::trimmedToken() const
{
    return m_token->text().trimmed();
}

void McpSettingsCard::persistMcpSettings()
{
    // Settled before anything is written, so the field and the stored key end up with the same
    // number. Calling setText does not emit editingFinished, so correcting the field does not
    // start a second save.
    const int port = effectivePort();
    if (!m_port->hasAcceptableInput())
        m_port->setText(QString::number(port));
    const QString token = trimmedToken();

    AppSettings settings;
    // The token must never land in a file others can read: the file is made
    // private before the write, and later saves replace it with its mode kept.
    if (!SafeFile::ensurePrivateFile(settings.fileName()))
        qWarning("[Settings] cannot make the settings file private");
    settings.setValue(kEnabledKey, m_enable->isChecked());
    settings.setValue(kPortKey, port);
    settings.setValue(kTokenKey, token);
    // Tests the token again, whichever control led here, since the field may be empty while the
    // box is still ticked.
    settings.setValue(kAllowRemoteKey, m_allowRemote->isChecked() && !token.isEmpty());
    // Writes the file now instead of when the object is destroyed, so the mode is applied to the
    // file as saved. The signal comes last, so listeners that read the settings find the new
    // values. It is emitted on each call, even if no value differs.
    settings.sync();
    SafeFile::ensurePrivateFile(settings.fileName());
    Q_EMIT settingsChanged();
}

void McpSettingsCard::refreshMcpStatus()
{
    // The switch outranks the server: when it is off the line says stopped, even if the server
    // still holds an error. An enabled card with no server, or with one that is neither running
    // nor in error, says stopped too.
    QString text;
    if (m_enable->isChecked() && m_server && m_server->isRunning()) {
        text = SettingsKit::text("mcpStatusRunning").arg(m_server->endpointUrl());
    } else if (m_enable->isChecked() && m_server && !m_server->errorString().isEmpty()) {
        text = SettingsKit::text("mcpStatusError").arg(m_server->errorString());
    } else {
        text = SettingsKit::text("mcpStatusStopped");
    }
    m_status->setText(text);
}

QByteArray McpSettingsCard::clientConfig(int port, const QString& token)
{
    // Built from the inside out, because insert stores a copy and later changes to the inner
    // object would be lost. Without a token the headers object is left out entirely, not written
    // with an empty bearer value.
    QJsonObject server;
    server.insert(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
    if (!token.isEmpty()) {
        QJsonObject headers;
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
        server.insert(QStringLiteral("headers"), headers);
    }
    QJsonObject servers;
    servers.insert(QStringLiteral("vezorivev"), server);
    QJsonObject root;
    root.insert(QStringLiteral("mcpServers"), servers);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void McpSettingsCard::copyMcpClientConfig()
{
    // Takes the token from the field as well, so the copied text can be ahead of the stored
    // settings.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromUtf8(clientConfig(effectivePort(), trimmedToken())));
    m_feedback->setText(SettingsKit::text("mcpCopied"));
    // Starting a running timer begins its interval again, so a second copy keeps the message for
    // the full time.
    m_feedbackTimer->start();
}

void McpSettingsCard::setCopyFeedbackMs(int ms)
{
    m_feedbackTimer->setInterval(ms);
}

void McpSettingsCard::allowRemoteToggled(bool on)
{
    if (on && trimmedToken().isEmpty()) {
        {
            // Unticking with signals on would call this slot again with false and save. Blocked,
            // the refused click leaves the settings untouched and emits nothing.
            const QSignalBlocker block(m_allowRemote);
            m_allowRemote->setChecked(false);
        }
        Toast::show(m_allowRemote, SettingsKit::text("mcpAllowRemoteNeedsToken"), Toast::Error, kToastMs);
        return;
    }
    persistMcpSettings();
}

void McpSettingsCard::tokenEdited()
{
    // Clearing the token also withdraws remote access. The box is changed silently so that the
    // edit leads to one save, not two.
    if (trimmedToken().isEmpty() && m_allowRemote->isChecked()) {
        const QSignalBlocker block(m_allowRemote);
        m_allowRemote->setChecked(false);
    }
    persistMcpSettings();
}

void McpSettingsCard::generateToken()
{
    // Replaces any token already there, so a client configuration copied earlier still carries the
    // old one. Setting the text from code does not emit editingFinished, hence the explicit save.
    m_token->setText(QUuid::createUuid().toString(QUuid::WithoutBraces));
    persistMcpSettings();
}

void McpSettingsCard::retranslate()
{
    m_title->setText(SettingsKit::text("mcpSectionTitle"));
    m_enableCaption->setText(SettingsKit::text("mcpEnable"));
    m_portCaption->setText(SettingsKit::text("mcpPort"));
    m_tokenCaption->setText(SettingsKit::text("mcpToken"));
    m_token->setPlaceholderText(SettingsKit::text("mcpTokenPlaceholder"));
    m_generate->setText(SettingsKit::text("mcpGenerate"));
    m_allowRemote->setText(SettingsKit::text("mcpAllowRemote"));
    m_apply->setText(SettingsKit::text("mcpApply"));
    m_copy->setText(SettingsKit::text("mcpCopyConfig"));
    // The number of tools is the catalogue's own.
    m_hint->setText(SettingsKit::text("mcpHint").arg(McpToolRegistry::rows().size()));
    refreshMcpStatus();
}
