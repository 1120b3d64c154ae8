#pragma once

// Register values in the block form that both probe dialects carry beside a register list:
// 32-bit words holding the values one after another, each register in a slot of its own. A
// register of 1 or 2 bytes takes a 4-byte slot holding the value zero-extended; any other
// register takes exactly its size. One byte order, the probe's register-data order, holds for
// every slot. The blocks are kept in memory in their wire byte order, so the dialects copy them
// into their messages as they are.
//
// Also here: cutting the flat list of values that a read-modify-write returns into the values
// read before the write and the values read back after it.

#include "foundation/numbers/integer_variant.h"
#include "protocol/messages/register_entry.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Nail {

// Registers in the caller's order.
using RegisterList = std::vector<xq::register_entry>;

// The values read before the write, then the values read back after it; either may be empty.
using ReadModWriteResult = std::pair<std::vector<integer_variant>, std::vector<integer_variant>>;

// One entry per register number, in the given order, sized by the register tables of the
// register class (ABI).
RegisterList MakeRegisterEntries(const std::vector<uint32_t>& numbers, uint32_t register_class);

// Bytes of the value block of the list: the sizes added up with 1 and 2 counted as 4. A
// register whose size is not 1, 2, 4, 8 or 16 has no slot layout and raises 0x80003.
uint32_t RegisterBlockSize(const RegisterList& registers);

// The value block of the values, one per register in list order. Each value is cut to its
// register's size (a signed value narrower than its register arrives sign-extended; an empty
// value writes zeros). A count mismatch raises 0x80003.
std::vector<uint32_t> EncodeRegisterValues(const RegisterList& registers,
                                           const std::vector<integer_variant>& values,
                                           bool big_endian);

// The values of a value block: one unsigned value per register, of the register's width. Fewer
// words than the list needs raise 0x80003; words beyond the block are ignored.
std::vector<integer_variant> DecodeRegisterValues(const RegisterList& registers,
                                                  const uint32_t* begin, const uint32_t* end,
                                                  bool big_endian);

// Read-modify-write flags: byte 1 asks for the values read back, byte 2 for the values read
// first. The elements hold count values read first (when asked for), then count values read
// back (when asked for); elements beyond those are ignored, fewer raise 0x100003. A word
// becomes an unsigned value of width 4.
ReadModWriteResult SplitReadModWriteResult(const std::vector<uint32_t>& elements, uint32_t flags,
                                           uint32_t count);
ReadModWriteResult SplitReadModWriteResult(const std::vector<integer_variant>& elements,
                                           uint32_t flags, uint32_t count);

// The same over the whole 32-bit words of a reply's data (a trailing part word is dropped),
// each byte-reversed when the caller's data order and the reply's differ.
ReadModWriteResult SplitReadModWriteReply(const uint8_t* data, std::size_t size, int caller_order,
                                          int reply_order, uint32_t flags, uint32_t count);

} // namespace Nail
