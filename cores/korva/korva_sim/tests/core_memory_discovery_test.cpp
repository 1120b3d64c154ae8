/*
 * Checks how the core memories behind a simulated MCM port are sized, laid out in the memory map
 * and reported. The sizing tests call find_core_memory_end directly on a word view. The discovery
 * tests fill a core_units, call discover and then look at the descriptors the recording registrar
 * kept, the regions held by the port and the log lines. Because the registrar also forwards to the
 * real map of the utilities, a test can read an address back through that map and see which unit
 * answers. Unit sizes and contents have to be in the view before discover runs.
 */
#include "cores/korva/korva_sim/core_memory_discovery.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/map.h"
#include "cores/korva/korva_sim/tests/support/korva_test_port.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using korva_sim_testing::korva_test_port;
using korva_sim_testing::korva_word_view;

// A registrar that keeps what it is given and passes it on to a real map.
class recording_registrar : public memory::registrar {
public:
    // A flat copy of what the tests check in a descriptor. The accessor is reduced to whether
    // there was one, which tells invalid memory from memory that can be read.
    struct added {
        std::uint8_t type;
        std::string name;
        std::uint64_t start;
        std::uint64_t end;
        bool shown;
        bool has_accessor;
    };

    explicit recording_registrar(memory::map& map) : map_(map) {}

    // The descriptor is recorded and still reaches the real map; without that second step read_map
    // would find none of the discovered memory.
    void add_descriptor(std::uint8_t type, const memory::descriptor& d) override {
        list.push_back(
            {type, d.name, d.range.start, d.range.end, d.shown, d.read_accessor != nullptr});
        map_.add_descriptor(type, d);
    }
    // Adds the counts up over the memory types, so a test sees one total.
    void reserve(std::uint8_t type, std::size_t count) override {
        reserved += count;
        map_.reserve(type, count);
    }
    void set_alignment(std::uint8_t type, std::uint32_t alignment) override {
        map_.set_alignment(type, alignment);
    }
    void set_alignment(std::uint8_t type, std::uint32_t read, std::uint32_t write) override {
        map_.set_alignment(type, read, write);
    }
    void alias(std::uint8_t target, std::uint8_t source) override { map_.alias(target, source); }
    void clear() override { map_.clear(); }

    // Keeps the order of registration, so front() and back() of the result are the first and the
    // last descriptor registered under that name.
    std::vector<added> named(const std::string& name) const {
        std::vector<added> found;
        std::copy_if(list.begin(), list.end(), std::back_inserter(found),
                     [&name](const added& a) { return a.name == name; });
        return found;
    }

    std::vector<added> list;
    std::size_t reserved = 0;

private:
    memory::map& map_;
};

// Reads a 32-bit word through the map in the host's byte order. The bytes start as zero, so a read
// that delivers nothing gives 0 and cannot pass for one of the 0xC0DE00xx contents.
std::uint32_t read_map(memory::accessor& map, std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(address, 4), bytes, 0);
    map.read(r);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Compares whole lines, leading blanks included, so a changed indent or number in a message makes
// the check fail.
bool logged(const xq_testing::sim_utilities& u, const std::string& text) {
    for (const auto& line : u.lines) {
        if (line.text == text) {
            return true;
        }
    }
    return false;
}

// A core whose MCM units all lack memory until a test gives them some.
struct core_units {
    core_units() {
        // The sizes are set to 0 explicitly. A unit with no entry in unit_sizes counts as memory
        // without a wrap, so leaving one out would let discovery find it.
        for (std::uint8_t unit = 16; unit < 32; ++unit) {
            view.unit_sizes[unit] = 0;
        }
        view.unit_sizes[10] = 0;
    }
    void discover() {
        korva_sim::register_core_memory_units(
            korva_sim::core_memory_port{utilities, port, view, {}, true}, registrar);
    }

    // The order of the members matters: the registrar takes the map of utilities when it is
    // constructed, so utilities has to be declared before it.
    korva_word_view view;
    korva_test_port port;
    xq_testing::sim_utilities utilities;
    recording_registrar registrar{utilities.map()};
};

TEST(FindCoreMemoryEndTest, SizesByWhereThePatternsWrap) {
    struct unit_case {
        const char* name;
        // 0: no wrap inside the view.
        std::uint32_t size;
        bool rom;
        std::uint32_t expected;
    };
    // The steps are 512 << i for i from 0 to 11, so the last one is 1 MiB. A unit that has not
    // wrapped by then is expected to give the next doubling, 0x200000.
    const unit_case cases[] = {
        {"1 KiB RAM", 1024, false, 1024},
        {"64 KiB RAM", 0x10000, false, 0x10000},
        {"512 B RAM, too small for the first step", 512, false, 512},
        {"RAM beyond the last step", 0, false, 0x200000},
        {"64 KiB ROM", 0x10000, true, 0x10000},
        {"4 KiB ROM", 0x1000, true, 0x1000},
    };
    for (const unit_case& c : cases) {
        SCOPED_TRACE(c.name);
        korva_word_view view;
        xq_testing::sim_utilities utilities;
        constexpr std::uint8_t unit = 17;
        // A size of 0 leaves the unit without an entry and so without a wrap. Storing the 0 would
        // do the opposite and take its memory away.
        if (c.size != 0) {
            view.unit_sizes[unit] = c.size;
        }
        const std::uint32_t extent = c.size != 0 ? c.size : 0x200000;
        // Distinct contents, so that no two words of the unit are alike (the probed words and
        // the low 128 KiB the ROM search compares).
        for (std::uint32_t a = 0; a < std::min<std::uint32_t>(extent, 0x20000); a += 4) {
            view.put(0, a, 0x5A000000u | a, unit);
        }
        // Covers the steps above the 128 KiB filled so far and stops short of the unit's end,
        // because a word put there could wrap onto a lower one. For 64 KiB the last step filled is
        // 0x8000.
        for (std::uint32_t i = 0; i < 12 && (512u << i) < extent; ++i) {
            view.put(0, 512u << i, 0x5A000000u | (512u << i), unit);
        }
        if (c.rom) {
            view.read_only_units.insert(unit);
        }
        bool is_rom = false;
        EXPECT_EQ(korva_sim::find_core_memory_end(utilities, view, unit, is_rom), c.expected);
        EXPECT_EQ(is_rom, c.rom);
        // Every probed word holds what it held before.
        EXPECT_EQ(view.get(0, 0, unit), 0x5A000000u);
        for (std::uint32_t i = 0; i < 12 && (512u << i) < extent; ++i) {
            EXPECT_EQ(view.get(0, 512u << i, unit), 0x5A000000u | (512u << i));
        }
    }
}

// The exact value is left open: a result under 1024 is too small to be a measured size, and that
// is what a caller can rely on.
TEST(FindCoreMemoryEndTest, AUnitWithoutMemoryHasNoSize) {
    korva_word_view view;
    view.unit_sizes[17] = 0;
    xq_testing::sim_utilities utilities;
    bool is_rom = false;
    EXPECT_LT(korva_sim::find_core_memory_end(utilities, view, 17, is_rom), 1024u);
}

TEST(CoreMemoryDiscoveryTest, TwoCodeUnitsAreLaidOutAndMirroredEveryWindow) {
    core_units c;
    c.view.unit_sizes[16] = 0x10000;
    c.view.unit_sizes[17] = 0x8000;
    c.view.put(0, 0x100, 0xC0DE0010u, 16);
    c.view.put(0, 0x100, 0xC0DE0011u, 17);
    c.discover();

    // 64 KiB at 0x80000000, 32 KiB after it; a span of 96 KiB wraps every 128 KiB.
    const auto first = c.registrar.named("core code 0x10 64KB");
    const auto second = c.registrar.named("core code 0x11 32KB");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].start, 0x80000000u);
    EXPECT_EQ(second[0].start, 0x80010000u);
    EXPECT_EQ(second[0].end, 0x80018000u);
    const auto copies = c.registrar.named("core code 0x11 32KB wrapped every 128KB");
    // The code half is 32 MiB from 0x80000000 and holds 256 windows of 128 KiB: the first
    // placement and 255 copies.
    ASSERT_EQ(copies.size(), 255u);
    EXPECT_EQ(copies.front().start, 0x80030000u);
    EXPECT_TRUE(copies.front().shown);
    EXPECT_FALSE(copies[1].shown);
    // Window 255 starts at 0x80000000 + 255 * 0x20000 = 0x81FE0000, and unit 0x11 lies 0x10000
    // into it.
    EXPECT_EQ(copies.back().start, 0x81FF0000u);
    // Room is reserved for the first placement and the copies together, 256 for each of the two
    // units.
    EXPECT_EQ(c.registrar.reserved, 2u * 256u);

    // Each unit also in its own memory type, and every copy reads the unit.
    ASSERT_EQ(c.port.regions.size(), 2u);
    EXPECT_EQ(c.port.regions[1].name, "core code 0x11 32KB direct access");
    EXPECT_EQ(c.port.regions[1].memory_type, 17);
    // The direct region is addressed by offsets inside the unit, so it ends at the unit's size and
    // not at a map address.
    EXPECT_EQ(c.port.regions[1].end, 0x8000u);
    EXPECT_EQ(read_map(c.utilities.memory(), 0x80000100u), 0xC0DE0010u);
    EXPECT_EQ(read_map(c.utilities.memory(), 0x80010100u), 0xC0DE0011u);
    // 0x80030100 is 0x10100 into the second window; less the 0x10000 of unit 0x10, that is offset
    // 0x100 of unit 0x11.
    EXPECT_EQ(read_map(c.utilities.memory(), 0x80030100u), 0xC0DE0011u);
    EXPECT_EQ(read_map(c.utilities.memory(), 0x81FF0100u), 0xC0DE0011u);

    // What the units leave is invalid memory: the gap of each window and the data half.
    const auto invalid = c.registrar.named("Invalid Core Memory");
    ASSERT_FALSE(invalid.empty());
    EXPECT_EQ(invalid.front().start, 0x80018000u);
    EXPECT_EQ(invalid.front().end, 0x80020000u);
    EXPECT_FALSE(invalid.front().has_accessor);
    // The gap of the last window runs straight into the data half, which has no unit here, and the
    // two come out as one range.
    EXPECT_EQ(invalid.back().start, 0x81FF8000u);
    EXPECT_EQ(invalid.back().end, 0x84000000u);

    EXPECT_TRUE(logged(c.utilities, "Algorithm result : 2 Core Code Memories."));
    EXPECT_TRUE(logged(c.utilities, "[0x80010000, 0x80018000) Size = 32KB"));
    EXPECT_TRUE(logged(c.utilities, "Algorithm result : 0 Core Data Memories."));
    // The probed words went back.
    EXPECT_EQ(c.view.get(0, 0x100, 17), 0xC0DE0011u);
}

// A unit whose test value was overwritten still counts as existing, so both cases register unit
// 0x19 and differ in the logged verdict.
TEST(CoreMemoryDiscoveryTest, PresenceVerdictsAndProbedWordsPutBack) {
    struct verdict_case {
        const char* name;
        // Unit 25 answers with unit 31's memory.
        bool aliased;
        std::size_t data_units;
        const char* verdict;
    };
    const verdict_case cases[] = {
        {"a unit of its own", false, 2, "Exists"},
        {"a unit reading the last unit's value", true, 2, "Exists but overwritten"},
    };
    for (const verdict_case& v : cases) {
        SCOPED_TRACE(v.name);
        core_units c;
        c.view.unit_sizes[24] = 0x4000;
        // In the aliased case the 16 KiB belong to unit 31 and unit 25 reaches them through the
        // alias. A value written to unit 25 is then replaced by the one written to unit 31, which
        // the second verdict reports.
        c.view.unit_sizes[v.aliased ? 31 : 25] = 0x4000;
        if (v.aliased) {
            c.view.unit_aliases[25] = 31;
        }
        c.view.put(0, 0, 0x11111111u, 24);
        c.discover();
        EXPECT_EQ(c.registrar.named("core data 0x18 16KB").size(), 1u);
        const auto second = c.registrar.named("core data 0x19 16KB");
        ASSERT_EQ(second.size(), 1u);
        // Data units start at 0x82000000, and unit 0x18 takes the first 0x4000.
        EXPECT_EQ(second[0].start, 0x82004000u);
        EXPECT_TRUE(logged(c.utilities, std::string("      ") + v.verdict));
        // Unit 0x1a has no memory in either case, so it reads 0 instead of its test value.
        EXPECT_TRUE(logged(c.utilities, "   Unit 0x1a = 0x00000000 test_value was 0x0b0b0004"));
        EXPECT_EQ(c.view.get(0, 0, 24), 0x11111111u);
    }
}

// The marker written to the tag RAM reads back as a unit's test value because the two share
// memory. Discovery then registers nothing, even though unit 0x10 has 64 KiB that could be
// measured.
TEST(CoreMemoryDiscoveryTest, ADataCacheTagOverwrittenByTheUnitsRegistersNoUnit) {
    core_units c;
    // The data-cache tag RAM answers with the first code unit's memory.
    c.view.unit_sizes[16] = 0x10000;
    c.view.unit_aliases[10] = 16;
    // A recognisable word at offset 0, where the tag probe and the unit probe meet, shows
    // afterwards whether both were undone.
    c.view.put(0, 0, 0x0BADC0DEu, 16);
    c.discover();
    EXPECT_TRUE(c.registrar.named("core code 0x10 64KB").empty());
    EXPECT_TRUE(c.port.regions.empty());
    EXPECT_TRUE(logged(c.utilities,
                       "DCache exists, but DCTag overwritten (wrote 0x030b1efe, read 0x0b0b0001)"));
    // The tag words went back, and with them the unit's word.
    EXPECT_EQ(c.view.get(0, 0, 16), 0x0BADC0DEu);
    // All of the core memory range is invalid.
    const auto invalid = c.registrar.named("Invalid Core Memory");
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].start, 0x80000000u);
    EXPECT_EQ(invalid[0].end, 0x84000000u);
}

// Units are taken in order and one that cannot be measured stops the list, so the 64 KiB of unit
// 0x11 stay unregistered as well.
TEST(CoreMemoryDiscoveryTest, AUnitTooSmallToMeasureEndsTheList) {
    core_units c;
    c.view.unit_sizes[16] = 512;
    c.view.unit_sizes[17] = 0x10000;
    c.discover();
    EXPECT_TRUE(logged(c.utilities, "Unable to identify core mem size for unit 0x10"));
    EXPECT_TRUE(logged(c.utilities, "Algorithm result : 0 Core Code Memories."));
    EXPECT_TRUE(c.port.regions.empty());
}

// The code and data bases are discovered separately: the failure at 0x10 is logged and 0x18 is
// still tried. Neither failure escapes discover, and the range is still registered as one invalid
// piece.
TEST(CoreMemoryDiscoveryTest, APortThatNeverAnswersIsLoggedAndLeavesTheRangeInvalid) {
    core_units c;
    c.port.silent = true;
    c.discover();
    EXPECT_TRUE(logged(c.utilities, "Core memory discovery of base unit 0x10 failed: MCM port "
                                    "still busy after 11 polls of its status register"));
    EXPECT_TRUE(logged(c.utilities, "Core memory discovery of base unit 0x18 failed: MCM port "
                                    "still busy after 11 polls of its status register"));
    EXPECT_TRUE(c.port.regions.empty());
    EXPECT_EQ(c.registrar.named("Invalid Core Memory").size(), 1u);
}

} // namespace
