#pragma once

#include <ctime>

#include "link/commands.h"
#include "link/settings_image.h"

namespace qarn::link {

constexpr int kBuiltInCalibrationSteps = 20;

// Progress of the built-in calibration that follows a settings reset.
struct BuiltInCalibration {
    int step = 0;  // also the progress bar position, 0 to 20
};

// One reading of the instrument for a calibration step. This program has no
// reading source: every reading comes back missing (channel -1, areas -1).
struct CalibrationReading {
    int channel = -1;
    float areas[kCalibrationLists] = {kMissingArea, kMissingArea, kMissingArea};
};
CalibrationReading TakeCalibrationReading(int step);

enum class StepOutcome {
    kContinue,  // keep the screen, run again
    kIdle,      // not calibrating: nothing done, not re-armed
    kFailed,    // finished; the connection step takes over
};

// The poll step of the calibration screen. After the last step the lists are
// filled, the calibration type applied, the image written and the instrument
// brought into search; the step then ends as failed on purpose.
StepOutcome BuiltInCalibrationStep(BuiltInCalibration& progress, InstrumentSettings& settings,
                                   SettingsImage& image, InstrumentCommands& commands,
                                   std::time_t now);

}  // namespace qarn::link
