/*
 * Decides, once per pointer poll, whether a docking panel should be revealed or tucked away. A
 * hidden or docked panel is revealed when the pointer reaches a screen's right edge and the hover
 * state agrees. A shown panel is tucked once the hover state agrees, which it is asked while the
 * pointer is out of the panel's widened zone.
 */
#include "overlay/OverlayDocking.h"

#include "overlay/OverlayLayout.h"

namespace cw {

OverlayDocking::Decision OverlayDocking::update(OverlayHoverState& hover, bool& awaitingFirstPointerEntry,
                                                const Panel& panel, const QList<OverlayScreen>& screens,
                                                const QPointF& point, double now, bool interacting)
{
    if (!panel.edgeHide || panel.setupWindowVisible)
        return {};

    // Only the first screen whose right edge holds the pointer is asked about and reported. When
    // no edge is touched, the hover state still gets a false reading.
    if (panel.hiddenOrDocked) {
        for (int i = 0; i < screens.size(); ++i) {
            if (!OverlayLayout::atRightEdge(point, screens.at(i).frame, screens.at(i).visible))
                continue;
            if (hover.shouldReveal(true, now))
                return {Action::reveal, i};
            return {};
        }
        hover.shouldReveal(false, now);
        return {};
    }

    const qreal m = OverlayLayout::trackingMargin;
    const QRectF zone = panel.frame.adjusted(-m, -m, m, m);
    const bool inside = zone.contains(point);
    if (awaitingFirstPointerEntry) {
        if (!inside)
            return {};
        awaitingFirstPointerEntry = false;
        hover.reset();
    }
    if (panel.guidanceActive)
        return {};
    // A hold time still in the future counts as the pointer being inside, so the panel stays out
    // until then.
    if (hover.shouldHide(inside || panel.holdUntil > now, interacting, now))
        return {Action::tuckAway, -1};
    return {};
}

} // namespace cw
