#pragma once

// A simulator link over the simulated board's CPUs, in process: one target, a MIPS32 core on
// Unicorn or the board's MIPS64 release 6 interpreter, running a real board program. It serves
// what a simulator's MIPS debug interface serves: memory resources (target memory, general
// registers, PC, HI/LO, CP0, the MIPS32 core's cache tags and data, the MIPS64 TLB), run control
// and run states, cache maintenance commands and resets. Runs happen on a thread of their own, as
// in a simulator; memory cannot be reached while the target runs.
//
// The run state model is the simulator's: a stop is reported once (halted, steps done, break,
// exception), after which the target reads as not running until it runs again. Tests can inject
// answers (an exit, a reset, a failed call) and see every control command that arrived.

#include "simulators/simulator_comms.h"
#include "testing/mips_board/board_cpu.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq_testing {

enum class cache_kind : std::uint8_t;
class mips64_board_cpu;
class unicorn_board_cpu;
class unicorn_cpu;

struct board_sim_options {
    bool mips64 = false;
    bool big_endian = false;
    // The ELF image loaded; the core starts at its entry, and a reset jumps there again.
    std::string program;
    std::uint32_t threads = 1;
    bool dcl_events = false;
};

class board_sim_link : public simulator::simulator_comms {
public:
    // The memory resources of the simulator's MIPS debug interface that the board serves.
    static constexpr std::uint8_t resource_cpu = 1;
    static constexpr std::uint8_t resource_pc = 2;
    static constexpr std::uint8_t resource_hi_lo = 3;
    static constexpr std::uint8_t resource_tlb = 4;
    static constexpr std::uint8_t resource_icache_tags = 7;
    static constexpr std::uint8_t resource_dcache_tags = 8;
    static constexpr std::uint8_t resource_cp0 = 10;
    static constexpr std::uint8_t resource_icache_data = 20;
    static constexpr std::uint8_t resource_dcache_data = 21;
    static constexpr std::uint8_t resource_ram = 25;

    // A control command as it arrived (run-state queries are not kept).
    struct command {
        std::uint32_t thread;
        std::uint32_t code;
        std::vector<std::uint32_t> words;
    };

    explicit board_sim_link(const board_sim_options& options);
    ~board_sim_link() override;

    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    void hard_reset() override;
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return std::string(); }
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override { return options_.dcl_events; }

    board_cpu& cpu() noexcept { return *cpu_; }
    // Null for the MIPS64 board.
    unicorn_cpu* unicorn() noexcept { return unicorn_.get(); }
    mips64_board_cpu* mips64() noexcept { return mips64_cpu_.get(); }
    bool running() const noexcept { return runner_.joinable(); }
    std::uint64_t entry() const noexcept { return entry_; }

    // The next run-state query answers (status, state, detail) instead of the board.
    void inject_run_state(std::uint32_t status, std::uint32_t state, std::uint32_t detail);
    // A CP0 register the CPU lacks (or shows otherwise) reads as this value.
    void present_cp0(unsigned reg, unsigned select, std::uint64_t value);
    // The status word that cache operations answer with (0: done).
    void set_cache_operation_status(std::uint32_t status) { cache_operation_status_ = status; }
    // The word the thread status flag command answers with.
    void set_thread_flag(std::uint32_t flag) { thread_flag_ = flag; }

    const std::vector<command>& commands() const noexcept { return commands_; }
    // The commands of one code, in order.
    std::vector<command> commands_of(std::uint32_t code) const;
    void clear_commands() { commands_.clear(); }
    unsigned target_resets() const noexcept { return target_resets_; }
    unsigned hard_resets() const noexcept { return hard_resets_; }

private:
    // One memory resource as elements of a fixed size, moved as bytes in the target's order.
    struct element_file {
        std::uint32_t size = 0;
        std::uint64_t count = 0;
        std::function<void(std::uint64_t index, std::uint8_t* bytes)> get;
        std::function<void(std::uint64_t index, const std::uint8_t* bytes)> set;
    };

    void check_target(int target, std::uint32_t thread) const;
    void check_stopped() const;
    element_file file_of(std::uint8_t type);
    // The tags (one word per line, lines way by way) or data words of one cache of the MIPS32
    // core; an empty file without that cache.
    element_file cache_file(cache_kind kind, bool data);
    void transfer_elements(const element_file& file, std::uint64_t start, std::uint64_t length,
                           std::uint8_t* buffer, bool write);
    void transfer_ram(std::uint64_t address, std::uint64_t length, std::uint8_t* buffer, bool write,
                      bool wide);
    std::uint64_t physical_of(std::uint64_t address, bool wide);
    std::uint64_t read_cp0(unsigned reg, unsigned select);
    void write_cp0(unsigned reg, unsigned select, std::uint64_t value);
    std::vector<std::uint64_t> tlb_read(std::uint64_t index);
    void tlb_write(std::uint64_t index, const std::vector<std::uint64_t>& values);
    void put(std::uint8_t* bytes, std::uint64_t value, std::uint32_t size) const;
    std::uint64_t get(const std::uint8_t* bytes, std::uint32_t size) const;
    void start_run();
    // Joins the run thread and keeps its stop for the next run-state query.
    void finish_run();
    void run_state(std::uint32_t* words);
    void write_boot_trampoline();

    board_sim_options options_;
    std::unique_ptr<unicorn_cpu> unicorn_;
    std::unique_ptr<unicorn_board_cpu> unicorn_board_;
    std::unique_ptr<mips64_board_cpu> mips64_cpu_;
    board_cpu* cpu_ = nullptr;
    std::uint64_t entry_ = 0;

    std::thread runner_;
    std::atomic<bool> run_finished_{false};
    board_outcome run_outcome_;
    // The stop not yet reported: state and detail.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_;
    std::optional<std::array<std::uint32_t, 3>> injected_;
    std::map<std::pair<unsigned, unsigned>, std::uint64_t> presented_cp0_;
    std::uint32_t cache_operation_status_ = 0;
    std::uint32_t thread_flag_ = 0;
    std::vector<command> commands_;
    unsigned target_resets_ = 0;
    unsigned hard_resets_ = 0;
};

} // namespace xq_testing
