// Runs one secret-store call in a process of its own, so a test can point it at a
// private session bus (the bus is chosen when the process first connects).
//   keychain_probe read|save|clear SERVICE ACCOUNT interactive|quiet [SECRET]
// Prints one line: "value <text>", "none", "ok", "empty" or "error <status> <needsAuthorization>".
#include "core/KeychainAccessError.h"
#include "core/SidekinError.h"
#include "platform/secret/KeychainStore.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const QString op = QString::fromLocal8Bit(argv[1]);
    const QString service = QString::fromLocal8Bit(argv[2]);
    const QString account = QString::fromLocal8Bit(argv[3]);
    const bool interactive = std::strcmp(argv[4], "interactive") == 0;
    try {
        if (op == QLatin1String("read")) {
            const auto value = cw::KeychainStore::read(service, account, interactive);
            std::printf("%s\n", value ? ("value " + value->toUtf8()).constData() : "none");
        } else if (op == QLatin1String("save") && argc > 5) {
            cw::KeychainStore::save(QString::fromLocal8Bit(argv[5]), service, account, interactive);
            std::printf("ok\n");
        } else if (op == QLatin1String("clear")) {
            cw::KeychainStore::clear(service, account);
            std::printf("ok\n");
        } else {
            return 2;
        }
    } catch (const cw::KeychainAccessError& error) {
        std::printf("error %d %d\n", int(error.status()), int(error.needsAuthorization()));
    } catch (const cw::SidekinError&) {
        std::printf("empty\n");
    }
    return 0;
}
