/*
 * Runs the calibration as a poll step: each call in calibration mode stores one reading for the
 * band `progress.step`, until all steps are done. The call that stores the last reading also fills
 * the gaps, applies the calibration type, writes the image and leaves the mode for search.
 */
#include "link/builtin_calibration.h"

#include <array>
#include <cstring>

#include "link/calibration_types.h"

namespace qarn::link {

CalibrationReading TakeCalibrationReading(int /*step*/) {
    return CalibrationReading{};
}

StepOutcome BuiltInCalibrationStep(BuiltInCalibration& progress, InstrumentSettings& settings,
                                   SettingsImage& image, InstrumentCommands& commands,
                                   std::time_t now) {
    if (commands.State().instrumentMode != state::kModeBuiltInCalibration) {
        return StepOutcome::kIdle;
    }
    SettingsRecord& record = settings.record;
    if (progress.step < kBuiltInCalibrationSteps) {
        const CalibrationReading reading = TakeCalibrationReading(progress.step);
        for (int list = 0; list < kCalibrationLists; ++list) {
            CalibrationPoint& point = record.calibrationPoints[list][progress.step];
            point.channel = static_cast<float>(reading.channel);
            point.area = reading.areas[list];
        }
        // A missing channel of -1 wraps to 65535, the value that FillMissingEntries takes as
        // missing.
        record.backgroundChannel[progress.step] = static_cast<uint16_t>(reading.channel);
        ++progress.step;
    }
    // Tested after the increment: the call that enters with step 19 leaves it at 20 and goes on to
    // finish.
    if (progress.step < kBuiltInCalibrationSteps) {
        return StepOutcome::kContinue;
    }

    for (auto& list : record.calibrationPoints) {
        FillMissingEntries(list);
    }
    // The packed record gives the 16-bit table no alignment; fill a copy.
    std::array<uint16_t, kTemperatureBands> channels;
    std::memcpy(channels.data(), record.backgroundChannel, sizeof channels);
    FillMissingEntries(channels);
    std::memcpy(record.backgroundChannel, channels.data(), sizeof channels);

    // Needs the filled lists, since a band whose point is missing keeps its old coefficients. The
    // type and table must be settled before WriteImage stores them.
    ApplyCalibrationType(settings.calibrationType, record, settings.table);
    settings.calibrationTime = now;
    record.calibrationType = static_cast<uint8_t>(settings.calibrationType);
    image.WriteImage(&record, &settings.table, settings.calibration);
    commands.BringIntoSearch();
    return StepOutcome::kFailed;
}

}  // namespace qarn::link
