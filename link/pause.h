#pragma once

#include <functional>

namespace qarn::link {

// Sleeps in 1 ms steps until the time has passed; window messages are not
// dispatched meanwhile.
void Pause(int ms);

// Waits between commands. Tests pass their own so that pauses are recorded, not slept.
using PauseFunction = std::function<void(int ms)>;

}  // namespace qarn::link
