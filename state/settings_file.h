#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/settings.h"

namespace qarn::state {

// The settings file "IniSetting.ini": 8-bit text, every entry "key=value"
// followed by CR LF CR LF. A key is found by a plain, case-sensitive search
// for the key and "=" anywhere in the file, so "Port" is read from "BT Port"
// when the file has no "Port" entry: that is the format, kept as it is.

inline constexpr std::string_view kSettingsFileName = "IniSetting.ini";
inline constexpr std::u16string_view kDefaultServerHost = u"rir.quarvisten.com";
inline constexpr std::u16string_view kDefaultPassword = u"0";
inline constexpr std::u16string_view kDefaultMasterPassword = u"3917";
inline constexpr std::u16string_view kDefaultLibrary = u"Roziz.lib";

// Bounds on what is read: a longer file is read up to the bound, a longer
// text value counts as absent.
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;
inline constexpr size_t kMaxTextValueBytes = 64 * 1024;

// The value of `key` in `file` as written, or nothing when the key or the
// terminator after its value is missing. A value whose terminator is followed
// by one more CR LF keeps one trailing CR LF.
std::optional<std::string> ReadText(std::string_view file, std::string_view key);
// The value of `key` read as hexadecimal; see ParseHexNumber.
std::optional<uint32_t> ReadNumber(std::string_view file, std::string_view key);
// Appends one entry.
void WriteText(std::string& file, std::string_view key, std::string_view text);
void WriteNumber(std::string& file, std::string_view key, uint32_t value);

// Hexadecimal as the C library's strtoul reads it for a 32-bit unsigned long:
// leading blanks, a sign and "0x" are taken, the digits end at the first
// other character, no digits give 0, an overflow gives FFFFFFFF and a minus
// sign negates ("-2" is FFFFFFFE).
uint32_t ParseHexNumber(std::string_view text);
// A decimal number in the C locale, the part before the first character that
// does not belong to it; 0 when there is none or it is not finite.
double ParseLeadingDecimal(std::string_view text);
// `value` with `decimals` digits after the point, in the C locale.
std::string FormatFixed(double value, int decimals);

// Values for keys missing from an existing file, and for a missing file.
Settings DefaultSettings();
Settings NoFileSettings(const std::filesystem::path& libraryFolder);

// "Library" rule: `name` when that file is in `libraryFolder`, else the
// alphabetically first "*.lib" file there, else "Roziz.lib".
std::u16string ChooseLibrary(const std::filesystem::path& libraryFolder, std::u16string_view name);

// Settings from the text of a file; keys that are missing or do not parse
// take their DefaultSettings() value.
Settings ParseSettings(std::string_view file, const std::filesystem::path& libraryFolder);
// The whole file for `settings`, passwords protected; nothing when the
// passwords cannot be protected (`error` says why).
std::optional<std::string> SettingsText(const Settings& settings, std::string* error);
// Rules applied after reading or creating the file.
void PostProcessSettings(Settings& settings);

// The settings file of the program, in the data folder.
class SettingsFile {
  public:
    using Wait = std::function<void(int milliseconds)>;

    // `wait` replaces sleeping between retries (tests pass one that records).
    SettingsFile(std::filesystem::path file, std::filesystem::path libraryFolder, Wait wait = {});

    // Reads the file into `settings`. A missing file is written at once with
    // the no-file values; so is one that is not a regular file (a FIFO is never
    // waited on), which is reported. When the folder is missing, after one wait of 5 s,
    // `settings` becomes all zero and empty and is marked unusable.
    void LoadSettings(Settings& settings);

    // Writes every setting, replacing the file whole. Does nothing for
    // unusable settings. False when the file does not hold `settings`.
    bool SaveSettings(const Settings& settings);

    // The first problem met (missing folder, failed write), given once so the
    // user is told once; nothing afterwards or when there was none.
    std::optional<std::string> TakeUnreportedProblem();

    const std::filesystem::path& Path() const { return file_; }

  private:
    // Nothing when the file cannot be read; `notRegular` tells when that is because
    // something other than a regular file (a FIFO, a folder) stands under its name.
    std::optional<std::string> ReadFile(bool& notRegular) const;
    void NoteProblem(std::string message);

    std::filesystem::path file_;
    std::filesystem::path libraryFolder_;
    Wait wait_;
    std::optional<std::string> problem_;
    bool problemNoted_ = false;
};

}  // namespace qarn::state
