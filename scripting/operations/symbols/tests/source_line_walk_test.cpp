// The walk over the lines with code of a source file, over a model of the line tables.

#include "scripting/operations/symbols/source_line_walk.h"

#include "scripting/operations/tests/support/model_program_symbols.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using operations_test::model_program_symbols;

std::vector<std::uint64_t> LinesOf(const std::vector<LineCode>& code) {
    std::vector<std::uint64_t> lines;
    for (const LineCode& line : code) {
        lines.push_back(line.line);
    }
    return lines;
}

TEST(SourceLineWalkTest, LinesWithCodeBetweenFirstAndLast) {
    model_program_symbols tables;
    const handles::FileHandle file = tables.AddFile("/src", "a.c", 12);
    tables.AddCode(file, 3, {0x100});
    tables.AddCode(file, 4, {0x108});
    tables.AddCode(file, 10, {0x120, 0x220});
    struct walk_case {
        std::uint32_t first;
        std::uint32_t last;
        std::vector<std::uint64_t> lines;
    };
    const walk_case cases[] = {
        {0, 0xffffffffu, {3, 4, 10}},
        {5, 0xffffffffu, {10}},
        {0, 0, {3, 4, 10}},
        {4, 4, {4}},
        {5, 9, {}},
        {11, 0, {}},
        {1000, 0, {}},
        {10, 3, {}},
    };
    for (const walk_case& c : cases) {
        EXPECT_EQ(LinesOf(symbol_lines::LinesWithCode(tables, file, 12, c.first, c.last)), c.lines)
            << c.first << " " << c.last;
    }
    const std::vector<LineCode> all = symbol_lines::LinesWithCode(tables, file, 12, 0, 0);
    EXPECT_EQ(all[2].addresses, (std::vector<std::uint64_t>{0x120, 0x220}));
}

TEST(SourceLineWalkTest, TheHighestLineEndsTheWalk) {
    model_program_symbols tables;
    const std::int64_t count = 0xffffffff;
    const handles::FileHandle file = tables.AddFile("/src", "long.c", count);
    tables.AddCode(file, 3, {0x100});
    tables.AddCode(file, 0xffffffffu, {0x200});
    EXPECT_EQ(LinesOf(symbol_lines::LinesWithCode(tables, file, count, 0, 0xffffffffu)),
              (std::vector<std::uint64_t>{3, 0xffffffffu}));
    EXPECT_EQ(LinesOf(symbol_lines::LinesWithCode(tables, file, count, 0xffffffffu, 0)),
              (std::vector<std::uint64_t>{0xffffffffu}));
}

} // namespace
