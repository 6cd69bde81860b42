// Fuzzer of the receiver's sentence handling: the input is what the port
// delivers, in pieces whose size the input's length picks. Beyond not
// crashing, every text handed out must fit its buffer, and every position must
// be a coordinate in range.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gnss/receive_buffer.h"
#include "gnss/rmc_parser.h"

namespace qarn::gnss {
namespace {

void CheckCoordinate(const std::string& text, double maxDegrees) {
    if (text.size() > kGnssTextMaxLength) {
        std::abort();
    }
    if (text == kNoPosition) {
        return;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > maxDegrees) {
        std::abort();
    }
}

void CheckTexts(const PositionTexts& texts) {
    CheckCoordinate(texts.latitude, 90.0);
    CheckCoordinate(texts.longitude, 180.0);
    if (texts.speed.size() > kGnssTextMaxLength || texts.speed.empty()) {
        std::abort();
    }
}

}  // namespace
}  // namespace qarn::gnss

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qarn::gnss;
    ReceiveBuffer buffer;
    PositionTexts current;
    PositionTexts lastValid;
    const size_t piece = size % 61 + 1;
    size_t at = 0;
    while (at < size) {
        const auto space = buffer.FreeSpace();
        const size_t count = std::min({piece, space.size(), size - at});
        std::memcpy(space.data(), data + at, count);
        buffer.Commit(count);
        at += count;
        while (auto sentence = buffer.NextSentence()) {
            if (sentence->size() > ReceiveBuffer::kSentenceLimit) {
                std::abort();
            }
            ApplyRmcSentence(*sentence, current, lastValid);
            CheckTexts(current);
            CheckTexts(lastValid);
        }
    }
    return 0;
}
