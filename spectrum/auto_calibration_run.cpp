#include "spectrum/auto_calibration_run.h"

#include "platform/clock/clock.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "spectrum/auto_calibration.h"
#include "spectrum/calibration_table.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextCalibrationError = 40232;
constexpr int kTextCalibrationSuccessful = 40233;

void ShowCalibrationError(frame::Services& services) {
    const QString text = services.Text(kTextCalibrationError);
    services.MessageBox(text, text, QARN_MB_OK | QARN_MB_ICONERROR);
}

// Asks whether to keep the calibration; true when the user does.
bool KeepCalibration(frame::Services& services, const link::TableEntry& entry) {
    const link::InstrumentSettings& instrument = services.Instrument();
    return services.MessageBox(
               CalibrationResultText(entry, instrument.record, CalibrationSource::kInstrument),
               services.Text(kTextCalibrationSuccessful),
               QARN_MB_OKCANCEL | QARN_MB_ICONINFORMATION) == QARN_ID_OK;
}

bool WriteWithWaitCursor(frame::Services& services) {
    platform::ShowWaitCursor();
    const bool written = WriteCalibrationTable(services);
    platform::RestoreCursor();
    return written;
}

// The entry of the spectrum's band recalculated from the spectrum just read.
std::optional<SavedEntry> CalibrateBand(frame::Services& services, SpectrumState& spectrum) {
    link::InstrumentSettings& instrument = services.Instrument();
    return AutoCalibrate(spectrum.record, BandEntry(instrument, spectrum.record.temperature),
                         instrument.record);
}

}  // namespace

bool StartCalibrationAccumulation(frame::Services& services) {
    auto commands = services.Commands();
    if (!services.Connected() || !commands || !commands->BringIntoSearch())
        return false;
    state::ProgramState& program = services.Program();
    program.instrumentMode = state::kModeAutoCalibrationAccumulation;
    program.accumulationGoal = state::kGoalAutoCalibration;
    services.Screens().Open(frame::kScreenPreAccumulation);
    return true;
}

bool CalibrationAccumulationDone(const frame::Services& services, const SpectrumState& spectrum) {
    const int64_t now = platform::TheClock().TickCount() / 1000;
    return now >= spectrum.timing.startSecond + services.Instrument().record.autoCalibrationTime;
}

CalibrationCompletion CompleteCalibrationAccumulation(frame::Services& services,
                                                      SpectrumState& spectrum) {
    auto commands = services.Commands();
    if (!commands)
        return CalibrationCompletion::kNotRead;
    platform::ShowWaitCursor();
    spectrum.readoutCompression = 1;
    if (!ReadFullSpectrum(*commands, spectrum.record)) {
        platform::RestoreCursor();
        return CalibrationCompletion::kNotRead;
    }
    commands->SetSearchMode();
    PostProcessFullSpectrum(spectrum, services.Instrument());
    const std::optional<SavedEntry> saved = CalibrateBand(services, spectrum);
    services.Program().instrumentMode = state::kModeSpectrumHeld;
    platform::RestoreCursor();
    if (!saved) {
        ShowCalibrationError(services);
        return CalibrationCompletion::kFailed;
    }

    link::TableEntry& entry = BandEntry(services.Instrument(), spectrum.record.temperature);
    while (true) {
        if (!KeepCalibration(services, entry)) {
            RestoreEntry(entry, *saved);
            break;
        }
        if (WriteWithWaitCursor(services))
            break;
    }
    services.Screens().Navigate(frame::kScreenSearch);
    services.Screens().Open(frame::kScreenSettingsMenu);
    return CalibrationCompletion::kDone;
}

void CalibrateFromInstrumentSpectrum(frame::Services& services, SpectrumState& spectrum) {
    auto commands = services.Commands();
    if (!commands)
        return;
    // The instrument hands out its spectrum only while it accumulates.
    platform::ShowWaitCursor();
    const bool read =
        commands->SetMode("spectr_continue") && ReadFullSpectrum(*commands, spectrum.record);
    if (!read) {
        platform::RestoreCursor();
        ShowCalibrationError(services);
        return;
    }
    commands->SetSearchMode();
    PostProcessFullSpectrum(spectrum, services.Instrument());
    const std::optional<SavedEntry> saved = CalibrateBand(services, spectrum);
    platform::RestoreCursor();
    if (!saved) {
        ShowCalibrationError(services);
        return;
    }
    link::TableEntry& entry = BandEntry(services.Instrument(), spectrum.record.temperature);
    if (!KeepCalibration(services, entry))
        RestoreEntry(entry, *saved);
    else if (!WriteWithWaitCursor(services))
        ShowCalibrationError(services);
}

}  // namespace qarn::spectrum
