/*
 * Makes the text rows of the history list, puts them in order and formats their dates and times.
 * HistoryRows filters the entries by code and passes the kept ones to RowMaker, which adds zero,
 * one or two rows for each. A row carries its entry's index and a part number, so ShownBefore can
 * order the rows without the entries. The time texts come from the locale's own formats with
 * unwanted fields taken out.
 */
#include "measure/history_rows.h"

#include <algorithm>
#include <cmath>

#include "link/text_format.h"
#include "measure/dose_format.h"
#include "state/program_state.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

// Text ids for kit::LoadString, which also gets the language base of the current HistoryTexts, so
// the language can change from one HistoryRows call to the next.
constexpr int kTextCalibration = 40118;
constexpr int kTextCps = 40139;
constexpr int kTextGammaCount = 40158;
constexpr int kTextNeutronCount = 40159;
constexpr int kTextGammaValue = 40160;
constexpr int kTextGammaAlarm = 40161;
constexpr int kTextNeutronAlarm = 40162;
constexpr int kTextInstrumentOff = 40164;
constexpr int kTextInstrumentOn = 40165;
constexpr int kTextGammaThreshold = 40353;
constexpr int kTextDoseValue = 40367;
constexpr int kTextDoseThreshold = 40368;

constexpr int64_t kSecondsPerDay = 86400;

// Adds the rows of one entry at a time to the caller's vector. It keeps references to the texts
// and the vector, so both must outlive it, and a pointer to the entry, which has to stay valid
// during Add.
class RowMaker {
  public:
    RowMaker(const HistoryTexts& texts, std::vector<HistoryRow>& rows)
        : m_texts(texts), m_rows(rows) {}

    // Chooses the texts by code and instrument kind. The case of a letter can matter: except on
    // kKindGm, 'A' and 'F' show the first value as a count, while 'a' and 'f' show it as a dose
    // rate. On kKindGm both cases give a rate.
    void Add(const HistoryEntry& entry, int record) {
        const bool long8 = m_texts.instrumentKind == state::kKindGm;
        const bool neutrons = m_texts.instrumentKind == state::kKindGammaNeutron;
        m_entry = &entry;
        m_record = record;
        // Parts are numbered within one record, so the numbering starts again here.
        m_part = 0;
        switch (entry.code) {
            case '0':
                return Row(Text(kTextInstrumentOff), {});
            case '1':
                return Row(Text(kTextInstrumentOn), {});
            case 'A':
                return Row(Text(kTextGammaAlarm), long8 ? Rate(entry.first) : Counts(entry.first));
            case 'a':
                return Row(Text(kTextGammaAlarm), Rate(entry.first));
            case 'C':
            case 'c':
                return Row(Text(kTextCalibration), {});
            case 'D':
            case 'd':
                // Other kinds show a dose of 0, whatever their second value holds.
                return Row(Text(kTextDoseThreshold), Dose(long8 ? entry.second : 0.0));
            case 'E':
                return Row(Text(kTextGammaThreshold) + " 2", Rate(entry.first));
            case 'e':
                return Row(Text(kTextGammaThreshold) + " 1", Rate(entry.first));
            case 'F':
            case 'f':
                // This kind has a rate and a dose for either letter, so it must be dealt with
                // before the case of the letter is looked at.
                if (long8) {
                    Row(Text(kTextGammaValue), Rate(entry.first));
                    return Row(Text(kTextDoseValue), Dose(entry.second));
                }
                if (entry.code == 'F')
                    Row(Text(kTextGammaCount), Counts(entry.first));
                else
                    Row(Text(kTextGammaValue), Rate(entry.first));
                // Comes after the gamma row, so the neutron row gets part 1.
                if (neutrons)
                    Row(Text(kTextNeutronCount), Cps(entry.second));
                return;
            case 'N':
            case 'n':
                return Row(Text(kTextNeutronAlarm), Cps(entry.second));
            default:
                return;  // an event this program has no text for
        }
    }

  private:
    QString Text(int id) const { return kit::LoadString(m_texts.languageBase, id); }
    QString Rate(double svPerHour) const {
        return DoseRateText(svPerHour, m_texts.roentgen, m_texts.languageBase);
    }
    QString Dose(double sievert) const {
        return DoseText(sievert, m_texts.roentgen, m_texts.languageBase);
    }
    // A count rate kept in hundredths, as a whole number ("%d"). Rounded, so
    // that 0.29 x 100 shows 29; "%.0f" cannot overflow as an int would.
    QString Counts(double hundredths) const {
        // A value of -0.001 would round to negative zero and print with a minus sign; adding +0.0
        // turns it into plain zero.
        const double counts = std::round(hundredths * 100.0) + 0.0;  // no "-0"
        // The temporary made by toUtf8 lives until the end of the full expression, so its pointer
        // is valid throughout the FormatText call.
        return QString::fromStdString(
            link::FormatText("%.0f %s", counts, Text(kTextCps).toUtf8().constData()));
    }
    QString Cps(double rate) const {
        return QString::fromStdString(
            link::FormatText("%3.2f %s", rate, Text(kTextCps).toUtf8().constData()));
    }
    void Row(const QString& event, const QString& value) {
        m_rows.push_back({.time = m_entry->time,
                          .event = event,
                          .value = value,
                          .record = m_record,
                          .part = m_part++});
    }

    const HistoryTexts& m_texts;
    std::vector<HistoryRow>& m_rows;
    // Row reads through this pointer, so Add has to set it first.
    const HistoryEntry* m_entry = nullptr;
    int m_record = 0;
    int m_part = 0;
};

// Division that rounds down, because C++ rounds towards zero: -1 gives -86400 / 86400 = -1, the
// day before the first. A plain division would give 0 and merge the two days.
int64_t DayOf(int64_t time) {
    return time >= 0 ? time / kSecondsPerDay : (time - kSecondsPerDay + 1) / kSecondsPerDay;
}

// `format` without the fields of `letter` and the separator before each.
QString WithoutField(const QString& format, QChar letter) {
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        // Text between single quotes is literal in a Qt format, so a matching letter inside it is
        // kept. A doubled quote switches the state twice and changes nothing.
        if (c == '\'')
            quoted = !quoted;
        if (quoted || c != letter) {
            kept += c;
            continue;
        }
        // Removing 's' from "h:mm:ss" drops the colon at the first s; at the second the last
        // character is a letter, so nothing more goes and "h:mm" remains. A closing quote is kept,
        // or the literal before it would stay open.
        if (!kept.isEmpty() && !kept.back().isLetter() && kept.back() != '\'')
            kept.chop(1);
    }
    // If the removed field stood first, the space that followed it is still there.
    return kept.trimmed();
}

// The long form with seconds, without the time zone: the instrument's clock has none.
QString TimeWithSeconds(const QLocale& locale) {
    return WithoutField(locale.timeFormat(QLocale::LongFormat), 't');
}

QString TimeWithoutSeconds(const QLocale& locale) {
    // Where the short form has no seconds, the format passes through unchanged.
    return WithoutField(locale.timeFormat(QLocale::ShortFormat), 's');
}

}  // namespace

// Goes by the code alone, not by the instrument kind. An alarm code added to RowMaker::Add must be
// added here too, or the alarm filter drops it.
bool IsAlarmEvent(char code) {
    switch (code) {
        case 'A':
        case 'a':
        case 'D':
        case 'd':
        case 'E':
        case 'e':
        case 'N':
        case 'n':
            return true;
        default:
            return false;
    }
}

std::vector<HistoryRow> HistoryRows(const std::vector<HistoryEntry>& entries, HistoryFilter filter,
                                    const HistoryTexts& texts) {
    std::vector<HistoryRow> rows;
    // A first guess of one row per entry. Entries with two rows can make the vector grow, which is
    // harmless because the maker refers to the vector and not to its elements.
    rows.reserve(entries.size());
    RowMaker maker(texts, rows);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (filter == HistoryFilter::kAlarms && !IsAlarmEvent(entries[i].code))
            continue;
        // The index counts skipped entries too, so a row's record is a position in `entries` under
        // either filter.
        maker.Add(entries[i], static_cast<int>(i));
    }
    return rows;
}

bool ShownBefore(const HistoryRow& a, const HistoryRow& b) {
    // Days are compared, not times, so a clock set back within a day does not reorder it: record 2
    // at 09:00 is shown above record 1 at 10:00.
    const int64_t dayA = DayOf(a.time);
    const int64_t dayB = DayOf(b.time);
    if (dayA != dayB)
        return dayA > dayB;
    if (a.record != b.record)
        return a.record > b.record;
    return a.part < b.part;
}

// std::sort may swap rows that compare equal, but rows from one HistoryRows call differ in record
// or part, so the result is fixed.
void SortAsShown(std::vector<HistoryRow>& rows) {
    std::sort(rows.begin(), rows.end(), ShownBefore);
}

QString HistoryDateText(int64_t time, const QLocale& locale) {
    return locale.toString(HistoryDateTime(time).date(), QLocale::ShortFormat);
}

QString HistoryTimeText(int64_t time, const QLocale& locale) {
    return locale.toString(HistoryDateTime(time).time(), TimeWithSeconds(locale));
}

QString HistoryClockText(int64_t time, const QLocale& locale) {
    return HistoryDateText(time, locale) + ' ' +
           locale.toString(HistoryDateTime(time).time(), TimeWithoutSeconds(locale));
}

}  // namespace qarn::measure
