#pragma once

#include <QString>

// One playlist of the sidebar's lists, as the service described it.
struct SidebarPlaylistEntry
{
    int id = 0;
    QString name;
    QString description;
    QString coverUrl; // empty when the service named none
    int musicCount = 0;
};
