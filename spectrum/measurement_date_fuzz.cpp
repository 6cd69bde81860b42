// Fuzzer of the reading of a spectrum's date text: every input is read as a
// date text in UTF-8 and in UTF-16, in locales with a two-digit year and a day
// period, with a two-digit year and with month names and a four-digit year, in
// a time zone with summer time. Beyond not crashing: a date that is read is
// written back as a text that reads as the same moment; and the text written
// for the minute the input's first bytes name (1970 to 2069) reads as a moment
// with that text.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "spectrum/measurement_date.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

namespace qarn::spectrum {
namespace {

void ReadsBack(const std::u16string& text, const QLocale& locale) {
    const std::optional<QDateTime> date = ParseMeasurementDate(text, locale);
    if (!date) {
        return;
    }
    test::FuzzCheck(date->isValid());
    test::FuzzCheck(ParseMeasurementDate(MeasurementDateText(*date, locale), locale) == *date);
}

void WrittenMinuteReadsBack(uint32_t bits, const QLocale& locale) {
    constexpr int64_t kMinutesTo2070 = int64_t{36525} * 24 * 60;
    const QDateTime written = QDateTime::fromSecsSinceEpoch((bits % kMinutesTo2070) * 60);
    const std::u16string text = MeasurementDateText(written, locale);
    const std::optional<QDateTime> read = ParseMeasurementDate(text, locale);
    // In the hour that summer time ends a text stands for two moments.
    test::FuzzCheck(read && MeasurementDateText(*read, locale) == text);
}

void ReadDateText(const uint8_t* data, size_t size) {
    static const QLocale kLocales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                                       QLocale(QLocale::German, QLocale::Germany), QLocale::c()};
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::u16string utf8 =
        QString::fromUtf8(bytes, static_cast<qsizetype>(size)).toStdU16String();
    std::u16string utf16(size / 2, u'\0');
    uint32_t bits = 0;
    if (size > 0) {
        std::memcpy(utf16.data(), bytes, utf16.size() * 2);
        std::memcpy(&bits, bytes, std::min(size, sizeof bits));
    }
    for (const QLocale& locale : kLocales) {
        ReadsBack(utf8, locale);
        ReadsBack(utf16, locale);
        WrittenMinuteReadsBack(bits, locale);
    }
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadDateText(data, size);
    return 0;
}
