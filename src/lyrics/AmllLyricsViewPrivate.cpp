/*
 * Lays out the lines of a track, follows the playback position and paints the column. setLyrics
 * and rebuildLayout build one LineState per line; updateTimeline decides which lines are active
 * and where the column is anchored, and updateLineTargets aims the springs and blurs from that.
 * frameTick moves the shown values toward those aims, asks for a repaint of what differs and stops
 * its timer once nothing moves. paint copies cached pictures, which lines with the same texts
 * share and boundImages keeps within limits. Times are in milliseconds, positions in logical
 * pixels, picture sizes in device pixels.
 */
#include "lyrics/AmllLyricsViewPrivate.h"

#include "lyrics/AmllLyricsView.h"
#include "lyrics/LyricEffectSettings.h"

#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Gaps of this length or more between lines show the interlude dots.
constexpr qint64 kInterludeMinMs = 7000;
// A line without an end and without a later line lasts this long.
constexpr qint64 kLoneLineMs = 8000;
// After a click-to-seek, reports this far from the seek target are taken for
// late reports of the old position while the hold lasts.
constexpr qint64 kSeekHoldMs = 349;
// With a seek target of 60000, a report of 60120 still passes during the hold and one of 60121 is
// dropped.
constexpr qint64 kSeekHoldToleranceMs = 120;
// The timeline runs ahead of the last report by at most this much.
constexpr qint64 kExtrapolateMs = 120;
// Wheel and touch input keep the column for this long after the last input.
constexpr qint64 kUserScrollHoldMs = 499;
// A finger that rests longer than this before it lifts ends the drag without a fling.
constexpr qint64 kFlingPauseMs = 90;
// Rate per second: in a frame of dt seconds the speed falls by the factor exp(-5.6 * dt), so a
// fling left to run travels its starting speed divided by 5.6. At 560 px/s that is 100 px.
constexpr double kFlingDecay = 5.6;
// Pixels per second, applied in both directions when the finger lifts.
constexpr double kFlingMaxSpeed = 2200.0;
// A fling slower than this counts as finished; the exponential decay alone would never reach zero
// and would keep the frame timer busy.
constexpr double kFlingMinSpeed = 20.0;
// Time constant in seconds of the filter on the finger's speed: a sample that comes this long
// after the previous one moves the estimate about 63 % of the way to the new speed.
constexpr double kTouchSmoothingS = 0.026;
// A pause fades the emphasis glow out over this long, a resume back in.
constexpr double kGlowFadeS = 0.2;

// Monotonic, so a change of the wall clock cannot stretch or reverse a measured time. Its zero
// point is arbitrary: compare readings with each other, not with a date.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Eases a 0..1 mix so that it starts and ends with no slope; 0.25 gives about 0.156, 0.5 gives
// 0.5. Input outside the range is clamped, so callers may pass raw quotients.
double smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Romanization and translation never draw stronger than 30 % alpha.
QColor subLineColor(const QColor& accent)
{
    QColor c = accent;
    // Lowers the alpha but does not raise it: an accent that is already fainter keeps its own
    // alpha.
    if (c.alphaF() > 0.3)
        c.setAlphaF(0.3);
    return c;
}

// Moves by a fixed step and lands exactly on the target instead of passing it. frameTick relies on
// that: it compares the mixes with their targets by != to tell whether anything still moves. Step
// must not be negative.
double approach(double value, double target, double step)
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}

// The blocks laid out so far in one rebuild, by their trimmed text: a text
// that many lines share (one line under many time tags) is shaped once.
using BlockCache = QHash<QString, AmllLyricsViewPrivate::TextBlock>;

// Fills the block from the cache or shapes the text anew. The cache key is the text alone, so one
// cache may serve just one font and one wrap width. A copied block shares the QTextLayout of the
// first, and rebuildLayout uses that equal pointer to recognise lines that can share pictures.
void layoutBlock(AmllLyricsViewPrivate::TextBlock& block, const QString& text, const QFont& font, double wrapWidth,
                 BlockCache& cache)
{
    const QString trimmed = text.trimmed();
    const auto found = cache.constFind(trimmed);
    if (found != cache.constEnd()) {
        block = *found;
        return;
    }
    block.text = trimmed;
    block.font = font;
    block.layout.reset();
    block.height = 0;
    block.naturalWidth = 0;
    // Empty text leaves a null layout and a height of 0, which the callers take as "this part is
    // absent". That result is cached like any other.
    if (!block.text.isEmpty() && wrapWidth > 1.0) {
        auto layout = std::make_shared<QTextLayout>(block.text, font);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, as the same layout may be drawn again for
        // several pictures.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double y = 0;
        // createLine returns an invalid line once the text is used up. Rows are placed by hand,
        // since QTextLayout does not stack them itself.
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(wrapWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            // The widest row, not the wrap width: lineImagePixelWidth uses it to keep the pictures
            // of short lines small.
            block.naturalWidth = std::max(block.naturalWidth, double(line.naturalTextWidth()));
        }
        layout->endLayout();
        block.height = y;
        block.layout = std::move(layout);
    }
    cache.insert(trimmed, block);
}

// True as soon as one character is a Hangul syllable, kana or a CJK ideograph of the basic plane.
// Ideographs beyond that plane arrive as surrogate pairs, which match none of the ranges.
bool isEmphasisScript(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF))
            return true;
    }
    return false;
}

// Grapheme clusters of the text as (start, length) in UTF-16 units.
QList<QPair<int, int>> graphemes(const QString& text)
{
    QList<QPair<int, int>> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int n = int(text.size());
    int pos = 0;
    while (pos < n) {
        finder.setPosition(pos);
        int next = int(finder.toNextBoundary());
        // If the finder reports no boundary or makes no progress, step over one code unit, or two
        // for a surrogate pair. The loop then always advances and does not cut a pair in half.
        if (next <= pos || next > n)
            next = pos + ((text.at(pos).isHighSurrogate() && pos + 1 < n) ? 2 : 1);
        out.append({pos, next - pos});
        pos = next;
    }
    return out;
}

} // namespace

AmllLyricsViewPrivate::AmllLyricsViewPrivate(AmllLyricsView* view)
    : q(view)
    , settings(LyricEffectSettings::instance())
    , clock(steadyMs)
{
}

AmllLyricsViewPrivate::~AmllLyricsViewPrivate() = default;

// Text height in pixels after the user's scale: 40 at 1.5 gives 60, 64 at 2.0 is held at 96.
// Nearly all distances in layout and painting are multiples of it, so a changed result needs a new
// layout before the next paint.
int AmllLyricsViewPrivate::textPx() const
{
    return std::clamp(int(std::round(fontPixelSize * settings->fontScale())), 16, 96);
}

// Side margin equal to the text height from 16 to 34 px; larger text keeps 34.
double AmllLyricsViewPrivate::margin() const
{
    return std::clamp(textPx(), 16, 34);
}

// Gives each line an end later than its start, so its time window is never empty. A line at 10000
// without a usable end lasts until the next line at 13500; if the next line also starts at 10000,
// it lasts until 18000. The end is derived here and the LyricLine stays as it came.
qint64 AmllLyricsViewPrivate::effectiveEnd(int index) const
{
    const LyricLine& line = lyrics.at(index);
    if (line.endMs > line.startMs)
        return line.endMs;
    if (index + 1 < lyrics.size() && lyrics.at(index + 1).startMs > line.startMs)
        return lyrics.at(index + 1).startMs;
    return line.startMs + kLoneLineMs;
}

// Clears the state of the previous track before anything is computed. The order below matters: the
// layout creates the line states, the timeline marks the active ones, and the targets depend on
// both.
void AmllLyricsViewPrivate::setLyrics(const QList<LyricLine>& lines)
{
    lyrics = lines;
    timelinePositionMs = 0;
    reportedPositionMs = 0;
    // Drops the report time of the old track, so its age cannot push the new timeline ahead.
    sinceReportMs = -1;
    seekHold = false;
    ended = false;
    userScrolling = false;
    dragging = false;
    firstActive = 0;
    lastActive = -1;
    interludeIndex = -1;
    shownInterlude = -1;
    hoverLine = -1;
    interludeMix = 0;
    scrollOffset = 0;
    flingVelocity = 0;
    interludes.clear();

    if (lyrics.isEmpty()) {
        lyricsEndMs = 0;
    } else {
        // Runs as the latest end so far, not the end of the previous line, so a short line inside
        // a longer one opens no false gap. With lines ending at 10000 and starting again at 17000,
        // the gap of 7000 is recorded together with the line it follows. The loop starts at the
        // second line, so a long intro is not an interlude.
        qint64 lastEnd = std::max<qint64>(effectiveEnd(0), 0);
        for (int j = 1; j < lyrics.size(); ++j) {
            if (lyrics.at(j).startMs - lastEnd >= kInterludeMinMs)
                interludes.append({lastEnd, lyrics.at(j).startMs, j - 1});
            lastEnd = std::max(lastEnd, effectiveEnd(j));
        }
        lyricsEndMs = lastEnd;
    }

    rebuildLayout(false);
    // Forced, because the position was just set to 0 and an unforced call with the same value
    // would return at once.
    updateTimeline(0, true);
    updateLineTargets(false, false);
    // A fresh layout parks the lines below the view; putting each spring on its target here skips
    // the glide up from there.
    for (LineState& s : lineStates) {
        s.ySpring.setPosition(s.ySpring.target());
        s.blur = s.blurTarget;
    }
    repaintAll();
    scheduleFrame();
}

// Defers the layout to the event loop and merges further requests until it has run. The view is
// the context object of the queued call, so Qt drops the call if the view is destroyed first.
void AmllLyricsViewPrivate::requestLayout()
{
    if (layoutPending)
        return;
    layoutPending = true;
    // A burst of resizes (a window dragged larger) shapes the text once.
    QMetaObject::invokeMethod(q, [this] { flushLayout(); }, Qt::QueuedConnection);
}

// Does the pending layout now. If it runs before the queued call, that call finds the flag cleared
// and returns.
void AmllLyricsViewPrivate::flushLayout()
{
    if (!layoutPending)
        return;
    rebuildLayout(true);
    // The new line states hold no active flags, so the timeline is worked out again for the same
    // position. Being forced, it also ends a wheel scroll or fling and brings the column back to
    // its anchor; a drag in progress is kept.
    updateTimeline(timelinePositionMs, true);
    repaintAll();
}

// Builds the line states anew from the lyrics for the present width, font and settings, and drops
// the pictures, which show the old layout. With keepMotion, position, scale and active mix are
// carried over by index, so that is for the same lyrics in a new shape, not for a new track. The
// caller has to run updateTimeline afterwards to mark the active lines.
void AmllLyricsViewPrivate::rebuildLayout(bool keepMotion)
{
    // Cleared first, so a direct call also settles a request that is still queued.
    layoutPending = false;
    const int width = q->width();
    // Nothing can be wrapped without a width. The empty state list makes the timeline, target and
    // frame methods return early until a later layout fills it.
    if (width <= 0) {
        lineStates.clear();
        repaintAll();
        return;
    }
    ++layoutRebuilds;

    struct Motion
    {
        double y;
        double scale;
        double activeMix;
    };
    QList<Motion> kept;
    if (keepMotion) {
        kept.reserve(qsizetype(lineStates.size()));
        for (const LineState& s : lineStates)
            kept.append({s.ySpring.position(), s.scaleSpring.position(), s.activeMix});
    }

    const int px = textPx();
    const double spacing = settings->lineSpacing();
    QFont mainFont = q->font();
    mainFont.setPixelSize(px);
    mainFont.setWeight(QFont::Normal);
    mainFont.setHintingPreference(QFont::PreferNoHinting);
    QFont translationFont = q->font();
    // Half the main size but at least 10 px: main text of 16 px gets 10, not 8.
    translationFont.setPixelSize(std::max(int(std::round(px * 0.5)), 10));
    translationFont.setWeight(QFont::Normal);
    QFont romanizationFont = translationFont;
    romanizationFont.setItalic(true);

    // For a 800 px view with a margin of 34 this is 732. The floor of 120 keeps a very narrow view
    // from breaking the text into single letters.
    const double wrapWidth = std::max(width - 2.0 * margin(), 120.0);
    // At 40 px text and a spacing of 1.0 a line has at least 48 px for its main text, 10 above
    // each sub line and 32 of outer space. With one translation row of 24 px it then takes 48 + 10
    // + 24 + 32 = 114.
    const double minMainHeight = 1.2 * px;
    const double subGap = 0.25 * px * spacing;
    const double verticalSpacing = 0.8 * px * spacing;
    const double h = q->height();

    lineStates.clear();
    lineStates.resize(size_t(lyrics.size()));
    imageSets.clear();
    imageUseCounter = 0;
    // Lines whose three parts point to the same layouts look the same and share one LineImages.
    // Comparing addresses works because equal texts got the same layout from the caches, and the
    // line states keep those layouts alive, so no address is reused during the loop.
    std::map<std::tuple<const QTextLayout*, const QTextLayout*, const QTextLayout*>, std::shared_ptr<LineImages>>
        imagesByTexts;
    BlockCache mainBlocks;
    BlockCache romanizationBlocks;
    BlockCache translationBlocks;
    double y = 0;
    for (int i = 0; i < lyrics.size(); ++i) {
        const LyricLine& line = lyrics.at(i);
        LineState& s = lineStates[size_t(i)];
        s.startMs = line.startMs;
        s.endMs = effectiveEnd(i);
        s.background = line.background;

        // A line that comes with words alone takes their joined text.
        QString mainText = line.text;
        if (mainText.isEmpty()) {
            for (const LyricWord& w : line.words)
                mainText += w.text;
        }
        layoutBlock(s.mainBlock, mainText, mainFont, wrapWidth, mainBlocks);
        layoutBlock(s.romanizationBlock, line.romanization, romanizationFont, wrapWidth, romanizationBlocks);
        layoutBlock(s.translationBlock, line.translation, translationFont, wrapWidth, translationBlocks);
        std::shared_ptr<LineImages>& images = imagesByTexts[std::make_tuple(
            s.mainBlock.layout.get(), s.romanizationBlock.layout.get(), s.translationBlock.layout.get())];
        if (!images) {
            images = std::make_shared<LineImages>();
            imageSets.push_back(images);
        }
        s.images = images;

        const QString& text = s.mainBlock.text;
        if (!text.isEmpty() && !line.words.isEmpty()) {
            // The search goes on behind the previous word, so repeated words take successive
            // places: in "la la la" the words "la", "la", "la" land at 0, 3 and 6.
            int searchFrom = 0;
            for (const LyricWord& w : line.words) {
                if (w.text.isEmpty())
                    continue;
                QString needle = w.text;
                qsizetype at = text.indexOf(needle, searchFrom);
                if (at < 0)
                    at = text.indexOf(needle, 0);
                if (at < 0) {
                    // The main text is trimmed: a word carrying the line's
                    // outer spacing is found by its trimmed form.
                    needle = w.text.trimmed();
                    if (needle.isEmpty())
                        continue;
                    at = text.indexOf(needle, searchFrom);
                    if (at < 0)
                        at = text.indexOf(needle, 0);
                    if (at < 0)
                        continue;
                }
                s.words.append({int(at), int(needle.size()), w.startMs, w.endMs, false, 0.0});
                searchFrom = int(at + needle.size());
            }
            // A word without a usable end lasts until the next word starts, the last one until the
            // line ends. If that is not later than its start, it gets 140 ms: start 5000 with the
            // next word also at 5000 gives 5140. Durations are positive from here on.
            for (int k = 0; k < s.words.size(); ++k) {
                WordSpan& span = s.words[k];
                if (span.endMs > span.startMs)
                    continue;
                const qint64 next = k + 1 < s.words.size() ? s.words.at(k + 1).startMs : s.endMs;
                span.endMs = next > span.startMs ? next : span.startMs + 140;
            }
            // Long words can glow: those held for 1000 ms or more that contain an emphasis script
            // or have 2 to 7 code units. "love" over 1200 ms qualifies, "I" and "beautiful" do
            // not. This has to follow the loop above, which supplies the missing ends.
            for (WordSpan& span : s.words) {
                if (span.endMs - span.startMs <= 999)
                    continue;
                const QString word = text.mid(span.charStart, span.charLength).trimmed();
                span.emphasis = isEmphasisScript(word) || (word.size() >= 2 && word.size() <= 7);
            }
        }

        if (s.mainBlock.layout && !s.words.isEmpty()) {
            // One glyph entry per grapheme cluster, so a letter with its combining marks moves as
            // one. The cluster index runs on from row to row, since rows and clusters are both in
            // text order.
            const QList<QPair<int, int>> clusters = graphemes(text);
            const QTextLayout* layout = s.mainBlock.layout.get();
            qsizetype c = 0;
            for (int ln = 0; ln < layout->lineCount(); ++ln) {
                const QTextLine tl = layout->lineAt(ln);
                const int lineEnd = tl.textStart() + tl.textLength();
                for (; c < clusters.size() && clusters.at(c).first < lineEnd; ++c) {
                    const int pos = clusters.at(c).first;
                    LineGlyph g;
                    g.charStart = pos;
                    g.charLength = clusters.at(c).second;
                    // In right-to-left text the trailing edge lies left of the leading one, which
                    // makes the width negative. Later code therefore uses the smaller x and the
                    // absolute width.
                    g.x = tl.cursorToX(pos, QTextLine::Leading);
                    g.width = tl.cursorToX(pos, QTextLine::Trailing) - g.x;
                    g.baseline = tl.y() + tl.ascent();
                    const QString cluster = text.mid(pos, clusters.at(c).second);
                    // Blanks keep an empty text and are skipped in drawing, yet they still count
                    // toward the width of their word below.
                    if (!cluster.trimmed().isEmpty())
                        g.text = cluster;
                    for (int w = 0; w < s.words.size(); ++w) {
                        const WordSpan& span = s.words.at(w);
                        if (span.charStart <= pos && pos < span.charStart + span.charLength) {
                            g.wordIndex = w;
                            break;
                        }
                    }
                    if (g.wordIndex >= 0) {
                        // The word's width so far serves as a running pen. Glyphs 10 and 30 px
                        // wide get the stretches 0..10 and 10..40, which the loop after this one
                        // turns into shares 0..0.25 and 0.25..1. Adding widths instead of
                        // comparing x keeps the sweep continuous when a word wraps onto a second
                        // row. The minimum of 1 px keeps the total above zero.
                        WordSpan& span = s.words[g.wordIndex];
                        const double left = std::min(g.x, g.x + g.width);
                        const double right = left + std::max(std::abs(g.width), 1.0);
                        // A width of 0 means no glyph of this word was seen yet, so the first one
                        // sets both edges instead of widening them from 0.
                        span.left = span.width > 0 ? std::min(span.left, left) : left;
                        span.right = span.width > 0 ? std::max(span.right, right) : right;
                        g.wordStart = span.width;
                        span.width += std::max(std::abs(g.width), 1.0);
                        g.wordEnd = span.width;
                    }
                    s.glyphs.append(g);
                }
            }
            for (LineGlyph& g : s.glyphs) {
                if (g.wordIndex < 0)
                    continue;
                const double total = s.words.at(g.wordIndex).width;
                if (total > 0) {
                    g.wordStart /= total;
                    g.wordEnd /= total;
                }
            }
        }

        double height = std::max(s.mainBlock.height, minMainHeight);
        if (s.romanizationBlock.height > 0)
            height += subGap + s.romanizationBlock.height;
        if (s.translationBlock.height > 0)
            height += subGap + s.translationBlock.height;
        height += verticalSpacing;
        // Position in the unscrolled column, whose first line starts at 0. updateLineTargets adds
        // the offsets that move it into the view.
        s.layoutY = y;
        s.layoutHeight = height;
        y += height;

        if (keepMotion && i < kept.size()) {
            s.ySpring.setPosition(kept.at(i).y);
            s.scaleSpring.setPosition(kept.at(i).scale);
            s.activeMix = kept.at(i).activeMix;
        } else {
            // Lines without a previous state start two view heights down, so they glide in from
            // below unless the caller settles them.
            s.ySpring.setPosition(2.0 * h + 2.0 * i);
            s.scaleSpring.setPosition(1.0);
        }
    }
    updateLineTargets(false, false);
}

// Takes a report from the player. It filters late reports, stores the value and its time as the
// base from which frameTick extrapolates, and moves the timeline itself where the frames would
// not.
void AmllLyricsViewPrivate::setPosition(qint64 positionMs, bool force)
{
    if (lyrics.isEmpty() || q->height() <= 0)
        return;
    const qint64 p = std::max<qint64>(positionMs, 0);
    // While the hold lasts, a report far from the stored position is ignored, or the column would
    // jump back and then forward again. A report close to it, a forced one or one after the hold
    // goes through and ends the hold.
    if (seekHold && !force && reportTimerValid() && sinceReportElapsed() <= kSeekHoldMs
        && std::abs(p - reportedPositionMs) > kSeekHoldToleranceMs)
        return;
    seekHold = false;

    // Small steps back are taken for jitter, larger ones for a seek. After a report of 10000, one
    // of 9800 is jitter and 9700 a jump; going forward the limit is 500 ms past the timeline,
    // which may already be ahead of the last report.
    const bool jump = force || p < reportedPositionMs - 250 || p > timelinePositionMs + 500;
    // The same value reported again keeps its old time. A new time stamp would set its age back to
    // 0 and hold the extrapolation back.
    if (!reportTimerValid() || jump || p != reportedPositionMs) {
        reportedPositionMs = p;
        sinceReportMs = now();
    }
    // During normal playback a report slightly behind the extrapolated timeline is stored but not
    // shown, so the sweep does not step backwards. frameTick goes on once its own estimate has
    // passed the shown position.
    if (jump || !playing || !onScreen.isOnScreen() || p > timelinePositionMs)
        updateTimeline(p, jump);
    scheduleFrame();
    repaintChanges();
}

// Sets the shown position and derives the rest from it: which lines are in their window, the
// interlude, the end, the active lines and the line that anchors the column. The lines are
// re-aimed only if one of these changed. Force means a jump, where active lines are set exactly
// and nothing is staggered.
void AmllLyricsViewPrivate::updateTimeline(qint64 pos, bool force)
{
    if (lineStates.empty() || (!force && pos == timelinePositionMs))
        return;
    const int oldFirst = firstActive;
    const int oldInterlude = interludeIndex;
    const bool oldEnded = ended;
    const qint64 oldPosition = timelinePositionMs;
    timelinePositionMs = pos;

    bool anyInWindow = false;
    bool entered = false;
    for (LineState& s : lineStates) {
        // The end is exclusive: a line that ends at 12000 and one that starts at 12000 are not
        // both in their window.
        const bool in = s.startMs <= pos && pos < s.endMs;
        anyInWindow = anyInWindow || in;
        entered = entered || (in && !s.inWindow);
        s.inWindow = in;
    }

    interludeIndex = -1;
    for (int k = 0; k < interludes.size(); ++k) {
        if (interludes.at(k).startMs <= pos && pos < interludes.at(k).endMs) {
            interludeIndex = k;
            break;
        }
    }
    if (interludeIndex >= 0) {
        // The shown interlude outlives the current one, so the dots can fade out after the gap. A
        // different gap starts its fade from zero.
        if (interludeIndex != shownInterlude) {
            shownInterlude = interludeIndex;
            interludeMix = 0;
        }
        interludePositionMs = pos;
    }

    ended = lyricsEndMs > 0 && pos >= lyricsEndMs;

    bool activeChanged = false;
    // A line that goes inactive remembers the time at which its words are frozen while it fades.
    // In playback that is its own end at the latest; at a jump it is the position before the jump,
    // so its words do not leap to the new time during the fade.
    auto setActive = [&](LineState& s, bool on) {
        if (s.active == on)
            return;
        activeChanged = true;
        if (!on)
            s.deactivatedAtMs = force ? oldPosition : std::min(pos, s.endMs);
        s.active = on;
    };
    if (!ended && (interludeIndex < 0 || anyInWindow)) {
        // Without force the active set changes when a new line begins, not when the old one ends.
        // A line that ends at 12000 stays lit at 13000 if the next starts at 14000. Interludes and
        // the end of the lyrics clear the set in the branch below.
        if (force || entered) {
            for (LineState& s : lineStates)
                setActive(s, s.inWindow);
        }
        int first = -1;
        int last = -1;
        for (int i = 0; i < int(lineStates.size()); ++i) {
            if (!lineStates[size_t(i)].active)
                continue;
            if (first < 0)
                first = i;
            last = i;
        }
        // With no active line the old anchor stays, and the column holds still.
        if (first >= 0)
            firstActive = first;
        lastActive = last;
    } else {
        for (LineState& s : lineStates)
            setActive(s, false);
        lastActive = -1;
    }

    if (lastActive < 0 && force && !ended && interludeIndex < 0) {
        const auto it = std::upper_bound(lineStates.begin(), lineStates.end(), pos,
                                         [](qint64 p, const LineState& s) { return p < s.startMs; });
        firstActive = std::max(int(it - lineStates.begin()), 1) - 1;
    }

    bool returned = false;
    // A jump ends the user's scroll at once. In playback it ends when a new line begins, the fling
    // is over and the input has been quiet for the hold time. A finger on the view keeps the
    // column in either case.
    if (userScrolling && !dragging) {
        if (force || (entered && flingVelocity == 0.0 && now() - lastUserScrollMs > kUserScrollHoldMs)) {
            scrollOffset = 0;
            userScrolling = false;
            flingVelocity = 0;
            returned = true;
        }
    }

    if (!returned && interludeIndex == oldInterlude && !force && !activeChanged && firstActive == oldFirst
        && ended == oldEnded)
        return;

    // Lines follow one another with a delay just when playback moves the anchor forward, not at
    // jumps, steps back or around interludes.
    const bool staggered = !force && interludeIndex == oldInterlude && interludeIndex < 0 && firstActive > oldFirst;
    updateLineTargets(staggered, force);
}

// Works out the offset of the column and gives each line its target position, spring parameters,
// scale and blur. It moves no line itself; frameTick does. Targets that did not change are left
// alone, so calling it again is harmless to a running motion.
void AmllLyricsViewPrivate::updateLineTargets(bool staggered, bool quick)
{
    const double h = q->height();
    if (lineStates.empty() || h <= 0)
        return;
    const int count = int(lineStates.size());
    const int px = textPx();
    const double slot = 1.2 * px;
    const bool inInterlude = interludeIndex >= 0;
    const int gapLine = inInterlude ? interludes.at(interludeIndex).lineIndex : -1;

    int a;
    if (inInterlude)
        a = std::max(gapLine, 0);
    else if (ended)
        a = count - 1;
    else
        a = std::clamp(firstActive, 0, count - 1);
    a = std::min(a, count - 1);
    const LineState& anchor = lineStates[size_t(a)];

    // Puts the middle of the anchor at the set share of the height. With h 800, align 0.4, layoutY
    // 1000 and a line height of 100 the offset is 320 - 1000 - 50 = -730, so the line spans 270 to
    // 370. In an interlude the middle of the dots' slot goes there instead.
    const double align = settings->alignPosition();
    // While the user scrolls, the offset from the start of the scroll stays in force, or a newly
    // active line would pull the column out from under the hand.
    if (userScrolling)
        baseOffset = frozenOffset;
    else if (inInterlude)
        baseOffset = h * align - (anchor.layoutY + anchor.layoutHeight) - slot / 2.0;
    else
        baseOffset = h * align - anchor.layoutY - anchor.layoutHeight / 2.0;

    const LineState& lastLine = lineStates.back();
    // Scrolling stops when the top of the first line reaches 78 % of the height or the bottom of
    // the last one 22 %. The lower limit is always below the upper one, since the line heights are
    // positive. frameTick also notices the clamping here to end a fling.
    scrollMax = 0.78 * h - baseOffset;
    scrollMin = 0.22 * h - (lastLine.layoutY + baseOffset + lastLine.layoutHeight + (inInterlude ? slot : 0.0));
    if (scrollOffset < scrollMin)
        scrollOffset = scrollMin;
    else if (scrollOffset > scrollMax)
        scrollOffset = scrollMax;

    const double gap = a > 0 ? double(anchor.startMs - lineStates[size_t(a - 1)].startMs) : 0.0;
    // Delay per line, larger when the lines are further apart: a gap of 420 ms gives 0.01, and the
    // limits are reached at 252 and 714 ms.
    const double step = std::clamp(gap / 42000.0, 0.006, 0.017);
    // Lines in quick succession get a stiffer spring, so the column keeps up. Up to 100 ms apart
    // the value is 255, at 450 ms about 241, from 800 ms on 150.
    const double k = gap < 100 ? 255.0 : 150.0 + 105.0 * std::pow(1.0 - (std::min(gap, 800.0) - 100.0) / 700.0, 0.2);
    // Critical damping for a mass of 0.9, the quickest approach without overshoot before the
    // user's strength and damping factors are applied: 255 gives about 30.3.
    const double dk = 2.0 * std::sqrt(0.9 * k);
    const double strength = settings->springStrength();
    const double damping = settings->springDamping();
    const double inactiveScale = settings->inactiveScale();

    staggered = staggered && !userScrolling;
    quick = quick || inInterlude;

    // The first matching case picks the spring, so the order sets the priority: a drag, a wheel or
    // fling, a jump or interlude, the end, then normal playback. The drag has the stiffest spring,
    // to stay close to the finger.
    for (int i = 0; i < count; ++i) {
        LineState& s = lineStates[size_t(i)];
        if (userScrolling && dragging)
            s.ySpring.updateParams(520 * strength, 46 * damping, 1.0);
        else if (userScrolling)
            s.ySpring.updateParams(190 * strength, 27.5 * damping, 1.0);
        else if (quick)
            s.ySpring.updateParams(125 * strength, 21 * damping, 0.9);
        else if (ended)
            s.ySpring.updateParams(140 * strength, 22 * damping, 0.9);
        else if (gap <= 0)
            s.ySpring.updateParams(90 * strength, 15 * damping, 0.9);
        else
            s.ySpring.updateParams(k * strength, dk * damping, 0.9);

        double y = s.layoutY + baseOffset + scrollOffset;
        // Lines after the gap make room for the dots.
        if (inInterlude && i > gapLine)
            y += slot;
        // The anchor and the lines above it start at once, the next ones after 1, 2 and 3 steps,
        // and lines further down share the delay of 3.
        const double delay = staggered ? std::clamp(i - a, 0, 3) * step : 0.0;
        const bool differs = std::abs(y - s.ySpring.target()) >= Spring::kRetargetTolerance;
        if (delay > 0 && differs) {
            s.ySpring.queueTargetPosition(y, delay);
        } else {
            // An immediate aim has to discard a waiting one, or the older target would take over
            // later and pull the line away.
            s.ySpring.dropQueuedTarget();
            if (differs)
                s.ySpring.setTargetPosition(y);
        }

        s.scaleSpring.updateParams(185, 25, 1.0);
        s.scaleSpring.dropQueuedTarget();
        // While paused, each line stands at full size.
        const double scale = (s.active || !playing) ? 1.0 : inactiveScale;
        if (std::abs(scale - s.scaleSpring.target()) >= Spring::kRetargetTolerance)
            s.scaleSpring.setTargetPosition(scale);
    }
    updateBlurTargets();
    scheduleFrame();
}

// Sets how blurred each line should become; frameTick moves the blur there. Pointing at the view
// or scrolling clears the blur, so the lines can be read.
void AmllLyricsViewPrivate::updateBlurTargets()
{
    const bool on = settings->distanceBlur() && !hovering && !userScrolling;
    if (!on) {
        for (LineState& s : lineStates)
            s.blurTarget = 0;
        return;
    }
    const int first = firstActive;
    const int last = lastActive >= 0 ? lastActive : firstActive;
    const double factor = q->width() < 1025 ? 0.8 : 1.0;
    const double strength = settings->blurStrength();
    for (int i = 0; i < int(lineStates.size()); ++i) {
        LineState& s = lineStates[size_t(i)];
        if (s.active) {
            s.blurTarget = 0;
            continue;
        }
        const int d = i < first ? first - i + 1 : std::abs(i - last);
        s.blurTarget = std::min(5.0, (d + 1) * factor) * strength;
    }
}

void AmllLyricsViewPrivate::setPlaying(bool on)
{
    if (playing == on)
        return;
    playing = on;
    // The time of the last report no longer counts after a pause or resume; otherwise the length
    // of the pause would be taken for playback.
    sinceReportMs = -1;
    const double inactiveScale = settings->inactiveScale();
    for (LineState& s : lineStates) {
        s.scaleSpring.dropQueuedTarget();
        const double scale = (!playing || s.active) ? 1.0 : inactiveScale;
        if (std::abs(scale - s.scaleSpring.target()) >= Spring::kRetargetTolerance)
            s.scaleSpring.setTargetPosition(scale);
    }
    scheduleFrame();
    repaintChanges();
}

void AmllLyricsViewPrivate::scheduleFrame()
{
    if (frameTimer->isActive() || !onScreen.isOnScreen() || lineStates.empty())
        return;
    // Restarts the frame clock with the timer, so the first step does not include the time spent
    // idle.
    frameClockMs = now();
    frameTimer->start();
}

// One animation step: first the time, then a fling, then springs and mixes, and last the repaint.
// The timer goes on while something moves or time alone changes the picture, and stops after the
// final state has been handed to repaintChanges.
void AmllLyricsViewPrivate::frameTick()
{
    if (!onScreen.isOnScreen() || lineStates.empty()) {
        frameTimer->stop();
        return;
    }
    const qint64 t = now();
    double dt = frameClockMs >= 0 ? (t - frameClockMs) / 1000.0 : 0.0;
    frameClockMs = t;
    // A stalled event loop counts as 100 ms at most, so the springs take no huge step after it.
    dt = std::clamp(dt, 0.001, 0.1);

    bool extrapolating = false;
    if (playing && reportTimerValid() && !seekHold) {
        const qint64 e = sinceReportElapsed();
        // With a report of 10000 the estimate is 10050 after 50 ms and stays at 10120 from 120 ms
        // on until the next report. It is used only when ahead of the timeline, so time does not
        // run backwards here.
        const qint64 target = reportedPositionMs + std::min(e, kExtrapolateMs);
        if (target > timelinePositionMs)
            updateTimeline(target, false);
        // Frames for the time alone only while it changes something shown.
        extrapolating = e < kExtrapolateMs && timeMattersUntil(reportedPositionMs + kExtrapolateMs);
    }

    if (std::abs(flingVelocity) > 1e-12) {
        // The distance is the exact integral of the decaying speed over the frame, so a fling
        // travels equally far at any frame rate.
        const double f = std::exp(-kFlingDecay * dt);
        scrollOffset += (1.0 - f) * flingVelocity / kFlingDecay;
        flingVelocity *= f;
        // Read after the step was added, so a difference after the next call can only come from
        // the limits there. The column has then reached an end and the fling stops.
        const double before = scrollOffset;
        updateLineTargets(false, false);
        if (scrollOffset != before || std::abs(flingVelocity) < kFlingMinSpeed)
            flingVelocity = 0;
    }

    bool animating = false;
    for (int i = 0; i < int(lineStates.size()); ++i) {
        LineState& s = lineStates[size_t(i)];
        if (!s.ySpring.isAtRest())
            s.ySpring.update(dt);
        if (!s.scaleSpring.isAtRest())
            s.scaleSpring.update(dt);
        const double activeTarget = s.active ? 1.0 : 0.0;
        // A line lights up in 0.14 s and fades in 0.23 s. The mixes run linearly; easing is
        // applied when they are drawn.
        s.activeMix = approach(s.activeMix, activeTarget, s.active ? dt / 0.14 : dt / 0.23);
        const double hoverTarget = (hovering && hoverLine == i) ? 1.0 : 0.0;
        s.hoverMix = approach(s.hoverMix, hoverTarget, dt / 0.16);
        s.blur = approach(s.blur, s.blurTarget, 44.0 * dt);
        animating = animating || s.activeMix != activeTarget || s.hoverMix != hoverTarget || s.blur != s.blurTarget
            || !s.ySpring.isAtRest() || !s.scaleSpring.isAtRest();
    }
    const double glowTarget = playing ? 1.0 : 0.0;
    glowMix = approach(glowMix, glowTarget, dt / kGlowFadeS);
    animating = animating || glowMix != glowTarget;
    const double interludeTarget = interludeIndex >= 0 ? 1.0 : 0.0;
    interludeMix = approach(interludeMix, interludeTarget, interludeIndex >= 0 ? dt / 0.24 : dt / 0.18);
    // The gap can be forgotten only once its dots have faded out, as painting still needs its line
    // and start time.
    if (interludeMix <= 0)
        shownInterlude = -1;
    animating = animating || interludeMix != interludeTarget;

    repaintChanges();
    if (!extrapolating && !animating && std::abs(flingVelocity) <= 1e-12)
        frameTimer->stop();
}

// Moves the column by delta pixels, positive is down. The offset is frozen before the flag is set:
// later wheel events of the same scroll must keep the first one, which updateLineTargets uses as
// the base.
void AmllLyricsViewPrivate::wheelScroll(double delta)
{
    if (!userScrolling)
        frozenOffset = baseOffset;
    scrollOffset += delta;
    userScrolling = true;
    lastUserScrollMs = now();
    flingVelocity = 0;
    updateLineTargets(false, false);
    repaintChanges();
}

// Takes hold of the column, stopping a fling in progress. The finger's point and the scroll offset
// at that moment are kept, so touchUpdate can place the column relative to them.
void AmllLyricsViewPrivate::touchBegin(const QPointF& point)
{
    if (!userScrolling)
        frozenOffset = baseOffset;
    flingVelocity = 0;
    dragging = true;
    touchStart = point;
    touchLastY = point.y();
    touchStartOffset = scrollOffset;
    touchVelocity = 0;
    touchLastMs = now();
    lastUserScrollMs = touchLastMs;
    userScrolling = true;
    updateLineTargets(false, false);
}

void AmllLyricsViewPrivate::touchUpdate(double y)
{
    const qint64 t = now();
    // Computed from the start of the touch rather than added up, so rounding does not accumulate
    // and, after the column was held at a limit, the finger finds the same place again.
    scrollOffset = y - touchStart.y() + touchStartOffset;
    // Two events within one millisecond would otherwise divide by zero.
    const double dt = std::max<qint64>(t - touchLastMs, 1) / 1000.0;
    // Exponential smoothing of the speed: an event 8 ms after the last one counts for about 26 %.
    // One uneven event thus cannot set the speed of the fling.
    touchVelocity += (1.0 - std::exp(-dt / kTouchSmoothingS)) * ((y - touchLastY) / dt - touchVelocity);
    touchLastY = y;
    touchLastMs = t;
    lastUserScrollMs = t;
    updateLineTargets(false, false);
    repaintChanges();
}

void AmllLyricsViewPrivate::touchEnd()
{
    const qint64 t = now();
    // Time passes without events while the finger rests, so the smoothed speed is still that of
    // the last movement. After a pause it is discarded.
    if (t - touchLastMs > kFlingPauseMs) {
        flingVelocity = 0;
    } else {
        flingVelocity = std::clamp(touchVelocity, -kFlingMaxSpeed, kFlingMaxSpeed);
        if (std::abs(flingVelocity) < kFlingMinSpeed)
            flingVelocity = 0;
    }
    dragging = false;
    lastUserScrollMs = t;
    updateLineTargets(false, false);
}

// Ends the touch without a fling. The scroll itself stays in force, as after touchEnd, until
// updateTimeline brings the column back.
void AmllLyricsViewPrivate::touchCancel()
{
    flingVelocity = 0;
    dragging = false;
    lastUserScrollMs = now();
    updateLineTargets(false, false);
}

int AmllLyricsViewPrivate::lineIndexAt(const QPointF& point) const
{
    for (int i = 0; i < int(lineStates.size()); ++i) {
        if (lineStates[size_t(i)].hitRect.contains(point))
            return i;
    }
    return -1;
}

// Counts sets of pictures rather than lines: lines that share their texts count once.
int AmllLyricsViewPrivate::imageLineCount() const
{
    return int(std::count_if(imageSets.begin(), imageSets.end(), [](const auto& set) { return set->holdsImages(); }));
}

qint64 AmllLyricsViewPrivate::imageBytes() const
{
    qint64 total = 0;
    for (const auto& set : imageSets)
        total += set->bytes();
    return total;
}

// Draws the lines that touch the dirty region and then the interlude dots. The click areas are
// refreshed for lines outside the region too, since lineIndexAt goes by them. What is drawn here
// has to agree with lookOf and dotsLook, which decide what gets repainted.
void AmllLyricsViewPrivate::paint(QPainter& painter, const QRegion& dirty)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::VerticalSubpixelPositioning | QPainter::SmoothPixmapTransform);
    const double w = q->width();
    const double h = q->height();
    const int px = textPx();
    const double m = margin();

    if (lineStates.empty()) {
        const QPoint c(q->width() / 2, q->height() / 2);
        painter.setPen(QPen(QBrush(inactiveColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        const QPointF page[] = {QPointF(c.x() - 15, c.y() - 28), QPointF(c.x() + 8, c.y() - 28),
                                QPointF(c.x() + 16, c.y() - 20), QPointF(c.x() + 16, c.y() + 12),
                                QPointF(c.x() - 15, c.y() + 12)};
        painter.drawPolygon(page, 5);
        painter.drawLine(QPointF(c.x() - 8, c.y() - 15), QPointF(c.x() + 9, c.y() - 15));
        painter.drawLine(QPointF(c.x() - 8, c.y() - 6), QPointF(c.x() + 9, c.y() - 6));
        painter.drawLine(QPointF(c.x() - 8, c.y() + 3), QPointF(c.x() + 3, c.y() + 3));
        painter.setPen(inactiveColor);
        painter.setFont(q->font());
        painter.drawText(QRect(0, c.y() + 28, q->width(), 36), Qt::AlignHCenter | Qt::AlignTop, emptyText);
        return;
    }

    for (int i = 0; i < int(lineStates.size()); ++i) {
        LineState& s = lineStates[size_t(i)];
        const double y = s.ySpring.position();
        const double scale = s.scaleSpring.position();
        const double lh = s.layoutHeight * scale;
        // Same limits as in lookOf. An empty rectangle contains no point, so a line out of view
        // cannot be clicked.
        if (y + lh < -16 || y > h + 16) {
            s.hitRect = QRectF();
            continue;
        }
        s.hitRect = QRectF(0, y, w, std::max(lh, 1.0));
        // A repaint of other lines leaves this one as it is on screen.
        if (!dirty.intersects(lookOf(i).rect))
            continue;
        if (s.hoverMix > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, int(std::round(smoothstep(s.hoverMix) * 19))));
            painter.drawRoundedRect(QRectF(0.35 * m, y + 2, w - 0.7 * m, std::max(lh - 4, 1.0)), 8, 8);
        }
        painter.save();
        painter.translate(m, y);
        painter.scale(scale, scale);
        // The plain picture and the sung form are cross-faded: at 0 just the picture is drawn, at
        // 1 just the karaoke form, in between both.
        const double a = smoothstep(s.activeMix);
        if (a < 1) {
            QImage image = sharpLineImage(i);
            const QRectF place(QPointF(0, 0), image.deviceIndependentSize());
            // Blur goes in quarter steps, so a moving blur reuses a few cached variants instead of
            // making one per frame: 2.3 becomes key 9. The placement rectangle comes from the
            // sharp picture, and a smaller variant is stretched to it.
            const int key = int(std::round(s.blur * 4));
            if (key > 0)
                image = blurredLineImage(i, key);
            painter.setOpacity((1 - a) * (s.glyphs.isEmpty() ? 0.2 : 1.0));
            // A blurred variant is kept small and scaled up as it is drawn.
            painter.drawImage(place, image);
        }
        if (a > 0) {
            painter.setOpacity(0.85 * a);
            drawKaraokeLine(painter, i);
        }
        painter.restore();
    }

    if (shownInterlude >= 0 && shownInterlude < interludes.size() && interludeMix > 0
        && dirty.intersects(dotsLook().rect)) {
        const Interlude& gap = interludes.at(shownInterlude);
        if (gap.lineIndex < 0 || gap.lineIndex >= int(lineStates.size()))
            return;
        const LineState& before = lineStates[size_t(gap.lineIndex)];
        const double base = before.ySpring.position() + before.layoutHeight;
        // One pulse takes 1350 ms, and each dot follows the one before it by 0.17 of that, about
        // 230 ms. The position stays where the gap ended, so the dots fade out without pulsing on.
        const double phase = (interludePositionMs - gap.startMs) / 1350.0;
        const double mixIn = smoothstep(std::min(interludeMix, 1.0));
        const double d = 0.22 * px;
        const double firstX = m + d / 2;
        const double rowY = base + (0.35 + 0.25 * mixIn) * px;
        painter.setPen(Qt::NoPen);
        for (int j = 0; j < 3; ++j) {
            const double pulse = 0.5 - 0.5 * std::cos(2 * M_PI * (phase - 0.17 * j));
            QColor dot = activeColor;
            dot.setAlphaF(std::clamp(dot.alphaF() * mixIn * (0.38 + 0.45 * pulse), 0.0, 1.0));
            painter.setBrush(dot);
            const double r = (0.44 + 0.13 * pulse) * d;
            painter.drawEllipse(QPointF(firstX + j * 0.44 * px, rowY - 0.12 * px * pulse), r, r);
        }
    }
}

namespace {

// Motion below this many pixels shows no change worth a repaint.
constexpr double kStillPx = 1.0 / 16.0;

// Room around a line's pictures for what its words draw beyond them: the
// rise above, the glow's growth and halo to the sides.
struct InkPad
{
    double side;
    double top;
    double bottom;
};

InkPad inkPad(int px)
{
    // At 40 px text this is 5.4 to each side, 9.4 above and 3 below. The top gets most because
    // floating words rise by up to 0.08 of the text height and the glow enlarges them.
    return {0.06 * px + 3, 0.16 * px + 3, 3};
}

// A part of a line, x from left to right and its whole height in line
// coordinates, in widget coordinates for the line drawn at y and scale.
QRect lineColumns(double left, double right, double height, double margin, double y, double scale, int px)
{
    // Applies the same translation and scale as paint, then rounds outward, so a partly covered
    // pixel is included in the repaint.
    const InkPad pad = inkPad(px);
    return QRectF(margin + (left - pad.side) * scale, y - pad.top * scale, (right - left + 2 * pad.side) * scale,
                  (height + pad.top + pad.bottom) * scale)
        .toAlignedRect();
}

// When a word stops changing: sung through, and risen when words float. It
// shows the same before its start and from then on.
double wordSettledMs(const AmllLyricsViewPrivate::WordSpan& word, bool floatUp)
{
    // The rise formula has to match the one in drawKaraokeLine, or repaints would stop while the
    // word still moves. For a word from 1000 to 1200 the lead is 50 and the rise takes 175, so it
    // settles at 1225. The full lead is used, which is that of the very last glyph's limit.
    const double duration = double(std::max<qint64>(word.endMs - word.startMs, 1));
    double settled = double(word.endMs);
    if (floatUp)
        settled = std::max(settled, word.startMs + std::min(95.0, 0.25 * duration)
                                        + std::clamp(0.6 * duration + 55, 175.0, 560.0));
    return settled;
}

} // namespace

// Compares two looks for a visible difference. Word time is left out on purpose: repaintChanges
// handles it separately with a smaller area.
bool AmllLyricsViewPrivate::LineLook::sameAs(const LineLook& other) const
{
    if (rect.isEmpty() || other.rect.isEmpty())
        return rect.isEmpty() && other.rect.isEmpty();
    // A change of scale is multiplied by the line's larger side, which gives how far its far edge
    // moves. With an extent of 800 a difference of 0.0001 makes 0.08 px, more than the 1/16
    // allowed.
    return std::abs(y - other.y) < kStillPx && std::abs(scale - other.scale) * std::max(extent, other.extent) < kStillPx
        && extent == other.extent && wordShare == other.wordShare && hover == other.hover && blurKey == other.blurKey
        && glow == other.glow;
}

// Tells whether the picture of a lit line depends on the time. Without glyphs or effects the sung
// form is one fixed picture, the same condition that drawKaraokeLine uses to copy it whole.
bool AmllLyricsViewPrivate::hasWordForm(const LineState& s) const
{
    return !s.glyphs.isEmpty() && (settings->wordSweep() || settings->wordFloat() || settings->emphasisGlow());
}

// Reduces a line to the values that decide its pixels, rounded to what can be seen. Anything new
// that paint draws from changing state needs a counterpart here, or repaintChanges will miss it. A
// line out of view has an empty rectangle.
AmllLyricsViewPrivate::LineLook AmllLyricsViewPrivate::lookOf(int index) const
{
    LineLook look;
    const LineState& s = lineStates[size_t(index)];
    const double w = q->width();
    const double y = s.ySpring.position();
    const double scale = s.scaleSpring.position();
    const double lh = s.layoutHeight * scale;
    if (y + lh < -16 || y > q->height() + 16)
        return look;
    look.y = y;
    look.scale = scale;
    const double a = smoothstep(s.activeMix);
    look.wordShare = int(std::lround(a * 255));
    look.hover = int(std::round(smoothstep(s.hoverMix) * 19));
    // A fully lit line does not draw its plain picture, so a change of its blur needs no repaint.
    look.blurKey = a < 1 ? int(std::round(s.blur * 4)) : 0;
    // After a line goes inactive its word time stands still, which keeps the fade from marking
    // words as changed.
    if (a > 0 && hasWordForm(s))
        look.wordTime = s.active ? timelinePositionMs : s.deactivatedAtMs;
    // Set only for a line with a word that can glow, so a pause does not repaint the others for
    // the fading glow.
    if (a > 0 && !s.glyphs.isEmpty() && settings->emphasisGlow()
        && std::any_of(s.words.cbegin(), s.words.cend(), [](const WordSpan& word) { return word.emphasis; }))
        look.glow = int(std::lround(glowMix * 255));

    // The line's pictures, with room for the rise and the glow of its words.
    const int px = textPx();
    const double m = margin();
    const double inkWidth = lineImagePixelWidth(s, std::max(int(std::round(w - 2 * m)), 1), 1.0);
    const double inkHeight = std::max(std::ceil(s.layoutHeight), 1.0);
    look.extent = std::max(inkWidth, inkHeight);
    look.rect = lineColumns(0, inkWidth, inkHeight, m, y, scale, px);
    if (look.hover > 0)
        look.rect |= QRectF(0.35 * m - 1, y + 1, w - 0.7 * m + 2, std::max(lh - 4, 1.0) + 2).toAlignedRect();
    return look;
}

// The area of the words that look different at the two times, in either direction of time. A word
// counts if the span between them touches the stretch from its start to its settling; one from
// 1000 to 1400 without floating is skipped for 1450 to 1500. The result is empty when no word
// changes.
QRect AmllLyricsViewPrivate::wordsChangedRect(int index, const LineLook& look, qint64 from, qint64 to) const
{
    const LineState& s = lineStates[size_t(index)];
    const qint64 lo = std::min(from, to);
    const qint64 hi = std::max(from, to);
    const bool floatUp = settings->wordFloat();
    double left = 0;
    double right = 0;
    bool any = false;
    for (const WordSpan& word : s.words) {
        if (hi <= word.startMs || double(lo) >= wordSettledMs(word, floatUp))
            continue;
        left = any ? std::min(left, word.left) : word.left;
        right = any ? std::max(right, word.right) : word.right;
        any = true;
    }
    if (!any)
        return QRect();
    return lineColumns(left, right, std::max(std::ceil(s.layoutHeight), 1.0), margin(), look.y, look.scale, textPx());
}

AmllLyricsViewPrivate::DotsLook AmllLyricsViewPrivate::dotsLook() const
{
    DotsLook look;
    if (shownInterlude < 0 || shownInterlude >= interludes.size() || interludeMix <= 0)
        return look;
    const Interlude& gap = interludes.at(shownInterlude);
    if (gap.lineIndex < 0 || gap.lineIndex >= int(lineStates.size()))
        return look;
    const LineState& before = lineStates[size_t(gap.lineIndex)];
    const double base = before.ySpring.position() + before.layoutHeight;
    const int px = textPx();
    const double d = 0.22 * px;
    const double radius = 0.57 * d;
    const double firstX = margin() + d / 2;
    look.phase = (interludePositionMs - gap.startMs) / 1350.0;
    look.share = int(std::lround(smoothstep(std::min(interludeMix, 1.0)) * 255));
    // Encloses the dots in each phase. Their centres lie between 0.23 and 0.60 of the text height
    // below the line, hence the height of 0.37; the three stand 0.44 apart, hence 0.88; and 0.57
    // is the largest radius factor in paint. Two pixels are added for soft edges.
    look.rect = QRectF(firstX - radius - 2, base + 0.23 * px - radius - 2, 0.88 * px + 2 * radius + 4,
                       0.37 * px + 2 * radius + 4)
                    .toAlignedRect();
    return look;
}

// Also records the present looks as shown, so the next repaintChanges does not report the same
// change again.
void AmllLyricsViewPrivate::repaintAll()
{
    q->update();
    for (int i = 0; i < int(lineStates.size()); ++i)
        lineStates[size_t(i)].shown = lookOf(i);
    shownDots = dotsLook();
}

// Compares each line with what was last sent to the screen and repaints the differences. A moved
// line marks its old place as well as its new one, or a trace would stay behind.
void AmllLyricsViewPrivate::repaintChanges()
{
    // Off screen nothing is shown; coming back repaints everything.
    if (!onScreen.isOnScreen())
        return;
    QRegion dirty;
    for (int i = 0; i < int(lineStates.size()); ++i) {
        LineState& s = lineStates[size_t(i)];
        const LineLook now = lookOf(i);
        if (!now.sameAs(s.shown)) {
            dirty += s.shown.rect;
            dirty += now.rect;
            s.shown = now;
        } else if (now.wordTime != s.shown.wordTime) {
            // Only the words sung since then change.
            dirty += wordsChangedRect(i, now, s.shown.wordTime, now.wordTime);
            // Just the time is stored. The recorded position stays the one last drawn, so slow
            // motion below the threshold adds up until it shows instead of being lost.
            s.shown.wordTime = now.wordTime;
        }
    }
    const DotsLook dots = dotsLook();
    if (dots.rect != shownDots.rect || dots.share != shownDots.share || std::abs(dots.phase - shownDots.phase) > 1e-4) {
        dirty += shownDots.rect;
        dirty += dots.rect;
        shownDots = dots;
    }
    if (!dirty.isEmpty())
        q->update(dirty);
}

// Tells whether letting the time run on to the given moment would change anything visible.
// frameTick uses it to let the timer rest during held or finished words.
bool AmllLyricsViewPrivate::timeMattersUntil(qint64 until) const
{
    const qint64 from = timelinePositionMs;
    if (until <= from)
        return false;
    if (interludeIndex >= 0)
        return true;
    // The current moment is excluded, as updateTimeline has dealt with it already; the later one
    // is included.
    auto within = [&](qint64 t) { return t > from && t <= until; };
    if (within(lyricsEndMs))
        return true;
    for (const Interlude& gap : interludes) {
        if (within(gap.startMs) || within(gap.endMs))
            return true;
    }
    const bool floatUp = settings->wordFloat();
    for (const LineState& s : lineStates) {
        if (within(s.startMs) || within(s.endMs))
            return true;
        if (!s.active || s.activeMix <= 0 || !hasWordForm(s))
            continue;
        for (const WordSpan& word : s.words) {
            if (word.startMs < until && wordSettledMs(word, floatUp) > double(from))
                return true;
        }
    }
    return false;
}

// Ends the running motion by placing each animated value at its goal. A waiting target takes
// precedence over the current one, because it is the newer aim. Targets are not recomputed, so
// they must be up to date.
void AmllLyricsViewPrivate::settleMotion()
{
    for (int i = 0; i < int(lineStates.size()); ++i) {
        LineState& s = lineStates[size_t(i)];
        s.ySpring.setPosition(s.ySpring.hasQueuedTarget() ? s.ySpring.queuedTarget() : s.ySpring.target());
        s.scaleSpring.setPosition(s.scaleSpring.hasQueuedTarget() ? s.scaleSpring.queuedTarget()
                                                                  : s.scaleSpring.target());
        s.activeMix = s.active ? 1.0 : 0.0;
        s.hoverMix = (hovering && hoverLine == i) ? 1.0 : 0.0;
        s.blur = s.blurTarget;
    }
    interludeMix = interludeIndex >= 0 ? 1.0 : 0.0;
    if (interludeMix <= 0)
        shownInterlude = -1;
    glowMix = playing ? 1.0 : 0.0;
}

// Width in device pixels, from the widest of the three parts plus a pad, but no more than the full
// text width. A short line thus costs little memory. The result is at least 1, so an image can
// always be created.
int AmllLyricsViewPrivate::lineImagePixelWidth(const LineState& s, int fullWidth, double dpr) const
{
    const double ink = std::max({s.mainBlock.naturalWidth, s.romanizationBlock.naturalWidth,
                                 s.translationBlock.naturalWidth});
    return std::max(int(std::ceil(std::min<double>(fullWidth, std::ceil(ink) + kImageInkPad) * dpr)), 1);
}

// Returns the unlit picture of a line with its sub lines, rendered on first use and kept in the
// set that equal lines share.
QImage AmllLyricsViewPrivate::sharpLineImage(int index)
{
    if (index < 0 || index >= int(lineStates.size()))
        return QImage();
    const LineState& s = lineStates[size_t(index)];
    LineImages& im = *s.images;
    const int wi = std::max(int(std::round(q->width() - 2 * margin())), 1);
    const double dpr = q->devicePixelRatioF();
    im.imageUse = ++imageUseCounter;
    // Width and pixel ratio are compared, colours are not, unlike in karaokeImages: a new inactive
    // or accent colour shows only after the picture was dropped.
    if (im.sharpImageWidth == wi && !im.sharpImage.isNull() && im.sharpImage.devicePixelRatio() == dpr)
        return im.sharpImage;

    const int px = textPx();
    const double spacing = settings->lineSpacing();
    QImage image(lineImagePixelWidth(s, wi, dpr), int(std::ceil(std::max(std::ceil(s.layoutHeight), 1.0) * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below works in logical pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::VerticalSubpixelPositioning);
        // Half of the line's outer spacing, which centres the text in its height. karaokeImages
        // and drawKaraokeLine use the same offset; a difference would shift the text during the
        // cross-fade.
        double y = 0.4 * px * spacing;
        if (s.mainBlock.layout) {
            p.setPen(inactiveColor);
            s.mainBlock.layout->draw(&p, QPointF(0, y));
            y += std::max(s.mainBlock.height, 1.2 * px);
        }
        drawSubLines(p, s, y);
    }
    im.sharpImage = image;
    // The blurred variants were made from the old picture.
    im.blurCache.clear();
    im.sharpImageWidth = wi;

    // Lines that have not been drawn for the longest time give their images up.
    boundImages(im);
    return im.sharpImage;
}

QImage AmllLyricsViewPrivate::blurredLineImage(int index, int key)
{
    if (index < 0 || index >= int(lineStates.size()))
        return QImage();
    // Fetched before the cache is searched, because rendering a new sharp picture clears the
    // cached variants.
    const QImage sharp = sharpLineImage(index);
    LineImages& im = *lineStates[size_t(index)].images;
    const auto found = im.blurCache.constFind(key);
    if (found != im.blurCache.constEnd())
        return found.value();
    const double r = key / 4.0;
    QImage variant = sharp;
    if (r > 0.1 && !sharp.isNull()) {
        // The softness comes from shrinking and stretching back. Key 9 is a blur of 2.25 and a
        // factor of 1.54, so a picture 1464 px wide is kept at 951.
        const double f = 1.0 + 0.24 * r;
        const QSize full = sharp.size();
        const QSize small(std::max(int(std::round(full.width() / f)), 1), std::max(int(std::round(full.height() / f)), 1));
        // Scaled down only: the draw scales it back up to the line's size,
        // which saves the second pass and keeps the cached image small.
        variant = sharp.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Lowered with the size, so the smaller image keeps about the same logical width.
        variant.setDevicePixelRatio(sharp.devicePixelRatio() * small.width() / full.width());
    }
    if (im.blurCache.size() >= kMaxBlurVariants)
        im.blurCache.erase(im.blurCache.begin());
    im.blurCache.insert(key, variant);
    boundImages(im);
    return variant;
}

// Makes sure the main text exists once in the sung and once in the unsung colour, with equal size
// and placement, so the same column can be cut from either. Sub lines are not included. False
// means there is no main text to draw.
bool AmllLyricsViewPrivate::karaokeImages(int index)
{
    const LineState& s = lineStates[size_t(index)];
    if (!s.mainBlock.layout)
        return false;
    LineImages& im = *s.images;
    const int wi = std::max(int(std::round(q->width() - 2 * margin())), 1);
    const double dpr = q->devicePixelRatioF();
    im.imageUse = ++imageUseCounter;
    if (im.karaokeImageWidth == wi && !im.sungImage.isNull() && im.sungImage.devicePixelRatio() == dpr
        && im.karaokeColours == std::make_pair(activeColor, inactiveColor))
        return true;
    const int px = textPx();
    const double top = 0.4 * px * settings->lineSpacing();
    const QSize size(lineImagePixelWidth(s, wi, dpr), int(std::ceil(std::max(std::ceil(s.layoutHeight), 1.0) * dpr)));
    auto render = [&](const QColor& colour) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::VerticalSubpixelPositioning);
        p.setPen(colour);
        s.mainBlock.layout->draw(&p, QPointF(0, top));
        return image;
    };
    im.sungImage = render(activeColor);
    im.unsungImage = render(inactiveColor);
    im.karaokeImageWidth = wi;
    im.karaokeColours = std::make_pair(activeColor, inactiveColor);
    boundImages(im);
    return true;
}

qint64 AmllLyricsViewPrivate::LineImages::bytes() const
{
    qint64 total = sharpImage.sizeInBytes() + sungImage.sizeInBytes() + unsungImage.sizeInBytes();
    for (const QImage& variant : blurCache)
        total += variant.sizeInBytes();
    return total;
}

// Drops the pictures of the sets drawn longest ago until both the count and the bytes are within
// their limits. The set passed in is spared, since the caller is about to use it; if nothing else
// is left, the loop ends even above a limit. A dropped set is rendered again at its next use.
void AmllLyricsViewPrivate::boundImages(const LineImages& keep)
{
    int count = 0;
    qint64 bytes = 0;
    for (const auto& set : imageSets) {
        if (set->holdsImages()) {
            ++count;
            bytes += set->bytes();
        }
    }
    while (count > kMaxImageLines || bytes > maxImageBytes) {
        LineImages* oldest = nullptr;
        for (const auto& set : imageSets) {
            if (set.get() == &keep || !set->holdsImages())
                continue;
            if (!oldest || set->imageUse < oldest->imageUse)
                oldest = set.get();
        }
        if (!oldest)
            return;
        --count;
        bytes -= oldest->bytes();
        oldest->dropImages();
    }
}

// Draws the lit form of a line. The painter already has the line's origin, scale and opacity set
// by paint, so coordinates here are those of the layout.
void AmllLyricsViewPrivate::drawKaraokeLine(QPainter& painter, int index)
{
    if (index < 0 || index >= int(lineStates.size()))
        return;
    const LineState& s = lineStates[size_t(index)];
    if (!s.mainBlock.layout)
        return;
    const int px = textPx();
    const double spacing = settings->lineSpacing();
    const double top = 0.4 * px * spacing;
    painter.setFont(s.mainBlock.font);
    const bool sweep = settings->wordSweep();
    const bool floatUp = settings->wordFloat();
    const bool glow = settings->emphasisGlow();

    if (s.glyphs.isEmpty() || !(sweep || floatUp || glow)) {
        // The whole line in the sung colour, copied from its picture: a long
        // line is not drawn glyph by glyph in every frame.
        if (!karaokeImages(index))
            return;
        const QImage& sung = s.images->sungImage;
        painter.drawImage(QRectF(QPointF(0, 0), sung.deviceIndependentSize()), sung);
    } else {
        const qint64 t = s.active ? timelinePositionMs : s.deactivatedAtMs;
        // Full height of the rise: 2.2 px at 40 px text, 3.2 for a background line. It shrinks
        // with the active mix, so the words sink back as the line fades.
        const double lift = smoothstep(s.activeMix) * (s.background ? 0.08 : 0.055) * px;
        if (!karaokeImages(index))
            return;
        const LineImages& im = *s.images;
        const double dpr = im.sungImage.devicePixelRatio();
        const double imageHeight = im.sungImage.height() / dpr;
        const double baseOpacity = painter.opacity();
        // One glyph is drawn by copying its column of the line rendered once in
        // the sung and once in the unsung colour: no text is drawn per frame.
        auto blit = [&](const QImage& image, const QRectF& column, const QPointF& offset, double opacity) {
            painter.setOpacity(baseOpacity * opacity);
            // The source is in device pixels of the picture, the destination in logical pixels.
            const QRectF source(column.x() * dpr, 0, column.width() * dpr, image.height());
            painter.drawImage(QRectF(column.topLeft() + offset, column.size()), image, source);
        };
        // Neighbouring glyphs in the same colour at the same height are copied
        // together, so a frame copies a few pieces, not every glyph.
        struct Batch
        {
            const QImage* image = nullptr;
            double rise = 0;
            QRectF column;
        } batch;
        auto flush = [&] {
            if (batch.image)
                blit(*batch.image, batch.column, QPointF(0, -batch.rise), 1);
            batch.image = nullptr;
        };
        for (const LineGlyph& g : s.glyphs) {
            if (g.text.isEmpty())
                continue;
            // The unsung colour is the inactive one under the sweep, else the active one.
            bool sung = !sweep;
            double mixT = -1;             // narrow glyph across the edge: blend of the two
            double gx1 = 0, gx2 = 0;      // the soft edge across the glyph, layout x
            bool gradient = false;
            double rise = 0;
            double glowAmount = 0;
            if (g.wordIndex >= 0) {
                const WordSpan& word = s.words.at(g.wordIndex);
                const double elapsed = double(t - word.startMs);
                const double duration = double(std::max<qint64>(word.endMs - word.startMs, 1));
                // 0 before the word and 1 after it, so a seek to any position gives the right
                // state without history.
                const double p = std::clamp(elapsed / duration, 0.0, 1.0);
                if (p >= 1) {
                    sung = true;
                } else if (p > 0 && sweep) {
                    // Half the width of the soft edge, as a share of the word and at most a
                    // quarter. The centre runs from -e to 1 + e, so the edge is wholly outside the
                    // word at both ends. With e 0.1 and p 0.5 the edge lies from 0.4 to 0.6.
                    const double e = std::min(0.25, 0.23 * px / std::max(word.width, 1e-9));
                    const double c = (1 + 2 * e) * p - e;
                    const double front = c + e;
                    const double back = c - e;
                    if (back >= g.wordEnd) {
                        sung = true;
                    } else if (front <= g.wordStart) {
                        // the edge has not reached this glyph yet
                    } else if (std::abs(g.width) >= 1) {
                        const double span = g.wordEnd - g.wordStart;
                        // Converts shares of the word to layout x. A glyph at x 100, 50 px wide,
                        // covering 0.25 to 0.5 of the word puts a back edge of 0.4 at 130 and a
                        // front of 0.6 at 170, beyond its own right side. A negative width turns
                        // the direction around for right-to-left text.
                        gx1 = g.x + (back - g.wordStart) * g.width / span;
                        gx2 = g.x + (front - g.wordStart) * g.width / span;
                        gradient = true;
                    } else {
                        // A glyph narrower than a pixel has no room for a gradient and gets one
                        // blend of both colours.
                        mixT = smoothstep((front - g.wordStart) / (2 * e));
                    }
                }
                if (floatUp) {
                    // Letters later in the word start their rise later, so the word lifts as a
                    // wave; the first one has no delay.
                    const double lead = std::min(95.0, 0.25 * duration) * g.wordStart;
                    const double riseTime = std::clamp(0.6 * duration + 55, 175.0, 560.0);
                    rise = smoothstep(std::clamp((elapsed - lead) / riseTime, 0.0, 1.0)) * lift;
                }
                if (glow && word.emphasis) {
                    // Swells from nothing to full at the middle of the word and back, with soft
                    // ends. glowMix fades it while paused.
                    const double sine = std::sin(p * M_PI);
                    glowAmount = sine * sine * glowMix;
                }
            }
            const QPointF at(std::min(g.x, g.x + g.width), top + g.baseline - rise);
            const QRectF column(at.x(), 0, std::max(std::abs(g.width), 1.0), imageHeight);
            const QPointF lifted(0, -rise);
            // A glyph in one plain colour joins the batch if picture and rise are equal. Letters
            // that have not risen yet or have finished rising meet this; those in motion mostly
            // start new batches.
            if (!gradient && mixT < 0 && glowAmount <= 0.001) {
                const QImage* image = sung ? &im.sungImage : &im.unsungImage;
                if (batch.image == image && batch.rise == rise) {
                    batch.column = batch.column.united(column);
                } else {
                    flush();
                    batch = {image, rise, column};
                }
                continue;
            }
            // Pieces gathered so far are drawn first, which keeps the drawing order that of the
            // text.
            flush();
            painter.save();
            if (glowAmount > 0.001) {
                // The glyph grows about its middle, a little above the baseline, by up to 4.7 %.
                // Growing from the origin would push it sideways.
                const QPointF pivot(at.x() + 0.5 * std::abs(g.width), at.y() - 0.3 * px);
                const double grow = 1 + 0.047 * glowAmount;
                painter.translate(pivot);
                painter.scale(grow, grow);
                painter.translate(-pivot);
                // Two faint copies, shifted to opposite sides, form the halo under the glyph.
                const double halo = 0.11 * glowAmount;
                blit(im.sungImage, column, lifted + QPointF(-0.85, -0.6), halo);
                blit(im.sungImage, column, lifted + QPointF(0.85, 0.35), halo);
            }
            if (gradient) {
                // Sung behind the edge, unsung ahead of it, with the soft ramp
                // of the sweep between (active, 84 %, 16 % and none of it).
                const QSize size(std::max(int(std::ceil(column.width() * dpr)), 1), im.sungImage.height());
                QImage piece(size, QImage::Format_ARGB32_Premultiplied);
                piece.setDevicePixelRatio(dpr);
                piece.fill(Qt::transparent);
                // Composed in an image of its own: the composition modes below act on what is
                // already in the target and would cut into the background of the view.
                QPainter pp(&piece);
                const QRectF local(0, 0, column.width(), imageHeight);
                const QRectF source(column.x() * dpr, 0, column.width() * dpr, im.sungImage.height());
                pp.drawImage(local, im.sungImage, source);
                // Coordinates relative to the piece. Ends outside it are fine, as the gradient
                // keeps its end colours beyond them.
                QLinearGradient ramp(gx1 - column.x(), 0, gx2 - column.x(), 0);
                ramp.setColorAt(0, QColor(0, 0, 0, 255));
                ramp.setColorAt(0.25, QColor(0, 0, 0, 214));
                ramp.setColorAt(0.75, QColor(0, 0, 0, 41));
                ramp.setColorAt(1, QColor(0, 0, 0, 0));
                // Keeps the sung glyph in proportion to the ramp's alpha. The unsung one is then
                // laid beneath it, so it fills what the ramp took away; the two steps cannot be
                // swapped.
                pp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                pp.fillRect(local, ramp);
                pp.setCompositionMode(QPainter::CompositionMode_DestinationOver);
                pp.drawImage(local, im.unsungImage, source);
                // Ends painting on the piece before it is drawn as a source.
                pp.end();
                painter.setOpacity(baseOpacity);
                painter.drawImage(column.topLeft() + lifted, piece);
            } else if (mixT >= 0) {
                blit(im.unsungImage, column, lifted, 1 - mixT);
                blit(im.sungImage, column, lifted, mixT);
            } else {
                blit(sung ? im.sungImage : im.unsungImage, column, lifted, 1);
            }
            painter.restore();
        }
        // The last batch is still waiting when the loop ends.
        flush();
        painter.setOpacity(baseOpacity);
    }

    // Starts below the main text at the same height as in sharpLineImage, so the sub lines stay in
    // place while the two forms cross-fade.
    drawSubLines(painter, s, top + std::max(s.mainBlock.height, 1.2 * px));
}

// Draws romanization and then translation below y, the bottom of the main text. An absent part
// takes no gap either, which matches the heights added up in rebuildLayout.
void AmllLyricsViewPrivate::drawSubLines(QPainter& painter, const LineState& s, double y) const
{
    const double gap = 0.25 * textPx() * settings->lineSpacing();
    const QColor sub = subLineColor(accentColor);
    if (s.romanizationBlock.layout) {
        y += gap;
        painter.setPen(sub);
        s.romanizationBlock.layout->draw(&painter, QPointF(0, y));
        y += s.romanizationBlock.height;
    }
    if (s.translationBlock.layout) {
        painter.setPen(sub);
        s.translationBlock.layout->draw(&painter, QPointF(0, y + gap));
    }
}
