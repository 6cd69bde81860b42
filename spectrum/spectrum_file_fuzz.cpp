// Fuzzer of the spectrum file reader: every input is a ".spe" file of the
// spectrum folder, read as the program reads a stored spectrum. Beyond not
// crashing: a file that is refused leaves the record as it was; a file that is
// read gives a record the program can store, and the file the program writes
// of that record reads back with the same channels, times, temperature and
// count rate.

#include <cstdint>
#include <string>

#include "spectrum/spectrum_file.h"
#include "spectrum/spectrum_folder.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"

namespace qarn::spectrum {
namespace {

SpectrumRecord Untouched() {
    SpectrumRecord record;
    record.channels[0] = 7;
    record.accumulationTime = 11;
    record.dateText = u"untouched";
    return record;
}

void ReadStoredSpectrum(const uint8_t* data, size_t size) {
    const auto file = test::WriteFuzzInputFile("spectrum-file-fuzz.spe", data, size);
    const std::string name = file.filename().string();
    SpectrumRecord record = Untouched();
    const SpectrumFileReading reading = ReadSpectrumFile(
        file.parent_path(), std::u16string(name.begin(), name.end()), record, u"None", [](int) {});
    if (!reading.ok) {
        const SpectrumRecord untouched = Untouched();
        test::FuzzCheck(record.channels == untouched.channels &&
                        record.dateText == untouched.dateText &&
                        record.accumulationTime == untouched.accumulationTime);
        return;
    }
    test::FuzzCheck(record.channelCount >= 1 && record.channelCount <= kMostFileChannels);
    test::FuzzCheck(record.channels.size() == kChannelBufferSize);
    test::FuzzCheck(record.dateText.size() <= kDateTextLimit);

    CalibrationContext context;
    context.instrumentName = reading.instrumentName;
    if (reading.calibration) {
        context.a = reading.calibration->a;
        context.b = reading.calibration->b;
    }
    SpectrumRecord back;
    test::FuzzCheck(ParseSpectrumFile(SpectrumFileText(record, context, ""), back, u"None").ok);
    test::FuzzCheck(back.channelCount == record.channelCount && back.channels == record.channels);
    test::FuzzCheck(back.accumulationTime == record.accumulationTime &&
                    back.temperature == record.temperature && back.countRate == record.countRate);
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadStoredSpectrum(data, size);
    return 0;
}
