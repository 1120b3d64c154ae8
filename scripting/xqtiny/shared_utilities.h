#pragma once

// Small value and text operations that the XQtiny methods share: number texts with a radix and
// a field width, the text of a probe firmware version, size texts and the transfer-length limit,
// address ranges with their alignment, byte swaps that return the swapped value, the length of a
// stream and the lookup of a register value by index. Their texts appear in error messages and
// log lines, so the formats are exact.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/integer_variant.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/messages/xq_device_support.h"

#include <cstdint>
#include <istream>
#include <map>
#include <string>

namespace Scripting {

// The digits of the value in the radix (2 to 36, lower-case letters; another radix gives no
// digits), padded on the left with the fill up to the width (capped at 64). In radix 10 a
// negative value is "-" and the digits of its magnitude (the width counts the digits only); in
// any other radix the value is taken as unsigned 32-bit.
std::string FormatSigned(std::int32_t value, std::int32_t radix, std::int32_t width, char fill);
// FormatSigned in radix 10 without padding.
std::string IntToDecimal(std::int32_t value);
// The low 16 bits of the value, unsigned, as FormatSigned writes them.
std::string FormatHexBytes(std::uint64_t value, std::int32_t radix, std::int32_t width, char fill);

// "major.minor.build.revision" in the order the probe reports them and, when the record has a
// name, a blank and the name. Versions are ordered by Nail::FirmwareOlderThan.
std::string FirmwareVersionText(const Nail::FirmwareVersion& version);

// Whether the identifier names one of the hardware probe kinds (0 to 3).
bool IsHardwareProbe(const VrellSerialNum& identifier);

// "<n>GB", "<n>MB", "<n>KB" or "<n>B", the count truncated to the largest unit it reaches.
std::string SizeText(std::uint32_t bytes);
// The most elements one transfer may move.
constexpr std::uint32_t MaxTransferLength = 0x1000000;
// InvalidArgError "Invalid Length, Max = 16MB" (argument "Length") above MaxTransferLength.
void CheckTransferLength(std::uint32_t length);

// [start, end) with the kind; zel::invalid_range_error "Address range invalid : [...)" when the
// end lies below the start and is not 0 (the top of the address space).
zel::address_range MakeAddressRange(std::uint64_t start, std::uint64_t end, std::uint32_t kind);
// The range widened to whole multiples of the alignment: the start rounded down, the end rounded
// up. A range that runs to the top of its address space, or whose end rounds up to it, runs to
// the top (end 0). An alignment of 0 is refused with InvalidArgError (argument "Alignment").
zel::address_range AlignAddressRange(const zel::address_range& range, std::uint32_t alignment);
// Start and end are multiples of the alignment (0 refused as above).
bool AddressRangeIsAligned(const zel::address_range& range, std::uint32_t alignment);

// The value with its bytes reversed.
std::uint16_t SwapValue16(std::uint16_t value);
std::uint32_t SwapValue32(std::uint32_t value);
std::uint64_t SwapValue64(std::uint64_t value);

// The length of the stream (0 when it cannot seek); its read position is left where it was.
std::uint64_t StreamLength(std::istream& stream);

// The value stored for exactly that index, or an empty integer_variant.
integer_variant LookupRegisterValue(const std::map<std::uint32_t, integer_variant>& values,
                                    std::uint32_t index);

} // namespace Scripting
