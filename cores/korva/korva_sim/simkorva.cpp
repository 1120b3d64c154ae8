/*
 * Drives the threads of a Korva core in a simulator: reaches their registers, starts and stops
 * them, classifies stops and serves the program's host calls. Register traffic meets in
 * access_register, which tries an installed trap context first, then a mapped address, then the
 * TXUXX path. handle_break reports a stop, serves a call and resumes, or shows the program behind
 * a Ruv trap; resume puts such a context back before the thread runs. Cached words, run flags and
 * trap contexts are guarded by the state lock, which nested calls take again, so it has to be
 * re-entrant.
 */
#include "cores/korva/korva_sim/simkorva.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/cache_policy.h"
#include "cores/framework/memory/map.h"
#include "cores/framework/memory/mapping_accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/korva/korva_sim/korva_cache_model.h"
#include "cores/korva/korva_sim/korva_callstack.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "cores/korva/korva_sim/ruv_indirection.h"
#include "cores/korva/korva_sim/statistical_profiler.h"
#include "cores/korva/korva_sim/trace_profiler.h"
#include "cores/korva/korva_sim/vantle_translator.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "targets/korva_register_table.h"
#include "targets/register_context.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstring>
#include <vector>

namespace korva_sim {

namespace {

using position = targets::korva_constants::position;

// Tested in the version register word to choose between the two sets of constants for the same
// core identity.
constexpr std::uint32_t alternative_set_bit = 1u << 11;

constexpr char breakpoint_format[] = "Breakpoint hit, address=%s, instruction=%08x\n";
constexpr char txuxx_format[] = "%s is being %s through TXUXX on thread %d";
constexpr char txuxx_write_lost_format[] =
    "Writing %s on thread %d through TXUXX failed: the data was not taken";
constexpr char step_failed_format[] =
    "Single step did not change PC or LSM_STEP did not drop to zero (PC = 0x%08x)";
constexpr char acknowledge_format[] =
    "acknowledge_stop() more than one bit set - thread:%d HWSTATKORVA:0x%08x";
constexpr char cache_flush_format[] = "cache flush time taken = %0.5f\n";
constexpr char expected_reset_format[] = "Expected %s reset";
constexpr char direct_access_format[] = "Enabled direct register access for %s on thread %s";
constexpr char default_memory_name[] = "default";
constexpr char global_thread_name[] = "global thread";

// The top byte 0xAF alone marks a SWITCH; the code compares words shifted right by 24, so the
// lower 24 bits here play no part.
constexpr std::uint32_t switch_family_low = 0xAF000000u;
// The SWITCH words of the program's host calls.
constexpr std::uint32_t ruv_log_call_word = 0xAFC10020u;
constexpr std::uint32_t bios_call_word = 0xAFC30208u;
constexpr std::uint32_t ruv_trap_word = 0xAFC20208u;
// create_profiler gives no profiler for a longer period, except for trace_period, which is a
// marker that asks for tracing and not a length.
constexpr std::uint32_t longest_sample_period = 1000;
constexpr std::uint32_t trace_period = 0xFFFFFFFFu;
constexpr std::uint32_t report_stop = 3;
// The thread status bit of a thread that shows the program a Ruv trap interrupted.
constexpr std::uint16_t indirected_status = 0x400;
constexpr char ruv_taken_format[] =
    "(THR %d): Ruv Unhandled: Indirecting enabled - trigger=0x%08x->0x%08x sig=%08x inst=%08x";
constexpr char ruv_not_taken_format[] = "(THR %d): Ruv Unhandled: Indirecting NOT enabled - "
                                        "trigger=0x%08x->0x%08x sig=%08x inst=%08x";
constexpr char ruv_extension_format[] =
    "(THR %d): Unsupported Ruv extended context detected : SaveMask = 0x%08x";
// How often resume looks at a single step and starts it again before it logs an error.
constexpr std::uint32_t step_retries = 8;
constexpr std::uint32_t reset_stop_tries = 2000;

// One register unit that a simulator may serve as a memory type of its own.
struct direct_unit {
    const char* name;
    // Per-thread units: 0x80 | thread << 4 | number; shared units: 0xC0 | number; the control
    // unit (number 0xE0): 0xE0 | thread.
    std::uint32_t number;
    bool shared;
    // The order matters: entry k is reached at byte address 4 * k of the unit's memory type. In
    // TR, register 38 stands before 37, so 38 is at address 20 and 37 at 24.
    std::vector<std::uint32_t> indexes;
    // Flags of each register; a single entry applies to all; none keeps the table's.
    std::vector<std::uint32_t> flags;
};

// Both ends are included: run(80, 95) gives 16 indexes. A first above last gives an empty list.
std::vector<std::uint32_t> run(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = first; i <= last; ++i) {
        v.push_back(i);
    }
    return v;
}

// Keeps the order of the parts and does not remove duplicates, so the caller's order becomes the
// address order of a unit or the register order of a context.
std::vector<std::uint32_t> joined(std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> v;
    for (const auto& part : parts) {
        v.insert(v.end(), part.begin(), part.end());
    }
    return v;
}

// split_flags(16, 8, 7, 15) gives registers 80 to 87 of D0 the flags 7 and registers 88 to 95 the
// flags 15. first_part must not exceed count, as the writes below are not bounds-checked.
std::vector<std::uint32_t> split_flags(std::size_t count, std::size_t first_part,
                                       std::uint32_t first, std::uint32_t rest) {
    std::vector<std::uint32_t> v(count, rest);
    for (std::size_t i = 0; i < first_part; ++i) {
        v[i] = first;
    }
    return v;
}

constexpr std::uint32_t control_unit_number = 0xE0;

// In the order they are registered.
const std::vector<direct_unit>& direct_units() {
    // Built on the first call and shared by later ones; the reference stays valid until the
    // program ends.
    static const std::vector<direct_unit> units = {
        {"D0", 1, false, run(80, 95), split_flags(16, 8, 7, 15)},
        {"D1", 2, false, run(112, 127), split_flags(16, 8, 7, 15)},
        {"A0", 3, false, run(48, 55), split_flags(8, 5, 7, 15)},
        {"A1", 4, false, run(64, 71), split_flags(8, 5, 7, 15)},
        {"DSP0",
         9,
         false,
         joined({run(216, 219), run(224, 227), run(232, 235), run(240, 243)}),
         {15}},
        {"DSP1",
         10,
         false,
         joined({run(220, 223), run(228, 231), run(236, 239), run(244, 247)}),
         {15}},
        {"PC", 5, false, run(40, 41), {7}},
        {"CT", control_unit_number, false, run(0, 31), {}},
        {"TR", 7, false, {32, 33, 34, 35, 36, 38, 37, 39}, {13, 15, 13, 15, 13, 13, 13, 13}},
        {"T", 15, false, run(144, 159), {15}},
        {"AC0", 13, false, {160, 161}, {15}},
        {"AC1", 14, false, {176, 177}, {15}},
        {"AC0", 0xD, true, run(162, 167), {15}},
        {"AC1", 0xE, true, run(178, 183), {15}},
        {"D0", 1, true, run(96, 111), {15}},
        {"D1", 2, true, run(128, 143), {15}},
        {"A0", 3, true, run(56, 63), {15}},
        {"A1", 4, true, run(72, 79), {15}},
    };
    return units;
}

// For thread 2, the per-thread D0 is 0x80 | 0x20 | 1 = 0xA1 and the control unit is 0xE2; the
// shared D0 is 0xC1 for every thread. Threads have to stay below 4: thread 4 would turn 0x80 into
// 0xC0 and run into the shared units.
std::uint8_t unit_memory_type(const direct_unit& unit, std::uint32_t thread) {
    if (unit.number == control_unit_number) {
        return static_cast<std::uint8_t>(control_unit_number | thread);
    }
    if (unit.shared) {
        return static_cast<std::uint8_t>(0xC0 | unit.number);
    }
    return static_cast<std::uint8_t>(0x80 | thread << 4 | unit.number);
}

zel::address_range whole_space() {
    zel::address_range range;
    range.kind = TargetAddress::kind_32;
    range.flag = 1;
    return range;
}

// Runs while the constructor is still initialising members, so it works on the view passed in and
// not on the object. The version register's address comes from a free function, as the constants
// that hold the other addresses are not chosen yet.
const targets::korva_constants& constants_of(simulator::target_view& view) {
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(targets::korva_version_register_address(), 4), bytes,
                      plain_memory);
    view.read(r);
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    const auto& identity = view.description().identity;
    return targets::select_korva_constants(identity[0], identity[1],
                                           (word & alternative_set_bit) != 0);
}

bool is_memory_mapped(const registers::descriptor& d) {
    return (d.attr & registers::attribute::m) != 0;
}

} // namespace

simkorva::simkorva(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : processor_base(utilities), view_(view), constants_(constants_of(view)) {
    // Each slot up to max_threads gets a table, whatever thread_count says, so table needs no more
    // than a bounds check.
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        tables_[t] = targets::korva::register_table(constants_, t);
    }
}

simkorva::~simkorva() = default;

// Goes straight to the simulator's view. read_mapped_word is the counterpart that goes through the
// registered memory map.
std::uint32_t simkorva::read_word(std::uint32_t thread, std::uint32_t address, std::uint8_t type) {
    std::uint8_t bytes[4] = {};
    memory::request r(thread, zel::make_range32(address, sizeof bytes), bytes, type);
    // Asks for one access of four bytes, as registers are read through here as well as memory.
    r.width = sizeof bytes;
    view_.read(r);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Writes to the view directly and so passes by the write listener that register_memory puts on the
// default memory: register writes are not noted for the cache policy.
void simkorva::write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                          std::uint8_t type) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    memory::request r(thread, zel::make_range32(address, sizeof bytes), bytes, type);
    r.width = sizeof bytes;
    view_.write(r);
}

// Throws for a thread out of range. access_register relies on this check, since it looks up the
// descriptor before anything else.
registers::table& simkorva::table(std::uint32_t thread) {
    if (thread >= max_threads) {
        throw registers::invalid_register_index(thread);
    }
    return *tables_[thread];
}

const registers::simple_table& simkorva::register_table(std::uint32_t thread) {
    return table(thread);
}

memory::accessor& simkorva::memory() {
    return utilities().memory();
}

integer_variant simkorva::read_register(std::uint32_t thread, std::uint32_t index) {
    auto guard = lock_state();
    return integer_variant(access_register(thread, index, 0, true));
}

void simkorva::write_register(std::uint32_t thread, std::uint32_t index,
                              const integer_variant& value) {
    auto guard = lock_state();
    // The core's registers are 32 bits wide here: a value of 0x100000005 is written as 5.
    access_register(thread, index, static_cast<std::uint32_t>(value.to_uint64()), false);
}

// Takes no lock itself; callers such as read_register and resume hold the state lock. A read
// returns the value, while the result of a write has no meaning and is ignored by the callers.
std::uint32_t simkorva::access_register(std::uint32_t thread, std::uint32_t index,
                                        std::uint32_t value, bool read) {
    const registers::descriptor d = table(thread).lookup(index);
    // Comes before any path to the core. For a status write the context returns false but has
    // replaced value with the merged word, and that word is what the code below writes.
    if (thread < max_threads && indirections_[thread] &&
        indirections_[thread]->access(index, value, read)) {
        return value;
    }
    if (!read && value != 0 && (index == reg::txtactcyc || index == reg::txidlecyc)) {
        // The cycle counters only take a reset to zero.
        return 0;
    }
    // For a mapped register the descriptor's unit is the memory type and its address lies within
    // that type; add_direct_register_access rewrites both.
    if (is_memory_mapped(d)) {
        const auto address = static_cast<std::uint32_t>(d.address.value);
        const auto type = static_cast<std::uint8_t>(d.unit);
        if (read) {
            return read_word(thread, address, type);
        }
        write_word(thread, address, value, type);
        return 0;
    }
    return access_by_txuxx(thread, d, value, read);
}

// Reaches a register that has no address of its own: through the simulator's register calls if
// they are in use, otherwise by a request to the TXUXX port, which is then polled until its ready
// bit is set.
std::uint32_t simkorva::access_by_txuxx(std::uint32_t thread, const registers::descriptor& d,
                                        std::uint32_t value, bool read) {
    std::set<std::uint32_t>& logged = read ? logged_reads_[thread] : logged_writes_[thread];
    // insert tells whether the index is new, so each register is logged once per thread and
    // direction, not on each access.
    if (logged.insert(d.idx).second) {
        utilities().info(zel::format_text(txuxx_format, table(thread).name(d.idx).c_str(),
                                          read ? "read" : "written", static_cast<int>(thread)));
    }
    // On this kind of target nothing is sent: reads give a fixed value and writes are dropped.
    if (view_.description().kind == kind_without_txuxx) {
        return read ? no_txuxx_value : 0;
    }
    // Held from here to the end, since data word, request and polling form one exchange; another
    // request in between would replace the words it uses.
    auto link = view_.lock_link();
    if (view_.use_read_write_registers() && !view_.bypass_read_write_registers()) {
        // The simulator names registers by their Korva index; the unit-relative number the
        // table keeps is not unique across units.
        const std::vector<std::uint32_t> indexes{d.idx};
        std::vector<std::uint64_t> values{value};
        if (read) {
            view_.read_registers(thread, indexes, values);
            return values.empty() ? 0 : static_cast<std::uint32_t>(values[0]);
        }
        view_.write_registers(thread, indexes, values);
        return 0;
    }
    const auto& v = constants_.values;
    const std::uint32_t request = targets::korva::encode_specifier(
        constants_, thread, d.unit, static_cast<std::uint32_t>(d.address.value), read);
    if (!read) {
        // The data has to be in place before the request word, because the request is what starts
        // the transfer.
        write_word(thread, v[position::TXUXXRXDT], value, plain_memory);
    }
    write_word(thread, v[position::TXUXXRXRQ], request, plain_memory);
    for (int poll = 0; poll < txuxx_polls; ++poll) {
        if ((read_word(thread, v[position::TXUXXRXRQ], plain_memory) &
             v[position::TXUXXRXRQ_DREADY_BIT]) != 0) {
            return read ? read_word(thread, v[position::TXUXXRXDT], plain_memory) : 0;
        }
    }
    if (read) {
        // A read that never becomes ready returns a marker value and does not throw, unlike a
        // write.
        return txuxx_timeout_value;
    }
    // A write the port never took must not pass for a done one.
    exceptions::raise_category_error(exceptions::code::command_fatal,
                                     zel::format_text(txuxx_write_lost_format,
                                                      table(thread).name(d.idx).c_str(),
                                                      static_cast<int>(thread)));
}

std::uint32_t simkorva::hwstat_read() {
    hwstat_ = read_word(0, constants_.values[position::HWSTATKORVA], plain_memory);
    hwstat_time_ = std::clock();
    // A time of 0 means that nothing is cached, so a clock that really reads 0 is stored as 1.
    if (hwstat_time_ == 0) {
        hwstat_time_ = 1;
    }
    return hwstat_;
}

std::uint32_t simkorva::hwstat_cached() {
    const std::clock_t now = std::clock();
    // The word is reused while it is at most one clock tick old: read at 500, it serves 501 and is
    // read again at 502. A clock that went backwards also forces a read.
    if (hwstat_time_ == 0 || now < hwstat_time_ || now - hwstat_time_ > 1) {
        return hwstat_read();
    }
    return hwstat_;
}

void simkorva::hwstat_write(std::uint32_t value) {
    write_word(0, constants_.values[position::HWSTATKORVA], value, plain_memory);
    // The register may not read back as written, so the cached word is dropped and not updated.
    hwstat_invalidate();
}

bool simkorva::is_stopped(std::uint32_t thread) {
    auto guard = lock_state();
    // For a thread started by resume, the low two bits of its four-bit field decide: 0x100 means
    // that thread 2 has stopped. Otherwise bit 0 of the enable register decides. A thread out of
    // range skips the array access and makes access_register throw.
    if (thread < max_threads && running_[thread] && has_hwstat()) {
        return ((hwstat_cached() >> (4 * thread)) & 3) != 0;
    }
    return (access_register(thread, reg::txenable, 0, true) & 1) == 0;
}

// Each thread is asked under its own lock, so the answers are taken one after another and not as
// one snapshot.
bool simkorva::all_stopped() {
    for (std::uint32_t t = 0; t < thread_count(); ++t) {
        if (!is_stopped(t)) {
            return false;
        }
    }
    return true;
}

// The tests run from the most specific to the least, and the first match wins. Status bits 18 and
// 19 both set give 5 even during a step; a misaligned PC gives 8 before is_switch reads code at
// that address.
std::uint32_t simkorva::stop_reason(std::uint32_t thread, const integer_variant& pc,
                                    std::uint32_t) {
    auto guard = lock_state();
    if ((access_register(thread, reg::txenable, 0, true) & 4) != 0) {
        return 0;
    }
    const std::uint32_t s = access_register(thread, reg::txstatus, 0, true);
    if ((s & 0xC0000) == 0xC0000) {
        return 5;
    }
    // An argument of width 0 means that the caller has no PC at hand.
    const std::uint32_t at = pc.width() != 0 ? static_cast<std::uint32_t>(pc.to_uint64())
                                             : access_register(thread, reg::pc, 0, true);
    if ((at & 3) != 0) {
        return 8;
    }
    // A step that ends on a SWITCH, or with status bits 20 and 21 both set, is not reported as a
    // plain step but classified by the status bits below.
    if (stepping_[thread] && !is_switch(thread, at) && (s & 0x300000) != 0x300000) {
        return 6;
    }
    if ((s & 0xC0000) == 0) {
        return running_[thread] ? 2 : 7;
    }
    // Here bits 18 and 19 are neither both set nor both clear: a status of 0x340000 gives 3, while
    // 0x80000 gives 8.
    return (s & 0x300000) == 0x300000 && (s & 0xC0000) == 0x40000 ? 3 : 8;
}

// Looks at the instruction under a breakpoint of kind 1 or 2 and decides whether the host hears of
// the stop. A host call that is served lets the thread run on unseen; one that is refused is
// reported like any other breakpoint.
std::uint32_t simkorva::handle_break(std::uint32_t thread, std::uint32_t kind,
                                     const integer_variant& pc) {
    constexpr std::uint32_t report = 3;
    if (kind != 1 && kind != 2) {
        return report;
    }
    const auto at = static_cast<std::uint32_t>(pc.to_uint64());
    const std::uint32_t word = read_code_word(thread, at);
    utilities().info(
        zel::format_text(breakpoint_format, zel::format_text("0x%08x", at).c_str(), word));
    // With the setting off, the trap word matches no host call either and ends as a reported stop.
    if (word == ruv_trap_word && utilities().target_settings().korva_unwind_ruv()) {
        return handle_ruv_trap(thread, word);
    }
    if (word != ruv_log_call_word && word != bios_call_word) {
        return report;
    }
    korva_callstack stack(
        utilities().memory(), thread,
        static_cast<std::uint32_t>(read_register(thread, reg::stack_pointer).to_uint64()));
    const bool served = word == ruv_log_call_word ? utilities().ruv_log_call(thread, stack)
                                                  : utilities().bios_call(thread, stack);
    if (!served) {
        return report;
    }
    // The PC still points at the SWITCH. Without the move, from 0x1000 to 0x1004 for example, the
    // thread would hit the same call again.
    write_register(thread, reg::pc, integer_variant(at + instruction_length(thread)));
    resume(thread, false);
    return simulator::break_result::runs_on;
}

// Packs status bits 16 to 22 into bits 0 to 6 and the thread's stop field into bits 12 to 15. For
// thread 1, a status of 0x40000 and a stop word of 0x20 give 0x2004, or 0x2404 while a trap
// context is shown.
std::uint16_t simkorva::halt_code(std::uint32_t thread, std::uint32_t, const integer_variant&) {
    auto guard = lock_state();
    std::uint32_t status = (access_register(thread, reg::txstatus, 0, true) >> 16) & 0x7F;
    status |= ((hwstat_cached() >> (4 * thread)) & 0xF) << 12;
    if (ruv_indirected(thread)) {
        status |= indirected_status;
    }
    return static_cast<std::uint16_t>(status);
}

std::uint32_t simkorva::read_privext(std::uint32_t thread) {
    return access_register(thread, reg::txprivext, 0, true);
}

void simkorva::write_privext(std::uint32_t thread, std::uint32_t value) {
    access_register(thread, reg::txprivext, value, false);
}

// Reads through the registered memory map, so the memory type selects among the registered views.
std::uint32_t simkorva::read_mapped_word(std::uint32_t thread, std::uint32_t address,
                                         std::uint8_t type) {
    std::uint8_t bytes[4] = {};
    memory::request r(thread, zel::make_range32(address, sizeof bytes), bytes, type);
    r.width = sizeof bytes;
    utilities().memory().read(r);
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint32_t simkorva::read_code_word(std::uint32_t thread, std::uint32_t address) {
    auto guard = lock_state();
    // One word is kept, for one thread and address, because a single stop asks for the same
    // instruction several times. resume sets the thread to -1, which no 32-bit thread number
    // equals once both are compared as 64-bit values.
    if (code_word_thread_ == static_cast<std::int64_t>(thread) && code_word_address_ == address) {
        return code_word_;
    }
    const std::uint32_t word = read_mapped_word(thread, address, code_view);
    code_word_thread_ = thread;
    code_word_address_ = address;
    code_word_ = word;
    return word;
}

simkorva::vantle_switch_at simkorva::read_vantle_switch(std::uint32_t thread,
                                                        std::uint32_t address) {
    std::uint8_t bytes[8] = {};
    memory::request r(thread, zel::make_range32(address, sizeof bytes), bytes, code_view);
    utilities().memory().read(r);
    const auto first = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    const auto second = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8);
    const vantle_switch s = decode_vantle_switch(first, second);
    return {s.recognised, s.word, s.length};
}

bool simkorva::is_switch(std::uint32_t thread, std::uint32_t address) {
    return (read_code_word(thread, address) >> 24) == (switch_family_low >> 24);
}

// Used to step over a SWITCH, both after a served host call and when a trap context is released.
std::uint32_t simkorva::instruction_length(std::uint32_t) {
    return 4;
}

// No configuration word is available here: the caller gets false and a zeroed word.
bool simkorva::mmu_config(std::uint32_t, std::uint32_t& word) {
    word = 0;
    return false;
}

void simkorva::acknowledge_stop(std::uint32_t thread) {
    // Reads the register afresh, as a cached word could miss a stop bit raised since.
    const std::uint32_t f = (hwstat_read() >> (4 * thread)) & 7;
    if (f == 0) {
        return;
    }
    if (f != 1 && f != 2 && f != 4) {
        utilities().warning(zel::format_text(acknowledge_format, static_cast<int>(thread), f));
    }
    // Writes back just the bits found, at the thread's place: for thread 1, a word of 0x25 leads
    // to a write of 0x20. More than one bit gives a warning, but all of them are written.
    hwstat_write(f << (4 * thread));
}

// Starts a thread, for one instruction if single_step is set. Everything the thread depends on is
// put in place before the write to the enable register, because the thread may run from that
// moment.
void simkorva::resume(std::uint32_t thread, bool single_step) {
    auto guard = lock_state();
    // First of all, because it writes the interrupted context back and moves the live PC past the
    // trap's SWITCH; the PC read below has to be the one the thread really starts from.
    release_ruv_indirection(thread);
    code_word_thread_ = -1;
    hwstat_invalidate();
    // at throws for a thread out of range, which also covers the unchecked stepping_ access that
    // follows.
    running_.at(thread) = true;
    stepping_[thread] = single_step;
    std::uint32_t privext = read_privext(thread);
    // Bit 2 requests the step: 0x10 becomes 0x14 for a step, and the bit is cleared again for a
    // normal run.
    privext = single_step ? privext | 4u : privext & ~4u;
    const std::uint32_t pc0 = access_register(thread, reg::pc, 0, true);
    const auto started = std::chrono::steady_clock::now();
    prepare_run(thread);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
    utilities().info(zel::format_text(cache_flush_format, taken.count()));
    write_privext(thread, privext);
    acknowledge_stop(thread);
    access_register(thread, reg::txenable, 1, false);
    if (!single_step) {
        return;
    }
    for (std::uint32_t attempt = 0; attempt < step_retries; ++attempt) {
        const std::uint32_t status = access_register(thread, reg::txstatus, 0, true);
        // Either sign is enough. An instruction that jumps to itself leaves the PC unchanged, so
        // then the cleared status bits have to show that the step was done.
        if ((status & 0x700) == 0 || access_register(thread, reg::pc, 0, true) != pc0) {
            return;
        }
        acknowledge_stop(thread);
        write_privext(thread, privext);
        access_register(thread, reg::txenable, 1, false);
    }
    // The failure is logged and not thrown; the caller goes on as after any other step.
    utilities().error(zel::format_text(step_failed_format, pc0));
}

// Clears the enable register and returns without waiting. The cached stop word is dropped first,
// so the next is_stopped does not answer from before the halt.
void simkorva::halt(std::uint32_t thread) {
    auto guard = lock_state();
    hwstat_invalidate();
    access_register(thread, reg::txenable, 0, true);
    access_register(thread, reg::txenable, 0, false);
}

void simkorva::wait_for_stop(std::uint32_t thread, std::uint32_t retries) {
    try {
        {
            auto guard = lock_state();
            hwstat_invalidate();
        }
        // Called without the lock taken above, so that other callers can reach the core between
        // the polls.
        processor_base::wait_for_stop(thread, retries);
    } catch (const exceptions::base_exception&) {
        auto guard = lock_state();
        // The base class gave up, yet the thread may be disabled without a stop bit. That counts
        // as stopped; in the other cases the original exception goes on unchanged.
        if (has_hwstat() && (access_register(thread, reg::txenable, 0, true) & 1) == 0) {
            // A disabled thread is stopped whatever its stop bits say; mark it so.
            hwstat_write(1u << (4 * thread));
            return;
        }
        throw;
    }
}

// A soft reset ends once the target is reset and the trap contexts are dropped. A hard one also
// resets through the view, clears the run flags and waits for each thread; a thread that does not
// stop makes it throw.
void simkorva::reset(bool soft) {
    utilities().info(zel::format_text(expected_reset_format, soft ? "soft" : "hard"));
    view_.reset_target();
    {
        // The program that was interrupted is gone: nothing goes back to memory.
        auto guard = lock_state();
        for (auto& indirection : indirections_) {
            indirection.reset();
        }
    }
    if (soft) {
        return;
    }
    view_.hard_reset();
    {
        auto guard = lock_state();
        // With the flag cleared, is_stopped judges the thread by its enable register and no longer
        // by the stop word.
        running_.fill(false);
    }
    for (std::uint32_t t = 0; t < thread_count(); ++t) {
        wait_for_stop(t, reset_stop_tries);
    }
}

std::uint32_t simkorva::core_config() {
    auto guard = lock_state();
    // The low half holds the thread's own bits, such as the enable bit, and is cleared: 0x12340001
    // gives 0x12340000.
    return access_register(0, reg::txenable, 0, true) & 0xFFFF0000u;
}

std::uint32_t simkorva::thread_capabilities() {
    auto guard = lock_state();
    std::uint32_t caps = 0;
    for (std::uint32_t t = 0; t < thread_count() && t < max_threads; ++t) {
        // Bits 12 to 15 of each enable register become four bits per thread: 0x3001 for thread 0
        // and 0x9001 for thread 1 give 0x93.
        caps |= ((access_register(t, reg::txenable, 0, true) >> 12) & 0xF) << (4 * t);
    }
    return caps;
}

// An unknown type returns an empty pointer, which callers have to test for. The registers are
// handed over in list order.
boost::shared_ptr<registers::context> simkorva::context_registers(std::uint32_t type,
                                                                  std::uint32_t) {
    std::vector<std::uint32_t> indexes;
    std::string name;
    switch (type) {
    case 0:
        indexes = joined({run(80, 111), run(112, 143), run(48, 63), run(64, 79), {40, 41}});
        name = "GP";
        break;
    case 2:
        indexes = joined({run(263, 274), run(255, 262)});
        name = "UBC";
        break;
    case 5:
        indexes = run(160, 191);
        name = "DSPAcc";
        break;
    case 8:
        // Either 40 or 38 registers; the shorter list leaves out 38 and 39.
        indexes = run(0, full_trigger_context() ? 39 : 37);
        name = "CT_TR";
        break;
    case 9:
        indexes = joined({run(216, 247), run(144, 159)});
        name = "DSPExt";
        break;
    default:
        return {};
    }
    return boost::make_shared<registers::context>(indexes.begin(), indexes.end(), name);
}

void simkorva::register_memory(memory::registrar& registrar) {
    // Writes through the default memory are noted for the cache policy.
    registrar.add_descriptor(
        plain_memory,
        memory::descriptor(whole_space(),
                           memory::make_on_write_listener(
                               &view_, [this](const memory::request& r) { note_memory_write(r); }),
                           default_memory_name, true));
    register_cache_memory(registrar);
    for (std::uint32_t t = 0; t < thread_count() && t < max_threads; ++t) {
        add_direct_register_access(t, registrar);
    }
    // The code and data views refer to the plain memory, so they come after its registration. Data
    // written through either view is thus the same memory.
    registrar.alias(plain_memory, code_view);
    registrar.alias(plain_memory, data_view);
}

// Points the thread's register table at the memory types the simulator offers for whole units.
// Later accesses to those registers become word reads and writes of that type, provided their
// flags mark them as memory mapped.
void simkorva::add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) {
    const std::string thread_name = std::to_string(thread);
    for (const direct_unit& unit : direct_units()) {
        const std::uint8_t type = unit_memory_type(unit, thread);
        // Registers of a unit the simulator does not offer keep their descriptors and the path
        // they had.
        if (!view_.has_memory_type(type)) {
            continue;
        }
        // The conditional yields a temporary string in both cases, and binding it to the reference
        // keeps it alive to the end of the loop body.
        const std::string& shown = unit.shared ? std::string(global_thread_name) : thread_name;
        // A shared unit is one memory type for every thread: register it once.
        if (!unit.shared || thread == 0) {
            registrar.add_descriptor(
                type, memory::descriptor(
                          whole_space(), memory::unowned_accessor<memory::basic_accessor>(&view_),
                          std::string(unit.name) + " reg access thread " + shown, true));
        }
        // Runs for shared units too: their memory type is registered once, but each thread's table
        // needs the descriptors.
        registers::table& t = table(thread);
        for (std::size_t k = 0; k < unit.indexes.size(); ++k) {
            const std::uint32_t index = unit.indexes[k];
            registers::descriptor d{
                index,
                4,
                0,
                type,
                TargetAddress(4 * static_cast<std::uint64_t>(k), TargetAddress::kind_32),
                0};
            if (unit.flags.empty()) {
                // The control unit keeps the flags of the table. A register the table lacks gets
                // 0, so lookup is not asked for a missing entry.
                d.attr = t.contains(index) ? t.lookup(index).attr : 0;
            } else {
                // A list of more than one flag has to be as long as indexes, as k is not checked
                // against it.
                d.attr = unit.flags.size() == 1 ? unit.flags[0] : unit.flags[k];
            }
            t.set(d);
        }
        utilities().info(zel::format_text(direct_access_format, unit.name, shown.c_str()));
    }
}

// Gathers addresses and the idle value from the constants chosen for this core; the core itself is
// not accessed.
simulator::mcm_registers simkorva::mcm_registers() const {
    const auto& v = constants_.values;
    simulator::mcm_registers r;
    r.control = v[position::MCMGCTRL];
    r.data = v[position::MCMDATAX];
    r.final_data = v[position::MCMDATAT];
    r.status = v[position::MCMSTATUS_IDLE];
    return r;
}

bool simkorva::wait_for_mcm_idle() {
    return utilities().target_settings().korva_wait_for_mcm_idle();
}

// Without a port the region is left out silently, so a missing port is not an error for the
// caller.
void simkorva::register_mcm_region(memory::registrar& registrar, std::uint8_t type,
                                   const std::string& name, std::uint32_t write_access,
                                   std::uint64_t end) {
    if (mcm_port_ == nullptr) {
        return;
    }
    simulator::mcm_region region;
    region.registers = mcm_registers();
    region.wait_for_idle = wait_for_mcm_idle();
    region.memory_type = type;
    region.name = name;
    region.write_access = write_access;
    region.end = end;
    mcm_port_->register_region(registrar, view_, region);
}

// Falls back to the plain view when there is no port. Otherwise the accessor is made on first use
// and kept, so the wait-for-idle setting is the one in force at that time.
memory::basic_accessor& simkorva::mcm_words() {
    if (mcm_port_ == nullptr) {
        return view_;
    }
    if (!mcm_words_) {
        mcm_words_ = mcm_port_->accessor(view_, mcm_registers(), wait_for_mcm_idle());
    }
    return *mcm_words_;
}

bool simkorva::ruv_indirected(std::uint32_t thread) {
    auto guard = lock_state();
    return thread < max_threads && indirections_[thread] != nullptr;
}

// Leaves the trapping instruction as the frame holds it. handle_ruv_trap calls it when the signal
// is not taken from the trap word.
void simkorva::fix_ruv_instruction(std::uint32_t, std::uint32_t&, std::uint32_t) {}

// Trigger 4 for a SWITCH becomes 0 when the signal equals bits 22 and 23 of the instruction. For
// 0xAFC20208 these bits are 3, so signal 3 gives 0 and signal 1 stays 4. Other triggers pass
// unchanged.
std::uint32_t simkorva::map_ruv_trigger(std::uint32_t, std::uint32_t trigger, std::uint32_t signal,
                                        std::uint32_t instruction) {
    if (trigger == 4 && signal <= 3 && (instruction >> 24) == (switch_family_low >> 24)) {
        return signal == ((instruction >> 22) & 3) ? 0 : 4;
    }
    return trigger;
}

bool simkorva::fast_ruv_context(std::uint32_t) {
    return false;
}

// Reads the frame the trap code left below the stack pointer, decides whether the trap is one to
// show, and installs the interrupted context for the thread. If it declines, the stop is reported
// with the live registers.
std::uint32_t simkorva::handle_ruv_trap(std::uint32_t thread, std::uint32_t instruction) {
    auto guard = lock_state();
    if (thread >= max_threads) {
        return report_stop;
    }
    // A context still in force goes back first: the frame is found through the live stack
    // pointer, not the interrupted program's.
    release_ruv_indirection(thread);
    const std::uint32_t sp = access_register(thread, reg::stack_pointer, 0, true);
    korva_callstack stack(utilities().memory(), thread, sp);
    // Nearest first: element n is the word at SP - 4 (n + 1).
    std::uint32_t frame[8] = {};
    stack.read_arguments(8, frame);
    ruv_trap_frame trap;
    trap.thread = thread;
    // Element 2 lies at SP - 12: with SP at 0x1000 the context address is read from 0xFF4.
    trap.context_address = frame[2];
    trap.mask_value = frame[3];
    trap.mask_address = sp - 8;
    std::uint32_t signal = frame[4];
    const std::uint32_t trigger = frame[5];
    std::uint32_t trapping = frame[6];
    const bool fast = fast_ruv_context(thread);
    // A frame without a signal takes it from bits 22 and 23 of the trap word itself, which then
    // also counts as the trapping instruction.
    if (!fast && signal == 0 && ((instruction >> 22) & 3) != 0) {
        signal = (instruction >> 22) & 3;
        trapping = instruction;
    } else {
        fix_ruv_instruction(thread, trapping, trap.context_address);
    }
    const std::uint32_t mapped = map_ruv_trigger(thread, trigger, signal, trapping);
    const bool covered_signal = signal == 1 || signal == 2 || signal == 3 || signal == 5 ||
                                signal == 7 || signal == 9 || signal == 11 || signal == 13 ||
                                signal == 15;
    // Taken are a mapped trigger of 0, trigger 4 with one of the listed signals, and signal 18 in
    // the fast layout.
    if (!(mapped == 0 || (mapped == 4 && covered_signal) || (signal == 18 && fast))) {
        utilities().warning(zel::format_text(ruv_not_taken_format, static_cast<int>(thread),
                                             trigger, mapped, signal, trapping));
        return report_stop;
    }
    utilities().info(zel::format_text(ruv_taken_format, static_cast<int>(thread), trigger, mapped,
                                      signal, trapping));
    // Signal 0 keeps bits 18 to 21 of the slow layout's saved status clear, while signal 3 sets
    // bits 18 and 19, which stop_reason reports as 5.
    trap.signal = mapped == 0 ? 0 : signal;
    // Has to be read before the context is installed; afterwards the same call would return the
    // interrupted program's bits.
    trap.live_status = access_register(thread, reg::txstatus, 0, true);
    // If reading the context throws, nothing is installed and the thread still shows its live
    // registers.
    indirections_[thread] = ruv_indirection::create(utilities().memory(), fast, trap);
    // The extension is logged and the context stays in use; just the registers it adds are not
    // served from the copy.
    if (indirections_[thread]->unsupported_extension() != 0) {
        utilities().info(zel::format_text(ruv_extension_format, static_cast<int>(thread),
                                          indirections_[thread]->unsupported_extension()));
    }
    return simulator::break_result::evaluate_again;
}

void simkorva::release_ruv_indirection(std::uint32_t thread) {
    auto guard = lock_state();
    if (thread >= max_threads || !indirections_[thread]) {
        return;
    }
    // A context that could not go back stays in force, so the host can try again.
    indirections_[thread]->write_back();
    // Detached before the PC moves: that PC is the live one, at the trap's SWITCH.
    const std::unique_ptr<ruv_indirection> indirection = std::move(indirections_[thread]);
    const std::uint32_t pc = access_register(thread, reg::pc, 0, true);
    // The trap's SWITCH has done its work, so the live PC goes 4 bytes on; otherwise a resumed
    // thread would raise the same trap again.
    access_register(thread, reg::pc, pc + instruction_length(thread), false);
    utilities().info(zel::format_text(indirection->disabled_text(), static_cast<int>(thread)));
}

std::shared_ptr<simulator::profiler> simkorva::create_profiler(std::uint32_t thread,
                                                               std::uint32_t period) {
    // A period of 1000 is still sampled, while 1001 returns an empty pointer.
    if (period != trace_period && period > longest_sample_period) {
        return {};
    }
    if (thread < thread_count()) {
        // Without a sink, or for a thread beyond the core's count, the base class decides which
        // profiler to give.
        if (auto sink = make_sample_sink(utilities(), thread)) {
            if (period == trace_period) {
                return std::make_shared<trace_profiler>(*this, view_, thread, std::move(sink));
            }
            return std::make_shared<statistical_profiler>(*this, thread, period, std::move(sink));
        }
    }
    return processor_base::create_profiler(thread, period);
}

} // namespace korva_sim
