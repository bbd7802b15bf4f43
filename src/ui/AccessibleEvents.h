#pragma once

class QAccessibleEvent;

namespace cw {

// The one way the application's accessibility events take to the platform's bridge (the
// accessibility bus). Qt holds one update handler for the whole application: each of the
// program's filters of those events is a step of the chain installed here, never a handler of
// its own, and the steps run in a fixed order, whatever order they were set in, before the
// bridge gets what is left of the event once. (Two handlers that each passed events on by
// standing aside for a call of their own lost one another or told the bridge twice.)
namespace AccessibleEvents {

// The places of the steps, first to last.
enum class Step {
    // Qt's own names, descriptions and values held to the changes a reader can use (AccessibleText).
    texts,
    // A list's focus told as the focus of the row or button that has it (RowListAccessible).
    lists,
    // Last before the bridge: what the bridge is about to be told (a test's ear).
    listener,
};

// Hands an event on to the steps after the one running, and then to the bridge.
class Next {
public:
    void operator()(QAccessibleEvent* event) const;

private:
    friend struct Chain;
    explicit Next(int step) : m_step(step) {}
    int m_step;
};

// A step: hands `event`, or another event in its stead, on through `next`, or drops it by not
// calling `next`.
using Filter = void (*)(QAccessibleEvent* event, const Next& next);

// Puts `filter` at `step`, in place of the one there; a null filter leaves the step out. The
// first call installs the chain as the application's update handler.
void setFilter(Step step, Filter filter);

} // namespace AccessibleEvents

} // namespace cw
