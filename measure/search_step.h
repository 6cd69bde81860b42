#pragma once

// The poll step of the search screens (9, 10), every 100 ms while the
// instrument searches: one status reading, the rings, the values with their
// alarms and tones, the graphs, the simple mode's automation and the sends.

#include "ui/frame/screen_definition.h"

namespace qarn::measure {

struct MeasurementState;
class SimpleMode;

frame::PollResult SearchStep(frame::Services& services, MeasurementState& state,
                             SimpleMode& simpleMode);

}  // namespace qarn::measure
