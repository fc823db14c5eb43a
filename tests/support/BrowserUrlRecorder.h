#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the system browser while it lives: every http and https
// address handed to QDesktopServices::openUrl is recorded instead of opened.
class BrowserUrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit BrowserUrlRecorder(QObject* parent = nullptr);
    ~BrowserUrlRecorder() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};
