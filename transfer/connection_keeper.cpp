/*
 * Brings up a data connection through a connection manager and keeps its handle between calls.
 * Start reuses a held connection that still reports itself connected; otherwise it gives that one
 * up, picks a destination, requests it and polls until it is up, lost or out of time. A non-zero
 * handle_ means a connection is held, and it belongs to the current manager_, so the manager is
 * replaced only while the handle is zero.
 */
#include "transfer/connection_keeper.h"

#include <thread>

#include "transfer/status_icon.h"
#include "transfer/transfer_log.h"

namespace qarn::transfer {

namespace {

// Destinations are looked at up to this index.
constexpr uint32_t kLastDestinationIndex = 19;
constexpr std::chrono::milliseconds kStatusPause{1000};

constexpr int kIconConnecting = 3;
constexpr int kIconFailed = 4;

// The cast drops the upper bits, so the value wraps after about 49.7 days; only differences
// between two readings mean anything.
uint32_t MonotonicTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

ConnectionKeeper::ConnectionKeeper()
    : ConnectionKeeper(
          qarn::platform::MakeSystemConnectionManager,
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
          MonotonicTicks) {}

ConnectionKeeper::ConnectionKeeper(ManagerFactory factory, Sleeper sleep, TickSource ticks)
    : factory_(std::move(factory)), sleep_(std::move(sleep)), ticks_(std::move(ticks)) {}

ConnectionKeeper::~ConnectionKeeper() = default;

void ConnectionKeeper::Release() {
    if (handle_ != 0 && manager_) {
        manager_->Release(handle_);
    }
    handle_ = 0;
}

bool ConnectionKeeper::Fail() {
    Release();
    ShowTransferIcon(kIconFailed);
    TransferLog("return FALSE");
    return false;
}

bool ConnectionKeeper::Start(const char16_t* destination, uint32_t timeoutMs) {
    TransferLog("StartConnection");
    ShowTransferIcon(kIconConnecting);
    if (destination == nullptr) {
        return Fail();
    }
    timeoutMs_ = timeoutMs;

    TransferLog("ConnMgrApiReadyEvent");
    // Asked afresh unless a connection of the present one is held, so that a
    // connection service started or stopped since is seen.
    if (handle_ == 0) {
        manager_ = factory_();
    }
    if (!manager_ || !manager_->IsReady()) {
        return Fail();
    }

    TransferLog("cStatus = CONNMGR_STATUS_UNKNOWN");
    uint32_t status = qarn::platform::kNetStatusUnknown;
    if (handle_ != 0) {
        TransferLog("hConnection\t!= NULL");
        // A failed query is treated as an unknown status, which leads to the release below and a
        // new request.
        if (!manager_->Status(handle_, status)) {
            status = qarn::platform::kNetStatusUnknown;
        }
        if (status == qarn::platform::kNetStatusConnected) {
            return true;
        }
    }
    TransferLog("if hConnection != NULL");
    if (handle_ != 0) {
        TransferLog("hConnection != NULL");
        Release();
    }

    // The first destination whose description holds the name, else the last one read.
    const std::u16string_view wanted(destination);
    // Keeps its default identifier when no destination can be read, and the request is made with
    // that.
    qarn::platform::NetDestination chosen;
    for (uint32_t index = 0; index <= kLastDestinationIndex; ++index) {
        qarn::platform::NetDestination read;
        if (!manager_->Destination(index, read)) {
            break;
        }
        chosen = read;
        // The comparison is case-sensitive, and an empty name matches the first destination.
        if (chosen.description.find(wanted) != std::u16string::npos) {
            break;
        }
    }

    const uint32_t start = ticks_();
    TransferLog("ConnMgrEstablishConnection");
    if (!manager_->Establish(chosen.identifier, handle_)) {
        // A refused request leaves nothing to release, so the handle is cleared here and Fail,
        // which would release it, is not used.
        handle_ = 0;
        ShowTransferIcon(kIconFailed);
        TransferLog("return FALSE");
        return false;
    }

    TransferLog("do");
    for (;;) {
        // Sleeping before the check guarantees one status query even when the time-out is shorter
        // than the pause.
        sleep_(kStatusPause);
        TransferLog("ConnMgrConnectionStatus");
        if (!manager_->Status(handle_, status)) {
            return Fail();
        }
        // Tests a bit, not equality, so that the more specific failure statuses carrying it also
        // end the wait.
        if ((status & qarn::platform::kNetStatusDisconnected) != 0) {
            TransferLog("goto lbl_Err");
            return Fail();
        }
        if (status == qarn::platform::kNetStatusConnected) {
            TransferLog("cStatus == CONNMGR_STATUS_CONNECTED");
            return true;
        }
        // Elapsed time, so that the tick count wrapping round cannot end the wait early.
        if (static_cast<uint32_t>(ticks_() - start) >= timeoutMs_) {
            // Checked after the status, so a connection that came up during the last pause still
            // counts. With a 2500 ms time-out the checks fall at 1000, 2000 and 3000 ms, and the
            // third one gives up.
            return Fail();
        }
    }
}

void ConnectionKeeper::Disconnect() {
    Release();
    RemoveTransferIcon();
}

}  // namespace qarn::transfer
