/*
 * Joins the rows of the tool families into one list sorted by position, built on the first call of
 * rows and shared by later callers.
 */
#include "assistant/McpToolRegistry.h"

#include "assistant/tools/AccountActionTools.h"
#include "assistant/tools/AccountTools.h"
#include "assistant/tools/AppStateTools.h"
#include "assistant/tools/BatchTools.h"
#include "assistant/tools/CatalogueTools.h"
#include "assistant/tools/CommunityTools.h"
#include "assistant/tools/DownloadTools.h"
#include "assistant/tools/ExternalImportTools.h"
#include "assistant/tools/FavoriteTools.h"
#include "assistant/tools/LanDeviceTools.h"
#include "assistant/tools/ListPlayTools.h"
#include "assistant/tools/LocalFileTools.h"
#include "assistant/tools/LocalPlaylistTools.h"
#include "assistant/tools/OnlinePlaylistTools.h"
#include "assistant/tools/PlaybackTools.h"
#include "assistant/tools/PlaylistEditTools.h"
#include "assistant/tools/QueueTools.h"
#include "assistant/tools/VideoRenderTools.h"

#include <algorithm>

namespace {

QList<McpToolRow> collect()
{
    QList<McpToolRow> all;
    // The braced list keeps the temporary family lists alive until the loop ends, so binding them
    // by reference is valid.
    for (const QList<McpToolRow>& family : {
             PlaybackTools::rows(),
             QueueTools::rows(),
             CatalogueTools::rows(),
             FavoriteTools::rows(),
             OnlinePlaylistTools::rows(),
             PlaylistEditTools::rows(),
             DownloadTools::rows(),
             AccountTools::rows(),
             LocalPlaylistTools::rows(),
             LocalFileTools::rows(),
             CommunityTools::rows(),
             BatchTools::rows(),
             LanDeviceTools::rows(),
             ExternalImportTools::rows(),
             VideoRenderTools::rows(),
             AppStateTools::rows(),
             AccountActionTools::rows(),
             ListPlayTools::rows(),
         })
        all.append(family);
    // The position, not the place in the list above, decides the order: 49 to 52 of AccountTools
    // precede 60 to 68 of AppStateTools wherever their lines stand. Being stable, the sort leaves
    // rows with equal positions in list order.
    std::stable_sort(all.begin(), all.end(),
                     [](const McpToolRow& a, const McpToolRow& b) { return a.position < b.position; });
    return all;
}

} // namespace

const QList<McpToolRow>& McpToolRegistry::rows()
{
    // Initialised once, on first use; the returned reference stays valid until the program's
    // static objects are destroyed.
    static const QList<McpToolRow> all = collect();
    return all;
}
