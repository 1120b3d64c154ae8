#pragma once

// A simulated processor for tests of what runs on simulator targets: threads with register
// files and a run/stop state, one byte-addressed memory with mapped windows, and a channel store
// of byte queues. The answers that only a real simulator works out (why a thread stopped, what
// a breakpoint does, the halt code) are set by the test, and every such question is counted.

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/map.h"
#include "cores/framework/simulator_processor.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "probe_server/serve_loop.h"
#include "probe_server/target_settings.h"
#include "targets/register_table.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// Registers by index with their names.
class named_register_table : public registers::simple_table {
public:
    void add(std::uint32_t index, const std::string& name, std::uint32_t size = 4);

    bool contains(std::uint32_t index) const override;
    const registers::descriptor& lookup(std::uint32_t index) const override;
    std::string name(std::uint32_t index) const override;
    std::string dump() const override;

private:
    std::map<std::uint32_t, std::pair<registers::descriptor, std::string>> registers_;
};

// Memory of one address space per memory type; bytes never written read as fill. Accesses
// outside the mapped windows of their type fail with exceptions::memory_not_mapped.
class stand_in_memory : public memory::accessor {
public:
    static constexpr std::uint8_t fill = 0;

    void map_window(std::uint8_t type, std::uint32_t start, std::uint32_t end);
    void place(std::uint8_t type, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> bytes(std::uint8_t type, std::uint32_t address,
                                    std::size_t count) const;
    // "read 0x1000+2 type 0" per request served.
    const std::vector<std::string>& traffic() const { return traffic_; }

    void read(memory::request& r) override;
    void write(const memory::request& r) override;
    bool is_mapped(std::uint8_t type, const zel::address_range& range) override;
    std::string describe_map() override { return std::string(); }
    std::uint32_t read_alignment(std::uint8_t) override { return 1; }
    std::uint32_t write_alignment(std::uint8_t) override { return 1; }
    void set_logger(zel::logger*) override {}

private:
    // The 64-bit length of the request's range; refuses what is not mapped.
    std::uint64_t check(const memory::request& r);

    std::map<std::uint8_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> windows_;
    std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> bytes_;
    std::vector<std::string> traffic_;
};

// A byte queue of fixed capacity; a write that does not fit is dropped whole, a read takes
// what there is.
class stand_in_channel : public simulator::channel {
public:
    explicit stand_in_channel(std::uint32_t capacity) : capacity_(capacity) {}

    void write(std::uint64_t data, std::uint32_t width) override;
    void read(std::uint64_t& data, std::uint32_t width) override;
    std::uint32_t free_space() override;
    std::uint32_t data_available() override;

    std::deque<std::uint8_t> bytes;

private:
    std::uint32_t capacity_;
};

class stand_in_channel_store : public simulator::channel_store {
public:
    static constexpr std::uint32_t capacity = 64;

    std::shared_ptr<simulator::channel> target_channel(std::uint32_t number) override;
    std::shared_ptr<simulator::channel> host_channel(std::uint32_t number) override;

    // The same queues, for the test to fill and drain.
    std::shared_ptr<stand_in_channel> target(std::uint32_t number);
    std::shared_ptr<stand_in_channel> host(std::uint32_t number);

private:
    std::map<std::uint32_t, std::shared_ptr<stand_in_channel>> target_;
    std::map<std::uint32_t, std::shared_ptr<stand_in_channel>> host_;
};

// The session utilities of the stand-in processor: default settings, the processor's memory, a
// memory map to register with, a canceller that counts its checks and a log that keeps every
// text.
class stand_in_utilities : public simulator::virtual_vrell_utilities {
public:
    explicit stand_in_utilities(memory::accessor& memory)
        : settings_(std::string(), "false", "false"), memory_(memory) {}

    const config::target_settings& target_settings() override { return settings_; }
    memory::accessor& memory() override { return memory_; }
    memory::registrar& memory_registrar() override { return map; }
    ::canceller& canceller() override { return canceller_; }
    void clear() override { texts.clear(); }

    unsigned canceller_checks() const noexcept { return canceller_.checks; }

    memory::map map;
    std::vector<std::string> texts;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        texts.push_back(text);
    }

private:
    class counting_canceller : public ::canceller {
    public:
        void check(std::uint64_t) override { ++checks; }
        unsigned checks = 0;
    };

    config::target_settings_impl settings_;
    memory::accessor& memory_;
    counting_canceller canceller_;
};

class stand_in_processor : public simulator::processor {
public:
    static constexpr std::uint32_t pc_index = 37;

    // Threads start stopped, with registers pc (pc_index) and r1 to r7 (indices 1 to 7) of
    // value 0. Thread numbers not below thread_count fail with code 3.
    explicit stand_in_processor(std::uint32_t thread_count);

    struct thread_state {
        bool stopped = true;
        std::map<std::uint32_t, integer_variant> registers;
        // The answers of stop_reason; halt_code answers halt_code_base + kind.
        std::uint32_t stop_kind = simulator::stop_kind::by_probe;
        std::uint16_t halt_code_base = 0x100;
        // handle_break answers these in turn, then report_stop (3).
        std::deque<std::uint32_t> break_results;
        // A pc_moved answer moves the program counter to this value.
        std::uint32_t moved_pc = 0;
        unsigned resumes = 0;
        unsigned steps = 0;
        unsigned halts = 0;
        unsigned stop_reason_calls = 0;
        unsigned break_calls = 0;
        unsigned acknowledged = 0;
    };

    bool is_held = false;
    bool big_endian = false;
    // What needs_halt_mask answers.
    std::uint32_t halt_mask = 15;
    std::vector<thread_state> threads;
    stand_in_memory memory_space;
    stand_in_utilities utilities_space{memory_space};
    named_register_table table;

    thread_state& thread(std::uint32_t number);

    integer_variant read_register(std::uint32_t thread, std::uint32_t register_index) override;
    void write_register(std::uint32_t thread, std::uint32_t register_index,
                        const integer_variant& value) override;
    const registers::simple_table& register_table(std::uint32_t thread) override;
    void resume(std::uint32_t thread, bool single_step) override;
    void halt(std::uint32_t thread) override;
    simulator::virtual_vrell_utilities& utilities() override { return utilities_space; }
    memory::accessor& memory() override { return memory_space; }
    std::uint32_t needs_halt_mask() override { return halt_mask; }
    bool held() override { return is_held; }
    bool is_stopped(std::uint32_t thread) override;
    void acknowledge_event(std::uint32_t thread, thread_status_record& entry) override;
    bool is_big_endian() override { return big_endian; }
    std::uint32_t pc_register_index() override { return pc_index; }
    std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                              std::uint32_t option) override;
    std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                               const integer_variant& pc) override;
    std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                            const integer_variant& pc) override;
};

} // namespace test_support
