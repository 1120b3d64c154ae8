#pragma once

// The background writer of a simulator target: a memory write handed to it returns to the host
// at once and is carried out on the writer's own thread. At most one write is queued; a second
// one waits until the first has been written. Every host command waits until no write is
// pending, so a queued write never overlaps another access to the target.

#include "foundation/numbers/address_range.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace memory {
class accessor;
} // namespace memory

namespace zel {
class logger;
} // namespace zel

namespace simulator {

class memory_writer {
public:
    // Starts the writer thread, named name where the system allows it. A failed queued write is
    // reported to the logger at error level; the writer goes on serving. Both outlive the
    // writer. Raises std::system_error when the thread cannot be started.
    memory_writer(const std::string& name, memory::accessor& accessor, zel::logger& log);
    // Stops the writer: a write being carried out is finished first.
    ~memory_writer();

    memory_writer(const memory_writer&) = delete;
    memory_writer& operator=(const memory_writer&) = delete;

    // Queues one write of the size bytes of data over range and returns without waiting for it;
    // the bytes are copied.
    void post(std::uint32_t thread, const zel::address_range& range, std::uint8_t type,
              const std::uint8_t* data, std::size_t size);
    // Returns when no write is pending.
    void wait_idle();
    // Ends the thread and waits for it; later calls do nothing. A queued write is carried out
    // before the thread ends.
    void stop();

private:
    void serve();

    std::uint32_t pending_thread_ = 0;
    zel::address_range pending_range_;
    std::uint8_t pending_type_ = 0;
    std::vector<std::uint8_t> pending_data_;

    std::mutex lock_;
    std::condition_variable done_;
    std::condition_variable posted_;
    memory::accessor& accessor_;
    zel::logger& log_;
    // A write is queued or being carried out.
    bool pending_ = false;
    // Set once by stop; the writer never clears it.
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace simulator
