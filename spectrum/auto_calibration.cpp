/*
 * Works out a new energy scale and width correction from two fitted peaks and formats the result
 * as text. AutoCalibrate fits both regions, draws a line through the two centroids for the scale
 * and another through the squared widths, and writes to the table entry after its checks have
 * passed. The values it returns can be handed to RestoreEntry to undo the change.
 */
#include "spectrum/auto_calibration.h"

#include <cmath>

#include "link/text_format.h"
#include "spectrum/peak_fit.h"

namespace qarn::spectrum {

SavedEntry SaveEntry(const link::TableEntry& entry) {
    return {entry.temperature, entry.a, entry.b, entry.dFwhm};
}

void RestoreEntry(link::TableEntry& entry, const SavedEntry& saved) {
    entry.temperature = saved.temperature;
    entry.a = saved.a;
    entry.b = saved.b;
    entry.dFwhm = saved.dFwhm;
}

namespace {

std::optional<SavedEntry> Fail(std::string* why, const char* what) {
    if (why)
        *why = what;
    return std::nullopt;
}

}  // namespace

std::optional<SavedEntry> AutoCalibrate(const SpectrumRecord& record, link::TableEntry& entry,
                                        const link::SettingsRecord& settings, std::string* why) {
    // The last channel takes no part, as the instrument's own fit had it.
    const std::span<const uint32_t> counts = record.Counts();
    // 512 counts give 511 to fit; the test for empty keeps size() - 1 from wrapping round.
    const std::span<const uint32_t> fitted = counts.first(counts.empty() ? 0 : counts.size() - 1);
    const auto peak1 = FitPeak(fitted, settings.autoRegion1Min, settings.autoRegion1Max);
    const auto peak2 = FitPeak(fitted, settings.autoRegion2Min, settings.autoRegion2Max);
    const float e1 = settings.autoEnergy1;
    const float e2 = settings.autoEnergy2;
    if (!peak1)
        return Fail(why, "no peak in the first region");
    if (!peak2)
        return Fail(why, "no peak in the second region");
    // Equal centroids, like equal energies below, would make a divisor of the lines zero.
    if (peak1->centroid == peak2->centroid)
        return Fail(why, "both regions give one peak");
    if (e1 == e2)
        return Fail(why, "the two energies are equal");

    // Channels 100 and 300 at 200 and 600 keV give b = 400 / 200 = 2 keV a channel and a = 200 -
    // 100 * 2 = 0.
    const float b = (e2 - e1) / (peak2->centroid - peak1->centroid);
    const double a = e1 - static_cast<double>(peak1->centroid) * b;

    // FWHM^2 = R * E + Y through the two fitted widths, in keV.
    const float w1 = (peak1->fwhm * b) * (peak1->fwhm * b);
    const float w2 = (peak2->fwhm * b) * (peak2->fwhm * b);
    const float r = (w2 - w1) / (e2 - e1);
    const float y = w1 - r * e1;
    const float scale = settings.fwhmScale;
    // The line may fall below zero at a reference energy; the root is then not a number and is
    // caught by the finite check on dFwhm.
    const float f1 = scale * std::sqrt(r * settings.energy1 + y);
    const float f2 = scale * std::sqrt(r * settings.energy2 + y);
    // The mean of the two deviations from the configured widths: 1 keV at one energy and 3 keV at
    // the other give 2.
    const double dFwhm = 0.5 * ((static_cast<double>(f2) - settings.fwhm2) +
                                (static_cast<double>(f1) - settings.fwhm1));

    // Energies that fall with the channel, or a width that is no real number,
    // would put a scale into the instrument that nothing can use.
    if (!(b > 0) || !std::isfinite(b) || !std::isfinite(a))
        return Fail(why, "the energies do not grow with the channel");
    if (!std::isfinite(dFwhm))
        return Fail(why, "the widths give no real width at a reference energy");

    // Taken after the last check and before the first write, so a failure leaves the entry
    // untouched.
    const SavedEntry saved = SaveEntry(entry);
    entry.a = a;
    entry.b = b;
    entry.dFwhm = dFwhm;
    return saved;
}

QString CalibrationResultText(const link::TableEntry& entry, const link::SettingsRecord& settings,
                              CalibrationSource source) {
    const char* format =
        source == CalibrationSource::kInstrument
            ? "E = %.2f + %.4f*n\r\n\r\nFWHM(%.2f keV) = %.2f\r\n\r\nFWHM(%.2f keV) = "
              "%.2f\r\n\r\nT = %d"
            : "E = %.2f + %.4f*n\r\n\r\nFWHM1(%.2f keV) = %.2f\r\n\r\nFWHM2(%.2f keV) = "
              "%.2f\r\n\r\nT = %d";
    // The widths shown are the configured ones plus the entry's correction, so the entry must
    // still hold the new values when this is called.
    return QString::fromStdString(
        link::FormatText(format, entry.a, entry.b, static_cast<double>(settings.energy1),
                         settings.fwhm1 + entry.dFwhm, static_cast<double>(settings.energy2),
                         settings.fwhm2 + entry.dFwhm, static_cast<int>(entry.temperature)));
}

}  // namespace qarn::spectrum
