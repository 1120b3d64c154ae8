/*
 * Models a MIPS debug target on one of two emulated cores, a 32-bit one on Unicorn or a 64-bit
 * one, and answers debugger commands and memory transfers. The constructor sets up the core, loads
 * the program and writes a boot ROM that jumps to it. control() dispatches the commands; a run
 * goes on in a runner thread, and its outcome becomes a pending report that a run-state poll takes
 * once. read() and write() go either to RAM by address translation or to register, TLB and cache
 * resources presented as arrays of fixed-size elements. While the runner has not been joined it
 * owns the core, so transfers and steps are refused until halt() or a poll collects the run.
 */
#include "testing/sim_mips_target/sim_mips_target.h"

#include "testing/mips_board/cache_arrays.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/elf64_image.h"
#include "testing/mips_board/elf_image.h"
#include "testing/mips_board/mips64_board_cpu.h"
#include "testing/mips_board/unicorn_board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace xq_testing {

namespace {

constexpr std::uint64_t ram_bytes = 1u << 20;
// The MIPS reset address 0xBFC00000 lies in kseg1, which maps to this physical address.
constexpr std::uint32_t boot_rom_physical = 0x1FC00000u;
constexpr std::uint32_t boot_rom_size = 0x10000u;
// RAM transfers are cut at this size, because each page may translate to a different physical
// place.
constexpr std::uint64_t page_size = 0x1000;

// MIPS words of the boot ROM's jump to the program: lui $25, hi; ori $25, $25, lo; jr $25
// (release 6: jalr $0, $25); nop.
constexpr std::uint32_t lui_t9 = 0x3C190000u;
constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
constexpr std::uint32_t jr_t9 = 0x03200008u;
constexpr std::uint32_t jalr_zero_t9 = 0x03200009u;
// A branch offset counts words from the delay slot, so 0xFFFF (-1) leads back to the branch
// itself.
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;

// CP0 registers the TLB transfers go through.
constexpr unsigned cp0_index = 0;
constexpr unsigned cp0_entry_lo0 = 2;
constexpr unsigned cp0_entry_lo1 = 3;
constexpr unsigned cp0_page_mask = 5;
constexpr unsigned cp0_entry_hi = 10;

// The cache registers and CACHE operations the cache resources go through.
constexpr unsigned cp0_errctl = 26;
constexpr unsigned cp0_tag_lo = 28;
constexpr std::uint32_t errctl_wst = 1u << 29;
constexpr unsigned op_index_store_tag = 8;
constexpr unsigned op_index_store_data = 12;
constexpr std::uint32_t kseg0_base = 0x80000000u;

constexpr unsigned cp0_depc = 24;
constexpr std::uint32_t deret = 0x4200001Fu;
// The floating-point resources the model keeps: the control registers by number, and 32
// registers of 64 bits.
constexpr std::size_t fpu_control_bytes = 0x80;
constexpr std::size_t fpr_bytes = 0x100;

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

[[noreturn]] void fail(const std::string& text) {
    throw sim_target_error(sim_target_error::kind::failure, text);
}

// Gives a 32-bit address its 64-bit form: 0x80001000 becomes 0xFFFFFFFF80001000, while 0x00400000
// stays as it is.
std::uint64_t sign_extend(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

} // namespace

// The code hooks the running target stops at.
class sim_mips_target::hooks {
public:
    explicit hooks(sim_mips_target& owner) : owner_(owner) {}
    // The hook at an address (0: none).
    std::uint32_t at(std::uint64_t address) const {
        // Hook addresses are stored in normal() form, so the pc has to take the same form before
        // the comparison.
        const std::uint64_t key = owner_.normal(address);
        for (const auto& [id, where] : owner_.breakpoints_) {
            if (where == key) {
                return id;
            }
        }
        return 0;
    }
    // Set by halt() on the caller's thread and polled by the runner before each instruction, hence
    // atomic.
    std::atomic<bool> stop{false};
    // Set before a run starts: the run steps one instruction at a time (hooks or debug mode),
    // and the halt is this model's own.
    std::atomic<bool> stepping{false};
    // Id of the hook that ended the run. The runner writes it and keep_stop() reads it after the
    // join, so it needs no atomic.
    std::uint32_t hit = 0;

private:
    sim_mips_target& owner_;
};

// Exactly one of unicorn_ and mips64_cpu_ is set, and cpu_ points to that core's board without
// owning it. The other methods pick their path by testing unicorn_, so it must stay null for the
// 64-bit core.
sim_mips_target::sim_mips_target(const sim_mips_target_options& options)
    : options_(options), hooks_(std::make_unique<hooks>(*this)) {
    if (options.mips64) {
        mips64_cpu_ = std::make_unique<mips64_board_cpu>(options.big_endian, ram_bytes);
        cpu_ = mips64_cpu_.get();
        if (!options.program.empty()) {
            entry_ = elf64_image::read_file(options.program).load_into(mips64_cpu_->memory());
        }
    } else {
        unicorn_ = std::make_unique<unicorn_cpu>(find_cpu_profile(
            "24Kf", options.big_endian ? cpu_byte_order::big : cpu_byte_order::little));
        unicorn_->map_ram(0, static_cast<std::uint32_t>(ram_bytes));
        unicorn_->map_ram(boot_rom_physical, boot_rom_size);
        unicorn_->enable_cache_arrays();
        unicorn_board_ = std::make_unique<unicorn_board_cpu>(*unicorn_);
        cpu_ = unicorn_board_.get();
        if (!options.program.empty()) {
            entry_ = sign_extend(elf_image::read_file(options.program).load_into(*unicorn_));
        }
    }
    if (options.fprs) {
        fpu_control_.assign(fpu_control_bytes, 0);
        fpr_.assign(fpr_bytes, 0);
    }
    // Has to follow the program load, because the jump is built from entry_.
    write_boot_trampoline();
    // An entry of 0 stands for no program; the core then starts from its reset state instead.
    if (entry_ != 0) {
        cpu_->set_pc(entry_);
    } else {
        cpu_->reset_core();
    }
}

// Destroying a joinable std::thread ends the process, so a run still open is stopped and joined
// first.
sim_mips_target::~sim_mips_target() {
    if (runner_.joinable()) {
        halt();
    }
}

void sim_mips_target::write_boot_trampoline() {
    // Without a program the ROM holds a branch to itself and a nop for its delay slot, so a core
    // that starts there stays put.
    std::vector<std::uint32_t> words{branch_to_self, 0};
    if (entry_ != 0) {
        const auto target = static_cast<std::uint32_t>(entry_);
        // For an entry at 0x80001234 the first two words are 0x3C198000 and 0x37391234. Only the
        // low 32 bits of the entry are used; lui sign-extends its result on a 64-bit core, which
        // restores the upper half of a kseg address.
        words = {lui_t9 | (target >> 16), ori_t9_t9 | (target & 0xFFFFu),
                 options_.mips64 ? jalr_zero_t9 : jr_t9, 0};
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto physical = static_cast<std::uint32_t>(boot_rom_physical + 4 * i);
        const bool stored = unicorn_ ? unicorn_->write_word(physical, words[i])
                                     : mips64_cpu_->memory().store(physical, 4, words[i]);
        if (!stored) {
            fail("the boot ROM cannot be written");
        }
    }
}

void sim_mips_target::check_thread(std::uint32_t thread) const {
    if (thread >= options_.threads) {
        throw sim_target_error(sim_target_error::kind::bad_thread,
                               "no thread " + std::to_string(thread));
    }
}

// Tests for an unjoined runner, not for run_finished_. A run that has hit a breakpoint still
// counts as running here until run_state() or halt() collects it.
void sim_mips_target::check_stopped() const {
    if (runner_.joinable()) {
        fail("the target is running");
    }
}

bool sim_mips_target::has_resource(std::uint8_t type) const {
    switch (type) {
    case resource_ram:
    case resource_cpu:
    case resource_pc:
    case resource_cp0:
        return true;
    case resource_hi_lo:
        // Release 6 has no accumulators.
        return !options_.mips64;
    case resource_tlb:
        return options_.mips64;
    case resource_fpu_control:
    case resource_fpr:
        return options_.fprs;
    case resource_icache_tags:
    case resource_dcache_tags:
    case resource_icache_data:
    case resource_dcache_data:
        // Cache resources exist only on the Unicorn core, and only while it has cache arrays.
        return unicorn_ && unicorn_->caches() != nullptr;
    default:
        return false;
    }
}

void sim_mips_target::inject_run_state(std::uint32_t status, std::uint32_t state,
                                       std::uint32_t detail) {
    // Answers the next run-state command and is then dropped; a second injection before that
    // replaces the first.
    injected_ = std::array<std::uint32_t, 3>{status, state, detail};
}

void sim_mips_target::present_cp0(unsigned reg, unsigned select, std::uint64_t value) {
    // Reads of this register return the given value from now on. Writes still go to the core and
    // leave the presented value unchanged.
    presented_cp0_[{reg, select}] = value;
}

// Returns copies in the order of arrival, with the words as the caller passed them, before the
// command stored its results. Run-state polls are not in the log.
std::vector<sim_mips_target::command> sim_mips_target::commands_of(std::uint32_t code) const {
    std::vector<command> found;
    std::copy_if(commands_.begin(), commands_.end(), std::back_inserter(found),
                 [code](const command& c) { return c.code == code; });
    return found;
}

std::uint64_t sim_mips_target::normal(std::uint64_t address) const {
    // Makes both spellings of a 32-bit address equal: 0x80001000 and 0xFFFFFFFF80001000 give the
    // same key.
    return options_.mips64 ? address : sign_extend(static_cast<std::uint32_t>(address));
}

// Goes straight to transfer_ram() because the runner thread calls this through take_deret(), when
// read() would refuse as the target is running. An address that cannot be read gives no value
// instead of an exception.
std::optional<std::uint32_t> sim_mips_target::word_at(std::uint64_t address) {
    std::uint8_t bytes[4] = {};
    try {
        transfer_ram(address, 4, bytes, false, true);
    } catch (const sim_target_error&) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(get(bytes, 4));
}

// Turns an SDBBP stop into a jump to the debug vector and returns true if it did so. An SDBBP met
// when already in debug mode is not taken, so depc_ keeps the first return address and the caller
// reports a breakpoint.
bool sim_mips_target::enter_debug_mode(const board_outcome& outcome) {
    if (!options_.sdbbp_enters_debug_mode || outcome.reason != board_stop::sdbbp || debug_mode_) {
        return false;
    }
    depc_ = outcome.pc;
    debug_mode_ = true;
    // Code running on the Unicorn core can then read the return address from DEPC.
    if (unicorn_) {
        unicorn_->write_cp0(cp0_depc, 0, static_cast<std::uint32_t>(depc_));
    }
    cpu_->set_pc(debug_vector);
    return true;
}

// Carries out a DERET at the pc in the model, without passing it to the core. Callers must try
// this before step_instruction(). A pc whose word cannot be read does not match and returns false.
bool sim_mips_target::take_deret() {
    if (!debug_mode_ || word_at(cpu_->pc()) != deret) {
        return false;
    }
    debug_mode_ = false;
    cpu_->set_pc(depc_);
    return true;
}

void sim_mips_target::start_run() {
    run_finished_ = false;
    hooks_->stop = false;
    hooks_->hit = 0;
    // Fixed for the whole run: halt() uses it to choose how to stop, so it must be set before the
    // thread starts. Without hooks or debug mode the core runs freely, which spares the check
    // before each instruction.
    hooks_->stepping = !breakpoints_.empty() || debug_mode_ || options_.sdbbp_enters_debug_mode;
    runner_ = std::thread([this] {
        if (!hooks_->stepping) {
            run_outcome_ = cpu_->run();
            run_finished_ = true;
            return;
        }
        // One instruction at a time, looking for a hook before each but the first.
        bool first = true;
        for (;;) {
            // Looked at before anything executes, so a halt that arrives at once stops the target
            // with its pc unmoved.
            if (hooks_->stop) {
                run_outcome_ = board_outcome{board_stop::requested, cpu_->pc(), false, -1};
                break;
            }
            // A run resumed at a hooked address has to get off it; testing the hook on the first
            // pass would stop again at once.
            if (!first) {
                if (const std::uint32_t id = hooks_->at(cpu_->pc())) {
                    hooks_->hit = id;
                    // The hook is found before its instruction executes, so the pc rests on the
                    // hooked address.
                    run_outcome_ = board_outcome{board_stop::hardware_break, cpu_->pc(), false, -1};
                    break;
                }
            }
            first = false;
            // A DERET takes one pass of its own. Going back to the top lets a stop request or a
            // hook at the return address act before the next instruction.
            if (take_deret()) {
                continue;
            }
            const board_outcome outcome = cpu_->step_instruction();
            if (enter_debug_mode(outcome)) {
                continue;
            }
            // For a single step, requested is the ordinary outcome: the instruction ended and
            // nothing else stopped the core. Any other reason ends the run.
            if (outcome.reason != board_stop::requested) {
                run_outcome_ = outcome;
                break;
            }
        }
        // Set last, after run_outcome_, so that a poll that sees true finds the runner about to
        // end and joins it with hardly a wait.
        run_finished_ = true;
    });
}

// Translates a core outcome into the report the next poll takes. An SDBBP and a hook both give
// state_breakpoint; only the hook puts its id in the last field, so 0 there means no hook. A
// parked core carries its exception code in the middle field.
void sim_mips_target::keep_stop(const board_outcome& outcome) {
    last_in_delay_slot_ = outcome.in_delay_slot;
    switch (outcome.reason) {
    case board_stop::requested:
        pending_ = run_report{state_halted, 0, 0};
        break;
    case board_stop::sdbbp:
        pending_ = run_report{state_breakpoint, 0, 0};
        break;
    case board_stop::hardware_break:
        pending_ = run_report{state_breakpoint, 0, hooks_->hit};
        break;
    case board_stop::parked:
        pending_ =
            run_report{state_exception, static_cast<std::uint32_t>(outcome.exception_code), 0};
        break;
    }
}

// Needs a joinable runner. The join waits for the thread to end and makes its writes visible here,
// and after it the target counts as stopped.
void sim_mips_target::finish_run() {
    runner_.join();
    keep_stop(run_outcome_);
}

void sim_mips_target::run() {
    // Does nothing while a run is open, even one that has ended but was not collected. Otherwise
    // an unread report of the last stop is dropped, so it cannot be taken for this run's.
    if (!runner_.joinable()) {
        pending_.reset();
        start_run();
    }
}

// On a stopped target this does nothing and leaves an unread report in place. If the run ended by
// itself just before the request, its own outcome is kept, so a halt may report a breakpoint.
void sim_mips_target::halt() {
    if (runner_.joinable()) {
        hooks_->stop = true;
        // The stepping loop sees the stop flag by itself; a freely running core does not look at
        // it and has to be asked.
        if (!hooks_->stepping) {
            cpu_->request_stop();
        }
        finish_run();
    }
}

void sim_mips_target::step() {
    check_stopped();
    // Leaving debug mode counts as a whole step: the pc is now the return address and no program
    // instruction has executed.
    if (take_deret()) {
        pending_ = run_report{state_steps_done, 0, 0};
        last_in_delay_slot_ = false;
        return;
    }
    const board_outcome outcome = cpu_->step_instruction();
    last_in_delay_slot_ = outcome.in_delay_slot;
    // The step ends with the pc at the debug vector, and it reports a finished step rather than a
    // breakpoint.
    if (enter_debug_mode(outcome)) {
        pending_ = run_report{state_steps_done, 0, 0};
        return;
    }
    pending_ =
        run_report{outcome.reason == board_stop::sdbbp ? state_breakpoint : state_steps_done, 0, 0};
}

// Never waits for a running target. Once the run has ended it joins the thread and hands out the
// report; a second poll without a new stop gets a default run_report.
sim_mips_target::run_report sim_mips_target::run_state() {
    if (runner_.joinable()) {
        if (!run_finished_) {
            return run_report{state_running, 0, 0};
        }
        finish_run();
    }
    const run_report report = pending_.value_or(run_report{});
    pending_.reset();
    return report;
}

// The words carry arguments in and results out, so each command checks their count before it
// touches them. Unsupported codes throw a kind of their own, which tells them apart from failures.
void sim_mips_target::control(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                              std::uint32_t* words) {
    check_thread(thread);
    const auto need = [&](std::uint32_t n) {
        if (count < n) {
            fail("command " + std::to_string(code) + " needs " + std::to_string(n) + " words");
        }
    };
    // Answered before the command is logged, so that repeated polling does not fill the log.
    if (code == command_run_state) {
        need(3);
        // The real report is not taken here; it stays pending for the poll after this one.
        if (injected_) {
            std::copy(injected_->begin(), injected_->end(), words);
            injected_.reset();
            return;
        }
        const run_report report = run_state();
        words[0] = 0;
        words[1] = report.state;
        words[2] = report.detail;
        return;
    }
    // Logged before the command's own checks, so a command that fails for too few words or a
    // running target still shows in the log.
    commands_.push_back(command{thread, code, std::vector<std::uint32_t>(words, words + count)});
    switch (code) {
    case command_halt:
        halt();
        return;
    case command_step:
        step();
        return;
    case command_run:
        run();
        return;
    case command_cache_sync: {
        need(3);
        check_stopped();
        // Instruction fetch sees the range as memory now holds it.
        if (unicorn_ && words[0] == resource_ram) {
            // The words give the resource, address and length. Unicorn keeps translated code, so a
            // range changed in RAM has to be invalidated by its physical address. An address
            // outside the unmapped segments is passed over.
            if (const auto physical = unicorn_cpu::unmapped_physical(words[1])) {
                unicorn_->invalidate_code(*physical, words[2]);
            }
        }
        return;
    }
    case command_cache_operation:
        need(5);
        // Only reports the configured status; no cache line changes here.
        words[0] = cache_operation_status_;
        return;
    case command_thread_contexts:
        need(2);
        words[0] = 0;
        words[1] = 0xFFFFFFFFu;
        return;
    case command_active_context:
        need(1);
        return;
    case command_remote_breakpoint: {
        // Words: insert (non-zero) or remove, type, the address (low word, then the high one).
        need(options_.mips64 ? 4 : 3);
        // On the 64-bit core, 0x80001000 and 0xFFFFFFFF in the two address words join to
        // 0xFFFFFFFF80001000. The 32-bit core reaches the same key from the low word alone by sign
        // extension.
        const std::uint64_t address =
            normal(options_.mips64 ? (std::uint64_t{words[3]} << 32) | words[2] : words[2]);
        // Repeated commands do no harm: a second insert keeps the first hook, whose id would
        // otherwise be lost and the hook left behind, and removing an address that has none does
        // nothing.
        const auto kept = remote_breakpoints_.find(address);
        if (words[0] != 0 && kept == remote_breakpoints_.end()) {
            remote_breakpoints_[address] = set_breakpoint(address);
        } else if (words[0] == 0 && kept != remote_breakpoints_.end()) {
            clear_breakpoint(kept->second);
            remote_breakpoints_.erase(kept);
        }
        return;
    }
    case command_thread_flag:
        need(1);
        // A configured flag wins; otherwise the answer is whether the last stop was in a delay
        // slot.
        words[0] = thread_flag_.value_or(last_in_delay_slot_ ? 1u : 0u);
        return;
    case command_debug_break:
        need(3);
        return;
    default:
        // Takes back the entry logged above, so the log and the counts hold only known codes.
        commands_.pop_back();
        throw sim_target_error(sim_target_error::kind::unsupported_command,
                               "unknown command " + std::to_string(code));
    }
}

void sim_mips_target::reset() {
    if (runner_.joinable()) {
        halt();
    }
    // Comes after halt(), which leaves a halted report that must not outlive the reset. Hooks,
    // presented registers and the command log all stay.
    pending_.reset();
    debug_mode_ = false;
    last_in_delay_slot_ = false;
    cpu_->reset_core();
    ++target_resets_;
}

// Resets the same state as reset(); only the counter differs, which lets state_text() show which
// kind was asked for.
void sim_mips_target::hard_reset() {
    if (runner_.joinable()) {
        halt();
    }
    pending_.reset();
    debug_mode_ = false;
    last_in_delay_slot_ = false;
    cpu_->reset_core();
    ++hard_resets_;
}

std::string sim_mips_target::state_text(std::uint64_t window, std::uint32_t words) {
    std::ostringstream text;
    text << "running=" << (running() ? 1 : 0) << "\ntarget_resets=" << target_resets_
         << "\nhard_resets=" << hard_resets_ << "\nbreakpoints=" << breakpoints_.size() << "\n";
    std::map<std::uint32_t, unsigned> counts;
    for (const command& c : commands_) {
        ++counts[c.code];
    }
    for (const auto& [code, count] : counts) {
        text << "command_" << code << "=" << count << "\n";
    }
    // The runner owns the core during a run, so registers and memory are shown only when it has
    // been collected.
    if (!running()) {
        text << std::hex << "pc=0x" << cpu_->pc() << "\n";
        const element_file gprs = file_of(resource_cpu);
        std::uint8_t bytes[8] = {};
        // Starts at 1 because MIPS register 0 is fixed at zero.
        for (std::uint64_t r = 1; r < gprs.count; ++r) {
            gprs.get(r, bytes);
            // Register numbers are decimal and values hexadecimal, so the stream switches both
            // ways: register 10 holding 255 prints as gpr_10=ff.
            text << "gpr_" << std::dec << r << std::hex << "=" << get(bytes, gprs.size) << "\n";
        }
        for (std::uint32_t i = 0; i < words; ++i) {
            const std::uint64_t at = window + 4 * i;
            // Words that cannot be read are left out, so a window partly outside memory still
            // gives a text.
            if (const auto value = word_at(at)) {
                text << "word_" << (at & 0xFFFFFFFFu) << "=" << *value << "\n";
            }
        }
    }
    return text.str();
}

// Each call makes a new id, even for an address already hooked; each id is cleared on its own. Id
// 0 must not be given out, since hooks::at() uses it for no hook.
std::uint32_t sim_mips_target::set_breakpoint(std::uint64_t address) {
    const std::uint32_t id = next_breakpoint_++;
    breakpoints_[id] = normal(address);
    return id;
}

bool sim_mips_target::clear_breakpoint(std::uint32_t id) {
    return breakpoints_.erase(id) != 0;
}

// Stores a value in the target's byte order. For 0x11223344 in 4 bytes, big endian starts with
// shift 24 and gives 11 22 33 44, little endian starts with shift 0 and gives 44 33 22 11.
void sim_mips_target::put(std::uint8_t* bytes, std::uint64_t value, std::uint32_t size) const {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t shift = 8 * (options_.big_endian ? size - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

std::uint64_t sim_mips_target::get(const std::uint8_t* bytes, std::uint32_t size) const {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t shift = 8 * (options_.big_endian ? size - 1 - i : i);
        // Widened before the shift, which reaches 56 for an 8-byte value.
        value |= std::uint64_t{bytes[i]} << shift;
    }
    return value;
}

// Presented values come first, then the core's own; a register the core does not have reads as 0
// rather than failing, so a dump of the whole CP0 file goes through.
std::uint64_t sim_mips_target::read_cp0(unsigned reg, unsigned select) {
    const auto presented = presented_cp0_.find({reg, select});
    if (presented != presented_cp0_.end()) {
        return presented->second;
    }
    if (unicorn_) {
        return unicorn_->read_cp0(reg, select).value_or(0);
    }
    return mips64_cpu_->core().cp0().read(reg, select).value_or(0);
}

void sim_mips_target::write_cp0(unsigned reg, unsigned select, std::uint64_t value) {
    const bool written = unicorn_
                             ? unicorn_->write_cp0(reg, select, static_cast<std::uint32_t>(value))
                             : mips64_cpu_->core().cp0().write(reg, select, value);
    if (!written) {
        fail("CP0 register " + std::to_string(reg) + "." + std::to_string(select) +
             " cannot be written");
    }
}

// Reads an entry as TLBR does, through CP0 registers that belong to the running program. They are
// saved first and put back afterwards, so the program does not notice. The result is in the order
// EntryLo0, EntryLo1, EntryHi, PageMask, which tlb_write() expects.
std::vector<std::uint64_t> sim_mips_target::tlb_read(std::uint64_t index) {
    mips64::cp0& cp0 = mips64_cpu_->core().cp0();
    const unsigned saved_regs[] = {cp0_index, cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1,
                                   cp0_page_mask};
    std::vector<std::uint64_t> saved;
    for (unsigned reg : saved_regs) {
        saved.push_back(cp0.read(reg, 0).value_or(0));
    }
    cp0.write(cp0_index, 0, index);
    cp0.tlbr();
    std::vector<std::uint64_t> entry{
        cp0.read(cp0_entry_lo0, 0).value_or(0), cp0.read(cp0_entry_lo1, 0).value_or(0),
        cp0.read(cp0_entry_hi, 0).value_or(0), cp0.read(cp0_page_mask, 0).value_or(0)};
    for (std::size_t i = 0; i < saved.size(); ++i) {
        cp0.write(saved_regs[i], 0, saved[i]);
    }
    return entry;
}

// Needs all four values, in the order tlb_read() returns them. The index and the entry registers
// must be loaded before TLBWI, which stores them at that index; the saved registers go back last.
void sim_mips_target::tlb_write(std::uint64_t index, const std::vector<std::uint64_t>& values) {
    mips64::cp0& cp0 = mips64_cpu_->core().cp0();
    const unsigned regs[] = {cp0_index, cp0_entry_hi, cp0_entry_lo0, cp0_entry_lo1, cp0_page_mask};
    std::vector<std::uint64_t> saved;
    for (unsigned reg : regs) {
        saved.push_back(cp0.read(reg, 0).value_or(0));
    }
    cp0.write(cp0_index, 0, index);
    cp0.write(cp0_entry_lo0, 0, values[0]);
    cp0.write(cp0_entry_lo1, 0, values[1]);
    cp0.write(cp0_entry_hi, 0, values[2]);
    cp0.write(cp0_page_mask, 0, values[3]);
    cp0.tlbwi();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        cp0.write(regs[i], 0, saved[i]);
    }
}

// Describes a resource as count elements of size bytes, with functions to get and set one. A
// resource this target lacks comes back with no size set, which transfer_elements() turns into a
// bad-type error. The functions capture this, so the result must not outlive the target.
sim_mips_target::element_file sim_mips_target::file_of(std::uint8_t type) {
    const std::uint32_t wide = options_.mips64 ? 8 : 4;
    element_file file;
    switch (type) {
    case resource_cpu:
        file.size = wide;
        file.count = 32;
        file.get = [this, wide](std::uint64_t i, std::uint8_t* bytes) {
            const std::uint64_t value = unicorn_
                                            ? unicorn_->gpr(static_cast<unsigned>(i))
                                            : mips64_cpu_->core().gpr(static_cast<unsigned>(i));
            put(bytes, value, wide);
        };
        file.set = [this, wide](std::uint64_t i, const std::uint8_t* bytes) {
            const std::uint64_t value = get(bytes, wide);
            if (unicorn_) {
                unicorn_->set_gpr(static_cast<unsigned>(i), static_cast<std::uint32_t>(value));
            } else {
                mips64_cpu_->core().set_gpr(static_cast<unsigned>(i), value);
            }
        };
        break;
    case resource_pc:
        file.size = wide;
        file.count = 1;
        file.get = [this, wide](std::uint64_t, std::uint8_t* bytes) {
            put(bytes, cpu_->pc(), wide);
        };
        file.set = [this, wide](std::uint64_t, const std::uint8_t* bytes) {
            const std::uint64_t value = get(bytes, wide);
            // A 4-byte pc is sign-extended, matching the form the constructor and the hooks use.
            cpu_->set_pc(wide == 4 ? sign_extend(static_cast<std::uint32_t>(value)) : value);
        };
        break;
    case resource_hi_lo:
        if (!unicorn_) {
            break;
        }
        file.size = 4;
        file.count = 2;
        file.get = [this](std::uint64_t i, std::uint8_t* bytes) {
            put(bytes, i == 0 ? unicorn_->hi() : unicorn_->lo(), 4);
        };
        file.set = [this](std::uint64_t i, const std::uint8_t* bytes) {
            const auto value = static_cast<std::uint32_t>(get(bytes, 4));
            if (i == 0) {
                unicorn_->set_hi(value);
            } else {
                unicorn_->set_lo(value);
            }
        };
        break;
    case resource_cp0:
        file.size = wide;
        // 32 registers times 8 selects, select by select: element 48 is register 16, select 1, at
        // byte 192 when elements have 4 bytes.
        file.count = 256;
        file.get = [this, wide](std::uint64_t i, std::uint8_t* bytes) {
            put(bytes, read_cp0(static_cast<unsigned>(i % 32), static_cast<unsigned>(i / 32)),
                wide);
        };
        file.set = [this, wide](std::uint64_t i, const std::uint8_t* bytes) {
            write_cp0(static_cast<unsigned>(i % 32), static_cast<unsigned>(i / 32),
                      get(bytes, wide));
        };
        break;
    case resource_tlb:
        if (!mips64_cpu_) {
            break;
        }
        // An entry is eight words: EntryLo0, EntryLo1, EntryHi and PageMask, low word first.
        file.size = 32;
        file.count = mips64_cpu_->core().cp0().tlb_size();
        file.get = [this](std::uint64_t i, std::uint8_t* bytes) {
            const std::vector<std::uint64_t> entry = tlb_read(i);
            for (std::size_t k = 0; k < entry.size(); ++k) {
                // The low word comes first in either byte order, and only the bytes within a word
                // follow the target. A single 8-byte put() would swap the two words on a
                // big-endian target.
                put(bytes + 8 * k, entry[k] & 0xFFFFFFFFu, 4);
                put(bytes + 8 * k + 4, entry[k] >> 32, 4);
            }
        };
        file.set = [this](std::uint64_t i, const std::uint8_t* bytes) {
            std::vector<std::uint64_t> entry(4);
            for (std::size_t k = 0; k < entry.size(); ++k) {
                entry[k] = get(bytes + 8 * k, 4) | get(bytes + 8 * k + 4, 4) << 32;
            }
            tlb_write(i, entry);
        };
        break;
    case resource_fpu_control:
    case resource_fpr: {
        if (!options_.fprs) {
            break;
        }
        std::vector<std::uint8_t>& held = type == resource_fpr ? fpr_ : fpu_control_;
        // These resources are kept as raw bytes, so any range can be transferred and no byte order
        // is applied. The functions refer to the member vector itself, so writes last.
        file.size = 1;
        file.count = held.size();
        file.get = [&held](std::uint64_t i, std::uint8_t* bytes) { *bytes = held[i]; };
        file.set = [&held](std::uint64_t i, const std::uint8_t* bytes) { held[i] = *bytes; };
        break;
    }
    case resource_icache_tags:
    case resource_dcache_tags:
        return cache_file(type == resource_icache_tags ? cache_kind::instruction : cache_kind::data,
                          false);
    case resource_icache_data:
    case resource_dcache_data:
        return cache_file(type == resource_icache_data ? cache_kind::instruction : cache_kind::data,
                          true);
    default:
        break;
    }
    return file;
}

sim_mips_target::element_file sim_mips_target::cache_file(cache_kind kind, bool data) {
    element_file file;
    cache_arrays* caches = unicorn_ ? unicorn_->caches() : nullptr;
    // A cache that is absent gives the empty file, and its transfers then fail as an unsupported
    // type.
    if (caches == nullptr || !caches->geometry(kind).present()) {
        return file;
    }
    const cache_geometry g = caches->geometry(kind);
    const std::uint32_t words = g.line_bytes / 4;
    const unsigned side = kind == cache_kind::instruction ? 0 : 1;
    // Tags are one word per line, lines numbered way by way; data words follow their line's.
    file.size = 4;
    file.count = std::uint64_t{g.ways} * g.sets * (data ? words : 1);
    const auto locate = [g, words, data](std::uint64_t i) {
        const auto line = static_cast<std::uint32_t>(data ? i / words : i);
        const auto word = static_cast<std::uint32_t>(data ? i % words : 0);
        return std::array<std::uint32_t, 3>{line / g.sets, line % g.sets, word};
    };
    file.get = [this, caches, kind, data, locate](std::uint64_t i, std::uint8_t* bytes) {
        const auto [way, index, word] = locate(i);
        const std::optional<std::uint32_t> value =
            data ? caches->data(kind, way, index, word) : caches->tag(kind, way, index);
        put(bytes, value.value_or(0), 4);
    };
    // Written as debug code writes them: TagLo or DataLo, then CACHE Index Store Tag or Index
    // Store Data (with ErrCtl.WST) at the line's index address in kseg0.
    file.set = [this, caches, g, side, data, locate](std::uint64_t i, const std::uint8_t* bytes) {
        const auto [way, index, word] = locate(i);
        // With 4096-byte ways and 32-byte lines, way 1, set 1, word 1 gives 0x80001024. The index
        // operations choose the line by these address bits and do not look for a matching tag.
        const std::uint32_t address =
            kseg0_base + way * g.way_bytes() + index * g.line_bytes + 4 * word;
        const auto value = static_cast<std::uint32_t>(get(bytes, 4));
        const std::uint32_t errctl = caches->read_cp0(cp0_errctl, 0).value_or(0);
        if (data) {
            caches->write_cp0(cp0_errctl, 0, errctl | errctl_wst);
        }
        // The select is 0 or 1 for the instruction cache's tag or data, and 2 or 3 for the data
        // cache's.
        caches->write_cp0(cp0_tag_lo, 2 * side + (data ? 1 : 0), value);
        const bool done =
            caches->operate((data ? op_index_store_data : op_index_store_tag) | side, address);
        // Restored before the result is checked, so a refused store does not leave WST set.
        caches->write_cp0(cp0_errctl, 0, errctl);
        if (!done) {
            fail("the cache refused a store at " + hex(address));
        }
    };
    return file;
}

void sim_mips_target::transfer_elements(const element_file& file, std::uint64_t start,
                                        std::uint64_t length, std::uint8_t* buffer, bool write) {
    if (file.size == 0) {
        throw sim_target_error(sim_target_error::kind::bad_type,
                               "Simulator does not support that memory type");
    }
    const std::uint64_t end = start + length;
    // The first test catches a sum that wraps past 64 bits. The whole range is checked before any
    // element is touched, so a range that is too long changes nothing.
    if (end < start || end > file.count * file.size) {
        fail("range " + hex(start) + "+" + hex(length) + " is outside the resource");
    }
    std::vector<std::uint8_t> element(file.size);
    for (std::uint64_t at = start; at < end;) {
        const std::uint64_t index = at / file.size;
        const std::uint64_t offset = at % file.size;
        const std::uint64_t piece = std::min<std::uint64_t>(file.size - offset, end - at);
        // Read even when writing, so that a write covering part of an element keeps its other
        // bytes. With 4-byte elements, 4 bytes from offset 6 change the last two bytes of element
        // 1 and the first two of element 2.
        file.get(index, element.data());
        if (write) {
            std::memcpy(element.data() + offset, buffer + (at - start), piece);
            file.set(index, element.data());
        } else {
            std::memcpy(buffer + (at - start), element.data() + offset, piece);
        }
        at += piece;
    }
}

// The 32-bit core accepts only addresses in the unmapped segments and does not consult a TLB. The
// 64-bit core asks its MMU, after sign-extending the address unless wide says it is already
// complete.
std::uint64_t sim_mips_target::physical_of(std::uint64_t address, bool wide) {
    if (unicorn_) {
        const std::optional<std::uint32_t> physical =
            unicorn_cpu::unmapped_physical(static_cast<std::uint32_t>(address));
        if (!physical) {
            fail("no unmapped segment holds " + hex(address));
        }
        return *physical;
    }
    const std::uint64_t virtual_address =
        wide ? address : sign_extend(static_cast<std::uint32_t>(address));
    const mips64::translation t =
        mips64_cpu_->core().cp0().translate(virtual_address, mips64::access::load, false);
    if (!t.ok) {
        fail("the MMU does not map " + hex(virtual_address));
    }
    return t.physical;
}

// Each piece ends at a page boundary and is translated afresh: 4 bytes from 0x80000FFE go as 2 and
// 2. Pieces are done in order, so when a later page fails the earlier ones have already been
// transferred.
void sim_mips_target::transfer_ram(std::uint64_t address, std::uint64_t length,
                                   std::uint8_t* buffer, bool write, bool wide) {
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t at = address + done;
        const std::uint64_t piece = std::min(length - done, page_size - at % page_size);
        const std::uint64_t physical = physical_of(at, wide);
        bool ok = false;
        if (unicorn_) {
            const auto p = static_cast<std::uint32_t>(physical);
            ok = write ? unicorn_->write_physical(p, buffer + done, piece)
                       : unicorn_->read_physical(p, buffer + done, piece);
        } else {
            ok = write ? mips64_cpu_->memory().write(physical, buffer + done, piece)
                       : mips64_cpu_->memory().read(physical, buffer + done, piece);
        }
        if (!ok) {
            fail("no memory at physical " + hex(physical));
        }
        done += piece;
    }
}

void sim_mips_target::read(std::uint32_t thread, std::uint8_t type, std::uint64_t start,
                           std::uint64_t length, std::uint8_t* buffer, bool wide) {
    // The thread number is only checked; all threads share the one core, so its value does not
    // change what is read.
    check_thread(thread);
    check_stopped();
    if (type == resource_ram) {
        transfer_ram(start, length, buffer, false, wide);
        return;
    }
    transfer_elements(file_of(type), start, length, buffer, false);
}

void sim_mips_target::write(std::uint32_t thread, std::uint8_t type, std::uint64_t start,
                            std::uint64_t length, const std::uint8_t* buffer, bool wide) {
    check_thread(thread);
    check_stopped();
    // The element transfers only read from the buffer when writing.
    auto* bytes = const_cast<std::uint8_t*>(buffer);
    if (type == resource_ram) {
        transfer_ram(start, length, bytes, true, wide);
        return;
    }
    // Register-like resources take byte offsets as start, not element numbers, and values in the
    // target's byte order.
    transfer_elements(file_of(type), start, length, bytes, true);
}

} // namespace xq_testing
