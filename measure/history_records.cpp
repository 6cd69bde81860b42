/*
 * Turns the words of the instrument's history into entries that can be shown.
 * HistoryBuffer::Append takes the words as they arrive and watches for the ending record;
 * DecodeHistory then hands the bytes, the layout and RecordCount to DecodeRecords, which picks the
 * short or the long decoder. The layout given at construction sets both the record size and the
 * place of the code, so it must match the instrument's kind. Times stay plain seconds until
 * HistoryDateTime makes a date of them.
 */
#include "measure/history_records.h"

#include "link/instrument_float.h"
#include "state/program_state.h"

namespace qarn::measure {

namespace {

// Where the event code sits in a record.
size_t CodeOffset(RecordLayout layout) {
    return layout == RecordLayout::kShort ? 3 : 7;
}

// The instrument keeps the first value of kinds 3 and 4 in hundredths.
constexpr double kShortFirstScale = 0.01;

HistoryEntry DecodeShort(const uint8_t* r) {
    HistoryEntry entry;
    // The count is 24 bits, low byte first, so it fits an int: 0x45 0x23 0x01 gives 0x012345 =
    // 74565 minutes, or 4473900 seconds.
    const int64_t minutes = r[0] | (r[1] << 8) | (r[2] << 16);
    entry.time = minutes * 60;
    entry.code = static_cast<char>(r[3]);
    // Short floats are stored sign and high fraction first, then the exponent.
    entry.first = link::DecodeShortInstrumentFloat(r[5], r[4]) * kShortFirstScale;
    entry.second = link::DecodeShortInstrumentFloat(r[7], r[6]);
    return entry;
}

// An instrument float stored as sign and high fraction, exponent, low
// fraction, middle fraction.
double DecodeStoredFloat(const uint8_t* b) {
    // Reordered to exponent, sign and high fraction, middle, low.
    return link::DecodeInstrumentFloat({b[1], b[0], b[3], b[2]});
}

HistoryEntry DecodeLong(const uint8_t* r) {
    HistoryEntry entry;
    // Each byte becomes a uint32_t before its shift: as an int, a top byte of 0x80 or more would
    // reach the sign bit, and the time would turn negative in the int64_t.
    entry.time = static_cast<int64_t>(static_cast<uint32_t>(r[0]) | (uint32_t{r[1]} << 8) |
                                      (uint32_t{r[2]} << 16) | (uint32_t{r[3]} << 24));
    entry.code = static_cast<char>(r[7]);
    entry.first = DecodeStoredFloat(r + 8);
    entry.second = DecodeStoredFloat(r + 12);
    return entry;
}

}  // namespace

RecordLayout RecordLayoutOf(int instrumentKind) {
    return instrumentKind == state::kKindGm ? RecordLayout::kLong : RecordLayout::kShort;
}

size_t RecordSize(RecordLayout layout) {
    return layout == RecordLayout::kShort ? 8 : 16;
}

HistoryBuffer::HistoryBuffer(RecordLayout layout) : m_layout(layout) {
    // The full capacity is reserved at once, so appending does not move the bytes.
    m_bytes.reserve(kCapacity);
}

void HistoryBuffer::Append(uint16_t word) {
    const size_t size = RecordSize(m_layout);
    for (const uint8_t byte : {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}) {
        // Checked before each byte. Both code offsets are odd, so an ending code is the high byte
        // of its word and that word is still stored whole.
        if (m_ended || Full())
            return;
        const size_t at = m_bytes.size();
        m_bytes.push_back(byte);
        // A zero elsewhere in a record is plain data. In the short layout a zero at byte 19 ends
        // the history, since 19 % 8 is 3; 19 / 8 makes record 2 the ending one, and records 0 and
        // 1 count.
        if (at % size == CodeOffset(m_layout) && byte == 0) {
            m_ended = true;
            m_endRecord = at / size;
        }
    }
}

size_t HistoryBuffer::RecordCount() const {
    // The division drops a record that has only partly arrived: 20 bytes of the short layout make
    // 2 records.
    return m_ended ? m_endRecord : m_bytes.size() / RecordSize(m_layout);
}

std::vector<HistoryEntry> DecodeRecords(std::span<const uint8_t> bytes, RecordLayout layout,
                                        size_t count) {
    const size_t size = RecordSize(layout);
    std::vector<HistoryEntry> entries;
    entries.reserve(count);
    // The second condition keeps a count that is too large from reading past the end; the result
    // is then shorter than asked.
    for (size_t i = 0; i < count && (i + 1) * size <= bytes.size(); ++i) {
        const uint8_t* record = bytes.data() + i * size;
        entries.push_back(layout == RecordLayout::kShort ? DecodeShort(record)
                                                         : DecodeLong(record));
    }
    return entries;
}

std::vector<HistoryEntry> DecodeHistory(const HistoryBuffer& buffer) {
    return DecodeRecords(buffer.Bytes(), buffer.Layout(), buffer.RecordCount());
}

QDateTime HistoryDateTime(int64_t secondsSince1999) {
    return QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC).addSecs(secondsSince1999);
}

}  // namespace qarn::measure
