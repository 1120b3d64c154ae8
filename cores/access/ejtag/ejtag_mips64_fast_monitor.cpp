// The 64-bit engine's fast monitor: the MIPS32 routine placed in target memory (or locked in the
// instruction cache) that copies words between memory and the fast-data area, with the probe
// streaming each word through the low or high half of the 64-bit FASTDATA register, the half a
// word access at 0xFF200000 takes in the core's byte order.
//
// The routine steps its address with a 32-bit add, which keeps an address in the 32-bit
// compatibility space; a transfer anywhere else is left to the block transfers.

#include "cores/access/ejtag/ejtag_mips64.h"

#include "cores/access/ejtag/ejtag_fast_monitor.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_record.h"

#include <iterator>

namespace {

using ejtag_fast_monitor::monitor_words;

constexpr std::uint32_t monitor_tag_valid = static_cast<std::uint32_t>(ejtag_mips64::line_valid);
// The most instructions of a constant that costs no more waits than a load from the save area.
constexpr std::size_t short_constant_words = 4;

std::uint64_t sign_extended(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

bool compatibility_address(std::uint64_t address) {
    return sign_extended(static_cast<std::uint32_t>(address)) == address;
}

// The core's address of an address record (32-bit addressing is sign-extended).
std::uint64_t core_address(const address_record& record) {
    if (record.size_kind == ejtag_addressing::size_64) {
        return record.address;
    }
    return sign_extended(record.low());
}

// Ends a sequence that leaves the linear path: a jump (with a hazard barrier) to 0xFF200210.
void jump_to_start(Mips32InstructionBuffer& code) {
    using namespace debug_gpr;
    code.lui(r8, debug_segment::code_start_64 >> 16);
    code.ori(r8, r8, debug_segment::code_start_64 & 0xFFFFu);
    code.jr_hb(r8);
    code.nop();
}

} // namespace

std::vector<std::uint32_t> ejtag_mips64::fast_monitor_image() {
    if (!fast_monitor_code_) {
        auto code = new_instruction_buffer();
        ejtag_fast_monitor::emit_monitor(*code);
        fast_monitor_code_ = std::move(code);
    }
    std::vector<std::uint32_t> words = fast_monitor_code_->words();
    words.resize(monitor_words, 0);
    return words;
}

void ejtag_mips64::lock_monitor_in_cache(std::uint32_t thread) {
    ejtag_fast_monitor::run_cache_ops(*this, thread, fast_monitor_at_, true, jump_to_start);
}

void ejtag_mips64::unlock_monitor_in_cache(std::uint32_t thread) {
    ejtag_fast_monitor::run_cache_ops(*this, thread, fast_monitor_at_, false, jump_to_start);
}

bool ejtag_mips64::load_fast_stub(std::uint32_t thread) {
    const std::uint32_t setting = settings().mips.fast_monitor_address;
    fast_monitor_at_ = sign_extended(setting);
    ejtag_fast_monitor::placement monitor;
    monitor.where = monitor_record();
    monitor.at = fast_monitor_at_;
    monitor.image = fast_monitor_image();
    monitor.valid_bit = monitor_tag_valid;
    // The words go back without SYNCI: a SYNCI of a locked line unlocks and invalidates it, and
    // the core would then run whatever memory holds in place of the monitor.
    monitor.sync_on_restore = false;
    monitor.lock = [&] { lock_monitor_in_cache(thread); };
    monitor.unlock = [&] { unlock_monitor_in_cache(thread); };
    return ejtag_fast_monitor::load(*this, thread, monitor, fast_monitor_buffer_,
                                    fast_monitor_state_);
}

void ejtag_mips64::restore_fast_stub_ram(std::uint32_t thread) {
    ejtag_fast_monitor::remove(*this, thread, monitor_record(), fast_monitor_buffer_,
                               fast_monitor_state_, [&] { unlock_monitor_in_cache(thread); });
}

address_record ejtag_mips64::monitor_record() const {
    return address_record(static_cast<std::uint32_t>(fast_monitor_at_), ejtag_addressing::size_32);
}

bool ejtag_mips64::fast_mode_read(std::uint32_t thread, const address_record& start,
                                  const address_record& end, std::uint32_t* destination) {
    return fast_transfer(thread, ejtag_fast_monitor::read_direction, start, end, destination,
                         nullptr);
}

bool ejtag_mips64::fast_mode_write(std::uint32_t thread, const address_record& start,
                                   const address_record& end, const std::uint32_t* source) {
    return fast_transfer(thread, ejtag_fast_monitor::write_direction, start, end, nullptr, source);
}

bool ejtag_mips64::fast_transfer(std::uint32_t thread,
                                 const ejtag_fast_monitor::direction& direction,
                                 const address_record& start, const address_record& end,
                                 std::uint32_t* destination, const std::uint32_t* source) {
    using namespace debug_gpr;
    log_message(log_id(soc_), log_id(core_), 5, direction.source, "\n");
    parked_at_start_.reset();
    const bool reading = destination != nullptr;
    std::uint64_t first = core_address(start);
    std::uint64_t last = core_address(end);
    // The routine's 32-bit add keeps only compatibility-space addresses (the end included).
    if (!compatibility_address(first) || !compatibility_address(last)) {
        return false;
    }
    // As asked on entry: loading the monitor may switch the setting off.
    const bool locking = settings().ejtag.lock_monitor_in_cache;
    const std::optional<std::uint32_t> count = ejtag_fast_monitor::begin_transfer(
        *this, thread, direction, first, last, reading || source != nullptr,
        {fast_monitor_state_,
         fast_monitor_at_ != sign_extended(settings().mips.fast_monitor_address),
         [&] { restore_fast_stub_ram(thread); }, [&] { return load_fast_stub(thread); }});
    if (!count) {
        return false;
    }
    if (*count == 0) {
        return true;
    }

    bool streamed = false;
    try {
        // The registers the monitor uses, saved by the call and given back on the way out.
        constexpr unsigned used[] = {r10, r11, r31};
        std::int32_t slots[std::size(used)] = {};
        for (std::int32_t& slot : slots) {
            slot = context_->push_slot();
        }
        const auto emit_call = [&](Mips32InstructionBuffer& code) {
            for (std::size_t k = 0; k < std::size(used); ++k) {
                code.sd(used[k], slots[k], data_base);
            }
            code.load_immediate(r8, first, false, 0, true);
            code.load_immediate(r9, last, false, 0, true);
            code.lui(r10, debug_segment::fast_data >> 16);
            code.load_immediate(r11, fast_monitor_at_ + direction.routine_offset, false, 0, true);
            code.jalr(r11);
            code.nop();
        };
        // The way back from the monitor to the start; restore emits each register's return.
        const auto emit_return = [&](Mips32InstructionBuffer& code, const auto& restore) {
            for (std::size_t k = std::size(used); k-- > 0;) {
                restore(code, used[k], slots[k]);
            }
            if (direction.sync_on_return) {
                code.sync();
            }
            ejtag_mips32::close_sequence(code);
        };
        auto call = new_instruction_buffer();
        emit_call(*call);
        emit_return(*call, [](Mips32InstructionBuffer& code, unsigned r, std::int32_t slot) {
            code.ld(r, slot, data_base);
        });
        context_->set_code(call->words());
        {
            // Up to the monitor's first access to the fast-data area, left pending for the
            // streaming to complete; the saves of the registers it uses go queued.
            const data_region_stores_scope stores(*this);
            execute(thread, debug_segment::fast_data, 0, false, 0, true);
        }
        streamed = reading
                       ? regs_->fast_read_32_over_64(thread, *count, is_big_endian(), destination)
                       : regs_->fast_write_32_over_64(thread, *count, is_big_endian(), source);
        if (!streamed) {
            log_message(log_id(soc_), log_id(core_), 2, direction.source, "%s",
                        direction.timeout_message);
        }
        // The return from the monitor, back to the start: each register gets the value the call
        // stored, which the loads would give it, as a constant where that takes no more
        // instructions than the two waits of a load (fetches of such code go in pairs).
        auto back = new_instruction_buffer();
        emit_call(*back);
        emit_return(*back, [&](Mips32InstructionBuffer& code, unsigned r, std::int32_t slot) {
            const std::uint64_t value = context_->data_read(
                debug_segment::data_region + static_cast<std::uint32_t>(slot), 8);
            auto constant = new_instruction_buffer();
            constant->load_immediate(r, value, false, 0, true);
            if (constant->words().size() <= short_constant_words) {
                code.load_immediate(r, value, false, 0, true);
            } else {
                code.ld(r, slot, data_base);
            }
        });
        context_->set_code(back->words());
        run_code(thread);
        for (std::size_t k = 0; k < std::size(used); ++k) {
            context_->pop_slot();
        }
        if (locking) {
            restore_kseg0(thread);
        }
        if (streamed && !reading) {
            repair_fast_write(thread, first);
        }
    } catch (...) {
        context_->reset_push_offset();
        throw;
    }
    return streamed;
}
