// Syncs a file to the disk on a thread of its own while it is still being
// written, when asked: the sync before the output replaces anything then has
// little left to do, instead of the whole file's allocation and bytes at the
// end.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brisandel {

class BackgroundSync {
public:
    // fd stays open until the sync is destroyed; closed then when owned.
    explicit BackgroundSync(int fd, bool owned = false) : fd_(fd), owned_(owned), thread_([this] { run(); }) {}
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;
    ~BackgroundSync()
    {
        finish();
        if (owned_) ::close(fd_);
    }

    void ask()
    {
        std::lock_guard lock(mutex_);
        asked_ = true;
        cv_.notify_one();
    }
    // Waits for the sync under way; returns the first failure's errno, or 0.
    int finish()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            cv_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        return error_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [this] { return asked_ || stop_; });
            if (!asked_) return;
            asked_ = false;
            lock.unlock();
            const int error = ::fdatasync(fd_) != 0 ? errno : 0;
            lock.lock();
            if (error && !error_) error_ = error;
        }
    }

    int fd_;
    bool owned_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool asked_ = false, stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

}  // namespace brisandel
