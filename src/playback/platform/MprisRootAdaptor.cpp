/*
 * Answers the root MPRIS interface with two fixed names and passes Raise and Quit to the bridge,
 * which signals the controller if it has one.
 */
#include "playback/platform/MprisRootAdaptor.h"

#include "playback/platform/VeskSystemMediaBridge.h"

MprisRootAdaptor::MprisRootAdaptor(VeskSystemMediaBridge* bridge)
    : QDBusAbstractAdaptor(bridge)
    , m_bridge(bridge)
{
}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("VezoRivev");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral("vezorivev");
}

void MprisRootAdaptor::Raise()
{
    m_bridge->requestRaise();
}

void MprisRootAdaptor::Quit()
{
    m_bridge->requestQuit();
}
