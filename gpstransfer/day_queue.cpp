#include "gpstransfer/day_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace qarn::gpstransfer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStem = "Sended";
constexpr std::string_view kPrefix = "Sended_";
constexpr std::string_view kExtension = ".xml";
// A crash can leave a half-written file only under this name, which the queue
// never reads as a record.
constexpr std::string_view kPartialPrefix = ".partial-";

std::string DayTag(const QueueDay& day) {
    return "_" + std::to_string(day.year) + std::to_string(day.month) + std::to_string(day.day) +
           "_";
}

bool IsQueueFile(const std::string& name) {
    return name.size() >= kPrefix.size() + kExtension.size() && name.starts_with(kPrefix) &&
           name.ends_with(kExtension);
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
    return std::string(kStem) + DayTag(day) + std::to_string(sequence) + std::string(kExtension);
}

void DayQueue::DeleteOtherDays(const QueueDay& today) const {
    const std::string tag = DayTag(today);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // Partial files are what a crash left: the program runs once and its
        // calls never overlap, so none is being written now.
        if ((IsQueueFile(name) && name.find(tag) == std::string::npos) ||
            name.starts_with(kPartialPrefix)) {
            fs::remove(entry.path(), error);
        }
    }
}

std::vector<QueuedRecord> DayQueue::Records(const QueueDay& today) const {
    const std::string start = std::string(kStem) + DayTag(today);
    std::vector<QueuedRecord> records;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (!IsQueueFile(name) || !name.starts_with(start)) {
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
