/*
 * Adds a record to the CSV file of its local day and, when it has a position, to that day's GPX
 * file. Append takes the lock, makes the folder and writes the CSV line before it touches the GPX
 * file. The CSV file only grows at its end, while the GPX file is read whole, gets its point in
 * front of the last closing segment tag and is replaced. Numbers go through to_chars and
 * from_chars, so the locale can't turn a decimal point into a comma.
 */
#include "bridge/dose_rate_track.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/clock/clock.h"
#include "platform/text/text8.h"
#include "state/atomic_file.h"

namespace qarn::bridge {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFileMode = 0644;
constexpr std::string_view kGpxTail = "</trkseg></trk>\n</gpx>\n";
constexpr std::string_view kSegmentEnd = "</trkseg>";

// The whole text must be a number: "48.1" is read, while "48.1N", "N/A" and an empty text give
// nothing.
std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps trailing zeros, so 48.1173 with 7 decimals becomes "48.1173000". A number too long for the
// buffer becomes "0".
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

std::string DayText(const platform::CalendarTime& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

// `utc` only adds the "Z" and converts nothing: the caller must pass a time converted with a zero
// offset.
std::string DateTimeText(const platform::CalendarTime& t, bool utc) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, utc ? "Z" : "");
    return text;
}

// 15 becomes "0.15" and 123456 becomes "1234.56". The divisor must stay a floating-point number,
// as whole-number division would drop the hundredths.
std::string DoseRateText(uint32_t measurementValue) {
    // Sv/h x 1e8 is hundredths of uSv/h.
    return Fixed(measurementValue / 100.0, 2);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Goes through the source text once, so the ampersand of an entity just added isn't escaped again.
// The cast to unsigned char matters for bytes from 0x80 up: where char is signed they would count
// as below 0x20 and turn into blanks.
std::string XmlText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                // Control characters have no place in XML 1.0 text.
                escaped += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
        }
    }
    return escaped;
}

// Ends with the segment still open; kGpxTail must follow to make the document complete.
std::string GpxHead(const std::string& day) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"QarnIdentify\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:qarn=\"" +
           std::string(kTrackNamespace) +
           "\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
           "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
           "<trk><name>Dose rate " +
           day + "</name><trkseg>\n";
}

// The record must have a position, which is dereferenced unchecked; Append sees to that. The speed
// isn't written here, only in the CSV file.
std::string TrackPoint(const TrackRecord& record) {
    const TrackPosition& at = *record.position;
    return "<trkpt lat=\"" + Fixed(at.latitude, 7) + "\" lon=\"" + Fixed(at.longitude, 7) +
           "\"><time>" + DateTimeText(platform::ToCalendar(record.time, {}), true) +
           "</time><extensions><qarn:doseRate unit=\"uSv/h\">" +
           DoseRateText(record.measurementValue) + "</qarn:doseRate><qarn:device>" +
           XmlText(platform::ToText8(record.deviceName)) + "</qarn:device></extensions></trkpt>\n";
}

bool ReadWhole(const fs::path& file, std::string& text, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return true;
}

// A file that is not a track of ours is kept under a name of its own.
bool SetAside(const fs::path& file, std::string* error) {
    // Tries "name.unreadable-1.gpx", then -2 and so on up to -999, so that files set aside earlier
    // are kept.
    for (int n = 1; n < 1000; ++n) {
        const fs::path aside = file.parent_path() / (file.stem().string() + ".unreadable-" +
                                                     std::to_string(n) + file.extension().string());
        std::error_code exists;
        // The link itself is looked at, not its target, so a dangling link counts as taken too.
        // The check is needed because rename would replace a file of that name.
        if (fs::exists(fs::symlink_status(aside, exists)))
            continue;
        std::error_code renamed;
        fs::rename(file, aside, renamed);
        if (!renamed)
            return true;
        if (error)
            *error = "cannot set " + file.string() + " aside: " + renamed.message();
        return false;
    }
    if (error)
        *error = "no free name to set " + file.string() + " aside";
    return false;
}

}  // namespace

// The limits themselves, such as latitude 90, are accepted. A speed that can't be read leaves only
// the speed empty and doesn't cost the position.
std::optional<TrackPosition> PositionFromReceiverTexts(std::string_view latitude,
                                                       std::string_view longitude,
                                                       std::string_view speed) {
    const std::optional<double> lat = Number(latitude);
    const std::optional<double> lon = Number(longitude);
    if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
        return std::nullopt;
    return TrackPosition{*lat, *lon, Number(speed)};
}

fs::path DoseRateTrack::GpxFile(std::chrono::system_clock::time_point time,
                                std::chrono::seconds utcOffset) const {
    return m_folder /
           ("QarnIdentify-track-" + DayText(platform::ToCalendar(time, utcOffset)) + ".gpx");
}

fs::path DoseRateTrack::CsvFile(std::chrono::system_clock::time_point time,
                                std::chrono::seconds utcOffset) const {
    return m_folder /
           ("QarnIdentify-track-" + DayText(platform::ToCalendar(time, utcOffset)) + ".csv");
}

bool DoseRateTrack::Append(const TrackRecord& record, std::string* error) {
    // Held over both files: two threads that read the same GPX text would each write it back
    // without the other's point.
    const std::lock_guard lock(m_mutex);
    if (m_folder.empty()) {
        if (error)
            *error = "no documents folder (no home folder)";
        return false;
    }
    std::error_code made;
    // A folder that already exists is no error here.
    fs::create_directories(m_folder, made);
    if (made) {
        if (error)
            *error = "cannot create " + m_folder.string() + ": " + made.message();
        return false;
    }
    if (!AppendCsv(CsvFile(record.time, record.utcOffset), record, error))
        return false;
    // A record without a position is complete once its CSV line is written. If only the GPX part
    // fails, the result is false although the CSV line stays.
    return !record.position || AppendGpx(GpxFile(record.time, record.utcOffset), record, error);
}

bool DoseRateTrack::AppendCsv(const fs::path& file, const TrackRecord& record,
                              std::string* error) const {
    // Reading is needed as well as writing, for the look at the last byte. O_APPEND puts each
    // write at the file's current end.
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // A new or empty file gets the header in the same buffer as its first record.
    if (size == 0) {
        line = kTrackCsvHeader;
    } else if (size > 0) {
        // A line cut short by a crash stays as it is; the new one starts on a line of its own.
        char last = '\n';
        // If the byte can't be read, `last` keeps its line feed and no line break is added.
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
            line = "\r\n";
    }
    // Without a position the last three fields stay empty but their commas remain, so each line
    // has the header's seven columns.
    const TrackPosition* at = record.position ? &*record.position : nullptr;
    line += DateTimeText(platform::ToCalendar(record.time, {}), true) + ',' +
            DateTimeText(platform::ToCalendar(record.time, record.utcOffset), false) + ',' +
            DoseRateText(record.measurementValue) + ',' +
            CsvField(platform::ToText8(record.deviceName)) + ',' +
            (at ? Fixed(at->latitude, 7) : "") + ',' + (at ? Fixed(at->longitude, 7) : "") + ',' +
            (at && at->speedKnots ? Fixed(*at->speedKnots, 3) : "") + "\r\n";
    std::string_view rest = line;
    // write may take fewer bytes than offered, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated. A failure midway leaves a cut line, which the next
    // append closes with a line break.
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (error)
                *error = "cannot write " + file.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
    // The error text is made before close, which could change errno.
    const bool synced = ::fsync(fd) == 0;
    if (!synced && error)
        *error = "cannot sync " + file.string() + ": " + std::strerror(errno);
    ::close(fd);
    return synced;
}

bool DoseRateTrack::AppendGpx(const fs::path& file, const TrackRecord& record,
                              std::string* error) const {
    std::string text;
    std::error_code exists;
    if (fs::exists(file, exists)) {
        if (!ReadWhole(file, text, error))
            return false;
        // Without a closing segment tag there is no place to insert a point. This also holds for a
        // file that exists but is empty, which is set aside too.
        if (text.rfind(kSegmentEnd) == std::string::npos) {
            if (!SetAside(file, error))
                return false;
            text.clear();
        }
    }
    // Reached with no text when the day has no file yet or when its file was just set aside.
    if (text.empty())
        text = GpxHead(DayText(platform::ToCalendar(record.time, record.utcOffset))) +
               std::string(kGpxTail);
    // The tag is found in either case: it was checked above or came with kGpxTail. Taking the last
    // one keeps the points in the order they were appended, and a device name can't contain the
    // tag because XmlText escapes "<".
    text.insert(text.rfind(kSegmentEnd), TrackPoint(record));
    return state::WriteFileAtomically(file, text, kFileMode, error);
}

}  // namespace qarn::bridge
