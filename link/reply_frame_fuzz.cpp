// Fuzzer of the reply frame reader (ReadReply): every input is what arrives on
// the port, in pieces whose size the input's length picks, read for an
// instrument whose name is searched for (eight characters or more) and for one
// whose reply must begin the buffer. Beyond not crashing, a reply that is taken is a lower-case
// payload ending in "crc" that fits the caller's buffer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/framed_exchange.h"

namespace qarn::link {
namespace {

class InputLink : public FrameLink {
  public:
    InputLink(const uint8_t* data, size_t size) : data_(data), size_(size), piece_(size % 97 + 1) {}

    bool Write(const void*, size_t) override { return true; }

    int Read(char* buffer, size_t capacity, int) override {
        if (at_ == size_) {
            return -1;  // the port is gone: the reader stops at once
        }
        const size_t count = std::min({piece_, capacity, size_ - at_});
        std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return static_cast<int>(count);
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t at_ = 0;
};

void Check(int length, const char* payload, size_t capacity) {
    if (length <= 0) {
        return;
    }
    const auto size = static_cast<size_t>(length);
    // A zero byte inside is the instrument's own (its checksum covers it).
    if (size > capacity || size < 4 || payload[size - 1] != '\0' ||
        std::memcmp(payload + size - 4, "crc", 3) != 0 ||
        std::any_of(payload, payload + size, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        std::abort();
    }
}

void ReadReplies(const uint8_t* data, size_t size) {
    // The emulator's name, and one short enough to be no prefix at all.
    static const std::u16string kNames[] = {u"KV7711#00000001", u"KV#1"};
    for (const std::u16string& name : kNames) {
        InputLink link(data, size);
        FramedExchange exchange(link, name);
        // A caller's buffer a little smaller than the reply buffer, so that a payload too
        // long for it is refused rather than cut.
        char payload[kFrameBufferSize - 100];
        const int length = exchange.ReadReply(payload, sizeof payload, 50);
        Check(length, payload, sizeof payload);
    }
}

}  // namespace
}  // namespace qarn::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::link::ReadReplies(data, size);
    return 0;
}
