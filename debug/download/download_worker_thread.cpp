#include "debug/download/download_worker_thread.h"

#include "foundation/base/background_thread.h"

#include <system_error>
#include <utility>

DownLoadWorkerThread::~DownLoadWorkerThread() {
    Join();
}

void DownLoadWorkerThread::Start(std::function<void()> body) {
    Join();
    auto ending = std::make_shared<Ending>();
    ending_ = ending;
    thread_ = std::thread([ending, body = std::move(body)] {
        // Marked ended however the body leaves.
        struct Mark {
            Ending& ending;
            ~Mark() {
                {
                    std::lock_guard<std::mutex> lock(ending.mutex);
                    ending.ended = true;
                }
                ending.changed.notify_all();
            }
        } mark{*ending};
        // The body may ask its own handle about itself: it runs once the handle holds it.
        {
            std::unique_lock<std::mutex> lock(ending->mutex);
            ending->changed.wait(lock, [&ending] { return ending->handed; });
        }
        body();
    });
    {
        std::lock_guard<std::mutex> lock(ending->mutex);
        ending->handed = true;
    }
    ending->changed.notify_all();
}

bool DownLoadWorkerThread::TryJoinFor(std::chrono::microseconds timeout) {
    if (!thread_.joinable())
        return true;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                zel::joining_itself);
    {
        std::unique_lock<std::mutex> lock(ending_->mutex);
        if (!ending_->changed.wait_for(lock, timeout, [this] { return ending_->ended; }))
            return false;
    }
    thread_.join();
    return true;
}

void DownLoadWorkerThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}
