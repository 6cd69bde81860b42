// The walk over every screen and every menu item in the whole program, on a
// gamma and neutron instrument played by kv-emulator, in the advanced and the
// simple mode, with both reporting services on (the RIR browser is left at
// once by its user, the ORNET server is Python's XML-RPC server): every screen
// of the catalogue is entered, every item of its soft keys and popups that is
// not greyed is chosen there, and each is taken: a MODE item opens the screen
// its row names (or what that screen leads to), every other item is carried
// out by the screen or the reporting bridge. Every line of the settings menu
// opens its screen. No item leads nowhere.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <set>

#include "browser/browser_test_support.h"
#include "gpstransfer/gps_transfer_test_support.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/settings_menu_items.h"
#include "ui/kit/menu_bar.h"

namespace qarn::test {

namespace {

using namespace qarn::frame;

const std::string kName = "KV_PAGER#00000042";

// The user of the RIR browser, who leaves it as soon as it shows.
class BrowserLeaver {
  public:
    BrowserLeaver() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [] {
            if (QWidget* login = browser::VisibleTopLevel("BrowserLogin"))
                browser::TapSoftKey(login->findChild<QWidget*>("LoginMenuBar"), 1);
            else if (QMessageBox* box = browser::MessageBoxShown())
                box->buttons().front()->click();
        });
        m_timer.start();
    }

  private:
    QTimer m_timer;
};

class MenuWalk : public gpstransfer::GpsPeersTest {
  protected:
    ProgramSession session;
    BrowserLeaver leaver;
    std::vector<std::string> problems;
    int screensEntered = 0;
    int itemsChosen = 0;

    void Start(uint32_t programMode) {
        state::Settings& settings = session.Settings();
        settings.programMode = programMode;
        settings.network = u"The Internet";
        settings.enableRir = 1;
        settings.rirAddress = u"127.0.0.1:9/rir";
        settings.enableGps = 1;
        settings.gpsPort = GpsPort();
        settings.gpsAddress = Serve(gpstransfer::kAcceptAll);
        settings.sendMeasurement = 1;
        settings.sendSpectrum = 1;
        ASSERT_TRUE(session.StartSearching(kName, {"--kind", "gn", "--speed", "20"}));
        session.Program().startRequest = state::kStartMeasure;
    }

    Services& services() { return session.Services(); }
    const ScreenTable& Table() { return services().Screens().Table(); }

    // Back to the search screen, nothing running, as a user starting over.
    void Home() {
        services().IdentificationWorker().CancelAndWait();
        services().CancelSendingAndWait();
        link::InstrumentCommands commands = *services().Commands();
        commands.BringIntoSearch();
        session.Program().instrumentMode = state::kModeSearch;
        session.Program().startRequest = state::kStartMeasure;
        services().Screens().Navigate(kScreenSearch);
        services().Screens().Enter(kScreenSearch);
    }

    // Enters the screen as its way in would; false when it cannot be shown.
    bool Reach(int screen) {
        Home();
        if (screen == kScreenSearch)
            return true;
        return services().Screens().Open(screen);
    }

    void Problem(int screen, const QString& item, const std::string& what) {
        problems.push_back("screen " + std::to_string(screen) + ", \"" + item.toStdString() +
                           "\": " + what);
    }

    // Every item of the screen's keys, each chosen on the screen freshly entered.
    void WalkScreen(int screen) {
        if (!Reach(screen)) {
            problems.push_back("screen " + std::to_string(screen) + " cannot be entered");
            return;
        }
        ++screensEntered;
        const platform::MenuBarModel model = services().Screens().MenuFor(screen);
        for (int key = 0; key < 2; ++key) {
            const platform::SoftKey& softKey = model.keys[size_t(key)];
            if (!softKey.visible)
                continue;
            if (!softKey.dropDown) {
                if (!Reach(screen))
                    return;
                if (!Dispatch(key == 0 ? platform::kFirstKeyCommand : platform::kSecondKeyCommand))
                    Problem(screen, softKey.text, "the key is not taken");
                continue;
            }
            for (const platform::MenuItem& item : softKey.popup) {
                if (item.separator || item.greyed)
                    continue;
                if (!Reach(screen))
                    return;
                Choose(screen, item);
            }
        }
    }

    bool Dispatch(int command) {
        ++itemsChosen;
        return services().Screens().Dispatch(
            {.kind = platform::MessageKind::Command, .id = command});
    }

    void Choose(int screen, const platform::MenuItem& item) {
        const ModeCommandRow* row = nullptr;
        for (const ModeCommandRow& candidate : ModeCommandTable())
            if (candidate.command == item.command)
                row = &candidate;
        if (!Dispatch(item.command)) {
            Problem(screen, item.text, "leads nowhere");
            return;
        }
        if (row && row->action == ModeAction::kOpen) {
            // The screen a MODE command opens may lead on at once (the
            // connection screen to the measurement, the search to the simple mode).
            const int shown = services().Screens().CurrentScreen();
            const std::set<int> expected = ReachedBy(row->screen);
            if (!expected.count(shown))
                Problem(screen, item.text,
                        "opened screen " + std::to_string(shown) + ", not " +
                            std::to_string(row->screen));
        }
    }

    static std::set<int> ReachedBy(int screen) {
        if (screen == kScreenSearch)
            return {kScreenSearch, kScreenSearchSwitched};
        return {screen};
    }

    // Every line of the settings menu, chosen on the menu freshly entered.
    void WalkSettingsMenu() {
        const state::ProgramState& program = session.Program();
        for (const SettingsMenuItem& item :
             SettingsMenuItems(program.SimpleMode(), program.instrumentKind)) {
            if (!Reach(kScreenSettingsMenu))
                return;
            const QString line = services().Text(item.textId);
            if (!session.SelectLine(kSettingsMenuList, line) || !session.Press(0)) {
                Problem(kScreenSettingsMenu, line, "cannot be chosen");
                continue;
            }
            const int shown = services().Screens().CurrentScreen();
            if (item.screen != kNoScreen && shown != item.screen)
                Problem(kScreenSettingsMenu, line,
                        "opened screen " + std::to_string(shown) + ", not " +
                            std::to_string(item.screen));
        }
    }

    void Walk() {
        for (const ScreenDefinition* screen : Table().Screens()) {
            if (screen->number == kScreenModal || !screen->Built())
                continue;
            WalkScreen(screen->number);
        }
        WalkSettingsMenu();
        std::printf("%d screens entered, %d items chosen\n", screensEntered, itemsChosen);
        EXPECT_GT(itemsChosen, screensEntered);
        std::string all;
        for (const std::string& problem : problems)
            all += "\n  " + problem;
        EXPECT_TRUE(problems.empty()) << problems.size() << " item(s) lead nowhere:" << all;
    }
};

TEST_F(MenuWalk, EveryItemOfEveryScreenLeadsSomewhereInTheAdvancedMode) {
    Start(state::kAdvancedMode);
    Walk();
}

TEST_F(MenuWalk, EveryItemOfEveryScreenLeadsSomewhereInTheSimpleMode) {
    Start(state::kSimpleMode);
    Walk();
}

}  // namespace

}  // namespace qarn::test
