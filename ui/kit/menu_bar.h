#pragma once

// The soft keys and popups of every screen, as a pure function of the state
// they depend on, and the glue that puts them on the window's menu bar.

#include <QString>

#include "platform/gui/menu_model.h"

namespace qarn::platform {
class MainWindow;
}
namespace qarn::state {
struct ProgramState;
}

namespace qarn::kit {

// Commands of the MODE popup (and the start popup).
enum ModeCommandId : int {
    kCmdSearch = 20020,
    kCmdNeutrons = 20021,
    kCmdMeasurementGamma = 20022,
    kCmdSpectrumView = 20023,
    kCmdSpectrumAccumulation = 20024,
    kCmdQuickIdentification = 20025,
    kCmdViewHistory = 20026,
    kCmdSettings = 20027,
    kCmdExit = 20028,
    kCmdAbout = 20029,
    kCmdRirService = 20030,
    kCmdAdvancedMode = 20031,
    kCmdSimpleMode = 20032,
};
// Commands of the screen popups shared by several screens.
constexpr int kCmdSendToRir = 20060;
constexpr int kCmdSendToOrnet = 20061;
// Separators.
constexpr int kModeSeparator = 20034;
constexpr int kScreenSeparator = 20050;

struct MenuBarState {
    int screen = 0;
    int programMode = 9;  // 2 simple mode, anything else advanced
    int instrumentKind = 0;
    int instrumentMode = 0;
    bool rirEnabled = false;
    int startRequest = 0;
    bool ornetEnabled = false;  // the ORNET switch ("Enable GPS")
    bool sendMeasurement = false;
    bool sendSpectrum = false;
    int languageBase = 0;
    QString historyKeyText{};  // screen 11 keeps the first key's text
    int windowWidth = 240;
};

// The keys and popups of the state's screen.
platform::MenuBarModel BuildMenuBar(const MenuBarState& state);

// The state of the running program for a screen.
MenuBarState MenuBarStateFor(const state::ProgramState& program, int screen,
                             const QString& historyKeyText = {});

// Rebuilds the window's menu bar for the screen; without a menu bar nothing happens.
void BuildMenuBar(platform::MainWindow* window, const state::ProgramState& program, int screen);

}  // namespace qarn::kit
