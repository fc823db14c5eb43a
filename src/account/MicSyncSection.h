#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class ToggleSwitch;

// The microphone-sync rows at the end of the General card: a caption, the
// on/off switch with the driver-install button, and a hint that names the
// virtual device and the current microphone-sync shortcut. The switch only
// mirrors MicSyncController; the section keeps no state of its own.
class MicSyncSection : public QObject
{
    Q_OBJECT
public:
    MicSyncSection(QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // Captions, the switch (enabled, set to the controller's state), the
    // install button's visibility and the hint.
    void refreshMicSyncRow();
    void retranslate();

    // The hint's text key; the controller's by default.
    void setHintKeySource(std::function<QString()> source);

    QLabel* sectionCaption() const { return m_caption; }
    QLabel* enableCaption() const { return m_enableCaption; }
    ToggleSwitch* toggle() const { return m_toggle; }
    QPushButton* installButton() const { return m_install; }
    QLabel* hint() const { return m_hint; }

    static constexpr int kToastMs = 5000;

private:
    void install();

    QLabel* m_caption = nullptr;
    QLabel* m_enableCaption = nullptr;
    ToggleSwitch* m_toggle = nullptr;
    QPushButton* m_install = nullptr;
    QLabel* m_hint = nullptr;
    std::function<QString()> m_hintKey;
};
