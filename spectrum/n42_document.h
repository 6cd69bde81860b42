#pragma once

// A spectrum as an ANSI N42.42-2011 document (namespace
// http://physics.nist.gov/N42/2011/N42), which the analysis programs of the
// field open: the instrument, the detector, the energy calibration as
// coefficients, one measurement with its times and the channel counts, and
// the position when one is known.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "spectrum/position_source.h"
#include "spectrum/record.h"

namespace qarn::spectrum {

inline constexpr const char* kN42Namespace = "http://physics.nist.gov/N42/2011/N42";
inline constexpr std::u16string_view kN42Extension = u".n42";

struct N42Spectrum {
    std::u16string instrumentName;  // model "#" serial, such as "KV_PAGER#00000001"
    std::string dataCreator;        // what wrote the document, such as "QarnIdentify 3.9"
    std::string programVersion;     // of the QarnIdentify that recorded the spectrum
    std::chrono::system_clock::time_point startTime;
    std::chrono::seconds utcOffset{0};  // of the local time the start was taken in
    bool startTimeEstimated = false;    // derived, not recorded with the spectrum
    int32_t liveTime = 0;               // seconds
    int32_t realTime = 0;
    std::span<const uint32_t> counts;
    double a = 0;  // E = a + b * channel, keV
    double b = 0;
    std::optional<int> temperature;  // degrees C of the detector
    std::optional<GeographicPosition> position;
    std::string documentUuid;  // RFC 4122 text; see NewDocumentUuid
};

// The document's contents for a record whose energy scale is E = a + b x.
// The start is the record's date text; when that cannot be read, `savedAt`
// less the accumulation time, marked as estimated.
N42Spectrum N42SpectrumOf(const SpectrumRecord& record, double a, double b,
                          std::u16string instrumentName,
                          std::chrono::system_clock::time_point savedAt,
                          std::optional<GeographicPosition> position);

// A random (version 4) UUID in its text form.
std::string NewDocumentUuid();

// "2026-12-22T10:00:00+01:00".
std::string N42DateTime(std::chrono::system_clock::time_point when, std::chrono::seconds offset);

// The document as UTF-8 XML.
std::string N42DocumentText(const N42Spectrum& spectrum);

}  // namespace qarn::spectrum
