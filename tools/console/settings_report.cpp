/*
 * Writes a decoded settings image as readable text in three blocks: the settings record, the
 * temperature table and the calibration record. Each block opens with its own checksum status, and
 * its values are printed even when that status is BAD, so a damaged image can still be inspected.
 * Values go through the shared helper for "name = value" lines, except the table rows, which are
 * formatted directly. The functions keep no state and write straight to the given stream.
 */
#include "tools/console/settings_report.h"

#include "link/text_format.h"

#include <string>

namespace qarn::console {

namespace {

const char* Status(bool good) {
    return good ? "good" : "BAD";
}

void Field(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << name << " = " << value << '\n';
}

// Prints one line per value or min..max pair, then the per-band lists. Fractions are rounded to
// the digits in the format, so an energy of 661.657 shows as "661.66 keV"; the text is not an
// exact copy of the stored value.
void PrintRecord(std::ostream& out, const link::SettingsRecord& r) {
    Field(out, "calibrationType", std::to_string(r.calibrationType));
    Field(out, "addOn1Channels",
          link::FormatText("%u..%u", r.addOn1ChannelMin, r.addOn1ChannelMax));
    Field(out, "addOn2Channels",
          link::FormatText("%u..%u", r.addOn2ChannelMin, r.addOn2ChannelMax));
    Field(out, "addOn4Channels",
          link::FormatText("%u..%u", r.addOn4ChannelMin, r.addOn4ChannelMax));
    Field(out, "autoRegion1", link::FormatText("%u..%u", r.autoRegion1Min, r.autoRegion1Max));
    Field(out, "autoRegion2", link::FormatText("%u..%u", r.autoRegion2Min, r.autoRegion2Max));
    Field(out, "autoCalibrationTime", link::FormatText("%u s", r.autoCalibrationTime));
    Field(out, "autoEnergy1", link::FormatText("%.2f keV", r.autoEnergy1));
    Field(out, "autoEnergy2", link::FormatText("%.2f keV", r.autoEnergy2));
    Field(out, "fwhmScale", link::FormatText("%.3f", r.fwhmScale));
    Field(out, "scaleSpectrum", r.scaleSpectrum ? "on" : "off");
    Field(out, "addBackground", r.addBackground ? "on" : "off");
    // Converts the stored interval to whole days and drops the remainder: two and a half days
    // print as "2 days". The cast makes the argument match %llu whatever the type of the field.
    Field(
        out, "addOnCalibrationInterval",
        link::FormatText("%llu days", static_cast<unsigned long long>(r.addOnCalibrationInterval /
                                                                      link::kIntervalUnitsPerDay)));
    Field(out, "addOnPeakArea", link::FormatText("%.3f 1/s", r.addOnPeakArea));
    Field(out, "fwhm1", link::FormatText("%.3f keV", r.fwhm1));
    Field(out, "fwExp1", link::FormatText("%.3f", r.fwExp1));
    Field(out, "energy1", link::FormatText("%.2f keV", r.energy1));
    Field(out, "fwhm2", link::FormatText("%.3f keV", r.fwhm2));
    Field(out, "fwExp2", link::FormatText("%.3f", r.fwExp2));
    Field(out, "energy2", link::FormatText("%.2f keV", r.energy2));
    Field(out, "searchSensitivity", link::FormatText("%.3f", r.searchSensitivity));
    Field(out, "searchResolution", link::FormatText("%.3f", r.searchResolution));
    Field(out, "temperatureVariation", link::FormatText("%.3f", r.temperatureVariation));
    // The bands are joined in index order with a space before all but the first, so 12, 13 and 14
    // give "12 13 14" with no trailing space.
    std::string channels;
    for (int band = 0; band < link::kTemperatureBands; ++band) {
        channels += (band ? " " : "") + std::to_string(r.backgroundChannel[band]);
    }
    Field(out, "backgroundChannel", channels);
    for (int list = 0; list < link::kCalibrationLists; ++list) {
        std::string points;
        for (int band = 0; band < link::kTemperatureBands; ++band) {
            const link::CalibrationPoint& p = r.calibrationPoints[list][band];
            // %g drops trailing zeros, so channel 118.5 with area 20 is written as "118.5/20".
            points += link::FormatText("%s%g/%g", band ? " " : "", p.channel, p.area);
        }
        // The formatted name is a temporary that lives until the end of this statement, so the
        // pointer from c_str() stays valid throughout the call.
        Field(out, link::FormatText("calibrationPoints[%d] (channel/area)", list).c_str(), points);
    }
}

}  // namespace

void PrintSettingsReport(std::ostream& out, const link::DecodedImage& image) {
    out << "settings record: checksum " << Status(image.recordGood) << '\n';
    PrintRecord(out, image.record);
    out << "temperature table: checksum " << Status(image.tableGood) << '\n';
    out << "  band  T/C        A/keV     B/keV/ch   dFWHM/keV          K1          K2\n";
    for (int band = 0; band < link::kTemperatureBands; ++band) {
        const link::TableEntry& e = image.table[band];
        // Bands are numbered from 0, as they index the table.
        out << link::FormatText("  %4d %4d %12.4f %10.6f %11.4f %11.4f %11.4f\n", band,
                                e.temperature, e.a, e.b, e.dFwhm, e.k1, e.k2);
    }
    out << "calibration record: checksum " << Status(image.calibrationGood) << '\n';
    Field(out, "energy1", link::FormatText("%.2f keV", image.calibration.energy1));
    Field(out, "energy2", link::FormatText("%.2f keV", image.calibration.energy2));
    Field(out, "value", std::to_string(image.calibration.value));
}

}  // namespace qarn::console
