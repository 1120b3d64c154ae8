// The probe command dispatcher over real core models in this process, each on a chain model
// behind a model TAP (under the software TAP stack XQ-sim puts over its socket TAP): the board's
// EJTAG cores (a MIPS32 core or a MIPS64 release 6 core) and a Korva debug port. Each input
// starts a fresh probe and core, finds the chain, sets a reset pulse of no time, may stop the
// core, then sends its requests. Every request must end in exactly one reply, an error or a
// success. A request that must leave the core as it was (a read, a list, a status query) and every
// refused request must leave the core's state unchanged:
//   - EJTAG cores: all of the board's RAM, the saved registers s0 to s7 (the EJTAG engines borrow
//     none of them for their own code), the debug mode, DEPC and the count of resets;
//   - the Korva core: windows of its memory (plain, local, code and data units), thread 0's
//     run state, registers and PC, and the count of soft resets;
//   - the DBU cluster (a MIPS64 VP behind the board's DBU TAP): a window of the cluster's
//     memory, the VP's saved registers s0 to s7 (out of debug mode, or with the debug monitor
//     frozen), its debug mode and DEPC (the model counts no resets);
//   - the Quv system (a Jov core behind a Korva port): a window of the Jov's data memory and of
//     its code words, its register banks, run state and PC, and its count of resets.
// A core that was running may be stopped afterwards (see core_state). The probe's waits pass on
// the models' own clock (see model_time), which starts afresh with each input, as do the ids of
// timed events. Two runs of an input show the same effects whatever ran before (with
// PROBE_EFFECT_TRACE set they print the same lines but for the times).
//
// Input: one byte of settings, then requests.
//   bit 0  the EJTAG core: the MIPS32 core (big-endian) or the MIPS64 core
//   bit 1  stop the core before the first request
//   bit 2  the Korva core instead
//   bit 3  the DBU cluster instead (before bit 2)
//   bit 4  the Quv system instead (before bits 2 and 3)
//   bit 5  the DBU cluster's debug memory blank, as at power-up, so that the probe loads its
//          debug monitor as it connects; otherwise the memory holds the probe's monitor
//          already, as a probe that served the cluster before left it, and the probe only checks
//          it (the load is a third of a DBU input's time; the set-up checks once that the two
//          end their connection alike)
// With PROBE_EFFECT_KIND set to mips32, mips64, korva, dbu or quv, every input serves that core
// whatever its settings byte names (a long run of one kind).
// A request: a byte choosing the command among those the probe serves (by index, the firmware
// commands left out), a big-endian 16-bit payload length, then the payload (what is there of
// it). The frame's header is the probe's own: the length, the command, a tag, SoC 0, core 0.

#include "fuzz/fuzz_input.h"
#include "fuzz/probe_host.h"

#include "cores/access/access_clock.h"
#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/korva/korva_core_variants.h"
#include "cores/mips/model/mips_core_factory.h"
#include "cores/quv/quv_core.h"
#include "cores/soc/dbu_transports.h"
#include "cores/soc/dcl_command_lists.h"
#include "cores/soc/ejtag_transports.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/probe_target_handler.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/jtag_chain/quv_system_model.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/mips_core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The smallest RAM a board core takes, so that the hash covers all of it but the block of the
// probe's fast transfer monitor: while the core is stopped the probe may keep the monitor there
// (at its "fast monitor address", 0x80000000, physical 0) and shows the host the words it
// displaced instead; it puts them back before the core runs. The programs leave that setting
// as it is.
constexpr std::uint32_t ram_bytes = xq_testing::board_core::min_ram_bytes;
constexpr std::uint32_t monitor_block_bytes = 0x40;
constexpr std::string_view monitor_setting = "fast monitor address";
constexpr unsigned first_saved = 16;
constexpr unsigned saved_count = 8;
constexpr std::uint8_t ejtag_ir_length = 5;
constexpr unsigned most_requests = 24;
// The Korva core's memory as the check sees it: a window of bytes at the start of its plain
// memory, of its local memory and of its code and data units.
constexpr std::uint32_t korva_window = 0x400;
constexpr std::uint32_t korva_local_memory = 0x08000000u;
constexpr std::uint32_t korva_code_unit = 16;
constexpr std::uint32_t korva_data_unit = 24;
// The DBU cluster's memory as the check sees it: its first 64 KiB (the probe's block transfers
// go through the DMXSEG window, not through this memory).
constexpr std::uint64_t dbu_window = 0x10000;
// The Quv system as the check sees it: words of the Jov's data memory (in the port's words) and
// its first code words.
constexpr std::uint32_t quv_data_memory = 0x00010000u;
constexpr std::uint32_t quv_window = 0x400;
constexpr std::uint32_t quv_code_words = 0x40;
// A cache operation may name every line a 32-bit count reaches, which the core model runs one
// sequence at a time for hours: the program keeps its line count below this bound.
constexpr std::uint16_t cache_operation_id = 51;
constexpr std::size_t cache_count_at = 16;
constexpr std::uint32_t most_cache_lines = 4096;

// The requests that change nothing on the core: connection, identity and settings queries,
// reads of memory, registers, contexts, TLB and channels, status queries and lists.
const std::set<std::uint16_t>& changing_nothing() {
    static const std::set<std::uint16_t> ids = {0,  1,  4,  6,  8,  9,  12, 14, 15, 35, 36, 42, 43,
                                                45, 47, 48, 49, 50, 52, 53, 54, 81, 89, 92, 97, 98};
    return ids;
}

// What the check compares of a core, in parts: its memory (the bytes of the windows the check
// sees, compared whole: a copy costs less than a hash of every byte), a hash of the registers
// that count, whether it is stopped (an EJTAG core's debug mode), its PC while stopped (DEPC on
// an EJTAG core) and its count of resets.
struct core_state {
    std::vector<std::uint8_t> memory;
    std::uint64_t registers = 0;
    bool stopped = false;
    std::uint64_t pc = 0;
    std::uint64_t resets = 0;
    // The registers move while the core runs (they count only while it was stopped).
    bool registers_move = false;
    // The core's register file holds the program's registers (not a debug monitor's working
    // values, with the program's kept elsewhere): only then do they count.
    bool registers_seen = true;

    // A hash of every part, for the trace.
    std::uint64_t hash() const {
        fuzz::fnv_hash all;
        for (const std::uint8_t byte : memory) {
            all.add_byte(byte);
        }
        for (const std::uint64_t value : {registers, std::uint64_t{stopped}, pc, resets}) {
            all.add(value);
        }
        return all.value();
    }

    // The names of the parts that differ from the earlier state's. A core that ran before may be
    // stopped after any request that reached it: the probe halts a running thread for an access
    // and may leave it frozen, to lift the freeze later ("lazy freeze"), so then neither the run
    // state nor the PC counts.
    std::string changes_since(const core_state& before) const {
        const bool ran = !before.stopped;
        const std::pair<const char*, bool> parts[] = {
            {"memory", memory != before.memory},
            {"registers", !(ran && registers_move) && registers_seen && before.registers_seen &&
                              registers != before.registers},
            {"run state", !ran && stopped != before.stopped},
            {"PC", !ran && pc != before.pc},
            {"resets", resets != before.resets}};
        std::string text;
        for (const auto& [name, differs] : parts) {
            if (differs) {
                text += text.empty() ? name : std::string(", ") + name;
            }
        }
        return text;
    }
};

// A board core in this process on a chain of one TAP, and what the requests can reach of it.
class board {
public:
    virtual ~board() = default;
    virtual core_state state() = 0;
    const std::shared_ptr<tap>& session_tap() const { return tap_; }

    // The IR lengths the host's autodetect names (none: the probe measures them).
    virtual std::vector<std::uint8_t> ir_lengths() const = 0;

protected:
    void serve(const std::shared_ptr<xq_testing::device>& device) {
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{device});
        // The software TAP stack that XQ-sim builds over its socket TAP (the Korva transports
        // poll through its slow-port adaptor).
        std::shared_ptr<tap> raw = std::make_shared<xq_testing::model_tap>(chain_);
        auto counting = std::make_shared<counting_tap_adaptor>(std::move(raw));
        auto caching = std::make_shared<ir_caching_tap_adaptor>(std::move(counting));
        auto repeating = std::make_shared<repeatable_scan_adaptor>(std::move(caching));
        tap_ = std::make_shared<zel_slow_tap_adaptor>(std::move(repeating));
    }
    // A MIPS64 core's memory from `from` to `to` and its saved registers. The memory is RAM,
    // copied at once; were any of it not, it is read a doubleword at a time as the core would.
    static void add_mips64(core_state& state, xq_testing::mips64::physical_memory& memory,
                           std::uint64_t from, std::uint64_t to,
                           const xq_testing::mips64::cpu& cpu) {
        state.memory.resize(to - from);
        if (!memory.read(from, state.memory.data(), state.memory.size())) {
            state.memory.clear();
            for (std::uint64_t at = from; at < to; at += 8) {
                std::uint64_t value = 0xBAD0BAD0u;
                memory.load(at, 8, value);
                add_value(state.memory, value);
            }
        }
        fuzz::fnv_hash saved;
        for (unsigned i = 0; i < saved_count; ++i) {
            saved.add(cpu.gpr(first_saved + i));
        }
        state.registers = saved.value();
    }
    // A value's bytes, lowest first, at the end of a memory window.
    template <typename Value>
    static void add_value(std::vector<std::uint8_t>& memory, Value value) {
        for (std::size_t i = 0; i < sizeof value; ++i) {
            memory.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    static void add_unit(core_state& state, xq_testing::debug_unit& unit) {
        state.stopped = unit.in_debug_mode();
        state.pc = unit.depc();
        state.resets = unit.resets();
    }

    std::unique_lock<std::recursive_mutex> lock() const { return chain_->lock(); }

private:
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::shared_ptr<tap> tap_;
};

class ejtag_board : public board {
public:
    std::vector<std::uint8_t> ir_lengths() const override { return {ejtag_ir_length}; }
};

class mips32_board : public ejtag_board {
public:
    mips32_board() {
        xq_testing::mips_core_config config;
        config.ram_bytes = ram_bytes;
        config.free_running = false;
        // Without caches, RAM holds every word the core has (no dirty line waits in a cache).
        config.cache_arrays = false;
        auto device = xq_testing::mips_core::make_tap(config);
        core_ = std::static_pointer_cast<xq_testing::mips_core>(device->target());
        serve(device);
    }
    core_state state() override {
        return core_->with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit& unit) {
            core_state state;
            // All of it is RAM, the host's copy of it read at once.
            state.memory.resize(ram_bytes - monitor_block_bytes);
            fuzz::check(
                cpu.read_physical(monitor_block_bytes, state.memory.data(), state.memory.size()),
                "the board core's RAM could not be read");
            fuzz::fnv_hash saved;
            for (unsigned i = 0; i < saved_count; ++i) {
                saved.add(cpu.gpr(first_saved + i));
            }
            state.registers = saved.value();
            add_unit(state, unit);
            return state;
        });
    }

private:
    std::shared_ptr<xq_testing::mips_core> core_;
};

class mips64_board : public ejtag_board {
public:
    mips64_board() {
        xq_testing::mips64_core_config config;
        config.ram_bytes = ram_bytes;
        config.free_running = false;
        auto device = xq_testing::mips64_core::make_tap(config);
        core_ = std::static_pointer_cast<xq_testing::mips64_core>(device->target());
        serve(device);
    }
    core_state state() override {
        return core_->with_core(
            [](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit& unit) {
                core_state state;
                add_mips64(state, cpu.memory(), monitor_block_bytes, ram_bytes, cpu.core());
                add_unit(state, unit);
                return state;
            });
    }

private:
    std::shared_ptr<xq_testing::mips64_core> core_;
};

// A Korva 2.1 debug port (named by its plug-and-play register) whose thread 0 waits at a
// counting loop. Its core ticks with each scan of the memory port, so a running thread's
// registers move under any request: they count only while the thread was stopped. Memory is
// compared over the words the host reaches most (the program, the local memory's first page, the
// core's code and data units).
class korva_board : public board {
public:
    korva_board()
        : port_(std::make_shared<xq_testing::korva_port_model>(
              xq_testing::parse_korva_port_description(
                  "korva,pnp=4,corestatus=3,mem=0x0:0xA1000001,mem=0x4:0xA300FFFF,"
                  "mem=0x08000000:0x11111111,unit=16:0x0:0xC0DE0001,unit=24:0x0:0xDA7A0001"))) {
        serve(port_);
    }
    std::vector<std::uint8_t> ir_lengths() const override { return {}; }
    core_state state() override {
        const auto held = lock();
        const xq_testing::korva_core_model& core = port_->core();
        const auto& thread = core.thread(0);
        core_state state;
        for (std::uint32_t at = 0; at < korva_window; at += 4) {
            add_value(state.memory, port_->word(at));
            add_value(state.memory, port_->word(korva_local_memory + at));
            add_value(state.memory, core.unit_word(korva_code_unit, at));
            add_value(state.memory, core.unit_word(korva_data_unit, at));
        }
        state.stopped = !thread.running;
        state.registers_move = true;
        if (!thread.running) {
            fuzz::fnv_hash registers;
            for (const auto& unit : thread.registers) {
                for (const std::uint32_t value : unit) {
                    registers.add(value);
                }
            }
            state.registers = registers.value();
            state.pc = core.pc(0);
        }
        state.resets = port_->soft_resets();
        return state;
    }

private:
    std::shared_ptr<xq_testing::korva_port_model> port_;
};

// The board's DBU cluster of one MIPS64 VP, which runs nothing outside debug mode (so its
// registers stay as they are while it runs). In debug mode the VP holds its program's registers
// only while the debug monitor is frozen (throttled locally): a live monitor works in them and
// keeps the program's in its save area, where the probe reads them, until the next freeze puts
// them back. The probe may leave the monitor live between requests (after a run of a VP that
// stays halted, say), so the registers count only while the VP is out of debug mode or frozen.
class dbu_board : public board {
public:
    explicit dbu_board(bool blank) {
        xq_testing::dbu_cluster_config config;
        config.step_budget = 200;
        auto device = xq_testing::dbu_tap::make_tap(config);
        cluster_ = device->cluster();
        if (!blank) {
            // The words the probe's load writes, where it writes them.
            for (std::size_t i = 0; i < dbu_monitor_image::word_count; ++i) {
                cluster_->set_dmxseg_word(
                    static_cast<std::uint32_t>(dbu_monitor_block::header_offset + 4 * i),
                    dbu_monitor_image::words[i]);
            }
        }
        serve(device);
    }
    // The whole of the cluster's debug memory, word by word.
    std::vector<std::uint32_t> debug_memory() {
        const auto held = lock();
        std::vector<std::uint32_t> words;
        for (std::uint32_t at = 0; at < cluster_->dmxseg_bytes(); at += 4) {
            words.push_back(cluster_->dmxseg_word(at));
        }
        return words;
    }
    std::vector<std::uint8_t> ir_lengths() const override { return {xq_testing::dbu_ir_length}; }
    core_state state() override {
        const auto held = lock();
        xq_testing::dbu_core& vp = cluster_->vp(0, 0);
        core_state state;
        add_mips64(state, cluster_->memory(), 0, dbu_window, vp.cpu());
        state.stopped = vp.in_debug_mode();
        state.pc = vp.depc();
        state.registers_seen = !vp.in_debug_mode() || vp.local_throttle() == 0;
        return state;
    }

private:
    std::shared_ptr<xq_testing::dbu_cluster> cluster_;
};

// A Korva port with a Quv system whose Jov waits at code word 4, in a run of increments ending
// in a breakpoint word. The Jov ticks with the port's scans, so a running Jov's registers move
// under any request.
class quv_board : public board {
public:
    quv_board()
        : port_(std::make_shared<xq_testing::korva_port_model>(
              xq_testing::parse_korva_port_description(
                  "korva,pnp=3,corestatus=3,mem=0x10000:0x11111111,mem=0x10004:0x22222222"))) {
        port_->quv_system = std::make_shared<xq_testing::quv_system_model>(3);
        port_->quv_system->set_pc(4);
        for (std::uint32_t n = 4; n < 8; ++n) {
            port_->quv_system->set_code(n, {xq_testing::quv_word::increment, 3, 1});
        }
        const auto& stop = xq_testing::quv_word::breakpoint;
        port_->quv_system->set_code(8, {stop[0], stop[1], stop[2]});
        serve(port_);
    }
    std::vector<std::uint8_t> ir_lengths() const override { return {}; }
    core_state state() override {
        const auto held = lock();
        const xq_testing::quv_system_model& jov = *port_->quv_system;
        core_state state;
        for (std::uint32_t at = 0; at < quv_window; at += 4) {
            add_value(state.memory, port_->word(quv_data_memory + at));
        }
        for (std::uint32_t n = 0; n < quv_code_words; ++n) {
            for (const std::uint32_t value : jov.code(n)) {
                add_value(state.memory, value);
            }
        }
        state.stopped = !jov.running();
        state.registers_move = true;
        if (!jov.running()) {
            fuzz::fnv_hash registers;
            for (const auto* bank : {jov.bank_a, jov.bank_b, jov.bank_c}) {
                for (unsigned i = 0; i < xq_testing::quv_system_model::bank_size; ++i) {
                    registers.add(bank[i]);
                }
            }
            state.registers = registers.value();
            state.pc = jov.pc();
        }
        state.resets = jov.resets();
        return state;
    }

private:
    std::shared_ptr<xq_testing::korva_port_model> port_;
};

// The time of the probe's waits and polls, in place of the host's: the models keep no time of their
// own, so the waits (a reset pulse, a settling time, the gap between two looks) pass at once.
// Each reading moves it on by about what a look through the models costs the host, so that a
// polling loop that runs out of time makes as many looks as it would on the host's clock. It
// starts afresh with each input, so that an input takes the same course in any run.
class model_time : public access_clock {
public:
    std::uint64_t now_us() override { return now_.fetch_add(tick_us) + tick_us; }
    void sleep_us(std::uint64_t microseconds) override { now_.fetch_add(microseconds); }
    void restart() { now_.store(start_us); }

private:
    static constexpr std::uint64_t start_us = 1000000;
    static constexpr std::uint64_t tick_us = 25;
    std::atomic<std::uint64_t> now_{start_us};
};

model_time& session_time() {
    static model_time time;
    return time;
}

// A write of the probe's "reset duration" setting (an unsigned 32-bit value, probe scope) of 0.
constexpr std::uint16_t write_setting_id = 10;
std::vector<std::uint8_t> no_reset_pulse() {
    const std::string name = "reset duration";
    std::vector<std::uint8_t> payload = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    payload.insert(payload.end(), name.begin(), name.end());
    return payload;
}

// The commands the probe serves, the firmware commands left out.
const std::vector<std::uint16_t>& fuzzed_commands() {
    static const std::vector<std::uint16_t> ids = [] {
        std::vector<std::uint16_t> served;
        for (const probe_command::command_info* c = probe_command::commands_begin();
             c != probe_command::commands_end(); ++c) {
            if (probe_command_table().find(c->id) != nullptr &&
                (c->id < fuzz::first_firmware_id || c->id > fuzz::last_firmware_id)) {
                served.push_back(c->id);
            }
        }
        std::sort(served.begin(), served.end());
        served.erase(std::unique(served.begin(), served.end()), served.end());
        return served;
    }();
    return ids;
}

// With PROBE_EFFECT_TRACE set, each request and its outcome are shown (to read a finding): the
// time it took, its error or success, a hash of the reply's bytes and one of the core's state
// after it. Two runs of an input show the same lines but for the times, whatever ran before.
bool trace() {
    static const bool on = std::getenv("PROBE_EFFECT_TRACE") != nullptr;
    return on;
}

class session {
public:
    explicit session(board& b)
        : board_(b), probe_(fuzz::probe_settings(), b.session_tap(), make_session_target,
                            probe_locations::defaults()) {}

    // Sends the request; false when it left the dispatcher (a restart or a simulator fault).
    bool send(std::uint16_t id, const std::vector<std::uint8_t>& payload) {
        const std::size_t total = fuzz::probe_header_size + payload.size();
        std::vector<std::uint8_t> frame(fuzz::probe_header_size, 0);
        frame[0] = static_cast<std::uint8_t>(total >> 8);
        frame[1] = static_cast<std::uint8_t>(total);
        frame[2] = static_cast<std::uint8_t>(id >> 8);
        frame[3] = static_cast<std::uint8_t>(id);
        ++tag_;
        for (int i = 0; i < 4; ++i) {
            frame[4 + i] = static_cast<std::uint8_t>(tag_ >> (24 - 8 * i));
        }
        frame.insert(frame.end(), payload.begin(), payload.end());
        const bool late_error_waiting = protocol_.pending();
        protocol_.load(frame.data(), frame.size());
        try {
            dispatch_probe_command(probe_command_table(), probe_, &probe_.session_tap(), protocol_);
        } catch (const cmd_handler::reset_xq&) {
            return false;
        } catch (const exceptions::gpf&) {
            return false;
        }
        fuzz::check(protocol_.sent() == 1 || (protocol_.sent() == 0 && late_error_waiting),
                    "command " + std::to_string(id) + " ended with " +
                        std::to_string(protocol_.sent()) + " replies");
        return true;
    }
    bool failed() const { return protocol_.failed() || protocol_.pending(); }
    const std::string& error() const { return protocol_.error(); }

    // Sends the request and checks the board's state against what the request may change.
    void fuzz_request(std::uint16_t id, const std::vector<std::uint8_t>& payload) {
        const core_state before = board_.state();
        const auto start = std::chrono::steady_clock::now();
        if (!send(id, payload)) {
            return;
        }
        const bool refused = failed();
        if (trace()) {
            const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            fuzz::fnv_hash reply;
            for (const std::uint8_t byte : protocol_.reply()) {
                reply.add_byte(byte);
            }
            std::fprintf(
                stderr, "command %u, %zu payload bytes, %lld ms: %s, reply %016llx, core %016llx\n",
                id, payload.size(), static_cast<long long>(taken.count()),
                refused ? error().c_str() : "succeeded",
                static_cast<unsigned long long>(reply.value()),
                static_cast<unsigned long long>(board_.state().hash()));
        }
        if (!refused && changing_nothing().count(id) == 0) {
            return;
        }
        const std::string changed = board_.state().changes_since(before);
        fuzz::check(changed.empty(), "command " + std::to_string(id) + " of " +
                                         std::to_string(payload.size()) +
                                         " payload bytes changed the core (" + changed + ")" +
                                         (refused ? " and was refused with " + error() : ""));
    }

private:
    board& board_;
    probe_target_handler probe_;
    fuzz::frame_protocol protocol_;
    std::uint32_t tag_ = 0x7ab1e000u;
};

// The EJTAG cores are the MIPS core models on the EJTAG transports, the DBU cluster is served on
// the DBU transports and the Korva port by the Korva and Quv core models, as in XQ-sim. The probe's
// log would fill the output of every run; with PROBE_EFFECT_LOG set it is shown (to read a
// finding).
void set_up_once() {
    static const bool done = [] {
        access_clock::replace_system(&session_time());
        register_ejtag_transports();
        register_dbu_transports();
        register_mips_core_models();
        korva::register_korva_core_models();
        quv::register_quv_core_model();
        set_log_level(std::getenv("PROBE_EFFECT_LOG") ? server_log_level::debug
                                                      : server_log_level::off);
        return true;
    }();
    (void)done;
}

// The settings byte with its kind bits replaced by those of PROBE_EFFECT_KIND, when set.
std::uint8_t with_chosen_kind(std::uint8_t settings) {
    static const int chosen = [] {
        const char* kind = std::getenv("PROBE_EFFECT_KIND");
        if (kind == nullptr) {
            return -1;
        }
        const std::pair<std::string_view, int> kinds[] = {
            {"mips32", 0}, {"mips64", 1}, {"korva", 4}, {"dbu", 8}, {"quv", 16}};
        for (const auto& [name, bits] : kinds) {
            if (name == kind) {
                return bits;
            }
        }
        std::fprintf(stderr, "PROBE_EFFECT_KIND is not one of mips32, mips64, korva, dbu, quv\n");
        std::abort();
    }();
    constexpr std::uint8_t kind_bits = 1 | 4 | 8 | 16;
    return chosen < 0 ? settings : static_cast<std::uint8_t>((settings & ~kind_bits) | chosen);
}

// Finds the chain, sets a reset pulse of no time and, when asked, stops the core.
void connect(session& host, board& core, bool stop) {
    fuzz::check(host.send(3, core.ir_lengths()) && !host.failed(),
                "the chain was not found: " + host.error());
    // A reset pulses the reset line for no time, as on a simulated board (the core models keep
    // their own wait after the pulse); the seeds were made so.
    fuzz::check(host.send(write_setting_id, no_reset_pulse()) && !host.failed(),
                "the reset duration was not set: " + host.error());
    if (stop) {
        fuzz::check(host.send(33, {}) && !host.failed(), "the core did not stop: " + host.error());
    }
}

// A DBU cluster that holds the probe's monitor already must end its connection, running or
// stopped, as a blank one does once the probe has loaded it: the same debug memory, memory,
// registers, run state and PC.
void check_monitor_kept() {
    for (const bool stop : {false, true}) {
        std::vector<std::uint32_t> debug_memory[2];
        core_state states[2];
        for (const bool blank : {false, true}) {
            session_time().restart();
            dbu_board core(blank);
            session host(core);
            connect(host, core, stop);
            debug_memory[blank] = core.debug_memory();
            states[blank] = core.state();
        }
        const core_state& kept = states[0];
        const core_state& loaded = states[1];
        fuzz::check(debug_memory[0] == debug_memory[1] && kept.memory == loaded.memory &&
                        kept.registers == loaded.registers &&
                        kept.registers_seen == loaded.registers_seen &&
                        kept.stopped == loaded.stopped && kept.pc == loaded.pc,
                    std::string("a DBU cluster that kept the monitor connected") +
                        (stop ? " and stopped" : "") + " unlike one the probe loaded");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    set_up_once();
    const std::uint8_t settings = with_chosen_kind(data[0]);
    ++data;
    --size;
    if ((settings & (16 | 8)) == 8) {
        // Once, with the first input that serves the DBU cluster, before its clock starts.
        static const bool checked = (check_monitor_kept(), true);
        (void)checked;
    }
    session_time().restart();
    fuzz::check(session_time().now_us() == model_time().now_us(),
                "the session's clock did not start afresh");
    // The probe numbers timed events program-wide: each input's count from the first.
    dcl_timing::restart_timed_event_ids();

    std::unique_ptr<board> core;
    if ((settings & 16) != 0) {
        core = std::make_unique<quv_board>();
    } else if ((settings & 8) != 0) {
        core = std::make_unique<dbu_board>((settings & 32) != 0);
    } else if ((settings & 4) != 0) {
        core = std::make_unique<korva_board>();
    } else if ((settings & 1) == 0) {
        core = std::make_unique<mips32_board>();
    } else {
        core = std::make_unique<mips64_board>();
    }
    session host(*core);
    connect(host, *core, (settings & 2) != 0);

    const std::vector<std::uint16_t>& ids = fuzzed_commands();
    static const bool listed = [&ids] {
        if (trace()) {
            std::string list;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                list += " " + std::to_string(i) + ":" + std::to_string(ids[i]);
            }
            std::fprintf(stderr, "commands by index:%s\n", list.c_str());
        }
        return true;
    }();
    (void)listed;
    std::size_t at = 0;
    for (unsigned n = 0; n < most_requests && size - at >= 3; ++n) {
        const std::uint16_t id = ids[data[at] % ids.size()];
        const std::size_t wanted = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        const std::size_t length = std::min(
            {wanted, size - at, std::size_t{fuzz::probe_buffer_bytes} - fuzz::probe_header_size});
        std::vector<std::uint8_t> payload(data + at, data + at + length);
        at += length;
        if (id == cache_operation_id && payload.size() >= cache_count_at + 4) {
            std::uint32_t count = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                count = count << 8 | payload[cache_count_at + i];
            }
            count %= most_cache_lines;
            for (std::size_t i = 0; i < 4; ++i) {
                payload[cache_count_at + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
            }
        }
        if (id == write_setting_id &&
            std::search(payload.begin(), payload.end(), monitor_setting.begin(),
                        monitor_setting.end()) != payload.end()) {
            continue;
        }
        host.fuzz_request(id, payload);
    }
    return 0;
}
