#pragma once

// A simulator link of the tests' own, in process: targets with their descriptions, byte memory
// per memory type inside mapped windows, threads that run, stop and step, a log of every control
// command, and a hard reset that counts generations and calls the link's observers. Memory
// outside every window of its type fails as unmapped memory does on a real link; faults are
// injected on request.

#include "simulators/simcore_comms.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class sim_link : public simulator::simulator_comms {
public:
    // Control commands that the link itself serves, as a simulator library numbers them.
    static constexpr std::uint32_t ioctl_halt = 5;
    static constexpr std::uint32_t ioctl_step = 6;
    static constexpr std::uint32_t ioctl_run = 7;
    // Three words: 1 when running else 0, the program counter, the steps taken so far.
    static constexpr std::uint32_t ioctl_run_state = 8;

    struct thread_state {
        bool running = false;
        std::uint64_t pc = 0;
        // A step moves the program counter by this much.
        std::uint64_t step_size = 4;
        unsigned runs = 0;
        unsigned halts = 0;
        unsigned steps = 0;
    };

    struct ioctl_entry {
        int target;
        std::uint32_t thread;
        std::uint32_t code;
        // The words as they came in.
        std::vector<std::uint32_t> words;
    };

    sim_link() = default;

    // Adds a target with `threads` threads; answers its index.
    int add(const simulator::simulator_target_description& description, int threads = 1);
    // Bytes of [start, end) of the memory type become readable and writable.
    void map_window(int target, std::uint8_t type, std::uint64_t start, std::uint64_t end);
    void place(int target, std::uint8_t type, std::uint64_t address,
               const std::vector<std::uint8_t>& bytes);
    // Never-written bytes read as 0.
    std::vector<std::uint8_t> bytes(int target, std::uint8_t type, std::uint64_t address,
                                    std::size_t count) const;

    thread_state& thread(int target, std::uint32_t number);
    void run(int target, std::uint32_t thread);
    void stop(int target, std::uint32_t thread);
    void step(int target, std::uint32_t thread);

    // Control commands other than those the link serves go here; without a handler they fail
    // as a link without the command fails.
    std::function<void(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                       std::uint32_t* words)>
        ioctl_handler;
    // Fails the next memory access, whatever its range, with a simulator error of this text.
    void fail_next_access(const std::string& text) { next_failure_ = text; }

    const std::vector<ioctl_entry>& ioctl_log() const { return ioctl_log_; }
    // "read 0 type 3 0x100+4" per memory access that reached the link.
    const std::vector<std::string>& traffic() const { return traffic_; }
    // Hard resets so far.
    unsigned generation() const { return generation_; }
    unsigned target_resets(int target) const;

    // What the link answers about itself.
    bool events_supported = true;
    bool register_transfers = false;
    int transfer_limit = 4096;

    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    bool use_read_write_registers(int target) override;
    // Registers by (thread, index); never-written ones read as 0.
    void read_registers(int target, std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override;
    void write_registers(int target, std::uint32_t thread,
                         const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override;
    // Stops every thread of every target, then calls the observers.
    void hard_reset() override;
    int max_transfer_size() override { return transfer_limit; }
    std::string statistics() override;
    // Stops the target's threads and puts their program counters back to 0.
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override { return events_supported; }

private:
    struct target_state {
        std::map<std::uint8_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> windows;
        std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> bytes;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> registers;
        std::vector<thread_state> threads;
        unsigned resets = 0;
    };

    target_state& state(int target);
    const target_state& state(int target) const;
    // The 64-bit length of the range, after checking that it lies in one window of its type.
    std::uint64_t check(const char* what, int target, const zel::address_range& range,
                        std::uint8_t type);

    std::vector<target_state> targets_;
    std::vector<ioctl_entry> ioctl_log_;
    std::vector<std::string> traffic_;
    std::string next_failure_;
    unsigned generation_ = 0;
};

} // namespace test_support
