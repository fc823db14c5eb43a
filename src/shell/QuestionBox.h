#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The program's one question box, in place of the platform's stock box: a
// heading, the question and two buttons on a card of the look of the moment
// (it follows a change of look while it is open). The buttons read the
// lookup's "confirm" and "cancel" unless given other texts.
//
// It never runs a nested event loop: ask() opens it window-modal over the
// asking widget's window and returns at once; the answer comes once, through
// `answered`, and the box then deletes itself. A box whose parent goes first
// goes with it and answers nothing, so a page that a reload deletes may ask.
//
// Keyboard: the default answer's button has the focus when the box opens;
// Tab and the arrow keys move between the two buttons, Space and Enter press
// the focused one, and Escape answers no.
class QuestionBox : public QDialog
{
    Q_OBJECT
public:
    enum class Answer { No, Yes };

    // A box not yet shown, with "confirm"/"cancel" and No as the default
    // answer. Plain text only: the question may quote a name from outside.
    QuestionBox(const QString& title, const QString& text, QWidget* parent);

    // Builds and opens a box over `parent`; `answered` runs once with true for
    // yes, only while `context` exists. Returns the open box.
    static QuestionBox* ask(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer,
                            const QObject* context, std::function<void(bool yes)> answered);

    void setButtonTexts(const QString& yes, const QString& no);
    void setDefaultAnswer(Answer answer);
    Answer defaultAnswer() const { return m_default; }

    QWidget* card() const { return m_card; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }
    QPushButton* yesButton() const { return m_yes; }
    QPushButton* noButton() const { return m_no; }

    // Opens the box window-modal and puts the focus on the default answer.
    void open() override;
    void done(int result) override;

Q_SIGNALS:
    // Once per box: true for yes; Escape, the no button and closing are no.
    void answered(bool yes);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyLook();
    void updateDefaultButton();

    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    Answer m_default = Answer::No;
    bool m_answered = false;
};
