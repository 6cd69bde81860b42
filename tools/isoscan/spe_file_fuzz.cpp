// Fuzzer of the spectrum file reader of the isoscan tool (this system's ".spe"
// and ORTEC/IAEA SPE): every input is a file's text, read, brought to the
// instrument's channels and turned into a calibration record. A file that does
// not hold a spectrum is refused with a SpectrumFileError; beyond not
// crashing, a spectrum that is read has counts, and a rebinned one of 1000
// channels or more has the instrument's 512.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/isoscan/spe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using isoscan_tool::SpectrumFile;
    SpectrumFile spectrum;
    try {
        spectrum =
            isoscan_tool::ParseSpectrumText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const isoscan_tool::SpectrumFileError&) {
        return 0;
    }
    if (spectrum.counts.empty()) {
        std::abort();
    }
    const SpectrumFile rebinned = isoscan_tool::RebinnedForTheInstrument(spectrum);
    if (spectrum.counts.size() >= 1000 && rebinned.counts.size() != 512) {
        std::abort();
    }
    isoscan_tool::CalibrationRecordOf(rebinned);
    return 0;
}
