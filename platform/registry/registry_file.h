#pragma once

// The text of the registry store file, in the manner of a registry export:
//
//   [SOFTWARE\Apps\Quarvisten Ltd\RIR_GPS data transfer]
//   "Send Count"=dword:00000007
//   "Password"="..."
//
// UTF-8, one key header or value a line. Names and strings are quoted with "\\", "\"",
// "\n", "\r", "\t" and "\uXXXX" escapes (the last for other control characters and for
// unpaired surrogates, so that every UTF-16 text comes back as it went in). Lines that do
// not read are skipped and counted; the rest of the file still loads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace qarn::platform {

using RegistryValue = std::variant<uint32_t, std::u16string>;
// Values of one key by name.
using RegistryValues = std::map<std::u16string, RegistryValue>;
// Keys by path, such as "SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser".
using RegistryKeys = std::map<std::u16string, RegistryValues>;

struct RegistryText {
    RegistryKeys keys;
    size_t damagedLines = 0;
};

// Whether a key path can be stored: not empty, no control characters, no unpaired
// surrogates.
bool IsValidRegistryPath(std::u16string_view path);

RegistryText ParseRegistryText(std::string_view text);
// Keys with paths that IsValidRegistryPath refuses are left out.
std::string FormatRegistryText(const RegistryKeys& keys);

}  // namespace qarn::platform
