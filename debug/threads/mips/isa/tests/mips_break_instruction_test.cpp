// The software break instructions against the tools that know the encodings: GNU as assembles
// sdbbp for MIPS32, release 6, microMIPS and MIPS16 in both byte orders; qemu's nanoMIPS core
// (I7200) disassembles the nanoMIPS ones, and the project's nanoMIPS assembler writes the
// BREAK of the same instruction pool. Recognition is tried on what the tools assemble.

#include "debug/threads/mips/isa/mips_break_instruction.h"

#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace mips_isa;
using namespace disasm;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kBreakGnuAs = "/usr/bin/mips-linux-gnu-as";
const std::string kBreakGnuObjcopy = "/usr/bin/mips-linux-gnu-objcopy";

using mips_code_test::run_tool;
using mips_code_test::tool_present;
using mips_code_test::write_file;

// The first `length` bytes of the .text GNU as makes of the source.
Bytes BreakAssemble(const std::vector<std::string>& options, bool bigEndian,
                    const std::string& source, std::size_t length) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "break.s";
    const std::string o = dir.path() + "break.o";
    const std::string bin = dir.path() + "break.bin";
    write_file(s, source + "\n");
    std::vector<std::string> args{kBreakGnuAs, bigEndian ? "-EB" : "-EL"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", o, s});
    run_tool(args);
    run_tool({kBreakGnuObjcopy, "-O", "binary", "-j", ".text", o, bin});
    const std::string text = test_support::file_contents(bin);
    Bytes bytes(text.begin(), text.end());
    if (bytes.size() > length) {
        bytes.resize(length);
    }
    return bytes;
}

std::string BreakHex(const Bytes& bytes) {
    std::string text;
    char two[4];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

BreakSite Site(std::uint32_t isa, bool bigEndian, std::uint8_t decodedLength = 0,
               bool linuxStub = false) {
    BreakSite site;
    site.isa = isa;
    site.bigEndian = bigEndian;
    site.decodedLength = decodedLength;
    site.linuxStub = linuxStub;
    return site;
}

struct GnuBreakCase {
    const char* name;
    std::vector<std::string> options;
    const char* mnemonic;
    std::uint32_t isa;
    std::uint8_t decodedLength;
    std::vector<std::uint32_t> codes;
};

std::vector<GnuBreakCase> GnuBreakCases() {
    return {
        {"MIPS32", {"-march=mips32r2"}, "sdbbp", IsaMips32, 4, {2, 5, 0x3FF, 0xFFFFE}},
        {"MIPS64", {"-march=mips64r2", "-mabi=64"}, "sdbbp", IsaMips64, 4, {2, 0x12345}},
        {"legacy MIPS32 word", {"-march=mips32r2"}, "sdbbp", IsaMips32Legacy, 4, {7}},
        {"MIPS32 release 6", {"-march=mips32r6"}, "sdbbp", IsaMips32R6, 4, {2, 5, 0xFFFFE}},
        {"MIPS64 release 6", {"-march=mips64r6", "-mabi=64"}, "sdbbp", IsaMips64R6, 4, {9}},
        {"microMIPS 16-bit",
         {"-march=mips32r2", "-mmicromips"},
         "sdbbp16",
         IsaMicroMips,
         2,
         {2, 5, 14, 15}},
        {"microMIPS 16-bit, failed decode",
         {"-march=mips32r2", "-mmicromips"},
         "sdbbp16",
         IsaMicroMips64,
         0,
         {3}},
        {"microMIPS 32-bit",
         {"-march=mips32r2", "-mmicromips"},
         "sdbbp32",
         IsaMicroMips,
         4,
         {2, 5, 0x3FF}},
        {"microMIPS release 6 32-bit",
         {"-march=mips32r2", "-mmicromips"},
         "sdbbp32",
         IsaMicroMipsR6,
         4,
         {5}},
        {"MIPS16", {"-march=mips32r2", "-mips16"}, "sdbbp", IsaMips16, 2, {2, 5, 0x3E, 0x3F}},
        {"MIPS16e2", {"-march=mips32r2", "-mips16"}, "sdbbp", IsaMips16e2, 4, {0x21}},
    };
}

TEST(MipsBreakInstruction, encodings_match_gnu_as_in_both_byte_orders) {
    if (!tool_present(kBreakGnuAs)) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu";
    }
    for (const auto& c : GnuBreakCases()) {
        for (bool be : {true, false}) {
            const BreakSite site = Site(c.isa, be, c.decodedLength);
            for (const auto code : c.codes) {
                const Bytes ours = EncodeSoftwareBreak(site, code);
                ASSERT_EQ(ours.size(), SoftwareBreakSize(site)) << c.name;
                const Bytes gnu = BreakAssemble(
                    c.options, be, " " + std::string(c.mnemonic) + " " + std::to_string(code),
                    ours.size());
                EXPECT_EQ(BreakHex(gnu), BreakHex(ours))
                    << c.name << (be ? " EB" : " EL") << " code " << code;
                EXPECT_TRUE(IsSoftwareBreakInstruction(site, gnu)) << c.name << " code " << code;
            }
        }
    }
}

TEST(MipsBreakInstruction, the_linux_stub_takes_break_on_standard_code) {
    if (!tool_present(kBreakGnuAs)) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu";
    }
    for (bool be : {true, false}) {
        const Bytes gnu = BreakAssemble({"-march=mips32r2"}, be, " break 5", 4);
        const Bytes sdbbp = BreakAssemble({"-march=mips32r2"}, be, " sdbbp 5", 4);
        for (std::uint32_t isa : {IsaMips32, IsaMips64, IsaMips32R6, IsaMips64R6}) {
            const BreakSite site = Site(isa, be, 4, true);
            BreakCodePools pools;
            const BreakInstruction planted = SoftwareBreakInstruction(site, pools);
            EXPECT_EQ(BreakHex(gnu), BreakHex(planted.bytes));
            EXPECT_FALSE(planted.reservation);
            EXPECT_TRUE(pools.empty());
            EXPECT_TRUE(IsSoftwareBreakInstruction(site, gnu));
            EXPECT_FALSE(IsSoftwareBreakInstruction(site, sdbbp));
        }
        // Compressed code keeps its SDBBP, which the thread still recognises.
        const BreakSite micro = Site(IsaMicroMips, be, 2, true);
        BreakCodePools pools;
        const BreakInstruction planted = SoftwareBreakInstruction(micro, pools);
        EXPECT_EQ(2u, planted.bytes.size());
        EXPECT_TRUE(IsSoftwareBreakInstruction(micro, planted.bytes));
    }
}

// Instructions GNU as assembles that are no break instruction of the ISA, though some share
// its length or its major opcode.
TEST(MipsBreakInstruction, other_instructions_are_not_taken_for_breaks) {
    if (!tool_present(kBreakGnuAs)) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu";
    }
    struct Case {
        std::vector<std::string> options;
        const char* source;
        std::uint32_t isa;
        std::uint8_t decodedLength;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {{"-march=mips32r2"}, " break 5", IsaMips32, 4, 4},
        {{"-march=mips32r2"}, " sdbbp 5", IsaMips32R6, 4, 4},
        {{"-march=mips32r6"}, " sdbbp 5", IsaMips32, 4, 4},
        {{"-march=mips32r2"}, " syscall 5", IsaMips32, 4, 4},
        {{"-march=mips32r2"}, " madd $4, $5", IsaMips32, 4, 4},
        {{"-march=mips32r2", "-mmicromips"}, " break16 5", IsaMicroMips, 2, 2},
        {{"-march=mips32r2", "-mmicromips"}, " break32 5", IsaMicroMips, 4, 4},
        {{"-march=mips32r2", "-mmicromips"}, " syscall 5", IsaMicroMips, 4, 4},
        {{"-march=mips32r2", "-mips16"}, " break 5", IsaMips16, 2, 2},
        {{"-march=mips32r2", "-mips16"}, " nop", IsaMips16, 2, 2},
    };
    for (const auto& c : cases) {
        for (bool be : {true, false}) {
            const Bytes gnu = BreakAssemble(c.options, be, c.source, c.length);
            EXPECT_FALSE(IsSoftwareBreakInstruction(Site(c.isa, be, c.decodedLength), gnu))
                << c.source << " as " << IsaModeName(c.isa) << (be ? " EB" : " EL");
        }
    }
}

TEST(MipsBreakInstruction, recognition_needs_the_break_length_of_the_site) {
    BreakCodePools pools;
    for (bool be : {true, false}) {
        const Bytes r2 = EncodeSoftwareBreak(Site(IsaMips32, be), 5);
        EXPECT_FALSE(
            IsSoftwareBreakInstruction(Site(IsaMips32, be), Bytes(r2.begin(), r2.end() - 1)));
        const Bytes micro32 = EncodeSoftwareBreak(Site(IsaMicroMips, be, 4), 5);
        EXPECT_TRUE(IsSoftwareBreakInstruction(Site(IsaMicroMips, be, 4), micro32));
        EXPECT_TRUE(IsSoftwareBreakInstruction(Site(IsaMicroMips64R6, be, 4), micro32));
        // Where the instruction is 2 bytes long the 32-bit form is not this thread's break.
        EXPECT_FALSE(IsSoftwareBreakInstruction(Site(IsaMicroMips, be, 2), micro32));
        EXPECT_FALSE(IsSoftwareBreakInstruction(Site(IsaMips32, be), Bytes{}));
    }
}

// Release-6 microMIPS has no GNU assembler; the 16-bit SDBBP16 (POOL16C) is checked against
// its fields: 010001 code(4) 00111011 with the code in bits 9..6.
TEST(MipsBreakInstruction, release6_micromips_16_bit_sdbbp_by_its_fields) {
    for (bool be : {true, false}) {
        for (std::uint32_t isa : {IsaMicroMipsR6, IsaMicroMips64R6}) {
            const BreakSite site = Site(isa, be, 2);
            const Bytes bytes = EncodeSoftwareBreak(site, 0xB);
            const std::uint32_t half = be ? (bytes[0] << 8 | bytes[1]) : (bytes[1] << 8 | bytes[0]);
            EXPECT_EQ(0x443Bu | (0xBu << 6), half);
            EXPECT_TRUE(IsSoftwareBreakInstruction(site, bytes));
            EXPECT_FALSE(IsSoftwareBreakInstruction(
                site, EncodeSoftwareBreak(Site(IsaMicroMips, be, 2), 0xB)));
        }
    }
}

// --- nanoMIPS ------------------------------------------------------------------------------

const std::string kBreakQemuBig = "/usr/bin/qemu-mips";
const std::string kBreakQemuLittle = "/usr/bin/qemu-mipsel";

bool BreakCanRunNanoMips(const std::string& qemu) {
    if (!tool_present(kBreakGnuAs) || !tool_present(qemu)) {
        return false;
    }
    const auto cpus = test_support::run_program({qemu, "-cpu", "help"});
    return cpus.output.find("I7200") != std::string::npos;
}

std::string BreakDirectives(const Bytes& bytes) {
    std::string text;
    for (auto b : bytes) {
        text += " .byte " + std::to_string(b) + "\n";
    }
    return text;
}

// What qemu's I7200 logs for the instruction at the start of the program: the bytes are run
// alone (the break ends the program, after the log line is written).
std::string BreakQemuNanoMips(const Bytes& bytes, bool bigEndian) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    return mips_code_test::qemu_logged_instruction(
        bigEndian ? "/usr/bin/mips-linux-gnu-" : "/usr/bin/mipsel-linux-gnu-",
        bigEndian ? kBreakQemuBig : kBreakQemuLittle, "I7200",
        " .text\n .globl __start\n__start:\n" + BreakDirectives(bytes), 0x500000);
}

std::string BreakHexCode(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", code);
    return text;
}

TEST(MipsBreakInstruction, nanomips_breaks_disassemble_as_sdbbp_on_qemu) {
    for (bool be : {true, false}) {
        const std::string& qemu = be ? kBreakQemuBig : kBreakQemuLittle;
        if (!BreakCanRunNanoMips(qemu)) {
            GTEST_FAIL() << "needs binutils-mips(el)-linux-gnu and a qemu with the I7200 core";
        }
        struct Case {
            std::uint8_t decodedLength;
            std::uint32_t code;
        };
        for (const Case c :
             {Case{4, 2}, Case{4, 0x7FFFE}, Case{4, 0x12345}, Case{2, 2}, Case{2, 6}, Case{0, 3}}) {
            const BreakSite site = Site(IsaNanoMips, be, c.decodedLength);
            const Bytes bytes = EncodeSoftwareBreak(site, c.code);
            ASSERT_EQ(c.decodedLength == 4 ? 4u : 2u, bytes.size());
            EXPECT_EQ("SDBBP " + BreakHexCode(c.code), BreakQemuNanoMips(bytes, be))
                << (be ? "EB" : "EL") << " code " << c.code;
            EXPECT_TRUE(IsSoftwareBreakInstruction(site, bytes));
        }
        // Over a 6-byte instruction, three 16-bit breaks, each one recognised.
        const BreakSite wide = Site(IsaNanoMips64, be, 6);
        const Bytes three = EncodeSoftwareBreak(wide, 4);
        ASSERT_EQ(6u, three.size());
        EXPECT_EQ("SDBBP 0x4", BreakQemuNanoMips(Bytes(three.begin() + 4, three.end()), be));
        EXPECT_EQ(Bytes(three.begin(), three.begin() + 2),
                  Bytes(three.begin() + 2, three.begin() + 4));
        EXPECT_TRUE(IsSoftwareBreakInstruction(wide, three));
        Bytes spoiled = three;
        spoiled[be ? 4 : 5] ^= 0x80;
        EXPECT_FALSE(IsSoftwareBreakInstruction(wide, spoiled));
    }
}

// The project's nanoMIPS assembler writes BREAK[32]; SDBBP[32] is its neighbour in the same
// instruction pool (P.RI), told apart by bit 19.
TEST(MipsBreakInstruction,
     nanomips_32_bit_sdbbp_is_the_break_of_the_project_assembler_with_bit_19) {
    for (std::uint32_t code : {2u, 0x7FFFEu, 0x5A5A5u}) {
        NanomipsInstructionBuffer buffer(false);
        buffer.brk(code);
        const std::uint32_t word = buffer.words().front() | (1u << 19);
        for (bool be : {true, false}) {
            const BreakSite site = Site(IsaNanoMips, be, 4);
            const Bytes bytes = EncodeSoftwareBreak(site, code);
            const std::uint32_t first =
                be ? (bytes[0] << 8 | bytes[1]) : (bytes[1] << 8 | bytes[0]);
            const std::uint32_t second =
                be ? (bytes[2] << 8 | bytes[3]) : (bytes[3] << 8 | bytes[2]);
            EXPECT_EQ(word, first << 16 | second) << code;
            // The project's BREAK itself is not a break instruction of this thread.
            const std::uint32_t brk = buffer.words().front();
            const Bytes brkBytes = be ? Bytes{std::uint8_t(brk >> 24), std::uint8_t(brk >> 16),
                                              std::uint8_t(brk >> 8), std::uint8_t(brk)}
                                      : Bytes{std::uint8_t(brk >> 16), std::uint8_t(brk >> 24),
                                              std::uint8_t(brk), std::uint8_t(brk >> 8)};
            EXPECT_FALSE(IsSoftwareBreakInstruction(site, brkBytes)) << code;
        }
    }
}

// --- Codes from the core's pools -----------------------------------------------------------

TEST(MipsBreakInstruction, mips32_codes_count_down_from_the_top) {
    if (!tool_present(kBreakGnuAs)) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu";
    }
    BreakCodePools pools;
    const BreakSite site = Site(IsaMips32, true, 4);
    const BreakInstruction first = SoftwareBreakInstruction(site, pools);
    const BreakInstruction second = SoftwareBreakInstruction(site, pools);
    EXPECT_EQ(0xFFFFEu, first.code);
    EXPECT_EQ("73ffffbf", BreakHex(first.bytes));
    EXPECT_EQ(BreakHex(BreakAssemble({"-march=mips32r2"}, true, " sdbbp 0xffffd", 4)),
              BreakHex(second.bytes));
    ASSERT_TRUE(first.reservation);
    EXPECT_EQ(2u, pools.at(IsaMips32)->InUseCount());
}

TEST(MipsBreakInstruction, micromips_16_bit_codes_run_out_into_the_bound) {
    BreakCodePools pools;
    const BreakSite site = Site(IsaMicroMips, true, 2);
    std::vector<BreakInstruction> held;
    for (std::uint32_t code = 2; code <= 14; ++code) {
        held.push_back(SoftwareBreakInstruction(site, pools));
        EXPECT_EQ(code, held.back().code);
        EXPECT_TRUE(held.back().reservation);
    }
    EXPECT_EQ("46c2", BreakHex(held.front().bytes));
    const BreakInstruction over = SoftwareBreakInstruction(site, pools);
    EXPECT_EQ(15u, over.code);
    EXPECT_FALSE(over.reservation);
    EXPECT_EQ("46cf", BreakHex(over.bytes));
    // A released code is handed out again.
    held[3] = BreakInstruction();
    EXPECT_EQ(5u, SoftwareBreakInstruction(site, pools).code);
}

TEST(MipsBreakInstruction, pools_are_kept_per_isa_word_without_its_ase_bits) {
    BreakCodePools pools;
    const auto a = SoftwareBreakInstruction(Site(IsaMips16 | AseMt, true, 2), pools);
    const auto b = SoftwareBreakInstruction(Site(IsaMips16, false, 2), pools);
    const auto c = SoftwareBreakInstruction(Site(IsaMips16e2, false, 2), pools);
    EXPECT_EQ(2u, a.code);
    EXPECT_EQ(3u, b.code);
    EXPECT_EQ(2u, c.code);
    EXPECT_EQ(2u, pools.size());
    // A word of no listed ISA plants a release-2 SDBBP with the small range.
    const auto other = SoftwareBreakInstruction(Site(IsaAuto, true, 4), pools);
    EXPECT_EQ(2u, other.code);
    EXPECT_EQ(BreakHex(EncodeSoftwareBreak(Site(IsaMips32, true), 2)), BreakHex(other.bytes));
}

// Whichever length asks first, a 16-bit nanoMIPS break gets a code of 2 to 6 (7 once those are
// taken), never one whose low three bits would plant code 0 or the semihosting code 1; a 32-bit
// one counts down from the top of the 19-bit field.
TEST(MipsBreakInstruction, nanomips_16_bit_codes_fit_their_field_whoever_asked_first) {
    for (bool longFirst : {true, false}) {
        BreakCodePools pools;
        std::vector<BreakInstruction> held;
        const BreakSite shortSite = Site(IsaNanoMips, false, 2);
        const BreakSite longSite = Site(IsaNanoMips, false, 4);
        if (longFirst) {
            held.push_back(SoftwareBreakInstruction(longSite, pools));
            EXPECT_EQ(0x7FFFEu, held.back().code);
        }
        for (int i = 0; i < 12; ++i) {
            held.push_back(SoftwareBreakInstruction(shortSite, pools));
            const std::uint32_t planted = held.back().bytes[0] & 0x7u;
            EXPECT_GE(held.back().code, 2u);
            EXPECT_LE(held.back().code, 7u);
            EXPECT_EQ(held.back().code, planted);
            EXPECT_EQ(i >= 5, !held.back().reservation) << i;
        }
        held.push_back(SoftwareBreakInstruction(longSite, pools));
        EXPECT_EQ(longFirst ? 0x7FFFDu : 0x7FFFEu, held.back().code);
    }
}

TEST(MipsBreakInstruction, reservations_outlive_their_pool) {
    ref_counted_unique_index::Reservation kept;
    {
        BreakCodePools pools;
        kept = SoftwareBreakInstruction(Site(IsaMips16, true, 2), pools).reservation;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(2u, *kept);
    kept.reset();
}

TEST(MipsBreakInstruction, pool_acquisition_and_exhaustion) {
    ref_counted_unique_index pool(2, 5);
    auto a = pool.Acquire();
    auto b = pool.AcquireHighest();
    auto c = pool.AcquireBelow(4);
    EXPECT_EQ(2u, *a);
    EXPECT_EQ(4u, *b);
    EXPECT_EQ(3u, *c);
    try {
        pool.Acquire();
        FAIL() << "no value was left";
    } catch (const ref_counted_unique_index::Error& e) {
        EXPECT_STREQ("All available indexes in use", e.what());
    }
    EXPECT_THROW(pool.AcquireHighest(), ref_counted_unique_index::Error);
    auto copy = b;
    b.reset();
    EXPECT_TRUE(pool.InUse(4));
    copy.reset();
    EXPECT_FALSE(pool.InUse(4));
    EXPECT_EQ(4u, *pool.AcquireBelow(100));
}

// --- Where and how big ----------------------------------------------------------------------

TEST(MipsBreakInstruction, sdbbp_is_refused_where_sbri_makes_it_reserved) {
    CoreIsa r6;
    r6.release6 = true;
    r6.sdbbpReserved = true;
    CoreIsa nano = r6;
    nano.release6 = false;
    nano.nanoMips = true;
    CoreIsa sc = r6;
    sc.segmentationControl = true;
    CoreIsa noSbri = r6;
    noSbri.sdbbpReserved = false;
    CoreIsa r2 = r6;
    r2.release6 = false;
    const auto k32 = TargetAddress::kind_32;
    const auto k64 = TargetAddress::kind_64;
    struct Case {
        const char* name;
        CoreIsa core;
        std::uint64_t address;
        std::uint32_t kind;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"useg", r6, 0x00400000, k32, false},
        {"just below kseg0", r6, 0x7FFFFFFF, k32, false},
        {"kseg0", r6, 0x80000000, k32, true},
        {"kseg1 top", r6, 0xBFFFFFFF, k32, true},
        {"ksseg", r6, 0xC0000000, k32, false},
        {"ksseg top", r6, 0xDFFFFFFF, k32, false},
        {"kseg3", r6, 0xE0000000, k32, true},
        {"nanoMIPS useg", nano, 0x1000, k32, false},
        {"nanoMIPS kseg0", nano, 0x80001000, k32, true},
        {"segmentation control kseg0", sc, 0x80000000, k32, false},
        {"segmentation control kseg3", sc, 0xE0000000, k32, false},
        {"no SBRI", noSbri, 0x1000, k32, true},
        {"release 2", r2, 0x1000, k32, true},
        {"64-bit xuseg", r6, 0x0000000000400000ull, k64, false},
        {"64-bit xsseg", r6, 0x4000000000000000ull, k64, false},
        {"64-bit xkphys", r6, 0x9000000000000000ull, k64, true},
        {"64-bit xkseg", r6, 0xC000000000000000ull, k64, true},
        {"sign-extended kseg0", r6, 0xFFFFFFFF80000000ull, k64, true},
        {"sign-extended ksseg", r6, 0xFFFFFFFFC0001000ull, k64, false},
        {"sign-extended kseg3", r6, 0xFFFFFFFFE0000000ull, k64, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.allowed, SoftwareBreakpointAllowedAt(c.core, TargetAddress(c.address, c.kind)))
            << c.name;
    }
}

TEST(MipsBreakInstruction, breakpoint_kinds_and_sizes) {
    struct Case {
        std::uint32_t isa;
        std::uint8_t decodedLength;
        std::uint8_t size;
        std::int32_t kind;
    };
    const std::vector<Case> cases = {
        {IsaMips32, 4, 4, 4},    {IsaMips64R6, 0, 4, 4},    {IsaMicroMips, 2, 2, 3},
        {IsaMicroMips, 0, 2, 3}, {IsaMicroMips64, 4, 4, 5}, {IsaMicroMipsR6, 2, 2, 3},
        {IsaMips16, 4, 2, 2},    {IsaMips16e2, 2, 2, 2},    {IsaNanoMips, 4, 4, 4},
        {IsaNanoMips, 2, 2, 2},  {IsaNanoMips64, 6, 6, 6},  {IsaNanoMips, 0, 2, 2},
    };
    for (const auto& c : cases) {
        const BreakSite site = Site(c.isa, true, c.decodedLength);
        EXPECT_EQ(c.size, SoftwareBreakSize(site)) << IsaModeName(c.isa);
        EXPECT_EQ(c.kind, BreakpointKind(c.isa, SoftwareBreakSize(site))) << IsaModeName(c.isa);
    }
    // The OS's length, when it gives one, takes the place of the break's.
    EXPECT_EQ(5, BreakpointKind(IsaMicroMipsR6, 4));
}

} // namespace
