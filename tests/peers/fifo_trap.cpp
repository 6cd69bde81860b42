#include "tests/peers/fifo_trap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

FifoTrap::FifoTrap(std::filesystem::path path, int patienceMs)
    : path_(std::move(path)), patienceMs_(patienceMs) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + path_.string());
    }
    watcher_ = std::thread(&FifoTrap::Watch, this);
}

FifoTrap::~FifoTrap() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    watcher_.join();
}

void FifoTrap::Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(patienceMs_),
                           [this] { return stopping_; })) {
        // Succeeds only while someone has the FIFO open for reading: a reader that waits.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) {
            continue;
        }
        struct stat info {};
        // The code under test may have put a file of its own in the FIFO's place.
        if (::fstat(writer, &info) == 0 && S_ISFIFO(info.st_mode)) {
            sprung_ = true;
        }
        ::close(writer);  // a reader sees the end of the file
    }
}
