// Korva frames unwound over a model Korva core: code words from the instruction-pattern table in
// the target's memory, the stack and the registers laid out by the test, and the functions'
// names and extents in ELF symbols of a program that binutils link for the test (nm confirms
// them). Each case checks the frames the stack gives, with their registers, against what the
// prologue, the epilogue or the saved context of the layout tables makes of them.

#include "debug/callstack/korva/korva_call_stack.h"

#include "debug/callstack/korva/tests/korva_test_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using xq_test::korva_target;

namespace {

// Instruction words of the pattern table.
constexpr std::uint32_t kPushPair4 = 0xB72001E3; // pair push D0.4/D1.4
constexpr std::uint32_t kAlloc16 = 0x82000080;   // stack allocate 16
constexpr std::uint32_t kAlloc8 = 0x82000040;    // stack allocate 8
constexpr std::uint32_t kParkFp = 0xA3090C20;    // frame pointer parked in D0.4
constexpr std::uint32_t kPopPair4 = 0xC7203FE2;  // pair pop D0.4/D1.4
constexpr std::uint32_t kRelease16 = 0x8A000080; // stack release 16
constexpr std::uint32_t kRelease8 = 0x8A000040;  // stack release 8
constexpr std::uint32_t kReturn = 0xA32008A0;    // return
constexpr std::uint32_t kCall = 0xAB000000;      // call
constexpr std::uint32_t kBody = 0x12345678;      // no pattern

struct function {
    std::string name;
    std::uint64_t address;
    std::vector<std::uint32_t> code;
};

// The functions of one case: their code in the target's memory and their symbols in a program
// linked at their addresses and loaded as the thread's program.
class korva_program {
public:
    korva_program(korva_target& target, const std::vector<function>& functions) {
        std::ostringstream source;
        std::vector<std::string> link{
            "/usr/bin/ld", "-m", "elf_i386", "-e", "0", "-o", directory.path() + "program.elf"};
        for (std::size_t i = 0; i < functions.size(); ++i) {
            const function& f = functions[i];
            target.thread.StoreWords(f.address, f.code);
            source << ".section .t" << i << ",\"ax\",@progbits\n"
                   << ".globl " << f.name << "\n.type " << f.name << ",@function\n"
                   << f.name << ":\n.skip " << 4 * f.code.size() << "\n.size " << f.name << ", "
                   << 4 * f.code.size() << "\n";
            std::ostringstream start;
            start << "--section-start=.t" << i << "=0x" << std::hex << f.address;
            link.push_back(start.str());
        }
        link.push_back(directory.path() + "program.o");
        std::ofstream(directory.path() + "program.s") << source.str();
        const auto assembled =
            test_support::run_program({"/usr/bin/as", "--32", "-o", directory.path() + "program.o",
                                       directory.path() + "program.s"});
        EXPECT_TRUE(assembled.succeeded()) << "as --32 failed";
        EXPECT_TRUE(test_support::run_program(link).succeeded()) << "ld -m elf_i386 failed";
        // nm's view of the program is the one the test laid out.
        std::map<std::string, std::uint64_t> listed =
            test_support::nm_addresses("nm '" + directory.path() + "program.elf'");
        for (const function& f : functions) {
            EXPECT_EQ(listed[f.name], f.address) << f.name;
        }
        target.thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
            target.thread, CObjFileManager::Create(symbols::DwarfTableMaker())));
        ProgramFileContext& context = *target.thread.GetProgramFileContext();
        loaded = context.ProgramFile()
                     ->LoadProgram(directory.path() + "program.elf", false, false, false, nullptr)
                     .second != 0;
        EXPECT_TRUE(loaded) << "the program did not load";
    }

    test_support::scratch_directory directory;
    bool loaded = false;
};

constexpr std::uint64_t kLeaf = 0x80001000;
constexpr std::uint64_t kMain = 0x80002000;
constexpr std::uint64_t kMainReturn = kMain + 0x1C; // after the call at +0x18
constexpr std::uint32_t kSp = 0x20001000;
constexpr std::uint32_t kFp = 0x20000F00;

// The leaf pushes pair 4 and allocates 16 bytes; its epilogue pops pair 4, releases 16, returns.
function Leaf() {
    return {"leaf_fn",
            kLeaf,
            {kPushPair4, kAlloc16, kBody, kBody, kBody, kBody, kBody, kBody, kPopPair4, kRelease16,
             kReturn}};
}

// main pushes pair 4, allocates 8, calls at +0x18 and returns after it.
function Main() {
    return {"main_fn",
            kMain,
            {kPushPair4, kAlloc8, kBody, kBody, kBody, kBody, kCall, kBody, kPopPair4, kRelease8,
             kReturn}};
}

class KorvaFrameUnwindTest : public ::testing::Test {
protected:
    KorvaFrameUnwindTest() : stack(target.thread, 16, 8) { target.thread.SetCallStack(&stack); }
    ~KorvaFrameUnwindTest() override { target.thread.SetCallStack(nullptr); }

    void SetRegisters(std::uint32_t pc, std::uint32_t sp, std::uint32_t fp,
                      std::uint32_t returnAddress) {
        target.thread.SetLiveRegisters(pc, sp, fp, returnAddress);
    }

    static std::uint64_t Reg(CStackFrame* frame, std::int32_t reg) {
        EXPECT_TRUE(frame->GetFrameInfo()->HasRegister(reg)) << reg;
        return frame->GetFrameInfo()->GetRegisterValue(reg).to_uint64();
    }
    static std::uint64_t Caller(CStackFrame* frame, std::int32_t reg) {
        EXPECT_TRUE(frame->GetUnwoundFrameInfo()->HasRegister(reg)) << reg;
        return frame->GetUnwoundFrameInfo()->GetRegisterValue(reg).to_uint64();
    }

    korva_target target;
    CCallStack_Korva stack;
};

TEST_F(KorvaFrameUnwindTest, OnAFunctionsFirstWordTheCallerIsTheLiveState) {
    korva_program program(target, {Leaf(), Main()});
    SetRegisters(kLeaf, kSp, kFp, kMainReturn);
    stack.UnwindFirstFrame();
    CStackFrame* leaf = stack.GetCurrentFrame();
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->functionStart.value, kLeaf);
    ASSERT_TRUE(leaf->unwound);
    EXPECT_EQ(Caller(leaf, korva_frame::kSp), kSp);
    EXPECT_EQ(Caller(leaf, korva_frame::kPc), kMainReturn);
    EXPECT_EQ(Caller(leaf, korva_frame::kCallSite), kMainReturn - 4);
    EXPECT_EQ(Caller(leaf, korva_frame::kFrameBase), kFp);
    EXPECT_EQ(Caller(leaf, korva_frame::kD0 + 4), 0xD0000004u);
    CStackFrame* main = stack.UnwindNextFrame();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 1);
    EXPECT_EQ(main->functionStart.value, kMain);
    EXPECT_EQ(Reg(main, korva_frame::kPc), kMainReturn);
    EXPECT_EQ(Reg(main, korva_frame::kSp), kSp);
}

TEST_F(KorvaFrameUnwindTest, PastThePrologueTheReturnAddressIsReadWhereItWasPushed) {
    for (const bool parked : {false, true}) {
        korva_target local;
        CCallStack_Korva frames(local.thread, 16, 8);
        function leaf = Leaf();
        if (parked) {
            leaf.code.insert(leaf.code.begin() + 1, kParkFp);
        }
        korva_program program(local, {leaf, Main()});
        local.thread.SetLiveRegisters(kLeaf + (parked ? 0x10 : 0x0C), kSp, kFp, 0xD1000004u);
        // The caller's stack pointer is SP - 24: pair 4 at 0, its D1.4 the return address.
        const std::uint32_t callerSp = kSp - 24;
        local.thread.StoreWords(callerSp, {0x5AFE0D04, static_cast<std::uint32_t>(kMainReturn),
                                           0xEEEE0008, 0xEEEE000C, 0xEEEE0010, 0xEEEE0014});
        // main's frame: pair 4 at its caller's stack pointer (SP - 16), the return into
        // nowhere callable.
        local.thread.StoreWords(callerSp - 16, {0x0D040D04, 0x7000, 0, 0});
        local.thread.StoreWords(0x6FFC, {kBody});
        frames.UnwindFirstFrame();
        CStackFrame* frame = frames.GetCurrentFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->unwound) << parked;
        EXPECT_EQ(Caller(frame, korva_frame::kSp), callerSp);
        EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn);
        EXPECT_EQ(Caller(frame, korva_frame::kD0 + 4), 0x5AFE0D04u);
        EXPECT_EQ(Caller(frame, korva_frame::kD1 + 4), kMainReturn);
        EXPECT_EQ(frame->GetUnwoundFrameInfo()->GetRegisterState(korva_frame::kD0 + 4),
                  CFrameInfo::kKnown);
        // With the frame pointer parked, the caller's A0.1 is the word pushed as D0.4.
        EXPECT_EQ(Caller(frame, korva_frame::kFp), parked ? 0x5AFE0D04u : kFp);
        EXPECT_EQ(Reg(frame, korva_frame::kFrameBase), kSp);
        CStackFrame* main = frames.UnwindNextFrame();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Reg(main, korva_frame::kSp), callerSp);
        // main's caller returns to a word that is no call: the stack ends with main.
        EXPECT_FALSE(main->unwound);
        EXPECT_EQ(frames.UnwindNextFrame(), nullptr);
        EXPECT_EQ(frames.GetFrameCount(), 2);
    }
}

TEST_F(KorvaFrameUnwindTest, InAnEpilogueAPoppedPairComesFromTheFramesOwnRegisters) {
    korva_program program(target, {Leaf(), Main()});
    // After the pop of pair 4 (at +0x20): 8 of the 24 bytes released.
    SetRegisters(kLeaf + 0x24, kSp, kFp, static_cast<std::uint32_t>(kMainReturn));
    const std::uint32_t callerSp = kSp - 16;
    // What the stack holds where pair 4 was is no longer the caller's.
    target.thread.StoreWords(
        callerSp - 8, {0xDEAD0000, 0xDEAD0004, 0xDEAD0008, 0xDEAD000C, 0xDEAD0010, 0xDEAD0014});
    stack.UnwindFirstFrame();
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->unwound);
    EXPECT_EQ(Caller(frame, korva_frame::kSp), callerSp);
    EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn);
    EXPECT_EQ(Caller(frame, korva_frame::kD0 + 4), 0xD0000004u);
    EXPECT_EQ(Caller(frame, korva_frame::kD1 + 4), kMainReturn);
    EXPECT_EQ(Reg(frame, korva_frame::kFrameBase), callerSp);
}

TEST_F(KorvaFrameUnwindTest, AFramePointerSetUpGivesTheFrameBasesAsFarAsThePcHasRun) {
    // Pair push of pair 4, the caller's frame pointer parked in D0.4, the frame pointer set to
    // the stack pointer + 8, 16 bytes allocated; then the body.
    const function framed{"framed_fn",
                          0x80005000,
                          {kPushPair4, kParkFp, 0x86080226, kAlloc16, kBody, kBody, kBody, kBody,
                           kBody, kBody, kRelease16, kReturn}};
    const std::uint32_t pushed = 0x5AFE0D04;
    const struct {
        std::uint32_t offset;
        std::uint32_t callerSp;
        std::uint32_t frameBase;
        std::uint32_t callerFrameBase;
        std::uint32_t callerFp;
    } cases[] = {
        // After the push and the park: 8 bytes pushed; the frame base is where the frame pointer
        // will point (the caller's SP + 8 to the set-up + 8 pushed), the caller's the parked D0.4.
        {0x08, kSp - 8, kSp + 8, 0xD0000004u, kFp},
        // After the set-up: the frame pointer is the frame base, and the caller's A0.1 is where
        // D0.4 was pushed.
        {0x0C, kSp - 8, kFp, 0xD0000004u, pushed},
        // In the body: 24 bytes, and the caller's frame base read where D0.4 was pushed.
        {0x10, kSp - 24, kFp, pushed, pushed},
    };
    for (const auto& c : cases) {
        korva_target local;
        CCallStack_Korva frames(local.thread, 16, 8);
        korva_program program(local, {framed, Main()});
        local.thread.SetLiveRegisters(0x80005000 + c.offset, kSp, kFp,
                                      static_cast<std::uint32_t>(kMainReturn));
        local.thread.StoreWords(kSp - 32, {0, 0, pushed, static_cast<std::uint32_t>(kMainReturn), 0,
                                           0, pushed, static_cast<std::uint32_t>(kMainReturn)});
        frames.UnwindFirstFrame();
        CStackFrame* frame = frames.GetCurrentFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->GetFrameInfo()->framePointer);
        ASSERT_TRUE(frame->unwound) << c.offset;
        EXPECT_EQ(Caller(frame, korva_frame::kSp), c.callerSp) << c.offset;
        EXPECT_EQ(Reg(frame, korva_frame::kFrameBase), c.frameBase) << c.offset;
        EXPECT_EQ(Caller(frame, korva_frame::kFrameBase), c.callerFrameBase) << c.offset;
        EXPECT_EQ(Caller(frame, korva_frame::kFp), c.callerFp) << c.offset;
        EXPECT_EQ(Caller(frame, korva_frame::kD0 + 4), pushed) << c.offset;
        EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn) << c.offset;
    }
}

TEST_F(KorvaFrameUnwindTest, AtTheReturnOfAFramePointerEpilogueTheStackIsTheCallers) {
    // The frame pointer set to the stack pointer; the epilogue takes the stack pointer from the
    // frame pointer, pops pair 4, restores the frame pointer and returns.
    const function framed{"framed_fn",
                          0x80005000,
                          {kPushPair4, kParkFp, 0x80080004, kAlloc16, kBody, kBody, 0x8E004026,
                           kPopPair4, 0xA3204460, kReturn}};
    korva_program program(target, {framed, Main()});
    SetRegisters(0x80005024, kSp, kFp, static_cast<std::uint32_t>(kMainReturn));
    target.thread.StoreWords(kSp, {0xF00D0001, 0xF00D0002});
    stack.UnwindFirstFrame();
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->unwound);
    EXPECT_EQ(Caller(frame, korva_frame::kSp), kSp);
    EXPECT_EQ(Reg(frame, korva_frame::kFrameBase), kSp);
    EXPECT_EQ(Caller(frame, korva_frame::kFrameBase), kFp);
    EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn);
    // Pair 4 was popped: D0.4 is no longer on the stack, and no rule carries it further out.
    EXPECT_FALSE(frame->GetUnwoundFrameInfo()->HasRegister(korva_frame::kD0 + 4));
    EXPECT_EQ(Caller(frame, korva_frame::kFp), 0xF00D0001u);
    // The registers a callee keeps, carried to the caller unverified.
    EXPECT_EQ(frame->GetUnwoundFrameInfo()->GetRegisterState(korva_frame::kD0 + 5),
              CFrameInfo::kUnverified);
}

// A stack whose code reads of more than one word fail in a range: a target whose memory there
// answers only single-word accesses.
class word_only_stack : public CCallStack_Korva {
public:
    using CCallStack_Korva::CCallStack_Korva;
    bool ReadMemory(const TargetAddress& address, std::uint32_t size, std::uint32_t width,
                    void* destination, bool viaHook) override {
        if (size > 4 && address.value >= refuseFrom && address.value < refuseTo) {
            return false;
        }
        return CCallStack_Korva::ReadMemory(address, size, width, destination, viaHook);
    }
    std::uint64_t refuseFrom = 0;
    std::uint64_t refuseTo = 0;
};

TEST_F(KorvaFrameUnwindTest, AnEpilogueThatCannotBeReadLeavesTheFrameNotUnwound) {
    korva_target local;
    word_only_stack frames(local.thread, 16, 8);
    local.thread.SetCallStack(&frames);
    korva_program program(local, {Leaf(), Main()});
    frames.refuseFrom = kLeaf + 0x20;
    frames.refuseTo = kLeaf + 0x2C;
    local.thread.SetLiveRegisters(kLeaf + 0x24, kSp, kFp, static_cast<std::uint32_t>(kMainReturn));
    // Memory at address 0, where pair 4 would be relative to an unknown stack pointer.
    local.thread.StoreWords(0, {0x0BAD0000, static_cast<std::uint32_t>(kMainReturn), 0, 0});
    local.comms->ClearCalls();
    frames.UnwindFirstFrame();
    CStackFrame* frame = frames.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->unwound);
    EXPECT_FALSE(frame->GetUnwoundFrameInfo()->HasRegister(korva_frame::kPc));
    EXPECT_EQ(frames.UnwindNextFrame(), nullptr);
    for (const std::string& read : local.comms->CallsOf("ReadDataBuffer")) {
        std::istringstream fields(read);
        std::string name;
        std::uint64_t type = 0;
        std::uint64_t address = 0;
        fields >> name >> type >> address;
        EXPECT_GE(address, 0x10000000u) << read;
    }
    local.thread.SetCallStack(nullptr);
}

TEST_F(KorvaFrameUnwindTest, PairsBeyondTheUnwindersRegistersAreNotRecorded) {
    // Pushes of data pair 20, address pair 12 and the data pairs 14 to 16, then 8 bytes.
    const function wide{"wide_fn",
                        0x80004000,
                        {0xB7A001E3, 0xB76001E7, 0xB97001E8, kAlloc8, kBody, kBody, kBody, kBody,
                         kBody, kBody, kRelease8, kReturn}};
    korva_program program(target, {wide, Main()});
    SetRegisters(0x80004014, kSp, kFp, static_cast<std::uint32_t>(kMainReturn));
    // 48 bytes pushed and allocated: pair 20 at 0, pair 12 at 8, pairs 14 to 16 at 16 to 32.
    const std::uint32_t callerSp = kSp - 48;
    std::vector<std::uint32_t> pushed;
    for (std::uint32_t k = 0; k < 12; ++k) {
        pushed.push_back(0x57AC0000u + 4 * k);
    }
    target.thread.StoreWords(callerSp, pushed);
    stack.UnwindFirstFrame();
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->unwound);
    // The return address is the live D1.4: pair 20 is no pair the unwinder keeps.
    EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn);
    EXPECT_EQ(Caller(frame, korva_frame::kSp), callerSp);
    // Pairs 14 and 15 from their slots; pair 16 and address pair 12 from nowhere.
    EXPECT_EQ(Caller(frame, korva_frame::kD0 + 14), 0x57AC0010u);
    EXPECT_EQ(Caller(frame, korva_frame::kD1 + 14), 0x57AC0014u);
    EXPECT_EQ(Caller(frame, korva_frame::kD0 + 15), 0x57AC0018u);
    EXPECT_EQ(Caller(frame, korva_frame::kD1 + 15), 0x57AC001Cu);
    EXPECT_EQ(Caller(frame, korva_frame::kD1 + 0), 0xD1000000u);
    EXPECT_EQ(Caller(frame, korva_frame::kD1 + 4), kMainReturn);
    EXPECT_EQ(Caller(frame, korva_frame::kA0 + 4), 0xA0000004u);
    EXPECT_EQ(Caller(frame, korva_frame::kA1 + 4), 0xA1000004u);
}

TEST_F(KorvaFrameUnwindTest, ARecursionStopsAtTheFrameCap) {
    // rec pushes pair 4, allocates 8, calls itself at +8 and returns after it.
    const function rec{
        "rec_fn", 0x80003000, {kPushPair4, kAlloc8, kCall, kBody, kPopPair4, kRelease8, kReturn}};
    korva_program program(target, {rec});
    const std::uint32_t top = 0x20010000;
    SetRegisters(0x8000300C, top, kFp, 0);
    for (std::uint32_t k = 0; k < 200; ++k) {
        target.thread.StoreWords(top - 16 * (k + 1), {0xD0040000u + k, 0x8000300C, 0, 0});
    }
    EXPECT_EQ(stack.GetFrameCount(), 129);
    CStackFrame* last = stack.SelectFrame(128);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Reg(last, korva_frame::kSp), top - 16 * 128);
    EXPECT_EQ(Reg(last, korva_frame::kPc), 0x8000300Cu);
    EXPECT_TRUE(last->unwound);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 128);
    EXPECT_EQ(Reg(stack.SelectFrame(5), korva_frame::kSp), top - 16 * 5);
}

// ---- Saved-context frames. ----

constexpr std::uint64_t kTrigger = 0x80006000;
constexpr std::uint64_t kTriggerReturn = kTrigger + 0x14; // after the call at +0x10
constexpr std::uint64_t kWorker = 0x80007000;
constexpr std::uint32_t kContext = 0x20002000;

// A run-time interface context (mask 0, a later core's 120-byte header) whose pc is in worker.
void PutContext(xq_test::korva_test_thread& thread, std::uint32_t savedPc) {
    std::vector<std::uint32_t> header(30, 0);
    header[1] = savedPc;
    for (std::uint32_t i = 0; i < 8; ++i) {
        header[2 + 2 * i] = 0xC0D00000u + i;
        header[3 + 2 * i] = 0xC0D10000u + i;
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        header[22 + 2 * i] = 0xC0A00000u + i;
        header[23 + 2 * i] = 0xC0A10000u + i;
    }
    // The interrupted code's stack pointer and frame pointer.
    header[22] = 0x20003000;
    header[24] = 0x20003100;
    thread.StoreWords(kContext, header);
}

function Trigger(const std::string& name) {
    return {name, kTrigger, {kPushPair4, kAlloc8, kBody, kBody, kCall, kBody, kReturn}};
}

function Worker() {
    return {"worker_fn", kWorker, {kPushPair4, kAlloc8, kBody, kBody, kBody, kBody, kReturn}};
}

TEST_F(KorvaFrameUnwindTest, ARunTimeTriggerFrameContinuesInTheInterruptedCode) {
    for (const char* name : {"___RUVASyncTrigger", "__RUVASyncTrigger", "___RUVBoingVec",
                             "___RUVStdRootIntHandler", "___KRN_rootIntHandler"}) {
        korva_target local;
        CCallStack_Korva frames(local.thread, 16, 8);
        korva_program program(local, {Leaf(), Trigger(name), Worker()});
        // The trigger keeps the context's address in A0.1.
        local.thread.SetLiveRegisters(kLeaf, kSp, kContext,
                                      static_cast<std::uint32_t>(kTriggerReturn));
        PutContext(local.thread, static_cast<std::uint32_t>(kWorker + 0x14));
        // The worker's own caller: its pair 4 at the context's SP - 16, a return into nowhere.
        local.thread.StoreWords(0x20002F00, std::vector<std::uint32_t>(0x40, 0));
        local.thread.StoreWords(0x20003000 - 16, {0, 0x7000, 0, 0});
        local.thread.StoreWords(0x6FFC, {kBody});
        frames.UnwindFirstFrame();
        CStackFrame* trigger = frames.UnwindNextFrame();
        ASSERT_NE(trigger, nullptr) << name;
        EXPECT_EQ(trigger->functionStart.value, kTrigger);
        ASSERT_TRUE(trigger->unwound) << name;
        EXPECT_TRUE(trigger->GetFrameInfo()->exceptionFrame) << name;
        EXPECT_EQ(Caller(trigger, korva_frame::kPc), kWorker + 0x14);
        EXPECT_EQ(Caller(trigger, korva_frame::kCallSite), kWorker + 0x14);
        EXPECT_EQ(Caller(trigger, korva_frame::kSp), 0x20003000u);
        EXPECT_EQ(Caller(trigger, korva_frame::kFrameBase), 0x20003100u);
        for (std::int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(Caller(trigger, korva_frame::kD0 + i), 0xC0D00000u + i);
            EXPECT_EQ(Caller(trigger, korva_frame::kD1 + i), 0xC0D10000u + i);
        }
        EXPECT_EQ(Caller(trigger, korva_frame::kA1 + 3), 0xC0A10003u);
        CStackFrame* worker = frames.UnwindNextFrame();
        ASSERT_NE(worker, nullptr);
        // The interrupted pc is exact: no return-address offset.
        EXPECT_EQ(Reg(worker, korva_frame::kPc), kWorker + 0x14);
        EXPECT_EQ(worker->functionStart.value, kWorker);
        // Below an exception frame a return address after no call still gives the caller, as
        // an incomplete frame; that caller has no function and ends the stack.
        ASSERT_TRUE(worker->unwound);
        EXPECT_TRUE(worker->GetFrameInfo()->incomplete);
        CStackFrame* outer = frames.UnwindNextFrame();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(Reg(outer, korva_frame::kPc), 0x7000u);
        EXPECT_FALSE(outer->unwound);
        EXPECT_EQ(frames.GetFrameCount(), 4);
    }
}

TEST_F(KorvaFrameUnwindTest, ATriggerWithoutCalleeOrWithAMisalignedPcIsAnOrdinaryFrame) {
    // Frame 0 in the trigger: its prologue, not the context.
    {
        korva_target local;
        CCallStack_Korva frames(local.thread, 16, 8);
        korva_program program(local, {Trigger("___RUVASyncTrigger"), Main()});
        local.thread.SetLiveRegisters(kTrigger, kSp, kContext,
                                      static_cast<std::uint32_t>(kMainReturn));
        PutContext(local.thread, static_cast<std::uint32_t>(kWorker));
        frames.UnwindFirstFrame();
        CStackFrame* frame = frames.GetCurrentFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->unwound);
        EXPECT_FALSE(frame->GetFrameInfo()->exceptionFrame);
        EXPECT_EQ(Caller(frame, korva_frame::kPc), kMainReturn);
    }
    // A context whose pc has either low bit set is not taken.
    for (const std::uint32_t low : {1u, 2u}) {
        korva_target local;
        CCallStack_Korva frames(local.thread, 16, 8);
        korva_program program(local, {Leaf(), Trigger("___RUVASyncTrigger"), Worker()});
        local.thread.SetLiveRegisters(kLeaf, kSp, kContext,
                                      static_cast<std::uint32_t>(kTriggerReturn));
        PutContext(local.thread, static_cast<std::uint32_t>(kWorker + 0x14) | low);
        frames.UnwindFirstFrame();
        CStackFrame* trigger = frames.UnwindNextFrame();
        ASSERT_NE(trigger, nullptr);
        EXPECT_FALSE(trigger->GetFrameInfo()->exceptionFrame) << low;
        EXPECT_FALSE(
            trigger->GetUnwoundFrameInfo()->HasRegister(korva_frame::kPc) &&
            trigger->GetUnwoundFrameInfo()->GetRegisterValue(korva_frame::kPc).to_uint64() ==
                ((kWorker + 0x14) | low));
    }
}

TEST_F(KorvaFrameUnwindTest, OnTheSecondGenerationTheKernelsCallSitesAreContextFrames) {
    const struct {
        std::uint32_t returnAddress;
        bool context;
    } cases[] = {{0x80000AAC, true}, {0x80000BE6, true}, {0x80000AAB, false}, {0x80000BE7, false}};
    for (const auto& c : cases) {
        korva_target local(0x1100);
        CCallStack_Korva frames(local.thread, 16, 8);
        // A function around the kernel's call sites, its words calls where the returns lead.
        function kernel{"kernel_fn", 0x80000A00, std::vector<std::uint32_t>(0x90, kCall)};
        kernel.code[0] = kPushPair4;
        kernel.code[1] = kAlloc8;
        korva_program program(local, {Leaf(), kernel, Worker()});
        local.thread.StoreWords(c.returnAddress - 4, {kCall});
        local.thread.SetLiveRegisters(kLeaf, kSp, kContext, c.returnAddress);
        PutContext(local.thread, static_cast<std::uint32_t>(kWorker + 0x14));
        local.thread.StoreWords(kSp - 16, {0, 0, 0, 0});
        frames.UnwindFirstFrame();
        CStackFrame* kernelFrame = frames.UnwindNextFrame();
        ASSERT_NE(kernelFrame, nullptr) << std::hex << c.returnAddress;
        EXPECT_EQ(Reg(kernelFrame, korva_frame::kCallSite), c.returnAddress - 4u);
        EXPECT_EQ(kernelFrame->GetFrameInfo()->exceptionFrame, c.context)
            << std::hex << c.returnAddress;
        if (c.context) {
            EXPECT_EQ(Caller(kernelFrame, korva_frame::kPc), kWorker + 0x14);
        }
    }
}

TEST_F(KorvaFrameUnwindTest, AnExtendedLayoutCoreFindsItsContextBelowTheFramePointer) {
    korva_target local(0x1300);
    local.thread.extendedLayout = true;
    CCallStack_Korva frames(local.thread, 16, 8);
    korva_program program(local, {Leaf(), Trigger("___RUVStdRootIntHandler"), Worker()});
    local.thread.SetLiveRegisters(kLeaf, kSp, kContext + 48,
                                  static_cast<std::uint32_t>(kTriggerReturn));
    // The extended header at A0.1 - 48: A0.0, A1.0, A0.1, A1.1, D0.0, D1.0, D0.4, D1.4, TXMODE,
    // TXRPT, TXSTATUS, pc; no catch block, no skip, then the 72-byte block.
    local.thread.StoreWords(kContext, {0x20003000, 0xE1000000, 0x20003100, 0xE1000001, 0xE0D00000,
                                       0xE0D10000, 0xE0D00004, 0xE0D10004, 0, 0, 0,
                                       static_cast<std::uint32_t>(kWorker + 0x14)});
    std::vector<std::uint32_t> block(18, 0);
    for (std::uint32_t k = 2; k < 18; ++k) {
        block[k] = 0xE0B00000u + k;
    }
    local.thread.StoreWords(kContext + 48, block);
    frames.UnwindFirstFrame();
    CStackFrame* handler = frames.UnwindNextFrame();
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(handler->unwound);
    EXPECT_TRUE(handler->GetFrameInfo()->exceptionFrame);
    EXPECT_EQ(Caller(handler, korva_frame::kPc), kWorker + 0x14);
    EXPECT_EQ(Caller(handler, korva_frame::kSp), 0x20003000u);
    EXPECT_EQ(Caller(handler, korva_frame::kFrameBase), 0x20003100u);
    EXPECT_EQ(Caller(handler, korva_frame::kD1 + 4), 0xE0D10004u);
    // D pair 1 is the block's words 2 and 3; A pair 3 its last two.
    EXPECT_EQ(Caller(handler, korva_frame::kD0 + 1), 0xE0B00002u);
    EXPECT_EQ(Caller(handler, korva_frame::kD1 + 1), 0xE0B00003u);
    EXPECT_EQ(Caller(handler, korva_frame::kA0 + 3), 0xE0B00010u);
    EXPECT_EQ(Caller(handler, korva_frame::kA1 + 3), 0xE0B00011u);
}

} // namespace
