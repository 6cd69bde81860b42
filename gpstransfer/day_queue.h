#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::gpstransfer {

// The queue of records not yet sent: one file per record in the queue folder,
// named "Sended_<year><month><day>_<n>.xml" from the local date (with leading zeros:
// "Sended_20240111_1.xml") and a sequence number from 1. Files of older versions,
// whose dates have no leading zeros, still count; where such a date reads as two days
// (2024111: January 11 or November 1) the day the file was written decides. Only the
// current day's records are ever sent; the first record of a new day deletes what is
// left of other days.

struct QueueDay {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct QueuedRecord {
    std::filesystem::path path;
    uint32_t sequence = 0;
};

class DayQueue {
  public:
    explicit DayQueue(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return folder_; }

    // Deletes every queued file of another day, then stores `request` under the
    // day's next sequence number. The file appears whole or not at all, and an
    // existing one is never overwritten. Nothing when the folder cannot be made or
    // the file cannot be written.
    std::optional<QueuedRecord> Add(const QueueDay& today, std::string_view request);

    // The day's queued records, lowest sequence number first.
    std::vector<QueuedRecord> Records(const QueueDay& today) const;

    // "Sended_<yyyymmdd>_<n>.xml"
    static std::string FileName(const QueueDay& day, uint32_t sequence);

  private:
    // Also takes away partial files that a crash left (older than an hour).
    void DeleteOtherDays(const QueueDay& today) const;

    std::filesystem::path folder_;
};

}  // namespace qarn::gpstransfer
