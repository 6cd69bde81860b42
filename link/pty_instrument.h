#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qarn::link {

// The far end of a pty that plays an instrument for tests and benchmarks:
// every request line (up to CR LF) goes to `answer`, and whatever it returns
// is written back, paced at `baud` (11 bits a byte) when baud is non-zero.
class PtyInstrument {
  public:
    using Answer = std::function<std::string(std::string_view request)>;

    explicit PtyInstrument(Answer answer, int baud = 0);
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    // The slave side, to be opened as the serial port.
    const std::string& Path() const { return path_; }
    // Closes the master: the port goes away under its user. Returns once closed.
    void Close();
    int Requests() const { return requests_; }

  private:
    void Serve();
    void Send(const std::string& bytes);

    Answer answer_;
    int baud_;
    int master_ = -1;  // serving thread only, once it runs
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A reply frame as the instrument sends it: name, any text, "MODE=", payload,
// " CRC=", four upper-case hex digits, CR LF.
std::string ReplyFrame(std::string_view name, std::string_view text, std::string_view payload);

}  // namespace qarn::link
