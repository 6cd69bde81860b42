#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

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

// The GPS receiver behind the library's exports: the open port, the reader thread
// that turns RMC sentences into position texts, and the fix icon on the program's
// menu bar. Open and Close come from one thread at a time; Read from any thread.
class GnssReceiver {
  public:
    GnssReceiver() = default;
    GnssReceiver(const GnssReceiver&) = delete;
    GnssReceiver& operator=(const GnssReceiver&) = delete;
    ~GnssReceiver();

    // Closes an open port first. The last valid values survive.
    bool Open(const std::string& devicePath);
    // Stops the reader, closes the port, forgets all values and removes the icon.
    void Close();
    GnssReading Read() const;

  private:
    void StopReader();
    void ClosePort();
    void ReaderLoop();
    void ReadPort();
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
