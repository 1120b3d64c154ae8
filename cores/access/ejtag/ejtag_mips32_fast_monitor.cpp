// The fast monitor: a 16-word routine placed in target memory that copies words between memory
// and the EJTAG fast-data area, so that large transfers stream through FASTDATA scans instead
// of one processor access per load and store.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_fast_monitor.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <algorithm>

namespace {

using ejtag_fast_monitor::monitor_words;
using ejtag_fast_monitor::uncached_mode;

// The MIPS32 instruction cache's TagLo: valid in bit 7.
constexpr std::uint32_t tag_valid = 1u << 7;
// Config (CP0 16, select 0).
constexpr unsigned config_register = 16;

std::uint32_t fast_monitor_exchange_halves(std::uint32_t word) {
    return (word << 16) | (word >> 16);
}

} // namespace

const Mips32InstructionBuffer& ejtag_mips32::fast_monitor_code() {
    if (!fast_monitor_code_) {
        auto code = new_instruction_buffer();
        ejtag_fast_monitor::emit_monitor(*code);
        fast_monitor_code_ = std::move(code);
    }
    return *fast_monitor_code_;
}

namespace {

// The monitor's words as they must stand in memory.
std::vector<std::uint32_t> monitor_image(const Mips32InstructionBuffer& code, bool exchange) {
    std::vector<std::uint32_t> words = code.words();
    words.resize(monitor_words, 0);
    if (exchange) {
        std::transform(words.begin(), words.end(), words.begin(), fast_monitor_exchange_halves);
    }
    return words;
}

} // namespace

void ejtag_mips32::lock_monitor_in_cache(std::uint32_t thread) {
    ejtag_fast_monitor::run_cache_ops(*this, thread, fast_monitor_at_, true,
                                      [&](Mips32InstructionBuffer& code) { jump_to_start(code); });
}

void ejtag_mips32::unlock_monitor_in_cache(std::uint32_t thread) {
    ejtag_fast_monitor::run_cache_ops(*this, thread, fast_monitor_at_, false,
                                      [&](Mips32InstructionBuffer& code) { jump_to_start(code); });
}

bool ejtag_mips32::load_fast_stub(std::uint32_t thread) {
    const std::uint32_t address = settings().mips.fast_monitor_address;
    fast_monitor_at_ = address;
    ejtag_fast_monitor::placement monitor;
    monitor.where = address_record(address, ejtag_addressing::size_32);
    monitor.at = address;
    monitor.image = monitor_image(fast_monitor_code(), exchange_halfwords());
    monitor.valid_bit = tag_valid;
    monitor.lock = [&] { lock_monitor_in_cache(thread); };
    monitor.unlock = [&] { unlock_monitor_in_cache(thread); };
    return ejtag_fast_monitor::load(*this, thread, monitor, fast_monitor_buffer_,
                                    fast_monitor_state_);
}

namespace {

using fast_direction = ejtag_fast_monitor::direction;

// One fast transfer once the monitor is in place: the call into the monitor, the streaming,
// and the way back to the debug-mode start. stream moves the words and says whether all went.
template <typename Stream>
bool call_monitor(ejtag_mips32& engine, std::uint32_t thread, const fast_direction& direction,
                  std::uint32_t first, std::uint32_t last,
                  const std::optional<std::uint32_t>& closing_config, Stream&& stream) {
    using namespace debug_gpr;
    auto& context = engine.get_debug_context();
    const bool nanomips = engine.isa() == debug_isa::nanomips;
    std::uint32_t routine = engine.settings().mips.fast_monitor_address + direction.routine_offset;
    if (engine.isa() == debug_isa::micromips) {
        routine |= 1u;
    }
    bool streamed = false;
    std::uint32_t call_words = 0;
    try {
        const ejtag_mips::data_region_stores_scope stores(engine);
        // The registers the monitor uses are pushed and loaded by a sequence of their own, which
        // goes queued as any other and ends back at the start; only the call is counted.
        auto setup = engine.new_instruction_buffer();
        for (unsigned r : {r10, r11, r31}) {
            setup->sw(r, context.push_slot(), data_base);
        }
        setup->sync();
        setup->load_immediate(r8, first);
        setup->load_immediate(r9, last);
        setup->load_immediate(r10, debug_segment::fast_data);
        setup->load_immediate(r11, routine);
        ejtag_mips32::close_sequence(*setup);
        engine.run_sequence(thread, *setup);
        auto call = engine.new_instruction_buffer();
        call->jalr(r11);
        call->nop();
        call_words = static_cast<std::uint32_t>(call->words().size()) - (nanomips ? 1u : 0u);
        context.set_code(call->words());
        // The last fetch is completed through Control alone: the read-back scan of a combined
        // completion would also write Data, where the monitor's first store to the fast-data
        // area may already wait.
        engine.execute(thread, call_words, 0, true, false, false);
        engine.complete_pracc(thread);
        streamed = stream();
    } catch (...) {
        context.reset_push_offset();
        throw;
    }
    if (!streamed) {
        log_message(log_id(engine.soc()), log_id(engine.core()), 2, direction.source, "%s",
                    direction.timeout_message);
    }
    // The core comes back to the word after the call's delay slot. The registers the call
    // pushed get the words the host took from the core's stores: the values a load from the save
    // area would be fed, loaded as constants that need no wait for a load of their own.
    auto back = engine.new_instruction_buffer();
    for (unsigned r : {r31, r11, r10}) {
        const auto slot = static_cast<std::uint32_t>(context.pop_slot());
        back->load_immediate(r, context.data_read(debug_segment::data_region + slot));
    }
    if (direction.sync_on_return) {
        back->sync();
    }
    if (closing_config) {
        // Config goes back in the closing branch's delay slot, fed in the branch's own wait.
        back->load_immediate(r8, *closing_config);
        back->beq(0, 0, -static_cast<std::int32_t>(call_words + back->position() + 1));
        back->mtc0(r8, config_register, 0);
    } else {
        back->beq(0, 0, -static_cast<std::int32_t>(call_words + back->position() + 1));
        back->nop();
    }
    context.set_code(back->words());
    engine.execute(thread, 9999, call_words, false, false, true);
    return streamed;
}

} // namespace

bool ejtag_mips32::fast_mode_read(std::uint32_t thread, const address_record& start,
                                  const address_record& end, std::uint32_t* destination) {
    log_message(log_id(soc_), log_id(core_), 5, "fast_mode_read", "\n");
    return fast_transfer(thread, start, end, destination, nullptr);
}

bool ejtag_mips32::fast_mode_write(std::uint32_t thread, const address_record& start,
                                   const address_record& end, const std::uint32_t* source) {
    log_message(log_id(soc_), log_id(core_), 5, "fast_mode_write", "\n");
    return fast_transfer(thread, start, end, nullptr, source);
}

bool ejtag_mips32::fast_transfer(std::uint32_t thread, const address_record& start,
                                 const address_record& end, std::uint32_t* destination,
                                 const std::uint32_t* source) {
    parked_at_start_.reset();
    get_debug_context().forget_gprs();
    const bool reading = destination != nullptr;
    const std::uint64_t first = start.low();
    const std::uint64_t last = end.low();
    // As asked on entry: loading the monitor may switch the setting off.
    const bool locking = settings().ejtag.lock_monitor_in_cache;
    try {
        return transfer_through_monitor(thread, reading, locking, first, last, destination, source);
    } catch (...) {
        // A transfer that fails part way leaves Config as a transfer without the monitor
        // would: kseg0 as it was, so far as the core still lets the engine write it.
        if (locking && changed_config_) {
            try {
                restore_kseg0(thread);
            } catch (const exceptions::base_exception&) {
                // The failure that brought us here is the one reported.
            }
        }
        throw;
    }
}

bool ejtag_mips32::transfer_through_monitor(std::uint32_t thread, bool reading, bool locking,
                                            std::uint64_t first, std::uint64_t last,
                                            std::uint32_t* destination,
                                            const std::uint32_t* source) {
    const fast_direction& direction =
        reading ? ejtag_fast_monitor::read_direction : ejtag_fast_monitor::write_direction;
    const std::optional<std::uint32_t> count = ejtag_fast_monitor::begin_transfer(
        *this, thread, direction, first, last, reading || source != nullptr,
        {fast_monitor_state_, fast_monitor_at_ != settings().mips.fast_monitor_address,
         [&] { restore_fast_stub_ram(thread); }, [&] { return load_fast_stub(thread); }});
    if (!count) {
        return false;
    }
    if (*count == 0) {
        return true;
    }
    const auto& regs = this->regs();
    const bool fpga =
        (reading ? settings().ejtag.fpga_fast_read : settings().ejtag.fpga_fast_write) &&
        regs->has_fpga_engine();
    // On a MIPS32 core the way back from the monitor writes Config back as well.
    const std::optional<std::uint32_t> closing_config =
        locking && isa() == debug_isa::mips32 ? kseg0_restore_value() : std::nullopt;
    const bool streamed =
        call_monitor(*this, thread, direction, static_cast<std::uint32_t>(first),
                     static_cast<std::uint32_t>(last), closing_config, [&] {
                         if (reading) {
                             return fpga ? regs->fast_read_fpga(thread, *count, destination)
                                         : regs->fast_read(thread, *count, destination);
                         }
                         return fpga ? regs->fast_write_fpga(thread, *count, source)
                                     : regs->fast_write(thread, *count, source);
                     });
    if (closing_config) {
        kseg0_restored();
    } else if (locking) {
        restore_kseg0(thread);
    }
    if (streamed && !reading && !fpga) {
        repair_fast_write(thread, first);
    }
    return streamed;
}

void ejtag_mips32::restore_fast_stub_ram(std::uint32_t thread) {
    ejtag_fast_monitor::remove(
        *this, thread, address_record(fast_monitor_at_, ejtag_addressing::size_32),
        fast_monitor_buffer_, fast_monitor_state_, [&] { unlock_monitor_in_cache(thread); });
}
