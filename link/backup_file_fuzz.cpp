// Fuzzer of the settings backup file: every input is a "<device name>.bak",
// read as the program reads a backup (checksums of record and table, the
// calibration record repaired), and decoded as an image.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "link/settings_image.h"
#include "tests/fuzz/input_file.h"

namespace qarn::link {
namespace {

void ReadBackupFile(const uint8_t* data, size_t size) {
    const auto file = qarn::test::WriteFuzzInputFile("backup-file-fuzz.bak", data, size);
    InstrumentSettings settings;
    const bool read = ReadImageFile(file, settings, [](int) {});
    const DecodedImage decoded = DecodeImage(std::span(data, size));
    if (read != (decoded.recordGood && decoded.tableGood && size <= kImageBufferSize)) {
        std::abort();
    }
}

}  // namespace
}  // namespace qarn::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::link::ReadBackupFile(data, size);
    return 0;
}
