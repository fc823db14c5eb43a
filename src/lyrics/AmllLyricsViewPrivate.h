#pragma once

#include "app/WidgetOnScreen.h"
#include "lyrics/LyricLine.h"
#include "lyrics/Spring.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AmllLyricsView;
class LyricEffectSettings;
class QPainter;
class QTimer;

// The state and the inner workings of AmllLyricsView: the laid-out lines, the
// timeline, the springs and fades, the user's scrolling and the image caches.
// Every time comes from one monotonic clock in milliseconds (`clock`), so a
// test can step it and run frames on demand.
class AmllLyricsViewPrivate
{
public:
    struct TextBlock
    {
        QString text;
        QFont font;
        // Null when the text is empty; lines with the same text share one.
        std::shared_ptr<const QTextLayout> layout;
        double height = 0;
        double naturalWidth = 0; // the widest laid-out line
    };

    struct WordSpan
    {
        int charStart = 0;
        int charLength = 0;
        qint64 startMs = 0;
        qint64 endMs = 0;
        bool emphasis = false;
        double width = 0;
        // Where its glyphs lie across the line, layout x.
        double left = 0;
        double right = 0;
    };

    struct LineGlyph
    {
        QString text; // null for white space
        double x = 0;
        double width = 0; // negative in right-to-left runs
        double baseline = 0;
        int charStart = 0; // the cluster in the main text
        int charLength = 0;
        int wordIndex = -1;
        double wordStart = 0;
        double wordEnd = 0;
    };

    struct Interlude
    {
        qint64 startMs = 0;
        qint64 endMs = 0;
        int lineIndex = -1;
    };

    // The pictures of a line: its texts as a sharp image with its blurred
    // variants, and the main text in the sung and the unsung colour for the
    // word by word drawing of an active or fading line. They follow from the
    // line's texts alone, so lines that share their texts share one set.
    struct LineImages
    {
        QImage sharpImage;
        QHash<int, QImage> blurCache;
        int sharpImageWidth = 0;
        QImage sungImage;
        QImage unsungImage;
        int karaokeImageWidth = 0;
        std::pair<QColor, QColor> karaokeColours;
        quint64 imageUse = 0; // when it was last used, for the bounds below

        bool holdsImages() const
        {
            return !sharpImage.isNull() || !blurCache.isEmpty() || !sungImage.isNull() || !unsungImage.isNull();
        }
        qint64 bytes() const;
        void dropImages()
        {
            sharpImage = QImage();
            blurCache.clear();
            sharpImageWidth = 0;
            sungImage = QImage();
            unsungImage = QImage();
            karaokeImageWidth = 0;
        }
    };

    // How a line shows: where and how large it is drawn, the share of its
    // word by word form, its hover and blur, the time its words show. A change
    // repaints the line only where this changed.
    struct LineLook
    {
        QRect rect; // all it paints, widget coordinates; empty when not drawn
        double y = 0;
        double scale = 1;
        double extent = 0; // the larger side of its pictures, unscaled
        int wordShare = 0; // the word by word form's share, 0..255
        int hover = 0;     // the hover highlight's alpha
        int blurKey = 0;
        int glow = 0;        // the share of its emphasised words' glow, 0..255
        qint64 wordTime = 0; // the time its words show; 0 without word timing
        bool sameAs(const LineLook& other) const;
    };

    // The interlude dots as they show.
    struct DotsLook
    {
        QRect rect; // empty when they are not drawn
        double phase = 0;
        int share = 0; // how far they have faded in, 0..255
    };

    struct LineState
    {
        qint64 startMs = 0;
        qint64 endMs = 0;
        bool background = false;
        TextBlock mainBlock;
        TextBlock romanizationBlock;
        TextBlock translationBlock;
        QList<WordSpan> words;
        QList<LineGlyph> glyphs;
        double layoutY = 0;
        double layoutHeight = 0;
        Spring ySpring;
        Spring scaleSpring;
        double activeMix = 0;
        double hoverMix = 0;
        double blur = 0;
        double blurTarget = 0;
        qint64 deactivatedAtMs = 0;
        bool active = false;
        bool inWindow = false;
        QRectF hitRect;
        LineLook shown; // as it was last given to the screen
        // Never null once laid out; shared with the lines of the same texts.
        std::shared_ptr<LineImages> images;

        bool holdsImages() const { return images && images->holdsImages(); }
    };

    // Image sets that are kept, and the bytes they hold together; older ones
    // are rendered again when drawn. Long lines make large images: the bytes
    // bound what the count alone would not.
    static constexpr int kMaxImageLines = 48;
    static constexpr qint64 kMaxImageBytes = 160LL * 1024 * 1024;
    static constexpr int kMaxBlurVariants = 6;
    // Room right of the text in the line images, for the spread of the blur.
    static constexpr double kImageInkPad = 8.0;
    static constexpr int kFrameIntervalMs = 16;

    explicit AmllLyricsViewPrivate(AmllLyricsView* view);
    ~AmllLyricsViewPrivate();

    int textPx() const;
    double margin() const;
    qint64 effectiveEnd(int index) const;

    void setLyrics(const QList<LyricLine>& lines);
    void rebuildLayout(bool keepMotion);
    void setPosition(qint64 positionMs, bool force);
    void updateTimeline(qint64 positionMs, bool force);
    void updateLineTargets(bool staggered, bool quick);
    void updateBlurTargets();
    void setPlaying(bool playing);
    void scheduleFrame();
    void frameTick();
    void requestLayout();
    void flushLayout();

    void wheelScroll(double delta);
    void touchBegin(const QPointF& point);
    void touchUpdate(double y);
    void touchEnd();
    void touchCancel();

    // Paints what lies in `dirty` (widget coordinates).
    void paint(QPainter& painter, const QRegion& dirty);
    // Repaints the whole view, and what has changed since the last repaint.
    void repaintAll();
    void repaintChanges();
    LineLook lookOf(int index) const;
    DotsLook dotsLook() const;
    // The part of a line that its words change between two times, widget
    // coordinates, for the line drawn as `look` shows.
    QRect wordsChangedRect(int index, const LineLook& look, qint64 from, qint64 to) const;
    // Whether the line is drawn word by word when it is active.
    bool hasWordForm(const LineState& s) const;
    // Whether anything on screen depends on the time between the timeline's
    // position and `until`: a word being sung, interlude dots, a line or a gap
    // starting or ending. Without it, frames wait for the next report.
    bool timeMattersUntil(qint64 until) const;
    // Brings every motion and fade to its end at once (the view comes back on
    // screen: it shows the present, not the way there).
    void settleMotion();
    QImage sharpLineImage(int index);
    // The line images' width: the text's, not the view's, as the rest of a
    // line is empty and every frame pays for the pixels it draws.
    int lineImagePixelWidth(const LineState& s, int fullWidth, double dpr) const;
    QImage blurredLineImage(int index, int key);
    void drawKaraokeLine(QPainter& painter, int index);
    // Romanization and translation under the main text, which ends at y.
    void drawSubLines(QPainter& painter, const LineState& s, double y) const;
    // Renders the sung and unsung images of a line when needed; false
    // without a main text.
    bool karaokeImages(int index);
    // Keeps at most kMaxImageLines image sets holding at most maxImageBytes,
    // dropping those drawn longest ago other than `keep`.
    void boundImages(const LineImages& keep);
    int lineIndexAt(const QPointF& point) const;
    // Image sets holding images (lines sharing their texts count once), and
    // the bytes of all their images.
    int imageLineCount() const;
    qint64 imageBytes() const;

    qint64 now() const { return clock(); }
    bool reportTimerValid() const { return sinceReportMs >= 0; }
    qint64 sinceReportElapsed() const { return now() - sinceReportMs; }

    AmllLyricsView* q;
    LyricEffectSettings* settings;

    QList<LyricLine> lyrics;
    std::vector<LineState> lineStates;
    std::vector<std::shared_ptr<LineImages>> imageSets; // the distinct sets of lineStates
    QList<Interlude> interludes;
    QColor activeColor = QColor(255, 255, 255);
    QColor inactiveColor = QColor(255, 255, 255, 77);
    QColor accentColor = QColor(255, 255, 255, 77);
    int fontPixelSize = 42;
    QString emptyText;
    qint64 timelinePositionMs = 0;
    qint64 reportedPositionMs = 0;
    qint64 sinceReportMs = -1; // clock time of the last accepted report, -1: none
    bool seekHold = false;
    qint64 lyricsEndMs = 0;
    bool playing = false;
    // How much emphasised words glow: all of it while playing; paused, the
    // glow fades out and the line rests with every word at its own size.
    double glowMix = 0;
    bool ended = false;
    int firstActive = 0;
    int lastActive = -1;
    int interludeIndex = -1;
    int shownInterlude = -1;
    qint64 interludePositionMs = 0;
    double interludeMix = 0;
    int hoverLine = -1;
    bool hovering = false;
    double scrollOffset = 0;
    double scrollMin = 0;
    double scrollMax = 0;
    bool userScrolling = false;
    double baseOffset = 0;
    double frozenOffset = 0;
    qint64 lastUserScrollMs = 0; // monotonic, like every time here
    double flingVelocity = 0;
    bool dragging = false;
    QPointF touchStart;
    double touchStartOffset = 0;
    double touchLastY = 0;
    double touchVelocity = 0;
    qint64 touchLastMs = 0;
    qint64 frameClockMs = -1;
    QTimer* frameTimer = nullptr;
    DotsLook shownDots; // the interlude dots as last given to the screen
    WidgetOnScreen onScreen;

    // The monotonic clock in milliseconds; a test puts its own in.
    std::function<qint64()> clock;
    // When set, the frame timer runs and stops as usual but its timeouts do
    // nothing: frames come from frameTick() calls alone.
    bool manualFrames = false;
    bool layoutPending = false;
    int layoutRebuilds = 0;
    quint64 imageUseCounter = 0;
    qint64 maxImageBytes = kMaxImageBytes; // a test may lower it
};
