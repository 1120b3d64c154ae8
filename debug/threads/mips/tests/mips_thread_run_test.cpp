#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips64_thread.h"

#include "debug/tests/support/model_comms.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

// Config0 with the M bit, MIPS32 or MIPS64; Config1 with the M bit.
constexpr std::uint32_t kRunConfig0Mips32 = 0x80000000u;
constexpr std::uint32_t kRunConfig0Mips64 = 0x80004000u;
constexpr std::uint32_t kRunConfig1 = 0x80000000u;
// Config0.BE.
constexpr std::uint32_t kRunConfig0BigEndian = 0x8000u;

ProcessorEntry RunEntry(std::uint32_t processorType, std::uint32_t config0) {
    ProcessorEntry entry;
    entry.processorType = processorType;
    entry.cpuInfo = boost::make_shared<targets::mips::config>(
        0x0001A800, 0, 0xFFFFFFFFu, std::vector<std::uint32_t>{config0, kRunConfig1});
    return entry;
}

STPID RunTestId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00043"), 0, 0));
}

std::uint32_t WordOf(const std::vector<std::uint8_t>& bytes, bool bigEndian) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word |= std::uint32_t{bytes[i]} << (8 * (bigEndian ? 3 - i : i));
    }
    return word;
}

TEST(MipsThreadBreakInstructions, TheClassPlantsTheSdbbpOfItsIsaWithCodesOfItsOwn) {
    const struct {
        std::uint32_t config0;
        std::uint32_t mask;
        std::uint32_t pattern;
    } cases[] = {
        {kRunConfig0Mips32 | kRunConfig0BigEndian, 0xFC00003F, 0x7000003F},
        {kRunConfig0Mips32, 0xFC00003F, 0x7000003F},
    };
    for (const auto& c : cases) {
        auto comms = boost::make_shared<xq_test::model_comms>();
        CThreadMIPS32 thread(RunTestId(), comms, RunEntry(0x2000, c.config0), nullptr, nullptr);
        const bool bigEndian = (c.config0 & kRunConfig0BigEndian) != 0;
        const TargetAddress at(0x80001050, TargetAddress::kind_32);
        EXPECT_EQ(thread.GetBreakpointInstructionSize(at), 4);
        const BreakOpcode first = thread.SoftwareBreakOpcode(at, 0);
        const BreakOpcode second = thread.SoftwareBreakOpcode(at, 0);
        ASSERT_EQ(first.bytes.size(), 4u);
        ASSERT_EQ(second.bytes.size(), 4u);
        const std::uint32_t a = WordOf(first.bytes, bigEndian);
        const std::uint32_t b = WordOf(second.bytes, bigEndian);
        EXPECT_EQ(a & c.mask, c.pattern) << std::hex << a;
        // Two breakpoints held at once carry different codes, never 0 or the semihosting 1.
        EXPECT_NE(a, b);
        EXPECT_NE(first.token, nullptr);
        for (std::uint32_t word : {a, b}) {
            EXPECT_GT((word >> 6) & 0xFFFFF, 1u) << std::hex << word;
        }
        EXPECT_TRUE(thread.IsBreakpointInstructionAt(at, first.bytes));
        EXPECT_FALSE(thread.IsBreakpointInstructionAt(at, {0, 0, 0, 0}));
        EXPECT_FALSE(thread.IsBreakpointInstructionAt(at, {first.bytes[0], first.bytes[1]}));
    }
}

TEST(MipsThreadStops, DebugStatusWordsGiveTheReasonAndTextThroughTheClass) {
    const struct {
        std::uint16_t first;
        std::uint16_t second;
        std::uint32_t reason;
        const char* text;
    } cases[] = {
        {1, 0x4000, 10, "Soft Break"},
        {1, 0x8000, 11, "HARD-BREAK"},
        {1, 0x0080, 12, nullptr},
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
            thread.GetStopCauseText(cause, kind);
            EXPECT_EQ(kind, "GENERAL");
            EXPECT_EQ(cause, c.text);
        }
    }
}

TEST(MipsThreadAddresses, AThirtyTwoBitCoreMeetsItsSignExtendedAddresses) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    CThreadMIPS64 core32(RunTestId(), comms, RunEntry(0x2001, kRunConfig0Mips32), nullptr, nullptr);
    CThreadMIPS64 core64(RunTestId(), comms, RunEntry(0x2001, kRunConfig0Mips64), nullptr, nullptr);
    const TargetAddress plain(0x80001050, TargetAddress::kind_64);
    const TargetAddress extended(0xFFFFFFFF80001050ull, TargetAddress::kind_64);
    EXPECT_EQ(core32.CommsMemoryAddress(extended).value, 0x80001050u);
    EXPECT_EQ(core32.TranslateAddress(plain).value, extended.value);
    bool modeDiffers = true;
    EXPECT_TRUE(core32.AddressesMatch(plain, extended, modeDiffers));
    // A 64-bit core's addresses stay as they are.
    EXPECT_EQ(core64.CommsMemoryAddress(extended).value, extended.value);
    EXPECT_EQ(core64.TranslateAddress(plain).value, plain.value);
    EXPECT_FALSE(core64.AddressesMatch(plain, extended, modeDiffers));
}

TEST(MipsThreadSteps, TheCoreStepsInHardwareAndBootsUhi) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    CThreadMIPS32 thread(RunTestId(), comms, RunEntry(0x2000, kRunConfig0Mips32), nullptr, nullptr);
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
