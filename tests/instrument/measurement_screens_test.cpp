// The measurement screens of the real program against kv-emulator over its
// pty, the field changed through the emulator's control socket: the search
// with its alarm, colour and tone, both views, the simple mode, the dose rate
// in both unit systems, the thresholds and coefficients through the
// instrument, neutron registration and the progress of a test.

#include <gtest/gtest.h>

#include <QImage>
#include <QProgressBar>
#include <algorithm>
#include <set>

#include "measure/alarm_tone.h"
#include "measure/dose_rate.h"
#include "measure/history_ring.h"
#include "measure/measure_controls.h"
#include "measure/measurement_state.h"
#include "measure/simple_mode.h"
#include "platform/clock/clock.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/shared_objects.h"

namespace qarn::test {

namespace {

using namespace qarn::frame;
using namespace qarn::measure;

const std::string kName = "KV_PAGER#00000042";

// Expected texts are looked up by number through the program's own function, so the tests follow
// its wording instead of repeating it.
QString T(int id) {
    return app::TextOf(0, id);
}

// Matches whole commands only, so a trailing blank counts: "put_sound off " is not found without
// it. The list holds all that was sent so far, so a hit may be older than the last action.
bool Contains(const std::vector<std::string>& sent, const std::string& command) {
    return std::find(sent.begin(), sent.end(), command) != sent.end();
}

// The program on one instrument of the kind, on its search screen.
class Measurement : public ::testing::Test {
  protected:
    ProgramSession session;

    // The settings go in before the program starts. The gamma threshold of 1.0 uSv/h is the figure
    // the source strengths and the threshold editor are measured against in the tests below.
    void Start(const std::vector<std::string>& options,
               uint32_t programMode = state::kAdvancedMode) {
        session.Settings().programMode = programMode;
        session.Settings().gammaThres = 1.0;
        ASSERT_TRUE(session.StartSearching(kName, options));
    }

    MeasurementState& State() { return *session.Services().Find<MeasurementState>(); }

    bool AlarmColour(int id) { return session.TextColour(id) == kit::kAlarmText; }

    // The control drawn as the user sees it.
    QImage Grab(int id) {
        // A control that is not on the screen gives a null image, which the callers use to check
        // that a graph or bar is there at all.
        QWidget* control = session.Services().Controls().ById(id);
        return control ? control->grab().toImage() : QImage();
    }
};

// Looks at the first event only: its code must lie at least 400 above kToneStart. The disconnect
// tone is ruled out by comparison, as the code alone need not tell the two apart.
bool IsAlarmTone(const platform::TonePattern& tone) {
    return tone.events[0].code >= platform::kToneStart + 400 && tone != DisconnectTone();
}

TEST_F(Measurement, ASourceRaisesTheSearchAlarmWithItsColourAndToneAndClearingEndsBoth) {
    Start({"--kind", "g", "--speed", "5"});
    // A quiet stretch first, so that the alarm, colour and tone checked later can only come from
    // the source.
    session.StepFor(1500);
    EXPECT_FALSE(State().gammaAlarm.on);
    EXPECT_FALSE(AlarmColour(kGammaValue));
    EXPECT_TRUE(session.tones.played.empty());

    ASSERT_EQ(session.Control(kName, "source Cs137 20"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().gammaAlarm.on; }));
    // The value blinks in alarm and may be empty at the moment the alarm is noticed, so this waits
    // for the phase in which it is shown.
    session.StepUntil([&] { return !session.Text(kGammaValue).isEmpty(); }, 1000);
    EXPECT_TRUE(AlarmColour(kGammaValue)) << "the value shows the alarm colour";
    EXPECT_EQ(session.Services().Controls().ById(kGammaValue)->accessibleDescription(), T(40161))
        << "and says so to assistive technology";
    ASSERT_FALSE(session.tones.played.empty());
    EXPECT_TRUE(IsAlarmTone(session.tones.played.back()));
    EXPECT_EQ(State().sending, AlarmSending::kSearchAlarm);
    // In alarm the value blinks: every other tick it is empty.
    std::set<bool> shown;
    // The set keeps each state once. Empty, shown, empty, shown leaves both true and false, size
    // 2, while a value that stood still would leave 1.
    for (int tick = 0; tick < 4; ++tick) {
        session.Step();
        shown.insert(session.Text(kGammaValue).isEmpty());
    }
    EXPECT_EQ(shown.size(), 2u);

    ASSERT_EQ(session.Control(kName, "clear"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return !State().gammaAlarm.on; }));
    EXPECT_FALSE(AlarmColour(kGammaValue));
    EXPECT_EQ(session.TextColour(kGammaValue), kit::kNormalText);
    EXPECT_TRUE(session.Services().Controls().ById(kGammaValue)->accessibleDescription().isEmpty());
    // Counted only after the alarm has ended, as tones played during it are expected; the number
    // must then stay the same for 800 ms.
    const size_t tones = session.tones.played.size();
    session.StepFor(800);
    EXPECT_EQ(session.tones.played.size(), tones) << "no tone once the alarm is over";
}

TEST_F(Measurement, TheGraphViewDrawsTheRingsOfBothChannels) {
    Start({"--kind", "gn", "--speed", "5"});
    ASSERT_TRUE(session.Choose(0, T(40131)));  // "Switch view"
    ASSERT_EQ(session.Screen(), kScreenSearchSwitched);
    session.StepFor(600);
    EXPECT_EQ(session.Text(kGammaValue).size(), 4) << "the count rate shows in this view too";
    EXPECT_TRUE(session.Text(kNeutronValue).isEmpty()) << "the neutron numbers only in the other";
    // A source comes near: the newest readings are the largest, drawn to the top at the right.
    ASSERT_EQ(session.Control(kName, "source Cs137 3"), "ok");
    session.StepFor(1500);
    // The picture and the ring are read with no step in between, so the columns worked out below
    // describe the same readings that were drawn.
    const QImage gamma = Grab(kGammaGraph);
    ASSERT_FALSE(gamma.isNull());
    // Every column as the ring says: its line in its colour from its height down, the
    // background above it and in the slots without a reading.
    const std::vector<GraphColumn> columns =
        GraphColumns(State().gammaRing.Entries(), gamma.width(), gamma.height());
    int lines = 0;
    for (const GraphColumn& column : columns) {
        // One pixel in from the column's left edge, to sample the line itself and not the border
        // with its neighbour.
        const int x = column.left + 1;
        // A reading whose top is at or below the last row has no visible line, so its column is
        // checked as background, like a slot without a reading.
        if (!column.hasEntry || column.top >= gamma.height()) {
            EXPECT_EQ(QColor(gamma.pixel(x, gamma.height() / 2)), kit::kGraphBackground) << x;
            continue;
        }
        ++lines;
        // Each line reaches down to the bottom row. With a height of 100 and a top of 30, row 99
        // has the line's colour and row 29 is background.
        EXPECT_EQ(QColor(gamma.pixel(x, gamma.height() - 1)),
                  column.alarm ? kGraphAlarmColour : kGraphEntryColour)
            << x;
        // A line that fills the whole height has no row above it; top - 1 would lie outside the
        // picture.
        if (column.top > 0) {
            EXPECT_EQ(QColor(gamma.pixel(x, column.top - 1)), kit::kGraphBackground) << x;
        }
    }
    EXPECT_GT(lines, 0) << "the source's readings stand above the background's";
    EXPECT_FALSE(Grab(kNeutronGraph).isNull()) << "a gamma and neutron instrument has both";
    EXPECT_GE(State().gammaRing.Entries().size(), 5u);

    // "Clear statistic" starts the rings again.
    ASSERT_TRUE(session.Choose(0, T(40132)));
    EXPECT_TRUE(Contains(session.Sent(kName), "reset_stat"));
    // One entry is allowed, since a new reading may already have come in after the rings were
    // cleared.
    EXPECT_LE(State().gammaRing.Entries().size(), 1u);
    ASSERT_TRUE(session.Choose(0, T(40131)));
    EXPECT_EQ(session.Screen(), kScreenSearch);
}

TEST_F(Measurement, TheDoseRateScreenShowsTheRateAndItsAlarmAtTheThreshold) {
    Start({"--kind", "g", "--speed", "5"});
    ASSERT_TRUE(session.Choose(1, T(40127)));  // "Measurement gamma"
    ASSERT_EQ(session.Screen(), kScreenDoseRate);
    ASSERT_EQ(session.Program().instrumentMode, state::kModeDoseRate);
    ASSERT_TRUE(session.StepUntil([&] { return !session.Text(kDoseRateValue).isEmpty(); }));
    EXPECT_EQ(session.Text(kDoseRateUnit), "uSv/h");
    EXPECT_TRUE(session.Text(kDoseRateError).endsWith('%'));
    EXPECT_FALSE(State().doseRateAlarm.on);
    EXPECT_GT(State().doseRateForReporting.load(), 0);

    // Five times the threshold of 1 uSv/h.
    ASSERT_EQ(session.Control(kName, "source Cs137 5"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().doseRateAlarm.on; }));
    // As in the search, the value may be in the empty phase of its blinking when the alarm is
    // first seen.
    session.StepUntil([&] { return !session.Text(kDoseRateValue).isEmpty(); }, 3000);
    EXPECT_TRUE(AlarmColour(kDoseRateValue));
    ASSERT_FALSE(session.tones.played.empty());
    EXPECT_TRUE(IsAlarmTone(session.tones.played.back()));
    EXPECT_EQ(State().sending, AlarmSending::kMeasurementAlarm);

    // The statistic restarts at the instrument.
    ASSERT_TRUE(session.Choose(0, T(40132)));
    // Stricter than Contains: the reset must be the last command sent, so an earlier one cannot
    // satisfy the check.
    EXPECT_EQ(session.Sent(kName).back(), "reset_stat");
}

TEST_F(Measurement, RoentgenReadingsSwitchTheUnitSystem) {
    Start({"--kind", "g", "--units", "r"});
    ASSERT_TRUE(session.Choose(1, T(40127)));
    ASSERT_TRUE(session.StepUntil([&] { return !session.Text(kDoseRateValue).isEmpty(); }));
    // The test never sets the unit system itself; the setting has to follow from the readings of
    // an instrument started with roentgen units.
    EXPECT_EQ(session.Program().settings.measureValue, 1u);
    // Either unit is accepted because the scale may follow the size of the reading.
    EXPECT_TRUE(session.Text(kDoseRateUnit) == "uR/h" || session.Text(kDoseRateUnit) == "mR/h")
        << session.Text(kDoseRateUnit).toStdString();
    // The threshold editor speaks the same unit.
    ASSERT_TRUE(session.Choose(0, T(40180)));
    ASSERT_EQ(session.Screen(), kScreenThreshold);
    EXPECT_EQ(session.Text(kEditorTitle), T(40199) + ", mR/h");
    // 1 uSv/h is taken as 100 uR/h, that is 0.1 mR/h, and the editor shows it with two decimals.
    EXPECT_EQ(session.Text(kEditorValue), "0.10") << "1 uSv/h is 0.1 mR/h";
}

TEST_F(Measurement, ThresholdsAndTheDoseRoundTripThroughAKind8Instrument) {
    Start({"--kind", "gm"});
    ASSERT_TRUE(session.Choose(1, T(40127)));
    ASSERT_EQ(session.Screen(), kScreenDoseRate);
    ASSERT_TRUE(session.StepUntil([&] { return !session.Text(kDoseValue).isEmpty(); }));
    EXPECT_FALSE(session.Text(kDoseUnit).isEmpty()) << "the accumulated dose of kind 8";

    struct Case {
        QString item;
        int screen;
        QString shown;  // as the instrument holds it from the start
        QString typed;
        QString after;
        std::string command;
    };
    // The first shown value, 0.0003, is not the 1.0 uSv/h from Start, which would read 0.0010
    // here, so it proves that the editor asks the instrument. The cases change the instrument for
    // good, and the checks after the loop rely on the first one's 0.002.
    const Case cases[] = {
        {T(40180), kScreenThreshold, "0.0003", "0.002", "0.0020", "put_thresh_DER1 DER="},
        {T(40180) + " 2", kScreenThreshold2, "0.0120", "20", "20.0000", "put_thresh_DER2 DER="},
        {T(40369), kScreenDoseThreshold, "1.0000", "2.5", "2.5000", "put_thresh_DE DE="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(session.Choose(0, c.item));
        ASSERT_EQ(session.Screen(), c.screen);
        EXPECT_EQ(session.Text(kEditorValue), c.shown);
        session.Type(kEditorValue, c.typed);
        ASSERT_TRUE(session.Press(0));
        EXPECT_EQ(session.Screen(), kScreenDoseRate);
        // With position 0, rfind only matches at the start, so this tests the prefix of the last
        // command and leaves the number after it open.
        EXPECT_EQ(session.Sent(kName).back().rfind(c.command, 0), 0u) << session.Sent(kName).back();
        // Read back from the instrument.
        ASSERT_TRUE(session.Choose(0, c.item));
        EXPECT_EQ(session.Text(kEditorValue), c.after);
        // The second button leaves the editor, so that the next round starts from the dose rate
        // screen again.
        ASSERT_TRUE(session.Press(1));
    }
    // The editor's figure is 1000 times smaller than the setting: the 0.002 typed in the first
    // case is stored as 2.0 uSv/h.
    EXPECT_NEAR(session.Program().settings.gammaThres, 2.0, 1e-6);

    // A write the instrument never answers leaves the old value.
    ASSERT_TRUE(session.Choose(0, T(40180)));
    ASSERT_EQ(session.Control(kName, "faults drop=1"), "ok");
    // Had this been accepted, the setting would be 5.0, so the unchanged 2.0 below shows that the
    // value is kept only after the instrument has answered.
    session.Type(kEditorValue, "0.005");
    ASSERT_TRUE(session.Press(0));
    // Answers are let through again before the checks, so that the exchanges after this point, the
    // dose clearing among them, work normally.
    ASSERT_EQ(session.Control(kName, "faults drop=0"), "ok");
    EXPECT_EQ(session.boxes.Count(T(40267)), 1);
    EXPECT_EQ(session.Screen(), kScreenDoseRate);
    EXPECT_NEAR(session.Program().settings.gammaThres, 2.0, 1e-6);

    // "Clear DE" asks first.
    session.boxes.answers.push_back(QARN_ID_NO);
    // The answer is queued before the choice, because the question is asked and answered while
    // Choose runs.
    ASSERT_TRUE(session.Choose(0, T(40370)));
    EXPECT_FALSE(Contains(session.Sent(kName), "Clr_DE"));
    session.boxes.answers.push_back(QARN_ID_YES);
    ASSERT_TRUE(session.Choose(0, T(40370)));
    EXPECT_EQ(session.Sent(kName).back(), "Clr_DE");
}

TEST_F(Measurement, ACoefficientIsClampedSentAndRecalibratesTheSearch) {
    Start({"--kind", "gn", "--speed", "10"});
    ASSERT_TRUE(session.Choose(0, T(40134)));  // "Coeff. n, gamma"
    ASSERT_EQ(session.Screen(), kScreenCoeffGamma);
    EXPECT_EQ(session.Text(kEditorTitle), T(40197));
    EXPECT_EQ(session.Text(kEditorValue), "3.0");

    // Not a number: said so, nothing sent, the screen stays.
    const size_t before = session.Sent(kName).size();
    // The text cannot be read as a number, which is handled differently from a number out of
    // range: it is refused with a message, while 12 and 0.5 further down are pulled to the nearest
    // limit.
    session.Type(kEditorValue, "twelve");
    ASSERT_TRUE(session.Press(0));
    EXPECT_EQ(session.boxes.Count(T(40267)), 1);
    EXPECT_EQ(session.Screen(), kScreenCoeffGamma);
    EXPECT_EQ(session.Sent(kName).size(), before);

    session.Type(kEditorValue, "12");
    ASSERT_TRUE(session.Press(0));
    const std::vector<std::string> sent = session.Sent(kName);
    // Both the content and the order are fixed: the coefficient, cut from 12 to 9.9, must reach
    // the instrument before the calibration starts. The blank after the number is part of the
    // command.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"put_sigma_g Nsig=9.9 ", "calibr"}));
    // The connection step shows the instrument's calibration, then the search again.
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenCalibration; }));
    EXPECT_EQ(session.Text(kProgressLabel), T(40118));
    ASSERT_TRUE(session.StepUntil([&] {
        // The bar may be missing while screens change. The cast then gives null and the condition
        // stays false, so the wait goes on instead of failing.
        auto* bar = qobject_cast<QProgressBar*>(session.Services().Controls().ById(kProgressBar));
        return bar && bar->value() > 0;
    }));
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }));
    ASSERT_TRUE(session.Choose(0, T(40134)));
    // The editor now shows the limited value, not the 12 that was typed.
    EXPECT_EQ(session.Text(kEditorValue), "9.9");
    ASSERT_TRUE(session.Press(1));

    // The neutron coefficient: 0.5 becomes 1.0.
    ASSERT_TRUE(session.Choose(0, T(40135)));
    session.Type(kEditorValue, "0.5");
    ASSERT_TRUE(session.Press(0));
    // Searched in the whole list, not only at its end, where the gamma coefficient above was
    // followed by "calibr".
    EXPECT_TRUE(Contains(session.Sent(kName), "put_sigma_n Nsig=1.0 "));
}

TEST_F(Measurement, ATestOfTheInstrumentShowsItsProgressAndEnds) {
    Start({"--kind", "g", "--speed", "10"});
    // The mode is changed at the instrument behind the program's back, so the program has to
    // notice it from its own polling and open the test screen by itself.
    ASSERT_EQ(session.Control(kName, "mode test"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenTest; }));
    EXPECT_EQ(session.Text(kProgressLabel), T(40119));
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }, 30000))
        << "the test over, the connection step brings the search back";
}

TEST_F(Measurement, NeutronRegistrationCountsOnAGammaNeutronInstrument) {
    Start({"--kind", "gn", "--source", "Cf252:5", "--speed", "5"});
    ASSERT_TRUE(session.Choose(1, T(40126)));  // "Neutrons registration "
    ASSERT_EQ(session.Screen(), kScreenNeutron);
    EXPECT_EQ(session.Program().instrumentMode, state::kModeNeutron);
    EXPECT_EQ(session.Sent(kName).back(), "SET_MODE=regist_neu");
    ASSERT_TRUE(session.StepUntil([&] {
        // At least two of the 2-second units must have passed, which leaves room to see the time
        // fall after the reset: from 4, both 0 and 2 are lower.
        return session.Text(kNeutronTime).toInt() >= 4 && session.Text(kNeutronCount).toInt() > 0;
    }));
    const int time = session.Text(kNeutronTime).toInt();
    EXPECT_EQ(time % 2, 0) << "the instrument counts time in 2-second units";
    ASSERT_TRUE(session.Choose(0, T(40132)));
    // Registration has a reset command of its own, different from the "reset_stat" sent on the
    // search and dose rate screens.
    EXPECT_EQ(session.Sent(kName).back(), "reset_stat_N");
    // The outcome of the wait is not used; the comparison after it decides and prints both times
    // if it fails.
    session.StepUntil([&] { return session.Text(kNeutronTime).toInt() < time; }, 3000);
    EXPECT_LT(session.Text(kNeutronTime).toInt(), time);

    // An instrument that leaves registration ends the screen; the connection step takes over.
    ASSERT_EQ(session.Control(kName, "mode search"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == kScreenSearch; }));
}

TEST_F(Measurement, SimpleModeShowsTheDoseRateAndSoundOffComesBackAfterTheAlarm) {
    platform::ManualClock clock;
    clock.SetNow(std::chrono::system_clock::now());
    clock.SetTickCount(1000000);
    // Installed before the program starts, so that its timing runs on this clock from the
    // beginning and moves only when the test advances it. The instrument and the steps go on in
    // real time.
    platform::SetClock(&clock);
    Start({"--kind", "g", "--speed", "5"}, state::kSimpleMode);
    const std::vector<std::string> sent = session.Sent(kName);
    // The start of the simple mode includes one spectrum readout and the return to search. Only
    // the presence of these commands is checked, not their order.
    for (const char* command : {"SET_MODE=spectr_acc", "SET_MODE=spectr_continue", "fullinfo",
                                "SET_MODE=search_gn", "reset_stat"})
        EXPECT_TRUE(Contains(sent, command)) << command;
    ASSERT_TRUE(session.StepUntil([&] { return !session.Text(kDoseRateValue).isEmpty(); }));
    EXPECT_EQ(session.Text(kDoseRateUnit), "uSv/h");
    EXPECT_FALSE(session.Text(kGammaValue).isEmpty());
    ASSERT_TRUE(session.Services().Controls().ById(kIdentificationText));

    // "Sound off": every switch off, the instrument's too.
    ASSERT_TRUE(session.Choose(0, T(40136)));
    std::vector<std::string> after = session.Sent(kName);
    EXPECT_TRUE(Contains(after, "put_sound off "));
    EXPECT_TRUE(Contains(after, "put_vibro off "));
    // The program's own sound has a separate switch from the instrument's sound and vibration, so
    // all three are checked.
    EXPECT_EQ(session.Program().settings.ppcSound, 0u);
    EXPECT_EQ(session.Text(kIdentificationTime), "00:00:00");

    // An alarm stays silent, and holds the switches off while it lasts.
    ASSERT_EQ(session.Control(kName, "source Cs137 20"), "ok");
    ASSERT_TRUE(session.StepUntil([&] { return State().gammaAlarm.on; }));
    // Three times the restore delay passes while the alarm is still on. If the delay ran from the
    // moment of "Sound off", the switches would come back here.
    clock.Advance(std::chrono::seconds(30));
    session.Step();
    EXPECT_TRUE(session.tones.played.empty());
    EXPECT_TRUE(State().automation.soundOff);

    // Ten seconds after the last alarm they come back.
    ASSERT_EQ(session.Control(kName, "clear"), "ok");
    // Both alarms must be over, since the simple mode watches the search and the dose rate
    // together and either could hold the switches off.
    ASSERT_TRUE(
        session.StepUntil([&] { return !State().gammaAlarm.on && !State().doseRateAlarm.on; }));
    // A step without an alarm comes before the clock moves, so the delay counts from the present
    // time. Advancing by exactly kSoundRestoreMs then lands on the limit, which must already be
    // enough.
    session.Step();
    clock.Advance(std::chrono::milliseconds(kSoundRestoreMs));
    session.Step();
    EXPECT_FALSE(State().automation.soundOff);
    EXPECT_EQ(session.Program().settings.ppcSound, 1u);
    after = session.Sent(kName);
    EXPECT_TRUE(Contains(after, "put_sound on "));
    EXPECT_TRUE(Contains(after, "put_vibro on "));

    // The graph view of the simple mode has the dose-rate bar, green below 75 % of the threshold.
    ASSERT_TRUE(session.Choose(0, T(40131)));
    ASSERT_EQ(session.Screen(), kScreenSearchSwitched);
    session.StepFor(400);
    const QImage bar = Grab(kDoseRateBar);
    ASSERT_FALSE(bar.isNull());
    // The left end is filled and the right end is not, so the bar grows from the left and is only
    // partly full.
    EXPECT_EQ(QColor(bar.pixel(1, bar.height() / 2)), kBarGreen);
    EXPECT_EQ(QColor(bar.pixel(bar.width() - 2, bar.height() / 2)), kit::kGraphBackground);
    // The clock is a local of this test, while the session belongs to the fixture and is destroyed
    // later, so the clock must be taken out before it goes out of scope.
    platform::SetClock(nullptr);
}

TEST_F(Measurement, SimpleModeIdentifiesTheSpectrumEveryFifteenSeconds) {
    platform::ManualClock clock;
    clock.SetNow(std::chrono::system_clock::now());
    clock.SetTickCount(1000000);
    platform::SetClock(&clock);
    Start({"--kind", "g", "--source", "Cs137:50", "--speed", "20"}, state::kSimpleMode);
    // Let the instrument gather a spectrum; the program's own clock stands still meanwhile.
    session.StepFor(3000);
    // Marks where the timed readout begins in the list of commands, since the start of the simple
    // mode has already sent the same ones.
    const size_t before = session.Sent(kName).size();
    clock.Advance(std::chrono::milliseconds(15000));
    // The search reading, then the readout one exchange a step, so that no
    // step keeps the window from its messages for longer than one exchange.
    frame::ScreenMachine& screens = session.Services().Screens();
    size_t seen = before;
    int steps = 0;
    do {
        // The poll steps are run directly, one at a time, so that the commands sent by each can be
        // counted separately.
        screens.RunPollStep();
        const size_t now = session.Sent(kName).size();
        EXPECT_LE(now - seen, 1u) << "step " << steps;
        // Carried forward so that each pass counts only its own commands. The limit of 50 ends the
        // loop should the polling never finish.
        seen = now;
    } while (screens.PollContinues() && ++steps < 50);
    // The last pass is not counted, because PollContinues is false before steps can rise. The
    // reading, continue, four blocks and search make seven passes, which leave steps at 6.
    EXPECT_GE(steps, 6) << "continue, four blocks and search after the reading";
    const std::vector<std::string> sent = session.Sent(kName);
    // Only what was sent after the clock moved; otherwise the readout made at the start would
    // satisfy the checks below.
    const std::vector<std::string> since(sent.begin() + long(before), sent.end());
    EXPECT_TRUE(Contains(since, "SET_MODE=spectr_continue"));
    EXPECT_TRUE(Contains(since, "fullinfo"));
    EXPECT_EQ(since.back(), "SET_MODE=search_gn") << "back to search after the readout";
    EXPECT_EQ(session.Program().instrumentMode, state::kModeSearch);
    // The quick identification's result comes into the panel.
    EXPECT_TRUE(session.StepUntil(
        [&] { return session.Text(kIdentificationText).contains("Cs137"); }, 30000))
        << session.Text(kIdentificationText).toStdString();
    EXPECT_NE(session.Text(kIdentificationTime), "00:00:00") << "the spectrum's time";
    platform::SetClock(nullptr);
}

}  // namespace

}  // namespace qarn::test
