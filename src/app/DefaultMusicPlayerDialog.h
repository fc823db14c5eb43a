#pragma once

#include <QDialog>

class QCheckBox;

// Offers to make the program the default player. Accepted by the accept
// button; rejected by the decline button or Escape. Reads and writes no setting.
class DefaultMusicPlayerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DefaultMusicPlayerDialog(QWidget* parent = nullptr);

    bool dontAskAgain() const;

    // The notice that asks the user to finish the choice in the system's
    // default-apps page; modal, returns when it is closed.
    static void showWindowsDefaultAppsFollowUp(QWidget* parent);

private:
    QCheckBox* m_dontAskAgain = nullptr;
};
