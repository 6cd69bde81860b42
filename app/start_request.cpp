/*
 * Turns the program's arguments into settings and a start request, in two passes. SplitArguments
 * first sorts the raw arguments into groups for Qt, the Bluetooth link and the program;
 * ParseCommandLine then reads the program group. The words that are not options are joined and
 * searched by StartRequestFromText, which also accepts UTF-16 text. Errors are reported in
 * CommandLine::error instead of being thrown or printed, so the caller decides what to do about
 * them.
 */
#include "app/start_request.h"

#include <charconv>
#include <vector>

#include "ui/frame/frame_screens.h"

namespace qarn::app {

namespace {

// One search serves both character widths. The keywords are plain ASCII, so widening them one
// character at a time gives the right UTF-16 text.
template <typename Char>
int StartRequestFrom(std::basic_string_view<Char> text) {
    const auto contains = [text](const char* word) {
        std::basic_string<Char> wide;
        for (const char* c = word; *c != '\0'; ++c) {
            wide.push_back(static_cast<Char>(*c));
        }
        return text.find(wide) != std::basic_string_view<Char>::npos;
    };
    int request = state::kStartNone;
    if (contains("measure")) {
        request = state::kStartMeasure;
    }
    // Separate ifs, not an else chain, let a later test overwrite an earlier one: "identify
    // spectrum" sets spectrum here and identify next. Position in the text plays no part.
    if (contains("spectrum")) {
        request = state::kStartSpectrum;
    }
    if (contains("identify")) {
        request = state::kStartIdentify;
    }
    return request;
}

// The whole text must be one number from 1 to kMaxZoom. For "2x" the conversion succeeds but stops
// at the x, so the end pointer check refuses it; "17" fails the range, and a number too large for
// int fails with an error code.
std::optional<int> ParseZoom(std::string_view text) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 1 ||
        value > kMaxZoom) {
        return std::nullopt;
    }
    return value;
}

// Qt's command-line options, and whether each takes the next argument as its value.
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"display", true},         {"geometry", true},
    {"title", true},           {"name", true},
    {"visual", true},          {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"testability", false},
};

const ToolkitOption* FindToolkitOption(std::string_view arg) {
    // A lone "-" is an ordinary word and "--" ends the options, so neither can name a toolkit
    // option.
    if (!arg.starts_with("-") || arg == "-" || arg == "--") {
        return nullptr;
    }
    // Two dashes are tested first, since "--style" also starts with one; both spellings must come
    // down to the bare "style" held in the table.
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    for (const ToolkitOption& option : kToolkitOptions) {
        if (arg == option.name) {
            return &option;
        }
    }
    // "-qmljsdebugger=port:1234" carries its value after "=".
    static constexpr ToolkitOption kDebugger{"qmljsdebugger", false};
    // The static entry lets a pointer be returned just as for the table. It takes no further
    // argument, so the one after it is left alone.
    return arg.starts_with("qmljsdebugger=") ? &kDebugger : nullptr;
}

}  // namespace

int StartRequestFromText(std::string_view text) {
    return StartRequestFrom(text);
}

int StartRequestFromText(std::u16string_view text) {
    return StartRequestFrom(text);
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::string words;
    bool optionsEnded = false;
    // Only the first error is kept. Parsing goes on after it, so the other fields may still be
    // filled in when error is set.
    const auto fail = [&line](std::string message) {
        if (line.error.empty()) {
            line.error = std::move(message);
        }
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            // Words are joined with single spaces, so a keyword split over two arguments, such as
            // "ident" and "ify", is not found.
            words += words.empty() ? "" : " ";
            words += arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" separates, so a value may hold more of them. Without one, substr(0,
        // npos) takes the whole argument as the name.
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        }
        // Prefers the text after "=", even when empty, and otherwise consumes the next argument.
        // Advancing i keeps that argument out of the start request: in "--data-dir measure" the
        // word is a folder. With neither, it records the error and returns nothing, so callers
        // just skip the option.
        const auto takeValue = [&]() -> std::optional<std::string_view> {
            if (value) {
                return value;
            }
            if (i + 1 < argc) {
                return std::string_view(argv[++i]);
            }
            fail("option " + std::string(name) + " needs a value");
            return std::nullopt;
        };
        // The flags match only without a value, so "--help=yes" falls through to the unknown
        // option error.
        if ((name == "--help" || name == "-h") && !value) {
            line.help = true;
        } else if (name == "--version" && !value) {
            line.version = true;
        } else if (name == "--data-dir") {
            if (const auto dir = takeValue()) {
                // Reached by "--data-dir=", where a value is present but empty.
                if (dir->empty()) {
                    fail("option --data-dir needs a folder");
                } else {
                    line.dataDir = std::filesystem::path(*dir);
                }
            }
        } else if (name == "--zoom") {
            if (const auto zoom = takeValue()) {
                line.zoom = ParseZoom(*zoom);
                if (!line.zoom) {
                    fail("option --zoom needs a whole number from 1 to " +
                         std::to_string(kMaxZoom) + ", not '" + std::string(*zoom) + "'");
                }
            }
        } else {
            fail("unknown option '" + std::string(arg) + "'");
        }
    }
    // The search waits until all words are collected, because precedence holds across the whole
    // line and not per argument.
    line.startRequest = StartRequestFromText(std::string_view(words));
    return line;
}

ArgumentGroups SplitArguments(int argc, const char* const* argv) {
    ArgumentGroups groups;
    // With argc 0 there is no argv[0] to read, yet both groups need a name in first place.
    const char* name = argc > 0 ? argv[0] : "QarnIdentify";
    groups.program.push_back(name);
    groups.toolkit.push_back(name);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded) {
            groups.program.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            // The "--" is passed on because ParseCommandLine needs it to treat what follows as
            // words too.
            groups.program.push_back(argv[i]);
        } else if (arg.starts_with("--bluetooth=") || arg.starts_with("--emulator-instruments=")) {
            // Only the "=" form is recognised here; "--bluetooth emulator" as two arguments stays
            // in the program group.
            groups.bluetooth.push_back(argv[i]);
        } else if (const ToolkitOption* option = FindToolkitOption(arg)) {
            groups.toolkit.push_back(argv[i]);
            // The value moves with its option; left behind, the "offscreen" of "-platform
            // offscreen" would join the start request's words. If the option is last, it goes
            // alone.
            if (option->takesValue && i + 1 < argc) {
                groups.toolkit.push_back(argv[++i]);
            }
        } else {
            // Everything not recognised stays in order, so "--zoom" and its "2" remain neighbours
            // and ParseCommandLine reports any unknown option.
            groups.program.push_back(argv[i]);
        }
    }
    return groups;
}

std::string HelpText(std::string_view programName) {
    std::string text = "Usage: ";
    text += programName;
    text +=
        " [OPTION]... [measure|spectrum|identify]\n"
        "Companion program of the pocket radiation detector.\n"
        "\n"
        "  measure           go to the dose-rate measurement once connected\n"
        "  spectrum          start a spectrum accumulation once connected\n"
        "  identify          start an identification once connected\n"
        "\n"
        "      --data-dir DIR  keep settings, spectra and libraries in DIR\n"
        "      --zoom N        draw the screen N times its size (1 to 16)\n"
        "      --bluetooth=bluez|emulator\n"
        "                      the Bluetooth stack (default: bluez, or emulator when\n"
        "                      instruments of the emulator are named)\n"
        "      --emulator-instruments=NAME=PTY[;NAME=PTY...]\n"
        "                      instruments served by the instrument emulator\n"
        "  -h, --help          show this help and exit\n"
        "      --version       show the version and exit\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n"
        "The environment variables QARN_BLUETOOTH and QARN_EMULATOR_INSTRUMENTS\n"
        "set the Bluetooth options too.\n";
    return text;
}

std::string VersionText() {
    return "QarnIdentify " + frame::ProgramVersion() + "\n";
}

}  // namespace qarn::app
