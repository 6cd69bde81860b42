#pragma once

// For fuzzers that check what a parser gives beyond not crashing: a property
// that does not hold stops the run like a crash, and the input is kept.

#include <cstdlib>

namespace qarn::test {

inline void FuzzCheck(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace qarn::test
