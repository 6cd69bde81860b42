// Text helpers of the library: the 8-bit files are Windows-1252, everything the host sees is
// UTF-16, and numbers are read and written the same way whatever locale the host has set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace isoscan {

// Windows-1252 to UTF-16 (the bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the C1 controls).
std::u16string FromAnsi(std::string_view text);

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Lower case of letters in the Latin and Cyrillic ranges; other characters stay.
std::u16string LowerCase(std::u16string_view text);

// The leading decimal number of a line as the C library's atof/atoi read it (leading blanks,
// sign, digits, fraction, exponent); 0 when the line does not begin with a number.
double LeadingDecimal(std::string_view text);
int32_t LeadingInteger(std::string_view text);

// printf formatting in the "C" locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An 8-bit text file read line by line: lines end with LF or CR LF, the CR before the LF is
// removed and lines are cut to 100 characters.
class TextFile {
  public:
    static constexpr std::size_t kLineLength = 100;

    static std::optional<TextFile> Open(const std::u16string& path);
    TextFile(TextFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    TextFile& operator=(TextFile&&) = delete;
    ~TextFile();

    // False at the end of the file when nothing was left to read.
    bool ReadLine(std::string& line);

  private:
    explicit TextFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

bool FileExists(const std::u16string& path);

// A regular file the user may write: it has a write permission bit (so that not even root
// replaces a file marked read-only) and the user's rights allow writing it.
bool MayWriteFile(const std::string& path);

// The file `name` in `folder` (which ends with a separator), matched without regard to case as
// the handheld's file system did; nullopt when the folder holds no such file.
std::optional<std::u16string> FindInFolder(const std::u16string& folder, std::u16string_view name);

}  // namespace isoscan
