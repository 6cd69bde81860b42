#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "link/exchange.h"

namespace qarn::console {

// kv-console: instrument commands and settings image operations from the
// command line, for service staff and for tests.
struct ConsoleOptions {
    std::string port;
    std::string device;
    int timeoutMs = 2000;
    std::vector<std::string> commands;  // command texts, sent in order
    bool readSettings = false;
    bool factory = false;                          // with readSettings: the factory blocks
    std::optional<std::string> writeSettingsFile;  // an image file in the backup's format
    std::optional<std::string> backupFolder;
    bool help = false;
};

constexpr int kConsoleFailed = 2;

// Fills `options` from the arguments after the program name; false with a
// message in `error` for arguments that do not make one operation.
bool ParseConsoleArguments(std::span<const std::string> arguments, ConsoleOptions& options,
                           std::string& error);

std::string ConsoleHelp();

// Runs the operation; replies and reports go to `out`, failures to `err`.
// Gives the exit status: 0 when everything succeeded, 2 otherwise.
int RunConsole(const ConsoleOptions& options, link::Exchanger& exchanger, std::ostream& out,
               std::ostream& err);

}  // namespace qarn::console
