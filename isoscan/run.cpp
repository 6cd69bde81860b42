/*
 * Carries out one identification run, or the europium calibration, from the raw counts to the
 * finished report. Both entry points open the report, load what the shared module state still
 * lacks, convert the spectrum, apply a calibration and then do their own work, and both release
 * the per-run arrays and close the report at the end. Setup, library and calibration stay in the
 * module state between calls, while the arrays last for one call. The order of the steps matters:
 * a failed step ends the run early, and the report keeps what was written up to then.
 */
#include "isoscan/run.h"

#include <new>

#include "isoscan/assignment.h"
#include "isoscan/calibration.h"
#include "isoscan/eu152.h"
#include "isoscan/nuclides.h"
#include "isoscan/peak_search.h"
#include "isoscan/report.h"
#include "isoscan/report_body.h"
#include "isoscan/setup.h"
#include "isoscan/state.h"

namespace isoscan {
namespace {

// Closes the path that texts such as 1001 and 1003 open with a quotation mark, and adds a blank
// line.
constexpr std::string_view kQuoteAndBlankLine = "\"\r\n\r\n";

// The setup line of the header, or the warning that there is no setup.
void AppendSetupLine() {
    const ModuleState& module = Module();
    // An empty path means that no setup file has been opened, since the loader stores the path
    // after a successful open.
    if (module.setupPath.empty()) {
        AppendNumbered(1002);
        return;
    }
    AppendNumbered(1001);
    AppendText(module.setupPath);
    AppendAnsi(kQuoteAndBlankLine);
}

}  // namespace

bool PrepareSpectrum(const uint32_t* counts, const uint32_t* background, int16_t channels) {
    ModuleState& module = Module();
    // A null spectrum or a count of zero or less becomes a run over no channels, not an error.
    int32_t n = counts != nullptr && channels > 0 ? channels : 0;
    if (!module.run.Allocate(n)) {
        AppendNumbered(1006);
        return false;
    }
    module.firstChannel = 0;
    // With no channels this is -1, so a loop from first to last channel does nothing.
    module.lastChannel = n - 1;
    module.channelCount = n;
    for (int32_t i = 0; i < n; ++i) {
        // A float holds whole numbers exactly up to 16777216; larger counts may be rounded, so
        // 16777217 becomes 16777216.
        module.run.counts[i] = static_cast<float>(counts[i]);
        if (background != nullptr) {
            module.run.background[i] = static_cast<float>(background[i]);
        }
    }
    return true;
}

namespace {

// Step 9: the nuclides of the peaks and the report body. The flag runs learn the categories
// found; a quiet flag run writes nothing here.
void IdentifyAndReport(bool flagRun, uint32_t flags) {
    ModuleState& module = Module();
    Identification identification;
    try {
        identification = Identify(!flagRun);
    } catch (const std::bad_alloc&) {
        // A plain run reports the shortage in any case. A flag run does so when the memory text
        // bit is set and the quiet bit is not: flags 0x4 pass the test, 0x5 do not.
        if (!flagRun || (flags & (kRunQuiet | kRunMemoryText)) == kRunMemoryText) {
            AppendNumbered(1006);
        }
        module.resultFlags |= kResultNoMemory;
        return;
    }
    if (flagRun) {
        // The categories are recorded before the quiet test, so a quiet run still returns them.
        module.resultFlags |= IdentificationResultFlags(identification);
        if ((flags & kRunQuiet) != 0) {
            return;
        }
    }
    WriteReportBody(identification, flagRun ? FlagReportSelection(flags)
                                            : PlainReportSelection(module.settings.reportOption));
}

uint32_t Run(const RunRequest& request) {
    ModuleState& module = Module();
    const bool flagRun = request.flagRun;
    bool bufferGiven = request.report != nullptr && request.capacity > 0;
    uint32_t flags = flagRun ? request.runFlags : 0;
    // Quiet, or having no buffer, cancels the other bits: 0xB (quiet, header, formula) becomes
    // 0x1, so the later tests need not look at the quiet bit again.
    if (flagRun && (!bufferGiven || (flags & kRunQuiet) != 0)) {
        flags = kRunQuiet;
    }
    // 1. Title.
    BeginReport(bufferGiven ? request.report : nullptr, request.capacity);
    module.resultFlags = 0;
    const bool header = !flagRun || (flags & kRunHeader) != 0;
    if (header) {
        AppendNumbered(1000);
    }
    // 2. Setup.
    LoadDefaultSetupIfNone();
    if (header) {
        AppendSetupLine();
    }
    if (flagRun && module.setupPath.empty()) {
        module.resultFlags |= kResultNoSetup;
    }
    // 3. Nuclide library and, for the flag runs, its properties.
    if (NuclideCount() == 0) {
        LoadStandardLibrary();
    }
    // Counted again because the load just tried may have brought no nuclides.
    if (NuclideCount() > 0) {
        if (header) {
            AppendNumbered(1003);
            AppendText(module.nuclides.libraryPath);
            AppendAnsi(kQuoteAndBlankLine);
        }
    } else {
        if (header) {
            AppendNumbered(1004);
        }
        if (flagRun) {
            module.resultFlags |= kResultNoLibrary;
        }
    }
    if (flagRun) {
        if (!module.nuclides.propertiesLoaded) {
            LoadLibraryProperties();
        }
        if (!module.nuclides.propertiesLoaded) {
            module.resultFlags |= kResultNoProperties;
        }
    }
    // 4.-5. Per-run arrays and the spectrum.
    if (!PrepareSpectrum(request.counts, request.background, request.channels)) {
        // PrepareSpectrum has already written the memory text, so the flag is all that is left to
        // add.
        if (flagRun) {
            module.resultFlags |= kResultNoMemory;
        }
        return module.resultFlags;
    }
    // 6. Times; the real time is kept but not used.
    module.liveTime = request.liveTime;
    module.realTime = request.realTime;
    module.backgroundLiveTime = request.backgroundLiveTime;
    // 7. Calibration with its formula, and the efficiency.
    const bool formula = !flagRun || (flags & kRunFormula) != 0;
    // A refused calibration ends the run without setting a result bit here; a flag run can return
    // 0 while the report holds the error.
    if (!ApplyCalibrationRecord(request.calibration, formula)) {
        return module.resultFlags;
    }
    // 8. The peak search; without its memory there is nothing to identify.
    if (!SearchPeaks(module)) {
        return module.resultFlags;
    }
    // 9. Identification and report body.
    IdentifyAndReport(flagRun, flags);
    return module.resultFlags;
}

}  // namespace

uint32_t RunIdentification(const RunRequest& request) {
    ModuleState& module = Module();
    uint32_t result = 0;
    try {
        result = Run(request);
    } catch (const std::bad_alloc&) {
        AppendNumbered(1006);
        module.resultFlags |= kResultNoMemory;
        result = module.resultFlags;
    }
    // 10. The per-run arrays go; the caller's buffer is not touched after the call.
    module.run.Release();
    EndReport();
    return request.flagRun ? result : 0;
}

Eu152Result RunEu152Calibration(const uint32_t* counts, int16_t channels, char16_t* report,
                                int32_t capacity, CalibrationRecord* calibration, bool writeSetup) {
    ModuleState& module = Module();
    Eu152Result result = kEu152NotCalibrated;
    try {
        BeginReport(report, capacity);
        AppendNumbered(1000);
        LoadDefaultSetupIfNone();
        AppendSetupLine();
        // Without a setup the call stops after the warning and leaves the caller's record as it
        // was.
        if (!module.setupPath.empty()) {
            AppendNumbered(1100);
            if (PrepareSpectrum(counts, nullptr, channels) &&
                ApplyCalibrationRecord(calibration, false)) {
                const bool calibrated = AutomaticEu152Calibration();
                if (calibrated) {
                    // A failed write changes the answer to kEu152NotWritten, but the record below
                    // is still filled in and marked as calibrated.
                    result = !writeSetup || RewriteSetupCalibration(module.setupPath)
                                 ? kEu152Calibrated
                                 : kEu152NotWritten;
                }
                if (calibration != nullptr) {
                    if (calibrated) {
                        *calibration = module.calibration;
                    }
                    // Set after the copy, which overwrites the whole record including its status.
                    calibration->status = calibrated ? 1 : 2;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        AppendNumbered(1006);
        result = kEu152NotCalibrated;
    }
    module.run.Release();
    EndReport();
    return result;
}

}  // namespace isoscan
