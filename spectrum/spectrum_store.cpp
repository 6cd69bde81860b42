/*
 * Moves spectra between the shared SpectrumState and the files of the spectrum folder, and reports
 * failures through return values, error texts and the log. Saving and the two reporting files
 * share one path: a record, a calibration context and the identification setup text go to
 * WriteSpectrumFile. The context is gathered from the state and the connected instrument just
 * before a write, except for the network file, which takes it from a snapshot made earlier.
 * Functions that need the instrument talk to it first and touch the folder only after every
 * exchange has succeeded.
 */
#include "spectrum/spectrum_store.h"

#include "platform/clock/clock.h"
#include "platform/shell/shell_api.h"
#include "platform/text/text8.h"
#include "spectrum/accumulation_commands.h"
#include "spectrum/n42_document.h"
#include "spectrum/readout.h"
#include "spectrum/setup_file.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_log.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/strings.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextNone = 40212;
constexpr int kTextWarningCaption = 40112;
constexpr int kTextErrorCaption = 40117;
constexpr int kTextDeleteQuestion = 40234;
constexpr int kTextNotDeleted = 40452;

// The extension is appended, never substituted, so a typed "a.b" becomes "a.b.spe".
std::u16string WithExtension(std::u16string_view name, std::u16string_view extension) {
    std::u16string file(name);
    file += extension;
    return file;
}

QString Quoted(const std::string& text) {
    return QString::fromStdString(text);
}

// What a spectrum file copies of the identification setup; nothing without one.
std::string SetupText(const state::FileLayout& files) {
    return SetupFile(files.identifySetup).Read().value_or(std::string());
}

}  // namespace

// A and B come from the state, where opening a file may have replaced them, while the two width
// and energy pairs come straight from the instrument's settings record.
CalibrationContext CurrentCalibrationContext(const frame::Services& services,
                                             const SpectrumState& spectrum) {
    const link::SettingsRecord& settings = services.Instrument().record;
    return {.instrumentName = services.Program().settings.deviceName,
            .a = spectrum.calibration.a,
            .b = spectrum.calibration.b,
            .fwExp1 = settings.fwExp1,
            .energy1 = settings.energy1,
            .fwExp2 = settings.fwExp2,
            .energy2 = settings.energy2};
}

QStringList ListSpectrumFiles(const frame::Services& services) {
    QStringList entries;
    // Without a link the instrument's spectrum could not be read, so its entry is not offered.
    if (services.Connected()) {
        entries << services.Text(kTextCurrentSpectrum);
    }
    for (const std::u16string& name : SpectrumFileNames(services.Files().spectrumFolder)) {
        entries << QString::fromStdU16String(name);
    }
    return entries;
}

// Builds the names just as SaveCurrentSpectrum does; if one changes, the other must follow, or a
// file would be replaced without being announced. A leftover N42 file does not count while that
// option is off.
bool SavingReplaces(const frame::Services& services, std::u16string_view typedName) {
    const std::filesystem::path& folder = services.Files().spectrumFolder;
    return SpectrumFileExists(folder, WithExtension(typedName, kSpectrumExtension)) ||
           (services.Program().settings.alsoSaveN42 != 0 &&
            SpectrumFileExists(folder, WithExtension(typedName, kN42Extension)));
}

SaveOutcome SaveCurrentSpectrum(frame::Services& services, SpectrumState& spectrum,
                                std::u16string_view typedName) {
    const std::filesystem::path& folder = services.Files().spectrumFolder;
    const std::u16string fileName = WithExtension(typedName, kSpectrumExtension);
    // Taken once, so that the spectrum file and its N42 document carry the same calibration and
    // instrument name.
    const CalibrationContext context = CurrentCalibrationContext(services, spectrum);
    SaveOutcome outcome;
    if (!WriteSpectrumFile(folder, fileName, spectrum.record, context, SetupText(services.Files()),
                           &outcome.error)) {
        qCWarning(lcSpectrum) << "spectrum not saved:" << Quoted(outcome.error);
        return outcome;
    }
    // From here on the save counts as done. If the N42 document then fails, saved stays true and
    // only n42Error is filled, so a caller has to look at both.
    outcome.saved = true;
    spectrum.fileName = fileName;
    if (services.Program().settings.alsoSaveN42 != 0) {
        // The position source is optional: without one the document is written without a position.
        const PositionSource* position = services.Find<PositionSource>();
        N42Spectrum document = N42SpectrumOf(spectrum.record, context.a, context.b,
                                             context.instrumentName, platform::TheClock().Now(),
                                             position ? position->CurrentPosition() : std::nullopt);
        document.programVersion = frame::ProgramVersion();
        document.dataCreator = "QarnIdentify " + document.programVersion;
        if (!WriteFileInFolder(folder, WithExtension(typedName, kN42Extension),
                               N42DocumentText(document), &outcome.n42Error)) {
            qCWarning(lcSpectrum) << "N42 document not written:" << Quoted(outcome.n42Error);
        }
    }
    return outcome;
}

bool OpenStoredSpectrum(frame::Services& services, SpectrumState& spectrum,
                        std::u16string_view fileName) {
    const SpectrumFileReading reading =
        ReadSpectrumFile(services.Files().spectrumFolder, fileName, spectrum.record,
                         services.Text(kTextNone).toStdU16String());
    if (!reading.ok) {
        qCWarning(lcSpectrum) << "spectrum not opened:" << Quoted(reading.error);
        return false;
    }
    // Only A and B are taken over. A file without a calibration leaves the one already in force.
    if (reading.calibration) {
        spectrum.calibration.a = reading.calibration->a;
        spectrum.calibration.b = reading.calibration->b;
    }
    return true;
}

void DeleteShownSpectrum(frame::Services& services, SpectrumState& spectrum) {
    // Every answer other than Yes, including a closed box, keeps the file.
    if (services.ModalMessageBox(services.Text(kTextDeleteQuestion),
                                 services.Text(kTextWarningCaption),
                                 QARN_MB_YESNO | QARN_MB_ICONWARNING) != QARN_ID_YES) {
        return;
    }
    std::string error;
    // On failure the file name stays in the state, so the view still refers to the file that is
    // still there.
    if (!DeleteSpectrumFile(services.Files().spectrumFolder, spectrum.fileName, &error)) {
        qCWarning(lcSpectrum) << "spectrum file not deleted:" << Quoted(error);
        services.ModalMessageBox(kit::FormatText(services.Text(kTextNotDeleted), {Quoted(error)}),
                                 services.Text(kTextErrorCaption), QARN_MB_OK | QARN_MB_ICONERROR);
        return;
    }
    spectrum.fileName.clear();
    frame::ScreenMachine& screens = services.Screens();
    // Navigate has to come before Open, so that going back from the selection does not lead to the
    // view of the deleted file.
    screens.Navigate(frame::kScreenConnectionFirst);
    screens.Open(frame::kScreenSelectSpectrum);
}

std::optional<std::filesystem::path> WriteRirSpectrumFile(frame::Services& services,
                                                          SpectrumState& spectrum) {
    // The stop comes first because it brings the full readout into the record; if it fails, no
    // file is written.
    if (!StopAccumulation(services, spectrum)) {
        return std::nullopt;
    }
    const std::filesystem::path& folder = services.Files().spectrumFolder;
    std::string error;
    if (!WriteSpectrumFile(folder, kRirSpectrumFile, spectrum.record,
                           CurrentCalibrationContext(services, spectrum),
                           SetupText(services.Files()), &error)) {
        qCWarning(lcSpectrum) << "spectrum for the RIR service not written:" << Quoted(error);
        return std::nullopt;
    }
    return FileInFolder(folder, kRirSpectrumFile);
}

bool TakeSpectrumSnapshot(frame::Services& services, SpectrumState& spectrum) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    // Each step needs the one before it, and the first failure ends the chain. Unlike the
    // snapshot, the current record may already have been overwritten by then.
    if (!commands || !commands->ContinueAccumulation() ||
        !ReadFullSpectrum(*commands, spectrum.record) || !commands->SetSearchMode()) {
        return false;
    }
    PostProcessFullSpectrum(spectrum, services.Instrument());
    // Copied by value and only after the post-processing, so later changes to the live record or
    // calibration cannot reach the file written from it.
    spectrum.snapshot = SpectrumSnapshot{.record = spectrum.record,
                                         .context = CurrentCalibrationContext(services, spectrum)};
    return true;
}

// The setup text is read when the file is written, not when the snapshot was taken, so it reflects
// the setup file at that moment.
bool WriteNetworkSpectrumFile(const state::FileLayout& files, const SpectrumSnapshot& snapshot,
                              std::string* error) {
    return WriteSpectrumFile(files.spectrumFolder, kNetworkSpectrumFile, snapshot.record,
                             snapshot.context, SetupText(files), error);
}

}  // namespace qarn::spectrum
