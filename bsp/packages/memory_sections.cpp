/*
 * Turns the blocks and registers of a board description into ranges of a target's memory map.
 * CollectValidRanges reads the memory blocks under the context's memory configuration, while
 * AddMemoryLayout reads the registers under its loaded processor. Both look up the memory type by
 * value and pass each range through AddMemorySection, which translates the access code and absorbs
 * a refusal by the map. Addresses are cut to 32 bits for address kind 1 before they are compared
 * or added.
 */
#include "bsp/packages/memory_sections.h"

#include "bsp/packages/ziz_context.h"
#include "foundation/numbers/integer_variant.h"

#include <boost/format.hpp>

#include <stdexcept>

namespace bsp {

const char* const section_refused_message = "Failed to add memory section : ";

namespace {

const char* const kBlockText = "block:\n%s\n0x%08x:0x%08x:%d:%d:%d:%s\n";

constexpr std::uint32_t kAddress32 = 1;

// Keeps the low 32 bits for address kind 1, so 0xFFFFFFFF80000000 becomes 0x80000000; for other
// kinds the value stays as it is.
std::uint64_t Narrowed(std::uint64_t value, std::uint32_t address_kind) {
    return address_kind == kAddress32 ? value & 0xFFFFFFFFu : value;
}

// Collects the registers of a processor's tree in order.
class RegCollector : public ObjectVisitor {
public:
    // The collected pointers refer to objects inside the description's tree, so they must not be
    // used after that tree is gone.
    void Visit(const Reg& reg) override { regs.push_back(&reg); }
    std::vector<const Reg*> regs;
};

} // namespace

// The result points into the object's own tree and lives only as long as that does.
const MemoryType* FindMemoryType(const Object& object, std::uint32_t value) {
    for (const MemoryType& type : ChildrenOfType<MemoryType>(object)) {
        if (type.value.get() == value) {
            return &type;
        }
    }
    return nullptr;
}

// The range check comes before the cast, so AccessWidthBytes is asked only about codes from
// kWidth8 to kWidth64.
std::uint32_t SectionWidthBytes(std::int32_t width_code) {
    return width_code >= kWidth8 && width_code <= kWidth64
               ? AccessWidthBytes(static_cast<AccessWidth>(width_code))
               : 4;
}

void AddMemorySection(MemoryMap& map, std::int32_t access_code, std::uint32_t width,
                      std::uint64_t start, std::uint64_t end, std::uint32_t address_kind,
                      zel::logger& logger) {
    if (end < start) {
        return;
    }
    std::int32_t direction = kAccessRead;
    std::int32_t mode = kModeNone;
    // A code without a case of its own leaves the starting values: reading, with no special mode.
    // kReadOnce therefore changes only the mode, while kWriteOnce must change the direction as
    // well.
    switch (access_code) {
    case kWriteOnly:
        direction = kAccessWrite;
        break;
    case kReadWrite:
        direction = kAccessReadWrite;
        break;
    case kReadOnce:
        mode = kModeOneShot;
        break;
    case kWriteOnce:
        direction = kAccessWrite;
        mode = kModeOneShot;
        break;
    default:
        break;
    }
    // Only the map's own error is absorbed, so one refused range does not stop the caller's loop
    // over the remaining blocks or registers. Other exceptions pass through.
    try {
        map.SetValidRange(MemoryAccessRequest(direction, TargetAddress(start, address_kind),
                                              TargetAddress(end, address_kind),
                                              static_cast<std::int32_t>(width), mode));
    } catch (const MemoryMapError& e) {
        logger.info(section_refused_message + std::string(e.what()));
    }
}

void AddMemoryLayout(const ZizContext& context, MemoryMap& map, std::uint32_t memory_type_value,
                     std::uint32_t unit, std::uint32_t address_kind, zel::logger& logger) {
    Processor* const loadedProcessor = context.loadedProcessor;
    if (loadedProcessor == nullptr) {
        return;
    }
    const MemoryType* type = FindMemoryType(*loadedProcessor, memory_type_value);
    if (type == nullptr || type->GetName().empty()) {
        return;
    }
    // Sizes are counted in addressing units; a unit of 0 has no meaning and would divide by
    // zero.
    if (unit == 0) {
        logger.error("Addressing unit of 0 bytes for memory type " + type->GetName());
        return;
    }
    RegCollector collector;
    WalkByType(loadedProcessor, collector);
    for (const Reg* reg : collector.regs) {
        // A register that names no memory type counts as belonging to the type with value 0; one
        // that names a type must match the found type's name exactly.
        const bool member = reg->memoryTypeName == type->GetName() ||
                            (reg->memoryTypeName.empty() && memory_type_value == 0);
        if (!member || address_kind == 0) {
            continue;
        }
        std::uint64_t start = 0;
        try {
            // The text is parsed as a 4-byte number for address kind 1 and as an 8-byte one for
            // other kinds.
            start = integer_variant::from_string(reg->address, address_kind == kAddress32 ? 4 : 8)
                        .to_uint64();
        } catch (const std::runtime_error&) {
            // A register reference, not an address.
            continue;
        }
        start = Narrowed(start, address_kind);
        const std::uint32_t width = SectionWidthBytes(reg->width);
        // The end is inclusive and counted in addressing units. A 4-byte register at 0x100 ends at
        // 0x103 when the unit is 1 byte, and at 0x100 when the unit is 4 bytes.
        const std::uint64_t end = start + width / unit - 1;
        AddMemorySection(map, reg->access, width, start, end, address_kind, logger);
    }
}

bool CollectValidRanges(const ZizContext& context, MemoryMap& map, std::uint32_t memory_type_value,
                        std::uint32_t address_kind, zel::logger& logger) {
    Object* const memoryConfiguration = context.memoryConfiguration;
    if (memoryConfiguration == nullptr) {
        return false;
    }
    const MemoryType* type = FindMemoryType(*memoryConfiguration, memory_type_value);
    if (type == nullptr) {
        return false;
    }
    bool any = false;
    std::int32_t group = 0;
    for (const MemoryBlock& block : ChildrenOfType<MemoryBlock>(*type)) {
        // Set before the range is checked: a type whose blocks are all skipped or refused still
        // counts as described, and the result is true.
        any = true;
        const std::uint64_t start = Narrowed(block.start.to_uint64(), address_kind);
        const std::uint64_t end = Narrowed(block.end.to_uint64(), address_kind);
        if (end < start) {
            continue;
        }
        AddMemorySection(map, block.access, SectionWidthBytes(block.width), start, end,
                         address_kind, logger);
        if (block.cacheable != 0) {
            map.AddCacheableRange(TargetAddress(start, address_kind),
                                  TargetAddress(end - 1, address_kind));
        }
        auto shared = ChildrenOfType<SharedMemory>(block);
        if (shared.begin() != shared.end()) {
            // A block and its shared memories get the same group number, which is what ties them
            // together as aliases. Numbers start at 1 in each call and grow only for blocks that
            // have shared memories.
            ++group;
            map.DefineAliasBlock(TargetAddress(start, address_kind),
                                 TargetAddress(end, address_kind), group, false);
            // This is the distance to the inclusive end, not a byte count. A block from 0x1000 to
            // 0x1FFF gives 0xFFF, so an alias that starts at 0x9000 ends at 0x9FFF.
            const std::uint64_t size = Narrowed(end - start, address_kind);
            for (const SharedMemory& alias : shared) {
                const std::uint64_t alias_start = Narrowed(alias.start.to_uint64(), address_kind);
                map.DefineAliasBlock(
                    TargetAddress(alias_start, address_kind),
                    TargetAddress(Narrowed(alias_start + size, address_kind), address_kind), group,
                    false);
            }
        }
    }
    return any;
}

std::string DescribeMemoryType(const ZizContext& context, std::uint32_t memory_type_value) {
    Object* const memoryConfiguration = context.memoryConfiguration;
    if (memoryConfiguration == nullptr) {
        return {};
    }
    const MemoryType* type = FindMemoryType(*memoryConfiguration, memory_type_value);
    if (type == nullptr) {
        return {};
    }
    std::string text;
    for (const MemoryBlock& block : ChildrenOfType<MemoryBlock>(*type)) {
        // The seven arguments must keep the order of kBlockText. Addresses are printed as the
        // description gives them, without the narrowing that CollectValidRanges applies, and width
        // and access appear as their codes rather than as bytes or names.
        text +=
            (boost::format(kBlockText) % block.GetName() % block.start.to_uint64() %
             block.end.to_uint64() % static_cast<int>(block.width) %
             static_cast<int>(block.access) % (block.cacheable != 0 ? 1 : 0) % block.description)
                .str();
    }
    return text;
}

} // namespace bsp
