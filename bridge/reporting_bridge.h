#pragma once

// The reporting bridge: the RIR browser and the GPS data transfer libraries
// with their arguments from the settings, the RIR service and the hand-back
// of what the browser asked for, and the ORNET sending worker with the
// spectrum timer (timer 3). The program has one, made by the bridge's
// registration and provided as a typed slot.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/dose_rate_track.h"
#include "bridge/receiver_position.h"
#include "bridge/reporting_libraries.h"
#include "bridge/sending_job.h"

namespace qarn::frame {
class Services;
}

namespace qarn::bridge {

// Seconds the spectrum timer waits again while a send still runs.
inline constexpr int kSpectrumTimerRetrySeconds = 10;

class ReportingBridge {
  public:
    explicit ReportingBridge(frame::Services& services);
    ~ReportingBridge();
    ReportingBridge(const ReportingBridge&) = delete;
    ReportingBridge& operator=(const ReportingBridge&) = delete;

    // Start-up: the GPS data transfer when "Enable GPS" is set.
    void StartUp();
    // Exit: the sending worker stopped and waited for, then the browser and
    // the GPS data transfer closed, in that order.
    void ShutDown();

    // The GPS data transfer, loaded and initialised when "Enable GPS" is set
    // and it is not loaded yet; a failure switches "Enable GPS" off.
    void OpenGpsTransfer();
    // The sending worker stopped, then the library closed (wait cursor).
    void CloseGpsTransfer();
    bool GpsTransferLoaded() const { return m_gps.Loaded(); }
    // The browser closed (wait cursor), when it is loaded.
    void CloseBrowser();
    bool BrowserLoaded() const { return m_browser.Loaded(); }

    // The RIR service (on the modal screen): the browser without data.
    void RunRirService();
    // "Send to RIR": the browser again with what its request asked for.
    void HandBack(std::u16string_view text, BrowserData data);

    // Starts the sending worker with a record. A menu send first stops a
    // running worker and waits for it; an automatic one starts only when none
    // runs. Nothing while "Enable GPS" is off or the library is not loaded.
    // `writeSpectrum` writes the snapshot as "SpecGIS.spe" for a spectrum
    // record. True when the worker started.
    bool StartSending(SendKind kind, bool fromMenu, uint32_t measurementValue,
                      std::function<std::optional<std::u16string>()> writeSpectrum = nullptr);
    bool SendingRunning() const;
    // Timer 3: the spectrum record after `seconds`.
    void ScheduleSpectrumSend(int seconds);
    // Timer 3 fired: with "Send spectrum", the spectrum record after a fresh
    // snapshot; while a send runs, ten seconds later.
    void SpectrumTimerFired();

    // The spectrum snapshot the next spectrum record carries; false when it
    // could not be taken (nothing is sent then).
    bool TakeSnapshot();
    // Writes the last snapshot as "SpecGIS.spe", on the sending worker;
    // nothing when there is no snapshot or it could not be written.
    std::function<std::optional<std::u16string>()> SnapshotWriter() const;

    const DoseRateTrack& Track() const { return *m_track; }
    // The receiver's position while the GPS data transfer has it open.
    std::shared_ptr<ReceiverPosition> Position() const { return m_position; }
    // The tick count at which the last sending run ended.
    int64_t LastRunTick() const { return m_lastRun; }

  private:
    BrowserArguments BrowserArgumentsFromSettings() const;
    GpsTransferArguments GpsArgumentsFromSettings() const;
    bool OpenBrowser();
    // After StartBrowser: the start screen with the request it names, or
    // back to the screen before when its window could not be made.
    void AfterBrowser(const std::optional<BrowserReturn>& answer);

    frame::Services& m_services;
    BrowserLibrary m_browser;
    GpsTransferLibrary m_gps;
    std::shared_ptr<ReceiverPosition> m_position;
    std::shared_ptr<DoseRateTrack> m_track;
    // Read and written by the sending worker.
    std::atomic<int64_t> m_lastRun{kNeverRan};
};

}  // namespace qarn::bridge
