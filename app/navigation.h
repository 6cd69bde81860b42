#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace qarn::app {

// Screens are numbers; this is their table and the navigation history. The
// window layer paints (Enter) what these rules pick.

inline constexpr int kScreenBack = -1;  // Navigate target: go back
inline constexpr int kScreenModal = 1;  // while a message box is up
inline constexpr int kScreenHistorySize = 10;

// Which handler of the dispatcher takes a screen's messages.
enum class ScreenHandler {
    kModal,       // swallows every message
    kConnection,  // 0, 3, 5, 6
    kSelection,
    kProgress,
    kSearch,
    kHistoryView,
    kPassword,
    kSettingsMenu,
    kSound,
    kValueEditor,  // 16 to 18, 45, 46
    kOkOnly,       // 20, 21, 29, 31, 32
    kDoseRate,
    kNeutron,
    kOwn,  // a handler of the screen's own
};

// What the poll step does on a screen.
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

struct ScreenInfo {
    int number;
    int pollIntervalMs;       // 0: the screen does not poll
    bool root;                // navigating to it resets the history
    bool keepsTitleOverride;  // entering it leaves the title override alone
    bool readsValueFirst;     // reads its value from the instrument before painting
    ScreenHandler handler;
    PollStep pollStep;
    const char* name;
};

// Every screen of the program, by number.
std::span<const ScreenInfo> Screens();
// The screen's entry; nullptr for a number the program does not use.
const ScreenInfo* FindScreen(int number);
bool IsRootScreen(int number);

// The last kScreenHistorySize screens entered, oldest first; the last one is
// the current screen.
struct ScreenHistory {
    std::array<int, kScreenHistorySize> screens{};
    int depth = 1;  // 1 to kScreenHistorySize

    int Current() const { return screens[depth - 1]; }
};

// Changes the current screen and the history only (no painting): a root
// screen becomes the whole history, kScreenBack drops the last entry (from a
// single entry it gives screen 0), anything else is appended, the oldest entry
// dropped when the history is full. Returns the new current screen.
int Navigate(ScreenHistory& history, int target);

// After a painter succeeded: a painted connection screen (0 or 3) leaves the
// history as [3].
void NoteScreenPainted(ScreenHistory& history, int screen);

// The default window text: the program name followed by " /KV ZIR/". It is
// also the single-instance key.
std::u16string DefaultWindowTitle(std::u16string_view programName);
// The window text while the title override is as given.
std::u16string WindowText(std::u16string_view titleOverride, std::u16string_view defaultTitle);

}  // namespace qarn::app
