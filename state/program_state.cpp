/*
 * Hands out one program-wide state, built on the first call.
 */
#include "state/program_state.h"

namespace qarn::state {

ProgramState& Program() {
    static ProgramState state;
    return state;
}

}  // namespace qarn::state
