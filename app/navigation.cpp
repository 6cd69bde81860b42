/*
 * Keeps the fixed table of screens and moves a caller's navigation history according to it. A
 * forward or back step goes through Navigate, which asks the table whether the target is a root
 * and then replaces, shortens or extends the history. Once the chosen screen has been painted,
 * NoteScreenPainted may rewrite that history, so it has to come after Navigate. The table is
 * constant and the history belongs to the caller, so no other state is shared between calls. The
 * window text is worked out separately from the strings passed in.
 */
#include "app/navigation.h"

#include <algorithm>

namespace qarn::app {

namespace {

using H = ScreenHandler;
using P = PollStep;

// number, interval, root, keeps title, reads value, handler, poll step, name
constexpr ScreenInfo kScreens[] = {
    {0, 100, true, false, false, H::kConnection, P::kConnection, "connection, first paint"},
    {1, 0, false, false, false, H::kModal, P::kNone, "modal"},
    {3, 100, true, false, false, H::kConnection, P::kConnection, "connection"},
    {4, 0, false, false, false, H::kSelection, P::kNone, "instrument selection"},
    {5, 100, false, false, false, H::kConnection, P::kReconnect, "connection to the selected"},
    {6, 100, true, true, false, H::kConnection, P::kBuiltInCalibration,
     "built-in calibration progress"},
    {7, 100, true, false, false, H::kProgress, P::kProgress, "calibration progress"},
    {8, 100, true, false, false, H::kProgress, P::kProgress, "test progress"},
    {9, 100, true, false, false, H::kSearch, P::kSearch, "search"},
    {10, 100, true, false, false, H::kSearch, P::kSearch, "search, switched view"},
    {11, 0, false, false, false, H::kHistoryView, P::kNone, "history view"},
    {13, 0, false, false, false, H::kPassword, P::kNone, "password"},
    {14, 0, false, false, false, H::kSettingsMenu, P::kNone, "settings menu"},
    {15, 0, false, false, false, H::kSound, P::kNone, "sound and vibration"},
    {16, 0, false, false, true, H::kValueEditor, P::kNone, "coefficient n, gamma"},
    {17, 0, false, false, true, H::kValueEditor, P::kNone, "coefficient n, neutron"},
    {18, 0, false, false, true, H::kValueEditor, P::kNone, "first dose-rate threshold"},
    {19, 0, false, true, false, H::kOwn, P::kNone, "isotope library"},
    {20, 0, false, false, false, H::kOkOnly, P::kNone, "power"},
    {21, 0, false, false, false, H::kOkOnly, P::kNone, "about"},
    {22, 1000, true, false, false, H::kDoseRate, P::kDoseRate, "dose-rate measurement"},
    {23, 1000, true, false, false, H::kNeutron, P::kNeutron, "neutron registration"},
    {24, 1000, false, false, false, H::kOwn, P::kPreAccumulation, "count before accumulation"},
    {25, 10000, true, true, false, H::kOwn, P::kAccumulation, "spectrum accumulation"},
    {26, 2000, true, false, false, H::kOwn, P::kIdentificationAccumulation,
     "identification accumulation"},
    {27, 0, false, true, false, H::kOwn, P::kNone, "select spectrum"},
    {28, 0, false, true, false, H::kOwn, P::kNone, "enter spectrum name"},
    {29, 0, false, true, false, H::kOkOnly, P::kNone, "spectrum information"},
    {30, 0, false, true, false, H::kOwn, P::kNone, "report options"},
    {31, 0, false, true, false, H::kOkOnly, P::kNone, "view library"},
    {32, 0, false, true, false, H::kOkOnly, P::kNone, "identification report"},
    {33, 0, false, false, false, H::kOwn, P::kNone, "languages"},
    {34, 0, false, false, false, H::kOwn, P::kNone, "history settings"},
    {35, 0, false, false, false, H::kOwn, P::kNone, "settings lock"},
    {36, 0, false, false, false, H::kOwn, P::kNone, "energy calibration"},
    {37, 0, false, false, false, H::kOwn, P::kNone, "automatic calibration"},
    {38, 0, false, false, false, H::kOwn, P::kNone, "communication"},
    {39, 0, false, false, false, H::kOwn, P::kNone, "RIR settings"},
    {40, 0, false, false, false, H::kOwn, P::kNone, "ORNET settings"},
    {41, 0, false, false, false, H::kOwn, P::kNone, "simple-mode settings"},
    {42, 0, false, false, false, H::kOwn, P::kNone, "identification settings"},
    {45, 0, false, false, true, H::kValueEditor, P::kNone, "second dose-rate threshold"},
    {46, 0, false, false, true, H::kValueEditor, P::kNone, "dose threshold"},
};

}  // namespace

// The span points at the constant array, so it stays valid for the whole run.
std::span<const ScreenInfo> Screens() {
    return kScreens;
}

// A linear search by number, because the numbers have gaps (2, 12, 43 and 44 are absent) and
// cannot serve as indexes.
const ScreenInfo* FindScreen(int number) {
    const auto it = std::find_if(std::begin(kScreens), std::end(kScreens),
                                 [number](const ScreenInfo& s) { return s.number == number; });
    // Turns the iterator into a pointer into the constant table; a caller may keep it and must not
    // free it.
    return it == std::end(kScreens) ? nullptr : &*it;
}

// A number without an entry, kScreenBack among them, counts as not root, so Navigate can ask this
// before it has sorted out its target.
bool IsRootScreen(int number) {
    const ScreenInfo* screen = FindScreen(number);
    return screen != nullptr && screen->root;
}

// Target is not checked against the table: an unknown number is appended like any other, and so is
// a repeat of the current screen.
int Navigate(ScreenHistory& history, int target) {
    if (IsRootScreen(target)) {
        // Older entries stay in the array but lie beyond depth, where nothing reads them.
        history.screens[0] = target;
        history.depth = 1;
    } else if (target == kScreenBack) {
        // Depth must never fall below 1, since Current reads screens[depth - 1]. From [9, 14] a
        // step back gives [9]; from [9] it gives [0].
        if (history.depth > 1) {
            --history.depth;
        } else {
            history.depth = 1;
            history.screens[0] = 0;
        }
    } else if (history.depth == kScreenHistorySize) {
        // With ten entries, slots 1 to 9 move down to 0 to 8 and the oldest is lost. The new
        // screen goes into slot 9 and depth stays 10; without this branch the append below would
        // write past the array.
        std::shift_left(history.screens.begin(), history.screens.end(), 1);
        history.screens[kScreenHistorySize - 1] = target;
    } else {
        // Writes at the old depth and then raises it: [9] with depth 1 puts the target in slot 1
        // and leaves depth 2.
        history.screens[history.depth++] = target;
    }
    return history.Current();
}

// The screen number is taken as given and is not compared with the current entry. Other numbers
// leave the history untouched.
void NoteScreenPainted(ScreenHistory& history, int screen) {
    if (screen == 0 || screen == 3) {
        // Screen 0 is stored as 3, so a later forward step to 4 gives [3, 4] and going back from
        // there leads to 3, not to 0.
        history.screens[0] = 3;
        history.depth = 1;
    }
}

// The view is copied into a string first, because a string view cannot be joined to the literal
// directly.
std::u16string DefaultWindowTitle(std::u16string_view programName) {
    return std::u16string(programName) + u" /KV ZIR/";
}

// An empty override means that there is none, so a window cannot be given an empty title this way.
// The result is a copy and does not depend on the lifetime of either view.
std::u16string WindowText(std::u16string_view titleOverride, std::u16string_view defaultTitle) {
    return std::u16string(titleOverride.empty() ? defaultTitle : titleOverride);
}

}  // namespace qarn::app
