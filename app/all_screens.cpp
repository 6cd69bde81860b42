#include "app/all_screens.h"

#include "bridge/bridge_screens.h"
#include "measure/measure_screens.h"
#include "spectrum/spectrum_screens.h"
#include "ui/frame/frame_screens.h"

namespace qarn::app {

void RegisterAllScreens(frame::Services& services) {
    frame::RegisterFrameScreens(services);
    // Spectrum before measure: the measurement screens find the spectrum state.
    spectrum::RegisterSpectrumScreens(services);
    measure::RegisterMeasureScreens(services);
    bridge::RegisterBridgeScreens(services);
}

}  // namespace qarn::app
