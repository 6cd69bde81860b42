/*
 * Converts form text between UTF-16 or UTF-8 and the 8-bit store. Both narrowing functions first
 * work out one whole code point and then pass it to NarrowOne, so the two agree on every character
 * and write one byte for each. Widening is a plain step from byte to character and cannot fail.
 */
#include "browser/store_text.h"

#include <cstdint>

namespace qarn::browser {

namespace {

// The distance from byte 0xC0 to the letter U+0410: 0x410 - 0xC0 = 0x350, which is 848.
constexpr char32_t kCyrillicShift = 0x350;

// U+0414 gives 0xC4. Characters U+00C0 to U+00FF become '?' although their numbers fit in a byte,
// since those bytes belong to the Cyrillic letters.
char NarrowOne(char32_t c) {
    if (c < 0xC0) {
        return static_cast<char>(c);
    }
    if (c >= 0x410 && c <= 0x44F) {
        return static_cast<char>(c - kCyrillicShift);
    }
    return '?';
}

}  // namespace

std::string Utf16ToStoreText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A full pair is taken as one character and gives one '?' instead of two. A lone surrogate
        // falls through and becomes '?' by its own value.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a surrogate pair has no byte either
            c = 0x10000;
        }
        out.push_back(NarrowOne(c));
    }
    return out;
}

std::u16string StoreTextToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        out.push_back(static_cast<char16_t>(c >= 0xC0 ? c + kCyrillicShift : c));
    }
    return out;
}

std::string Utf8ToStoreText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        }
        // A length of 0 marks a byte that cannot start a sequence. The length is compared with the
        // text's end before the loop reads any further byte.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto trail = static_cast<unsigned char>(text[i + k]);
            valid = (trail & 0xC0) == 0x80;
            // Each further byte adds six bits: 0xD0 0x94 gives 0x10, then 0x400 + 0x14 = 0x414,
            // stored as 0xC4.
            c = (c << 6) | (trail & 0x3F);
        }
        // Overlong forms and surrogates are not valid UTF-8 either.
        valid = valid && !(length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
                !(length == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!valid) {
            // Only this one byte is used up, so the next one gets its own chance to start a
            // sequence.
            out.push_back(text[i]);
            ++i;
            continue;
        }
        out.push_back(NarrowOne(c));
        i += length;
    }
    return out;
}

}  // namespace qarn::browser
