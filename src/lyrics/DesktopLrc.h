#pragma once

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class QPainter;
class QScreen;
class QTimer;
class QVariantAnimation;

// The floating desktop lyrics window: a frameless panel kept above other
// windows that shows the playing track's current lyric line with its
// translation and a thin progress bar. Hovering fades in five buttons
// (previous, play/pause, next, lock, close); the panel is dragged with edge
// snapping, resized from its bottom-right corner, seeks on its progress bar and
// changes its font size by wheel or context menu. Font size, lock and geometry
// live in the settings. It never starts playback: every request is a signal.
// Colours are fixed; it does not follow the light or dark look. GUI thread.
class DesktopLrc : public QWidget
{
    Q_OBJECT
public:
    // The hover buttons from left to right.
    enum HoverAction : int {
        HoverNone = 0,
        HoverPrevious = 1,
        HoverPlayPause = 2,
        HoverNext = 3,
        HoverLock = 4,
        HoverClose = 5,
    };
    Q_ENUM(HoverAction)

    // One timed line of the window's own list.
    struct LyricEntry
    {
        qint64 timeMs = 0;
        QString text;        // never empty in the list
        QString translation; // empty when there is none

        friend bool operator==(const LyricEntry&, const LyricEntry&) = default;
    };

    // Lines beyond this many distinct start times are dropped.
    static constexpr int kMaxEntries = 10000;

    explicit DesktopLrc(QWidget* parent = nullptr);
    ~DesktopLrc() override;

    // The desktop lyric text read into entries sorted by start, one per start
    // time ("[m:ss.cc]text", "[m:ss.cc]=translation").
    static QList<LyricEntry> parseLyricText(const QString& text);
    // The last entry starting at or before timeMs; an empty entry at 0 when none.
    static LyricEntry entryAtTime(const QList<LyricEntry>& entries, qint64 timeMs);

    const QList<LyricEntry>& entries() const { return m_entries; }
    QString currentLine() const { return m_currentLine; }
    QString currentSubLine() const { return m_currentSubLine; }
    // The pair the next paint draws as current: the previewed entry while
    // seeking, else the shown pair.
    QString paintedLine() const;
    QString paintedSubLine() const;
    // "m:ss / m:ss" while the progress bar is dragged, else empty.
    QString seekLabelText() const;

    QSize panelSize() const { return m_panelSize; }
    QPoint panelTopLeft() const { return m_panelTopLeft; }
    bool isPositionLocked() const { return m_positionLocked; }
    int fontPointSize() const { return m_font.pointSize(); }
    bool isShown() const { return m_shown; }
    // Whether the window keeps above other windows now (not while one of
    // the program's dialogs shows).
    bool staysOnTop() const;
    double hoverProgress() const { return m_hoverProgress; }
    double lineTransition() const { return m_lineTransition; }
    HoverAction hoveredAction() const { return m_hoveredAction; }
    bool isDragging() const { return m_dragging; }

    QRect lyricsPanelLocalRect() const;
    HoverAction buttonAt(const QPoint& pos, const QRect& panel) const;
    QString hoverActionToolTip(HoverAction action) const;
    QScreen* screenForWidget() const;

    // Sets the panel size within the limits of its screen (at least 260 x 64).
    void setPanelSize(const QSize& size);
    // Clamps the point into the screen (the window's own when null) and moves there.
    void setWindowScreenTopLeft(const QPoint& point, QScreen* screen);
    QPoint snapToScreenEdges(const QPoint& point, QScreen* screen, bool altHeld) const;
    // Default size at the default position, saved.
    void resetLayout();
    void adjustFontSize(int delta, const QPoint& globalPos);
    void togglePositionLocked();
    // Where a window without a place of its own keeps clear of: the main
    // window's player bar in screen coordinates (an empty rectangle when it
    // is not shown). A place the user chose is kept as it is.
    void setKeepClearOf(std::function<QRect()> area) { m_keepClearOf = std::move(area); }
    // Places a shown window without a place of its own again, once what it
    // keeps clear of is known (the main window shown after it).
    void placeClear();
    // Re-reads the translated window title after a language switch (the
    // lines, buttons and menu read their texts each time they are shown).
    void retranslate();

public Q_SLOTS:
    void showWindow();
    void hideWindow();

    void loadLrcText(const QString& lrcText);
    void updatePosition(qint64 positionMs);
    void setDuration(qint64 durationMs);
    void setCurrentSong(const QString& title, const QString& artist);
    void setPlaybackState(bool playing);
    void setPlaybackAvailable(bool available);

Q_SIGNALS:
    void previousRequested();
    void nextRequested();
    void playPauseRequested();
    void seekRequested(qint64 positionMs);
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void parseLyrics(const QString& text);
    LyricEntry getLyricEntryAtTime(qint64 timeMs) const;
    void refreshCurrentLyric(bool animate);
    // The track's notice; `sayNoLyrics` adds the "no lyrics" line under it.
    void applyFallbackText(bool animate, bool sayNoLyrics = true);
    void setDisplayedLyric(const QString& fullLine, const QString& fullSubLine, bool animate);
    // A shown pair (line, sub-line) in `area` moved down by dy, from its picture.
    void drawPair(QPainter& p, const QRect& area, const QString& line, const QString& subLine, int dy,
                  double opacity);
    // The pair laid out and drawn into a picture of `size`, kept while it is shown.
    QPixmap pairPicture(const QString& line, const QString& subLine, const QSize& size);
    bool programDialogShown() const;
    static void drawFitted(QPainter& p, const QRect& box, const QFont& font, const QString& text);

    void restoreGeometry();
    void saveGeometry();
    void updateLyricDisplay();
    void refreshStayOnTop();

    bool cursorInsidePanel() const;
    void updateHoveredAction(const QPoint& pos);
    void startHoverAnimation(bool in);
    void showContextMenu(const QPoint& globalPos);
    QMenu* buildContextMenu();
    void endDrag(bool save);
    void onScreenRemoved(QScreen* screen);

    QString m_currentLine;
    QString m_previousLine;
    QString m_currentSubLine;
    QString m_previousSubLine;
    bool m_dragging = false;
    bool m_resizing = false;
    bool m_seeking = false;
    bool m_positionLocked = false;
    bool m_hovered = false;
    bool m_playing = false;
    bool m_playbackAvailable = false;
    HoverAction m_hoveredAction = HoverNone;
    HoverAction m_pressedAction = HoverNone;
    QPoint m_lastDragGlobalPos;
    QPoint m_panelTopLeft;
    QPoint m_resizePressGlobalPos;
    QSize m_resizeStartSize;
    // Guarded: a screen unplugged during a drag ends the drag.
    QPointer<QScreen> m_dragScreen;
    QSize m_panelSize{380, 80};
    std::function<QRect()> m_keepClearOf;
    QList<LyricEntry> m_entries;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    qint64 m_seekTargetMs = -1;
    QString m_title;
    QString m_artist;
    QFont m_font;
    bool m_shown = false;
    double m_hoverProgress = 0.0;
    double m_lineTransition = 1.0;
    double m_wheelResidual = 0.0;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_keepOnTopTimer = nullptr;
    QPointer<QMenu> m_openMenu; // the context menu while it is open
    QVariantAnimation* m_hoverAnimation = nullptr;
    QVariantAnimation* m_lineAnimation = nullptr;
    // The panel's shadow, body and border as last painted, for its size and hover fade.
    QPixmap m_chromeCache;
    int m_chromeHoverKey = -1;
    // The pairs as last drawn: the current one, the one fading out and the
    // one previewed while seeking. Words are wrapped once per pair, not per
    // repaint.
    struct PairPicture
    {
        QString line;
        QString subLine;
        QSize size;
        QFont font;
        QPixmap pixmap;
    };
    static constexpr int kPairPictures = 3;
    QList<PairPicture> m_pairPictures;
};

// Sets the window flags of the floating panel (tool, frameless, on top) unless
// a layer shell places it; does nothing for a null window.
void desktopLrcConfigureWindow(QWidget* window, bool layerShell);
// Raises the native window of a visible window.
void desktopLrcKeepOnTop(QWidget* window);
// A Wayland session, where no client may place its windows or keep them on
// top: QT_QPA_PLATFORM contains "wayland" or WAYLAND_DISPLAY is set.
bool desktopLrcIsWaylandSession();
