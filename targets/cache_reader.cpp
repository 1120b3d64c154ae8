#include "targets/cache_reader.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace targets {
namespace mips {

namespace {

const char misaligned_format[] = "%s access must be aligned correctly (%d bytes)";
const char tag_label[] = "Cache tag";
const char data_label[] = "Cache";
const char write_not_implemented[] = "Cache write not implemented.";

// Index Load Tag: operation 1 in bits 4-2 of the CACHE operation field.
constexpr std::uint32_t index_load_tag = 1u << 2;
// Base of the unmapped, cached segment: index operations take the set and way from the address.
constexpr std::uint64_t index_base = 0x80000000u;
// Written when probing a register, and stored for the data of lines skipped as invalid.
constexpr std::uint64_t marker_pattern = 0xCAFEF00DDEADBEEFull;
// TagLo bit 7 is the line's valid bit.
constexpr std::uint64_t tag_valid_bit = 1u << 7;

// The cache registers of one cache, in the order they are saved and restored.
struct cache_registers {
    std::uint32_t tag_hi;
    std::uint32_t tag_lo;
    std::uint32_t data_hi;
    std::uint32_t data_lo;
};

// CP0 register r, select s: 72 + r + 32 * s.
constexpr cache_registers register_rows[] = {
    {101, 100, 133, 132}, // primary instruction cache: registers 28 and 29, selects 0 and 1
    {165, 164, 197, 196}, // primary data cache: selects 2 and 3
    {229, 228, 261, 260}, // secondary and tertiary caches: selects 4 and 5
};

const cache_registers& registers_of(std::uint32_t cache, bool use_row0) {
    if (cache > cache_id::secondary) {
        throw std::invalid_argument("no cache with id " + std::to_string(cache));
    }
    if (use_row0) {
        return register_rows[0];
    }
    return register_rows[cache < 2 ? cache : 2];
}

std::vector<integer_variant> read_values(register_accessor& target,
                                         const std::vector<std::uint32_t>& indexes) {
    std::vector<integer_variant> values = target.read_registers(indexes);
    if (values.size() != indexes.size()) {
        throw std::runtime_error("register read answered " + std::to_string(values.size()) +
                                 " values for " + std::to_string(indexes.size()) + " registers");
    }
    return values;
}

// Writes saved register values back when a request ends, however it ends. A failure to restore
// after another failure is dropped so that the first one is reported.
class register_restorer {
public:
    register_restorer(register_accessor& target, std::vector<std::uint32_t> indexes,
                      std::vector<integer_variant> values)
        : target_(target), indexes_(std::move(indexes)), values_(std::move(values)) {}

    // Restores and lets a failure pass out.
    void restore() {
        active_ = false;
        target_.write_registers(indexes_, values_);
    }

    ~register_restorer() {
        if (!active_) {
            return;
        }
        try {
            target_.write_registers(indexes_, values_);
        } catch (...) {
        }
    }

    register_restorer(const register_restorer&) = delete;
    register_restorer& operator=(const register_restorer&) = delete;

private:
    register_accessor& target_;
    std::vector<std::uint32_t> indexes_;
    std::vector<integer_variant> values_;
    bool active_ = true;
};

std::uint8_t* store_pattern(std::uint8_t* destination, std::uint32_t count,
                            std::uint32_t element_size) {
    const integer_variant pattern(marker_pattern);
    for (std::uint32_t i = 0; i < count; ++i) {
        pattern.to_bytes(destination, element_size);
        destination += element_size;
    }
    return destination;
}

} // namespace

cache_accessor::~cache_accessor() = default;

std::uint8_t* store_values(const cache_reader& /*reader*/,
                           const std::vector<integer_variant>& values, std::uint8_t* destination,
                           std::uint32_t element_size) {
    for (const integer_variant& value : values) {
        value.to_bytes(destination, element_size);
        destination += element_size;
    }
    return destination;
}

void read_cache(const cache_reader& reader, std::uint32_t cache, bool tag_only, bool skip_invalid,
                const TargetAddress& position, std::uint64_t byte_count, void* destination,
                std::uint32_t element_size, const cache_geometry& geometry, bool use_row0) {
    if (element_size != 4 && element_size != 8) {
        throw std::invalid_argument("cache elements are 4 or 8 bytes, not " +
                                    std::to_string(element_size));
    }
    const bool two_tags = geometry.tag_size == 2;
    const bool two_data = geometry.data_size == 2;
    const std::uint64_t tag_record = two_tags ? 2 * element_size : element_size;
    const std::uint64_t entry = tag_only ? tag_record : tag_record + geometry.line_size;
    const char* label = tag_only ? tag_label : data_label;
    if (position.value % entry != 0 || byte_count % entry != 0) {
        char text[128];
        std::snprintf(text, sizeof text, misaligned_format, label, static_cast<int>(entry));
        throw std::runtime_error(text);
    }
    // One data step reads one element from each data register.
    const std::uint32_t step = two_data ? 2 * element_size : element_size;
    if (geometry.associativity == 0) {
        throw std::invalid_argument("a cache geometry without ways cannot be read");
    }
    if (!tag_only && (geometry.line_size == 0 || geometry.line_size % step != 0)) {
        throw std::invalid_argument("cache lines of " + std::to_string(geometry.line_size) +
                                    " bytes cannot be read in steps of " + std::to_string(step));
    }
    const cache_registers& row = registers_of(cache, use_row0);

    cache_accessor& target = reader.accessor;
    const std::vector<std::uint32_t> saved_indexes{row.tag_hi, row.tag_lo, row.data_hi,
                                                   row.data_lo};
    register_restorer saved(target, saved_indexes, read_values(target, saved_indexes));

    std::vector<std::uint32_t> tag_registers;
    std::vector<std::uint32_t> data_registers;
    if (reader.big_endian == 1) {
        if (two_tags) {
            tag_registers.push_back(row.tag_hi);
        }
        tag_registers.push_back(row.tag_lo);
        if (two_data) {
            data_registers.push_back(row.data_hi);
        }
        data_registers.push_back(row.data_lo);
    } else {
        tag_registers.push_back(row.tag_lo);
        if (two_tags) {
            tag_registers.push_back(row.tag_hi);
        }
        data_registers.push_back(row.data_lo);
        if (two_data) {
            data_registers.push_back(row.data_hi);
        }
    }
    const std::size_t tag_lo_slot = reader.big_endian == 1 && two_tags ? 1 : 0;
    std::vector<std::uint32_t> line_registers = tag_registers;
    if (!tag_only) {
        line_registers.insert(line_registers.end(), data_registers.begin(), data_registers.end());
    }

    const std::uint32_t operation = index_load_tag + cache;
    const std::uint64_t set_bytes = entry * geometry.associativity;
    const std::uint64_t way_bytes =
        static_cast<std::uint64_t>(geometry.sets_per_way) * geometry.line_size;
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    TargetAddress at = position;
    std::uint64_t remaining = byte_count;
    while (remaining > 0) {
        const std::uint64_t set = at.value / set_bytes;
        const std::uint64_t way = (at.value % set_bytes) / entry;
        const TargetAddress line(index_base + way * way_bytes + set * geometry.line_size,
                                 TargetAddress::kind_64);
        target.cache_operation(line, geometry.line_size, operation, 1, 0);
        const std::vector<integer_variant> values = read_values(target, line_registers);
        out = store_values(reader, values, out, element_size);
        if (!tag_only) {
            const std::uint64_t tag_lo = values[tag_lo_slot].low_bytes(element_size);
            if (skip_invalid && (tag_lo & tag_valid_bit) == 0) {
                out = store_pattern(out,
                                    geometry.line_size / element_size -
                                        static_cast<std::uint32_t>(data_registers.size()),
                                    element_size);
            } else {
                for (std::uint32_t k = 1; k < geometry.line_size / step; ++k) {
                    TargetAddress word = line;
                    word += static_cast<std::uint64_t>(k) * step;
                    target.cache_operation(word, geometry.line_size, operation, 1, 0);
                    out = store_values(reader, read_values(target, data_registers), out,
                                       element_size);
                }
            }
        }
        at += entry;
        remaining -= entry;
    }
    saved.restore();
}

void write_cache(const cache_reader& /*reader*/, std::uint32_t /*cache*/, bool /*tag_only*/,
                 const TargetAddress& /*position*/, std::uint64_t /*byte_count*/,
                 const void* /*source*/, std::uint32_t /*element_size*/,
                 const cache_geometry& /*geometry*/, bool /*use_row0*/) {
    throw std::runtime_error(write_not_implemented);
}

bool is_register_writable(std::uint32_t index, register_accessor& target) {
    const std::vector<std::uint32_t> indexes{index};
    const std::vector<integer_variant> before = read_values(target, indexes);
    target.write_registers(indexes, {integer_variant(marker_pattern)});
    std::vector<integer_variant> after;
    try {
        after = read_values(target, indexes);
    } catch (...) {
        // The pattern must not stay in the register when the read-back fails.
        try {
            target.write_registers(indexes, before);
        } catch (...) {
        }
        throw;
    }
    if (after[0] == before[0]) {
        return false;
    }
    target.write_registers(indexes, before);
    return true;
}

void for_each_cache_operation_piece(const TargetAddress& start, std::uint32_t line_size,
                                    std::uint32_t line_count, std::uint32_t max_offset,
                                    const std::function<void(const cache_operation_piece&)>& take) {
    if (static_cast<std::uint64_t>(line_size) * line_count <= max_offset) {
        take({start, line_count});
        return;
    }
    std::uint32_t lines_per_piece = max_offset / line_size;
    // The second piece starts max_offset bytes after the first. Every later one starts a whole
    // piece after the one before, so that no piece drifts into the next line: an operation
    // addresses the line that holds its address, whatever the offset within the line.
    std::uint64_t slack = 0;
    if (lines_per_piece == 0) {
        lines_per_piece = 1;
    } else {
        slack = max_offset - static_cast<std::uint64_t>(lines_per_piece) * line_size;
    }
    const std::uint64_t piece_bytes = static_cast<std::uint64_t>(lines_per_piece) * line_size;
    auto piece_start = [&](std::uint64_t k) {
        TargetAddress at = start;
        if (k > 0) {
            at += k * piece_bytes + slack;
        }
        return at;
    };
    std::uint64_t piece = 0;
    std::uint32_t remaining = line_count;
    while (remaining > lines_per_piece) {
        take({piece_start(piece++), lines_per_piece});
        remaining -= lines_per_piece;
    }
    take({piece_start(piece), remaining});
}

std::vector<cache_operation_piece> split_cache_operation(const TargetAddress& start,
                                                         std::uint32_t line_size,
                                                         std::uint32_t line_count,
                                                         std::uint32_t max_offset) {
    std::vector<cache_operation_piece> pieces;
    for_each_cache_operation_piece(
        start, line_size, line_count, max_offset,
        [&pieces](const cache_operation_piece& piece) { pieces.push_back(piece); });
    return pieces;
}

} // namespace mips
} // namespace targets
