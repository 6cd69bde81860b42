// The screen table as the program registers it: every number of the
// catalogue with its facts and keys, the navigation history over it, and the
// soft keys and popups of every screen.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <set>

#include "app/all_screens.h"
#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "state/program_state.h"
#include "ui/frame/navigation.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using namespace qarn::kit;
using platform::MenuBarModel;
using platform::MenuItem;
using platform::SoftKey;
using state::kKindGamma;
using state::kKindGammaNeutron;
using state::kKindGm;
using state::kKindNone;
using state::kModeAutoCalibrationAccumulation;
using state::kModeOtherSpectrum;
using state::kModeSpectrum;
using state::kModeSpectrumHeld;
using state::kModeStoredSpectrum;
using state::kStartMeasure;
using state::kStartSpectrum;

// Each test gets its own program state, services and screen table, so settings changed in one test
// cannot reach another. The members depend on each other from the top down and must keep this
// order.
class ScreenCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { RegisterAllScreens(services); }

    state::ProgramState program;
    Services services{program};
    // A reference to the table inside services, not a copy, so it shows the screens that SetUp
    // registers afterwards.
    const ScreenTable& table = services.Screens().Table();
};

TEST_F(ScreenCatalogue, EveryNumberIsDefinedAndBuiltOnce) {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(table.Problems().empty()) << table.Problems().front();
    for (int number : kCatalogue) {
        const ScreenDefinition* screen = table.Find(number);
        ASSERT_NE(screen, nullptr) << number;
        EXPECT_EQ(screen->number, number);
        EXPECT_TRUE(screen->menu) << number;
        // The modal screen must have an entry and a menu, but it is excused from having a painter.
        if (number == kScreenModal)
            continue;
        EXPECT_TRUE(screen->Built()) << "screen " << number << " has no painter";
    }
    // A second definition of a number is refused.
    Services again{program};
    // A second set of services takes the refused definitions, which keeps the fixture's own table
    // free of recorded problems.
    RegisterAllScreens(again);
    ScreenDefinition twice = *table.Find(kScreenAbout);
    EXPECT_FALSE(again.Screens().Table().Add(twice));
    ScreenDefinition outside = twice;
    // The copy is otherwise a valid definition, so the number, 12, which the catalogue does not
    // use, is the only ground for refusing it.
    outside.number = 12;
    EXPECT_FALSE(again.Screens().Table().Add(outside));
    // Each refusal leaves one entry in the list of problems. As the count is exactly two, the full
    // registration before them added none.
    EXPECT_EQ(again.Screens().Table().Problems().size(), 2u);
}

// Cuts the array off at depth, because slots behind it can hold numbers already left.
std::vector<int> Entries(const ScreenHistory& history) {
    return std::vector<int>(history.screens.begin(), history.screens.begin() + history.depth);
}

// The history tests here pass the registered table to Navigate, which needs it to tell root
// screens from the rest. A screen registered with the wrong root flag would change these results.
TEST_F(ScreenCatalogue, TwelveStepsForwardKeepTheLastTen) {
    ScreenHistory history;
    Navigate(history, table, 9);
    const int forward[] = {14, 15, 33, 35, 20, 21, 13, 19, 31, 27, 29, 30};
    for (const int screen : forward) {
        EXPECT_EQ(Navigate(history, table, screen), screen);
    }
    // Thirteen screens were entered and ten fit: 9, 14 and 15 are gone. Root screen 9 has no
    // special standing once it is the oldest entry.
    EXPECT_EQ(Entries(history), std::vector<int>({33, 35, 20, 21, 13, 19, 31, 27, 29, 30}));
    for (int back = 0; back < 9; ++back) {
        Navigate(history, table, kScreenBack);
    }
    EXPECT_EQ(history.Current(), 33) << "the oldest screen kept";
    EXPECT_EQ(history.depth, 1);
    // With one entry left there is nothing to return to, so the answer is screen 0 and not 33
    // again.
    EXPECT_EQ(Navigate(history, table, kScreenBack), 0);
}

TEST_F(ScreenCatalogue, BackFromARootScreenGivesZero) {
    // Lists the same root screens as the set in the ScreenTable test below; a new root screen
    // belongs in both.
    for (const int root : {0, 3, 6, 7, 8, 9, 10, 22, 23, 25, 26}) {
        ScreenHistory history;
        Navigate(history, table, 14);
        Navigate(history, table, 15);
        EXPECT_EQ(Navigate(history, table, root), root);
        EXPECT_EQ(history.depth, 1);
        EXPECT_EQ(Navigate(history, table, kScreenBack), 0) << "from " << root;
        // Going back from screen 0 must be harmless when repeated.
        EXPECT_EQ(Navigate(history, table, kScreenBack), 0);
    }
}

// The number returned by a step back is the entry below the one dropped, so the steps from [9, 14,
// 35] give 14 and then 9.
TEST_F(ScreenCatalogue, BackReturnsThroughTheHistory) {
    ScreenHistory history;
    Navigate(history, table, 9);
    Navigate(history, table, 14);
    Navigate(history, table, 35);
    EXPECT_EQ(Navigate(history, table, kScreenBack), 14);
    EXPECT_EQ(Navigate(history, table, kScreenBack), 9);
    // A failed Enter after a forward step goes back to the caller's screen.
    Navigate(history, table, 16);
    EXPECT_EQ(Navigate(history, table, kScreenBack), 9);
    // The modal screen stacks like any other and is left by going back.
    Navigate(history, table, kScreenModal);
    EXPECT_EQ(Navigate(history, table, kScreenBack), 9);
}

TEST_F(ScreenCatalogue, PaintedConnectionScreenBecomesThree) {
    ScreenHistory history;
    Navigate(history, table, 0);
    // Called after the step to 0, as it would be once the screen is painted: the entry 0 is
    // replaced by 3.
    NoteScreenPainted(history, 0);
    EXPECT_EQ(Entries(history), std::vector<int>({3}));
    Navigate(history, table, 4);
    // For screen 4 the call must change nothing, so that a step back can still reach 3.
    NoteScreenPainted(history, 4);
    EXPECT_EQ(Entries(history), std::vector<int>({3, 4}));
}

TEST_F(ScreenCatalogue, ScreenTable) {
    const std::pair<int, int> intervals[] = {{0, 100},   {3, 100},    {4, 0},     {5, 100},
                                             {9, 100},   {14, 0},     {22, 1000}, {23, 1000},
                                             {24, 1000}, {25, 10000}, {26, 2000}, {46, 0}};
    for (const auto& [number, interval] : intervals) {
        // A missing entry ends the test here, before the pointer is read.
        ASSERT_NE(table.Find(number), nullptr) << number;
        EXPECT_EQ(table.Find(number)->pollIntervalMs, interval) << number;
    }
    // Screen 43 is left out of this list because the registered table defines it.
    for (const int unused : {-1, 2, 12, 44, 47, 1000}) {
        EXPECT_EQ(table.Find(unused), nullptr) << unused;
        EXPECT_FALSE(table.IsRoot(unused));
    }
    // Sets make the comparison independent of the order in which the screens were registered.
    std::set<int> roots, keepTitle, readFirst;
    for (const ScreenDefinition* entry : table.Screens()) {
        const ScreenDefinition& screen = *entry;
        if (screen.root) {
            roots.insert(screen.number);
        }
        if (screen.keepsTitleOverride) {
            keepTitle.insert(screen.number);
        }
        if (screen.readsValueFirst) {
            readFirst.insert(screen.number);
        }
        // Polling needs both an interval and something to do, so an entry must have both or
        // neither.
        EXPECT_EQ(screen.pollIntervalMs != 0, screen.pollStep != PollStep::kNone) << screen.number;
    }
    EXPECT_EQ(roots, std::set<int>({0, 3, 6, 7, 8, 9, 10, 22, 23, 25, 26}));
    EXPECT_EQ(keepTitle, std::set<int>({6, 19, 25, 27, 28, 29, 30, 31, 32, 43}));
    EXPECT_EQ(readFirst, std::set<int>({16, 17, 18, 45, 46}));
    // One entry for each number from 0 to 46 except 2, 12 and 44, which makes 47 - 3 = 44.
    EXPECT_EQ(table.Screens().size(), 44u);
    EXPECT_EQ(table.Find(1)->handler, ScreenHandler::kModal);
    EXPECT_EQ(table.Find(5)->pollStep, PollStep::kReconnect);
    EXPECT_EQ(table.Find(21)->handler, ScreenHandler::kOkOnly);
}

// These functions need no table; the test pins the exact default text, including its spaces and
// slashes, since a change there alters the window's title.
TEST_F(ScreenCatalogue, WindowTitle) {
    const std::u16string title = DefaultWindowTitle(u"QarnIdentify");
    EXPECT_EQ(title, u"QarnIdentify /KV ZIR/");
    EXPECT_EQ(WindowText(u"", title), title);
    EXPECT_EQ(WindowText(u"Spectrum 12", title), u"Spectrum 12");
}

// A popup written as its commands: "|" a separator, "*" after a greyed item.
std::string Commands(const std::vector<platform::MenuItem>& items) {
    // Writes separators at the ends too, so "| 20028 |" differs from "20028" and a stray or lost
    // separator makes a case fail.
    QStringList parts;
    for (const platform::MenuItem& item : items)
        parts << (item.separator ? QString("|")
                                 : QString::number(item.command) + (item.greyed ? "*" : ""));
    return parts.join(' ').toStdString();
}

// The base state of an advanced-mode case. Fields not named here keep their defaults, and the
// cases switch on what they need through with.
MenuBarState Advanced(int screen, int kind = state::kKindGamma) {
    return {.screen = screen, .programMode = 9, .instrumentKind = kind};
}
// The same for simple mode. The kind defaults to gamma in both, so a simple and an advanced case
// for one screen differ only in the program mode.
MenuBarState Simple(int screen, int kind = state::kKindGamma) {
    return {.screen = screen, .programMode = 2, .instrumentKind = kind};
}

// The lists also hold 2, 53 and 99, which have no entry in the table: MenuFor must still answer,
// and gives them the same keys as screens 0 and 1.
TEST_F(ScreenCatalogue, KeyLayoutOfEveryScreen) {
    struct Layout {
        std::vector<int> screens;
        const char* first;  // "-" hidden; text and "+" when it opens a popup
        const char* second;
    } layouts[] = {
        {{0, 1, 2, 53, 99}, "-", "MODE+"},
        {{3, 5, 6, 7, 8}, "-", "-"},
        {{9, 10, 22, 23, 25, 26}, "MENU+", "MODE+"},
        {{11}, "12/40+", "CLOSE"},
        {{14, 19, 27, 43}, "SELECT", "BACK"},
        {{20, 21, 29, 31, 32}, "OK", "-"},
        {{4, 13, 15, 16, 17, 18, 24, 28, 30, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 45, 46},
         "OK",
         "CANCEL"},
    };
    // Turns a key into the notation of the table above: a visible key reading MODE with a popup
    // becomes "MODE+", a hidden one "-".
    auto describe = [](const platform::SoftKey& key) {
        if (!key.visible)
            return std::string("-");
        // The drop-down mark and the popup must agree: a mark with no items, or items with no
        // mark, is an error even if the text is right.
        EXPECT_EQ(key.dropDown, !key.popup.empty());
        return key.text.toStdString() + (key.dropDown ? "+" : "");
    };
    for (const Layout& layout : layouts) {
        for (int screen : layout.screens) {
            MenuBarState state = Advanced(screen);
            // Set for all screens although only screen 11 is expected to show it; for the others
            // it proves that the text is ignored.
            state.firstKeyText = "12/40";
            const platform::MenuBarModel model = MenuFor(table, state);
            EXPECT_EQ(describe(model.keys[0]), layout.first) << "screen " << screen;
            EXPECT_EQ(describe(model.keys[1]), layout.second) << "screen " << screen;
            // The width is expected to be 80 even for a hidden key.
            EXPECT_EQ(model.keys[0].width, 80);
            EXPECT_EQ(model.keys[1].width, 80);
        }
    }
}

// Each case names a state, a key (0 the first, 1 the second) and the full popup expected there, so
// an added, lost or moved item fails the cases that contain it.
TEST_F(ScreenCatalogue, PopupsByCondition) {
    struct Case {
        const char* name;
        MenuBarState state;
        int key;
        std::string commands;
    };
    // Takes the state by value and returns the changed copy, so calls can be nested: the inner
    // change is made first and the outer one adds to it.
    auto with = [](MenuBarState s, auto change) {
        change(s);
        return s;
    };
    auto rir = [](MenuBarState& s) { s.rirEnabled = true; };
    // Command 20060 is expected only when RIR is on and a start request is present; with RIR alone
    // the simple search popup and the identification popup leave it out.
    auto rirAndStart = [](MenuBarState& s) {
        s.rirEnabled = true;
        s.startRequest = state::kStartMeasure;
    };
    auto ornetMeasurement = [](MenuBarState& s) {
        s.ornetEnabled = true;
        s.sendMeasurement = true;
    };
    // Which send switch brings up 20061 depends on the popup: this one does so in simple search
    // and on the spectrum screen, while advanced search and the dose popup need the measurement
    // switch instead.
    auto ornetSpectrum = [](MenuBarState& s) {
        s.ornetEnabled = true;
        s.sendSpectrum = true;
    };
    // Leaves ORNET itself off, to show that a send switch alone adds no item.
    auto measurementWithoutOrnet = [](MenuBarState& s) { s.sendMeasurement = true; };
    // Returns a change for with to apply. The number is captured by value because the inner
    // function outlives the call.
    auto mode = [](int m) { return [m](MenuBarState& s) { s.instrumentMode = m; }; };
    // The part that the spectrum popup shows in every instrument mode tested. It ends with a
    // separator and a space, so a case adds only the items that depend on the mode.
    const std::string spectrumTop = "20002 20003 20004 20014 20015 | 20005 20006 20007 20011 | ";

    // In advanced search a start request adds nothing, though the same state adds 20060 to the
    // simple one. On screen 25, both accumulating modes cut the second key down to 20028, while a
    // held spectrum brings back the full MODE popup.
    const Case cases[] = {
        // Start popup.
        {"start simple", Simple(0), 1, "20031 | 20028 | 20029"},
        {"start without instrument", Advanced(0, state::kKindNone), 1, "20027 | 20028 | 20029"},
        {"start without instrument, RIR", with(Advanced(0, state::kKindNone), rir), 1,
         "20027 20030 | 20028 | 20029"},
        {"start gamma", Advanced(1, state::kKindGamma), 1, "20027 20032 | 20028 | 20029"},
        {"start kind 8", Advanced(0, state::kKindGm), 1, "20027 | 20028 | 20029"},
        // MODE popup.
        {"mode simple", Simple(9), 1, "20026 20027 | 20031 | 20028 | 20029"},
        {"mode simple RIR", with(Simple(22), rir), 1, "20026 20027 | 20031 20030 | 20028 | 20029"},
        {"mode gamma", Advanced(9), 1,
         "20020 20022 | 20024 20023 20025 | 20026 20027 | 20032 | 20028 | 20029"},
        {"mode gamma-neutron RIR", with(Advanced(23, state::kKindGammaNeutron), rir), 1,
         "20020 20021 20022 | 20024 20023 20025 | 20026 20027 | 20032 20030 | 20028 | 20029"},
        {"mode kind 8", Advanced(26, state::kKindGm), 1,
         "20020 20022 | 20024 20023 20025 | 20026 20027 | 20028 | 20029"},
        {"mode screen 25 held spectrum", with(Advanced(25), mode(state::kModeSpectrumHeld)), 1,
         "20020 20022 | 20024 20023 20025 | 20026 20027 | 20032 | 20028 | 20029"},
        // While accumulating, screen 25's MODE key offers only Exit.
        {"accumulation", with(with(Advanced(25), mode(state::kModeSpectrum)), rir), 1, "| 20028 |"},
        {"auto-calibration accumulation",
         with(Advanced(25), mode(state::kModeAutoCalibrationAccumulation)), 1, "| 20028 |"},
        // Search popup.
        {"search simple", Simple(9), 0, "20001 | 20002 20003 | 20006"},
        {"search simple RIR, no request", with(Simple(9), rir), 0, "20001 | 20002 20003 | 20006"},
        {"search simple RIR request", with(Simple(10), rirAndStart), 0,
         "20001 | 20002 20003 | 20006 | 20060"},
        {"search simple ORNET spectrum", with(Simple(9), ornetSpectrum), 0,
         "20001 | 20002 20003 | 20006 | 20061"},
        {"search simple no ORNET switch", with(Simple(9), measurementWithoutOrnet), 0,
         "20001 | 20002 20003 | 20006"},
        {"search gamma", with(Advanced(9), rirAndStart), 0, "20001 | 20002 20003 | 20007"},
        {"search gamma-neutron ORNET",
         with(Advanced(9, state::kKindGammaNeutron), ornetMeasurement), 0,
         "20001 | 20002 20003 | 20007 20008 | 20061"},
        {"search advanced ORNET spectrum only", with(Advanced(9), ornetSpectrum), 0,
         "20001 | 20002 20003 | 20007"},
        // Dose popup.
        {"dose gamma", Advanced(22), 0, "20001 | 20002"},
        {"dose kind 8", Advanced(22, state::kKindGm), 0, "20001 | 20002 20007 20005 | 20006"},
        {"dose RIR and ORNET", with(with(Advanced(22), rirAndStart), ornetMeasurement), 0,
         "20001 | 20002 | 20060 | 20061"},
        {"dose ORNET spectrum only", with(Advanced(22), ornetSpectrum), 0, "20001 | 20002"},
        // Neutron, history and identification popups.
        {"neutron", Advanced(23, state::kKindGammaNeutron), 0, "| 20001 |"},
        {"history", Advanced(11), 0, "20001 20002 | 20003 20004 | 20006 | 20005"},
        {"identification", with(Advanced(26), rir), 0, "20007 | 20001"},
        {"identification RIR request", with(Advanced(26), rirAndStart), 0, "20007 | 20001 | 20060"},
        // Spectrum popup by instrument mode; ORNET greyed while accumulating.
        {"spectrum accumulating",
         with(with(Advanced(25), mode(state::kModeSpectrum)), ornetSpectrum), 0,
         spectrumTop + "20009 20013 | 20061*"},
        {"spectrum auto-calibration",
         with(with(Advanced(25), mode(state::kModeAutoCalibrationAccumulation)), ornetSpectrum), 0,
         spectrumTop + "20009 20013 | 20061*"},
        {"spectrum held", with(with(Advanced(25), mode(state::kModeSpectrumHeld)), ornetSpectrum),
         0, spectrumTop + "20010 | 20012 20013 | 20061"},
        {"spectrum other mode", with(Advanced(25), mode(state::kModeOtherSpectrum)), 0,
         spectrumTop + "20012 20013"},
        {"spectrum stored", with(with(Advanced(25), mode(state::kModeStoredSpectrum)), rirAndStart),
         0, spectrumTop + "20008 20013 | 20060"},
        {"spectrum ORNET measurement only",
         with(with(Advanced(25), mode(state::kModeStoredSpectrum)), ornetMeasurement), 0,
         spectrumTop + "20008 20013"},
    };
    // The whole popup is compared as one string, and the case name tells which entry failed, as
    // they all share this line.
    for (const Case& c : cases)
        EXPECT_EQ(Commands(MenuFor(table, c.state).keys[c.key].popup), c.commands) << c.name;
}

// The first part uses the default language, the later ones set languageBase in the state, which
// alone decides the texts: no global language is switched.
TEST_F(ScreenCatalogue, TextsInTheCurrentLanguage) {
    platform::MenuBarModel model = MenuFor(table, Advanced(22, state::kKindGm));
    // Refers into model, so it may be read only until model is assigned again below.
    const std::vector<platform::MenuItem>& dose = model.keys[0].popup;
    // Guards the indexes that follow. The popup is 20001, a separator, 20002, 20007, 20005, a
    // separator and 20006, so index 3 is 20007 and index 1 is a separator without text.
    ASSERT_EQ(dose.size(), 7u);
    EXPECT_EQ(dose[2].text, "Meas. threshold");
    EXPECT_EQ(dose[3].text, "Meas. threshold 2");
    EXPECT_EQ(dose[4].text, "DE threshold");
    EXPECT_TRUE(dose[1].text.isEmpty());

    MenuBarState russian = Advanced(14);
    russian.languageBase = 1000;
    model = MenuFor(table, russian);
    // Comparing with LoadString checks which string the key picks in that language, not its
    // wording; the Polish check at the end compares the wording itself.
    EXPECT_EQ(model.keys[0].text, LoadString(1000, 40346));
    EXPECT_EQ(model.keys[1].text, LoadString(1000, 40345));
    // Only the screen changes, so the popup items are shown to follow the language as well as the
    // keys.
    russian.screen = 0;
    EXPECT_EQ(MenuFor(table, russian).keys[1].popup.front().text, LoadString(1000, 40124));
    MenuBarState polish = Simple(9);
    polish.languageBase = 2000;
    EXPECT_EQ(MenuFor(table, polish).keys[1].text, "TRYB");
}

// Follows the settings all the way: from the program state to a MenuBarState, from there to a
// model, and from the model to the bar of a real window.
TEST_F(ScreenCatalogue, StateOfTheProgramAndTheWindowGlue) {
    // Comes before the window is made, because Qt needs an application object before the first
    // widget.
    platform::TestApp();
    program.instrumentKind = state::kKindGammaNeutron;
    program.instrumentMode = state::kModeSpectrum;
    program.startRequest = state::kStartSpectrum;
    program.languageBase = 2000;
    program.settings.programMode = 9;
    program.settings.enableRir = 1;
    // This setting is the one behind ornetEnabled in the checks below, despite the different
    // names.
    program.settings.enableGps = 1;
    program.settings.sendSpectrum = 1;
    const MenuBarState state = MenuBarStateFor(program, 25);
    EXPECT_EQ(state.screen, 25);
    EXPECT_EQ(state.instrumentKind, state::kKindGammaNeutron);
    EXPECT_EQ(state.instrumentMode, state::kModeSpectrum);
    EXPECT_TRUE(state.rirEnabled && state.ornetEnabled && state.sendSpectrum);
    // The measurement switch was not set above, so it must stay off: one send switch may not turn
    // on the other.
    EXPECT_FALSE(state.sendMeasurement);
    EXPECT_EQ(state.startRequest, state::kStartSpectrum);
    EXPECT_EQ(state.languageBase, 2000);

    platform::MainWindow window("QarnIdentify /KV ZIR/");
    // The services hold a plain pointer to this local window, which is why it is unbound again at
    // the end.
    services.BindWindow(&window);
    services.Screens().RebuildMenuBar(25);
    // RebuildMenuBar gets only the screen number and reads the rest from program. Equality with
    // the model built by hand shows that both ways give the same bar.
    EXPECT_EQ(window.MenuBar()->Model(), MenuFor(table, state));
    // Screen 11 keeps what its first key showed.
    platform::MenuBarModel shown = window.MenuBar()->Model();
    // Puts a text on the bar that no table could supply, so finding it again after the rebuild
    // proves that it was taken from the bar itself.
    shown.keys[0].text = "3/17";
    window.MenuBar()->Apply(shown);
    services.Screens().RebuildMenuBar(11);
    EXPECT_EQ(window.MenuBar()->Model().keys[0].text, "3/17");
    ApplyMenuBar(nullptr, MenuFor(table, state));  // no window: nothing happens
    // Must come before the test ends: window is destroyed on leaving the body, while services
    // lives on in the fixture and would keep a dangling pointer.
    services.BindWindow(nullptr);
}

}  // namespace

}  // namespace qarn::app
