#include "gnss/gnsslink.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "gnss/receiver.h"

namespace {

// The one receiver of the process; stopped when the library is unloaded.
GnssReceiver& Receiver() {
    static GnssReceiver receiver;
    return receiver;
}

// Device paths are bytes on Linux; the caller names them in UTF-16.
std::string PathFromUtf16(const char16_t* text) {
    std::string path;
    for (std::u16string_view rest(text); !rest.empty();) {
        char32_t c = rest.front();
        rest.remove_prefix(1);
        if (c >= 0xD800 && c <= 0xDBFF && !rest.empty() && rest.front() >= 0xDC00 &&
            rest.front() <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (rest.front() - 0xDC00);
            rest.remove_prefix(1);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate names no file
        }
        if (c < 0x80) {
            path += static_cast<char>(c);
        } else if (c < 0x800) {
            path += static_cast<char>(0xC0 | (c >> 6));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            path += static_cast<char>(0xE0 | (c >> 12));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            path += static_cast<char>(0xF0 | (c >> 18));
            path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return path;
}

// Copies an ASCII text into a caller's buffer of kGnssTextCapacity characters.
void CopyText(const std::string& text, char16_t* out) {
    if (out == nullptr) {
        return;
    }
    size_t length = std::min(text.size(), kGnssTextMaxLength);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<unsigned char>(text[i]);
    }
    out[length] = u'\0';
}

}  // namespace

extern "C" int32_t InitGnsslink(const char16_t* port) {
    std::string path = port != nullptr ? PathFromUtf16(port) : std::string();
    return Receiver().Open(path) ? 1 : 0;
}

extern "C" int32_t GetGPSData(char16_t* longitude, char16_t* latitude, char16_t* speed,
                              char16_t* fourth) {
    GnssReading reading = Receiver().Read();
    CopyText(reading.longitude, longitude);
    CopyText(reading.latitude, latitude);
    CopyText(reading.speed, speed);
    CopyText(reading.fourth, fourth);
    return 1;
}

extern "C" int32_t CloseGnsslink(void) {
    Receiver().Close();
    return 0;
}
