#include "gnss/rmc_parser.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qarn::gnss {

namespace {

// A number of the sentence the way the receiver writes it; text that does not read
// as one counts as 0.
double FieldNumber(std::string_view field) {
    double value = 0.0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

// Fixed-point text independent of the process locale (the program may set one with
// a decimal comma), cut to what a text buffer holds.
std::string FixedText(double value, int decimals) {
    std::array<char, 400> text{};  // room for any double in fixed notation
    auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                std::chars_format::fixed, decimals);
    std::string out(text.data(), result.ec == std::errc() ? result.ptr : text.data());
    if (out.size() > kGnssTextMaxLength) {
        out.resize(kGnssTextMaxLength);
    }
    return out;
}

// dddmm.mmmm to decimal degrees.
double NmeaDegrees(double value) {
    double degrees = std::trunc(value * 0.01);
    return degrees + (value - 100.0 * degrees) * (1.0 / 60.0);
}

// Reads a coordinate field starting at `pos` (followed by its hemisphere field) into
// `current` and, when it gives a position, into `lastValid`. Returns the position of the
// field after the hemisphere, or npos when a comma is missing.
size_t ApplyCoordinate(std::string_view sentence, size_t pos, char positiveHemisphere,
                       std::string& current, std::string& lastValid) {
    size_t comma = sentence.find(',', pos);
    if (comma == std::string_view::npos) {
        return std::string_view::npos;
    }
    std::string_view field = sentence.substr(pos, comma - pos);
    char hemisphere = comma + 1 < sentence.size() ? sentence[comma + 1] : '\0';
    if (field.size() < 2 || hemisphere == ',') {
        current = kNoPosition;
    } else {
        std::string text = FixedText(NmeaDegrees(FieldNumber(field)), 7);
        if (hemisphere != positiveHemisphere) {
            text.insert(0, 1, '-');
            if (text.size() > kGnssTextMaxLength) {
                text.resize(kGnssTextMaxLength);
            }
        }
        current = text;
        lastValid = text;
    }
    size_t hemisphereEnd = sentence.find(',', comma + 1);
    return hemisphereEnd == std::string_view::npos ? hemisphereEnd : hemisphereEnd + 1;
}

}  // namespace

bool ApplyRmcSentence(std::string_view sentence, PositionTexts& current, PositionTexts& lastValid) {
    size_t rmc = sentence.find("rmc");
    if (rmc == std::string_view::npos) {
        return false;
    }
    size_t status = sentence.find(",a,", rmc);
    if (status == std::string_view::npos) {
        // Status V (no fix) or a sentence too damaged to show one.
        current = PositionTexts{};
        return true;
    }
    size_t pos = ApplyCoordinate(sentence, status + 3, 'n', current.latitude, lastValid.latitude);
    if (pos == std::string_view::npos) {
        return true;
    }
    pos = ApplyCoordinate(sentence, pos, 'e', current.longitude, lastValid.longitude);
    if (pos == std::string_view::npos) {
        return true;
    }
    size_t comma = sentence.find(',', pos);
    if (comma == std::string_view::npos) {
        return true;
    }
    std::string_view speed = sentence.substr(pos, comma - pos);
    if (speed.size() >= 2) {
        current.speed = FixedText(FieldNumber(speed), 3);
        lastValid.speed = current.speed;
    } else {
        current.speed = kNoSpeed;
    }
    return true;
}

}  // namespace qarn::gnss
