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
#include "tools/isoscan/spe_file.h"

namespace isoscan_tool {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kReportCapacity = 40000;  // as the main program hands it
constexpr std::string_view kParameterMarker = "$IDENTIFY_PARAMETER:";

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string command;
    std::optional<std::string> setup;
    std::optional<std::string> library;
    std::optional<std::string> language;
    std::optional<std::string> reportOption;
    bool writeSetup = false;
    std::string spectrum;
};

Options ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    options.command = arguments[0];
    if (options.command != "identify" && options.command != "calibrate-eu152") {
        throw UsageError("unknown command \"" + options.command + "\"");
    }
    const bool identify = options.command == "identify";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::optional<std::string>& target) {
            if (i + 1 >= arguments.size()) {
                throw UsageError(argument + " needs a value");
            }
            target = arguments[++i];
        };
        if (argument == "--setup") {
            value(options.setup);
        } else if (identify && argument == "--library") {
            value(options.library);
        } else if (identify && argument == "--language") {
            value(options.language);
            if (*options.language != "en" && *options.language != "de" &&
                *options.language != "ru") {
                throw UsageError("--language takes en, de or ru");
            }
        } else if (identify && argument == "--option") {
            value(options.reportOption);
            const std::set<std::string> known = {"mdapeaks", "mda", "unsurepeaks", "peaks"};
            if (known.count(*options.reportOption) == 0) {
                throw UsageError("--option takes mdapeaks, mda, unsurepeaks or peaks");
            }
        } else if (!identify && argument == "--write") {
            options.writeSetup = true;
        } else if (argument.starts_with("--")) {
            throw UsageError("unknown option " + argument + " for " + options.command);
        } else if (options.spectrum.empty()) {
            options.spectrum = argument;
        } else {
            throw UsageError("more than one spectrum file given");
        }
    }
    if (options.spectrum.empty()) {
        throw UsageError("no spectrum file given");
    }
    return options;
}

std::u16string Utf16(const std::string& text) {
    return isoscan::FromUtf8(text);
}

// The factory setup installed beside the tool, when there is one.
std::optional<std::string> DefaultSetup() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    fs::path setup = self.parent_path() / "data" / "Identify.set";
    return fs::is_regular_file(setup, error) ? std::optional(setup.string()) : std::nullopt;
}

// The setup with some value lines replaced, for one run: a private folder that shows the
// setup's own folder (so the library finds its data pool and libraries as beside the original)
// with a changed copy of the setup. The user's files are never touched.
class SetupView {
  public:
    SetupView(const std::string& setup, const std::map<std::string, std::string>& values) {
        std::ifstream in(setup, std::ios::binary);
        if (!in) {
            throw UsageError("cannot open the setup file " + setup);
        }
        std::string pattern = (fs::temp_directory_path() / "isoscan-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw UsageError("cannot create a temporary folder");
        }
        folder_ = pattern;
        try {
            Fill(setup, in, values);
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
            throw;
        }
    }
    SetupView(const SetupView&) = delete;
    SetupView& operator=(const SetupView&) = delete;
    ~SetupView() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const std::string& Path() const { return path_; }

  private:
    void Fill(const std::string& setup, std::istream& in,
              const std::map<std::string, std::string>& values) {
        const fs::path original = fs::absolute(setup);
        for (const fs::directory_entry& entry : fs::directory_iterator(
                 original.parent_path(), fs::directory_options::skip_permission_denied)) {
            if (entry.path().filename() != original.filename()) {
                std::error_code ignored;
                fs::create_symlink(entry.path(), folder_ / entry.path().filename(), ignored);
            }
        }
        path_ = (folder_ / original.filename()).string();
        std::ofstream out(path_, std::ios::binary);
        out << Changed(in, values);
        if (!out.flush()) {
            throw UsageError("cannot write a temporary setup file");
        }
    }

    static std::string Changed(std::istream& in, const std::map<std::string, std::string>& values) {
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.ends_with('\r')) {
                line.pop_back();
            }
            lines.push_back(line);
        }
        std::map<std::string, std::string> missing = values;
        std::optional<std::size_t> marker;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!marker) {
                if (lines[i] == kParameterMarker) {
                    marker = i;
                    ++i;  // the title line
                }
                continue;
            }
            if (lines[i].starts_with('$')) {
                break;
            }
            if (auto found = missing.find(lines[i]);
                found != missing.end() && i + 1 < lines.size()) {
                lines[++i] = found->second;
                missing.erase(found);
            }
        }
        std::vector<std::string> added;
        for (const auto& [key, value] : missing) {
            added.push_back(key);
            added.push_back(value);
        }
        if (!marker) {
            lines.emplace_back(kParameterMarker);
            lines.emplace_back("\"output\"");
            lines.insert(lines.end(), added.begin(), added.end());
        } else {
            std::size_t after = std::min(*marker + 2, lines.size());
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), added.begin(),
                         added.end());
        }
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\r\n";
        }
        return text;
    }

    fs::path folder_;
    std::string path_;
};

std::map<std::string, std::string> SetupValues(const Options& options) {
    std::map<std::string, std::string> values;
    if (options.language) {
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

void LoadSetupOrThrow(const std::string& path) {
    if (LoadSetup(Utf16(path).c_str()) != 0) {
        throw UsageError("cannot open the setup file " + path);
    }
}

// The report as text for a terminal: UTF-8 with LF line ends, the temporary setup shown under
// the name the user gave.
std::string Printable(const std::u16string& report, const std::string& shownSetup,
                      const std::string& realSetup) {
    std::string text = isoscan::ToUtf8(report);
    if (shownSetup != realSetup) {
        for (std::size_t at = text.find(shownSetup); at != std::string::npos;
             at = text.find(shownSetup, at + realSetup.size())) {
            text.replace(at, shownSetup.size(), realSetup);
        }
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result.push_back(text[i]);
        }
    }
    return result;
}

SpectrumFile LoadSpectrum(const std::string& path) {
    try {
        return RebinnedForTheInstrument(ReadSpectrumFile(path));
    } catch (const SpectrumFileError& error) {
        throw SpectrumFileError(path + ": " + error.what());
    }
}

int Identify(const Options& options, std::ostream& out) {
    SpectrumFile spectrum = LoadSpectrum(options.spectrum);
    std::optional<std::string> setup = options.setup ? options.setup : DefaultSetup();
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
        LoadSetupOrThrow(loaded);
    } else if (options.language || options.reportOption) {
        throw UsageError("--language and --option need a setup file (--setup)");
    }
    if (options.library) {
        int32_t result = LoadNuclideLibrary(Utf16(*options.library).c_str());
        if (result != 0) {
            throw UsageError("cannot load the nuclide library " + *options.library +
                             (result == 2 ? " (bad format)" : " (cannot open)"));
        }
    }
    CalibrationRecord record = CalibrationRecordOf(spectrum);
    std::u16string report(kReportCapacity, u'\0');
    RunIdentifyEx(spectrum.counts.data(), static_cast<int16_t>(spectrum.counts.size()),
                  spectrum.liveTime, spectrum.realTime, report.data(), kReportCapacity, &record);
    report.resize(std::char_traits<char16_t>::length(report.data()));
    out << Printable(report, loaded, setup.value_or(loaded));
    return kExitOk;
}

int CalibrateEu152(const Options& options, std::ostream& out) {
    SpectrumFile spectrum = LoadSpectrum(options.spectrum);
    std::optional<std::string> setup = options.setup ? options.setup : DefaultSetup();
    if (setup) {
        LoadSetupOrThrow(*setup);
    }
    CalibrationRecord record = CalibrationRecordOf(spectrum);
    record.status = 0;
    std::u16string report(kReportCapacity, u'\0');
    CalibrateEu152Ex(spectrum.counts.data(), static_cast<int16_t>(spectrum.counts.size()),
                     report.data(), kReportCapacity, &record, options.writeSetup ? 1 : 0);
    report.resize(std::char_traits<char16_t>::length(report.data()));
    out << Printable(report, "", "");
    return record.status == 1 ? kExitOk : kExitCalibrationFailed;
}

}  // namespace

std::string HelpText() {
    return R"(Usage:
  isoscan identify [--setup FILE] [--library FILE] [--language en|de|ru]
                   [--option mdapeaks|mda|unsurepeaks|peaks] SPECTRUM
  isoscan calibrate-eu152 [--setup FILE] [--write] SPECTRUM
  isoscan --help

identify         finds the peaks of the spectrum, assigns them to the nuclides of the library
                 and prints the identification report.
calibrate-eu152  calibrates the energy scale from a spectrum of a europium-152 source (the
                 lines at 344.28, 778.91 and 1408 keV) and prints the calibration report.

Options:
  --setup FILE     identification setup ("Identify.set": detector, widths, calibration,
                   report option, language). Default: data/Identify.set beside this program.
  --library FILE   nuclide library (".lib") instead of the setup's standard library.
  --language L     report language: en English, de German, ru Russian. Default: the setup's.
  --option O       what the report lists: mdapeaks (all nuclides found with their peak
                   channels, the nuclides not found with their detection limits and the peaks
                   of no nuclide), mda (the same without peak channels and unassigned peaks),
                   unsurepeaks (all nuclides found, peak channels, unassigned peaks), peaks
                   (certain nuclides only, peak channels, unassigned peaks). Default: the
                   setup's. --language and --option change a private copy of the setup for
                   this run; the setup file itself stays as it is.
  --write          write the new calibration into the setup file (its nine calibration value
                   lines) when the calibration succeeds.
  --help           this text.

Spectrum files: this system's ".spe" files and ORTEC/IAEA SPE text files ($SPEC_ID:,
$DATE_MEA:, $MEAS_TIM: live and real time in seconds, $DATA: first and last channel and the
counts, $ENER_FIT: or $MCA_CAL: energy calibration). Spectra of 1000 channels or more are
brought to the instrument's 512 channels by summing adjacent channels. The file's energy
calibration is handed to the library as the channels of 1408.0 and 344.28 keV, or as the
coefficients when it has a quadratic term; a file without a calibration (none, or all zeros)
is analysed with the calibration of the setup.

The report is printed in UTF-8 with LF line ends.

Exit status: 0 done; 1 calibrate-eu152 found no calibration; 2 wrong usage, or a spectrum,
setup or library file that cannot be read or is malformed.
)";
}

int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            out << HelpText();
            return kExitOk;
        }
    }
    try {
        Options options = ParseArguments(arguments);
        return options.command == "identify" ? Identify(options, out)
                                             : CalibrateEu152(options, out);
    } catch (const UsageError& error) {
        err << "isoscan: " << error.what() << "\n(isoscan --help tells more)\n";
    } catch (const SpectrumFileError& error) {
        err << "isoscan: " << error.what() << "\n";
    } catch (const std::exception& error) {
        err << "isoscan: " << error.what() << "\n";
    }
    return kExitBadInput;
}

}  // namespace isoscan_tool
