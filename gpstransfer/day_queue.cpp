#include "gpstransfer/day_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace qarn::gpstransfer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "Sended_";
constexpr std::string_view kExtension = ".xml";
// A crash can leave a half-written file only under this name, which the queue
// never reads as a record.
constexpr std::string_view kPartialPrefix = ".partial-";
// A partial file this old is no write in progress but what a crash left.
constexpr auto kPartialFileAge = std::chrono::hours(1);

// "20240111": the date as new queue files carry it.
std::string PaddedDate(const QueueDay& day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year, day.month, day.day);
    return text;
}

// "2024111": the date as older queue files carry it, without leading zeros, so that
// 2024-01-11 and 2024-11-01 read alike.
std::string UnpaddedDate(const QueueDay& day) {
    return std::to_string(day.year) + std::to_string(day.month) + std::to_string(day.day);
}

bool IsQueueFile(const std::string& name) {
    return name.size() >= kPrefix.size() + kExtension.size() && name.starts_with(kPrefix) &&
           name.ends_with(kExtension);
}

// The date of a queue file's name: the text between "Sended_" and the last "_".
std::optional<std::string_view> DateOf(std::string_view name) {
    const size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos || underscore < kPrefix.size()) {
        return std::nullopt;
    }
    return name.substr(kPrefix.size(), underscore - kPrefix.size());
}

bool IsCalendarDay(int year, std::string_view month, std::string_view day) {
    int m = 0;
    int d = 0;
    if (month.empty() || day.empty() || month.front() == '0' || day.front() == '0' ||
        std::from_chars(month.data(), month.data() + month.size(), m).ptr !=
            month.data() + month.size() ||
        std::from_chars(day.data(), day.data() + day.size(), d).ptr != day.data() + day.size()) {
        return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) {
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(m)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    return date.ok();
}

// Whether an unpadded date of `day`'s year also reads as another day of that year
// ("2024111": January 11 or November 1).
bool ReadsAsTwoDays(std::string_view date, const QueueDay& day) {
    const std::string_view monthAndDay = date.substr(std::to_string(day.year).size());
    int readings = 0;
    for (size_t monthDigits = 1; monthDigits <= 2 && monthDigits < monthAndDay.size();
         ++monthDigits) {
        if (IsCalendarDay(day.year, monthAndDay.substr(0, monthDigits),
                          monthAndDay.substr(monthDigits))) {
            ++readings;
        }
    }
    return readings > 1;
}

// The local calendar day on which the file was last written.
std::optional<QueueDay> WrittenOn(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::tm local{};
    if (::localtime_r(&info.st_mtime, &local) == nullptr) {
        return std::nullopt;
    }
    return QueueDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A queue file of `day`: the padded date, or the unpadded one of older files. Where an
// unpadded date reads as two days, the day the file was written tells which it is.
bool IsOfDay(const fs::path& path, const QueueDay& day) {
    const std::string name = path.filename().string();
    const std::optional<std::string_view> date = DateOf(name);
    if (!date) {
        return false;
    }
    if (*date == PaddedDate(day)) {
        return true;
    }
    if (*date != UnpaddedDate(day)) {
        return false;
    }
    if (!ReadsAsTwoDays(*date, day)) {
        return true;
    }
    const std::optional<QueueDay> written = WrittenOn(path);
    return written && written->year == day.year && written->month == day.month &&
           written->day == day.day;
}

// The number after the last "_"; nothing when it is none.
std::optional<uint32_t> SequenceOf(const std::string& name) {
    const size_t underscore = name.rfind('_');
    const size_t end = name.size() - kExtension.size();
    if (underscore == std::string::npos || underscore + 1 >= end) {
        return std::nullopt;
    }
    uint32_t sequence = 0;
    const char* first = name.data() + underscore + 1;
    const char* last = name.data() + end;
    const auto [rest, error] = std::from_chars(first, last, sequence);
    if (error != std::errc() || rest != last) {
        return std::nullopt;
    }
    return sequence;
}

bool IsOldPartialFile(const fs::directory_entry& entry) {
    std::error_code error;
    const auto written = entry.last_write_time(error);
    return !error && fs::file_time_type::clock::now() - written > kPartialFileAge;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

std::string DayQueue::FileName(const QueueDay& day, uint32_t sequence) {
    return std::string(kPrefix) + PaddedDate(day) + "_" + std::to_string(sequence) +
           std::string(kExtension);
}

void DayQueue::DeleteOtherDays(const QueueDay& today) const {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // A partial file may be another process's write in progress, until it is old.
        if ((IsQueueFile(name) && !IsOfDay(entry.path(), today)) ||
            (name.starts_with(kPartialPrefix) && IsOldPartialFile(entry))) {
            fs::remove(entry.path(), error);
        }
    }
}

std::vector<QueuedRecord> DayQueue::Records(const QueueDay& today) const {
    std::vector<QueuedRecord> records;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (!IsQueueFile(name) || !IsOfDay(entry.path(), today)) {
            continue;
        }
        if (const auto sequence = SequenceOf(name)) {
            records.push_back({entry.path(), *sequence});
        }
    }
    std::sort(records.begin(), records.end(),
              [](const QueuedRecord& a, const QueuedRecord& b) { return a.sequence < b.sequence; });
    return records;
}

std::optional<QueuedRecord> DayQueue::Add(const QueueDay& today, std::string_view request) {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (!fs::is_directory(folder_, error)) {
        return std::nullopt;
    }
    DeleteOtherDays(today);

    // Written under a private name first, then linked to its queue name: link()
    // never replaces an existing file, and the record is whole once it is visible.
    const fs::path partial =
        folder_ / (std::string(kPartialPrefix) + std::to_string(::getpid()) + ".xml");
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool written = WriteAll(fd, request) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }

    const std::vector<QueuedRecord> queued = Records(today);
    uint32_t sequence = queued.empty() ? 1 : queued.back().sequence + 1;
    std::optional<QueuedRecord> added;
    // A name taken in the meantime (another process) moves on to the next number.
    for (int attempt = 0; attempt < 100 && !added; ++attempt, ++sequence) {
        const fs::path target = folder_ / FileName(today, sequence);
        if (::link(partial.c_str(), target.c_str()) == 0) {
            added = QueuedRecord{target, sequence};
        } else if (errno != EEXIST) {
            break;
        }
    }
    ::unlink(partial.c_str());
    return added;
}

}  // namespace qarn::gpstransfer
