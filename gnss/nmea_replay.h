#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::gnss {

// A pseudo-terminal that plays a GPS receiver: the receiver library opens DevicePath()
// as its serial port, and the replay writes NMEA sentences into the other side. Used by
// the tests and by the nmea_replay tool, which feeds recorded captures to the program.
class NmeaReplay {
  public:
    // A new pty; nothing when the system has none to give.
    static std::optional<NmeaReplay> Create();

    NmeaReplay(NmeaReplay&& other) noexcept;
    NmeaReplay& operator=(NmeaReplay&&) = delete;
    NmeaReplay(const NmeaReplay&) = delete;
    ~NmeaReplay();

    const std::string& DevicePath() const { return devicePath_; }

    // Writes the bytes as they are, waiting up to `timeoutMs` (-1: for ever) while the
    // line is full.
    bool Write(std::string_view bytes, int timeoutMs = 5000);
    // One sentence with the CR LF that ends every sentence on the wire.
    bool SendSentence(std::string_view sentence, int timeoutMs = 5000);

    // The sentences of a capture file, one a line, without its "#" comment lines and
    // without line ends. Nothing when the file cannot be read.
    static std::optional<std::vector<std::string>> LoadCapture(const std::filesystem::path& file);

  private:
    NmeaReplay(int master, int slave, std::string devicePath);

    int master_ = -1;
    int slave_ = -1;  // held open so that the line stays up between two opens of the port
    std::string devicePath_;
};

}  // namespace qarn::gnss
