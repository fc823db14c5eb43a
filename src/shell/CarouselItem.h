#pragma once

#include <QString>

// One banner entry of the carousel.
struct CarouselItem
{
    int id = 0; // the playlist id reported by Carousel::itemClicked
    QString title;
    QString description;
    QString coverUrl; // empty for none
};
