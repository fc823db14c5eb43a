#pragma once

#include <QString>

// One playlist cover card of the search page, as the page builds it from a
// playlist result. Service texts; the card shows them as plain text.
struct CoverListItemData
{
    int id = 0;
    QString title;
    QString description; // trimmed by the card; shown over the cover while hovered
    QString subtitle;    // trimmed by the card; "unknown" when blank
    int playCount = 0;   // no badge below 1
    QString coverUrl;
};
