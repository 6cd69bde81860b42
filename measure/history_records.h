#pragma once

// The instrument's event history as it arrives: 16-bit words collected low
// byte first into a buffer of 40 000 bytes, cut into records of 8 bytes
// (kinds 3 and 4) or 16 bytes (kind 8). The history ends at the first record
// whose event code is 0.

#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qarn::measure {

// One event as the program keeps it for display.
struct HistoryEntry {
    char code = 0;
    // Seconds since 1999-01-01 00:00 on the instrument's clock, which keeps
    // local wall-clock time without a zone.
    int64_t time = 0;
    double first = 0;
    double second = 0;

    bool operator==(const HistoryEntry&) const = default;
};

enum class RecordLayout {
    kShort,  // kinds 3 and 4: minutes, code, two short instrument floats
    kLong,   // kind 8: seconds, a record number, code, two instrument floats
};

RecordLayout RecordLayoutOf(int instrumentKind);
size_t RecordSize(RecordLayout layout);

class HistoryBuffer {
  public:
    static constexpr size_t kCapacity = 40000;

    explicit HistoryBuffer(RecordLayout layout);

    // Stores the word low byte first; nothing once the history has ended or
    // the buffer is full.
    void Append(uint16_t word);

    RecordLayout Layout() const { return m_layout; }
    bool Ended() const { return m_ended; }
    bool Full() const { return m_bytes.size() >= kCapacity; }
    // The whole records before the ending record, or all whole records so
    // far while there is none.
    size_t RecordCount() const;
    std::span<const uint8_t> Bytes() const { return m_bytes; }

  private:
    RecordLayout m_layout;
    std::vector<uint8_t> m_bytes;
    bool m_ended = false;
    size_t m_endRecord = 0;
};

// The first `count` records of `bytes` (which must hold them).
std::vector<HistoryEntry> DecodeRecords(std::span<const uint8_t> bytes, RecordLayout layout,
                                        size_t count);
// The buffer's whole records before its end.
std::vector<HistoryEntry> DecodeHistory(const HistoryBuffer& buffer);

// The entry's time as a date and time on the instrument's clock, shown as it
// is: no time zone rules apply (Qt::UTC only keeps Qt from applying any).
QDateTime HistoryDateTime(int64_t secondsSince1999);

}  // namespace qarn::measure
