#pragma once

#include <QTextBrowser>

#include <functional>

// The changelog of an update, a text from outside: Markdown without raw HTML,
// no resource is ever loaded (images show as nothing), and only http(s) links
// are handed to the link opener.
class ChangelogView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ChangelogView(QWidget* parent = nullptr);

    void showMarkdown(const QString& markdown);
    // Asked with every http(s) link the user clicks; returns whether it opened.
    void setLinkOpener(std::function<bool(const QUrl&)> opener) { m_opener = std::move(opener); }

    // Nothing is loaded, neither local files nor addresses.
    QVariant loadResource(int type, const QUrl& name) override;

Q_SIGNALS:
    void linkOpenFailed(const QUrl& url);

private:
    std::function<bool(const QUrl&)> m_opener;
};
