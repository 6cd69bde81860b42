#pragma once

#include <string>
#include <vector>

namespace qarn::transfer {

// The program's shell API as the transfer tests offer it: the test program
// exports the functions, so the library finds them exactly as it finds the
// program's. Each call is recorded as "set <owner> <image>" or "remove <owner>".
std::vector<std::string> TakeShellCalls();

// The messages of the transfer log, in order (each line's UTC date and time
// checked and taken off); the log is emptied.
std::vector<std::string> TakeLogMessages();

}  // namespace qarn::transfer
