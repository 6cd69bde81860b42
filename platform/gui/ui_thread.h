#pragma once

// The user-interface thread's services for the rest of the program: posting
// work to it, the message pump of the cancel-and-wait loops, the wait cursor.

#include <functional>

namespace qarn::platform {

// True on the thread that runs the window (the application's thread).
bool OnUiThread();

// Queues fn to run on the user-interface thread; false when no application runs.
bool PostToUi(std::function<void()> fn);

// Runs fn on the user-interface thread and returns when it has run: directly
// when called there, otherwise posted and waited for. False when no
// application runs (fn did not run).
bool RunOnUi(const std::function<void()>& fn);

// One turn of the message pump: dispatches the pending messages, then sleeps 1 ms.
void PumpMessages();

// Pumps messages until busy() turns false (the cancel-and-wait loops).
void PumpWhile(const std::function<bool()>& busy);

// The wait cursor over the whole application; repeated calls do not stack.
void ShowWaitCursor();
void RestoreCursor();

}  // namespace qarn::platform
