#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qarn::emulator {

// The test's own side of the wire: starts kv-emulator, opens its terminal
// and talks to it the way the program does (CRC-16/X-25 frames, payload
// lower-cased up to and including "crc"), without the program's link code.

class EmulatorProcess {
  public:
    ~EmulatorProcess();
    // Starts build/bin/kv-emulator with `args`; its first output line is the
    // terminal's path.
    bool Start(const std::vector<std::string>& args, std::string& error);
    const std::string& TerminalPath() const { return path_; }
    // A further line of its standard output (a new terminal after a drop).
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout);
    // SIGTERM and wait; the exit status.
    int Stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::string path_;
};

struct RawReply {
    std::string bytes;  // everything read
    bool complete = false;
};

class TestLink {
  public:
    explicit TestLink(std::string name = "KV7711#00000001") : name_(std::move(name)) {}
    ~TestLink();
    bool Open(const std::string& path);
    void Close();

    // One exchange: the payload as the program sees it, or nothing when no
    // valid reply came in time.
    std::optional<std::string> Exchange(const std::string& command, int timeoutMs = 4000);
    // The same with the sequence number of the previous request (a retry).
    std::optional<std::string> Repeat(const std::string& command, int timeoutMs = 4000);

    // Writes bytes as they are.
    bool Send(const std::string& bytes);
    // Reads until CR LF after "CRC=" or the timeout; `hangUp` tells whether
    // the terminal went away.
    RawReply ReadRaw(int timeoutMs, bool* hangUp = nullptr);
    // Parses a reply as the program does; nothing when it does not check.
    std::optional<std::string> Payload(const std::string& bytes) const;

    std::string Frame(uint16_t sequence, const std::string& command) const;
    uint16_t Sequence() const { return sequence_; }

  private:
    std::string name_;
    int fd_ = -1;
    uint16_t sequence_ = 0;
};

// A line client of the control socket.
class ControlLink {
  public:
    ~ControlLink();
    bool Connect(const std::string& path, std::chrono::milliseconds timeout);
    std::string Send(const std::string& line);

  private:
    int fd_ = -1;
};

// The emulator binary in the build tree.
std::string EmulatorBinary();
// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qarn::emulator
