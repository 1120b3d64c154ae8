// Cache maintenance and cache line access of the MIPS32 core model, and the reading of the
// core's Config registers.

#include "cores/access/target_comms.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/mips32_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/address_range.h"
#include "foundation/text/strings.h"
#include "targets/cache_reader.h"
#include "targets/mips_config.h"

#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void cache_refuse(std::uint8_t code, const char* text) {
    exceptions::raise_category_error(code, text);
}

constexpr std::uint32_t errctl = 98;
constexpr std::uint64_t kseg0_index_base = 0x80000000u;

// Cache registers by selector: data low, data high, tag low, tag high.
struct cache_registers {
    std::uint32_t data_lo;
    std::uint32_t data_hi;
    std::uint32_t tag_lo;
    std::uint32_t tag_hi;
};
constexpr cache_registers register_rows[4] = {
    {132, 133, 100, 101}, // instruction
    {196, 197, 164, 165}, // data
    {260, 261, 228, 229}, // secondary
    {260, 261, 228, 229}, // tertiary
};

// The cache field of the CACHE instruction for a selector: the instruction encodes the
// secondary cache as 3 and the tertiary as 2.
std::uint32_t cache_field(std::uint32_t selector) {
    switch (selector) {
    case 2:
        return targets::mips::cache_id::secondary;
    case 3:
        return targets::mips::cache_id::tertiary;
    default:
        return selector;
    }
}

// The register accessor through which the cache geometry of the MIPS configuration reaches
// the core's registers, for one hardware thread.
class CacheAccessor : public targets::mips::cache_accessor {
public:
    CacheAccessor(mips32_core& core, std::uint32_t thread, std::shared_ptr<target_comms> comms,
                  std::uint32_t width)
        : core_(core), thread_(thread), comms_(std::move(comms)), width_(width) {}

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        std::vector<comms::register_entry> entries = entries_of(indexes);
        std::vector<std::uint32_t> words(indexes.size() * comms::value_words(width_), 0);
        comms::register_list list(entries, words);
        comms_->read_register_list(thread_, list);
        std::vector<integer_variant> values;
        for (std::size_t i = 0; i < list.size(); ++i) {
            values.push_back(list.value(i));
        }
        return values;
    }

    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        if (indexes.size() != values.size()) {
            return;
        }
        std::vector<comms::register_entry> entries = entries_of(indexes);
        std::vector<std::uint32_t> words(indexes.size() * comms::value_words(width_), 0);
        comms::register_list list(entries, words);
        for (std::size_t i = 0; i < values.size(); ++i) {
            list.set_value(i, values[i]);
        }
        comms_->write_register_list(thread_, list);
    }

    bool has_register(std::uint32_t) override { return true; }

    void cache_operation(const TargetAddress& address, std::uint32_t line_size,
                         std::uint32_t operation, std::uint32_t line_count,
                         std::uint32_t flags) override {
        comms_->cache_op(thread_, zel::address_range(address, address), line_size, operation,
                         line_count, flags);
    }

    // The geometry of the cache (0 instruction, 1 data, 2 secondary, 3 tertiary) and whether
    // every cache is reached through the instruction cache's registers.
    targets::mips::cache_geometry geometry(std::uint32_t selector, bool& shared_registers) const {
        std::vector<std::uint32_t> configs;
        for (unsigned n = 0; n < 8; ++n) {
            configs.push_back(core_.config(n));
        }
        const targets::mips::config config(core_.prid(), 0, core_.config_record().dcr, configs);
        shared_registers = config.shared_cache_regs();
        switch (selector) {
        case 0:
            return config.l1_icache_geometry();
        case 1:
            return config.l1_dcache_geometry();
        case 2:
            return config.l2_cache_geometry();
        case 3:
            return config.l3_cache_geometry();
        default:
            throw std::runtime_error(
                zel::format_text(mips32_core_text::unknown_cache, static_cast<int>(selector)));
        }
    }

private:
    // One entry of the accessor's width per register.
    std::vector<comms::register_entry> entries_of(const std::vector<std::uint32_t>& indexes) const {
        std::vector<comms::register_entry> entries;
        for (std::uint32_t index : indexes) {
            entries.push_back({index, width_});
        }
        return entries;
    }

    mips32_core& core_;
    std::uint32_t thread_;
    std::shared_ptr<target_comms> comms_;
    std::uint32_t width_;
};

// The tag and data register lists of a request.
struct line_registers {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> data;
    targets::mips::cache_geometry geometry;

    std::vector<std::uint32_t> combined() const {
        std::vector<std::uint32_t> all = tags;
        all.insert(all.end(), data.begin(), data.end());
        return all;
    }
};

line_registers registers_for(const CacheAccessor& accessor, std::uint32_t selector, bool tags_only,
                             bool big_endian) {
    line_registers result;
    bool shared = false;
    result.geometry = accessor.geometry(selector, shared);
    const auto& g = result.geometry;
    if (!g.present || g.line_size == 0 || g.associativity == 0 || g.sets_per_way == 0) {
        cache_refuse(exceptions::code::bad_parameter, "The core has no such cache");
    }
    const cache_registers& row = register_rows[shared ? 0 : selector];
    auto pair = [&](std::uint32_t lo, std::uint32_t hi, std::uint32_t count) {
        std::vector<std::uint32_t> list;
        if (count >= 2) {
            if (big_endian) {
                list = {hi, lo};
            } else {
                list = {lo, hi};
            }
        } else {
            list = {lo};
        }
        return list;
    };
    result.tags = pair(row.tag_lo, row.tag_hi, g.tag_size);
    if (!tags_only) {
        result.data = pair(row.data_lo, row.data_hi, g.data_size);
    }
    return result;
}

// The width of the cache registers and of each value of a line: 64-bit cores move doublewords
// (the comms deliver a line's data as doublewords in address order).
constexpr std::uint32_t register_width_of(bool wide_core) {
    return wide_core ? 8u : 4u;
}

// One value of a line in the host's buffer: width bytes, least significant first.
void put_value(std::uint8_t* out, std::uint64_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t get_value(const std::uint8_t* in, std::uint32_t width) {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        value |= std::uint64_t{in[i]} << (8 * i);
    }
    return value;
}

zel::address_range line_address(std::uint32_t way, std::uint32_t set,
                                const targets::mips::cache_geometry& g) {
    const std::uint64_t address = kseg0_index_base +
                                  static_cast<std::uint64_t>(way) * g.line_size * g.sets_per_way +
                                  static_cast<std::uint64_t>(set) * g.line_size;
    const TargetAddress start(address & 0xFFFFFFFFu, TargetAddress::kind_32);
    return zel::address_range(start, start);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cache operations

void mips32_core::cache_op(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                           std::uint32_t operation, std::uint32_t count, std::uint32_t flags) {
    check_thread(thread);
    if (count == 0) {
        log_message(static_cast<int>(soc_number()), core_number(), server_log_level::warning,
                    "cache_op", "Cache Op command with 0 count, doing nothing\n");
        return;
    }
    execution().halt_thread(thread, false);
    try {
        if (!wide_addresses() && (address >> 32) != 0) {
            cache_refuse(exceptions::code::bad_parameter, mips32_core_text::address_64bit);
        }
        const TargetAddress start(address, wide_addresses() ? TargetAddress::kind_64
                                                            : TargetAddress::kind_32);
        comms()->cache_op(thread, zel::address_range(start, start), line_size, operation, count,
                          flags);
    } catch (...) {
        refreeze_after_access(thread);
        throw;
    }
    refreeze_after_access(thread);
}

cache_counts mips32_core::read_cache(std::uint32_t, std::uint32_t thread, std::uint32_t type,
                                     std::uint32_t start, std::uint32_t count, std::uint32_t,
                                     const cache_flags& flags, reply_area buffer,
                                     std::uint16_t& byte_count) {
    check_thread(thread);
    byte_count = 0;
    if (type > 3) {
        throw std::runtime_error(
            zel::format_text(mips32_core_text::unknown_cache, static_cast<int>(type)));
    }
    execution().halt_thread(thread, false);
    cache_counts result;
    try {
        const std::uint32_t register_width = register_width_of(wide_addresses());
        CacheAccessor accessor(*this, thread, comms(), register_width);
        const bool tags_only = flags.tag_only != 0;
        const line_registers regs = registers_for(accessor, type, tags_only, is_big_endian());
        const auto& g = regs.geometry;
        const std::uint64_t per_line =
            regs.tags.size() * register_width + (tags_only ? 0 : g.line_size);
        const std::uint64_t total = per_line * g.associativity * count;
        if (total > buffer.capacity || total > 0xFFFF || (total != 0 && buffer.data == nullptr)) {
            cache_refuse(exceptions::code::bad_parameter, "Cache contents do not fit the reply");
        }
        const std::vector<std::uint32_t> all = regs.combined();
        const std::vector<integer_variant> saved = accessor.read_registers(all);
        comms::cache_access_flags line_flags;
        line_flags.bits = static_cast<std::uint32_t>(flags.eva) |
                          static_cast<std::uint32_t>(flags.skip_invalid) << 8 |
                          static_cast<std::uint32_t>(flags.tag_only) << 16;
        std::uint64_t written = 0;
        try {
            const std::uint32_t first_set = start / g.line_size;
            for (std::uint32_t s = first_set; s < first_set + count; ++s) {
                for (std::uint32_t w = 0; w < g.associativity; ++w) {
                    std::vector<std::uint64_t> values;
                    comms()->read_cache_line(thread, line_address(w, s, g), g.line_size,
                                             cache_field(type), values, line_flags, all, regs.data,
                                             (prid() >> 8) & 0xFFu);
                    const std::uint64_t expected = per_line / register_width;
                    for (std::uint64_t i = 0; i < expected; ++i) {
                        put_value(buffer.data + written, i < values.size() ? values[i] : 0,
                                  register_width);
                        written += register_width;
                    }
                }
            }
        } catch (...) {
            accessor.write_registers(all, saved);
            throw;
        }
        accessor.write_registers(all, saved);
        result.tag_count = static_cast<std::uint32_t>(regs.tags.size());
        result.data_count = static_cast<std::uint32_t>(regs.data.size());
        result.word_size = register_width;
        byte_count = static_cast<std::uint16_t>(written);
    } catch (...) {
        refreeze_after_access(thread);
        throw;
    }
    refreeze_after_access(thread);
    return result;
}

void mips32_core::write_cache(std::uint32_t, std::uint32_t thread, std::uint32_t type,
                              std::uint32_t start, std::uint32_t count, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t tag_only,
                              request_bytes data) {
    check_thread(thread);
    if (type > 1) {
        throw std::runtime_error(mips32_core_text::write_cache_kind);
    }
    execution().halt_thread(thread, false);
    try {
        const std::uint32_t register_width = register_width_of(wide_addresses());
        CacheAccessor accessor(*this, thread, comms(), register_width);
        const bool tags_only = tag_only != 0;
        const line_registers regs = registers_for(accessor, type, tags_only, is_big_endian());
        const auto& g = regs.geometry;
        const std::uint64_t words_per_line = g.line_size / register_width + regs.tags.size();
        const std::uint64_t needed =
            words_per_line * register_width * g.associativity * static_cast<std::uint64_t>(count);
        if (needed > data.size || (needed != 0 && data.data == nullptr)) {
            cache_refuse(exceptions::code::bad_parameter, "Cache contents exceed the data sent");
        }
        const std::vector<std::uint32_t> all = regs.combined();
        std::vector<std::uint32_t> saved_list = all;
        saved_list.push_back(errctl);
        const std::vector<integer_variant> saved = accessor.read_registers(saved_list);
        comms::cache_access_flags line_flags;
        line_flags.bits = static_cast<std::uint32_t>(tags_only ? 1u : 0u) << 16;
        std::uint64_t offset = 0;
        try {
            const std::uint32_t first_set = start / g.line_size;
            for (std::uint32_t s = first_set; s < first_set + count; ++s) {
                for (std::uint32_t w = 0; w < g.associativity; ++w) {
                    std::vector<std::uint64_t> words;
                    for (std::uint64_t i = 0; i < words_per_line; ++i) {
                        words.push_back(get_value(data.data + offset, register_width));
                        offset += register_width;
                    }
                    comms()->write_cache_line(thread, line_address(w, s, g), g.line_size,
                                              cache_field(type), words, line_flags, all, regs.data,
                                              (prid() >> 8) & 0xFFu);
                }
            }
        } catch (...) {
            accessor.write_registers(saved_list, saved);
            throw;
        }
        accessor.write_registers(saved_list, saved);
    } catch (...) {
        refreeze_after_access(thread);
        throw;
    }
    refreeze_after_access(thread);
}

// ---------------------------------------------------------------------------------------------
// Config registers

void mips32_core::init_config_regs(int soc, int core, std::array<std::uint32_t, 8>& words,
                                   bool log) {
    const char* source = "init_config_regs";
    std::size_t i = 0;
    for (;; ++i) {
        if (log) {
            log_message(soc, core, server_log_level::info, source, "config%d: 0x%08x\n",
                        static_cast<int>(i), words[i]);
        }
        if ((words[i] >> 31) == 0 || i >= 5) {
            break;
        }
    }
    for (std::size_t j = i + 1; j <= 5; ++j) {
        words[j] = 0;
    }
    for (std::size_t j = 6; j < 8; ++j) {
        if (words[j] == 0xFFFFFFFFu) {
            words[j] = 0;
        } else if (log) {
            log_message(soc, core, server_log_level::info, source, "config%d: 0x%08x\n",
                        static_cast<int>(j), words[j]);
        }
    }
}

bool mips32_core::cache_config(std::uint32_t thread, bool& halted) {
    const char* source = "cache_config";
    tdd::mips_core& record = config_record();
    std::size_t first_unknown = 8;
    for (std::size_t i = 0; i < 8; ++i) {
        if (record.config[i] == tdd::not_given) {
            first_unknown = i;
            break;
        }
    }
    if (first_unknown < 8) {
        if (!halted) {
            if (!halt_or_offline(thread, source)) {
                return false;
            }
            halted = true;
        }
        std::vector<comms::register_entry> entries;
        for (std::uint32_t n = 0; n < 8; ++n) {
            entries.push_back({88 + 32 * n, 4});
        }
        std::vector<std::uint32_t> values(8, 0);
        comms::register_list list(entries, values);
        comms()->read_register_list(thread, list);
        for (std::size_t i = first_unknown; i < 8; ++i) {
            record.config[i] = values[i];
        }
    }
    init_config_regs(static_cast<int>(soc_number()), core_number(), record.config, true);
    for (unsigned n = 0; n < 8; ++n) {
        set_config(n, record.config[n]);
    }
    if (((config_[5] >> 30) & 1u) != 0) {
        memory().update_bev_overlay(halted);
    }
    return true;
}
