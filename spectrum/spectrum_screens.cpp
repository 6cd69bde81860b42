#include "spectrum/spectrum_screens.h"

#include <memory>

#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

void RegisterSpectrumScreens(frame::Services& services) {
    services.Provide(std::make_shared<SpectrumState>());
}

}  // namespace qarn::spectrum
