#include "protocol/client/register_value_block.h"

#include "foundation/base/byte_swap.h"
#include "foundation/numbers/large_int.h"
#include "protocol/client/client_common.h"
#include "protocol/errors/error.h"
#include "targets/register_naming.h"

#include <boost/format.hpp>

#include <cstring>
#include <limits>

namespace Nail {

namespace {

// "Invalid data size for the requested registers"
// "The payload received was shorter than expected"
const char* const count_mismatch_format =
    "WriteRegisters len(regs)=%d is different from len(values)=%d";
const char* const block_too_small_format =
    "regdata buffer size too small for given register list, expected size=%d actual=%d";
const char* const short_result_format =
    "read mod write result was shorted than expected (required %d entries, but only %d present)";
const char* const unsupported_size_format = "Register %d has size %d, which has no slot layout";
const char* const block_too_large_format = "A register list of %d entries is too large";

constexpr std::size_t word_bytes = 4;

using wide_value = zel::large_int<128u, false>;

// Bytes of the register's slot.
uint32_t slot_size(const xq::register_entry& entry) {
    switch (entry.size) {
    case 1:
    case 2:
    case 4:
        return 4;
    case 8:
    case 16:
        return entry.size;
    default:
        Error::Raise(invalid_register_data_number,
                     (boost::format(unsupported_size_format) % entry.index % entry.size).str());
    }
}

uint32_t swapped(uint32_t word) {
    return *zel::byte_swap32(&word);
}

uint32_t ordered(uint32_t word, bool big_endian) {
    return big_endian ? swapped(word) : word;
}

// Writes the value into its slot; value words are most significant first.
void encode_slot(uint32_t size, const wide_value::word_array& value, bool big_endian,
                 uint32_t* slot) {
    const uint32_t low = value[3];
    switch (size) {
    case 1:
        slot[0] = ordered(low & 0xFFu, big_endian);
        break;
    case 2:
        slot[0] = ordered(low & 0xFFFFu, big_endian);
        break;
    case 4:
        slot[0] = ordered(low, big_endian);
        break;
    case 8:
        // Most significant byte first when big-endian, least significant first otherwise.
        slot[0] = big_endian ? swapped(value[2]) : value[3];
        slot[1] = big_endian ? swapped(value[3]) : value[2];
        break;
    case 16:
        for (std::size_t i = 0; i < 4; ++i) {
            slot[i] = big_endian ? swapped(value[i]) : value[3 - i];
        }
        break;
    }
}

integer_variant decode_slot(uint32_t size, const uint32_t* slot, bool big_endian) {
    switch (size) {
    case 1:
        return integer_variant(static_cast<uint8_t>(ordered(slot[0], big_endian)));
    case 2:
        return integer_variant(static_cast<uint16_t>(ordered(slot[0], big_endian)));
    case 4:
        return integer_variant(ordered(slot[0], big_endian));
    case 8: {
        const uint32_t high = big_endian ? swapped(slot[0]) : slot[1];
        const uint32_t low = big_endian ? swapped(slot[1]) : slot[0];
        return integer_variant((static_cast<uint64_t>(high) << 32) | low);
    }
    default: {
        wide_value value;
        for (std::size_t i = 0; i < 4; ++i) {
            value.set_word(i, big_endian ? swapped(slot[i]) : slot[3 - i]);
        }
        return integer_variant(value);
    }
    }
}

template <typename Element>
integer_variant as_value(const Element& element);

template <>
integer_variant as_value<uint32_t>(const uint32_t& element) {
    return integer_variant(element);
}

template <>
integer_variant as_value<integer_variant>(const integer_variant& element) {
    return element;
}

template <typename Element>
ReadModWriteResult split(const std::vector<Element>& elements, uint32_t flags, uint32_t count) {
    const bool new_values = ((flags >> 8) & 0xFFu) != 0;
    const bool old_values = ((flags >> 16) & 0xFFu) != 0;
    const uint64_t old_count = old_values ? count : 0;
    const uint64_t total = old_count + (new_values ? count : 0);
    if (elements.size() < total) {
        Error::Raise(short_payload_number,
                     (boost::format(short_result_format) % total % elements.size()).str());
    }
    ReadModWriteResult result;
    for (uint64_t i = 0; i < total; ++i) {
        (i < old_count ? result.first : result.second).push_back(as_value(elements[i]));
    }
    return result;
}

} // namespace

RegisterList MakeRegisterEntries(const std::vector<uint32_t>& numbers, uint32_t register_class) {
    RegisterList registers;
    registers.reserve(numbers.size());
    for (uint32_t number : numbers) {
        registers.push_back({number, targets::register_size(register_class, number)});
    }
    return registers;
}

uint32_t RegisterBlockSize(const RegisterList& registers) {
    uint64_t size = 0;
    for (const xq::register_entry& entry : registers) {
        size += slot_size(entry);
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        Error::Raise(invalid_register_data_number,
                     (boost::format(block_too_large_format) % registers.size()).str());
    }
    return static_cast<uint32_t>(size);
}

std::vector<uint32_t> EncodeRegisterValues(const RegisterList& registers,
                                           const std::vector<integer_variant>& values,
                                           bool big_endian) {
    if (registers.size() != values.size()) {
        Error::Raise(
            invalid_register_data_number,
            (boost::format(count_mismatch_format) % registers.size() % values.size()).str());
    }
    std::vector<uint32_t> block(RegisterBlockSize(registers) / word_bytes, 0);
    uint32_t* slot = block.data();
    for (std::size_t i = 0; i < registers.size(); ++i) {
        encode_slot(registers[i].size, values[i].to_large_unsigned().words(), big_endian, slot);
        slot += slot_size(registers[i]) / word_bytes;
    }
    return block;
}

std::vector<integer_variant> DecodeRegisterValues(const RegisterList& registers,
                                                  const uint32_t* begin, const uint32_t* end,
                                                  bool big_endian) {
    const std::size_t needed = RegisterBlockSize(registers) / word_bytes;
    const std::size_t given = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
    if (given < needed) {
        Error::Raise(invalid_register_data_number,
                     (boost::format(block_too_small_format) % needed % given).str());
    }
    std::vector<integer_variant> values;
    values.reserve(registers.size());
    const uint32_t* slot = begin;
    for (const xq::register_entry& entry : registers) {
        values.push_back(decode_slot(entry.size, slot, big_endian));
        slot += slot_size(entry) / word_bytes;
    }
    return values;
}

ReadModWriteResult SplitReadModWriteResult(const std::vector<uint32_t>& elements, uint32_t flags,
                                           uint32_t count) {
    return split(elements, flags, count);
}

ReadModWriteResult SplitReadModWriteResult(const std::vector<integer_variant>& elements,
                                           uint32_t flags, uint32_t count) {
    return split(elements, flags, count);
}

ReadModWriteResult SplitReadModWriteReply(const uint8_t* data, std::size_t size, int caller_order,
                                          int reply_order, uint32_t flags, uint32_t count) {
    std::vector<uint32_t> words(data ? size / word_bytes : 0);
    if (!words.empty()) {
        std::memcpy(words.data(), data, words.size() * word_bytes);
    }
    if (caller_order != reply_order) {
        for (uint32_t& word : words) {
            zel::byte_swap32(&word);
        }
    }
    return SplitReadModWriteResult(words, flags, count);
}

} // namespace Nail
