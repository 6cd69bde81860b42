/*
 * Drives the two reporting libraries from the settings. On the RIR side the browser's answer
 * becomes the program's start request and leads to the first connection screen, or without an
 * answer back to the screen before. On the ORNET side StartSending packs the settings into a job
 * for the sending worker, which uses the transfer library, the track, the position and the
 * last-run tick of this object. The worker must therefore have ended before the library is closed
 * or the object goes.
 */
#include "bridge/reporting_bridge.h"

#include <algorithm>
#include <thread>

#include "bridge/bridge_log.h"
#include "bridge/gps_port.h"
#include "bridge/rir_request.h"
#include "platform/folders/user_folders.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"
#include "platform/text/text8.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_state.h"
#include "spectrum/spectrum_store.h"
#include "state/file_layout.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

Q_LOGGING_CATEGORY(lcBridge, "qarn.bridge", QtWarningMsg)

ReportingBridge::ReportingBridge(frame::Services& services)
    : m_services(services),
      m_position(std::make_shared<ReceiverPosition>()),
      m_track(std::make_shared<DoseRateTrack>(platform::DocumentsFolder())) {}

ReportingBridge::~ReportingBridge() {
    // The worker uses the GPS data transfer: it ends before the library goes.
    m_services.SendingWorker().CancelAndWait();
    // Position() hands out shared ownership, so the object may outlive the bridge; once detached
    // it reports no position.
    m_position->Detach();
}

void ReportingBridge::StartUp() {
    OpenGpsTransfer();
}

void ReportingBridge::ShutDown() {
    m_services.CancelSendingAndWait();
    CloseBrowser();
    CloseGpsTransfer();
}

BrowserArguments ReportingBridge::BrowserArgumentsFromSettings() const {
    const state::Settings& settings = m_services.Program().settings;
    return {settings.network, settings.deviceName, settings.rirAddress,
            m_services.Program().languageBase, settings.netPassword};
}

GpsTransferArguments ReportingBridge::GpsArgumentsFromSettings() const {
    const state::Settings& settings = m_services.Program().settings;
    GpsTransferArguments arguments;
    arguments.network = settings.network;
    arguments.deviceName = settings.deviceName;
    arguments.address = settings.gpsAddress;
    arguments.languageOffset = m_services.Program().languageBase;
    arguments.password = settings.netPassword;
    arguments.mainWindow = m_services.Window();
    arguments.sendInterval = settings.autoSend ? settings.measurementSendInterval : 0;
    arguments.port = ReceiverPortFor(settings.gpsPort);
    return arguments;
}

void ReportingBridge::OpenGpsTransfer() {
    state::Settings& settings = m_services.Settings();
    // Settings reach the library only through Open, so a changed port or address takes effect only
    // after CloseGpsTransfer and a new call here.
    if (!settings.enableGps || m_gps.Loaded())
        return;
    std::string reason;
    if (!m_gps.Open(m_services.Files().gpsLibrary, GpsArgumentsFromSettings(), &reason)) {
        qCWarning(lcBridge, "ORNET sending switched off: %s", reason.c_str());
        settings.enableGps = 0;
        return;
    }
    qCInfo(lcBridge, "GPS data transfer loaded (GPS port \"%s\")",
           platform::ToText8(settings.gpsPort).c_str());
    // Has to follow Open, which brings the receiver library into the process. A failure costs only
    // the positions; sending stays on.
    if (!m_position->Attach(m_services.Files().programFolder / state::kGnssLibraryName))
        qCWarning(lcBridge,
                  "the receiver library is not in the process: the track has no "
                  "positions");
}

void ReportingBridge::CloseGpsTransfer() {
    // The worker calls Send on m_gps, so it has to end before Close. This also runs when the
    // library is not loaded.
    m_services.CancelSendingAndWait();
    if (!m_gps.Loaded())
        return;
    // Gives up the reading function before the receiver is closed, so that no other thread can
    // read through it afterwards.
    m_position->Detach();
    platform::ShowWaitCursor();
    m_gps.Close();
    platform::RestoreCursor();
    qCInfo(lcBridge, "GPS data transfer closed");
}

void ReportingBridge::CloseBrowser() {
    if (!m_browser.Loaded())
        return;
    platform::ShowWaitCursor();
    m_browser.Close();
    platform::RestoreCursor();
    qCInfo(lcBridge, "RIR browser closed");
}

bool ReportingBridge::OpenBrowser() {
    std::string reason;
    if (m_browser.Open(m_services.Files().browserLibrary, BrowserArgumentsFromSettings(), &reason))
        return true;
    qCWarning(lcBridge, "the RIR service cannot be opened: %s", reason.c_str());
    return false;
}

void ReportingBridge::RunRirService() {
    // A library that cannot be opened is treated like a browser that gave no answer, so the modal
    // screen is left in both cases.
    AfterBrowser(OpenBrowser() ? m_browser.Start(u"", BrowserData::kNothing) : std::nullopt);
}

void ReportingBridge::HandBack(std::u16string_view text, BrowserData data) {
    frame::ScreenMachine& screens = m_services.Screens();
    // Nothing polls under the browser.
    screens.Navigate(frame::kScreenModal);
    screens.Enter(frame::kScreenModal);
    qCInfo(lcBridge, "hands \"%s\" back to the RIR browser (data %d)",
           platform::ToText8(text).c_str(), int(data));
    AfterBrowser(OpenBrowser() ? m_browser.Start(text, data) : std::nullopt);
}

void ReportingBridge::AfterBrowser(const std::optional<BrowserReturn>& answer) {
    frame::ScreenMachine& screens = m_services.Screens();
    // The start request keeps its old value on this path. Going back also covers HandBack, which
    // entered the modal screen itself.
    if (!answer || answer->result == 0) {
        screens.Navigate(frame::kScreenBack);
        screens.Enter(screens.CurrentScreen());
        return;
    }
    // Set before the connection screen is entered, so that the new request is already in place
    // there.
    m_services.Program().startRequest = RequestFromBrowser(answer->text, answer->mode);
    qCInfo(lcBridge, "the RIR browser returned (mode %d): request %d", answer->mode,
           m_services.Program().startRequest);
    screens.Navigate(frame::kScreenConnectionFirst);
    screens.Enter(frame::kScreenConnectionFirst);
}

bool ReportingBridge::SendingRunning() const {
    return m_services.SendingWorker().Running();
}

bool ReportingBridge::StartSending(SendKind kind, bool fromMenu, uint32_t measurementValue,
                                   std::function<std::optional<std::u16string>()> writeSpectrum) {
    const state::Settings& settings = m_services.Program().settings;
    // Both are checked because the settings screen can switch enableGps off while the library
    // stays loaded.
    if (!settings.enableGps || !m_gps.Loaded())
        return false;
    if (fromMenu)
        m_services.CancelSendingAndWait();
    else if (SendingRunning())
        return false;
    // The job carries copies of the settings, so changes made on a screen while the worker runs do
    // not reach the record being sent.
    SendingJob job;
    job.kind = kind;
    job.sendMeasurement = settings.sendMeasurement != 0;
    job.sendSpectrum = settings.sendSpectrum != 0;
    job.measurementValue = measurementValue;
    job.deviceName = settings.deviceName;
    job.writeSpectrum = std::move(writeSpectrum);
    SendingPorts ports;
    // A plain pointer, like the one to m_lastRun below. Both stay valid because the destructor
    // waits for the worker before the members go.
    const GpsTransferLibrary* gps = &m_gps;
    ports.send = [gps](uint32_t value, const std::u16string& file, bool newRecord) {
        return gps->Send(value, file, newRecord);
    };
    ports.position = [position = m_position] { return position->Current(); };
    ports.track = m_track.get();
    ports.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    // ports.track is a raw pointer, so the closure also captures the shared track to keep it alive
    // for the run.
    return m_services.SendingWorker().Start(
        [job = std::move(job), ports = std::move(ports), track = m_track,
         lastRun = &m_lastRun](const std::atomic<bool>& stopRequested) {
            RunSendingJob(job, ports, *lastRun, stopRequested);
        });
}

void ReportingBridge::ScheduleSpectrumSend(int seconds) {
    // Negative seconds count as 0; 10 gives 10000 milliseconds.
    m_services.StartTimer(frame::kTimerSending, std::max(0, seconds) * 1000);
}

void ReportingBridge::SpectrumTimerFired() {
    // Stopped first, so that one schedule leads to one attempt. Stopping it later would cancel the
    // retry started below.
    m_services.StopTimer(frame::kTimerSending);
    if (!m_services.Settings().sendSpectrum)
        return;
    // StartSending would drop this record while another send runs, so the attempt is put off by 10
    // seconds. The snapshot is taken only once the worker is free, which keeps it fresh.
    if (SendingRunning()) {
        ScheduleSpectrumSend(kSpectrumTimerRetrySeconds);
        return;
    }
    if (TakeSnapshot())
        StartSending(SendKind::kSpectrum, false, 0, SnapshotWriter());
}

bool ReportingBridge::TakeSnapshot() {
    spectrum::SpectrumState* spectrum = m_services.Find<spectrum::SpectrumState>();
    const bool taken = spectrum && spectrum::TakeSpectrumSnapshot(m_services, *spectrum);
    if (!taken)
        qCWarning(lcBridge, "no spectrum snapshot: the instrument's spectrum could not be read");
    return taken;
}

std::function<std::optional<std::u16string>()> ReportingBridge::SnapshotWriter() const {
    const spectrum::SpectrumState* spectrum = m_services.Find<spectrum::SpectrumState>();
    // The snapshot and the file layout are copied on the calling thread, so the worker never
    // touches SpectrumState and a later snapshot does not change this record.
    std::optional<spectrum::SpectrumSnapshot> snapshot =
        spectrum ? spectrum->snapshot : std::nullopt;
    return [snapshot = std::move(snapshot),
            files = m_services.Files()]() -> std::optional<std::u16string> {
        // The writer can be called even without a snapshot; it then returns nothing and leaves the
        // file alone.
        if (!snapshot)
            return std::nullopt;
        std::string error;
        if (!spectrum::WriteNetworkSpectrumFile(files, *snapshot, &error)) {
            qCWarning(lcBridge, "SpecGIS.spe not written: %s", error.c_str());
            return std::nullopt;
        }
        return spectrum::FileInFolder(files.spectrumFolder, spectrum::kNetworkSpectrumFile)
            .u16string();
    };
}

}  // namespace qarn::bridge
