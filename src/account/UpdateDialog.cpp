/*
 * Builds the modal update window and moves it from offer to download to finished or failed. One
 * button carries the main action, and its click handler is replaced as the state changes, so at
 * each moment it does what its caption says. The dialog only asks for a download by signal;
 * progress, success, failure and the changelog come back through its public slots. Colours are
 * worked out apart from the layout, so a theme change restyles the widgets in place, and the
 * status line's error flag is kept as a member to survive that.
 */
#include "account/UpdateDialog.h"

#include "account/AurUpdate.h"
#include "account/ChangelogView.h"
#include "account/ExternalBrowser.h"
#include "app/AuthDialogPalette.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The colours of the dialog in one look. The dark look keeps its deep glass;
// the light one takes the card colours the other dialogs use. Errors take the
// card dialogs' error colour of the look, which reads on either card.
struct UpdateLook
{
    QString background;
    QString border;
    QString title;
    QString secondary;
    // Colours the line that names the new version.
    QString offered;
    QString error;
    // Fill of the changelog area; its frame is the next field, which also serves as the track of
    // the progress bar.
    QString well;
    QString wellBorder;
    QString changelogText;
    QString laterBackground;
    QString laterHover;
    QString laterText;
    QString laterBorder;
};

// Both returns fill the struct by position. Since all its fields are strings, a value added or
// moved out of step with the field order still compiles and just colours the wrong part.
UpdateLook updateLook(bool dark)
{
    if (dark) {
        return {QStringLiteral("rgba(30, 30, 50, 0.98)"), QStringLiteral("rgba(255, 255, 255, 0.1)"),
                QStringLiteral("white"), QStringLiteral("rgba(255, 255, 255, 0.6)"), QString(ThemePalette::kHighlight),
                AuthDialogPalette::dark().error, QStringLiteral("rgba(255, 255, 255, 0.06)"),
                QStringLiteral("rgba(255, 255, 255, 0.10)"), QStringLiteral("rgba(255, 255, 255, 0.88)"),
                QStringLiteral("rgba(255, 255, 255, 0.1)"), QStringLiteral("rgba(255, 255, 255, 0.15)"),
                QStringLiteral("rgba(255, 255, 255, 0.9)"), QStringLiteral("rgba(255, 255, 255, 0.2)")};
    }
    const AuthDialogPalette card = AuthDialogPalette::light();
    // The light look has fewer distinct colours than fields: the card's border colour frames the
    // card, the changelog and the later button, and is also that button's hover fill.
    return {card.cardBackground, card.border, card.text, card.secondaryText, card.accent, card.error,
            QString(ThemePalette::secondaryButton(false)), card.border, card.text,
            QString(ThemePalette::secondaryButton(false)), card.border, card.text, card.border};
}

// Asked anew on each use rather than stored, so a style built after a theme change gets the new
// look.
bool darkLook()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

QString statusStyle(bool error)
{
    const UpdateLook look = updateLook(darkLook());
    return QStringLiteral("QLabel#updateStatus { font-size: 13px; color: %1; }").arg(error ? look.error : look.secondary);
}

} // namespace

// The default revealer and opener are set in the initialiser list because setupUi() already hands
// m_opener to the changelog view and reads m_kind to choose the hint.
UpdateDialog::UpdateDialog(const QString& currentVersion, const QString& newVersion, const QString& downloadUrl,
                           UpdateInstallKind kind, QWidget* parent)
    : QDialog(parent)
    , m_currentVersion(currentVersion)
    , m_newVersion(newVersion)
    , m_downloadUrl(downloadUrl)
    , m_kind(kind)
    , m_revealer(&UpdateDialog::revealInFolder)
    , m_opener(&ExternalBrowser::openWebUrl)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setModal(true);
    setFixedSize(540, 540);
    setupUi();
}

void UpdateDialog::setUrlOpener(std::function<bool(const QUrl&)> opener)
{
    // Copy first, move second: after the move the parameter no longer holds a usable opener. The
    // button and the changelog links must both get the new one.
    m_opener = opener;
    m_changelog->setLinkOpener(std::move(opener));
}

void UpdateDialog::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* background = new QWidget(this);
    // The object names set in this method are the selectors of the style sheets in applyLook() and
    // statusStyle(); renaming one here without the other loses its styling.
    background->setObjectName(QStringLiteral("updateDialogBg"));
    // Lets the plain widget paint the background that its style sheet gives it.
    background->setAttribute(Qt::WA_StyledBackground);
    m_background = background;
    root->addWidget(background);
    WindowTranslucency::apply(this, background, 16);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(32, 32, 32, 24);
    // Related rows sit in groups of their own (the two versions, the
    // changelog under its title, the progress over its status); the groups
    // keep a wider gap, so that all of them fit the fixed height in every
    // state without being pressed onto each other.
    layout->setSpacing(16);

    m_titleLabel = new QLabel(I18n::text("newVersionAvailable"), background);
    m_titleLabel->setObjectName(QStringLiteral("updateTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);

    auto* versions = new QWidget(background);
    auto* versionLayout = new QVBoxLayout(versions);
    // The version lines start where the changelog's title does.
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->setSpacing(6);
    m_currentLabel = new QLabel(QStringLiteral("%1: %2").arg(I18n::text("currentVersion"), m_currentVersion), versions);
    m_currentLabel->setObjectName(QStringLiteral("currentVer"));
    // Plain text keeps a version string that contains markup characters from being rendered as
    // rich text.
    m_currentLabel->setTextFormat(Qt::PlainText);
    m_newLabel = new QLabel(QStringLiteral("%1: %2").arg(I18n::text("newVersion"), m_newVersion), versions);
    m_newLabel->setObjectName(QStringLiteral("newVer"));
    m_newLabel->setTextFormat(Qt::PlainText);
    versionLayout->addWidget(m_currentLabel);
    versionLayout->addWidget(m_newLabel);
    layout->addWidget(versions);

    m_changelogTitle = new QLabel(I18n::text("changelog"), background);
    m_changelogTitle->setObjectName(QStringLiteral("updateChangelogTitle"));
    auto* changelogBlock = new QVBoxLayout;
    changelogBlock->setContentsMargins(0, 0, 0, 0);
    changelogBlock->setSpacing(8);
    changelogBlock->addWidget(m_changelogTitle);

    m_changelog = new ChangelogView(background);
    m_changelog->setObjectName(QStringLiteral("updateChangelog"));
    m_changelog->setMinimumHeight(kChangelogMinHeight);
    m_changelog->setPlainText(I18n::text("changelogLoading"));
    m_changelog->setLinkOpener(m_opener);
    // A changelog link that cannot be opened is reported on the same status line as a failed
    // button action.
    connect(m_changelog, &ChangelogView::linkOpenFailed, this, [this] { showActionFailed(); });
    changelogBlock->addWidget(m_changelog, 1);
    // The stretch gives the changelog the spare height. While the progress bar and status are
    // hidden they take no room; once shown, the changelog gives way, down to its minimum height.
    layout->addLayout(changelogBlock, 1);

    auto* progressBlock = new QVBoxLayout;
    progressBlock->setContentsMargins(0, 0, 0, 0);
    progressBlock->setSpacing(8);

    m_progress = new QProgressBar(background);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setFixedHeight(8);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->hide();
    progressBlock->addWidget(m_progress);

    m_status = new QLabel(background);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setTextFormat(Qt::PlainText);
    // A failure is a sentence or two: it wraps inside the dialog.
    m_status->setWordWrap(true);
    m_status->hide();
    progressBlock->addWidget(m_status);
    layout->addLayout(progressBlock);
    layout->addStretch(0);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_laterButton = new QPushButton(I18n::text("remindLater"), background);
    m_laterButton->setCursor(Qt::PointingHandCursor);
    m_laterButton->setFixedHeight(40);
    m_updateButton = new QPushButton(I18n::text("updateNow"), background);
    m_updateButton->setCursor(Qt::PointingHandCursor);
    m_updateButton->setFixedHeight(40);
    m_updateButton->setStyleSheet(QStringLiteral(
        "QPushButton {   background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #667eea, stop:1 #764ba2);   color: "
        "white;   border: none;   border-radius: 8px;   font-size: 14px; font-weight: 600; }QPushButton:hover { "
        "opacity: 0.9; }"));
    buttons->addWidget(m_laterButton, 1);
    buttons->addWidget(m_updateButton, 1);
    layout->addLayout(buttons);

    // Must come after all widgets are created, since applyLook() uses each of them without a null
    // check.
    applyLook();
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &UpdateDialog::applyLook);

    // Only the web page and AUR kinds start with a hint; for a direct download the status line
    // stays hidden until there is something to report.
    if (m_kind == UpdateInstallKind::OpenWebPage) {
        m_status->setText(I18n::text("updateOpenWebHint"));
        m_status->show();
    } else if (m_kind == UpdateInstallKind::AurHelper) {
        const QString command = aurUpdateCommand();
        // An empty command means no helper to name, so both the hint and the button caption
        // change. The click handler below is the same in either case.
        if (!command.isEmpty()) {
            m_status->setText(I18n::text("updateViaAurHint").arg(command));
        } else {
            m_status->setText(I18n::text("updateViaAurNoHelper"));
            m_updateButton->setText(I18n::text("openAurPage"));
        }
        m_status->show();
    }

    // This handler stays connected in every state. After a finished download only the caption
    // changes, so a click still emits remindLater and closes the dialog.
    connect(m_laterButton, &QPushButton::clicked, this, [this] {
        Q_EMIT remindLater();
        accept();
    });
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        switch (m_kind) {
        case UpdateInstallKind::OpenWebPage: {
            const QUrl url(m_downloadUrl);
            // The address must pass the web check before the opener sees it, and the opener is
            // tested because calling an empty std::function throws. The dialog closes only on
            // success, so the user can read the error and try again.
            if (ExternalBrowser::isWebUrl(url) && m_opener && m_opener(url))
                accept();
            else
                showActionFailed();
            break;
        }
        case UpdateInstallKind::AurHelper:
            launchAurUpdateInTerminal();
            accept();
            break;
        case UpdateInstallKind::DownloadInstaller:
            // The dialog stays open here, unlike in the other cases, to show the progress that the
            // receiver reports back.
            Q_EMIT downloadRequested(m_downloadUrl);
            setupDownloadingUi();
            break;
        }
    });
}

void UpdateDialog::applyLook()
{
    const UpdateLook look = updateLook(darkLook());
    m_background->setStyleSheet(QStringLiteral("QWidget#updateDialogBg { background: %1; border: 1px solid %2; "
                                               "border-radius: 16px; }")
                                    .arg(look.background, look.border));
    m_titleLabel->setStyleSheet(
        QStringLiteral("QLabel#updateTitle { font-size: 20px; font-weight: 700; color: %1; }").arg(look.title));
    m_currentLabel->setStyleSheet(
        QStringLiteral("QLabel#currentVer { font-size: 14px; color: %1; }").arg(look.secondary));
    m_newLabel->setStyleSheet(
        QStringLiteral("QLabel#newVer { font-size: 16px; font-weight: 600; color: %1; }").arg(look.offered));
    m_changelogTitle->setStyleSheet(
        QStringLiteral("QLabel#updateChangelogTitle { font-size: 14px; font-weight: 600; color: %1; }").arg(look.title));
    m_changelog->setStyleSheet(
        QStringLiteral("QTextBrowser#updateChangelog { background: %1; border: 1px solid %2; border-radius: 10px; "
                       "color: %3; padding: 10px; selection-background-color: #667eea; }")
            .arg(look.well, look.wellBorder, look.changelogText));
    m_laterButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "font-size: 14px; } QPushButton:hover { background: %4; }")
            .arg(look.laterBackground, look.laterText, look.laterBorder, look.laterHover));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar#updateProgress { background: %1; border-radius: 4px; }"
                       "QProgressBar::chunk#updateProgress { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                       "stop:0 #667eea, stop:1 #764ba2); border-radius: 4px; }")
            .arg(look.wellBorder));
    // Restyles the status with its remembered flag, so an error shown before a theme change stays
    // in the error colour of the new look.
    setStatusError(m_statusIsError);
}

void UpdateDialog::setStatusError(bool error)
{
    m_statusIsError = error;
    m_status->setStyleSheet(statusStyle(error));
}

// Used for the first attempt and for each retry, hence the reset of the bar to 0 and its show(),
// as a failure hides it. The button stays disabled until the finished or failed state enables it,
// so a second click cannot request the same download twice.
void UpdateDialog::setupDownloadingUi()
{
    m_updateButton->setEnabled(false);
    m_updateButton->setText(I18n::text("downloading"));
    m_progress->setValue(0);
    m_progress->show();
    m_status->setText(QStringLiteral("0%"));
    m_status->show();
}

QString UpdateDialog::sizeText(qint64 bytes)
{
    // The switch to MiB comes at exactly 1048576 bytes: 1572864 gives "1.5 MiB", while 1048575
    // gives "1023 KiB", because the KiB branch divides whole numbers and drops the rest. Anything
    // under 1024 bytes reads "0 KiB".
    if (bytes > 1048575)
        return QStringLiteral("%1 MiB").arg(QString::number(double(bytes) / 1048576.0, 'f', 1));
    return QStringLiteral("%1 KiB").arg(bytes / 1024);
}

QString UpdateDialog::progressText(qint64 received, qint64 total)
{
    if (total < 1)
        return {};
    // Whole-number division rounds down, so 100% appears only when everything has arrived. With
    // 5242880 of 20971520 bytes the result is "25% - 5.0 MiB / 20.0 MiB".
    const qint64 percent = received * 100 / total;
    return QStringLiteral("%1% - %2 / %3").arg(percent).arg(sizeText(received), sizeText(total));
}

void UpdateDialog::showDownloadProgress(qint64 received, qint64 total)
{
    // Qt reports a total of -1 when the size is unknown. Such a report leaves the bar and text as
    // they were, and the check also keeps the division below from a zero total.
    if (total < 1)
        return;
    m_progress->setValue(int(received * 100 / total));
    m_status->setText(progressText(received, total));
}

void UpdateDialog::showDownloadFinished(const QString& filePath)
{
    setupFinishedUi(filePath);
}

void UpdateDialog::showDownloadFailed(const QString& error)
{
    setupFailedUi(error);
}

void UpdateDialog::setupFinishedUi(const QString& filePath)
{
    m_progress->setValue(100);
    setStatusError(false);
    m_status->setText(I18n::text("downloadComplete"));
    m_status->show();
    m_updateButton->setEnabled(true);
    // The package is shown in its folder, never run from here.
    m_updateButton->setText(I18n::text("showInFolder"));
    // Connections add up in Qt, so without this the click would also run the earlier handler and
    // request the download again.
    disconnect(m_updateButton, &QPushButton::clicked, nullptr, nullptr);
    // The path is captured by value because the click comes long after this call has returned.
    connect(m_updateButton, &QPushButton::clicked, this, [this, filePath] {
        if (m_revealer && m_revealer(filePath))
            accept();
        else
            showActionFailed();
    });
    m_laterButton->setText(I18n::text("installLater"));
}

void UpdateDialog::setupFailedUi(const QString& error)
{
    m_progress->hide();
    m_status->setText(QStringLiteral("%1: %2").arg(I18n::text("downloadFailed"), error));
    setStatusError(true);
    m_status->show();
    m_updateButton->setEnabled(true);
    m_updateButton->setText(I18n::text("retry"));
    // Drops the first handler or that of an earlier failure. Otherwise, after two failures, one
    // click on retry would send several requests.
    disconnect(m_updateButton, &QPushButton::clicked, nullptr, nullptr);
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        Q_EMIT downloadRequested(m_downloadUrl);
        setupDownloadingUi();
        // setupDownloadingUi() leaves the status colour alone, so the error colour is cleared
        // here.
        setStatusError(false);
    });
}

// Shared by the web page, folder and changelog link actions. It replaces whatever the status line
// said and leaves the buttons as they are, so the action can be repeated.
void UpdateDialog::showActionFailed()
{
    m_status->setText(I18n::text("operationFailed"));
    setStatusError(true);
    m_status->show();
}

void UpdateDialog::setChangelog(const QString& version, const QString& markdown)
{
    // An answer for a version other than the offered one is dropped, so it cannot replace the
    // right text.
    if (version == m_newVersion)
        m_changelog->showMarkdown(markdown);
}

void UpdateDialog::setChangelogFailed(const QString& version)
{
    if (version == m_newVersion)
        m_changelog->setPlainText(I18n::text("changelogLoadFailed"));
}

void UpdateDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
}

// Tries the desktop's file manager service over D-Bus first, then falls back to opening the
// containing folder, where the file is not selected. A missing file returns false at once, which
// the dialog shows as a failed action.
bool UpdateDialog::revealInFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id string, so both arguments are needed
    // for the call to match its signature. The absolute path makes a relative one work too.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Blocks the calling thread until an answer comes, for at most 3000 ms. A time-out or a
    // missing service yields an error message instead of a reply and leads to the fallback.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    // No file manager service: open the folder itself.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}
