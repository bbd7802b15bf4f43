// Whether a failed connection may be put down to the computer being offline: the route check
// used where Qt's network information has no backend.

#include "providers/NetworkReachability.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;

namespace {

// Checks NetworkReachability::hasNoDefaultRoute against IPv4 and IPv6 route tables written into a
// temporary directory. Each data row pairs the text of both tables with the expected verdict. The
// rows show that a usable default route in either family is enough to count as online, and only a
// host with none in both is reported offline. A table given as "-" is never written, so the
// checker gets a path to a missing file. When both tables are unreadable, the check reports not
// offline rather than guessing offline.
const QByteArray ipv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// ipv4Default and ipv4Local differ in destination, gateway, flags and mask; the rows use the first
// as a line that makes a host online and the second as one that does not.
const QByteArray ipv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const QByteArray ipv4Local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// IPv6 lines are space-separated with the interface name last; of the three IPv6 lines, only
// ipv6Default makes the IPv6 table count as having a way out, as the "IPv6 only" row shows.
const QByteArray ipv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
const QByteArray ipv6Local = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                             "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";
// What the kernel keeps when there is no IPv6 default route: a rejection through loopback.
const QByteArray ipv6Unreachable = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                   "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

} // namespace

class NetworkReachabilityTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Returns the written file's path, or an empty string when the file cannot be opened; QFile
    // closes and flushes when it leaves scope, before the checker reads the path.
    QString write(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return file.fileName();
    }

private Q_SLOTS:
    void defaultRoutes_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<bool>("offline");
        QTest::newRow("both") << ipv4Header + ipv4Default + ipv4Local << ipv6Default + ipv6Local << false;
        QTest::newRow("IPv4 only") << ipv4Header + ipv4Default << ipv6Local + ipv6Unreachable << false;
        QTest::newRow("IPv6 only") << ipv4Header + ipv4Local << ipv6Default << false;
        QTest::newRow("local networks only") << ipv4Header + ipv4Local << ipv6Local + ipv6Unreachable << true;
        QTest::newRow("nothing but loopback") << ipv4Header << ipv6Unreachable << true;
        // A default route that is not up (flags without RTF_UP) leads nowhere.
        QTest::newRow("IPv4 default down")
            << ipv4Header + QByteArray(ipv4Default).replace("\t0003\t", "\t0002\t") << ipv6Unreachable << true;
        // Both paths point at files that do not exist, so neither table can be read; the expected
        // false means an unreadable table never alone makes the host count as offline.
        QTest::newRow("tables unreadable") << QByteArray("-") << QByteArray("-") << false;
    }

    void defaultRoutes()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(bool, offline);
        // Every path below lives in this directory, so an invalid directory would make each row
        // fail for an unrelated reason.
        QVERIFY(m_dir.isValid());
        // Every row reuses the names "route" and "ipv6_route"; WriteOnly truncates, so no lines
        // from an earlier row survive into the next.
        const QString v4 = ipv4 == "-" ? m_dir.filePath("missing4") : write("route", ipv4);
        const QString v6 = ipv6 == "-" ? m_dir.filePath("missing6") : write("ipv6_route", ipv6);
        QCOMPARE(NetworkReachability::hasNoDefaultRoute(v4, v6), offline);
    }
};

QTEST_GUILESS_MAIN(NetworkReachabilityTest)
#include "tst_networkreachability.moc"
