#pragma once

// The date text of a spectrum ("dateText"): the short date, one space, and the
// time without seconds, in the system's locale (another only in tests).

#include <QDateTime>
#include <QLocale>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::spectrum {

std::u16string MeasurementDateText(const QDateTime& local,
                                   const QLocale& locale = QLocale::system());
// The date text of the clock's present moment.
std::u16string MeasurementDateTextNow();

// The local time a date text of MeasurementDateText stands for (read in any
// case, as spectrum files give it back); nothing for any other text.
std::optional<QDateTime> ParseMeasurementDate(std::u16string_view text,
                                              const QLocale& locale = QLocale::system());

}  // namespace qarn::spectrum
