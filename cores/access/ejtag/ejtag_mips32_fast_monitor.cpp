// The fast monitor: a 16-word routine placed in target memory that copies words between memory
// and the EJTAG fast-data area, so that large transfers stream through FASTDATA scans instead
// of one processor access per load and store.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <algorithm>

namespace {

using namespace debug_gpr;

constexpr std::uint32_t monitor_words = 16;
// The read routine follows the write routine.
constexpr std::uint32_t read_routine_offset = 32;
// The monitor's range cleaned from the instruction cache before it is loaded.
constexpr std::uint32_t monitor_clean_bytes = 68;

// Cache operations.
constexpr std::uint32_t index_load_tag_i = 4;
constexpr std::uint32_t hit_invalidate_i = 16;
constexpr std::uint32_t hit_invalidate_d = 17;
constexpr std::uint32_t fetch_and_lock_i = 28;

// Config.K0 values of uncached kseg0.
constexpr std::uint32_t k0_uncached = 2;
constexpr std::uint32_t k0_uncached_accelerated = 7;
// The instruction cache's TagLo: valid and locked.
constexpr std::uint32_t tag_valid = 1u << 7;
constexpr std::uint32_t tag_locked = 1u << 5;

constexpr std::uint32_t config_index = targets::mips::cp0_index(16, 0);

int log_id(std::uint32_t value) {
    return static_cast<int>(value);
}

bool uncached_mode(std::uint32_t k0) {
    return k0 == k0_uncached || k0 == k0_uncached_accelerated;
}

std::uint32_t exchange_halves(std::uint32_t word) {
    return (word << 16) | (word >> 16);
}

} // namespace

const Mips32InstructionBuffer& ejtag_mips32::fast_monitor_code() {
    if (!fast_monitor_code_) {
        auto code = new_instruction_buffer();
        // Write routine: memory <- fast data.
        code->lw(r11, 0, r10);
        code->sw(r11, 0, r8);
        code->synci(r8, 0);
        code->addiu(r8, r8, 4);
        code->bne(r8, r9, -5);
        code->nop();
        code->jr_hb(r31);
        code->delay_slot_sync();
        // Read routine: fast data <- memory.
        code->lw(r11, 0, r8);
        code->sw(r11, 0, r10);
        code->synci(r10, 0);
        code->addiu(r8, r8, 4);
        code->bne(r8, r9, -5);
        code->nop();
        code->jr_hb(r31);
        code->delay_slot_sync();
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
        std::transform(words.begin(), words.end(), words.begin(), exchange_halves);
    }
    return words;
}

} // namespace

bool ejtag_mips32::set_kseg0_cacheable(std::uint32_t thread) {
    const std::uint32_t config = read_register(thread, config_index).to_uint32();
    saved_kseg0_mode_ = config & 7u;
    if (!uncached_mode(saved_kseg0_mode_)) {
        return false;
    }
    const std::uint32_t mode = settings().ejtag.fast_mon_cache_mode & 7u;
    write_register(thread, config_index, integer_variant((config & ~7u) | mode));
    return true;
}

void ejtag_mips32::restore_kseg0(std::uint32_t thread) {
    if (!uncached_mode(saved_kseg0_mode_)) {
        return;
    }
    const std::uint32_t config = read_register(thread, config_index).to_uint32();
    write_register(thread, config_index, integer_variant((config & ~7u) | saved_kseg0_mode_));
}

void ejtag_mips32::lock_monitor_in_cache(std::uint32_t thread) {
    log_message(log_id(soc_), log_id(core_), 5, "lock_monitor_in_cache", "\n");
    const std::uint32_t line = icache_line_size();
    auto code = new_instruction_buffer();
    code->load_immediate(r8, fast_monitor_at_);
    auto lock_line = [&](std::int32_t offset) {
        code->cache(hit_invalidate_i, offset, r8);
        code->cache(fetch_and_lock_i, offset, r8);
    };
    lock_line(0);
    if (line < 32) {
        for (std::int32_t offset : {16, 32, 48}) {
            lock_line(offset);
        }
    } else if (line < 64) {
        lock_line(32);
    }
    jump_to_start(*code);
    run_sequence(thread, *code);
}

void ejtag_mips32::unlock_monitor_in_cache(std::uint32_t thread) {
    log_message(log_id(soc_), log_id(core_), 5, "unlock_monitor_in_cache", "\n");
    const std::uint32_t line = icache_line_size();
    auto code = new_instruction_buffer();
    code->load_immediate(r8, fast_monitor_at_);
    code->cache(hit_invalidate_i, 0, r8);
    code->cache(hit_invalidate_d, 0, r8);
    if (line < 32) {
        for (std::int32_t offset : {16, 32, 48}) {
            code->cache(hit_invalidate_i, offset, r8);
        }
        for (std::int32_t offset : {16, 32, 48}) {
            code->cache(hit_invalidate_d, offset, r8);
        }
    } else if (line < 64) {
        code->cache(hit_invalidate_i, 32, r8);
        code->cache(hit_invalidate_d, 32, r8);
    }
    jump_to_start(*code);
    run_sequence(thread, *code);
}

namespace {

// Whether every line of the monitor sits valid and locked in some way of the instruction cache:
// an Index Load Tag of the monitor's index in each way, TagLo cleared before each so that a core
// that does not implement the operation reads as not locked.
bool monitor_locked(ejtag_mips32& engine, std::uint32_t thread, std::uint32_t address) {
    const std::uint32_t line = engine.icache_line_size();
    const std::uint32_t way_bytes = line * engine.icache_sets();
    const std::uint32_t ways = engine.icache_ways();
    if (line == 0 || way_bytes == 0 || ways > 64) {
        return false;
    }
    for (std::uint32_t offset = 0; offset < monitor_words * 4; offset += line) {
        const std::uint32_t index = (address + offset) & (way_bytes - 1);
        auto code = engine.new_instruction_buffer();
        code->mfc0(r9, 28, 0);
        for (std::uint32_t w = 0; w < ways; ++w) {
            code->mtc0(0, 28, 0);
            code->load_immediate(r8, 0x80000000u | (w * way_bytes + index));
            code->cache(index_load_tag_i, 0, r8);
            code->ehb();
            code->mfc0(r8, 28, 0);
            code->sw(r8, static_cast<std::int32_t>(4 * w), data_base);
        }
        code->mtc0(r9, 28, 0);
        code->sync();
        ejtag_mips32::close_sequence(*code);
        engine.run_sequence(thread, *code);
        bool found = false;
        for (std::uint32_t w = 0; w < ways && !found; ++w) {
            const std::uint32_t tag = engine.get_debug_context().data_word(w);
            found = (tag & (tag_valid | tag_locked)) == (tag_valid | tag_locked);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Writes the words the monitor displaced back, as far as the core lets it.
void put_back_displaced_words(ejtag_mips32& engine, std::uint32_t thread,
                              const address_record& where,
                              const std::vector<std::uint32_t>& words) {
    try {
        engine.block_write32(thread, where, words.data(), static_cast<std::uint32_t>(words.size()),
                             true);
    } catch (const exceptions::base_exception&) {
    }
}

} // namespace

bool ejtag_mips32::load_fast_stub(std::uint32_t thread) {
    const std::uint32_t address = settings().mips.fast_monitor_address;
    fast_monitor_at_ = address;
    const address_record where(address, ejtag_addressing::size_32);
    const std::vector<std::uint32_t> image =
        monitor_image(fast_monitor_code(), exchange_halfwords());
    bool written = false;
    try {
        if (settings().ejtag.lock_monitor_in_cache) {
            if (uncached_mode(saved_kseg0_mode_)) {
                invalidate_cache(thread, address, address + monitor_clean_bytes, false);
            } else {
                sync_code_writes(thread, address, address + monitor_clean_bytes, false);
            }
        }
        fast_monitor_buffer_.assign(monitor_words, 0);
        block_read32(thread, where, fast_monitor_buffer_.data(), monitor_words);
        if (fast_monitor_buffer_ != image) {
            written = true;
            block_write32(thread, where, image.data(), monitor_words, true);
            std::vector<std::uint32_t> check(monitor_words, 0);
            block_read32(thread, where, check.data(), monitor_words);
            if (check != image) {
                fast_monitor_state_ = 0;
                put_back_displaced_words(*this, thread, where, fast_monitor_buffer_);
                return false;
            }
        }
        fast_monitor_state_ = 1;
        if (settings().ejtag.lock_monitor_in_cache) {
            if (icache_line_size() == 0) {
                log_message(log_id(soc_), log_id(core_), 3, "load_fast_stub",
                            "No cache to lock monitor in \n");
                settings().ejtag.lock_monitor_in_cache = false;
            } else if (icache_ways() == 1) {
                log_message(log_id(soc_), log_id(core_), 3, "load_fast_stub",
                            "No cache locking on direct mapped caches\n");
                settings().ejtag.lock_monitor_in_cache = false;
            } else {
                lock_monitor_in_cache(thread);
                // Memory gets its own contents back only once the cache is known to hold the
                // monitor; otherwise the monitor stays in memory, unlocked.
                if (monitor_locked(*this, thread, address)) {
                    block_write32(thread, where, fast_monitor_buffer_.data(), monitor_words, true);
                    fast_monitor_state_ = 2;
                } else {
                    log_message(log_id(soc_), log_id(core_), 3, "load_fast_stub",
                                "Monitor could not be locked in the cache\n");
                    unlock_monitor_in_cache(thread);
                    settings().ejtag.lock_monitor_in_cache = false;
                }
            }
        }
    } catch (const exceptions::base_exception&) {
        // A monitor that was (partly) written before the failure gives memory its words back
        // now; one that is complete stays loaded and is removed before the core runs.
        if (written && fast_monitor_state_ == 0) {
            put_back_displaced_words(*this, thread, where, fast_monitor_buffer_);
        }
        return false;
    }
    log_message(log_id(soc_), log_id(core_), 4, "load_fast_stub", "Fast Monitor Loaded \n");
    return true;
}

namespace {

// What differs between the two directions of a fast transfer.
struct fast_direction {
    const char* source;           // log source
    const char* timeout_message;  // logged when the streaming times out
    std::uint32_t routine_offset; // of the routine within the monitor
    bool sync_on_return;
};

constexpr fast_direction fast_read_direction{"fast_mode_read", "fast read failed due to timeout.\n",
                                             read_routine_offset, false};
constexpr fast_direction fast_write_direction{"fast_mode_write",
                                              "fast write failed due to timeout.\n", 0, true};

// One fast transfer once the monitor is in place: the call into the monitor, the streaming,
// and the way back to the debug-mode start. stream moves the words and says whether all went.
template <typename Stream>
bool call_monitor(ejtag_mips32& engine, std::uint32_t thread, const fast_direction& direction,
                  std::uint32_t first, std::uint32_t last, Stream&& stream) {
    auto& context = engine.get_debug_context();
    const bool nanomips = engine.isa() == debug_isa::nanomips;
    std::uint32_t routine = engine.settings().mips.fast_monitor_address + direction.routine_offset;
    if (engine.isa() == debug_isa::micromips) {
        routine |= 1u;
    }
    bool streamed = false;
    std::uint32_t call_words = 0;
    try {
        auto call = engine.new_instruction_buffer();
        for (unsigned r : {r10, r11, r31}) {
            call->sw(r, context.push_slot(), data_base);
        }
        call->sync();
        call->load_immediate(r8, first);
        call->load_immediate(r9, last);
        call->load_immediate(r10, debug_segment::fast_data);
        call->load_immediate(r11, routine);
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
    // The core comes back to the word after the call's delay slot.
    auto back = engine.new_instruction_buffer();
    for (unsigned r : {r31, r11, r10}) {
        back->lw(r, context.pop_slot(), data_base);
    }
    if (direction.sync_on_return) {
        back->sync();
    }
    back->beq(0, 0, -static_cast<std::int32_t>(call_words + back->position() + 1));
    back->nop();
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
    const bool reading = destination != nullptr;
    const fast_direction& direction = reading ? fast_read_direction : fast_write_direction;
    std::uint32_t first = start.low();
    std::uint32_t last = end.low();
    if (last < first || (last - first) % 4 != 0) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("%s: range 0x%08x..0x%08x is not a whole number of words",
                             direction.source, first, last));
    }
    const std::uint32_t count = (last - first) / 4;
    if (count == 0) {
        return true;
    }
    if (!reading && source == nullptr) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text("%s: no buffer", direction.source));
    }

    const bool locking = settings().ejtag.lock_monitor_in_cache;
    if (locking && set_kseg0_cacheable(thread) && first >= 0x80000000u && first <= 0x9FFFFFFFu) {
        const bool segment_control = (config_word(3) & (1u << 25)) != 0;
        if (!segment_control || (config_word(5) & (1u << 30)) == 0) {
            first |= 0xA0000000u;
            last |= 0xA0000000u;
        }
    }
    // A monitor whose address setting has changed since it was loaded leaves its old place
    // first; running the routine at the new one would jump into whatever memory holds there.
    if (fast_monitor_state_ != 0 && fast_monitor_at_ != settings().mips.fast_monitor_address) {
        restore_fast_stub_ram(thread);
    }
    if (fast_monitor_state_ == 0 && !load_fast_stub(thread)) {
        log_message(log_id(soc_), log_id(core_), 3, direction.source,
                    "Failed to load fast monitor, using slow transfer\n");
        if (locking) {
            restore_kseg0(thread);
        }
        return false;
    }
    const auto& regs = this->regs();
    const bool fpga =
        (reading ? settings().ejtag.fpga_fast_read : settings().ejtag.fpga_fast_write) &&
        regs->has_fpga_engine();
    const bool streamed = call_monitor(*this, thread, direction, first, last, [&] {
        if (reading) {
            return fpga ? regs->fast_read_fpga(thread, count, destination)
                        : regs->fast_read(thread, count, destination);
        }
        return fpga ? regs->fast_write_fpga(thread, count, source)
                    : regs->fast_write(thread, count, source);
    });
    if (locking) {
        restore_kseg0(thread);
    }
    return streamed;
}

void ejtag_mips32::restore_fast_stub_ram(std::uint32_t thread) {
    // Without a monitor the buffer holds nothing that memory lacks.
    if (fast_monitor_state_ == 0) {
        return;
    }
    if (fast_monitor_state_ == 2 && icache_line_size() != 0) {
        unlock_monitor_in_cache(thread);
    } else {
        const address_record where(fast_monitor_at_, ejtag_addressing::size_32);
        block_write32(thread, where, fast_monitor_buffer_.data(),
                      static_cast<std::uint32_t>(fast_monitor_buffer_.size()), true);
    }
    fast_monitor_state_ = 0;
    log_message(log_id(soc_), log_id(core_), 4, "restore_fast_stub_ram", "Fast Monitor Removed \n");
}
