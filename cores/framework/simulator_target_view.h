#pragma once

// One target of a simulator as its processor reaches it: the target's memory resources as an
// accessor, its description, and the simulator's control commands, thread count and resets for
// that target. The simulator connections implement it over their links; processors only use
// it.

#include "foundation/numbers/basic_accessor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace simulator {

// What a simulator link reports about one of its targets.
struct simulator_target_description {
    // 3 Korva, 4 Quv, 5 MIPS (32-bit), 9 MIPS (64-bit), 255 custom register block.
    std::uint32_t family = 0;
    // The target kind code as the simulator reported it.
    std::uint32_t kind = 0;
    // The core's identity word, most significant byte first.
    std::array<std::uint8_t, 4> identity{};
    std::uint32_t reserved = 0;
    // 1 for a big-endian target, else 0.
    std::uint32_t big_endian = 0;
};

class target_view : public memory::basic_accessor {
public:
    virtual ~target_view();

    virtual const simulator_target_description& description() const = 0;
    // Keeps a version read from the core in the description's identity, so that records made
    // again for this target need not read it; views without a description of their own ignore
    // it.
    virtual void set_identity(const std::array<std::uint8_t, 4>&) {}
    // The target's position among its link's targets.
    virtual int index() const = 0;

    // Only the low 8 bits of the type name a memory resource.
    virtual bool has_memory_type(std::uint32_t type) = 0;
    // Registers are moved through read_registers and write_registers.
    virtual bool use_read_write_registers() = 0;
    // Processors keep away from read_registers and write_registers even when the above holds.
    virtual bool bypass_read_write_registers() = 0;
    virtual void read_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                                std::vector<std::uint64_t>& values) = 0;
    virtual void write_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                                 const std::vector<std::uint64_t>& values) = 0;
    virtual int thread_count() = 0;
    // The simulator can raise command-list trigger events.
    virtual bool dcl_events_supported() = 0;

    // A control command of the simulator for one thread; the words are read and written in
    // place.
    virtual void ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                       std::uint32_t* words) = 0;
    virtual void reset_target() = 0;
    // Resets the whole link, every target of it.
    virtual void hard_reset() = 0;
    virtual int target_count() = 0;
    virtual int max_transfer_size() = 0;
    // Called after a reset that re-established the link.
    virtual void add_observer(std::function<void()> callback) = 0;
    // Keeps other users off the link while the guard lives.
    virtual std::unique_lock<std::mutex> lock_link() = 0;
};

} // namespace simulator
