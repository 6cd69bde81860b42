#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/emulator/control_channel.h"
#include "tools/emulator/faults.h"
#include "tools/emulator/instrument.h"

namespace qarn::emulator {

struct LinkOptions {
    std::string name;
    std::string linkPath;        // symlink to the terminal, optional
    std::string controlPath;     // control socket, optional
    std::string transcriptPath;  // request and reply log, optional
    int baud = 0;
    double speed = 1.0;
    FaultOptions faults;
};

// The instrument's serial port: a pseudo-terminal served from a poll()
// loop, with the control socket beside it, the simulated clock, wire-time
// emulation and fault injection.
class LinkServer : public ControlTarget {
  public:
    using Clock = std::chrono::steady_clock;

    LinkServer(Instrument& instrument, LinkOptions options, uint64_t seed,
               std::function<void()> saveState);
    ~LinkServer() override;

    // Opens the terminal (printing its path), the control socket and the
    // transcript; false with a message when one cannot be opened.
    bool Open(std::string& error);
    // Serves until `stop` becomes non-zero.
    void Run(const volatile int& stop);

    // ControlTarget
    Instrument& Device() override { return instrument_; }
    void DropLink(double seconds = 0) override;
    void SetFaults(const FaultOptions& faults) override { options_.faults = faults; }
    const FaultOptions& Faults() const override { return options_.faults; }
    void SetSpeed(double speed) override;

  private:
    struct PendingReply {
        Clock::time_point due;
        std::string bytes;
    };
    struct ControlClient {
        int fd;
        std::string input;
        std::string output;
    };

    bool OpenTerminal(std::string& error);
    bool LinkTo(const char* path, std::string& error);
    void CloseTerminal();
    bool OpenControl(std::string& error);
    double SimulatedNow(Clock::time_point now) const;
    void ReadTerminal(Clock::time_point now);
    void HandleLine(const std::string& line, Clock::time_point now);
    void WriteTerminal(Clock::time_point now);
    void FinishDrop(Clock::time_point now);
    void ClientLeft();
    int UnreadBytes() const;
    void AcceptControl();
    void ServeControl(ControlClient& client, short events);
    void Log(char direction, const std::string& text);
    double WireSeconds(size_t bytes) const;
    std::string Noise();

    Instrument& instrument_;
    LinkOptions options_;
    std::mt19937_64 rng_;
    std::function<void()> saveState_;

    int master_ = -1;
    std::string slavePath_;
    // Whether a program has the terminal open. The emulator keeps no end of
    // its own open, so that the master sees the hang-up when a program
    // closes the line: the next one starts its sequence numbers afresh.
    bool clientPresent_ = false;
    bool pollWithoutMaster_ = false;
    Clock::time_point reopenAt_;
    int listen_ = -1;
    std::vector<ControlClient> clients_;
    FILE* transcript_ = nullptr;

    std::string input_;
    std::deque<PendingReply> replies_;
    std::string output_;
    Clock::time_point nextByte_;
    bool dropAfterOutput_ = false;
    bool dropWaitStarted_ = false;
    Clock::time_point dropWaitSince_;
    int exchanges_ = 0;
    bool disconnectDone_ = false;

    bool haveLast_ = false;
    uint16_t lastSequence_ = 0;
    std::string lastCommand_;
    std::string lastPayload_;

    Clock::time_point realBase_;
    double simulatedBase_ = 0.0;
    Clock::time_point started_;
    Clock::time_point lastSave_;
};

}  // namespace qarn::emulator
