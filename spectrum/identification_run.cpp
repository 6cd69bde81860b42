/*
 * Takes one spectrum from the program's state to a finished report. MakeIdentificationRequest
 * copies what a run needs, and RunIdentification then works on that copy and on the caller's
 * buffer: it loads the library, alters the counts below the cut-off, lets the library write,
 * undoes the alteration and trims the text. The library is freed on both ways out, so every run
 * loads it anew.
 */
#include "spectrum/identification_run.h"

#include <algorithm>

#include "spectrum/calibration.h"
#include "spectrum/identification_report.h"
#include "spectrum/record.h"

namespace qarn::spectrum {

IdentificationRequest MakeIdentificationRequest(const SpectrumState& spectrum,
                                                const link::InstrumentSettings& instrument,
                                                const state::ProgramState& program,
                                                const state::FileLayout& files) {
    const SpectrumRecord& record = spectrum.record;
    IdentificationRequest request;
    const std::span<const uint32_t> counts = record.Counts();
    request.counts.assign(counts.begin(), counts.end());
    request.accumulationTime = record.accumulationTime;
    request.fwhm1 = record.fwhm1;
    request.fwhm2 = record.fwhm2;
    request.calibration = IdentificationCalibration(spectrum.calibration);
    // Left unset otherwise, which makes the run skip both the substitution and its removal.
    if (instrument.record.addBackground != 0 &&
        program.instrumentMode != state::kModeStoredSpectrum)
        request.substitutionChannel =
            instrument.record.backgroundChannel[TemperatureBand(record.temperature)];
    request.removeSubstitution = program.settings.removeBackgroundSubstitution != 0;
    request.files = IdentificationFilesOf(files, program.settings.library);
    return request;
}

void SubstituteBackground(std::span<uint32_t> counts, uint16_t c) {
    if (c > kLastSubstitutedChannel || counts.empty())
        return;
    const size_t last = counts.size() - 1;
    size_t i = std::min<size_t>(c, last);
    uint32_t fill = counts[i];
    // An entry of 150 skips the search and keeps the count of its own channel, even one below 2.
    if (c < kLastSubstitutedChannel) {
        while (i < kLastSubstitutedChannel && counts[i] < 2) {
            ++i;
            // Leaves before the loop condition reads past the end; i is then one too large and is
            // limited again below.
            if (i > last)
                break;
        }
        // Without a channel of 2 counts or more, channel 149 gives its count.
        const size_t read = std::min<size_t>({i, kLastSubstitutedChannel - 1, last});
        fill = counts[read];
    }
    // Reaches to i, not to the channel read: when the search ends at 150, channel 150 is
    // overwritten too, with the count of 149.
    std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(std::min(i, last) + 1),
              fill);
}

void RemoveBackgroundSubstitution(std::span<uint32_t> counts, uint16_t c) {
    if (c > kLastSubstitutedChannel)
        return;
    // Channels from c up keep the fill: with c = 40 and a fill up to 43, channels 40 to 43 still
    // hold it.
    std::fill(counts.begin(), counts.begin() + std::min<std::ptrdiff_t>(c, std::ssize(counts)), 0u);
}

std::vector<SetupValue> LanguageSetupValues(ReportLanguage language) {
    const bool russian = language == ReportLanguage::kRussian;
    return {{"Sprache_englisch:", russian ? "#FALSE#" : "#TRUE#"},
            {"Sprache_russisch:", russian ? "#TRUE#" : "#FALSE#"}};
}

int RunIdentification(IdentificationLibrary& library, SetupFile& setup,
                      IdentificationRequest& request, std::span<char16_t> report) {
    // Done before loading, so a failed run leaves an empty report and not the last one.
    std::fill(report.begin(), report.end(), u'\0');
    if (library.LoadIdentificationLibrary(request.files, request.fwhm1, request.fwhm2, setup) !=
        kLibraryLoaded) {
        library.Free();
        return -1;
    }
    if (request.substitutionChannel)
        SubstituteBackground(request.counts, *request.substitutionChannel);
    // One character stays free for the final zero. The buffer must not be empty, or size() - 1
    // wraps around.
    const int32_t capacity =
        static_cast<int32_t>(std::min<size_t>(kReportCapacity, report.size() - 1));
    library.RunIdentifyEx(request.counts, static_cast<float>(request.accumulationTime),
                          report.data(), capacity, request.calibration);
    if (request.substitutionChannel && request.removeSubstitution)
        RemoveBackgroundSubstitution(request.counts, *request.substitutionChannel);
    // The library keeps its text zero-terminated within what it was told.
    report[report.size() - 1] = u'\0';
    const std::u16string_view text(report.data());
    const std::u16string_view kept = FromCalibrationLine(text);
    if (kept.size() != text.size()) {
        // Source and target overlap. Copying forward to a lower place is allowed, and the zero has
        // to follow the copy, as it may fall inside the source.
        std::copy(kept.begin(), kept.end(), report.begin());
        report[kept.size()] = u'\0';
    }
    library.Free();
    return 0;
}

}  // namespace qarn::spectrum
