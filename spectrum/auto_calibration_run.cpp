/*
 * Runs auto-calibration from three sources: a timed accumulation, the spectrum already in the
 * instrument and a stored file. Each gets a spectrum into the shared record, lets CalibrateBand
 * change the table entry of its temperature band in memory, and shows the result. The saved entry
 * is the way back: it is restored when the user declines, and after the message for a stored
 * spectrum, which is not written to the instrument. For the timed way,
 * StartCalibrationAccumulation comes first, then CalibrationAccumulationDone tells when
 * CompleteCalibrationAccumulation is due.
 */
#include "spectrum/auto_calibration_run.h"

#include "platform/clock/clock.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "spectrum/accumulation_commands.h"
#include "spectrum/auto_calibration.h"
#include "spectrum/calibration_table.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_log.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextCalibrationError = 40232;
constexpr int kTextCalibrationSuccessful = 40233;
constexpr int kTextNone = 40212;

// One text serves as both message and caption.
void ShowCalibrationError(frame::Services& services) {
    const QString text = services.Text(kTextCalibrationError);
    services.MessageBox(text, text, QARN_MB_OK | QARN_MB_ICONERROR);
}

// Asks whether to keep the calibration; true when the user does.
bool KeepCalibration(frame::Services& services, const link::TableEntry& entry) {
    // The text is made from the entry as it is now, so the new values must already be in it.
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
    const int temperature = spectrum.record.temperature;
    // A reference into the settings' table: on success AutoCalibrate changes the table itself, and
    // the caller has to restore the entry if the result is not kept.
    link::TableEntry& entry = BandEntry(instrument, temperature);
    std::string why;
    const std::optional<SavedEntry> saved =
        AutoCalibrate(spectrum.record, entry, instrument.record, &why);
    if (saved)
        qCInfo(lcSpectrum, "auto-calibration at %d degrees: E = %.3f + %.5f * n, dFWHM %.3f keV",
               temperature, static_cast<double>(entry.a), static_cast<double>(entry.b),
               static_cast<double>(entry.dFwhm));
    else
        qCInfo(lcSpectrum, "auto-calibration at %d degrees failed: %s", temperature, why.c_str());
    return saved;
}

}  // namespace

bool StartCalibrationAccumulation(frame::Services& services) {
    auto commands = services.Commands();
    // Checked from left to right, so the instrument is asked to go into search only when there is
    // a link; on failure mode, goal and screen stay as they were.
    if (!services.Connected() || !commands || !commands->BringIntoSearch())
        return false;
    state::ProgramState& program = services.Program();
    // Set before the screen opens: its start step repeats the start command for this mode, and the
    // goal later makes ResetSpectrum lead to the accumulation screen.
    program.instrumentMode = state::kModeAutoCalibrationAccumulation;
    program.accumulationGoal = state::kGoalAutoCalibration;
    services.Screens().Open(frame::kScreenPreAccumulation);
    return true;
}

bool CalibrationAccumulationDone(const frame::Services& services, const SpectrumState& spectrum) {
    // Whole seconds, like startSecond: a start at 123 with a time of 300 is done from second 423
    // on.
    const int64_t now = platform::TheClock().TickCount() / 1000;
    return now >= spectrum.timing.startSecond + services.Instrument().record.autoCalibrationTime;
}

CalibrationCompletion CompleteCalibrationAccumulation(frame::Services& services,
                                                      SpectrumState& spectrum) {
    platform::ShowWaitCursor();
    // Without a spectrum there is nothing to calibrate; the caller learns it from kNotRead, and no
    // message is shown here.
    if (!StopAccumulation(services, spectrum)) {
        platform::RestoreCursor();
        return CalibrationCompletion::kNotRead;
    }
    const std::optional<SavedEntry> saved = CalibrateBand(services, spectrum);
    platform::RestoreCursor();
    if (!saved) {
        ShowCalibrationError(services);
        return CalibrationCompletion::kFailed;
    }

    // Found by the same record temperature that CalibrateBand used, so this is the entry that was
    // changed.
    link::TableEntry& entry = BandEntry(services.Instrument(), spectrum.record.temperature);
    // A failed write brings the question back, so the user can try again or decline. The loop ends
    // with the table written or the old entry restored.
    while (true) {
        if (!KeepCalibration(services, entry)) {
            RestoreEntry(entry, *saved);
            break;
        }
        if (WriteWithWaitCursor(services))
            break;
    }
    // Reached whether the calibration was kept or declined; kDone does not tell the two apart.
    services.Screens().Navigate(frame::kScreenSearch);
    services.Screens().Open(frame::kScreenSettingsMenu);
    return CalibrationCompletion::kDone;
}

// Uses the spectrum the instrument already holds: accumulation is switched on just for the readout
// and back to search before the calculation.
void CalibrateFromInstrumentSpectrum(frame::Services& services, SpectrumState& spectrum) {
    auto commands = services.Commands();
    if (!commands)
        return;
    // The instrument hands out its spectrum only while it accumulates.
    platform::ShowWaitCursor();
    const bool continued = commands->SetMode("spectr_continue");
    if (!continued || !ReadFullSpectrum(*commands, spectrum.record)) {
        // Not left accumulating for a spectrum nobody reads.
        if (continued)
            commands->SetSearchMode();
        platform::RestoreCursor();
        qCInfo(lcSpectrum, "auto-calibration: the instrument's spectrum could not be read");
        ShowCalibrationError(services);
        return;
    }
    // Back to search as soon as the spectrum is in the record, before any message waits for the
    // user.
    commands->SetSearchMode();
    PostProcessFullSpectrum(spectrum, services.Instrument());
    const std::optional<SavedEntry> saved = CalibrateBand(services, spectrum);
    platform::RestoreCursor();
    if (!saved) {
        ShowCalibrationError(services);
        return;
    }
    link::TableEntry& entry = BandEntry(services.Instrument(), spectrum.record.temperature);
    // Declining restores the entry; accepting writes the table once, with an error message if that
    // fails.
    if (!KeepCalibration(services, entry))
        RestoreEntry(entry, *saved);
    else if (!WriteWithWaitCursor(services))
        ShowCalibrationError(services);
}

// Shows what a stored spectrum would give as a calibration. The file is read into the shared
// record, replacing the spectrum there, and the table entry is changed only for as long as the
// message is up.
void CalibrateFromStoredSpectrum(frame::Services& services, SpectrumState& spectrum,
                                 std::u16string_view fileName) {
    platform::ShowWaitCursor();
    const SpectrumFileReading reading =
        ReadSpectrumFile(services.Files().spectrumFolder, fileName, spectrum.record,
                         services.Text(kTextNone).toStdU16String());
    if (!reading.ok)
        qCInfo(lcSpectrum, "auto-calibration from a stored spectrum: %s", reading.error.c_str());
    // An unreadable file skips the calculation and ends in the same error message as a failed fit.
    const std::optional<SavedEntry> saved =
        reading.ok ? CalibrateBand(services, spectrum) : std::nullopt;
    platform::RestoreCursor();
    if (!saved) {
        ShowCalibrationError(services);
        return;
    }
    link::InstrumentSettings& instrument = services.Instrument();
    link::TableEntry& entry = BandEntry(instrument, spectrum.record.temperature);
    services.MessageBox(
        CalibrationResultText(entry, instrument.record, CalibrationSource::kStoredSpectrum),
        services.Text(kTextCalibrationSuccessful), QARN_MB_OK | QARN_MB_ICONINFORMATION);
    // Comes after the message, whose text is made from the changed entry.
    RestoreEntry(entry, *saved);
}

}  // namespace qarn::spectrum
