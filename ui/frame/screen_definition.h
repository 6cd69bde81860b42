#pragma once

// What a screen is: its facts (number, name, poll interval, the flags the
// screen machine acts on) and its behaviour (painter, handler, poll step,
// menu function). Each screen gives one definition, in its own file, and its
// folder's registration function adds it to the screen table.

#include <functional>

#include "platform/gui/menu_model.h"
#include "platform/gui/message.h"
#include "ui/kit/menu_bar.h"

namespace qarn::frame {

class Services;

// Which handler takes a screen's messages; screens that share one say so.
enum class ScreenHandler {
    kModal,       // swallows every message (the frame's own)
    kConnection,  // 0, 3, 5, 6
    kSelection,
    kProgress,
    kSearch,
    kHistoryView,
    kPassword,
    kSettingsMenu,
    kSound,
    kValueEditor,  // 16 to 18, 45, 46
    kOkOnly,       // 20, 21, 29, 31, 32: OK goes back, unless the screen has a handler
    kDoseRate,
    kNeutron,
    kOwn,  // a handler of the screen's own
};

// What the poll step does on a screen; kNone exactly for a screen that does not poll.
enum class PollStep {
    kNone,
    kConnection,
    kReconnect,
    kBuiltInCalibration,
    kProgress,
    kSearch,
    kDoseRate,
    kNeutron,
    kPreAccumulation,
    kAccumulation,  // only while the instrument mode is 1, 2 or 9
    kIdentificationAccumulation,
};

// What a poll step did.
enum class PollResult {
    kRearm,     // succeeded: timer 2 runs again with the poll interval
    kContinue,  // more to do: runs again once the messages waiting are handled
    kFailed,    // failed: back to the connection screen
    kEntered,   // entered a screen itself, which armed its own timer
};

// The soft keys and popups of a screen for the state of the program.
using MenuFunction = std::function<platform::MenuBarModel(const kit::MenuBarState&)>;
// Creates the screen's controls; false when it could not.
using PaintFunction = std::function<bool(Services&)>;
// The screen's own messages (after those every screen shares); true when handled.
using HandleFunction = std::function<bool(Services&, const platform::Message&)>;
// The poll work of a screen with a poll interval.
using PollFunction = std::function<PollResult(Services&)>;

struct ScreenDefinition {
    int number = -1;
    const char* name = "";
    int pollIntervalMs = 0;           // 0: the screen does not poll
    bool root = false;                // navigating to it resets the history
    bool keepsTitleOverride = false;  // entering it leaves the title override alone
    bool readsValueFirst = false;     // reads its value from the instrument before painting
    ScreenHandler handler = ScreenHandler::kOwn;
    PollStep pollStep = PollStep::kNone;
    MenuFunction menu = nullptr;

    PaintFunction paint = nullptr;  // none: the screen is not built yet
    HandleFunction handle = nullptr;
    PollFunction poll = nullptr;
    bool modeMenu = false;  // commands go to the MODE commands first (the MODE or start popup)

    bool Built() const { return static_cast<bool>(paint); }
};

}  // namespace qarn::frame
