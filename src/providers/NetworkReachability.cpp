#include "providers/NetworkReachability.h"

#include <QFile>
#include <QNetworkInformation>

#include <optional>

namespace cw::NetworkReachability {

namespace {

// nullopt when the table cannot be read.
std::optional<bool> ipv4DefaultRoute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Iface Destination Gateway Flags ...: a default route goes to 00000000 and is up (flag 1).
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines[n].simplified().split(' ');
        if (fields.size() < 4 || fields[0] == "lo")
            continue;
        bool ok = false;
        const uint flags = fields[3].toUInt(&ok, 16);
        if (fields[1] == "00000000" && ok && (flags & 0x1))
            return true;
    }
    return false;
}

std::optional<bool> ipv6DefaultRoute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Destination, prefix length, source, source prefix, next hop, metric, use counts, flags,
    // device: a default route is ::/0 leaving through an interface other than loopback and
    // is not a rejection (flag 0x200), the entry the kernel keeps when there is none.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || fields[9] == "lo")
            continue;
        bool ok = false;
        const uint flags = fields[8].toUInt(&ok, 16);
        if (fields[0] == QByteArray(32, '0') && fields[1] == "00" && ok && (flags & 0x1) && !(flags & 0x200))
            return true;
    }
    return false;
}

} // namespace

bool hasNoDefaultRoute(const QString& ipv4RouteTable, const QString& ipv6RouteTable)
{
    const std::optional<bool> v4 = ipv4DefaultRoute(ipv4RouteTable);
    const std::optional<bool> v6 = ipv6DefaultRoute(ipv6RouteTable);
    if (!v4 && !v6)
        return false;
    return !v4.value_or(false) && !v6.value_or(false);
}

bool isOffline()
{
    // Loading is cheap after the first time; it fails where no backend exists.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (const QNetworkInformation* information = QNetworkInformation::instance()) {
            switch (information->reachability()) {
            case QNetworkInformation::Reachability::Disconnected: return true;
            case QNetworkInformation::Reachability::Online:
            case QNetworkInformation::Reachability::Site: return false;
            case QNetworkInformation::Reachability::Local:
            case QNetworkInformation::Reachability::Unknown: break;
            }
        }
    }
    return hasNoDefaultRoute(QStringLiteral("/proc/net/route"), QStringLiteral("/proc/net/ipv6_route"));
}

} // namespace cw::NetworkReachability
