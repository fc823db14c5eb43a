/*
 * Copies a playlist from an outside source into one of the user's own, in three steps: fetch a
 * preview, choose a target, run the import. The preview is kept in m_preview, which later supplies
 * the playlist id, the suggested name and the track count. Each step is asynchronous and draws a
 * ticket from its own counter (m_previews, m_listLoads, m_pulls); an answer whose ticket is no
 * longer current is dropped. The import reports through stream callbacks and ends with a summary,
 * an error or the closing of the dialog. After an error the controls come back for another try,
 * while a summary leaves only the close button.
 */
#include "pages/library/ExternalImportDialog.h"

#include "app/PlainText.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"
#include "pages/library/ImportGlassPanel.h"
#include "shell/glass/LiquidGlass.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tests only that a token is held; no request is made.
bool signedIn()
{
    return !UserManager::instance()->token().isEmpty();
}

// Item data of the "create new" entry in the target box. It is also passed on as the target id of
// the pull, together with the new name; for an existing playlist that name is empty.
constexpr int kNewPlaylistData = -1;

// The colours of one look, chosen when the dialog is built.
struct Palette
{
    const char* text;
    const char* secondaryText;
    const char* border;
    const char* fieldBackground;
    const char* focusedFieldBackground;
    const char* secondaryButton;
    const char* secondaryButtonHover;
    const char* disabledAccent;
    const char* disabledAccentText;
    const char* progressTrack;
    const char* comboSelection;
};

// The values are matched to the fields by position, so a new field needs its value at the same
// place in both palettes.
constexpr Palette kDark{ThemePalette::pageText(true).data(),
                        ThemePalette::subtitle(true).data(),
                        "rgba(180, 210, 255, 32)",
                        "rgba(255, 255, 255, 0.08)",
                        "rgba(255, 255, 255, 0.12)",
                        "rgba(255, 255, 255, 0.1)",
                        "rgba(255,255,255,0.15)",
                        "rgba(255,255,255,0.2)",
                        "rgba(255,255,255,0.4)",
                        "rgba(255,255,255,0.1)",
                        "rgba(22, 119, 184, 0.38)"};
constexpr Palette kLight{ThemePalette::pageText(false).data(),
                         "rgba(33, 37, 41, 0.65)",
                         "rgba(64, 197, 241, 0.22)",
                         "rgba(33, 37, 41, 0.05)",
                         "#ffffff",
                         "rgba(33, 37, 41, 0.06)",
                         "rgba(22, 119, 184, 0.12)",
                         "rgba(22, 119, 184, 0.45)",
                         "rgba(33, 37, 41, 0.45)",
                         "rgba(33, 37, 41, 0.12)",
                         "rgba(22, 119, 184, 0.22)"};

// Reads up to the terminating NUL, so a palette entry taken from .data() must point at text that
// ends with one.
QString c(const char* colour)
{
    return QString::fromLatin1(colour);
}

// The padding is %5 though it stands before %2 in the text: arg() with several values goes by
// number, not by place. Only the padding differs between the two buttons that use this style.
QString accentButtonStyle(const Palette& p, const char* padding)
{
    return QStringLiteral("QPushButton {   background: %1;   color: white;   border: none;   border-radius: 8px;   "
                          "padding: %5;   font-size: 14px; }QPushButton:hover { background: %2; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(ThemePalette::kHighlight, ThemePalette::kPaleHighlight, c(p.disabledAccent), c(p.disabledAccentText),
             c(padding));
}

} // namespace

ExternalImportDialog::ExternalImportDialog(ApiClient* api, const SourceConfig& config, QWidget* parent)
    : QDialog(parent)
    , m_api(api)
    , m_config(config)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setModal(true);
    setFixedSize(520, 480);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(26);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 100));
    setGraphicsEffect(shadow);
    setupUi();
}

// The ticket drawn in abortPull() matters here, because a QPointer to the dialog is not yet
// cleared while this body runs and would let callbacks through.
ExternalImportDialog::~ExternalImportDialog()
{
    abortPull();
}

// Builds all widgets at once and hides those of later steps; they are shown as the preview, the
// target list and the import arrive. The start button stays disabled until updatePlaylistCombo()
// has filled the target box.
void ExternalImportDialog::setupUi()
{
    const Palette& p = Theme::ThemeManager::instance()->isDarkMode() ? kDark : kLight;

    auto* root = new QVBoxLayout(this);
    // Margins of 20 px leave the panel 480 by 440 px of the 520 by 480 window.
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(0);
    auto* panel = new ImportGlassPanel(this);
    root->addWidget(panel);
    WindowTranslucency::apply(this, panel, ImportGlassPanel::kRadius);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // Shared by the source field and the new name field.
    const QString fieldStyle =
        QStringLiteral("QLineEdit {   background: %1;   border: 1px solid %2;   border-radius: 8px;   padding: 10px 14px;"
                       "   color: %3;   font-size: 14px; }QLineEdit:focus { border-color: %4; background: %5; }")
            .arg(c(p.fieldBackground), c(p.border), c(p.text), ThemePalette::kHighlight, c(p.focusedFieldBackground));

    auto* title = PlainText::label(I18n::text(m_config.titleKey), panel, QString(),
                                   QStringLiteral("font-size: 18px; font-weight: bold; color: %1; background: transparent;")
                                       .arg(c(p.text)));
    title->setObjectName(QStringLiteral("importTitleLabel"));
    layout->addWidget(title);

    auto* description = PlainText::label(I18n::text(m_config.descriptionKey), panel, QString(),
                                         QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                                             .arg(c(p.secondaryText)));
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_input = new QLineEdit(panel);
    m_input->setObjectName(QStringLiteral("importInput"));
    m_input->setPlaceholderText(I18n::text(m_config.placeholderKey));
    m_input->setStyleSheet(fieldStyle);
    inputRow->addWidget(m_input, 1);
    m_fetchButton = new QPushButton(I18n::text("fetchPlaylist"), panel);
    m_fetchButton->setObjectName(QStringLiteral("importFetchButton"));
    m_fetchButton->setCursor(Qt::PointingHandCursor);
    m_fetchButton->setStyleSheet(accentButtonStyle(p, "10px 20px"));
    connect(m_fetchButton, &QPushButton::clicked, this, &ExternalImportDialog::onFetchPlaylist);
    inputRow->addWidget(m_fetchButton);
    layout->addLayout(inputRow);

    m_previewLabel = PlainText::label(QString(), panel, QString(),
                                      QStringLiteral("color: %1; font-size: 14px; padding: 8px 0; background: transparent;")
                                          .arg(c(p.text)));
    m_previewLabel->setObjectName(QStringLiteral("importPreviewLabel"));
    m_previewLabel->setWordWrap(true);
    // Hidden widgets take no room in the layout, so the rows below move up until this one is
    // needed.
    m_previewLabel->hide();
    layout->addWidget(m_previewLabel);

    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(8);
    targetRow->addWidget(PlainText::label(I18n::text("selectTargetPlaylist"), panel, QString(),
                                          QStringLiteral("color: %1; font-size: 14px; background: transparent;")
                                              .arg(c(p.text))));
    m_targetCombo = new QComboBox(panel);
    m_targetCombo->setObjectName(QStringLiteral("importTargetCombo"));
    m_targetCombo->setStyleSheet(
        QStringLiteral("QComboBox {   background: transparent;   border: 1px solid %1;   border-radius: 8px;   "
                       "padding: 8px 12px;   color: %2;   font-size: 14px;   min-width: 200px; }"
                       "QComboBox::drop-down { border: none; width: 24px; }QComboBox QAbstractItemView {   "
                       "background: transparent;   border: none;   border-radius: 8px;   color: %2;   "
                       "selection-background-color: %3; }")
            .arg(c(p.border), c(p.text), c(p.comboSelection)));
    LiquidGlass::installComboBox(m_targetCombo);
    m_targetCombo->hide();
    // Fires for changes made in code too, so onTargetChanged() also runs while
    // updatePlaylistCombo() clears and refills the box.
    connect(m_targetCombo, &QComboBox::currentIndexChanged, this, &ExternalImportDialog::onTargetChanged);
    targetRow->addWidget(m_targetCombo, 1);
    layout->addLayout(targetRow);

    m_newNameEdit = new QLineEdit(panel);
    m_newNameEdit->setObjectName(QStringLiteral("importNewNameEdit"));
    m_newNameEdit->setPlaceholderText(I18n::text("inputNewPlaylistName"));
    m_newNameEdit->setStyleSheet(fieldStyle);
    m_newNameEdit->hide();
    layout->addWidget(m_newNameEdit);

    m_progressBar = new QProgressBar(panel);
    m_progressBar->setObjectName(QStringLiteral("importProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar {   background: %1;   border: none;   border-radius: 4px;"
                                                "   height: 8px; }QProgressBar::chunk {   background: %2;   "
                                                "border-radius: 4px; }")
                                     .arg(c(p.progressTrack), ThemePalette::kHighlight));
    m_progressBar->hide();
    layout->addWidget(m_progressBar);

    m_progressLabel = PlainText::label(QString(), panel, QString(),
                                       QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                                           .arg(c(p.secondaryText)));
    m_progressLabel->setObjectName(QStringLiteral("importProgressLabel"));
    m_progressLabel->setWordWrap(true);
    m_progressLabel->hide();
    layout->addWidget(m_progressLabel);

    m_errorLabel = PlainText::label(QString(), panel, QString(),
                                    QStringLiteral("color: #FF6B6B; font-size: 13px; background: transparent;"));
    m_errorLabel->setObjectName(QStringLiteral("importErrorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    // Takes up the free height, which keeps the buttons at the bottom whichever rows are showing.
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_closeButton = new QPushButton(I18n::text("close"), panel);
    m_closeButton->setObjectName(QStringLiteral("importCloseButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton {   background: %1;   color: %2;   border: 1px solid %3;   border-radius: 8px;   "
                       "padding: 10px 24px;   font-size: 14px; }QPushButton:hover { background: %4; }")
            .arg(c(p.secondaryButton), c(p.text), c(p.border), c(p.secondaryButtonHover)));
    connect(m_closeButton, &QPushButton::clicked, this, &ExternalImportDialog::reject);
    buttons->addWidget(m_closeButton);
    buttons->addStretch();
    m_startButton = new QPushButton(I18n::text("startImport"), panel);
    m_startButton->setObjectName(QStringLiteral("importStartButton"));
    m_startButton->setCursor(Qt::PointingHandCursor);
    m_startButton->setStyleSheet(accentButtonStyle(p, "10px 24px"));
    // There is no target to import into yet.
    m_startButton->setEnabled(false);
    connect(m_startButton, &QPushButton::clicked, this, &ExternalImportDialog::onStartImport);
    buttons->addWidget(m_startButton);
    layout->addLayout(buttons);
}

void ExternalImportDialog::onFetchPlaylist()
{
    // One fetch at a time, and none during an import, which reads m_preview.
    if (m_fetching || importRunning())
        return;
    // An empty result means that no playlist id could be read from the text; no request is sent
    // then.
    const QString id = parseInput(m_input->text());
    if (id.isEmpty()) {
        setError(I18n::text(m_config.invalidInputKey));
        return;
    }
    setError(QString());
    m_fetchButton->setEnabled(false);
    m_fetchButton->setText(I18n::text("loading"));
    // Flag, button and ticket are set before the call, so the callback finds them ready even if it
    // is answered at once.
    m_fetching = true;
    const ReplyGeneration::Ticket generation = m_previews.next();
    QPointer<ExternalImportDialog> self(this);
    fetchPlaylist(id, [self, id, generation](bool ok, const QString& error, const PlaylistData& data) {
        // The pointer is tested first because the counter lives in the dialog. The ticket goes
        // stale when an import starts, and that code then resets the button itself.
        if (!self || !self->m_previews.isCurrent(generation))
            return;
        // Reset before the result is looked at, so every outcome below leaves the button ready for
        // another fetch.
        self->m_fetching = false;
        self->m_fetchButton->setEnabled(true);
        self->m_fetchButton->setText(I18n::text("fetchPlaylist"));
        // The source's own message is preferred; the general text stands in when it sends none. A
        // failure leaves the earlier preview in m_preview.
        if (!ok) {
            self->setError(error.isEmpty() ? I18n::text("fetchPlaylistFailed") : error);
            return;
        }
        if (data.tracks.isEmpty()) {
            self->setError(I18n::text(self->m_config.emptyPlaylistKey));
            return;
        }
        self->m_preview = data;
        // The import needs an id, so the typed one fills in when the answer carries none.
        if (self->m_preview.id.isEmpty())
            self->m_preview.id = id;
        // The stated count wins over the number of tracks received: 200 stated with 35 received
        // shows 200, while 0 stated shows 35.
        const int count = data.trackCount < 1 ? int(data.tracks.size()) : data.trackCount;
        // The id stands in for a missing name in the label only. m_preview.name stays empty, so it
        // is not suggested as the name of a new playlist.
        const QString name = data.name.isEmpty() ? self->m_preview.id : data.name;
        // One pass, so a name holding "%2" stays as typed.
        self->m_previewLabel->setText(
            I18n::instance()->trCount(self->m_config.previewKey, count).arg(name, QString::number(count)));
        self->m_previewLabel->show();
        self->updatePlaylistCombo();
    });
}

// Runs after each successful preview. Without a sign-in it stops with an error and does not enable
// the start button.
void ExternalImportDialog::updatePlaylistCombo()
{
    if (!signedIn()) {
        setError(I18n::text("pleaseLoginFirst"));
        return;
    }
    if (!m_api)
        return;
    // A newer preview asks for the list again, and the new ticket makes the answer to the older
    // request count for nothing.
    const ReplyGeneration::Ticket generation = m_listLoads.next();
    QPointer<ExternalImportDialog> self(this);
    m_api->fetchUserPlaylists([self, generation](bool ok, const QList<QVariantMap>& playlists) {
        if (!self || !self->m_listLoads.isCurrent(generation))
            return;
        if (!ok) {
            self->setError(I18n::text("loadPlaylistsFailed"));
            return;
        }
        QComboBox* combo = self->m_targetCombo;
        combo->clear();
        for (const QVariantMap& playlist : playlists)
            combo->addItem(playlist.value(QStringLiteral("name")).toString(), playlist.value(QStringLiteral("id")).toInt());
        // Added last and in every case, so the box has an entry even when the user has no
        // playlists.
        combo->addItem(I18n::text("createNewPlaylist"), kNewPlaylistData);
        combo->setCurrentIndex(0);
        self->m_newNameEdit->hide();
        combo->show();
        self->m_startButton->setEnabled(true);
    });
}

void ExternalImportDialog::onTargetChanged()
{
    // While the box is empty, currentData() is invalid and toInt() gives 0, which differs from -1,
    // so the name field is hidden.
    const bool create = m_targetCombo->currentData().toInt() == kNewPlaylistData;
    m_newNameEdit->setVisible(create);
    // Suggests the source's name only when the field is blank; a name already typed survives
    // switching between targets.
    if (create && m_newNameEdit->text().trimmed().isEmpty())
        m_newNameEdit->setText(m_preview.name);
}

// All checks come before any control is changed, so a refusal leaves the dialog as it was, with
// only the error added.
void ExternalImportDialog::onStartImport()
{
    if (importRunning())
        return;
    if (m_preview.tracks.isEmpty()) {
        setError(I18n::text("noTracksToImport"));
        return;
    }
    const int targetId = m_targetCombo->currentData().toInt();
    QString newName;
    if (targetId == kNewPlaylistData) {
        // The name is trimmed before the test, so blanks alone do not count as a name.
        newName = m_newNameEdit->text().trimmed();
        if (newName.isEmpty()) {
            setError(I18n::text("inputNewPlaylistName"));
            return;
        }
    }
    // Asked again because the sign-in may have ended since the target list was loaded.
    if (!signedIn()) {
        setError(I18n::text("pleaseLoginFirst"));
        return;
    }
    // A preview or target list still under way must not re-enable the
    // controls in the middle of the import.
    m_previews.next();
    m_listLoads.next();
    // The callback that would have reset these has just been made stale. Without this step
    // m_fetching would stay set and block every later fetch after a failed import.
    if (m_fetching) {
        m_fetching = false;
        m_fetchButton->setText(I18n::text("fetchPlaylist"));
    }
    m_fetchButton->setEnabled(false);
    m_startButton->setEnabled(false);
    m_targetCombo->setEnabled(false);
    m_newNameEdit->setEnabled(false);
    // An empty range makes the bar a moving busy display until onPullStart() knows the total.
    m_progressBar->setRange(0, 0);
    m_progressBar->show();
    m_progressLabel->show();
    setError(QString());
    startPull(targetId, newName);
}

void ExternalImportDialog::startPull(int targetPlaylistId, const QString& newPlaylistName)
{
    // Goes through onPullError() so that the controls disabled by onStartImport() come back; the
    // empty message selects the general text.
    if (!m_api) {
        onPullError(QString());
        return;
    }
    const ReplyGeneration::Ticket generation = m_pulls.next();
    QPointer<ExternalImportDialog> self(this);
    // Shared test for all the callbacks. It fails once the dialog is gone or the pull has ended by
    // summary, error or abort, so nothing that arrives late touches the widgets.
    const auto current = [self, generation] { return self && self->m_pulls.isCurrent(generation); };
    ApiClient::ExternalPullCallbacks callbacks;
    callbacks.start = [self, current](const ApiClient::ExternalPullStart& start) {
        if (current())
            self->onPullStart(start);
    };
    callbacks.track = [self, current](const ApiClient::ExternalPullTrack& track) {
        if (current())
            self->onPullTrack(track);
    };
    callbacks.progress = [self, current](const ApiClient::ExternalPullProgress& progress) {
        if (current())
            self->onPullProgress(progress);
    };
    callbacks.summary = [self, current](const ApiClient::ExternalPullSummary& summary) {
        if (current())
            self->finishImport(summary);
    };
    callbacks.error = [self, current](const QString& message) {
        if (current())
            self->onPullError(message);
    };
    QNetworkReply* reply = m_api->pullExternalPlaylist(m_config.sourceKey, m_preview.id, targetPlaylistId,
                                                      newPlaylistName, std::move(callbacks));
    // A refusal answered inside the call has already ended this pull.
    if (reply && m_pulls.isCurrent(generation))
        m_pullReply = reply;
}

void ExternalImportDialog::onPullStart(const ApiClient::ExternalPullStart& start)
{
    // Falls back on the preview when the stream states no total: 0 with 35 previewed tracks gives
    // 35.
    m_pullTotal = start.total < 1 ? int(m_preview.tracks.size()) : start.total;
    m_processed = 0;
    // At least 1, because a range of 0 to 0 would bring back the busy display.
    m_progressBar->setRange(0, qMax(m_pullTotal, 1));
    m_progressBar->setValue(0);
    setProgress(I18n::text("searchingTracks"));
}

void ExternalImportDialog::onPullTrack(const ApiClient::ExternalPullTrack& track)
{
    // These two are steps on the way, so they do not count the track. Any other status ends it and
    // adds one: "matching", "downloading" and a final status together raise m_processed by 1.
    if (track.status == QLatin1String("matching") || track.status == QLatin1String("downloading")) {
        if (!track.title.isEmpty())
            setProgress(I18n::text("searchingTracks"));
        return;
    }
    ++m_processed;
    // Capped because QProgressBar ignores a value outside its range. An eleventh track out of 10
    // keeps the bar at 10, while the label below shows 11.
    if (m_pullTotal > 0)
        m_progressBar->setValue(qMin(m_processed, m_pullTotal));
    setProgress(I18n::count("addingToPlaylist", m_processed));
}

void ExternalImportDialog::onPullProgress(const ApiClient::ExternalPullProgress& progress)
{
    // A negative percentage gives nothing to show, so the label keeps its text.
    if (progress.percent < 0)
        return;
    // The percentage belongs to the track being worked on, one past those finished: with 4
    // processed and 37 percent, the text counts 5 and ends in " 37%". The bar itself moves only in
    // onPullTrack().
    const int adding = m_processed + 1;
    setProgress(I18n::count("addingToPlaylist", adding)
                + QStringLiteral(" %1%").arg(progress.percent));
}

void ExternalImportDialog::finishImport(const ApiClient::ExternalPullSummary& summary)
{
    // The reply is let go without an abort, as the stream has delivered its result. The new ticket
    // shuts out callbacks that might still follow.
    m_pullReply = nullptr;
    m_pulls.next();
    // A summary without a total uses the one set at the start of the pull.
    const int total = summary.total < 1 ? m_pullTotal : summary.total;
    m_progressBar->setRange(0, qMax(total, 1));
    m_progressBar->setValue(total);
    // Tracks already in the target count as added. With 7 imported, 2 existing and 1 failed out of
    // 10, the text is given 9, 10 and 1.
    const int added = summary.imported + summary.existed;
    setProgress(
        I18n::instance()->trCount(QStringLiteral("importSuccess"), total).arg(added).arg(total).arg(summary.failed));
    m_progressLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(ThemePalette::kQuietAccent));
    m_closeButton->setText(I18n::text("close"));
    // With both action buttons hidden, this dialog cannot start a second import.
    m_startButton->hide();
    m_fetchButton->hide();
    emit importCompleted(added, total, summary.failed, false);
}

void ExternalImportDialog::onPullError(const QString& message)
{
    // Besides silencing later callbacks, the new ticket tells startPull() not to keep the reply
    // when the error came during the call itself.
    m_pulls.next();
    setError(message.isEmpty() ? I18n::text("addToPlaylistFailed") : message);
    restoreImportControls();
}

// An empty text hides the label, which is how a new attempt clears the last error.
void ExternalImportDialog::setError(const QString& text)
{
    if (text.isEmpty()) {
        m_errorLabel->hide();
        return;
    }
    m_errorLabel->setText(text);
    m_errorLabel->show();
}

void ExternalImportDialog::setProgress(const QString& text)
{
    m_progressLabel->setText(text);
    m_progressLabel->show();
}

// Ends the import state after an error or a closing. The preview and chosen target are kept, so
// the start button can be enabled at once for another try.
void ExternalImportDialog::restoreImportControls()
{
    m_pullReply = nullptr;
    m_fetchButton->setEnabled(true);
    m_startButton->setEnabled(true);
    m_targetCombo->setEnabled(true);
    m_newNameEdit->setEnabled(true);
    m_progressBar->hide();
    m_progressLabel->hide();
}

// Works without a running pull too: it then only draws a new ticket.
void ExternalImportDialog::abortPull()
{
    // No callback of the aborted stream may reach the dialog any more.
    m_pulls.next();
    // The member is cleared before the abort because abort() can emit finished() at once, and code
    // run by that signal must not find the old reply there.
    QPointer<QNetworkReply> reply = m_pullReply;
    m_pullReply = nullptr;
    if (reply && reply->isRunning())
        reply->abort();
}

// Closing during an import stops the stream first. The controls are restored as well, so that a
// dialog shown again does not come up locked.
void ExternalImportDialog::reject()
{
    if (importRunning()) {
        abortPull();
        restoreImportControls();
    }
    QDialog::reject();
}
