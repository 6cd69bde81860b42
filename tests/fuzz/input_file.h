#pragma once

// For fuzzers of readers that take a file: the input written as `name`, with
// the fuzzer's process number before it, in the temporary folder. The files
// go when the process ends normally.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace qarn::test {

// The files a fuzzer made, removed at its end.
class FuzzFiles {
  public:
    FuzzFiles() = default;
    FuzzFiles(const FuzzFiles&) = delete;
    FuzzFiles& operator=(const FuzzFiles&) = delete;
    ~FuzzFiles() {
        for (const std::filesystem::path& path : paths_) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }

    std::filesystem::path Add(const std::string& name) {
        return *paths_
                    .insert(std::filesystem::temp_directory_path() /
                            (std::to_string(::getpid()) + "-" + name))
                    .first;
    }

  private:
    std::set<std::filesystem::path> paths_;
};

// The fuzzer's own file `name` in the temporary folder.
inline std::filesystem::path FuzzFilePath(const std::string& name) {
    static FuzzFiles files;
    return files.Add(name);
}

inline std::filesystem::path WriteFuzzInputFile(const std::string& name, const uint8_t* data,
                                                size_t size) {
    const std::filesystem::path path = FuzzFilePath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::abort();  // the fuzzer's own folder must take it
    }
    return path;
}

}  // namespace qarn::test
