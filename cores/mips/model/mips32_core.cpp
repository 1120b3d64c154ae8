/*
 * Carries out a debug host's requests on one MIPS32 core: running and stopping threads, memory and
 * flash access, reset, identification, TC binding and teams. A typical request checks the thread
 * number, halts the thread where the work needs it, passes the work to the execution, memory or
 * context model, and then puts the thread back, on the error path too. enable_debug_support comes
 * before the rest, because its call to cache_mips_info finds out whether the core has the MT ASE
 * and how many threads and TCs there are, and the other methods branch on these. On an MT core a
 * stopped thread is kept frozen and its PC is cached per thread, so whatever can move the PC has
 * to drop that cache.
 */
#include "cores/mips/model/mips32_core.h"

#include "cores/access/access_clock.h"
#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/mips_core_sample_source.h"
#include "cores/mips/model/mips_fdc.h"
#include "cores/mips/model/tprofiler.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/target_address.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace mips32_core_text {
const char* const address_64bit = "Trying to write a 64 bit address on a 32bit target";
const char* const tc_out_of_range = "TC number out of range";
const char* const vpe_core_offline = "VPE status reporting as Core-Offline doing nothing";
const char* const all_vpes_disabled = "VPE status invalid (all VPEs disabled)";
const char* const unknown_cache = "Unknown cache type %d";
const char* const write_cache_kind = "Only ICache/DCache is supported for WriteCache.";
const char* const no_mt_ase = "No MT ASE on this core";
} // namespace mips32_core_text

namespace {

// The one byte get_tc_list answers with on a core without the MT ASE, where there is no TC number
// to give.
constexpr std::uint32_t tc_list_none = 255;
// EJTAG Control's PrRst: the processor reset the probe can drive.
constexpr std::uint32_t ecr_processor_reset = 1u << 16;
// get_tc_list leaves out a TC whose TCStatus word has this bit clear.
constexpr std::uint32_t tc_status_active = 1u << 13;

// Throws and so does not come back. The noreturn mark is what lets a method with a result, such as
// read_memory_list, end in this call without a return statement.
[[noreturn]] void refuse(std::uint8_t code, const char* text) {
    exceptions::raise_category_error(code, text);
}

// Reads a list of 32-bit registers of the thread straight through the comms.
std::vector<std::uint32_t> read_list(target_comms& comms, std::uint32_t thread,
                                     const std::vector<std::uint32_t>& indexes) {
    // Each register is asked for as 4 bytes, and values gets one slot per index before the list is
    // built over it. The read fills those slots, so values[i] belongs to indexes[i], and callers
    // pick results by position or with front(), which needs at least one index.
    std::vector<comms::register_entry> entries;
    for (std::uint32_t index : indexes) {
        entries.push_back({index, 4});
    }
    std::vector<std::uint32_t> values(indexes.size(), 0);
    comms::register_list list(entries, values);
    comms.read_register_list(thread, list);
    return values;
}

} // namespace

// The order matters: the memory and execution models are built on the context, so it comes first,
// and the calls on memory() and the profiler come after set_models has put the models in place.
mips32_core::mips32_core(const mips_core_setup& setup, void* extra)
    : mips_core(setup), extra_(extra) {
    static_cast<void>(extra_);
    static_cast<void>(third_word_);
    static_cast<void>(thread_byte_);
    set_status(std::make_unique<core_status>(comms()));
    auto ctx = std::make_unique<context_mips32>(*this, comms());
    auto mem = std::make_unique<memory_mips32>(*this, comms(), *ctx);
    auto ex = std::make_shared<execution_mips32>(*this, *comms(), *ctx);
    // The plain pointer is taken before ex is moved away. It gives access to the MIPS32 TC calls,
    // which this class makes through execution32_ and not through execution(); set_models receives
    // the owning pointer.
    execution32_ = ex.get();
    set_models(std::move(ctx), std::move(mem), std::move(ex));
    memory().set_icache_coherency_mode(settings().mips.icache_coherency_mode);
    set_profiler(make_mips_core_profiler(*this, false));
    register_reset_callback();
}

// For a derived class that brings its own models. No status, model, profiler or reset callback is
// set up here, so the derived constructor has to do that before a method that uses execution(),
// memory() or context() is called.
mips32_core::mips32_core(const mips_core_setup& setup, derived_models)
    : mips_core(setup), extra_(nullptr) {}

mips32_core::~mips32_core() {
    release_owned();
}

// ---------------------------------------------------------------------------------------------
// Threads

std::uint32_t mips32_core::thread_count() {
    // Core 0 answers from its own count, which cache_mips_info sets. Another core prefers the
    // MVPConf0 value in core 0's record and falls back to its own count while that value is not
    // given.
    if (core_number() == 0) {
        return static_cast<std::uint32_t>(thread_count_);
    }
    const std::uint32_t mvp = core0_config_record().mvp_conf0;
    if (mvp == tdd::not_given) {
        return static_cast<std::uint32_t>(thread_count_);
    }
    // Bits 10 to 13 hold the number of VPEs less one: 0x0C03 gives 3, so 4 threads.
    return ((mvp >> 10) & 0xFu) + 1;
}

// The result is -1 when no TC is recorded, as after reset_per_thread_state.
std::int32_t mips32_core::last_halted_tc(std::uint32_t thread) const {
    check_thread(thread);
    return last_halted_tc_[thread];
}

// The flag is stored the other way round: true in the array means that the cached PC must not be
// used.
bool mips32_core::pc_cache_valid(std::uint32_t thread) const {
    check_thread(thread);
    return !pc_cache_invalid_[thread];
}

// cached_tc_ may keep its old value here, because read_thread_state tests the invalid flag before
// it compares the TC.
void mips32_core::invalidate_pc_cache(std::uint32_t thread) {
    check_thread(thread);
    pc_cache_invalid_[thread] = true;
    cached_pc_[thread] = 0;
}

// Ends an access for a thread that was stopped before it: on an MT core the thread goes back to
// frozen, on other cores it just stays halted. Callers use it on the success path and on the error
// path alike.
void mips32_core::refreeze_after_access(std::uint32_t thread) {
    if (mt_present_) {
        execution().freeze(thread, false);
    }
}

// A failed halt can leave the thread anywhere, so on an MT core it is frozen again and its cached
// PC dropped before the error goes on. After a successful halt the PC is a new one, and the cache
// has to go as well.
void mips32_core::suspend(std::uint32_t thread, std::int32_t) {
    check_thread(thread);
    try {
        execution().user_halt(thread);
    } catch (...) {
        refreeze_after_access(thread);
        if (mt_present_) {
            invalidate_pc_cache(thread);
        }
        throw;
    }
    if (mt_present_) {
        invalidate_pc_cache(thread);
    }
}

std::uint32_t mips32_core::resume(const std::vector<thread_selector>& targets, bool step,
                                  bool prepare_only) {
    // Returns 1 when a run was issued and 0 when there was nothing to do, that is with no targets
    // or with targets that are all running already. Thread numbers are checked up front, so a bad
    // one is refused before a thread has been touched.
    if (targets.empty()) {
        return 0;
    }
    for (const thread_selector& s : targets) {
        check_thread(s.thread);
    }
    execution_mips& ex = execution();
    // Brings the known states up to date first, so that a thread which has stopped by itself
    // counts as stopped in the loop below.
    ex.background_monitor();
    std::vector<std::uint32_t> stopped;
    for (const thread_selector& s : targets) {
        if (!ex.is_running(s.thread)) {
            stopped.push_back(s.thread);
        }
    }
    if (stopped.empty()) {
        return 0;
    }
    const std::uint32_t steps = step ? 1 : 0;
    // Without the MT ASE there is no freezing and no cached PC to look after: pending code writes
    // are flushed and the first stopped thread is run.
    if (!mt_present_) {
        memory().flush_pending_code_writes();
        ex.run(targets, stopped.front(), 0, -1, steps, prepare_only);
        return 1;
    }
    // The one target is known to be stopped here, since the list of stopped threads is not empty.
    // It is halted first to bring it out of a freeze, and its cached PC is dropped once it has
    // been run.
    if (targets.size() == 1) {
        const std::uint32_t t = targets.front().thread;
        ex.halt_thread(t, false);
        ex.clear_offlines(t);
        memory().flush_pending_code_writes();
        ex.run(targets, t, 0, -1, steps, prepare_only);
        invalidate_pc_cache(t);
        return 1;
    }
    // One thread has to lead the run, and it must not be frozen. With threads 0, 1 and 2 stopped
    // and just 0 frozen, the loop picks 1. If all three are frozen, the last one, 2, stays chosen
    // and is halted below to thaw it.
    std::uint32_t chosen = stopped.back();
    bool all_frozen = true;
    for (std::uint32_t t : stopped) {
        if (!ex.frozen(t)) {
            chosen = t;
            all_frozen = false;
            break;
        }
    }
    if (all_frozen) {
        ex.halt_thread(chosen, false);
    }
    ex.clear_offlines(targets, chosen);
    // Has to come before the run, as in the two branches above, or the threads could start on code
    // that has not reached the target yet.
    memory().flush_pending_code_writes();
    ex.run(targets, chosen, 0, -1, steps, prepare_only);
    // The run moves the PC of the threads that were stopped, so the next state read must fetch it
    // again. Targets that were running already are not in this list.
    for (std::uint32_t t : stopped) {
        invalidate_pc_cache(t);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Memory

std::uint32_t mips32_core::refine_memory_type(std::uint32_t thread, std::uint32_t memory_type) {
    // Turns the general type 0 into the one that suits the core; a type the caller named is kept.
    // The tests run in order, guest mode first, then 64-bit addresses, then Config3, then Config0,
    // and the first match decides. The guest test may read a register, which is why access_memory
    // calls this after its halt.
    if (memory_type != 0) {
        return memory_type;
    }
    if (in_guest_mode(thread)) {
        const std::uint32_t guest_config3 = read_reg32(thread, mips_reg::guest_config3);
        return ((guest_config3 >> 25) & 1u) != 0 ? 10 : 9;
    }
    if (wide_addresses()) {
        return 0;
    }
    if (((config_[3] >> 25) & 1u) != 0) {
        return 5;
    }
    // Looks at the three-bit field at bits 7 to 9 of Config0: 0x300 shifted right by 7 is 6, which
    // selects type 11.
    if (((config_[0] >> 7) & 7u) == 6) {
        return 11;
    }
    return 0;
}

// The common frame of memory reads and writes: it prepares the thread, settles the memory type and
// the address kind, calls access with both and restores the thread. The access callable therefore
// needs no halting or cleaning up of its own.
template <typename Access>
void mips32_core::access_memory(std::uint32_t thread, std::uint32_t memory_type,
                                std::uint64_t address, Access&& access) {
    // The type is handed on as one byte, so a larger value would be cut to a different type: 0x105
    // would become 5.
    if (memory_type > 0xFF) {
        refuse(exceptions::code::bad_parameter, "Bad memory type");
    }
    // Decided on the type as the caller gave it, before refine_memory_type, because refining may
    // itself need the halted thread.
    const bool halt = access_needs_halt(memory_type);
    // A thread that was running is halted only for the access and runs on afterwards; its state
    // is brought up to date first, so one that has just stopped by itself stays stopped.
    bool was_running = false;
    if (halt) {
        execution_mips& ex = execution();
        ex.background_monitor();
        was_running = ex.thread_state(thread) == mips_thread_state::running;
        ex.halt_after_pass(thread, false);
    }
    // Undoes the halt. A thread that was running is resumed, one that was already stopped goes
    // back to frozen on an MT core, and one that was not halted for the access is left alone.
    const auto leave = [&] {
        if (was_running) {
            execution().resume_thread(thread, 0, -1, 0);
        } else if (halt) {
            refreeze_after_access(thread);
        }
    };
    // The type and address checks sit inside the try block because the thread may be halted by
    // now: a refusal here has to restore it just as a failed transfer does.
    try {
        const std::uint32_t type = refine_memory_type(thread, memory_type);
        // 0xFFFFFFFF is the last address accepted without wide addresses; 0x100000000 is refused
        // instead of being cut down to 0.
        if (!wide_addresses() && address > 0xFFFFFFFFull) {
            refuse(exceptions::code::bad_parameter, mips32_core_text::address_64bit);
        }
        mips_address where;
        where.address = address;
        where.kind = wide_addresses() ? TargetAddress::kind_64 : TargetAddress::kind_32;
        access(static_cast<std::uint8_t>(type), where);
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

bool mips32_core::read_memory(std::uint32_t thread, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_count,
                              std::uint32_t element_size, std::uint64_t address,
                              reply_area buffer) {
    check_thread(thread);
    // Multiplied in 64 bits, since two 32-bit factors can overflow: 0x10000 elements of 0x10000
    // bytes are 0x100000000, which would wrap to 0 and pass the check. A request for no bytes may
    // come with a null buffer.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(element_count) * static_cast<std::uint64_t>(element_size);
    if (bytes > buffer.capacity || (bytes != 0 && buffer.data == nullptr)) {
        refuse(exceptions::code::bad_parameter, "Memory read does not fit the buffer");
    }
    access_memory(thread, memory_type, address, [&](std::uint8_t type, const mips_address& where) {
        memory().read(thread, guest_id, operation_count, type, asid, element_size, element_count,
                      where, buffer.data);
    });
    return true;
}

bool mips32_core::write_memory(std::uint32_t thread, std::uint32_t guest_id,
                               std::uint32_t operation_count, std::uint32_t memory_type,
                               std::uint32_t asid, std::uint32_t element_count,
                               std::uint32_t element_size, std::uint64_t address,
                               request_bytes data) {
    check_thread(thread);
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(element_count) * static_cast<std::uint64_t>(element_size);
    // The same check as for a read, made against the bytes the host sent, so that the write cannot
    // run past the end of the request.
    if (bytes > data.size || (bytes != 0 && data.data == nullptr)) {
        refuse(exceptions::code::bad_parameter, "Memory write exceeds the data sent");
    }
    access_memory(thread, memory_type, address, [&](std::uint8_t type, const mips_address& where) {
        memory().write(thread, guest_id, operation_count, type, asid, element_size, element_count,
                       where, data.data);
    });
    return true;
}

// The MIPS models have no access lists: a list is refused whole instead of answered as if it had
// been read or written.
std::uint16_t mips32_core::read_memory_list(std::uint32_t thread, request_bytes, reply_area) {
    // The thread number is checked first, so a bad thread is reported as such and not as an
    // unsupported command.
    check_thread(thread);
    refuse(exceptions::code::not_available, mips_memory::text::command_not_supported);
}

void mips32_core::write_memory_list(std::uint32_t thread, request_bytes) {
    check_thread(thread);
    refuse(exceptions::code::not_available, mips_memory::text::command_not_supported);
}

// ---------------------------------------------------------------------------------------------
// Flash devices

void mips32_core::flash_device_configure(std::uint32_t, const std::string& name,
                                         std::uint64_t address, std::uint64_t size,
                                         const std::string& options) {
    // make_flash_device takes the options before the address and size, the reverse of the order in
    // which they arrive here.
    memory().flash_device_configure(flash::make_flash_device(name, options, address, size));
}

std::uint32_t mips32_core::flash_device_list(std::uint32_t, reply_area buffer) {
    // The entries are gathered in a local vector and copied once their size is known to fit, so a
    // refused request leaves the reply untouched. The result is the count given by the memory
    // model, not the number of bytes written.
    std::vector<std::uint8_t> entries;
    const std::uint32_t count = memory().flash_device_list(entries);
    if (entries.size() > buffer.capacity || (!entries.empty() && buffer.data == nullptr)) {
        refuse(exceptions::code::bad_parameter, "Flash device list does not fit the reply");
    }
    if (!entries.empty()) {
        std::memcpy(buffer.data, entries.data(), entries.size());
    }
    return count;
}

std::uint16_t mips32_core::flash_device_settings(std::uint32_t, const std::string& name,
                                                 reply_area buffer) {
    std::string text;
    memory().flash_device_settings(name, text);
    // The length is returned in 16 bits, which is why a text above 0xFFFF bytes is refused even
    // when the buffer could hold it: 0x10000 would come back as 0. No terminating zero is copied.
    if (text.size() > buffer.capacity || text.size() > 0xFFFF ||
        (!text.empty() && buffer.data == nullptr)) {
        refuse(exceptions::code::bad_parameter, "Flash device settings do not fit the reply");
    }
    if (!text.empty()) {
        std::memcpy(buffer.data, text.data(), text.size());
    }
    return static_cast<std::uint16_t>(text.size());
}

void mips32_core::flash_device_remove(std::uint32_t, const std::string& name) {
    memory().flash_device_remove(name);
}

void mips32_core::flash_device_command(std::uint32_t thread, const std::string&,
                                       std::uint32_t command, std::uint64_t address,
                                       std::uint64_t size) {
    check_thread(thread);
    // The thread is halted for the command and refrozen afterwards on an MT core, whether the
    // command worked or threw. Unlike access_memory, this method does not resume a thread that was
    // running before.
    execution().halt_thread(thread, false);
    try {
        memory().flash_device_command(thread, command, address, size);
    } catch (...) {
        refreeze_after_access(thread);
        throw;
    }
    refreeze_after_access(thread);
}

// ---------------------------------------------------------------------------------------------
// State

void mips32_core::reset_state() {
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info,
                "reset_state", "        Reseting any stored state information.\n");
    // Goes through every slot up to max_threads and not just the threads in use, so it does not
    // depend on the thread count being known yet.
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        reset_per_thread_state(t);
    }
}

void mips32_core::log_reset_per_thread_state() {
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info,
                "reset_per_thread_state",
                "        Reseting any stored per thread state information.\n");
}

// Clears what is remembered about one thread in the execution model, the context, the comms and
// here. The PC is held both by the context and in cached_pc_, so both must go, or an old address
// could be reported after a reset.
void mips32_core::reset_per_thread_state(std::uint32_t thread) {
    check_thread(thread);
    log_reset_per_thread_state();
    execution().clear_thread(thread);
    context().invalidate_pc(thread);
    comms()->simple_action(thread, comms_action::reset_state);
    pc_cache_invalid_[thread] = true;
    cached_pc_[thread] = 0;
    cached_tc_[thread] = no_cached_tc;
    third_word_[thread] = -1;
    set_last_halted_tc(-1, thread);
}

// The value -1 means that no TC is recorded; it shows as 0xffffffff in the log line. get_tc_list
// puts any other value at the head of its list.
void mips32_core::set_last_halted_tc(std::int32_t tc, std::uint32_t thread) {
    check_thread(thread);
    last_halted_tc_[thread] = tc;
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::debug,
                "set_last_halted_tc", "t%d new last_halted_tc = 0x%x\n", static_cast<int>(thread),
                static_cast<unsigned>(tc));
}

bool mips32_core::disable_ints_on_hw_single_step() {
    return settings().mips.disable_ints_on_hw_single_step;
}

void mips32_core::on_registers_written(std::uint32_t thread,
                                       const std::vector<std::uint32_t>& registers) {
    // Keeps the cached PC honest when registers are written from outside. The cache is used on MT
    // cores alone, so others have nothing to drop, and a thread number out of range is passed over
    // here instead of being refused.
    if (!mt_present_ || thread >= max_threads) {
        return;
    }
    for (std::uint32_t index : registers) {
        // Either register changes the address a stopped thread goes on from, so one hit is enough
        // to end the search.
        if (index == mips_reg::pc || index == mips_reg::depc) {
            invalidate_pc_cache(thread);
            return;
        }
    }
}

std::array<std::uint32_t, 5> mips32_core::memory_access_options(std::uint32_t value) {
    return {value, 0, 0, 0, 1};
}

bool mips32_core::registers_need_halt(const std::vector<std::uint32_t>& registers) {
    // The listed ranges can be read while the thread runs, the last of them just over an MDH
    // access. One register outside them makes the whole list need a halt, so {688, 711} gives
    // true; an empty list gives false.
    const bool mdh = access_kind() == tdd::tap_types::mips_mdh;
    for (std::uint32_t index : registers) {
        const bool tap_register = index >= 688 && index <= 710;
        const bool tcb_data = index >= 7714 && index <= 7745;
        const bool itcb = mdh && index >= 920 && index <= 926;
        if (!tap_register && !tcb_data && !itcb) {
            return true;
        }
    }
    return false;
}

void mips32_core::read_thread_state(core_state& record, std::uint32_t thread, std::uint32_t,
                                    std::int32_t tc) {
    check_thread(thread);
    execution_mips& ex = execution();
    // The state is refreshed first, so that a thread which has just hit a breakpoint is reported
    // as stopped.
    ex.background_monitor();
    if (ex.is_running(thread)) {
        // A running thread has no PC worth reporting. What was cached is dropped too, because it
        // will be out of date by the time the thread stops.
        record = core_state{};
        pc_cache_invalid_[thread] = true;
        cached_pc_[thread] = 0;
        cached_tc_[thread] = no_cached_tc;
        return;
    }
    ex.fill_thread_status(thread, record);
    // No PC can be read in these states, nor with bit 1 or bit 2 of detail_1 set, so 0 is reported
    // and the thread is not touched.
    if (record.state == core_state_code::vpe_has_no_tcs ||
        record.state == core_state_code::in_reset ||
        record.state == core_state_code::core_offline || (record.detail_1 & 0x6u) != 0) {
        record.pc = 0;
        return;
    }
    std::uint32_t pc = 0;
    // Without the MT ASE the PC is read directly on every call; the cache below is not used.
    if (!mt_present_) {
        pc = context().read_register(thread, 0, -1, mips_reg::pc).to_uint32();
    } else if (!pc_cache_invalid_[thread] && cached_tc_[thread] == tc) {
        pc = cached_pc_[thread];
    } else {
        // A frozen thread has to be halted before its registers can be read. Whatever its state
        // was on entry, it is frozen again after the read, on failure too.
        if (ex.frozen(thread)) {
            ex.halt_thread(thread, false);
        }
        try {
            pc = context().read_register(thread, 0, tc, mips_reg::pc).to_uint32();
        } catch (...) {
            ex.freeze(thread, false);
            throw;
        }
        ex.freeze(thread, false);
        // Stored after the read has succeeded, so an error never leaves a wrong value marked as
        // valid.
        cached_pc_[thread] = pc;
        cached_tc_[thread] = tc;
        pc_cache_invalid_[thread] = false;
    }
    report_pc(record, pc);
}

void mips32_core::report_pc(core_state& record, std::uint64_t pc) {
    // The address is reported with bit 0 still in it: 0x80001235 is stored unchanged, and bit 0 of
    // detail_1 is set as well.
    record.pc = pc;
    // The compressed ISA shows in the PC's bit 0.
    if ((pc & 1u) != 0) {
        record.detail_1 |= 1u;
    }
}

// ---------------------------------------------------------------------------------------------
// Reset

void mips32_core::reset_target(std::uint32_t thread, std::uint32_t type) {
    // Type 1 pulses the processor reset through the EJTAG control register and returns at once.
    // Other types drive the system reset line, with the type passed on to the boot mode calls. In
    // assert_reset, false puts the target into reset and true lets it go.
    const char* source = "reset_target";
    const int soc = static_cast<int>(soc_number());
    execution_mips& ex = execution();
    // After a reset the threads' states are read anew (a thread halted before runs now) and the
    // cross triggers of running threads are set up again.
    const auto after_reset = [&] {
        // The old states must be forgotten before the monitor runs, or they would still be taken
        // as known. Restoring triggers for the running threads relies on the fresh states that the
        // monitor then finds.
        ex.forget_thread_states();
        ex.background_monitor();
        for (std::uint32_t t = 0; t < std::min<std::uint32_t>(thread_count(), max_threads); ++t) {
            if (ex.is_running(t)) {
                ex.restore_cross_trigger(t, t, true);
            }
        }
    };
    if (type == 1) {
        log_message(soc, core_number(), server_log_level::warning, source,
                    "Soft Reset to MIPS core requested, toggling ECR.PrRst but this usually "
                    "isn't connected up\n");
        // PrRst is raised and then dropped again, the rest of the control register kept: a core
        // that has the line wired comes out of its reset instead of being held there for good.
        comms()->read_mod_wr_reg(thread, mips_reg::ejtag_ecr, integer_variant(ecr_processor_reset),
                                 integer_variant(0xFFFFFFFFu));
        // The last argument is the mask of bits to keep. The first call keeps 0xFFFFFFFF and adds
        // 0x10000; this one keeps 0xFFFEFFFF and adds nothing, which clears just PrRst.
        comms()->read_mod_wr_reg(thread, mips_reg::ejtag_ecr, integer_variant(0u),
                                 integer_variant(~ecr_processor_reset));
        // The threads' states are read anew at the next look, which also takes the reset into
        // the core's status for the host to see.
        ex.forget_thread_states();
        return;
    }
    // Used twice: how long the reset is held, and how long to wait after letting it go.
    const std::uint32_t duration = probe_settings().probe.reset_duration;
    try {
        apply_boot_mode(thread, type);
        log_message(soc, core_number(), server_log_level::info, source, "    Issuing Reset\n");
        comms()->assert_reset(comms_reset::system, false);
        // On an EJTAG access the boot mode is set a second time while the reset is held. The
        // IDCODE read after it is made for the access itself, so its value is thrown away.
        if (access_kind() == tdd::tap_types::mips_ejtag) {
            log_message(soc, core_number(), server_log_level::info, source,
                        "    Set bootmode while in reset\n");
            apply_boot_mode(thread, type);
            log_message(soc, core_number(), server_log_level::info, source,
                        "    Read idcode to ensure bootmode was set (for systems with RTCK)\n");
            read_list(*comms(), thread, {mips_reg::ejtag_idcode});
        }
        access_clock::system().sleep_ms(duration);
    } catch (...) {
        // The reset line is released before anything else, since the error would otherwise leave
        // the target held in reset. The triggers of the threads are then restored one at a time,
        // each with its own try, so a failure on one does not keep the next from being tried.
        comms()->assert_reset(comms_reset::system, true);
        for (std::uint32_t t = 0; t < std::min<std::uint32_t>(thread_count(), max_threads); ++t) {
            try {
                ex.restore_cross_trigger(t, t, true);
            } catch (const std::exception&) {
                // The reset error is the one reported.
            }
        }
        throw;
    }
    comms()->assert_reset(comms_reset::system, true);
    access_clock::system().sleep_ms(duration);
    // These steps and the second delay come before after_reset, because that reads the target,
    // which must be up again by then.
    cpc_probe_mode(thread, type);
    log_message(soc, core_number(), server_log_level::debug, source, "    Pre Reset Delay\n");
    access_clock::system().sleep_ms(probe_settings().probe.post_reset_delay);
    log_message(soc, core_number(), server_log_level::debug, source, "    Post Reset Delay\n");
    after_reset();
}

// ---------------------------------------------------------------------------------------------
// Debug enabling and the core's identity

bool mips32_core::enable_debug_support(bool halt) {
    // Reads the identity registers, settles the debug ISA and then has cache_mips_info collect the
    // rest. A failure ends in a false result: a std::exception is logged and not passed on.
    const char* source = "enable_debug_support";
    const int soc = static_cast<int>(soc_number());
    log_message(soc, core_number(), server_log_level::info, source, "Enabling debug support...\n");
    try {
        // Thread 0 is used for these first reads because the number of threads is not known until
        // cache_mips_info has run.
        impcode_ = read_list(*comms(), 0, {mips_reg::ejtag_impcode}).front();
        const std::uint32_t version = impcode_ >> 29;
        const char* width = (impcode_ & 1u) != 0 ? "MIPS64" : "MIPS32";
        const std::uint32_t kind = access_kind();
        if (kind == tdd::tap_types::mips_mdh || kind == tdd::tap_types::arm_csight_dap) {
            log_message(soc, core_number(), server_log_level::info, source,
                        "IMPCODE: 0x%08x , OCI Version %d, %s\n", impcode_,
                        static_cast<int>(version), width);
        } else {
            log_impcode("EJTAG", source);
            // The field holds a code, not the version number itself: 0 and 1 stand for versions
            // before 2.6, for which fast reads and writes are turned off.
            if (version <= 1) {
                log_message(soc, core_number(), server_log_level::error, source,
                            "EJTAG version < 2.6 disabling fast transfers\n");
                settings().ejtag.fast_reads = 0;
                settings().ejtag.fast_writes = false;
            }
        }
        if ((impcode_ & 1u) != 0) {
            log_message(soc, core_number(), server_log_level::error, source,
                        "Cannot support 64bit targets\n");
            return false;
        }
        std::uint32_t ecr = read_list(*comms(), 0, {mips_reg::ejtag_ecr}).front();
        // Bit 13 tells that debug mode runs a compressed ISA, and bit 11 then tells which: with
        // both set it is nanoMIPS, with bit 13 alone microMIPS.
        debug_isa_compressed_ = ((ecr >> 13) & 1u) != 0;
        debug_isa_nanomips_ = ((ecr >> 11) & 1u) != 0;
        log_message(soc, core_number(), server_log_level::info, source,
                    "ECR: 0x%08x, ISA:%s, Debug Mode %s\n", ecr,
                    !debug_isa_compressed_ ? "Mips32/64"
                    : debug_isa_nanomips_  ? "Nanomips Only"
                                           : "Micro Mips Only",
                    ((ecr >> 3) & 1u) != 0 ? "Active" : "Inactive");
        // Tried for microMIPS alone; with nanoMIPS the compressed ISA is accepted as it is.
        if (debug_isa_compressed_ && !debug_isa_nanomips_) {
            log_message(soc, core_number(), server_log_level::info, source,
                        "Trying to force ISA on debug to 32bits\n");
            std::vector<comms::register_entry> entries{{mips_reg::ejtag_ecr, 4}};
            std::vector<std::uint32_t> values{ecr | 0x42000u};
            comms::register_list list(entries, values);
            comms()->write_register_list(0, list);
            // The register is read again because the write alone does not show whether the core
            // took the request. Bit 13 still set means that it did not, and the compressed ISA
            // stays in use.
            ecr = read_list(*comms(), 0, {mips_reg::ejtag_ecr}).front();
            debug_isa_compressed_ = ((ecr >> 13) & 1u) != 0;
            if (debug_isa_compressed_) {
                log_message(soc, core_number(), server_log_level::info, source,
                            "Unable to force ISA on debug to MIPS32, will use the compressed "
                            "ISA\n");
            }
        }
        // debug_enabled_ is set whatever cache_mips_info returned. It tells that the debug
        // registers answered, while the result tells whether the core's information could be
        // gathered.
        const bool result = cache_mips_info(halt);
        debug_enabled_ = true;
        return result;
    } catch (const std::exception& e) {
        debug_enabled_ = false;
        log_message(soc, core_number(), server_log_level::exception, source, "%s\n", e.what());
        return false;
    }
}

std::uint32_t mips32_core::count_chained(std::uint32_t thread,
                                         const std::vector<std::uint32_t>& regs) {
    // Bit 31 of each register says that another one follows, so the walk stops at the first
    // register without it and does not read registers the core may lack. Values 0x80000000,
    // 0x80000000, 0 give 3. All ones in the first register means that there are none and gives 0.
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < regs.size(); ++i) {
        const std::uint32_t v = read_reg32(thread, regs[i]);
        if (v == 0xFFFFFFFFu) {
            return count;
        }
        if ((v >> 31) == 0) {
            return static_cast<std::uint32_t>(i) + 1;
        }
        count = static_cast<std::uint32_t>(i) + 2;
    }
    return count;
}

std::vector<std::uint32_t> mips32_core::read_direct(std::uint32_t thread,
                                                    const std::vector<std::uint32_t>& indexes) {
    return read_list(*comms(), thread, indexes);
}

void mips32_core::log_impcode(const char* unit, const char* source) {
    // For example, 0x60414000 logs version 3, ASID size 2, MIPS16e support, no DMA support and
    // MIPS32. The DMA bit works in reverse: bit 14 set means no DMA.
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info, source,
                "IMPCODE: 0x%08x , %s Version %d, ASID Size %d, %sMIPS16e Support, "
                "%sDMA Support, %s\n",
                impcode_, unit, static_cast<int>(impcode_ >> 29),
                static_cast<int>((impcode_ >> 21) & 3u), ((impcode_ >> 16) & 1u) == 0 ? " No " : "",
                ((impcode_ >> 14) & 1u) != 0 ? "No " : "",
                (impcode_ & 1u) != 0 ? "MIPS64" : "MIPS32");
}

void mips32_core::log_prid(const char* source) {
    const std::uint32_t company = (prid_ >> 16) & 0xFFu;
    const std::uint32_t processor = (prid_ >> 8) & 0xFFu;
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info, source,
                "PRId: 0x%08x, Company: %s, Cpu: %s, Revision %d \n", prid_,
                mips_identity::company_name(company), mips_identity::processor_name(processor),
                static_cast<int>(prid_ & 0xFFu));
}

void mips32_core::count_counters(std::uint32_t thread) {
    // Counts just what the record does not give yet. The registers go through read_reg32, so the
    // thread has to be halted already; cache_mips_info sees to that before it calls.
    tdd::mips_core& record = config_record();
    if (record.perfctl_count == tdd::not_given) {
        record.perfctl_count = count_chained(thread, {97, 161, 225, 289});
    }
    if (record.watch_count == tdd::not_given) {
        record.watch_count = count_chained(thread, {91, 123, 155, 187, 219, 251, 283, 315});
    }
}

bool mips32_core::halt_or_offline(std::uint32_t thread, const char* source) {
    // A core that cannot be halted is marked offline, and the false result makes cache_mips_info
    // give up at once.
    if (execution().halt_thread(thread, false)) {
        return true;
    }
    status().set_state(core_life::offline);
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::error, source,
                "Failed to halt core, setting offline ! \n");
    return false;
}

bool mips32_core::cache_mips_info(bool halt) {
    // Fills the core's record step by step. A value already given is used as it is, so the thread
    // is halted at the first value that has to be read and not before. A halt that fails ends the
    // work with false, before the core is marked online. With halt set, the thread is left stopped
    // at the end.
    const char* source = "cache_mips_info";
    const int soc = static_cast<int>(soc_number());
    const int core = core_number();
    execution_mips& ex = execution();
    tdd::mips_core& record = config_record();
    target_comms& tc = *comms();

    // 1. A thread already in debug mode serves to read the core's information.
    std::uint32_t chosen = 0;
    // The count may still be at its starting value on a first connection, so at least one thread
    // is looked at, and at most max_threads.
    const std::uint32_t known_threads =
        std::min<std::uint32_t>(std::max<std::int32_t>(thread_count_, 1), max_threads);
    for (std::uint32_t t = 0; t < known_threads; ++t) {
        // The loop does not stop at the first match, so the highest numbered thread in debug mode
        // is used: with 0 and 2 halted it is 2. If none is halted, thread 0 stays chosen.
        if (!tc.simple_action(t, comms_action::is_running)) {
            log_message(soc, core, server_log_level::info, source,
                        "VPE%d already in debug mode using this to cache core info\n",
                        static_cast<int>(t));
            tc.simple_action(t, comms_action::setup_debug_start);
            tc.simple_action(t, comms_action::do_on_halt);
            chosen = t;
        }
    }

    // 2. A frozen thread counts as halted.
    bool already_halted = false;
    // The marker left in the scratch register survives in the core even when this object knows
    // nothing of the freeze, so mark_frozen has to tell the execution model about it.
    const std::uint32_t scratch = read_list(tc, chosen, {mips_reg::ejtag_scratch}).front();
    if (scratch == execution_mips::frozen_marker) {
        log_message(soc, core, server_log_level::info, source,
                    "VPE%d Magic Value found in Data register assuming VPE was frozen\n",
                    static_cast<int>(chosen));
        ex.mark_frozen(chosen);
        already_halted = true;
    } else {
        already_halted = !tc.simple_action(chosen, comms_action::is_running);
    }
    bool halted_here = false;
    // Halts the thread at most once, however many steps ask for it, and records in halted_here
    // that the halt was made by this method, so that step 13 can undo it.
    auto halt_if_needed = [&]() {
        if (already_halted || halted_here) {
            return true;
        }
        if (!halt_or_offline(chosen, source)) {
            return false;
        }
        halted_here = true;
        return true;
    };

    // 3. DCR.
    if (record.dcr == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        record.dcr = read_list(tc, chosen, {mips_reg::ejtag_dcr}).front();
    }
    // Bit 29 gives the byte order: a DCR of 0x20000000 is big endian.
    big_endian_ = ((record.dcr >> 29) & 1u) != 0 ? 1 : 0;
    tc.simple_action(chosen, comms_action::cache_target_info);
    log_message(soc, core, server_log_level::info, source, "DCR: 0x%08x, Endian %s \n", record.dcr,
                big_endian_ != 0 ? "Big Endian" : "Little Endian");
    // At this point halted_here is true just when DCR had to be read from a thread that was
    // running. The sampling bit goes to the target alone; record.dcr keeps the value without it.
    if (settings().mips.pc_sample && halted_here) {
        log_message(soc, core, server_log_level::info, source, "Enabling PC Sampling \n");
        std::vector<comms::register_entry> entries{{mips_reg::ejtag_dcr, 4}};
        std::vector<std::uint32_t> values{record.dcr | 0x20u};
        comms::register_list list(entries, values);
        tc.write_register_list(chosen, list);
    }

    // 4. PRId.
    if (record.prid == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        record.prid = read_list(tc, chosen, {mips_reg::prid}).front();
    }
    prid_ = record.prid;
    const std::uint32_t company = (prid_ >> 16) & 0xFFu;
    const std::uint32_t processor = (prid_ >> 8) & 0xFFu;
    log_prid(source);
    // A PRId of 0x0001A120 has company 1 and processor 0xA1, which is 161, so it falls in the
    // range and gets mode 3.
    if (company == 1 && ((processor >= 160 && processor <= 163) || processor == 168)) {
        settings().ejtag.fast_mon_cache_mode = 3;
    }

    // 5. BEV overlay and Config0-Config7.
    auto signed_word = [](std::uint32_t w) {
        // A missing value becomes -1, while a given one is widened without its sign: 0xBFC00000
        // becomes 3217031168 and cannot be mistaken for a missing one.
        return w == tdd::not_given ? std::int64_t{-1} : static_cast<std::int64_t>(w);
    };
    memory().set_bev_overlay(signed_word(record.bev_overlay_base),
                             signed_word(record.bev_overlay_size),
                             signed_word(record.bev_base_phys));
    bool halted_flag = already_halted || halted_here;
    if (!cache_config(chosen, halted_flag)) {
        return false;
    }
    // If the thread reads as halted only after cache_config, the halt counts as made here, so that
    // step 13 resumes the thread.
    if (halted_flag && !already_halted) {
        halted_here = true;
    }
    {
        // The overlay is read back after the Config registers have been cached, so the record
        // holds what the memory model ends up using. A value of -1 is stored as 0xFFFFFFFF.
        std::int64_t base = -1;
        std::int64_t size = -1;
        std::int64_t physical = -1;
        memory().get_bev_overlay(base, size, physical);
        record.bev_overlay_base = static_cast<std::uint32_t>(base);
        record.bev_overlay_size = static_cast<std::uint32_t>(size);
        record.bev_base_phys = static_cast<std::uint32_t>(physical);
    }
    tc.simple_action(chosen, comms_action::cache_target_info);

    // 6. Release 6.
    if (((config_[0] >> 10) & 7u) == 2) {
        release6_ = true;
        log_message(soc, core, server_log_level::info, source, "Using R6 ISA\n");
    }

    // 7. MT ASE.
    if (((config_[3] >> 2) & 1u) != 0) {
        mt_present_ = true;
        if (record.mvp_conf0 == tdd::not_given) {
            if (!halt_if_needed()) {
                return false;
            }
            // MVPConf0 is the second register in the list, hence values[1].
            const auto values = read_list(tc, chosen, {mips_reg::tcbind, mips_reg::mvpconf0});
            record.mvp_conf0 = values[1];
            // The TC status below covers every TC and VPE of the core, so the counts come
            // first (on a first connection they still hold their initial 1).
            tc_count_ = static_cast<std::int32_t>((record.mvp_conf0 & 0xFFu) + 1);
            thread_count_ = static_cast<std::int32_t>(((record.mvp_conf0 >> 10) & 0xFu) + 1);
            tc_status_record status_record;
            execution32_->read_tc_status(chosen, status_record);
            execution32_->check_mt_status_all(chosen, status_record);
            execution32_->print_tc_status(chosen, status_record);
        }
        // Worked out again because the block above is skipped when the record already gives
        // MVPConf0. A value of 0x0403 means 4 TCs and 2 VPEs, as both fields hold the number less
        // one.
        tc_count_ = static_cast<std::int32_t>((record.mvp_conf0 & 0xFFu) + 1);
        thread_count_ = static_cast<std::int32_t>(((record.mvp_conf0 >> 10) & 0xFu) + 1);
        log_message(soc, core, server_log_level::warning, source,
                    "MT-ASE detected, Core has %d VPEs and %d TCs\n", thread_count_, tc_count_);
    } else {
        // The 0 stored in the record decodes to one VPE, so another core that asks through
        // thread_count gets 1 as well.
        tc_count_ = 1;
        thread_count_ = 1;
        mt_present_ = false;
        record.mvp_conf0 = 0;
    }
    record.num_vcs = 0;

    // 8. Coherent processing system.
    if (((config_[3] >> 29) & 1u) != 0) {
        // The GCR is read by core 0 alone; the other cores take the count from the SoC.
        if (core != 0) {
            cps_core_count_ = static_cast<std::int32_t>(soc_core_count());
        } else {
            if (record.gcr_config == tdd::not_given) {
                if (!halt_if_needed()) {
                    return false;
                }
                record.gcr_config = static_cast<std::uint32_t>(memory().read_gcr(chosen, 0, 0));
            }
            // All ones is no real configuration and counts as one core; decoded like the rest it
            // would give 256. A low byte of 3 gives 4 cores.
            cps_core_count_ = record.gcr_config == 0xFFFFFFFFu
                                  ? 1
                                  : static_cast<std::int32_t>((record.gcr_config & 0xFFu) + 1);
            log_message(soc, core, server_log_level::info, source,
                        "CPS system detected with %d cores\n", cps_core_count_);
        }
    } else {
        cps_core_count_ = 1;
    }

    // 9. Trace word count.
    if (record.trace_word_length == tdd::not_given) {
        if ((config_[3] & 1u) == 0) {
            record.trace_word_length = 0;
        } else {
            // Config3 bit 0 clear means no trace logic and a length of 0. Otherwise 64 holds
            // unless TraceControl3 says 128, and that register is read just when Config3 bit 28 is
            // set, so a plain core is not halted for it.
            std::uint32_t words = 64;
            if (((config_[3] >> 28) & 1u) != 0) {
                if (!halt_if_needed()) {
                    return false;
                }
                const std::uint32_t tc3 = read_list(tc, chosen, {mips_reg::tracecontrol3}).front();
                if (((tc3 >> 27) & 1u) != 0) {
                    words = 128;
                }
            }
            record.trace_word_length = words;
        }
    }

    // 10. EJTAG break and trace counts.
    if (record.ibs == tdd::not_given || record.dbs == tdd::not_given ||
        record.cbtc == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        // The three are read in one go, but a value that was given beforehand is not overwritten
        // by the one from the core.
        const auto values =
            read_list(tc, chosen, {mips_reg::ejtag_ibs, mips_reg::ejtag_dbs, mips_reg::ejtag_cbtc});
        if (record.ibs == tdd::not_given) {
            record.ibs = values[0];
        }
        if (record.dbs == tdd::not_given) {
            record.dbs = values[1];
        }
        if (record.cbtc == tdd::not_given) {
            record.cbtc = values[2];
        }
    }

    // 11. SRSCtl, VPEConf0/1, TCBConfig.
    if (record.srsctl == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        record.srsctl = read_list(tc, chosen, {mips_reg::srsctl}).front();
    }
    if (record.vpeconf0 == tdd::not_given || record.vpeconf1 == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        const auto values = read_list(tc, chosen, {mips_reg::vpeconf0, mips_reg::vpeconf1});
        if (record.vpeconf0 == tdd::not_given) {
            record.vpeconf0 = values[0];
        }
        if (record.vpeconf1 == tdd::not_given) {
            record.vpeconf1 = values[1];
        }
    }
    if (record.tcbconfig == tdd::not_given) {
        // Read without asking for a halt, unlike the registers before it.
        record.tcbconfig = read_list(tc, chosen, {mips_reg::ejtag_tcbconfig}).front();
    }

    // 12. Performance counters and watch registers.
    if (record.perfctl_count == tdd::not_given || record.watch_count == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        count_counters(chosen);
    }

    // 13. Leave the chosen thread as it was found, or halted when asked.
    if (!halt) {
        if (halted_here && !already_halted) {
            // The thread was running when this method found it, so it runs on as if nothing had
            // happened.
            ex.resume_thread(chosen, 0, -1, 0);
        } else if (mt_present_) {
            ex.freeze(chosen, false);
        }
    } else {
        // Applies to a halt made here; a thread that was found halted keeps the state it already
        // had.
        if (halted_here) {
            ex.set_thread_state(chosen, mips_thread_state::stopped);
        }
        if (mt_present_) {
            ex.freeze(chosen, false);
        }
    }

    // 14.
    status().set_state(core_life::online);
    // Reached after all the steps above have worked, so an early return does not set the flag.
    info_cached_ = true;

    // 15. The other VPEs of an MT core.
    if (mt_present_ && halt) {
        const std::uint32_t threads =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(thread_count_), max_threads);
        for (std::uint32_t t = 0; t < threads; ++t) {
            if (t == chosen) {
                continue;
            }
            // Each of the other VPEs is checked for a freeze from before, so that the execution
            // model knows of it by the time the thread is halted below.
            const std::uint32_t other_scratch = read_list(tc, t, {mips_reg::ejtag_scratch}).front();
            if (other_scratch == execution_mips::frozen_marker) {
                log_message(soc, core, server_log_level::info, source,
                            "VPE%d Magic Value found in Data register assuming VPE was frozen\n",
                            static_cast<int>(t));
                ex.mark_frozen(t);
            }
            const std::uint32_t ecr = read_list(tc, t, {mips_reg::ejtag_ecr}).front();
            log_message(soc, core, server_log_level::info, source, "VPE%d ECR = 0x%08x \n",
                        static_cast<int>(t), ecr);
            // Bit 23 of its control register marks a VPE without a TC, and such a VPE is recorded
            // as that and not halted. The others are set to unknown and then halted, so that with
            // halt set the whole core is stopped and not just the chosen thread.
            if (ex.thread_state(t) != mips_thread_state::vpe_has_no_tcs) {
                if (((ecr >> 23) & 1u) != 0) {
                    ex.set_thread_state(t, mips_thread_state::vpe_has_no_tcs);
                } else {
                    ex.set_thread_state(t, mips_thread_state::unknown);
                    ex.user_halt(t);
                }
            }
        }
    }

    // 16.
    tc.simple_action(chosen, comms_action::cache_target_info);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Thread contexts and teams

std::uint32_t mips32_core::get_tc_list(std::uint32_t thread, reply_area buffer) {
    check_thread(thread);
    // The answer has one byte per TC. The TC that halted last comes first, followed by the other
    // active TCs bound to this thread in rising order: with TCs 0, 2 and 3 bound and active and 2
    // halted last, the list is 2, 0, 3.
    std::vector<std::uint8_t> list;
    if (!mt_present_) {
        list.push_back(static_cast<std::uint8_t>(tc_list_none));
    } else {
        tc_status_record record;
        {
            // The inner braces keep the halt short: it ends as soon as the status is in record,
            // and the list is built after that.
            mips_scoped_halt halt(*this, thread, true);
            execution32_->read_tc_status(thread, record);
            execution32_->print_tc_status(thread, record);
        }
        const std::int32_t last = last_halted_tc_[thread];
        if (last != -1) {
            list.push_back(static_cast<std::uint8_t>(last));
        }
        // A TC number has to fit in one byte, hence the limit of 256.
        for (std::size_t i = 0; i < record.entries.size() && i < 256; ++i) {
            const auto& words = record.entries[i].words;
            const std::uint32_t cur_vpe = words[tc_status_entry::tc_bind] & 0xFu;
            const bool active = (words[tc_status_entry::tc_status] & tc_status_active) != 0;
            if (cur_vpe == thread && active && static_cast<std::int32_t>(i) != last) {
                list.push_back(static_cast<std::uint8_t>(i));
            }
        }
    }
    if (list.size() > buffer.capacity || buffer.data == nullptr) {
        refuse(exceptions::code::bad_parameter, "TC list does not fit the reply");
    }
    std::memcpy(buffer.data, list.data(), list.size());
    return static_cast<std::uint32_t>(list.size());
}

tc_status_result mips32_core::get_tc_status(std::uint32_t thread) {
    check_thread(thread);
    // A core without the MT ASE gets an empty result and no error, which differs from bind_tc.
    tc_status_result result;
    if (!mt_present_) {
        return result;
    }
    tc_status_record record;
    {
        mips_scoped_halt halt(*this, thread, true);
        execution32_->read_tc_status(thread, record);
    }
    result.mvpcontrol = record.mvp_control;
    for (const tc_status_entry& e : record.entries) {
        std::array<std::uint8_t, 32> bytes{};
        for (std::size_t w = 0; w < e.words.size(); ++w) {
            for (std::size_t b = 0; b < 4; ++b) {
                // Words are laid out with the lowest byte first whatever the byte order of the
                // target: 0x11223344 becomes 44 33 22 11.
                bytes[4 * w + b] = static_cast<std::uint8_t>(e.words[w] >> (8 * b));
            }
        }
        result.entries.push_back(bytes);
    }
    return result;
}

void mips32_core::bind_tc(std::uint32_t thread, std::uint32_t thread_context, std::uint32_t mode) {
    check_thread(thread);
    // Without the MT ASE there is no TC to bind: the host hears so rather than a success that
    // changed nothing.
    if (!mt_present_) {
        refuse(exceptions::code::not_available, mips32_core_text::no_mt_ase);
    }
    const int soc = static_cast<int>(soc_number());
    if (thread_context >= static_cast<std::uint32_t>(tc_count_) || thread_context > 255) {
        refuse(exceptions::code::bad_parameter, mips32_core_text::tc_out_of_range);
    }
    execution_mips& ex = execution();
    // Decides who carries out the binding. An offline VPE is refused, a VPE with a TC does the
    // work itself, and a VPE without one needs another VPE to do it.
    const std::uint32_t state = ex.thread_state(thread);
    if (state == mips_thread_state::core_offline) {
        log_message(soc, core_number(), server_log_level::error, "bind_tc",
                    "VPE status reporting as Core-Offline doing nothing\n");
        refuse(exceptions::code::command_fatal, mips32_core_text::vpe_core_offline);
    }
    if (state != mips_thread_state::vpe_has_no_tcs) {
        ex.halt_thread(thread, false);
        try {
            execution32_->bind_tc(thread, thread_context, mode, thread);
        } catch (...) {
            ex.freeze(thread, false);
            throw;
        }
        ex.background_monitor();
        return;
    }
    // A VPE without a TC cannot execute anything, so the lowest numbered VPE that has one carries
    // out the binding for it. The value threads stands for none found.
    const std::uint32_t threads =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(thread_count_), max_threads);
    std::uint32_t carrier = threads;
    for (std::uint32_t t = 0; t < threads; ++t) {
        if (ex.thread_state(t) != mips_thread_state::vpe_has_no_tcs) {
            carrier = t;
            break;
        }
    }
    if (carrier == threads) {
        log_message(soc, core_number(), server_log_level::error, "bind_tc",
                    "ALL VPEs reporting as having  no TCs bound, this is impossible!\n");
        refuse(exceptions::code::command_fatal, mips32_core_text::all_vpes_disabled);
    }
    // Both are noted before the halt, since it changes them. A carrier that ran is resumed and one
    // that was frozen is frozen again; one that was plainly halted stays halted.
    const bool was_running = ex.is_running(carrier);
    const bool was_frozen = !was_running && ex.frozen(carrier);
    auto restore = [&]() {
        if (was_running) {
            ex.resume_thread(carrier, 0, -1, 0);
        } else if (was_frozen) {
            ex.freeze(carrier, false);
        }
    };
    if (was_running || was_frozen) {
        ex.halt_thread(carrier, false);
    }
    try {
        // The first argument is the VPE that does the work and the last is the one that receives
        // the TC. In the direct case above both are the same thread.
        execution32_->bind_tc(carrier, thread_context, mode, thread);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void mips32_core::create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                              std::int32_t mode) {
    // The plain form: a running thread is halted for the setup, and a freeze is reported to the
    // execution model.
    create_team_as(thread, members, mode, true, true);
}

void mips32_core::create_team_as(std::uint32_t thread, const std::vector<thread_selector>& members,
                                 std::int32_t mode, bool halt_running, bool pass_frozen) {
    check_thread(thread);
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info,
                "create_team", "\n");
    // An empty list sets nothing and is not counted. It must not reach set_cross_trigger, where
    // delete_team uses an empty list to take the triggers away.
    if (members.empty()) {
        return;
    }
    execution_mips& ex = execution();
    // Remembers a halt made here, so that just a thread that was running is resumed, after a
    // failure as well.
    bool halted_here = false;
    if (halt_running && ex.is_running(thread)) {
        ex.halt_thread(thread, false);
        halted_here = true;
    }
    try {
        ex.set_cross_trigger(thread, members, static_cast<std::uint32_t>(cps_core_count_),
                             thread_count(), static_cast<std::uint32_t>(mode),
                             pass_frozen && ex.frozen(thread));
    } catch (...) {
        if (halted_here) {
            ex.resume_thread(thread, 0, -1, 0);
        }
        throw;
    }
    if (halted_here) {
        ex.resume_thread(thread, 0, -1, 0);
    }
    // Reached when the triggers were set without an error, so a failed team is not counted.
    ++team_count_;
}

void mips32_core::delete_team(std::uint32_t thread, std::int32_t mode, std::uint32_t) {
    check_thread(thread);
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info,
                "delete_team", "\n");
    execution_mips& ex = execution();
    ex.background_monitor();
    ex.halt_thread(thread, false);
    // The halt is classified now, so that the state reads halted at once: the SoC handler resumes
    // a member that ran before the deletion only when it no longer reads as running.
    ex.background_monitor();
    // The empty member list takes this thread out of its cross triggers.
    ex.set_cross_trigger(thread, {}, static_cast<std::uint32_t>(cps_core_count_), thread_count(),
                         static_cast<std::uint32_t>(mode), false);
    refreeze_after_access(thread);
    // Guards the count against going below zero when teams are deleted that were not created here.
    if (team_count_ > 0) {
        --team_count_;
    }
}
