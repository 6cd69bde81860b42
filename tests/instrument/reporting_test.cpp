// The reporting bridge in the program with its instrument link on kv-emulator,
// the real GPS data transfer on the ORNET peer (Python's XML-RPC server on
// 127.0.0.1) and the GPS receiver on a pty: the spectrum timer with its
// snapshot, the timer waiting for a send that still runs, and the exit
// waiting for the sending worker.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "bridge/reporting_bridge.h"
#include "gpstransfer/gps_transfer_test_support.h"
#include "link/instrument_link.h"
#include "state/file_layout.h"
#include "tests/instrument/emulator_session.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Reporting : public gpstransfer::GpsPeersTest {
  protected:
    QApplication& app = platform::TestApp();
    std::string control = (home / "kv.sock").string();
    fs::path transcript = home / "transcript.txt";
    fs::path dataFolder = home / "data";
    EmulatorProcess emulator;
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::unique_ptr<link::InstrumentLink> link;
    app::BoxAnswerer boxes;
    bridge::ReportingBridge* bridge = nullptr;

    void SetUp() override {
        GpsPeersTest::SetUp();
        fs::create_directories(dataFolder);
        fs::copy_file(fs::path(std::getenv("QARN_SOURCE_DIR")) / "data" / "Identify.set",
                      dataFolder / "Identify.set");
        ASSERT_TRUE(emulator.Start({"--source", "Cs137:2", "--speed", "20", "--seed", "4",
                                    "--control", control, "--transcript", transcript.string()}));
        state::Settings& settings = program.settings;
        settings.deviceName = std::u16string(kEmulatorName.begin(), kEmulatorName.end());
        settings.programMode = state::kAdvancedMode;
        settings.network = u"The Internet";
        settings.netPassword = u"secret";
        settings.enableGps = 1;
        settings.sendMeasurement = 1;
        settings.sendSpectrum = 1;
        settings.gpsPort = GpsPort();
        settings.gpsAddress = Serve(gpstransfer::kAcceptAll);
        link = test::DirectInstrumentLink(program);
        ASSERT_TRUE(link->port.ConnectDirect(emulator.Terminal()));
        services.SetLink(link.get());
        services.SetFiles(state::MakeFileLayout(
            fs::path(std::getenv("QARN_BIN_DIR")) / "QarnIdentify", dataFolder));
        program.instrumentKind = state::kKindGamma;
        boxes.Watch(services);
        app::RegisterAllScreens(services);
        services.BindWindow(&window);
        window.Create();
        window.StopTimer(frame::kTimerPoll);
        bridge = services.Find<bridge::ReportingBridge>();
        ASSERT_NE(bridge, nullptr);
        bridge->StartUp();
        ASSERT_TRUE(bridge->GpsTransferLoaded());
    }
    void TearDown() override {
        bridge->ShutDown();
        window.DestroyWindow();
        services.BindWindow(nullptr);
        GpsPeersTest::TearDown();
    }

    int Sent(const std::string& command) const {
        const std::string requests = ReadFileBytes(transcript);
        int count = 0;
        for (size_t at = requests.find(command); at != std::string::npos;
             at = requests.find(command, at + 1))
            ++count;
        return count;
    }
    // Runs the window's events until the server has `count` calls and no send runs.
    bool CallsArrive(size_t count) {
        return platform::ProcessEventsUntil(
            [&] { return Calls().size() >= count && !bridge->SendingRunning(); }, 30000);
    }
};

TEST_F(Reporting, SpectrumTimerSendsAFreshSnapshotAsSpecGis) {
    bridge->ScheduleSpectrumSend(1);
    ASSERT_TRUE(services.TimerActive(frame::kTimerSending));
    ASSERT_TRUE(CallsArrive(1));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["meas_val"].decoded, "0");
    EXPECT_EQ(calls[0]["file_name"].decoded, "SpecGIS.spe");
    // The file as the server got it: the spectrum of the instrument, read just now.
    const std::string file = ReadFileBytes(dataFolder / "Data" / "SpecGIS.spe");
    EXPECT_TRUE(file.starts_with("$SPX_240_ID:\r\n" + kEmulatorName + "\r\n")) << file;
    EXPECT_EQ(calls[0]["file_data"].decoded,
              "base64:" + QByteArray::fromStdString(file).toBase64().toStdString());
    EXPECT_EQ(Sent("SET_MODE=spectr_continue"), 1);
    EXPECT_EQ(Sent("SET_MODE=search_gn"), 1);
    EXPECT_FALSE(services.TimerActive(frame::kTimerSending));

    // Without "Send spectrum" the timer sends nothing.
    program.settings.sendSpectrum = 0;
    bridge->SpectrumTimerFired();
    EXPECT_FALSE(bridge->SendingRunning());
    EXPECT_EQ(Sent("SET_MODE=spectr_continue"), 1);
}

TEST_F(Reporting, ASnapshotThatFailsSendsNothing) {
    ControlCommand(control, "disconnect");
    ASSERT_TRUE(emulator.NextTerminal(10000));
    bridge->SpectrumTimerFired();
    EXPECT_FALSE(bridge->SendingRunning());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Reporting, TheTimerWaitsForARunningSendAndTheExitWaitsForIt) {
    std::atomic<bool> release{false};
    std::atomic<bool> stopSeen{false};
    ASSERT_TRUE(services.SendingWorker().Start([&](const std::atomic<bool>& stop) {
        while (!release) {
            if (stop)
                stopSeen = true;
            std::this_thread::sleep_for(5ms);
        }
    }));
    bridge->SpectrumTimerFired();
    EXPECT_TRUE(services.TimerActive(frame::kTimerSending));  // again in ten seconds
    EXPECT_EQ(Sent("SET_MODE=spectr_continue"), 0);

    // The exit asks the worker to stop and waits, the window going on meanwhile.
    std::thread releaser([&] {
        while (!stopSeen)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    bridge->ShutDown();
    EXPECT_TRUE(release);
    EXPECT_FALSE(bridge->SendingRunning());
    EXPECT_FALSE(services.TimerActive(frame::kTimerSending));
    EXPECT_FALSE(bridge->GpsTransferLoaded());
    releaser.join();
}

}  // namespace

}  // namespace qarn::test
