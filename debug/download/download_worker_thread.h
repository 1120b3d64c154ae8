#pragma once

// The worker thread of a program load. The caller waits for it in short slices so that it keeps
// its progress display alive and notices a cancellation while the image is being written.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DownLoadWorkerThread {
public:
    DownLoadWorkerThread() = default;
    DownLoadWorkerThread(const DownLoadWorkerThread&) = delete;
    DownLoadWorkerThread& operator=(const DownLoadWorkerThread&) = delete;
    // A worker still running is waited for: it writes through pointers into the load that owns
    // this handle, so the handle never lets it go on its own.
    ~DownLoadWorkerThread();

    // Runs the body on a new thread; a worker already started is waited for first.
    void Start(std::function<void()> body);
    bool Joinable() const { return thread_.joinable(); }
    // Waits until the worker has ended or the time has passed; true when it ended and was joined.
    // Called from the worker itself it throws std::system_error, as a join of itself would.
    bool TryJoinFor(std::chrono::microseconds timeout);
    void Join();

private:
    struct Ending {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        // Set once the handle holds the new thread.
        bool handed = false;
    };
    std::shared_ptr<Ending> ending_;
    std::thread thread_;
};
