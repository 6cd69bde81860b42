#pragma once

// The wave output of the alarm and disconnect tones: one ALSA playback
// stream, opened at start-up and closed at exit, and a thread of its own that
// plays one pattern at a time. Without a sound device the output stays closed
// and plays nothing; nothing else changes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tone/tone_pattern.h"

typedef struct _snd_pcm snd_pcm_t;

namespace qarn::platform {

class ToneOutput final : public TonePlayer {
  public:
    // `device` is an ALSA PCM name; empty: $QARN_TONE_DEVICE, else "default".
    explicit ToneOutput(std::string device = {});
    ~ToneOutput() override;
    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // True when the stream is open and set up (also when it already was). A
    // device that is missing, busy or refuses 16-bit mono leaves it closed.
    bool Open();
    // Stops what plays and closes the stream; nothing happens when it is not open.
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }
    const std::string& Device() const { return m_device; }

    // Starts the pattern, stopping one that still plays; user-interface thread.
    void Play(const TonePattern& pattern) override;
    // Set by Play, cleared by the audio thread once the pattern has been played out.
    bool Playing() const { return m_playing; }

  private:
    void Run();
    // Plays `samples` unless a newer pattern or the end comes first.
    void PlayOut(const std::vector<int16_t>& samples, uint64_t generation);
    // Waits up to `milliseconds` for the stream or a wake-up; false when woken.
    bool WaitForStream(int milliseconds, bool forStream);
    bool Superseded(uint64_t generation);
    void Wake();

    std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
    int m_wakeFd = -1;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int16_t> m_pending;
    uint64_t m_generation = 0;  // counts the patterns started
    bool m_closing = false;
    std::atomic<bool> m_playing{false};
};

}  // namespace qarn::platform
