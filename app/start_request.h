#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/program_state.h"

namespace qarn::app {

// The start request named by a text: "measure", then "spectrum", then
// "identify" are looked for anywhere in it (case-sensitive), a later word
// winning. Used for the command line and for the text the RIR browser
// returns.
int StartRequestFromText(std::string_view text);
int StartRequestFromText(std::u16string_view text);

// What the command line asks for. Options start with "-"; every other word
// belongs to the start request. Toolkit options (-platform ...) are taken
// out by the toolkit before this runs.
struct CommandLine {
    int startRequest = state::kStartNone;
    std::optional<std::filesystem::path> dataDir;  // --data-dir DIR
    std::optional<int> zoom;                       // --zoom N
    bool help = false;                             // --help, -h
    bool version = false;                          // --version
    std::string error;  // set for an unknown option or a bad value: exit status 2
};

inline constexpr int kMaxZoom = 16;
inline constexpr int kUsageExitStatus = 2;

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The command line taken apart before anything else runs: Qt's own options
// (with their values) for the toolkit, the Bluetooth options for the link,
// and the rest, with the program name first, for ParseCommandLine. Qt takes
// its options with one dash or two.
struct ArgumentGroups {
    std::vector<const char*> program;  // argv[0] first
    std::vector<const char*> toolkit;  // argv[0] first
    std::vector<const char*> bluetooth;
};
ArgumentGroups SplitArguments(int argc, const char* const* argv);

// The texts of --help and --version.
std::string HelpText(std::string_view programName);
std::string VersionText();
}  // namespace qarn::app
