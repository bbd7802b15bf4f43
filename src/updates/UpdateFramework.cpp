#include "updates/UpdateFramework.h"

#include <QSysInfo>

namespace cw {

QString UpdateFeedItem::thisArchitecture()
{
    return QSysInfo::currentCpuArchitecture();
}

bool UpdateFeedItem::fitsThisSystem() const
{
    if (channel.has_value() || operatingSystem != thisOperatingSystem || architecture != thisArchitecture())
        return false;
    // An item that only points at the releases page carries no package of its own.
    return informationOnly || packageType == installablePackage;
}

} // namespace cw
