#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gnss/gpsd_source.h"
#include "gnss/receive_buffer.h"
#include "gnss/rmc_parser.h"
#include "platform/shell/shell_api.h"

namespace qarn::gnss {

// What a caller gets from the receiver: the current texts, with the last valid ones
// standing in where the current ones show no value.
struct GnssReading {
    std::string longitude;
    std::string latitude;
    std::string speed;
    std::string fourth;
};

// The GPS receiver behind the library's exports: the open port (a serial device, or
// the connection to a running gpsd), the reader thread that turns RMC sentences into
// position texts, and the fix icon on the program's menu bar. Open and Close come from
// one thread at a time; Read from any thread.
class GnssReceiver {
  public:
    GnssReceiver() = default;
    GnssReceiver(const GnssReceiver&) = delete;
    GnssReceiver& operator=(const GnssReceiver&) = delete;
    ~GnssReceiver();

    // Closes an open port first. `portName` is a serial device path, or "gpsd" or
    // "gpsd://HOST:PORT" for a running gpsd. The last valid values survive.
    bool Open(const std::string& portName);
    // Stops the reader, closes the port, forgets all values and removes the icon.
    void Close();
    GnssReading Read() const;

  private:
    void StopReader();
    void ClosePort();
    void ReaderLoop();
    void ReadPort();
    void ReconnectGpsd();
    void Publish();
    void UpdateFixIcon();
    void ShowFixIcon(int image);
    void RemoveFixIcon();

    std::mutex lifecycle_;
    int port_ = -1;
    int wake_ = -1;  // eventfd that ends the reader's wait at once
    std::thread reader_;
    std::atomic<bool> stopRequested_{false};
    bool portFailing_ = false;  // reader thread only: back off instead of spinning on a dead port
    // Set while the receiver is a gpsd; a lost connection is made again by the reader.
    std::optional<GpsdAddress> gpsd_;
    GpsdLineFilter gpsdFilter_;
    std::chrono::steady_clock::time_point nextGpsdAttempt_{};  // reader thread only

    // The reader's own texts, updated by every sentence; reader thread only while it runs.
    ReceiveBuffer buffer_;
    PositionTexts readerCurrent_;
    PositionTexts readerLastValid_;
    bool unpublished_ = false;

    // The texts callers see. The copy guard is held by a caller while it copies; the
    // reader never waits for it and publishes its texts a moment later instead.
    mutable std::mutex copyGuard_;
    PositionTexts current_;
    PositionTexts lastValid_;

    QarnShellApi shell_;
    bool iconTimer_ = false;
    int lastIcon_ = QARN_ICON_FIX;
};

}  // namespace qarn::gnss
