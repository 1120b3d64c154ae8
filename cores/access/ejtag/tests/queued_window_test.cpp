// Which instructions a queued run of debug code may hold and where a failed run is served again
// from. The encodings come from the MIPS64 release 6 assembler, so that the decoding is checked
// against the instruction formats rather than against itself.

#include "cores/access/ejtag/queued_window.h"

#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mips_code_test::assemble;
using mips_code_test::tool_present;
using queued_window::width;

const std::string mips64_as = "/usr/bin/mipsisa64r6-linux-gnuabi64-as";

constexpr std::uint32_t r8 = 1u << 8;
constexpr std::uint32_t r9 = 1u << 9;

std::uint32_t assembled_word(const std::string& line) {
    const std::vector<std::uint32_t> words =
        assemble(mips64_as, {"-mips64r6"}, ".set noreorder\n.set noat\n" + line + "\n");
    EXPECT_FALSE(words.empty()) << line;
    return words.empty() ? 0xFFFFFFFFu : words.front();
}

struct decoding {
    const char* line;
    bool fits32;
    bool fits64;
    std::uint32_t reads;
    std::uint32_t writes;
    // 0: no store.
    unsigned store_bytes;
    std::uint32_t store_at;
};

const decoding decodings[] = {
    {"nop", true, true, 0, 0, 0, 0},
    {"ehb", true, true, 0, 0, 0, 0},
    {"sync", true, true, 0, 0, 0, 0},
    {"sync 0x13", true, true, 0, 0, 0, 0},
    {"sw $8, -8($1)", true, true, r8, 0, 4, 0xFF27FFF8u},
    {"sw $2, 12($1)", true, true, 0, 0, 4, 0xFF28000Cu},
    {"sd $9, 16($1)", false, true, r9, 0, 8, 0xFF280010u},
    {"sd $31, -0x7ff8($1)", false, true, 0, 0, 8, 0xFF278008u},
    {"mfc0 $8, $12, 0", true, true, 0, r8, 0, 0},
    {"mfc0 $9, $16, 1", true, true, 0, r9, 0, 0},
    {"dmfc0 $8, $24, 0", false, true, 0, r8, 0, 0},
    {"ins $8, $9, 0, 25", true, true, r8 | r9, r8, 0, 0},
    {"dins $9, $8, 3, 5", false, true, r8 | r9, r9, 0, 0},
    {"dinsm $8, $8, 4, 40", false, true, r8, r8, 0, 0},
    {"dinsu $8, $9, 33, 2", false, true, r8 | r9, r8, 0, 0},
    // Stores through another base, CP0 reads into other registers, loads, CP0 writes and
    // branches may do harm wherever a late access puts them.
    {"sw $8, 0($8)", false, false, 0, 0, 0, 0},
    {"sd $8, 0($9)", false, false, 0, 0, 0, 0},
    {"mfc0 $2, $12, 0", false, false, 0, 0, 0, 0},
    {"dmfc0 $1, $31, 0", false, false, 0, 0, 0, 0},
    {"ins $2, $8, 0, 1", false, false, 0, 0, 0, 0},
    {"ld $8, 0($1)", false, false, 0, 0, 0, 0},
    {"lw $8, 0($1)", false, false, 0, 0, 0, 0},
    {"mtc0 $8, $24, 0", false, false, 0, 0, 0, 0},
    {"dmtc0 $8, $24, 0", false, false, 0, 0, 0, 0},
    {"b 0", false, false, 0, 0, 0, 0},
    {"jr.hb $8", false, false, 0, 0, 0, 0},
    {"deret", false, false, 0, 0, 0, 0},
};

TEST(QueuedWindowTest, DecodesWhatEachWidthMayQueue) {
    if (!tool_present(mips64_as)) {
        GTEST_SKIP() << "the MIPS64 assembler is not installed";
    }
    for (const decoding& d : decodings) {
        SCOPED_TRACE(d.line);
        const std::uint32_t word = assembled_word(d.line);
        for (const width w : {width::word32, width::word64}) {
            SCOPED_TRACE(w == width::word32 ? "32-bit" : "64-bit");
            const bool fits = w == width::word32 ? d.fits32 : d.fits64;
            queued_window::step s;
            ASSERT_EQ(queued_window::step_of(word, w, s), fits);
            if (!fits) {
                continue;
            }
            EXPECT_EQ(s.word, word);
            EXPECT_EQ(s.reads, d.reads);
            EXPECT_EQ(s.writes, d.writes);
            EXPECT_EQ(s.stores, d.store_bytes != 0);
            EXPECT_EQ(s.store_bytes, d.store_bytes);
            EXPECT_EQ(s.store_at, d.store_at);
        }
    }
}

TEST(QueuedWindowTest, RewindsToTheLastPointWhoseScratchValuesAreRebuilt) {
    if (!tool_present(mips64_as)) {
        GTEST_SKIP() << "the MIPS64 assembler is not installed";
    }
    struct plan {
        std::vector<const char*> code;
        std::vector<int> points;
    };
    const plan plans[] = {
        // Each value is read into $8 right before its store: a failure goes back to the read.
        {{"dmfc0 $8, $12, 0", "sd $8, 0($1)", "dmfc0 $8, $15, 0", "sd $8, 8($1)"}, {0, 0, 2, 3}},
        // Stores of registers the run never writes can be made again from where they failed.
        {{"sd $2, 0($1)", "sd $3, 8($1)", "sw $4, 16($1)"}, {0, 1, 2}},
        // $8 holds a value from before the run that the run overwrites: nothing rebuilds it, but
        // once the insert was seen done the store can be made again.
        {{"ins $8, $9, 0, 1", "sd $8, 0($1)"}, {-1, 1}},
        // $9's value from before the run is stored, then overwritten: a failed first store has
        // nothing left to store again; the later ones start again from the CP0 read.
        {{"sd $9, 0($1)", "dmfc0 $9, $12, 0", "sd $9, 8($1)"}, {-1, 1, 2}},
    };
    for (const plan& p : plans) {
        std::vector<queued_window::step> steps;
        std::string listing;
        for (const char* line : p.code) {
            queued_window::step s;
            ASSERT_TRUE(queued_window::step_of(assembled_word(line), width::word64, s)) << line;
            steps.push_back(s);
            listing += std::string(line) + "; ";
        }
        SCOPED_TRACE(listing);
        EXPECT_EQ(queued_window::rewind_points(steps, steps.size()), p.points);
    }
}

} // namespace
