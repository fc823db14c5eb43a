#pragma once

#include "app/WidgetOnScreen.h"

#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QTimer;

// A one-line label that, when its text is wider than its limit, waits, then
// scrolls the text once to show its end and rests there until the next text.
// QLabel's own text stays empty; the class paints its full text itself, from
// a picture drawn once per text, font and colour, at its text opacity. Its
// timers run only while it is on screen: hidden or minimised it stops where
// it is and goes on from there when it is shown again.
class PbMarqueeLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText)
    Q_PROPERTY(double scrollOffset READ scrollOffset)
    Q_PROPERTY(bool scrolling READ isScrolling)
    Q_PROPERTY(int textWidth READ textWidth)
    Q_PROPERTY(int maxTextWidth READ maxTextWidth WRITE setMaxTextWidth)
public:
    // The label keeps the first this many characters of a text: a longer one
    // (a whole untimed lyric, a title from a broken record) would take
    // minutes to scroll by, and measuring or drawing it costs every frame.
    static constexpr int kMaxChars = 256;

    explicit PbMarqueeLabel(QWidget* parent);

    QString fullText() const { return m_fullText; }
    double scrollOffset() const { return m_scrollOffset; }
    bool isScrolling() const { return m_scrolling; }
    int textWidth() const { return m_textWidth; }
    int maxTextWidth() const { return m_maxTextWidth; }

    Q_INVOKABLE void setMarqueeText(const QString& text);
    void setMaxTextWidth(int width);
    void setLineHeight(int height);
    void setSpeedFactor(double factor) { m_speedFactor = factor; }
    // How strongly the text is drawn, 0 (not at all) to 1.
    void setTextOpacity(double opacity);
    void remeasure();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    // How a text that does not fit is cut while it rests (none while it moves).
    Qt::TextElideMode restingCut() const;
    void startPause();
    void startTicking(double fromOffset);
    void tick();

    QString m_fullText;
    QPixmap m_picture; // m_fullText as drawn, null until the next paint
    QColor m_pictureColour;
    int m_maxTextWidth = 120;
    int m_textWidth = 0;
    double m_scrollOffset = 0.0;
    double m_scrollFrom = 0.0; // where the running scroll started
    WidgetOnScreen m_onScreen;
    int m_lineHeight = 0;
    double m_speedFactor = 1.0;
    double m_textOpacity = 1.0;
    bool m_scrolling = false;
    QElapsedTimer m_scrollClock;
    QTimer* m_tickTimer = nullptr;
    QTimer* m_pauseTimer = nullptr;
};
