#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qarn::frame {

// Battery levels shown on the power screen (20).

inline constexpr int kTextUnknown = 40202;   // "Unknown"
inline constexpr int kTextCharging = 40203;  // "Charging..."

// The handheld's battery as the kernel reports it.
struct PowerStatus {
    std::optional<int> percent;  // 0 to 100 when known
    bool charging = false;
};

// The first battery (by name) under `supplyFolder`: its "capacity" and
// whether its "status" is "Charging". Nothing known without a battery.
PowerStatus ReadHandheldPower(
    const std::filesystem::path& supplyFolder = "/sys/class/power_supply");

// What a bar and its label show.
struct PowerDisplay {
    int bar = 0;          // 0 to 100
    int textId = 0;       // a text to show, or 0 for `text`
    std::u16string text;  // " 57%"
};

// The handheld's line: the level when known, labelled "Charging..." while
// charging; "Unknown" and an empty bar otherwise.
PowerDisplay HandheldPowerDisplay(const PowerStatus& status);
// The instrument's line: its level when connected and read, else "Unknown".
PowerDisplay InstrumentPowerDisplay(bool connected, std::optional<int> level);

}  // namespace qarn::frame
