#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock/clock.h"

namespace qarn::gpstransfer {

// The XML-RPC call "Sentravix.SendGPSData": one record with its position, as the
// ORNET server takes it. 8-bit text, CR LF after each line.

// Binds the prefix "ex" of the i8 members: the Apache XML-RPC vendor extensions.
inline constexpr char kApacheExtensionsNamespace[] =
    "http://ws.apache.org/xmlrpc/namespaces/extensions";

struct GpsRecord {
    uint32_t sendCount = 0;
    std::u16string deviceName;
    std::u16string password;
    std::u16string latitude;
    std::u16string longitude;
    std::u16string speed;
    std::u16string fourth;  // the receiver's fourth text, sent before the speed
    qarn::platform::CalendarTime utc;
    int32_t timeZone = 0;
    uint32_t measurementValue = 0;
    int32_t measurementCode = 0;
    // The attached file: its name without folder and its whole content; nothing
    // without a file.
    struct Attachment {
        std::u16string name;
        std::string bytes;
    };
    std::optional<Attachment> attachment;
};

// Local hour minus UTC hour, brought into -12 to 12.
int32_t TimeZoneHours(int localHour, int utcHour);

std::string BuildGpsRequest(const GpsRecord& record);

}  // namespace qarn::gpstransfer
