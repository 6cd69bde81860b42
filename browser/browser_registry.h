#pragma once

#include <cstdint>
#include <string>

// The browser's values in the registry store, key
// "SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser". The password is kept only
// while "Save password" is set, and then protected with the user's data
// protection; a plain value found there is still read (and protected when it
// is written back).

namespace qarn::browser {

inline constexpr char16_t kBrowserRegistryKey[] = u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser";

struct BrowserRegistryValues {
    uint32_t connection = 0;  // "hConnection", read back and written back unchanged
    std::u16string password;
    bool savePassword = true;
};

// Reads the key; a missing key is made with its first values (0, empty, 1).
BrowserRegistryValues ReadBrowserRegistry();
// Writes the values and an empty "App path"; false when the store cannot be
// written or the password cannot be protected (the stored password is then
// emptied rather than written in the clear).
bool WriteBrowserRegistry(const BrowserRegistryValues& values);

}  // namespace qarn::browser
