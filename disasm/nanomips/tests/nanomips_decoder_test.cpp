/*
 * Checks the nanoMIPS decoding tables and the lookup that walks them. The table tests flatten the
 * tree of pools that starts at NanoMipsTopPool through all_pools and all_instructions, then
 * compare its shape, masks, values, conditions and attributes with expected figures and with
 * catalogue_rows, whose row for an id sits at id - 1. The lookup tests run NanoMipsPoolLookup over
 * a small hand-written table whose formatters and conditions answer, refuse or throw, and
 * NanoMipsDisassemble over the real tables. Replaced global allocation functions feed a per-thread
 * counter, which a test formatter samples at the moment it is called.
 */
#include "disasm/nanomips/nanomips_decoder.h"

#include "disasm/nanomips/nanomips_formatters.h"
#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Counts the allocations of the calling thread, to show that a lookup allocates nothing before
// its formatter runs.
namespace {
// Thread-local so that allocations made by other threads cannot disturb a before-and-after
// comparison made on this one.
thread_local long allocations = 0;
}

// Replaces the global form for the whole test binary; the default array form forwards here, so
// arrays are counted too. A zero size asks malloc for one byte, because malloc(0) may return null,
// which would be taken for exhaustion and thrown as bad_alloc. The count rises before the attempt,
// so a failed request counts as well.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Memory here comes from malloc, so it has to go back through free. The sized form below must do
// the same, since the compiler may pick either one for a delete expression.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The library's temporary buffers (stable_sort) come from the nothrow form: it must pair with
// the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counted like the throwing form, but failure is reported by returning null, as callers of the
    // nothrow form expect.
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
// Runs when a constructor throws inside a nothrow new expression; ordinary deletes go to the forms
// above.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using namespace disasm;
using nanomips_test::catalogue_rows;

// A view of one pool together with the place it was reached from. It owns nothing: both pointers
// lead into the static tables, so copies are cheap and stay valid.
struct pool_ref {
    const NanoMipsPoolEntry* entries;
    int count;
    // The entry that leads to this pool. Its address also identifies the pool when the regular
    // pools are told apart from the irregular ones.
    const NanoMipsPoolEntry* parent; // null for the top pool
    int depth;                       // 0 for the top pool
};

// Walks the tree breadth first, with the result vector doubling as the work queue: pools found
// while one is scanned are appended and visited later. The top pool is therefore first and
// shallower pools precede deeper ones. The walk ends because the tables form a tree; a pool that
// led back to itself would make it run on, and a pool reached through two entries would be listed
// twice.
std::vector<pool_ref> all_pools() {
    std::vector<pool_ref> pools{{NanoMipsTopPool, NanoMipsTopPoolCount, nullptr, 0}};
    // Indexing is needed because the body appends to the vector, which can reallocate and would
    // invalidate iterators.
    for (std::size_t k = 0; k < pools.size(); ++k) {
        // Taken by value for the same reason: a reference into the vector could dangle after the
        // first push_back below, while the inner loop still reads it.
        const pool_ref p = pools[k];
        for (int i = 0; i < p.count; ++i) {
            if (p.entries[i].kind == Pool) {
                pools.push_back({p.entries[i].sub_pool, p.entries[i].sub_pool_count, &p.entries[i],
                                 p.depth + 1});
            }
        }
    }
    return pools;
}

// Pairs each entry that stands for an instruction with the depth of the pool that holds it.
// Whatever is neither Pool nor Reserved counts as an instruction, so traps, calls, returns,
// exception returns and branches are included. The pointers refer to the static tables and outlive
// the vector.
std::vector<std::pair<const NanoMipsPoolEntry*, int>> all_instructions() {
    std::vector<std::pair<const NanoMipsPoolEntry*, int>> out;
    for (const auto& p : all_pools()) {
        for (int i = 0; i < p.count; ++i) {
            if (p.entries[i].kind != Pool && p.entries[i].kind != Reserved) {
                out.emplace_back(&p.entries[i], p.depth);
            }
        }
    }
    return out;
}

// Gathers totals in a single pass and compares them at the end, while rules that hold for each
// entry are checked on the way. The totals tie together: the six instruction kinds add up to 644,
// and with 853 reserved entries and 178 pool entries that makes 1675.
TEST(NanoMipsPools, hold_the_pools_and_entries_of_the_encoding_map) {
    const auto pools = all_pools();
    std::map<int, int> kinds;
    std::map<int, int> sizes;
    std::map<int, int> pool_sizes; // entries of a pool -> pools of that many entries
    int entries = 0;
    // Starts above any real depth, so the first instruction found replaces it.
    int shallowest = 99;
    int deepest = 0;
    for (const auto& p : pools) {
        ++pool_sizes[p.count];
        entries += p.count;
        for (int i = 0; i < p.count; ++i) {
            const auto& e = p.entries[i];
            ++kinds[e.kind];
            if (e.kind != Pool && e.kind != Reserved) {
                ++sizes[e.size_bits];
                shallowest = std::min(shallowest, p.depth);
                deepest = std::max(deepest, p.depth);
            }
            // An entry matches when the masked instruction word equals its value. A value bit
            // outside the mask could never be equal, which would leave the entry unreachable.
            EXPECT_EQ(0u, e.value & ~e.mask) << std::hex << e.mask << " " << e.value;
            // Attribute masks are handed to the lookup as 32-bit numbers in these tests, so an
            // attribute above bit 31 could never be selected.
            EXPECT_EQ(0u, e.attributes >> 32);
            EXPECT_EQ(e.kind == Pool, e.sub_pool != nullptr);
            // For a pool this compares the count with itself; the constraint falls on the other
            // entries, whose count must be 0.
            EXPECT_EQ(e.kind == Pool ? e.sub_pool_count : 0, e.sub_pool_count);
            const bool instruction = e.kind != Pool && e.kind != Reserved;
            // Pools and reserved entries carry neither a formatter nor an id, so a zero id can
            // stand for "not an instruction" throughout the tests.
            EXPECT_EQ(instruction, e.formatter != nullptr);
            EXPECT_EQ(instruction, e.id != 0);
        }
    }
    // One more than the 178 entries of kind Pool, since no entry leads to the top pool.
    EXPECT_EQ(179u, pools.size());
    EXPECT_EQ(1675, entries);
    EXPECT_EQ((std::map<int, int>{{Trap, 7},
                                  {Instruction, 597},
                                  {ExceptionReturn, 4},
                                  {Call, 7},
                                  {Return, 2},
                                  {Branch, 27},
                                  {Reserved, 853},
                                  {Pool, 178}}),
              kinds);
    // Instructions by size in bits; 48, 586 and 10 add up to the same 644 as the kinds.
    EXPECT_EQ((std::map<int, int>{{16, 48}, {32, 586}, {48, 10}}), sizes);
    EXPECT_EQ(
        (std::map<int, int>{
            {2, 96}, {4, 32}, {5, 1}, {8, 23}, {16, 9}, {32, 10}, {62, 1}, {64, 4}, {128, 3}}),
        pool_sizes);
    // Instructions lie one to seven levels below the top pool: a path passes at most eight pools.
    EXPECT_EQ(1, shallowest);
    EXPECT_EQ(7, deepest);
}

// Ids must lie in 1..644 and be distinct, so finding 644 of them proves that each id is used
// exactly once. The range checks are assertions that stop the test, because the id is used to
// index catalogue_rows on the following lines.
TEST(NanoMipsPools, hold_every_instruction_once_as_catalogued) {
    std::set<int> seen;
    for (const auto& [e, depth] : all_instructions()) {
        ASSERT_GE(e->id, 1);
        ASSERT_LE(e->id, 644);
        EXPECT_TRUE(seen.insert(e->id).second) << "id " << e->id << " twice";
        const auto& row = catalogue_rows[e->id - 1];
        // Guards the layout that the other tests rely on: rows sorted by id without gaps, so that
        // id - 1 finds the row.
        ASSERT_EQ(row.id, e->id);
        EXPECT_EQ(row.formatter, e->formatter) << row.name;
        EXPECT_EQ(row.size, e->size_bits) << row.name;
        EXPECT_EQ(row.kind, e->kind) << row.name;
        EXPECT_EQ(row.attributes, e->attributes) << row.name;
        // Depth 0 would mean an instruction placed directly in the top pool, which holds pools
        // alone.
        EXPECT_GE(depth, 1) << row.name;
    }
    EXPECT_EQ(644u, seen.size());

    // How many instructions carry each attribute bit, and how many carry none.
    const std::map<std::uint64_t, int> expected{{0, 148},
                                                {LlScPair, 4},
                                                {Eva, 15},
                                                {Cache, 1},
                                                {Mips64, 73},
                                                {FprWordTransfer, 12},
                                                {NotInSubset, 39},
                                                {TlbInvalidate, 4},
                                                {Eretnc, 1},
                                                {Ginvi, 1},
                                                {FpuDouble, 57},
                                                {FpuLong, 12},
                                                {Dsp, 154},
                                                {VirtualProcessor, 2},
                                                {Tlb, 12},
                                                {FpuSingle, 57},
                                                {FpuWord, 12},
                                                {Cp0High, 4},
                                                {Ginvt, 2},
                                                {Virtualization, 15},
                                                {Cp2, 15},
                                                {Crc, 8},
                                                {FprDoublewordTransfer, 12},
                                                {Mt, 8},
                                                {Ejtag, 3},
                                                {Privileged, 59},
                                                {Fpu, 144},
                                                {Mcu, 3},
                                                {Udi, 2}};
    // An instruction with several attributes is counted once under each of its bits, so these
    // counts add up to more than 644. Key 0 gathers those without attributes.
    std::map<std::uint64_t, int> counted;
    for (const auto& [e, depth] : all_instructions()) {
        if (e->attributes == 0) {
            ++counted[0];
        }
        // Walks single bits up to Udi, which has to be the highest attribute. The expected map
        // gives a non-zero count for each named attribute, so one lying above Udi would show as
        // missing, and a bit in use without a name would show as an extra key.
        for (std::uint64_t bit = 1; bit <= Udi; bit <<= 1) {
            if (e->attributes & bit) {
                ++counted[bit];
            }
        }
    }
    EXPECT_EQ(expected, counted);
}

// Compares names where the previous test compares counts. Attributes not listed here, such as
// Mips64, Dsp and the floating-point ones, are held by their counts alone.
TEST(NanoMipsPools, the_named_attributes_sit_on_their_instructions) {
    // The attributes whose instructions the encoding map names, with those instructions.
    const std::map<std::uint64_t, std::set<std::string>> named{
        {LlScPair, {"LLWP", "SCWP", "LLWPE", "SCWPE"}},
        {Eva,
         {"LBE", "LBUE", "LHE", "LHUE", "LWE", "SBE", "SHE", "SWE", "LLE", "SCE", "LLWPE", "SCWPE",
          "CACHEE", "PREFE", "SYNCIE"}},
        {Cache, {"CACHE"}},
        {FprWordTransfer,
         {"MFC1", "MTC1", "LWC1[GP]", "LWC1[U12]", "LWC1[S9]", "SWC1[GP]", "SWC1[U12]", "SWC1[S9]",
          "LWC1X", "SWC1X", "LWC1XS", "SWC1XS"}},
        {NotInSubset,
         {"ADD",       "SUB",         "SEB",      "CLO",      "CLZ",      "EXT",       "INS",
          "ROTX",      "RDHWR",       "TEQ",      "TNE",      "BBEQZC",   "BBNEZC",    "MOVE.BALC",
          "MOVEP",     "MOVEP[REV]",  "LWM",      "SWM",      "UALWM",    "UASWM",     "UALH",
          "UASH",      "SBX",         "SHX",      "SWX",      "SHXS",     "SWXS",      "LI[48]",
          "ADDIU[48]", "ADDIU[GP48]", "LAPC[48]", "LWPC[48]", "SWPC[48]", "ADDU[4X4]", "MUL[4X4]",
          "LW[4X4]",   "SW[4X4]",     "BEQC[16]", "BNEC[16]"}},
        {TlbInvalidate, {"TLBINV", "TLBINVF", "TLBGINV", "TLBGINVF"}},
        {Eretnc, {"ERETNC"}},
        {Ginvi, {"GINVI"}},
        {VirtualProcessor, {"DVP", "EVP"}},
        {Tlb,
         {"TLBP", "TLBR", "TLBWI", "TLBWR", "TLBINV", "TLBINVF", "TLBGP", "TLBGR", "TLBGWI",
          "TLBGWR", "TLBGINV", "TLBGINVF"}},
        {Cp0High, {"MFHC0", "MTHC0", "MFHGC0", "MTHGC0"}},
        {Ginvt, {"GINVT", "GINVGT"}},
        {Virtualization,
         {"TLBGP", "TLBGR", "TLBGWI", "TLBGWR", "TLBGINV", "TLBGINVF", "MFGC0", "MTGC0", "MFHGC0",
          "MTHGC0", "DMFGC0", "DMTGC0", "GINVGT", "HYPCALL[16]", "HYPCALL"}},
        {Cp2,
         {"COP2_1", "BC2EQZC", "BC2NEZC", "MFC2", "MTC2", "MFHC2", "MTHC2", "DMFC2", "DMTC2",
          "CFC2", "CTC2", "LWC2", "SWC2", "LDC2", "SDC2"}},
        {Crc, {"CRC32B", "CRC32H", "CRC32W", "CRC32D", "CRC32CB", "CRC32CH", "CRC32CW", "CRC32CD"}},
        {FprDoublewordTransfer,
         {"MFHC1", "MTHC1", "LDC1[GP]", "LDC1[U12]", "LDC1[S9]", "SDC1[GP]", "SDC1[U12]",
          "SDC1[S9]", "LDC1X", "SDC1X", "LDC1XS", "SDC1XS"}},
        {Mt, {"DMT", "EMT", "DVPE", "EVPE", "FORK", "YIELD", "MFTR", "MTTR"}},
        {Ejtag, {"DERET", "SDBBP[16]", "SDBBP[32]"}},
        {Mcu, {"IRET", "ASET", "ACLR"}},
        {Udi, {"UDI", "SPECIAL2"}},
    };
    // Sets of names, so table order does not matter. An instruction appears under each attribute
    // it carries: LLWPE, for example, under both LlScPair and Eva. An attribute with no
    // instruction leaves no key here and so fails the comparison.
    std::map<std::uint64_t, std::set<std::string>> found;
    for (const auto& [e, depth] : all_instructions()) {
        for (const auto& [bit, names] : named) {
            if (e->attributes & bit) {
                found[bit].insert(catalogue_rows[e->id - 1].name);
            }
        }
    }
    EXPECT_EQ(named, found);
}

// Finds the entry that leads to a pool, not the pool's first entry, and returns null when none
// fits. Mask and value need not be unique: the 16-bit major entry 26 and the guarded pool below it
// both have 0xfc00 and 0xd800. The shallower one would be returned, so such pools are reached by
// index instead.
const NanoMipsPoolEntry* pool_under(std::uint64_t mask, std::uint64_t value) {
    for (const auto& p : all_pools()) {
        if (p.parent != nullptr && p.parent->mask == mask && p.parent->value == value) {
            return p.parent;
        }
    }
    return nullptr;
}

// Follows the first two levels. The top pool separates 16-bit words from longer ones by one opcode
// bit, bit 28 of a 32-bit word or bit 12 of a halfword; each half then selects among 32 major
// opcodes by the remaining five bits.
TEST(NanoMipsPools, the_top_and_major_pools_select_by_their_opcode_bits) {
    ASSERT_EQ(Pool, NanoMipsTopPool[0].kind);
    EXPECT_EQ(32, NanoMipsTopPool[0].size_bits);
    EXPECT_EQ(0x10000000u, NanoMipsTopPool[0].mask);
    EXPECT_EQ(0u, NanoMipsTopPool[0].value);
    EXPECT_EQ(32, NanoMipsTopPool[0].sub_pool_count);
    ASSERT_EQ(Pool, NanoMipsTopPool[1].kind);
    EXPECT_EQ(16, NanoMipsTopPool[1].size_bits);
    EXPECT_EQ(0x1000u, NanoMipsTopPool[1].mask);
    EXPECT_EQ(0x1000u, NanoMipsTopPool[1].value);
    EXPECT_EQ(32, NanoMipsTopPool[1].sub_pool_count);
    for (std::uint32_t i = 0; i < 32; ++i) {
        // Spreads the five-bit index over the six-bit opcode, leaving bit 2 clear because the top
        // pool has already tested it. Index 12 gives 3 << 3 = 24, and 24 << 26 is 0x60000000. For
        // 16-bit words bit 2 is set: index 26 gives 50 | 4 = 54, and 54 << 10 is 0xd800.
        const std::uint64_t major = ((i >> 2) << 3) | (i & 3);
        const auto& e32 = NanoMipsTopPool[0].sub_pool[i];
        // The one major opcode whose instructions have 48 bits. The same opcode 24 then sits at
        // bit 42, and 24 << 42 is 0x600000000000.
        if (i == 12) {
            EXPECT_EQ(48, e32.size_bits);
            EXPECT_EQ(0xfc0000000000u, e32.mask);
            EXPECT_EQ(0x600000000000u, e32.value);
        } else {
            EXPECT_EQ(32, e32.size_bits) << i;
            EXPECT_EQ(0xfc000000u, e32.mask) << i;
            EXPECT_EQ(major << 26, e32.value) << i;
        }
        const auto& e16 = NanoMipsTopPool[1].sub_pool[i];
        EXPECT_EQ(16, e16.size_bits) << i;
        EXPECT_EQ(0xfc00u, e16.mask) << i;
        EXPECT_EQ((major | 4) << 10, e16.value) << i;
    }
    // What each major opcode holds: an instruction, a reserved entry or a pool; for a pool its
    // size, its selecting bits (0 for a special pool), the instructions below it (-1 where the
    // map does not count them) and, where the map lists them, their ids in table order; and how
    // many pools lie below it (-1 where the map does not say).
    struct slot {
        int index;
        int id; // 0: reserved; -1: a pool
        // The bits that the pool's entries test beyond those already tested by the entry leading
        // to it. Each bit doubles the pool, so 0x1c0000, with three bits, goes with 8 entries.
        std::uint64_t select = 0;
        int count = 0;
        int instructions = -1;
        int pools_below = -1;
        std::vector<int> ids = {};
    };
    const std::vector<slot> major32{
        {0, -1, 0, 2, 6, 2, {319, 338, 488, 362, 303, 260}},
        {1, 591},
        {2, 282},
        {3, 0},
        {4, -1, 0x7, 8, 279, 59, {}},
        {5, 0},
        {6, -1, 0x2000000, 2, 2, 0, {164, 531}},
        {7, 0},
        {8, -1, 0x3, 4, 5, -1, {}},
        {9, -1, 0x1c0000, 8, 12, -1, {}},
        {10, -1, 0xf000, 16, 4, -1, {530, 151, 301, 529}},
        {11, 0},
        {12, -1, 0x1f00000000, 32, 10, 0, {}}, // its slots below
        {13, 0},
        {14, 0},
        {15, 0},
        {16, -1, 0xf000, 16, 40, -1, {}},
        {17, -1, 0xf000, 16, -1, -1, {}},
        {18, -1, 0xc000, 4, 8, -1, {}},
        {19, 0},
        {20, -1, 0x7, 8, 120, -1, {}},
        {21, -1, 0x700, 8, -1, -1, {}},
        {22, -1, 0xc000, 4, 3, 0, {203, 324, 254}},
        {23, 0},
        {24, -1, 0x7, 8, 21, -1, {}},
        {25, 0},
        {26, -1, 0x1c0000, 8, 8, 0, {119, 323, 613, 427, 68, 23, 70, 593}},
        {27, 0},
        {28, -1, 0x2, 2, 2, 0, {8, 592}},
        {29, 0},
        {30, 0},
        {31, 0},
    };
    const std::vector<slot> major16{
        {0, -1, 0, 2, 5, 2, {103, 218, 631, 63, 209}},
        {1, 419},
        {2, 533},
        {3, -1, 0x100, 2, 2, 0, {333, 136}},
        {4, -1, 0x8, 2, 2, 0, {44, 321}},
        {5, 264},
        {6, 456},
        {7, -1, 0x108, 4, 2, 0, {348, 167}},
        {8, -1, 0x1, 2, 5, 2, {552, 548, 524, 372, 53}},
        {9, 155},
        {10, 0},
        {11, -1, 0xc, 4, 3, 0, {47, 607, 49}},
        {12, -1, 0x40, 2, 1, 0, {346}},
        {13, 79},
        {14, 0},
        {15, -1, 0x9, 4, 3, 0, {443, 270, 81}},
        {16, -1, 0x8, 2, 3, 1, {551, 500, 80}},
        {17, 71},
        {18, 197},
        {19, 0},
        {20, -1, 0x1, 2, 2, 0, {481, 388}},
        {21, 37},
        {22, 316},
        {23, 169},
        {24, 332},
        {25, 100},
        {26, -1, 0, 2, 4, 2, {244, 455, 19, 545}},
        {27, 0},
        {28, 464},
        {29, 335},
        {30, 0},
        {31, 330},
    };
    // Runs both halves through the same checks, each top entry paired with the table that
    // describes its 32 sub-entries.
    for (const auto& [major, table] : {std::make_pair(&NanoMipsTopPool[0], &major32),
                                       std::make_pair(&NanoMipsTopPool[1], &major16)}) {
        for (const slot& s : *table) {
            const NanoMipsPoolEntry& e = major->sub_pool[s.index];
            SCOPED_TRACE(testing::Message()
                         << major->size_bits << "-bit major pool entry " << s.index);
            if (s.id > 0) {
                EXPECT_NE(Pool, e.kind);
                EXPECT_EQ(s.id, e.id);
                continue;
            }
            if (s.id == 0) {
                EXPECT_EQ(Reserved, e.kind);
                continue;
            }
            ASSERT_EQ(Pool, e.kind);
            ASSERT_EQ(s.count, e.sub_pool_count);
            // The first entry's mask is enough, because the entries of a regular pool share one
            // mask. A mask of 0xfc000007 under 0xfc000000 leaves 0x7.
            const std::uint64_t select = e.sub_pool[0].mask & ~e.mask;
            if (s.select != 0) {
                EXPECT_EQ(s.select, select);
            } else {
                EXPECT_NE(e.sub_pool[0].mask, e.sub_pool[1].mask); // special: the narrower first
            }
            std::vector<int> ids;
            int pools_below = 0;
            // A lambda cannot name itself, so the recursion goes through the std::function,
            // captured by reference. Pools are entered where they stand, so ids come out depth
            // first in table order, which is the order the expected lists use.
            const std::function<void(const NanoMipsPoolEntry&)> collect =
                [&](const NanoMipsPoolEntry& pool) {
                    for (int i = 0; i < pool.sub_pool_count; ++i) {
                        const NanoMipsPoolEntry& c = pool.sub_pool[i];
                        if (c.kind == Pool) {
                            ++pools_below;
                            collect(c);
                        } else if (c.kind != Reserved) {
                            ids.push_back(c.id);
                        }
                    }
                };
            collect(e);
            // Negative expectations and empty id lists mean that nothing is known to compare, so
            // these checks are skipped for them.
            if (s.instructions >= 0) {
                EXPECT_EQ(s.instructions, static_cast<int>(ids.size()));
            }
            if (s.pools_below >= 0) {
                EXPECT_EQ(s.pools_below, pools_below);
            }
            if (!s.ids.empty()) {
                EXPECT_EQ(s.ids, ids);
            }
        }
    }
    // The 48-bit pool by bits 36..32 of the value.
    const std::map<int, int> by_slot{{0, 336},  {1, 94},   {2, 430},  {3, 279},  {11, 487},
                                     {15, 176}, {17, 237}, {20, 157}, {27, 596}, {31, 354}};
    const NanoMipsPoolEntry* pool48 = NanoMipsTopPool[0].sub_pool[12].sub_pool;
    for (int i = 0; i < 32; ++i) {
        const auto it = by_slot.find(i);
        EXPECT_EQ(it == by_slot.end() ? Reserved : catalogue_rows[it->second - 1].kind,
                  pool48[i].kind)
            << i;
        EXPECT_EQ(it == by_slot.end() ? 0 : it->second, pool48[i].id) << i;
        EXPECT_EQ(48, pool48[i].size_bits) << i;
    }
    // The one pool entry with attributes: the floating-point pool.
    EXPECT_EQ(Fpu, NanoMipsTopPool[0].sub_pool[20].attributes);
    int attributed_pools = 0;
    for (const auto& p : all_pools()) {
        // Adds the truth value as 0 or 1. The top pool has no parent entry and is passed over.
        attributed_pools += p.parent != nullptr && p.parent->attributes != 0;
    }
    EXPECT_EQ(1, attributed_pools);
}

// One entry of a special pool: mask, value, size, and either the instruction id or, for a
// sub-pool, 0; the condition.
struct special_entry {
    std::uint64_t mask;
    std::uint64_t value;
    int size;
    int id; // 0: a sub-pool
    NanoMipsCondition condition;
};
// Keyed by the mask and value of the parent entry, which pool_under turns back into the table
// entry.
struct special_pool {
    std::uint64_t parent_mask;
    std::uint64_t parent_value;
    std::vector<special_entry> entries;
};

// The special pools given entry by entry, by the mask and value of the entry that leads to them;
// the coprocessor 0 pool and the two 16-bit compare-and-branch pools are checked on their own.
const std::vector<special_pool>& special_pools() {
    // Masks here overlap, so order decides. In the first pool, words with bits 25..21 zero go to
    // the sub-pool and the rest fall through to id 260: 0x00200000 masked with 0xffe00000 is not
    // 0, but masked with 0xfc000000 it is. With the order reversed, the wider mask would be tried
    // first, and its condition alone would have to turn away what belongs to the narrower entry.
    static const std::vector<special_pool> pools{
        {0xfc000000,
         0x00000000,
         {{0xffe00000, 0, 32, 0, nullptr}, {0xfc000000, 0, 32, 260, NanoMipsAddiu32Condition}}},
        {0xfc0003ff,
         0x20000390,
         {{0xfc00fbff, 0x20000390, 32, 0, nullptr},
          {0xfc0003ff, 0x20000390, 32, 424, NanoMipsSltuCondition}}},
        {0xfc003fff,
         0x20000ab0,
         {{0xfc1f3fff, 0x20010ab0, 32, 34, nullptr}, {0xfc1f3fff, 0x20000ab0, 32, 275, nullptr}}},
        {0xfc003fff,
         0x20000eb0,
         {{0xfc1f3fff, 0x20010eb0, 32, 432, nullptr}, {0xfc1f3fff, 0x20000eb0, 32, 415, nullptr}}},
        {0xfc00f000,
         0x48008000,
         {{0xffe0f000, 0x48008000, 32, 301, nullptr},
          {0xfc00f000, 0x48008000, 32, 529, NanoMipsBalrscCondition}}},
        {0xfc00f1e0,
         0x8000c000,
         {{0xffe0f1ff, 0x8000c000, 32, 106, nullptr},
          {0xffe0f1ff, 0x8000c003, 32, 55, nullptr},
          {0xffe0f1ff, 0x8000c005, 32, 562, nullptr},
          {0xffe0f1ff, 0x8000c006, 32, 605, nullptr},
          {0xfc00f1e0, 0x8000c000, 32, 400, nullptr}}},
        {0xfc00f000,
         0x84003000,
         {{0xffe0f000, 0x87e03000, 32, 512, nullptr},
          {0xfc00f000, 0x84003000, 32, 143, NanoMipsPrefU12Condition}}},
        {0xfc007f00,
         0xa4001800,
         {{0xffe07f00, 0xa7e01800, 32, 510, nullptr},
          {0xfc007f00, 0xa4001800, 32, 3, NanoMipsPrefS9Condition}}},
        {0xfc007f00,
         0xa4001a00,
         {{0xffe07f00, 0xa7e01a00, 32, 568, nullptr},
          {0xfc007f00, 0xa4001a00, 32, 265, NanoMipsPrefeCondition}}},
        {0xfc00,
         0x1000,
         {{0xffe0, 0x1000, 16, 0, nullptr}, {0xfc00, 0x1000, 16, 209, NanoMipsMove16Condition}}},
        {0xfc08,
         0x9008,
         {{0xffe8, 0x9008, 16, 500, nullptr}, {0xfc08, 0x9008, 16, 80, NanoMipsAddiuRs5Condition}}},
    };
    return pools;
}

TEST(NanoMipsPools, the_special_pools_hold_their_entries_in_order) {
    for (const auto& c : special_pools()) {
        const NanoMipsPoolEntry* parent = pool_under(c.parent_mask, c.parent_value);
        ASSERT_NE(nullptr, parent) << std::hex << c.parent_mask << "/" << c.parent_value;
        // Stops on a wrong size, so that the loop does not read past the end of the actual pool.
        ASSERT_EQ(static_cast<int>(c.entries.size()), parent->sub_pool_count)
            << std::hex << c.parent_value;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const auto& want = c.entries[i];
            const auto& got = parent->sub_pool[i];
            SCOPED_TRACE(testing::Message() << std::hex << c.parent_value << " entry " << i);
            EXPECT_EQ(want.mask, got.mask);
            EXPECT_EQ(want.value, got.value);
            EXPECT_EQ(want.size, got.size_bits);
            // A sub-pool is expected with id 0, which has no catalogue row, so its kind is chosen
            // without touching the catalogue.
            EXPECT_EQ(want.id == 0 ? Pool : catalogue_rows[want.id - 1].kind, got.kind);
            EXPECT_EQ(want.id, got.id);
            EXPECT_EQ(want.condition, got.condition);
        }
    }

    // The 16-bit compare-and-branch pools: a pool for register jumps, then a guarded pool
    // with BEQC[16] and BNEC[16] under the same mask.
    const NanoMipsPoolEntry& major110110 = NanoMipsTopPool[1].sub_pool[26];
    ASSERT_EQ(2, major110110.sub_pool_count);
    const NanoMipsPoolEntry* jumps = major110110.sub_pool;
    EXPECT_EQ(0xfc0fu, jumps[0].mask);
    EXPECT_EQ(0xd800u, jumps[0].value);
    ASSERT_EQ(Pool, jumps[0].kind);
    EXPECT_EQ(nullptr, jumps[0].condition);
    EXPECT_EQ(244, jumps[0].sub_pool[0].id);
    EXPECT_EQ(455, jumps[0].sub_pool[1].id);
    EXPECT_EQ(0xfc00u, jumps[1].mask);
    EXPECT_EQ(0xd800u, jumps[1].value);
    ASSERT_EQ(Pool, jumps[1].kind);
    EXPECT_EQ(NanoMipsCompareBranch16PoolCondition, jumps[1].condition);
    ASSERT_EQ(2, jumps[1].sub_pool_count);
    const NanoMipsPoolEntry* compares = jumps[1].sub_pool;
    EXPECT_EQ(19, compares[0].id);
    EXPECT_EQ(NanoMipsBeqc16Condition, compares[0].condition);
    EXPECT_EQ(545, compares[1].id);
    EXPECT_EQ(NanoMipsBnec16Condition, compares[1].condition);
    // Both compares have the same mask and value as well, so nothing but their conditions
    // separates them. 0xd801 reaches id 545 and 0xd881 reaches id 19 by that route.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0xfc00u, compares[i].mask);
        EXPECT_EQ(0xd800u, compares[i].value);
    }

    // The coprocessor 0 and MT pool: 62 entries, MFTR and MTTR leaving bit 3 untested.
    const NanoMipsPoolEntry* cp0 = pool_under(0xfc000027, 0x20000020);
    ASSERT_NE(nullptr, cp0);
    ASSERT_EQ(62, cp0->sub_pool_count);
    std::set<std::uint64_t> values;
    for (int i = 0; i < 62; ++i) {
        const auto& e = cp0->sub_pool[i];
        values.insert(e.value);
        EXPECT_EQ(nullptr, e.condition);
        if (e.id == 497 || e.id == 274) {
            EXPECT_EQ(0xfc0003f7u, e.mask);
            EXPECT_EQ(e.id == 497 ? 0x20000230u : 0x20000270u, e.value);
        } else {
            EXPECT_EQ(0xfc0003ffu, e.mask) << i;
        }
    }
    // 0x20000238 and 0x20000278 are the bit 3 twins of 0x20000230 and 0x20000270. They must have
    // no entry of their own, since the wider masks already take them in.
    EXPECT_EQ(0u, values.count(0x20000238));
    EXPECT_EQ(0u, values.count(0x20000278));
    // Distinct values show that no combination is entered twice.
    EXPECT_EQ(62u, values.size());
}

// Compares exact encodings for the instructions marked Mips64, looked up by id so that their place
// in the tree does not matter.
TEST(NanoMipsPools, the_sixty_four_bit_forms_have_their_masks_and_values) {
    struct form {
        int id;
        std::uint64_t mask;
        std::uint64_t value;
    };
    const form forms[] = {
#include "disasm/nanomips/tests/nanomips_64bit_forms.inc"
    };
    std::map<int, const NanoMipsPoolEntry*> by_id;
    for (const auto& [e, depth] : all_instructions()) {
        by_id[e->id] = e;
    }
    int mips64 = 0;
    for (const auto& f : forms) {
        // The map's subscript inserts null for an id that was not found, and the assertion below
        // catches it before the entry is read.
        const auto* e = by_id[f.id];
        ASSERT_NE(nullptr, e) << f.id;
        EXPECT_EQ(f.mask, e->mask) << catalogue_rows[f.id - 1].name;
        EXPECT_EQ(f.value, e->value) << catalogue_rows[f.id - 1].name;
        EXPECT_NE(0u, e->attributes & Mips64) << catalogue_rows[f.id - 1].name;
        ++mips64;
    }
    // The same number that the attribute test expects for Mips64.
    EXPECT_EQ(73, mips64);
}

// Writes the bits of index into the selecting bits of mask, lowest first.
std::uint64_t deposit(std::uint64_t index, std::uint64_t select) {
    std::uint64_t out = 0;
    for (int b = 0; b < 64 && select != 0; ++b) {
        if (select >> b & 1) {
            out |= (index & 1) << b;
            index >>= 1;
        }
    }
    return out;
}

// In a regular pool, the selecting bits read as a number give the entry's position. With one
// shared mask, distinct values and no conditions, at most one entry can match a word, so the order
// of entries has no effect there.
TEST(NanoMipsPools, every_pool_but_the_special_ones_indexes_by_its_selecting_bits) {
    // The pools that are not regular: the 32-bit major pool and the special pools below the two
    // major pools, by the entry that leads to them.
    std::set<const NanoMipsPoolEntry*> irregular{&NanoMipsTopPool[0]};
    for (const auto& c : special_pools()) {
        irregular.insert(pool_under(c.parent_mask, c.parent_value));
    }
    irregular.insert(pool_under(0xfc000027, 0x20000020));
    const NanoMipsPoolEntry& major110110 = NanoMipsTopPool[1].sub_pool[26];
    irregular.insert(&major110110);
    irregular.insert(&major110110.sub_pool[1]);
    // pool_under returns null for a pool it cannot find. Dropping the null leaves the set too
    // small, and the assertion on its size then reports it.
    irregular.erase(nullptr);
    // The 32-bit major pool, the 11 listed special pools, the coprocessor 0 pool and the two
    // compare-and-branch pools.
    ASSERT_EQ(15u, irregular.size());

    int regular = 0;
    for (const auto& p : all_pools()) {
        if (p.parent == nullptr || irregular.count(p.parent) != 0) {
            continue;
        }
        ++regular;
        SCOPED_TRACE(testing::Message() << std::hex << p.parent->mask << "/" << p.parent->value);
        const std::uint64_t select = p.entries[0].mask & ~p.parent->mask;
        // A pool has one entry for each combination of its selecting bits: three bits need 8
        // entries, five need 32.
        ASSERT_EQ(1 << __builtin_popcountll(select), p.count);
        // Entries must keep the bits already tested above them and may only add to them.
        EXPECT_EQ(p.parent->mask, p.parent->mask & p.entries[0].mask);
        for (int i = 0; i < p.count; ++i) {
            EXPECT_EQ(p.entries[0].mask, p.entries[i].mask) << i;
            EXPECT_EQ(nullptr, p.entries[i].condition) << i;
            // Slot 15 of the 48-bit pool, for example, must hold 0x600000000000 | 0xf00000000,
            // which is 0x600f00000000.
            EXPECT_EQ(p.parent->value | deposit(static_cast<std::uint64_t>(i), select),
                      p.entries[i].value)
                << i;
            EXPECT_EQ(p.parent->size_bits, p.entries[i].size_bits);
        }
    }
    // Together with the 15 irregular pools and the top pool this accounts for all 179.
    EXPECT_EQ(163, regular);
}

// A small pool of our own, to show the lookup's rules with formatters that answer.
long allocations_at_format = -1;
// Samples the counter first, because building the string may itself allocate. Printing the value
// in decimal lets a test see exactly which word the lookup assembled.
std::string answer(const NanoMipsDecodeContext&, std::uint64_t value) {
    allocations_at_format = allocations;
    return "value " + std::to_string(value);
}
// The lookup reports a range_error from a formatter as -3 and the exceptions thrown by logic_error
// and throwing_condition as -4, so the types thrown here matter.
std::string range_error(const NanoMipsDecodeContext&, std::uint64_t) {
    throw std::range_error("Invalid GPR register index 32");
}
std::string logic_error(const NanoMipsDecodeContext&, std::uint64_t) {
    throw std::logic_error("not a range error");
}
// Fails while the entry is still being matched, before it has been accepted, so the caller's kind
// must stay as it was.
bool throwing_condition(const NanoMipsDecodeContext&, std::uint64_t) {
    throw std::invalid_argument("condition failed");
}
// Refuses each word, which sends the lookup on to the next entry with the same mask and value.
bool never(const NanoMipsDecodeContext&, std::uint64_t) {
    return false;
}

// Fields run: kind, sub-pool, its count, size in bits, mask, value, formatter, condition,
// attributes, id.
const NanoMipsPoolEntry inner[] = {
    {Instruction, nullptr, 0, 16, 0xff00, 0x1100, answer, nullptr, 0, 11},
};
// Each entry provokes one outcome, and order matters. Id 13 matches the same words as id 14 but
// its condition refuses them, so reaching 14 shows that the search goes on. Id 18 has no
// formatter, to provoke the bad-entry result.
const NanoMipsPoolEntry fixture[] = {
    {Pool, inner, 1, 16, 0xf000, 0x1000, nullptr, nullptr, 0, 0},
    // Would match what the sub-pool refuses: never reached, a sub-pool's result is final.
    {Instruction, nullptr, 0, 16, 0xf000, 0x1000, answer, nullptr, 0, 12},
    {Instruction, nullptr, 0, 32, 0xf0000000, 0x20000000, answer, never, 0, 13},
    {Branch, nullptr, 0, 32, 0xf0000000, 0x20000000, answer, nullptr, 0x20, 14},
    {Reserved, nullptr, 0, 16, 0xf000, 0x3000, nullptr, nullptr, 0, 0},
    {Call, nullptr, 0, 16, 0xf000, 0x4000, range_error, nullptr, 0, 15},
    {Return, nullptr, 0, 16, 0xf000, 0x5000, logic_error, nullptr, 0, 16},
    {Instruction, nullptr, 0, 16, 0xf000, 0x6000, answer, throwing_condition, 0, 17},
    {Instruction, nullptr, 0, 16, 0xf000, 0x7000, nullptr, nullptr, 0, 18},
    {Trap, nullptr, 0, 48, 0xf00000000000, 0x800000000000, answer, nullptr, 0x1042000, 19},
};

// A positive result is the instruction size in bits; a negative one names the failure, and the
// text then carries its message.
TEST(NanoMipsPoolLookup, answers_each_result_with_its_text_kind_and_id) {
    struct lookup_case {
        std::uint16_t h0, h1, h2;
        std::uint32_t attribute_mask;
        int result;
        const char* text;
        int kind; // the caller's 99 where the lookup leaves it
        int id;
    };
    // 0x1234 enters the sub-pool, fails its 0xff00 mask and gives -1, even though id 12 would
    // match. 0x2345 0x6789 forms 0x23456789, printed as 591751049; with mask 0x0D800000 it shares
    // no bit with attribute 0x20 and gives -5. When a formatter throws, kind and id are already
    // set; in the other failures id becomes 0 and kind is left alone.
    const lookup_case cases[] = {
        {0x1122, 0, 0, 0xFFFFFFFF, 16, "value 4386", Instruction, 11},
        {0x1234, 0, 0, 0xFFFFFFFF, -1, "failed to disassemble", 99, 0},
        {0x2345, 0x6789, 0, 0xFFFFFFFF, 32, "value 591751049", Branch, 14},
        {0x2345, 0x6789, 0, 0x0D800000, -5, "instruction ignored due attribute mismatch", 99, 0},
        {0x3000, 0, 0, 0xFFFFFFFF, -2, "reserved instruction", 99, 0},
        {0x4000, 0, 0, 0xFFFFFFFF, -3, "Invalid GPR register index 32", Call, 15},
        {0x5000, 0, 0, 0xFFFFFFFF, -4, "not a range error", Return, 16},
        {0x6000, 0, 0, 0xFFFFFFFF, -4, "condition failed", 99, 0},
        {0x7000, 0, 0, 0xFFFFFFFF, -6, "disassembler failure - bad table entry", 99, 0},
        // One common attribute bit is enough: 0x1042000 passes 0x0D800000 through 0x1000000.
        {0x8001, 0x0203, 0x0405, 0x0D800000, 48, "value 140741817074693", Trap, 19},
        {0x9000, 0, 0, 0xFFFFFFFF, -1, "failed to disassemble", 99, 0},
    };
    for (const auto& c : cases) {
        NanoMipsDecodeContext context;
        context.attribute_mask = c.attribute_mask;
        const std::uint16_t halfwords[3] = {c.h0, c.h1, c.h2};
        // Starting values that differ from each expected outcome, except for kind, where 99
        // showing through proves that the lookup did not write it.
        std::string text = "untouched";
        std::int32_t kind = 99;
        std::int32_t id = 77;
        const std::int32_t result =
            NanoMipsPoolLookup(context, halfwords, text, kind, id, fixture,
                               static_cast<std::int32_t>(sizeof fixture / sizeof fixture[0]));
        SCOPED_TRACE(testing::Message() << std::hex << c.h0 << " " << c.h1);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.id, id);
    }
}

// Uses the 48-bit entry, which stands last in the fixture, so the whole table is scanned before
// the formatter is reached.
TEST(NanoMipsPoolLookup, allocates_nothing_before_the_formatter_runs) {
    NanoMipsDecodeContext context;
    const std::uint16_t halfwords[3] = {0x8001, 0x0203, 0x0405};
    std::string text;
    // Done before the counter is read, so this allocation stays out of the measurement.
    text.reserve(64);
    std::int32_t kind = 0;
    std::int32_t id = 0;
    const long before = allocations;
    ASSERT_EQ(48,
              NanoMipsPoolLookup(context, halfwords, text, kind, id, fixture,
                                 static_cast<std::int32_t>(sizeof fixture / sizeof fixture[0])));
    // Compares with the count sampled on entry to answer; the counter's value after the call would
    // include whatever the formatter and the result string allocate.
    EXPECT_EQ(before, allocations_at_format);
}

// The first halfword is the most significant. Sizes other than 32 and 48 yield the first halfword
// alone, shown here with 0 and 64.
TEST(NanoMipsInstructionWord, builds_the_value_from_the_entry_size) {
    const std::uint16_t h[3] = {0x1234, 0x5678, 0x9abc};
    EXPECT_EQ(0x1234u, NanoMipsInstructionWord(h, 16));
    EXPECT_EQ(0x12345678u, NanoMipsInstructionWord(h, 32));
    EXPECT_EQ(0x123456789abcu, NanoMipsInstructionWord(h, 48));
    EXPECT_EQ(0x1234u, NanoMipsInstructionWord(h, 0));
    EXPECT_EQ(0x1234u, NanoMipsInstructionWord(h, 64));
}

// Runs real encodings through the full tables, with emphasis on neighbours that differ by a few
// bits but belong to different entries.
TEST(NanoMipsDisassemble, finds_the_entries_of_the_encoding_map) {
    struct decode_case {
        std::uint16_t h0, h1, h2;
        std::uint32_t attribute_mask;
        int id;     // 0: a failure
        int result; // for a failure
    };
    // A reserved entry gives -2, while a word that no entry covers gives -1: 0x2002 0x0ab0 enters
    // a pool that accepts only 0 and 1 in bits 20..16. 0x0390 and 0x0b90 differ in bit 11, which
    // lies in the field that must be zero for the DVP sub-pool, so the second falls through to
    // SLTU. The JRC row with extra halfwords shows that a 16-bit instruction ignores what follows
    // it.
    const decode_case cases[] = {
        {0x1000, 0, 0, 0xFFFFFFFF, 0, -2},
        {0x1008, 0, 0, 0xFFFFFFFF, 103, 0},           // SYSCALL[16]
        {0x100c, 0, 0, 0xFFFFFFFF, 218, 0},           // HYPCALL[16]
        {0x1010, 0, 0, 0xFFFFFFFF, 631, 0},           // BREAK[16]
        {0x1018, 0, 0, 0xFFFFFFFF, 63, 0},            // SDBBP[16]
        {0x1020, 0, 0, 0xFFFFFFFF, 209, 0},           // MOVE
        {0xd800, 0x1234, 0x5678, 0xFFFFFFFF, 244, 0}, // JRC
        {0xdbe0, 0, 0, 0xFFFFFFFF, 244, 0},
        {0xd810, 0, 0, 0xFFFFFFFF, 455, 0},           // JALRC[16]
        {0xd801, 0, 0, 0xFFFFFFFF, 545, 0},           // BNEC[16]: 0 >= 0
        {0xd881, 0, 0, 0xFFFFFFFF, 19, 0},            // BEQC[16]: 0 < 1
        {0x0000, 0x0000, 0, 0xFFFFFFFF, 319, 0},      // SIGRIE
        {0x0020, 0x0000, 0, 0xFFFFFFFF, 260, 0},      // ADDIU[32]
        {0x6000, 0x1234, 0x5678, 0xFFFFFFFF, 336, 0}, // LI[48]
        {0x6004, 0, 0, 0xFFFFFFFF, 0, -2},
        {0x0c00, 0, 0, 0xFFFFFFFF, 0, -2},       // major opcode 000011
        {0x2002, 0x0ab0, 0, 0xFFFFFFFF, 0, -1},  // DMT/DVPE pool, bits 20..16 = 2
        {0x2001, 0x0ab0, 0, 0xFFFFFFFF, 34, 0},  // DMT
        {0x2000, 0x0ab0, 0, 0xFFFFFFFF, 275, 0}, // DVPE
        {0x2000, 0x0110, 0, 0x0D800000, 0, -5},  // ADD outside the reduced subset
        {0x2000, 0x017f, 0, 0x0D800000, 207, 0}, // TLBGP: Privileged in common
        {0x8000, 0xc000, 0, 0x0D800000, 106, 0}, // NOP[32]
        {0x8000, 0xc001, 0, 0x0D800000, 400, 0}, // SLL[32] without attributes
        {0x2000, 0x0390, 0, 0xFFFFFFFF, 21, 0},  // DVP
        {0x2000, 0x0b90, 0, 0xFFFFFFFF, 424, 0}, // SLTU
        {0x9008, 0, 0, 0xFFFFFFFF, 500, 0},      // NOP[16]
        {0x9028, 0, 0, 0xFFFFFFFF, 80, 0},       // ADDIU[RS5]
        {0x87e0, 0x3000, 0, 0xFFFFFFFF, 512, 0}, // SYNCI[U12]
        {0x8400, 0x3000, 0, 0xFFFFFFFF, 143, 0}, // PREF[U12]
    };
    for (const auto& c : cases) {
        NanoMipsDecodeContext context;
        context.attribute_mask = c.attribute_mask;
        const std::uint16_t halfwords[3] = {c.h0, c.h1, c.h2};
        std::string text;
        std::int32_t kind = 99;
        std::int32_t id = 77;
        const std::int32_t result = NanoMipsDisassemble(context, halfwords, text, kind, id);
        SCOPED_TRACE(testing::Message() << std::hex << c.h0 << " " << c.h1 << " " << c.h2);
        // The failures listed end before an entry is accepted, so kind keeps the caller's 99 and
        // id is cleared.
        if (c.id == 0) {
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.result == -1   ? "failed to disassemble"
                      : c.result == -2 ? "reserved instruction"
                                       : "instruction ignored due attribute mismatch",
                      text);
            EXPECT_EQ(99, kind);
            EXPECT_EQ(0, id);
            continue;
        }
        const auto& row = catalogue_rows[c.id - 1];
        // Comparing with the size also shows that the formatter succeeded, since one that throws
        // yields a negative result even though kind and id are filled in.
        EXPECT_EQ(row.size, result) << row.name;
        EXPECT_EQ(row.kind, kind) << row.name;
        EXPECT_EQ(c.id, id) << row.name;
    }
}

} // namespace
