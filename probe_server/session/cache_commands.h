#pragma once

// The commands that reach a core's caches, its TLB and the MIPS MT thread contexts (TCs).
// Request and reply fields are big-endian unless said otherwise.
//
//   51 cache_operation  address, line size, operation, count, flags
//   52 get_tcs                                                   -> the target's TC list
//   53 get_tc_status                                             -> MVPControl, 32-byte TC
//                                                                   status records as they come
//   54 read_tlb         index, count (unused), guest             -> one TLB entry
//   55 write_tlb        index, guest, one TLB entry
//   56 bind_tc          tc, start address (low 32 bits used)
//   93 read_cache       type, start, count, ways, flags byte     -> tag, data and word counts,
//                                                                   the cache data
//   94 write_cache      type, start, count, ways, tag count, data count, word size, tag_only,
//                       the cache data
//
// TLB entry: entrylo0, entrylo1, entryhi (8 bytes each), pagemask_legacy (the low half of the
// page mask), guestctl1 (4 bytes each), pagemask (8 bytes). A write_tlb payload shorter than 48
// bytes has no 64-bit page mask; pagemask_legacy is used widened.
//
// Results the target writes must fit in the reply and the cache data a write_cache names must
// lie in the received payload; what does not fit is refused with category 2, code 3.

#include "probe_server/session/probe_cmd_handler.h"

#include <cstddef>
#include <cstdint>

namespace cache_commands {

constexpr std::size_t tc_status_record_size = 32;

// read_cache's flags byte: bit 0 tag_only, bit 1 skip_invalid, bit 2 eva, the rest unused.
cache_flags decode_cache_flags(std::uint8_t flags);

// The least cache data a write_cache names: tag_count + data_count words of word_size bytes.
std::uint64_t write_cache_data_size(std::uint32_t tag_count, std::uint32_t data_count,
                                    std::uint32_t word_size);

constexpr const char* tc_list_overrun_text = "get_tcs: target result exceeds the reply capacity";
constexpr const char* cache_read_overrun_text =
    "read_cache: target result exceeds the reply capacity";
constexpr const char* cache_data_missing_text = "write_cache: the cache words exceed the data sent";

} // namespace cache_commands

void add_cache_commands(command_table& table);
