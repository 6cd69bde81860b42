/*
 * Checks the key layouts, popup contents, captions and window glue of the menu bar. Most checks
 * start from a small hand-made MenuBarState, pass it to BuildMenuBar and compare the resulting
 * model with literal expectations. Popups are flattened into strings of command numbers, so one
 * comparison covers which items are present, their order, their separators and their greying. The
 * last test starts from a ProgramState instead and goes through a real window, which ties the
 * snapshot, the model and the displayed keys together.
 */
#include "ui/kit/menu_bar.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "state/program_state.h"
#include "ui/kit/strings.h"

namespace qarn::kit {

namespace {

// A popup written as its commands: "|" a separator, "*" after a greyed item.
std::string Commands(const std::vector<platform::MenuItem>& items) {
    // A separator is written as "|" whatever its command, so these strings do not tell 20034 from
    // 20050. An empty popup gives an empty string.
    QStringList parts;
    for (const platform::MenuItem& item : items)
        parts << (item.separator ? QString("|")
                                 : QString::number(item.command) + (item.greyed ? "*" : ""));
    return parts.join(' ').toStdString();
}

// Fields not named keep their defaults: RIR, ORNET and both send settings off, language base 0 and
// a window width of 240. Each case therefore switches on just what it is about. The gamma kind is
// the default because it also gets the simple mode item.
MenuBarState Advanced(int screen, int kind = state::kKindGamma) {
    return {.screen = screen, .programMode = 9, .instrumentKind = kind};
}
// Programme mode 2 is the value that selects the simple branches; the rest matches Advanced.
MenuBarState Simple(int screen, int kind = state::kKindGamma) {
    return {.screen = screen, .programMode = 2, .instrumentKind = kind};
}

TEST(MenuBar, KeyLayoutOfEveryScreen) {
    // Each row lists the screens that share one layout, so a screen that moves to another layout
    // has to move to another row here. The captions are the texts of language base 0.
    struct Layout {
        std::vector<int> screens;
        const char* first;  // "-" hidden; text and "+" when it opens a popup
        const char* second;
    } layouts[] = {
        {{0, 1, 2, 53, 99}, "-", "MODE+"},
        {{3, 5, 6, 7, 8}, "-", "-"},
        {{9, 10, 22, 23, 25, 26}, "MENU+", "MODE+"},
        {{11}, "12/40+", "CLOSE"},
        {{14, 19, 27}, "SELECT", "BACK"},
        {{20, 21, 29, 31, 32}, "OK", "-"},
        {{4, 13, 15, 16, 17, 18, 24, 28, 30, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 45, 46},
         "OK",
         "CANCEL"},
    };
    auto describe = [](const platform::SoftKey& key) {
        if (!key.visible)
            return std::string("-");
        // Checked for visible keys only, as hidden ones have returned already. It catches a
        // drop-down key with nothing to open and a plain key that carries a popup by mistake.
        EXPECT_EQ(key.dropDown, !key.popup.empty());
        return key.text.toStdString() + (key.dropDown ? "+" : "");
    };
    for (const Layout& layout : layouts) {
        for (int screen : layout.screens) {
            // Built afresh for each screen, so nothing carries over from the one before.
            MenuBarState state = Advanced(screen);
            state.historyKeyText = "12/40";
            const platform::MenuBarModel model = BuildMenuBar(state);
            EXPECT_EQ(describe(model.keys[0]), layout.first) << "screen " << screen;
            EXPECT_EQ(describe(model.keys[1]), layout.second) << "screen " << screen;
            // A third of the default width, 240 / 3 = 80, expected for hidden keys as well.
            EXPECT_EQ(model.keys[0].width, 80);
            EXPECT_EQ(model.keys[1].width, 80);
        }
    }
}

TEST(MenuBar, PopupsByCondition) {
    struct Case {
        const char* name;
        MenuBarState state;
        // Index of the key whose popup is compared: 0 for the screen's own popup, 1 for the start,
        // MODE or accumulation popup.
        int key;
        std::string commands;
    };
    // Takes the state by value, changes that copy and returns it, so calls can be nested to
    // combine conditions, as in an instrument mode plus an ORNET setting.
    auto with = [](MenuBarState s, auto change) {
        change(s);
        return s;
    };
    auto rir = [](MenuBarState& s) { s.rirEnabled = true; };
    // The send item needs both fields; the plain rir change above leaves the request at its
    // default to show that RIR alone is not enough.
    auto rirAndStart = [](MenuBarState& s) {
        s.rirEnabled = true;
        s.startRequest = state::kStartMeasure;
    };
    // This change and the next turn on the ORNET switch with one send setting each, because the
    // popups differ in which setting they accept: dose needs the measurement, spectrum needs the
    // spectrum, and simple search takes either.
    auto ornetMeasurement = [](MenuBarState& s) {
        s.ornetEnabled = true;
        s.sendMeasurement = true;
    };
    auto ornetSpectrum = [](MenuBarState& s) {
        s.ornetEnabled = true;
        s.sendSpectrum = true;
    };
    // Leaves the ORNET switch off, to show that a send setting alone adds no item.
    auto measurementWithoutOrnet = [](MenuBarState& s) { s.sendMeasurement = true; };
    // Returns a change for the given instrument mode. The number is captured by value, since the
    // inner lambda is used after the outer call has ended.
    auto mode = [](int m) { return [m](MenuBarState& s) { s.instrumentMode = m; }; };
    const std::string spectrumTop = "20002 20003 20004 20014 | 20005 20006 20007 20011 | ";

    // Cases come in near pairs that differ in one condition, so a failure points at that
    // condition. For example, RIR turns the end of the simple MODE popup from 20031 | 20028 |
    // 20029 into 20031 20030 | 20028 | 20029, with no separator before 20030.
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
        {"history", Advanced(11), 0, "20001 20002 | 20003 20004 | 20006"},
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
    // The case name is added to the message because all cases fail on this same line.
    for (const Case& c : cases)
        EXPECT_EQ(Commands(BuildMenuBar(c.state).keys[c.key].popup), c.commands) << c.name;
}

TEST(MenuBar, TextsInTheCurrentLanguage) {
    platform::MenuBarModel model = BuildMenuBar(Advanced(22, state::kKindGm));
    const std::vector<platform::MenuItem>& dose = model.keys[0].popup;
    // Five items and two separators: 20001 | 20002 20007 20005 | 20006. This is an ASSERT because
    // the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(dose.size(), 7u);
    EXPECT_EQ(dose[2].text, "Meas. threshold");
    // This caption is made from the one before it by adding " 2", not read from the table under
    // its own identifier.
    EXPECT_EQ(dose[3].text, "Meas. threshold 2");
    EXPECT_EQ(dose[4].text, "DE threshold");
    // Entry 1 is the separator, which carries no text.
    EXPECT_TRUE(dose[1].text.isEmpty());

    MenuBarState russian = Advanced(14);
    // The base is added to the identifier, so 40346 is looked up as 41346.
    russian.languageBase = 1000;
    model = BuildMenuBar(russian);
    EXPECT_EQ(model.keys[0].text, LoadString(1000, 40346));
    EXPECT_EQ(model.keys[1].text, LoadString(1000, 40345));
    russian.screen = 0;
    // Settings comes first in the start popup only in advanced mode, which Advanced has set.
    EXPECT_EQ(BuildMenuBar(russian).keys[1].popup.front().text, LoadString(1000, 40124));
    MenuBarState polish = Simple(9);
    polish.languageBase = 2000;
    // Looked up as 2000 + 40104 = 42104, and compared with a literal so that the table's content
    // is checked too.
    EXPECT_EQ(BuildMenuBar(polish).keys[1].text, "TRYB");
}

TEST(MenuBar, StateOfTheProgramAndTheWindowGlue) {
    platform::TestApp();
    // The values differ from the MenuBarState defaults, so a field that MenuBarStateFor forgets to
    // copy shows up below. sendMeasurement is left alone to check that the two send settings are
    // not mixed up.
    state::ProgramState program;
    program.instrumentKind = state::kKindGammaNeutron;
    program.instrumentMode = state::kModeSpectrum;
    program.startRequest = state::kStartSpectrum;
    program.languageBase = 2000;
    program.settings.programMode = 9;
    program.settings.enableRir = 1;
    program.settings.enableGps = 1;
    program.settings.sendSpectrum = 1;
    const MenuBarState state = MenuBarStateFor(program, 25);
    EXPECT_EQ(state.screen, 25);
    EXPECT_EQ(state.instrumentKind, state::kKindGammaNeutron);
    EXPECT_EQ(state.instrumentMode, state::kModeSpectrum);
    EXPECT_TRUE(state.rirEnabled && state.ornetEnabled && state.sendSpectrum);
    EXPECT_FALSE(state.sendMeasurement);
    EXPECT_EQ(state.startRequest, state::kStartSpectrum);
    EXPECT_EQ(state.languageBase, 2000);

    platform::MainWindow window("QarnIdentify /KV ZIR/");
    BuildMenuBar(&window, program, 25);
    // The window route must end in the same model as the pure route from the snapshot taken above.
    EXPECT_EQ(window.MenuBar()->Model(), BuildMenuBar(state));
    // Screen 11 keeps what its first key showed.
    platform::MenuBarModel shown = window.MenuBar()->Model();
    // Changes a copy of the model, so the window shows the new caption only after Apply. Building
    // screen 11 must then read that caption before it replaces the keys.
    shown.keys[0].text = "3/17";
    window.MenuBar()->Apply(shown);
    BuildMenuBar(&window, program, 11);
    EXPECT_EQ(window.MenuBar()->Model().keys[0].text, "3/17");
    BuildMenuBar(nullptr, program, 9);  // no window: nothing happens
}

}  // namespace

}  // namespace qarn::kit
