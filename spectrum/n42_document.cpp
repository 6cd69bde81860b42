/*
 * Turns a recorded spectrum into N42 XML text in two steps. N42SpectrumOf settles the values
 * first: the start time and its UTC offset, the durations, the temperature, the position and a
 * fresh UUID. N42DocumentText then lays them out as elements. Between the two a caller can fill in
 * dataCreator and programVersion, which the first step leaves empty. The counts travel as a view,
 * so the channel data behind them must live until the text is made.
 */
#include "spectrum/n42_document.h"

#include <pugixml.hpp>
#include <random>
#include <sstream>

#include "link/text_format.h"
#include "platform/clock/clock.h"
#include "platform/text/text8.h"
#include "spectrum/measurement_date.h"

namespace qarn::spectrum {

namespace {

using link::FormatText;

// The ids stay unique because a document holds one instrument, one detector, one calibration and
// one measurement with one spectrum. The first three are also written as references, so id and
// reference must share a constant.
constexpr const char* kInstrumentId = "RadInstrumentInformation-1";
constexpr const char* kDetectorId = "RadDetectorInformation-1";
constexpr const char* kCalibrationId = "EnergyCalibration-1";
constexpr const char* kMeasurementId = "RadMeasurement-1";
constexpr const char* kSpectrumId = "Spectrum-1";

// Appends at the end of parent, so the order of calls is the order of elements in the document.
// The text goes in raw: pugixml escapes characters such as & and < when it saves.
void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// An ISO 8601 duration in seconds alone: 300 gives "PT300S", a negative value "PT0S".
std::string Duration(int32_t seconds) {
    return FormatText("PT%dS", seconds < 0 ? 0 : seconds);
}

}  // namespace

N42Spectrum N42SpectrumOf(const SpectrumRecord& record, double a, double b,
                          std::u16string instrumentName,
                          std::chrono::system_clock::time_point savedAt,
                          std::optional<GeographicPosition> position) {
    N42Spectrum spectrum;
    spectrum.instrumentName = std::move(instrumentName);
    // A negative time counts as zero, so an estimated start cannot fall after savedAt.
    const int32_t seconds = record.accumulationTime < 0 ? 0 : record.accumulationTime;
    if (const auto start = ParseMeasurementDate(record.dateText)) {
        spectrum.startTime =
            std::chrono::system_clock::time_point(std::chrono::seconds(start->toSecsSinceEpoch()));
        spectrum.utcOffset = std::chrono::seconds(start->offsetFromUtc());
    } else {
        // The start is set before the offset because the offset is looked up for the start, not
        // for the save: the two differ when summer time changes during the measurement. A save at
        // 2000000000 after 600 seconds gives the start 1999999400.
        spectrum.startTime = std::chrono::time_point_cast<std::chrono::seconds>(
            savedAt - std::chrono::seconds(seconds));
        spectrum.utcOffset = platform::TheClock().UtcOffset(spectrum.startTime);
        spectrum.startTimeEstimated = true;
    }
    // One accumulation time serves for both, so a dead time worked out from the document is zero.
    spectrum.liveTime = seconds;
    spectrum.realTime = seconds;
    spectrum.counts = record.Counts();
    spectrum.a = a;
    spectrum.b = b;
    // The readings a record can hold; others mean none was taken.
    if (record.temperature > -100 && record.temperature < 100) {
        spectrum.temperature = record.temperature;
    }
    spectrum.position = position;
    spectrum.documentUuid = NewDocumentUuid();
    return spectrum;
}

std::string NewDocumentUuid() {
    std::random_device source;
    // Two draws fill the 64-bit seed. The cast comes before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    std::mt19937_64 random(static_cast<uint64_t>(source()) << 32 | source());
    uint64_t high = random();
    uint64_t low = random();
    // The four bits replaced here begin the third group, which then starts with 4; the two
    // replaced in low make the fourth group start with 8, 9, a or b.
    high = (high & ~uint64_t{0xF000}) | 0x4000;                    // version 4
    low = (low & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // RFC 4122 variant
    return FormatText(
        "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
        static_cast<unsigned long long>((high >> 16) & 0xFFFF),
        static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
}

std::string N42DateTime(std::chrono::system_clock::time_point when, std::chrono::seconds offset) {
    const platform::CalendarTime t = platform::ToCalendar(when, offset);
    // The sign is taken off before the split, as / and % would both carry it: -210 minutes gives
    // '-', 3 and 30, written "-03:30".
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    const long long away = minutes < 0 ? -minutes : minutes;
    return FormatText("%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, minutes < 0 ? '-' : '+', away / 60, away % 60);
}

std::string N42DocumentText(const N42Spectrum& spectrum) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    pugi::xml_node root = document.append_child("RadInstrumentData");
    root.append_attribute("xmlns") = kN42Namespace;
    root.append_attribute("n42DocUUID") = spectrum.documentUuid.c_str();
    AddText(root, "RadInstrumentDataCreatorName", spectrum.dataCreator);

    const std::string name = platform::ToText8(spectrum.instrumentName);
    // "KV_PAGER#00000001" splits into the model "KV_PAGER" and the identifier "00000001". Without
    // a '#', npos makes substr take the whole name as the model, and no identifier is written.
    const size_t hash = name.find('#');
    pugi::xml_node instrument = root.append_child("RadInstrumentInformation");
    instrument.append_attribute("id") = kInstrumentId;
    AddText(instrument, "RadInstrumentManufacturerName", "Unknown");
    if (hash != std::string::npos && hash + 1 < name.size()) {
        AddText(instrument, "RadInstrumentIdentifier", name.substr(hash + 1));
    }
    AddText(instrument, "RadInstrumentModelName",
            name.empty() ? std::string("Unknown") : name.substr(0, hash));
    AddText(instrument, "RadInstrumentClassCode", "Spectroscopic Personal Radiation Detector");
    pugi::xml_node version = instrument.append_child("RadInstrumentVersion");
    AddText(version, "RadInstrumentComponentName", "QarnIdentify");
    AddText(version, "RadInstrumentComponentVersion",
            spectrum.programVersion.empty() ? std::string("unknown") : spectrum.programVersion);

    pugi::xml_node detector = root.append_child("RadDetectorInformation");
    detector.append_attribute("id") = kDetectorId;
    AddText(detector, "RadDetectorCategoryCode", "Gamma");
    AddText(detector, "RadDetectorKindCode", "CsI");

    pugi::xml_node calibration = root.append_child("EnergyCalibration");
    calibration.append_attribute("id") = kCalibrationId;
    AddText(calibration, "CoefficientValues",
            FormatText("%.10g %.10g %.10g", spectrum.a, spectrum.b, 0.0));

    pugi::xml_node measurement = root.append_child("RadMeasurement");
    measurement.append_attribute("id") = kMeasurementId;
    // The schema wants remarks before the other children of a measurement.
    if (spectrum.startTimeEstimated) {
        AddText(measurement, "Remark", "Start time estimated from the time the spectrum was saved");
    }
    if (spectrum.temperature) {
        // The literal is split because a C right after \xB0 would be read as one more hex digit.
        AddText(measurement, "Remark",
                FormatText("Detector temperature %d \xC2\xB0"
                           "C",
                           *spectrum.temperature));
    }
    AddText(measurement, "MeasurementClassCode", "Foreground");
    AddText(measurement, "StartDateTime", N42DateTime(spectrum.startTime, spectrum.utcOffset));
    AddText(measurement, "RealTimeDuration", Duration(spectrum.realTime));
    pugi::xml_node counts = measurement.append_child("Spectrum");
    counts.append_attribute("id") = kSpectrumId;
    counts.append_attribute("radDetectorInformationReference") = kDetectorId;
    counts.append_attribute("energyCalibrationReference") = kCalibrationId;
    AddText(counts, "LiveTimeDuration", Duration(spectrum.liveTime));
    std::string channels;
    channels.reserve(spectrum.counts.size() * 6);
    for (uint32_t count : spectrum.counts) {
        if (!channels.empty()) {
            channels += ' ';
        }
        channels += std::to_string(count);
    }
    AddText(counts, "ChannelData", channels);
    if (spectrum.position) {
        pugi::xml_node state = measurement.append_child("RadInstrumentState");
        state.append_attribute("radInstrumentInformationReference") = kInstrumentId;
        pugi::xml_node point = state.append_child("StateVector").append_child("GeographicPoint");
        AddText(point, "LatitudeValue", FormatText("%.7f", spectrum.position->latitude));
        AddText(point, "LongitudeValue", FormatText("%.7f", spectrum.position->longitude));
        if (spectrum.position->elevation) {
            AddText(point, "ElevationValue", FormatText("%.1f", *spectrum.position->elevation));
        }
    }

    std::ostringstream text;
    // The declaration node added above is written as it stands; pugixml adds its own only when
    // there is none.
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

}  // namespace qarn::spectrum
