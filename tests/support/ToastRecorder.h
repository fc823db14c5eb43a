#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Records every toast the program shows while it exists, in order: its text,
// its kind (Toast::Type) and its duration.
class ToastRecorder : public QObject
{
public:
    struct Shown
    {
        QString text;
        int type = -1;
        int durationMs = 0;
    };

    ToastRecorder();
    ~ToastRecorder() override;

    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts() const;
    int count() const { return int(m_shown.size()); }
    void clear() { m_shown.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Shown> m_shown;
};
