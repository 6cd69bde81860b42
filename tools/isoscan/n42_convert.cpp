/*
 * Turns a stored spectrum into an N42 document: the text is checked for the system's marker,
 * parsed into a record, combined with calibration, instrument name and time, and written
 * atomically. Output is touched last, so a spectrum that is refused leaves no document.
 */
#include "tools/isoscan/n42_convert.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "spectrum/n42_document.h"
#include "spectrum/spectrum_file.h"
#include "state/atomic_file.h"
#include "tools/isoscan/library_inputs.h"
#include "tools/isoscan/spe_file.h"

namespace isoscan_tool {

namespace fs = std::filesystem;

// Only the last extension is replaced: "cs 137.spe" becomes "cs 137.n42" and "a.b.spe" becomes
// "a.b.n42". A name without an extension gets ".n42" appended.
std::string DefaultN42Path(const std::string& spectrumPath) {
    return fs::path(spectrumPath).replace_extension(".n42").string();
}

void ConvertToN42(const std::string& spectrumPath, const std::string& outputPath) {
    // With the error_code overload a missing path does not throw a filesystem_error but ends, like
    // a folder, in the SpectrumFileError below.
    std::error_code error;
    if (!fs::is_regular_file(spectrumPath, error)) {
        throw SpectrumFileError(spectrumPath + ": cannot open the file");
    }
    std::ifstream in(spectrumPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    if (!in || !IsOwnSpectrumText(text)) {
        throw SpectrumFileError(spectrumPath +
                                ": not a spectrum file of this system (\"$SPX_240_ID:\" first)");
    }
    qarn::spectrum::SpectrumRecord record;
    const qarn::spectrum::SpectrumFileReading reading =
        qarn::spectrum::ParseSpectrumFile(text, record, u"None");
    if (!reading.ok) {
        throw SpectrumFileError(spectrumPath + ": " + reading.error);
    }
    // Saved when the accumulation ended, as near as the file tells.
    const auto written = fs::last_write_time(spectrumPath, error);
    // If the file time cannot be read, the current time stands in and the conversion goes on.
    const auto savedAt = error ? std::chrono::system_clock::now()
                               : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                     std::chrono::file_clock::to_sys(written));
    // A file without a calibration is still converted, with the default values of FileCalibration.
    const qarn::spectrum::FileCalibration calibration =
        reading.calibration.value_or(qarn::spectrum::FileCalibration{});
    qarn::spectrum::N42Spectrum document = qarn::spectrum::N42SpectrumOf(
        record, calibration.a, calibration.b, reading.instrumentName, savedAt, std::nullopt);
    document.dataCreator = "isoscan convert";
    std::string why;
    if (!qarn::state::WriteFileAtomically(outputPath, qarn::spectrum::N42DocumentText(document),
                                          0644, &why)) {
        throw InputError(why);
    }
}

}  // namespace isoscan_tool
