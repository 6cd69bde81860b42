/*
 * Turns command-line arguments into one operation on the instrument and carries it out.
 * ParseConsoleArguments fills ConsoleOptions and turns away combinations that do not fit together;
 * RunConsole relies on those checks and picks the operation. Command texts go straight to the
 * exchanger, while the settings operations go through a SettingsImage built on the same exchanger.
 * Results go to `out` and failure messages to `err`, and each operation returns 0 or
 * kConsoleFailed as the exit status.
 */
#include "tools/console/console.h"

#include <charconv>

#include "link/commands.h"
#include "link/settings_image.h"
#include "tools/console/settings_report.h"

namespace qarn::console {

namespace {

// Moves `i` onto the value, so the caller's loop steps past it: with --timeout 500 id, `i` goes
// from 0 to 1 here and the loop goes on at id. The value is taken as it stands, even if it starts
// with --.
bool TakeValue(std::span<const std::string> arguments, size_t& i, std::string& value,
               std::string& error) {
    if (i + 1 >= arguments.size()) {
        error = arguments[i] + " needs a value";
        return false;
    }
    value = arguments[++i];
    return true;
}

int ReadSettings(const ConsoleOptions& options, link::SettingsImage& image, std::ostream& out,
                 std::ostream& err) {
    const auto raw = image.ReadRawImage(options.factory ? link::ImageSource::kFactory
                                                        : link::ImageSource::kSettings);
    if (!raw) {
        err << "kv-console: reading the " << (options.factory ? "factory" : "settings")
            << " blocks failed\n";
        return kConsoleFailed;
    }
    const link::DecodedImage decoded = link::DecodeImage(*raw);
    // Printed before the checksums are judged, so a damaged image is still shown although the exit
    // status is 2.
    PrintSettingsReport(out, decoded);
    if (!decoded.recordGood || !decoded.tableGood) {
        err << "kv-console: the settings image is damaged (checksum failed)\n";
        return kConsoleFailed;
    }
    return 0;
}

int WriteSettings(const ConsoleOptions& options, link::SettingsImage& image, std::ostream& out,
                  std::ostream& err) {
    link::InstrumentSettings settings;
    // The file is read and checked before the image is written, so a missing or damaged file ends
    // the operation with the instrument's settings unchanged.
    if (!link::ReadImageFile(*options.writeSettingsFile, settings, link::Pause)) {
        err << "kv-console: " << *options.writeSettingsFile
            << " is not a readable settings image (missing, too short or failed checksum)\n";
        return kConsoleFailed;
    }
    if (!image.WriteImage(&settings.record, &settings.table, settings.calibration)) {
        err << "kv-console: writing the settings image failed or did not read back equal\n";
        return kConsoleFailed;
    }
    out << "settings image written and verified\n";
    return 0;
}

int Backup(const ConsoleOptions& options, link::SettingsImage& image, std::ostream& out,
           std::ostream& err) {
    link::InstrumentSettings settings;
    // Only a good image gets past this switch; a failed or damaged read returns before WriteBackup
    // is reached.
    switch (image.ReadImage(link::ImageSource::kSettings, settings)) {
        case link::ImageReadResult::kGood:
            break;
        case link::ImageReadResult::kTransportError:
            err << "kv-console: reading the settings blocks failed\n";
            return kConsoleFailed;
        case link::ImageReadResult::kChecksumError:
            err << "kv-console: the settings image is damaged (checksum failed); no backup "
                   "written\n";
            return kConsoleFailed;
    }
    // Worked out here for the message and to catch a device name that gives no path. WriteBackup
    // takes no path, because RunConsole gave the folder and the name to the image.
    const auto path = link::BackupFilePath(*options.backupFolder, options.device);
    if (!path || !image.WriteBackup(settings)) {
        err << "kv-console: writing the backup file in " << *options.backupFolder << " failed\n";
        return kConsoleFailed;
    }
    out << "backup written to " << path->string() << '\n';
    return 0;
}

int SendCommands(const ConsoleOptions& options, link::Exchanger& exchanger, std::ostream& out,
                 std::ostream& err) {
    int status = 0;
    for (const std::string& command : options.commands) {
        const auto payload = exchanger.Exchange(command, options.timeoutMs);
        if (!payload) {
            err << "kv-console: no valid reply to \"" << command << "\"\n";
            // A lost reply does not end the run: the remaining commands are still sent, and the
            // status stays failed even if they succeed.
            status = kConsoleFailed;
            continue;
        }
        out << *payload << '\n';
        // An error reply has already been printed to `out` like the others; the word anywhere in
        // the payload, as in "get_temper error crc", makes the run fail.
        if (payload->find("error") != std::string::npos) {
            err << "kv-console: the instrument answered \"" << command << "\" with an error\n";
            status = kConsoleFailed;
        }
    }
    return status;
}

}  // namespace

// Goes through the arguments once, storing values on the way, and then checks how the options fit
// together. After a false return `options` may be partly filled and should not be used.
bool ParseConsoleArguments(std::span<const std::string> arguments, ConsoleOptions& options,
                           std::string& error) {
    bool onlyCommands = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A text without a leading -- is a command, also between options. After a bare --
        // everything is, which lets "--odd command" through.
        if (onlyCommands || !argument.starts_with("--")) {
            options.commands.push_back(argument);
        } else if (argument == "--") {
            onlyCommands = true;
        } else if (argument == "--help") {
            // Returns before the check for required options, so --help works alone; a wrong
            // argument ahead of it is still reported.
            options.help = true;
            return true;
        } else if (argument == "--port") {
            if (!TakeValue(arguments, i, options.port, error)) {
                return false;
            }
        } else if (argument == "--device") {
            if (!TakeValue(arguments, i, options.device, error)) {
                return false;
            }
        } else if (argument == "--timeout") {
            std::string value;
            if (!TakeValue(arguments, i, value, error)) {
                return false;
            }
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), options.timeoutMs);
            // from_chars stops at the first character it cannot use, so "5x" parses as 5 with
            // `end` at the x and is turned away here. Empty and too large values show in `status`,
            // and 0 fails the last test.
            if (status != std::errc() || end != value.data() + value.size() ||
                options.timeoutMs <= 0) {
                error = "--timeout needs a positive number of milliseconds, not \"" + value + "\"";
                return false;
            }
        } else if (argument == "--read-settings") {
            options.readSettings = true;
        } else if (argument == "--factory") {
            options.factory = true;
        } else if (argument == "--write-settings") {
            std::string file;
            if (!TakeValue(arguments, i, file, error)) {
                return false;
            }
            options.writeSettingsFile = file;
        } else if (argument == "--backup") {
            std::string folder;
            if (!TakeValue(arguments, i, folder, error)) {
                return false;
            }
            options.backupFolder = folder;
        } else {
            error = "unknown option " + argument;
            return false;
        }
    }
    if (options.port.empty() || options.device.empty()) {
        error = "--port and --device are required";
        return false;
    }
    // Any number of command texts counts as one operation. --backup is left out of the sum because
    // it may go alone or with --write-settings.
    const int operations = (options.commands.empty() ? 0 : 1) + (options.readSettings ? 1 : 0) +
                           (options.writeSettingsFile ? 1 : 0);
    if (operations > 1) {
        error = "give command texts, --read-settings or --write-settings, one at a time";
        return false;
    }
    if (operations == 0 && !options.backupFolder) {
        error = "nothing to do: give command texts, --read-settings, --write-settings or --backup";
        return false;
    }
    if (options.factory && !options.readSettings) {
        error = "--factory goes with --read-settings";
        return false;
    }
    if (options.backupFolder && (options.readSettings || !options.commands.empty())) {
        error = "--backup goes alone or with --write-settings";
        return false;
    }
    // Checked only when a backup is asked for: the device name "../x" is refused with --backup but
    // accepted with plain commands, which name no file.
    if (options.backupFolder && !link::BackupFilePath(*options.backupFolder, options.device)) {
        error = "the device name \"" + options.device + "\" cannot name a backup file";
        return false;
    }
    return true;
}

// Written by hand, so a changed option or default has to be changed here too, such as the 2000 ms
// that ConsoleOptions sets for the time-out.
std::string ConsoleHelp() {
    return R"(Usage:
  kv-console --port PATH --device NAME [--timeout MS] COMMAND...
  kv-console --port PATH --device NAME --read-settings [--factory]
  kv-console --port PATH --device NAME --write-settings FILE [--backup DIR]
  kv-console --port PATH --device NAME --backup DIR
  kv-console --help

Talks to the instrument over the serial port (or emulator pty) PATH. Every
frame carries the instrument's name NAME, for example "KV7711#00000000".

  COMMAND...             send each command text as it is (quote texts with
                         spaces, e.g. "put_sound on ") and print each reply
                         payload, lower case and ending in " crc", on a line
                         of its own
  --timeout MS           reply time-out of each command text (default 2000)
  --read-settings        read the 14 settings blocks and print the settings
                         record, the temperature table and the calibration
                         record with their checksum status
  --factory              read the factory blocks instead
  --write-settings FILE  write the image in FILE (the backup file's format)
                         as the instrument's settings and verify it by reading
                         it back; with --backup the image sent is also kept
                         in DIR/NAME.bak first
  --backup DIR           alone: read the instrument's settings and write them
                         to the backup file DIR/NAME.bak (replaced atomically)
  --                     everything after it is a command text
  --help                 show this text

Exit status: 0 when everything succeeded; 2 when an argument is wrong, the
port cannot be opened, a command gets no valid reply or an error reply, the
settings image is damaged or a write does not verify (the reason goes to
standard error).
)";
}

int RunConsole(const ConsoleOptions& options, link::Exchanger& exchanger, std::ostream& out,
               std::ostream& err) {
    if (!options.readSettings && !options.writeSettingsFile && !options.backupFolder) {
        return SendCommands(options, exchanger, out, err);
    }
    state::ProgramState state;
    link::InstrumentCommands commands(exchanger, state);
    // The folder and the device name are handed over here, since WriteImage and WriteBackup take
    // neither. Without --backup the folder is an empty optional.
    link::SettingsImage image(commands, options.backupFolder, options.device);
    if (options.readSettings) {
        return ReadSettings(options, image, out, err);
    }
    // Tested before Backup is reached, so with both --write-settings and --backup the write runs
    // and Backup does not.
    if (options.writeSettingsFile) {
        return WriteSettings(options, image, out, err);
    }
    return Backup(options, image, out, err);
}

}  // namespace qarn::console
