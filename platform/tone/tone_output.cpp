#include "platform/tone/tone_output.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/tone/tone_render.h"

namespace qarn::platform {

namespace {

// What the stream may hold ahead of the speaker: short, so that a new tone
// replaces the old one at once.
constexpr unsigned kLatencyMicroseconds = 100000;
constexpr int kWriteWaitMs = 100;
// A played-out pattern is checked on this often until the device is empty.
constexpr int kPlayOutCheckMs = 50;
constexpr int kMaxPollDescriptors = 8;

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
    // Non-blocking: a device held by another program must not stall start-up,
    // and the audio thread never blocks where it could not be woken.
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           kToneSampleRate, 1, kLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    m_pcm = pcm;
    m_wakeFd = wakeFd;
    m_closing = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ToneOutput::Close() {
    if (!m_pcm)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_one();
    Wake();
    m_thread.join();
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    ::close(m_wakeFd);
    m_wakeFd = -1;
    m_playing = false;
}

void ToneOutput::Play(const TonePattern& pattern) {
    if (!m_pcm)
        return;
    std::vector<int16_t> samples = RenderTone(pattern);
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(samples);
        ++m_generation;
        m_playing = true;
    }
    m_changed.notify_one();
    Wake();
}

void ToneOutput::Wake() {
    const uint64_t one = 1;
    // A full counter already wakes the thread; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

bool ToneOutput::Superseded(uint64_t generation) {
    std::lock_guard lock(m_mutex);
    return m_closing || m_generation != generation;
}

bool ToneOutput::WaitForStream(int milliseconds, bool forStream) {
    pollfd fds[1 + kMaxPollDescriptors] = {};
    fds[0] = {.fd = m_wakeFd, .events = POLLIN, .revents = 0};
    int count = 1;
    if (forStream) {
        const int streamFds = snd_pcm_poll_descriptors(m_pcm, fds + 1, kMaxPollDescriptors);
        count += std::max(0, streamFds);
    }
    if (::poll(fds, nfds_t(count), milliseconds) <= 0)
        return true;
    if (fds[0].revents & POLLIN) {
        uint64_t counter = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &counter, sizeof counter);
        return false;
    }
    return true;
}

void ToneOutput::PlayOut(const std::vector<int16_t>& samples, uint64_t generation) {
    // Whatever still plays of the pattern before goes.
    snd_pcm_drop(m_pcm);
    if (snd_pcm_prepare(m_pcm) < 0)
        return;
    size_t offset = 0;
    while (offset < samples.size()) {
        if (Superseded(generation))
            return;
        snd_pcm_sframes_t written =
            snd_pcm_writei(m_pcm, samples.data() + offset, samples.size() - offset);
        if (written == -EAGAIN) {
            WaitForStream(kWriteWaitMs, true);
            continue;
        }
        if (written < 0) {
            // An underrun or a suspended device is recovered; anything else ends the tone.
            if (snd_pcm_recover(m_pcm, int(written), 1) < 0)
                return;
            continue;
        }
        offset += size_t(written);
    }
    // The device plays what it holds; a new pattern or the end cuts it short.
    while (!Superseded(generation) && snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay <= 0)
            break;
        const int64_t remainingMs = int64_t{delay} * 1000 / kToneSampleRate + 1;
        WaitForStream(int(std::min<int64_t>(remainingMs, kPlayOutCheckMs)), false);
    }
    if (!Superseded(generation))
        snd_pcm_drop(m_pcm);
}

void ToneOutput::Run() {
    uint64_t handled = 0;
    for (;;) {
        std::vector<int16_t> samples;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_closing || m_generation != handled; });
            if (m_closing)
                break;
            handled = m_generation;
            samples = std::move(m_pending);
        }
        PlayOut(samples, handled);
        std::lock_guard lock(m_mutex);
        // The only thing the thread tells the program: this pattern is over.
        if (m_generation == handled)
            m_playing = false;
    }
    snd_pcm_drop(m_pcm);
}

}  // namespace qarn::platform
