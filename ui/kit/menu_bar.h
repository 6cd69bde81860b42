#pragma once

// The soft keys and popups of the screens: the popups of every menu and the
// key layouts that the screens' menu functions are made of, as pure functions
// of the state they depend on, and the glue that puts a layout on the window.

#include <QString>
#include <vector>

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

// What the keys of a screen depend on.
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
    QString firstKeyText{};  // what the first key shows before the keys are rebuilt
    int windowWidth = 240;
};

// The popups.
std::vector<platform::MenuItem> StartPopup(const MenuBarState& state);
std::vector<platform::MenuItem> ModePopup(const MenuBarState& state);
std::vector<platform::MenuItem> AccumulationPopup(const MenuBarState& state);
std::vector<platform::MenuItem> SearchPopup(const MenuBarState& state);
std::vector<platform::MenuItem> DosePopup(const MenuBarState& state);
std::vector<platform::MenuItem> NeutronPopup(const MenuBarState& state);
std::vector<platform::MenuItem> HistoryPopup(const MenuBarState& state);
std::vector<platform::MenuItem> IdentificationPopup(const MenuBarState& state);
std::vector<platform::MenuItem> SpectrumPopup(const MenuBarState& state);

// Whether the instrument accumulates a spectrum (instrument mode 1 or 9).
bool Accumulating(const MenuBarState& state);

// The keys: hidden, a plain key that sends its own command, a key with a popup.
platform::SoftKey HiddenKey();
platform::SoftKey PlainKey(const MenuBarState& state, int textId);
platform::SoftKey PopupKey(const QString& text, std::vector<platform::MenuItem> popup);
platform::SoftKey PopupKey(const MenuBarState& state, int textId,
                           std::vector<platform::MenuItem> popup);
// The two keys, each a third of the window wide.
platform::MenuBarModel Keys(const MenuBarState& state, platform::SoftKey first,
                            platform::SoftKey second);

// The layouts several screens share.
platform::MenuBarModel StartKeys(const MenuBarState& state);       // -, "MODE" start popup
platform::MenuBarModel NoKeys(const MenuBarState& state);          // both hidden
platform::MenuBarModel OkCancelKeys(const MenuBarState& state);    // "OK", "CANCEL"
platform::MenuBarModel SelectBackKeys(const MenuBarState& state);  // "SELECT", "BACK"
platform::MenuBarModel OkOnlyKeys(const MenuBarState& state);      // "OK", -
// "MENU" with the screen's popup, "MODE" with the MODE popup.
platform::MenuBarModel MenuAndModeKeys(const MenuBarState& state,
                                       std::vector<platform::MenuItem> menuPopup);

// The state of the running program for a screen.
MenuBarState MenuBarStateFor(const state::ProgramState& program, int screen,
                             const QString& firstKeyText = {});

// Puts the keys on the window's menu bar; without a menu bar nothing happens.
void ApplyMenuBar(platform::MainWindow* window, const platform::MenuBarModel& model);
// The text the window's first key shows now (empty without a menu bar).
QString FirstKeyText(const platform::MainWindow* window);

}  // namespace qarn::kit
