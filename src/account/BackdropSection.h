#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SettingsKit;

// The personalization rows of the Appearance card: what the main window paints
// behind everything (the built-in image, an image file, or a solid colour),
// written through ShellBackdropSettings. The file and colour dialogs are
// reached through Pickers, which tests replace.
class BackdropSection : public QObject
{
    Q_OBJECT
public:
    struct Pickers
    {
        // A chosen file, or an empty text when cancelled.
        std::function<QString(QWidget* parent, const QString& title, const QString& filter)> imageFile;
        // A chosen colour, or an invalid one when cancelled.
        std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)> color;
    };
    // The system's file and colour dialogs.
    static Pickers systemPickers();

    // Side of the check image: a picked file is decoded at most this large.
    static constexpr int kCheckSide = 256;
    static constexpr int kToastMs = 3000;

    BackdropSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    void setPickers(const Pickers& pickers) { m_pickers = pickers; }

    // True when `path` holds a readable image. Reads the header and a copy
    // scaled to at most kCheckSide, never the whole picture.
    static bool isUsableImage(const QString& path);

    void refreshBackdropPathLabel();
    void refreshBackdropColorSwatch();
    // Image row and path label unless the kind is a solid colour; colour row
    // only for a solid colour; the reset button only for a custom image.
    void updateBackdropOptionRows();
    void retranslate();

    void pickImage();
    void resetImage();
    void pickColor();

    QComboBox* combo() const { return m_combo; }
    QWidget* imageRow() const { return m_imageRow; }
    QWidget* colorRow() const { return m_colorRow; }
    QLabel* pathLabel() const { return m_pathLabel; }
    QLabel* swatch() const { return m_swatch; }
    QPushButton* pickImageButton() const { return m_pickImage; }
    QPushButton* resetImageButton() const { return m_resetImage; }
    QPushButton* pickColorButton() const { return m_pickColor; }

private:
    void selectKind(int kind);
    void fillComboTexts();

    Pickers m_pickers;
    QComboBox* m_combo = nullptr;
    QWidget* m_imageRow = nullptr;
    QWidget* m_colorRow = nullptr;
    QLabel* m_pathLabel = nullptr;
    QLabel* m_swatch = nullptr;
    QPushButton* m_pickImage = nullptr;
    QPushButton* m_resetImage = nullptr;
    QPushButton* m_pickColor = nullptr;
};
