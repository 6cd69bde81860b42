#pragma once

namespace qarn::app {

// The commands of the MODE popup and of the start popup, handled alike on
// every screen that shows either.

// True when the command was one of them and has been carried out.
bool ModeCommand(int command);

}  // namespace qarn::app
