/*
 * Works on the screen history and the window text alone, without touching a window. Navigate moves
 * to a target and NoteScreenPainted settles the history once a connection screen is up; both keep
 * depth between 1 and kScreenHistorySize, which Current() needs to index depth - 1.
 */
#include "ui/frame/navigation.h"

#include <algorithm>

#include "ui/frame/screen_numbers.h"
#include "ui/frame/screen_table.h"

namespace qarn::frame {

int Navigate(ScreenHistory& history, const ScreenTable& screens, int target) {
    if (screens.IsRoot(target)) {
        history.screens[0] = target;
        history.depth = 1;
    } else if (target == kScreenBack) {
        if (history.depth > 1) {
            --history.depth;
        } else {
            history.depth = 1;
            history.screens[0] = kScreenConnectionFirst;
        }
    } else if (history.depth == kScreenHistorySize) {
        // With ten entries, those at 1 to 9 move to 0 to 8 and the target takes index 9; depth
        // stays 10.
        std::shift_left(history.screens.begin(), history.screens.end(), 1);
        history.screens[kScreenHistorySize - 1] = target;
    } else {
        history.screens[history.depth++] = target;
    }
    return history.Current();
}

void NoteScreenPainted(ScreenHistory& history, int screen) {
    if (screen == kScreenConnectionFirst || screen == kScreenConnection) {
        history.screens[0] = kScreenConnection;
        history.depth = 1;
    }
}

std::u16string DefaultWindowTitle(std::u16string_view programName) {
    return std::u16string(programName) + u" /KV ZIR/";
}

std::u16string WindowText(std::u16string_view titleOverride, std::u16string_view defaultTitle) {
    return std::u16string(titleOverride.empty() ? defaultTitle : titleOverride);
}

}  // namespace qarn::frame
