// The default memory map of a MIPS thread per probe type and address size, its memory types,
// and the stack area that a program's linker symbols announce, as tables.

#include "debug/threads/mips/mem/mips_memory_map.h"

#include "debug/tests/support/test_registry.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace mips_threads;

// Every table below runs on these two address sizes. With kind32 an address stays a plain 32-bit
// value; with kind64 the same kseg address is expected sign-extended, so 0xBFC00000 turns into
// 0xFFFFFFFFBFC00000.
constexpr std::uint32_t kind32 = TargetAddress::kind_32;
constexpr std::uint32_t kind64 = TargetAddress::kind_64;

// One row: probeType and addressKind go in, the rest is expected. The end is inclusive, and access
// is 1 for read only or 3 for read and write. The simulator field is kept apart from access
// because the two can differ: probe type 11 opens all memory, yet IsOnSimulatorProbe answers false
// for it.
struct MipsDefaultMapCase {
    const char* name;
    std::uint32_t probeType;
    std::uint32_t addressKind;
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t access;
    const char* message;
    bool simulator;
};

// What the map answers for a read and a write of four bytes at the address.
std::string MipsMapAccessAt(MemoryMapImpl& map, std::uint64_t address, std::uint32_t addressKind) {
    std::string text;
    // Reading is asked before writing, so the result always has two characters: "rw", "r-" or "--"
    // in the expectations below.
    for (std::int32_t access : {kAccessRead, kAccessWrite}) {
        const TargetAddress start(address, addressKind);
        const auto ranges = map.ValidRangesFor(start, TargetAddress(address + 3, addressKind),
                                               access, kModeNone, MemorySpaceSelector(0, 0), 4);
        // A letter is given only when a single range comes back that covers exactly the four bytes
        // asked for. A clipped or split answer counts as a refusal. The letter choice relies on
        // kAccessRead being 1.
        text += ranges.size() == 1 && ranges[0].start == start &&
                        ranges[0].end == TargetAddress(address + 3, addressKind)
                    ? (access == 1 ? "r" : "w")
                    : "-";
    }
    return text;
}

// Each row is checked from two sides: the range the map lists after the build, and the answers it
// gives to four-byte accesses in and around the boot page.
TEST(MipsDefaultMemoryMap, OpensAllOnSimulatorsAndTheBootPageReadOnlyOnHardware) {
    const MipsDefaultMapCase cases[] = {
        {"Simulator 32", 6, kind32, 0, 0xFFFFFFFFu, 3, kAllMemoryMessage, true},
        {"Simulator 64", 6, kind64, 0, ~0ull, 3, kAllMemoryMessage, true},
        {"RemoteSimulator", 11, kind32, 0, 0xFFFFFFFFu, 3, kAllMemoryMessage, false},
        {"RemoteImperas", 12, kind64, 0, ~0ull, 3, kAllMemoryMessage, true},
        {"XQ-sim 32", 4, kind32, 0xBFC00000u, 0xBFC00FFFu, 1, kBootVectorMessage, false},
        {"XQ-sim 64", 4, kind64, 0xFFFFFFFFBFC00000ull, 0xFFFFFFFFBFC00FFFull, 1,
         kBootVectorMessage, false},
        {"XQ-ext", 5, kind64, 0xFFFFFFFFBFC00000ull, 0xFFFFFFFFBFC00FFFull, 1, kBootVectorMessage,
         false},
        {"BusBlaster", 15, kind32, 0xBFC00000u, 0xBFC00FFFu, 1, kBootVectorMessage, false},
        {"ZA-zez", 2, kind32, 0xBFC00000u, 0xBFC00FFFu, 1, kBootVectorMessage, false},
        {"demo", 9, kind32, 0xBFC00000u, 0xBFC00FFFu, 1, kBootVectorMessage, false},
    };
    for (const MipsDefaultMapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh map for each row, made with the row's own address size, so that no range from an
        // earlier row can be counted.
        MemoryMapImpl map(static_cast<std::int32_t>(c.addressKind), 1, 0);
        xq_test::capture_logger log;
        // The first argument says whether the map is already configured. With false the default is
        // built, and the return value true reports that.
        EXPECT_TRUE(BuildMipsDefaultMemoryMap(false, map, c.probeType, c.addressKind, log));
        const auto ranges = map.ValidRanges();
        // An ASSERT, because ranges[0] is read next; a failure ends the whole test and the later
        // rows do not run.
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].start.value, c.start);
        EXPECT_EQ(ranges[0].end.value, c.end);
        EXPECT_EQ(ranges[0].properties.direction, static_cast<std::int32_t>(c.access));
        EXPECT_EQ(ranges[0].properties.size, 4);
        // The whole list is compared, so a second info message would fail as well as a wrong one.
        EXPECT_EQ(log.At(zel::log_level::info), std::vector<std::string>{c.message});
        EXPECT_EQ(IsOnSimulatorProbe(c.probeType), c.simulator);
        // Reads of the boot page pass everywhere; RAM and writes only on simulators.
        const std::uint64_t bootPage = MipsAddress(0xBFC00000u, c.addressKind);
        // An address in kseg0, outside the boot page, so only a map that opens everything lets it
        // through.
        const std::uint64_t ram = MipsAddress(0x80000000u, c.addressKind);
        // Access 3 marks the rows whose map spans the whole address space; the other rows hold
        // just the read-only boot page.
        const bool all = c.access == 3;
        EXPECT_EQ(MipsMapAccessAt(map, bootPage, c.addressKind), all ? "rw" : "r-");
        EXPECT_EQ(MipsMapAccessAt(map, ram, c.addressKind), all ? "rw" : "--");
        // The last byte of the page reads, the first past it does not.
        EXPECT_EQ(MipsMapAccessAt(map, bootPage + 0xFFC, c.addressKind), all ? "rw" : "r-");
        // In the 32-bit rows this is 0xBFC01000, while the access before it ended on 0xBFC00FFF,
        // the inclusive end of the range.
        EXPECT_EQ(MipsMapAccessAt(map, bootPage + 0x1000, c.addressKind), all ? "rw" : "--");
    }
}

// Probe type 4 would otherwise add the boot page, so a build that ignored the flag would show up
// as a second range or a changed start.
TEST(MipsDefaultMemoryMap, AnAlreadyConfiguredMapIsLeftAlone) {
    MemoryMapImpl map(static_cast<std::int32_t>(kind32), 1, 0);
    map.AddValidRange(MemoryAccessRequest(kAccessReadWrite, TargetAddress(0x80000000u, kind32),
                                          TargetAddress(0x80FFFFFFu, kind32), 4, kModeNone));
    xq_test::capture_logger log;
    // False means that nothing was built, and in that case nothing is logged either.
    EXPECT_FALSE(BuildMipsDefaultMemoryMap(true, map, 4, kind32, log));
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(map.ValidRanges().size(), 1u);
    EXPECT_EQ(map.ValidRanges()[0].start.value, 0x80000000u);
}

TEST(MipsMemoryTypes, ListsRamAndFourUnnamedTypesWithTheirDescriptions) {
    const MemoryTypeMap types = MipsMemoryTypes();
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, info] : types) {
        numbers.push_back(number);
        EXPECT_EQ(info.id, static_cast<std::int32_t>(number));
        EXPECT_EQ(info.name, number == 0 ? "Ram" : "");
    }
    // The list is compared in order, so the map has to iterate by ascending number.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 2, 3, 8}));
    for (std::uint32_t number : numbers) {
        SCOPED_TRACE(number);
        const auto description = MipsMemoryTypeDescriptionOf(number);
        // The description is optional and is dereferenced below, so the test has to stop here if
        // it is empty.
        ASSERT_TRUE(description);
        EXPECT_TRUE(description->filled);
        EXPECT_EQ(description->FirstValue(), 0u);
        EXPECT_EQ(description->SecondValue(), 0xFFFFFFFFu);
        EXPECT_EQ(description->unit, 1u);
        EXPECT_EQ(description->width, 8u);
        EXPECT_FALSE(description->fixedSize);
        EXPECT_TRUE(description->optionsA.empty() && description->optionsB.empty());
        EXPECT_EQ(description->value5, 16);
        // Only type 0, the one with a name, is tied to a register.
        EXPECT_EQ(description->registerName, number == 0 ? "pc" : "");
    }
    // 4 falls in the gap between 3 and 8, so a check for "at most 8" would not be enough.
    EXPECT_FALSE(MipsMemoryTypeDescriptionOf(4));
    EXPECT_FALSE(MipsMemoryTypeDescriptionOf(23));
}

// The symbols are all that the program defines in that row; start and size are the expected area.
struct MipsStackCase {
    const char* name;
    std::map<std::string, std::uint64_t> symbols;
    std::uint32_t addressKind;
    // When false, no area results even if both symbols of a pair are defined.
    bool flag;
    // Zero size: no stack area.
    std::uint64_t start;
    std::uint64_t size;
};

// An area needs both symbols of a pair: base with size, or region start with region end. In the
// second form the size is the difference, 0xA0010000 - 0xA0000000 = 0x10000. Zero sizes, reversed
// regions and ends that do not fit the address size give no area.
TEST(MipsStackArea, ComesFromTheProgramsMemorySymbols) {
    const MipsStackCase cases[] = {
        {"base and size",
         {{"__memory_base", 0x80000000u}, {"__memory_size", 0x100000}},
         kind32,
         true,
         0x80000000u,
         0x100000},
        {"no flag",
         {{"__memory_base", 0x80000000u}, {"__memory_size", 0x100000}},
         kind32,
         false,
         0,
         0},
        {"base without size falls through",
         {{"__memory_base", 0x80000000u},
          {"__cs3_region_start_ram", 0xA0000000u},
          {"__cs3_region_end_ram", 0xA0010000u}},
         kind32,
         true,
         0xA0000000u,
         0x10000},
        {"size alone is not enough", {{"__memory_size", 0x1000}}, kind32, true, 0, 0},
        {"size 0", {{"__memory_base", 0x80000000u}, {"__memory_size", 0}}, kind32, true, 0, 0},
        {"ram region",
         {{"__cs3_region_start_ram", 0x1000}, {"__cs3_region_end_ram", 0x3000}},
         kind64,
         true,
         0x1000,
         0x2000},
        {"ram region reversed",
         {{"__cs3_region_start_ram", 0x3000}, {"__cs3_region_end_ram", 0x1000}},
         kind32,
         true,
         0,
         0},
        {"no symbols", {}, kind64, true, 0, 0},
        // An end past the top of the space would wrap: no region rather than a wrong one.
        {"32-bit end past the top",
         {{"__memory_base", 0xFFFF0000u}, {"__memory_size", 0x20000}},
         kind32,
         true,
         0,
         0},
        {"32-bit end at the top",
         {{"__memory_base", 0xFFFF0000u}, {"__memory_size", 0x10000}},
         kind32,
         true,
         0,
         0},
        {"32-bit end just below the top",
         {{"__memory_base", 0xFFFF0000u}, {"__memory_size", 0xFFFF}},
         kind32,
         true,
         0xFFFF0000u,
         0xFFFF},
        {"64-bit end past the top",
         {{"__memory_base", 0xFFFFFFFFFFFF0000ull}, {"__memory_size", 0x20000}},
         kind64,
         true,
         0,
         0},
        {"64-bit sign-extended base",
         {{"__memory_base", 0xFFFFFFFF80000000ull}, {"__memory_size", 0x8000}},
         kind64,
         true,
         0xFFFFFFFF80000000ull,
         0x8000},
        // A 32-bit thread reads symbol values in its own width.
        {"32-bit sign-extended symbol",
         {{"__memory_base", 0xFFFFFFFF80000000ull}, {"__memory_size", 0x8000}},
         kind32,
         true,
         0x80000000u,
         0x8000},
    };
    for (const MipsStackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // An undefined symbol gives nullopt, which differs from a symbol defined as 0, as in the
        // "size 0" row.
        const MipsSymbolLookup lookup = [&](const std::string& name) {
            asked.push_back(name);
            const auto found = c.symbols.find(name);
            return found == c.symbols.end() ? std::nullopt
                                            : std::optional<std::uint64_t>(found->second);
        };
        const std::optional<MipsStackArea> area = MipsStackAreaOf(c.flag, lookup, c.addressKind);
        // Rows without an area stop here, since there is nothing to dereference.
        if (c.size == 0) {
            EXPECT_FALSE(area);
            continue;
        }
        ASSERT_TRUE(area);
        EXPECT_EQ(area->name, "<stack_area>");
        EXPECT_EQ(area->address, c.start);
        // The load address equals the run address, as the area has no separate image to be copied
        // from.
        EXPECT_EQ(area->loadAddress, c.start);
        EXPECT_EQ(area->size, c.size);
        EXPECT_EQ(area->memorySize, c.size);
        EXPECT_EQ(area->alignment, 4u);
        EXPECT_EQ(area->flags, 0u);
        EXPECT_EQ(area->width, 4u);
        EXPECT_EQ(area->memoryType, 0u);
        const MemoryRegionRequest request = MipsStackAreaRequest(*area, c.addressKind);
        EXPECT_EQ(request.start.value, c.start);
        // This end is exclusive, unlike the inclusive ends of the default map: 0x80000000 +
        // 0x100000 gives 0x80100000. For a 32-bit thread, 0xFFFF0000 + 0x10000 would not fit,
        // whereas a size of 0xFFFF ends on 0xFFFFFFFF and is accepted.
        EXPECT_EQ(request.end.value, c.start + c.size);
        // The second address pair of the request repeats the first.
        EXPECT_EQ(request.secondStart.value, c.start);
        EXPECT_EQ(request.secondEnd.value, c.start + c.size);
    }
}

} // namespace
