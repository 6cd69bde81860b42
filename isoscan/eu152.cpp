/*
 * Calibrates the energy scale from three Eu-152 lines found among the peaks, and writes the
 * calibration in force into the setup file. AutomaticEu152Calibration searches the peaks first,
 * because the later steps read the markers and centroids that the search leaves in the run arrays.
 * Calibrate then applies the high, the low and the middle line in this order, each search using
 * the calibration improved by the point before. CalibrateFromPeaks restores the former calibration
 * when any step fails. RewriteSetupCalibration is separate: it replaces the value lines of known
 * keys and exchanges the file as a whole.
 */
#include "isoscan/eu152.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "isoscan/calibration.h"
#include "isoscan/exports.h"
#include "isoscan/peak_search.h"
#include "isoscan/report.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// Energies in keV, by the calibration in force, between which the highest peak must lie to be
// taken for the high line. The starting calibration therefore has to be roughly right.
constexpr float kLowestHighLine = 700.0f;
constexpr float kHighestHighLine = 2800.0f;

// The peak nearest to where `energy` is expected, searched outwards from its channel; at equal
// distance the higher channel wins.
std::optional<int32_t> PeakNear(float energy) {
    const ModuleState& module = Module();
    const int32_t last = module.lastChannel;
    const int32_t expected = ChannelOfEnergy(energy);
    const int32_t width = TruncToInt(Fwhm(EnergyOfChannel(expected)));
    // The search reaches half + 1 channels to each side: a width of 4 at channel 1000 covers 991
    // to 1009. Near an end of the spectrum both sides shrink together: with channel 10 and width
    // 6, half becomes 9 and the search covers 0 to 20.
    int32_t half = 2 * width;
    if (expected - 2 * width <= 0) {
        half = expected - 1;
    }
    // Applied after the lower limit, so the reach can only shrink further. If the expected channel
    // lies beyond the last one, half + 1 is negative and the loop finds nothing.
    if (expected + half + 1 > last) {
        half = last - expected - 1;
    }
    auto isPeak = [&](int32_t channel) {
        // The marker is read only after the bounds check, as the expected channel comes from a
        // calibration and may lie outside the arrays.
        return channel >= 0 && channel < module.channelCount && module.run.marker[channel] > 0;
    };
    for (int32_t distance = 0; distance <= half + 1; ++distance) {
        if (isPeak(expected + distance)) {
            return expected + distance;
        }
        if (isPeak(expected - distance)) {
            return expected - distance;
        }
    }
    return std::nullopt;
}

// Adds one point to the calibration in force and applies it.
bool ApplyPoint(int16_t kind, float channel, float energy, bool print) {
    // Starting from a copy of the calibration in force keeps the points set by earlier calls.
    CalibrationRecord record = Module().calibration;
    record.kind = kind;
    float CalibrationRecord::*channelField[] = {
        &CalibrationRecord::channel1, &CalibrationRecord::channel2, &CalibrationRecord::channel3};
    float CalibrationRecord::*energyField[] = {
        &CalibrationRecord::energy1, &CalibrationRecord::energy2, &CalibrationRecord::energy3};
    // `kind` is both the record's kind and the number of the point to fill, so it must be 1, 2 or
    // 3; kind 2 writes channel2 and energy2.
    record.*channelField[kind - 1] = channel;
    record.*energyField[kind - 1] = energy;
    return ApplyCalibrationRecord(&record, print);
}

void AppendPoint(float channel, float energy) {
    AppendAnsi(
        FormatC("\r\n%8.3f -> %8.3f ", static_cast<double>(channel), static_cast<double>(energy)));
    AppendNumbered(1055);
}

bool Calibrate() {
    const ModuleState& module = Module();
    const RunArrays& run = module.run;
    // The topmost marked channel is taken for the high line, with no search around an expected
    // place.
    int32_t highest = module.lastChannel;
    while (highest > module.firstChannel && run.marker[highest] <= 0) {
        --highest;
    }
    const float highestEnergy = EnergyOfChannel(run.centroid[highest]);
    if (highestEnergy < kLowestHighLine || highestEnergy > kHighestHighLine) {
        AppendNumbered(1101);
        return false;
    }
    // The high line goes first: it corrects the scale before PeakNear uses it to turn the energy
    // of the low line into a channel.
    if (!ApplyPoint(1, run.centroid[highest], kEu152HighLine, false)) {
        return false;
    }
    std::optional<int32_t> low = PeakNear(kEu152LowLine);
    if (!low) {
        AppendNumbered(1102);
        return false;
    }
    if (!ApplyPoint(2, run.centroid[*low], kEu152LowLine, false)) {
        return false;
    }
    std::optional<int32_t> middle = PeakNear(kEu152MiddleLine);
    if (!middle) {
        AppendNumbered(1103);
        return false;
    }
    // Only the last point passes `print` as true, so the two intermediate calibrations are applied
    // without asking for output.
    if (!ApplyPoint(3, run.centroid[*middle], kEu152MiddleLine, true)) {
        return false;
    }
    // Point 2 is the lowest channel, point 3 the middle one, point 1 the highest.
    const CalibrationRecord& c = module.calibration;
    AppendNumbered(1104);
    AppendPoint(c.channel2, c.energy2);
    AppendPoint(c.channel3, c.energy3);
    AppendPoint(c.channel1, c.energy1);
    AppendText(u"\r\n");
    return true;
}

// The slash is kept, so a file name can be appended directly: "/a/b.set" gives "/a/". A bare name
// gives an empty folder, which means the current one.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The value line that replaces the line after `key`, or nothing when `key` is no
// calibration key.
std::optional<std::string> CalibrationValue(std::string_view key) {
    const CalibrationRecord& c = Module().calibration;
    struct Entry {
        std::string_view key;
        float value;
        const char* format;
    };
    const Entry entries[] = {
        {"Energieeichung_Steigung:", c.slope, "%7.6e"},
        {"Energieeichung_Offset:", c.offset, "%7.6e"},
        {"Energieeichung_Quadrat:", c.quadratic, "%7.6e"},
        {"Kalib1_Kanal:", c.channel1, "%5.4f"},
        {"Kalib2_Kanal:", c.channel2, "%5.4f"},
        {"Kalib3_Kanal:", c.channel3, "%5.4f"},
        {"Kalib1_Energie:", c.energy1, "%5.4f"},
        {"Kalib2_Energie:", c.energy2, "%5.4f"},
        {"Kalib3_Energie:", c.energy3, "%5.4f"},
    };
    for (const Entry& entry : entries) {
        // The whole line must equal the key; a trailing blank is enough to leave the line and its
        // value untouched.
        if (entry.key == key) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            // The format comes from the table above, hence the silenced warning. A channel of 12.5
            // becomes "12.5000", a slope of 0.5 becomes "5.000000e-01".
            return FormatC(entry.format, static_cast<double>(entry.value));
#pragma GCC diagnostic pop
        }
    }
    return std::nullopt;
}

// A line of the setup without its line end; long lines are kept whole.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        return false;
    }
    // The file is opened as binary, so the carriage return arrives with the line; left in place,
    // it would keep the keys from matching.
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return true;
}

}  // namespace

bool CalibrateFromPeaks() {
    ModuleState& module = Module();
    // Calibrate may fail after one or two points have already been applied, so the record is saved
    // before it starts.
    const CalibrationRecord saved = module.calibration;
    if (Calibrate()) {
        return true;
    }
    module.calibration = saved;
    return false;
}

bool AutomaticEu152Calibration() {
    if (!SearchPeaks(Module())) {
        return false;
    }
    return CalibrateFromPeaks();
}

bool RewriteSetupCalibration(const std::u16string& setupPath) {
    // A link is followed: its target is the setup, rewritten in the target's own folder.
    char* resolved = ::realpath(ToUtf8(setupPath).c_str(), nullptr);
    if (resolved == nullptr) {
        return false;
    }
    const std::string path = resolved;
    // realpath allocated this buffer with malloc, so it is released with free once copied.
    std::free(resolved);
    std::ifstream in(path, std::ios::binary);
    // Supplies the permission bits for the replacement file.
    struct stat info {};
    if (!in || ::stat(path.c_str(), &info) != 0 || !MayWriteFile(path)) {
        return false;
    }
    std::string text;
    for (std::string line; ReadLine(in, line);) {
        text += line + "\r\n";
        // The line after a key is read and dropped in favour of the new value. A key on the last
        // line has no value to replace and gets none.
        if (std::optional<std::string> value = CalibrationValue(line)) {
            std::string discarded;
            if (ReadLine(in, discarded)) {
                text += *value + "\r\n";
            }
        }
    }
    // Tells a read error from the normal end of the file; otherwise a setup cut short would
    // replace the complete one.
    if (in.bad()) {
        return false;
    }
    // A fresh file of our own beside the setup (never one that is already there, nor a link),
    // renamed over the setup only once it is complete.
    const std::string temporary = FolderOf(path) + "setup.tmp";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    info.st_mode & 07777);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    // write may take only part of the text, so the loop goes on from `done`. An interrupted call
    // is repeated; any other error, or a count of 0, ends it as a failure.
    for (std::size_t done = 0; written && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // The call stands before `written` so that it runs even after a failed write; in the next line
    // this order also makes sure the descriptor is closed.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    // Both names lie in the same folder, so the rename replaces the setup in one step, and a
    // failure before it leaves the old setup as it was.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace isoscan
