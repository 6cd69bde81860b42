/*
 * Tests the screen machine on a real main window, with painters, handlers and poll steps replaced
 * by scripted ones. The fixture takes the screen definitions the program registers, keeps facts
 * such as the poll interval, and swaps in functions that count and record their calls. Each test
 * then opens screens, dispatches messages or runs poll steps, and compares the counters, the
 * history, the timers and the label left on the window. Because creating the window already paints
 * the connection screen, every test starts on screen 3 with one history entry.
 */
#include "ui/frame/screen_machine.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <map>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using kit::MenuBarStateFor;

// Screens with scripted painters and poll steps on a real main window: the
// facts of each screen as the program registers them, the behaviour scripted.
class ScriptedScreens : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared: the window needs the Qt application
    // to exist, and the services take the program state by reference.
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::map<int, int> paints;           // screen -> painter runs
    std::map<int, bool> painterFails;    // screen -> the painter fails
    std::vector<PollResult> pollScript;  // results of the next poll steps
    int polls = 0;
    bool timerRanDuringPoll = false;
    std::vector<int> handled;  // commands that reached a screen's own handler

    void SetUp() override {
        // A throwaway program state and services supply the registered definitions. Plug receives
        // a copy of each, so the plugged screens outlive these two locals.
        state::ProgramState reference;
        frame::Services registered{reference};
        RegisterAllScreens(registered);
        // Screens 12, 42 and 99 stay out of this list because a test below relies on entering them
        // being refused.
        for (int screen : {0, 3, 6, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25, 27, 29, 30, 31, 33})
            Plug(*registered.Screens().Table().Find(screen));
        // The screens must be plugged in and the window bound before Create, since creating the
        // window paints screen 0 at once.
        services.BindWindow(&window);
        window.Create();
    }
    void TearDown() override {
        // The window is destroyed while still bound, so the machine is attached during its
        // teardown; unbinding comes last.
        window.DestroyWindow();
        services.BindWindow(nullptr);
    }

    void Plug(ScreenDefinition screen) {
        const int number = screen.number;
        screen.paint = [this, number](frame::Services&) { return Paint(number); };
        screen.handle = [this](frame::Services&, const platform::Message& m) {
            // Only commands count as handled. Other messages return false, which lets a test tell
            // from Dispatch's result that nobody took a timer message.
            if (m.kind != platform::MessageKind::Command)
                return false;
            handled.push_back(m.id);
            return true;
        };
        // The explicit PollFunction gives both branches a common type, which a bare lambda and
        // nullptr lack. Screens without an interval get no poll function at all.
        screen.poll = screen.pollIntervalMs > 0
                          ? frame::PollFunction([this](frame::Services&) { return Poll(); })
                          : nullptr;
        // With the mode menu off, commands go straight to the scripted handler and show up in
        // handled.
        screen.modeMenu = false;
        // A failed ASSERT here returns from Plug only; the loop in SetUp goes on with the next
        // screen.
        ASSERT_TRUE(services.Screens().Table().Add(std::move(screen))) << number;
    }

    bool Paint(int screen) {
        // Runs are counted even when the painter is told to fail. It fails only after building its
        // label, so the machine also has to clear away the controls of a failed screen.
        ++paints[screen];
        services.Controls().Add('s', QString("screen %1").arg(screen));
        const bool built = services.BuildControls();
        return built && !painterFails[screen];
    }

    PollResult Poll() {
        ++polls;
        // Once true it stays true, so a single check at the end of a test covers all the steps
        // before it.
        timerRanDuringPoll = timerRanDuringPoll || window.TimerActive(kTimerPoll);
        // An empty script keeps polling, so a test need only script the steps it cares about.
        if (pollScript.empty())
            return PollResult::kRearm;
        const PollResult result = pollScript.front();
        pollScript.erase(pollScript.begin());
        return result;
    }

    // The screen machine's operations, as the tests below use them.
    int CurrentScreen() const { return services.Screens().CurrentScreen(); }
    const ScreenHistory& History() const { return services.Screens().History(); }
    int PollInterval() const { return services.Screens().PollInterval(); }
    bool Open(int screen) { return services.Screens().Open(screen); }
    bool Enter(int screen) { return services.Screens().Enter(screen); }
    void GoBack() { services.Screens().GoBack(); }
    void RunPollStep() { services.Screens().RunPollStep(); }
    void SetTitleOverride(const QString& title) { services.Screens().SetTitleOverride(title); }
    QString TitleOverride() const { return services.Screens().TitleOverride(); }
    int ModalMessageBox(const QString& text, const QString& caption, uint32_t style) {
        return services.Screens().ModalMessageBox(text, caption, style);
    }
    void SetTimerHandler(int id, std::function<void()> handler) {
        services.SetTimerHandler(id, std::move(handler));
    }
    void SetExitOperation(std::function<void(bool)> exit) {
        services.Screens().SetExitOperation(std::move(exit));
    }
    state::ProgramState& Program() { return program; }
    platform::MenuBarModel BuildMenuBar(const kit::MenuBarState& state) const {
        return MenuFor(services.Screens().Table(), state);
    }

    // The text of the one label on the window, as the last painter left it.
    QString Shown() const {
        // The search covers the whole client area. If old controls were left behind, the result
        // would be "2 labels" instead of "screen 14", and the comparison would fail.
        const QList<QLabel*> labels = window.Client()->findChildren<QLabel*>();
        return labels.size() == 1 ? labels.front()->text()
                                  : QString("%1 labels").arg(labels.size());
    }
};

TEST_F(ScriptedScreens, CreationPaintsTheConnectionScreenAsScreenThree) {
    EXPECT_EQ(paints[0], 1);
    EXPECT_EQ(CurrentScreen(), 3) << "a painted connection screen becomes 3";
    EXPECT_EQ(History().depth, 1);
    EXPECT_EQ(PollInterval(), 100);
    EXPECT_TRUE(window.TimerActive(kTimerPoll));
    EXPECT_EQ(window.MenuBar()->Model(), BuildMenuBar(MenuBarStateFor(Program(), 0)))
        << "the menu bar of the screen entered, with the start popup";
    EXPECT_EQ(window.windowTitle(), "QarnIdentify /KV ZIR/");
}

TEST_F(ScriptedScreens, EnterStopsTimersAndSetsTitleIntervalAndMenu) {
    // At 100000 ms this timer cannot expire during the test, so finding it inactive later means
    // that entering screen 14 stopped it.
    window.StartTimer(kTimerSending, 100000);
    ASSERT_TRUE(Open(14));
    EXPECT_FALSE(window.TimerActive(kTimerPoll)) << "screen 14 does not poll";
    EXPECT_FALSE(window.TimerActive(kTimerSending));
    EXPECT_EQ(PollInterval(), 0);
    EXPECT_EQ(Shown(), "screen 14") << "the controls of screen 3 are gone";
    EXPECT_EQ(window.MenuBar()->Model(), BuildMenuBar(MenuBarStateFor(Program(), 14)));

    // The spectrum screens and the built-in calibration keep the title override; the others
    // clear it.
    SetTitleOverride("Spectrum 12");
    ASSERT_TRUE(Open(kScreenBuiltInCalibration));
    EXPECT_EQ(window.windowTitle(), "Spectrum 12");
    EXPECT_EQ(PollInterval(), 100);
    EXPECT_TRUE(window.TimerActive(kTimerPoll));
    ASSERT_TRUE(Open(22));
    EXPECT_EQ(TitleOverride(), "");
    EXPECT_EQ(window.windowTitle(), "QarnIdentify /KV ZIR/");
    EXPECT_EQ(PollInterval(), 1000);

    SetTitleOverride(QString(300, 'x'));
    EXPECT_EQ(TitleOverride().size(), 260);
}

TEST_F(ScriptedScreens, UnknownAndUnbuiltScreensAreNotEntered) {
    ASSERT_TRUE(Open(14));
    // The count is compared at the end: a refused screen must leave screen 14 standing rather than
    // destroy and repaint it.
    const int painted = paints[14];
    for (int screen : {12, 42, 99, -5}) {
        EXPECT_FALSE(Enter(screen)) << screen;
        EXPECT_EQ(Shown(), "screen 14") << "nothing on the window changes";
    }
    // Unlike Enter, Open moves the history first, so this also checks that the failed target is
    // taken out again.
    EXPECT_FALSE(Open(42)) << "in the table but not built";
    EXPECT_EQ(CurrentScreen(), 14);
    EXPECT_EQ(paints[14], painted) << "the menu was never taken down, so it is not repainted";

    // Going to a root screen that cannot be entered drops the history: back
    // from it is screen 0.
    painterFails[kScreenAccumulation] = true;
    EXPECT_FALSE(Open(kScreenAccumulation));
    EXPECT_EQ(CurrentScreen(), 3);
    EXPECT_EQ(Shown(), "screen 0") << "the screen gone back to is painted";
}

// The history holds 3, 14 and 15 when 16 is added and its painter fails. Going back removes 16,
// which gives depth 3 again, and paints 15 for the second time.
TEST_F(ScriptedScreens, AFailedPainterNavigatesBack) {
    ASSERT_TRUE(Open(14));
    ASSERT_TRUE(Open(15));
    painterFails[16] = true;
    EXPECT_FALSE(Open(16));
    EXPECT_EQ(CurrentScreen(), 15);
    EXPECT_EQ(paints[16], 1);
    EXPECT_EQ(paints[15], 2) << "the controls were destroyed, so screen 15 is painted again";
    EXPECT_EQ(Shown(), "screen 15");
    EXPECT_EQ(History().depth, 3);
}

// Screen 22 and the twelve after it make 13 entries. Keeping ten drops the oldest three, 22, 14
// and 15, so nine steps back from 31 end on 16 and the tenth finds nothing before it.
TEST_F(ScriptedScreens, TwelveStepsForwardKeepTenAndBackFromTheRootGivesZero) {
    ASSERT_TRUE(Open(22));  // a root screen
    const int forward[] = {14, 15, 16, 17, 18, 19, 20, 21, 27, 29, 30, 31};
    for (int screen : forward)
        ASSERT_TRUE(Open(screen));
    EXPECT_EQ(History().depth, 10);
    for (int back = 0; back < 9; ++back)
        GoBack();
    EXPECT_EQ(CurrentScreen(), 16) << "the oldest screen kept";
    EXPECT_EQ(Shown(), "screen 16");
    GoBack();
    EXPECT_EQ(Shown(), "screen 0") << "back from the last entry is the connection screen";
    EXPECT_EQ(CurrentScreen(), 3);
}

TEST_F(ScriptedScreens, PollStepReArmsContinuesAndFailsToTheConnectionScreen) {
    ASSERT_TRUE(Open(22));
    pollScript = {PollResult::kRearm};
    // Called directly with no event loop running, so the timer cannot add steps of its own and
    // polls is exactly 1.
    RunPollStep();
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(timerRanDuringPoll) << "a step never overlaps the next";
    EXPECT_TRUE(window.TimerActive(kTimerPoll));

    // The script claims a screen was entered without entering one. The timer therefore stays
    // stopped, which shows that the machine leaves arming it to the entered screen.
    pollScript = {PollResult::kEntered};
    RunPollStep();
    EXPECT_FALSE(window.TimerActive(kTimerPoll)) << "the entered screen arms its own timer";
    EXPECT_EQ(CurrentScreen(), 22);

    // A step with more to do runs again once the waiting messages are handled.
    pollScript = {PollResult::kContinue, PollResult::kContinue, PollResult::kRearm};
    const int pollsBefore = polls;
    RunPollStep();
    EXPECT_TRUE(services.Screens().PollContinues());
    ASSERT_TRUE(platform::ProcessEventsUntil([&] { return polls == pollsBefore + 3; }, 1000))
        << "well before the poll interval of " << PollInterval() << " ms";
    EXPECT_FALSE(services.Screens().PollContinues());
    EXPECT_TRUE(window.TimerActive(kTimerPoll));

    // The history is not stepped back here: a failed step goes to screen 0, whose painter runs
    // once more and turns it into 3.
    pollScript = {PollResult::kFailed};
    const int connectionPaints = paints[0];
    RunPollStep();
    EXPECT_EQ(paints[0], connectionPaints + 1);
    EXPECT_EQ(CurrentScreen(), 3);
    EXPECT_TRUE(window.TimerActive(kTimerPoll)) << "the connection screen polls";
}

// Here the real timer makes the calls, at 1000 ms each, so the test takes about three seconds. The
// wait uses >= because the connection screen entered after the third step polls through the same
// counter.
TEST_F(ScriptedScreens, TimerTwoDrivesThePollStep) {
    ASSERT_TRUE(Open(22));
    polls = 0;
    pollScript = {PollResult::kRearm, PollResult::kRearm, PollResult::kFailed};
    ASSERT_TRUE(platform::ProcessEventsUntil([&] { return polls >= 3; }));
    EXPECT_EQ(CurrentScreen(), 3);
    EXPECT_FALSE(timerRanDuringPoll);
}

TEST_F(ScriptedScreens, ModalScreenSwallowsMessagesWhileTheBoxIsUp) {
    ASSERT_TRUE(Open(14));
    const int painted = paints[14];
    BoxAnswerer answerer;
    answerer.Watch(services);
    // Starts as true so that the check below fails if the callback never runs.
    bool pollArmed = true;
    answerer.during = [&] {
        // Sent while the box is up. Both would leave a trace if they got through: the command in
        // handled, the timer message in polls.
        window.Dispatch({.kind = platform::MessageKind::Command, .id = platform::kFirstKeyCommand});
        window.Dispatch({.kind = platform::MessageKind::Timer, .id = kTimerPoll});
        pollArmed = window.TimerActive(kTimerPoll);
    };
    answerer.answers = {QARN_ID_NO};
    EXPECT_EQ(ModalMessageBox("Sure?", "Warning!", QARN_MB_YESNO), QARN_ID_NO);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].screen, kScreenModal);
    EXPECT_TRUE(handled.empty()) << "the command went nowhere";
    EXPECT_EQ(polls, 0);
    EXPECT_FALSE(pollArmed);
    EXPECT_EQ(CurrentScreen(), 14);
    EXPECT_EQ(paints[14], painted + 1) << "the screen is shown again";
    // The two entries are screens 3 and 14; the modal screen leaves none behind.
    EXPECT_EQ(History().depth, 2);
}

TEST_F(ScriptedScreens, DispatcherHandsMessagesToTheCurrentScreen) {
    ASSERT_TRUE(Open(14));
    EXPECT_TRUE(window.Dispatch({.kind = platform::MessageKind::Command, .id = 40001}));
    EXPECT_EQ(handled, std::vector<int>{40001});
    // Timers with handlers of their own run whatever the screen.
    int battery = 0;
    SetTimerHandler(kTimerBattery, [&] { ++battery; });
    EXPECT_TRUE(window.Dispatch({.kind = platform::MessageKind::Timer, .id = kTimerBattery}));
    EXPECT_EQ(battery, 1);
    // Without its own handler the timer message falls through to the screen's handler, which
    // refuses it. Clearing it also drops the reference to the local counter.
    SetTimerHandler(kTimerBattery, nullptr);
    EXPECT_FALSE(window.Dispatch({.kind = platform::MessageKind::Timer, .id = kTimerBattery}));

    // The desktop's close button asks the exit operation.
    int exits = 0;
    // The weights separate the cases: one call with askFirst true gives 1, a call with false gives
    // 100 and two calls give at least 2.
    SetExitOperation([&](bool askFirst) { exits += askFirst ? 1 : 100; });
    EXPECT_TRUE(window.Dispatch({.kind = platform::MessageKind::Close}));
    EXPECT_EQ(exits, 1);
    // The lambda refers to a local of this test, so it is removed before TearDown destroys the
    // window.
    SetExitOperation(nullptr);
}

}  // namespace

}  // namespace qarn::app
