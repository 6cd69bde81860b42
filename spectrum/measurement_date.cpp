#include "spectrum/measurement_date.h"

#include <QCalendar>
#include <chrono>

#include "platform/clock/clock.h"

namespace qarn::spectrum {

namespace {

QString Format(const QLocale& locale) {
    return locale.dateFormat(QLocale::ShortFormat) + ' ' + locale.timeFormat(QLocale::ShortFormat);
}

bool HasTwoDigitYear(const QString& format) {
    return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

// The fields as written, read in UTC: a two-digit year is read in the 1900s,
// whose summer-time gaps are not those of the year meant. Day-period and month
// names come back in small letters from a file.
QDateTime Read(const QString& written, const QLocale& locale, const QCalendar& calendar) {
    const QString format = Format(locale) + QLatin1String(" t");
    const QDateTime read = locale.toDateTime(written + QLatin1String(" Z"), format, calendar);
    return read.isValid()
               ? read
               : locale.toDateTime(written.toUpper() + QLatin1String(" Z"), format, calendar);
}

// The local time of the fields read.
std::optional<QDateTime> Local(const QDate& date, const QTime& time) {
    const QDateTime local(date, time);
    return local.isValid() ? std::optional<QDateTime>(local) : std::nullopt;
}

// A two-digit year is read in the 1900s, which have no 29 February 00: that day of 2000
// is read in the Julian calendar, which has it, and only when the text is that day's.
std::optional<QDateTime> LeapDayOf2000(const QString& written, const QLocale& locale) {
    const QDateTime julianRead = Read(written, locale, QCalendar(QCalendar::System::Julian));
    if (!julianRead.isValid()) {
        return std::nullopt;
    }
    const std::optional<QDateTime> leapDay = Local(QDate(2000, 2, 29), julianRead.time());
    if (!leapDay || QString::fromStdU16String(MeasurementDateText(*leapDay, locale)).toUpper() !=
                        written.toUpper()) {
        return std::nullopt;
    }
    return leapDay;
}

}  // namespace

std::u16string MeasurementDateText(const QDateTime& local, const QLocale& locale) {
    return locale.toString(local, Format(locale)).toStdU16String();
}

std::u16string MeasurementDateTextNow() {
    const auto now = platform::TheClock().Now().time_since_epoch();
    return MeasurementDateText(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::optional<QDateTime> ParseMeasurementDate(std::u16string_view text, const QLocale& locale) {
    const QString written = QString::fromStdU16String(std::u16string(text));
    const bool twoDigitYear = HasTwoDigitYear(Format(locale));
    const QDateTime parsed = Read(written, locale, QCalendar());
    if (!parsed.isValid()) {
        return twoDigitYear ? LeapDayOf2000(written, locale) : std::nullopt;
    }
    // A two-digit year is read as 19yy; spectra are younger than that.
    QDate date = parsed.date();
    if (twoDigitYear && date.year() < 1970) {
        date = date.addYears(100);
    }
    return Local(date, parsed.time());
}

}  // namespace qarn::spectrum
