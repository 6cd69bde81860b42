#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A running gpsd as the receiver: on a Linux machine gpsd usually owns the GPS, so the
// port name "gpsd" (or "gpsd://HOST:PORT") reads the NMEA sentences that gpsd relays
// through its JSON watch with NMEA output on, instead of opening a serial port.

namespace qarn::gnss {

struct GpsdAddress {
    std::string host = "127.0.0.1";
    std::string port = "2947";

    bool operator==(const GpsdAddress&) const = default;
};

// "gpsd" gives 127.0.0.1:2947; "gpsd://HOST", "gpsd://HOST:PORT" and "gpsd://[V6]:PORT"
// name another daemon. Nothing for any other port name, and for a gpsd name that is not
// well formed (no host, a port that is no number from 1 to 65535).
std::optional<GpsdAddress> ParseGpsdAddress(std::string_view portName);

// Connects to gpsd and asks for its watch with NMEA sentences. Gives the connected
// non-blocking socket, or -1 when gpsd cannot be reached within `timeoutMs` or the
// request cannot be sent. A byte on `wakeFd` (an eventfd, or -1) gives up at once.
int ConnectGpsd(const GpsdAddress& address, int wakeFd, int timeoutMs);

// gpsd's stream mixes its JSON reports with the NMEA sentences: only the lines that
// begin with "$" go on to the sentence buffer. Lines may be split across reads.
class GpsdLineFilter {
  public:
    // Keeps the bytes of NMEA lines (their CR LF included) at the front of `bytes`;
    // gives how many were kept.
    size_t Filter(std::span<char> bytes);
    void Reset() { state_ = State::kLineStart; }

  private:
    enum class State { kLineStart, kSentence, kOther };
    State state_ = State::kLineStart;
};

}  // namespace qarn::gnss
