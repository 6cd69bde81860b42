#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::platform {

// Per-user data protection of secrets kept in the user's files (stored
// passwords). A protected text is printable, holds no CR, LF, space or "=",
// and starts with kProtectedPrefix, so a plain value found in an old file is
// told apart. The key is a random secret in a file of its own, readable by the
// user only: whoever can read that file can read the secrets.

inline constexpr std::string_view kProtectedPrefix = "QPROT1:";

// $XDG_CONFIG_HOME/QarnIdentify/protect.key, with ~/.config for an unset
// XDG_CONFIG_HOME.
std::filesystem::path ProtectionKeyFile();

// Whether `text` has the form that Protect gives.
bool IsProtected(std::string_view text);

// Encrypts `plain` with the user's key, creating the key on first use.
// Nothing when no key can be read or made; `error` then says why.
std::optional<std::string> Protect(std::string_view plain, std::string* error = nullptr);

// The plain text of a value that Protect gave; nothing when `text` is not
// protected, is damaged, or was protected with another key.
std::optional<std::string> Unprotect(std::string_view text);

}  // namespace qarn::platform
