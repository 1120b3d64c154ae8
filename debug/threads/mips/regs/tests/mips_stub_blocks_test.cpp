#include "debug/threads/mips/regs/mips_stub_blocks.h"

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/mips/regs/tests/support/gdb_stub_source.h"
#include "debug/threads/mips/regs/tests/support/mips_core_words.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mips_regs::MipsRegisterLayout;
using mips_regs::ReadRegisterBlockViaStub;
using mips_regs::WriteRegisterBlockViaStub;
using mips_regs_test::GdbStubSource;
using mips_regs_test::MakeMipsCore;
using mips_regs_test::MipsCoreWords;
using Described = xq_test::GdbServerComms::DescribedRegister;
namespace bits = mips_regs_test::bits;
namespace category = mips_regs::category;

const STPID kStubThread = STPID::ForThread(STPIDCore(xq_test::kTestProbe, 0, 1), 0);

// The registers of a MIPS32 gdbserver in the order of its all-registers reply, as gdb numbers
// them for qemu's gdbstub: the general registers, sr, lo, hi, bad, cause, pc, the 32 FPU
// registers, fsr and fir. EPC is not among them.
std::vector<Described> QemuMipsRegisters(std::uint32_t bitSize) {
    std::vector<Described> list;
    for (std::uint32_t r = 0; r < 32; ++r) {
        list.push_back({r, "int", bitSize});
    }
    for (std::uint32_t r : {84u, 65u, 64u, 80u, 85u, 66u}) {
        list.push_back({r, "int", bitSize});
    }
    for (std::uint32_t r = 32; r < 64; ++r) {
        list.push_back({r, "ieee_single", 32});
    }
    list.push_back({71, "int", 32});
    list.push_back({67, "int", 32});
    return list;
}

// A gdbserver that describes only the MSA registers.
std::vector<Described> MsaOnlyRegisters() {
    std::vector<Described> list;
    for (std::uint32_t r = 367; r < 399; ++r) {
        list.push_back({r, "vec128", 128});
    }
    for (std::uint32_t r = 399; r < 407; ++r) {
        list.push_back({r, "int", 32});
    }
    return list;
}

MipsCoreWords StubFpu32Core() {
    MipsCoreWords w;
    w.config1 = bits::config1_fpu;
    w.status = bits::status_cu1;
    w.fir = bits::fir_single | bits::fir_double;
    return w;
}

// A distinct value for every register, so that a slot taken from the wrong register shows.
std::uint64_t StubMark(std::uint32_t number) {
    return 0x1122334455000000ull + number * 0x101ull;
}

class MipsStubBlocksTest : public ::testing::Test {
protected:
    void Describe(const std::vector<Described>& inReply, const std::vector<Described>& apart = {},
                  bool bigEndian = true) {
        gdb->replyBigEndian = bigEndian;
        gdb->DescribeRegisters(inReply, apart);
        for (const auto* list : {&inReply, &apart}) {
            for (const Described& r : *list) {
                gdb->SetRegisterValue(r.number, integer_variant(StubMark(r.number)));
            }
        }
    }
    // The model's value of a register, cut to n bytes.
    std::uint64_t Held(std::uint32_t number, std::uint32_t n) {
        return gdb->RegisterValue(number).low_bytes(n);
    }

    xq_test::recording_logger logger;
    boost::shared_ptr<xq_test::GdbServerComms> gdb =
        boost::make_shared<xq_test::GdbServerComms>(logger, CommsNotifier());
    GdbStubSource source{*gdb, *gdb, kStubThread};
};

std::uint64_t SlotValue(const std::vector<std::uint8_t>& block, std::uint32_t at, std::uint32_t n) {
    return integer_variant::from_bytes(block.data() + at, n, false).low_bytes(n);
}

// The general block gathered from the gdbserver's registers, in slot order, with the fill
// pattern where the gdbserver has no register; then written back through its reply.
TEST_F(MipsStubBlocksTest, GeneralBlockRoundTripsThroughTheReply) {
    struct {
        const char* name;
        std::uint32_t width;
        std::uint32_t serverBits;
        bool bigEndian;
    } const cases[] = {
        {"mips32 thread, 32-bit big-endian server", 4, 32, true},
        {"mips32 thread, 32-bit little-endian server", 4, 32, false},
        {"mips64 thread, 64-bit server", 8, 64, true},
        {"mips64 thread, 32-bit server", 8, 32, false},
        {"mips32 thread, 64-bit server", 4, 64, true},
    };
    const std::uint32_t order[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                   13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                   26, 27, 28, 29, 30, 31, 64, 65, 66, 84, 85, 86, 80};
    const auto core = MakeMipsCore(MipsCoreWords());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(QemuMipsRegisters(c.serverBits), {}, c.bigEndian);
        const MipsRegisterLayout layout(*core, c.width);
        std::vector<std::uint8_t> block(39 * c.width);
        ASSERT_TRUE(ReadRegisterBlockViaStub(layout, source, category::general, block.data(),
                                             static_cast<std::uint32_t>(block.size())));
        for (std::uint32_t slot = 0; slot < 39; ++slot) {
            const std::uint32_t r = order[slot];
            const std::uint64_t expected =
                r == 86 ? 0xCDCDCDCDCDCDCDCDull >> (64 - 8 * c.width) : Held(r, c.width);
            EXPECT_EQ(SlotValue(block, slot * c.width, c.width), expected) << "register " << r;
        }

        // New values in every slot; the gdbserver takes them in its own width and order.
        for (std::uint32_t slot = 0; slot < 39; ++slot) {
            integer_variant(0xA5A5000000000000ull | (order[slot] * 7u + 1))
                .to_bytes(block.data() + slot * c.width, c.width);
        }
        const std::uint32_t writesBefore = gdb->blockWrites;
        ASSERT_TRUE(WriteRegisterBlockViaStub(layout, source, c.bigEndian, category::general,
                                              block.data(),
                                              static_cast<std::uint32_t>(block.size())));
        EXPECT_EQ(gdb->blockWrites, writesBefore + 1);
        const std::uint32_t kept = std::min(c.width, c.serverBits / 8);
        for (std::uint32_t slot = 0; slot < 39; ++slot) {
            const std::uint32_t r = order[slot];
            if (r == 86) {
                EXPECT_FALSE(gdb->RegisterValue(86).valid());
                continue;
            }
            const std::uint64_t written =
                integer_variant::from_bytes(block.data() + slot * c.width, c.width, false)
                    .low_bytes(kept);
            EXPECT_EQ(gdb->RegisterValue(r).to_uint64(), written) << "register " << r;
        }
        // Registers outside the block keep their values.
        EXPECT_EQ(Held(40, 4), StubMark(40) & 0xFFFFFFFFu);
    }
}

// Every category's block, read from a gdbserver that describes some of its registers: the
// described ones carry their values, the rest the fill pattern, each in its own width.
TEST_F(MipsStubBlocksTest, EveryCategoryFillsItsSlots) {
    MipsCoreWords all;
    all.config1 = bits::config1_fpu;
    all.config3 = bits::config3_dsp | bits::config3_msa;
    all.config5 = bits::config5_msa_enabled;
    all.status = bits::status_cu1 | bits::status_fr | bits::status_mx;
    all.fir = bits::fir_single | bits::fir_double | bits::fir_f64;
    const auto core = MakeMipsCore(all);
    const MipsRegisterLayout layout(*core, 4);
    std::vector<Described> regs{
        {328, "int", 32}, {334, "int", 32},     {335, "ieee_double", 64}, {366, "ieee_double", 64},
        {71, "int", 32},  {370, "vec128", 128}, {399, "int", 32}};
    Describe(regs);
    struct {
        std::uint32_t category;
        std::uint32_t size;
        // (offset in the block, width, register or 0 for the fill pattern)
        std::vector<std::array<std::uint32_t, 3>> slots;
    } const cases[] = {
        {category::dsp, 28, {{0, 4, 328}, {4, 4, 0}, {24, 4, 334}}},
        {category::fpu, 276, {{0, 8, 335}, {8, 8, 0}, {248, 8, 366}, {256, 4, 0}, {272, 4, 71}}},
        {category::msa, 544, {{0, 16, 0}, {48, 16, 370}, {512, 4, 399}, {540, 4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(layout.BlockSize(c.category, false), c.size);
        std::vector<std::uint8_t> block(c.size, 0);
        ASSERT_TRUE(ReadRegisterBlockViaStub(layout, source, c.category, block.data(), c.size));
        for (const auto& [at, width, r] : c.slots) {
            std::array<std::uint8_t, 16> expected;
            if (r == 0) {
                expected.fill(mips_regs::kStubFillByte);
            } else {
                gdb->RegisterValue(r).to_bytes(expected.data(), 16);
            }
            EXPECT_EQ(std::memcmp(block.data() + at, expected.data(), width), 0)
                << "slot at " << at;
        }
    }
}

// Behind a gdbserver that describes only the MSA registers, the FPU registers are the low bits
// of their vector registers, both ways.
TEST_F(MipsStubBlocksTest, FpuRegistersReachTheirVectorRegisters) {
    Describe(MsaOnlyRegisters());
    const auto core = MakeMipsCore(StubFpu32Core());
    const MipsRegisterLayout layout(*core, 4);
    const integer_variant before = gdb->RegisterValue(375);
    std::vector<std::uint8_t> block(148);
    ASSERT_TRUE(ReadRegisterBlockViaStub(layout, source, category::fpu, block.data(), 148));
    EXPECT_EQ(SlotValue(block, (40 - 32) * 4, 4), before.low_bytes(4)) << "register 40";
    EXPECT_EQ(SlotValue(block, 128, 4), 0xCDCDCDCDu) << "FIR is not described";

    integer_variant(std::uint32_t{0xFEEDF00Du}).to_bytes(block.data() + (40 - 32) * 4, 4);
    ASSERT_TRUE(WriteRegisterBlockViaStub(layout, source, true, category::fpu, block.data(), 148));
    std::array<std::uint8_t, 16> was{};
    std::array<std::uint8_t, 16> now{};
    before.to_bytes(was.data(), 16);
    gdb->RegisterValue(375).to_bytes(now.data(), 16);
    EXPECT_EQ(integer_variant::from_bytes(now.data(), 4, false).to_uint32(), 0xFEEDF00Du);
    EXPECT_EQ(std::memcmp(now.data() + 4, was.data() + 4, 12), 0)
        << "only the low 32 bits of register 375 change";
}

// A register the gdbserver describes beyond its reply is written by number; one it refuses
// reads as the fill pattern and keeps its value.
TEST_F(MipsStubBlocksTest, RegistersBeyondTheReplyGoByNumber) {
    MipsCoreWords dsp;
    dsp.config3 = bits::config3_dsp;
    dsp.status = bits::status_mx;
    const auto core = MakeMipsCore(dsp);
    const MipsRegisterLayout layout(*core, 4);
    Describe({{328, "int", 32}, {329, "int", 32}}, {{330, "int", 32}, {331, "int", 32}});
    gdb->refusedRegisters = {331};
    std::vector<std::uint8_t> block(28);
    ASSERT_TRUE(ReadRegisterBlockViaStub(layout, source, category::dsp, block.data(), 28));
    EXPECT_EQ(SlotValue(block, 8, 4), Held(330, 4));
    EXPECT_EQ(SlotValue(block, 12, 4), 0xCDCDCDCDu);
    for (std::uint32_t slot = 0; slot < 7; ++slot) {
        integer_variant(std::uint32_t{0x51000000u + slot}).to_bytes(block.data() + 4 * slot, 4);
    }
    gdb->writtenByNumber.clear();
    ASSERT_TRUE(WriteRegisterBlockViaStub(layout, source, true, category::dsp, block.data(), 28));
    EXPECT_EQ(gdb->writtenByNumber, (std::vector<std::uint32_t>{330, 331}));
    EXPECT_EQ(Held(328, 4), 0x51000000u);
    EXPECT_EQ(Held(330, 4), 0x51000002u);
    EXPECT_EQ(Held(331, 4), StubMark(331) & 0xFFFFFFFFu);
}

// Whole blocks only, and every copy inside the reply and the register's width.
TEST_F(MipsStubBlocksTest, ShortBuffersAndOddDescriptionsAreContained) {
    MipsCoreWords all;
    all.config1 = bits::config1_fpu;
    all.config3 = bits::config3_dsp | bits::config3_msa;
    all.config5 = bits::config5_msa_enabled;
    all.status = bits::status_cu1 | bits::status_mx;
    const auto core = MakeMipsCore(all);
    const MipsRegisterLayout layout(*core, 8);
    Describe(QemuMipsRegisters(32));
    struct {
        std::uint32_t category;
        std::uint32_t size;
    } const refused[] = {
        {category::general, 100}, {category::general, 311}, {category::all, 311},
        {category::fpu, 147},     {category::dsp, 27},      {category::msa, 543},
        {1u << 3, 4096},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.category);
        std::vector<std::uint8_t> buffer(c.size, 0x5A);
        const std::vector<std::uint8_t> untouched = buffer;
        const std::uint32_t readsBefore = gdb->blockReads;
        EXPECT_FALSE(ReadRegisterBlockViaStub(layout, source, c.category, buffer.data(), c.size));
        EXPECT_FALSE(
            WriteRegisterBlockViaStub(layout, source, true, c.category, buffer.data(), c.size));
        EXPECT_EQ(buffer, untouched);
        EXPECT_EQ(gdb->blockReads, readsBefore) << "refused before the comms are asked";
    }
    // "All" has no block of its own to write, whatever the buffer.
    std::vector<std::uint8_t> everything(layout.BlockSize(category::all, true));
    EXPECT_TRUE(ReadRegisterBlockViaStub(layout, source, category::all, everything.data(),
                                         static_cast<std::uint32_t>(everything.size())));
    EXPECT_FALSE(WriteRegisterBlockViaStub(layout, source, true, category::all, everything.data(),
                                           static_cast<std::uint32_t>(everything.size())));
    EXPECT_EQ(gdb->blockWrites, 0u);

    // A reply that ends inside a register, and registers narrower or wider than their slots.
    Describe({{0, "int", 32}, {1, "int", 16}, {2, "vec128", 128}, {3, "int", 64}});
    gdb->TruncateReply(4 + 2 + 16 + 4);
    std::vector<std::uint8_t> block(312, 0xEE);
    const std::vector<std::uint8_t> replyBefore = gdb->Reply();
    ASSERT_TRUE(
        WriteRegisterBlockViaStub(layout, source, true, category::general, block.data(), 312));
    const std::vector<std::uint8_t>& reply = gdb->Reply();
    ASSERT_EQ(reply.size(), 26u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 6),
              (std::vector<std::uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // The 128-bit register takes the slot's 8 bytes and keeps the rest.
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + 6, reply.begin() + 14),
              std::vector<std::uint8_t>(8, 0xEE));
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + 14, reply.end()),
              std::vector<std::uint8_t>(replyBefore.begin() + 14, replyBefore.end()));
    // The register cut by the reply's end went by number.
    EXPECT_EQ(gdb->writtenByNumber, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(gdb->RegisterValue(3).to_uint64(), 0xEEEEEEEEEEEEEEEEull);
}

// Without an all-registers reply, or when the comms' block transfers fail, nothing moves.
TEST_F(MipsStubBlocksTest, FailedTransfersReportFailure) {
    const auto core = MakeMipsCore(MipsCoreWords());
    const MipsRegisterLayout layout(*core, 4);
    std::vector<std::uint8_t> block(156, 0x3C);
    const std::vector<std::uint8_t> untouched = block;
    // No description at all: the gdbserver gave no reply.
    EXPECT_FALSE(ReadRegisterBlockViaStub(layout, source, category::general, block.data(), 156));
    EXPECT_FALSE(
        WriteRegisterBlockViaStub(layout, source, true, category::general, block.data(), 156));

    Describe(QemuMipsRegisters(32));
    const std::vector<std::uint8_t> reply = gdb->Reply();
    gdb->failBlockReads = true;
    EXPECT_FALSE(ReadRegisterBlockViaStub(layout, source, category::general, block.data(), 156));
    EXPECT_EQ(block, untouched);
    EXPECT_FALSE(
        WriteRegisterBlockViaStub(layout, source, true, category::general, block.data(), 156));
    EXPECT_EQ(gdb->blockWrites, 0u);
    gdb->failBlockReads = false;
    gdb->failBlockWrites = true;
    EXPECT_FALSE(
        WriteRegisterBlockViaStub(layout, source, true, category::general, block.data(), 156));
    EXPECT_EQ(gdb->Reply(), reply);
}

} // namespace
