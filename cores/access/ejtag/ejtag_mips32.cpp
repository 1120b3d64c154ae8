#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_engine_texts.h"
#include "cores/access/ejtag/queued_window.h"

#include "cores/access/debug_exception_names.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

constexpr std::uint32_t no_previous_fetch = 0xFFFFFFFFu;
// The fast-data area may be acknowledged this often in one sequence.
constexpr unsigned fast_data_acks = 2;
constexpr std::uint32_t word_access = 2;
// ops value that runs a sequence until the core is back at the start.
constexpr std::uint32_t run_to_end = 999999;
// Reads below this address in the code range are instruction fetches; from here the save area.
constexpr std::uint32_t fetch_last = 0xFF27EFFFu;

constexpr const char* stuck_fast_text = "Stuck acking fast transfer";
// The data fed to a blind PrAcc clear: a NOP, the very word the debug-mode start feeds to a
// fetch from the debug vector, the one fetch such a clear can meet besides the access it is
// meant for.
constexpr std::uint32_t blind_clear_word = 0;
// MIPS32 fields: sw (with its base register), b (beq $0, $0), and jr and jalr (SPECIAL).
constexpr unsigned opcode_shift = 26;
constexpr std::uint32_t sw_opcode = 0x2Bu;
constexpr unsigned base_shift = 21;
constexpr std::uint32_t register_field = 0x1Fu;
constexpr std::uint32_t branch_always_mask = 0xFFFF0000u;
constexpr std::uint32_t branch_always = 0x10000000u;
constexpr std::uint32_t special_opcode = 0;
constexpr std::uint32_t function_field = 0x3Fu;
constexpr std::uint32_t jr_function = 0x08u;
constexpr std::uint32_t jalr_function = 0x09u;
constexpr std::uint32_t lui_opcode = 0x0Fu;
constexpr std::uint32_t ori_opcode = 0x0Du;
constexpr std::uint32_t lw_opcode = 0x23u;
// mtc0 rt, DESAVE with its rt field cleared, and the mask that clears it.
constexpr std::uint32_t mtc0_desave = 0x4080F800u;
constexpr std::uint32_t mtc0_rt_cleared = 0xFFE0FFFFu;
// MTC0 with its rt, rd and select fields cleared, and the mask that clears them: the save
// code's move to Debug and a register write's last CP0 move wait in the closing branch's delay
// slot.
constexpr std::uint32_t mtc0_fields_cleared = 0x40800000u;
constexpr std::uint32_t mtc0_fields_mask = 0xFFE007F8u;
// b . (beq $0, $0, -1): the next fetch after its delay slot is its own again.
constexpr std::uint32_t branch_to_itself = 0x1000FFFFu;

constexpr const char* not_word_text = "Debug Mode Access not 32 bits !!";
constexpr const char* finished_line = "Finished num_ops_to_run = 0\n";
// Runs counted shorter than this end at an exact fetch: their fetches are served one per wait.
constexpr std::uint32_t queued_runs_from = 1000;
// A queued run: at least this many accesses, and a look after them.
constexpr std::size_t least_queued_accesses = 2;
constexpr std::uint32_t offset_field = 0xFFFFu;
// PSz of a word access, as the pending fetch of the start shows it.
constexpr std::uint32_t parked_fetch_size = word_access << ejtag_control_bits::psz_shift;

// Whether word is a branch or jump whose delay slot is always fetched next from the following
// word, and which cannot itself take an exception.
bool plain_branch(std::uint32_t word) {
    if ((word & branch_always_mask) == branch_always) {
        return true;
    }
    const std::uint32_t function = word & function_field;
    return (word >> opcode_shift) == special_opcode &&
           (function == jr_function || function == jalr_function);
}

// Whether word is a MIPS32 instruction that no exception can interrupt and that is no branch,
// so that the fetch after it is always the next word's: a move to DESAVE, LUI or ORI.
bool goes_on_to_next_word(std::uint32_t word) {
    const std::uint32_t opcode = word >> opcode_shift;
    if (opcode == lui_opcode) {
        return ((word >> base_shift) & register_field) == 0;
    }
    return opcode == ori_opcode || (word & mtc0_rt_cleared) == mtc0_desave;
}

const char* isa_name(debug_isa isa) {
    switch (isa) {
    case debug_isa::nanomips:
        return "nanomips";
    case debug_isa::micromips:
        return "micromips";
    default:
        return "mips32";
    }
}

std::uint32_t exchange_halves(std::uint32_t word) {
    return (word << 16) | (word >> 16);
}

} // namespace

ejtag_mips32::ejtag_mips32(const ejtag_engine_setup& setup)
    : ejtag_mips(setup, false),
      context_(std::make_unique<debug_context_mips32>(setup.soc, setup.core)),
      fast_monitor_buffer_(16, 0) {
    cache_target_info();
    fpga_engine_ = regs_->has_fpga_engine();
}

ejtag_mips32::~ejtag_mips32() {
    hand_back_saved_registers();
    extra_nop_code_.reset();
    exit_debug_code_.reset();
    restore_depc_code_.reset();
    pop_default_regs_code_.reset();
    fast_monitor_code_.reset();
    fast_monitor_buffer_.clear();
    context_.reset();
    thread_value_callback_ = nullptr;
    reset_callback_ = nullptr;
}

debug_isa ejtag_mips32::isa() const noexcept {
    if (!compressed_isa_) {
        return debug_isa::mips32;
    }
    return nanomips_field_ == 1 ? debug_isa::nanomips : debug_isa::micromips;
}

bool ejtag_mips32::writes_debug_in_closing_slot() const noexcept {
    return isa() == debug_isa::mips32;
}

std::uint32_t ejtag_mips32::start_address() const noexcept {
    return debug_segment::code_start | (isa() == debug_isa::micromips ? 1u : 0u);
}

ejtag_memory_code::chunk_frame ejtag_mips32::memory_frame() const {
    return {false, start_address(), false};
}

std::unique_ptr<Mips32InstructionBuffer> ejtag_mips32::new_instruction_buffer() const {
    return ::new_instruction_buffer(isa(), release6_);
}

void ejtag_mips32::close_sequence(Mips32InstructionBuffer& code) {
    code.beq(0, 0, -(code.position() + 1));
    code.nop();
}

void ejtag_mips32::jump_to_start(Mips32InstructionBuffer& code) const {
    code.load_immediate(debug_gpr::r8, start_address());
    code.jr(debug_gpr::r8);
    code.nop();
}

void ejtag_mips32::run_code(std::uint32_t thread) {
    execute(thread, run_to_end, 0, false, false, true);
}

void ejtag_mips32::run_sequence(std::uint32_t thread, const Mips32InstructionBuffer& code) {
    context_->set_code(code.words());
    run_code(thread);
}

std::uint32_t ejtag_mips32::begin_execute(std::uint32_t thread, bool combined, std::uint32_t& data,
                                          std::uint32_t& address) {
    if (entry_capture_) {
        // The debug-mode entry has just captured the access this sequence starts with.
        const access_capture seen = *entry_capture_;
        entry_capture_.reset();
        data = seen.data;
        address = seen.address;
        return seen.control;
    }
    std::uint32_t control = neutral_control_word;
    if (combined) {
        regs_->scan_all(thread, control, data, address);
    } else {
        control = regs_->read_ecr(thread);
    }
    return control;
}

bool ejtag_mips32::next_access::allows(std::uint32_t control, std::uint32_t access_address) const {
    const bool is_store = (control & ejtag_control_bits::prnw) != 0;
    const std::uint32_t at = access_address & ~3u;
    if (!is_store && at == debug_segment::debug_vector) {
        // The clear fed it a NOP, but for the word after a move to DESAVE, which no exception
        // can have brought there, and for a delay slot's word other than a NOP, which the
        // handler must never get.
        return kind != next_fetch && clear_word() == blind_clear_word;
    }
    switch (kind) {
    case store:
        return is_store;
    case delay_slot:
    case next_fetch:
        return !is_store && at == address;
    case none:
        break;
    }
    return false;
}

std::uint32_t ejtag_mips32::next_access::clear_word() const noexcept {
    return kind == next_fetch || kind == delay_slot ? word : blind_clear_word;
}

ejtag_mips32::next_access ejtag_mips32::next_access_of(const fetch_served& fetch) {
    next_access next;
    if (!pairs_fetches_ || fetch.deret_pending || !settings().ejtag.queued_scans ||
        isa() != debug_isa::mips32) {
        return next;
    }
    // A store through $1 is a processor access only while $1 holds the data region; a store
    // left pending on purpose (the end of a counted run) must stay so.
    if ((fetch.word >> opcode_shift) == sw_opcode &&
        ((fetch.word >> base_shift) & register_field) == debug_gpr::data_base) {
        next.kind = next_access::store;
        next.word = fetch.word;
        if (!data_region_stores_ || !default_regs_pushed_ || fetch.stops_after) {
            next.kind = next_access::none;
        }
        return next;
    }
    // A NOP in the delay slot, or a move to CP0 (the save code's to Debug, a register write's
    // last): the blind clear feeds it its own word. The delay slot's fetch must be one the stepwise
    // path completes: the run goes on past it. No other fetch can follow a plain branch, which
    // takes no exception; and the branch is fed in this wait, so no branch of the stepwise path
    // back into a run can land in its slot.
    if (plain_branch(fetch.word) && fetch.served_after > 0) {
        const std::uint32_t slot = context_->fetch(fetch.address + 4, fetch.start);
        if (slot == blind_clear_word || (slot & mtc0_fields_mask) == mtc0_fields_cleared) {
            next.kind = next_access::delay_slot;
            next.address = fetch.address + 4;
            next.word = slot;
            return next;
        }
    }
    // A move to DESAVE (the save code's first instruction), LUI and ORI (the halves of a
    // constant loaded) go on to the next word, as no exception can take the core elsewhere:
    // that fetch may be fed with it in the same wait.
    std::uint32_t following = 0;
    if (goes_on_to_next_word(fetch.word) && fetch.served_after > 0 &&
        context_->code_word(fetch.address + 4, fetch.start, following) &&
        !queued_window::may_branch(following) && !starts_ram_window_after(fetch, following)) {
        next.kind = next_access::next_fetch;
        next.address = fetch.address + 4;
        next.word = following;
    }
    return next;
}

bool ejtag_mips32::starts_ram_window_after(const fetch_served& fetch,
                                           std::uint32_t following) const {
    // A constant loaded into the base of loads within the memory runs may reach (a block
    // read's address): the fetch of the next word goes on its own, so that a queued run starts
    // with the first load, where the clear would have fed it blind and left its store alone in
    // a run of its own.
    if (fetch.ram == nullptr) {
        return false;
    }
    queued_window::ram_window after = *fetch.ram;
    queued_window::track_constants(fetch.word, queued_window::width::word32, after);
    if ((following >> opcode_shift) != lw_opcode) {
        return false;
    }
    queued_window::step step;
    return queued_window::ram_step_of(following, queued_window::width::word32, after, after.known,
                                      step) &&
           !queued_window::step_of(following, queued_window::width::word32, step);
}

bool ejtag_mips32::complete_fetch_and_next(std::uint32_t thread, const next_access& next,
                                           std::uint32_t& control, std::uint32_t& data,
                                           std::uint32_t& address,
                                           std::optional<access_capture>& completed, bool& unseen) {
    namespace scan = fetch_and_clear_scan;
    std::array<access_capture, scan::count> seen;
    if (!regs_->complete_fetch_and_clear(thread, control, data, next.clear_word(), seen)) {
        return false;
    }
    const access_capture& after = seen[scan::after_completing];
    const access_capture& cleared = seen[scan::clearing];
    const auto shows = [](const access_capture& c) {
        return (c.control & ejtag_control_bits::pracc) != 0;
    };
    completed.reset();
    unseen = false;
    if (shows(after)) {
        // The access was there at once: a store's Data as this capture saw it (the scan's
        // update wrote the instruction over it). The clear completed it unless it had gone (a
        // reset), when the stepwise acknowledgement follows as it would have.
        if (shows(cleared)) {
            if (cleared.address != after.address) {
                exceptions::raise_category_error(exceptions::code::command_fatal,
                                                 ejtag_texts::unseen_access);
            }
            completed = seen[scan::after_clearing];
        }
        control = after.control;
        data = after.data;
        address = after.address;
        return true;
    }
    if (shows(cleared)) {
        // The clear met the access first shown to it and completed it.
        completed = seen[scan::after_clearing];
        control = cleared.control;
        data = cleared.data;
        address = cleared.address;
        return true;
    }
    // Neither scan found an access: the clear completed none, unless one arrived between its
    // capture and its update. The core is polled on from the last capture.
    unseen = true;
    const access_capture& last = seen[scan::after_clearing];
    control = last.control;
    data = last.data;
    address = last.address;
    return true;
}

bool ejtag_mips32::recover_unseen(std::uint32_t thread, const next_access& meant,
                                  std::uint32_t& control, std::uint32_t& data,
                                  std::uint32_t& address, std::uint32_t& ops,
                                  std::uint32_t& previous) {
    const std::uint32_t target = address & ~3u;
    // Only a fetch of the code can follow the access meant.
    if ((control & ejtag_control_bits::prnw) != 0 || target < debug_segment::debug_vector ||
        target > fetch_last) {
        return false;
    }
    switch (meant.kind) {
    case next_access::delay_slot:
    case next_access::next_fetch:
        // The clear fed the fetch its own word. Counted as the service loop counts a fetch of
        // a new address.
        if (ops == 0) {
            return false;
        }
        --ops;
        previous = meant.address;
        break;
    case next_access::store:
        replay_lost_store(thread, meant.word, control, data, address);
        break;
    case next_access::none:
        return false;
    }
    pairs_fetches_ = false;
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug, "execute",
                "A processor access met a clear unseen; serving one access per wait\n");
    return true;
}

void ejtag_mips32::replay_lost_store(std::uint32_t thread, std::uint32_t store_word,
                                     std::uint32_t& control, std::uint32_t& data,
                                     std::uint32_t& address) {
    const std::uint32_t resume = address & ~3u;
    bool first_timeout = true;
    // Completes the pending access with value and waits for the next one, which must be a
    // store or a fetch from at.
    const auto serve = [&](std::uint32_t value, bool store_next, std::uint32_t at) {
        data = value;
        control = ejtag_control_bits::served(control);
        regs_->write_all_and_read(thread, control, data, address);
        for (;;) {
            const bool pending = poll_pracc(true, thread, control, data, address);
            fail_on_reset_or_disabled_vpe(thread, control, true);
            if (pending) {
                break;
            }
            if (!forgive_timeout(thread, first_timeout)) {
                fail_pracc_timeout(thread);
            }
        }
        if ((control & ejtag_control_bits::dm) == 0) {
            fail_debug_mode_exited(thread);
        }
        const bool store = (control & ejtag_control_bits::prnw) != 0;
        if (store != store_next || (!store && (address & ~3u) != at)) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             ejtag_texts::unseen_access);
        }
    };
    const auto word = [this](std::uint32_t w) {
        return exchange_halfwords() ? exchange_halves(w) : w;
    };
    serve(word(branch_to_itself), false, resume + 4);
    serve(word(store_word), true, 0);
    context_->data_write(address & ~3u, data);
    serve(data, false, resume);
}

namespace {} // namespace

bool ejtag_mips32::queues_code(bool deret_pending) {
    return pairs_fetches_ && !deret_pending && settings().ejtag.queued_scans &&
           isa() == debug_isa::mips32;
}

bool ejtag_mips32::fits_window(std::uint32_t word) const noexcept {
    queued_window::step step;
    if (!queued_window::step_of(word, queued_window::width::word32, step)) {
        return false;
    }
    // A store through $1 is a processor access only while $1 holds the data region.
    return !step.stores || (data_region_stores_ && default_regs_pushed_);
}

bool ejtag_mips32::starts_window(std::uint32_t word,
                                 const queued_window::ram_window* ram) const noexcept {
    queued_window::step step;
    return fits_window(word) ||
           (ram != nullptr &&
            queued_window::ram_step_of(word, queued_window::width::word32, *ram, ram->known, step));
}

ejtag_mips32::window_outcome
ejtag_mips32::serve_window(std::uint32_t thread, std::uint32_t start, std::uint32_t first,
                           std::uint32_t ops, std::uint32_t& control, std::uint32_t& data,
                           std::uint32_t& address, std::uint32_t& fetches, std::uint32_t& rewind_to,
                           queued_window::ram_window* ram, bool first_seen) {
    fetches = 0;
    rewind_to = first;
    const unsigned limit = regs_->queued_scans_limit();
    if (limit < least_queued_accesses + 1 || ops < queued_runs_from) {
        return window_outcome::not_queued;
    }
    // The accesses of the run, a look after them, and the run's count left for what follows.
    const std::size_t most = std::min<std::size_t>(limit - 1, ops - 2);
    std::vector<queued_window::step> steps = queued_window::read_run(
        first, queued_window::width::word32, most,
        [&](std::uint32_t at, std::uint32_t& word) { return context_->code_word(at, start, word); },
        [&](std::uint32_t word) { return fits_window(word); }, ram, first_seen);
    // The longest run whose every failure has a point to run the code again from.
    const std::vector<int> points = queued_window::cut_to_safe_run(steps);
    if (points.empty()) {
        return window_outcome::not_queued;
    }
    // What $8 and $9 hold after the run: the constants of a run that went as planned (its steps
    // ran in order), nothing the run writes otherwise.
    std::optional<queued_window::ram_window> served_ram;
    if (ram != nullptr) {
        served_ram = *ram;
        for (const queued_window::step& s : steps) {
            queued_window::track_constants(s.word, queued_window::width::word32, *served_ram);
            ram->known &= ~s.writes;
        }
    }
    // Each access planned: the instruction it belongs to, and where a store goes.
    struct planned {
        std::size_t step;
        bool store;
    };
    std::vector<planned> plan;
    std::vector<std::uint32_t> feed;
    for (std::size_t j = 0; j < steps.size(); ++j) {
        plan.push_back({j, false});
        feed.push_back(steps[j].word);
        if (steps[j].stores) {
            // The scan of a store feeds its instruction again: a fetch met one scan late still
            // gets its own word.
            plan.push_back({j, true});
            feed.push_back(steps[j].word);
        }
    }
    if (plan.size() < least_queued_accesses) {
        return window_outcome::not_queued;
    }
    std::vector<access_capture> seen;
    if (!regs_->serve_accesses_queued(thread, control, feed, seen)) {
        return window_outcome::not_queued;
    }
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    const bool log_instructions = settings().ejtag.log_debug_instructions;
    const std::uint32_t reach = first + 4 * static_cast<std::uint32_t>(plan.size());
    std::optional<std::size_t> failed;
    for (std::size_t scan = 0; scan + 1 < seen.size(); ++scan) {
        const access_capture& c = seen[scan];
        fail_on_reset_or_disabled_vpe(thread, c.control, true);
        const bool shown = (c.control & ejtag_control_bits::pracc) != 0;
        if (shown && (c.control & ejtag_control_bits::dm) == 0) {
            fail_debug_mode_exited(thread);
        }
        const std::uint32_t at = c.address & ~3u;
        const bool store = (c.control & ejtag_control_bits::prnw) != 0;
        if (shown && !store && at == debug_segment::debug_vector) {
            // An exception after all: handled as the stepwise path handles one (reported, DEPC
            // restored); the scans after it fed the handler's fetches only harmless words.
            fail_with_debug_mode_exception(thread, {});
        }
        if (shown && !store && (at < first || at >= reach)) {
            // The run holds no branch: the core fetches on from its first word, at most one
            // word a scan.
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             ejtag_texts::unseen_access);
        }
        if (failed) {
            continue;
        }
        const planned& p = plan[scan];
        const queued_window::step& s = steps[p.step];
        const std::uint32_t planned_at =
            p.store ? s.store_at : first + 4 * static_cast<std::uint32_t>(p.step);
        if (!shown || store != p.store || at != planned_at) {
            failed = p.step;
            continue;
        }
        if (store) {
            context_->data_write(at, c.data);
            if (log_instructions) {
                log_message(soc, core, server_log_level::debug, "execute",
                            "Writing 0x%08x to 0x%08x\n", c.data, at);
            }
        } else if (log_instructions) {
            log_message(soc, core, server_log_level::debug, "execute",
                        "eJTAG-DMSEG:%s: executing 0x%08x from address 0x%08x\n", isa_name(isa()),
                        feed[scan], at);
        }
    }
    control = seen.back().control;
    data = seen.back().data;
    address = seen.back().address;
    if (failed) {
        const auto point = static_cast<std::uint32_t>(points[*failed]);
        fetches = point;
        rewind_to = first + 4 * point;
        log_message(soc, core, server_log_level::debug, "execute",
                    "A queued processor access came late; running the code again from 0x%08x "
                    "one access per wait\n",
                    rewind_to);
        return window_outcome::fell_back;
    }
    fetches = static_cast<std::uint32_t>(steps.size());
    if (ram != nullptr) {
        *ram = *served_ram;
    }
    return window_outcome::served;
}

void ejtag_mips32::execute(std::uint32_t thread, std::uint32_t ops, std::uint32_t start,
                           bool stop_after_ops, bool deret_pending, bool complete_last) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    // Code run until done that uses up the count has not come back: it never ends, and what
    // it was to leave in the data region is not there.
    const bool until_done = ops == run_to_end && !stop_after_ops;
    // The code may change any register, but for code known to keep the kept ones.
    context_->forget_for_code();
    // Whatever ends the loop by failing, the next sequence starts with the data region.
    try {
        const bool combined = use_combined_scans();
        const bool parked = parked_at_start_ == thread;
        parked_at_start_.reset();
        std::uint32_t data = 0;
        std::uint32_t address = 0;
        std::uint32_t control = 0;
        // Set while the pending fetch of the start is taken as there without a look: the
        // queued run checks it in its own first capture.
        bool unlooked = false;
        std::uint32_t first_word = 0;
        if (!entry_capture_ && parked && combined && complete_last && !stop_after_ops &&
            start == 0 && ops >= queued_runs_from && queues_code(deret_pending) &&
            context_->code_word(debug_segment::code_start, start, first_word) &&
            fits_window(first_word)) {
            unlooked = true;
            control = (neutral_control_word & ~ejtag_control_bits::rocc) | ejtag_control_bits::dm |
                      parked_fetch_size;
            address = debug_segment::code_start;
        } else {
            control = begin_execute(thread, combined, data, address);
        }
        bool first_access = true;
        std::uint32_t previous = no_previous_fetch;
        // The word the last fetch was fed: a run never starts in a branch's delay slot.
        std::uint32_t previous_word = 0;
        unsigned fast_data_count = 0;
        bool first_timeout = true;
        // Set while the access being served was completed already by the clear that followed
        // its fetch: what the core showed after it.
        std::optional<access_capture> completed;
        // After such a clear, until the next access is served: what it was meant for. Any
        // other access (but a reset, which fails first) means that the clear completed one
        // unseen, between a capture and its update, or one it was not meant for.
        std::optional<next_access> cleared_for;
        // Whether that clear found no access, so may have completed one unseen.
        bool cleared_blind = false;
        // Runs of harmless code go queued until one of them meets an access late; the stepwise
        // path then feeds a branch back to the point the run names and its delay slot a NOP,
        // and serves the code again from there.
        bool queues_windows = true;
        enum class rewind_stage { none, branch, slot, back };
        rewind_stage rewind = rewind_stage::none;
        std::uint32_t rewind_to = 0;
        std::uint32_t rewind_slot = 0;
        // The memory runs may reach, and what the code served so far left in $8 and $9 (runs
        // hold MIPS32 code only).
        std::optional<queued_window::ram_window> ram =
            isa() == debug_isa::mips32 ? queued_ram_ : std::nullopt;
        queued_window::ram_window* const ram_for_runs = ram ? &*ram : nullptr;
        unanswered_access_guard guard(*this);

        for (;;) {
            if (ops == 0 && stop_after_ops) {
                log_message(soc, core, server_log_level::debug, "execute", finished_line);
                return;
            }
            const bool pending = poll_pracc(combined, thread, control, data, address);
            if (!pending && ops == 0) {
                if (until_done) {
                    fail_pracc_timeout(thread);
                }
                return;
            }
            fail_on_reset_or_disabled_vpe(thread, control, true);
            if (!pending) {
                if (forgive_timeout(thread, first_timeout)) {
                    continue;
                }
                fail_pracc_timeout(thread);
            }
            if ((control & ejtag_control_bits::dm) == 0) {
                fail_debug_mode_exited(thread);
            }
            if (((control & ejtag_control_bits::psz_mask) >> ejtag_control_bits::psz_shift) !=
                word_access) {
                std::puts(not_word_text);
            }
            const bool store = (control & ejtag_control_bits::prnw) != 0;
            if (!combined) {
                address = regs_->read_address(thread);
            }
            std::uint32_t target = address & ~3u;
            guard.served(thread, control, target);
            std::uint32_t value = 0;
            bool write_value = false;
            next_access next;
            if (cleared_for) {
                const next_access meant = *cleared_for;
                cleared_for.reset();
                if (!meant.allows(control, address)) {
                    if (!(cleared_blind &&
                          recover_unseen(thread, meant, control, data, address, ops, previous))) {
                        exceptions::raise_category_error(exceptions::code::command_fatal,
                                                         ejtag_texts::unseen_access);
                    }
                    // The core took words that were not served as fetches seen here.
                    if (ram_for_runs != nullptr) {
                        ram_for_runs->known = 0;
                    }
                }
                target = address & ~3u;
            }

            if (target == debug_segment::fast_data) {
                if (fast_data_count == fast_data_acks) {
                    exceptions::raise_category_error(exceptions::code::command_fatal,
                                                     stuck_fast_text);
                }
                ++fast_data_count;
            } else {
                if (target == debug_segment::code_start && !first_access &&
                    previous != debug_segment::code_start && rewind != rewind_stage::back) {
                    parked_at_start_ = thread;
                    return;
                }
                if (first_access && start == 0 && target != debug_segment::code_start) {
                    target = fix_up_start_address(thread);
                }
                if (target == debug_segment::debug_vector) {
                    if (deret_pending) {
                        log_message(soc, core, server_log_level::debug, "execute", "%s",
                                    ejtag_texts::reentered_after_deret);
                        return;
                    }
                    fail_with_debug_mode_exception(thread, {});
                }
                const bool log_instructions = settings().ejtag.log_debug_instructions;
                if (store) {
                    if (!combined) {
                        data = regs_->read_data(thread);
                    }
                    context_->data_write(target, data);
                    if (log_instructions) {
                        log_message(soc, core, server_log_level::debug, "execute",
                                    "Writing 0x%08x to 0x%08x\n", data, target);
                    }
                } else if (target < debug_segment::debug_vector || target > fetch_last) {
                    value = context_->data_read(target);
                    write_value = true;
                    if (log_instructions) {
                        log_message(soc, core, server_log_level::debug, "execute",
                                    "Reading 0x%08x from address 0x%08x\n", value, target);
                    }
                } else {
                    if (ops == 0) {
                        if (until_done) {
                            fail_pracc_timeout(thread);
                        }
                        log_message(soc, core, server_log_level::debug, "execute", finished_line);
                        return;
                    }
                    if (settings().ejtag.log_address_jumps) {
                        if (target == previous) {
                            log_message(soc, core, server_log_level::warning, "execute",
                                        "Re-running last instruction\n");
                        } else {
                            --ops;
                        }
                        if (target != previous + 4 && previous != no_previous_fetch &&
                            !quiet_jumps_) {
                            log_message(
                                soc, core, server_log_level::warning, "execute",
                                "Non linear Address Jump, old address 0x%08x new address 0x%08x\n",
                                previous, target);
                        }
                    } else if (target != previous) {
                        --ops;
                    }
                    std::uint32_t word = 0;
                    try {
                        word = context_->fetch(target, start);
                    } catch (const exceptions::base_exception&) {
                        if (!first_access) {
                            throw;
                        }
                        target = fix_up_start_address(thread);
                        word = context_->fetch(target, start);
                    }
                    value = exchange_halfwords() ? exchange_halves(word) : word;
                    write_value = true;
                    const std::uint32_t served_after =
                        ops > 1 || (ops == 1 && complete_last) ? ops : 0;
                    next = next_access_of({word, target, start, deret_pending,
                                           stop_after_ops && ops == 0, served_after,
                                           queues_windows ? ram_for_runs : nullptr});
                    if (rewind == rewind_stage::branch || rewind == rewind_stage::slot) {
                        // Back to the run: a branch from wherever the core went, a NOP in its
                        // delay slot.
                        if (rewind == rewind_stage::branch) {
                            const std::int32_t offset = (static_cast<std::int32_t>(rewind_to) -
                                                         static_cast<std::int32_t>(target + 4)) /
                                                        4;
                            word =
                                branch_always | (static_cast<std::uint32_t>(offset) & offset_field);
                            rewind_slot = target + 4;
                            rewind = rewind_stage::slot;
                        } else {
                            if (target != rewind_slot) {
                                exceptions::raise_category_error(exceptions::code::command_fatal,
                                                                 ejtag_texts::unseen_access);
                            }
                            word = blind_clear_word;
                            rewind = rewind_stage::back;
                        }
                        value = word;
                        next = {};
                    } else if (rewind == rewind_stage::back) {
                        if (target != rewind_to) {
                            exceptions::raise_category_error(exceptions::code::command_fatal,
                                                             ejtag_texts::unseen_access);
                        }
                        rewind = rewind_stage::none;
                    }
                    if (log_instructions) {
                        log_message(soc, core, server_log_level::debug, "execute",
                                    "eJTAG-DMSEG:%s: executing 0x%08x from address 0x%08x\n",
                                    isa_name(isa()), word, target);
                    }
                    if (queues_windows && !completed && combined && complete_last &&
                        !stop_after_ops && next.kind != next_access::delay_slot &&
                        (previous == no_previous_fetch ||
                         (previous + 4 == target && !queued_window::may_branch(previous_word))) &&
                        queues_code(deret_pending) && starts_window(word, ram_for_runs)) {
                        std::uint32_t fetches = 0;
                        std::uint32_t again_from = target;
                        const window_outcome run =
                            serve_window(thread, start, target, ops, control, data, address,
                                         fetches, again_from, ram_for_runs, !unlooked);
                        if (run == window_outcome::not_queued && unlooked) {
                            // Nothing went out: look at the core before serving it.
                            unlooked = false;
                            control = begin_execute(thread, combined, data, address);
                            continue;
                        }
                        unlooked = false;
                        if (run != window_outcome::not_queued) {
                            first_access = false;
                            if (run == window_outcome::served) {
                                // This fetch is counted already.
                                ops -= fetches - 1;
                                previous = target + 4 * (fetches - 1);
                                previous_word = 0;
                            } else {
                                queues_windows = false;
                                rewind = rewind_stage::branch;
                                rewind_to = again_from;
                                previous = no_previous_fetch;
                            }
                            continue;
                        }
                    }
                    previous = target;
                    previous_word = word;
                    if (ram_for_runs != nullptr) {
                        queued_window::track_constants(word, queued_window::width::word32, *ram);
                    }
                }
                first_access = false;
            }

            if (unlooked) {
                // The start was taken as pending, but no run went out: look before serving.
                unlooked = false;
                control = begin_execute(thread, combined, data, address);
                continue;
            }
            // Acknowledge: complete the access, or leave the last one pending with its data. One
            // that the clear after its fetch completed is not acknowledged again.
            if (completed) {
                control = completed->control;
                data = completed->data;
                address = completed->address;
                completed.reset();
            } else if (ops > 0 || complete_last) {
                control = ejtag_control_bits::served(control);
                if (combined) {
                    if (write_value) {
                        data = value;
                    }
                    if (next.kind != next_access::none &&
                        complete_fetch_and_next(thread, next, control, data, address, completed,
                                                cleared_blind)) {
                        cleared_for = next;
                    } else {
                        regs_->write_all_and_read(thread, control, data, address);
                    }
                } else {
                    if (write_value) {
                        regs_->write_data(thread, value);
                    }
                    if (is_apb_attached()) {
                        control = regs_->read_ecr(thread);
                    } else {
                        regs_->write_ecr_and_read(thread, control);
                    }
                }
            } else if (write_value) {
                regs_->write_data(thread, value);
            }
        }
    } catch (...) {
        context_->reset_data_pointer();
        throw;
    }
}

void ejtag_mips32::restore_depc(std::uint32_t thread) {
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::debug,
                "restore_depc", "\n");
    if (!restore_depc_code_) {
        auto code = new_instruction_buffer();
        code->load_immediate(1, debug_segment::data_region);
        code->lw(8, context_->save_offset(2), 1);
        code->mtc0(8, 24, 0);
        code->sync();
        close_sequence(*code);
        restore_depc_code_ = std::move(code);
    }
    run_sequence(thread, *restore_depc_code_);
}
