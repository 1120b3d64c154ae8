// ARM frames unwound on the ARM7 thread of a demonstration probe: the code of a program that the
// cross binutils assemble and link at fixed addresses (nm confirms them) in the probe's memory,
// the program's ELF symbols loaded as the thread's, and each case's registers and stack words laid
// out by the test. Each case checks the frames the stack gives, by function, with the caller's
// registers that the prologue up to the pc, an epilogue's pops or the APCS save block make of the
// layout.

#include "debug/callstack/arm/arm_call_stack.h"

#include "debug/callstack/frame_text.h"
#include "debug/threads/models/tests/demo_arm_test_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The program's functions; the offsets in the comments are the ones the cases use.
const char* const kSource = R"(
    .arm
    .text
    .globl leaf
    .type leaf, %function
leaf:                           @ no prologue
    add r0, r0, #1
    bx lr
    .size leaf, .-leaf
    .globl apcs_mid
    .type apcs_mid, %function
apcs_mid:                       @ +0 mov, +4 push, +8 sub fp, +0xc sub sp
    mov ip, sp
    push {fp, ip, lr, pc}
    sub fp, ip, #4
    sub sp, sp, #8
    str r0, [fp, #-16]
    bl leaf                     @ +0x14
    sub sp, fp, #12
    ldm sp, {fp, sp, pc}
    .size apcs_mid, .-apcs_mid
    .globl apcs_top
    .type apcs_top, %function
apcs_top:
    mov ip, sp
    push {r4, fp, ip, lr, pc}
    sub fp, ip, #4
    sub sp, sp, #4
    bl apcs_mid                 @ +0x10
    sub sp, fp, #16
    ldm sp, {r4, fp, sp, pc}
    .size apcs_top, .-apcs_top
    .globl plain
    .type plain, %function
plain:                          @ push {r4, lr} with no frame pointer
    push {r4, lr}
    mov r4, r0
    bl leaf                     @ +8
    add r0, r0, r4
    pop {r4, lr}                @ +0x10
    bx lr                       @ +0x14
    .size plain, .-plain
    .word 0
    .word 0
    .globl big
    .type big, %function
big:                            @ 0x400 bytes below its pushes, more than a byte's immediate
    push {r4, lr}
    sub sp, sp, #0x400
    bl leaf                     @ +8
    add sp, sp, #0x400
    pop {r4, pc}
    .size big, .-big
)";

constexpr std::uint32_t kLeaf = 0x8000;
constexpr std::uint32_t kMid = 0x8008;
constexpr std::uint32_t kTop = 0x8028;
constexpr std::uint32_t kPlain = 0x8044;
constexpr std::uint32_t kMidReturn = kMid + 0x18;
constexpr std::uint32_t kTopReturn = kTop + 0x14;
constexpr std::uint32_t kPlainReturn = kPlain + 0xC;
// A return address whose preceding word is no call: the padding after plain.
constexpr std::uint32_t kNowhere = kPlain + 0x20;
constexpr std::uint32_t kBig = kNowhere;
constexpr std::uint32_t kBigReturn = kBig + 0xC;
constexpr std::uint32_t kCodeEnd = kBig + 0x14;

// Entry stack pointers of apcs_mid and apcs_top (apcs_top calls apcs_mid with sp = kMidEntry).
constexpr std::uint32_t kMidEntry = 0x20100;
constexpr std::uint32_t kTopEntry = kMidEntry + 24;
constexpr std::uint32_t kOuterFp = 0x20400;
constexpr std::uint32_t kR4 = 0x44440004;
constexpr std::uint32_t kR4Outer = 0x4444000A;

// Each frame's function name and the caller registers its unwound info holds.
struct Expected {
    std::string function;
    bool unwound;
    std::map<int, std::uint32_t> caller;
};

class ArmFrameUnwindTest : public xq_test::DemoArmThreadTest {
protected:
    void SetUp() override {
        DemoArmThreadTest::SetUp();
        BuildProgram();
    }

    void BuildProgram() {
        const std::string dir = directory.path();
        std::ofstream(dir + "unwind.s") << kSource;
        ASSERT_TRUE(test_support::run_program(
                        {"/usr/bin/arm-linux-gnueabi-as", "-o", dir + "unwind.o", dir + "unwind.s"})
                        .succeeded())
            << "arm-linux-gnueabi-as failed (package gcc-arm-linux-gnueabi)";
        ASSERT_TRUE(
            test_support::run_program({"/usr/bin/arm-linux-gnueabi-ld", "-e", "0", "-Ttext=0x8000",
                                       "-o", dir + "unwind.elf", dir + "unwind.o"})
                .succeeded())
            << "arm-linux-gnueabi-ld failed";
        ASSERT_TRUE(
            test_support::run_program({"/usr/bin/arm-linux-gnueabi-objcopy", "-O", "binary", "-j",
                                       ".text", dir + "unwind.elf", dir + "unwind.bin"})
                .succeeded());
        std::map<std::string, std::uint64_t> listed =
            test_support::nm_addresses("arm-linux-gnueabi-nm '" + dir + "unwind.elf'");
        ASSERT_EQ(listed["leaf"], kLeaf);
        ASSERT_EQ(listed["apcs_mid"], kMid);
        ASSERT_EQ(listed["apcs_top"], kTop);
        ASSERT_EQ(listed["plain"], kPlain);
        ASSERT_EQ(listed["big"], kBig);
        std::ifstream binary(dir + "unwind.bin", std::ios::binary);
        const std::vector<char> code((std::istreambuf_iterator<char>(binary)),
                                     std::istreambuf_iterator<char>());
        ASSERT_EQ(code.size(), kCodeEnd - kLeaf);
        Store(kLeaf, std::vector<std::uint8_t>(code.begin(), code.end()));
        thread->SetProgramFileContext(std::make_unique<ProgramFileContext>(
            *thread, CObjFileManager::Create(symbols::DwarfTableMaker())));
        ASSERT_NE(thread->GetProgramFileContext()
                      ->ProgramFile()
                      ->LoadProgram(dir + "unwind.elf", false, false, false, nullptr)
                      .second,
                  0);
    }

    void Store(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        MemoryAccessOptions request;
        ASSERT_FALSE(thread
                         ->WriteMemoryChecked(TargetAddress(address, TargetAddress::kind_32),
                                              bytes.size(), bytes.data(), request)
                         .AnyFailed());
    }
    void StoreWords(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        Store(address, bytes);
    }
    // r0 to r15 into the thread's context: rn = 0x1000 + n but for those given.
    void SetRegisters(const std::map<int, std::uint32_t>& given) {
        static const std::uint32_t kOffsets[16] = {0,  4,  8,  12, 16, 20, 24, 28,
                                                   36, 40, 44, 48, 52, 56, 60, 32};
        std::vector<std::uint8_t> context(CThreadARM7::kContextSize);
        for (int n = 0; n < 16; ++n) {
            const auto found = given.find(n);
            const std::uint32_t value = found != given.end() ? found->second : 0x1000u + n;
            std::memcpy(context.data() + kOffsets[n], &value, 4);
        }
        ASSERT_TRUE(comms->SelectTarget(id));
        ASSERT_TRUE(comms->WriteRegisterBuffer(id, CDEMOComms::kRegistersA, context.data(),
                                               CThreadARM7::kContextSize));
        comms->DeselectTarget();
    }
    // apcs_top's save block (its caller never called it) and apcs_mid's one below it.
    void StoreApcsFrames() {
        StoreWords(kTopEntry - 20, {kR4Outer, kOuterFp, kTopEntry, kNowhere, kTop + 8});
        StoreWords(kMidEntry - 16, {kTopEntry - 4, kMidEntry, kTopReturn, kMid + 8});
    }

    void ExpectFrames(const std::vector<Expected>& frames) {
        CCallStack_ARM& stack = thread->armCallStack();
        stack.Clear();
        ASSERT_EQ(stack.GetFrameCount(), static_cast<std::int32_t>(frames.size()));
        for (std::size_t level = 0; level < frames.size(); ++level) {
            CStackFrame* frame = stack.SelectFrame(static_cast<std::int32_t>(level));
            ASSERT_NE(frame, nullptr) << level;
            EXPECT_EQ(stack.GetFunctionName(frame->functionSymbol), frames[level].function)
                << level;
            EXPECT_EQ(frame->unwound, frames[level].unwound) << level;
            if (!frame->unwound) {
                continue;
            }
            std::map<int, std::uint32_t> seen;
            for (const auto& [reg, value] : frames[level].caller) {
                const CFrameInfo& unwound = *frame->GetUnwoundFrameInfo();
                seen[reg] =
                    unwound.HasRegister(reg)
                        ? static_cast<std::uint32_t>(unwound.GetRegisterValue(reg).to_uint64())
                        : 0xDEADDEADu;
            }
            EXPECT_EQ(seen, frames[level].caller) << "level " << level;
        }
    }

    test_support::scratch_directory directory;
};

// apcs_top's frame is the same in every chain that reaches it: its fp gives the CFA, its save
// block the caller's registers, and the saved return address follows no call.
const Expected kTopFrame{"apcs_top", false, {}};
const Expected kMidFrame{
    "apcs_mid",
    true,
    {{11, kTopEntry - 4}, {13, kMidEntry}, {15, kTopReturn}, {16, kTopReturn - 4}, {4, kR4}}};

TEST_F(ArmFrameUnwindTest, ALeafWithoutPrologueCarriesTheRegistersAndReturnsThroughLr) {
    StoreApcsFrames();
    SetRegisters({{15, kLeaf},
                  {14, kMidReturn},
                  {13, kMidEntry - 24},
                  {11, kMidEntry - 4},
                  {4, kR4},
                  {12, 0x1CCC}});
    ExpectFrames({{"leaf",
                   true,
                   {{13, kMidEntry - 24},
                    {11, kMidEntry - 4},
                    {12, 0x1CCC},
                    {4, kR4},
                    {15, kMidReturn},
                    {16, kMidReturn - 4},
                    {14, kMidReturn}}},
                  kMidFrame,
                  kTopFrame});
}

TEST_F(ArmFrameUnwindTest, OnTheSubFpOnlyThePushBeforeItCounts) {
    StoreApcsFrames();
    // After mov ip, sp and the push: sp 16 below the entry, ip the entry sp, fp still the
    // caller's.
    SetRegisters({{15, kMid + 8},
                  {14, kTopReturn},
                  {13, kMidEntry - 16},
                  {12, kMidEntry},
                  {11, kTopEntry - 4},
                  {4, kR4}});
    ExpectFrames(
        {{"apcs_mid", true, {{13, kMidEntry}, {11, kTopEntry - 4}, {15, kTopReturn}, {4, kR4}}},
         kTopFrame});
    // r4 was not pushed and is taken as preserved, unverified.
    CStackFrame* frame = thread->armCallStack().SelectFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetUnwoundFrameInfo()->GetRegisterState(4), CFrameInfo::kUnverified);
    EXPECT_EQ(frame->GetUnwoundFrameInfo()->GetRegisterState(13), CFrameInfo::kKnown);
    EXPECT_FALSE(frame->GetUnwoundFrameInfo()->HasRegister(12));
}

TEST_F(ArmFrameUnwindTest, PastTheApcsPrologueTheFramePointerGivesTheCfa) {
    StoreApcsFrames();
    // At the bl of apcs_mid, sp 8 further down; ip is scratch by now.
    SetRegisters({{15, kMid + 0x14},
                  {14, 0x1EEE},
                  {13, kMidEntry - 24},
                  {12, 0x1CCC},
                  {11, kMidEntry - 4},
                  {4, kR4}});
    ExpectFrames({kMidFrame, kTopFrame});
}

TEST_F(ArmFrameUnwindTest, AFrameWithoutFramePointerCountsItsPushes) {
    StoreApcsFrames();
    // apcs_top's bl reached plain in place of apcs_mid; plain pushed r4 and lr and called leaf,
    // which is on its bx lr.
    constexpr std::uint32_t kPlainSp = kMidEntry - 8;
    StoreWords(kPlainSp, {0x4444BBBB, kTopReturn});
    SetRegisters(
        {{15, kLeaf + 4}, {14, kPlainReturn}, {13, kPlainSp}, {11, kTopEntry - 4}, {4, kR4}});
    ExpectFrames({{"leaf", true, {{13, kPlainSp}, {15, kPlainReturn}}},
                  {"plain", true, {{13, kMidEntry}, {4, 0x4444BBBB}, {15, kTopReturn}}},
                  // plain keeps no fp: apcs_top's is the live one.
                  kTopFrame});
}

TEST_F(ArmFrameUnwindTest, AStackAdjustBeyondAByteCountsWhole) {
    StoreApcsFrames();
    constexpr std::uint32_t kBigSp = kMidEntry - 8 - 0x400;
    StoreWords(kMidEntry - 8, {0x4444CCCC, kTopReturn});
    SetRegisters({{15, kLeaf + 4}, {14, kBigReturn}, {13, kBigSp}, {11, kTopEntry - 4}, {4, kR4}});
    ExpectFrames({{"leaf", true, {{13, kBigSp}, {15, kBigReturn}}},
                  {"big", true, {{13, kMidEntry}, {4, 0x4444CCCC}, {15, kTopReturn}}},
                  kTopFrame});
}

TEST_F(ArmFrameUnwindTest, AfterTheEpiloguesPopTheRegistersAreTheFramesOwn) {
    StoreApcsFrames();
    // On plain's bx lr: the pop restored r4 and lr and gave sp back.
    SetRegisters(
        {{15, kPlain + 0x14}, {14, kTopReturn}, {13, kMidEntry}, {11, kTopEntry - 4}, {4, kR4}});
    ExpectFrames({{"plain", true, {{13, kMidEntry}, {4, kR4}, {15, kTopReturn}}}, kTopFrame});
}

TEST_F(ArmFrameUnwindTest, AReturnAddressAfterNoCallEndsTheStack) {
    SetRegisters({{15, kLeaf}, {14, kNowhere}, {13, kMidEntry}});
    ExpectFrames({{"leaf", false, {}}});
    EXPECT_EQ(thread->armCallStack().UnwindNextFrame(), nullptr);
}

TEST_F(ArmFrameUnwindTest, ArgumentTextShowsR0ToR3AndUnknownWhereNothingEvaluates) {
    SetRegisters({{15, kLeaf}, {14, kNowhere}, {13, kMidEntry}, {2, 0x2A}});
    CCallStack_ARM& stack = thread->armCallStack();
    stack.Clear();
    stack.UnwindFirstFrame();
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetText(*thread, false, 16), "[1000,1001,2a,1003]");
    EXPECT_EQ(frame->GetText(*thread, true, 10), "r0=4096,r1=4097,r2=42,r3=4099");
    const FrameValueText evaluator = SetFrameValueText({});
    const std::string unknown = frame->GetText(*thread, false, 16);
    const std::string unknownNamed = frame->GetText(*thread, true, 16);
    SetFrameValueText(evaluator);
    EXPECT_EQ(unknown, "[???,???,???,???]");
    EXPECT_EQ(unknownNamed, "r0=???,r1=???,r2=???,r3=???");
    variant value;
    EXPECT_TRUE(frame->ReadRegister(15, value));
    EXPECT_EQ(value.to_uint64(), kLeaf);
    EXPECT_FALSE(frame->ReadRegister(16, value));
    EXPECT_FALSE(frame->ReadRegister(17, value));
}

} // namespace
