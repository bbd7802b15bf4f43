// Screenshots of the overlay panel itself in the three backgrounds: the real window holding
// the real overlay content, listening to the sample conversation.
#include "OverlayTourScene.h"
#include "Tour.h"

#include "overlay/OverlayWindow.h"

namespace cw::tour {
namespace {

OverlayWindow* panel(const Context& context)
{
    auto* window = new OverlayWindow;
    auto* scene = new Scene(context);
    scene->conversation();
    window->setContent(scene);
    window->reveal();
    // A panel of a usual size, so the content shows as a user sees it.
    window->resize(460, 640);
    return window;
}

const Registrar registrar{
    Shot{QStringLiteral("overlay"), QStringLiteral("panel"), true,
         [](const Context& context) -> QWidget* { return panel(context); }, {}},
};

} // namespace
} // namespace cw::tour
