#pragma once

#include <string>
#include <string_view>

namespace qarn::browser {

// Texts of the forms are kept and sent as 8-bit text in the handheld's
// Cyrillic code page: bytes below 0xC0 stand for themselves, 0xC0 to 0xFF for
// the letters U+0410 to U+044F. Widening moves every byte from 0xC0 up by 848;
// narrowing does the reverse, and a character that has no byte becomes '?'.

std::string Utf16ToStoreText(std::u16string_view text);
std::u16string StoreTextToUtf16(std::string_view text);

// Text as a UTF-8 XML parser hands it over. A byte that does not start a
// valid UTF-8 sequence is taken as it stands, so a reply sent in the 8-bit
// code page itself reads the same.
std::string Utf8ToStoreText(std::string_view text);

}  // namespace qarn::browser
