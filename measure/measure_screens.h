#pragma once

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

// Adds the screens of the measurement subsystem to the services' screen
// table, makes timer 6 the battery check and provides the connection as a
// typed slot.
void RegisterMeasureScreens(frame::Services& services);

}  // namespace qarn::measure
