#pragma once

#include <string>
#include <string_view>

namespace qarn::platform {

// The program's texts are UTF-16; its own text files are 8-bit. The 8-bit form
// is UTF-8. Reading is lenient, since the files may be damaged or come from
// the handheld edition: a byte that does not start a valid UTF-8 sequence is
// taken as the Latin-1 character of that value.
std::u16string FromText8(std::string_view text);
std::string ToText8(std::u16string_view text);

}  // namespace qarn::platform
