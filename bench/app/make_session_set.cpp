// Writes a history of saved sessions (bench/common/SessionSet.h) into a sessions folder, for the
// whole-program benchmarks: make_session_set FOLDER [SESSIONS [LINES]].
#include "../common/SessionSet.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_session_set FOLDER [SESSIONS [LINES]]\n");
        return 2;
    }
    cw::bench::SessionSet set;
    if (args.size() > 2)
        set.sessions = args[2].toInt();
    if (args.size() > 3)
        set.lines = args[3].toInt();
    const qint64 bytes = set.write(args[1]);
    std::printf("%d sessions of %d lines: %.1f MB\n", set.sessions, set.lines, double(bytes) / 1e6);
    return bytes > 0 ? 0 : 1;
}
