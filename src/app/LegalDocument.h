#pragma once

#include <QList>
#include <QPair>
#include <QString>

// One legal document as the legal dialogs show it. The intro, the bodies and
// the footer use the small legal mark-up (line feeds, "**bold**", "· " list
// lines, bare http(s) addresses); headings are plain text.
struct LegalDocument
{
    QString title;
    QString version;
    QString lastUpdated;
    QString intro;
    QList<QPair<QString, QString>> sections; // heading, body
    QString footer;
};
