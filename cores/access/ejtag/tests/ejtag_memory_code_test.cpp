// The block-transfer code: chunking, and what the emitted MIPS32 code does when run. A small
// interpreter of the few instructions these sequences use (decoded from the MIPS32 instruction
// formats, independently of the instruction buffer) runs each sequence and records every load
// and store, so the tests check addresses and values rather than instruction lists.

#include "cores/access/ejtag/ejtag_memory_code.h"

#include "cores/access/ejtag/debug_context.h"
#include "cores/mips/code/tests/gnu_tools.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ejtag_memory_code;
using mips_code_test::assemble;
using mips_code_test::tool_present;

// The interpreter puts this in $1 before the first instruction, so every offset from $1 in a
// sequence resolves against it. A block read must place word i at data_region + 4 * i.
constexpr std::uint32_t data_region = 0xFF280000u;
// The address a sequence is taken to run from. A default chunk_frame names the same one: the
// largest synchronised write, given chunk_frame{}, is expected to jump here when its branch cannot
// reach.
constexpr std::uint32_t start = 0xFF200204u;

// One executed load or store. The value is the word that moved, so comparing a store's value with
// the preceding load's shows that the right word was copied whatever registers were used.
struct memory_access {
    bool store;
    bool eva;
    std::uint32_t address;
    std::uint32_t value;
    unsigned reg; // the register stored or loaded
};

struct run_result {
    // Kept in order of execution. Tests of the read sequences rely on it: the load of word i sits
    // at index 2 * i and its store at 2 * i + 1.
    std::vector<memory_access> accesses;
    std::vector<std::uint32_t> synci;
    // One entry for each write, so a register written twice appears twice. Writes to $0 are left
    // out, and NOPs therefore leave no trace here.
    std::vector<unsigned> written_registers;
    std::uint32_t jump_target = 0; // 0: branched back to entry 0
};

// Sign-extends the low half of the instruction, as LW, SW, ADDIU and the branches do: 0xFFF0 gives
// -16. A base rounded up to the next 64 KiB boundary depends on these negative offsets.
std::int32_t simm16(std::uint32_t w) {
    return static_cast<std::int16_t>(w & 0xFFFFu);
}

// The EVA loads and stores keep a signed 9-bit offset in bits 7 to 15, with a range of -256 to
// 255. A field of 0x1FC has its sign bit set and becomes 508 - 512 = -4.
std::int32_t simm9(std::uint32_t w) {
    const std::uint32_t field = (w >> 7) & 0x1FFu;
    return (field & 0x100u) ? static_cast<std::int32_t>(field) - 0x200
                            : static_cast<std::int32_t>(field);
}

// Loads read memory[address] when set, else a value made from the address.
run_result run(const std::vector<std::uint32_t>& code,
               const std::map<std::uint32_t, std::uint32_t>& memory = {}) {
    run_result result;
    std::uint32_t gpr[32] = {};
    gpr[1] = data_region;
    // Dropping writes to $0 keeps it zero, which the sequences need when they store zeros from it
    // or branch on $0 equal to $0.
    auto set = [&](unsigned r, std::uint32_t v) {
        if (r != 0) {
            gpr[r] = v;
            result.written_registers.push_back(r);
        }
    };
    // The made value differs for every address: 0x8FFF0000 reads as 0x80F00F0F. A word copied from
    // a neighbouring address therefore shows up in the comparison. Stores are recorded but do not
    // change what later loads return.
    auto load = [&](std::uint32_t address) {
        const auto found = memory.find(address);
        return found != memory.end() ? found->second : (address ^ 0x0F0F0F0Fu);
    };
    // An index into the words, not a byte address. It is advanced at fetch, so while an
    // instruction executes it already names the following word, the delay slot in the case of a
    // branch.
    std::size_t pc = 0;
    bool ending = false;
    // A taken branch ends the run instead of being followed, so no word executes twice. The
    // largest chunk, 8192 words at four instructions each plus its base and way back, takes a
    // little over 32768 steps and stays well inside the bound.
    for (std::size_t steps = 0; steps < 200000; ++steps) {
        // This also catches a final jump that has no delay slot after it, since one more
        // instruction is fetched before the run ends.
        if (pc >= code.size()) {
            throw std::runtime_error("ran off the end of the code");
        }
        const std::uint32_t w = code[pc++];
        const unsigned op = w >> 26;
        const unsigned rs = (w >> 21) & 31u;
        const unsigned rt = (w >> 16) & 31u;
        const unsigned rd = (w >> 11) & 31u;
        bool branch = false;
        switch (op) {
        case 0x00:
            switch (w & 0x3Fu) {
            case 0x00: // SLL (NOP)
                set(rd, gpr[rt] << ((w >> 6) & 31u));
                break;
            case 0x08: // JR
            // Just the low six bits select the case, so the hazard-barrier forms (JR.HB) land here
            // too. The target is read at the jump, before the delay slot can change the register.
            case 0x09: // JALR (rd 0)
                result.jump_target = gpr[rs];
                branch = true;
                break;
            case 0x0F: // SYNC
                break;
            case 0x21: // ADDU
                set(rd, gpr[rs] + gpr[rt]);
                break;
            case 0x25: // OR
                set(rd, gpr[rs] | gpr[rt]);
                break;
            default:
                throw std::runtime_error("unexpected SPECIAL instruction");
            }
            break;
        // Of this opcode group only SYNCI, with 0x1F in the rt field, is accepted. Its address is
        // kept apart from the loads and stores so that it does not shift their indexes.
        case 0x01:
            if (rt != 0x1F) {
                throw std::runtime_error("unexpected REGIMM instruction");
            }
            result.synci.push_back(gpr[rs] + simm16(w));
            break;
        case 0x04: // BEQ
            if (gpr[rs] == gpr[rt]) {
                // Branch offsets count words from the delay slot, which pc already names. A BEQ at
                // index 33 has pc at 34 and must carry -34 to reach the first word; any other
                // destination is an error in the sequence.
                if (static_cast<std::int64_t>(pc) + simm16(w) != 0) {
                    throw std::runtime_error("branch elsewhere than entry 0");
                }
                result.jump_target = 0;
                branch = true;
            }
            break;
        case 0x09: // ADDIU
            set(rt, gpr[rs] + static_cast<std::uint32_t>(simm16(w)));
            break;
        case 0x0D: // ORI
            set(rt, gpr[rs] | (w & 0xFFFFu));
            break;
        case 0x0F: // LUI
            set(rt, (w & 0xFFFFu) << 16);
            break;
        case 0x23: { // LW
            const std::uint32_t a = gpr[rs] + static_cast<std::uint32_t>(simm16(w));
            result.accesses.push_back({false, false, a, load(a), rt});
            set(rt, load(a));
            break;
        }
        case 0x2B: { // SW
            const std::uint32_t a = gpr[rs] + static_cast<std::uint32_t>(simm16(w));
            result.accesses.push_back({true, false, a, gpr[rt], rt});
            break;
        }
        // Bit 6 is reserved as zero in these formats, so seven bits are compared rather than the
        // six of the function field. Both forms are marked eva, which lets a test tell an access
        // to the user address space from a plain one to the data region.
        case 0x1F: { // SPECIAL3: LWE, SWE
            const std::uint32_t a = gpr[rs] + static_cast<std::uint32_t>(simm9(w));
            if ((w & 0x7Fu) == 0x2Fu) {
                result.accesses.push_back({false, true, a, load(a), rt});
                set(rt, load(a));
            } else if ((w & 0x7Fu) == 0x1Fu) {
                result.accesses.push_back({true, true, a, gpr[rt], rt});
            } else {
                throw std::runtime_error("unexpected SPECIAL3 instruction");
            }
            break;
        }
        // An instruction outside this small set fails the test instead of being skipped, so a
        // sequence that starts using a new one needs a case added here.
        default:
            throw std::runtime_error("unexpected instruction");
        }
        // The flag was set by the previous instruction, so the one just executed was the delay
        // slot. Returning before this point would lose a store placed there.
        if (ending) {
            return result;
        }
        ending = branch; // one delay slot
    }
    throw std::runtime_error("sequence does not end");
}

// Each call gives a new buffer owned by the caller. As an argument, the temporary lives until the
// end of the full expression, long enough for the emitting call.
std::unique_ptr<Mips32InstructionBuffer> mips32() {
    return new_instruction_buffer(debug_isa::mips32, false);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything and receive the
// count as their argument. Accepting the count is a failure, as is a command_error with another
// code; any other exception type escapes and fails the calling test.
void expect_refused(void (*emit)(std::uint32_t), std::uint32_t count) {
    try {
        emit(count);
        ADD_FAILURE() << count << " words accepted";
    } catch (const exceptions::command_error& error) {
        EXPECT_EQ(error.code(), exceptions::code::bad_parameter);
    }
}

TEST(split_words, cuts_into_chunks_that_fit) {
    struct row {
        std::uint32_t count;
        std::uint32_t limit;
        // Pairs of first word and word count, both in words rather than bytes.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
    };
    // The rows cover an empty request, which gives no chunks at all, an exact fit, one word too
    // many and several chunks. For 20000 words with a limit of 8192, two full chunks cover 16384
    // and the third starts there with the remaining 3616.
    const row rows[] = {
        {0, 8192, {}},
        {1, 8192, {{0, 1}}},
        {8192, 8192, {{0, 8192}}},
        {8193, 8192, {{0, 8192}, {8192, 1}}},
        {20000, 8192, {{0, 8192}, {8192, 8192}, {16384, 3616}}},
        {129, 64, {{0, 64}, {64, 64}, {128, 1}}},
        {1025, 512, {{0, 512}, {512, 512}, {1024, 1}}},
    };
    for (const row& r : rows) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const chunk& c : split_words(r.count, r.limit)) {
            got.emplace_back(c.first, c.count);
        }
        EXPECT_EQ(got, r.chunks) << r.count << "/" << r.limit;
    }
    // 8192 words span 32768 bytes, so the last word lies 32764 bytes from the base, within a
    // signed 16-bit offset. One more word would need 32768, which does not fit.
    EXPECT_EQ(block_chunk_limit(debug_isa::mips32), 8192u);
    EXPECT_EQ(block_chunk_limit(debug_isa::micromips), 8192u);
    EXPECT_EQ(block_chunk_limit(debug_isa::nanomips), 64u);
}

TEST(block_read_chunk, every_word_lands_in_its_data_word) {
    // The low half is zero, so one LUI gives the base and the 8192 words take offsets 0 to 0x7FFC,
    // the whole positive range.
    const std::uint32_t address = 0x8FFF0000u;
    auto code = mips32();
    block_read_chunk(*code, address, 8192, start);
    const run_result result = run(code->words());
    // Back to its first word, the start it runs from.
    EXPECT_EQ(result.jump_target, 0u);
    // Exactly one load and one store a word: an extra access, even to a correct address, fails
    // here.
    ASSERT_EQ(result.accesses.size(), 2u * 8192u);
    for (std::uint32_t i = 0; i < 8192; ++i) {
        const memory_access& load = result.accesses[2 * i];
        const memory_access& store = result.accesses[2 * i + 1];
        ASSERT_FALSE(load.store);
        ASSERT_EQ(load.address, address + 4 * i);
        ASSERT_TRUE(store.store);
        ASSERT_EQ(store.address, data_region + 4 * i);
        ASSERT_EQ(store.value, load.value);
    }
}

// A block whose address has a low half: its loads reach it from the base one LUI loads where
// the offsets of every word fit (the rounding may go up, giving negative offsets), so the read
// starts with a single constant; where they do not, from the address loaded whole.
TEST(block_read_chunk, a_block_off_a_64_kib_boundary_is_read_from_the_nearest_one) {
    constexpr std::uint32_t lui_opcode = 0x0Fu;
    // constant_words is 1 for LUI alone and 2 when ORI must follow. 0x8000FFF0 rounds up to
    // 0x80010000 and uses offsets -16 to 12. For 64 words at 0x80007FF0 neither boundary serves:
    // the last word is 0x80EC above the lower one and the first is 0x8010 below the upper one. At
    // 0x80000004, 8191 words end at offset 32764, while 8192 would end at 32768.
    const struct {
        std::uint32_t address;
        std::uint32_t count;
        std::size_t constant_words;
    } cases[] = {{0x800021B0u, 14, 1}, {0x8000FFF0u, 8, 1},    {0x80008000u, 16, 1},
                 {0x80007FF0u, 64, 2}, {0x80000000u, 16, 1},   {0x9FFF8010u, 2, 1},
                 {0x7FFF9000u, 4, 1},  {0x80000004u, 8191, 1}, {0x80000004u, 8192, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto code = mips32();
        block_read_chunk(*code, c.address, c.count, start);
        const std::vector<std::uint32_t>& words = code->words();
        ASSERT_GT(words.size(), c.constant_words);
        EXPECT_EQ(words[0] >> 26, lui_opcode);
        // Opcode 0x23 is LW. Checking this one index catches both errors: a needless ORI would sit
        // here in place of the load, and a missing one would bring the store here.
        EXPECT_EQ(words[c.constant_words] >> 26, 0x23u) << "the first load";
        const run_result result = run(words);
        ASSERT_EQ(result.accesses.size(), 2u * c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(result.accesses[2 * i].address, c.address + 4 * i) << i;
            ASSERT_EQ(result.accesses[2 * i + 1].address, data_region + 4 * i) << i;
            ASSERT_EQ(result.accesses[2 * i + 1].value, result.accesses[2 * i].value) << i;
        }
    }
}

// Each count is one above its limit: 8193 for the MIPS32 block forms, 65 for nanoMIPS and 513 for
// the EVA forms. The emitters must refuse these themselves, because an offset that does not fit
// its field would address another word.
TEST(block_chunks, counts_beyond_the_offsets_are_refused) {
    expect_refused([](std::uint32_t n) { block_read_chunk(*mips32(), 0x80000000u, n, start); },
                   8193);
    expect_refused(
        [](std::uint32_t n) {
            // The values exist for the full count, so the refusal comes from the count and not
            // from reading past the data.
            std::vector<std::uint32_t> words(n, 1);
            block_write_chunk(*mips32(), 0x80000000u, words.data(), n, false, start);
        },
        8193);
    expect_refused(
        [](std::uint32_t n) {
            block_read_chunk(*new_instruction_buffer(debug_isa::nanomips, false), 0x80000000u, n,
                             start);
        },
        65);
    expect_refused([](std::uint32_t n) { eva_read_chunk(*mips32(), 0x80000000u, n); }, 513);
    expect_refused(
        [](std::uint32_t n) {
            std::vector<std::uint32_t> words(n, 1);
            eva_write_chunk(*mips32(), 0x80000000u, words.data(), n);
        },
        513);
    // The largest chunks are accepted.
    EXPECT_NO_THROW(block_read_chunk(*new_instruction_buffer(debug_isa::nanomips, false),
                                     0x80000000u, 64, start));
}

TEST(block_write_chunk, stores_every_value_zeros_from_register_zero) {
    const std::uint32_t address = 0xA0001000u;
    std::vector<std::uint32_t> words(300);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        // Every third value is zero. The others have both halves set and the top bit of the low
        // half as well, such as 0x00018001 for i = 1. Building that with a sign-extending add and
        // an unadjusted upper half would give 0x00008001, and the value check would show it.
        words[i] = i % 3 == 0 ? 0u : 0x10000u * i + 0x8001u;
    }
    for (bool sync_icache : {false, true}) {
        auto code = mips32();
        block_write_chunk(*code, address, words.data(), 300, sync_icache, start);
        const run_result result = run(code->words());
        EXPECT_EQ(result.jump_target, 0u);
        // A write sequence holds stores alone, one for each word, so index i here is word i
        // without the factor of two used for reads.
        ASSERT_EQ(result.accesses.size(), words.size());
        for (std::uint32_t i = 0; i < words.size(); ++i) {
            const memory_access& store = result.accesses[i];
            ASSERT_TRUE(store.store);
            EXPECT_EQ(store.address, address + 4 * i);
            EXPECT_EQ(store.value, words[i]);
            if (words[i] == 0) {
                EXPECT_EQ(store.reg, 0u) << i;
            }
        }
        if (sync_icache) {
            // One SYNCI is expected for every word, not one for every cache line, so the result
            // does not depend on the core's line size.
            ASSERT_EQ(result.synci.size(), words.size());
            for (std::uint32_t i = 0; i < words.size(); ++i) {
                EXPECT_EQ(result.synci[i], address + 4 * i);
            }
        } else {
            EXPECT_TRUE(result.synci.empty());
        }
    }
}

// A MIPS32 chunk run from the start branches back to its first word while the branch reaches
// it, and jumps back through $8 beyond; the 64-bit frame and any other start always jump.
TEST(block_chunks, go_back_to_the_start_they_run_from) {
    // A target of 0 stands for the branch to the first word, and any other value for a jump.
    // Without SYNCI the largest write takes three instructions a word, 24576 in all, within the
    // 32768 words a branch reaches backwards; with SYNCI it takes 32768 plus the base and goes out
    // of reach.
    const struct {
        const char* name;
        std::uint32_t words;
        bool sync_icache;
        chunk_frame frame;
        std::uint32_t target;
    } cases[] = {
        {"short write", 16, false, chunk_frame{}, 0},
        // Four instructions a word: the branch would sit beyond its reach.
        {"largest synchronised write", 8192, true, chunk_frame{}, start},
        {"largest write", 8192, false, chunk_frame{}, 0},
        {"64-bit frame", 16, false, chunk_frame{true, start, true}, start},
        {"elsewhere", 16, false, chunk_frame{false, 0xFF200210u, false}, 0xFF200210u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> words(c.words);
        for (std::uint32_t i = 0; i < c.words; ++i) {
            // Both halves are nonzero for every i up to 8191, which gives 0x20002000. Each word
            // then needs its full LUI and ORI, and the sequence reaches the length the cases count
            // on.
            words[i] = 0x00010001u * (i + 1);
        }
        auto code = mips32();
        block_write_chunk(*code, std::uint64_t{0x80002000u}, words.data(), c.words, c.sync_icache,
                          c.frame);
        // The interpreter knows no doubleword instructions, so the wide sequence is not run and
        // just its ending is compared.
        if (!c.frame.wide) {
            const run_result result = run(code->words());
            EXPECT_EQ(result.jump_target, c.target);
            ASSERT_EQ(result.accesses.size(), words.size());
            EXPECT_EQ(result.accesses.back().value, words.back());
        } else {
            // The 64-bit frame's way back is a JR.HB through $8.
            const std::vector<std::uint32_t>& w = code->words();
            ASSERT_GE(w.size(), 2u);
            // The jump is second to last because its delay slot is the final word. The word
            // encodes JR with rs = 8 and the hint bit of the hazard-barrier form.
            EXPECT_EQ(w[w.size() - 2], 0x01000408u);
        }
    }
}

TEST(block_write_chunk, zeros_load_no_constants) {
    const std::vector<std::uint32_t> zeros(16, 0u);
    auto code = mips32();
    block_write_chunk(*code, 0x80002000u, zeros.data(), 16, false, start);
    const run_result result = run(code->words());
    // The interpreter does not record writes to $0, so what remains is the loading of the base in
    // $8. A zero built in a register would add another number to this list.
    for (unsigned r : result.written_registers) {
        EXPECT_EQ(r, 8u) << "only the base register is loaded";
    }
    ASSERT_EQ(result.accesses.size(), 16u);
    for (const memory_access& store : result.accesses) {
        EXPECT_EQ(store.reg, 0u);
    }
}

TEST(eva_chunks, every_word_reaches_its_own_address) {
    // The 32-bit forms and the 64-bit frame (addresses as 64-bit constants) alike: the base
    // register is loaded afresh every 64 words, never an offset cut to the 9-bit field.
    const struct {
        const char* name;
        std::uint32_t address;
        bool wide;
    } cases[] = {{"32-bit", 0x7FFFFF00u, false}, {"64-bit frame", 0x00401000u, true}};
    // Sixty-four words cover 256 bytes, so offsets run from 0 to 252 and stay within the 9-bit
    // maximum of 255. From 0x7FFFFF00 the second group starts at 0x80000000, so the fresh base
    // also has to carry into the upper half.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const chunk_frame frame{c.wide, 0xFF200210u, c.wide};
        const std::uint32_t address = c.address;
        {
            auto code = mips32();
            eva_read_chunk(*code, std::uint64_t{address}, eva_chunk_words, frame);
            const run_result result = run(code->words());
            EXPECT_EQ(result.jump_target, 0u);
            ASSERT_EQ(result.accesses.size(), 2u * eva_chunk_words);
            for (std::uint32_t i = 0; i < eva_chunk_words; ++i) {
                const memory_access& load = result.accesses[2 * i];
                const memory_access& store = result.accesses[2 * i + 1];
                ASSERT_TRUE(load.eva);
                ASSERT_EQ(load.address, address + 4 * i) << i;
                // The load goes through the user mapping, but the store to the data region must be
                // a plain SW, since that region is reached through the debug mapping of $1.
                ASSERT_FALSE(store.eva);
                ASSERT_EQ(store.address, data_region + 4 * i);
                ASSERT_EQ(store.value, load.value);
            }
        }
        {
            // 200 words are more than three full groups, so the base changes at words 64, 128 and
            // 192, and the last group is a partial one of eight.
            std::vector<std::uint32_t> words(200);
            for (std::uint32_t i = 0; i < words.size(); ++i) {
                words[i] = i % 5 == 0 ? 0u : 0xDEAD0000u + i;
            }
            auto code = mips32();
            eva_write_chunk(*code, std::uint64_t{address}, words.data(), 200, frame);
            const run_result result = run(code->words());
            ASSERT_EQ(result.accesses.size(), words.size());
            for (std::uint32_t i = 0; i < words.size(); ++i) {
                const memory_access& store = result.accesses[i];
                ASSERT_TRUE(store.eva && store.store);
                EXPECT_EQ(store.address, address + 4 * i) << i;
                EXPECT_EQ(store.value, words[i]) << i;
            }
        }
    }
}

// The 64-bit frame's loops over lines, against the MIPS64 release 6 assembler: 64-bit constants,
// DADDU steps, doubleword pushes, TagLo/DataLo moved whole, each way through its own base.
const std::string mips64_as = "/usr/bin/mipsisa64r6-linux-gnuabi64-as";

// The section is padded to its alignment with NOPs beyond the code.
std::vector<std::uint32_t> assembled(const std::string& body) {
    // The marker word 1 ends the code, so the NOP in the last delay slot can be told from padding.
    // The noreorder setting keeps the assembler from moving or adding instructions around
    // branches, and noat allows $1 to be used as an ordinary register.
    std::vector<std::uint32_t> words = assemble(
        mips64_as, {"-mips64r6"}, ".set noreorder\n.set noat\n" + body + ".word 1\n", true);
    while (!words.empty() && words.back() != 1u) {
        words.pop_back();
    }
    // If the marker was not found the list is empty here, and an empty result then fails the
    // caller's comparison.
    if (!words.empty()) {
        words.pop_back();
    }
    return words;
}

TEST(line_loops, the_64_bit_forms_are_what_the_assembler_makes) {
    if (!tool_present(mips64_as)) {
        GTEST_FAIL() << "binutils-mipsisa64r6-linux-gnuabi64 is not installed";
    }
    const chunk_frame frame{true, 0xFF200210u, true};
    // LUI and ORI are enough for this start even in 64-bit code, because LUI sign-extends its
    // result and the address lies in the top 2 GiB.
    const std::string end_jump = "lui $8,0xff20\nori $8,$8,0x210\njr.hb $8\nnop\n";
    {
        debug_context_mips64 context(0, 0);
        auto code = new_instruction_buffer(debug_isa::mips32, true);
        sync_lines(*code, context, {0x9800000000030000ull, 0x9800000000030800ull, 64, false},
                   frame);
        // Zero halfwords get no ORI. For the first address, LUI 0x9800, a shift by 16, ORI 3 and
        // another shift give 0x9800000000030000, and the sign bits LUI set are shifted out. The
        // end is exclusive: the loop continues while $8 is below $9, so 0x800 bytes make 32 lines.
        // Registers are restored in the reverse order of saving.
        EXPECT_EQ(code->words(),
                  assembled("sd $10,-64($1)\nsd $11,-72($1)\n"
                            "lui $8,0x9800\ndsll $8,$8,16\nori $8,$8,3\ndsll $8,$8,16\n"
                            "lui $9,0x9800\ndsll $9,$9,16\nori $9,$9,3\ndsll $9,$9,16\n"
                            "ori $9,$9,0x800\nori $10,$0,64\n"
                            "1: synci 0($8)\ndaddu $8,$8,$10\nsltu $11,$8,$9\nbne $11,$0,1b\n"
                            "nop\nld $11,-72($1)\nld $10,-64($1)\n" +
                            end_jump));
    }
    {
        // A new context makes the pushes start at -64($1) again, independent of the sequence
        // above.
        debug_context_mips64 context(0, 0);
        auto code = new_instruction_buffer(debug_isa::mips32, true);
        // Two ways of 256 lines of 64 bytes: the second way is 0x4000 further on.
        invalidate_lines(*code, context, {0x9000000000001000ull, 0x9000000000001080ull, 64, false},
                         256, 2, frame);
        // Operations 8 and 9 store a tag by index in the primary instruction and data caches, so
        // the tag registers are cleared before the first loop and their saved values return after
        // the last. Each way gets a loop with both bounds moved by 256 * 64 = 0x4000. $10 and $11
        // are saved first because the loop needs them for the step and the comparison.
        EXPECT_EQ(code->words(),
                  assembled("sd $10,-64($1)\nsd $11,-72($1)\nsd $12,-80($1)\nsd $13,-88($1)\n"
                            "ori $10,$0,64\n"
                            "dmfc0 $12,$28,0\ndmfc0 $13,$28,2\ndmtc0 $0,$28,0\ndmtc0 $0,$28,2\n"
                            "lui $8,0x9000\ndsll $8,$8,16\ndsll $8,$8,16\nori $8,$8,0x1000\n"
                            "lui $9,0x9000\ndsll $9,$9,16\ndsll $9,$9,16\nori $9,$9,0x1080\n"
                            "1: cache 9,0($8)\ncache 8,0($8)\ndaddu $8,$8,$10\n"
                            "sltu $11,$8,$9\nbne $11,$0,1b\nnop\n"
                            "lui $8,0x9000\ndsll $8,$8,16\ndsll $8,$8,16\nori $8,$8,0x5000\n"
                            "lui $9,0x9000\ndsll $9,$9,16\ndsll $9,$9,16\nori $9,$9,0x5080\n"
                            "2: cache 9,0($8)\ncache 8,0($8)\ndaddu $8,$8,$10\n"
                            "sltu $11,$8,$9\nbne $11,$0,2b\nnop\n"
                            "dmtc0 $12,$28,0\ndmtc0 $13,$28,2\n"
                            "ld $13,-88($1)\nld $12,-80($1)\nld $11,-72($1)\nld $10,-64($1)\n" +
                            end_jump));
    }
}

// The few-lines forms: no loop, one cache operation a line and way off $8, TagLo and DataLo kept
// in the data region's first slots; a 64-bit release 6 core (9-bit CACHE offsets) loads a base
// for each way, a MIPS32 core reaches every way from one base; too many lines keep the loops.
TEST(line_loops, the_few_lines_forms_are_what_the_assembler_makes) {
    const std::string mips32_as = "/usr/bin/mips-linux-gnu-as";
    // A missing assembler fails the test rather than skipping it, so the comparison cannot drop
    // out unnoticed.
    if (!tool_present(mips64_as) || !tool_present(mips32_as)) {
        GTEST_FAIL() << "the MIPS assemblers are not installed";
    }
    const chunk_frame wide{true, 0xFF200210u, true};
    const std::string end_jump64 = "lui $8,0xff20\nori $8,$8,0x210\njr.hb $8\nnop\n";
    {
        auto code = new_instruction_buffer(debug_isa::mips32, true);
        ASSERT_TRUE(
            sync_few_lines(*code, {0xFFFFFFFF80000000ull, 0xFFFFFFFF80000044ull, 64, false}, wide));
        // The end 0x44 falls inside the second line, so that line is included: offsets 0 and 64,
        // two operations. A sign-extended address with a zero low half needs just the one LUI.
        EXPECT_EQ(code->words(),
                  assembled("lui $8,0x8000\nsynci 0($8)\nsynci 64($8)\n" + end_jump64));
    }
    {
        auto code = new_instruction_buffer(debug_isa::mips32, true);
        // Two ways of 256 lines of 64 bytes: the second way 0x4000 further on.
        ASSERT_TRUE(invalidate_few_lines(
            *code, {0xFFFFFFFF80000000ull, 0xFFFFFFFF80000044ull, 64, false}, 256, 2, wide));
        // Only $8 and $9 are used, so nothing is pushed. Both register values must be in their
        // slots before either is cleared, and they return through $9 after the last cache
        // operation. The slots are eight bytes apart because whole doublewords are stored.
        EXPECT_EQ(code->words(),
                  assembled("lui $8,0x8000\n"
                            "dmfc0 $9,$28,0\nsd $9,0($1)\ndmfc0 $9,$28,2\nsd $9,8($1)\n"
                            "dmtc0 $0,$28,0\ndmtc0 $0,$28,2\n"
                            "cache 9,0($8)\ncache 8,0($8)\ncache 9,64($8)\ncache 8,64($8)\n"
                            "lui $8,0x8000\nori $8,$8,0x4000\n"
                            "cache 9,0($8)\ncache 8,0($8)\ncache 9,64($8)\ncache 8,64($8)\n"
                            "ld $9,0($1)\ndmtc0 $9,$28,0\nld $9,8($1)\ndmtc0 $9,$28,2\n" +
                            end_jump64));
    }
    {
        auto code = new_instruction_buffer(debug_isa::mips32, false);
        ASSERT_TRUE(invalidate_few_lines(*code, {0x80F00000u, 0x80F00020u, 16, false}, 64, 2,
                                         chunk_frame{}));
        // With 64 lines of 16 bytes the second way is 1024 bytes on, so its lines sit at 1024 and
        // 1040 from the same base. The slots are four bytes apart here, and the default frame ends
        // with a branch to the first word.
        std::vector<std::uint32_t> expected =
            assemble(mips32_as, {"-mips32r2"},
                     ".set noreorder\n.set noat\n0: lui $8,0x80f0\n"
                     "mfc0 $9,$28,0\nsw $9,0($1)\nmfc0 $9,$28,2\nsw $9,4($1)\n"
                     "mtc0 $0,$28,0\nmtc0 $0,$28,2\n"
                     "cache 9,0($8)\ncache 8,0($8)\ncache 9,16($8)\ncache 8,16($8)\n"
                     "cache 9,1024($8)\ncache 8,1024($8)\n"
                     "cache 9,1040($8)\ncache 8,1040($8)\n"
                     "lw $9,0($1)\nmtc0 $9,$28,0\nlw $9,4($1)\nmtc0 $9,$28,2\n"
                     "beq $0,$0,0b\nnop\n.word 1\n");
        // The section is padded to its alignment beyond the code.
        while (!expected.empty() && expected.back() != 1u) {
            expected.pop_back();
        }
        // Checked before the marker is removed, since pop_back on an empty vector is undefined.
        ASSERT_FALSE(expected.empty());
        expected.pop_back();
        EXPECT_EQ(code->words(), expected);
    }
    // Seventeen lines of 16 bytes are too many for this form. The refusal is a false return with
    // nothing emitted, so a caller can still put the loop form in the same buffer.
    auto code = new_instruction_buffer(debug_isa::mips32, false);
    EXPECT_FALSE(
        sync_few_lines(*code, {0x80000000u, 0x80000000u + 17 * 16, 16, false}, chunk_frame{}));
    EXPECT_TRUE(code->words().empty());
}

TEST(line_loops, daddu_only_in_the_mips32_encoding) {
    auto code = mips32();
    daddu(*code, 8, 8, 10);
    // The fields read rs = 8, rt = 10 and rd = 8 with function 0x2D, that is $8 = $8 + $10.
    EXPECT_EQ(code->words(), std::vector<std::uint32_t>{0x010A402Du});
    // The instruction set alone decides the refusal here, as the registers are the same ones
    // accepted above.
    auto micro = new_instruction_buffer(debug_isa::micromips, true);
    EXPECT_THROW(daddu(*micro, 8, 8, 10), exceptions::command_error);
}

} // namespace
