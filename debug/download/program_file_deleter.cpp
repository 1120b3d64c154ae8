#include "debug/download/program_file_deleter.h"

#include "debug/download/program_file_state.h"
#include "foundation/base/background_thread.h"
#include "foundation/base/latch.h"
#include "objfile/support/symbol_access_lock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>

namespace {

struct Deleter {
    std::deque<std::unique_ptr<ProgramFileState>> queue;
    std::mutex queueLock;
    zel::latch stop{0};
    // Guards the worker pointer between the loaders that start it and the one that stops it.
    std::mutex workerLock;
    std::unique_ptr<zel::background_thread> worker;
    // Set for a stop that lets the worker destroy what is queued first.
    std::atomic<bool> drain{false};
};

// Never destroyed: states still queued at process end stay reachable, and a worker still
// running at that point never finds its globals gone.
Deleter& Globals() {
    static Deleter* const deleter = new Deleter;
    return *deleter;
}

constexpr std::chrono::milliseconds kPollPeriod(100);

std::unique_ptr<ProgramFileState> TakeFront(Deleter& d) {
    std::lock_guard<std::mutex> hold(d.queueLock);
    if (d.queue.empty())
        return nullptr;
    std::unique_ptr<ProgramFileState> cell = std::move(d.queue.front());
    d.queue.pop_front();
    return cell;
}

void DeleterLoop() {
    Deleter& d = Globals();
    for (;;) {
        const bool stopping = d.stop.wait_until(1, std::chrono::steady_clock::now() + kPollPeriod);
        if (stopping && !d.drain)
            return;
        while (d.drain || d.stop.get() != 1) {
            std::unique_ptr<ProgramFileState> cell = TakeFront(d);
            if (!cell)
                break;
            // The multiplexer's members are shared with the object-file manager and with the
            // symbol state of other programs: their teardown is symbol-table work.
            std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
            cell.reset();
        }
        if (stopping)
            return;
    }
}

void StopAtExit() {
    try {
        StopDeleter();
    } catch (...) {
    }
}

// With the worker lock held.
void StartDeleterWorker(Deleter& d) {
    if (d.worker)
        return;
    static const bool registered = std::atexit(StopAtExit) == 0;
    static_cast<void>(registered);
    d.worker = std::make_unique<zel::background_thread>();
    d.worker->start(DeleterLoop);
}

// With the worker lock held and a worker running.
void StopDeleterWorker(Deleter& d, bool drain) {
    d.drain = drain;
    d.stop.set(1);
    // The worker is gone and the latch is back at 0 whatever its loop's outcome, so that the
    // next state handed over starts a new one.
    struct Reset {
        Deleter& d;
        ~Reset() {
            d.worker.reset();
            d.stop.set(0);
            d.drain = false;
        }
    } reset{d};
    try {
        d.worker->join_and_get();
    } catch (const zel::thread_resource_error&) {
        throw;
    } catch (...) {
        // The loop's own failure is not part of the deleter's interface: its callers learn only
        // that the worker failed.
        throw std::bad_exception();
    }
}

} // namespace

void EnqueueForDeletion(std::unique_ptr<ProgramFileState> cell) {
    if (!cell)
        return;
    Deleter& d = Globals();
    {
        std::lock_guard<std::mutex> hold(d.workerLock);
        StartDeleterWorker(d);
    }
    std::lock_guard<std::mutex> hold(d.queueLock);
    d.queue.push_back(std::move(cell));
}

void StopDeleter() {
    Deleter& d = Globals();
    std::lock_guard<std::mutex> hold(d.workerLock);
    if (d.worker)
        StopDeleterWorker(d, false);
}

void DrainAndStopDeleter() {
    Deleter& d = Globals();
    std::lock_guard<std::mutex> hold(d.workerLock);
    if (!d.worker) {
        if (DeleterQueueSize() == 0)
            return;
        StartDeleterWorker(d);
    }
    StopDeleterWorker(d, true);
}

std::size_t DeleterQueueSize() {
    Deleter& d = Globals();
    std::lock_guard<std::mutex> hold(d.queueLock);
    return d.queue.size();
}

bool DeleterRunning() {
    Deleter& d = Globals();
    std::lock_guard<std::mutex> hold(d.workerLock);
    return d.worker != nullptr;
}
