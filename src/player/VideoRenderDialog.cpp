/*
 * Builds the form that picks a clip's start and watermark, and keeps its controls in step with the
 * user's membership. The constructor lays out the widgets without a usable slider range, then
 * syncVipAndApply() fills them from the stored membership and, when a session token exists, again
 * from the service's reply. Both passes go through applyMembership(), which sets the clip length,
 * the slider's limits and the checkbox together. The buttons only close the dialog with accept or
 * reject; the choice stays readable through startSec() and watermarked().
 */
#include "player/VideoRenderDialog.h"

#include "app/PlainText.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

// A duration of zero or less counts as one second, so the clip arithmetic works on a positive
// length.
VideoRenderDialog::VideoRenderDialog(ApiClient* api, int musicId, const QString& title, const QString& artist,
                                     int durationSec, QWidget* parent)
    : QDialog(parent)
    , m_apiClient(api)
    , m_musicId(musicId)
    , m_title(title)
    , m_artist(artist)
    , m_durationSec(std::max(1, durationSec))
{
    setObjectName(QStringLiteral("videoRenderDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setFixedWidth(420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("videoRenderDialogBg"));
    background->setAttribute(Qt::WA_StyledBackground, true);
    background->setStyleSheet(QStringLiteral("QWidget#videoRenderDialogBg {   background: rgba(30, 30, 50, 0.98);   "
                                             "border: 1px solid rgba(22, 119, 184, 0.35);   border-radius: 16px; }"));
    outer->addWidget(background);
    WindowTranslucency::apply(this, background, 16);

    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(28, 24, 28, 22);
    column->setSpacing(14);

    auto* heading = PlainText::label(I18n::text("videoRenderDialogTitle"), background, QString(),
                                     QStringLiteral("font-size: 18px; font-weight: 700; color: white;"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    // Both values go into one arg() call, which replaces the markers in a single pass: a title
    // that itself contains "%2" is shown as it is and doesn't swallow the artist.
    auto* subtitle = PlainText::label(QStringLiteral("%1 · %2").arg(m_title, m_artist), background, QString(),
                                      QStringLiteral("font-size: 13px; color: rgba(255,255,255,0.65);"));
    subtitle->setObjectName(QStringLiteral("videoRenderSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);

    // The text stays empty here because it depends on the membership; applyMembership() sets it.
    m_hintLabel = PlainText::label(QString(), background, QString(),
                                   QStringLiteral("font-size: 12px; color: rgba(255,255,255,0.55); line-height: 1.4;"));
    m_hintLabel->setObjectName(QStringLiteral("videoRenderHint"));
    m_hintLabel->setWordWrap(true);
    column->addWidget(m_hintLabel);

    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(PlainText::label(I18n::text("videoRenderStartLabel"), background, QString(),
                                         QStringLiteral("font-size: 14px; color: rgba(255,255,255,0.85);")));
    rangeRow->addStretch(1);
    m_rangeLabel = PlainText::label(
        QString(), background, QString(),
        QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(ThemePalette::kHighlight));
    m_rangeLabel->setObjectName(QStringLiteral("videoRenderRange"));
    rangeRow->addWidget(m_rangeLabel);
    column->addLayout(rangeRow);

    m_startSlider = new QSlider(Qt::Horizontal, background);
    m_startSlider->setObjectName(QStringLiteral("videoRenderStartSlider"));
    // An empty range pins the start to 0 until applyMembership() knows the clip length.
    m_startSlider->setRange(0, 0);
    m_startSlider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 6px; background: rgba(255,255,255,0.12); border-radius: "
                       "3px; }QSlider::handle:horizontal { width: 14px; margin: -5px 0; background: %1; "
                       "border-radius: 7px; }QSlider::sub-page:horizontal { background: rgba(22, 119, 184,0.55); "
                       "border-radius: 3px; }")
            .arg(ThemePalette::kHighlight));
    // Connected after m_rangeLabel exists. Besides the user's drags, it also fires when
    // applyMembership() moves the slider.
    connect(m_startSlider, &QSlider::valueChanged, this, [this] { refreshRangeLabel(); });
    column->addWidget(m_startSlider);

    m_watermarkBox = new QCheckBox(I18n::text("videoRenderWatermark"), background);
    m_watermarkBox->setObjectName(QStringLiteral("videoRenderWatermark"));
    m_watermarkBox->setCursor(Qt::PointingHandCursor);
    // The card is dark in both looks: the box is drawn for it, not in the
    // style's light default, and shows when it cannot be changed.
    m_watermarkBox->setStyleSheet(
        QStringLiteral("QCheckBox { font-size: 14px; color: rgba(255,255,255,0.88); spacing: 8px; }"
                       "QCheckBox:disabled { color: rgba(255,255,255,0.5); }"
                       "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; "
                       "border: 1px solid rgba(255,255,255,0.35); background: rgba(255,255,255,0.06); }"
                       "QCheckBox::indicator:hover, QCheckBox::indicator:focus { border: 1px solid %1; }"
                       "QCheckBox::indicator:checked { background: %1; border: 1px solid %1; }"
                       "QCheckBox::indicator:checked:disabled { background: rgba(64,197,241,0.4); "
                       "border: 1px solid rgba(64,197,241,0.4); }"
                       "QCheckBox::indicator:unchecked:disabled { background: transparent; "
                       "border: 1px solid rgba(255,255,255,0.18); }")
            .arg(ThemePalette::kHighlight));
    column->addWidget(m_watermarkBox);

    auto* notice = PlainText::label(I18n::text("videoRenderEmailNotice"), background, QString(),
                                    QStringLiteral("font-size: 11px; color: rgba(255,255,255,0.45);"));
    notice->setWordWrap(true);
    column->addWidget(notice);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(I18n::text("cancel"), background);
    cancel->setObjectName(QStringLiteral("videoRenderCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 10px 18px; border-radius: 10px; background: rgba(255,255,255,0.08); color: "
        "rgba(255,255,255,0.85); border: 1px solid rgba(255,255,255,0.15); }QPushButton:hover { background: "
        "rgba(255,255,255,0.14); }"));
    m_submitButton = new QPushButton(I18n::text("videoRenderSubmit"), background);
    m_submitButton->setObjectName(QStringLiteral("videoRenderSubmit"));
    m_submitButton->setCursor(Qt::PointingHandCursor);
    m_submitButton->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 10px 18px; border-radius: 10px; background: rgba(22, 119, 184,0.75); color: white; "
        "font-weight: 600; border: none; }QPushButton:hover { background: rgba(22, 119, 184,0.92); "
        "}QPushButton:disabled { background: rgba(120,120,120,0.4); color: rgba(255,255,255,0.4); }"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_submitButton, 1);
    column->addLayout(buttons);
    // Both buttons, like the Escape key, end in the virtual done(), which is where m_closed gets
    // set.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_submitButton, &QPushButton::clicked, this, &QDialog::accept);

    // This has to come last: applyMembership() uses the hint, slider and checkbox without testing
    // them for null.
    syncVipAndApply();
}

// The slider moves in whole seconds, so the result has no fraction. It is 0 whenever the clip
// covers the whole track.
double VideoRenderDialog::startSec() const
{
    return m_startSlider ? double(m_startSlider->value()) : 0.0;
}

// The answer for a non-member doesn't depend on the checkbox, so the state of the widget can't
// drop the watermark.
bool VideoRenderDialog::watermarked() const
{
    return m_isMember ? m_watermarkBox->isChecked() : true;
}

// Minutes are not split into hours: 7 gives "0:07", 75 gives "1:15" and 3600 gives "60:00".
// Seconds are padded to two digits.
QString VideoRenderDialog::formatTime(int seconds)
{
    const int s = std::max(0, seconds);
    if (s < 60)
        return QStringLiteral("0:%1").arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void VideoRenderDialog::refreshRangeLabel()
{
    if (!m_rangeLabel || !m_startSlider)
        return;
    const int start = m_startSlider->value();
    // The end never passes the track's end. With a 200-second track and a 30-second clip, start
    // 100 shows 1:40 to 2:10; a 20-second track shows 0:00 to 0:20.
    const int end = std::min(m_durationSec, start + m_clipSec);
    m_rangeLabel->setText(I18n::text("videoRenderRangeValue").arg(formatTime(start), formatTime(end)));
}

// Can run twice in one opening, so it has to work in both directions, from member to non-member
// and back. m_clipSec is set before the slider is touched, because a changed slider value
// refreshes the range label at once and that reads the clip length.
void VideoRenderDialog::applyMembership(bool member)
{
    m_isMember = member;
    m_clipSec = member ? m_durationSec : kFreeClipSec;
    // The last start that still leaves room for a full clip: 200 seconds with a 30-second clip
    // gives 170. For a member the clip is the whole track, which gives 0, and a track shorter than
    // the free clip is held at 0 too.
    const int largestStart = std::max(0, m_durationSec - m_clipSec);
    m_hintLabel->setText(member ? I18n::text("videoRenderVipHint") : I18n::text("videoRenderFreeHint"));
    {
        // A start chosen earlier is kept if it still fits, otherwise it is pulled back. A start of
        // 120 becomes 0 when the reply turns the user into a member.
        const int value = std::min(m_startSlider->value(), largestStart);
        m_startSlider->setMaximum(largestStart);
        m_startSlider->setValue(value);
    }
    // With a single possible start there is nothing to drag.
    m_startSlider->setEnabled(largestStart > 0);
    // Each call puts the box back to the default of the membership: clear and editable for a
    // member, ticked and locked for anyone else.
    m_watermarkBox->setChecked(!member);
    m_watermarkBox->setEnabled(member);
    // The slider emits nothing when its value stays the same, yet the clip length may have
    // changed, so the label is refreshed explicitly.
    refreshRangeLabel();
}

void VideoRenderDialog::syncVipAndApply()
{
    // The stored status gives the dialog usable controls while the reply is still on its way.
    applyMembership(UserManager::instance()->isVip());
    if (!m_apiClient || UserManager::instance()->token().isEmpty())
        return;
    // The reply may come after the dialog is gone, which the QPointer detects, or after it was
    // closed but not yet deleted, which m_closed detects. A failed request leaves the stored
    // status in force.
    const QPointer<VideoRenderDialog> self(this);
    m_apiClient->syncSessionVipStatus([self](bool ok, bool isVip) {
        if (!ok || !self || self->m_closed)
            return;
        self->applyMembership(isVip);
    });
}

void VideoRenderDialog::done(int result)
{
    // Set before the base class closes the dialog and emits its signals, so a reply handled from
    // then on no longer changes the choice.
    m_closed = true;
    QDialog::done(result);
}
