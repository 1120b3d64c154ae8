#include "simulators/target/memory_writer.h"

#include "cores/framework/memory/accessor.h"
#include "foundation/log/logger.h"

#include <pthread.h>

#include <exception>

namespace simulator {

namespace {

const char* const failed_write_prefix = "Queued memory write failed: ";

// Thread names are at most 15 bytes on this system; longer names are cut.
void name_thread(std::thread& thread, const std::string& name) {
    const std::string cut = name.substr(0, 15);
    pthread_setname_np(thread.native_handle(), cut.c_str());
}

} // namespace

memory_writer::memory_writer(const std::string& name, memory::accessor& accessor, zel::logger& log)
    : accessor_(accessor), log_(log), thread_([this] { serve(); }) {
    name_thread(thread_, name);
}

memory_writer::~memory_writer() {
    stop();
}

void memory_writer::post(std::uint32_t thread, const zel::address_range& range, std::uint8_t type,
                         const std::uint8_t* data, std::size_t size) {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [this] { return !pending_; });
    pending_thread_ = thread;
    pending_range_ = range;
    pending_type_ = type;
    pending_data_.assign(data, data + size);
    pending_ = true;
    posted_.notify_one();
}

void memory_writer::wait_idle() {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [this] { return !pending_; });
}

void memory_writer::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        posted_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void memory_writer::serve() {
    for (;;) {
        std::unique_lock<std::mutex> guard(lock_);
        posted_.wait(guard, [this] { return pending_ || stopping_; });
        if (!pending_) {
            return;
        }
        const memory::request request(pending_thread_, pending_range_,
                                      static_cast<const std::uint8_t*>(pending_data_.data()),
                                      pending_type_);
        guard.unlock();
        try {
            accessor_.write(request);
        } catch (const std::exception& e) {
            log_.error(failed_write_prefix + std::string(e.what()));
        } catch (...) {
            log_.error(failed_write_prefix + std::string("unknown failure"));
        }
        guard.lock();
        pending_ = false;
        done_.notify_all();
    }
}

} // namespace simulator
