#pragma once

#include <QString>

class QAccessibleInterface;

namespace cw {

// What Qt 6.4's bridge to the accessibility bus (AT-SPI) never passes on, told to the bus
// directly, from the bridge's own connection so that a screen reader takes it for the program's.
namespace AccessibleBus {

// A state of `object` turned on or off ("expanded", "collapsed": the bridge forwards a state
// change's checked, active, disabled or focused part, and nothing of expanded or collapsed).
// Does nothing while no screen reader listens.
void stateChanged(QAccessibleInterface* object, const QString& state, bool on);

} // namespace AccessibleBus

} // namespace cw
