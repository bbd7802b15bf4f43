// Screenshots of the window a launch that cannot run shows: another copy holds the data folder
// but does not answer, and nothing could be locked at all.
#include "Tour.h"

#include "app/LaunchRefusal.h"

#include <QMessageBox>

namespace cw::tour {
namespace {

const QString sampleFolder = QStringLiteral("/home/alex/.local/share/Cuewright");

QWidget* refusal(const Context& context, LaunchRefusal::Reason reason)
{
    return LaunchRefusal(reason, sampleFolder, QStringLiteral("No locks available")).window(context.language);
}

const Registrar registrar{
    Shot{QStringLiteral("launch"), QStringLiteral("unanswered"), false,
         [](const Context& context) { return refusal(context, LaunchRefusal::Reason::unanswered); }, nullptr},
    Shot{QStringLiteral("launch"), QStringLiteral("unlockable"), false,
         [](const Context& context) { return refusal(context, LaunchRefusal::Reason::unlockable); }, nullptr},
};

} // namespace
} // namespace cw::tour
