#pragma once

// Reading the tags and lines of a MIPS cache through a register accessor: the CACHE
// instruction's Index Load Tag copies a line's tag and one data word into the TagLo/TagHi and
// DataLo/DataHi registers of that cache, which are then read like any other register.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "targets/cpu_info.h"
#include "targets/mips_config.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace targets {
namespace mips {

// A target's registers plus the cache operation of its debug code.
class cache_accessor : public register_accessor {
public:
    ~cache_accessor() override;
    // Runs the CACHE instruction with the operation code (operation bits 4-2, cache bits 1-0)
    // on line_count lines from address, line_size bytes apart.
    virtual void cache_operation(const TargetAddress& address, std::uint32_t line_size,
                                 std::uint32_t operation, std::uint32_t line_count,
                                 std::uint32_t flags) = 0;
};

// The cache field of the CACHE operation.
namespace cache_id {
constexpr std::uint32_t primary_instruction = 0;
constexpr std::uint32_t primary_data = 1;
constexpr std::uint32_t tertiary = 2;
constexpr std::uint32_t secondary = 3;
} // namespace cache_id

// The accessor of one request and the target's byte order (1 for big-endian).
struct cache_reader {
    cache_accessor& accessor;
    const int& big_endian;
};

// Fills destination with byte_count bytes of the cache's byte stream from position. The stream
// holds one entry per line, set by set and way by way within a set: the tag registers and, unless
// tag_only, the line's data words, each register value as one element of element_size (4 or 8)
// bytes in host byte order. With skip_invalid, lines whose tag says invalid are not read and
// their data is filled with a marker pattern. use_row0 reads every cache through the registers
// of the primary instruction cache. The four cache registers get their values back afterwards,
// also when the read fails. Throws std::runtime_error for a position or count that is not a
// whole number of entries, and std::invalid_argument for an element size or geometry that does
// not describe readable entries.
void read_cache(const cache_reader& reader, std::uint32_t cache, bool tag_only, bool skip_invalid,
                const TargetAddress& position, std::uint64_t byte_count, void* destination,
                std::uint32_t element_size, const cache_geometry& geometry, bool use_row0);

// Cache contents cannot be written; throws std::runtime_error.
void write_cache(const cache_reader& reader, std::uint32_t cache, bool tag_only,
                 const TargetAddress& position, std::uint64_t byte_count, const void* source,
                 std::uint32_t element_size, const cache_geometry& geometry, bool use_row0);

// Stores each value as one element of element_size bytes in host byte order; returns the
// position after the last.
std::uint8_t* store_values(const cache_reader& reader, const std::vector<integer_variant>& values,
                           std::uint8_t* destination, std::uint32_t element_size);

// Whether writing the register changes what it reads back. The register gets its value back; a
// register that ignores the write is not written again.
bool is_register_writable(std::uint32_t index, register_accessor& target);

// One run of cache operations: its start address and its line count.
using cache_operation_piece = std::pair<TargetAddress, std::uint32_t>;

// Splits a run of line_count lines from start into runs whose line offsets stay within
// max_offset bytes of their start.
std::vector<cache_operation_piece> split_cache_operation(const TargetAddress& start,
                                                         std::uint32_t line_size,
                                                         std::uint32_t line_count,
                                                         std::uint32_t max_offset);

// The same pieces, each handed to the function as soon as it is known: a long run (up to one
// piece per line, for every line count a host may ask) takes no memory for the pieces, and an
// error of the function ends the walk there.
void for_each_cache_operation_piece(const TargetAddress& start, std::uint32_t line_size,
                                    std::uint32_t line_count, std::uint32_t max_offset,
                                    const std::function<void(const cache_operation_piece&)>& take);

} // namespace mips
} // namespace targets
