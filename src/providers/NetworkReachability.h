#pragma once

#include <QString>

namespace cw {

// Whether this computer is plainly offline, so that a failed connection can say "no internet"
// rather than blame the service. Asks Qt's network information first; where no backend
// answers (no NetworkManager, or the plugin is missing), a computer without a default route
// for IPv4 or IPv6 is offline. Unsure means online: only a certain "down" is reported.
namespace NetworkReachability {

bool isOffline();

// The route check alone, on route tables in the format of /proc/net/route and
// /proc/net/ipv6_route. A table that cannot be read counts as having no route; both
// unreadable means the answer is unknown, which is not offline.
bool hasNoDefaultRoute(const QString& ipv4RouteTable, const QString& ipv6RouteTable);

} // namespace NetworkReachability

} // namespace cw
