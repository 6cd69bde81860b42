/*
 * Turns the settings into the text of one file and back, and guards the file itself. An entry is
 * "key=value" closed by CR LF CR LF, with numbers in hex, decimals in fixed notation and passwords
 * protected by the platform. The table kKeys drives both directions: ParseSettings visits it to
 * read, SettingsText to write. LoadSettings reads, parses and then adjusts the values, or writes a
 * new file from defaults when none can be read. Loading also sets the usable flag, without which
 * SaveSettings refuses to write.
 */
#include "state/settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/files/regular_file.h"
#include "platform/protect/protect.h"
#include "platform/serial/serial_devices.h"
#include "platform/text/hex_digit.h"
#include "platform/text/text8.h"
#include "state/atomic_file.h"

namespace qarn::state {

namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// Five tries with 100 ms between them make at most 400 ms of waiting for one read.
constexpr int kOpenAttempts = 5;
constexpr int kOpenRetryMs = 100;
constexpr int kMissingFolderWaitMs = 5000;

void SleepFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The range from tab to CR also takes in line feed, vertical tab and form feed, whatever the
// locale.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool EndsWithLib(const std::filesystem::path& name) {
    std::string extension = name.extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".lib";
}

// The text between the first "key=" in the file and the next CR LF CR LF.
std::optional<std::string_view> EntryValue(std::string_view file, std::string_view key) {
    std::string pattern(key);
    pattern += '=';
    // This matches anywhere in the file, also at the end of a longer key: "Port=" is part of "BT
    // Port=" and "GPS Port=" too. The first match is the right one because kKeys writes "Port"
    // before both, so that order must be kept.
    const size_t at = file.find(pattern);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t begin = at + pattern.size();
    // An entry without its terminator, such as the last one of a file cut short, counts as absent.
    const size_t end = file.find(kTerminator, begin);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return file.substr(begin, end - begin);
}

// Reads entries of one file into Settings, falling back to the defaults.
class Reader {
  public:
    Reader(std::string_view file, const Settings& defaults) : file_(file), defaults_(defaults) {}

    // Only an absent entry takes the default; one that is there but holds no hex digit reads as 0.
    uint32_t Number(std::string_view key, uint32_t Settings::*field) const {
        return ReadNumber(file_, key).value_or(defaults_.*field);
    }

    std::u16string Text(std::string_view key, std::u16string Settings::*field) const {
        return TextValue(key).value_or(defaults_.*field);
    }

    // An entry that is there but is no number reads as 0, not as the default.
    double Decimal(std::string_view key, double Settings::*field) const {
        const std::optional<std::string> text = Raw(key);
        return text ? ParseLeadingDecimal(*text) : defaults_.*field;
    }

    // A protected value is opened; a plain one from an older file is taken as
    // it is. One that no longer opens (lost key) takes the default.
    std::u16string Password(std::string_view key, std::u16string Settings::*field) const {
        const std::optional<std::string> raw = Raw(key);
        if (!raw) {
            return defaults_.*field;
        }
        if (!platform::IsProtected(*raw)) {
            return platform::FromText8(*raw);
        }
        const std::optional<std::string> plain = platform::Unprotect(*raw);
        // Raw has checked only the stored form for NUL bytes, so the opened text needs its own
        // check.
        if (!plain || plain->find('\0') != std::string::npos) {
            return defaults_.*field;
        }
        return platform::FromText8(*plain);
    }

  private:
    // A text value that is too long or holds a NUL byte is not a setting.
    std::optional<std::string> Raw(std::string_view key) const {
        std::optional<std::string> raw = ReadText(file_, key);
        if (raw && (raw->size() > kMaxTextValueBytes || raw->find('\0') != std::string::npos)) {
            return std::nullopt;
        }
        return raw;
    }

    std::optional<std::u16string> TextValue(std::string_view key) const {
        const std::optional<std::string> raw = Raw(key);
        if (!raw) {
            return std::nullopt;
        }
        return platform::FromText8(*raw);
    }

    std::string_view file_;
    // Held by reference, like the view of the file, so both must outlive the Reader; ParseSettings
    // declares the defaults before it.
    const Settings& defaults_;
};

}  // namespace

// A value that itself ends in CR LF is followed by three line ends in the file, and the search
// stops at the first two. The device list "A" CR LF is thus found as "A"; the line end left over
// after the terminator shows that one belongs to the value, and it is added back.
std::optional<std::string> ReadText(std::string_view file, std::string_view key) {
    const std::optional<std::string_view> value = EntryValue(file, key);
    if (!value) {
        return std::nullopt;
    }
    std::string text(*value);
    const size_t after =
        static_cast<size_t>(value->data() - file.data()) + value->size() + kTerminator.size();
    if (file.substr(after).starts_with(kLineEnd)) {
        text += kLineEnd;
    }
    return text;
}

std::optional<uint32_t> ReadNumber(std::string_view file, std::string_view key) {
    const std::optional<std::string_view> value = EntryValue(file, key);
    if (!value) {
        return std::nullopt;
    }
    return ParseHexNumber(*value);
}

// The text is not escaped, so it must not hold CR LF CR LF, which reading takes as its end.
void WriteText(std::string& file, std::string_view key, std::string_view text) {
    file += key;
    file += '=';
    file += text;
    file += kTerminator;
}

void WriteNumber(std::string& file, std::string_view key, uint32_t value) {
    // Eight hex digits hold any 32-bit value, so the conversion cannot run out of room. It writes
    // neither a prefix nor leading zeros: 300 becomes "12C".
    char digits[9];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    std::string hex(digits, result.ptr);
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    WriteText(file, key, hex);
}

// Skips blanks, takes one sign and an optional "0x", then reads hex digits up to the first other
// character. " 0x3C;" gives 60, and a text without digits gives 0.
uint32_t ParseHexNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::string_view rest = text.substr(at);
    if ((rest.starts_with("0x") || rest.starts_with("0X")) && rest.size() > 2 &&
        platform::HexDigitValue(rest[2]) >= 0) {
        at += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && platform::HexDigitValue(text[at]) >= 0; ++at) {
        value = value * 16 + static_cast<uint64_t>(platform::HexDigitValue(text[at]));
        // Clamping at every step keeps the next multiplication far inside 64 bits, however many
        // digits follow. The flag tells a number that was too large from a genuine FFFFFFFF, which
        // matters once a sign is applied.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    // Too large a number gives the maximum even with a minus sign: "-100000000" yields FFFFFFFF,
    // while "-FFFFFFFF" yields 1.
    if (overflow) {
        return 0xFFFFFFFFu;
    }
    const auto result = static_cast<uint32_t>(value);
    // The negative wraps modulo 2^32, so "-2" becomes FFFFFFFE.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

// Reads the number at the start and ignores what follows: " +1.5 x" gives 1.5. std::from_chars
// accepts neither blanks nor a plus sign, so both are skipped by hand, and it uses a decimal point
// in every locale.
double ParseLeadingDecimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    // A plus before a second sign is left in place, so "+-5" fails to parse and gives 0 instead of
    // -5.
    if (at < text.size() && text[at] == '+' &&
        !(at + 1 < text.size() && (text[at + 1] == '-' || text[at + 1] == '+'))) {
        ++at;
    }
    double value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                        std::chars_format::fixed | std::chars_format::scientific);
    // from_chars also accepts "inf" and "nan", which the second test turns into 0; a number out of
    // range, such as "1e999", fails the first.
    if (result.ec != std::errc{} || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

std::string FormatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so 400 characters leave room for the
    // sign, the point and the ten decimals at most asked for here.
    char buffer[400];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) {
        return "0";
    }
    return std::string(buffer, result.ptr);
}

// These values stand in for entries that an existing file lacks. Fields not set here keep the
// initial values of Settings. The serial ports are listed anew on each call, so the result can
// differ between calls.
Settings DefaultSettings() {
    Settings s;
    s.programMode = 2;
    s.port = u"COM3:";
    s.deviceName = u"KV7711#00000000";
    s.library = kDefaultLibrary;
    s.pwd = kDefaultPassword;
    s.network = u"The Internet";
    s.rirAddress = kDefaultServerHost;
    s.gpsAddress = kDefaultServerHost;
    s.mySound = 1;
    s.ppcSound = 1;
    s.vibro = 1;
    s.history = 1;
    s.historyMode = 1;
    s.historyInterval = 60;
    s.gammaThres = 100.0;
    s.startAlarmId = 1;
    s.startThresId = 1;
    s.alarmIdWait = 60;
    s.calibrationTime = 300;
    s.measurementSendInterval = 60;
    s.spectrumSendInterval = 300;
    s.spectrumSendWait = 30;
    s.repeatMeasurementOnAlarmTimeout = 60;
    s.sendMeasurement = 1;
    s.sendSpectrum = 1;
    s.sendOnMeasurementAlarm = 1;
    s.sendOnSearchAlarm = 1;
    s.soundOnDisconnect = 1;
    // The handheld's "COM7:" names no port here: the machine's first serial port, if any.
    const std::vector<std::string> ports = platform::ListSerialPorts();
    s.gpsPort = ports.empty() ? std::u16string() : platform::FromText8(ports.front());
    s.removeBackgroundSubstitution = 1;
    s.masterPassword = kDefaultMasterPassword;
    return s;
}

// Starts from the defaults for single missing entries and changes those that differ when there is
// no file at all: the first dose-rate threshold is 1 here, but 100 when only its entry is missing.
Settings NoFileSettings(const std::filesystem::path& libraryFolder) {
    Settings s = DefaultSettings();
    s.deviceName = u"KV7700#00000000";
    s.library = ChooseLibrary(libraryFolder, u"");
    s.historyMode = 0xFFFFFFFEu;
    s.gammaThres = 1.0;
    s.alarmIdWait = 30;
    s.spectrumSendWait = 60;
    s.gpsPort.clear();
    s.coeffBMeasurement = 1.0;
    s.reportOption1 = 1;
    s.reportOption2 = 1;
    return s;
}

// Prefers the named file if it exists in the folder, then the first ".lib" file by name, and last
// the default name, which is returned without checking that the file exists.
std::u16string ChooseLibrary(const std::filesystem::path& libraryFolder, std::u16string_view name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only a plain file name counts: the setting names a file in the folder.
    const fs::path named = fs::path(platform::ToText8(name));
    // A name with a folder in it differs from its own filename() and is refused. "." and ".."
    // equal theirs and need their own tests, and a NUL would cut the name short in system calls.
    const bool plainName = !name.empty() && named == named.filename() && named != "." &&
                           named != ".." && name.find(u'\0') == std::u16string_view::npos;
    if (plainName && fs::is_regular_file(libraryFolder / named, ec)) {
        return std::u16string(name);
    }
    std::vector<std::string> libraries;
    // An empty folder path means the current folder, which the iterator would not accept as "".
    // With the error code a missing folder ends the loop at once instead of throwing.
    for (fs::directory_iterator it(libraryFolder.empty() ? fs::path(".") : libraryFolder, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (EndsWithLib(it->path()) && it->is_regular_file(ec)) {
            libraries.push_back(it->path().filename().string());
        }
    }
    if (libraries.empty()) {
        return std::u16string(kDefaultLibrary);
    }
    // Directory order is unspecified, so the smallest name makes the choice repeatable. The
    // comparison is by bytes, which puts "B.lib" before "a.lib".
    return platform::FromText8(*std::min_element(libraries.begin(), libraries.end()));
}

namespace {

// The forms of the file's values besides numbers and texts.
struct Decimal {
    double Settings::*field;
    int places;  // written with this many decimals
};
struct Password {
    std::u16string Settings::*field;  // stored protected
};
struct WrittenOnly {
    std::u16string Settings::*field;  // overwritten at every start, never read
};
using KeyField = std::variant<uint32_t Settings::*, uint8_t Settings::*, std::u16string Settings::*,
                              Decimal, Password, WrittenOnly>;

// The type held in field selects the entry's form. Passwords and written-only texts have the same
// member type as plain texts, so they are wrapped to be told apart. std::visit needs a branch for
// each form, so a new form left out of reading or writing does not compile.
struct Key {
    const char* name;
    KeyField field;
};

// Every key of the file, in the order in which it is written.
const Key kKeys[] = {
    {"Programm mode", &Settings::programMode},
    {"Port", &Settings::port},
    {"Device name", &Settings::deviceName},
    {"Device list", &Settings::deviceList},
    {"App path", WrittenOnly{&Settings::appPath}},
    {"File name", WrittenOnly{&Settings::fileName}},
    {"Library", &Settings::library},
    {"Pwd", Password{&Settings::pwd}},
    {"Network", &Settings::network},
    {"Net password", Password{&Settings::netPassword}},
    {"RIR Address", &Settings::rirAddress},
    {"GPS Address", &Settings::gpsAddress},
    {"My Sound", &Settings::mySound},
    {"PPC Sound", &Settings::ppcSound},
    {"Lock", &Settings::lock},
    {"Vibro", &Settings::vibro},
    {"Language", &Settings::language},
    {"History", &Settings::history},
    {"Enable GPS", &Settings::enableGps},
    {"Enable GPS Modem", &Settings::enableGpsModem},
    {"Enable RIR", &Settings::enableRir},
    {"History mode", &Settings::historyMode},
    {"History interval", &Settings::historyInterval},
    {"BT AddrLo", &Settings::btAddrLo},
    {"BT AddrHi", &Settings::btAddrHi},
    {"BT Port", &Settings::btPort},
    {"BT Channel", &Settings::btChannel},
    {"Measure value", &Settings::measureValue},
    {"Gamma thres", Decimal{&Settings::gammaThres, 4}},
    {"Start Alarm ID", &Settings::startAlarmId},
    {"Start Thres ID", &Settings::startThresId},
    {"Alarm ID Wait", &Settings::alarmIdWait},
    {"Calibration Time", &Settings::calibrationTime},
    {"Measurement send interval", &Settings::measurementSendInterval},
    {"Spectrum send interval", &Settings::spectrumSendInterval},
    {"Spectrum send wait", &Settings::spectrumSendWait},
    {"Repeat measurement on alarm timeout", &Settings::repeatMeasurementOnAlarmTimeout},
    {"Send measurement", &Settings::sendMeasurement},
    {"Send spectrum", &Settings::sendSpectrum},
    {"Send history", &Settings::sendHistory},
    {"Send photo", &Settings::sendPhoto},
    {"Auto send", &Settings::autoSend},
    {"Send on measurement alarm", &Settings::sendOnMeasurementAlarm},
    {"Repeat on measurement alarm", &Settings::repeatOnMeasurementAlarm},
    {"Send on search alarm", &Settings::sendOnSearchAlarm},
    {"Sound on disconnect", &Settings::soundOnDisconnect},
    {"Startup always at the Simple Mode", &Settings::startupAlwaysSimpleMode},
    {"GPS Port", &Settings::gpsPort},
    {"Coeff A Measurement", Decimal{&Settings::coeffAMeasurement, 10}},
    {"Coeff B Measurement", Decimal{&Settings::coeffBMeasurement, 10}},
    {"Coeff C Measurement", Decimal{&Settings::coeffCMeasurement, 10}},
    {"Remove background substitution", &Settings::removeBackgroundSubstitution},
    {"Master password", Password{&Settings::masterPassword}},
    {"Also save N42", &Settings::alsoSaveN42},
};

// Joins several lambdas into one callable for std::visit; the using line brings their call
// operators into one overload set.
template <class... Forms>
struct Overloaded : Forms... {
    using Forms::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... Forms>
Overloaded(Forms...) -> Overloaded<Forms...>;

}  // namespace

// Fills a fresh Settings rather than a copy of the defaults, so fields outside the table and the
// written-only paths keep their initial values. An empty text is valid and gives the defaults for
// the entries that are read.
Settings ParseSettings(std::string_view file, const std::filesystem::path& libraryFolder) {
    const Settings d = DefaultSettings();
    const Reader r(file, d);
    Settings s;
    for (const Key& key : kKeys) {
        std::visit(Overloaded{
                       [&](uint32_t Settings::*f) { s.*f = r.Number(key.name, f); },
                       // Kept in 8 bits.
                       [&](uint8_t Settings::*f) {
                           // Larger numbers lose their upper bits: an entry of "101", which is
                           // 257, is kept as 1.
                           s.*f = static_cast<uint8_t>(ReadNumber(file, key.name).value_or(d.*f));
                       },
                       [&](std::u16string Settings::*f) { s.*f = r.Text(key.name, f); },
                       [&](Decimal v) { s.*v.field = r.Decimal(key.name, v.field); },
                       [&](Password v) { s.*v.field = r.Password(key.name, v.field); },
                       [](WrittenOnly) {},
                   },
                   key.field);
    }
    // Must follow the loop, since it checks the name just read against the files in the folder.
    s.library = ChooseLibrary(libraryFolder, s.library);
    if (s.enableGps != 0) {
        s.enableGpsModem = 0;
    }
    // This overrides the mode read from the file, so the next save stores 2 as well.
    if (s.startupAlwaysSimpleMode != 0) {
        s.programMode = 2;
    }
    return s;
}

// One password that cannot be protected makes the whole result empty. The loop still runs to its
// end with a blank in that place, but the text is then dropped, so a blanked password does not
// reach the file.
std::optional<std::string> SettingsText(const Settings& s, std::string* error) {
    std::string f;
    bool protectedAll = true;
    const auto text = [&f](std::string_view key, std::u16string_view value) {
        WriteText(f, key, platform::ToText8(value));
    };
    // An empty password is no secret and stays empty, so the file still
    // tells "no password" from a password.
    const auto password = [&](std::string_view key, std::u16string_view value) {
        if (value.empty()) {
            WriteText(f, key, "");
            return;
        }
        const std::optional<std::string> sealed =
            platform::Protect(platform::ToText8(value), error);
        protectedAll = protectedAll && sealed.has_value();
        WriteText(f, key, sealed.value_or(""));
    };
    for (const Key& key : kKeys) {
        std::visit(
            Overloaded{
                [&](uint32_t Settings::*v) { WriteNumber(f, key.name, s.*v); },
                [&](uint8_t Settings::*v) { WriteNumber(f, key.name, s.*v); },
                [&](std::u16string Settings::*v) { text(key.name, s.*v); },
                [&](Decimal v) { WriteText(f, key.name, FormatFixed(s.*v.field, v.places)); },
                [&](Password v) { password(key.name, s.*v.field); },
                [&](WrittenOnly v) { text(key.name, s.*v.field); },
            },
            key.field);
    }
    if (!protectedAll) {
        return std::nullopt;
    }
    return f;
}

void PostProcessSettings(Settings& s) {
    for (double* threshold : {&s.gammaThres, &s.gammaThres2, &s.doseThres}) {
        // Written as a negation so that NaN is replaced as well as zero and negative values. The
        // second and the dose threshold are not in the file, so after a load they start at 100.
        if (!(*threshold > 0)) {
            *threshold = 100;
        }
    }
    // Repeating survives only with automatic sending off and both alarm sendings on.
    if (s.autoSend != 0 || s.sendOnMeasurementAlarm == 0 || s.sendOnSearchAlarm == 0) {
        s.repeatOnMeasurementAlarm = 0;
    }
    // The wait for a spectrum must not outlast the repeat time: with a timeout of 20 and a wait of
    // 30, the wait becomes 10. The defaults, 60 and 30, stay as they are.
    if (s.sendSpectrum != 0 && s.sendOnMeasurementAlarm != 0 &&
        s.repeatMeasurementOnAlarmTimeout < s.spectrumSendWait) {
        s.spectrumSendWait = s.repeatMeasurementOnAlarmTimeout / 2;
    }
    // The search background estimate starts at -1 where the search keeps it.
    s.enableGpsModem = 0;
}

// An empty wait function means really sleeping; a given one is called with the milliseconds
// instead.
SettingsFile::SettingsFile(std::filesystem::path file, std::filesystem::path libraryFolder,
                           Wait wait)
    : file_(std::move(file)),
      libraryFolder_(std::move(libraryFolder)),
      wait_(wait ? std::move(wait) : Wait(SleepFor)) {}

// Returns nothing when the file cannot be read, and notRegular tells whether that was because of
// its kind. An empty file is a success with empty contents. A file that does not exist goes
// through all the tries, with their waits, before the caller hears of it.
std::optional<std::string> SettingsFile::ReadFile(bool& notRegular) const {
    notRegular = false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0) {
            wait_(kOpenRetryMs);
        }
        platform::OpenProblem problem = platform::OpenProblem::kNone;
        const int fd = platform::OpenRegularFileForReading(file_, &problem);
        if (problem == platform::OpenProblem::kNotRegular) {
            notRegular = true;  // no try will make it one
            return std::nullopt;
        }
        if (fd < 0) {
            continue;
        }
        std::string contents;
        char buffer[16384];
        bool failed = false;
        // The last block may pass the limit, so the contents are cut to size below. An entry split
        // by that cut has no terminator and reads as absent.
        while (contents.size() < kMaxSettingsFileBytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before any data came; the same read is tried again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed = true;
            }
            if (n <= 0) {
                break;
            }
            contents.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        // After a read error the partial contents are dropped and the next try starts from the
        // beginning.
        if (!failed) {
            contents.resize(std::min(contents.size(), kMaxSettingsFileBytes));
            return contents;
        }
    }
    return std::nullopt;
}

// Ends in one of three ways: the file is parsed, defaults are written because the folder exists
// without a readable file, or the settings stay unusable because the folder is missing. A missing
// folder gets one wait of five seconds and a second pass.
void SettingsFile::LoadSettings(Settings& settings) {
    const std::filesystem::path folder = file_.parent_path();
    for (int pass = 0; pass < 2; ++pass) {
        bool notRegular = false;
        if (const std::optional<std::string> contents = ReadFile(notRegular)) {
            settings = ParseSettings(*contents, libraryFolder_);
            settings.usable = true;
            PostProcessSettings(settings);
            return;
        }
        std::error_code ec;
        // A bare file name has no parent, which means the current folder, and that needs no check.
        if (folder.empty() || std::filesystem::is_directory(folder, ec)) {
            settings = NoFileSettings(libraryFolder_);
            // Set before saving, because SaveSettings refuses settings that are not usable. The
            // file receives the values as they are before PostProcessSettings changes them.
            settings.usable = true;
            if (SaveSettings(settings) && notRegular) {
                NoteProblem(file_.string() +
                            " was not a regular file: it was taken as missing and written anew.");
            }
            PostProcessSettings(settings);
            return;
        }
        if (pass == 0) {
            wait_(kMissingFolderWaitMs);
        }
    }
    settings = Settings{};
    settings.usable = false;
    NoteProblem("The data folder " + folder.string() +
                " is missing: settings are not read and will not be saved.");
}

// Unusable settings are refused without a new note, as LoadSettings has noted the missing folder.
// The complete text is built before the file is touched, so a password that fails to be protected
// leaves the old file as it was.
bool SettingsFile::SaveSettings(const Settings& settings) {
    if (!settings.usable) {
        return false;
    }
    std::string error;
    const std::optional<std::string> text = SettingsText(settings, &error);
    if (!text) {
        NoteProblem("Settings not saved: the passwords cannot be protected (" + error + ").");
        return false;
    }
    // Mode 0600 limits reading and writing to the file's owner.
    if (!WriteFileAtomically(file_, *text, 0600, &error)) {
        NoteProblem("Settings not saved: " + error + ".");
        return false;
    }
    return true;
}

// Hands the message out once; a second call returns nothing.
std::optional<std::string> SettingsFile::TakeUnreportedProblem() {
    return std::exchange(problem_, std::nullopt);
}

void SettingsFile::NoteProblem(std::string message) {
    // The flag stays set after the message is taken, so only the first problem of this object is
    // ever reported and repeated failing saves do not add more.
    if (!problemNoted_) {
        problemNoted_ = true;
        problem_ = std::move(message);
    }
}

}  // namespace qarn::state
