#pragma once

// What a MIPS thread may touch before a board description says more: the default memory map
// (everything on a simulator, only the boot exception vector page on hardware), the memory
// types it offers, and the stack region a loaded program announces through its linker symbols.

#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mips_threads {

// The messages the default map logs.
extern const char* const kAllMemoryMessage;
extern const char* const kBootVectorMessage;

// A 32-bit constant as an address of the kind: kept for kind 1, sign-extended otherwise, so
// that 0xBFC00000 becomes 0xFFFFFFFFBFC00000 on a 64-bit thread.
std::uint64_t MipsAddress(std::uint32_t value, std::uint32_t addressKind);

// The top of the address space of the kind.
std::uint64_t MipsAddressTop(std::uint32_t addressKind);

// Whether the probe type opens the whole address space by default: the simulators (6
// "Simulator", 11 "RemoteSimulator", 12 "RemoteImperas").
bool OpensAllMemory(std::uint32_t probeType);

// Whether the thread runs on a simulator probe: 6 and 12 only.
bool IsOnSimulatorProbe(std::uint32_t probeType);

// Adds the default regions to the map, logging which at information level, and answers true;
// with alreadyConfigured it does nothing and answers false. Simulators get one read-write region
// over the whole space, every other probe the boot exception vector page read-only.
bool BuildMipsDefaultMemoryMap(bool alreadyConfigured, MemoryMap& map, std::uint32_t probeType,
                               std::uint32_t addressKind, zel::logger& log);

// The memory types a MIPS thread lists: 0 "Ram", then 2, 3, 1 and 8 without names.
MemoryTypeMap MipsMemoryTypes();

// The description of types 1, 2, 3 and 8 (base 0, size 0xFFFFFFFF, unit 1, width 8, no register
// name), and of type 0 with the register name "pc"; nullopt for a type a MIPS thread does not
// list (the generic description applies).
std::optional<MemoryTypeDescription> MipsMemoryTypeDescriptionOf(std::uint32_t memoryType);

// The value of a program symbol; nullopt when the program does not define it.
using MipsSymbolLookup = std::function<std::optional<std::uint64_t>(const std::string& name)>;

// The memory a program says it runs in: [start, end).
struct MipsProgramBounds {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// From "__memory_base" and "__memory_size" when the program defines both, else from
// "__cs3_region_start_ram" and "__cs3_region_end_ram", else (0, 0). Values are taken in the
// width of the kind. A base and size whose end would pass the top of the space give (0, 0).
MipsProgramBounds MipsProgramMemoryBounds(const MipsSymbolLookup& lookup,
                                          std::uint32_t addressKind);

// The extra memory region a program's stack area becomes.
struct MipsStackArea {
    static constexpr const char* kName = "<stack_area>";
    std::string name = kName;
    std::uint64_t address = 0;
    std::uint64_t loadAddress = 0;
    std::uint64_t size = 0;
    std::uint64_t memorySize = 0;
    std::uint32_t alignment = 4;
    std::uint32_t flags = 0;
    std::uint32_t width = 4;
    std::uint32_t memoryType = 0;
};

// The stack region of a program whose program-file context has its stack-area flag set: the
// program's bounds when they hold at least one byte inside the space; nullopt otherwise.
std::optional<MipsStackArea> MipsStackAreaOf(bool stackAreaFlag, const MipsSymbolLookup& lookup,
                                             std::uint32_t addressKind);

// The area as the thread's extra memory region, which the map rebuild makes read-write.
MemoryRegionRequest MipsStackAreaRequest(const MipsStackArea& area, std::uint32_t addressKind);

} // namespace mips_threads
