// ORNET sending in the whole program: the measurement screens' triggers on
// kv-emulator, the sending worker with the real GPS data transfer, Python's
// XML-RPC server on 127.0.0.1 as the ORNET server and the GPS receiver on a
// pty. The program's clock is one the test moves, so that the alarm repeats
// and the periodic sends of a minute come at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "bridge/reporting_bridge.h"
#include "gpstransfer/gps_transfer_test_support.h"
#include "measure/measure_controls.h"
#include "measure/measurement_state.h"
#include "platform/clock/clock.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::test {

namespace {

using namespace std::chrono_literals;
using measure::AlarmSending;
using measure::MeasurementState;

const std::string kName = "KV_PAGER#00000042";

QString T(int id) {
    return app::TextOf(0, id);
}

class OrnetSending : public gpstransfer::GpsPeersTest {
  protected:
    platform::ManualClock clock;
    ProgramSession session;

    void SetUp() override {
        GpsPeersTest::SetUp();
        clock.SetNow(std::chrono::system_clock::now());
        clock.SetTickCount(1'000'000);
        platform::SetClock(&clock);
        state::Settings& settings = session.Settings();
        settings.gammaThres = 1.0;
        settings.network = u"The Internet";
        settings.netPassword = u"secret";
        settings.enableGps = 1;
        settings.gpsPort = GpsPort();
        settings.gpsAddress = Serve(gpstransfer::kAcceptAll);
        settings.sendMeasurement = 1;
        settings.sendSpectrum = 1;
        settings.autoSend = 0;
        settings.sendOnMeasurementAlarm = 1;
        settings.sendOnSearchAlarm = 0;
        settings.spectrumSendWait = 1;
    }
    void TearDown() override {
        platform::SetClock(nullptr);
        GpsPeersTest::TearDown();
    }

    void Start(uint32_t programMode = state::kAdvancedMode) {
        session.Settings().programMode = programMode;
        ASSERT_TRUE(session.StartSearching(kName, {"--kind", "g", "--speed", "5"}));
        ASSERT_TRUE(Bridge().GpsTransferLoaded());
    }

    bridge::ReportingBridge& Bridge() {
        return *session.Services().Find<bridge::ReportingBridge>();
    }
    MeasurementState& State() { return *session.Services().Find<MeasurementState>(); }

    void OpenDoseRate() {
        ASSERT_TRUE(session.Choose(1, T(40127)));  // "Measurement gamma"
        ASSERT_EQ(session.Screen(), frame::kScreenDoseRate);
        ASSERT_TRUE(session.StepUntil([&] { return State().doseRateForReporting > 0; }));
    }

    // Steps until the server has `count` records and no send runs.
    bool Sends(size_t count) {
        return session.StepUntil(
            [&] { return Calls().size() >= count && !Bridge().SendingRunning(); }, 30000);
    }
    // The program's time moves on by `step`; then one poll step.
    void Later(std::chrono::milliseconds step) {
        clock.Advance(step);
        session.Step();
    }
};

TEST_F(OrnetSending, TheMeasurementAlarmSendsAndRepeatsWhileItLasts) {
    Start();
    OpenDoseRate();
    session.Program().settings.repeatOnMeasurementAlarm = 1;
    session.Program().settings.repeatMeasurementOnAlarmTimeout = 5;
    EXPECT_EQ(State().sending, AlarmSending::kIdle);

    // Five times the threshold: the alarm's record goes out at once.
    ASSERT_EQ(session.Control(kName, "source Cs137 5"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().doseRateAlarm.on; }));
    ASSERT_TRUE(Sends(1));
    EXPECT_EQ(State().sending, AlarmSending::kSent);
    const auto first = Calls();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0]["meas_val"].decoded, "0");
    EXPECT_EQ(first[0]["file_name"].decoded, "nil");

    // While the alarm lasts the record is sent again every five seconds.
    Later(4s);
    EXPECT_EQ(State().sending, AlarmSending::kSent);
    Later(1s);
    ASSERT_TRUE(Sends(2));
    EXPECT_EQ(State().sending, AlarmSending::kSent);
    Later(5s);
    ASSERT_TRUE(Sends(3));

    // The alarm over, the state waits for the next one.
    ASSERT_EQ(session.Control(kName, "clear"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return !State().doseRateAlarm.on; }));
    EXPECT_EQ(State().sending, AlarmSending::kIdle);
    Later(10s);
    EXPECT_EQ(Calls().size(), 3u);
    // Every record is also in the day's dose-rate track.
    const std::string track =
        ReadFileBytes(Bridge().Track().CsvFile(clock.Now(), clock.UtcOffsetNow()));
    EXPECT_EQ(std::count(track.begin(), track.end(), '\n'), 4) << track;
}

TEST_F(OrnetSending, WithoutRepeatsTheAlarmSendsOnce) {
    Start();
    OpenDoseRate();
    session.Program().settings.repeatOnMeasurementAlarm = 0;
    ASSERT_EQ(session.Control(kName, "source Cs137 5"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().doseRateAlarm.on; }));
    ASSERT_TRUE(Sends(1));
    for (int i = 0; i < 4; ++i)
        Later(30s);
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(OrnetSending, AutoSendGoesOutEveryMeasurementInterval) {
    session.Settings().autoSend = 1;
    session.Settings().sendOnMeasurementAlarm = 0;
    session.Settings().measurementSendInterval = 60;
    Start();
    OpenDoseRate();
    Later(59s);
    session.StepFor(200);
    EXPECT_TRUE(Calls().empty());
    Later(1s);
    ASSERT_TRUE(Sends(1));
    Later(30s);
    session.StepFor(200);
    EXPECT_EQ(Calls().size(), 1u);
    Later(30s);
    ASSERT_TRUE(Sends(2));

    // With "Auto send" off no record comes by the clock; the menu still sends.
    session.Program().settings.autoSend = 0;
    Later(120s);
    session.StepFor(200);
    EXPECT_EQ(Calls().size(), 2u);
    ASSERT_TRUE(session.Choose(0, T(40289)));  // "Send to ORNET"
    ASSERT_TRUE(Sends(3));
    EXPECT_NE(Calls().back()["meas_val"].decoded, "0");
}

TEST_F(OrnetSending, TheSimpleModeSearchAlarmSendsTheMeasurementThenTheSpectrum) {
    session.Settings().sendOnSearchAlarm = 1;
    Start(state::kSimpleMode);
    ASSERT_TRUE(session.StepUntil([&] { return State().doseRateForReporting > 0; }));
    ASSERT_EQ(session.Control(kName, "source Cs137 20"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().gammaAlarm.on; }));
    ASSERT_TRUE(Sends(1));
    // The spectrum record follows after "Spectrum send wait" (timer 3).
    ASSERT_TRUE(Sends(2));
    const auto calls = Calls();
    EXPECT_EQ(calls[0]["file_name"].decoded, "nil");
    EXPECT_NE(calls[0]["meas_val"].decoded, "0");
    EXPECT_EQ(calls[1]["file_name"].decoded, "SpecGIS.spe");
    EXPECT_EQ(calls[1]["meas_val"].decoded, "0");
    EXPECT_TRUE(calls[1]["file_data"].decoded.starts_with("base64:"));
}

}  // namespace

}  // namespace qarn::test
