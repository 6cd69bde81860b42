// Fuzzer of the settings backup file: every input is a "<device name>.bak",
// read as the program reads a backup (checksums of record and table, the
// calibration record repaired), and decoded as an image.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "link/settings_image.h"

namespace {

const std::filesystem::path& BackupFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("backup-file-fuzz-" + std::to_string(::getpid()) + ".bak");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(BackupFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    InstrumentSettings settings;
    const bool read = ReadImageFile(BackupFile(), settings, [](int) {});
    const DecodedImage decoded = DecodeImage(std::span(data, size));
    if (read != (decoded.recordGood && decoded.tableGood && size <= kImageBufferSize)) {
        std::abort();
    }
    return 0;
}
