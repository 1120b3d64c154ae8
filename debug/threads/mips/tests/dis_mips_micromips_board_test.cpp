// The MIPS front end over microMIPS code on the board's M14K core (a microMIPS core) that XQ-sim
// serves, in both byte orders: a request in the microMIPS set decodes with the lengths and texts
// objdump -b binary -m mips:micromips gives the same bytes, and a 16-bit jump through ra, traced,
// goes where the core's ra points with its 16-bit delay slot, staying in microMIPS.

#include "cores/mips/code/tests/gnu_tools.h"
#include "debug/threads/mips/dis_mips.h"
#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "disasm/isa_mode_text.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// addiu sp,sp,-16; sw ra,12(sp); move a0,s0; lw ra,12(sp); jr16 ra; addiu sp,sp,16 (in the
// slot), as halfwords in instruction order.
const std::vector<std::uint16_t> kRoutine = {0x33bd, 0xfff0, 0xcbe3, 0x0c90,
                                             0x4be3, 0x459f, 0x4c09};
constexpr std::uint64_t kCode = 0xFFFFFFFF80600000ull;

class DisMipsMicroMipsBoard : public ::testing::TestWithParam<bool> {
protected:
    DisMipsMicroMipsBoard()
        : server(
              {"--tap",
               std::string("mips32,profile=M14K,halted,endian=") + (GetParam() ? "big" : "little"),
               "--elf", "none"},
              "dis mips micromips"),
          session(server) {}

    CThreadMIPS& Thread() {
        auto held = session.facade.threadView.LockThread(session.id).Acquire();
        auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
        if (thread == nullptr)
            throw std::runtime_error("the board's thread is no MIPS thread");
        return *thread;
    }

    TargetAddress At(std::uint64_t address) {
        return TargetAddress(address, Thread().addressKind());
    }

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> bytes;
        for (const std::uint16_t unit : kRoutine) {
            const std::uint8_t high = static_cast<std::uint8_t>(unit >> 8);
            const std::uint8_t low = static_cast<std::uint8_t>(unit);
            bytes.push_back(GetParam() ? high : low);
            bytes.push_back(GetParam() ? low : high);
        }
        return bytes;
    }

    // objdump's (offset, length, text) of the routine.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> Objdump() const {
        test_support::scratch_directory scratch;
        const std::string file = scratch.path() + "code.bin";
        const std::vector<std::uint8_t> bytes = Bytes();
        mips_code_test::write_file(file, std::string(bytes.begin(), bytes.end()));
        std::istringstream lines(
            mips_code_test::run_tool({"/usr/bin/mips-linux-gnu-objdump", "-D", "-b", "binary", "-m",
                                      "mips:micromips", GetParam() ? "-EB" : "-EL", file}));
        static const std::regex row(R"(^ *([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(.*)$)");
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> listed;
        std::string line;
        std::smatch m;
        while (std::getline(lines, line))
            if (std::regex_match(line, m, row))
                listed.emplace_back(std::stoul(m[1].str(), nullptr, 16),
                                    static_cast<std::uint32_t>(m[2].str().size() / 5 * 2),
                                    std::regex_replace(m[3].str(), std::regex("\t"), " "));
        return listed;
    }

    xq_sim_probe::served_probe server;
    xq_test::board_thread_session session;
};

TEST_P(DisMipsMicroMipsBoard, MicroMipsRequestsHaveObjdumpsLengthsAndTexts) {
    const std::vector<std::uint8_t> bytes = Bytes();
    const auto listed = Objdump();
    ASSERT_EQ(listed.size(), 6u);
    for (const auto& [offset, length, text] : listed) {
        SCOPED_TRACE(text);
        DisassemblyRequest request;
        request.address = At(kCode);
        request.buffer = bytes.data();
        request.length = static_cast<std::uint32_t>(bytes.size());
        request.offset = offset;
        request.options = disassembly_options::kOpStrings;
        request.isaMode = disasm::IsaMicroMips;
        DisassemblyResult result;
        ASSERT_TRUE(Thread().GetDisassembler().Disassemble(request, result));
        EXPECT_EQ(result.size, length);
        EXPECT_TRUE(result.isaMode == disasm::IsaMicroMips) << std::hex << result.isaMode;
        ASSERT_EQ(result.lines.size(), 1u);
        std::string ours = result.lines[0].mnemonic;
        for (std::size_t i = 0; i < result.lines[0].operands.size(); ++i)
            ours += (i == 0 ? " " : ",") + result.lines[0].operands[i].text;
        EXPECT_EQ(ours, text);
    }
}

TEST_P(DisMipsMicroMipsBoard, ATracedJumpThroughRaGoesWhereRaPoints) {
    const std::vector<std::uint8_t> bytes = Bytes();
    constexpr std::uint32_t kRa = 31;
    ASSERT_TRUE(Thread().WriteRegistersByIndex(
        RegisterSpecification{kRa, 0, CGenericThread::kNoRegister}, integer_variant(kCode + 0x41)));
    DisassemblyRequest request;
    request.address = At(kCode);
    request.buffer = bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.size());
    request.offset = 10;
    request.options = disassembly_options::kOpStrings | disassembly_options::kTracing;
    request.isaMode = disasm::IsaMicroMips;
    DisassemblyResult result;
    ASSERT_TRUE(Thread().GetDisassembler().Disassemble(request, result));
    EXPECT_EQ(result.size, 2u);
    EXPECT_EQ(result.delaySlotSize, 2u);
    EXPECT_EQ(result.flowFlags, DISASM_FLOW_CONTROL | DISASM_BRANCH | DISASM_DELAY_SLOT);
    ASSERT_FALSE(result.lines.empty());
    ASSERT_FALSE(result.lines[0].operands.empty());
    EXPECT_EQ(result.lines[0].operands[0].address1.value, kCode + 0x40);
    EXPECT_EQ(result.nextIsaMode, result.isaMode);
}

TEST_P(DisMipsMicroMipsBoard, TheThreadDecodesCompressedCodeAtItsOddAddress) {
    // The routine in the board's memory; a PC in it is odd (the ISA mode bit): the thread's own
    // decode, which its step rules use, takes the instruction at the even address below in the
    // compressed set, with objdump's lengths, and traces jr16 ra to where ra points.
    const std::vector<std::uint8_t> bytes = Bytes();
    const MemoryAccessResults written =
        Thread().WriteMemoryChecked(At(kCode), bytes.size(), bytes.data(), {});
    ASSERT_TRUE(written.AllSucceeded());
    constexpr std::uint32_t kRa = 31;
    ASSERT_TRUE(Thread().WriteRegistersByIndex(
        RegisterSpecification{kRa, 0, CGenericThread::kNoRegister}, integer_variant(kCode + 0x41)));
    for (const auto& [offset, length, text] : Objdump()) {
        SCOPED_TRACE(text);
        const auto decoded =
            mips_thread::DecodeInstructionAt(Thread(), At(kCode + offset + 1), true);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->size, length);
        // The core's microMIPS (of its 64-bit thread's width).
        EXPECT_TRUE(mips_isa::IsCompressedIsa(decoded->isaMode)) << std::hex << decoded->isaMode;
        ASSERT_FALSE(decoded->lines.empty());
        EXPECT_EQ(decoded->lines[0].mnemonic, text.substr(0, text.find(' ')));
        if (offset == 10) {
            EXPECT_EQ(decoded->flowFlags, DISASM_FLOW_CONTROL | DISASM_BRANCH | DISASM_DELAY_SLOT);
            ASSERT_FALSE(decoded->lines[0].operands.empty());
            EXPECT_EQ(decoded->lines[0].operands[0].address1.value, kCode + 0x40);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DisMipsMicroMipsBoard, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

} // namespace
