/*
 * Turns a comma-separated list of name=value items into fault settings. Items are split off, read
 * as numbers, checked against the range for their kind and stored in a working copy. The caller's
 * settings change after the whole list has passed, so a bad item leaves them as they were.
 */
#include "tools/emulator/faults.h"

#include <cmath>
#include <cstdlib>

namespace qarn::emulator {

namespace {

bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "5ms", and isfinite refuses the "inf" and "nan"
    // that strtod accepts.
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

}  // namespace

bool ParseFaults(std::string_view list, FaultOptions& faults, std::string& error) {
    FaultOptions parsed = faults;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        std::string item(list.substr(at, end == std::string_view::npos ? end : end - at));
        // For "drop=0.5,delay=20" the comma is at 8, so at becomes 9; the second item has no comma
        // and at becomes 17, the list's size, which ends the loop.
        at = end == std::string_view::npos ? list.size() : end + 1;
        // Doubled or trailing commas are harmless, and an empty list succeeds without a change.
        if (item.empty()) {
            continue;
        }
        size_t eq = item.find('=');
        double value = 0;
        if (eq == std::string::npos || !ParseNumber(item.substr(eq + 1), value)) {
            error = "bad fault item \"" + item + "\" (want name=value)";
            return false;
        }
        std::string key = item.substr(0, eq);
        bool probability = key == "corrupt" || key == "drop" || key == "noise";
        if (probability && (value < 0.0 || value > 1.0)) {
            error = "fault probability " + key + " must lie in 0..1";
            return false;
        }
        // The 1e9 limit keeps the value inside int for the casts below. "delay=1e3" passes as
        // 1000, "delay=1.5" does not.
        if (!probability && (value < 0.0 || value != std::floor(value) || value > 1e9)) {
            error = "fault " + key + " takes a whole number";
            return false;
        }
        if (key == "corrupt") {
            parsed.corrupt = value;
        } else if (key == "drop") {
            parsed.drop = value;
        } else if (key == "noise") {
            parsed.noise = value;
        } else if (key == "delay") {
            parsed.delayMs = static_cast<int>(value);
        } else if (key == "disconnect") {
            parsed.disconnectAfter = static_cast<int>(value);
        } else {
            error = "unknown fault \"" + key + "\" (corrupt, drop, noise, delay, disconnect)";
            return false;
        }
    }
    faults = parsed;
    return true;
}

}  // namespace qarn::emulator
