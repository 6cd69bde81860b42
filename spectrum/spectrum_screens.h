#pragma once

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

// Adds the screens of the spectrum subsystem to the services' screen table
// and provides the program's one SpectrumState as a typed slot.
void RegisterSpectrumScreens(frame::Services& services);

}  // namespace qarn::spectrum
