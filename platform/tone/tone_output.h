#pragma once

// The wave output of the alarm and disconnect tones: one ALSA playback
// stream, opened at start-up and closed at exit. Without a sound device the
// output simply stays closed; nothing else changes.

#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace qarn::platform {

class ToneOutput {
  public:
    // `device` is an ALSA PCM name; empty: $QARN_TONE_DEVICE, else "default".
    explicit ToneOutput(std::string device = {});
    ~ToneOutput();
    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // True when the stream is open (also when it already was).
    bool Open();
    // Closes the stream; nothing happens when it is not open.
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }
    const std::string& Device() const { return m_device; }

  private:
    std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
};

}  // namespace qarn::platform
