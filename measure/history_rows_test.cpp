// The event table of the history list: the rows of every event code for
// every kind of instrument in both unit systems, the alarm filter, the order
// of the list and its date and time columns.

#include "measure/history_rows.h"

#include <gtest/gtest.h>

#include "state/program_state.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

using state::kKindGamma;
using state::kKindGammaNeutron;
using state::kKindGm;

using Texts = std::vector<std::pair<std::string, std::string>>;  // event, value

// Keeps just the two texts, so that a table case can state its expected rows as plain string
// pairs. Time, record and part are left out and need checks of their own.
Texts TextsOf(const std::vector<HistoryRow>& rows) {
    Texts texts;
    for (const HistoryRow& row : rows)
        texts.emplace_back(row.event.toStdString(), row.value.toStdString());
    return texts;
}

// Each case sends a single entry through HistoryRows twice, once unfiltered and once with the
// alarm filter. The language base stays at its default of 0, and the expected texts are the
// English ones.
TEST(HistoryRows, EveryEventCode) {
    struct Case {
        int kind;
        bool roentgen;
        char code;
        double first;  // as decoded: kinds 3 and 4 keep the first value in hundredths
        // A neutron rate on kKindGammaNeutron and a dose in sievert on kKindGm. The kKindGamma
        // cases with a value here check that it does not show up in a row.
        double second;
        // In the order of their parts; empty where the code must give no row.
        Texts rows;
    } cases[] = {
        {kKindGamma, false, '0', 0, 0, {{"Instrument is off", ""}}},
        {kKindGm, false, '1', 0, 0, {{"Instrument is on", ""}}},
        {kKindGamma, false, 'A', 0.96, 0, {{"Gamma alarm", "96 cps"}}},
        // 0.29 x 100 is 28.999...: the count is rounded, not cut.
        {kKindGammaNeutron, false, 'A', 0.29, 0, {{"Gamma alarm", "29 cps"}}},
        {kKindGm, false, 'A', 2.5e-6, 0, {{"Gamma alarm", "2.50 uSv/h"}}},
        {kKindGm, true, 'A', 2.5e-6, 0, {{"Gamma alarm", "0.25 mR/h"}}},
        {kKindGammaNeutron, false, 'a', 6.25e-6, 0, {{"Gamma alarm", "6.25 uSv/h"}}},
        {kKindGm, true, 'a', 5e-7, 0, {{"Gamma alarm", "50 uR/h"}}},
        {kKindGamma, false, 'C', 0, 0, {{"Calibration", ""}}},
        {kKindGm, false, 'c', 0, 0, {{"Calibration", ""}}},
        // Kinds 3 and 4 keep no dose: it shows as 0.
        {kKindGamma, false, 'D', 0.5, 0.5, {{"DE thres.", "0.00 uSv"}}},
        {kKindGammaNeutron, true, 'd', 0.5, 0.5, {{"DE thres.", "0 uR"}}},
        {kKindGm, false, 'D', 4e-6, 1.5e-3, {{"DE thres.", "1.50 mSv"}}},
        {kKindGm, true, 'd', 4e-6, 1.5e-3, {{"DE thres.", "0.15 R"}}},
        {kKindGm, false, 'E', 1.2e-5, 0, {{"Gamma thres. 2", "12.00 uSv/h"}}},
        {kKindGm, false, 'e', 4.1e-7, 0, {{"Gamma thres. 1", "0.41 uSv/h"}}},
        {kKindGamma, false, 'F', 0.24, 0.75, {{"Gamma count", "24 cps"}}},
        {kKindGammaNeutron,
         false,
         'F',
         0.24,
         0.75,
         {{"Gamma count", "24 cps"}, {"Neutron count", "0.75 cps"}}},
        {kKindGm,
         false,
         'F',
         1.1e-7,
         2.5e-5,
         {{"Gamma value", "0.11 uSv/h"}, {"DE value", "25.00 uSv"}}},
        {kKindGamma, false, 'f', 1.5e-6, 0.75, {{"Gamma value", "1.50 uSv/h"}}},
        {kKindGammaNeutron,
         true,
         'f',
         1.5e-7,
         12.5,
         {{"Gamma value", "15 uR/h"}, {"Neutron count", "12.50 cps"}}},
        {kKindGm, true, 'f', 0.2, 2.0, {{"Gamma value", "20.00 R/h"}, {"DE value", "200.00 R"}}},
        {kKindGammaNeutron, false, 'N', 3.2, 0.85, {{"Neutron alarm", "0.85 cps"}}},
        {kKindGammaNeutron, false, 'n', 3.2, 0.85, {{"Neutron alarm", "0.85 cps"}}},
        // Codes without a text give no row.
        {kKindGammaNeutron, false, 'X', 1, 1, {}},
        {kKindGm, false, '\x7f', 1, 1, {}},
    };
    for (const Case& c : cases) {
        // A time other than 0 is used because 0 is the default of HistoryRow, so a row that missed
        // its time would go unnoticed.
        const std::vector<HistoryEntry> entries = {
            {.code = c.code, .time = 100, .first = c.first, .second = c.second}};
        const HistoryTexts texts{.instrumentKind = c.kind, .roentgen = c.roentgen};
        const std::vector<HistoryRow> rows = HistoryRows(entries, HistoryFilter::kAll, texts);
        // All cases share the same checks, so a failure needs the code, the kind and the unit to
        // tell which case it came from.
        const std::string name = std::string(1, c.code) + " kind " + std::to_string(c.kind) +
                                 (c.roentgen ? " R" : " Sv");
        EXPECT_EQ(TextsOf(rows), c.rows) << name;
        // Runs over the rows actually returned; their number has already been compared through the
        // texts above.
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].time, 100) << name;
            // The first row must have part 0 and the second part 1, since the sort relies on this
            // to keep them in order.
            EXPECT_EQ(rows[i].part, static_cast<int>(i)) << name;
        }
        // The filter keeps or drops an entry with all its rows: 'F' on kKindGammaNeutron has two
        // rows unfiltered and none here. The expectation itself calls IsAlarmEvent, so this shows
        // that the two agree; which codes are alarms is pinned down in
        // TheAlarmFilterKeepsAlarmsOnly.
        const size_t alarms = HistoryRows(entries, HistoryFilter::kAlarms, texts).size();
        EXPECT_EQ(alarms, IsAlarmEvent(c.code) ? c.rows.size() : 0u) << name;
    }
}

// The expected texts are loaded through kit::LoadString as well, so the test checks that the
// language base and the right ids reach it, without fixing any translation.
TEST(HistoryRows, TextsFollowTheLanguage) {
    const std::vector<HistoryEntry> entries = {{.code = 'F', .time = 0, .first = 0.5, .second = 1}};
    for (int base : {1000, 2000}) {
        const auto rows = HistoryRows(entries, HistoryFilter::kAll,
                                      {.instrumentKind = kKindGammaNeutron, .languageBase = base});
        // An assertion that stops the test, because the lines below index both rows.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].event, kit::LoadString(base, 40158));
        // The first value of 0.5 is in hundredths and shows as 50; the unit must follow the
        // language too.
        EXPECT_EQ(rows[0].value, "50 " + kit::LoadString(base, 40139));
        EXPECT_EQ(rows[1].event, kit::LoadString(base, 40159));
    }
}

// The string below holds each code that RowMaker::Add has a text for, plus 'X', which has none.
// Unfiltered, the 14 known codes give 16 rows, because 'F' and 'f' give two each on this kind.
TEST(HistoryRows, TheAlarmFilterKeepsAlarmsOnly) {
    std::vector<HistoryEntry> entries;
    for (char code : std::string("01ACcFfaDdEeNnX"))
        entries.push_back({.code = code, .time = 60, .first = 0.1, .second = 0.2});
    const HistoryTexts texts{.instrumentKind = kKindGammaNeutron};
    std::string kept;
    // Looking the code up by row.record also proves that the index still points into the full list
    // after entries have been skipped. Alarm codes give one row each, so a letter appears once.
    for (const HistoryRow& row : HistoryRows(entries, HistoryFilter::kAlarms, texts))
        kept += entries[size_t(row.record)].code;
    // In the order of the input string, where 'a' comes later than 'A' but before 'D'; no sorting
    // takes place here.
    EXPECT_EQ(kept, "AaDdEeNn");
    // Every row of every entry with a text, two for the periodic values.
    EXPECT_EQ(HistoryRows(entries, HistoryFilter::kAll, texts).size(), 16u);
}

// Records 2 and 3 fall on day 11, the others on day 10. Going by record number alone would put
// record 4 first, but its older date places it after both of them.
TEST(HistoryRows, NewestDateFirstThenTheLatestRecord) {
    constexpr int64_t kDay = 86400;
    // In the instrument's order; the clock was set back between records 3 and 4.
    const std::vector<HistoryEntry> entries = {
        {.code = '1', .time = 10 * kDay + 100},
        {.code = 'F', .time = 10 * kDay + 700, .first = 0.2, .second = 0.1},
        {.code = '1', .time = 11 * kDay + 50},
        {.code = 'A', .time = 11 * kDay + 80, .first = 0.5},
        {.code = '0', .time = 10 * kDay + 800},
    };
    // With this kind, record 1 ('F') gives a gamma and a neutron row, so the order of parts within
    // a record is covered as well.
    std::vector<HistoryRow> rows =
        HistoryRows(entries, HistoryFilter::kAll, {.instrumentKind = kKindGammaNeutron});
    SortAsShown(rows);
    std::vector<std::pair<int, int>> order;  // record, part
    for (const HistoryRow& row : rows)
        order.emplace_back(row.record, row.part);
    // Records run downwards within a day, while the two parts of record 1 run upwards.
    EXPECT_EQ(order,
              (std::vector<std::pair<int, int>>{{3, 0}, {2, 0}, {4, 0}, {1, 0}, {1, 1}, {0, 0}}));
}

TEST(HistoryRows, DateAndTimeColumns) {
    // 0x012345 is 74565 minutes: 51 days (73440 minutes) and 1125 minutes, which is 18:45 on the
    // 52nd day. The 7 extra seconds make it visible whether a text includes seconds.
    const int64_t time = 0x012345 * 60 + 7;  // 1999-02-21 18:45:07
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // The expected text comes from Qt, so this checks the date and the choice of the short form,
    // not how Qt writes a US date.
    EXPECT_EQ(HistoryDateText(time, us), us.toString(QDate(1999, 2, 21), QLocale::ShortFormat));
    EXPECT_EQ(HistoryDateText(time, german), "21.02.99");
    // The list: with seconds, without a time zone.
    EXPECT_EQ(HistoryTimeText(time, us), "6:45:07 PM");
    EXPECT_EQ(HistoryTimeText(time, german), "18:45:07");
    // The C locale is covered as well, as the result must not depend on a regional format.
    EXPECT_EQ(HistoryTimeText(time, QLocale::c()), "18:45:07");
    // The instrument's clock: without seconds.
    EXPECT_EQ(HistoryClockText(time, us), HistoryDateText(time, us) + " 6:45 PM");
    // The date part is the same as in the date column; the time loses its 7 seconds without being
    // rounded.
    EXPECT_EQ(HistoryClockText(time, german), "21.02.99 18:45");
    EXPECT_EQ(HistoryClockText(time, QLocale::c()), HistoryDateText(time, QLocale::c()) + " 18:45");
}

}  // namespace

}  // namespace qarn::measure
