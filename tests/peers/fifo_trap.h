#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// A FIFO where a test expects a file, to show that the code under test never
// waits on it. Opening a FIFO for reading waits for a writer: the trap plays
// that writer whenever a reader has waited for `patienceMs`, so that a test of
// code that does wait fails instead of hanging, and Sprung() tells.
class FifoTrap {
  public:
    explicit FifoTrap(std::filesystem::path path, int patienceMs = 1000);
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool Sprung() const { return sprung_; }

  private:
    void Watch();

    std::filesystem::path path_;
    int patienceMs_;
    std::atomic<bool> sprung_{false};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watcher_;
};
