/*
 * Lists serial ports as path strings. The links under serial/by-id come first, sorted by path, and
 * the device each one leads to is remembered. The numbered devices follow kind by kind, leaving
 * out those already listed through a link, so that a device does not appear twice.
 */
#include "platform/serial/serial_devices.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

namespace qarn::platform {

namespace fs = std::filesystem;

namespace {

// The order here is also the order of the kinds in the result.
constexpr std::string_view kKinds[] = {"ttyACM", "ttyUSB", "rfcomm"};

// The number after the kind's prefix; -1 when the rest is not all digits.
long NumberAfter(std::string_view name, std::string_view prefix) {
    std::string_view digits = name.substr(prefix.size());
    // Nine digits fit a 32-bit long, so the conversion below cannot overflow.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(std::string(digits));
}

// Follows links so that different names of one device compare equal; on failure the path is only
// tidied.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const fs::path& deviceFolder) {
    std::vector<std::string> ports;
    std::set<fs::path> named;
    std::error_code error;

    std::vector<fs::path> stable;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(deviceFolder / "serial" / "by-id", error))
        if (fs::exists(entry.path(), error))  // a link to a device that is gone is no port
            stable.push_back(entry.path());
    std::sort(stable.begin(), stable.end());
    for (const fs::path& link : stable) {
        ports.push_back(link.string());
        named.insert(Resolved(link));
    }

    for (std::string_view kind : kKinds) {
        std::vector<std::pair<long, fs::path>> devices;
        for (const fs::directory_entry& entry : fs::directory_iterator(deviceFolder, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kind))
                continue;
            const long number = NumberAfter(name, kind);
            if (number >= 0 && !named.count(Resolved(entry.path())))
                devices.emplace_back(number, entry.path());
        }
        // Sorts by number rather than by text, so ttyUSB2 comes before ttyUSB10.
        std::sort(devices.begin(), devices.end());
        for (const auto& device : devices)
            ports.push_back(device.second.string());
    }
    return ports;
}

}  // namespace qarn::platform
