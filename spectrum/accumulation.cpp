/*
 * Puts the spectrum state back to its starting values for a new accumulation, then applies what
 * the goal needs and names the screen to open.
 */
#include "spectrum/accumulation.h"

#include "platform/clock/clock.h"
#include "spectrum/measurement_date.h"
#include "state/program_state.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::spectrum {

std::optional<int> ResetSpectrum(SpectrumState& spectrum, int accumulationGoal) {
    spectrum.fileName.clear();
    spectrum.readoutCompression = 8;
    SpectrumView& view = spectrum.view;
    view.markerX = 0;
    view.firstChannel = 0;
    view.lastChannel = kInstrumentChannels - 1;
    view.keyRepeat = 0;
    view.channelLabels = false;
    view.logScale = false;
    // The tick count is in milliseconds: 123456 gives start second 123.
    spectrum.timing = {.startSecond = platform::TheClock().TickCount() / 1000,
                       .totalSeconds = 0,
                       .lastQuickReadoutMs = 0};
    spectrum.quickReadout.reset();
    // Has to come before the switch, which writes the time and date into the cleared record.
    spectrum.record.Clear();
    switch (accumulationGoal) {
        case state::kGoalView:
        case state::kGoalAutoCalibration:
            spectrum.record.accumulationTime = -1;
            spectrum.record.dateText = MeasurementDateTextNow();
            return frame::kScreenAccumulation;
        case state::kGoalQuickIdentification:
            spectrum.reportedNuclides.clear();
            return frame::kScreenIdentification;
        // Other goals lead to no screen, and the caller stays where it is.
        default:
            return std::nullopt;
    }
}

}  // namespace qarn::spectrum
