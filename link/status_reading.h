#pragma once

// The three readings made from the instrument's reply to "info": the mode
// reading (connection and progress screens), the search reading (search and
// dose-rate screens) and the same without the search check (accumulation).
// These are the pure parts: a payload in, a reading out; the screens make
// the exchange and act on the reading.

#include <cstdint>
#include <optional>
#include <string_view>

#include "state/settings.h"

namespace qarn::link {

// What the mode reading found.
enum class ModeResult : int {
    kNoReply = -1,
    kDriven = 0,      // a mode this program drives; written to the instrument mode
    kErrorReply = 1,  // the reply holds "error", or a progress field is missing
    kNotDriven = 2,   // alpha, beta, alpha/beta search, spectrum view, another spectrum mode
};

struct ModeReading {
    ModeResult result = ModeResult::kNoReply;
    // The instrument mode the reply names; nothing when it names none the
    // program keeps ("alfa", "betta", or an unknown mode word).
    std::optional<int> mode;
    // A live mode: accumulation, search, neutron registration, test, calibration.
    bool answering = false;
    // Progress in percent (0 to 100) for test and calibration, when asked for.
    std::optional<double> progress;
};

// Classifies an "info" payload; the first match wins. With `wantProgress`,
// test and calibration replies also give their progress ("n=" x 3, at most 100).
ModeReading ClassifyMode(std::string_view payload, bool wantProgress);

struct GammaReading {
    double countRate = 0;       // counts per second
    uint32_t countRateInt = 0;  // the same, truncated
    int errorPercent = 0;
    bool alarm = false;
};

struct NeutronReading {
    double countRate = 0;   // counts per second
    int errorPercent = 99;  // 0 to 99
    bool alarm = false;
    int alarmLevel = 1;  // 5 in alarm, else 1
};

struct DoseReading {
    double doseRate = 0;  // Sv/h
    int errorPercent = 0;
    std::optional<double> dose;  // Sv, accumulated; kind 8 only
};

// Which parts of the status a caller wants.
struct StatusRequest {
    bool gamma = false;
    bool neutron = false;
    bool dose = false;
    // The search reading fails unless the instrument reports search.
    bool requireSearch = true;
};

enum class StatusResult : int {
    kFailed = -1,  // no reply, not in search, or a field missing
    kRead = 0,
    kErrorReply = 1,  // skip one tick
};

struct StatusReading {
    StatusResult result = StatusResult::kFailed;
    std::optional<GammaReading> gamma;
    std::optional<NeutronReading> neutron;
    std::optional<DoseReading> dose;
    // Half the gamma count rate, truncated, of a reading without gamma alarm:
    // the background the search alarm tone is judged against.
    std::optional<int> backgroundEstimate;
};

// The reading of neutron registration: the counts and the elapsed time
// ("nt=" counts 2-second units). An "error" reply skips a tick; a reply that
// does not name "regist_neu" or lacks a field fails.
struct RegistrationReading {
    StatusResult result = StatusResult::kFailed;
    uint32_t counts = 0;
    uint32_t timeUnits = 0;
    int64_t Seconds() const { return int64_t{timeUnits} * 2; }
};
RegistrationReading ParseRegistration(std::string_view payload);

// Reads the parts `request` names out of an "info" payload. A dose-rate value
// with its unit sets the unit system ("Measure value") in `settings`. `kind`
// is the connected instrument kind (kind 8 also reports the accumulated dose).
StatusReading ParseStatus(std::string_view payload, const StatusRequest& request, int kind,
                          state::Settings& settings);

}  // namespace qarn::link
