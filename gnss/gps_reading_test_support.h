#pragma once

// What the tests of libGnsslink.so read back through its exports.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "gnss/gnsslink.h"

namespace qarn::gnss {

struct GpsTexts {
    std::string longitude;
    std::string latitude;
    std::string speed;
    std::string fourth;

    bool operator==(const GpsTexts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const GpsTexts& texts) {
    return out << "{" << texts.longitude << ", " << texts.latitude << ", " << texts.speed << ", "
               << texts.fourth << "}";
}

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != u'\0'; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

// GetGPSData into buffers of exactly 260 characters, each followed by a guard that must
// stay untouched.
inline GpsTexts ReadGps() {
    constexpr char16_t kGuard = 0xBEEF;
    char16_t buffers[4][261];
    for (auto& buffer : buffers) {
        buffer[260] = kGuard;
    }
    if (GetGPSData(buffers[0], buffers[1], buffers[2], buffers[3]) != 1) {
        return {"GetGPSData failed", "", "", ""};
    }
    for (auto& buffer : buffers) {
        if (buffer[260] != kGuard) {
            return {"buffer overrun", "", "", ""};
        }
    }
    return {Narrow(buffers[0]), Narrow(buffers[1]), Narrow(buffers[2]), Narrow(buffers[3])};
}

// Reads until `done` holds or `timeout` has passed; gives the last reading.
inline GpsTexts WaitForGps(const std::function<bool(const GpsTexts&)>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GpsTexts texts = ReadGps();
    while (!done(texts) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        texts = ReadGps();
    }
    return texts;
}

inline GpsTexts WaitForGps(const GpsTexts& expected) {
    return WaitForGps([&](const GpsTexts& texts) { return texts == expected; });
}

inline const GpsTexts kNoGps{"N/A", "N/A", "0", "0"};

}  // namespace qarn::gnss
