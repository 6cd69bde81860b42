#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/emulator/instrument_float.h"

namespace qarn::emulator {

// Reading the fields of command texts and writing those of replies, in the
// instrument's conventions: words separated by single spaces, key=value
// fields, hexadecimal unless decimal is the custom.
namespace reply_text {

inline bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Lower-cased, trailing spaces dropped (several commands end in one).
inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// printf into a string; for the short fields of replies (under 256 bytes).
inline std::string Format(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The text after `key` up to the next space (lower-case command text).
inline std::optional<std::string> Field(std::string_view text, std::string_view key) {
    size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += key.size();
    size_t end = text.find(' ', at);
    std::string value(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

inline std::optional<long> HexField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value) {
        return std::nullopt;
    }
    char* end = nullptr;
    long number = std::strtol(value->c_str(), &end, 16);
    if (*end != '\0' || number < 0) {
        return std::nullopt;
    }
    return number;
}

inline std::optional<double> DecimalField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value) {
        return std::nullopt;
    }
    std::replace(value->begin(), value->end(), ',', '.');
    char* end = nullptr;
    double number = std::strtod(value->c_str(), &end);
    if (*end != '\0' || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Eight hex digits E, S|M1, M2, M3.
inline std::optional<double> InstrumentFloatField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value || value->size() != 8 || !std::all_of(value->begin(), value->end(), IsHexDigit)) {
        return std::nullopt;
    }
    InstrumentFloat bytes;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(std::strtoul(value->substr(2 * i, 2).c_str(), nullptr, 16));
    }
    return DecodeInstrumentFloat(bytes);
}

inline std::string InstrumentFloatText(double value) {
    InstrumentFloat b = EncodeInstrumentFloat(value);
    return Format("%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
}

// Three significant digits or so, with a decimal point.
inline std::string Number(double value) {
    if (value < 10.0) {
        return Format("%.3f", value);
    }
    if (value < 100.0) {
        return Format("%.2f", value);
    }
    return Format("%.1f", value);
}

inline int RoundToInt(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace reply_text

}  // namespace qarn::emulator
