#include "spectrum/measurement_date.h"

#include <QLocale>
#include <chrono>

#include "platform/clock/clock.h"

namespace qarn::spectrum {

namespace {

QString Format() {
    const QLocale locale = QLocale::system();
    return locale.dateFormat(QLocale::ShortFormat) + ' ' + locale.timeFormat(QLocale::ShortFormat);
}

}  // namespace

std::u16string MeasurementDateText(const QDateTime& local) {
    return QLocale::system().toString(local, Format()).toStdU16String();
}

std::u16string MeasurementDateTextNow() {
    const auto now = platform::TheClock().Now().time_since_epoch();
    return MeasurementDateText(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::optional<QDateTime> ParseMeasurementDate(std::u16string_view text) {
    const QString written = QString::fromStdU16String(std::u16string(text));
    QDateTime parsed = QLocale::system().toDateTime(written, Format());
    if (!parsed.isValid()) {
        // Day-period and month names come back in small letters from a file.
        parsed = QLocale::system().toDateTime(written.toUpper(), Format());
    }
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // A two-digit year is read as 19yy; spectra are younger than that.
    if (parsed.date().year() < 1970) {
        parsed = parsed.addYears(100);
    }
    return parsed;
}

}  // namespace qarn::spectrum
