#pragma once

#include "app/WidgetOnScreen.h"

#include <QString>
#include <QWidget>

class PbMarqueeLabel;
class QVariantAnimation;

// The 18 px line under the title with two marquee labels in the same place: on
// a new text the old one fades out, then the new one fades in. Neither moves,
// so no line is ever shown cut by the strip's edges, nor two lines at once.
class PbLyricArtistSlot : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)
public:
    static constexpr int kHeight = 18;

    explicit PbLyricArtistSlot(QWidget* parent);

    QString shownText() const { return m_shownText; }

    Q_INVOKABLE void setDisplayText(const QString& text);
    void setLabelsMaxWidth(int width);

    PbMarqueeLabel* frontLabel = nullptr;
    PbMarqueeLabel* backLabel = nullptr;
    QVariantAnimation* swapAnimation = nullptr;
    QString artistText;
    int slotWidth = 0;
    int shownLyricIndex = -1;
    bool showingLyric = false;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PbMarqueeLabel* makeLabel();
    void finishSwap();

    QString m_shownText;
    WidgetOnScreen m_onScreen;
};
