/*
 * Turns a popup command id into a fixed sequence of effects described by one row of a constant
 * table. ModeCommand finds the row, turns it down or asks the identification worker to stop, and
 * then works through the row's columns: number view, mode command to the instrument, program
 * state, one subsystem step and last the action that changes the screen. The state is written
 * before the action, so the painter that Open runs already sees the new mode and goal. The result
 * says whether the command was taken, not whether its screen opened.
 */
#include "ui/frame/mode_commands.h"

#include <algorithm>

#include "state/program_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"

namespace qarn::frame {

namespace {

using A = ModeAction;
using S = ModeStep;

// command, instrument, number view, bring into, must, mode, title, goal, program mode, step,
// action, screen
constexpr ModeCommandRow kRows[] = {
    {kit::kCmdSearch, true, true, "search", false, state::kModeSearch, false, kKeep, kKeep,
     S::kNone, A::kOpen, kScreenSearch},
    {kit::kCmdNeutrons, true, true, "regist_neu", false, state::kModeNeutron, false, kKeep, kKeep,
     S::kNone, A::kOpen, kScreenNeutron},
    {kit::kCmdMeasurementGamma, true, true, "search", false, state::kModeDoseRate, false, kKeep,
     kKeep, S::kNone, A::kOpen, kScreenDoseRate},
    {kit::kCmdSpectrumView, false, false, "", false, state::kModeStoredSpectrum, true,
     state::kGoalNone, kKeep, S::kClearSpectrumFile, A::kOpen, kScreenSelectSpectrum},
    {kit::kCmdSpectrumAccumulation, false, false, "search", true, state::kModeSpectrum, true,
     state::kGoalView, kKeep, S::kClearSpectrumFile, A::kOpen, kScreenPreAccumulation},
    {kit::kCmdQuickIdentification, false, false, "search", true, state::kModeSpectrum, true,
     state::kGoalQuickIdentification, kKeep, S::kClearSpectrumFile, A::kOpen,
     kScreenPreAccumulation},
    {kit::kCmdViewHistory, false, false, "", false, kKeep, false, kKeep, kKeep,
     S::kHistoryFromStart, A::kOpen, kScreenHistoryView},
    {kit::kCmdSettings, false, false, "", false, kKeep, false, kKeep, kKeep, S::kNone, A::kOpen,
     kScreenSettingsMenu},
    {kit::kCmdExit, false, false, "", false, kKeep, false, kKeep, kKeep, S::kUndoSoundOff, A::kExit,
     kKeep},
    {kit::kCmdAbout, false, false, "", false, kKeep, false, kKeep, kKeep, S::kNone, A::kOpen,
     kScreenAbout},
    {kit::kCmdRirService, false, false, "", false, kKeep, false, kKeep, kKeep, S::kNone,
     A::kRirService, kKeep},
    {kit::kCmdAdvancedMode, false, true, "", false, kKeep, false, kKeep, kKeep, S::kNone, A::kOpen,
     kScreenPassword},
    {kit::kCmdSimpleMode, false, true, "", false, kKeep, false, kKeep, int(state::kSimpleMode),
     S::kStartSimpleMode, A::kOpen, kScreenSearch},
};

// The mode command of the row; true when the instrument is in that mode now.
bool BringInto(Services& services, std::string_view mode) {
    // No command object counts as a failed mode command. Whether that ends the whole command is
    // decided by the row's stopsUnlessBrought.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return false;
    return mode == "search" ? commands->BringIntoSearch() : commands->BringIntoMode(mode);
}

}  // namespace

std::span<const ModeCommandRow> ModeCommandTable() {
    return kRows;
}

bool ModeCommand(Services& services, int command) {
    const auto row =
        std::find_if(std::begin(kRows), std::end(kRows),
                     [command](const ModeCommandRow& r) { return r.command == command; });
    // An unknown id leaves before anything is touched, so the worker keeps running and the caller
    // can offer the message to the screen's own handler.
    if (row == std::end(kRows))
        return false;
    // The instrument's mode and goal belong to the screen the command opens:
    // without that screen they stay as they are.
    const bool changesInstrument =
        !row->bringInto.empty() || row->instrumentMode != kKeep || row->goal != kKeep;
    // For example, kCmdSpectrumView sends no mode command but sets mode and goal, so it is turned
    // down while its screen is not built. kCmdSettings changes neither and passes; Open then deals
    // with a screen it can't enter.
    if (row->action == ModeAction::kOpen && changesInstrument &&
        !services.Screens().Table().Built(row->screen))
        return false;
    // The running identification is cancelled; it works on a copy of the
    // spectrum and its owner drops a late result, so nothing waits for it.
    services.IdentificationWorker().RequestStop();

    state::ProgramState& program = services.Program();
    // True although nothing opens: the command was recognised, and false would pass it on to the
    // screen's handler.
    if (row->needsInstrument && program.instrumentKind == state::kKindNone)
        return true;
    SubsystemSteps& steps = services.Steps();
    if (row->numberView)
        SubsystemSteps::Run(steps.numberView);
    // BringInto runs for every row that names a mode, even where its failure is ignored. When it
    // fails for a row that must succeed, returning here keeps the program's mode, title and goal
    // as they were.
    if (!row->bringInto.empty() && !BringInto(services, row->bringInto) && row->stopsUnlessBrought)
        return true;
    if (row->instrumentMode != kKeep)
        program.instrumentMode = row->instrumentMode;
    if (row->clearsTitle)
        services.Screens().SetTitleOverride({});
    if (row->goal != kKeep)
        program.accumulationGoal = row->goal;
    // kKeep is -1 and has to be filtered out before the cast, which would turn it into 4294967295.
    if (row->programMode != kKeep)
        program.settings.programMode = uint32_t(row->programMode);
    // The step runs after the state above is set and before the screen is painted, so
    // startSimpleMode already finds the new program mode.
    switch (row->step) {
        case ModeStep::kNone:
            break;
        case ModeStep::kUndoSoundOff:
            SubsystemSteps::Run(steps.undoSoundOff);
            break;
        case ModeStep::kStartSimpleMode:
            SubsystemSteps::Run(steps.startSimpleMode);
            break;
        case ModeStep::kHistoryFromStart:
            SubsystemSteps::Run(steps.historyFromStart);
            break;
        case ModeStep::kClearSpectrumFile:
            SubsystemSteps::Run(steps.clearSpectrumFile);
            break;
    }
    switch (row->action) {
        case ModeAction::kOpen:
            services.Screens().Open(row->screen);
            break;
        case ModeAction::kExit:
            services.Screens().RequestExit(true);
            break;
        case ModeAction::kRirService:
            services.Screens().Navigate(kScreenModal);
            services.Screens().Enter(kScreenModal);
            if (steps.rirService) {
                steps.rirService();
            } else {
                // With no browser step set, nothing else would leave the modal pseudo-screen,
                // which swallows messages; it is dropped and the screen below it painted again.
                services.Screens().Navigate(kScreenBack);
                services.Screens().Enter(services.Screens().CurrentScreen());
            }
            break;
    }
    return true;
}

}  // namespace qarn::frame
