#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/exchange.h"

namespace qarn::link {

// The byte pipe under the framed exchange: the instrument port in use.
class FrameLink {
  public:
    virtual ~FrameLink() = default;
    // Sends every byte; false when the link is down or the port failed.
    virtual bool Write(const void* bytes, size_t count) = 0;
    // Waits up to `waitMs` for input and reads what has arrived (at most
    // `capacity` bytes): the count, 0 for nothing, -1 when the port is gone.
    virtual int Read(char* buffer, size_t capacity, int waitMs) = 0;
};

// Size of the reply buffer and of the payload buffer callers hand in.
constexpr size_t kFrameBufferSize = 5000;

// The framed request and reply exchange with the instrument: every request
// names the instrument, carries the sequence number and ends in a CRC-16/X-25
// field; a reply counts only when its own checksum matches and, when it carries
// a sequence field ("$" and four hexadecimal digits before "MODE="), that is the
// request's. The number moves on after every exchange, failed ones too, so that
// a late reply to one request never passes for the reply to the next; the
// attempts of one exchange share it.
class FramedExchange : public Exchanger {
  public:
    // `deviceName` is read at every exchange, so a changed name takes effect
    // with the next frame (normally the "Device name" setting).
    FramedExchange(FrameLink& link, const std::u16string& deviceName);

    Reply Exchange(std::string_view command, int timeoutMs) override;

    // Reads one reply to the request of the current sequence number into
    // `payload` (capacity bytes): the payload length with its terminating NUL
    // when a valid reply came, 0 when only the prefix was seen before the
    // deadline, -1 otherwise.
    int ReadReply(char* payload, size_t capacity, int timeoutMs);

    // Items 1 to 6 of the request frame for `command` at the current sequence number.
    std::string RequestFrame(std::string_view command) const;

    uint16_t Sequence() const { return sequence_; }
    void SetSequence(uint16_t sequence) { sequence_ = sequence; }

  private:
    std::string DeviceName8() const;

    FrameLink& link_;
    const std::u16string& deviceName_;
    uint16_t sequence_ = 0;
    std::array<char, kFrameBufferSize> reply_{};
};

}  // namespace qarn::link
