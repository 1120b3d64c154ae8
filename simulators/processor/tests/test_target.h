/*
 * Reads and writes funnel into one private routine that logs the access, offers it to the device
 * hook, checks it against the mapped windows and only then moves bytes between the request's
 * buffer and the sparse map. A test maps windows and stores words first, runs the code under test,
 * then inspects the event log and the stored bytes. Register transfers and observers do nothing,
 * and the remaining queries give fixed answers or ones the test has set.
 */
#pragma once

// A simulator target for the processor layer's tests: sparse byte memory per memory type,
// reachable only inside the windows the test maps, the memory types the simulator offers, a
// log of every access and reset, and a hook that lets a test put a device model behind chosen
// addresses.

#include "cores/framework/simulator_target_view.h"
#include "probe_server/server_exception.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace processor_test {

class test_target : public simulator::target_view {
public:
    explicit test_target(std::uint32_t family) { description_.family = family; }

    // Served instead of the memory when it answers true.
    using device_hook = std::function<bool(memory::request& r, bool write)>;

    simulator::simulator_target_description description_;
    // Consulted by has_memory_type alone: a type missing here can still be read and written once a
    // window maps it.
    std::set<std::uint8_t> offered_types;
    std::vector<std::string> events;
    device_hook device;
    // Taken by lock_link alone. Reads and writes leave it untouched, so a caller can go on
    // accessing memory while it holds the lock.
    std::mutex link;

    void map_window(std::uint8_t type, std::uint64_t start, std::uint64_t end) {
        windows_[type].emplace_back(start, end);
    }
    // Opens a window of exactly these four bytes and stores the value in the host's byte order.
    // Neighbouring words stay separate windows: after words at 0x100 and 0x104, an 8-byte read at
    // 0x100 still throws unless a wider window is mapped.
    void set_word(std::uint8_t type, std::uint64_t address, std::uint32_t value) {
        map_window(type, address, address + 4);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, sizeof bytes);
        for (std::uint64_t i = 0; i < 4; ++i) {
            bytes_[{type, address + i}] = bytes[i];
        }
    }
    // Ignores windows and the device hook; a byte that was never stored gives 0, and asking for it
    // adds no entry.
    std::uint8_t byte_at(std::uint8_t type, std::uint64_t address) const {
        const auto found = bytes_.find({type, address});
        return found == bytes_.end() ? 0 : found->second;
    }
    // The events that are memory accesses, without the resets.
    std::size_t accesses() const {
        // Accesses that a device served or that threw count too, because transfer logs before it
        // does anything else.
        std::size_t count = 0;
        for (const std::string& e : events) {
            count += e.compare(0, 5, "read ") == 0 || e.compare(0, 6, "write ") == 0;
        }
        return count;
    }

    const simulator::simulator_target_description& description() const override {
        return description_;
    }
    void set_identity(const std::array<std::uint8_t, 4>& identity) override {
        description_.identity = identity;
    }
    int index() const override { return 0; }
    bool has_memory_type(std::uint32_t type) override {
        return offered_types.count(static_cast<std::uint8_t>(type)) != 0;
    }
    bool use_read_write_registers() override { return false; }
    bool bypass_read_write_registers() override { return false; }
    void read_registers(std::uint32_t, const std::vector<std::uint32_t>&,
                        std::vector<std::uint64_t>&) override {}
    void write_registers(std::uint32_t, const std::vector<std::uint32_t>&,
                         const std::vector<std::uint64_t>&) override {}
    int thread_count() override { return 1; }
    bool dcl_events_supported() override { return false; }
    void ioctl(std::uint32_t, std::uint32_t code, std::uint32_t, std::uint32_t*) override {
        events.push_back("ioctl " + std::to_string(code));
    }
    void reset_target() override { events.push_back("reset_target"); }
    void hard_reset() override { events.push_back("hard_reset"); }
    int target_count() override { return 1; }
    int max_transfer_size() override { return 1024; }
    void add_observer(std::function<void()>) override {}
    std::unique_lock<std::mutex> lock_link() override { return std::unique_lock<std::mutex>(link); }

    void read(memory::request& r) override { transfer(r, false); }
    void write(const memory::request& r) override {
        // The shared path takes a mutable request because a read fills its buffer, so a const
        // write request goes in as a copy.
        memory::request copy = r;
        transfer(copy, true);
    }

private:
    // An end of 0 on a range that is not blank means the top of the address space. A 32-bit range
    // from 0xFFFFFFF0 to 0 gets the end 0x100000000, hence a length of 16; 2^64 does not fit the
    // type, so a 64-bit range keeps 0.
    static std::uint64_t end_of(const zel::address_range& range) {
        if (range.end == 0 && (range.start != 0 || range.flag != 0)) {
            return range.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32 : 0;
        }
        return range.end;
    }

    void transfer(memory::request& r, bool write) {
        const std::uint8_t type = static_cast<std::uint8_t>(r.type);
        const std::uint64_t end = end_of(r.range);
        events.push_back(std::string(write ? "write " : "read ") + std::to_string(r.range.start) +
                         "+" + std::to_string(end - r.range.start) + " type " +
                         std::to_string(type));
        // Asked before the window check, so a device can answer at addresses that no window maps.
        if (device && device(r, write)) {
            return;
        }
        bool inside = false;
        for (const auto& w : windows_[type]) {
            // The whole range has to lie in a single window; a type without windows never passes.
            inside = inside || (r.range.start >= w.first && end <= w.second);
        }
        if (!inside) {
            throw exceptions::memory_not_mapped("outside the test target's windows");
        }
        for (std::uint64_t a = r.range.start; a < end; ++a) {
            std::uint8_t& b = r.buffer[a - r.range.start];
            if (write) {
                bytes_[{type, a}] = b;
            } else {
                b = byte_at(type, a);
            }
        }
    }

    std::map<std::uint8_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> windows_;
    std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> bytes_;
};

} // namespace processor_test
