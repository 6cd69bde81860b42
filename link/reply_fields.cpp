/*
 * Picks values out of reply payloads and turns their text into numbers. FieldValue cuts out the
 * text after a key, and the parsers convert text of that kind, returning nothing when it cannot be
 * used. ParseDoseValue builds on ParseDecimal, adds unit scaling and also records the unit family
 * in the settings.
 */
#include "link/reply_fields.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace qarn::link {

std::optional<std::string_view> FieldValue(std::string_view payload, std::string_view key,
                                           std::string_view end) {
    size_t keyAt = payload.find(key);
    // A key counts only at the start or after a space. In "AB=1 B=2 " the key "B=" is skipped
    // inside "AB=" and matches at the second field, giving "2" with a space as end.
    while (keyAt != std::string_view::npos && keyAt > 0 && payload[keyAt - 1] != ' ') {
        keyAt = payload.find(key, keyAt + 1);
    }
    if (keyAt == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t valueAt = keyAt + key.size();
    const size_t endAt = payload.find(end, valueAt);
    if (endAt == std::string_view::npos) {
        return std::nullopt;
    }
    // The result is a view into payload and is valid only as long as that text is.
    return payload.substr(valueAt, endAt - valueAt);
}

std::optional<uint32_t> ParseHexValue(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            // Parsing stops at the first character that is not a hex digit, so "1F;9" gives 31,
            // and text without leading digits gives 0 rather than nothing.
            break;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        // Checked after every digit, so the 64-bit value cannot overflow; leading zeros do no
        // harm.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // std::from_chars does not accept a plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

std::optional<int> ParseDecimalInteger(std::string_view text) {
    text = Trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end of the text rejects trailing characters such as "12x"; values beyond int
    // are reported through error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
    text = Trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    // std::from_chars also reads "inf" and "nan".
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads a number followed directly by its unit, with comma or point as decimal mark. "12,5uSv/h"
// gives 12.5 * 1e-6. A leading space leaves no number and returns nothing.
std::optional<double> ParseDoseValue(std::string_view text, state::Settings& settings) {
    std::string number(text);
    for (char& c : number) {
        if (c == ',') {
            c = '.';
        }
    }
    size_t numberEnd = 0;
    while (numberEnd < number.size() &&
           (std::isdigit(static_cast<unsigned char>(number[numberEnd])) ||
            number[numberEnd] == '.' || number[numberEnd] == '-' || number[numberEnd] == '+')) {
        ++numberEnd;
    }
    const auto value = ParseDecimal(std::string_view(number).substr(0, numberEnd));
    if (!value) {
        return std::nullopt;
    }
    const std::string_view unit = std::string_view(number).substr(numberEnd);
    double factor = 1.0;
    if (unit.find('u') != std::string_view::npos) {
        factor = 1e-6;
    } else if (unit.find('m') != std::string_view::npos) {
        factor = 1e-3;
    }
    const bool roentgen = unit.find('r') != std::string_view::npos;
    if (roentgen) {
        // 100 r count as 1 in the result's unit, so "100ur/h" becomes 100 * 1e-6 * 0.01 = 1e-6.
        factor *= 0.01;
    }
    // Set only once the number has parsed, so bad input leaves the setting alone.
    settings.measureValue = roentgen ? 1 : 0;
    return *value * factor;
}

}  // namespace qarn::link
