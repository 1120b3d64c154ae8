// The life of a Korva core: reset and start-up, enabling debug support, finding the hardware
// threads, and the monitor that follows the core's power, reset and on-line state.

#include "cores/access/target_comms_korva.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/korva_core.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"

#include <cstdio>
#include <exception>

namespace korva {

namespace {

constexpr std::uint64_t privilege_wait_ms = 3000;
constexpr std::uint64_t thread_start_wait_ms = 1000;
constexpr std::uint32_t core_id_address = 0x04831000u;
constexpr std::uint32_t tap_reset_kind = 4;
// Shared limit for two counters in monitor_target(): failed status inquiries and failed switch
// services. Both are compared with it before anything drastic happens, so four failures are
// tolerated.
constexpr unsigned startup_most_failures = 4;

// The visiting position of the Ruv switch service, shared by every Korva core.
std::uint16_t switch_position = 0;

// What the monitor logs for a status, and how many milliseconds it then waits before the next
// periodic look.
struct status_report {
    const char* text;
    std::uint64_t next_ms;
};

// Takes the raw status number. Powered off has no entry because monitor_target() returns for an
// absent target before it asks for a report; a number without an entry gets the "bad sys status"
// text.
status_report report_of(std::uint8_t s) {
    switch (s) {
    case 0:
        return {"Target is running with no debug support.\n", 1000};
    case 1:
        return {"Target is not ready (needs manual reset and start up).\n", 5000};
    case 3:
        return {"Target is currently in a reset m_state!\n", 1000};
    case 4:
        return {"Core is Ready \n", 1000};
    case 5:
        return {"Core is currently offline!\n", 1000};
    case 6:
        return {"Core is currently in reset!\n", 5000};
    default:
        return {"Monitor::monitor_target() bad sys status.\n", 1000};
    }
}

// The codes form two separate ranges, 0 to 6 and 17 to 25, each with its own table; the gap
// between them and everything above gives "unknown". Code 18, for example, is high[18 - 17],
// "Z-D".
const char* configuration_name(std::uint32_t code) {
    static const char* const low[] = {"default", "K21-S",  "K21-D", "K21-DF",
                                      "K21-L",   "K21-LF", "K21-M"};
    static const char* const high[] = {"Z-S", "Z-D",  "Z-DF", "Z-L",  "Z-LF",
                                       "Z-M", "Z-MF", "Z-MV", "Z-MVF"};
    if (code <= 6) {
        return low[code];
    }
    if (code >= 17 && code <= 25) {
        return high[code - 17];
    }
    return "unknown";
}

} // namespace

// Runs the whole start-up: clear old state, read the status, reset if asked, create the models on
// first use, then enable debug support. True means the core was left in the ready status. Failures
// after the reset step set needs_start, while the early returns leave the status as it was just
// read.
bool korva_core::target_reset_and_startup(bool reset) {
    const korva_core_settings s = settings();
    const char* source = "print_startup_options";
    log(server_log_level::info, source, "    Startup options:\n");
    log(server_log_level::info, source, "      %salt after target reset.\n",
        s.halt_after_reset ? "H" : "Do not h");
    log(server_log_level::info, source, "      JTAG clock frequency = %uHz\n", s.jtag_clock);
    source = "target_reset_and_startup";
    const bool slave = descriptor_->reset_master == 0;
    log(server_log_level::info, source,
        slave ? "    Target is a Reset Slave \n" : "    Target is a Reset Master \n");
    // Must come before the status is read, so that events latched earlier are gone when the new
    // status is taken.
    reset_state();
    const std::uint8_t st = status_->update_status(true, false);
    switch (st) {
    case 0:
        log(server_log_level::warning, source, "    Debug support is disabled.\n");
        return false;
    case 2:
        log(server_log_level::warning, source, "    System is powered off.\n");
        return false;
    case 3:
        log(server_log_level::warning, source, "    System is currently held in a reset state.\n");
        return false;
    case 5:
    // An offline core or one held in reset is given up only when no reset was asked for. With
    // reset true the code goes on to reset_target(), whereas statuses 0, 2 and 3 end the start-up
    // either way.
    case 6:
        log(server_log_level::warning, source,
            st == 5 ? "    Core is currently in an offline state.\n"
                    : "    Core is currently held in an reset state.\n");
        if (!reset) {
            return false;
        }
        break;
    default:
        if (!reset) {
            log(server_log_level::warning, source, "    Target Reset\n");
        }
        break;
    }
    if (reset) {
        reset_target(slave);
        if (!comms_->simple_action(0, comms_action::is_powered)) {
            log(server_log_level::error, source, "Error, Target can't be reset.\n");
            status_->set_status(system_status::needs_start);
            return false;
        }
    }
    // The models are created once and kept over later resets, which is why set_up_ guards this. If
    // the core is not ready and was never set up, the next condition fails without touching models
    // that do not exist yet.
    if (!set_up_ && status_->get_status() == system_status::ready) {
        create_target_models();
        set_up_ = true;
    }
    // A reset slave keeps its debug port as it is: slave is passed on as keep_port, which skips
    // the JTAG port reset.
    if (set_up_ && enable_debug_support(s.halt_after_reset, slave)) {
        log(server_log_level::warning, source, "    Debug support enabled.\n");
        status_->set_status(system_status::ready);
        return true;
    }
    log(server_log_level::error, source, "Error, debug support failed.\n");
    status_->set_status(system_status::needs_start);
    return false;
}

// A soft reset is issued only if the comms report the needed minimum ability; otherwise nothing is
// reset and only a warning is logged. In each case a reset is marked as expected and the freshly
// read status is returned.
std::uint8_t korva_core::reset_target(bool soft) {
    const char* source = "reset_target";
    const korva_core_settings s = settings();
    if (soft) {
        if (comms_->simple_action(0, comms_action::has_zeljtag_v12_min)) {
            log(server_log_level::warning, source, "Soft Reset Issued !!\n");
            comms_->assert_reset(comms_reset::soft, true);
        } else {
            log(server_log_level::warning, source, "No Soft Reset Mechanism Available\n");
        }
    } else {
        log(server_log_level::info, source, "    Issuing Reset\n");
        // The system reset line is set to false, held for reset_duration and then set to true.
        // Force-availability is applied again after that and before the post-reset wait, so it is
        // in place while the core starts.
        comms_->assert_reset(comms_reset::system, false);
        sleep_ms(s.reset_duration);
        comms_->assert_reset(comms_reset::system, true);
        comms_->simple_action_enable(0, comms_action::force_availability, s.force_availability);
        sleep_ms(korva_post_reset_wait_ms(s));
    }
    // Set before the status is read, so that this reading already knows that the debugger caused
    // the reset.
    status_->set_reset_expected(true);
    return status_->update_status(true, false);
}

// Before the first set-up only the latched events can be cleared, since the context, execution,
// Ruv and memory objects are used only once set_up_ is true.
void korva_core::reset_state() {
    log(server_log_level::info, "reset_state", "        Reseting any stored state information.\n");
    status_->clear_latched_events();
    if (!set_up_) {
        return;
    }
    context_->clear_all();
    execution_->reset_states();
    ruv_->clear_state();
    memory_->clear_flush_state();
    memory_->reset_vantle_state();
    memory_->set_force_flush(0, 0);
    // Leaving diagnostic mode talks to the debug port and may throw. The exception is only logged,
    // so that the rest of the reset and the start-up after it still go on.
    try {
        debug_port_->diagnostic_mode(false, 0);
    } catch (const std::exception& e) {
        log(server_log_level::exception, "reset_state",
            "korva_core::reset_state: Clearing diagnostics mode failed with exception: %s\n",
            e.what());
    }
    // The setting says "on" while the memory model's parameter means "off", hence the negation
    // here and in set_vantle_translations().
    memory_->set_vantle_translations(!settings().vantle_translations);
}

// Resets the TAP and, except on a kind-0 core, brings the debug port and the context's interlock
// back to a known start. Exceptions become a false result, so callers need no handler of their
// own.
bool korva_core::reset_jtag_port() {
    try {
        comms_->assert_reset(tap_reset_kind, true);
        if (description_.kind == 0) {
            return true;
        }
        // A zero instruction code means that the description names no such register, so the write
        // is left out.
        if (description_.kdbg_diag_instruction != 0) {
            std::uint16_t previous = 0;
            debug_port_->write_kdbg_diag(0x8002, previous);
        }
    } catch (const std::exception& e) {
        log(server_log_level::error, "reset_jtag_port", "%s\n", e.what());
        return false;
    }
    context_->reset_interlock();
    return true;
}

// Gives the debug port to one thread. A kind-0 core does this through the context; the others
// select the thread at the port and, if that fails, try exactly once more after a port reset.
bool korva_core::prepare_dbg_port(std::uint16_t thread) {
    if (description_.kind == 0) {
        return context_->set_thread_and_priv(thread);
    }
    try {
        comms_->simple_action_enable(0, comms_action::is_korva_slow, true);
        if (debug_port_->set_thread(thread, true)) {
            return true;
        }
        log(server_log_level::warning, "prepare_dbg_port",
            "Failed to yield_DBGPort() SetDebugPortThread(), try again but first "
            "Reset_DBGPort()\n");
        return reset_jtag_port() && debug_port_->set_thread(thread, true);
    } catch (const std::exception& e) {
        log(server_log_level::error, "prepare_dbg_port", "%s\n", e.what());
        return false;
    }
}

// Asks for the port again and again until the thread holds the privilege or privilege_wait_ms has
// passed. The check comes before the request, so a thread that already has it causes no further
// request. A request that fails outright ends the wait at once.
bool korva_core::get_JTAG_privilege(std::uint16_t thread) {
    port_timer timer(*clock_);
    timer.start(privilege_wait_ms);
    while (!timer.expired()) {
        if (context_->thread_has_priv(thread)) {
            log(server_log_level::info, "get_JTAG_privilege", "    We have JTAG port privilege.\n");
            return true;
        }
        if (!context_->set_thread_and_priv(thread)) {
            return false;
        }
    }
    log(server_log_level::error, "get_JTAG_privilege",
        "Error, timeout waiting for JTAG privilege on thread 0.\n");
    return false;
}

// The order of the steps matters: port access comes first, then the thread count, which the
// trigger set-up and the thread loops depend on, and core memories last, because they are sized
// only when all threads are stopped. The first failing step ends the start-up with its name in the
// log.
bool korva_core::enable_debug_support(bool halt_threads, bool keep_port) {
    const char* source = "enable_debug_support";
    auto failed = [&](const char* step) {
        log(server_log_level::error, source, "Error, Failed to %s.\n", step);
        return false;
    };
    log(server_log_level::info, source, "Enabling debug support...\n");
    if (!keep_port && (!reset_jtag_port() || !prepare_dbg_port(0))) {
        return failed("reset JTAG port");
    }
    if (!get_JTAG_privilege(0)) {
        return failed("get JTAG port privilege");
    }
    std::uint32_t revision = 0;
    // An unreadable revision is not fatal; zero is used instead and the start-up continues.
    if (!context_->read_register(0, core_revision_register, revision)) {
        revision = 0;
    }
    if (!cache_korva_thread_details(expected_id_, revision)) {
        return failed("cache Thread capabilities (CT.0s)");
    }
    // On these kinds the version comes from the revision register: 0x04020100 is logged as major
    // 4, minor 2, revision 1. The ID word serves only the log line, so the result of its read does
    // not decide the start-up.
    if (description_.kind == 4 || description_.kind == 5) {
        std::uint32_t id_word = 0;
        memory_->read_word(0, core_id_address, id_word);
        log(server_log_level::info, source, "    Core version: major %x, minor %x, revision %x \n",
            revision >> 24, (revision >> 16) & 0xFFu, (revision >> 8) & 0xFFu);
        log(server_log_level::info, source, "    Core ID: %s \n",
            configuration_name((id_word >> 16) & 0xFFu));
    } else {
        // Here major and minor come from the upper half of thread 0's enable word, kept by
        // cache_korva_thread_details(), and the revision register is split into two 16-bit halves.
        log(server_log_level::info, source,
            "    Core version: major %x, minor %x, revision %x, sub-identifier %x\n",
            core_version_ >> 24, (core_version_ >> 16) & 0xFFu, revision & 0xFFFFu, revision >> 16);
    }
    if (description_.kind == 4) {
        for (std::uint16_t t = 0; t < thread_count_; ++t) {
            if (memory_->enable_vantle_if_set(t)) {
                log(server_log_level::info, source,
                    "\tVantle Instruction Set enabled on thread %d \n", t);
            }
        }
    }
    if (!set_up_HWSTATKORVA(0)) {
        return failed("initialise HWSTATKORVA");
    }
    // Only matters when threads may keep running: thread 0 gets a second to start the others
    // before their state and PC are read below.
    if (!halt_threads && execution_->is_running(0)) {
        log(server_log_level::warning, source,
            "    Thread 0 running, allow time for it to initialise other threads...\n");
        sleep_ms(thread_start_wait_ms);
    }
    for (std::uint16_t t = 0; t < thread_count_; ++t) {
        if (!read_thread_info(t, halt_threads)) {
            return failed("initialise threads");
        }
    }
    if (!dynamic_coremem_check(0)) {
        return failed("identify Core Memories");
    }
    return true;
}

// Reads one enable word per thread, through thread 0, and packs the result into thread_caps_: the
// count in the low bits and a four-bit code for thread t at bit 16 + 4t. Two threads with codes 12
// and 8 give 0x008C0002. type_of_thread() relies on this layout.
bool korva_core::cache_korva_thread_details(std::uint32_t, std::uint32_t revision) {
    thread_caps_ = 0;
    startup_revision_ = revision;
    core_version_ = 0;
    unsigned counted = 0;
    // A reference, so codes detected below are stored in the descriptor itself and are found there
    // as given codes on a later call.
    std::vector<std::uint32_t>& list = descriptor_->thread_type;
    // Never more threads than the per-thread records hold, whatever the description claims.
    const unsigned limit = std::min<unsigned>(thread_count_, max_threads);
    for (unsigned t = 0; t < limit; ++t) {
        std::uint32_t v = 0;
        if (!memory_->read_word(0, txenable_address + 0x1000u * t, v)) {
            return false;
        }
        if (v == 0) {
            continue;
        }
        // The word carries the thread's own number in two bits. A mismatch ends the scan, so no
        // thread above 3 gets past this point and the shift below stays at 28 or less.
        const unsigned reported = (v >> 8) & 3u;
        if (reported != t) {
            log(server_log_level::warning, "cache_korva_thread_details",
                "Thread %d reports itself as %d!\n", t, reported);
            break;
        }
        std::uint32_t code = 0;
        // A code given by the description wins over the hardware's. Only a missing one is taken
        // from bits 12 to 15 of the word, and a given "none" ends the scan at that thread.
        if (t >= list.size() || list[t] == tdd::not_given) {
            std::puts("AutoDetected Threads should be setup by now");
            code = (v >> 12) & 0xFu;
            if (list.size() <= t) {
                list.resize(t + 1, tdd::not_given);
            }
            list[t] = code;
        } else if (list[t] == thread_code::none) {
            break;
        } else {
            code = list[t] & 0xFFu;
        }
        thread_caps_ |= (code & 0xFu) << (16 + 4 * t);
        ++counted;
        if (t == 0) {
            core_version_ = v & 0xFFFF0000u;
        }
    }
    // From here on the list, the description's copy of it and thread_count_ agree on the number of
    // threads found; the later loops over the threads run to this count.
    thread_caps_ |= counted;
    list.resize(counted, 0);
    description_.thread_codes = list;
    thread_count_ = static_cast<std::uint16_t>(counted);
    return true;
}

// Picks the thread's four bits out of thread_caps_, so cache_korva_thread_details() must have run.
// With 0x008C0002, thread 0 gives 12, "GP ", and thread 1 gives 8, "ZIB-lDSP". The range check
// comes first to keep the shift within the word.
std::string korva_core::type_of_thread(std::uint16_t thread) const {
    if (thread >= thread_count_ || thread >= max_threads) {
        return "Unknown";
    }
    switch ((thread_caps_ >> (16 + 4 * thread)) & 0xFu) {
    case 0:
        return "DSP";
    case 8:
        return "ZIB-lDSP";
    case 9:
        return "PYRN";
    case 10:
        return "ZIB-lDSP-lFPU16";
    case 11:
        return "ZIB-lDSP-lFPU8";
    case 12:
        return "GP ";
    case 14:
        return "ZIB-lFPU16";
    case 15:
        return "ZIB-LFPU8";
    default:
        log(server_log_level::warning, "type_of_thread", "Bad Thread %d Capability (0x%08x)\n",
            thread, thread_caps_);
        return "Unknown";
    }
}

bool korva_core::read_thread_info(std::uint16_t thread, bool halt) {
    const char* source = "read_thread_info";
    const std::string name = type_of_thread(thread);
    // "Halt after reset" stops the threads the target's start-up left running.
    if (halt && execution_->is_running(thread)) {
        // A failed halt is only logged. Whether the thread counts as initialised depends on the PC
        // read that follows.
        const bool ok = execution_->halt(thread);
        log(server_log_level::warning, source, "%s Suspending thread %d.\n",
            ok ? "      " : "FAILED", thread);
    }
    std::uint32_t pc = 0;
    if (!context_->read_register(thread, register_number::pc_alias, pc)) {
        log(server_log_level::warning, source, "Error, PC read thread %d.\n", thread);
        return false;
    }
    const char* state = execution_->is_running(thread)  ? "Enabled"
                        : execution_->is_halted(thread) ? "Off"
                                                        : "Stopped";
    log(server_log_level::info, source, "    Thread %d is %s, PC=0x%08x, m_state is %s\n", thread,
        name.c_str(), pc, state);
    ruv_->thread_set_up(thread, !halt);
    return true;
}

// Works on thread 0 whatever thread is passed. A non-zero status is written back as it was read
// and then read again, so the log shows it before and after. The halt triggers are set for
// thread_count_ threads, so the threads must have been counted already.
bool korva_core::set_up_HWSTATKORVA(std::uint16_t) {
    const char* source = "set_up_HWSTATKORVA";
    std::uint32_t value = 0;
    if (context_->read_register(0, register_number::hwstatkorva, value) && value != 0) {
        log(server_log_level::info, source, "    HWSTATKORVA - 0x%08lx ",
            static_cast<unsigned long>(value));
        context_->write_register(0, register_number::hwstatkorva, value);
        context_->read_register(0, register_number::hwstatkorva, value);
        log(server_log_level::info, source, "now 0x%08lx\n", static_cast<unsigned long>(value));
    }
    execution_->set_halt_triggers(thread_count_);
    return true;
}

// Caches are discovered first, then the core memory units from 16 on. While any thread runs, both
// are put off and the answer is still true, so a target left running does not fail its start-up.
bool korva_core::dynamic_coremem_check(std::uint16_t thread) {
    const char* source = "dynamic_coremem_check";
    if (!execution_->all_stopped()) {
        log(server_log_level::info, source,
            "    Postpone dynamic identification of Core m_memory Region uints\n");
        return true;
    }
    if (!memory_->discover_caches(0, thread)) {
        log(server_log_level::error, source, "    identifying Cache m_memory failed.\n");
        return false;
    }
    if (!memory_->stash_core_mem_size(16, thread)) {
        log(server_log_level::error, source, "    identifying Core m_memory failed.\n");
        return false;
    }
    return true;
}

// Bit 6 of the scanned word marks a slave, and the answer is the inverse: 0x0040 gives false,
// 0x0000 gives true.
bool korva_core::get_slave_setting() {
    comms_->assert_reset(tap_reset_kind, settings().force_availability);
    const std::uint32_t result =
        comms_->scan_instruction_data(description_.kdbg_diag_instruction, 16, 0);
    const bool slave = (result & 0x40u) != 0;
    log(server_log_level::info, "get_slave_setting",
        slave ? "    Slave Debug System Detected !\n" : "    Master Debug System Detected !\n");
    return !slave;
}

std::uint32_t korva_core::read_chain_id() {
    return comms_->identify_scan();
}

void korva_core::set_vantle_translations(bool on) {
    // The memory model exists only after set-up, so this check must stay ahead of its use.
    require_set_up();
    memory_->set_vantle_translations(!on);
}

void korva_core::set_force_availability(bool on) {
    comms_->simple_action_enable(0, comms_action::force_availability, on);
}

// Connecting counts as confirming the identity, so the monitor does not compare chain IDs until
// the target has been absent. A failed start-up is only logged; the caller gets no result.
void korva_core::on_connect_target(std::uint32_t force_reset_event) {
    identity_confirmed_ = true;
    if (force_reset_event != 0) {
        // Both bits are noted for a forced reset event, and then the latch alone is withdrawn
        // below.
        status_->note_event(core_event::reset_latch | core_event::reset_occurred, true);
    }
    status_->note_event(core_event::reset_latch, false);
    log(server_log_level::info, "on_connect_target", "Attempting to reset the target...\n");
    if (!target_reset_and_startup(settings().reset_on_connect)) {
        log(server_log_level::error, "on_connect_target",
            "Error, target reset was not successful!\n");
    }
}

// Serves at most one thread per call. The position moves on before each visit, so the next call
// begins behind the thread just served and no thread can hold up the others. With three threads
// and position 1, the visits go to 2, 0 and 1. Finding nothing to serve counts as success.
bool korva_core::service_ruv_switches(bool attention) {
    if (thread_count_ == 0) {
        return true;
    }
    for (unsigned visit = 0; visit < thread_count_; ++visit) {
        switch_position = static_cast<std::uint16_t>((switch_position + 1u) % thread_count_);
        const std::uint16_t t = switch_position;
        if (description_.kind != 0) {
            if (execution_->update_state(t, attention) == thread_state::stopped_other) {
                return ruv_->handle_switch(t);
            }
        } else if (t < max_threads && ruv_->switch_pending(t)) {
            // On a kind-0 core the port must be given to the thread before its running state is
            // asked for.
            if (!prepare_dbg_port(t)) {
                return false;
            }
            if (!execution_->is_running(t)) {
                // Cleared before the request is served, so that a switch noted during the handling
                // is not lost.
                ruv_->clear_switch_pending(t);
                return ruv_->handle_switch(t);
            }
        }
    }
    return true;
}

// Tells the monitor to look although nothing was flagged: either a thread already stands at a stop
// that the switch service handles, or a moving thread's triggers are not routed to the port, so
// its stop would go unseen. Uses the execution's recorded states.
bool korva_core::stop_unflagged() const {
    // A kind-0 core's switch service looks only at threads with a pending switch and never
    // polls their state.
    if (description_.kind == 0) {
        return false;
    }
    for (std::uint16_t t = 0; t < thread_count_; ++t) {
        const std::uint32_t state = execution_->state(t);
        const bool moving = state == thread_state::running || state == thread_state::halt_requested;
        if (state == thread_state::stopped_other || (moving && !execution_->triggers_routed(t))) {
            return true;
        }
    }
    return false;
}

// One pass of the monitor. The first part reacts to attention and serves Ruv requests; the second,
// once the poll timer has run out, checks identity and reports status changes. False means that
// the target was powered off or replaced; trouble with a single service is logged and still gives
// true.
bool korva_core::monitor_target(std::uint32_t attention_bit, bool poll) {
    const char* source = "monitor_target";
    // A call with poll false switches monitoring off, and later calls then return at once.
    if (!poll) {
        monitoring_ = false;
        return true;
    }
    if (!monitoring_) {
        return true;
    }
    bool attention = attention_bit != 0;
    // Where the chain's status scan flags nothing, the core's own debug port says whether a
    // thread stopped (halt triggers are routed to it). It cannot say so for a thread whose
    // triggers go elsewhere, nor again for a stop on a SWITCH that the switch service left
    // standing (the port's attention is taken when it is read): the monitor looks for those.
    if (!attention && set_up_ && status_->get_status() == system_status::ready) {
        try {
            attention = stop_unflagged() || debug_port_->attention_pending();
        } catch (const std::exception& e) {
            log(server_log_level::error, source, "%s\n", e.what());
        }
    }
    // The first pass acts as if attention were raised, so the status is read in full without
    // waiting for an event.
    if (first_poll_) {
        poll_timer_.start(1000);
        first_poll_ = false;
        attention = true;
    }
    std::uint8_t s = status_->get_status();
    if (s != system_status::needs_start && s != system_status::absent) {
        bool fresh = false;
        bool ready = false;
        // Too many failed inquiries stop attention from causing new ones. When the poll timer runs
        // out, the count is brought back from above 4 to exactly 4, which passes this test again,
        // and one more failure closes it.
        if (attention && inquiry_failures_ <= startup_most_failures) {
            if (set_up_) {
                for (std::uint16_t t = 0; t < thread_count_; ++t) {
                    ruv_->service_async(t);
                }
            }
            s = status_->update_status(true, false);
            ready = s == system_status::ready;
            fresh = true;
        } else if (s == system_status::ready) {
            s = status_->update_status(false, false);
            ready = s == system_status::ready;
            if (!ready) {
                // A core that has just stopped being ready should be reported now, so the timer is
                // made to expire and the periodic part runs in this same pass.
                poll_timer_.expire();
            }
        }
        // Switches are served only after a full status read in this pass found the core ready,
        // never on the strength of the other status update.
        if (ready && set_up_ && fresh && ruv_switch_enabled_) {
            bool counted_failure = false;
            try {
                if (service_ruv_switches(attention)) {
                    switch_failures_ = 0;
                } else {
                    log(server_log_level::error, source, "'korva_switch_call()' failed\n");
                    counted_failure = true;
                }
            } catch (const std::exception& e) {
                log(server_log_level::exception, source, "%s\n", e.what());
                counted_failure = true;
            }
            if (counted_failure) {
                // Tested before counting, so the first four failures in a row only raise the
                // counter and the fifth sets needs_start. A success in between puts it back to
                // zero.
                if (switch_failures_ >= startup_most_failures) {
                    status_->set_status(system_status::needs_start);
                }
                ++switch_failures_;
            }
        }
        if (ready && set_up_) {
            sample_and_trace();
        }
    }
    if (!poll_timer_.expired()) {
        return true;
    }
    if (inquiry_failures_ > startup_most_failures) {
        inquiry_failures_ = startup_most_failures;
    }
    // The SoC handler makes no status scan of the chain that would flag a core whose clock,
    // power or reset changed, so the periodic look reads the core's JTAG status itself: else a
    // core that went off line never comes back, and a reset behind the debugger's back goes
    // unreported while no thread halts.
    const std::uint8_t h = status_->update_status(true, false);
    if (!identity_confirmed_) {
        // Zero and all ones mean that no usable chain identity has been recorded yet, so the one
        // read now becomes the reference for the comparison below.
        if (chain_identity_ == 0 || chain_identity_ == ~std::uint64_t{0}) {
            chain_identity_ = comms_->get_zeljtag_pnp_64();
        }
        // An absent target is not taken for a changed one, since its IDs say nothing; it is
        // handled further down.
        if ((read_chain_id() != expected_id_ || comms_->get_zeljtag_pnp_64() != chain_identity_) &&
            h != system_status::absent) {
            log(server_log_level::warning, source, "Target has changed!\n");
            return false;
        }
        identity_confirmed_ = true;
    }
    // An unchanged status is not logged again and leaves the poll timer as it is.
    if (h == last_status_) {
        return true;
    }
    if (h == system_status::absent) {
        log(server_log_level::info, source, "Target is powered off.\n");
        // After a power loss another target may be connected, so its identity has to be checked
        // again. last_status_ is left alone here, so the absence itself is never recorded as the
        // last reported status.
        identity_confirmed_ = false;
        return false;
    }
    const status_report report = report_of(h);
    // A core that was not ready at connection gets its models here, when the monitor first sees it
    // ready.
    if (h == system_status::ready && !set_up_) {
        create_target_models();
        set_up_ = true;
    }
    log(h > system_status::in_reset ? server_log_level::error : server_log_level::info, source,
        "%s", report.text);
    last_status_ = h;
    poll_timer_.start(report.next_ms);
    return true;
}

} // namespace korva
