/*
 * Measures how reliably the library identifies emulated sources, over a grid of peak widths,
 * sources, dose rates, temperatures, measuring times and seeds. MeasureQuality loads the setup and
 * library for each kind of widths, runs CertainNuclides on every emulated spectrum and counts hits
 * and false names. MissedGoals compares those counts with the goals, and PrintQuality prints the
 * tables and ends with its sentences. An empty source name stands for the background throughout,
 * stored under the single dose rate 0.0.
 */
#include "tools/isoscan/quality.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "tools/emulator/nuclide_table.h"
#include "tools/isoscan/instrument_widths.h"
#include "tools/isoscan/library_inputs.h"
#include "tools/isoscan/setup_view.h"

namespace isoscan_tool {
namespace {

// Size of the report buffer in UTF-16 units, handed to the library along with the buffer.
constexpr int32_t kCapacity = 40000;
constexpr uint32_t kCertainOnly = 0x10;  // run flag: the identified nuclides, certain ones only

// The ground's K-40, uranium and thorium series are in every spectrum.
const std::set<std::string> kNatural = {"K40", "Ra226", "Th232"};

std::string WithoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

const char* NameOf(Widths widths) {
    return widths == Widths::Factory ? "factory widths" : "instrument widths";
}

// False for a name missing from the emulator's table as well as for a nuclide without lines. Such
// sources have no share to reach: MissedGoals skips them and PrintQuality shows "n/a".
bool HasGammaLines(const std::string& source) {
    const qarn::emulator::Nuclide* nuclide = qarn::emulator::FindNuclide(source);
    return nuclide != nullptr && !nuclide->lines.empty();
}

std::string SourceLabel(const std::string& source) {
    return source.empty() ? "background" : source;
}

}  // namespace

// The table's nuclides in their order, then the empty name, so the background becomes the last row
// of the printed tables.
QualityGrid QualityGrid::Full() {
    QualityGrid grid;
    for (const qarn::emulator::Nuclide& nuclide : qarn::emulator::NuclideTable()) {
        grid.sources.push_back(nuclide.name);
    }
    grid.sources.emplace_back();
    return grid;
}

// The emulator writes "Cs-137" where the library reports "Cs137"; names have to pass through here
// before they are compared with a report.
std::string LibraryName(const std::string& emulatorName) {
    std::string name = emulatorName;
    std::erase(name, '-');
    return name;
}

// Gets the names by parsing the text report, so it depends on the English heading and on the CR LF
// line ends, of which getline leaves the CR. Without the heading the first loop reads to the end
// and the result is an empty set.
std::set<std::string> CertainNuclides(const EmulatedSpectrum& spectrum) {
    std::u16string report(kCapacity, u'\0');
    // A copy, because the library takes a pointer to a record that is not const while the spectrum
    // is const.
    CalibrationRecord record = spectrum.calibration;
    RunIdentifyFlag(spectrum.counts.data(), static_cast<int16_t>(spectrum.counts.size()),
                    spectrum.liveTime, spectrum.liveTime, report.data(), kCapacity, kCertainOnly,
                    &record);
    // The buffer was filled with zeros, so the report ends at the first one; the unused rest is
    // cut off before the conversion to UTF-8.
    report.resize(std::char_traits<char16_t>::length(report.data()));
    std::istringstream lines(isoscan::ToUtf8(report));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line) && line != "*** identified nuclides ***\r") {
    }
    std::getline(lines, line);  // the empty line after the heading
    // Two lines a nuclide: its name and activity, then its lines and peaks.
    while (std::getline(lines, line) && line != "\r") {
        // The name is what stands before the first comma: "Cs137, ..." gives "Cs137". Spaces are
        // removed so that it equals the form made by LibraryName.
        names.insert(WithoutSpaces(line.substr(0, line.find(','))));
        std::getline(lines, line);
    }
    return names;
}

// Setup and library are loaded once for each kind of widths and stay in force for the runs below
// it, so nothing inside the source loop may load another.
QualityResult MeasureQuality(const QualityGrid& grid, const QualityData& data,
                             std::ostream& warnings) {
    QualityResult result;
    result.grid = grid;
    for (Widths widths : grid.widths) {
        // Declared outside the `if` so that the view still exists when LoadCheckedSetup opens its
        // path. Messages name the user's setup in either case.
        std::optional<SetupView> view;
        if (widths == Widths::Instrument) {
            view.emplace(data.setup, InstrumentWidths());
        }
        LoadCheckedSetup(view ? view->Path() : data.setup, data.setup);
        LoadCheckedLibrary(data.library, warnings);
        for (const std::string& source : grid.sources) {
            // Names that may be certain without counting as false: the natural ones and the source
            // itself.
            std::set<std::string> there = kNatural;
            if (!source.empty()) {
                there.insert(LibraryName(source));
            }
            // The background has no dose rate to vary, so it runs once with 0.0. PrintQuality
            // looks its cell up under exactly this key.
            const std::vector<double> rates =
                source.empty() ? std::vector<double>{0.0} : grid.doseRates;
            for (double rate : rates) {
                for (double temperature : grid.temperatures) {
                    EmulatedMeasurement measurement;
                    if (!source.empty()) {
                        measurement.sources = {{source, rate}};
                    }
                    measurement.temperature = temperature;
                    // The expected spectrum depends on neither time nor seed, so it is computed
                    // once and Count draws the individual spectra from it.
                    const ExpectedSpectrum expected = Expect(measurement);
                    for (double seconds : grid.seconds) {
                        // Temperature is not part of the key: with 3 temperatures and 10 seeds a
                        // cell collects 30 runs.
                        QualityCell& cell = result.cells[widths][source][seconds][rate];
                        for (uint32_t seed = 1; seed <= grid.seeds; ++seed) {
                            const std::set<std::string> certain =
                                CertainNuclides(Count(expected, seconds, seed));
                            ++cell.runs;
                            ++result.runs;
                            if (!source.empty() && certain.count(LibraryName(source)) != 0) {
                                ++cell.certain;
                            }
                            // A run with two false names counts once in falseRuns and
                            // runsWithFalse, but adds one to each name in falseCertain.
                            bool anyFalse = false;
                            for (const std::string& name : certain) {
                                if (there.count(name) == 0) {
                                    ++result.falseCertain[name][{widths, source, seconds}];
                                    anyFalse = true;
                                }
                            }
                            if (anyFalse) {
                                ++cell.falseRuns;
                                ++result.runsWithFalse;
                            }
                        }
                    }
                }
            }
        }
    }
    return result;
}

// A source with its own table uses that alone: a time missing there means no goal, even if the
// general table has one.
std::optional<double> QualityGoals::CertainShare(const std::string& source, double seconds) const {
    auto own = certainShareOf.find(source);
    const std::map<double, double>& shares =
        own != certainShareOf.end() ? own->second : certainShare;
    auto share = shares.find(seconds);
    return share != shares.end() ? std::optional(share->second) : std::nullopt;
}

std::vector<std::string> MissedGoals(const QualityResult& result, const QualityGoals& goals) {
    std::vector<std::string> missed;
    auto percent = [](double share) { return isoscan::FormatC("%.0f %%", 100.0 * share); };
    for (const auto& [widths, sources] : result.cells) {
        // Includes the background and the rates below 1 uSv/h, since a false nuclide counts
        // against all runs with these widths.
        int32_t runsOfWidths = 0;
        for (const auto& [source, times] : sources) {
            for (const auto& [seconds, rates] : times) {
                QualityCell sum;
                for (const auto& [rate, cell] : rates) {
                    runsOfWidths += cell.runs;
                    // Cells from 1 uSv/h upwards are pooled into one share, so a weak rate can be
                    // made up for by a stronger one. The background's 0.0 stays out.
                    if (rate >= 1.0) {
                        sum.runs += cell.runs;
                        sum.certain += cell.certain;
                    }
                    if (source.empty() && cell.falseRuns > 0) {
                        missed.push_back(isoscan::FormatC(
                            "%s, %.0f s: the background alone gives a certain nuclide that is "
                            "not natural in %d of %d runs",
                            NameOf(widths), seconds, cell.falseRuns, cell.runs));
                    }
                }
                const std::optional<double> goal = goals.CertainShare(source, seconds);
                if (source.empty() || !HasGammaLines(source) || !goal || sum.runs == 0) {
                    continue;
                }
                // For example, 27 certain runs of 30 give 0.9, which misses a goal of 0.95. The
                // unrounded shares are compared; only the text rounds to whole percent.
                const double share = static_cast<double>(sum.certain) / sum.runs;
                if (share < *goal) {
                    missed.push_back(isoscan::FormatC(
                        "%s, %s, %.0f s: certain in %s of the runs at 1 uSv/h and above "
                        "(goal %s)",
                        NameOf(widths), source.c_str(), seconds, percent(share).c_str(),
                        percent(*goal).c_str()));
                }
            }
        }
        for (const auto& [name, occasions] : result.falseCertain) {
            int32_t count = 0;
            for (const auto& [occasion, times] : occasions) {
                // falseCertain mixes both kinds of widths, so only the occasions of the current
                // kind are added up.
                count += occasion.widths == widths ? times : 0;
            }
            // Reaching the limit is allowed: with a falseShare of 0.01 and 2000 runs, 20 false
            // results pass and 21 do not.
            if (runsOfWidths > 0 && count > goals.falseShare * runsOfWidths) {
                missed.push_back(isoscan::FormatC(
                    "%s: %s falsely certain in %d of %d runs (goal at most %s)", NameOf(widths),
                    name.c_str(), count, runsOfWidths, percent(goals.falseShare).c_str()));
            }
        }
    }
    return missed;
}

void PrintQuality(const QualityResult& result, const QualityGoals& goals, std::ostream& out) {
    const QualityGrid& grid = result.grid;
    constexpr int kColumn = 7;
    // One time's group of columns, 7 characters for each dose rate plus the 2 spaces printed after
    // them; 5 rates make 37. The headings line up only while these widths agree.
    const int block = kColumn * static_cast<int>(grid.doseRates.size()) + 2;
    auto share = [](int32_t part, int32_t whole) {
        return isoscan::FormatC("%.0f%%", 100.0 * part / whole);
    };
    out << "Identification quality on emulated spectra: " << result.runs << " runs, "
        << grid.temperatures.size() << " temperatures x " << grid.seeds << " seeds a cell\n";
    for (const auto& [widths, sources] : result.cells) {
        out << "\n"
            << NameOf(widths)
            << ": share of the runs in which the source is certain (background: in which a "
               "nuclide that is not natural is)\n"
            << std::left << std::setw(12) << "";
        for (double seconds : grid.seconds) {
            out << std::right << std::setw(block) << isoscan::FormatC("%.0f s  ", seconds);
        }
        out << "\n" << std::left << std::setw(12) << "uSv/h" << std::right;
        for (std::size_t t = 0; t < grid.seconds.size(); ++t) {
            for (double rate : grid.doseRates) {
                out << std::setw(kColumn) << isoscan::FormatC("%.1f", rate);
            }
            out << "  ";
        }
        out << "\n";
        for (const std::string& source : grid.sources) {
            auto found = sources.find(source);
            if (found == sources.end()) {
                continue;
            }
            out << std::left << std::setw(12) << SourceLabel(source) << std::right;
            for (double seconds : grid.seconds) {
                // at() throws if the cell is missing, so the grid in the result must be the one
                // that was measured, as MeasureQuality stores it.
                const auto& rates = found->second.at(seconds);
                for (double rate : grid.doseRates) {
                    std::string text;
                    if (source.empty()) {
                        const QualityCell& cell = rates.at(0.0);
                        // The background has one figure for each time, so it goes into the first
                        // rate column and the others stay blank to keep the alignment.
                        text =
                            rate == grid.doseRates.front() ? share(cell.falseRuns, cell.runs) : "";
                    } else if (!HasGammaLines(source)) {
                        text = "n/a";
                    } else {
                        const QualityCell& cell = rates.at(rate);
                        text = share(cell.certain, cell.runs);
                    }
                    out << std::setw(kColumn) << text;
                }
                out << "  ";
            }
            out << "\n";
        }
    }
    out << "\nCertain nuclides that are not there:" << (result.falseCertain.empty() ? " none" : "")
        << "\n";
    for (const auto& [name, occasions] : result.falseCertain) {
        // Summed over both kinds of widths here, unlike the count in MissedGoals; the list after
        // it tells the occasions apart.
        int32_t count = 0;
        std::string where;
        for (const auto& [occasion, times] : occasions) {
            count += times;
            where += (where.empty() ? "" : ", ") + SourceLabel(occasion.source) +
                     isoscan::FormatC(" %.0f s ", occasion.seconds) +
                     (occasion.widths == Widths::Instrument ? "instrument" : "factory") +
                     isoscan::FormatC(" x%d", times);
        }
        out << "  " << std::left << std::setw(6) << name << std::right << " in " << count
            << " runs: " << where << "\n";
    }
    out << "Runs with a certain nuclide that is not there: " << result.runsWithFalse << " of "
        << result.runs << "\n\nGoals: certain in";
    for (const auto& [seconds, minimum] : goals.certainShare) {
        out << isoscan::FormatC(" %.0f %% of the %.0f s runs,", 100.0 * minimum, seconds);
    }
    out << " at 1 uSv/h and above; no false certain nuclide in more than "
        << isoscan::FormatC("%.0f %%", 100.0 * goals.falseShare)
        << " of the runs; nothing but natural nuclides from the background.\n";
    const std::vector<std::string> missed = MissedGoals(result, goals);
    out << (missed.empty() ? "All goals met.\n" : "Missed:\n");
    for (const std::string& sentence : missed) {
        out << "  " << sentence << "\n";
    }
}

}  // namespace isoscan_tool
