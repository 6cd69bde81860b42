#pragma once

// The commands of the MODE popup and of the start popup, as one table,
// carried out alike on every screen that shows either popup.

#include <functional>
#include <span>
#include <string_view>

namespace qarn::frame {

class Services;

// The steps of the MODE commands and of the settings menu that belong to the
// subsystems of the screens. The folder that owns a step sets it when it
// registers its screens; a step nobody set is left out.
struct SubsystemSteps {
    std::function<void()> numberView = nullptr;        // the search screen's number view
    std::function<void()> undoSoundOff = nullptr;      // simple mode's "Sound off" undone
    std::function<void()> startSimpleMode = nullptr;   // the simple-mode search started
    std::function<void()> historyFromStart = nullptr;  // history: all events, position 2
    // The current spectrum's file name cleared, before a spectrum is chosen
    // or an accumulation starts.
    std::function<void()> clearSpectrumFile = nullptr;
    // The RIR browser, started on the modal pseudo-screen; it enters the
    // screen that follows itself.
    std::function<void()> rirService = nullptr;
    // The reporting libraries closed before their settings screens open.
    std::function<void()> closeBrowserLibrary = nullptr;
    std::function<void()> closeGpsLibrary = nullptr;
    // The reporting items of the screen popups ("Send to RIR", "Send to
    // ORNET") on a screen whose own handler leaves them; true when carried out.
    std::function<bool(int screen, int command)> reportingCommand = nullptr;

    // Runs a step when it is set.
    static void Run(const std::function<void()>& step) {
        if (step)
            step();
    }
};

// What a command does after its steps.
enum class ModeAction {
    kOpen,        // opens the row's screen (a failed Enter goes back)
    kExit,        // the exit operation, asking first
    kRirService,  // the modal pseudo-screen, then the RIR browser
};

// A step of SubsystemSteps that a command runs.
enum class ModeStep {
    kNone,
    kUndoSoundOff,
    kStartSimpleMode,
    kHistoryFromStart,
    kClearSpectrumFile,
};

inline constexpr int kKeep = -1;  // a value the command leaves as it is

struct ModeCommandRow {
    int command;
    bool needsInstrument;        // nothing happens while none is connected
    bool numberView;             // the search screen's number view first
    std::string_view bringInto;  // "search", "regist_neu", or "" for no mode command
    bool stopsUnlessBrought;     // a failed mode command ends the command
    int instrumentMode;          // or kKeep
    bool clearsTitle;            // the title override is cleared
    int goal;                    // accumulation goal, or kKeep
    int programMode;             // or kKeep
    ModeStep step;
    ModeAction action;
    int screen;  // opened by kOpen
};

// Every command of the two popups.
std::span<const ModeCommandRow> ModeCommandTable();

// Carries out `command` when it is one of the table: first the identification
// worker is asked to stop, then the row's steps in order (number
// view, mode command, instrument mode, title, goal, program mode, subsystem
// step), then its action. False for any other command, and for a command
// that would set the instrument's mode or goal for a screen not built.
bool ModeCommand(Services& services, int command);

}  // namespace qarn::frame
