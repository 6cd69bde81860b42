#pragma once

// The dose-rate track: every measurement record the sending worker makes is
// also kept in a day's track in the user's documents folder, as GPX 1.1 (one
// track point per record with a position, the dose rate in its extensions)
// and as CSV (every record, with or without a position). Appending never
// loses the day's earlier records: the CSV line is appended and synced, the
// GPX file is written anew beside the old one and renamed over it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::bridge {

struct TrackPosition {
    double latitude = 0;   // decimal degrees, north positive
    double longitude = 0;  // east positive
    std::optional<double> speedKnots;
};

struct TrackRecord {
    std::chrono::system_clock::time_point time;
    std::chrono::seconds utcOffset{0};  // local time's, for the day of the files
    uint32_t measurementValue = 0;      // the dose rate in Sv/h times 100 000 000
    std::optional<TrackPosition> position;
    std::u16string deviceName;
};

// The position in the receiver's texts (decimal degrees, "N/A" without a fix,
// the speed in knots); nothing without latitude and longitude.
std::optional<TrackPosition> PositionFromReceiverTexts(std::string_view latitude,
                                                       std::string_view longitude,
                                                       std::string_view speed);

// The namespace of the track's GPX extensions.
inline constexpr std::string_view kTrackNamespace = "urn:qarnidentify:dose-rate-track:1";

// The CSV file's first line.
inline constexpr std::string_view kTrackCsvHeader =
    "utc_time,local_time,dose_rate_usv_h,device,latitude,longitude,speed_knots\r\n";

class DoseRateTrack {
  public:
    // The track lives in `folder` (the documents folder).
    explicit DoseRateTrack(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return m_folder; }
    // The day's files, by the local date of `time`.
    std::filesystem::path GpxFile(std::chrono::system_clock::time_point time,
                                  std::chrono::seconds utcOffset) const;
    std::filesystem::path CsvFile(std::chrono::system_clock::time_point time,
                                  std::chrono::seconds utcOffset) const;

    // Adds the record to its day's files; false with the reason when a file
    // could not be written (what was there stays). Safe from any thread.
    bool Append(const TrackRecord& record, std::string* error);

  private:
    bool AppendCsv(const std::filesystem::path& file, const TrackRecord& record,
                   std::string* error) const;
    bool AppendGpx(const std::filesystem::path& file, const TrackRecord& record,
                   std::string* error) const;

    std::filesystem::path m_folder;
    std::mutex m_mutex;
};

}  // namespace qarn::bridge
