#pragma once

// The reader's one entry reader: positioned on a debugging information entry by its offset, it
// answers that entry's attributes. Each DWARF version has its own.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace symbols {

// The attribute codes the common reader asks for.
enum DIEAttribute : std::uint32_t {
    at_abstract_origin = 0x31,
    at_specification = 0x47,
    at_type = 0x49,
};

// One attribute of an entry: its code and its value (for a reference, the .debug_info offset it
// names).
struct DIEAttributeValue {
    std::uint32_t attribute = 0;
    std::uint64_t value = 0;
};

class CDWARFDIE {
public:
    virtual ~CDWARFDIE() = default;
    // Moves onto the entry at the offset; false when the debug information has none there.
    virtual bool Position(std::uint32_t offset) = 0;
    // The attributes of the entry positioned on, in the entry's order; none when not positioned.
    virtual std::vector<DIEAttributeValue> Attributes() = 0;
    // The size in bytes of the debug information read.
    virtual std::uint64_t SectionSize() = 0;
    // The first of the attributes `wanted` that the positioned entry has, in the entry's order;
    // false when it has none of them.
    bool FirstAttribute(std::initializer_list<std::uint32_t> wanted, DIEAttributeValue& found);
};

// The entry reader of a reader whose version decoder is not there: it knows no entry.
class CNoDIEReader : public CDWARFDIE {
public:
    bool Position(std::uint32_t) override { return false; }
    std::vector<DIEAttributeValue> Attributes() override { return {}; }
    std::uint64_t SectionSize() override { return 0; }
};

} // namespace symbols
