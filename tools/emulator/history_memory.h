#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace qarn::emulator {

// The instrument's event memory. Kinds g and gn keep 8-byte records (time
// in minutes since 1999-01-01, values as short instrument floats); kind gm
// keeps 16-byte records (time in seconds, full instrument floats). The
// memory reads out as 16-bit words, low byte first, ending with an all-zero
// record.
class HistoryMemory {
  public:
    enum class Format { Short, Long };

    struct Event {
        uint32_t time;  // minutes (short) or seconds (long) since 1999-01-01 00:00
        char code;      // '0' off, '1' on, 'A' alarm, 'F' periodic values, ...
        double first;   // values in the units the instrument stores them in
        double second;
    };

    static constexpr size_t kCapacity = 2048;  // records; the oldest go first
    static constexpr int kWordsPerBlock = 64;

    explicit HistoryMemory(Format format) : format_(format) {}

    Format RecordFormat() const { return format_; }
    size_t RecordSize() const { return format_ == Format::Short ? 8 : 16; }

    void Append(const Event& event);
    void Clear();
    size_t Count() const { return records_.size(); }

    // Block i of the readout: kWordsPerBlock words, zero past the end.
    std::vector<uint16_t> Block(int index) const;
    // Blocks needed to reach the terminating record.
    int BlockCount() const;

    // The records as stored, without the terminator, for keeping on disk.
    std::vector<uint8_t> Records() const;
    // Restores records kept by Records(); false when the size does not fit.
    bool Restore(const std::vector<uint8_t>& bytes);

  private:
    std::vector<uint8_t> Encode(const Event& event);

    Format format_;
    uint16_t number_ = 0;
    std::deque<std::vector<uint8_t>> records_;
};

}  // namespace qarn::emulator
