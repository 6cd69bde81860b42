// The reporting bridge in the program's window: the RIR settings (39) and the
// ORNET settings (40) with their rules, clamps and messages, the GPS data
// transfer closed and loaded again around its screen, and the RIR service
// with the real browser against the RIR server peer.

#include "bridge/bridge_screens.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <sstream>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "bridge/reporting_bridge.h"
#include "bridge/rir_test_support.h"
#include "gpstransfer/gps_transfer_test_support.h"
#include "platform/serial/serial_devices.h"
#include "platform/text/text8.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::app {

namespace {

namespace fs = std::filesystem;
using namespace qarn::bridge;
using frame::kScreenOrnetSettings;
using frame::kScreenRirSettings;
using frame::kScreenSettingsMenu;

// Sets the registered screens on a plain window without the application frame, so nothing is
// loaded from or saved to a settings file and each test sets the program state directly. The base
// class supplies the home folder and the GPS peers.
class BridgeScreens : public gpstransfer::GpsPeersTest {
  protected:
    // The order of the members matters: the application comes before the window, and the program
    // state before the services built on it. Destruction runs the other way, so the services go
    // before the state and the window.
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    BoxAnswerer boxes;
    ReportingBridge* bridge = nullptr;

    void SetUp() override {
        // The base class has to run first, because it prepares the home folder used below.
        GpsPeersTest::SetUp();
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        boxes.Watch(services);
        state::Settings& settings = program.settings;
        // The values are set before the window is created, because creating it already draws from
        // them. They start out valid: the intervals of 60 and 300 seconds differ, and the wait of
        // 30 is below the time-out of 60.
        settings.programMode = state::kAdvancedMode;
        settings.pwd = u"7";
        settings.masterPassword = u"3917";
        settings.deviceName = u"KV7711#00000042";
        settings.deviceList = u"KV7711#00000042\r\n";
        settings.network = u"The Internet";
        settings.netPassword = u"secret";
        settings.measurementSendInterval = 60;
        settings.spectrumSendInterval = 300;
        settings.repeatMeasurementOnAlarmTimeout = 60;
        settings.spectrumSendWait = 30;
        settings.sendMeasurement = 1;
        settings.sendSpectrum = 1;
        settings.sendOnMeasurementAlarm = 1;
        settings.sendOnSearchAlarm = 1;
        RegisterAllScreens(services);
        // The program path decides where the bridge looks for its libraries, so it points to the
        // built program, while the data stays in the test's home folder.
        services.SetFiles(state::MakeFileLayout(
            fs::path(std::getenv("QARN_BIN_DIR")) / "QarnIdentify", home / "data"));
        services.BindWindow(&window);
        window.Create();
        // Without the timer no poll step can change the screen or open a box between two steps of
        // a test.
        window.StopTimer(frame::kTimerPoll);
        // Can be found only after RegisterAllScreens, which puts the bridge into the services.
        bridge = services.Find<ReportingBridge>();
        ASSERT_NE(bridge, nullptr);
    }
    void TearDown() override {
        // The bridge stops while the window and the peers are still there. The window goes next
        // and is then unbound from the services, and the base class cleans up last.
        bridge->ShutDown();
        window.DestroyWindow();
        services.BindWindow(nullptr);
        GpsPeersTest::TearDown();
    }

    int CurrentScreen() const { return services.Screens().CurrentScreen(); }
    QWidget* Control(int id) { return services.Controls().ById(id); }
    bool Checked(int id) { return services.Controls().IsChecked(id); }
    // False for a control that does not exist as well as for a disabled one, so a negative check
    // alone does not show that the control is on the screen.
    bool Enabled(int id) {
        QWidget* control = Control(id);
        return control && control->isEnabled();
    }
    // Goes through the button's own click, so the screen's rules run as for a user; Qt ignores a
    // click on a disabled button. The assertion ends only this helper, not the calling test.
    void Click(int id) {
        auto* button = qobject_cast<QAbstractButton*>(Control(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // A click toggles, so it is made only when the state differs. This lets a test ask for a state
    // without knowing what earlier steps left.
    void SetBox(int id, bool checked) {
        if (Checked(id) != checked)
            Click(id);
    }
    // Sets the text directly and not through key presses, so it also reaches an edit that is
    // disabled.
    void Type(int id, const QString& text) { kit::SetTextIfChanged(Control(id), text); }
    QString T(int id) const { return TextOf(0, id); }

    // Settings (unless the settings menu shows), then the menu line with the text.
    void OpenFromSettingsMenu(int textId) {
        if (CurrentScreen() != kScreenSettingsMenu) {
            // The popup line exists only with the menu of a screen that offers it, which is why an
            // open settings menu is used as it stands.
            ASSERT_TRUE(ChooseFromPopup(window, 1, T(40124)));
        }
        ASSERT_EQ(CurrentScreen(), kScreenSettingsMenu);
        auto* list = qobject_cast<QListWidget*>(Control(frame::kSettingsMenuList));
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(T(textId), Qt::MatchExactly);
        // Exactly one line must match; otherwise the soft key could open a different screen.
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        ASSERT_TRUE(PressSoftKey(window, 0));
    }
    void OpenOrnetSettings() {
        OpenFromSettingsMenu(40189);
        ASSERT_EQ(CurrentScreen(), kScreenOrnetSettings);
    }
};

TEST_F(BridgeScreens, RirSettingsTakeTheAddressOnlyWhileEnabled) {
    program.settings.rirAddress = u"rir.example:8080/rpc";
    OpenFromSettingsMenu(40287);
    ASSERT_EQ(CurrentScreen(), kScreenRirSettings);
    EXPECT_EQ(services.Controls().TextOf(kRirLabel), T(40291));
    EXPECT_EQ(services.Controls().TextOf(kRirEnableBox), T(40290));
    EXPECT_FALSE(Checked(kRirEnableBox));
    EXPECT_FALSE(Enabled(kRirAddressEdit));
    Click(kRirEnableBox);
    EXPECT_TRUE(Enabled(kRirAddressEdit));
    Type(kRirAddressEdit, "127.0.0.1:9000/rir");
    ASSERT_TRUE(PressSoftKey(window, 1));  // Cancel keeps the old values
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    // Cancel has dropped the box as well as the typed address, which is why the box is clicked
    // again below.
    EXPECT_EQ(program.settings.enableRir, 0u);

    OpenFromSettingsMenu(40287);
    Click(kRirEnableBox);
    Type(kRirAddressEdit, "127.0.0.1:9000/rir");
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(program.settings.enableRir, 1u);
    EXPECT_EQ(program.settings.rirAddress, u"127.0.0.1:9000/rir");

    // Switched off, the address stays as it was.
    OpenFromSettingsMenu(40287);
    EXPECT_TRUE(Checked(kRirEnableBox));
    Click(kRirEnableBox);
    // The edit is disabled at this point, but Type still changes its text. OK must therefore skip
    // the address because the box is off, not because the text is unchanged.
    Type(kRirAddressEdit, "elsewhere");
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(program.settings.enableRir, 0u);
    EXPECT_EQ(program.settings.rirAddress, u"127.0.0.1:9000/rir");
}

TEST_F(BridgeScreens, OrnetSettingsEnableWhatTheBoxesAllow) {
    // Switched off, so that opening the screen shows the box unchecked and the other controls
    // disabled.
    program.settings.enableGps = 0;
    OpenOrnetSettings();
    const std::initializer_list<int> everything = {
        kGpsPortEdit, kOrnetServerEdit,         kSendMeasurementBox,   kSendSpectrumBox,
        kAutoSendBox, kMeasurementIntervalEdit, kSpectrumIntervalEdit, kMeasurementAlarmBox,
        kRepeatBox,   kRepeatTimeoutEdit,       kSearchAlarmBox,       kSpectrumWaitEdit};
    for (int id : everything)
        EXPECT_FALSE(Enabled(id)) << id;

    Click(kOrnetEnableBox);
    for (int id : {kGpsPortEdit, kOrnetServerEdit, kSendMeasurementBox, kSendSpectrumBox,
                   kAutoSendBox, kMeasurementAlarmBox, kSearchAlarmBox, kSpectrumWaitEdit})
        EXPECT_TRUE(Enabled(id)) << id;
    // The enable box alone does not free the two intervals; they wait for the auto send box, which
    // is clicked further down.
    EXPECT_FALSE(Enabled(kMeasurementIntervalEdit));
    EXPECT_FALSE(Enabled(kSpectrumIntervalEdit));
    // With the search alarm box checked, "Repeat till alarm" is off.
    EXPECT_FALSE(Enabled(kRepeatBox));
    EXPECT_FALSE(Enabled(kRepeatTimeoutEdit));

    // The box starts checked because the fixture sets sendOnSearchAlarm to 1, so this click clears
    // it and frees the repeat box.
    Click(kSearchAlarmBox);
    EXPECT_TRUE(Enabled(kRepeatBox));
    EXPECT_FALSE(Enabled(kRepeatTimeoutEdit));
    Click(kRepeatBox);
    EXPECT_TRUE(Enabled(kRepeatTimeoutEdit));
    // Checking the search alarm again disables and unchecks it.
    Click(kSearchAlarmBox);
    EXPECT_FALSE(Enabled(kRepeatBox));
    EXPECT_FALSE(Checked(kRepeatBox));
    EXPECT_FALSE(Enabled(kRepeatTimeoutEdit));
    // Clears the search alarm again, so that the repeat box can be checked and the auto send box
    // gets something to clear.
    Click(kSearchAlarmBox);
    Click(kRepeatBox);
    Click(kAutoSendBox);  // auto send does not go with repeats either
    EXPECT_FALSE(Checked(kRepeatBox));
    EXPECT_TRUE(Enabled(kMeasurementIntervalEdit));
    EXPECT_TRUE(Enabled(kSpectrumIntervalEdit));
    // Without an alarm box, no spectrum wait.
    Click(kMeasurementAlarmBox);
    // The search alarm was cleared above and the measurement alarm just now, so neither is left.
    // Checking either one brings the wait back, as the next click shows.
    EXPECT_FALSE(Enabled(kSpectrumWaitEdit));
    Click(kSearchAlarmBox);
    EXPECT_TRUE(Enabled(kSpectrumWaitEdit));
}

TEST_F(BridgeScreens, OrnetSettingsClampAndRefuseAsTheRulesSay) {
    // The texts are what the user types: the intervals in minutes, the time-out and the wait in
    // seconds. The numbers are the settings expected afterwards, in seconds throughout.
    struct Case {
        const char* what;
        QString measurement, spectrum, timeout, wait;
        bool searchAlarm;
        bool refused;
        uint32_t measurementSeconds, spectrumSeconds, timeoutSeconds, waitSeconds;
        bool repeat;
    };
    // A time-out is held between 5 and 600, so 2 gives 5 and 900 gives 600. A wait of 50 against a
    // time-out of 40 becomes 40 / 2 = 20. The huge interval ends at 71582788 * 60 = 4294967280,
    // the largest whole number of minutes that fits 32 bits. In the refused rows the measurement
    // interval is not below the spectrum interval: 60 and 60, 300 and 300, 4294967280 and 60.
    const Case cases[] = {
        {"minutes kept in seconds", "2", "10", "60", "30", true, false, 120, 600, 60, 30, false},
        {"a repeat time-out of 2 is 5", "1", "5", "2", "1", false, false, 60, 300, 5, 1, true},
        {"900 is 600", "1", "5", "900", "20", false, false, 60, 300, 600, 20, true},
        {"intervals below a minute are a minute", "0", "abc", "60", "30", true, true, 60, 60, 60,
         30, false},
        {"equal intervals are refused", "5", "5", "60", "30", true, true, 300, 300, 60, 30, false},
        {"the wait is halved below the time-out", "1", "5", "40", "50", false, false, 60, 300, 40,
         20, true},
        {"a huge interval is held to what fits", "99999999999", "1", "60", "30", true, true,
         4294967280u, 60, 60, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the service switched off, so that the click on the enable box
        // switches it on. The other settings carry over from the case before.
        program.settings.enableGps = 0;
        boxes.boxes.clear();
        OpenOrnetSettings();
        Click(kOrnetEnableBox);
        // The order counts: auto send and the search alarm each block the repeat box, so they are
        // set before it. With the search alarm on, the repeat box is already clear and the last
        // call clicks nothing.
        SetBox(kAutoSendBox, false);
        SetBox(kMeasurementAlarmBox, true);
        SetBox(kSearchAlarmBox, c.searchAlarm);
        SetBox(kRepeatBox, !c.searchAlarm);
        // A port that does not exist keeps the transfer from loading, so the cases do not depend
        // on a receiver.
        Type(kGpsPortEdit, "/nonexistent/ttyGPS");
        Type(kMeasurementIntervalEdit, c.measurement);
        Type(kSpectrumIntervalEdit, c.spectrum);
        Type(kRepeatTimeoutEdit, c.timeout);
        Type(kSpectrumWaitEdit, c.wait);
        ASSERT_TRUE(PressSoftKey(window, 0));
        const state::Settings& s = program.settings;
        // Checked before the split into refused and accepted cases: the corrected values are in
        // the settings even when the screen stays open with the message.
        EXPECT_EQ(s.measurementSendInterval, c.measurementSeconds);
        EXPECT_EQ(s.spectrumSendInterval, c.spectrumSeconds);
        EXPECT_EQ(s.repeatMeasurementOnAlarmTimeout, c.timeoutSeconds);
        EXPECT_EQ(s.spectrumSendWait, c.waitSeconds);
        EXPECT_EQ(s.repeatOnMeasurementAlarm != 0, c.repeat);
        EXPECT_EQ(s.gpsPort, u"/nonexistent/ttyGPS");
        if (c.refused) {
            EXPECT_EQ(CurrentScreen(), kScreenOrnetSettings);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, T(40347));
            EXPECT_EQ(boxes.boxes[0].caption, T(40117));
            // Nothing is loaded while the screen stays; Cancel leaves it.
            EXPECT_FALSE(bridge->GpsTransferLoaded());
            ASSERT_TRUE(PressSoftKey(window, 1));
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
        // No receiver on that port: the service is switched off again.
        EXPECT_FALSE(bridge->GpsTransferLoaded());
        EXPECT_EQ(s.enableGps, 0u);
    }
}

TEST_F(BridgeScreens, OrnetSettingsCloseTheTransferAndLoadItAgainOnLeaving) {
    program.settings.enableGps = 1;
    program.settings.gpsPort = GpsPort();
    program.settings.gpsAddress = Serve(gpstransfer::kAcceptAll);
    // Loaded before the screen opens, so that the next check shows the screen closing a running
    // transfer.
    bridge->OpenGpsTransfer();
    ASSERT_TRUE(bridge->GpsTransferLoaded());

    OpenOrnetSettings();
    EXPECT_FALSE(bridge->GpsTransferLoaded());
    EXPECT_TRUE(Checked(kOrnetEnableBox));
    // The edit shows the stored port, so leaving without a change loads the transfer on the same
    // receiver.
    EXPECT_EQ(services.Controls().TextOf(kGpsPortEdit), QString::fromStdU16String(GpsPort()));
    // Cancel discards edits but must still load the transfer again, because opening the screen has
    // closed it and the setting is still on.
    ASSERT_TRUE(PressSoftKey(window, 1));  // Cancel with "Enable GPS" set
    EXPECT_TRUE(bridge->GpsTransferLoaded());

    // Unchecked and OK: the service is off and stays unloaded.
    OpenOrnetSettings();
    Click(kOrnetEnableBox);
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(program.settings.enableGps, 0u);
    EXPECT_FALSE(bridge->GpsTransferLoaded());

    // "Communication" closes both libraries too.
    program.settings.enableGps = 1;
    bridge->OpenGpsTransfer();
    ASSERT_TRUE(bridge->GpsTransferLoaded());
    // Called as a step of the services, without the settings screen. The setting stays on, so the
    // unloading is due to this call alone.
    services.Steps().closeGpsLibrary();
    EXPECT_FALSE(bridge->GpsTransferLoaded());
}

TEST_F(BridgeScreens, OrnetSettingsOfferThePortsAndSayWhereTheTrackIs) {
    OpenOrnetSettings();
    Click(kOrnetEnableBox);
    auto* list = qobject_cast<QListWidget*>(Control(kGpsPortList));
    ASSERT_NE(list, nullptr);
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->item(i)->text();
    QStringList expected;
    // The expected list is built from the ports of the machine at hand, with "gpsd" as the last
    // entry, so the test holds with or without serial hardware.
    for (const std::string& port : platform::ListSerialPorts())
        expected << QString::fromStdString(port);
    expected << "gpsd";
    EXPECT_EQ(offered, expected);
    // The note says so when the machine has no serial port.
    EXPECT_EQ(Control(kGpsPortNote) != nullptr, platform::ListSerialPorts().empty());
    if (Control(kGpsPortNote)) {
        EXPECT_EQ(services.Controls().TextOf(kGpsPortNote), T(40461));
    }

    // The last row is the "gpsd" entry; selecting it must copy its text into the port edit.
    list->setCurrentRow(list->count() - 1);
    EXPECT_EQ(services.Controls().TextOf(kGpsPortEdit), "gpsd");

    Click(kExportTrackButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Nothing has been tracked in this test; the message is expected to name the Documents folder
    // under the test's home.
    EXPECT_EQ(boxes.boxes[0].text.toStdString(),
              kit::FormatText(T(40462), {QString::fromStdString((home / "Documents").string())})
                  .toStdString());
    EXPECT_EQ(CurrentScreen(), kScreenOrnetSettings);
}

TEST_F(BridgeScreens, OrnetSettingsAreTheLockedSettingsMenuLine) {
    // The lock is set on top of the advanced mode, so the menu line is still listed, but choosing
    // it gives a message and the menu stays.
    program.settings.lock = 1;
    ASSERT_TRUE(ChooseFromPopup(window, 1, T(40124)));
    auto* list = qobject_cast<QListWidget*>(Control(frame::kSettingsMenuList));
    list->setCurrentItem(list->findItems(T(40189), Qt::MatchExactly).front());
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(CurrentScreen(), kScreenSettingsMenu);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, T(40265));
}

// The RIR service through its MODE command, with the real browser on the RIR peer.
class RirService : public BridgeScreens {
  protected:
    // The address is known only once the peer runs, and an empty one means it did not start. The
    // steps are scripted exchanges joined by commas. A test has to rebuild the menu bar
    // afterwards, since the service is enabled after the window was created.
    void StartPeer(const std::string& steps) {
        program.settings.rirAddress = rir.Start(home.Path(), steps);
        ASSERT_FALSE(program.settings.rirAddress.empty());
        program.settings.enableRir = 1;
    }

    // Holds the user's actions in the browser. They are queued before the call that opens it,
    // because that call returns only when the browser has been left.
    browser::UserScript user;
    RirPeer rir;
};

TEST_F(RirService, TheBrowserAsksForAMeasurementAndGetsTheTextBack) {
    // Two exchanges are scripted. The first logs in and returns session S-1 with a form whose
    // "dose" field asks for a measurement. The second expects that form back in the same session,
    // with the result under "measure" and "value" still empty, and answers with a closing text.
    StartPeer(RirStep(R"({"method": "Sentravix.Start", "session_id": null,
                 "arg": {"password": {"value": "secret"}, "serial": {"value": "KV7711#00000042"}}})",
                      R"({"result": {"session_id": "S-1", "function": "Form.A", "data": {"single": [
                 {"type": "edit box", "name": "dose", "title": "Dose rate", "value": "",
                  "required_info": "measure"}]}}})") +
              "," +
              RirStep(R"({"method": "Form.A", "session_id": "S-1", "arg": {
                 "dose": {"value": "", "title": "Dose rate", "measure": "0.15 uSv/h"}}})",
                      R"({"result": {"function": "Form.B", "data": {"single": [
                 {"type": "static text", "name": "t", "title": "Thank you"}]}}})"));
    // The menu was built while the service was off, so it is built again to contain the RIR line
    // chosen below.
    services.Screens().RebuildMenuBar(frame::kScreenConnectionFirst);
    LogInToRir(user, "secret");
    WaitForRirControl(user, "Dose rate");
    ChooseRirAction(user, "Measurement");
    ASSERT_TRUE(ChooseFromPopup(window, 1, T(40121)));
    EXPECT_TRUE(user.Done()) << user.Pending();
    // The library stays loaded while the measurement is taken, because the open form has to
    // receive the result later.
    EXPECT_TRUE(bridge->BrowserLoaded());
    EXPECT_EQ(program.startRequest, state::kStartMeasure);
    EXPECT_EQ(CurrentScreen(), frame::kScreenConnection);

    // The measurement goes into the form; the user sends it and leaves the browser.
    user.Then(
        "the measurement in the form", [] { return browser::FormEdit("Dose rate") != nullptr; },
        [] {
            EXPECT_EQ(browser::FormEdit("Dose rate")->text(), "0.15 uSv/h");
            browser::FormEdit("Dose rate")->setFocus();
            browser::TapBrowserKey(0);
        });
    // Queued together with the form step before HandBack, which shows the browser again and runs
    // both.
    WaitForRirControl(user, "Thank you");
    ChooseRirAction(user, "Exit");
    bridge->HandBack(u"0.15 uSv/h", BrowserData::kMeasurement);
    EXPECT_TRUE(user.Done()) << user.Pending();
    // Left with the value still in the buffer: no request.
    EXPECT_EQ(program.startRequest, state::kStartNone);
    EXPECT_EQ(CurrentScreen(), frame::kScreenConnection);
    // Two requests match the two scripted steps: the login and the form sent back. Leaving the
    // browser sends no further one.
    rir.ExpectRequestsAsScripted(2);

    // Closing frees it.
    services.Steps().closeBrowserLibrary();
    EXPECT_FALSE(bridge->BrowserLoaded());
}

TEST_F(RirService, WithoutTheBrowserLibraryTheCommandDoesNothing) {
    program.settings.enableRir = 1;
    // The new layout names a program folder without the browser library, so loading it has to fail
    // although the service is enabled.
    services.SetFiles(state::MakeFileLayout(home / "elsewhere" / "QarnIdentify", home / "data"));
    // Opened so that an unwanted move to the connection screen would be noticed.
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAbout));
    // The command still counts as handled and returns true; the failed load shows only in the
    // unchanged screen and start request.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdRirService));
    EXPECT_FALSE(bridge->BrowserLoaded());
    EXPECT_EQ(CurrentScreen(), frame::kScreenAbout);
    EXPECT_EQ(program.startRequest, state::kStartNone);
}

}  // namespace

}  // namespace qarn::app
