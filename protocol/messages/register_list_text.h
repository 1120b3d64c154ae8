// Register lists as text, for the printers of every message that carries registers: register
// descriptors (index and size) with or without a block of values, register contexts, and the
// small decoders of byte-order and operation words that those printers share.
//
// Descriptors and values are read from the message in the orders the print options give:
// `variable_params_order` for descriptors, `register_data_order` for values (1 big-endian,
// anything else little-endian). Names come from the register naming of `abi`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/message_view.h"
#include "protocol/messages/print_options.h"
#include "protocol/messages/register_entry.h"

namespace Nail {

// The bytes a register value takes in a value block: 4 for registers of 1 or 2 bytes, else the
// size rounded down to a multiple of 4.
uint32_t RegisterValueSlot(uint32_t size);

// The register list of descriptors held in a message (8 bytes each, both words in
// `variable_params_order`; a remainder shorter than a descriptor is ignored).
//
// Without values (an empty view) the text is the register names separated by single blanks.
// With values, each leading descriptor whose whole value lies inside the block gives a
// name=value pair; the first one that does not fit ends the list. Pairs are laid out six to a
// row, each row starting with a line feed and eleven blanks, each pair padded on the right to
// the longest name of its column and followed by one blank.
std::string FormatRegisterList(const PrintOptions& options, const MessageView& descriptors,
                               const MessageView& values = MessageView());
// The same for descriptors already in host order.
std::string FormatRegisterList(const PrintOptions& options,
                               const std::vector<xq::register_entry>& descriptors,
                               const MessageView& values = MessageView());

// The value text of one register value at the start of `value`: 2, 4, 8, 16 or 32 lower-case
// hexadecimal digits for sizes 1, 2, 4, 8 and 16, read in `order`; empty for any other size.
// Values of 1 and 2 bytes are the low bits of a 32-bit word.
std::string RegisterValueText(const MessageView& value, uint32_t size, uint32_t order);

// A register context block: "name=" and the context's name for the scheme, mode and block
// size, then " registers=" and its registers. Values lie back to back, each as many bytes as
// its register; values of 2 and 4 bytes are read in `data_order`, values of 8 and 16 bytes as
// 32-bit words in `data_order` with the most significant word first when `word_order` is 1
// and the least significant first otherwise. The walk stops at the last whole value.
// A scheme without contexts fails with std::runtime_error.
std::string FormatContextRegisters(const PrintOptions& options, uint32_t data_order,
                                   uint32_t word_order, uint32_t context_mode,
                                   uint32_t context_size, const MessageView& block);

// The name of a register context mode; "<unknown value for context_mode : " + hex8 + ">" for
// other values. Only a 32-bit mode can be "bad_context" (all ones).
std::string ContextModeName(uint32_t mode);

// Whole-message wrappers, each "registers=" and the list.
//
// xq request: num_registers at 12, descriptors from 16 (at most as many as the payload
// holds), the values from behind them to the end of the payload.
std::string XqRegisterRequestText(const PrintOptions& options, const MessageView& request);
// xq reply: the request's descriptors from 16, as many as fit in its payload minus 6 bytes,
// with the given values (an empty view lists the names only).
std::string XqRegisterReplyText(const PrintOptions& options, const MessageView& values,
                                const MessageView& request);
// Tamsel request: num_registers at 24, descriptors from 28, values behind them.
std::string TslRegisterRequestText(const PrintOptions& options, const MessageView& request);
// Tamsel reply: the request's descriptors from 28, as many as fit in its payload minus 12.
std::string TslRegisterReplyText(const PrintOptions& options, const MessageView& values,
                                 const MessageView& request);
// Tamsel read-modify-write of registers: the request's operation word at 24 says whether the
// reply payload holds old values ("old_values="), new values ("new_values=") or both, each
// then in one half of the payload rounded down to whole 32-bit words; descriptors from 48.
std::string TslReadModWriteRegistersReplyText(const PrintOptions& options, const MessageView& reply,
                                              const MessageView& request);

// The operation word of the read-modify-write commands.
struct OperationWord {
    bool restore;    // bit 11
    bool new_values; // bit 10
    bool old_values; // bit 9
    uint8_t op;      // bits 1 to 7
    bool atomic;     // bit 0
    uint32_t unused; // the word with bits 0 to 7 and 9 to 11 cleared
};
OperationWord DecodeOperationWord(uint32_t word);
// "restore:r new_values:n old_values:o op:hh atomic:a unused_bits:hhhhhhhh".
std::string OperationWordText(uint32_t word);

// A core's byte-order byte: each order is true (big-endian) when its bit is clear.
struct CoreByteOrders {
    bool command;         // bit 0
    bool memory_data;     // bit 1
    bool register_data;   // bit 2
    bool variable_params; // bit 3
    bool channel_data;    // bit 4
    bool target;          // bit 6
    uint8_t spare;        // bits 5 and 7 as they are
};
CoreByteOrders DecodeCoreByteOrders(uint32_t word);

// A probe's byte-order byte: bits 0 to 4 (set: little-endian) and the remaining bits.
struct ProbeByteOrders {
    bool command_little;
    bool memory_data_little;
    bool register_data_little;
    bool variable_params_little;
    bool channel_data_little;
    uint32_t rest; // the word with bits 0 to 4 cleared
};
ProbeByteOrders DecodeProbeByteOrders(uint32_t word);

// A 64-bit value with its eight bytes reversed.
uint64_t Swap64(uint64_t value);

// An 8-bit value in a radix from 2 to 36 (lower-case digits), padded on the left with `fill`
// to `width` characters (at most 64). Another radix throws std::invalid_argument.
std::string ByteText(uint8_t value, unsigned radix, unsigned width, char fill);

} // namespace Nail
