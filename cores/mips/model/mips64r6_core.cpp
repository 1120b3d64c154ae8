#include "cores/mips/model/mips64r6_core.h"

#include "cores/access/access_clock.h"
#include "cores/access/target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/context_mips64r6.h"
#include "cores/mips/model/execution_mips64r6.h"
#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/memory_mips64r6.h"
#include "cores/mips/model/mips_core_sample_source.h"
#include "cores/mips/model/tprofiler.h"
#include "cores/mips/model/translation_mips64r6.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <exception>

namespace {

namespace reg = mips_memory::reg;

// The CPC sequencer state of a core that executes non-coherently; the reset command.
constexpr std::uint32_t seq_state_non_coherent = 6;
constexpr std::uint32_t cpc_cmd_reset = 4;
// The DBU settles for this long before a reset is acknowledged.
constexpr std::uint32_t dbu_reset_settle_ms = 50;
// The shortest wait after a reset, while the probe settings ask the core to settle.
constexpr std::uint32_t min_post_reset_delay_ms = 1000;

// Processor IDs of the cores with a local throttle, and of the trace implementations.
constexpr std::uint32_t local_throttle_ids[] = {0xA9, 0xB0};
constexpr std::uint32_t proc_i6400 = 164;

// Config1: performance counters, watch registers.
constexpr std::uint32_t config1_pc = 1u << 4;
constexpr std::uint32_t config1_wr = 1u << 3;

bool impcode_valid(std::uint32_t impcode) {
    return ((impcode >> 11) & 7u) == 3 && (impcode & 1u) != 0;
}

} // namespace

mips64r6_core::mips64r6_core(const mips_core_setup& setup) : mips32_core(setup, derived_models{}) {
    thread_count_ = 1;
    set_status(std::make_unique<core_status>(comms()));
    auto ctx = std::make_unique<context_mips64r6>(*this, comms());
    // The memory model holds the view and the translation over it, so the view outlives it.
    std::unique_ptr<mips_memory::core_view> view = mips_memory::make_core_view(*this, *ctx);
    auto translation = std::make_unique<translation_mips64r6>(*view, comms());
    auto mem = std::make_unique<memory_mips64r6>(std::move(view), comms(), std::move(translation));
    auto ex = std::make_shared<execution_mips64r6>(*this, *comms(), *ctx);
    execution64_ = ex.get();
    memory64_ = mem.get();
    set_models(std::move(ctx), std::move(mem), std::move(ex));
    memory().set_icache_coherency_mode(settings().mips.icache_coherency_mode);
    set_profiler(make_mips_core_profiler(*this, dbu_access()));
    // The resets the comms acknowledge go into the core's status, for the host's inquiry.
    register_reset_callback();
}

mips64r6_core::~mips64r6_core() {
    release_owned();
}

bool mips64r6_core::dbu_access() const {
    const std::uint32_t kind = access_kind();
    return kind == tdd::tap_types::mips_oci || kind == tdd::tap_types::mips_oci_behind_mux ||
           kind == tdd::tap_types::mips_oci_apb;
}

std::uint32_t mips64r6_core::thread_count() {
    return static_cast<std::uint32_t>(std::max<std::int32_t>(thread_count_, 1));
}

void mips64r6_core::check_members(const std::vector<thread_selector>& members) {
    for (const thread_selector& m : members) {
        check_thread(m.thread);
    }
}

void mips64r6_core::refreeze_after_access(std::uint32_t thread) {
    execution().freeze(thread, false);
}

// ---------------------------------------------------------------------------------------------
// Run control

std::uint32_t mips64r6_core::resume(const std::vector<thread_selector>& targets, bool step,
                                    bool prepare_only) {
    if (targets.empty()) {
        return 0;
    }
    check_members(targets);
    execution_mips& ex = execution();
    std::uint32_t thread = targets.front().thread;
    for (const thread_selector& s : targets) {
        thread = s.thread;
        if (!uses_generic_halt()) {
            // A throttled thread is released by the run; it must be halted, not merely frozen.
            ex.background_monitor();
            if (ex.is_running(s.thread)) {
                return 0;
            }
            ex.halt_after_pass(s.thread, true);
        }
    }
    memory().flush_pending_code_writes();
    ex.run(targets, thread, 0, -1, step ? 1 : 0, prepare_only);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Thread contexts and teams

std::uint32_t mips64r6_core::get_tc_list(std::uint32_t, reply_area) {
    exceptions::raise_category_error(exceptions::code::not_available, mips32_core_text::no_mt_ase);
}

tc_status_result mips64r6_core::get_tc_status(std::uint32_t) {
    exceptions::raise_category_error(exceptions::code::not_available, mips32_core_text::no_mt_ase);
}

void mips64r6_core::bind_tc(std::uint32_t, std::uint32_t, std::uint32_t) {
    exceptions::raise_category_error(exceptions::code::not_available, mips32_core_text::no_mt_ase);
}

void mips64r6_core::create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                                std::int32_t mode) {
    // Refused before the thread is touched: a member beyond the tables has no cross-trigger bit.
    check_members(members);
    // The SoC's cores are counted now: debug enabling may have run while the SoC's row was
    // still being filled, and a count of 1 would place every member on core 0.
    cps_core_count_ = static_cast<std::int32_t>(soc_core_count());
    create_team_as(thread, members, mode, !dbu_access(), false);
}

void mips64r6_core::delete_team(std::uint32_t thread, std::int32_t mode, std::uint32_t) {
    check_thread(thread);
    log_message(static_cast<int>(soc_number()), core_number(), server_log_level::info,
                "delete_team", "\n");
    execution_mips& ex = execution();
    bool was_running = false;
    bool was_frozen = false;
    if (!dbu_access()) {
        ex.background_monitor();
        was_running = ex.is_running(thread);
        was_frozen = !was_running && ex.frozen(thread);
        if (was_running || was_frozen) {
            ex.halt_thread(thread, false);
        }
    }
    auto restore = [&]() {
        if (was_running) {
            ex.resume_thread(thread, 0, -1, 0);
        } else if (was_frozen) {
            ex.freeze(thread, false);
        }
    };
    try {
        ex.set_cross_trigger(thread, {}, static_cast<std::uint32_t>(cps_core_count_),
                             thread_count(), static_cast<std::uint32_t>(mode), false);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (team_count_ > 0) {
        --team_count_;
    }
}

// ---------------------------------------------------------------------------------------------
// State

void mips64r6_core::reset_state() {
    // Every thread the tables hold, whatever the VP count says.
    mips32_core::reset_state();
    comms()->simple_action(0, comms_action::reset_state);
}

void mips64r6_core::reset_per_thread_state(std::uint32_t thread) {
    check_thread(thread);
    log_reset_per_thread_state();
    execution().clear_thread(thread);
    context().invalidate_pc(thread);
}

bool mips64r6_core::uses_generic_halt() {
    const std::uint32_t processor = (prid_ >> 8) & 0xFFu;
    return std::find(std::begin(local_throttle_ids), std::end(local_throttle_ids), processor) ==
           std::end(local_throttle_ids);
}

bool mips64r6_core::registers_need_halt(const std::vector<std::uint32_t>& registers) {
    if (!dbu_access()) {
        return mips32_core::registers_need_halt(registers);
    }
    for (std::uint32_t index : registers) {
        const bool reached_by_the_unit =
            (index >= 722 && index <= 918) || (index >= 927 && index <= 1047);
        if ((index <= 1050 && !reached_by_the_unit) ||
            context::category_of(index) == context::no_category) {
            return true;
        }
    }
    return false;
}

void mips64r6_core::read_thread_state(core_state& record, std::uint32_t thread, std::uint32_t,
                                      std::int32_t) {
    check_thread(thread);
    execution_mips& ex = execution();
    ex.background_monitor();
    if (ex.is_running(thread)) {
        record = core_state{};
        return;
    }
    ex.fill_thread_status(thread, record);
    switch (record.state) {
    case core_state_code::running:
    case core_state_code::in_reset:
    case core_state_code::core_offline:
    case core_state_code::vpe_has_no_tcs:
    case core_state_code::thread_offline:
        record.pc = 0;
        return;
    default:
        break;
    }
    std::uint64_t pc = 0;
    if (!uses_generic_halt() && ex.frozen(thread)) {
        execution64().halt_after_pass(thread, true);
        try {
            pc = context().read_register(thread, 0, -1, mips_reg::pc).to_uint64();
        } catch (...) {
            ex.freeze(thread, false);
            throw;
        }
        ex.freeze(thread, false);
    } else {
        pc = context().read_register(thread, 0, -1, mips_reg::pc).to_uint64();
    }
    report_pc(record, pc);
}

// ---------------------------------------------------------------------------------------------
// Debug enabling and the core's identity

std::uint32_t mips64r6_core::read_optional(std::uint32_t thread, std::uint32_t index,
                                           const char* source) {
    try {
        return read_direct(thread, {index}).front();
    } catch (const std::exception& e) {
        log_message(static_cast<int>(soc_number()), core_number(), server_log_level::warning,
                    source, "Register %d cannot be read, taken as 0: %s\n", static_cast<int>(index),
                    e.what());
        return 0;
    }
}

bool mips64r6_core::enable_debug_support(bool halt) {
    const char* source = "enable_debug_support";
    const int soc = static_cast<int>(soc_number());
    log_message(soc, core_number(), server_log_level::info, source, "Enabling debug support...\n");
    const std::uint32_t impcode_index = comms()->impcode_register();
    impcode_ = read_direct(0, {impcode_index}).front();
    if (dbu_access() && !impcode_valid(impcode_)) {
        log_message(soc, core_number(), server_log_level::warning, source,
                    "Impcode value was not correct (0x%08x), reading RBAddr then retrying.\n",
                    impcode_);
        read_direct(0, {reg::dbu_rb_addr});
        impcode_ = read_direct(0, {impcode_index}).front();
        if (impcode_valid(impcode_)) {
            log_message(soc, core_number(), server_log_level::warning, source,
                        "Impcode value was read after retrying (0x%08x)\n", impcode_);
        } else {
            log_message(soc, core_number(), server_log_level::error, source,
                        "Impcode value was not correct (0x%08x) after retrying.\n", impcode_);
        }
    }
    log_impcode(dbu_access() ? "DBU" : "EJTAG", source);
    if ((impcode_ & 1u) == 0) {
        log_message(soc, core_number(), server_log_level::error, source,
                    "Cannot support 32bit targets with this core object\n");
        return false;
    }
    log_message(soc, core_number(), server_log_level::info, source, "64bit target detected\n");
    return cache_mips_info(halt);
}

bool mips64r6_core::cache_mips_info(bool halt) {
    const bool dbu = dbu_access();
    tdd::mips_core& record = config_record();
    execution_mips& ex = execution();
    target_comms& tc = *comms();
    const char* source = "cache_mips_info";
    const int soc = static_cast<int>(soc_number());
    const int core = core_number();

    // 1. The VPs of a DBU core.
    if (dbu) {
        if (record.num_vcs == tdd::not_given) {
            if (!tc.simple_action(0, comms_action::core_is_powered)) {
                log_message(soc, core, server_log_level::warning, source, "Core is powered off\n");
                return false;
            }
            record.num_vcs = (read_reg32(0, reg::gcr_cl_config) & 0xFu) + 1;
        }
        thread_count_ = static_cast<std::int32_t>(record.num_vcs);
        if (tc.simple_action(0, comms_action::core_is_powered)) {
            // VPs beyond the tables cannot be addressed through them.
            const std::uint32_t vps = std::min<std::uint32_t>(record.num_vcs, max_threads);
            for (std::uint32_t vp = 1; vp < vps; ++vp) {
                if (tc.simple_action(vp, comms_action::thread_is_online)) {
                    write_reg32(vp, reg::dbu_drseg_vccontrol1, 0);
                }
            }
        }
    } else {
        thread_count_ = 1;
        record.num_vcs = 0;
    }
    log_message(soc, core, server_log_level::info, source, "Core has %d VPs\n", thread_count_);

    // 2. Thread 0 is the one worked on; it is halted only when something must be read.
    const bool was_running = ex.hw_is_running(0);
    // A thread found in debug mode (stopped by an earlier host) has not been through this
    // transport's entry: on an EJTAG TAP the engine's borrowed registers, which every later
    // sequence works from, are not saved; behind a DBU the monitor was left throttled by the
    // earlier host's freeze and would never take a command. It gets that entry first, as a
    // thread halted here does.
    if (!was_running) {
        tc.simple_action(0, comms_action::setup_debug_start);
        tc.simple_action(0, comms_action::do_on_halt);
    }
    bool halted_here = false;
    auto halt_if_needed = [&]() {
        if (!was_running || halted_here) {
            return true;
        }
        if (!halt_or_offline(0, source)) {
            return false;
        }
        halted_here = true;
        return true;
    };

    // 3. Config0 and Config1.
    if (record.config[0] == tdd::not_given || record.prid == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        if (record.config[0] == tdd::not_given) {
            record.config[0] = read_direct(0, {mips_reg::config0}).front();
        }
        if (record.config[1] == tdd::not_given) {
            record.config[1] = read_direct(0, {reg::config1}).front();
        }
    }

    // 4. Endianness.
    tc.simple_action(0, comms_action::cache_target_info);
    big_endian_ = tc.simple_action(0, comms_action::is_big_endian) ? 1 : 0;
    log_message(soc, core, server_log_level::info, source, "Endian %s \n",
                big_endian_ != 0 ? "Big Endian" : "Little Endian");

    // 5. PRId.
    if (record.prid == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        record.prid = read_direct(0, {mips_reg::prid}).front();
    }
    prid_ = record.prid;
    log_prid(source);
    if (((prid_ >> 8) & 0xFFu) == proc_i6400 && ((prid_ >> 16) & 0xFFu) == 1) {
        settings().ejtag.fast_mon_cache_mode = 3;
    }

    // 6. DCR (EJTAG only).
    if (!dbu) {
        std::uint32_t dcr = 0;
        if (record.dcr == tdd::not_given) {
            if (!halt_if_needed()) {
                return false;
            }
            dcr = read_direct(0, {mips_reg::ejtag_dcr}).front();
        } else {
            dcr = record.dcr & ~0x20u;
        }
        if (settings().mips.pc_sample && halted_here && (dcr & 0x20u) == 0) {
            log_message(soc, core, server_log_level::info, source, "Enabling PC Sampling \n");
            dcr |= 0x20u;
            write_reg32(0, mips_reg::ejtag_dcr, dcr);
        }
        record.dcr = dcr;
    } else {
        record.dcr = 0;
    }

    // 7. Config0-Config7: Config1 to Config5 along the chain of M bits, so that no register the
    // core lacks is read; Config6 and Config7 have no such mark and may be missing.
    if (std::find(record.config.begin() + 1, record.config.end(), tdd::not_given) !=
        record.config.end()) {
        if (!halt_if_needed()) {
            return false;
        }
        for (unsigned n = 1; n < 6; ++n) {
            if (record.config[n] == tdd::not_given) {
                record.config[n] = (record.config[n - 1] >> 31) != 0
                                       ? read_direct(0, {mips_reg::config0 + 32 * n}).front()
                                       : 0;
            }
        }
        for (unsigned n = 6; n < 8; ++n) {
            if (record.config[n] == tdd::not_given) {
                record.config[n] = read_optional(0, mips_reg::config0 + 32 * n, source);
            }
        }
    }
    bool halted_flag = !was_running || halted_here;
    if (!cache_config(0, halted_flag)) {
        return false;
    }
    if (halted_flag && was_running) {
        halted_here = true;
    }

    // 8. Release 6.
    if (((config_[0] >> 10) & 7u) == 2) {
        release6_ = true;
        log_message(soc, core, server_log_level::info, source, "Using R6 ISA\n");
    } else {
        log_message(soc, core, server_log_level::error, source,
                    "Core did not report it is using R6 ISA !!!\n");
    }

    // 9. No MT ASE.
    record.mvp_conf0 = 0;
    record.vpeconf0 = 0;
    record.vpeconf1 = 0;

    // 10. Trace word count.
    if (record.trace_word_length == tdd::not_given) {
        const std::uint32_t processor = (prid_ >> 8) & 0xFFu;
        if ((config_[3] & 1u) == 0) {
            record.trace_word_length = 0;
        } else if (processor == proc_i6400) {
            record.trace_word_length = 128;
        } else if (processor == 176 || processor == 169) {
            record.trace_word_length = 256;
        } else {
            record.trace_word_length = 0;
            log_message(soc, core, server_log_level::error, source,
                        "Unknown PDtrace implementation for this core!\n");
        }
    }

    // 11. Break and trace counts.
    if (record.ibs == tdd::not_given || record.dbs == tdd::not_given ||
        record.cbtc == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        std::vector<std::uint32_t> indexes{mips_reg::ejtag_ibs, mips_reg::ejtag_dbs};
        if (((record.dcr >> 10) & 1u) != 0) {
            indexes.push_back(mips_reg::ejtag_cbtc);
        }
        std::vector<std::uint32_t> values = read_direct(0, indexes);
        values.resize(3, 0);
        for (auto [word, value] : {std::pair<std::uint32_t*, std::uint32_t>{&record.ibs, values[0]},
                                   {&record.dbs, values[1]},
                                   {&record.cbtc, values[2]}}) {
            if (*word == tdd::not_given) {
                *word = value;
            }
        }
    }

    // 12. SRSCtl and TCBConfig.
    if (record.srsctl == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        record.srsctl = read_optional(0, mips_reg::srsctl, source);
    }
    if (record.tcbconfig == tdd::not_given) {
        record.tcbconfig =
            read_direct(0, {dbu ? reg::drseg_tcbconfig : mips_reg::ejtag_tcbconfig}).front();
    }

    // 13. Performance counters and watch registers, counted where Config1 says they exist (an
    // absent one reads 0 on these cores, which would count as one).
    if ((config_[1] & config1_pc) == 0 && record.perfctl_count == tdd::not_given) {
        record.perfctl_count = 0;
    }
    if ((config_[1] & config1_wr) == 0 && record.watch_count == tdd::not_given) {
        record.watch_count = 0;
    }
    if (record.perfctl_count == tdd::not_given || record.watch_count == tdd::not_given) {
        if (!halt_if_needed()) {
            return false;
        }
        count_counters(0);
    }

    // 14. Leave thread 0 halted when asked, else as it was found. Only a halted thread is
    // frozen: freezing a running one would stop it behind the host's back.
    const bool halted_now = !was_running || halted_here;
    if (halt) {
        if (halted_here) {
            ex.set_thread_state(0, mips_thread_state::stopped);
        }
        if (halted_now) {
            ex.freeze(0, false);
        }
    } else if (halted_here) {
        ex.resume_thread(0, 0, -1, 0);
    } else if (halted_now) {
        ex.freeze(0, false);
    }

    // 15.
    status().set_state(core_life::online);
    debug_enabled_ = true;
    cps_core_count_ = static_cast<std::int32_t>(soc_core_count());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reset

void mips64r6_core::reset_target(std::uint32_t thread, std::uint32_t type) {
    const char* source = "reset_target";
    const int soc = static_cast<int>(soc_number());
    if (type == 1) {
        // A core on its own EJTAG TAP has no cluster power controller the probe could reach:
        // it is reset through EJTAG Control's PrRst, as a MIPS32 core is.
        if (access_kind() == tdd::tap_types::mips_ejtag) {
            mips32_core::reset_target(thread, type);
            return;
        }
        const std::uint32_t stat = read_direct(thread, {reg::cpc_cl_stat_conf_reg}).front();
        const std::uint32_t seq_state = (stat >> 19) & 0xFu;
        if (seq_state != seq_state_non_coherent) {
            log_message(soc, core_number(), server_log_level::warning, source,
                        "Soft reset will be ignored as core's seq_state (%d) is not "
                        "'non-coherent execution'.\n",
                        static_cast<int>(seq_state));
        }
        write_register(thread, 0, -1, reg::cpc_cl_cmd_reg, integer_variant(cpc_cmd_reset));
        return;
    }
    if (dbu_access()) {
        access_clock::system().sleep_ms(dbu_reset_settle_ms);
    }
    comms()->simple_action(thread, comms_action::ack_reset);
    comms()->simple_action(thread, comms_action::reset_entry_level);
    try {
        apply_boot_mode(thread, type);
    } catch (const std::exception& e) {
        log_message(soc, core_number(), server_log_level::exception, source,
                    "Set boot mode failed with %s [thread %d]\n", e.what(),
                    static_cast<int>(thread));
    }
    log_message(soc, core_number(), server_log_level::info, source, "    Issuing Reset\n");
    comms()->assert_reset(comms_reset::system, false);
    access_clock::system().sleep_ms(probe_settings().probe.reset_duration);
    comms()->assert_reset(comms_reset::system, true);
    log_message(soc, core_number(), server_log_level::info, source, "    Pre Reset Delay\n");
    const std::uint32_t settle =
        probe_settings().probe.settle_after_reset ? min_post_reset_delay_ms : 0;
    access_clock::system().sleep_ms(
        std::max<std::uint32_t>(probe_settings().probe.post_reset_delay, settle));
    log_message(soc, core_number(), server_log_level::info, source, "    Post Reset Delay\n");
    log_message(soc, core_number(), server_log_level::info, source, "CPC Probe Mode TAP reset\n");
    comms()->assert_reset(comms_reset::tap_state_machine, false);
    execution_mips& ex = execution();
    ex.forget_thread_states();
    ex.background_monitor();
    for (std::uint32_t t = 0; t < std::min<std::uint32_t>(thread_count(), max_threads); ++t) {
        ex.restore_cross_trigger(t, t, true);
    }
}
