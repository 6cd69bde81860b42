#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qarn::frame {

class ScreenTable;

inline constexpr int kScreenHistorySize = 10;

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
int Navigate(ScreenHistory& history, const ScreenTable& screens, int target);

// After a painter succeeded: a painted connection screen (0 or 3) leaves the
// history as [3].
void NoteScreenPainted(ScreenHistory& history, int screen);

// The default window text: the program name followed by " /KV ZIR/". It is
// also the single-instance key.
std::u16string DefaultWindowTitle(std::u16string_view programName);
// The window text while the title override is as given.
std::u16string WindowText(std::u16string_view titleOverride, std::u16string_view defaultTitle);

}  // namespace qarn::frame
