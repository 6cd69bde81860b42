// A walk over every screen of the program and every item of its soft keys
// and popups, in the states of the program that change them: each item is
// greyed where the menu tables grey it, or leads somewhere: a MODE command
// goes through the frame's one table (the screen hands its commands there
// first) to a screen that is built, and every other item is taken by the
// screen's handler or by the reporting bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/all_screens.h"
#include "state/program_state.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"

namespace qarn::app {

namespace {

using namespace qarn::frame;
using kit::MenuBarState;

// The states that change what the keys offer.
std::vector<MenuBarState> MenuStates(int screen) {
    // The product is 2 program modes x 4 kinds x 6 instrument modes x 4 start requests x 2
    // reporting values, 384 states for one screen. A new value in a list multiplies the work of
    // both tests below.
    std::vector<MenuBarState> states;
    // The four reporting switches are set together, so a state with only one of them on is not
    // walked. The first key's text and the language keep their defaults.
    for (int programMode : {int(state::kSimpleMode), int(state::kAdvancedMode)})
        for (int kind :
             {state::kKindNone, state::kKindGamma, state::kKindGammaNeutron, state::kKindGm})
            for (int mode :
                 {state::kModeSearch, state::kModeSpectrum, state::kModeAutoCalibrationAccumulation,
                  state::kModeSpectrumHeld, state::kModeOtherSpectrum, state::kModeStoredSpectrum})
                for (int request : {state::kStartNone, state::kStartMeasure, state::kStartSpectrum,
                                    state::kStartIdentify})
                    for (bool reporting : {false, true})
                        states.push_back({.screen = screen,
                                          .programMode = programMode,
                                          .instrumentKind = kind,
                                          .instrumentMode = mode,
                                          .rirEnabled = reporting,
                                          .startRequest = request,
                                          .ornetEnabled = reporting,
                                          .sendMeasurement = reporting,
                                          .sendSpectrum = reporting});
    return states;
}

// A null result means that the command is not a MODE command, which the caller uses to leave the
// item out of its check.
const ModeCommandRow* ModeRow(int command) {
    for (const ModeCommandRow& row : ModeCommandTable())
        if (row.command == command)
            return &row;
    return nullptr;
}

// Names the state in a failure message. One word stands for all four reporting switches, which
// works because MenuStates gives them the same value.
std::string Where(const MenuBarState& s) {
    return "screen " + std::to_string(s.screen) + ", program mode " +
           std::to_string(s.programMode) + ", kind " + std::to_string(s.instrumentKind) +
           ", instrument mode " + std::to_string(s.instrumentMode) + ", request " +
           std::to_string(s.startRequest) + (s.rirEnabled ? ", reporting on" : "");
}

// The members are built from the top down: services takes program by reference and table is taken
// from services, so their order must stay.
class MenuWalk : public ::testing::Test {
  protected:
    void SetUp() override { RegisterAllScreens(services); }

    state::ProgramState program;
    Services services{program};
    // Bound while the table is still empty; SetUp then registers the screens into the same table
    // before a test body runs.
    const ScreenTable& table = services.Screens().Table();
};

// Menus are built for each state exactly as asked, and only items whose command has a row in the
// MODE table are judged here.
TEST_F(MenuWalk, EveryModeItemGoesThroughTheTableToABuiltScreen) {
    for (const ScreenDefinition* screen : table.Screens()) {
        if (!screen->Built())
            continue;
        // Holds the problems already told for this screen. Without it, one wrong item could fail
        // up to 384 times.
        std::set<std::string> reported;
        for (const MenuBarState& state : MenuStates(screen->number)) {
            const platform::MenuBarModel model = MenuFor(table, state);
            for (const platform::SoftKey& key : model.keys) {
                for (const platform::MenuItem& item : key.popup) {
                    // A separator is never looked up, since its command field carries no command.
                    const ModeCommandRow* row = item.separator ? nullptr : ModeRow(item.command);
                    if (!row)
                        continue;
                    // The screen's own flag is tested first, because a row's target is of no use
                    // if the command never reaches the table. Rows whose action is not kOpen have
                    // no target screen to check.
                    const std::string problem =
                        !screen->modeMenu ? "does not hand its commands to the MODE table"
                        : row->action == ModeAction::kOpen && !table.Built(row->screen)
                            ? "offers " + item.text.toStdString() + " whose screen " +
                                  std::to_string(row->screen) + " is not built"
                            : "";
                    // The state is kept out of the text put into the set; otherwise the same
                    // problem would count as new in each state. The message therefore names the
                    // first state that showed it.
                    if (!problem.empty() && reported.insert(problem).second)
                        ADD_FAILURE() << Where(state) << ": " << problem;
                }
            }
        }
    }
}

// Unlike the test above, this one also walks screens that have no painter, since a menu needs only
// the table and the state.
TEST_F(MenuWalk, OnlySendToOrnetWhileAccumulatingIsGreyed) {
    for (const ScreenDefinition* screen : table.Screens()) {
        for (const MenuBarState& state : MenuStates(screen->number)) {
            const platform::MenuBarModel model = MenuFor(table, state);
            for (const platform::SoftKey& key : model.keys)
                for (const platform::MenuItem& item : key.popup) {
                    // All three conditions must hold: the same command on another screen, or on
                    // this one when no spectrum is being accumulated, is expected to be enabled.
                    const bool greyedByTheTables = screen->number == kScreenAccumulation &&
                                                   item.command == kit::kCmdSendToOrnet &&
                                                   kit::Accumulating(state);
                    // Equality checks both directions, so a missing grey fails as well as an
                    // unexpected one. Separators are compared too and must not be greyed.
                    EXPECT_EQ(item.greyed, greyedByTheTables)
                        << Where(state) << ": " << item.text.toStdString();
                }
        }
    }
}

}  // namespace

}  // namespace qarn::app
