/*
 * Turns a finished identification into report text, with a ReportSelection deciding which sections
 * appear. WriteReportBody builds one BodyWriter and calls Write, which walks the nuclides in
 * id_.order, prints the found ones and gathers remark bits and activity sums on the way. Remarks
 * and relation table follow that walk because they need its totals. Nuclides count from 0 in the
 * identification and from 1 in the library, hence the repeated index + 1. Settings, calibration
 * and peak arrays come from Module(), so they must still be those of the identified run.
 */
#include "isoscan/report_body.h"

#include <cmath>
#include <cstring>
#include <string>

#include "isoscan/calibration.h"
#include "isoscan/nuclides.h"
#include "isoscan/report.h"
#include "isoscan/run.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

constexpr double kNucleonMass = 1.673e-27;  // kg
// A bar and 15 blanks, as wide as a filled cell and as one piece of the ruled line, so that the
// columns stay aligned.
constexpr std::u16string_view kEmptyColumn = u"|               ";

// A piece of report text with numbers in it; the format is UTF-8 ("±").
void AppendFormatted(const std::string& formatted) {
    AppendText(FromUtf8(formatted));
}

// The number counts from 1. strnlen stops at the end of the array, so a name that fills it without
// a zero is still read within bounds.
std::u16string NameOf(int32_t number) {
    const Nuclide& nuclide = NuclideAt(number);
    return FromAnsi(std::string_view(nuclide.name, ::strnlen(nuclide.name, sizeof nuclide.name)));
}

struct Amounts {
    double activity;
    double uncertainty;
};

// Good for one Write, since the remark bits and sums are never reset. Identification and selection
// are held by reference and must outlive the writer.
class BodyWriter {
  public:
    BodyWriter(const Identification& identification, const ReportSelection& selection)
        : id_(identification), selection_(selection), settings_(Module().settings) {}

    void Write();

  private:
    Amounts ShownAmounts(int32_t index) const {
        const NuclideResult& nuclide = id_.nuclides[index];
        return {ShownAmount(nuclide.activity, index + 1),
                ShownAmount(nuclide.uncertainty, index + 1)};
    }
    bool Listed(const NuclideResult& nuclide) const {
        return selection_.nuclides &&
               (selection_.listAllFound || ClassOf(nuclide.score) == ScoreClass::Certain);
    }
    void WriteNuclide(int32_t index);
    void WriteRemarks();
    void WriteActivityRelation();
    void WriteNotFound();
    void WriteUnassignedPeaks();

    const Identification& id_;
    const ReportSelection& selection_;
    const Settings& settings_;
    // Union of the reason bits of the uncertain nuclides printed; WriteRemarks explains just
    // these.
    uint32_t reasons_ = 0;
    double certainSum_ = 0;
    // Certain and uncertain nuclides together; totalSum_ adds the very uncertain ones. Both stay 0
    // unless listAllFound is set, which WriteActivityRelation relies on.
    double uncertainSum_ = 0;
    double totalSum_ = 0;
};

void BodyWriter::WriteNuclide(int32_t index) {
    const NuclideResult& nuclide = id_.nuclides[index];
    const Nuclide& library = NuclideAt(index + 1);
    AppendText(NameOf(index + 1));
    AppendText(u", ");
    if (library.halfLife > 0.0f) {
        Amounts shown = ShownAmounts(index);
        AppendFormatted(FormatC("%.2e ±%.1e", shown.activity, shown.uncertainty));
        AppendNumbered(settings_.becquerel ? 1050 : 1051);
        AppendNumbered(settings_.sourceDistance == 0.0f ? 1053 : 1054);
    }
    AppendFormatted(
        FormatC("\r\n%2d/%2d", nuclide.foundLines, static_cast<int32_t>(nuclide.lines.size())));
    AppendNumbered(1022);
    if (selection_.peakChannels) {
        AppendText(u" (");
        for (const LineResult& line : nuclide.lines) {
            // Lines with activity 0 are left out. The separator after the last channel is stripped
            // below, so "300, " ends as "300".
            if (line.activity != 0.0) {
                AppendFormatted(FormatC("%d, ", line.peakChannel));
            }
        }
        StripSuffix(u", ");
        AppendText(u")");
    }
    if (ClassOf(nuclide.score) != ScoreClass::Certain) {
        AppendText(u",");
        AppendNumbered(ClassOf(nuclide.score) == ScoreClass::VeryUncertain ? 1023 : 1024);
        constexpr std::u16string_view kRemarks[] = {u"1),", u"2),", u"3),", u"4),", u"5),"};
        // Bit r stands for mark r + 1: reasons 0b101 append "1),3),", and stripping the last comma
        // leaves "1),3)".
        for (std::size_t r = 0; r < std::size(kRemarks); ++r) {
            if ((nuclide.reasons & (1u << r)) != 0) {
                AppendText(kRemarks[r]);
            }
        }
        StripSuffix(u",");
        reasons_ |= nuclide.reasons;
    }
    AppendText(u"\r\n");
}

void BodyWriter::WriteRemarks() {
    if (id_.enrichment && id_.enrichment->percent > 0.0) {
        AppendNumbered(1025);
        AppendFormatted(
            FormatC("%3.2f±%3.2f%%\r\n", id_.enrichment->percent, id_.enrichment->uncertainty));
    }
    if (reasons_ == 0) {
        return;
    }
    AppendText(u"\r\n");
    // The texts must lie in the order of the marks: bit 0 is mark 1) with text 1026, bit 4 is mark
    // 5) with text 1030.
    for (int32_t r = 0; r < 5; ++r) {
        if ((reasons_ & (1u << r)) != 0) {
            AppendNumbered(1026 + r);
        }
    }
}

void BodyWriter::WriteActivityRelation() {
    auto percent = [](double part, double whole) { return 100.0 * part / whole; };
    // One column will do when the summed nuclides are all certain or no total was gathered. Exact
    // comparison works because both sums then come from the same additions in the same order. The
    // loop lists uncertain nuclides as well, so a share can exceed 100: 5000 against a certain sum
    // of 2000 gives 250 %.
    if (certainSum_ != 0.0 && (certainSum_ == totalSum_ || totalSum_ == 0.0)) {
        AppendNumbered(1056);
        for (int32_t index : id_.order) {
            if (id_.Found(index)) {
                AppendText(NameOf(index + 1));
                AppendText(u" ");
                AppendFormatted(
                    FormatC("%9.3f %%\r\n", percent(ShownAmounts(index).activity, certainSum_)));
            }
        }
        AppendText(u"\r\n\r\n");
        return;
    }
    if (certainSum_ == 0.0 && totalSum_ == 0.0) {
        return;
    }
    AppendNumbered(1056);
    AppendNumbered(1057);
    AppendText(u"\r\n------+---------------");
    AppendText(u"+---------------+---------------");
    AppendText(u"\r\n");
    for (int32_t index : id_.order) {
        if (!id_.Found(index)) {
            continue;
        }
        const double activity = ShownAmounts(index).activity;
        const ScoreClass scoreClass = ClassOf(id_.nuclides[index].score);
        AppendText(NameOf(index + 1));
        AppendText(u" ");
        // Each column has its own whole. With 2000 certain and 2000 and 5000 uncertain, the
        // certain nuclide shows 100 % in the first column and 2000 / 9000 = 22.222 % in the other
        // two.
        if (scoreClass == ScoreClass::Certain) {
            AppendFormatted(FormatC("|%9.3f %%    ", percent(activity, certainSum_)));
        } else {
            AppendText(kEmptyColumn);
        }
        if (scoreClass != ScoreClass::VeryUncertain) {
            AppendFormatted(FormatC("|%9.3f %%    ", percent(activity, uncertainSum_)));
        } else {
            AppendText(kEmptyColumn);
        }
        AppendFormatted(FormatC("|%9.3f %%", percent(activity, totalSum_)));
        AppendText(u"\r\n");
    }
    AppendText(u"\r\n\r\n");
}

void BodyWriter::WriteNotFound() {
    AppendNumbered(1031);
    for (int32_t index : id_.order) {
        if (id_.Found(index)) {
            continue;
        }
        AppendText(NameOf(index + 1));
        // For a nuclide not found this field carries the detectable activity, or the marker
        // kNoDetectionLimit, which is no amount and gets a text instead.
        const double detectable = id_.nuclides[index].uncertainty;
        if (detectable == kNoDetectionLimit) {
            AppendNumbered(1032);
        } else {
            AppendFormatted(FormatC(", < %.1e", ShownAmount(detectable, index + 1)));
            AppendNumbered(settings_.becquerel ? 1050 : 1051);
            if (settings_.sourceDistance == 0.0f) {
                AppendNumbered(1052);
            }
        }
        AppendText(u"\r\n");
    }
    AppendText(u"\r\n");
}

void BodyWriter::WriteUnassignedPeaks() {
    const ModuleState& module = Module();
    const RunArrays& run = module.run;
    const float slope = module.calibration.slope;
    AppendNumbered(1033);
    // lastChannel itself is not visited. A peak is listed when its marker is positive and the
    // channel has no claim.
    for (int32_t c = module.firstChannel; c < module.lastChannel; ++c) {
        if (run.marker[c] <= 0 || id_.claims[c] != 0) {
            continue;
        }
        // Cut, not rounded, to two decimals: 299.999 prints as 299.99, where the format alone
        // would give 300.00.
        const double energy =
            std::trunc(100.0 * static_cast<double>(EnergyOfChannel(run.centroid[c]))) * 0.01;
        const double spread =
            std::trunc(1000.0 * static_cast<double>(run.positionUncertainty[c] * slope)) * 0.001;
        AppendFormatted(FormatC("%7.2f  ", energy));
        AppendFormatted(FormatC("%5.2f  %7d±%.0f\r\n", spread,
                                TruncToInt(static_cast<double>(run.area[c])),
                                static_cast<double>(run.sigma[c])));
    }
}

void BodyWriter::Write() {
    if (selection_.nuclides) {
        AppendNumbered(1021);
    }
    for (int32_t index : id_.order) {
        if (!id_.Found(index)) {
            continue;
        }
        const NuclideResult& nuclide = id_.nuclides[index];
        if (Listed(nuclide)) {
            WriteNuclide(index);
        }
        // Summing does not depend on the list being printed. It uses the shown amounts, so with
        // masses selected the relation is one of masses.
        if (selection_.activitySums) {
            const double activity = ShownAmounts(index).activity;
            const ScoreClass scoreClass = ClassOf(nuclide.score);
            if (scoreClass == ScoreClass::Certain) {
                certainSum_ += activity;
            }
            if (selection_.listAllFound) {
                if (scoreClass != ScoreClass::VeryUncertain) {
                    uncertainSum_ += activity;
                }
                totalSum_ += activity;
            }
        }
    }
    AppendText(u"\r\n");
    if (selection_.nuclides) {
        WriteRemarks();
    }
    if (selection_.activitySums) {
        WriteActivityRelation();
    }
    // FlagReportSelection clears this when kRunNuclides is missing; the report then ends here,
    // whatever the two fields below say.
    if (!selection_.closingSections) {
        return;
    }
    if (selection_.notFound) {
        WriteNotFound();
    }
    if (selection_.unassignedPeaks) {
        WriteUnassignedPeaks();
    }
}

}  // namespace

// "mdapeaks" sets every field but activitySums, "unsurepeaks" leaves out the not-found section as
// well, and an unknown word lists the certain nuclides only. closingSections keeps its default of
// true.
ReportSelection PlainReportSelection(std::string_view reportOption) {
    const bool unsure = reportOption.starts_with("unsure");
    const bool mda = reportOption.starts_with("mda");
    const bool peaks = reportOption.find("peaks") != std::string_view::npos;
    ReportSelection selection;
    selection.nuclides = true;
    selection.listAllFound = unsure || mda;
    selection.peakChannels = peaks;
    selection.notFound = mda;
    selection.unassignedPeaks = peaks;
    return selection;
}

ReportSelection FlagReportSelection(uint32_t runFlags) {
    auto has = [runFlags](uint32_t flag) { return (runFlags & flag) != 0; };
    ReportSelection selection;
    selection.nuclides = has(kRunNuclides);
    // kRunNotFound brings in the uncertain nuclides too; otherwise a nuclide found with a poor
    // score would appear in neither list.
    selection.listAllFound = has(kRunUncertain) || has(kRunNotFound);
    selection.peakChannels = has(kRunPeakChannels);
    selection.activitySums = has(kRunActivitySums);
    selection.closingSections = has(kRunNuclides);
    selection.notFound = has(kRunNotFound);
    selection.unassignedPeaks = has(kRunPeakChannels);
    return selection;
}

// The mass is the number of atoms, activity * halfLife / ln 2 with the half-life in seconds, times
// the mass of one atom. The mass number follows the two-character symbol: 137 in "Cs137", 235 in
// "U 235"; a name without one gives mass 0. kNoDetectionLimit passes unscaled so that it stays
// recognisable.
double ShownAmount(double activity, int32_t nuclideNumber) {
    if (Module().settings.becquerel || activity == kNoDetectionLimit) {
        return activity;
    }
    const Nuclide& nuclide = NuclideAt(nuclideNumber);
    const std::string_view name(nuclide.name, ::strnlen(nuclide.name, sizeof nuclide.name));
    const int32_t massNumber = name.size() > 2 ? LeadingInteger(name.substr(2)) : 0;
    return activity * static_cast<double>(nuclide.halfLife) / std::log(2.0) * massNumber *
           kNucleonMass;
}

void WriteReportBody(const Identification& identification, const ReportSelection& selection) {
    if (!identification.done) {
        return;
    }
    BodyWriter(identification, selection).Write();
}

}  // namespace isoscan
