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
// The assembler of earlier releases (release 6 has no accumulators, so their moves come from it).
const std::string mips32_as = "/usr/bin/mips-linux-gnu-as";

constexpr std::uint32_t r8 = 1u << 8;
constexpr std::uint32_t r9 = 1u << 9;

std::uint32_t assembled_word(const std::string& line, bool before_r6 = false) {
    const std::vector<std::uint32_t> words =
        before_r6 ? assemble(mips32_as, {"-mips32r2", "-mdsp"},
                             ".set noreorder\n.set noat\n" + line + "\n")
                  : assemble(mips64_as, {"-mips64r6"}, ".set noreorder\n.set noat\n" + line + "\n");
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
    // Assembled for a release before 6.
    bool before_r6 = false;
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
    {"mfhi $8", true, true, 0, r8, 0, 0, true},
    {"mflo $9", true, true, 0, r9, 0, 0, true},
    {"mfhi $9, $ac3", true, true, 0, r9, 0, 0, true},
    {"mflo $8, $ac1", true, true, 0, r8, 0, 0, true},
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
    {"mfhi $2", false, false, 0, 0, 0, 0, true},
    {"mflo $1, $ac2", false, false, 0, 0, 0, 0, true},
    {"mthi $8", false, false, 0, 0, 0, 0, true},
    {"mtlo $9, $ac1", false, false, 0, 0, 0, 0, true},
    {"mult $8, $9", false, false, 0, 0, 0, 0, true},
    {"b 0", false, false, 0, 0, 0, 0},
    {"jr.hb $8", false, false, 0, 0, 0, 0},
    {"deret", false, false, 0, 0, 0, 0},
};

TEST(QueuedWindowTest, DecodesWhatEachWidthMayQueue) {
    if (!tool_present(mips64_as) || !tool_present(mips32_as)) {
        GTEST_FAIL() << "the MIPS assemblers are not installed";
    }
    for (const decoding& d : decodings) {
        SCOPED_TRACE(d.line);
        const std::uint32_t word = assembled_word(d.line, d.before_r6);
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
        GTEST_FAIL() << "the MIPS64 assembler is not installed";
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

// Steps within ordinary memory: the fast monitor's 64 bytes at 0x80F00000, with $8 known to hold
// their address and $9 a user-segment address. MIPS32 encodings (release 2, as the 32-bit
// engine emits them), but for doublewords and the release 6 CACHE.

constexpr std::uint32_t tag_data = queued_window::cache_data_register;
constexpr std::uint64_t monitor = 0x80F00000u;

std::uint32_t assembled_mips32(const std::string& line) {
    const std::vector<std::uint32_t> words =
        assemble(mips32_as, {"-mips32r2"}, ".set noreorder\n.set noat\n" + line + "\n");
    EXPECT_FALSE(words.empty()) << line;
    return words.empty() ? 0xFFFFFFFFu : words.front();
}

// The window as each width's core computes its addresses.
queued_window::ram_window monitor_window(width w) {
    queued_window::ram_window ram;
    ram.first = w == width::word32 ? monitor : 0xFFFFFFFF00000000ull | monitor;
    ram.end = ram.first + 64;
    ram.known = r8 | r9;
    ram.values[0] = ram.first;
    ram.values[1] = 0x00400000u;
    return ram;
}

struct ram_decoding {
    const char* line;
    bool fits32;
    bool fits64;
    std::uint32_t reads;
    std::uint32_t writes;
    // Assembled for a 64-bit release 6 core (doublewords, the release 6 CACHE).
    bool from64 = false;
};

const ram_decoding ram_decodings[] = {
    // Loads into $8 and $9, stores of $0, $8 and $9, SYNCI and hit cache operations within the
    // memory, through the known base.
    {"lw $9, 60($8)", true, true, r8, r9},
    {"lw $8, 0($8)", true, true, r8, r8},
    {"ld $9, 8($8)", false, true, r8, r9, true},
    {"sw $9, 4($8)", true, true, r8 | r9, 0},
    {"sw $0, 0($8)", true, true, r8, 0},
    {"sd $8, 56($8)", false, true, r8, 0, true},
    {"synci 48($8)", true, true, r8, 0},
    {"cache 0x10, 0($8)", true, true, r8, 0},
    {"cache 0x1c, 48($8)", true, true, r8, 0},
    {"cache 0x10, 16($8)", true, true, r8, 0, true},
    // Index tag operations anywhere unmapped (they reach no memory) move TagLo.
    {"cache 0x04, 0x400($8)", true, true, r8, tag_data},
    {"cache 0x09, -0x7000($8)", true, true, r8 | tag_data, 0},
    // Constants into $8 and $9, and TagLo and DataLo cleared.
    {"lui $9, 0x8000", true, true, 0, r9},
    {"ori $8, $8, 0x44", true, true, r8, r8},
    {"addiu $9, $0, -4", true, true, 0, r9},
    {"mtc0 $0, $28, 0", true, true, 0, tag_data},
    {"mtc0 $0, $28, 2", true, true, 0, tag_data},
    // Outside the memory, unaligned, through a base not known to point into it, into or from
    // other registers, other cache operations, a mapped index address, other CP0 writes.
    {"lw $9, 64($8)", false, false, 0, 0},
    {"lw $9, -4($8)", false, false, 0, 0},
    {"lw $9, 2($8)", false, false, 0, 0},
    {"lw $9, 0($9)", false, false, 0, 0},
    {"lw $9, 0($10)", false, false, 0, 0},
    {"lw $2, 0($8)", false, false, 0, 0},
    {"lh $9, 0($8)", false, false, 0, 0},
    {"sw $2, 0($8)", false, false, 0, 0},
    {"sb $9, 0($8)", false, false, 0, 0},
    {"synci 64($8)", false, false, 0, 0},
    {"cache 0x10, 64($8)", false, false, 0, 0},
    {"cache 0x00, 0($8)", false, false, 0, 0},
    {"cache 0x14, 0($8)", false, false, 0, 0},
    {"cache 0x08, 0($9)", false, false, 0, 0},
    {"ori $2, $0, 1", false, false, 0, 0},
    {"addiu $9, $8, 4", false, false, 0, 0},
    {"lui $10, 1", false, false, 0, 0},
    {"mtc0 $9, $28, 0", false, false, 0, 0},
    {"mtc0 $0, $12, 0", false, false, 0, 0},
};

TEST(QueuedWindowTest, ReachesOnlyTheMemoryItIsGivenThroughAKnownBase) {
    if (!tool_present(mips32_as) || !tool_present(mips64_as)) {
        GTEST_FAIL() << "the MIPS assemblers are not installed";
    }
    for (const ram_decoding& d : ram_decodings) {
        SCOPED_TRACE(d.line);
        const std::uint32_t word = d.from64 ? assembled_word(d.line) : assembled_mips32(d.line);
        for (const width w : {width::word32, width::word64}) {
            SCOPED_TRACE(w == width::word32 ? "32-bit" : "64-bit");
            const queued_window::ram_window ram = monitor_window(w);
            const bool fits = w == width::word32 ? d.fits32 : d.fits64;
            queued_window::step s;
            ASSERT_EQ(queued_window::ram_step_of(word, w, ram, ram.known, s), fits);
            // Through a base the run wrote before, only constants and the clears of TagLo and
            // DataLo, which go through none, are taken.
            if (queued_window::ram_step_of(word, w, ram, 0, s)) {
                const std::string mnemonic =
                    std::string(d.line).substr(0, d.line[0] == 'm' ? 4 : 3);
                EXPECT_TRUE(mnemonic == "lui" || mnemonic == "ori" || mnemonic == "add" ||
                            mnemonic == "mtc0");
            }
            if (!fits) {
                continue;
            }
            // No step within the memory makes a processor access.
            ASSERT_TRUE(queued_window::ram_step_of(word, w, ram, ram.known, s));
            EXPECT_FALSE(s.stores);
            EXPECT_EQ(s.reads, d.reads);
            EXPECT_EQ(s.writes, d.writes);
        }
    }
}

TEST(QueuedWindowTest, AReadOfTagLoDependsOnTheTagOperationsBeforeIt) {
    if (!tool_present(mips32_as)) {
        GTEST_FAIL() << "the MIPS32 assembler is not installed";
    }
    // TagLo cleared, a tag loaded, read and stored, twice: a failed read goes back to the load
    // before it (a later one may have changed TagLo), and so does a failed first store, whose
    // $9 the second read overwrites; the last read and store can be made again.
    std::vector<queued_window::step> steps;
    const queued_window::ram_window ram = monitor_window(width::word32);
    for (const char* line :
         {"mtc0 $0, $28, 0", "cache 0x04, 0($8)", "mfc0 $9, $28, 0", "sw $9, 0($1)",
          "mtc0 $0, $28, 0", "cache 0x04, 0x400($8)", "mfc0 $9, $28, 0", "sw $9, 4($1)"}) {
        const std::uint32_t word = assembled_mips32(line);
        queued_window::step s;
        ASSERT_TRUE(queued_window::step_of(word, width::word32, s) ||
                    queued_window::ram_step_of(word, width::word32, ram, ram.known, s))
            << line;
        steps.push_back(s);
    }
    EXPECT_EQ(queued_window::rewind_points(steps, steps.size()),
              (std::vector<int>{0, 1, 1, 1, 4, 5, 6, 7}));
}

TEST(QueuedWindowTest, ARunUsesNoBaseItWroteItself) {
    if (!tool_present(mips32_as)) {
        GTEST_FAIL() << "the MIPS32 assembler is not installed";
    }
    // The run's length, and its length where the fetch of its first word was seen pending (that
    // word is the core's next, whatever a late access does to the ones after it).
    struct run_case {
        std::vector<const char*> code;
        std::size_t length;
        std::size_t length_first_taken;
    };
    const run_case runs[] = {
        {{"lw $9, 0($8)", "sw $9, 0($1)", "lw $9, 4($8)", "sw $9, 4($1)", "sync"}, 5, 5},
        // A constant loaded into the base within the run: what the core computes from it depends
        // on which instructions a late access made it take.
        {{"lw $9, 0($8)", "lui $8, 0x80f0", "lw $9, 4($8)", "sw $9, 0($1)"}, 2, 2},
        {{"lui $9, 0x1234", "ori $9, $9, 0x5678", "sw $9, 0($8)", "synci 0($8)"}, 4, 4},
        {{"mfc0 $8, $12, 0", "sw $9, 0($8)"}, 1, 1},
        // A block read's address constant as its first word: taken, it is the base of the loads.
        {{"lui $8, 0x80f0", "lw $9, 0($8)", "sw $9, 0($1)", "lw $9, 4($8)", "sw $9, 4($1)", "sync"},
         1,
         6},
        // Only the first word is sure to run: the second half of a constant may be skipped.
        {{"lui $8, 0x80f0", "ori $8, $8, 0x10", "lw $9, 0($8)", "sw $9, 0($1)"}, 2, 2},
        // A constant outside the memory given is no base for loads, taken or not.
        {{"lui $8, 0x1000", "lw $9, 0($8)", "sw $9, 0($1)"}, 1, 1},
    };
    const queued_window::ram_window ram = monitor_window(width::word32);
    for (const run_case& r : runs) {
        std::vector<std::uint32_t> words;
        for (const char* line : r.code) {
            words.push_back(assembled_mips32(line));
        }
        SCOPED_TRACE(r.code.front());
        for (bool first_taken : {false, true}) {
            const std::vector<queued_window::step> steps = queued_window::read_run(
                0, width::word32, 64,
                [&](std::uint32_t at, std::uint32_t& word) {
                    if (at / 4 >= words.size()) {
                        return false;
                    }
                    word = words[at / 4];
                    return true;
                },
                [](std::uint32_t) { return true; }, &ram, first_taken);
            EXPECT_EQ(steps.size(), first_taken ? r.length_first_taken : r.length) << first_taken;
        }
    }
}

TEST(QueuedWindowTest, KnowsTheConstantsOfTheCodeServedOnItsOwn) {
    if (!tool_present(mips32_as)) {
        GTEST_FAIL() << "the MIPS32 assembler is not installed";
    }
    struct tracking {
        std::vector<const char*> code;
        std::uint32_t known;
        std::uint32_t r8_value;
        std::uint32_t r9_value;
    };
    const tracking cases[] = {
        {{"lui $8, 0x80f0", "ori $8, $8, 0x10"}, r8, 0x80F00010u, 0},
        {{"addiu $9, $0, -8", "ori $8, $0, 0x44"}, r8 | r9, 0x44u, 0xFFFFFFF8u},
        {{"lui $8, 1", "ori $9, $8, 2"}, r8 | r9, 0x10000u, 0x10002u},
        // Stores, cache operations, SYNCI, CP0 writes and writes of other registers keep them.
        {{"lui $8, 1", "sw $2, 0($8)", "cache 0x10, 0($8)", "synci 0($8)", "mtc0 $2, $28, 0",
          "lw $10, 0($1)", "ori $11, $0, 3", "sync"},
         r8,
         0x10000u,
         0},
        // Whatever may write them forgets them.
        {{"lui $8, 1", "lui $9, 2", "lw $8, 0($9)"}, r9, 0, 0x20000u},
        {{"lui $8, 1", "mfc0 $8, $12, 0"}, 0, 0, 0},
        {{"lui $8, 1", "ori $9, $10, 2"}, r8, 0x10000u, 0},
        {{"lui $8, 1", "addu $8, $8, $10"}, 0, 0, 0},
        {{"lui $8, 1", "jalr $8"}, 0, 0, 0},
    };
    for (const tracking& t : cases) {
        SCOPED_TRACE(t.code.back());
        queued_window::ram_window ram;
        for (const char* line : t.code) {
            queued_window::track_constants(assembled_mips32(line), width::word32, ram);
        }
        ASSERT_EQ(ram.known, t.known);
        if ((t.known & r8) != 0) {
            EXPECT_EQ(ram.value(8), t.r8_value);
        }
        if ((t.known & r9) != 0) {
            EXPECT_EQ(ram.value(9), t.r9_value);
        }
    }
    // A 64-bit core sign-extends what LUI and ADDIU load.
    queued_window::ram_window ram;
    queued_window::track_constants(assembled_mips32("lui $8, 0x80f0"), width::word64, ram);
    EXPECT_EQ(ram.value(8), 0xFFFFFFFF80F00000ull);
}

TEST(QueuedWindowTest, IsGivenOnlyUnmappedMemory) {
    struct range_case {
        std::uint64_t first;
        std::uint64_t end;
        width w;
        bool given;
    };
    const range_case ranges[] = {
        {0x80F00000u, 0x80F00044u, width::word32, true},
        {0xA0000000u, 0xA0000040u, width::word32, true},
        {0xFFFFFFFF80000000ull, 0xFFFFFFFF80000044ull, width::word64, true},
        {0x9800000000010000ull, 0x9800000000010040ull, width::word64, true},
        // Mapped segments, the debug segment, across segments, empty.
        {0x00400000u, 0x00400040u, width::word32, false},
        {0xC0000000u, 0xC0000040u, width::word32, false},
        {0xFF200200u, 0xFF200240u, width::word32, false},
        {0x9FFFFFF0u, 0xA0000030u, width::word32, false},
        {0x80000000u, 0x80000000u, width::word32, false},
        {0x80000000u, 0x80000040u, width::word64, false},
        {0xFFFFFFFFFF200000ull, 0xFFFFFFFFFF200040ull, width::word64, false},
    };
    for (const range_case& r : ranges) {
        SCOPED_TRACE(r.first);
        EXPECT_EQ(queued_window::unmapped_range(r.first, r.end, r.w), r.given);
    }
}

} // namespace
