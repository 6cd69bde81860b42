#include "platform/tone/tone_output.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdlib>

namespace qarn::platform {

namespace {

// A machine without sound is normal for this program: ALSA's own complaints
// about a missing card would only clutter the terminal.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

std::string ChosenDevice(std::string device) {
    if (!device.empty())
        return device;
    const char* fromEnvironment = std::getenv("QARN_TONE_DEVICE");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : "default";
}

}  // namespace

ToneOutput::ToneOutput(std::string device) : m_device(ChosenDevice(std::move(device))) {}

ToneOutput::~ToneOutput() {
    Close();
}

bool ToneOutput::Open() {
    if (m_pcm)
        return true;
    snd_lib_error_set_handler(QuietAlsaErrors);
    // Non-blocking: a device held by another program must not stall start-up.
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    m_pcm = pcm;
    return true;
}

void ToneOutput::Close() {
    if (!m_pcm)
        return;
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
}

}  // namespace qarn::platform
