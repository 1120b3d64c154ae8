/*
 * Runs CThreadMIPS32 and CThreadMIPS64 over a model of the probe comms and checks what they answer
 * about breakpoint instructions, stop reasons, booting, addresses and stepping. The processor type
 * picks the thread class, while the Config0 word passed through the entry picks width, release and
 * byte order, so the two can be combined freely. Tests with a table build a new comms and a new
 * thread for each row, so no row sees registers, breakpoint codes or a status left by another.
 * Expected values come either from the thread's return values or, for booting, from the model's
 * registers after a flush.
 */
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips64_thread.h"

#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <iterator>
#include <memory>

namespace {

// Config0 with the M bit, MIPS32 or MIPS64; Config1 with the M bit.
constexpr std::uint32_t kRunConfig0Mips32 = 0x80000000u;
// AT is the two-bit field at bits 14..13, so 0x4000 puts 2 in it, the same MIPS64 value as in the
// release-6 word below; AR stays 0, which is before release 6.
constexpr std::uint32_t kRunConfig0Mips64 = 0x80004000u;
constexpr std::uint32_t kRunConfig1 = 0x80000000u;
// Config0.BE.
constexpr std::uint32_t kRunConfig0BigEndian = 0x8000u;
// Config0 of the board's release-6 MIPS64 core, little-endian: M, AT 2 (MIPS64), AR 2
// (release 6), MT 1 (TLB), K0 2.
constexpr std::uint32_t kRunConfig0Mips64R6 = 0x80004882u;

// Config1 has nothing but its M bit set, so its cache line-size fields and its FPU bit are 0 and
// these cores have neither L1 caches nor an FPU.
ProcessorEntry RunEntry(std::uint32_t processorType, std::uint32_t config0) {
    return xq_test::mips_entry(processorType, {config0, kRunConfig1});
}

STPID RunTestId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00043"), 0, 0));
}

// Reads the first four bytes without a bounds check, so callers must assert the size first. The
// bytes 70 00 00 BF give 0x700000BF on a big-endian core, where byte 0 is shifted by 24; a
// little-endian core holds the same word as BF 00 00 70.
std::uint32_t WordOf(const std::vector<std::uint8_t>& bytes, bool bigEndian) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word |= std::uint32_t{bytes[i]} << (8 * (bigEndian ? 3 - i : i));
    }
    return word;
}

// The thread class the factory makes for the processor type: 0x2000 MIPS32, else MIPS64.
std::unique_ptr<CThreadMIPS> RunThread(const CommsPtr& comms, std::uint32_t processorType,
                                       std::uint32_t config0) {
    if (processorType == 0x2000) {
        return std::make_unique<CThreadMIPS32>(RunTestId(), comms, RunEntry(processorType, config0),
                                               nullptr, nullptr);
    }
    // Type 0x2001 gets the 64-bit class even when Config0 describes a MIPS32 core; the address
    // test depends on that pairing.
    return std::make_unique<CThreadMIPS64>(RunTestId(), comms, RunEntry(processorType, config0),
                                           nullptr, nullptr);
}

TEST(MipsThreadBreakInstructions, TheClassPlantsTheSdbbpOfItsIsaWithCodesOfItsOwn) {
    // Before release 6 SDBBP is SPECIAL2 function 0x3F; release 6 moved it to SPECIAL function
    // 0x0E.
    const struct {
        std::uint32_t processorType;
        std::uint32_t config0;
        // The mask keeps the major opcode (bits 31..26) and the function (bits 5..0) and drops the
        // 20-bit code between them, which differs from one breakpoint to the next.
        std::uint32_t mask;
        std::uint32_t pattern;
    } cases[] = {
        {0x2000, kRunConfig0Mips32 | kRunConfig0BigEndian, 0xFC00003F, 0x7000003F},
        {0x2000, kRunConfig0Mips32, 0xFC00003F, 0x7000003F},
        {0x2001, kRunConfig0Mips64 | kRunConfig0BigEndian, 0xFC00003F, 0x7000003F},
        {0x2001, kRunConfig0Mips64R6 | kRunConfig0BigEndian, 0xFC00003F, 0x0000000E},
        {0x2001, kRunConfig0Mips64R6, 0xFC00003F, 0x0000000E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config0);
        auto comms = boost::make_shared<xq_test::model_comms>();
        std::unique_ptr<CThreadMIPS> made = RunThread(comms, c.processorType, c.config0);
        CThreadMIPS& thread = *made;
        const bool bigEndian = (c.config0 & kRunConfig0BigEndian) != 0;
        // A stop's status word naming standard code gives the core's standard ISA, release 6
        // included (a new thread starts with the plain ISA of its width).
        thread.SetIsaFromStatusWord(0);
        const TargetAddress at(0x80001050, c.processorType == 0x2000 ? TargetAddress::kind_32
                                                                     : TargetAddress::kind_64);
        EXPECT_EQ(thread.GetBreakpointInstructionSize(at), 4);
        // Both opcodes are asked for at one address and stay alive together to the end of the row,
        // so the second has to get a code other than the first's.
        const BreakOpcode first = thread.SoftwareBreakOpcode(at, 0);
        const BreakOpcode second = thread.SoftwareBreakOpcode(at, 0);
        // The sizes are asserted, not just expected, because WordOf and the two-byte slice below
        // index into these vectors.
        ASSERT_EQ(first.bytes.size(), 4u);
        ASSERT_EQ(second.bytes.size(), 4u);
        const std::uint32_t a = WordOf(first.bytes, bigEndian);
        const std::uint32_t b = WordOf(second.bytes, bigEndian);
        EXPECT_EQ(a & c.mask, c.pattern) << std::hex << a;
        // Two breakpoints held at once carry different codes, never 0 or the semihosting 1.
        EXPECT_NE(a, b);
        EXPECT_NE(first.token, nullptr);
        for (std::uint32_t word : {a, b}) {
            // The shift by 6 drops the function field and the mask keeps the 20 code bits:
            // 0x7000007F carries code 1 and would fail, 0x700000BF carries code 2 and passes.
            EXPECT_GT((word >> 6) & 0xFFFFF, 1u) << std::hex << word;
        }
        EXPECT_TRUE(thread.IsBreakpointInstructionAt(at, first.bytes));
        // In release 6 the major opcode of SDBBP is 0 as well, so a zero word differs from it only
        // in the function and code fields. Half an instruction must not match either.
        EXPECT_FALSE(thread.IsBreakpointInstructionAt(at, {0, 0, 0, 0}));
        EXPECT_FALSE(thread.IsBreakpointInstructionAt(at, {first.bytes[0], first.bytes[1]}));
        // The semihosting request is the same SDBBP with code 1, in target byte order.
        std::vector<std::uint8_t> semihosting(4);
        // Code 1 lands in bit 6: 0x7000003F becomes 0x7000007F, and the release-6 pattern
        // 0x0000000E becomes 0x0000004E.
        const std::uint32_t request = c.pattern | (1u << 6);
        for (std::size_t i = 0; i < 4; ++i) {
            semihosting[i] = std::uint8_t(request >> (8 * (bigEndian ? 3 - i : i)));
        }
        EXPECT_TRUE(thread.IsSemihostingBreakInstruction(at, semihosting));
        EXPECT_FALSE(thread.IsSemihostingBreakInstruction(at, first.bytes));
        CGenericThread& base = thread;
        EXPECT_TRUE(base.IsSemihostingBreakInstruction(at, semihosting));
        // Instructions are 4 bytes whatever the address.
        EXPECT_EQ(base.GetInstrSizes(), std::vector<std::uint8_t>{4});
        // Both start at 0, which is no valid size, so a call that returned true without filling
        // them would fail.
        std::uint8_t smallest = 0;
        std::uint8_t largest = 0;
        EXPECT_TRUE(base.GetMinMaxInstrSizesAtAddress(at, smallest, largest));
        EXPECT_EQ(smallest, 4);
        EXPECT_EQ(largest, 4);
    }
}

TEST(MipsThreadStops, DebugStatusWordsGiveTheReasonAndTextThroughTheClass) {
    const struct {
        std::uint16_t first;
        std::uint16_t second;
        std::uint32_t reason;
        // A null text means that the row checks the reason alone.
        const char* text;
    } cases[] = {
        {1, 0x4000, 10, "Soft Break"},
        {1, 0x8000, 11, "HARD-BREAK"},
        {1, 0x0080, 12, nullptr},
        // The core still runs: the base's running status.
        {1, 0x0100, 9, nullptr},
        {1, 0x0009, 6, nullptr},
        {0, 0, 6, "STOPPED"},
    };
    for (const auto& c : cases) {
        auto comms = boost::make_shared<xq_test::model_comms>();
        CThreadMIPS32 thread(RunTestId(), comms,
                             RunEntry(0x2000, kRunConfig0Mips32 | kRunConfig0BigEndian), nullptr,
                             nullptr);
        thread.SetErrorCode(StatusWords(c.first, c.second));
        EXPECT_EQ(thread.DecodeRunStatus(), c.reason) << c.second;
        if (c.text != nullptr) {
            std::string kind;
            std::string cause;
            // The cause comes first and the kind second; both are strings, so swapped arguments
            // would still compile.
            thread.GetStopCauseText(cause, kind);
            EXPECT_EQ(kind, "GENERAL");
            EXPECT_EQ(cause, c.text);
        }
    }
}

TEST(MipsThreadStops, ScriptsSeeTheBaseStatusNameAndTheErrorTextTheCauseText) {
    // The thread status names a reason with the base's status names; the error description
    // carries the MIPS stop texts.
    const struct {
        std::uint16_t second;
        const char* name;
        // The code in the text joins the two status words, the first in the upper half: 1 and
        // 0x4000 print as 0x14000.
        const char* description;
    } cases[] = {
        {0x4000, "SOFT-BREAK", "= Cat<GENERAL>:Code<0x14000>:'Soft Break' "},
        {0x8000, "HARD-BREAK", "= Cat<GENERAL>:Code<0x18000>:'HARD-BREAK' "},
        {0x0100, "RUNNING...", nullptr},
        {0x0009, "STOPPED", nullptr},
    };
    for (const auto& c : cases) {
        auto comms = boost::make_shared<xq_test::model_comms>();
        CThreadMIPS32 thread(RunTestId(), comms,
                             RunEntry(0x2000, kRunConfig0Mips32 | kRunConfig0BigEndian), nullptr,
                             nullptr);
        thread.SetErrorCode(StatusWords(1, c.second));
        // The name is looked up from the decoded reason, not from the status word: 0x4000 decodes
        // to 10, which is named SOFT-BREAK, while the cause text for the same stop reads Soft
        // Break.
        EXPECT_EQ(thread.GetThreadName(thread.DecodeRunStatus()), c.name) << c.second;
        if (c.description != nullptr) {
            EXPECT_EQ(thread.ErrorDescription(), c.description) << c.second;
        }
    }
}

TEST(MipsThreadBoot, TheUhiBootModeSetsBevAndAllOfA0) {
    // The core's registers by number: a0 is 4, Status 84.
    const struct {
        std::uint32_t mode;
        bool applied;
    } cases[] = {{0x1000000, true}, {0, false}, {0x2000000, false}};
    for (const auto& c : cases) {
        auto comms = boost::make_shared<xq_test::mips_block_comms>();
        // Both registers hold known values before the thread exists, so a refused mode can be seen
        // to leave them as they were.
        comms->registers[4] = integer_variant(std::uint32_t{7});
        comms->registers[84] = integer_variant(std::uint32_t{0x10000001});
        CThreadMIPS32 thread(RunTestId(), comms,
                             RunEntry(0x2000, kRunConfig0Mips32 | kRunConfig0BigEndian), nullptr,
                             nullptr);
        CGenericThread& base = thread;
        EXPECT_EQ(base.ApplyBootMode(c.mode), c.applied) << c.mode;
        // The thread may still hold changed registers itself, so they are flushed before the
        // model's copies are compared.
        thread.FlushAllContexts();
        // BEV is bit 22, so 0x10000001 becomes 0x10400001 and the other Status bits must survive.
        // The mask limits the comparison to the low 32 bits.
        EXPECT_EQ(comms->registers[84].to_uint64() & 0xFFFFFFFFu,
                  c.applied ? 0x10400001u : 0x10000001u)
            << c.mode;
        EXPECT_EQ(comms->registers[4].to_uint64() & 0xFFFFFFFFu, c.applied ? 0xFFFFFFFFu : 7u)
            << c.mode;
    }
}

TEST(MipsThreadBoot, TheFileServerTrapsTheSevenMdiIoFunctions) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    CThreadMIPS32 thread(RunTestId(), comms, RunEntry(0x2000, kRunConfig0Mips32), nullptr, nullptr);
    CGenericThread& base = thread;
    const std::vector<CGenericThread::FileServerFunction> functions = base.FileServerFunctions();
    const struct {
        const char* name;
        const char* file;
        std::uint32_t call;
    } expected[] = {{"fstat", "mdi-io/fstat.c", 17}, {"write", "mdi-io/write.c", 4},
                    {"read", "mdi-io/read.c", 3},    {"open", "mdi-io/open.c", 1},
                    {"close", "mdi-io/close.c", 2},  {"lseek", "mdi-io/lseek.c", 5},
                    {"_exit", "mdi-io/_exit.c", 26}};
    // The loop indexes the expected table by the position in the returned list, so the counts must
    // agree first; the order of the functions is checked too.
    ASSERT_EQ(functions.size(), std::size(expected));
    for (std::size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(functions[i].name, expected[i].name);
        EXPECT_EQ(functions[i].sourceFile, expected[i].file);
        EXPECT_EQ(functions[i].callNumber, expected[i].call);
        // No program has been loaded here, so the entries carry names and call numbers but no
        // resolved address.
        EXPECT_FALSE(functions[i].found);
        EXPECT_EQ(functions[i].address.kind, TargetAddress::kind_unset);
    }
}

TEST(MipsThreadAddresses, AThirtyTwoBitCoreMeetsItsSignExtendedAddresses) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    // Both threads are of the 64-bit class and differ only in Config0, so the differing answers
    // below come from the configured width.
    CThreadMIPS64 core32(RunTestId(), comms, RunEntry(0x2001, kRunConfig0Mips32), nullptr, nullptr);
    CThreadMIPS64 core64(RunTestId(), comms, RunEntry(0x2001, kRunConfig0Mips64), nullptr, nullptr);
    const TargetAddress plain(0x80001050, TargetAddress::kind_64);
    const TargetAddress extended(0xFFFFFFFF80001050ull, TargetAddress::kind_64);
    // Towards the comms the upper half is dropped; TranslateAddress goes the other way and copies
    // bit 31 upwards, so 0x80001050 becomes 0xFFFFFFFF80001050. The two forms therefore name one
    // place and must match.
    EXPECT_EQ(core32.CommsMemoryAddress(extended).value, 0x80001050u);
    EXPECT_EQ(core32.TranslateAddress(plain).value, extended.value);
    bool modeDiffers = true;
    EXPECT_TRUE(core32.AddressesMatch(plain, extended, modeDiffers));
    // A 64-bit core's addresses stay as they are.
    EXPECT_EQ(core64.CommsMemoryAddress(extended).value, extended.value);
    EXPECT_EQ(core64.TranslateAddress(plain).value, plain.value);
    // With 64-bit addressing the two values are different places, so treating them as equal would
    // confuse two addresses.
    EXPECT_FALSE(core64.AddressesMatch(plain, extended, modeDiffers));
}

TEST(MipsThreadSteps, TheCoreStepsInHardwareAndBootsUhi) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    CThreadMIPS32 thread(RunTestId(), comms, RunEntry(0x2000, kRunConfig0Mips32), nullptr, nullptr);
    // Each flag starts as the opposite of the expected answer, so one left untouched fails.
    bool hardware = false;
    bool software = true;
    EXPECT_TRUE(thread.GetSingleStepSupport(hardware, software));
    EXPECT_TRUE(hardware);
    EXPECT_FALSE(software);
    const std::vector<CGenericThread::BootMode> modes = thread.GetBootModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].name, "UHI command line boot (Status.BEV = 1)");
    EXPECT_EQ(modes[1].name, "None");
    EXPECT_EQ(thread.GetMinInstrSize(), 4);
    EXPECT_EQ(thread.GetMaxInstrSize(), 4);
}

} // namespace
