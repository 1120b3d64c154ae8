// The pair printers of the table dumps: the shape, the integer columns in both modes of the
// debug output, the settings they leave on the stream, and the elements printed by their own
// printers.

#include "symbols/dwarf/dumps/pair_printers.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "objfile/support/debug_output.h"

namespace {

using namespace symbols;

// Puts the mode found back at its end.
struct HexModeFor {
    explicit HexModeFor(bool on) : saved(ObjFileDebug::SetDebugHexMode(on)) {}
    ~HexModeFor() { ObjFileDebug::RestoreDebugHexMode(saved); }
    bool saved;
};

TEST(PairPrinters, WriteIntegersInTheColumnsOfTheMode) {
    struct Case {
        bool hex;
        const char* numbers;
        const char* coordinate;
    } cases[] = {
        {false, "(     5,      7) 42", "(   3[  12],     -1)"},
        // In hexadecimal a following plain number is still hexadecimal.
        {true, "(00000005, 00000007) 2a", "(   3[  12], ffffffff)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const HexModeFor mode(c.hex);
        std::ostringstream numbers;
        numbers << std::pair<std::uint64_t, std::uint32_t>(5, 7) << ' ' << 42;
        EXPECT_EQ(numbers.str(), c.numbers);
        std::ostringstream coordinate;
        FileLine at;
        at.file = 3;
        at.line = 12;
        coordinate << std::pair<FileLine, std::int32_t>(at, -1);
        EXPECT_EQ(coordinate.str(), c.coordinate);
    }
    EXPECT_FALSE(ObjFileDebug::DebugHexMode());
}

TEST(PairPrinters, PrintTheEntriesOfAnAddressMapAndBools) {
    const HexModeFor mode(false);
    std::map<std::uint64_t, std::uint32_t> map{{0x1000, 3}, {0x2000, 4}};
    std::ostringstream out;
    for (const auto& entry : map)
        out << entry << '\n';
    EXPECT_EQ(out.str(), "(  4096,      3)\n(  8192,      4)\n");
    std::ostringstream flags;
    PrintTablePair(flags, true, std::string("text"));
    EXPECT_EQ(flags.str(), "(1, text)");
    // The width is the element's alone.
    std::ostringstream after;
    after << std::pair<std::uint64_t, std::uint32_t>(1, 2) << 'x' << 7;
    EXPECT_EQ(after.str(), "(     1,      2)x7");
}

} // namespace
