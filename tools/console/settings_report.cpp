#include "tools/console/settings_report.h"

#include "link/text_format.h"

#include <string>

namespace {

const char* Status(bool good) {
    return good ? "good" : "BAD";
}

void Field(std::ostream& out, const char* name, const std::string& value) {
    out << "  " << name << " = " << value << '\n';
}

void PrintRecord(std::ostream& out, const SettingsRecord& r) {
    Field(out, "calibrationType", std::to_string(r.calibrationType));
    Field(out, "addOn1Channels", FormatText("%u..%u", r.addOn1ChannelMin, r.addOn1ChannelMax));
    Field(out, "addOn2Channels", FormatText("%u..%u", r.addOn2ChannelMin, r.addOn2ChannelMax));
    Field(out, "addOn4Channels", FormatText("%u..%u", r.addOn4ChannelMin, r.addOn4ChannelMax));
    Field(out, "autoRegion1", FormatText("%u..%u", r.autoRegion1Min, r.autoRegion1Max));
    Field(out, "autoRegion2", FormatText("%u..%u", r.autoRegion2Min, r.autoRegion2Max));
    Field(out, "autoCalibrationTime", FormatText("%u s", r.autoCalibrationTime));
    Field(out, "autoEnergy1", FormatText("%.2f keV", r.autoEnergy1));
    Field(out, "autoEnergy2", FormatText("%.2f keV", r.autoEnergy2));
    Field(out, "fwhmScale", FormatText("%.3f", r.fwhmScale));
    Field(out, "scaleSpectrum", r.scaleSpectrum ? "on" : "off");
    Field(out, "addBackground", r.addBackground ? "on" : "off");
    Field(out, "addOnCalibrationInterval",
          FormatText("%llu days", static_cast<unsigned long long>(r.addOnCalibrationInterval /
                                                                  kIntervalUnitsPerDay)));
    Field(out, "addOnPeakArea", FormatText("%.3f 1/s", r.addOnPeakArea));
    Field(out, "fwhm1", FormatText("%.3f keV", r.fwhm1));
    Field(out, "fwExp1", FormatText("%.3f", r.fwExp1));
    Field(out, "energy1", FormatText("%.2f keV", r.energy1));
    Field(out, "fwhm2", FormatText("%.3f keV", r.fwhm2));
    Field(out, "fwExp2", FormatText("%.3f", r.fwExp2));
    Field(out, "energy2", FormatText("%.2f keV", r.energy2));
    Field(out, "searchSensitivity", FormatText("%.3f", r.searchSensitivity));
    Field(out, "searchResolution", FormatText("%.3f", r.searchResolution));
    Field(out, "temperatureVariation", FormatText("%.3f", r.temperatureVariation));
    std::string channels;
    for (int band = 0; band < kTemperatureBands; ++band) {
        channels += (band ? " " : "") + std::to_string(r.backgroundChannel[band]);
    }
    Field(out, "backgroundChannel", channels);
    for (int list = 0; list < kCalibrationLists; ++list) {
        std::string points;
        for (int band = 0; band < kTemperatureBands; ++band) {
            const CalibrationPoint& p = r.calibrationPoints[list][band];
            points += FormatText("%s%g/%g", band ? " " : "", p.channel, p.area);
        }
        Field(out, FormatText("calibrationPoints[%d] (channel/area)", list).c_str(), points);
    }
}

}  // namespace

void PrintSettingsReport(std::ostream& out, const DecodedImage& image) {
    out << "settings record: checksum " << Status(image.recordGood) << '\n';
    PrintRecord(out, image.record);
    out << "temperature table: checksum " << Status(image.tableGood) << '\n';
    out << "  band  T/C        A/keV     B/keV/ch   dFWHM/keV          K1          K2\n";
    for (int band = 0; band < kTemperatureBands; ++band) {
        const TableEntry& e = image.table[band];
        out << FormatText("  %4d %4d %12.4f %10.6f %11.4f %11.4f %11.4f\n", band, e.temperature,
                          e.a, e.b, e.dFwhm, e.k1, e.k2);
    }
    out << "calibration record: checksum " << Status(image.calibrationGood) << '\n';
    Field(out, "energy1", FormatText("%.2f keV", image.calibration.energy1));
    Field(out, "energy2", FormatText("%.2f keV", image.calibration.energy2));
    Field(out, "value", std::to_string(image.calibration.value));
}
