/*
 * C entry points that drive one process-wide receiver and hand its texts to callers as UTF-16. The
 * port name is turned into 8-bit text before opening. GetGPSData takes one reading and copies its
 * four texts from that, so they all stem from the same Read call; a null buffer is skipped.
 */
#include "gnss/gnsslink.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "gnss/receiver.h"
#include "platform/text/text8.h"

namespace qarn::gnss {
namespace {

// The one receiver of the process; stopped when the library is unloaded.
GnssReceiver& Receiver() {
    static GnssReceiver receiver;
    return receiver;
}

// Copies an ASCII text into a caller's buffer of kGnssTextCapacity characters.
void CopyText(const std::string& text, char16_t* out) {
    if (out == nullptr) {
        return;
    }
    // Longer texts are cut so that the terminator still fits at index kGnssTextMaxLength.
    size_t length = std::min(text.size(), kGnssTextMaxLength);
    for (size_t i = 0; i < length; ++i) {
        // Without the unsigned step a byte such as 0xB0 could be sign-extended to 0xFFB0.
        out[i] = static_cast<unsigned char>(text[i]);
    }
    out[length] = u'\0';
}

}  // namespace
}  // namespace qarn::gnss

extern "C" int32_t InitGnsslink(const char16_t* port) {
    std::string path = port != nullptr ? qarn::platform::ToText8(port) : std::string();
    return qarn::gnss::Receiver().Open(path) ? 1 : 0;
}

extern "C" int32_t GetGPSData(char16_t* longitude, char16_t* latitude, char16_t* speed,
                              char16_t* fourth) {
    qarn::gnss::GnssReading reading = qarn::gnss::Receiver().Read();
    qarn::gnss::CopyText(reading.longitude, longitude);
    qarn::gnss::CopyText(reading.latitude, latitude);
    qarn::gnss::CopyText(reading.speed, speed);
    qarn::gnss::CopyText(reading.fourth, fourth);
    return 1;
}

extern "C" int32_t CloseGnsslink(void) {
    qarn::gnss::Receiver().Close();
    return 0;
}
