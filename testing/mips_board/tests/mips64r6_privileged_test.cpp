#include "mips64r6_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Kernel-mode programs (programs64/privileged_*.S) run from the reset vector on the interpreter,
// in both byte orders; they leave their results in memory (layout in programs64/privileged.h).

namespace xq_testing::mips64 {
namespace {

constexpr std::uint64_t rom_physical = 0x1FC00000;
constexpr std::uint64_t results_physical = 0x100000;
constexpr std::uint64_t results_virtual = 0xFFFFFFFFA0100000;
constexpr std::uint64_t records_offset = 0x100;
constexpr std::uint64_t record_size = 80;
constexpr std::uint64_t done_mark = 0x600D;
constexpr std::uint64_t cause_fields = 0x8000007C; // BD and ExcCode

struct record {
    std::uint64_t cause, epc, bad_vaddr, status, vector, entry_hi, context, xcontext, bad_instr,
        bad_instr_p;
};

struct program_result {
    stop reason = stop::requested;
    std::vector<std::uint64_t> words;
    std::vector<record> records;
};

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class privileged_program : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }

    program_result run(const std::string& name) {
        const std::string path = std::string(XQ_MIPS64_PRIVILEGED_PROGRAMS) +
                                 "/mips64_privileged_" + name + (big_endian() ? "_be" : "_le") +
                                 ".bin";
        const std::vector<char> image = read_file(path);
        EXPECT_FALSE(image.empty()) << path;
        auto memory = std::make_shared<physical_memory>(big_endian());
        memory->map_ram(0, 4u << 20);
        memory->map_ram(rom_physical, 64u << 10);
        EXPECT_TRUE(memory->write(rom_physical, image.data(), image.size()));
        cpu core(i6400_profile(big_endian()), memory);
        core.reset();

        program_result result;
        result.reason = core.run(1'000'000).reason;
        const auto word = [&](std::uint64_t physical) {
            std::uint64_t v = 0;
            EXPECT_TRUE(memory->load(physical, 8, v));
            return v;
        };
        for (unsigned i = 0; i < 32; ++i) {
            result.words.push_back(word(results_physical + 8 * i));
        }
        const std::uint64_t first = results_virtual + records_offset;
        const std::uint64_t end = result.words[2];
        for (std::uint64_t at = first; at >= first && at < end && at - first < 0x1000;
             at += record_size) {
            const std::uint64_t p = results_physical + (at - results_virtual);
            result.records.push_back({word(p), word(p + 8), word(p + 16), word(p + 24),
                                      word(p + 32), word(p + 40), word(p + 48), word(p + 56),
                                      word(p + 64), word(p + 72)});
        }
        return result;
    }
};

struct expected_record {
    std::uint64_t cause;
    // The faulting instruction: an index into the program's words, or an address.
    std::optional<unsigned> epc_word;
    std::uint64_t epc = 0;
    std::optional<std::uint64_t> bad_vaddr;
    std::uint64_t status;
    std::uint64_t vector;
    // TLB exceptions: EntryHi, Context, XContext.
    std::optional<std::uint64_t> entry_hi, context, xcontext;
    // The faulting instruction's word (and the branch's, in a delay slot), as GNU as encodes
    // them.
    std::optional<std::uint64_t> bad_instr = std::nullopt, bad_instr_p = std::nullopt;
};

std::uint64_t sign_extended(std::uint64_t word) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(word)));
}

void check_records(const program_result& r, const std::vector<expected_record>& expected) {
    ASSERT_EQ(r.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const record& got = r.records[i];
        const expected_record& want = expected[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(got.cause & cause_fields, want.cause);
        const std::uint64_t epc = want.epc_word ? r.words[*want.epc_word] : want.epc;
        EXPECT_NE(epc, 0u);
        EXPECT_EQ(got.epc, epc);
        if (want.bad_vaddr) {
            EXPECT_EQ(got.bad_vaddr, *want.bad_vaddr);
        }
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.vector, want.vector);
        if (want.entry_hi) {
            EXPECT_EQ(got.entry_hi, *want.entry_hi);
            EXPECT_EQ(got.context, *want.context);
            EXPECT_EQ(got.xcontext, *want.xcontext);
        }
        // MFC0 gives these 32-bit registers sign-extended.
        if (want.bad_instr) {
            EXPECT_EQ(got.bad_instr, sign_extended(*want.bad_instr));
        }
        if (want.bad_instr_p) {
            EXPECT_EQ(got.bad_instr_p, sign_extended(*want.bad_instr_p));
        }
    }
}

TEST_P(privileged_program, tlb_handlers_map_pages_and_return) {
    const program_result r = run("tlb");
    EXPECT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(r.words[1], 0u) << "unexpected vector";
    ASSERT_EQ(r.words[0], done_mark);
    EXPECT_EQ(r.words[8], 0x1122334455667788u);
    EXPECT_EQ(r.words[9], 0x1122334455667788u); // physical 0x180008
    // TLBWR put the entry at Random: above Wired (1), P clear.
    EXPECT_GE(r.words[10], 1u);
    EXPECT_LE(r.words[10], 63u);
    EXPECT_EQ(r.words[11], 0xCAFEu);
    EXPECT_EQ(r.words[12], 0x5A5Au);
    EXPECT_EQ(r.words[13], 0xBEEFu);
    EXPECT_EQ(r.words[14] & 0xFFFFFFFF80000000u, 0xFFFFFFFF80000000u); // P, sign-extended
    EXPECT_EQ(r.words[15], 0u);
    EXPECT_EQ(r.words[16], 0x55u);
    EXPECT_EQ(r.words[17], 0x66u);

    // Status in the handlers: KX, UX, EXL. Refills at the XTLB vector EBase + 0x80 (UX and KX
    // make every segment the test maps a 64-bit one), the rest at EBase + 0x180.
    const std::uint64_t st = 0xA2;
    check_records(
        r, {
               // f1: store, refill
               {0x0C, 20, 0, 0x400008, st, 4, 0x400005, 0x2000, 0x2000},
               // f2: load through xkseg, refill; XContext.R = 3
               {0x08, 21, 0, 0xC000000000400010, st, 4, 0xC000000000400005, 0x2000, 0x18000002000},
               // f3: store to a clean page: TLB modified
               {0x04, 22, 0, 0x800004, st, 2, 0x800005, 0x4000, 0x4000},
               // f4: load from an invalid page: TLBL, general vector
               {0x08, 23, 0, 0xA01000, st, 2, 0xA00005, 0x5000, 0x5000},
               // f6: after TLBINV the page refills again
               {0x08, 25, 0, 0x400008, st, 4, 0x400005, 0x2000, 0x2000},
               // f7: another ASID, another entry
               {0x0C, 26, 0, 0x400008, st, 4, 0x400006, 0x2000, 0x2000},
           });
}

TEST_P(privileged_program, exceptions_enter_and_return) {
    const program_result r = run("exceptions");
    EXPECT_EQ(r.reason, stop::sdbbp);
    EXPECT_EQ(r.words[1], 0u) << "unexpected vector";
    ASSERT_EQ(r.words[0], done_mark);
    EXPECT_EQ(r.words[8], 0x400004u); // BEV, ERL
    EXPECT_EQ(r.words[9], 0x400000u); // ERET cleared ERL

    const std::uint64_t bev_exl = 0x400002, kx = 0x80, user = 0x400012;
    const std::nullopt_t none = std::nullopt;
    program_result tail = r;
    ASSERT_FALSE(tail.records.empty());
    const record timer = tail.records.back();
    tail.records.pop_back();
    check_records(
        tail,
        {
            // xkphys with KX clear; past the end of xkseg
            {0x10, 20, 0, 0x9800000000100000, bev_exl, 2, none, none, none, 0xDDAF0000},
            {0x14, 21, 0, 0xC000FFFF80000000, bev_exl | kx, 2, none, none, none, 0xFDAF0000},
            {0x20, 22, 0, none, bev_exl | kx, 2, none, none, none, 0x0000000C},
            {0x24, 23, 0, none, bev_exl | kx, 2, none, none, none, 0x0000000D},
            // SYSCALL in a delay slot: EPC is the branch, BD set
            {0x80000020, 24, 0, none, bev_exl | kx, 2, none, none, none, 0x0000000C, 0x10000001},
            {0x30, 25, 0, none, bev_exl | kx, 2, none, none, none, 0x01AE7820},
            {0x28, 26, 0, none, bev_exl | kx, 2, none, none, none, 0x70000002},
            // A fetch from xksseg with SX clear: EPC and BadVAddr are the target.
            {0x10, none, 0x4000000000000000, 0x4000000000000000, bev_exl | kx, 2, none, none, none},
            // User mode: MFC0 (CE 0), a load from kseg0, SYSCALL
            {0x2C, none, 0x10000000, none, user, 2, none, none, none, 0x400C6000},
            {0x10, none, 0x10000008, 0xFFFFFFFF80000000, user, 2, none, none, none, 0x8DAC0000},
            {0x20, none, 0x10000010, none, user, 2, none, none, none, 0x0000000C},
        });
    EXPECT_EQ(r.words[27], 0x4000000000000000u);

    // The timer interrupt: ExcCode 0 with IP7 pending, taken in the loop (the branch, or its
    // delay slot with BD), from Status BEV|IM7|IE.
    EXPECT_EQ(timer.cause & 0x7C, 0u);
    EXPECT_EQ(timer.cause & 0x8000, 0x8000u);
    EXPECT_EQ(timer.epc, r.words[28]);
    EXPECT_EQ(timer.status, 0x00408003u);
    EXPECT_GE(r.words[29], 40u);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, privileged_program, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big_endian" : "little_endian";
                         });

} // namespace
} // namespace xq_testing::mips64
