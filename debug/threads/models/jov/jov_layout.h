#pragma once

// The register and context layout of a Jov thread: where each Jov register id lives (its context
// and byte offset), the context ids of the layout's context indexes, and the register ranges a
// VU unit's copy of the local registers takes.

#include <cstdint>
#include <utility>

namespace jov {

// The context ids a Jov thread reads and writes as whole blocks.
constexpr std::uint32_t kGeneralContext = 2;
constexpr std::uint32_t kHardBreakContext = 8;
constexpr std::uint32_t kStaticConfigContext = 4096;
constexpr std::uint32_t kCallStackContext = 8192;

constexpr std::uint32_t kRegisterIdCount = 2434;
constexpr std::uint32_t kGeneralWords = 140;
constexpr std::uint32_t kStaticConfigWords = 22;
constexpr std::uint32_t kCallStackBytes = 100;
constexpr std::uint32_t kOldCallStackBytes = 68;
constexpr std::uint32_t kPcRegister = 141;
constexpr std::uint32_t kLocalRegisterLast = 139;
constexpr std::uint32_t kMaxVuUnits = 8;

struct LayoutEntry {
    // The layout's context index; -1 for a register that lives in no context.
    std::int32_t contextIndex = -1;
    std::uint32_t offset = 0;
};

// The entry of a register id; ids above the table have none.
LayoutEntry LayoutOf(std::uint32_t id);
// The context id of a layout context index (0 for -1 and for indexes the table does not know).
std::uint32_t ContextIdOfIndex(std::int32_t index);

// An inclusive range of register ids; first -1 is the empty range.
using IdRange = std::pair<std::int32_t, std::int32_t>;

// The ids of local registers first..last for a VU unit's bank (0 or 1). Unit -1 is the current
// view, whose ids are the local ids themselves; a unit above 7 or a local id above 139 gives the
// empty range.
IdRange MapUnitRegisterRange(std::int32_t first, std::int32_t last, std::int32_t unit,
                             std::int32_t bank);

// The first id of a unit's bank.
std::uint32_t UnitBase(std::uint32_t unit, std::uint32_t bank);

} // namespace jov
