/*
 * Blocks the calling thread until a steady-clock deadline, which wall-clock changes cannot move;
 * zero or negative ms returns at once.
 */
#include "link/pause.h"

#include <chrono>
#include <thread>

namespace qarn::link {

void Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qarn::link
