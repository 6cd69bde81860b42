#include "gnss/rmc_parser.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace qarn::gnss {

namespace {

// A number of the sentence the way the receiver writes it; text that does not read
// as one counts as 0.
double FieldNumber(std::string_view field) {
    double value = 0.0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value + 0.0;  // no "-0"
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

// dddmm.mmmm to decimal degrees; nothing when the field is no angle up to `maxDegrees`
// (minutes of 60 or more, a sign, an infinity or not a number).
std::optional<double> NmeaDegrees(double value, double maxDegrees) {
    if (!std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    const double degrees = std::trunc(value * 0.01);
    const double minutes = value - 100.0 * degrees;
    const double result = degrees + minutes * (1.0 / 60.0);
    if (minutes >= 60.0 || result > maxDegrees) {
        return std::nullopt;
    }
    return result;
}

// hhmmss.sss of the day (a leap second 60 included).
bool IsTimeOfDay(double value) {
    if (!std::isfinite(value) || value < 0.0) {
        return false;
    }
    const double hours = std::trunc(value / 10000.0);
    const double minutes = std::trunc(value / 100.0) - 100.0 * hours;
    const double seconds = value - 100.0 * std::trunc(value / 100.0);
    return hours < 24.0 && minutes < 60.0 && seconds < 61.0;
}

// The address field is a talker (two letters: GP, GN, GL, ...) followed by "rmc". A
// leading "p" marks a proprietary sentence instead (Garmin's "$PGRMC").
bool IsRmcAddress(std::string_view address) {
    auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    return address.size() == 5 && isLetter(address[0]) && address[0] != 'p' &&
           isLetter(address[1]) && address.substr(2) == "rmc";
}

// One field of the sentence and whether a comma ends it: what follows a field without
// its comma is not read.
struct Field {
    std::string_view text;
    bool closed = false;
};

std::vector<Field> Fields(std::string_view sentence) {
    std::vector<Field> fields;
    for (;;) {
        const size_t comma = sentence.find(',');
        if (comma == std::string_view::npos) {
            fields.push_back({sentence, false});
            return fields;
        }
        fields.push_back({sentence.substr(0, comma), true});
        sentence.remove_prefix(comma + 1);
    }
}

// A coordinate field with its hemisphere field after it, as far as the sentence holds them.
struct Coordinate {
    bool read = false;    // the field and its comma are there
    std::string text;     // kNoPosition when it gives no position
    bool goesOn = false;  // the hemisphere's comma is there: the next field may be read
};

// Reads the coordinate at fields[at] and its hemisphere at fields[at + 1]; false when the
// field holds a number that is no coordinate, which makes the whole sentence invalid.
bool ReadCoordinate(const std::vector<Field>& fields, size_t at, char positiveHemisphere,
                    double maxDegrees, Coordinate& out) {
    if (at >= fields.size() || !fields[at].closed) {
        return true;
    }
    out.read = true;
    const std::string_view field = fields[at].text;
    // What stands after the field's comma: the hemisphere letter, its comma when the
    // hemisphere is empty, or the end of the sentence.
    const bool hemisphereThere = at + 1 < fields.size();
    const Field hemisphere = hemisphereThere ? fields[at + 1] : Field{};
    const char letter = !hemisphere.text.empty() ? hemisphere.text.front()
                        : hemisphere.closed      ? ','
                                                 : '\0';
    out.goesOn = hemisphere.closed;
    if (field.size() < 2) {
        out.text = kNoPosition;
        return true;
    }
    const std::optional<double> degrees = NmeaDegrees(FieldNumber(field), maxDegrees);
    if (!degrees) {
        return false;
    }
    if (letter == ',') {
        out.text = kNoPosition;
        return true;
    }
    out.text = FixedText(*degrees, 7);
    if (letter != positiveHemisphere) {
        out.text.insert(0, 1, '-');
        if (out.text.size() > kGnssTextMaxLength) {
            out.text.resize(kGnssTextMaxLength);
        }
    }
    return true;
}

void ApplyCoordinate(const Coordinate& coordinate, std::string& current, std::string& lastValid) {
    if (!coordinate.read) {
        return;
    }
    current = coordinate.text;
    if (coordinate.text != kNoPosition) {
        lastValid = coordinate.text;
    }
}

// Field numbers of the recommended-minimum sentence.
constexpr size_t kTimeField = 1;
constexpr size_t kStatusField = 2;
constexpr size_t kLatitudeField = 3;
constexpr size_t kLongitudeField = 5;
constexpr size_t kSpeedField = 7;

constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;

}  // namespace

bool ApplyRmcSentence(std::string_view sentence, PositionTexts& current, PositionTexts& lastValid) {
    if (sentence.empty() || sentence.front() != '$') {
        return false;
    }
    const size_t addressEnd = sentence.find_first_of(",*\r", 1);
    if (!IsRmcAddress(sentence.substr(
            1, addressEnd == std::string_view::npos ? std::string_view::npos : addressEnd - 1))) {
        return false;
    }
    const std::vector<Field> fields = Fields(sentence);
    const bool valid = fields.size() > kStatusField && fields[kStatusField].closed &&
                       fields[kStatusField].text == "a" &&
                       IsTimeOfDay(FieldNumber(fields[kTimeField].text));
    Coordinate latitude;
    Coordinate longitude;
    if (!valid || !ReadCoordinate(fields, kLatitudeField, 'n', kMaxLatitude, latitude) ||
        (latitude.goesOn &&
         !ReadCoordinate(fields, kLongitudeField, 'e', kMaxLongitude, longitude))) {
        // Status V (no fix), a sentence too damaged to show one, or values that are no
        // time or position.
        current = PositionTexts{};
        return true;
    }
    // The speed field: a number when it has two characters or more, else no speed.
    std::optional<std::string_view> speed;
    if (longitude.goesOn && kSpeedField < fields.size() && fields[kSpeedField].closed) {
        speed = fields[kSpeedField].text;
    }
    std::string speedText;
    if (speed && speed->size() >= 2) {
        const double knots = FieldNumber(*speed);
        if (!std::isfinite(knots) || knots < 0.0) {
            current = PositionTexts{};
            return true;
        }
        speedText = FixedText(knots, 3);
    }
    ApplyCoordinate(latitude, current.latitude, lastValid.latitude);
    ApplyCoordinate(longitude, current.longitude, lastValid.longitude);
    if (speed) {
        current.speed = speedText.empty() ? std::string(kNoSpeed) : speedText;
    }
    if (!speedText.empty()) {
        lastValid.speed = speedText;
    }
    return true;
}

}  // namespace qarn::gnss
