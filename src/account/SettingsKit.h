#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class GlassWidget;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The building blocks every section of the settings page is made of: glass
// cards, captions ("settingsLabel"), secondary texts ("settingsInfo"), link
// buttons, dividers, combos and caption-stretch-control rows. The object names
// are the hooks of the application style sheet. Labels made by
// createBoundLabel remember their text key and take the new text on every
// retranslate().
class SettingsKit : public QObject
{
    Q_OBJECT
public:
    explicit SettingsKit(QObject* parent = nullptr);

    // The text of `key` in the current language.
    static QString text(const char* key);
    static QString text(const QString& key);

    // A frosted glass card (corner radius 22) for the current look; its content
    // area gets a vertical layout (margins 24/20/24/20, spacing 16), handed out
    // through `layout` when given.
    static GlassWidget* createSettingsCard(QWidget* parent, QVBoxLayout** layout = nullptr);

    // A label with the text of `key`, remembered for retranslate().
    QLabel* createBoundLabel(const char* key, QWidget* parent, const char* objectName);
    // A bound "settingsLabel" caption / a bound, word-wrapped "settingsInfo" text.
    QLabel* createCaption(const char* key, QWidget* parent);
    QLabel* createInfo(const char* key, QWidget* parent);
    // The key a label was bound to; empty for an unbound label.
    QString boundKey(const QLabel* label) const;
    int boundLabelCount() const { return int(m_bound.size()); }
    // Every bound label takes the text of its key again.
    void retranslate();

    // A word-wrapped "settingsInfo" label without a key (texts set by code).
    static QLabel* createInfoLabel(QWidget* parent);
    // A flat "settingsLinkBtn" button with the pointing-hand cursor.
    static QPushButton* createLinkButton(const QString& text, QWidget* parent);
    static QFrame* createDivider(QWidget* parent);
    // A "settingsCombo" with the program's glass popup.
    static QComboBox* createCombo(QWidget* parent);
    // Appends a row to `layout`: the caption, a stretch and the control at
    // the right end. Returns the row for further controls.
    static QHBoxLayout* addRow(QVBoxLayout* layout, QWidget* caption, QWidget* control);

private:
    QList<QPair<QPointer<QLabel>, QString>> m_bound;
};
