#include "korvasim/korva_flow_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korvadisasm::DisassemblyRecord;
using u32 = std::uint32_t;

constexpr u32 kAt = 0x80001000;
constexpr u32 kD1RtP = 116;
constexpr u32 kPCX = 41;
constexpr u32 kFpAdd = 0xF1000001;                  // a floating-point add: the PC moves on by 4
constexpr u32 kFpuCoreEnable = 0x01000000 | 2 << 8; // TXENABLE of a floating-point core, thread 2

// A thread whose registers are those in the map; the others cannot be read.
korvadisasm::RegisterReader Thread(std::map<u32, u32> registers) {
    return [registers](u32 index) -> integer_variant {
        const auto it = registers.find(index);
        if (it == registers.end())
            return integer_variant();
        return integer_variant(it->second);
    };
}

DisassemblyRecord FlowRecord(u32 flags) {
    DisassemblyRecord record;
    record.flags = flags;
    return record;
}

// The classification by the word, the live D1RtP and the flow word, on a thread in the middle
// of a multiple-register step (TXSTATUS step count 1): the evaluation needs a second step and
// fails, so the target is 0 unless the flow word names it.
TEST(KorvaFlowTarget, ClassifiesByWordLinkRegisterAndFlowWord) {
    struct Case {
        const char* name;
        u32 word;
        std::map<u32, u32> registers;
        u32 recordFlags, disFlags, classCode;
        u32 target, flags;
    } cases[] = {
        {"return idiom", 0xA32008A0, {}, 0x20000, 0, 0, 0, 0x20000 | 0x8000 | 0x4},
        {"call idiom", 0xA3200AA0, {{kD1RtP, kAt + 4}}, 0x20000, 0, 0, 0, 0x20000 | 0x8000 | 0x2},
        {"link register names the next: call",
         0xA0000000,
         {{kD1RtP, kAt + 4}},
         0x20000,
         0,
         0,
         0,
         0x20000 | 0x8000 | 0x2},
        {"link register elsewhere: branch",
         0xA0000000,
         {{kD1RtP, kAt}},
         0x20000,
         0,
         0,
         0,
         0x20000 | 0x8000 | 0x1},
        {"no link register: branch", 0xA0000000, {}, 0x20000, 0, 0, 0, 0x20000 | 0x8000 | 0x1},
        {"PC-class load", 0xC0000000, {}, 0x20000, 0, 0x52, 0, 0x20000 | 0x8000 | 0x1},
        {"trap: the next instruction", 0xAF123456, {}, 0x20010, 0x10, 0, kAt + 4, 0x20010},
        {"exception return through PCX",
         0xA3FFFFFF,
         {{kPCX, 0x12345678}},
         0x20008,
         0x8,
         0,
         0x12345678,
         0x20008},
        {"exception return, PCX unreadable", 0xA3FFFFFF, {}, 0x20008, 0x8, 0, 0, 0x20008 | 0x8000},
        {"paired bit kept once", 0xA3FFFFFF, {{kPCX, 4}}, 0x1020008, 0x1000008, 0, 4, 0x1020008},
    };
    korvadisasm::Disasm disasm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisassemblyRecord record = FlowRecord(c.recordFlags);
        std::map<u32, u32> registers = c.registers;
        registers[2] = 1u << 8;
        EXPECT_EQ(
            disasm.FlowTarget(c.word, kAt, record, Thread(registers), c.classCode, c.disFlags),
            c.target);
        EXPECT_EQ(record.flags, c.flags);
    }
}

TEST(KorvaFlowTarget, EvaluatesOnTheLiveRegistersOfTheThread) {
    korvadisasm::Disasm disasm;
    DisassemblyRecord record = FlowRecord(0x20000);
    const std::map<u32, u32> registers = {{0, kFpuCoreEnable}, {80, 0xD0D0D0D0}, {64 + 15, 0xA1}};
    EXPECT_EQ(disasm.FlowTarget(kFpAdd, kAt, record, Thread(registers), 0, 0), kAt + 4);
    EXPECT_EQ(record.flags, 0x20000u | 0x1);
    const KORVAMARLSTONECONTEXT* k = disasm.context().get();
    EXPECT_EQ(k->ulCoreConfig, 1u);
    EXPECT_EQ(k->ulThread, 2u);
    EXPECT_EQ(k->aulD0[0], 0xD0D0D0D0u);
    EXPECT_EQ(k->aulA1[15], 0xA1u);
    // A register the reader cannot give is 0, not the value loaded before it.
    EXPECT_EQ(k->aulD0[1], 0u);
    EXPECT_EQ(k->aulA1[14], 0u);
    EXPECT_EQ(k->aulD1[0], 0u);
}

TEST(KorvaFlowTarget, ReaderFailuresCountAsUnreadable) {
    korvadisasm::Disasm disasm;
    DisassemblyRecord record = FlowRecord(0x20008);
    const korvadisasm::RegisterReader throwing = [](u32 index) -> integer_variant {
        if (index == kPCX)
            throw std::runtime_error("no PCX");
        return integer_variant(index == 0 ? kFpuCoreEnable : 0u);
    };
    EXPECT_EQ(disasm.FlowTarget(kFpAdd, kAt, record, throwing, 0, 0x8), kAt + 4);
    EXPECT_EQ(record.flags, 0x20008u | 0x8000);

    PelnoxRegRequest request{1, kPelnoxUnitD0, 3, 77};
    EXPECT_EQ(RegisterCallback(&throwing, &request), 0);
    EXPECT_EQ(request.ulValue, 0u);
    const korvadisasm::RegisterReader none = Thread({});
    request.ulValue = 77;
    EXPECT_EQ(RegisterCallback(&none, &request), -1);
    EXPECT_EQ(request.ulValue, 77u);
    request.ulUnit = 99;
    EXPECT_EQ(RegisterCallback(&throwing, &request), -1);
    EXPECT_EQ(request.ulValue, 77u);
}

// The thread of Thread(registers) with a block form over the same map, which throws for a run
// that holds the throwing index and writes junk where it reads nothing; it counts its calls.
struct CountingThread {
    std::map<u32, u32> registers;
    u32 throwing = ~0u;
    int ones = 0, blocks = 0;

    korvadisasm::RegisterReader Reader(bool withBlock) {
        korvadisasm::RegisterReader::One one = [this](u32 index) -> integer_variant {
            ++ones;
            if (index == throwing)
                throw std::runtime_error("unreadable");
            const auto it = registers.find(index);
            return it == registers.end() ? integer_variant() : integer_variant(it->second);
        };
        if (!withBlock)
            return one;
        return korvadisasm::RegisterReader(one, [this](u32 first, u32 count, u32* values) {
            ++blocks;
            u32 read = 0;
            for (u32 n = 0; n < count; ++n) {
                if (first + n == throwing)
                    throw std::runtime_error("unreadable run");
                const auto it = registers.find(first + n);
                values[n] = it == registers.end() ? 0xBAD0BAD0 : it->second;
                read |= it == registers.end() ? 0 : 1u << n;
            }
            // Bits past the run mean nothing.
            return read | (count < 32 ? ~0u << count : 0);
        });
    }
};

// A run of registers through the callback reads what the registers read one by one through the
// request callback give, with a block form or without, whatever the unit.
TEST(KorvaFlowTarget, RunsOfRegistersReadAsRegisterByRegister) {
    CountingThread thread;
    for (u32 index = 0; index < 320; index += 3)
        thread.registers[index] = 0x5A000000 | index;
    thread.throwing = 118; // D1.6
    struct Run {
        const char* name;
        u32 unit, first, count;
    } const runs[] = {
        {"control", kPelnoxUnitCT, 0, 32},
        {"D0", kPelnoxUnitD0, 0, 32},
        {"D1, a throwing one", kPelnoxUnitD1, 0, 32},
        {"A1 tail", kPelnoxUnitA1, 10, 6},
        {"PC and PCX", kPelnoxUnitPC, 0, 2},
        {"FX", kPelnoxUnitFX, 0, 16},
        {"trigger, out of order", kPelnoxUnitTR, 0, 8},
        {"unknown unit", 99, 0, 4},
        {"number wraps", kPelnoxUnitD0, 0xFFFFFFFE, 4},
        {"empty", kPelnoxUnitD0, 0, 0},
    };
    for (const bool withBlock : {false, true}) {
        const korvadisasm::RegisterReader reader = thread.Reader(withBlock);
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(run.name) + (withBlock ? ", block form" : ""));
            u32 values[32], expected[32];
            u32 expectedRead = 0;
            for (u32 n = 0; n < 32; ++n) {
                values[n] = expected[n] = 0x77770000 + n;
                if (n >= run.count)
                    continue;
                PelnoxRegRequest request{1, run.unit, run.first + n, expected[n]};
                if (RegisterCallback(&reader, &request) == 0)
                    expectedRead |= 1u << n;
                expected[n] = request.ulValue;
            }
            EXPECT_EQ(RegisterBlockCallback(&reader, run.unit, run.first, run.count, values),
                      expectedRead);
            for (u32 n = 0; n < 32; ++n)
                EXPECT_EQ(values[n], expected[n]) << n;
        }
    }
    u32 value = 0;
    EXPECT_EQ(RegisterBlockCallback(nullptr, kPelnoxUnitD0, 0, 1, &value), 0u);
    EXPECT_EQ(korvadisasm::RegisterReader().ReadBlock(0, 1, &value), 0u);
}

// An evaluation through a reader with a block form loads the same thread as one through its
// register reads: the control registers and each data and address file in one read each.
TEST(KorvaFlowTarget, ABlockFormLoadsTheSameThread) {
    CountingThread thread;
    thread.registers = {{0, kFpuCoreEnable}, {2, 0xF},          {29, 0x80},       {80, 0xD0D0D0D0},
                        {80 + 31, 0xD031},   {112 + 7, 0xD107}, {48 + 3, 0xA003}, {64 + 15, 0xA115},
                        {112 + 6, 0xD106},   {kD1RtP, kAt + 4}};
    const auto evaluate = [&thread](bool withBlock, u32 throwing) {
        thread.throwing = throwing;
        thread.ones = thread.blocks = 0;
        korvadisasm::Disasm disasm;
        DisassemblyRecord record = FlowRecord(0x20000);
        const u32 target = disasm.FlowTarget(kFpAdd, kAt, record, thread.Reader(withBlock), 0, 0);
        const KORVAMARLSTONECONTEXT* k = disasm.context().get();
        std::vector<u32> state = {target,  record.flags, k->ulCoreConfig, k->ulThread,
                                  k->ulPC, k->ulFlags,   k->ulPriv};
        for (const auto* file : {k->aulCT, k->aulD0, k->aulD1})
            state.insert(state.end(), file, file + 32);
        for (const auto* file : {k->aulA0, k->aulA1})
            state.insert(state.end(), file, file + 16);
        return state;
    };
    const std::vector<u32> oneByOne = evaluate(false, ~0u);
    EXPECT_EQ(thread.ones, 32 + 96 + 1);
    EXPECT_EQ(evaluate(true, ~0u), oneByOne);
    EXPECT_EQ(thread.blocks, 5);
    EXPECT_EQ(thread.ones, 1); // the link register alone
    // D1.6 throws: that file is read again one by one and only D1.6 is lost.
    const std::vector<u32> d1Throws = evaluate(false, 118);
    EXPECT_NE(d1Throws, oneByOne);
    EXPECT_EQ(evaluate(true, 118), d1Throws);
    EXPECT_EQ(thread.ones, 1 + 32);
}

TEST(KorvaFlowTarget, InstructionNeedingASecondStepIsUnresolved) {
    u32 ct[32] = {};
    ct[0] = kFpuCoreEnable;
    ct[2] = 1u << 8; // a multiple-register step in progress: the step count stays
    const korvadisasm::RegisterReader reader = Thread({});
    korvadisasm::Disasm disasm;
    u32 next = 0xDEAD;
    EXPECT_EQ(EvaluateInstruction(disasm.context().get(), &next, 1, 2, kAt, kFpAdd, &reader,
                                  RegisterBlockCallback, ct),
              2u);
    EXPECT_EQ(next, 0xDEADu);
    ct[2] = 0;
    EXPECT_EQ(EvaluateInstruction(disasm.context().get(), &next, 1, 2, kAt, kFpAdd, &reader,
                                  RegisterBlockCallback, ct),
              0u);
    EXPECT_EQ(next, kAt + 4);
    // The same evaluation again starts afresh.
    EXPECT_EQ(EvaluateInstruction(disasm.context().get(), &next, 1, 2, kAt, kFpAdd, &reader,
                                  RegisterBlockCallback, ct),
              0u);
}

// Relative branches through the disassembler with flow targets, on live flags: a taken branch
// goes where the disassembler's text says ("bytes -> "), one not taken to the next instruction.
TEST(KorvaFlowTarget, RelativeBranchesFollowTheLiveFlags) {
    constexpr u32 kKorva2 = 0x200;
    constexpr u32 kZ = 8;
    korvadisasm::Disasm disasm;
    for (const std::int32_t words : {-1, 1, 2, 0x100, -0x40000}) {
        for (const u32 cc : {0u, 1u, 2u}) {
            for (const u32 flags : {0u, kZ}) {
                const u32 word = 0xA0000000u | (static_cast<u32>(words) & 0x7FFFF) << 5 | cc << 1;
                SCOPED_TRACE(testing::Message() << std::hex << word << " flags " << flags);
                const u32 window[8] = {0, 0, 0, 0, word, 0, 0, 0};
                const DisassemblyRecord record =
                    disasm.Disassemble(window, TargetAddress(kAt, TargetAddress::kind_32), kKorva2,
                                       korvadisasm::kOptionFlowTargets, Thread({{2, flags}}));
                const std::size_t arrow = record.text.find("bytes -> 0x");
                ASSERT_NE(arrow, std::string::npos) << record.text;
                const u32 taken =
                    static_cast<u32>(std::stoul(record.text.substr(arrow + 9), nullptr, 16));
                const bool holds = cc == 0 || (cc == 1 && flags == kZ) || (cc == 2 && flags == 0);
                EXPECT_EQ(record.target,
                          TargetAddress(holds ? taken : kAt + 4, TargetAddress::kind_32));
                EXPECT_EQ(record.flags & 0x8000, 0u);
                EXPECT_EQ(record.flags & 0x7, 0x1u);
            }
        }
    }
}

} // namespace

// Evaluations on one context keep its form table while the thread's core version stays, and
// make it anew when the version changes or after an evaluation that failed (which releases it).
TEST(KorvaFlowTarget, FormTableFollowsTheThreadsCoreVersion) {
    constexpr u32 kKorva2Enable = 1u << 25;
    struct Step {
        const char* name;
        u32 ct0, ct2;
        u32 status, version;
    } const steps[] = {
        {"Korva 2", kFpuCoreEnable | kKorva2Enable, 0, 0, 0x02010000},
        {"Korva 2 again", kFpuCoreEnable | kKorva2Enable, 0, 0, 0x02010000},
        {"Korva 1", kFpuCoreEnable, 0, 0, 0x01020000},
        {"Korva 2 after Korva 1", kFpuCoreEnable | kKorva2Enable, 0, 0, 0x02010000},
        {"failed: released", kFpuCoreEnable | kKorva2Enable, 1u << 8, 2, 0},
        {"Korva 2 after a failure", kFpuCoreEnable | kKorva2Enable, 0, 0, 0x02010000},
    };
    const korvadisasm::RegisterReader reader = Thread({});
    korvadisasm::Disasm disasm;
    KORVAMARLSTONECONTEXT* k = disasm.context().get();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        u32 ct[32] = {};
        ct[0] = step.ct0;
        ct[2] = step.ct2;
        u32 next = 0;
        EXPECT_EQ(
            EvaluateInstruction(k, &next, 1, 2, kAt, kFpAdd, &reader, RegisterBlockCallback, ct),
            step.status);
        EXPECT_EQ(k->encoder.ulVersion1, step.version);
        EXPECT_EQ(k->encoder.ulVersion2, step.version);
        EXPECT_EQ(k->encoder.pForms != nullptr, step.version != 0);
    }
}
