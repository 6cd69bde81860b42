#pragma once

// For fuzzers of readers that take a file: the input written as `name`, with
// the fuzzer's process number before it, in the temporary folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qarn::test {

inline std::filesystem::path WriteFuzzInputFile(const std::string& name, const uint8_t* data,
                                                size_t size) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::abort();  // the fuzzer's own folder must take it
    }
    return path;
}

}  // namespace qarn::test
