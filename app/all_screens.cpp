#include "app/all_screens.h"

#include "measure/measure_screens.h"
#include "ui/frame/frame_screens.h"

namespace qarn::app {

void RegisterAllScreens(frame::Services& services) {
    frame::RegisterFrameScreens(services);
    measure::RegisterMeasureScreens(services);
}

}  // namespace qarn::app
