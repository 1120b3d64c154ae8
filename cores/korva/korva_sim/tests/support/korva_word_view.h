#pragma once

// A Korva core of the tests' own as a simulator target's view: byte memory per thread and memory
// type, a register file per thread behind a working TXUXX port (a request written to TXUXXRXRQ is
// served at once and marks the data ready), the simulator's register calls, a chosen set of
// memory types, and a link lock that counts its uses.

#include "cores/framework/simulator_target_view.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace korva_sim_testing {

class korva_word_view : public simulator::target_view {
public:
    korva_word_view();

    // Memory: never-written bytes read as 0.
    void put(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
             std::uint8_t type = 0);
    std::uint32_t get(std::uint32_t thread, std::uint32_t address, std::uint8_t type = 0) const;
    // The control register n of a thread (at its memory-mapped address).
    void put_control(std::uint32_t thread, std::uint32_t n, std::uint32_t value);
    std::uint32_t control(std::uint32_t thread, std::uint32_t n) const;

    // The register file behind TXUXX and the register calls, by Korva index.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> registers;

    // MCM units as the port reaches them, by memory type: a unit listed here wraps at its size
    // (0: no memory there, reads 0 and takes no writes); a read-only unit takes no writes (put
    // fills it); an aliased unit is another unit's memory.
    std::map<std::uint8_t, std::uint32_t> unit_sizes;
    std::set<std::uint8_t> read_only_units;
    std::map<std::uint8_t, std::uint8_t> unit_aliases;
    // Reads through the view so far.
    std::atomic<int> reads{0};

    simulator::simulator_target_description target_description;
    std::set<std::uint32_t> memory_types{0};
    bool register_calls = false;
    // When false the port never signals its data ready.
    bool txuxx_ready = true;
    // Reads of TXUXXRXRQ so far.
    int request_polls = 0;
    // Times the link was locked.
    std::atomic<int> link_locks{0};
    int hard_resets = 0;
    int target_resets = 0;

    void read(memory::request& r) override;
    void write(const memory::request& r) override;
    const simulator::simulator_target_description& description() const override {
        return target_description;
    }
    int index() const override { return 0; }
    bool has_memory_type(std::uint32_t type) override { return memory_types.count(type & 0xFF); }
    bool use_read_write_registers() override { return register_calls; }
    bool bypass_read_write_registers() override { return false; }
    void read_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override;
    void write_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override;
    int thread_count() override { return 4; }
    bool dcl_events_supported() override { return false; }
    void ioctl(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) override {}
    void reset_target() override { ++target_resets; }
    void hard_reset() override { ++hard_resets; }
    int target_count() override { return 1; }
    int max_transfer_size() override { return 0x1000; }
    void add_observer(std::function<void()>) override {}
    std::unique_lock<std::mutex> lock_link() override;

private:
    using key = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>;
    std::uint8_t resolved(std::uint8_t type) const;
    // Where a byte of a request lives; none for a unit without memory there.
    std::optional<key> place(std::uint32_t thread, std::uint8_t type, std::uint64_t address) const;
    void serve_request(std::uint32_t thread, std::uint32_t request);

    std::map<key, std::uint8_t> bytes_;
    std::mutex link_;
    std::mutex state_;
};

} // namespace korva_sim_testing
