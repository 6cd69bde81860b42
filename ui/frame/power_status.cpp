/*
 * Reads the handheld's battery from small attribute files and turns battery levels into a bar
 * value and a label. A missing folder, a missing file and an unusable number all end as an empty
 * percent, which the display functions show as an empty bar with kTextUnknown.
 */
#include "ui/frame/power_status.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <vector>

namespace qarn::frame {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs attribute file.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file that can't be opened leaves the line empty, which matches no type or status and gives
    // no percentage.
    std::getline(in, line);
    return line;
}

std::optional<int> Percent(std::string_view text) {
    int value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || value < 0 || value > 100) {
        return std::nullopt;
    }
    return value;
}

PowerDisplay Known(int percent) {
    PowerDisplay display;
    display.bar = percent;
    const std::string text = " " + std::to_string(percent) + "%";
    display.text.assign(text.begin(), text.end());
    return display;
}

}  // namespace

PowerStatus ReadHandheldPower(const fs::path& supplyFolder) {
    std::vector<fs::path> batteries;
    std::error_code ec;
    // The error-code overloads make a missing folder end the loop without an exception.
    for (fs::directory_iterator it(supplyFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Attribute(it->path() / "type") == "Battery") {
            batteries.push_back(it->path());
        }
    }
    PowerStatus status;
    if (batteries.empty()) {
        return status;
    }
    // Directory order is unspecified, so the smallest path decides: BAT0 before BAT1.
    const fs::path battery = *std::min_element(batteries.begin(), batteries.end());
    status.percent = Percent(Attribute(battery / "capacity"));
    status.charging = Attribute(battery / "status") == "Charging";
    return status;
}

PowerDisplay HandheldPowerDisplay(const PowerStatus& status) {
    if (!status.percent) {
        return PowerDisplay{0, kTextUnknown, {}};
    }
    PowerDisplay display = Known(*status.percent);
    if (status.charging) {
        display.textId = kTextCharging;
        display.text.clear();
    }
    return display;
}

PowerDisplay InstrumentPowerDisplay(bool connected, std::optional<int> level) {
    // A level such as 250 counts as unknown and is not clamped to 100.
    if (!connected || !level || *level < 0 || *level > 100) {
        return PowerDisplay{0, kTextUnknown, {}};
    }
    return Known(*level);
}

}  // namespace qarn::frame
