/*
 * Lets the user choose between the built-in image, an image file and a solid colour, and shows
 * only the rows that fit the choice. Each action first writes to the ShellBackdropSettings
 * singleton; the refresh and update functions then read the state back from there, so they must
 * run after the write. The rows follow the settings only when these functions are called. Files
 * and colours come from the replaceable Pickers functions, and a picked file must pass
 * isUsableImage() before anything is stored.
 */
#include "account/BackdropSection.h"

#include "account/SettingsKit.h"
#include "app/ShellBackdropSettings.h"
#include "shell/Toast.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Wraps a horizontal layout in a widget, so that one setVisible() call shows or hides the whole
// row. The layout comes back through `layout`, which must not be null.
QWidget* rowWidget(QWidget* parent, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    *layout = h;
    return row;
}

} // namespace

// Both dialogs block until they are closed. A cancel is reported through the returned value, which
// pickImage() and pickColor() take as "change nothing".
BackdropSection::Pickers BackdropSection::systemPickers()
{
    Pickers pickers;
    pickers.imageFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    pickers.color = [](QWidget* parent, const QColor& initial, const QString& title) {
        return QColorDialog::getColor(initial, parent, title);
    };
    return pickers;
}

BackdropSection::BackdropSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
    , m_pickers(systemPickers())
{
    layout->addWidget(kit->createCaption("personalization", parent));

    m_combo = SettingsKit::createCombo(parent);
    {
        const QSignalBlocker block(m_combo);
        // Each entry carries its kind as data, which the handler below and selectKind() go by;
        // fillComboTexts() relies on the order instead, so the two must be changed together.
        m_combo->addItem(QString(), int(ShellBackdropSettings::DefaultImage));
        m_combo->addItem(QString(), int(ShellBackdropSettings::CustomImage));
        m_combo->addItem(QString(), int(ShellBackdropSettings::SolidColor));
        fillComboTexts();
        selectKind(ShellBackdropSettings::instance()->kind());
    }
    SettingsKit::addRow(layout, kit->createCaption("shellBackdrop", parent), m_combo);
    // activated comes only from a user's choice, so selectKind() can move the box without the kind
    // being written again.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_combo->itemData(index);
        if (!data.isValid())
            return;
        // The kind must be stored before the two calls below, which read it from the settings and
        // not from the box.
        ShellBackdropSettings::instance()->setKind(static_cast<ShellBackdropSettings::Kind>(data.toInt()));
        updateBackdropOptionRows();
        refreshBackdropPathLabel();
    });

    QHBoxLayout* imageLayout = nullptr;
    m_imageRow = rowWidget(parent, &imageLayout);
    m_pickImage = SettingsKit::createLinkButton(SettingsKit::text("shellBackdropPickImage"), m_imageRow);
    m_resetImage = SettingsKit::createLinkButton(SettingsKit::text("shellBackdropResetImage"), m_imageRow);
    imageLayout->addWidget(m_pickImage);
    imageLayout->addWidget(m_resetImage);
    imageLayout->addStretch(1);
    layout->addWidget(m_imageRow);

    m_pathLabel = SettingsKit::createInfoLabel(parent);
    // A file name may contain characters such as < or &, which must appear as they are.
    m_pathLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pathLabel);

    QHBoxLayout* colorLayout = nullptr;
    m_colorRow = rowWidget(parent, &colorLayout);
    m_pickColor = SettingsKit::createLinkButton(SettingsKit::text("shellBackdropPickColor"), m_colorRow);
    m_swatch = new QLabel(m_colorRow);
    m_swatch->setObjectName(QStringLiteral("settingsColorSwatch"));
    m_swatch->setFixedSize(28, 28);
    colorLayout->addWidget(m_pickColor);
    colorLayout->addWidget(m_swatch);
    colorLayout->addStretch(1);
    layout->addWidget(m_colorRow);

    connect(m_pickImage, &QPushButton::clicked, this, &BackdropSection::pickImage);
    connect(m_resetImage, &QPushButton::clicked, this, &BackdropSection::resetImage);
    connect(m_pickColor, &QPushButton::clicked, this, &BackdropSection::pickColor);

    // The label and the swatch get their first contents here, and the rows that don't fit the
    // stored kind are hidden.
    refreshBackdropPathLabel();
    refreshBackdropColorSwatch();
    updateBackdropOptionRows();
}

bool BackdropSection::isUsableImage(const QString& path)
{
    if (path.isEmpty())
        return false;
    QImageReader reader(path);
    // The file's bytes decide the format, not its suffix, so a PNG named photo.jpg is still
    // accepted.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    // A reader that can't tell the size before decoding gives an invalid one, so such a file is
    // refused, as is an image with a zero side.
    if (!size.isValid() || size.isEmpty())
        return false;
    // The longer side becomes 256: a 4000 × 3000 picture is decoded at 256 × 192, and a 16 × 16
    // one is enlarged to 256 × 256. A very thin picture of 10000 × 10 would come out as 256 × 0,
    // so expandedTo() lifts it to 256 × 1.
    reader.setScaledSize(size.scaled(QSize(kCheckSide, kCheckSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // A readable header doesn't prove that the picture data can be read; only a decode that yields
    // an image passes.
    const QImage probe = reader.read();
    return !probe.isNull();
}

void BackdropSection::selectKind(int kind)
{
    // A stored kind other than the two images acts as a solid colour.
    if (kind != ShellBackdropSettings::DefaultImage && kind != ShellBackdropSettings::CustomImage)
        kind = ShellBackdropSettings::SolidColor;
    // findData() returns -1 when no entry holds the kind, and the box then stays as it is.
    const int index = m_combo->findData(kind);
    if (index >= 0)
        m_combo->setCurrentIndex(index);
}

void BackdropSection::fillComboTexts()
{
    m_combo->setItemText(0, SettingsKit::text("shellBackdropDefaultImage"));
    m_combo->setItemText(1, SettingsKit::text("shellBackdropCustomImage"));
    m_combo->setItemText(2, SettingsKit::text("shellBackdropSolidColor"));
}

void BackdropSection::pickImage()
{
    // Calling an empty std::function would throw, and setPickers() accepts one.
    if (!m_pickers.imageFile)
        return;
    // The text is looked up in the "SettingsPage" context, not under this class's name; changing
    // either the context or the source text would lose its translation.
    const QString filter =
        QCoreApplication::translate("SettingsPage", "Images (*.png *.jpg *.jpeg *.bmp *.webp)");
    const QString path = m_pickers.imageFile(m_pickImage->window(), SettingsKit::text("shellBackdropPickImage"), filter);
    if (path.isEmpty())
        return;
    // Nothing has been stored so far, so a cancelled dialog or an unusable file leaves the current
    // backdrop in place.
    if (!isUsableImage(path)) {
        Toast::show(m_pickImage, SettingsKit::text("shellBackdropImageInvalid"), Toast::Error, kToastMs);
        return;
    }
    ShellBackdropSettings* settings = ShellBackdropSettings::instance();
    // The path goes in before the kind, so the new file is already set when the kind turns to the
    // custom image.
    settings->setCustomImagePath(path);
    settings->setKind(ShellBackdropSettings::CustomImage);
    selectKind(ShellBackdropSettings::CustomImage);
    refreshBackdropPathLabel();
    updateBackdropOptionRows();
}

void BackdropSection::resetImage()
{
    ShellBackdropSettings::instance()->resetToDefaultImage();
    // The box is told its kind outright, while the label and the rows below take theirs from the
    // settings.
    selectKind(ShellBackdropSettings::DefaultImage);
    refreshBackdropPathLabel();
    updateBackdropOptionRows();
}

void BackdropSection::pickColor()
{
    if (!m_pickers.color)
        return;
    ShellBackdropSettings* settings = ShellBackdropSettings::instance();
    const QColor color =
        m_pickers.color(m_pickColor->window(), settings->solidColor(), SettingsKit::text("shellBackdropPickColor"));
    if (!color.isValid())
        return;
    // Only the colour is written, not the kind: the button lies in the row that is shown only
    // while the kind is already a solid colour.
    settings->setSolidColor(color);
    refreshBackdropColorSwatch();
}

void BackdropSection::refreshBackdropPathLabel()
{
    const ShellBackdropSettings* settings = ShellBackdropSettings::instance();
    if (settings->kind() == ShellBackdropSettings::DefaultImage) {
        m_pathLabel->setText(SettingsKit::text("shellBackdropUsingDefault"));
        return;
    }
    // Any kind but the default image gets here, a solid colour too, for which
    // updateBackdropOptionRows() hides the label.
    const QString path = settings->customImagePath();
    // Both texts go into a single arg() call, so a "%1" or "%2" inside either of them isn't taken
    // for a place marker.
    if (!path.isEmpty())
        m_pathLabel->setText(QStringLiteral("%1: %2").arg(SettingsKit::text("shellBackdropCurrentFile"), path));
    else
        m_pathLabel->setText(SettingsKit::text("shellBackdropNoCustomImage"));
}

void BackdropSection::refreshBackdropColorSwatch()
{
    // QColor::name() gives the #rrggbb form, so the swatch shows the colour without its alpha.
    m_swatch->setStyleSheet(
        QStringLiteral(
            "#settingsColorSwatch { background: %1; border: 1px solid rgba(255,255,255,0.2); border-radius: 6px; }")
            .arg(ShellBackdropSettings::instance()->solidColor().name()));
}

void BackdropSection::updateBackdropOptionRows()
{
    const ShellBackdropSettings::Kind kind = ShellBackdropSettings::instance()->kind();
    // Defined as "neither of the two images", just as in selectKind(), so that the rows and the
    // box agree when an unknown kind is stored.
    const bool solid = kind != ShellBackdropSettings::DefaultImage && kind != ShellBackdropSettings::CustomImage;
    m_imageRow->setVisible(!solid);
    m_pathLabel->setVisible(!solid);
    m_colorRow->setVisible(solid);
    m_resetImage->setEnabled(kind == ShellBackdropSettings::CustomImage);
}

void BackdropSection::retranslate()
{
    fillComboTexts();
    m_pickImage->setText(SettingsKit::text("shellBackdropPickImage"));
    m_resetImage->setText(SettingsKit::text("shellBackdropResetImage"));
    m_pickColor->setText(SettingsKit::text("shellBackdropPickColor"));
    // The label mixes translated words with the path, so it is rebuilt as a whole.
    refreshBackdropPathLabel();
    refreshBackdropColorSwatch();
}
