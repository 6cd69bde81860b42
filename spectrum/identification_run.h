#pragma once

// One identification run of the library on the current spectrum: the request
// is a copy of what the program holds when the run starts, so that the run
// can go on while the user-interface thread reads new spectra; the run
// substitutes the background below the instrument's cut-off, calls the
// library and leaves the report from its calibration line on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "isoscan/exports.h"
#include "link/settings_image.h"
#include "spectrum/identification_library.h"
#include "spectrum/setup_file.h"
#include "spectrum/spectrum_state.h"
#include "state/program_state.h"

namespace qarn::spectrum {

// The report buffer: 80010 characters, of which the library is told 40000.
inline constexpr size_t kReportBufferSize = 80010;
inline constexpr int32_t kReportCapacity = 40000;

// The largest background channel table entry that substitutes anything.
inline constexpr uint16_t kLastSubstitutedChannel = 150;

// The languages a report can be written in, by the setup's two flags.
enum class ReportLanguage { kEnglish, kRussian };

struct IdentificationRequest {
    std::vector<uint32_t> counts;  // the spectrum's channels
    int32_t accumulationTime = 0;  // seconds: live time and real time
    double fwhm1 = 0;              // keV
    double fwhm2 = 0;
    ::CalibrationRecord calibration{};
    // The background channel table's entry for the spectrum's temperature,
    // when "Add background" is on and the spectrum is no stored one.
    std::optional<uint16_t> substitutionChannel;
    bool removeSubstitution = false;  // "Remove background substitution"
    IdentificationFiles files;
    // The setup's language for this run, set back to English after it;
    // nothing: the setup is left as it is.
    std::optional<ReportLanguage> language;
};

// The request for the current spectrum as the program holds it now.
IdentificationRequest MakeIdentificationRequest(const SpectrumState& spectrum,
                                                const link::InstrumentSettings& instrument,
                                                const state::ProgramState& program,
                                                const state::FileLayout& files);

// Below the background channel c (at most 150) the instrument cuts the
// counts off: from c up, the first channel with 2 counts or more (channel
// 149 when none below 150 has) gives its count to every channel from 0 to
// it. With c = 150 channels 0 to 150 take the count of channel 150. A larger
// c (65535: none) changes nothing.
void SubstituteBackground(std::span<uint32_t> counts, uint16_t c);
// After the run: channels 0 to c - 1 are emptied again (c at most 150).
void RemoveBackgroundSubstitution(std::span<uint32_t> counts, uint16_t c);

// The setup lines of a report language.
std::vector<SetupValue> LanguageSetupValues(ReportLanguage language);

// Clears the report buffer and runs: loads the library (with the request's
// widths), substitutes the background, calls RunIdentifyEx, removes the
// substitution, keeps the report from its first "E=" on, frees the library.
// 0 after a run; -1 when the library could not be loaded (nothing ran).
// The request's counts are left as the run left them.
int RunIdentification(IdentificationLibrary& library, SetupFile& setup,
                      IdentificationRequest& request, std::span<char16_t> report);

}  // namespace qarn::spectrum
