#pragma once

// The identification library's setup file "Identify.set" as the program
// edits it: text lines, each key line followed by its value line. The program
// replaces the value lines of keys that are there and never adds a key. An
// edit reads the file whole and writes the new text through a temporary file
// renamed over the old one, so that a crash never leaves half a setup and the
// library, which may hold the file open, reads either the old or the new one.

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/pause.h"

namespace qarn::spectrum {

struct SetupValue {
    std::string key;    // "FWHM_FWHM1:"
    std::string value;  // the new value line
};

// The value line that follows the key's line, the key compared without regard
// to case; nothing when the key is missing. The whole line is the key, blanks
// at its end aside.
std::optional<std::string> FindSetupValue(std::string_view text, std::string_view key);

// The text with the value line of each key that is there replaced (each
// line keeps its own line end); `found` tells, per value, whether its key was.
std::string ReplaceSetupValues(std::string_view text, std::span<const SetupValue> values,
                               std::vector<bool>* found = nullptr);

class SetupFile {
  public:
    // `edits` serialises the edits of the threads that share the file (none:
    // one thread only); `pause` sleeps between attempts.
    explicit SetupFile(std::filesystem::path path, std::mutex* edits = nullptr,
                       link::PauseFunction pause = link::Pause);

    const std::filesystem::path& Path() const { return m_path; }

    // The whole text; nothing when it cannot be read or is empty.
    std::optional<std::string> Read() const;
    // The value line of a key (see FindSetupValue).
    std::optional<std::string> Value(std::string_view key) const;

    // Replaces the value lines of the keys in one pass. Gives, per value,
    // whether its key was there and took it; nothing (and the file as it was)
    // when the file could not be read or written: a file that is missing,
    // empty, not writable or marked read-only stays as it is.
    std::optional<std::vector<bool>> SetSetupValues(std::span<const SetupValue> values);
    // One key; true when it was there and took the value.
    bool SetSetupValue(std::string_view key, std::string value);

  private:
    std::filesystem::path m_path;
    std::mutex* m_edits;
    link::PauseFunction m_pause;
};

}  // namespace qarn::spectrum
