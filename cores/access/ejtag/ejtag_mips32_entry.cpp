// Debug-mode entry and exit of the 32-bit engine, the register save area the sequences rely on,
// and the acknowledgement of resets and imprecise exceptions.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_engine_texts.h"

#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <vector>

namespace {

// Feeds a core that has just entered debug mode the words it fetches, until it waits one word past
// the debug vector, where sequences start. Progress is judged by reading back the address the core
// asks for after a word is supplied and the access completed. A core found elsewhere is jumped
// back to the vector, and for this the setup and the fix-up call each other. The instruction set
// and halfword order recorded here decide how later pads and jumps are encoded. Leaving runs a
// DERET and then extra nops while the core stays in debug mode.
constexpr std::uint32_t nanomips_pad = 0x90089008u;
// The low 26 bits, 0x3C80080, shifted left by two give 0x0F200200. The top four bits come from the
// address of the jump itself, so from inside the debug segment it lands on 0xFF200200.
constexpr std::uint32_t mips32_jump_to_vector = 0x0BC80080u;
constexpr std::uint32_t micromips_jump_to_vector = 0xD7900100u;
constexpr std::uint32_t nanomips_bc = 0x28000000u;
constexpr unsigned fix_up_rounds = 10;
constexpr std::uint32_t first_extra_nop = 5;
constexpr std::uint32_t last_extra_nop = 15;
constexpr std::uint32_t dcr_index = 719;
constexpr std::uint32_t dcr_enm = 1u << 29;

// CP0 register numbers the save area keeps.
namespace cp0 {
constexpr unsigned desave = 31;
} // namespace cp0

// Drops the two low bits so that addresses compare by word: 0xFF200205 and 0xFF200204 count as the
// same fetch.
std::uint32_t word_address(std::uint32_t address) {
    return address & ~3u;
}

} // namespace

// Passes an empty capture, so Control and Address are read from the core and no scan result is
// handed back.
bool ejtag_mips32::setup_debug_start(std::uint32_t thread) {
    std::optional<access_capture> capture;
    return setup_entered_debug_start(thread, capture);
}

// A filled capture stands in for the first reads of Control and Address. On success it holds the
// access last seen, but it is empty if the caller gave none or if the fix-up moved the core, and
// then the caller must read again. It is empty after every failure.
bool ejtag_mips32::setup_entered_debug_start(std::uint32_t thread,
                                             std::optional<access_capture>& capture) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "setup_debug_start", "\n");
    const std::optional<access_capture> seen = capture;
    // Whatever this step scans from here on, the caller learns only what it hands back.
    capture.reset();
    const std::uint32_t control = seen ? seen->control : regs_->read_ecr(thread);
    const std::uint32_t address = seen ? seen->address : regs_->read_address(thread);
    // Recorded once per engine state: later entries keep the first answer, whatever Control shows
    // then. This must come before the pad is chosen, because isa() decides which pad is fed.
    if (!isa_recorded_) {
        compressed_isa_ = (control & ejtag_control_bits::isa_on_debug) != 0;
        if (compressed_isa_) {
            nanomips_field_ = (control >> 11) & 1u;
        }
        isa_recorded_ = true;
    }
    const std::uint32_t entry = word_address(address);
    if (entry == debug_segment::code_start) {
        log_message(soc, core, server_log_level::info, "setup_debug_start",
                    "Debug entry address already 0xFF200204\n");
        // Nothing was scanned since.
        capture = seen;
        return true;
    }
    if (entry != debug_segment::debug_vector) {
        log_message(soc, core, server_log_level::error, "setup_debug_start",
                    "First Fetch Address not 0xFF200200 (0x%08x)\n", address);
        // The fix-up reads the address afresh, so a stale capture does no harm: if the core is at
        // the vector by then, it comes back through setup_debug_start.
        return fix_up_start_address(thread) == debug_segment::code_start;
    }
    const std::uint32_t pad = isa() == debug_isa::nanomips ? nanomips_pad : 0u;
    // Within the entry, the Address read after the pad is an ALL scan whose capture is handed on.
    const bool hand_on = seen.has_value();
    const auto feed_pad = [&]() {
        capture.reset();
        if (hand_on && !is_apb_attached() && use_combined_scans()) {
            // The pad, its completion and the look after it in one wait; only a core that has
            // not fetched again by then is given time and looked at once more.
            access_capture look;
            look.control = ejtag_control_bits::served(control | neutral_control_word);
            look.data = pad;
            regs_->write_all_and_read(thread, look.control, look.data, look.address);
            if ((look.control & ejtag_control_bits::pracc) == 0) {
                clock_->sleep_us(1000);
                look = capture_access(thread);
            }
            capture = look;
            return look.address;
        }
        if (!is_apb_attached() && use_combined_scans()) {
            // The pad and the completion in one ALL scan, Rocc and the probe bits kept.
            regs_->write_all(thread, ejtag_control_bits::served(control | neutral_control_word),
                             pad);
        } else {
            // The word has to be in Data before Control clears PrAcc, since clearing it lets the
            // core take whatever Data holds.
            regs_->write_data(thread, pad);
            if (!is_apb_attached()) {
                regs_->write_ecr(thread, ejtag_control_bits::served(control), false);
            }
        }
        clock_->sleep_us(1000);
        if (!hand_on) {
            return regs_->read_address(thread);
        }
        capture = capture_access(thread);
        return capture->address;
    };
    std::uint32_t next = feed_pad();
    if (word_address(next) == debug_segment::code_start) {
        return true;
    }
    // Still at the vector means the pad did not move the core, so feeding it again is harmless.
    // Any other address is not retried and counts as failure.
    if (word_address(next) == debug_segment::debug_vector) {
        log_message(soc, core, server_log_level::error, "setup_debug_start",
                    "Address not 0xFF200204 after feeding NOP! (0x%08x) - trying once more\n",
                    next);
        next = feed_pad();
        if (word_address(next) == debug_segment::code_start) {
            return true;
        }
    }
    capture.reset();
    log_message(soc, core, server_log_level::error, "setup_debug_start",
                "Address not 0xFF200204 after feeding NOP! (0x%08x)\n", next);
    return false;
}

// Returns the word address the core waits at afterwards, which the caller must compare with the
// code start. It raises command_fatal if the core stops moving. From 0xFF200210 the usual path is
// the jump, a pad at 0xFF200214, a pad at 0xFF200200, then 0xFF200204.
std::uint32_t ejtag_mips32::fix_up_start_address(std::uint32_t thread) {
    const std::uint32_t stalled = word_address(regs_->read_address(thread));
    if (stalled == debug_segment::debug_vector) {
        if (setup_debug_start(thread)) {
            return debug_segment::code_start;
        }
        return word_address(regs_->read_address(thread));
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::warning,
                "fix_up_start_address", "[thread %d] Fixing up unexpected ejtag address\n",
                static_cast<int>(thread));

    std::uint32_t jump = mips32_jump_to_vector;
    std::uint32_t pad = 0;
    switch (isa()) {
    case debug_isa::micromips:
        jump = micromips_jump_to_vector;
        break;
    case debug_isa::nanomips: {
        // The branch counts from the word after itself, hence the 4 taken off. Stalled at
        // 0xFF200210 the offset is 0xFFFFFFEC; its sign moves to bit 0 and the word becomes
        // 0x29FFFFED, which goes back 0x10 bytes to the vector.
        const std::uint32_t offset = (debug_segment::debug_vector - 4u) - stalled;
        jump = nanomips_bc | (offset & 0x01FFFFFEu) | ((offset >> 25) & 1u);
        pad = nanomips_pad;
        break;
    }
    case debug_isa::mips32:
        break;
    }
    if (exchange_halfwords()) {
        // Only the jump needs this, 0xD7900100 becoming 0x0100D790. Both pads have equal halves
        // and read the same in either order.
        jump = (jump << 16) | (jump >> 16);
    }

    // Lets the core take the word in the Data register until it asks for another address.
    const auto complete_until_moved = [&](std::uint32_t from) {
        // Data is not rewritten between rounds, so the same word is offered up to ten times.
        for (unsigned round = 0; round < fix_up_rounds; ++round) {
            complete_pracc(thread);
            const std::uint32_t now = word_address(regs_->read_address(thread));
            if (now != from) {
                return now;
            }
        }
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         ejtag_texts::stuck_fix_up);
    };

    regs_->write_data(thread, jump);
    std::uint32_t now = complete_until_moved(stalled);
    // Fills the slot after the jump if the core fetches it. A core that goes straight to the
    // vector skips this step.
    if (now == stalled + 4) {
        regs_->write_data(thread, pad);
        now = complete_until_moved(now);
    }
    if (now == debug_segment::debug_vector) {
        regs_->write_data(thread, pad);
        now = complete_until_moved(now);
    }
    return word_address(regs_->read_address(thread));
}

// Finds the halfword order by running a test pattern and measuring how far the core travels. Words
// 1600 and 9792 lie 0x1900 and 0x9900 bytes into the pattern, and the 0x9000 limit falls between
// them.
bool ejtag_mips32::probe_micromips_halfword_order(std::uint32_t thread) {
    std::vector<std::uint32_t> code(9856, 0);
    code[0] = 0x0C000C00u;
    code[1] = 0x94004C00u;
    code[2] = 0x0C000C00u;
    code[1600] = 0x00000C00u;
    code[1601] = 0xD7900102u;
    code[9792] = 0xD7900102u;
    context_->set_code(code);
    const std::uint32_t before = regs_->read_address(thread);
    execute(thread, 13, 0, false, false, true);
    // Has to be read before run_code lets the core run on, or the distance is lost.
    const std::uint32_t after = regs_->read_address(thread);
    halfword_order_ = after >= before + 0x9000u;
    isa_recorded_ = true;
    run_code(thread);
    return true;
}

bool ejtag_mips32::probe_nanomips_halfword_order(std::uint32_t thread) {
    // Without APB nothing is recorded, and false tells the caller the order is still unknown.
    if (!is_apb_attached()) {
        return false;
    }
    const std::uint32_t dcr = regs_->read_drseg_reg(thread, dcr_index);
    halfword_order_ = (dcr & dcr_enm) != 0;
    isa_recorded_ = true;
    return true;
}

// True means the core left, or that no DERET was needed; without wait it means only that the DERET
// is in place. False means it was still in debug mode after the last extra nop.
bool ejtag_mips32::exit_debug(std::uint32_t thread, bool wait) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    log_message(soc, core, server_log_level::debug, "exit_debug", "\n");
    if (!take_break_left_pending(thread)) {
        return true;
    }
    if (!exit_debug_code_) {
        auto code = new_instruction_buffer();
        emit_deret(*code);
        exit_debug_code_ = std::move(code);
    }
    if (!extra_nop_code_) {
        auto code = new_instruction_buffer();
        code->nop();
        code->nop();
        extra_nop_code_ = std::move(code);
    }
    context_->set_code(exit_debug_code_->words());
    execute(thread, 5, 0, true, false, wait);
    if (!wait) {
        // The DERET waits in the Data register; the caller lets the core go by clearing PrAcc.
        return true;
    }
    // A core that prefetches past the DERET needs a few more words before it leaves.
    for (std::uint32_t start = first_extra_nop; !has_left_debug(thread); ++start) {
        // Numbering goes on from the 5 given to the DERET run, so starts 5 to 15 allow eleven
        // extra runs.
        if (start > last_extra_nop) {
            return false;
        }
        context_->set_code(extra_nop_code_->words());
        log_message(soc, core, server_log_level::info, "exit_debug",
                    "[%d] Running extra nop after deret \n", static_cast<int>(start));
        try {
            execute(thread, 1, start, false, true, true);
        } catch (const exceptions::base_exception& error) {
            // A core that leaves during the run can make it fail, so the failure counts as success
            // once debug mode is gone. Otherwise it is logged and the next round is tried.
            if (has_left_debug(thread)) {
                return true;
            }
            log_message(soc, core, server_log_level::exception, "exit_debug",
                        "[thread %d] Exception when running extra nops: %s\n",
                        static_cast<int>(thread), error.what());
        }
    }
    return true;
}

void ejtag_mips32::pop_default_regs(std::uint32_t thread) {
    if (!begin_pop_default_regs()) {
        return;
    }
    if (!pop_default_regs_code_) {
        auto code = new_instruction_buffer();
        code->lw(8, context_->save_offset(0), 1);
        code->lw(9, context_->save_offset(1), 1);
        // Register 1 is the base of both loads above, so its own value comes back from DESAVE only
        // after them.
        code->mfc0(1, cp0::desave, 0);
        code->sync();
        close_sequence(*code);
        pop_default_regs_code_ = std::move(code);
    }
    run_sequence(thread, *pop_default_regs_code_);
}
