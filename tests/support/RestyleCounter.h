#pragma once

#include <QHash>
#include <QObject>

class QWidget;

// Counts, per widget, the restyles (style change events) the program makes
// while it exists: a widget whose style is worked out again, for a sheet of
// its own or of a widget it sits in, gets one each time.
class RestyleCounter : public QObject {
public:
    RestyleCounter();
    ~RestyleCounter() override;

    int of(const QWidget* widget) const;
    // The most restyles any one widget inside `root` (or `root` itself) got,
    // and which widget that was.
    int mostWithin(const QWidget* root, QWidget** which = nullptr) const;
    // All restyles of the widgets inside `root` and of `root` itself.
    int totalWithin(const QWidget* root) const;
    void clear() { m_counts.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<const QObject*, int> m_counts;
};
