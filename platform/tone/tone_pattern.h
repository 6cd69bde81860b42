#pragma once

// The tone-event format of the wave output: up to five (time, code) entries,
// a code being kToneStart or kToneStep plus a frequency in Hz in the low 16
// bits, or 0 in the closing entry; the pattern repeats `loops` times. Tone
// players take it as it is; what a tone means is decided above this layer.

#include <array>
#include <cstdint>

namespace qarn::platform {

inline constexpr uint32_t kToneStart = 0x203F0000;
inline constexpr uint32_t kToneStep = 0x303F0000;

struct ToneEvent {
    uint32_t time = 0;  // in steps of the pattern
    uint32_t code = 0;

    bool operator==(const ToneEvent&) const = default;
};

struct TonePattern {
    std::array<ToneEvent, 5> events{};
    int loops = 1;

    bool operator==(const TonePattern&) const = default;
};

// Where tones go: the sound device, or a recording sink in tests. Called on
// the user-interface thread; a new pattern replaces one still playing.
class TonePlayer {
  public:
    virtual ~TonePlayer() = default;
    virtual void Play(const TonePattern& pattern) = 0;
};

}  // namespace qarn::platform
