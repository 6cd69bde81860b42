/*
 * Stops and resumes an accumulation through the instrument link, keeping the program's instrument
 * mode in step with the commands sent. Without a link neither function does anything.
 */
#include "spectrum/accumulation_commands.h"

#include "link/status_reading.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

bool StopAccumulation(frame::Services& services, SpectrumState& spectrum) {
    auto commands = services.Commands();
    if (!commands)
        return false;
    spectrum.readoutCompression = 1;
    if (!ReadFullSpectrum(*commands, spectrum.record))
        return false;
    // Sent after the readout, because the instrument hands out its spectrum only while it
    // accumulates.
    commands->SetSearchMode();
    PostProcessFullSpectrum(spectrum, services.Instrument());
    services.Program().instrumentMode = state::kModeSpectrumHeld;
    return true;
}

void ContinueAccumulation(frame::Services& services, SpectrumState& spectrum) {
    auto commands = services.Commands();
    if (!commands)
        return;
    state::ProgramState& program = services.Program();
    // The count rate is a refresh and no condition: without a usable status the old rate stays and
    // the accumulation is continued all the same.
    if (const link::Reply status = commands->ReadInfo()) {
        const link::StatusReading reading =
            link::ParseStatus(*status, {.gamma = true, .requireSearch = false},
                              program.instrumentKind, program.settings);
        if (reading.result == link::StatusResult::kRead && reading.gamma)
            spectrum.record.countRate = static_cast<int32_t>(reading.gamma->countRateInt);
    }
    program.instrumentMode = state::kModeSpectrumContinued;
    commands->ContinueAccumulation();
    spectrum.fileName.clear();
}

}  // namespace qarn::spectrum
