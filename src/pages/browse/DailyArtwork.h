#pragma once

#include <QLabel>

// The record disc inside the daily-mix entry: grooves on a dark disc with the
// label's pixmap (the first daily recommendation's cover) as its centre
// label. It looks the same in both looks.
class DailyArtwork : public QLabel
{
    Q_OBJECT
public:
    explicit DailyArtwork(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
