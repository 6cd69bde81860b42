// "Send to RIR" on kv-emulator with the real browser against the RIR server
// peer (tests/peers/rir_peer.py): the browser asks for a request, the program
// answers it on the request's screen, and the browser puts the answer into
// its form and sends it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "bridge/reporting_bridge.h"
#include "bridge/rir_test_support.h"
#include "link/instrument_link.h"
#include "link/settings_image.h"
#include "platform/clock/clock.h"
#include "platform/text/text8.h"
#include "spectrum/identification.h"
#include "spectrum/identification_test_support.h"
#include "spectrum/spectrum_state.h"
#include "tests/instrument/emulator_session.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A form with one edit box that asks for `kind` ("measure", "spectrum", "identify").
std::string Form(const std::string& function, const std::string& title, const std::string& kind,
                 const std::string& session = "") {
    // An empty session leaves the session_id member out altogether instead of sending it empty.
    // The arguments are pasted in without escaping, so a quote or backslash in one of them would
    // break the JSON. The kind "identify" also gets a filter, whose "any_category" comes back as
    // the name in the answer the test expects.
    return R"({"result": {)" + (session.empty() ? "" : R"("session_id": ")" + session + R"(", )") +
           R"("function": ")" + function + R"(", "data": {"single": [
               {"type": "edit box", "name": "field", "title": ")" +
           title + R"(", "value": "", "required_info": ")" + kind + "\"" +
           (kind == "identify" ? R"(, "filter": "any_category")" : "") + "}]}}}";
}

// The peer's reply to the filled form: a static text without an edit box. Its title is what the
// user scripts wait for before they leave, so the wording here and in those waits must stay the
// same.
std::string Thanks() {
    return R"({"result": {"function": "Done", "data": {"single": [
        {"type": "static text", "name": "t", "title": "Thank you"}]}}})";
}

// Puts the program together by hand from services, window and link, so that the test can run
// single polls under a clock of its own. Members are destroyed in reverse order: services is built
// on program and must follow it here, while instrumentLink goes before services, which is why
// TearDown takes the link off services first.
class RirHandBack : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    spectrum::FactoryDataFolder data;
    ScratchFolder home;
    EmulatorProcess emulator;
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::unique_ptr<link::InstrumentLink> instrumentLink;
    app::BoxAnswerer boxes;
    browser::UserScript user;
    bridge::RirPeer rir;
    platform::ManualClock clock;
    bridge::ReportingBridge* bridge = nullptr;

    void SetUp() override {
        // The browser and the program get configuration, data and state folders inside the scratch
        // folder, so a run neither reads nor changes those of the user. The bus address names a
        // socket that does not exist, which keeps the system bus out of the test.
        for (const char* name : {"config", "share", "state"})
            fs::create_directories(home / name);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
        // Filled in before the screens are registered and the window is created, so that whatever
        // these read while starting is already there.
        state::Settings& settings = program.settings;
        settings.programMode = state::kAdvancedMode;
        settings.library = u"Roziz.lib";
        settings.deviceName = platform::FromText8(kEmulatorName);
        settings.removeBackgroundSubstitution = 1;
        settings.network = u"The Internet";
        settings.enableRir = 1;
        services.SetFiles(data.Files());
        boxes.Watch(services);
        app::RegisterAllScreens(services);
        services.BindWindow(&window);
        window.Create();
        // Without the window's own poll timer the test decides through RunPollStep when a poll
        // happens, and can move the clock by a matching amount before each one.
        window.StopTimer(frame::kTimerPoll);
        bridge = services.Find<bridge::ReportingBridge>();
        ASSERT_NE(bridge, nullptr);

        // The kind "gn" has to agree with kKindGammaNeutron below, which the test sets itself
        // because no connection screen finds it out here.
        ASSERT_TRUE(emulator.Start(
            {"--kind", "gn", "--source", "Cs137:1.0", "--speed", "50", "--seed", "3"}));
        instrumentLink = test::DirectInstrumentLink(program);
        ASSERT_TRUE(instrumentLink->port.ConnectDirect(emulator.Terminal()));
        services.SetLink(instrumentLink.get());
        program.instrumentKind = state::kKindGammaNeutron;
        link::InstrumentCommands commands = instrumentLink->Commands();
        // The image is read into services.Instrument(), and the identification check after it is
        // handed nothing but services. Reading first gives the check the settings of this
        // instrument.
        link::SettingsImage image(commands, data.Files().backupFolder, kEmulatorName);
        ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, services.Instrument()),
                  link::ImageReadResult::kGood);
        ASSERT_EQ(spectrum::CheckIdentificationAtConnection(services), 0);
        // A round start: 1,000,000 ms is second 1000. The clock is put in place last, so
        // connecting and reading the settings still run on the regular one.
        clock.SetTickCount(1'000'000);
        platform::SetClock(&clock);
    }
    void TearDown() override {
        // The platform holds a bare pointer to a member of this fixture, so it must be withdrawn
        // before the fixture goes. Doing it first also lets the shutdown below run on a clock that
        // moves by itself.
        platform::SetClock(nullptr);
        bridge->ShutDown();
        window.DestroyWindow();
        services.BindWindow(nullptr);
        services.SetLink(nullptr);
    }

    // Has to run before BrowserAsks, since the program takes the server's address from the
    // settings. The steps are RirStep texts joined by commas, in the order in which the requests
    // are expected.
    void StartPeer(const std::string& steps) {
        program.settings.rirAddress = rir.Start(home.Path(), steps);
        ASSERT_FALSE(program.settings.rirAddress.empty());
    }

    // The field shows `expected` (any text when empty): it is sent, and the user leaves.
    void SendFieldThenLeave(const QString& title, QString* shown) {
        // This only queues steps; they run later, while the program has the browser open. The
        // QString behind shown must therefore live until user.Done() has been checked.
        user.Then(
            "the field " + title.toStdString() + " filled",
            [title] {
                // There is no edit until the form is built, and it is empty until the program's
                // answer is put in. Waiting for text covers both.
                QLineEdit* edit = browser::FormEdit(title);
                return edit != nullptr && !edit->text().isEmpty();
            },
            [title, shown] {
                *shown = browser::FormEdit(title)->text();
                // The text is noted before this point because sending replaces the form with the
                // thanks. The focus must be on the field when the key arrives.
                browser::FormEdit(title)->setFocus();
                browser::TapBrowserKey(0);
            });
        // A pure wait without an action. Leaving before the thanks could close the browser while
        // the form is still on its way, and the peer would miss its second request.
        user.Then(
            "the thanks", [] { return browser::FormControl("Thank you") != nullptr; }, [] {});
        bridge::ChooseRirAction(user, "Exit");
    }

    // The browser asks for `action` from the MODE menu's "RIR service".
    void BrowserAsks(const QString& action, const QString& field) {
        // The script must be complete before ModeCommand, because the browser session is over when
        // that call returns: the check right after it expects no step to be pending.
        bridge::LogInToRir(user, "pass");
        bridge::WaitForRirControl(user, field);
        bridge::ChooseRirAction(user, action);
        ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdRirService));
        ASSERT_TRUE(user.Done()) << user.Pending();
    }
};

// Two requests reach the peer: the start, answered with a form for session S-1, and the form sent
// back with the result under "identify" while "value" stays empty. The pattern takes Cs137 alone
// or among further entries set off by a comma and a space, as in "Co60, Cs137".
TEST_F(RirHandBack, IdentifyRequestGetsTheCategorySummaryOfTheQuickIdentification) {
    StartPeer(bridge::RirStep(R"({"method": "Sentravix.Start"})",
                              Form("Form.Id", "Identification", "identify", "S-1")) +
              "," +
              bridge::RirStep(R"({"method": "Form.Id", "session_id": "S-1", "arg": {"field": {
                       "value": "", "title": "Identification",
                       "identify": {"name": "any_category",
                                    "value": {"$regex": "(.*, )?Cs137(, .*)?"}}}}})",
                              Thanks()));
    BrowserAsks("Identify", "Identification");
    // Leaving the browser does not finish the request. It stays noted in startRequest until the
    // answer is handed back, which the end of the test checks.
    EXPECT_EQ(program.startRequest, state::kStartIdentify);
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenConnection);

    // Screen 24's OK, as far as the identification screen needs it.
    ASSERT_TRUE(instrumentLink->Commands().StartAccumulation());
    program.instrumentMode = state::kModeSpectrum;
    program.accumulationGoal = state::kGoalQuickIdentification;
    spectrum::SpectrumState& spectrum = *services.Find<spectrum::SpectrumState>();
    // The old record and nuclide list are emptied, so that a Cs137 found below comes from this
    // accumulation. The start time is in seconds: 1,000,000 ms / 1000 = 1000.
    spectrum.record.Clear();
    spectrum.timing = {clock.TickCount() / 1000, 0, 0};
    spectrum.reportedNuclides.clear();
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentification));
    // Stops at the first result with Cs137 and gives up after 8 polls, which is 8 * 15 = 120
    // seconds of program time. The assertion after the loop tells the two endings apart.
    for (int polls = 0;
         polls < 8 &&
         !services.Controls().TextOf(spectrum::kIdentificationResultControl).contains("Cs137");
         ++polls) {
        // The emulator runs at 50 times real speed, so 300 ms are 15 seconds of counting. The
        // manual clock moves by the same 15 seconds; otherwise the program's elapsed time and the
        // instrument's counts would drift apart.
        std::this_thread::sleep_for(300ms);
        clock.Advance(15s);
        services.Screens().RunPollStep();
        // The identification goes on after the poll step has returned. Events must run until it
        // ends, or the loop would look at the result of the poll before.
        ASSERT_TRUE(platform::ProcessEventsUntil(
            [&] { return !spectrum::IdentificationUnderWay(services); }));
    }
    ASSERT_TRUE(
        services.Controls().TextOf(spectrum::kIdentificationResultControl).contains("Cs137"));
    services.Screens().RebuildMenuBar(frame::kScreenIdentification);
    QString shown;
    // Queued before the menu choice, which opens the browser and returns when the user has left
    // it.
    SendFieldThenLeave("Identification", &shown);
    ASSERT_TRUE(app::ChooseFromPopup(window, 0, services.Text(40288)));
    EXPECT_TRUE(user.Done()) << user.Pending();
    EXPECT_TRUE(shown.contains("Cs137")) << shown.toStdString();
    // Handing the result back closes the request: goal and start request are cleared and the
    // program is on the connection screen again, ready for the next one.
    EXPECT_EQ(program.accumulationGoal, state::kGoalNone);
    EXPECT_EQ(program.startRequest, state::kStartNone);
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenConnection);
    rir.ExpectRequestsAsScripted(2);
}

// The measure request in the whole program: the browser asks for it, the
// connection screen leads to the dose-rate screen, and its "Send to RIR" hands
// the dose rate read from the instrument back.
class MeasureHandBack : public ::testing::Test {
  protected:
    // Unlike RirHandBack, which wires the parts itself, this runs the program through
    // ProgramSession, so the way from the connection screen to the measurement is part of the
    // test.
    ProgramSession session;
    browser::UserScript user;
    bridge::RirPeer rir;
    const std::string name = "KV_PAGER#00000042";

    void SetUp() override {
        const fs::path home = session.Folder("home");
        for (const char* folder : {"config", "share", "state"})
            fs::create_directories(home / folder);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
    }
};

TEST_F(MeasureHandBack, TheDoseRateScreenSendsTheDoseRateItReads) {
    state::Settings& settings = session.Settings();
    settings.network = u"The Internet";
    settings.enableRir = 1;
    // The delimiter "json" is needed because the pattern contains a parenthesis followed by a
    // quote, which would end a plain raw string. The pattern wants exactly two decimals before the
    // unit: "0.12 uSv/h" fits, "0.1 uSv/h" does not.
    settings.rirAddress = rir.Start(
        session.Folder("rir"),
        bridge::RirStep(R"({"method": "Sentravix.Start"})",
                        Form("Form.M", "Dose rate", "measure", "S-2")) +
            "," +
            bridge::RirStep(R"json({"method": "Form.M", "session_id": "S-2", "arg": {"field": {
                "value": "", "title": "Dose rate",
                "measure": {"$regex": "[0-9]+[.][0-9][0-9] (uSv/h|mSv/h)"}}}})json",
                            Thanks()));
    ASSERT_FALSE(settings.rirAddress.empty());
    ASSERT_TRUE(session.StartSearching(name, {"--kind", "g", "--speed", "5"}));

    bridge::LogInToRir(user, "pass");
    bridge::WaitForRirControl(user, "Dose rate");
    bridge::ChooseRirAction(user, "Measurement");
    ASSERT_TRUE(session.Choose(1, app::TextOf(0, 40121)));  // "RIR service"
    ASSERT_TRUE(user.Done()) << user.Pending();
    // The browser has been left, and the request now waits in the program. Stepping on from here
    // lets the connection screen act on it.
    EXPECT_EQ(session.Program().startRequest, state::kStartMeasure);
    // The connection screen leads to the measurement the request names.
    ASSERT_TRUE(session.StepUntil([&] { return session.Screen() == frame::kScreenDoseRate; }));

    QString shown;
    // The same course as SendFieldThenLeave in the fixture above. The lambda holds a reference to
    // shown and runs inside the menu choice below, while shown is still in scope.
    user.Then(
        "the dose rate in the form",
        [] {
            QLineEdit* edit = browser::FormEdit("Dose rate");
            return edit != nullptr && !edit->text().isEmpty();
        },
        [&shown] {
            shown = browser::FormEdit("Dose rate")->text();
            browser::FormEdit("Dose rate")->setFocus();
            browser::TapBrowserKey(0);
        });
    bridge::WaitForRirControl(user, "Thank you");
    bridge::ChooseRirAction(user, "Exit");
    ASSERT_TRUE(session.Choose(0, app::TextOf(0, 40288)));  // "Send to RIR"
    EXPECT_TRUE(user.Done()) << user.Pending();
    // Narrower than the peer's pattern, which also takes mSv/h: the emulator was started without a
    // source option, so the rate has to be in the small unit.
    EXPECT_TRUE(shown.endsWith(" uSv/h")) << shown.toStdString();
    EXPECT_EQ(session.Program().startRequest, state::kStartNone);
    rir.ExpectRequestsAsScripted(2);
}

}  // namespace

}  // namespace qarn::test
