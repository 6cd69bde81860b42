#pragma once

// The rows of the history list made from the instrument's entries: the event
// and value texts of every event code, the alarm filter, and the order in
// which the list shows them.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

#include "measure/history_records.h"

namespace qarn::measure {

enum class HistoryFilter {
    kAll,
    kAlarms,  // gamma, threshold, dose and neutron alarms only
};

// What the texts of a row depend on.
struct HistoryTexts {
    int instrumentKind = 0;
    bool roentgen = false;  // "Measure value" 1
    int languageBase = 0;
};

struct HistoryRow {
    int64_t time = 0;  // seconds since 1999-01-01 00:00 on the instrument's clock
    QString event;
    QString value;
    int record = 0;  // the entry's place in the instrument's order
    int part = 0;    // 1 for the second row of a record with two

    bool operator==(const HistoryRow&) const = default;
};

// Whether the filter keeps events of the code.
bool IsAlarmEvent(char code);

// The rows of the entries in the instrument's order; codes without a text
// give no row.
std::vector<HistoryRow> HistoryRows(const std::vector<HistoryEntry>& entries, HistoryFilter filter,
                                    const HistoryTexts& texts);

// The list's order: newest date first (the date column sorted descending by
// the date it shows); within a date the latest record first, the rows of a
// record in their own order.
bool ShownBefore(const HistoryRow& a, const HistoryRow& b);
void SortAsShown(std::vector<HistoryRow>& rows);

// The date and time columns in the format of `locale`; the time with seconds.
QString HistoryDateText(int64_t time, const QLocale& locale);
QString HistoryTimeText(int64_t time, const QLocale& locale);
// The instrument's clock as the history settings show it: the short date, a
// space and the time without seconds.
QString HistoryClockText(int64_t time, const QLocale& locale);

}  // namespace qarn::measure
