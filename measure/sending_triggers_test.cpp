#include "measure/sending_triggers.h"

#include <gtest/gtest.h>

#include "measure/measurement_state.h"
#include "measure/reporting.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

// What the triggers asked of the bridge, in order.
class RecordingReporting : public MeasurementReporting {
  public:
    bool ReportRunning() const override { return running; }
    void StartMeasurementJob() override { calls.push_back("measurement"); }
    void StartPeriodicSpectrumJob() override { calls.push_back("spectrum"); }
    // The call is recorded before the result is known, so a failed snapshot shows in the list too.
    bool TakeSpectrumSnapshot() override {
        calls.push_back("snapshot");
        return snapshotWorks;
    }
    void ScheduleSpectrumSend(int seconds) override {
        calls.push_back("spectrum in " + std::to_string(seconds));
    }
    void ReopenGpsTransfer() override { calls.push_back("reopen"); }

    bool running = false;
    bool snapshotWorks = true;
    std::vector<std::string> calls;
};

class SendingTriggers : public ::testing::Test {
  protected:
    state::ProgramState program;
    // Built on the program state declared above it, so the order of these members matters. Tests
    // that change program.settings later expect the triggers to see the change.
    frame::Services services{program};
    RecordingReporting reporting;
    MeasurementState state;

    void SetUp() override {
        state::Settings& settings = program.settings;
        settings.enableGps = 1;
        settings.sendMeasurement = 1;
        settings.sendSpectrum = 1;
        settings.sendOnMeasurementAlarm = 1;
        settings.sendOnSearchAlarm = 1;
        settings.spectrumSendWait = 30;
        settings.measurementSendInterval = 60;
        settings.spectrumSendInterval = 300;
        settings.repeatMeasurementOnAlarmTimeout = 20;
        // Registered under the interface type, because the triggers look it up as
        // MeasurementReporting.
        services.Provide<MeasurementReporting>(&reporting);
    }
};

TEST_F(SendingTriggers, AnAlarmSendsOnceAndWaits) {
    struct Case {
        SendingScreen screen;
        AlarmSending alarm;
        std::vector<std::string> calls;
    };
    // The dose rate screen answers only to measurement alarms, the advanced search only to search
    // alarms, and the simple search to both. The simple search also schedules its spectrum, and
    // does so before the measurement starts.
    const Case cases[] = {
        {SendingScreen::kDoseRate, AlarmSending::kMeasurementAlarm, {"measurement"}},
        {SendingScreen::kDoseRate, AlarmSending::kSearchAlarm, {}},
        {SendingScreen::kAdvancedSearch, AlarmSending::kSearchAlarm, {"measurement"}},
        {SendingScreen::kAdvancedSearch, AlarmSending::kMeasurementAlarm, {}},
        {SendingScreen::kSimpleSearch,
         AlarmSending::kSearchAlarm,
         {"spectrum in 30", "measurement"}},
        {SendingScreen::kSimpleSearch,
         AlarmSending::kMeasurementAlarm,
         {"spectrum in 30", "measurement"}},
    };
    for (const Case& c : cases) {
        // The tens digit names the screen and the units digit the alarm, so a failure in the
        // twenties belongs to the simple search.
        SCOPED_TRACE(int(c.screen) * 10 + int(c.alarm));
        reporting.calls.clear();
        // State and reporting are shared by all rows, so the alarm and the call list are set anew
        // for each.
        state.sending = c.alarm;
        ASSERT_TRUE(RunSendingTriggers(services, state, c.screen, 5000));
        EXPECT_EQ(reporting.calls, c.calls);
        // Rows that send nothing skip these checks: the ticks may still hold 5000 from an earlier
        // row.
        if (!c.calls.empty()) {
            EXPECT_EQ(state.sending, AlarmSending::kSent);
            EXPECT_EQ(state.lastReportTick, 5000);
            EXPECT_EQ(state.lastMeasurementSendTick, 5000);
        }
    }
    // While a report is on its way, or without the ORNET switch, nothing more starts.
    state.sending = AlarmSending::kSearchAlarm;
    reporting.calls.clear();
    reporting.running = true;
    RunSendingTriggers(services, state, SendingScreen::kAdvancedSearch, 6000);
    reporting.running = false;
    // The bridge is free again, so only the switch can hold the send back now. The alarm is still
    // pending, since the blocked call did not touch the state.
    program.settings.enableGps = 0;
    RunSendingTriggers(services, state, SendingScreen::kAdvancedSearch, 7000);
    EXPECT_TRUE(reporting.calls.empty());
}

TEST_F(SendingTriggers, AutoSendFollowsTheIntervals) {
    program.settings.autoSend = 1;
    // Measurement every 60 s; the simple mode also sends its spectrum every 300 s.
    RunSendingTriggers(services, state, SendingScreen::kAdvancedSearch, 59999);
    EXPECT_TRUE(reporting.calls.empty());
    RunSendingTriggers(services, state, SendingScreen::kAdvancedSearch, 60000);
    EXPECT_EQ(reporting.calls, (std::vector<std::string>{"measurement"}));
    reporting.calls.clear();
    // Both sends are due here, the measurement after 240 s and the spectrum after 300 s, yet one
    // job has to cover them.
    RunSendingTriggers(services, state, SendingScreen::kSimpleSearch, 300000);
    EXPECT_EQ(reporting.calls, (std::vector<std::string>{"snapshot", "spectrum"}))
        << "the spectrum record carries the measurement: its time is noted too";
    EXPECT_EQ(state.lastMeasurementSendTick, 300000);
    EXPECT_EQ(state.lastSpectrumSendTick, 300000);
    // A snapshot that cannot be taken fails the step and sends nothing.
    reporting.calls.clear();
    reporting.snapshotWorks = false;
    // The periodic measurement is due as well, but the failed snapshot returns before it is
    // reached.
    EXPECT_FALSE(RunSendingTriggers(services, state, SendingScreen::kSimpleSearch, 600000));
    EXPECT_EQ(reporting.calls, (std::vector<std::string>{"snapshot"}));
}

TEST_F(SendingTriggers, ARepeatIsDueOnlyWhileRepeatingIsOnAndItsTimeHasCome) {
    state.sending = AlarmSending::kSent;
    state.lastReportTick = 1000;
    // 29 s have passed, more than the 20 s timeout, so the switch alone prevents the repeat.
    ApplyRepeatRule(services, state, 30000);
    EXPECT_EQ(state.sending, AlarmSending::kSent) << "repeating is off";
    program.settings.repeatOnMeasurementAlarm = 1;
    // The timeout of 20 s counts from tick 1000: 20999 is one millisecond short and 21000 is on
    // time.
    ApplyRepeatRule(services, state, 20999);
    EXPECT_EQ(state.sending, AlarmSending::kSent);
    ApplyRepeatRule(services, state, 21000);
    EXPECT_EQ(state.sending, AlarmSending::kMeasurementAlarm);
}

TEST_F(SendingTriggers, AlarmsOnlyLeaveTheIdleState) {
    NoteSearchAlarm(state);
    EXPECT_EQ(state.sending, AlarmSending::kSearchAlarm);
    // The pending search alarm must not be replaced by a later measurement alarm.
    NoteMeasurementAlarm(state);
    EXPECT_EQ(state.sending, AlarmSending::kSearchAlarm);
    state.sending = AlarmSending::kIdle;
    NoteMeasurementAlarm(state);
    EXPECT_EQ(state.sending, AlarmSending::kMeasurementAlarm);
}

}  // namespace

}  // namespace qarn::measure
