#pragma once

// The programming algorithm of a flash device: it erases, writes, protects and swaps the
// flash behind the device's window by driving the target's flash controller through the core's
// comms. One algorithm is made per configured device (see flash_algorithm_factory.h).

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"

#include <cstdint>
#include <functional>
#include <string>

class target_comms;

namespace flash {

// Where the algorithm's waits come from: a monotonic clock in microseconds and a pause in
// milliseconds. Real targets use the process clock; tests step their own.
struct timing {
    std::function<std::uint64_t()> now_us;
    std::function<void(std::uint64_t milliseconds)> pause_ms;
    static timing real();
};

class algorithm {
public:
    virtual ~algorithm();
    // A flash command over the range (only the low 32 bits of start and end count).
    virtual void command(std::uint32_t number, const zel::address_range& range) = 0;
    // Programs the request's words [start, end) with its data.
    virtual void write(const memory::request& request) = 0;

    const std::string& settings() const noexcept { return settings_; }

protected:
    algorithm(std::string settings, target_comms* comms, int soc, int core)
        : settings_(std::move(settings)), comms_(comms), soc_(soc), core_(core) {}

    std::string settings_;
    target_comms* comms_; // not owned
    int soc_;
    int core_;
};

// Accepts every command and write and does nothing.
class dummy_algo : public algorithm {
public:
    dummy_algo(std::string settings, target_comms* comms, int soc, int core)
        : algorithm(std::move(settings), comms, soc, core) {}
    void command(std::uint32_t, const zel::address_range&) override {}
    void write(const memory::request&) override {}
};

} // namespace flash
