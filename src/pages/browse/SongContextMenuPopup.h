#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QScreen;
class QVBoxLayout;
class QVariantAnimation;
class SongContextMenuPanel;

// The context menu of a song everywhere in the program: a frameless popup
// with one row (18 px icon and text) per entry, which runs the chosen entry's
// action and closes. With liquid glass on, its body refracts the host window
// beneath it and opens and closes with a short grow-and-shrink animation;
// otherwise it is a plain rounded panel, shown and removed at once.
//
// The keyboard moves over the rows with the arrow keys (and Tab), runs the
// row it stands on with Enter or Space, and closes the popup with Escape.
//
// A popup deletes itself when it closes, and goes with its host. A caller
// that keeps the popup holds it through a QPointer. Entry texts are shown as
// plain text. GUI thread only.
class SongContextMenuPopup : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        // Icon name for Icons::renderNamed; a string that outlives the popup
        // (a literal). Null or empty: no icon.
        const char* icon = nullptr;
        QString text; // already translated
        std::function<void()> action;
        bool disabled = false;
    };

    static constexpr int kRowHeight = 44;
    // Outer margins 8 + 8 and panel margins 6 + 6.
    static constexpr int kChromeHeight = 28;
    static constexpr int kTextExtraWidth = 84;
    static constexpr int kMinWidth = 216;
    static constexpr int kMaxWidth = 296;
    static constexpr int kOpenMs = 270;
    static constexpr int kCloseMs = 150;

    // Builds, places and shows a popup at `globalPos`; returns it when
    // `returnPopup`, else null. Null and nothing shown for a null host or no
    // entries.
    static SongContextMenuPopup* showAt(QWidget* host, const QPoint& globalPos, const QList<Entry>& entries,
                                        bool returnPopup);
    static void showAt(QWidget* host, const QPoint& globalPos, const QList<Entry>& entries);

    SongContextMenuPopup(QWidget* host, const QList<Entry>& entries);
    ~SongContextMenuPopup() override;

    // Replaces the rows of the open popup (an empty list is ignored); it
    // keeps its place unless the new size no longer fits the screen.
    void setEntries(const QList<Entry>& entries);
    // Repaints the panel and restyles every row.
    void applyTheme();

    const QList<Entry>& entries() const { return m_entries; }
    const QList<QWidget*>& rows() const { return m_rows; }
    bool opensUpward() const { return m_opensUpward; }
    double glassProgress() const { return m_progress; }
    bool isClosing() const { return m_closing; }
    // The host window's pixels under the panel were captured for the glass.
    bool hasGlassBackdrop() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Moves the keyboard's row by `step` (1 or -1) over the enabled rows, round.
    void moveCurrent(int step);
    QScreen* targetScreen() const;
    void placeAt(const QPoint& globalPos);
    void animateGlassOpen();
    void applyEntriesToLayout(const QList<Entry>& entries);
    void clampToScreen();
    void refreshGlassBackdrop();
    void animateGlass(double target);
    void applyProgress(double progress);
    void restyleRows();

    QPointer<QWidget> m_host;
    SongContextMenuPanel* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QVariantAnimation* m_animation = nullptr;
    double m_progress = 1.0;
    bool m_closing = false;
    bool m_closeAllowed = false;
    bool m_opensUpward = false;
    int m_current = -1;
    QList<Entry> m_entries;
    QList<QWidget*> m_rows;
};
