#pragma once

#include <optional>

namespace cw {

// How long the pointer has dwelt where it matters for docking, in seconds of uptime: at a
// screen's right edge while the panel is docked, or outside the visible panel's zone.
// A first sighting never qualifies on its own, so revealing and tucking take two polls.
struct OverlayHoverState {
    static constexpr double revealDwell = 0.16;
    static constexpr double tuckDwell = 0.9;
    // Poll times are sums of decimal fractions: a dwell that is exactly long enough must not
    // miss by a rounding error.
    static constexpr double tolerance = 1e-6;

    std::optional<double> edgeSince;
    std::optional<double> outsideSince;

    void reset()
    {
        edgeSince.reset();
        outsideSince.reset();
    }

    bool shouldReveal(bool atEdge, double now)
    {
        if (!atEdge) {
            edgeSince.reset();
            return false;
        }
        if (!edgeSince)
            edgeSince = now;
        return now - *edgeSince >= revealDwell - tolerance;
    }

    bool shouldHide(bool inside, bool interacting, double now)
    {
        if (inside || interacting) {
            outsideSince.reset();
            return false;
        }
        if (!outsideSince)
            outsideSince = now;
        return now - *outsideSince >= tuckDwell - tolerance;
    }
};

} // namespace cw
