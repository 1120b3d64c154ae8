/*
 * Keeps one anonymous memory mapping per name and hands it to each holder as a shared_ptr.
 * Alongside the bytes, a table of slots carries messages between the CPUs: a write widens the
 * pending range of the other attached slots, and each CPU collects and clears its own. The same
 * table holds the break groups and the callbacks that pull other cores into debug mode. One mutex
 * guards the table, but not the bytes themselves.
 */
#include "testing/mips_board/shared_ram.h"

#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace xq_testing {

// The registry holds weak pointers, so it does not keep a block alive: once the last holder lets
// go, the name can be made again, even with another size. The lock spans lookup and creation, so
// two threads asking for a new name get the same block.
std::shared_ptr<shared_ram> shared_ram::named(const std::string& name, std::uint32_t size) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<shared_ram>> blocks;
    const std::lock_guard<std::mutex> hold(mutex);
    std::weak_ptr<shared_ram>& entry = blocks[name];
    if (std::shared_ptr<shared_ram> held = entry.lock()) {
        if (held->size() != size) {
            throw std::invalid_argument("the cores that share memory " + name +
                                        " must give it one size");
        }
        return held;
    }
    auto made = std::make_shared<shared_ram>(size);
    entry = made;
    return made;
}

// A failed mapping throws before the object exists, so the destructor never unmaps an invalid
// address.
shared_ram::shared_ram(std::uint32_t size) : size_(size) {
    // Zero pages taken from the system as they are first touched.
    void* host = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (host == MAP_FAILED) {
        throw std::runtime_error("cannot allocate " + std::to_string(size) + " bytes of RAM");
    }
    bytes_ = static_cast<std::uint8_t*>(host);
}

shared_ram::~shared_ram() {
    ::munmap(bytes_, size_);
}

// Takes the lowest free slot before growing the table: with slots 0 to 2 in use, detaching 1 makes
// the next attach return 1. The number is also the core's bit in group masks.
std::size_t shared_ram::attach() {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (!slots_[slot].attached) {
            slots_[slot] = pending{};
            slots_[slot].attached = true;
            return slot;
        }
    }
    slots_.emplace_back();
    slots_.back().attached = true;
    return slots_.size() - 1;
}

// The entry is cleared but not erased, so the other slots keep their numbers. Since callbacks run
// under this lock, none for this slot can be running or start once this returns.
void shared_ram::detach(std::size_t slot) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (slot < slots_.size()) {
        slots_[slot] = pending{};
    }
}

void shared_ram::note_written(std::size_t writer, std::uint32_t offset, std::uint32_t size) {
    if (size == 0) {
        return;
    }
    // Computed in 64 bits so that a range ending at 4 GiB does not wrap to 0, the value that marks
    // a slot with nothing pending.
    const std::uint64_t end = std::uint64_t{offset} + size;
    const std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        pending& p = slots_[slot];
        if (slot == writer || !p.attached) {
            continue;
        }
        if (p.end == 0) {
            p.start = offset;
            p.end = end;
        } else {
            // One range covers all the writes, gaps included: 0x100..0x110 and 0x200..0x204 become
            // 0x100..0x204. The reader may drop more than was written, never less.
            p.start = std::min<std::uint64_t>(p.start, offset);
            p.end = std::max(p.end, end);
        }
    }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> shared_ram::take_written(std::size_t slot) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (slot >= slots_.size() || slots_[slot].end == 0) {
        return std::nullopt;
    }
    pending& p = slots_[slot];
    const auto range = std::make_pair(static_cast<std::uint32_t>(p.start),
                                      static_cast<std::uint32_t>(p.end - p.start));
    // Cleared under the lock that read it, so a write noted afterwards starts a new range and is
    // not lost.
    p.start = 0;
    p.end = 0;
    return range;
}

void shared_ram::set_break_in(std::size_t slot, std::function<void()> take) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (slot < slots_.size()) {
        slots_[slot].take = std::move(take);
    }
}

void shared_ram::set_break_group(std::size_t slot, std::uint32_t mask) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (slot < slots_.size()) {
        slots_[slot].group = mask;
    }
}

std::uint32_t shared_ram::break_group(std::size_t slot) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return slot < slots_.size() ? slots_[slot].group : 0;
}

// Only the group of the entering slot counts, and its own bit is skipped: mask 6 from slot 1 takes
// slot 2 alone. The callbacks run with mutex_ held, so calling back into a locking method of this
// block would deadlock.
void shared_ram::entered_debug_mode(std::size_t slot) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (slot >= slots_.size()) {
        return;
    }
    const std::uint32_t group = slots_[slot].group;
    // The mask has 32 bits, and a shift by 32 or more would be undefined, so later slots cannot be
    // named.
    for (std::size_t other = 0; other < slots_.size() && other < 32; ++other) {
        if (other != slot && (group & (1u << other)) != 0 && slots_[other].take) {
            slots_[other].take();
        }
    }
}

} // namespace xq_testing
