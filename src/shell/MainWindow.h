#pragma once

#include "app/ExternalRequestTarget.h"

#include <QMainWindow>

// The program's main window.
class MainWindow : public QMainWindow, public ExternalRequestTarget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    QWidget* requestWindow() override { return this; }
    void openAudioFileFromPath(const QString& path) override;
    void handleSsoCallback(const QUrl& url) override;
    void handleTogetherLink(const QUrl& url) override;

    // The room code of a listen-together link ("vezorivev://together/<code>" or
    // "https://<host>/together/.../<code>"), trimmed; empty when there is none.
    static QString togetherRoomCode(const QUrl& url);

protected:
    void closeEvent(QCloseEvent* event) override;
};
