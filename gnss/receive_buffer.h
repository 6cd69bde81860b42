#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qarn::gnss {

// The bytes read from the receiver and not yet used, cut into sentences. A sentence
// runs from a "$" to the CR of its CR LF; bytes before a "$" are noise and dropped, and
// a full buffer without a line end is emptied so that a stream without line ends
// cannot stall the reader. A sentence whose checksum field is there but does not hold
// was damaged on the way and is dropped.
class ReceiveBuffer {
  public:
    static constexpr size_t kCapacity = 1000;
    // Longest sentence handed out, CR included; the rest of a longer one is dropped.
    static constexpr size_t kSentenceLimit = 259;

    // Where the next read may put its bytes.
    std::span<char> FreeSpace() { return {bytes_.data() + fill_, kCapacity - fill_}; }
    // Counts `count` bytes just read into FreeSpace().
    void Commit(size_t count);

    // The first complete sentence whose checksum holds, lower-cased, removed from the
    // buffer; nothing while no complete sentence is there.
    std::optional<std::string> NextSentence();

    void Clear();
    size_t Size() const { return fill_; }

  private:
    struct Line {
        std::string sentence;
        bool checksumHolds = false;
    };
    // The first complete line, checked or not.
    std::optional<Line> TakeLine();

    std::array<char, kCapacity + 1> bytes_{};  // always zero-terminated
    uint16_t fill_ = 0;
};

}  // namespace qarn::gnss
