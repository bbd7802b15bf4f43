#pragma once

#include "overlay/OverlayHoverState.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace cw {

// One connected screen: its full frame and its visible (available) frame, Qt coordinates.
struct OverlayScreen {
    QString name;
    QRectF frame;
    QRectF visible;
    bool operator==(const OverlayScreen&) const = default;
};

// The pointer rules of docking, without widgets: what one poll decides from the panel's
// state, the screens and the pointer. The panel applies the decision.
class OverlayDocking {
public:
    struct Panel {
        bool edgeHide = false;
        bool setupWindowVisible = false;
        bool hiddenOrDocked = false; // docked, fading out, or not visible
        QRectF frame;
        bool guidanceActive = false;
        double holdUntil = 0;
    };

    enum class Action { none, reveal, tuckAway };
    struct Decision {
        Action action = Action::none;
        int screen = -1; // for reveal: the index of the screen whose edge was reached
        bool operator==(const Decision&) const = default;
    };

    // `awaitingFirstPointerEntry` is cleared (and `hover` reset) the first time the pointer
    // is inside the zone of a visible panel.
    static Decision update(OverlayHoverState& hover, bool& awaitingFirstPointerEntry, const Panel& panel,
                           const QList<OverlayScreen>& screens, const QPointF& point, double now, bool interacting);
};

} // namespace cw
