// Screenshots of the window a launch that cannot run shows: another copy holds the data folder
// but does not answer, or cannot be reached through a runtime folder it may not write in, and
// nothing could be locked at all (also with the runtime folders named and what is wrong with
// each).
#include "Tour.h"

#include "app/LaunchRefusal.h"

#include <QMessageBox>

#include <cerrno>

namespace cw::tour {
namespace {

const QString sampleFolder = QStringLiteral("/home/alex/.local/share/Cuewright");

using Problem = SingleInstance::FolderProblem;

QWidget* refusal(const Context& context, LaunchRefusal::Reason reason, const QList<Problem>& folders = {})
{
    return LaunchRefusal(reason, sampleFolder, QStringLiteral("No locks available"), folders).window(context.language);
}

const Registrar registrar{
    Shot{QStringLiteral("launch"), QStringLiteral("unanswered"), false,
         [](const Context& context) { return refusal(context, LaunchRefusal::Reason::unanswered); }, nullptr},
    Shot{QStringLiteral("launch"), QStringLiteral("unlockable"), false,
         [](const Context& context) { return refusal(context, LaunchRefusal::Reason::unlockable); }, nullptr},
    // Nothing locked: the session's runtime folder has no locks, and someone else made the
    // short folder's name in /tmp first.
    Shot{QStringLiteral("launch"), QStringLiteral("unlockable-runtime-folders"), false,
         [](const Context& context) {
             return refusal(context, LaunchRefusal::Reason::unlockable,
                            {Problem{QStringLiteral("/run/user/1000"), Problem::Kind::other, 0, ENOLCK},
                             Problem{QStringLiteral("/tmp/cuewright-1000"), Problem::Kind::anotherUsers, 0700, 0}});
         },
         nullptr},
    Shot{QStringLiteral("launch"), QStringLiteral("unreachable"), false,
         [](const Context& context) {
             return refusal(context, LaunchRefusal::Reason::unreachable,
                            {Problem{QStringLiteral("/run/user/1000"), Problem::Kind::notWritable, 0500, EACCES}});
         },
         nullptr},
};

} // namespace
} // namespace cw::tour
