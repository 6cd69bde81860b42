#include "app/worker_wait.h"

#include <chrono>
#include <thread>

void CancelAndWait(WorkerFlags& worker, const std::function<void()>& pumpMessages) {
    worker.stopRequested = true;
    while (worker.running) {
        if (pumpMessages) {
            pumpMessages();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
