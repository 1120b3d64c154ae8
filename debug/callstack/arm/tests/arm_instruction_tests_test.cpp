// The A32 instruction tests of the ARM unwinder on words that the cross assembler makes of each
// case's source line, so that the table's encodings are the assembler's and not the test's.

#include "debug/callstack/arm/arm_instruction_tests.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPush = 1u << 0;
constexpr unsigned kPop = 1u << 1;
constexpr unsigned kMoveIpSp = 1u << 2;
constexpr unsigned kSubSpSp = 1u << 3;
constexpr unsigned kSubFpIp4 = 1u << 4;
constexpr unsigned kNoOpMove = 1u << 5;
constexpr unsigned kArgumentStore = 1u << 6;
constexpr unsigned kBl = 1u << 7;
constexpr unsigned kB = 1u << 8;
constexpr unsigned kPcMove = 1u << 9;
constexpr unsigned kReturn = 1u << 10;

unsigned TestsOf(std::uint32_t word) {
    using namespace arm_unwind;
    unsigned tests = 0;
    tests |= IsPush(word) ? kPush : 0u;
    tests |= IsPop(word) ? kPop : 0u;
    tests |= IsMoveIpSp(word) ? kMoveIpSp : 0u;
    tests |= IsSubSpSp(word) ? kSubSpSp : 0u;
    tests |= IsSubFpIp4(word) ? kSubFpIp4 : 0u;
    tests |= IsNoOpMove(word) ? kNoOpMove : 0u;
    tests |= IsArgumentStore(word) ? kArgumentStore : 0u;
    tests |= IsBranchAndLink(word) ? kBl : 0u;
    tests |= IsBranch(word) ? kB : 0u;
    tests |= IsPcMove(word) ? kPcMove : 0u;
    tests |= IsReturnForm(word) ? kReturn : 0u;
    return tests;
}

struct Case {
    const char* source;
    unsigned tests;
    // The n of a sub sp, sp, #n.
    std::uint32_t amount;
};

const Case kCases[] = {
    {"stmdb sp!, {fp, ip, lr, pc}", kPush, 0},
    {"push {r4, lr}", kPush, 0},
    {"stmdbeq sp!, {r0}", kPush, 0},
    {"stmdb sp, {fp, ip, lr, pc}", 0, 0},
    {"stmdb r3!, {r4, lr}", 0, 0},
    {"ldmia sp!, {r4, pc}", kPop, 0},
    {"pop {r4, r5, r6, lr}", kPop, 0},
    {"ldm sp, {fp, sp, pc}", 0, 0},
    {"ldmdb fp, {fp, sp, pc}", 0, 0},
    {"mov ip, sp", kMoveIpSp, 0},
    {"mov r0, sp", 0, 0},
    {"sub sp, sp, #16", kSubSpSp, 16},
    {"sub sp, sp, #0xff0", kSubSpSp, 0xff0},
    {"sub sp, fp, #12", 0, 0},
    {"sub fp, ip, #4", kSubFpIp4, 0},
    {"sub fp, ip, #8", 0, 0},
    {"sub fp, sp, #4", 0, 0},
    {"mov r3, r3", kNoOpMove, 0},
    {"mov r3, r2", 0, 0},
    {"str r0, [fp, #-16]", kArgumentStore, 0},
    {"str r3, [fp, #-0x20]", kArgumentStore, 0},
    {"str r4, [fp, #-16]", 0, 0},
    {"str r0, [sp, #-16]", 0, 0},
    {"ldr r0, [fp, #-16]", 0, 0},
    {"bl .+0x48", kBl, 0},
    {"blne .-0x100", kBl, 0},
    {"b .+8", kB, 0},
    {"mov pc, lr", kPcMove | kReturn, 0},
    {"mov pc, r3", kPcMove, 0},
    {"movs pc, lr", kPcMove, 0},
    {"bx lr", kReturn, 0},
    {"ldr pc, [sp], #4", kReturn, 0},
    {"bx r3", 0, 0},
    {"add r0, r0, #1", 0, 0},
};

// The words the assembler makes of the lines, in order.
std::vector<std::uint32_t> Assemble(const std::vector<std::string>& lines) {
    test_support::scratch_directory directory;
    const std::string dir = directory.path();
    {
        std::ofstream source(dir + "cases.s");
        source << ".syntax unified\n.arm\n.text\n";
        for (const std::string& line : lines) {
            source << line << "\n";
        }
    }
    EXPECT_TRUE(test_support::run_program(
                    {"/usr/bin/arm-linux-gnueabi-as", "-o", dir + "cases.o", dir + "cases.s"})
                    .succeeded())
        << "arm-linux-gnueabi-as failed (package gcc-arm-linux-gnueabi)";
    EXPECT_TRUE(test_support::run_program({"/usr/bin/arm-linux-gnueabi-objcopy", "-O", "binary",
                                           "-j", ".text", dir + "cases.o", dir + "cases.bin"})
                    .succeeded());
    std::ifstream binary(dir + "cases.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(binary)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST(ArmInstructionTests, EachAssembledFormPassesItsTestsAndNoOthers) {
    std::vector<std::string> lines;
    for (const Case& c : kCases) {
        lines.emplace_back(c.source);
    }
    const std::vector<std::uint32_t> words = Assemble(lines);
    ASSERT_EQ(words.size(), lines.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(TestsOf(words[i]), kCases[i].tests)
            << kCases[i].source << " = 0x" << std::hex << words[i];
        if ((kCases[i].tests & kSubSpSp) != 0) {
            EXPECT_EQ(arm_unwind::SubSpAmount(words[i]), kCases[i].amount) << kCases[i].source;
        }
    }
}

TEST(ArmInstructionTests, BranchTargetsAreTheAssemblersAndPcMovesTakeTheirImmediate) {
    // At 0x8000 a bl whose offset field is 0x10 goes to 0x8048.
    EXPECT_EQ(arm_unwind::BranchTarget(0x8000, 0xEB000010u), 0x8048u);
    const std::vector<std::uint32_t> words =
        Assemble({"bl .+0x48", "bl .-0x100", "b .", "mov pc, #0x3f000000", "mov pc, #0x400"});
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0] & 0xFFFFFFu, 0x10u);
    EXPECT_EQ(arm_unwind::BranchTarget(0x8000, words[0]), 0x8048u);
    EXPECT_EQ(arm_unwind::BranchTarget(0x8004, words[1]), 0x8004u - 0x100);
    EXPECT_EQ(arm_unwind::BranchTarget(0x8008, words[2]), 0x8008u);
    EXPECT_TRUE(arm_unwind::HasImmediateOperand(words[3]));
    EXPECT_EQ(arm_unwind::Operand2Immediate(words[3]), 0x3f000000u);
    EXPECT_EQ(arm_unwind::Operand2Immediate(words[4]), 0x400u);
}

} // namespace
