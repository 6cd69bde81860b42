#pragma once

// One run of the ORNET sending worker: the records it hands to the GPS data
// transfer library, its retries while there is no connection, and the
// dose-rate track of every measurement record it makes. Everything it needs
// is fixed when the run starts, so the run never touches the program's state.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/dose_rate_track.h"

namespace qarn::bridge {

enum class SendKind : int {
    kMeasurement = 1,  // the measurement record
    kSpectrum = 2,     // the spectrum record
    kBoth = 3,         // one record with both (simple mode)
};

// The least time between two runs of the worker.
inline constexpr std::chrono::milliseconds kLeastRunSpacing{1001};
// Pause before each further try while there is no connection, and how many there are.
inline constexpr std::chrono::milliseconds kRetryPause{100};
inline constexpr int kFurtherTries = 3;

struct SendingJob {
    SendKind kind = SendKind::kMeasurement;
    bool sendMeasurement = false;   // "Send measurement"
    bool sendSpectrum = false;      // "Send spectrum"
    uint32_t measurementValue = 0;  // Sv/h times 100 000 000, as it was when the send began
    std::u16string deviceName;
    // Writes the spectrum snapshot as "SpecGIS.spe"; gives its full path, or
    // nothing when it could not be written.
    std::function<std::optional<std::u16string>()> writeSpectrum;
};

// What a run reaches beyond its job.
struct SendingPorts {
    // StartSendData_GPS: the value and the file (empty: none); `newRecord`
    // false sends only what the library has queued for the day.
    std::function<int32_t(uint32_t value, const std::u16string& file, bool newRecord)> send;
    // The receiver's position now; nothing without a fix (or without a receiver).
    std::function<std::optional<TrackPosition>()> position;
    DoseRateTrack* track = nullptr;
    // Sleeps; tests move their clock instead.
    std::function<void(std::chrono::milliseconds)> pause;
};

struct SendingOutcome {
    int calls = 0;                   // StartSendData_GPS calls made
    int32_t result = 0;              // of the last call
    bool measurementRecord = false;  // a measurement record was made (and tracked)
    bool spectrumRecord = false;
};

// The worker's run. `lastRun` is the tick count at which the last run ended
// (nothing before the first), updated here.
SendingOutcome RunSendingJob(const SendingJob& job, const SendingPorts& ports,
                             std::atomic<int64_t>& lastRun, const std::atomic<bool>& stopRequested);

// A `lastRun` that lies far enough back for the first run to start at once.
inline constexpr int64_t kNeverRan = INT64_MIN / 2;

}  // namespace qarn::bridge
