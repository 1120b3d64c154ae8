#pragma once

// RAM that several cores of the simulated board see at once, as the cores of one coherent system
// see one memory: one block of host bytes that every core's CPU maps, so that what one core (or
// the probe through it) stores, the others load and fetch. A "mips32" description that names a
// memory ("memory=NAME", mips_core.h) maps the block of that name; the cores of one process that
// name the same memory share it while any of them lives.
//
// The cores that share a block are one coherent system, and their break groups live here too:
// whenever a core enters debug mode, the cores its group names (by slot, in the order the cores
// attached, which is their order on the chain) are taken into debug mode as well.
//
// A CPU keeps translations of the code it ran, which a store through another core must drop: each
// CPU that maps the block has a slot, a write through one core notes the range written in the
// slot of every other, and each CPU takes what its slot holds before it next runs code. Writes
// and takes may come from the threads of different cores at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

class shared_ram {
public:
    // The block of that name, made with size bytes when no core holds it; std::invalid_argument
    // when a core holds it with another size.
    static std::shared_ptr<shared_ram> named(const std::string& name, std::uint32_t size);

    explicit shared_ram(std::uint32_t size);
    ~shared_ram();
    shared_ram(const shared_ram&) = delete;
    shared_ram& operator=(const shared_ram&) = delete;

    std::uint8_t* bytes() const noexcept { return bytes_; }
    std::uint32_t size() const noexcept { return size_; }

    // A slot for a CPU that maps the block; detach gives it back.
    std::size_t attach();
    void detach(std::size_t slot);
    // The block's bytes [offset, offset + size) were written through the CPU of the slot.
    void note_written(std::size_t writer, std::uint32_t offset, std::uint32_t size);
    // The range written through other CPUs since the slot's last take, as (offset, size).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> take_written(std::size_t slot);

    // How the core of a slot is taken into debug mode from another core's thread (empty: it is
    // not); called with the block's lock held, so it must take no lock of a core.
    void set_break_in(std::size_t slot, std::function<void()> take);
    // The group of a slot's core: bit n names the core of slot n.
    void set_break_group(std::size_t slot, std::uint32_t mask);
    std::uint32_t break_group(std::size_t slot);
    // The core of the slot has entered debug mode: the others of its group follow.
    void entered_debug_mode(std::size_t slot);

private:
    struct pending {
        bool attached = false;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::function<void()> take;
        std::uint32_t group = 0;
    };

    std::uint8_t* bytes_;
    std::uint32_t size_;
    std::mutex mutex_;
    std::vector<pending> slots_;
};

} // namespace xq_testing
