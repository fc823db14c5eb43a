#pragma once

#include <QElapsedTimer>
#include <QVariantList>
#include <QWidget>

// The rail of the slider captcha: a track with a thumb that the user drags.
// The thumb's position maps onto the piece's offset over the background
// (0 … track width − piece width), and every drag records a time trace of
// offsets, at most one sample per millisecond.
class CaptchaSliderRail : public QWidget
{
    Q_OBJECT
public:
    explicit CaptchaSliderRail(QWidget* parent = nullptr);

    static constexpr int kHeight = 44;
    static constexpr int kThumbWidth = 48;
    static constexpr int kThumbHeight = 36;
    static constexpr int kThumbTop = 4;

    // Values below 2 become 1; the rail becomes `trackWidth` wide and goes
    // back to offset 0 without a signal.
    void setChallenge(int trackWidth, int pieceWidth);
    int trackWidth() const { return m_trackWidth; }
    int pieceWidth() const { return m_pieceWidth; }

    int thumbMaxTravel() const;
    int maxOffset() const;
    int thumbLeftForOffset(int offset) const;
    int offsetForThumbLeft(int left) const;

    int offset() const { return m_offset; }
    void setOffset(int offset);
    void applyThumbLeft(int left);

    bool isInteractive() const { return m_interactive; }
    void setInteractive(bool interactive);
    bool isVerifying() const { return m_verifying; }
    void setVerifying(bool verifying);
    bool isDragging() const { return m_dragging; }

    // {"t": milliseconds since the press, "x": offset} per sample.
    QVariantList trace() const { return m_trace; }
    void recordTraceSample();

Q_SIGNALS:
    void offsetChanged(int offset);
    void interactionReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool thumbMoves() const;

    int m_trackWidth = 300;
    int m_pieceWidth = 52;
    int m_offset = 0;
    bool m_interactive = false;
    bool m_verifying = false;
    bool m_dragging = false;
    int m_grabDistance = 0;
    QElapsedTimer m_dragClock;
    QVariantList m_trace;
};
