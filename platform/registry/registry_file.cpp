/*
 * Converts the registry store between its text form and a map of keys. Parsing goes line by line:
 * a header selects the key that the following value lines fill, and a value line is split into a
 * quoted name and either a number or a quoted string. The Take functions cut what they read off
 * the front of the caller's view, so the caller goes on with the remainder. Formatting escapes in
 * quoted text what the parser refuses raw, so the two directions must change together.
 */
#include "platform/registry/registry_file.h"

#include <array>
#include <charconv>
#include <optional>

namespace qarn::platform {

namespace {

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F;
}

// Encodes without checking for surrogates, so callers must escape or refuse those first; TakeUtf8
// would not read them back. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 leaves 0xF600, which
        // gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Walks UTF-16 text as code points; an unpaired surrogate comes out as itself.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bounds check lets a high surrogate at the very end of the text pass as itself.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        visit(c);
    }
}

// One code point of strict UTF-8 (no overlong forms, no surrogates); nothing when the
// bytes are no UTF-8.
std::optional<char32_t> TakeUtf8(std::string_view& text) {
    // The text must not be empty, since the first byte is read before any length check; both
    // callers loop only while something is left.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // C0 and C1 could only begin overlong forms, and leads from F5 up would exceed 0x10FFFF, so
    // they get length 0 like stray continuation bytes.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || text.size() < length) {
        return std::nullopt;
    }
    // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Indexed by sequence length: the lowest code point that needs that many bytes. E0 9F BF
    // decodes to 0x7FF, below 0x800, and is refused as overlong.
    static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    // The view moves only on success; after a failure it still begins at the bad byte.
    text.remove_prefix(length);
    return c;
}

std::string Quoted(std::u16string_view text) {
    std::string out = "\"";
    ForEachCodePoint(text, [&](char32_t c) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // A raw control character would be refused on reading, and a lone surrogate has no
                // strict UTF-8 form.
                if (IsControl(c) || IsHighSurrogate(c) || IsLowSurrogate(c)) {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    out += "\\u";
                    // Four digits are enough because controls and surrogates all lie below
                    // 0x10000; 0x1F is written as 001F.
                    for (int shift = 12; shift >= 0; shift -= 4) {
                        out += kHex[(c >> shift) & 0xF];
                    }
                } else {
                    AppendUtf8(out, c);
                }
        }
    });
    return out + "\"";
}

// Reads a quoted text at the front of `line` and removes it; nothing when it does not read.
std::optional<std::u16string> TakeQuoted(std::string_view& line) {
    if (line.empty() || line.front() != '"') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    std::u16string out;
    while (!line.empty()) {
        char c = line.front();
        if (c == '"') {
            line.remove_prefix(1);
            // Whatever follows the closing quote stays in the view for the caller to judge.
            return out;
        }
        if (c != '\\') {
            auto codePoint = TakeUtf8(line);
            // Raw control characters count as damage, because Quoted writes them as escapes.
            if (!codePoint || IsControl(*codePoint)) {
                return std::nullopt;
            }
            AppendUtf16(out, *codePoint);
            continue;
        }
        if (line.size() < 2) {
            return std::nullopt;
        }
        char escape = line[1];
        line.remove_prefix(2);
        switch (escape) {
            case '\\':
                out += u'\\';
                break;
            case '"':
                out += u'"';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                uint16_t unit = 0;
                // All four characters must be consumed: for "12G4" the conversion stops at the G
                // and the text is refused.
                if (line.size() < 4 ||
                    std::from_chars(line.data(), line.data() + 4, unit, 16).ptr !=
                        line.data() + 4) {
                    return std::nullopt;
                }
                // The unit is stored unchecked, which is how a lone surrogate survives the round
                // trip.
                out += static_cast<char16_t>(unit);
                line.remove_prefix(4);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // The line ended before a closing quote, so the partial text is dropped.
    return std::nullopt;
}

// Header paths carry no escapes: a backslash stands for itself, and "[]" fails as an empty path.
std::optional<std::u16string> DecodePath(std::string_view text) {
    std::u16string path;
    while (!text.empty()) {
        auto c = TakeUtf8(text);
        if (!c) {
            return std::nullopt;
        }
        AppendUtf16(path, *c);
    }
    if (!IsValidRegistryPath(path)) {
        return std::nullopt;
    }
    return path;
}

constexpr std::string_view kDwordPrefix = "dword:";

std::optional<std::pair<std::u16string, RegistryValue>> ParseValueLine(std::string_view line) {
    auto name = TakeQuoted(line);
    if (!name || line.empty() || line.front() != '=') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    if (line.starts_with(kDwordPrefix)) {
        line.remove_prefix(kDwordPrefix.size());
        uint32_t number = 0;
        // Exactly eight digits always fit 32 bits, and the unsigned conversion takes no minus
        // sign, so "-0000001" is refused.
        if (line.size() != 8 ||
            std::from_chars(line.data(), line.data() + 8, number, 16).ptr != line.data() + 8) {
            return std::nullopt;
        }
        return std::pair{std::move(*name), RegistryValue(number)};
    }
    auto text = TakeQuoted(line);
    if (!text || !line.empty()) {
        return std::nullopt;
    }
    return std::pair{std::move(*name), RegistryValue(std::move(*text))};
}

}  // namespace

bool IsValidRegistryPath(std::u16string_view path) {
    if (path.empty()) {
        return false;
    }
    bool valid = true;
    // Walking by code points lets proper surrogate pairs through while a lone half is caught.
    ForEachCodePoint(path, [&](char32_t c) {
        if (IsControl(c) || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            valid = false;
        }
    });
    return valid;
}

RegistryText ParseRegistryText(std::string_view text) {
    RegistryText result;
    RegistryValues* key = nullptr;  // none after a header that does not read
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            std::optional<std::u16string> path;
            if (line.size() >= 2 && line.back() == ']') {
                path = DecodePath(line.substr(1, line.size() - 2));
            }
            if (path) {
                // A repeated header continues the same key, with later values replacing earlier
                // ones of the same name. The pointer stays valid as keys are added, since map
                // nodes do not move.
                key = &result.keys[*path];
            } else {
                // Without this reset, the values under an unreadable header would land in the key
                // before it.
                key = nullptr;
                ++result.damagedLines;
            }
            continue;
        }
        auto value = ParseValueLine(line);
        // A well-formed value also counts as damaged when no readable header precedes it.
        if (!value || key == nullptr) {
            ++result.damagedLines;
            continue;
        }
        (*key)[std::move(value->first)] = std::move(value->second);
    }
    return result;
}

std::string FormatRegistryText(const RegistryKeys& keys) {
    std::string out = "; Per-user registry of QarnIdentify and its libraries.\n";
    for (const auto& [path, values] : keys) {
        // The path goes out unescaped below, so a line feed in it would break the header.
        if (!IsValidRegistryPath(path)) {
            continue;
        }
        out += "\n[";
        ForEachCodePoint(path, [&](char32_t c) { AppendUtf8(out, c); });
        out += "]\n";
        for (const auto& [name, value] : values) {
            out += Quoted(name);
            out += '=';
            if (const auto* number = std::get_if<uint32_t>(&value)) {
                std::array<char, 9> hex{};
                auto end = std::to_chars(hex.data(), hex.data() + 8, *number, 16).ptr;
                out += kDwordPrefix;
                // Pads to the eight digits the parser demands: 26 converts to "1a" and gets six
                // zeros in front.
                out.append(8 - (end - hex.data()), '0');
                out.append(hex.data(), end);
            } else {
                out += Quoted(std::get<std::u16string>(value));
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace qarn::platform
