#include "account/ChangelogView.h"

#include <QDesktopServices>
#include <QTextDocument>

namespace {

// Qt's own documents read local files for images that their view did not
// load; this one loads nothing at all.
class NoResourceDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

ChangelogView::ChangelogView(QWidget* parent)
    : QTextBrowser(parent)
    , m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setDocument(new NoResourceDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return;
        if (!m_opener || !m_opener(url))
            Q_EMIT linkOpenFailed(url);
    });
}

void ChangelogView::showMarkdown(const QString& markdown)
{
    document()->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                      | QTextDocument::MarkdownNoHTML));
}

QVariant ChangelogView::loadResource(int, const QUrl&)
{
    return {};
}
