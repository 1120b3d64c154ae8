/*
 * Small helpers without shared state for the other XQtiny code: number and version text, address
 * range alignment, byte swapping, stream length and register lookup. The number formatters all end
 * in Digits, which works on an unsigned magnitude, so sign and truncation are settled before it is
 * called. The two alignment functions share the same zero check and the same view of 32-bit
 * addresses.
 */
#include "scripting/xqtiny/shared_utilities.h"

#include "foundation/base/byte_swap.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <algorithm>

namespace Scripting {
namespace {

const char* const digit_characters = "0123456789abcdefghijklmnopqrstuvwxyz";
// Limits the padding, not the number: a width of 100 pads to 64 characters.
constexpr std::int32_t max_width = 64;
const char* const invalid_length_text = "Invalid Length, Max = ";
const char* const invalid_alignment_text = "Invalid alignment 0";

// Collects digits from the least significant end, putting each in front of the last: 255 in radix
// 16 with width 4 and fill '0' gives "00ff". A radix outside 2 to 36 yields no digits, just the
// fill.
std::string Digits(std::uint32_t magnitude, std::int32_t radix, std::int32_t width, char fill) {
    std::string digits;
    if (radix >= 2 && radix <= 36) {
        // The body runs at least once, so zero gives "0" rather than an empty text.
        do {
            digits.insert(digits.begin(),
                          digit_characters[magnitude % static_cast<std::uint32_t>(radix)]);
            magnitude /= static_cast<std::uint32_t>(radix);
        } while (magnitude != 0);
    }
    const std::int32_t wanted = std::min(width, max_width);
    // A number longer than the width is kept whole, and a zero or negative width adds nothing.
    if (wanted > static_cast<std::int32_t>(digits.size())) {
        digits.insert(digits.begin(), static_cast<std::size_t>(wanted) - digits.size(), fill);
    }
    return digits;
}

// Guards the divisions and remainders of the callers, where an alignment of 0 would be undefined.
void CheckAlignment(std::uint32_t alignment) {
    if (alignment == 0) {
        ThrowInvalidArg(invalid_alignment_text, "Alignment");
    }
}

// The value as the range's kind sees it: a 32-bit range has no upper half.
std::uint64_t Effective(std::uint64_t value, std::uint32_t kind) {
    return kind == TargetAddress::kind_32 ? value & 0xFFFFFFFFu : value;
}

} // namespace

std::string FormatSigned(std::int32_t value, std::int32_t radix, std::int32_t width, char fill) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    // A sign appears in radix 10 only. Other radixes show the 32-bit pattern, so -1 in radix 16 is
    // "ffffffff".
    if (radix == 10 && value < 0) {
        // Unsigned negation also gives the right magnitude for the smallest value, 2147483648,
        // which a signed negation would overflow. The sign is added after padding and is not
        // counted in the width: -5 with width 3 and fill '0' gives "-005".
        return "-" + Digits(0u - bits, radix, width, fill);
    }
    return Digits(bits, radix, width, fill);
}

std::string IntToDecimal(std::int32_t value) {
    return FormatSigned(value, 10, 0, '0');
}

std::string FormatHexBytes(std::uint64_t value, std::int32_t radix, std::int32_t width, char fill) {
    // Just the low 16 bits are shown: 0x12345 in radix 16 gives "2345".
    return Digits(static_cast<std::uint32_t>(value & 0xFFFFu), radix, width, fill);
}

std::string FirmwareVersionText(const Nail::FirmwareVersion& version) {
    std::string text = IntToDecimal(static_cast<std::int32_t>(version.major)) + "." +
                       IntToDecimal(static_cast<std::int32_t>(version.minor)) + "." +
                       IntToDecimal(static_cast<std::int32_t>(version.build)) + "." +
                       IntToDecimal(static_cast<std::int32_t>(version.revision));
    if (!version.name.empty()) {
        text += " " + version.name;
    }
    return text;
}

bool IsHardwareProbe(const VrellSerialNum& identifier) {
    // Relies on the order of the kind codes: every code from Vrell to ZaRedad counts as hardware.
    return identifier.type >= VrellSerialNum::Vrell && identifier.type <= VrellSerialNum::ZaRedad;
}

std::string SizeText(std::uint32_t bytes) {
    return zel::size_text(bytes);
}

void CheckTransferLength(std::uint32_t length) {
    // A length equal to the maximum is accepted.
    if (length > MaxTransferLength) {
        ThrowInvalidArg(invalid_length_text + SizeText(MaxTransferLength), "Length");
    }
}

zel::address_range MakeAddressRange(std::uint64_t start, std::uint64_t end, std::uint32_t kind) {
    return zel::address_range(TargetAddress(start, kind), TargetAddress(end, kind));
}

// Widens the range to whole multiples, start down and end up: 0x1003 to 0x1011 with alignment 0x10
// becomes 0x1000 to 0x1020. Division is used instead of bit masks, so the alignment need not be a
// power of two.
zel::address_range AlignAddressRange(const zel::address_range& range, std::uint32_t alignment) {
    CheckAlignment(alignment);
    const std::uint64_t start = Effective(range.start, range.kind);
    const std::uint64_t end = Effective(range.end, range.kind);
    const std::uint64_t start_down = start - start % alignment;
    // An end of 0 is the top of the address space, already past every multiple.
    std::uint64_t end_up = 0;
    if (end != 0) {
        end_up = (end + alignment - 1) / alignment * alignment;
        if (end + alignment - 1 < end) {
            // The rounding carried past 64 bits: the multiple lies beyond the top.
            end_up = 0;
        }
    }
    zel::address_range aligned = MakeAddressRange(start_down, end_up, range.kind);
    // The new range is built from start, end and kind alone, so the flag has to be carried over
    // separately.
    aligned.flag = range.flag;
    return aligned;
}

// An end of 0, the top of the address space, passes for any alignment, in line with
// AlignAddressRange leaving it unchanged.
bool AddressRangeIsAligned(const zel::address_range& range, std::uint32_t alignment) {
    CheckAlignment(alignment);
    return Effective(range.start, range.kind) % alignment == 0 &&
           Effective(range.end, range.kind) % alignment == 0;
}

std::uint16_t SwapValue16(std::uint16_t value) {
    // The swap works through a pointer to the parameter, which is a copy, so the caller's value
    // does not change.
    return *zel::byte_swap16(&value);
}

std::uint32_t SwapValue32(std::uint32_t value) {
    return *zel::byte_swap32(&value);
}

// Swaps each half and exchanges the halves: 0x1122334455667788 becomes 0x8877665544332211.
std::uint64_t SwapValue64(std::uint64_t value) {
    std::uint32_t low = static_cast<std::uint32_t>(value);
    std::uint32_t high = static_cast<std::uint32_t>(value >> 32);
    return (static_cast<std::uint64_t>(SwapValue32(low)) << 32) | SwapValue32(high);
}

// Measures the end offset from the start of the stream, not what is left to read, and puts the
// read position back. A failure to seek or tell gives 0.
std::uint64_t StreamLength(std::istream& stream) {
    const std::ios::iostate original = stream.rdstate();
    const std::istream::pos_type position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    const bool failed = stream.fail() || end == std::istream::pos_type(-1);
    const std::uint64_t length = failed ? 0 : static_cast<std::uint64_t>(end);
    // The state must be cleared before seeking back, because seekg does nothing on a stream in a
    // failed state.
    stream.clear();
    if (position != std::istream::pos_type(-1)) {
        stream.seekg(position);
    } else {
        // A stream that could not tell its position keeps the state it had.
        stream.clear(original);
    }
    return length;
}

integer_variant LookupRegisterValue(const std::map<std::uint32_t, integer_variant>& values,
                                    std::uint32_t index) {
    // find is used so that a missing index adds no entry; it yields an empty value of width 0.
    const auto found = values.find(index);
    return found != values.end() ? found->second : integer_variant();
}

} // namespace Scripting
