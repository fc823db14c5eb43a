#pragma once

#include <QString>
#include <QWidget>

// The floating desktop lyrics window. This build keeps the window's entry
// points and signals; it shows an empty window.
class DesktopLrc : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopLrc(QWidget* parent = nullptr);

    void showWindow();
    void hideWindow();

public Q_SLOTS:
    void loadLrcText(const QString& lrcText);
    void updatePosition(qint64 ms);
    void setDuration(qint64 ms);
    void setCurrentSong(const QString& title, const QString& artist);
    void setPlaybackState(bool playing);
    void setPlaybackAvailable(bool available);

Q_SIGNALS:
    void previousRequested();
    void nextRequested();
    void playPauseRequested();
    void seekRequested(qint64 positionMs);
    void closeRequested();
};
