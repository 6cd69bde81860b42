/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, reads and prints numbers independently of
 * the host's locale, and opens, reads and finds files. Functions that take a UTF-16 path turn it
 * into bytes with ToUtf8 just before the system call, and folder entries come back through
 * FromUtf8 so that names are compared in UTF-16. The text conversions do not fail: input they
 * reject becomes U+FFFD. The number readers likewise report no error and give 0 when no digits
 * lead the text.
 */
#include "isoscan/text.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <limits>

namespace isoscan {
namespace {

// Windows-1252 bytes 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t LowerChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c + 0x20;
    }
    // Latin-1 capitals and the Cyrillic letters from U+0410 sit 0x20 below their small forms.
    // U+00D7 is the multiplication sign; without the exception it would turn into the division
    // sign U+00F7.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    // These Cyrillic letters lie 0x50 below their small forms: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

}  // namespace

std::u16string FromAnsi(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // miss the table.
        auto byte = static_cast<unsigned char>(ch);
        // Only 0x80 to 0x9F differ from Latin-1, where a byte equals its code point. Byte 0x80
        // gives U+20AC, byte 0xE4 stays U+00E4.
        result.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80]
                                                     : static_cast<char16_t>(byte));
    }
    return result;
}

std::string ToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // low half is then skipped, or the next round would see it as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a continuation byte
        // standing where a character should begin.
        int extra = byte < 0x80 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
        char32_t c = extra == 0   ? byte
                     : extra == 1 ? byte & 0x1F
                     : extra == 2 ? byte & 0x0F
                                  : byte & 0x07;
        // The last continuation byte must lie inside the text, so a sequence cut off at the end is
        // rejected before the loop reads past it.
        bool valid = extra >= 0 && i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Just one byte is given up, so decoding resumes at the next byte and a good character
            // after a broken lead byte is kept.
            result.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(c));
        }
    }
    return result;
}

std::u16string LowerCase(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) {
        c = LowerChar(c);
    }
    return result;
}

// Finds the extent of the number by hand and leaves the conversion to from_chars. The scan is
// needed because from_chars skips no blanks, refuses a plus sign and would accept "nan" and "inf".
double LeadingDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    std::size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        start = ++i;
    }
    auto isDigit = [&](std::size_t k) {
        return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]));
    };
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while a lone
    // "." gives 0.
    std::size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent belongs to the number only when a digit follows; "1e" and "1e+" both read
        // as 1.
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
            ++k;
        }
        if (isDigit(k)) {
            while (isDigit(k)) {
                ++k;
            }
            i = k;
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    // from_chars leaves `value` untouched on a range error, so the result is set here: 1e999
    // becomes infinity, 1e-999 becomes 0.
    if (error == std::errc::result_out_of_range) {
        // Like strtod: overflow gives HUGE_VAL, underflow 0.
        bool tiny = false;
        for (const char* p = text.data() + start; p < end; ++p) {
            if (*p == 'e' || *p == 'E') {
                tiny = p + 1 < end && p[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

int32_t LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Holds the value at 2147483648, one above the largest result, so that further digits
        // cannot overflow 64 bits. Negated, this is exactly the smallest int32_t, so both ends
        // clamp correctly.
        if (value > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max() + int64_t{1};
        }
        ++i;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Switches the locale of the calling thread alone and puts the previous one back before returning;
// other threads are not disturbed. The result is at most 511 characters long.
std::string FormatC(const char* format, ...) {
    // Created on the first call and kept for the life of the process.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = uselocale(cLocale);
    char buffer[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    uselocale(previous);
    if (length < 0) {
        return {};
    }
    // vsnprintf returns the length the full text would have had, which can exceed what the buffer
    // holds.
    return std::string(buffer,
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

std::optional<TextFile> TextFile::Open(const std::u16string& path) {
    std::FILE* file = std::fopen(ToUtf8(path).c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    // A folder opens on Linux but is no file to read.
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer concerns the very file that will
    // be read.
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return std::nullopt;
    }
    return TextFile(file);
}

TextFile::~TextFile() {
    // Null after a move; the file is closed by the object that took it over.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Holds each CR back until the next character shows whether it belongs to the line end:
// "three\r\r\n" gives "three\r". Characters beyond the limit are read and dropped, so the next
// call starts at the next line. An empty line returns true with `line` empty.
bool TextFile::ReadLine(std::string& line) {
    line.clear();
    bool readAny = false;
    bool pendingCr = false;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
        readAny = true;
        if (c == '\n') {
            pendingCr = false;
            break;
        }
        // The CR held back was not followed by a LF, so it is text and goes in before the current
        // character.
        if (pendingCr && line.size() < kLineLength) {
            line.push_back('\r');
        }
        pendingCr = c == '\r';
        if (!pendingCr && line.size() < kLineLength) {
            line.push_back(static_cast<char>(c));
        }
    }
    // A CR that ends the file without a LF is text.
    if (pendingCr && line.size() < kLineLength) {
        line.push_back('\r');
    }
    return readAny;
}

bool FileExists(const std::u16string& path) {
    struct stat info {};
    return !path.empty() && ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool MayWriteFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Tries the exact spelling first, which spares the folder scan and lets an exact match win over
// names differing in case. Otherwise the first match in readdir order is taken, an order that is
// not specified.
std::optional<std::u16string> FindInFolder(const std::u16string& folder, std::u16string_view name) {
    std::u16string exact = folder + std::u16string(name);
    if (FileExists(exact)) {
        return exact;
    }
    std::string folderUtf8 = ToUtf8(folder);
    // An empty folder stands for the current directory, just as `exact` is then a relative path.
    DIR* dir = ::opendir(folderUtf8.empty() ? "." : folderUtf8.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::u16string wanted = LowerCase(name);
    std::optional<std::u16string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::u16string entryName = FromUtf8(entry->d_name);
        // The second test passes over a subfolder that bears the wanted name.
        if (LowerCase(entryName) == wanted && FileExists(folder + entryName)) {
            found = folder + entryName;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace isoscan
