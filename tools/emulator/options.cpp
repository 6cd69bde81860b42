/*
 * Turns the command line into an EmulatorOptions, checking each value before it is stored.
 * ParseOptions splits an argument into name and value, makes sure the name is known, fetches the
 * value from the next argument if need be, and then converts it in the branch for that name. The
 * small converters accept a text only as a whole, while sources and faults have parsers of their
 * own. The first bad argument ends the parse with a message in error, and options stored before it
 * stay set. HelpText describes the same options by hand, so a new option needs an entry in the
 * name list, a branch and a help line.
 */
#include "tools/emulator/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace qarn::emulator {

namespace {

// strtod stops at the first character it cannot use, so demanding the terminator there refuses
// "2.5x". An empty text would pass that test and is refused separately. The isfinite test refuses
// "inf", "nan" and overflow such as "1e999"; NaN in particular would slip through the callers'
// range checks, as it compares false with everything. The value is overwritten even on failure.
bool ToDouble(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

bool ToInteger(const std::string& text, long long& value) {
    char* end = nullptr;
    // strtoll reports overflow only through errno and leaves it alone on success, so an old error
    // has to be cleared first. Base 10 makes "0x10" stop at the x and fail.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

bool ToSwitch(const std::string& text, bool& value) {
    if (text == "on" || text == "off") {
        value = text == "on";
        return true;
    }
    return false;
}

}  // namespace

bool ParseSource(const std::string& text, std::pair<const Nuclide*, double>& source,
                 std::string& error) {
    // Splits at the last colon: "Cs137:2.0" gives the name "Cs137" and the dose 2.0. A dose of 0
    // is accepted. The source is written only once both halves are good, so a failure leaves the
    // caller's pair as it was.
    size_t colon = text.rfind(':');
    double dose = 0;
    // The npos test must come first: npos + 1 wraps to 0, and a text without a colon would be read
    // as a dose from its start.
    if (colon == std::string::npos || !ToDouble(text.substr(colon + 1), dose) || dose < 0) {
        error = "a source is Nuclide:uSv/h, for example Cs137:2.0, not \"" + text + "\"";
        return false;
    }
    const Nuclide* nuclide = FindNuclide(text.substr(0, colon));
    if (!nuclide) {
        error = "unknown nuclide \"" + text.substr(0, colon) + "\"; known: " + NuclideNames();
        return false;
    }
    source = {nuclide, dose};
    return true;
}

// Goes by argc alone and skips argv[0]. A repeated option overrides the earlier one, except that
// each --source adds another source and --faults updates the settings already in place.
bool ParseOptions(int argc, char** argv, EmulatorOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        size_t eq = arg.find('=');
        // Only the first equals sign splits, and only after a leading "--", so
        // "--faults=drop=0.5,delay=20" keeps "drop=0.5,delay=20" as its value.
        bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad argument later on the line still makes the
            // whole parse fail.
            o.help = true;
            continue;
        }
        // Steps i past the value so that the loop does not read it as an option. The next argument
        // is taken whatever it looks like, which lets "--temperature -5" work. An inline value may
        // be empty, as in "--name=", and is left to the branch to judge.
        auto take = [&]() -> bool {
            if (inlineValue) {
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Always returns false, so a branch can set the message and leave in one statement:
        // "--battery 101: want 0..100 percent".
        auto bad = [&](const char* what) {
            error = arg + " " + value + ": " + what;
            return false;
        };
        static const char* const kTakingValues[] = {
            "--name",   "--kind",  "--link",    "--control",     "--transcript",
            "--state",  "--baud",  "--battery", "--temperature", "--background",
            "--source", "--speed", "--seed",    "--units",       "--history-days",
            "--sound",  "--vibro", "--sigma-g", "--sigma-n",     "--faults"};
        // Checked before a value is fetched, so that a mistyped last option is called unknown
        // rather than short of a value. As arg is a std::string, the search compares text, not
        // pointers.
        if (std::find(std::begin(kTakingValues), std::end(kTakingValues), arg) ==
            std::end(kTakingValues)) {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
        if (!take()) {
            return false;
        }
        double number = 0;
        long long integer = 0;
        bool flag = false;
        if (arg == "--name") {
            if (value.empty() || value.find_first_of(" \r\n") != std::string::npos) {
                return bad("a device name has no spaces");
            }
            o.name = value;
        } else if (arg == "--kind") {
            auto kind = ParseInstrumentKind(value);
            if (!kind) {
                return bad("want g, gn or gm");
            }
            o.kind = *kind;
        } else if (arg == "--link") {
            o.linkPath = value;
        } else if (arg == "--control") {
            o.controlPath = value;
        } else if (arg == "--transcript") {
            o.transcriptPath = value;
        } else if (arg == "--state") {
            o.stateFolder = value;
        } else if (arg == "--baud") {
            // The range is checked while the number is still a long long, so the cast to int below
            // cannot lose anything. Zero is allowed and means no wire time.
            if (!ToInteger(value, integer) || integer < 0 || integer > 4000000) {
                return bad("want a baud rate");
            }
            o.baud = static_cast<int>(integer);
        } else if (arg == "--battery") {
            if (!ToInteger(value, integer) || integer < 0 || integer > 100) {
                return bad("want 0..100 percent");
            }
            o.battery = static_cast<int>(integer);
        } else if (arg == "--temperature") {
            if (!ToDouble(value, number) || number < -50 || number > 70) {
                return bad("want -50..70 degrees");
            }
            o.temperature = number;
        } else if (arg == "--background") {
            if (!ToDouble(value, number) || number < 0) {
                return bad("want a dose rate in uSv/h");
            }
            o.background = number;
        } else if (arg == "--source") {
            std::pair<const Nuclide*, double> source;
            if (!ParseSource(value, source, error)) {
                return false;
            }
            o.sources.push_back(source);
        } else if (arg == "--speed") {
            // Zero is refused along with negative factors, as simulated time would then stand
            // still.
            if (!ToDouble(value, number) || number <= 0 || number > 1e6) {
                return bad("want a factor above 0");
            }
            o.speed = number;
        } else if (arg == "--seed") {
            if (!ToInteger(value, integer)) {
                return bad("want an integer");
            }
            // A negative seed is accepted and wraps modulo 2^64, so -1 becomes
            // 18446744073709551615.
            o.seed = static_cast<uint64_t>(integer);
        } else if (arg == "--units") {
            if (value != "sv" && value != "r") {
                return bad("want sv or r");
            }
            o.roentgen = value == "r";
        } else if (arg == "--history-days") {
            if (!ToDouble(value, number) || number < 0 || number > 30) {
                return bad("want 0..30 days");
            }
            o.historyDays = number;
        } else if (arg == "--sound" || arg == "--vibro") {
            // The result goes into an optional, which lets main tell "off" from not given and keep
            // the instrument's own setting in the second case.
            if (!ToSwitch(value, flag)) {
                return bad("want on or off");
            }
            (arg == "--sound" ? o.sound : o.vibro) = flag;
        } else if (arg == "--sigma-g" || arg == "--sigma-n") {
            if (!ToDouble(value, number) || number < 1.0 || number > 9.9) {
                return bad("want 1.0..9.9");
            }
            (arg == "--sigma-g" ? o.sigmaGamma : o.sigmaNeutron) = number;
        } else if (arg == "--faults") {
            if (!ParseFaults(value, o.faults, error)) {
                return false;
            }
        } else {
            // Reached only if a name is in kTakingValues but has no branch above.
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    return true;
}

// The text is cut in two around NuclideNames so that the list follows the table. The defaults are
// written out by hand and have to be kept in step with the initialisers in EmulatorOptions, such
// as 80 for the battery and 0.10 for the background.
std::string HelpText() {
    return R"(Usage: kv-emulator [OPTION]...
Emulates a pocket CsI(Tl) gamma spectrometer (512 channels, dose rate, and a
neutron counter for kind gn) on a pseudo-terminal. The first line written to
standard output is the terminal's device path; after a dropped link the new
path follows on a line of its own.

Link:
  --link PATH           also make PATH a symbolic link to the terminal
  --name NAME           device name the instrument answers to
                        (default KV7711#00000001)
  --baud N              emulate the wire time of each byte at N baud
                        (11 bits a byte; default: none)
  --transcript FILE     log every request and reply to FILE
  --faults LIST         inject link faults, LIST is a comma list of
                          corrupt=P    damaged checksum with probability P
                          drop=P       no reply with probability P
                          noise=P      line noise before a reply, probability P
                          delay=MS     every reply MS milliseconds late
                          disconnect=N drop the link after N exchanges (once);
                                       a new terminal follows after 1 s
  --control PATH        listen on a Unix socket for control commands, one a
                        line (send "help" on it for the list)

Instrument:
  --kind g|gn|gm        model: gamma, gamma and neutron (default), or gamma
                        with dose thresholds kept inside
  --battery PERCENT     battery level (default 80)
  --temperature C       detector temperature in degrees Celsius (default 22)
  --units sv|r          units of the dose rate readings (default sv)
  --sound on|off        instrument sound switch
  --vibro on|off        instrument vibration switch
  --sigma-g N           gamma search coefficient n, 1.0..9.9 (default 3.0)
  --sigma-n N           neutron search coefficient n, 1.0..9.9 (default 3.0)
  --state DIR           keep settings image, history, switches, coefficients,
                        thresholds, clock and dose in DIR between runs
  --history-days D      days of past events a fresh instrument remembers
                        (default 2)

Field:
  --source NUCLIDE:DOSE a source giving DOSE uSv/h at the detector;
                        repeatable. Nuclides: )" +
           NuclideNames() + R"(
                        (also written Cs137 or 137Cs; Cf-252 is a neutron
                        source whose dose rate is neutron dose)
  --background DOSE     natural background in uSv/h (default 0.10)
  --speed X             run simulated time X times faster (default 1)
  --seed N              seed of the random counting, for reproducible runs

  -h, --help            show this text and exit
)";
}

}  // namespace qarn::emulator
