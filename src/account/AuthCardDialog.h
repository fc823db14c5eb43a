#pragma once

#include "app/AuthDialogPalette.h"

#include <QDialog>
#include <QTimer>

#include <utility>

class QColor;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame every account dialog shares: a modal, frameless, translucent
// window with a drop shadow and the application style sheet of the current
// look, whose root layout (12 px margins) holds one card named
// "authDialogCard". The dialogs differ only in what they put on the card.
class AuthCardDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AuthCardDialog(QWidget* parent = nullptr);

    QWidget* card() const { return m_card; }

    static constexpr int kRootMargin = 12;
    // The corner radius of the card in the auth card style sheet.
    static constexpr int kCardRadius = 24;
    // The close button's mark.
    static constexpr int kCloseIconSize = 22;

protected:
    // Runs `handler` on a later turn of the event loop, and only while the
    // dialog exists. Every service reply goes through here before it acts.
    template <typename Handler>
    void post(Handler&& handler)
    {
        QTimer::singleShot(0, this, std::forward<Handler>(handler));
    }

    // The height the contents need at `width`, word-wrapped texts included.
    int contentHeightForWidth(int width);

    // Gives the card the auth card style sheet of `palette`.
    void styleCard(const AuthDialogPalette& palette);

    // The close button of the header row ("dialogCloseBtn", side × side,
    // the program's close icon); a click rejects the dialog.
    QPushButton* makeCloseButton(int side, bool pointingHand);
    // The card's layout of the two small dialogs: 42/24 margins, 12 spacing,
    // and a header row holding the close button (34 px, pointing hand) on the right.
    QVBoxLayout* makeCardLayoutWithCloseRow();

    // An empty, hidden, word-wrapped message line that shows text as given.
    static QLabel* makeMessageLine(QWidget* parent);
    // Shows `text` in `colour`, or hides the line when the text is empty.
    static void showOnMessageLine(QLabel* line, const QString& text, const QColor& colour);
    // The theme's part of the message line: an empty line is hidden and takes
    // the resting style; a line holding text keeps its colour.
    static void styleMessageLine(QLabel* line, const AuthDialogPalette& palette);

private:
    QWidget* m_card = nullptr;
};
