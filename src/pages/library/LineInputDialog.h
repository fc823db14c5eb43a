#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// A small modal, frameless glass card that asks for one line of text: a
// heading, a prompt, the edit, an inline error line, Cancel and a confirm
// button, in the look of the moment. Run with exec(); on Accepted read
// value().
class LineInputDialog : public QDialog
{
    Q_OBJECT
public:
    LineInputDialog(QWidget* parent, const QString& title, const QString& label, const QString& placeholder,
                    const QString& text, const QString& confirmText, bool allowEmpty);

    // The entered text without leading and trailing blanks.
    QString value() const;

private:
    void setupUi();
    void confirm();
    void applyLook();

    QString m_title;
    QString m_prompt;
    QString m_placeholder;
    QString m_initialText;
    QString m_confirmText;
    bool m_allowEmpty = false;
    QWidget* m_box = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_promptLabel = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
