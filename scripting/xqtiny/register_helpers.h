#pragma once

// Moving register values between scripts, the register tables and the probe: register reads and
// writes by id (block by block on a probe that cannot address Jov DSP registers in a list), the
// conversion of script values to register values and back, register names to ids, and the
// operation text of the read-modify-write methods.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/variant.h"
#include "protocol/client/device.h"
#include "protocol/messages/target_selector.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Scripting {

// Whether the probe reads and writes Jov registers in lists: the simulator kinds always, the
// newer probe kinds from firmware 1.1.0.0, any probe whose option
// "access-jov-register-via-lists" has a value.
bool SupportsJovRegisterLists(Nail::IDevice& device);

// One value per id, in id order. Jov registers on a probe without list access are read by their
// blocks, each block once; an id its block does not report reads as an empty value.
std::vector<integer_variant> ReadRegisterValues(const std::vector<std::uint32_t>& ids,
                                                Nail::IDevice& device,
                                                const Nail::TargetSelector& target,
                                                std::uint32_t abi);

// Writes the values to the registers, one value per id (extra values are dropped). Fewer values
// than ids, or an empty value, raises InvalidArgError and writes nothing: a register is never
// written with a made-up value. Jov registers on a probe without list access are written by reading
// their blocks, changing the given registers and writing the blocks back.
void WriteRegisterValues(const std::vector<std::uint32_t>& ids,
                         const std::vector<integer_variant>& values, Nail::IDevice& device,
                         const Nail::TargetSelector& target, std::uint32_t abi);

// The distinct names of the Jov register blocks that hold the ids, in name order;
// InvalidArgError naming "Registers" and listing the registers that no block holds.
std::set<std::string> JovRegisterBlocks(const std::vector<std::uint32_t>& ids);

// A register name (looked up in the ABI's tables) or an id.
std::uint32_t RegisterIdFromAny(std::uint32_t abi, const Any& value);
// One id per element of a list; a single id otherwise.
std::vector<std::uint32_t> RegisterIdsFromAny(std::uint32_t abi, const Any& value);

// A register value as a script value of the register's size, floating for the floating-point
// registers of the ABI; and back.
variant RegisterValueToVariant(const integer_variant& value, std::uint32_t id, std::uint32_t abi);
integer_variant VariantToRegisterValue(const variant& value, std::uint32_t id, std::uint32_t abi);
// The value a script wants written to a register.
variant VariantFromAny(const Any& value);

// The parsed operation text of the read-modify-write methods.
struct ReadModWriteOperation {
    bool restore = false;
    bool newValues = false;
    bool oldValues = false;
    // 0 "=", 1 "+", 2 "^".
    std::uint8_t operation = 0;
    bool atomic = false;
};

// "-" is an addition of the negated operand. InvalidArgError naming "Operation" for any other
// first item than "=", "+", "^" and "-".
ReadModWriteOperation ParseReadModWriteOperation(const std::string& text, std::uint64_t& operand);

// The memory methods' refusal of an element size: InvalidArgError naming "ElementSize".
[[noreturn]] void ThrowInvalidElementSize(std::int64_t size);

} // namespace Scripting
