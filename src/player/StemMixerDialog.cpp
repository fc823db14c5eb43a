/*
 * Lets the user set the player volume and mix a service track's vocals and accompaniment
 * separately. syncStemState is the single gate: it combines session, membership, track and switch,
 * and setStemActive starts or stops the work accordingly. While active, StemPreparation supplies
 * the chunks, the engine's decoded buffers go to StemAudioMixer, and the mixer's output state
 * mutes the engine's own sound. A track change tears the old mix down before the gate is asked
 * again. Gain changes reach the mixer at once but are written to the settings later, in one go.
 */
#include "player/StemMixerDialog.h"

#include "app/AppSettings.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "playback/StemAudioMixer.h"
#include "playback/StemPreparation.h"
#include "service/VeskNetworkAccessManager.h"

#include <QCheckBox>
#include <QColor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kEnabledKey = QStringLiteral("stem/enabled");
const QString kVocalsGainKey = QStringLiteral("stem/vocalsGain");
const QString kAccompanimentGainKey = QStringLiteral("stem/accompanimentGain");

QString percent(int value)
{
    return QStringLiteral("%1%").arg(value);
}

// A missing key reads as 80, and a stored number outside the range is pulled in, so 250 becomes
// 100. Text that is no number reads as 0.
int storedGain(const QString& key)
{
    return std::clamp(QSettings().value(key, 80).toInt(), 0, 100);
}

// Filled in by applyStyle, whose arguments must keep this order: %1 panel, %2 border, %3 text, %4
// secondary text, %5 groove, %6 accent, %7 inert handle, %8 disabled text, %9 greyed captions.
const char* kDialogStyle =
    "QDialog { background: %1; border: 1px solid %2; border-radius: 18px; }"
    "QLabel { color: %3; }"
    "QLabel#stemSub { color: %4; font-size: 13px; }"
    "QSlider::groove:horizontal { height: 6px; border-radius: 3px; background: %5; }"
    "QSlider::sub-page:horizontal { border-radius: 3px; background: %6; }"
    "QSlider::handle:horizontal { width: 16px; margin: -5px 0; border-radius: 8px; background: %6; }"
    // A slider that does not apply (separation off) shows so: grey, not the accent.
    "QSlider::sub-page:horizontal:disabled { background: %5; }"
    "QSlider::handle:horizontal:disabled { background: %7; }"
    "QLabel:disabled { color: %9; }"
    "QCheckBox#stemToggle { color: %3; spacing: 8px; font-weight: 600; }"
    "QCheckBox#stemToggle:disabled { color: %8; }"
    "QProgressBar { max-height: 6px; border: 0; border-radius: 3px; background: %5; }"
    "QProgressBar::chunk { border-radius: 3px; background: %6; }"
    "QPushButton#stemClose { background: transparent; color: %4; border: 1px solid %5; border-radius: 8px; "
    "padding: 8px 16px; }"
    "QPushButton#stemClose:disabled { color: %8; border-style: dashed; }";

} // namespace

// The order matters: setTrack at the end uses both the preparation and the widgets, so both exist
// before it runs. The mixer is left out here and is created by ensureMixer when separation first
// becomes active.
StemMixerDialog::StemMixerDialog(ApiClient* apiClient, PlayerEngine* engine, QWidget* parent)
    : QDialog(parent)
    , m_apiClient(apiClient)
    , m_engine(engine)
    , m_stemEnabled(enabledPreference())
{
    setObjectName(QStringLiteral("stemMixerDialog"));
    setWindowTitle(I18n::text("volumeAndStem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setModal(false);
    setWindowModality(Qt::NonModal);
    setFixedSize(520, 452);

    m_networkManager = new VeskNetworkAccessManager(this);
    m_preparation = new StemPreparation(m_apiClient, m_networkManager, this);
    connect(m_preparation, &StemPreparation::statusChanged, this, [this](const QString& text) { setStatus(text); });
    connect(m_preparation, &StemPreparation::progressChanged, this, [this] { updateProgress(); });
    // The refused status is kept because syncStemState reads it: 401 counts as signed out and 403
    // as no membership, whatever the session itself says. The gate then stops the mix and shows
    // the matching notice.
    connect(m_preparation, &StemPreparation::accessDenied, this, [this](int status) {
        m_accessDeniedStatus = status;
        syncStemState();
    });

    m_gainPersistTimer = new QTimer(this);
    m_gainPersistTimer->setObjectName(QStringLiteral("stemGainPersistTimer"));
    m_gainPersistTimer->setSingleShot(true);
    m_gainPersistTimer->setInterval(kGainPersistMs);
    connect(m_gainPersistTimer, &QTimer::timeout, this, [this] { persistGains(); });
    // Closing the dialog writes pending gains at once instead of waiting for the timer.
    connect(this, &QDialog::finished, this, [this] { persistGains(); });

    setupUi();

    connect(UserManager::instance(), &UserManager::loginStateChanged, this, [this] { refreshStemAccess(); });
    connect(UserManager::instance(), &UserManager::vipStatusChanged, this, [this] { refreshStemAccess(); });

    if (m_engine) {
        // The signal reports later changes only, so the track that is already current is passed in
        // by hand.
        connect(m_engine, &PlayerEngine::currentMusicChanged, this, [this](const MusicInfo& info) { setTrack(info); });
        setTrack(m_engine->currentMusic());
    } else {
        // Without an engine this still runs syncStemState, so the controls and the notice start
        // out consistent.
        setTrack(MusicInfo());
    }
}

StemMixerDialog::~StemMixerDialog()
{
    // The sliders are child widgets and still exist in the destructor body, so their values can be
    // read here. m_stemActive is cleared next, which makes the status handlers ignore whatever the
    // mixer emits while it is being stopped.
    persistGains();
    m_stemActive = false;
    m_preparation->setActive(false);
    cancelStemRequests();
    // The mixer is null if separation was never active in this dialog.
    if (m_mixer) {
        stopPlayback();
        m_mixer->clearChunks();
    }
}

bool StemMixerDialog::enabledPreference()
{
    // Uses no members, so the constructor can call it from its initializer list. Without a stored
    // choice separation is off.
    return QSettings().value(kEnabledKey, false).toBool();
}

// ---- Building ---------------------------------------------------------------

void StemMixerDialog::setupUi()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 24, 26, 22);
    column->setSpacing(13);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("stemTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    column->addWidget(m_titleLabel);

    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("stemSub"));
    m_hintLabel->setWordWrap(true);
    column->addWidget(m_hintLabel);

    // The three rows share their columns: captions, sliders and values each
    // start at one x, whatever the captions' lengths in the language.
    QList<QLabel*> values;
    // Builds one row and hands the slider and value label back through the reference parameters,
    // so the member pointers are set by the call. The captions are appended in call order, and
    // fillTexts relies on that: 0 is the volume, 1 the vocals, 2 the accompaniment.
    const auto sliderRow = [this, column, &values](const QString& name, QSlider*& slider, QLabel*& valueLabel) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* label = new QLabel(row);
        label->setMinimumWidth(48);
        slider = new QSlider(Qt::Horizontal, row);
        slider->setObjectName(name);
        slider->setRange(0, 100);
        valueLabel = new QLabel(row);
        valueLabel->setMinimumWidth(42);
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(label);
        layout->addWidget(slider, 1);
        layout->addWidget(valueLabel);
        column->addWidget(row);
        m_captions.append(label);
        values.append(valueLabel);
    };

    sliderRow(QStringLiteral("stemMasterSlider"), m_masterSlider, m_masterValueLabel);

    m_sectionLabel = new QLabel(this);
    QFont sectionFont = m_sectionLabel->font();
    sectionFont.setPixelSize(14);
    sectionFont.setWeight(QFont::Bold);
    m_sectionLabel->setFont(sectionFont);
    column->addWidget(m_sectionLabel);

    m_stemToggle = new QCheckBox(this);
    m_stemToggle->setObjectName(QStringLiteral("stemToggle"));
    m_stemToggle->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_stemToggle);

    sliderRow(QStringLiteral("stemVocalsSlider"), m_vocalsSlider, m_vocalsValueLabel);
    sliderRow(QStringLiteral("stemAccompanimentSlider"), m_accompanimentSlider, m_accompanimentValueLabel);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    column->addWidget(m_progressBar);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("stemSub"));
    // Status texts can carry a message from the mixer or the preparation, so markup characters in
    // them are shown as they are.
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    column->addWidget(m_statusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_resetButton = new QPushButton(this);
    m_resetButton->setObjectName(QStringLiteral("stemClose"));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("stemClose"));
    buttons->addWidget(m_resetButton);
    buttons->addWidget(m_closeButton);
    column->addLayout(buttons);

    // Initial values.
    m_masterSlider->setValue(m_engine ? int(std::lround(m_engine->volume() * 100.0)) : 80);
    m_masterValueLabel->setText(percent(m_masterSlider->value()));
    m_vocalsSlider->setValue(storedGain(kVocalsGainKey));
    m_vocalsValueLabel->setText(percent(m_vocalsSlider->value()));
    m_accompanimentSlider->setValue(storedGain(kAccompanimentGainKey));
    m_accompanimentValueLabel->setText(percent(m_accompanimentSlider->value()));
    // Disabling the row widget greys its caption and value as well. updateStemControls enables
    // both rows once a mix is active.
    for (QSlider* slider : {m_vocalsSlider, m_accompanimentSlider}) {
        slider->setEnabled(false);
        slider->parentWidget()->setEnabled(false);
    }

    applyStyle();
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] { applyStyle(); });
    fillTexts();
    // Sized for the widest value, so the sliders keep their width when a value goes from 9% to
    // 100%. It comes after applyStyle because the style sheet can affect the measured widths.
    alignColumn(values, {percent(100)});

    // Connected after the initial values are set, so loading them neither changes the engine's
    // volume nor marks the gains as dirty. With an engine the label is left to the volumeChanged
    // handler and thus shows the volume the engine reports.
    connect(m_masterSlider, &QSlider::valueChanged, this, [this](int v) {
        if (m_engine)
            m_engine->setVolume(float(v) / 100.0f);
        else
            m_masterValueLabel->setText(percent(v));
    });
    for (auto [slider, label] : {std::pair{m_vocalsSlider, m_vocalsValueLabel},
                                 std::pair{m_accompanimentSlider, m_accompanimentValueLabel}}) {
        // A drag holds back the write: pressing stops a pending timer and releasing starts it
        // again if something changed. Dragging from 80 to 60 therefore leads to one write, not one
        // for each step.
        connect(slider, &QSlider::sliderPressed, this, [this] { m_gainPersistTimer->stop(); });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            if (m_gainsDirty)
                m_gainPersistTimer->start();
        });
        connect(slider, &QSlider::valueChanged, this,
                [this, slider = slider, label = label](int v) { onStemGainChanged(label, slider, v); });
    }
    // Using the switch also forgets an earlier refusal, so turning it off and on again is a way to
    // retry after a 401 or 403.
    connect(m_stemToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_stemEnabled = on;
        AppSettings().setValue(kEnabledKey, on);
        m_accessDeniedStatus = 0;
        syncStemState();
    });
    // Resets to 100, full level for both parts, not to the 80 used when nothing is stored. The
    // change goes through valueChanged, which updates the labels, the mixer and the pending write;
    // a slider already at 100 emits nothing.
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        m_vocalsSlider->setValue(100);
        m_accompanimentSlider->setValue(100);
    });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { reject(); });

    if (m_engine) {
        connect(m_engine, &PlayerEngine::volumeChanged, this, [this](float v) {
            {
                // Without the blocker the slider would send its rounded value back to the engine:
                // a volume of 0.333 would show as 33 and return as 0.33.
                const QSignalBlocker block(m_masterSlider);
                m_masterSlider->setValue(int(std::lround(double(v) * 100.0)));
            }
            m_masterValueLabel->setText(percent(m_masterSlider->value()));
            // The master volume is part of the mixer's gains, so the mix has to follow the
            // engine's volume too.
            applyStemVolumes();
        });
        connect(m_engine, &PlayerEngine::playbackFinished, this, [this] {
            if (m_stemActive)
                setStatus(I18n::text("stemTrackFinished"));
        });
    }
}

void StemMixerDialog::fillTexts()
{
    setWindowTitle(I18n::text("volumeAndStem"));
    m_hintLabel->setText(I18n::text("volumeAndStemHint"));
    m_captions.at(0)->setText(I18n::text("volume"));
    m_captions.at(1)->setText(I18n::text("stemVocals"));
    m_captions.at(2)->setText(I18n::text("stemAccompaniment"));
    m_sectionLabel->setText(I18n::text("stemSeparation"));
    m_stemToggle->setText(I18n::text("stemEnable"));
    m_resetButton->setText(I18n::text("stemResetMix"));
    m_closeButton->setText(I18n::text("close"));
    // alignColumn fixes the widths, which also raises the minimum. Going back to 48 first lets the
    // column shrink when the new language has shorter captions; otherwise the old width would stay
    // as a floor.
    for (QLabel* caption : std::as_const(m_captions))
        caption->setMinimumWidth(48);
    alignColumn(m_captions, QStringList());
}

void StemMixerDialog::retranslate()
{
    fillTexts();
    showTrackTitle();
    // The state's own notice in the new language; a live mix's progress
    // speaks it from its next step on.
    if (!m_stemActive)
        syncStemState();
}

void StemMixerDialog::applyStyle()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const QColor background = dark ? QColor(26, 32, 48, 248) : QColor(250, 252, 255, 248);
    const QString border = dark ? QStringLiteral("rgba(255,255,255,30)") : QStringLiteral("rgba(30,60,90,22)");
    const QColor textColor = dark ? QColor(240, 244, 252) : QColor(30, 38, 52);
    const QColor secondary = dark ? QColor(174, 190, 214) : QColor(88, 104, 126);
    const QString groove = dark ? QStringLiteral("rgba(255,255,255,28)") : QStringLiteral("rgba(30,60,90,18)");
    const QString accent = QColor(64, 197, 241).name(QColor::HexRgb);
    const QString inert = dark ? QStringLiteral("rgba(255,255,255,72)") : QStringLiteral("rgba(30,60,90,64)");
    // The text of a switch or button that does not answer: plainly dimmer
    // than the live ones, still 3:1 on the panel.
    const QColor disabledText = dark ? QColor(106, 118, 140) : QColor(128, 140, 158);
    // Greyed captions and values stay quieter than live ones yet read (3:1) on the panel.
    const QColor greyedText = ReadableColour::on(dark ? QColor(255, 255, 255, 72) : QColor(30, 60, 90, 64),
                                                 ReadableColour::over(background, dark ? Qt::black : Qt::white),
                                                 ReadableColour::kDisabledText);
    // The first arg call fills %1 to %8 together, which leaves %9 as the lowest marker for the
    // second call. Setting the sheet again on a theme change replaces the previous one.
    setStyleSheet(QString::fromLatin1(kDialogStyle)
                      .arg(background.name(QColor::HexArgb), border, textColor.name(QColor::HexArgb),
                           secondary.name(QColor::HexArgb), groove, accent, inert, disabledText.name(QColor::HexRgb))
                      .arg(ReadableColour::sheetText(greyedText)));
}

void StemMixerDialog::alignColumn(const QList<QLabel*>& labels, const QStringList& widest)
{
    // Measures the whole column first and then gives the labels one common width. A label's
    // minimum width acts as a floor, and the texts in widest reserve room for values that are not
    // shown yet.
    int width = 0;
    for (QLabel* label : labels) {
        // Polishing applies the style sheet's font, without which the size hint and metrics could
        // be those of the default font.
        label->ensurePolished();
        width = std::max({width, label->minimumWidth(), label->sizeHint().width()});
        const QFontMetrics metrics(label->font());
        for (const QString& text : widest)
            width = std::max(width, metrics.horizontalAdvance(text) + 2 * label->margin());
    }
    for (QLabel* label : labels)
        label->setFixedWidth(width);
}

void StemMixerDialog::onStemGainChanged(QLabel* label, QSlider* slider, int value)
{
    label->setText(percent(value));
    applyStemVolumes();
    // The new gain is heard at once, but the write waits. Keyboard and wheel steps start the timer
    // here, and since start() restarts it, a quick series ends in one write; a drag leaves this to
    // sliderReleased.
    m_gainsDirty = true;
    if (!slider->isSliderDown())
        m_gainPersistTimer->start();
}

// ---- Track and access -------------------------------------------------------

void StemMixerDialog::setTrack(const MusicInfo& info)
{
    // Id, local path and playability decide whether this is another track. If only other fields
    // differ, such as the title, the heading is refreshed and a running mix goes on undisturbed.
    const bool changed =
        !(info.id == m_track.id && info.localPath == m_track.localPath && info.playable == m_track.playable);
    if (changed) {
        if (m_stemActive) {
            // Clearing the flag is what lets the new track start: syncStemState below may call
            // setStemActive(true), which returns early while the flag is still set.
            m_stemActive = false;
            m_mixFallback = false;
            m_preparation->setActive(false);
            m_preparation->setMixFallback(false);
            cancelStemRequests();
            stopPlayback();
        }
        if (m_mixer)
            m_mixer->clearChunks();
        // Chunks and refusals belong to the old track, so both are dropped before the new one is
        // looked at.
        m_preparation->resetForTrack(info.id);
        m_accessDeniedStatus = 0;
    }
    // Stored before the calls below, because the title, trackSupportsStems and the gate all read
    // m_track.
    m_track = info;
    showTrackTitle();
    if (changed && trackSupportsStems())
        m_preparation->loadCachedStems();
    syncStemState();
}

void StemMixerDialog::showTrackTitle()
{
    const QString full = m_track.title.isEmpty()
                             ? I18n::text("volumeAndStem")
                             : QStringLiteral("%1 · %2").arg(I18n::text("volumeAndStem"), m_track.title);
    // One line across the panel; a longer title ends in "…" and the tool
    // tip holds the whole of it.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // With the fixed width of 520 and side margins of 26, 468 px remain for the title.
    const int available = width() - margins.left() - margins.right();
    const QString shown = QFontMetrics(m_titleLabel->font()).elidedText(full, Qt::ElideRight, available);
    m_titleLabel->setText(shown);
    m_titleLabel->setToolTip(shown == full ? QString() : full.toHtmlEscaped());
}

bool StemMixerDialog::trackSupportsStems() const
{
    // Stems need a playable track that has a service id and no local file.
    return m_track.id >= 1 && m_track.localPath.isEmpty() && m_track.playable;
}

void StemMixerDialog::refreshStemAccess()
{
    // A refusal recorded under the previous login or membership may no longer hold, so the gate is
    // asked again without it.
    m_accessDeniedStatus = 0;
    syncStemState();
}

void StemMixerDialog::syncStemState()
{
    UserManager* session = UserManager::instance();
    // A refusal from the service outweighs the session: a token that was answered with 401 counts
    // as signed out until the status is cleared.
    const bool signedIn = !session->token().isEmpty() && m_accessDeniedStatus != 401;
    const bool member = session->isVip() && m_accessDeniedStatus != 403;
    const bool supports = trackSupportsStems();
    // Comes before the controls and the progress bar are updated, since both read m_stemActive.
    setStemActive(signedIn && member && supports && m_stemEnabled);
    QString reason;
    // The first obstacle that applies is named. A member with the switch off reads that separation
    // is disabled, while a signed-in user without membership reads that membership is needed,
    // whichever way the switch stands. The reason stays empty exactly when the mix is active.
    if (!supports)
        reason = I18n::text("stemOnlineTrackRequired");
    else if (!signedIn)
        reason = I18n::text("stemLoginRequired");
    else if (member && !m_stemEnabled)
        reason = I18n::text("stemDisabled");
    else if (!member)
        reason = I18n::text("stemVipRequired");
    updateStemControls(reason);
    updateProgress();
    // During an active mix the status line belongs to the preparation and the mixer, so it is left
    // alone.
    if (!reason.isEmpty())
        setStatus(reason);
}

void StemMixerDialog::setStemActive(bool on)
{
    // The gate runs on many events; an unchanged state must not restart a running mix.
    if (on == m_stemActive)
        return;
    if (!on) {
        // The flag goes first so that mixer signals raised during the shutdown no longer change
        // the status.
        m_stemActive = false;
        m_mixFallback = false;
        m_preparation->setActive(false);
        m_preparation->setMixFallback(false);
        cancelStemRequests();
        stopPlayback();
        return;
    }
    m_stemActive = true;
    m_mixFallback = false;
    m_preparation->setActive(true);
    m_preparation->setMixFallback(false);
    m_preparation->forgetSeenChunks();
    // Must come before registerReadyChunks: it hands the mixer to the preparation, so chunks that
    // were ready before activation have a mixer to go to.
    ensureMixer();
    m_preparation->registerReadyChunks();
    // ensureMixer returns early for a mixer from an earlier activation, so the current device is
    // passed again here.
    if (m_engine)
        m_mixer->setOutputDevice(m_engine->outputDevice());
    // The gains are set before the mixer starts, so it does not begin at stale levels. This needs
    // m_stemActive set and m_mixFallback cleared, as done above.
    applyStemVolumes();
    setMixerPlaying(true);
    m_preparation->decidePreparation();
}

void StemMixerDialog::updateStemControls(const QString& inactiveReason)
{
    // The whole row, so its caption and value grey out with the slider.
    for (QSlider* slider : {m_vocalsSlider, m_accompanimentSlider}) {
        slider->setEnabled(m_stemActive);
        slider->parentWidget()->setEnabled(m_stemActive);
    }
    {
        // Without the blocker, setChecked would emit toggled, which writes the preference and
        // enters syncStemState again.
        const QSignalBlocker block(m_stemToggle);
        m_stemToggle->setChecked(m_stemEnabled);
    }
    UserManager* session = UserManager::instance();
    const bool supports = trackSupportsStems();
    const bool signedIn = !session->token().isEmpty();
    // Judged by the session alone, not by m_accessDeniedStatus, so after a refusal the switch
    // stays usable for another try.
    m_stemToggle->setEnabled(supports && signedIn && session->isVip());
    // A control that does not answer greys out (style sheet) and says why
    // when the pointer rests on it.
    QString toggleReason;
    if (!supports)
        toggleReason = I18n::text("stemOnlineTrackRequired");
    else if (!signedIn)
        toggleReason = I18n::text("stemSignInToUse");
    else if (!session->isVip())
        toggleReason = I18n::text("stemVipRequired");
    m_stemToggle->setToolTip(toggleReason);
    m_resetButton->setEnabled(m_stemActive);
    // If the switch itself is usable, the reason lies elsewhere, for instance that it is off, and
    // the gate's notice is shown instead.
    m_resetButton->setToolTip(m_stemActive ? QString() : (toggleReason.isEmpty() ? inactiveReason : toggleReason));
}

void StemMixerDialog::updateProgress()
{
    m_progressBar->setVisible(m_stemActive);
    // Complete tracks need no chunk count, so the bar is simply shown full.
    if (m_preparation->fullTracksLoaded()) {
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(1);
        return;
    }
    const int ready = int(m_preparation->readyChunks().size());
    // The total may lag behind what has arrived: with a total of 0 and 3 chunks ready, the bar
    // shows 3 of 3.
    const int total = std::max(m_preparation->totalChunks(), ready);
    if (total < 1) {
        // A range of 0 to 0 turns the bar into Qt's busy indicator while the number of chunks is
        // unknown.
        m_progressBar->setRange(0, 0);
        return;
    }
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(std::min(ready, total));
}

void StemMixerDialog::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
}

// ---- Mixing -----------------------------------------------------------------

void StemMixerDialog::applyStemVolumes()
{
    // Volume and slider changes arrive here in any state, so without a running mix they are
    // ignored; activation applies the current values itself.
    if (!m_stemActive || !m_mixer || m_mixFallback)
        return;
    const double master = m_engine ? double(m_engine->volume()) : m_masterSlider->value() / 100.0;
    // Percentages become factors: an engine volume of 0.8 with sliders at 100 and 25 gives 0.8,
    // 1.0 and 0.25.
    m_mixer->setGains(master, m_vocalsSlider->value() / 100.0, m_accompanimentSlider->value() / 100.0);
}

void StemMixerDialog::persistGains()
{
    // Reached from the timer, from closing and from the destructor; the flag makes the later calls
    // do nothing when the values are already written.
    if (!m_gainsDirty)
        return;
    m_gainPersistTimer->stop();
    m_gainsDirty = false;
    AppSettings settings;
    settings.setValue(kVocalsGainKey, m_vocalsSlider->value());
    settings.setValue(kAccompanimentGainKey, m_accompanimentSlider->value());
}

void StemMixerDialog::stopPlayback()
{
    if (m_mixer)
        setMixerPlaying(false);
}

void StemMixerDialog::setMixerPlaying(bool on)
{
    // Needs a mixer: callers either run after ensureMixer, check the pointer first, or react to
    // the mixer's own signal.
    m_mixer->setEnabled(on);
    // The mixer plays the engine's decoded audio: it is decoded while it does.
    if (m_engine)
        m_engine->wantDecodedAudio(m_mixer, on);
}

void StemMixerDialog::ensureMixer()
{
    // The connections below are made once per mixer; a second round would process each decoded
    // buffer twice.
    if (m_mixer)
        return;
    m_mixer = new StemAudioMixer(this);
    m_preparation->setMixer(m_mixer);
    StemAudioMixer* mixer = m_mixer;
    if (PlayerEngine* engine = m_engine) {
        mixer->setOutputDevice(engine->outputDevice());
        connect(engine, &PlayerEngine::decodedAudioBuffer, mixer, [this, engine, mixer](const QAudioBuffer& buffer) {
            // A buffer counts only while the engine plays the track this dialog has set up; during
            // a track change the two ids can differ for a moment.
            if (engine->currentMusic().id == m_track.id && engine->isActuallyPlaying())
                mixer->processOriginalBuffer(buffer, engine->position());
        });
        // While the mix is heard the engine's own output is muted, so the track does not sound
        // twice.
        connect(mixer, &StemAudioMixer::mixOutputChanged, engine, &PlayerEngine::setOriginalAudioMuted);
        connect(engine, &PlayerEngine::outputDeviceChanged, mixer, &StemAudioMixer::setOutputDevice);
        connect(engine, &PlayerEngine::seekStarted, mixer, &StemAudioMixer::resetOutput);
        // Any state other than actual playback resets the mixer's output, as a seek does, since
        // what was mixed no longer fits the position.
        connect(engine, &PlayerEngine::mediaPlaybackStateChanged, mixer, [engine, mixer] {
            if (!engine->isActuallyPlaying())
                mixer->resetOutput();
        });
    }
    // Indexes start at 0 and are shown from 1: index 2 of 8 chunks reads as 3 and 8. The total is
    // raised to the number of ready chunks, as in updateProgress.
    const auto chunkNumbers = [this](const char* key, int index) {
        const int total = std::max(m_preparation->totalChunks(), int(m_preparation->readyChunks().size()));
        return I18n::text(key).arg(index + 1).arg(total);
    };
    connect(mixer, &StemAudioMixer::playbackActive, this, [this, chunkNumbers](int index) {
        // A negative index stands for a mix without a chunk number and gets the general text.
        if (m_stemActive)
            setStatus(index < 0 ? I18n::text("stemActive") : chunkNumbers("stemChunkActive", index));
    });
    connect(mixer, &StemAudioMixer::chunkDecoding, this, [this, chunkNumbers](int index) {
        if (m_stemActive)
            setStatus(chunkNumbers("stemChunkLoading", index));
    });
    connect(mixer, &StemAudioMixer::playbackFallback, this, [this] {
        // Once the output has failed, its notice stays instead of being replaced by the waiting
        // text.
        if (m_stemActive && !m_mixFallback)
            setStatus(I18n::text("stemWaitingChunk"));
    });
    connect(mixer, &StemAudioMixer::outputUnavailable, this,
            [this](const QString& message) { onMixerOutputUnavailable(message); });
    connect(mixer, &StemAudioMixer::chunkDecodeFailed, this,
            [this](int index, const QString& message) { onMixerChunkFailure(index, message); });
}

void StemMixerDialog::onMixerOutputUnavailable(const QString& message)
{
    if (!m_stemActive)
        return;
    // Separation stays active here, but the mixer is stopped and the gains are no longer sent to
    // it. The flag lasts until the next activation, deactivation or track change, and it is set
    // before the stop so that a playbackFallback raised by stopping leaves the status alone.
    m_mixFallback = true;
    m_preparation->setMixFallback(true);
    setMixerPlaying(false);
    const QString trimmed = message.trimmed();
    // A message that is empty or only spaces gives the general notice without a detail.
    setStatus(trimmed.isEmpty() ? I18n::text("stemPlaybackFallback") : I18n::text("stemPlaybackFallbackDetail").arg(trimmed));
}

void StemMixerDialog::onMixerChunkFailure(int index, const QString& message)
{
    // A failure that arrives after the mix was switched off is dropped; otherwise the preparation
    // decides what follows.
    if (!m_stemActive)
        return;
    m_preparation->onMixerChunkFailure(index, message);
}

// ---- Preparation ------------------------------------------------------------

void StemMixerDialog::startStemStream()
{
    m_preparation->startStemStream();
}

void StemMixerDialog::cancelStemRequests()
{
    // The three shutdown paths (destructor, track change, deactivation) call this after
    // setActive(false), so the preparation is already inactive when its requests are cancelled.
    m_preparation->cancelStemRequests();
}
