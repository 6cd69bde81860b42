/*
 * Stores events as fixed-size byte records and serves them as blocks of 16-bit words, with a
 * byte-for-byte save and restore. An event is encoded once, when it is appended, and reading and
 * saving work from those bytes. The queue holds the oldest record first and drops from that end
 * when over capacity. A record whose code byte is zero marks the end of the data, so none may be
 * stored.
 */
#include "tools/emulator/history_memory.h"

#include "tools/emulator/instrument_float.h"

namespace qarn::emulator {

// Value bytes go out in swapped pairs so that each word, read low byte first, has the exponent on
// top: 25.0 encodes as 84 48, is stored as 48 84 and reads as the word 8448. The long form also
// carries number_, and its byte 6 stays zero.
std::vector<uint8_t> HistoryMemory::Encode(const Event& event) {
    std::vector<uint8_t> r(RecordSize(), 0);
    if (format_ == Format::Short) {
        r[0] = static_cast<uint8_t>(event.time);
        r[1] = static_cast<uint8_t>(event.time >> 8);
        r[2] = static_cast<uint8_t>(event.time >> 16);
        r[3] = static_cast<uint8_t>(event.code);
        auto first = EncodeShortFloat(event.first);
        auto second = EncodeShortFloat(event.second);
        r[4] = first[1];
        r[5] = first[0];
        r[6] = second[1];
        r[7] = second[0];
        return r;
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<uint8_t>(event.time >> (8 * i));
    }
    r[4] = static_cast<uint8_t>(number_);
    r[5] = static_cast<uint8_t>(number_ >> 8);
    r[7] = static_cast<uint8_t>(event.code);
    // Stored as sign and high fraction, exponent, low fraction, middle fraction.
    auto put = [&r](size_t at, const InstrumentFloat& f) {
        r[at] = f[1];
        r[at + 1] = f[0];
        r[at + 2] = f[3];
        r[at + 3] = f[2];
    };
    put(8, EncodeInstrumentFloat(event.first));
    put(12, EncodeInstrumentFloat(event.second));
    return r;
}

void HistoryMemory::Append(const Event& event) {
    if (event.code == 0) {
        return;  // a zero code would end the history early
    }
    records_.push_back(Encode(event));
    ++number_;
    while (records_.size() > kCapacity) {
        records_.pop_front();
    }
}

void HistoryMemory::Clear() {
    records_.clear();
    number_ = 0;
}

int HistoryMemory::BlockCount() const {
    // Counts one extra record for the terminator: 15 short records need 128 bytes and one block,
    // 16 need 136 bytes and two.
    size_t bytes = (records_.size() + 1) * RecordSize();
    size_t blockBytes = kWordsPerBlock * 2;
    return static_cast<int>((bytes + blockBytes - 1) / blockBytes);
}

std::vector<uint16_t> HistoryMemory::Block(int index) const {
    std::vector<uint16_t> words(kWordsPerBlock, 0);
    if (index < 0) {
        return words;
    }
    size_t size = RecordSize();
    size_t start = static_cast<size_t>(index) * kWordsPerBlock * 2;
    auto byteAt = [&](size_t at) -> uint8_t {
        size_t record = at / size;
        // Bytes past the last record read as zero, which forms the terminator without storing it.
        return record < records_.size() ? records_[record][at % size] : 0;
    };
    for (int w = 0; w < kWordsPerBlock; ++w) {
        size_t at = start + 2 * w;
        words[w] = static_cast<uint16_t>(byteAt(at) | (byteAt(at + 1) << 8));
    }
    return words;
}

std::vector<uint8_t> HistoryMemory::Records() const {
    std::vector<uint8_t> bytes;
    for (const auto& record : records_) {
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

bool HistoryMemory::Restore(const std::vector<uint8_t>& bytes) {
    size_t size = RecordSize();
    // A bad length is refused before Clear, so the present history survives.
    if (bytes.size() % size != 0) {
        return false;
    }
    Clear();
    for (size_t at = 0; at < bytes.size(); at += size) {
        std::vector<uint8_t> record(bytes.begin() + at, bytes.begin() + at + size);
        size_t codeAt = format_ == Format::Short ? 3 : 7;
        if (record[codeAt] == 0) {
            break;
        }
        records_.push_back(std::move(record));
    }
    while (records_.size() > kCapacity) {
        records_.pop_front();
    }
    number_ = static_cast<uint16_t>(records_.size());
    return true;
}

}  // namespace qarn::emulator
