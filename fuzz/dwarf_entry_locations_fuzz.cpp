// Bytes become a DWARF reader's entries with any links (parents, children, siblings, types,
// specifications that may point at each other or nowhere) and their DIE attributes (location,
// frame base and bound expressions, member offsets, bit offsets); every location, element
// count, element type, specification and member scope of every entry is then asked for. Every
// answer must come back: the frame base that asks for itself and the walks along cyclic links
// end, and a count is -1 or lies in 0 to 2^31 - 1.
//
// Input: a count of entries (at most 32), then 24 bytes an entry: its symbol kind, value kind,
// pending kind, type kind, a flag byte (bit 0: complete, bit 1: class member, bit 2: named
// type), its DIE tag, its parent, first child, next sibling and target (a byte each, 0xff for
// none), two spare bytes, its value (8 bytes) and its specification's entry (a byte, 0xff for
// none) and three spare bytes; then, an entry at a time while bytes last, an attribute: the
// entry's number, the attribute code, its form class and a length n, then n bytes (the block;
// for other forms the little-endian constant). Seeds: the small hand-made sets in the corpus.

#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "symbols/dwarf/tests/support/entry_location_support.h"

namespace {

constexpr std::uint32_t kFuzzLocOffsetStep = 0x10;

std::uint32_t FuzzLocLink(std::uint8_t byte) {
    return byte == 0xff ? symbols::kNoEntry : byte;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    dwarf_testing::LocationServices services;
    const unsigned count = input.byte() % 33;
    std::vector<std::uint32_t> specifications;
    for (unsigned i = 0; i < count; ++i) {
        symbols::CDWARFEntry entry;
        entry.index = i;
        entry.offset = (i + 1) * kFuzzLocOffsetStep;
        entry.symbol_kind = input.byte() % 15;
        entry.value_kind = input.byte() & 3;
        entry.pending = input.byte() & 7;
        entry.type_kind = input.byte();
        const std::uint8_t flags = input.byte();
        entry.complete = flags & 1;
        entry.class_member = (flags >> 1) & 1;
        entry.named_type = (flags >> 2) & 1;
        services.die.tags[entry.offset] = static_cast<symbols::DIEKind>(input.byte());
        entry.parent = FuzzLocLink(input.byte());
        entry.first_child = FuzzLocLink(input.byte());
        entry.next_sibling = FuzzLocLink(input.byte());
        entry.target = FuzzLocLink(input.byte());
        input.byte();
        input.byte();
        entry.value = input.word();
        entry.value |= std::uint64_t{input.word()} << 32;
        const std::uint32_t specification = FuzzLocLink(input.byte());
        for (int spare = 0; spare < 3; ++spare)
            input.byte();
        if (specification != symbols::kNoEntry)
            services.die.attributes[entry.offset].push_back(
                {symbols::at_specification,
                 symbols::fc_reference,
                 (specification + 1) * kFuzzLocOffsetStep,
                 {}});
        services.entries.push_back(entry);
    }
    while (!input.empty() && count != 0) {
        const std::uint32_t owner = input.byte() % count;
        dwarf_testing::LocationAttribute attribute{
            static_cast<symbols::DIEAttribute>(input.byte()),
            static_cast<symbols::FormClass>(input.byte() % 11),
            0,
            {}};
        const unsigned length = input.byte() % 17;
        for (unsigned i = 0; i < length; ++i)
            attribute.block.push_back(input.byte());
        for (unsigned i = 0; i < length && i < 8; ++i)
            attribute.value |= std::uint64_t{attribute.block[i]} << (8 * i);
        services.die.attributes[(owner + 1) * kFuzzLocOffsetStep].push_back(attribute);
    }

    symbols::CEntryLocations locations(services);
    for (unsigned i = 0; i < count; ++i) {
        symbols::CDWARFEntry* entry = services.entries.At(i);
        const std::uint64_t handle = std::uint64_t(i) << 8;
        try {
            bool incomplete = false;
            locations.EntryLocation(entry, incomplete, 0x1100, false);
            locations.EntryLocation(entry, incomplete, 0x1100, true);
            bool unresolved = false;
            locations.ElementCountExpression(handle, 0x1100, unresolved);
            const std::int32_t elements = locations.ElementCount(handle);
            if (elements < -1)
                __builtin_trap();
        } catch (const symbols::Location::CContext::type_conversion_invalid&) {
        }
        locations.ElementTypeIndex(handle);
        locations.ElementTypeIndex(handle | 1);
        locations.SpecificationTarget(entry, true);
        locations.SpecificationEntry(entry, false);
        locations.ArrayEntryOf(entry);
        locations.MemberScopeHandle(*entry, services.entries.At(entry->parent));
        locations.TypeIndexOf(handle);
        locations.RegisterLocation(static_cast<int>(i), 0x1100);
    }
    return 0;
}
