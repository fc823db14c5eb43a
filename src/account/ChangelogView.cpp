/*
 * Shows Markdown in a text browser whose view and document both answer resource requests with an
 * empty value. Clicks arrive as a signal, are filtered to web addresses and go to the opener.
 */
#include "account/ChangelogView.h"

#include "account/ExternalBrowser.h"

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
    , m_opener(&ExternalBrowser::openWebUrl)
{
    // Installed before any text is set, because the document that parses the Markdown must be the
    // one that refuses resources.
    setDocument(new NoResourceDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!ExternalBrowser::isWebUrl(url))
            return;
        // An empty opener counts as a failure to open, so the click is still reported.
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
