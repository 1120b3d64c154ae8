#pragma once

// The value work of the register, ABI and raw-disassembly operations that needs no target: the
// register values scripts see, the ABI and instruction-set lists of a processor family, the
// memory window a raw disassembly reads, and the encoding value of a decoded instruction.

#include "targets/abi.h"

#include <cstdint>
#include <string>
#include <vector>

class integer_variant;
class variant;

namespace Scripting {

class Any;

namespace register_values {

// A register value as a script value of its own width and signedness. With floatsAsFloats a
// 4-byte value of the single-precision kind becomes a single-precision value and an 8-byte one
// of the double-precision kind a double-precision value.
Any MakeRegisterValue(const variant& value, bool floatsAsFloats);

// The ABIs a family (of the ABI mapping of processor type codes) names registers with, in the
// order scripts list them; {unknown} for a family without naming.
std::vector<targets::abi::type> AbiListOfFamily(std::uint32_t family);

// "Target family %d does not support ABI %s.  ABI must be string : %s or an integer : %s".
std::string UnsupportedAbiText(std::uint32_t family, const std::string& argument,
                               const std::vector<targets::abi::type>& allowed);

// The names scripts are offered for mode words a family supports, first to last: words without
// a name and the nanoMIPS modes are left out.
std::vector<std::string> OfferedIsaNames(const std::vector<std::uint32_t>& modes);
// The name of each mode word, first to last; a word without a name is left out, without a gap.
std::vector<std::string> IsaModeNames(const std::vector<std::uint32_t>& modes);

// The memory a raw disassembly reads: `before` bytes of context below the address, then
// `length` bytes (a whole number of granules) from `start` on.
struct RawWindow {
    std::uint64_t start = 0;
    std::uint64_t before = 0;
    std::uint64_t length = 0;
};

// The window around address for count instructions with contextBefore and contextAfter
// granules of granule bytes around them, inside the bound [boundBase, boundBase + boundSize);
// a bound size of all ones stands for the whole address space of addressBits bits. The window
// never starts below 0, never wraps and is empty when the address is past the bound.
RawWindow ComputeRawWindow(std::uint64_t address, std::uint32_t addressBits, std::uint32_t granule,
                           std::uint32_t contextBefore, std::uint32_t contextAfter,
                           std::uint32_t count, std::uint64_t boundBase, std::uint64_t boundSize);

// The encoding value of an instruction of size bytes at bytes (target order). isData: the bytes
// as a string. bigEndian swaps into host order; halfwordSwap (little-endian only) exchanges the
// half-words of a 4-byte instruction, or the first and third of a 6-byte one, first.
Any EncodingValue(const std::uint8_t* bytes, std::uint32_t size, bool isData, bool bigEndian,
                  bool halfwordSwap);

} // namespace register_values
} // namespace Scripting
