/*
 * Turns a command line into one of four runs and an exit status. RunTool parses the arguments into
 * Options, which checks them against the table of commands, and hands them to the function of that
 * command. Identification and calibration read the spectrum first, then load the setup into the
 * library's process-wide state, then call the export with a report buffer and print what it left
 * there. Problems with the input travel as exceptions up to RunTool, which prints them and returns
 * the status for bad input; the other outcomes are returned directly.
 */
#include "tools/isoscan/isoscan_tool.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "tools/emulator/nuclide_table.h"
#include "tools/isoscan/library_inputs.h"
#include "tools/isoscan/n42_convert.h"
#include "tools/isoscan/quality.h"
#include "tools/isoscan/setup_view.h"
#include "tools/isoscan/spe_file.h"

namespace isoscan_tool {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kReportCapacity = 40000;    // as the main program hands it
constexpr int32_t kCalibratedNotWritten = 2;  // CalibrateEu152Ex: the setup was not written

// A type of its own, so that RunTool can add the pointer to --help for wrong usage and leave it
// out for bad files.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An empty optional means that the option was not given; the default is chosen later by the
// command, as it differs between them. An empty spectrum likewise means that none has been seen
// yet.
struct Options {
    std::string command;
    std::optional<std::string> setup;
    std::optional<std::string> library;
    std::optional<std::string> language;
    std::optional<std::string> reportOption;
    bool writeSetup = false;
    std::string spectrum;
    std::optional<std::string> convertTo;
    std::optional<std::string> output;
    QualityGrid grid;
};

// What each command takes besides --setup.
struct Command {
    std::string_view name;
    // True when the command needs exactly one spectrum file; false when any argument that is not
    // an option is an error.
    bool spectrum;
    std::set<std::string_view> options;
};

// ParseArguments accepts an option only if it is listed here. A new one also needs a branch there,
// or it falls through to ParseQualityOption, which ignores names it does not know.
const Command kCommands[] = {
    {"identify", true, {"--library", "--language", "--option"}},
    {"calibrate-eu152", true, {"--write"}},
    {"quality", false, {"--library", "--sources", "--seeds", "--widths"}},
    {"convert", true, {"--to", "--output"}},
};

// Empty items are dropped, so "Cs-137,,Co-60," gives two names. Blanks are kept and become part of
// the name.
std::vector<std::string> CommaList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

void ParseQualityOption(const std::string& option, const std::string& value, QualityGrid& grid) {
    if (option == "--sources") {
        // The grid comes in with every source, so the list given has to replace it and not add to
        // it.
        grid.sources.clear();
        for (const std::string& source : CommaList(value)) {
            if (source == "background") {
                // The background alone is kept as an empty entry.
                grid.sources.emplace_back();
            } else if (const qarn::emulator::Nuclide* nuclide =
                           qarn::emulator::FindNuclide(source)) {
                // Stores the name from the emulator's table, not the text the user typed.
                grid.sources.push_back(nuclide->name);
            } else {
                throw UsageError("--sources takes background and the emulator's nuclides: " +
                                 qarn::emulator::NuclideNames());
            }
        }
        // Reached with a value such as "," that holds no items; an empty grid would measure
        // nothing.
        if (grid.sources.empty()) {
            throw UsageError("--sources names no source");
        }
    } else if (option == "--seeds") {
        char* end = nullptr;
        long seeds = std::strtol(value.c_str(), &end, 10);
        // Refuses text without digits, trailing characters as in "10x", and anything out of range.
        // A number too large for long comes back from strtol as the largest long and fails the
        // upper limit too, so the cast below loses nothing.
        if (end == value.c_str() || *end != '\0' || seeds < 1 || seeds > 1000) {
            throw UsageError("--seeds takes a number from 1 to 1000");
        }
        grid.seeds = static_cast<uint32_t>(seeds);
    } else if (option == "--widths") {
        if (value == "factory") {
            grid.widths = {Widths::Factory};
        } else if (value == "instrument") {
            grid.widths = {Widths::Instrument};
        } else if (value == "both") {
            grid.widths = {Widths::Factory, Widths::Instrument};
        } else {
            throw UsageError("--widths takes factory, instrument or both");
        }
    }
}

// One pass over the arguments, with options and the spectrum in any order; an option given twice
// keeps its last value, except that naming a second spectrum is an error.
Options ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    options.command = arguments[0];
    const Command* command = nullptr;
    for (const Command& known : kCommands) {
        command = known.name == options.command ? &known : command;
    }
    if (command == nullptr) {
        throw UsageError("unknown command \"" + options.command + "\"");
    }
    // Has to be set before the loop, since the quality options narrow this grid one by one.
    options.grid = QualityGrid::Full();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // --setup is left out of the table because every command but convert takes it.
        const bool known = (argument == "--setup" && options.command != "convert") ||
                           command->options.count(argument) != 0;
        // Only a double dash marks an option. An argument such as "-x" is taken for the spectrum's
        // path.
        if (argument.starts_with("--") && !known) {
            throw UsageError("unknown option " + argument + " for " + options.command);
        }
        // The one option without a value, so it must be handled before the next argument is
        // consumed below.
        if (argument == "--write") {
            options.writeSetup = true;
            continue;
        }
        if (known) {
            if (i + 1 >= arguments.size()) {
                throw UsageError(argument + " needs a value");
            }
            // Takes the next argument whatever it looks like: in "--library --setup" the text
            // "--setup" becomes the library's path.
            const std::string& value = arguments[++i];
            if (argument == "--setup") {
                options.setup = value;
            } else if (argument == "--library") {
                options.library = value;
            } else if (argument == "--language") {
                if (value != "en" && value != "de" && value != "ru") {
                    throw UsageError("--language takes en, de or ru");
                }
                options.language = value;
            } else if (argument == "--option") {
                const std::set<std::string> words = {"mdapeaks", "mda", "unsurepeaks", "peaks"};
                if (words.count(value) == 0) {
                    throw UsageError("--option takes mdapeaks, mda, unsurepeaks or peaks");
                }
                options.reportOption = value;
            } else if (argument == "--to") {
                if (value != "n42") {
                    throw UsageError("--to takes n42");
                }
                options.convertTo = value;
            } else if (argument == "--output") {
                options.output = value;
            } else {
                // Of the options in the table only --sources, --seeds and --widths are left at
                // this point.
                ParseQualityOption(argument, value, options.grid);
            }
        } else if (!command->spectrum) {
            throw UsageError(options.command + " takes no spectrum file");
        } else if (options.spectrum.empty()) {
            options.spectrum = argument;
        } else {
            throw UsageError("more than one spectrum file given");
        }
    }
    // What is required can be checked only after the loop, because the spectrum or --to may come
    // last.
    if (command->spectrum && options.spectrum.empty()) {
        throw UsageError("no spectrum file given");
    }
    if (options.command == "convert" && !options.convertTo) {
        throw UsageError("convert needs --to n42");
    }
    return options;
}

// The factory setup installed beside the tool, when there is one.
std::optional<std::string> DefaultSetup() {
    // Both calls use the error code form, so an unreadable link or an absent file means "no
    // default" and not an exception. Each command then decides whether it can do without a setup.
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    fs::path setup = self.parent_path() / "data" / "Identify.set";
    return fs::is_regular_file(setup, error) ? std::optional(setup.string()) : std::nullopt;
}

// Lines to change in the setup, by key. The map stays empty when neither option is given, and
// Identify then loads the setup as it is, without a copy.
std::map<std::string, std::string> SetupValues(const Options& options) {
    std::map<std::string, std::string> values;
    if (options.language) {
        // Both lines are written for each language, so that the setup's own choice cannot remain
        // beside the new one. German has no line here: it is both set to #FALSE#.
        const bool english = *options.language == "en";
        const bool russian = *options.language == "ru";
        values["Sprache_englisch:"] = english ? "#TRUE#" : "#FALSE#";
        values["Sprache_russisch:"] = russian ? "#TRUE#" : "#FALSE#";
    }
    if (options.reportOption) {
        values["Reportoption:"] = "\"" + *options.reportOption + "\"";
    }
    return values;
}

// The report as text for a terminal: UTF-8 with LF line ends, the temporary setup shown under
// the name the user gave.
std::string Printable(const std::u16string& report, const std::string& shownSetup,
                      const std::string& realSetup) {
    std::string text = isoscan::ToUtf8(report);
    // Equal names need no replacing, and this also keeps out the case of two empty names, where
    // find would match at every position.
    if (shownSetup != realSetup) {
        // Searching goes on behind the inserted name. Starting again at the same place would never
        // end if the user's path contained the temporary one.
        for (std::size_t at = text.find(shownSetup); at != std::string::npos;
             at = text.find(shownSetup, at + realSetup.size())) {
            text.replace(at, shownSetup.size(), realSetup);
        }
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result.push_back(text[i]);
        }
    }
    return result;
}

// Reading and rebinning are both inside the try, so an error from either gets the path in front
// and keeps its type.
SpectrumFile LoadSpectrum(const std::string& path) {
    try {
        return RebinnedForTheInstrument(ReadSpectrumFile(path));
    } catch (const SpectrumFileError& error) {
        throw SpectrumFileError(path + ": " + error.what());
    }
}

int Identify(const Options& options, std::ostream& out, std::ostream& err) {
    SpectrumFile spectrum = LoadSpectrum(options.spectrum);
    std::optional<std::string> setup = options.setup ? options.setup : DefaultSetup();
    // Declared outside the block below so that the changed copy of the setup lasts until the
    // report has been made and printed.
    std::optional<SetupView> view;
    std::string loaded;
    if (setup) {
        std::map<std::string, std::string> values = SetupValues(options);
        if (!values.empty()) {
            view.emplace(*setup, values);
            loaded = view->Path();
        } else {
            loaded = *setup;
        }
        LoadCheckedSetup(loaded, *setup);
    } else if (options.language || options.reportOption) {
        // The two options work by changing lines of a setup file, so without one there is nothing
        // to apply them to; ignoring them silently would give a report in another form than asked
        // for.
        throw UsageError("--language and --option need a setup file (--setup)");
    }
    // Comes after the setup, which names a standard library of its own; the user's choice has to
    // be the last one loaded.
    if (options.library) {
        LoadCheckedLibrary(*options.library, err);
    }
    CalibrationRecord record = CalibrationRecordOf(spectrum);
    std::u16string report(kReportCapacity, u'\0');
    RunIdentifyEx(spectrum.counts.data(), static_cast<int16_t>(spectrum.counts.size()),
                  spectrum.liveTime, spectrum.realTime, report.data(), kReportCapacity, &record);
    // The buffer is full of zeros behind the text. Cutting at the first one keeps them out of the
    // printed report.
    report.resize(std::char_traits<char16_t>::length(report.data()));
    out << Printable(report, loaded, setup.value_or(loaded));
    return kExitOk;
}

// The file that --write rewrites: the setup, or the target of the link it is.
std::string SetupToWrite(const std::string& setup) {
    std::error_code error;
    // Follows links to the real file and fails if it does not exist. The new setup is made beside
    // the file and renamed over it, so with the link's own path the link would be replaced and its
    // target left unchanged.
    const fs::path target = fs::canonical(setup, error);
    if (error) {
        throw InputError("cannot open the setup file " + setup + ": " + error.message());
    }
    // Needed because a rename asks for rights on the folder, not on the file: without this check a
    // read-only setup would be replaced all the same.
    if (!isoscan::MayWriteFile(target.string())) {
        throw InputError("the setup file " + target.string() +
                         " is read-only; --write needs a setup that may be written");
    }
    return target.string();
}

int CalibrateEu152(const Options& options, std::ostream& out, std::ostream& err) {
    SpectrumFile spectrum = LoadSpectrum(options.spectrum);
    std::optional<std::string> setup = options.setup ? options.setup : DefaultSetup();
    if (options.writeSetup && !setup) {
        throw UsageError("--write needs a setup file (--setup)");
    }
    // Checked before the calibration, so a setup that cannot be rewritten ends the run before any
    // report is printed.
    const std::string written = options.writeSetup ? SetupToWrite(*setup) : "";
    if (setup) {
        LoadCheckedSetup(*setup, *setup);
    }
    CalibrationRecord record = CalibrationRecordOf(spectrum);
    // Cleared so that a 1 found afterwards can only come from the call.
    record.status = 0;
    std::u16string report(kReportCapacity, u'\0');
    const int32_t result =
        CalibrateEu152Ex(spectrum.counts.data(), static_cast<int16_t>(spectrum.counts.size()),
                         report.data(), kReportCapacity, &record, options.writeSetup ? 1 : 0);
    report.resize(std::char_traits<char16_t>::length(report.data()));
    // Printed before the status is looked at, so a failed calibration still shows its report. No
    // setup copy is involved here, hence the two empty names.
    out << Printable(report, "", "");
    // This comes before the check of the write: whether the setup was written matters only once
    // there is a calibration.
    if (record.status != 1) {
        return kExitCalibrationFailed;
    }
    if (result == kCalibratedNotWritten) {
        err << "isoscan: the calibration could not be written into the setup file " << written
            << " (no temporary file could be made and renamed beside it)\n";
        return kExitNotWritten;
    }
    return kExitOk;
}

int Convert(const Options& options, std::ostream& out) {
    const std::string output = options.output.value_or(DefaultN42Path(options.spectrum));
    ConvertToN42(options.spectrum, output);
    // Reached only when the conversion has not thrown, so a path on the output means that the
    // document was written.
    out << output << "\n";
    return kExitOk;
}

int Quality(const Options& options, std::ostream& out, std::ostream& err) {
    std::optional<std::string> setup = options.setup ? options.setup : DefaultSetup();
    if (!setup) {
        throw UsageError("quality needs a setup file (--setup)");
    }
    QualityData data;
    data.setup = *setup;
    // The program's library when the user has chosen none.
    data.library =
        options.library.value_or((fs::path(*setup).parent_path() / "Lib" / "Roziz.lib").string());
    const QualityGoals goals;
    const QualityResult result = MeasureQuality(options.grid, data, err);
    PrintQuality(result, goals, out);
    // The table is printed in either case; the status alone tells a script whether every goal was
    // met.
    return MissedGoals(result, goals).empty() ? kExitOk : kExitGoalsMissed;
}

}  // namespace

// The limits, words and defaults here are written out by hand. A change to kCommands, to the
// checks in ParseArguments or to the exit codes has to be repeated in this text.
std::string HelpText() {
    return R"(Usage:
  isoscan identify [--setup FILE] [--library FILE] [--language en|de|ru]
                   [--option mdapeaks|mda|unsurepeaks|peaks] SPECTRUM
  isoscan calibrate-eu152 [--setup FILE] [--write] SPECTRUM
  isoscan quality [--setup FILE] [--library FILE] [--sources LIST] [--seeds N]
                  [--widths factory|instrument|both]
  isoscan convert SPECTRUM --to n42 [--output FILE]
  isoscan --help

identify         finds the peaks of the spectrum, assigns them to the nuclides of the library
                 and prints the identification report.
calibrate-eu152  calibrates the energy scale from a spectrum of a europium-152 source (the
                 lines at 344.28, 778.91 and 1408 keV) and prints the calibration report.
quality          measures the identification on spectra of the instrument emulator's detector:
                 every source at 0.3, 1 and 3 uSv/h over the natural background, at 5, 20
                 and 35 C, for 60 and 300 s, with N seeds each; with the setup's peak widths
                 and with the widths the program writes into it from the instrument. Prints
                 how often each source is reported certain and every certain nuclide that is
                 not there, and checks the goals: certain in 90 % of the 300 s and 70 % of
                 the 60 s runs at 1 uSv/h and above, no false certain nuclide in more than
                 1 % of the runs, nothing but K-40, Ra-226 and Th-232 from the background.
convert          writes a spectrum file of this system as an ANSI N42.42-2011 document
                 (instrument, energy calibration, start, live and real time, the counts) for
                 the analysis programs that read that standard, and prints its path.

Options:
  --setup FILE     identification setup ("Identify.set": detector, widths, calibration,
                   report option, language). Default: data/Identify.set beside this program.
  --library FILE   nuclide library (".lib") instead of the setup's standard library; for
                   quality, default: Lib/Roziz.lib beside the setup, the program's default.
  --language L     report language: en English, de German, ru Russian. Default: the setup's.
  --option O       what the report lists: mdapeaks (all nuclides found with their peak
                   channels, the nuclides not found with their detection limits and the peaks
                   of no nuclide), mda (the same without peak channels and unassigned peaks),
                   unsurepeaks (all nuclides found, peak channels, unassigned peaks), peaks
                   (certain nuclides only, peak channels, unassigned peaks). Default: the
                   setup's. --language and --option change a private copy of the setup for
                   this run; the setup file itself stays as it is.
  --write          write the new calibration into the setup file (its nine calibration value
                   lines) when the calibration succeeds; a link is followed to the file it
                   names, and a read-only setup is refused.
  --sources LIST   quality: comma-separated emulator nuclides (Cs-137, ...) and background.
                   Default: every nuclide of the emulator and the background alone.
  --seeds N        quality: runs of each source, dose rate, temperature and time. Default 10.
  --widths W       quality: factory (the setup's), instrument, or both (default).
  --to n42         convert: the format to write.
  --output FILE    convert: the document's path. Default: the spectrum's path with ".n42".
  --help           this text.

Spectrum files: this system's ".spe" files and ORTEC/IAEA SPE text files ($SPEC_ID:,
$DATE_MEA:, $MEAS_TIM: live and real time in seconds, $DATA: first and last channel and the
counts, $ENER_FIT: or $MCA_CAL: energy calibration). Spectra of 1000 channels or more are
brought to the instrument's 512 channels by summing adjacent channels. The file's energy
calibration is handed to the library as the channels of 1408.0 and 344.28 keV, or as the
coefficients when it has a quadratic term; a file without a calibration (none, or all zeros)
is analysed with the calibration of the setup.

The report is printed in UTF-8 with LF line ends.

Exit status: 0 done; 1 calibrate-eu152 found no calibration, or quality missed a goal;
2 wrong usage, or a spectrum, setup or library file that cannot be read, is malformed or
holds nothing the library can use, or an N42 document that cannot be written; 3
calibrate-eu152 --write calibrated, but could not write the setup.
)";
}

// Help is looked for before anything is parsed, so it wins over every error and over its place:
// even "identify --library --help" prints the text and returns success.
int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            out << HelpText();
            return kExitOk;
        }
    }
    try {
        Options options = ParseArguments(arguments);
        if (options.command == "quality") {
            return Quality(options, out, err);
        }
        if (options.command == "convert") {
            return Convert(options, out);
        }
        // ParseArguments lets only the four known commands through, so what is not identify here
        // must be calibrate-eu152. A fifth command would need its own branch above.
        return options.command == "identify" ? Identify(options, out, err)
                                             : CalibrateEu152(options, out, err);
    } catch (const UsageError& error) {
        // Must stand before the handler for std::exception, its base, or the line about --help
        // would never be printed.
        err << "isoscan: " << error.what() << "\n(isoscan --help tells more)\n";
    } catch (const SpectrumFileError& error) {
        err << "isoscan: " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "isoscan: " << error.what() << "\n";
    }
    // Every path through the try block returns, so this is reached only from the handlers and
    // gives all of them the same status.
    return kExitBadInput;
}

}  // namespace isoscan_tool
