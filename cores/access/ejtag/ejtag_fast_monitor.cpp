#include "cores/access/ejtag/ejtag_fast_monitor.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"

#include <algorithm>

namespace ejtag_fast_monitor {

namespace {

using namespace debug_gpr;

// Cache operations.
constexpr std::uint32_t index_load_tag_i = 4;
constexpr std::uint32_t hit_invalidate_i = 16;
constexpr std::uint32_t hit_invalidate_d = 17;
constexpr std::uint32_t fetch_and_lock_i = 28;

constexpr std::uint32_t k0_uncached = 2;
constexpr std::uint32_t k0_uncached_accelerated = 7;
constexpr std::uint32_t tag_locked = 1u << 5;

constexpr std::uint32_t config_index = targets::mips::cp0_index(16, 0);

// The offsets past the first line that the monitor's 64 bytes reach.
std::vector<std::int32_t> further_lines(std::uint32_t line) {
    if (line < 32) {
        return {16, 32, 48};
    }
    if (line < 64) {
        return {32};
    }
    return {};
}

// The cache operations that lock the monitor at $8 in the instruction cache, and those that
// free it again (from both caches), for an instruction cache of this line size.
void emit_lock(Mips32InstructionBuffer& code, std::uint32_t line) {
    auto lock_line = [&](std::int32_t offset) {
        code.cache(hit_invalidate_i, offset, r8);
        code.cache(fetch_and_lock_i, offset, r8);
    };
    lock_line(0);
    for (std::int32_t offset : further_lines(line)) {
        lock_line(offset);
    }
}

void emit_unlock(Mips32InstructionBuffer& code, std::uint32_t line) {
    code.cache(hit_invalidate_i, 0, r8);
    code.cache(hit_invalidate_d, 0, r8);
    const std::vector<std::int32_t> further = further_lines(line);
    for (std::int32_t offset : further) {
        code.cache(hit_invalidate_i, offset, r8);
    }
    for (std::int32_t offset : further) {
        code.cache(hit_invalidate_d, offset, r8);
    }
}

} // namespace

void emit_monitor(Mips32InstructionBuffer& code) {
    // Write routine: memory <- fast data.
    code.lw(r11, 0, r10);
    code.sw(r11, 0, r8);
    code.synci(r8, 0);
    code.addiu(r8, r8, 4);
    code.bne(r8, r9, -5);
    code.nop();
    code.jr_hb(r31);
    code.delay_slot_sync();
    // Read routine: fast data <- memory.
    code.lw(r11, 0, r8);
    code.sw(r11, 0, r10);
    code.synci(r10, 0);
    code.addiu(r8, r8, 4);
    code.bne(r8, r9, -5);
    code.nop();
    code.jr_hb(r31);
    code.delay_slot_sync();
}

void run_cache_ops(ejtag_mips& engine, std::uint32_t thread, std::uint64_t at, bool lock,
                   const std::function<void(Mips32InstructionBuffer&)>& finish) {
    log_message(static_cast<int>(engine.soc()), static_cast<int>(engine.core()), 5,
                lock ? "lock_monitor_in_cache" : "unlock_monitor_in_cache", "\n");
    auto code = engine.new_instruction_buffer();
    code->load_immediate(r8, at, false, 0, engine.is_64bit());
    if (lock) {
        emit_lock(*code, engine.icache_line_size());
    } else {
        emit_unlock(*code, engine.icache_line_size());
    }
    finish(*code);
    engine.run_sequence(thread, *code);
}

namespace {

// monitor_locked in one sequence: every tag off a base in $8, loaded again only where the next
// tag's offset does not fit a CACHE instruction (16 bits in the MIPS32 encoding, 9 in release
// 6), TagLo kept in the data region past them; nullopt, with nothing run, in the compressed
// encodings.
std::optional<bool> locked_in_one_sequence(ejtag_mips& engine, std::uint32_t thread,
                                           std::uint32_t address, std::uint32_t valid_bit) {
    const std::uint32_t line = engine.icache_line_size();
    const std::uint32_t way_bytes = line * engine.icache_sets();
    const std::uint32_t ways = engine.icache_ways();
    auto code = engine.new_instruction_buffer();
    if (code->isa() != debug_isa::mips32) {
        return std::nullopt;
    }
    const std::int64_t offset_limit = code->release6() ? 0x100 : 0x8000;
    // The kseg0 address of each tag, line by line, way by way.
    std::vector<std::uint32_t> tags;
    for (std::uint32_t offset = 0; offset < monitor_words * 4; offset += line) {
        const std::uint32_t index = (address + offset) & (way_bytes - 1);
        for (std::uint32_t w = 0; w < ways; ++w) {
            tags.push_back(0x80000000u | (w * way_bytes + index));
        }
    }
    const auto kept = static_cast<std::uint32_t>(tags.size());
    const std::int32_t kept_at = static_cast<std::int32_t>(4 * kept);
    code->mfc0(r9, 28, 0);
    code->sw(r9, kept_at, data_base);
    std::optional<std::uint32_t> base;
    for (std::uint32_t k = 0; k < kept; ++k) {
        const std::int64_t from_base =
            base ? std::int64_t{tags[k]} - std::int64_t{*base} : offset_limit;
        if (from_base >= offset_limit || from_base < -offset_limit) {
            base = tags[k];
            code->load_immediate(r8, *base);
        }
        code->mtc0(0, 28, 0);
        code->cache(index_load_tag_i, static_cast<std::int32_t>(tags[k] - *base), r8);
        code->ehb();
        code->mfc0(r9, 28, 0);
        code->sw(r9, static_cast<std::int32_t>(4 * k), data_base);
    }
    code->lw(r9, kept_at, data_base);
    code->mtc0(r9, 28, 0);
    code->sync();
    ejtag_mips32::close_sequence(*code);
    {
        const ejtag_mips::data_region_stores_scope stores(engine);
        engine.run_sequence(thread, *code);
    }
    for (std::uint32_t first = 0; first < kept; first += ways) {
        bool found = false;
        for (std::uint32_t w = 0; w < ways && !found; ++w) {
            const std::uint32_t tag = engine.get_debug_context().data_word(first + w);
            found = (tag & (valid_bit | tag_locked)) == (valid_bit | tag_locked);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace

bool monitor_locked(ejtag_mips& engine, std::uint32_t thread, std::uint32_t address,
                    std::uint32_t valid_bit) {
    const std::uint32_t line = engine.icache_line_size();
    const std::uint32_t way_bytes = line * engine.icache_sets();
    const std::uint32_t ways = engine.icache_ways();
    if (line == 0 || way_bytes == 0 || ways > 64) {
        return false;
    }
    if (const std::optional<bool> found =
            locked_in_one_sequence(engine, thread, address, valid_bit)) {
        return *found;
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
            found = (tag & (valid_bit | tag_locked)) == (valid_bit | tag_locked);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void put_back_displaced_words(ejtag_mips& engine, std::uint32_t thread, const address_record& where,
                              const std::vector<std::uint32_t>& words) {
    try {
        engine.block_write32(thread, where, words.data(), static_cast<std::uint32_t>(words.size()),
                             true);
    } catch (const exceptions::base_exception&) {
        // The monitor stays; the failure that brought us here is what the caller reports.
    }
}

bool uncached_mode(std::uint32_t k0) {
    return k0 == k0_uncached || k0 == k0_uncached_accelerated;
}

bool may_reach_monitor(std::uint64_t first, std::uint32_t count, std::uint64_t at,
                       std::uint32_t line_size, bool mapped_reach) {
    constexpr std::uint64_t compat_kseg0 = 0xFFFFFFFF80000000ull;
    constexpr std::uint64_t compat_kseg2 = 0xFFFFFFFFC0000000ull;
    constexpr std::uint64_t xkphys = 0x8000000000000000ull;
    constexpr std::uint64_t xkphys_end = 0xC000000000000000ull;
    constexpr std::uint64_t compat_physical = 0x1FFFFFFFull;
    constexpr std::uint64_t xkphys_physical = (std::uint64_t{1} << 59) - 1;
    const auto physical = [&](std::uint64_t address, std::uint64_t& result) {
        if (address >= compat_kseg0 && address < compat_kseg2) {
            result = address & compat_physical;
            return true;
        }
        if (address >= xkphys && address < xkphys_end) {
            result = address & xkphys_physical;
            return true;
        }
        return false;
    };
    std::uint64_t start = 0;
    std::uint64_t monitor = 0;
    if (!physical(first, start) || !physical(at, monitor)) {
        return mapped_reach;
    }
    const std::uint64_t line = std::max<std::uint64_t>(line_size, 4);
    const std::uint64_t monitor_first = monitor & ~(line - 1);
    const std::uint64_t monitor_end = (monitor + 4ull * monitor_words + line - 1) & ~(line - 1);
    return start < monitor_end && monitor_first < start + 4ull * count;
}

namespace {

// Locks the loaded monitor in the instruction cache when the cache allows it; otherwise the
// setting is switched off for good.
void lock_in_cache(ejtag_mips& engine, std::uint32_t thread, const placement& monitor,
                   const std::vector<std::uint32_t>& buffer, std::uint32_t& state) {
    const int soc = log_id(engine.soc());
    const int core = log_id(engine.core());
    if (engine.icache_line_size() == 0) {
        log_message(soc, core, 3, "load_fast_stub", "No cache to lock monitor in \n");
        engine.settings().ejtag.lock_monitor_in_cache = false;
        return;
    }
    if (engine.icache_ways() == 1) {
        log_message(soc, core, 3, "load_fast_stub", "No cache locking on direct mapped caches\n");
        engine.settings().ejtag.lock_monitor_in_cache = false;
        return;
    }
    monitor.lock();
    // Memory gets its own words back only once the cache is known to hold the monitor;
    // otherwise the monitor stays in memory, unlocked.
    if (!monitor_locked(engine, thread, static_cast<std::uint32_t>(monitor.at),
                        monitor.valid_bit)) {
        log_message(soc, core, 3, "load_fast_stub", "Monitor could not be locked in the cache\n");
        monitor.unlock();
        engine.settings().ejtag.lock_monitor_in_cache = false;
        return;
    }
    engine.block_write32(thread, monitor.where, buffer.data(), monitor_words,
                         monitor.sync_on_restore);
    state = locked;
}

// Cleans the monitor's range from the instruction cache before it is loaded: Index Store Tag on
// its lines in every way where kseg0 was uncached, SYNCI on them otherwise; the few lines one
// instruction each, so that the cache operations may go queued.
void clean_monitor_lines(ejtag_mips& engine, std::uint32_t thread, std::uint64_t at) {
    const std::uint64_t end = at + monitor_clean_bytes;
    const bool uncached = uncached_mode(engine.saved_kseg0_mode());
    const std::uint32_t line = engine.icache_line_size();
    if (line != 0) {
        const ejtag_memory_code::chunk_frame frame = engine.memory_frame();
        ejtag_memory_code::line_loop lines;
        lines.first = ejtag_memory_code::frame_address(frame, at, ejtag_addressing::size_64) &
                      ~std::uint64_t{line - 1u};
        lines.end = ejtag_memory_code::frame_address(frame, end, ejtag_addressing::size_64);
        lines.line = line;
        auto code = engine.new_instruction_buffer();
        const bool few =
            uncached ? ejtag_memory_code::invalidate_few_lines(*code, lines, engine.icache_sets(),
                                                               engine.icache_ways(), frame)
                     : ejtag_memory_code::sync_few_lines(*code, lines, frame);
        if (few) {
            const ejtag_mips::data_region_stores_scope stores(engine);
            engine.run_sequence(thread, *code);
            return;
        }
    }
    if (uncached) {
        engine.invalidate_cache(thread, at, end, false);
    } else {
        engine.sync_code_writes(thread, at, end, false);
    }
}

} // namespace

bool load(ejtag_mips& engine, std::uint32_t thread, const placement& monitor,
          std::vector<std::uint32_t>& buffer, std::uint32_t& state) {
    // The monitor's own words: the block transfers and cache operations on them go queued.
    const ejtag_mips::queued_ram_scope ram(engine, monitor.at, monitor.at + monitor_clean_bytes);
    bool written = false;
    try {
        if (engine.settings().ejtag.lock_monitor_in_cache) {
            clean_monitor_lines(engine, thread, monitor.at);
        }
        buffer.assign(monitor_words, 0);
        engine.block_read32(thread, monitor.where, buffer.data(), monitor_words);
        if (buffer != monitor.image) {
            written = true;
            engine.block_write32(thread, monitor.where, monitor.image.data(), monitor_words, true);
            std::vector<std::uint32_t> check(monitor_words, 0);
            engine.block_read32(thread, monitor.where, check.data(), monitor_words);
            if (check != monitor.image) {
                state = 0;
                put_back_displaced_words(engine, thread, monitor.where, buffer);
                return false;
            }
        }
        state = 1;
        if (engine.settings().ejtag.lock_monitor_in_cache) {
            lock_in_cache(engine, thread, monitor, buffer, state);
        }
    } catch (const exceptions::base_exception&) {
        // A monitor that was (partly) written before the failure gives memory its words back
        // now; one that is complete stays loaded and is removed before the core runs.
        if (written && state == 0) {
            put_back_displaced_words(engine, thread, monitor.where, buffer);
        }
        return false;
    }
    log_message(log_id(engine.soc()), log_id(engine.core()), 4, "load_fast_stub",
                "Fast Monitor Loaded \n");
    return true;
}

void remove(ejtag_mips& engine, std::uint32_t thread, const address_record& where,
            const std::vector<std::uint32_t>& buffer, std::uint32_t& state,
            const std::function<void()>& unlock) {
    // Without a monitor the buffer holds nothing that memory lacks.
    if (state == 0) {
        return;
    }
    // The monitor's words as the core sees them (a 32-bit address sign-extended on a 64-bit
    // core): freeing or overwriting them goes queued as their loading did.
    const std::uint64_t at =
        ejtag_memory_code::frame_address(engine.memory_frame(), where.address, where.size_kind);
    const ejtag_mips::queued_ram_scope ram(engine, at, at + monitor_clean_bytes);
    if (state == locked && engine.icache_line_size() != 0) {
        unlock();
    } else {
        engine.block_write32(thread, where, buffer.data(),
                             static_cast<std::uint32_t>(buffer.size()), true);
    }
    state = 0;
    log_message(log_id(engine.soc()), log_id(engine.core()), 4, "restore_fast_stub_ram",
                "Fast Monitor Removed \n");
}

std::optional<std::uint32_t> begin_transfer(ejtag_mips& engine, std::uint32_t thread,
                                            const direction& way, std::uint64_t& first,
                                            std::uint64_t& last, bool has_buffer,
                                            const monitor_hooks& monitor) {
    if (last < first || (last - first) % 4 != 0 || (last - first) / 4 > 0xFFFFFFFFull) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("%s: range 0x%llx..0x%llx is not a whole number of words", way.source,
                             static_cast<unsigned long long>(first),
                             static_cast<unsigned long long>(last)));
    }
    const auto count = static_cast<std::uint32_t>((last - first) / 4);
    if (count == 0) {
        return count;
    }
    if (!has_buffer) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text("%s: no buffer", way.source));
    }
    // kseg0 as a 32-bit core sees it, or sign-extended as a 64-bit one does.
    const auto low = static_cast<std::uint32_t>(first);
    const std::uint64_t high = first >> 32;
    const bool kseg0 =
        low >= 0x80000000u && low <= 0x9FFFFFFFu && (high == 0 || high == 0xFFFFFFFFu);
    const bool locking = engine.settings().ejtag.lock_monitor_in_cache;
    if (locking && engine.set_kseg0_cacheable(thread) && kseg0) {
        const bool segment_control = (engine.config_word(3) & (1u << 25)) != 0;
        if (!segment_control || (engine.config_word(5) & (1u << 30)) == 0) {
            first |= 0xA0000000u;
            last |= 0xA0000000u;
        }
    }
    // A monitor whose address setting has changed since it was loaded leaves its old place
    // first; running the routine at the new one would jump into whatever memory holds there.
    if (monitor.state != 0 && monitor.moved) {
        monitor.remove();
    }
    if (monitor.state == 0 && !monitor.load()) {
        log_message(log_id(engine.soc()), log_id(engine.core()), 3, way.source,
                    "Failed to load fast monitor, using slow transfer\n");
        if (locking) {
            engine.restore_kseg0(thread);
        }
        return std::nullopt;
    }
    // A 32-bit address (and the monitor's setting) as a 64-bit core sees it.
    const auto sign_extended = [](std::uint64_t address) {
        return static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
    };
    const std::uint64_t seen = engine.is_64bit() ? first : sign_extended(first);
    // A 32-bit core's stores outside kseg0 and kseg1 (EVA and MPU segments) keep their fast
    // path: where they land is not known here.
    if (way.stores &&
        may_reach_monitor(seen, count, sign_extended(engine.settings().mips.fast_monitor_address),
                          engine.icache_line_size(), engine.is_64bit())) {
        monitor.remove();
        if (locking) {
            engine.restore_kseg0(thread);
        }
        return std::nullopt;
    }
    return count;
}

} // namespace ejtag_fast_monitor

bool ejtag_mips::set_kseg0_cacheable(std::uint32_t thread) {
    using namespace ejtag_fast_monitor;
    const bool config_was_saved = get_debug_context().use_saved(saved_copy::config);
    const std::uint32_t config = read_register(thread, config_index).to_uint32();
    saved_kseg0_mode_ = config & 7u;
    if (!uncached_mode(saved_kseg0_mode_)) {
        return false;
    }
    const std::uint32_t mode = settings().ejtag.fast_mon_cache_mode & 7u;
    write_register(thread, config_index, integer_variant((config & ~7u) | mode));
    changed_config_ = {config, config_was_saved};
    return true;
}

std::optional<std::uint32_t> ejtag_mips::kseg0_restore_value() const {
    if (!ejtag_fast_monitor::uncached_mode(saved_kseg0_mode_) || !changed_config_) {
        return std::nullopt;
    }
    return changed_config_->value;
}

void ejtag_mips::kseg0_restored() {
    // As restore_kseg0 leaves it: the save word holds Config's value again where it did.
    const changed_config before = *changed_config_;
    changed_config_.reset();
    get_debug_context().set_use_saved(saved_copy::config, before.was_saved);
}

void ejtag_mips::restore_kseg0(std::uint32_t thread) {
    using namespace ejtag_fast_monitor;
    if (!uncached_mode(saved_kseg0_mode_)) {
        return;
    }
    if (changed_config_) {
        // Nothing but the monitor ran since the change: Config goes back to the value it was
        // read with, and that value is again the one its save word holds, where it was.
        const changed_config before = *changed_config_;
        changed_config_.reset();
        write_register(thread, config_index, integer_variant(before.value));
        if (before.was_saved) {
            get_debug_context().set_use_saved(saved_copy::config, true);
        }
        return;
    }
    const std::uint32_t config = read_register(thread, config_index).to_uint32();
    write_register(thread, config_index, integer_variant((config & ~7u) | saved_kseg0_mode_));
}
