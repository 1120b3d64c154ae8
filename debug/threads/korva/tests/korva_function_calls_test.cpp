// Expression function calls on a QLV1 core over a comms that holds its register blocks and
// memory: what the preparation leaves in the comms' general block (D0 words at 0, D1 at 128, A0
// at 256, the PC at 384) and memory, with the expected words worked out by hand from the calling
// convention; and the results read over result registers and memory the test sets.

#include "debug/threads/korva/korva_function_calls.h"
#include "debug/threads/korva/korva_qlv1_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "debug/threads/korva/tests/support/vantle_memory_model.h"
#include "expr/target/target_access.h"
#include "symbols/tests/support/declaration_table.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_test::HardwareThread;
using korva_test::KorvaCore;
using korva_test::Processor;
using korva_test::PutWord;
using korva_test::WordAt;
using korva_vantle_test::Bytes;
using korva_vantle_test::Words;
using symbols_test::DeclarationTable;
using Table = symbols::CHiSymbolTable;
using TypeH = handles::HiTypeHandle;

// Core-table row 9: no DSP, so only the general and control blocks.
constexpr std::uint32_t kNoDspCore = 0x01019000;
constexpr std::uint32_t kFunction = 0x40001234;

// Offsets in the general block.
constexpr std::uint32_t D0(std::uint32_t n) {
    return 4 * n;
}
constexpr std::uint32_t D1(std::uint32_t n) {
    return 128 + 4 * n;
}
constexpr std::uint32_t kA0StP = 256;
constexpr std::uint32_t kA0FrP = 260;
constexpr std::uint32_t kPC = 384;
// The argument registers in order: D1Ar1, D0Ar2, D1Ar3, D0Ar4, D1Ar5, D0Ar6.
constexpr std::uint32_t kArgumentOffsets[6] = {D1(3), D0(3), D1(2), D0(2), D1(1), D0(1)};
constexpr std::uint32_t kUntouched = 0x5A5A5A5A;

struct OneTableContext : HandleContext {
    explicit OneTableContext(Table& t) : table(t) {}
    Table* OwnTable() override { return &table; }
    Table* HighLevelTable() override { return &table; }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return nullptr; }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return nullptr; }
    Table& table;
};

// A core that refuses call frames or holds Vantle code where a test says.
class CallQlv1 : public CThreadQLV1 {
public:
    using CThreadQLV1::CThreadQLV1;

    bool PrepareCallFrame(const TargetAddress& first, const TargetAddress& second) override {
        frames.emplace_back(first.value, second.value);
        return acceptFrames;
    }
    bool HasVantle() override { return vantleAt != 0; }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return address.value == vantleAt;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;
    bool acceptFrames = true;
    std::uint64_t vantleAt = 0;
};

// A core with its comms and a table of types for the calls.
struct CallBench {
    CallBench() {
        comms->registerBlocks[2].assign(392, 0);
        comms->registerBlocks[2048].assign(152, 0);
        for (std::uint32_t offset = 0; offset < 392; offset += 4) {
            PutWord(General(), offset, kUntouched);
        }
        thread = std::make_unique<CallQlv1>(
            HardwareThread(0), comms, Processor(CThreadQLV1::kProcessorType, KorvaCore(kNoDspCore)),
            nullptr, nullptr);
    }

    std::vector<std::uint8_t>& General() { return comms->registerBlocks[2]; }
    std::uint32_t Reg(std::uint32_t offset) { return WordAt(General(), offset); }
    std::uint32_t Mem(std::uint64_t address) { return Words(comms->GetBytes(address, 4))[0]; }

    CGenericTypeHandle Handle(const TypeH& type) { return CGenericTypeHandle(type, &context, 1); }
    TypeH Basic(Table::BasicType kind) { return table.Basic(kind); }
    CGenericTypeHandle Function(Table::BasicType returning, std::vector<TypeH> parameters) {
        return Handle(table.Function(Basic(returning), std::move(parameters)));
    }

    // Prepares the call from the stack pointer sp.
    bool Prepare(std::uint32_t sp, const CGenericTypeHandle& function,
                 const std::vector<variant>& arguments) {
        PutWord(General(), kA0StP, sp);
        return thread->BuildFunctionCall(TargetAddress(kFunction, 1), function, arguments, stop,
                                         state, message);
    }

    // The call sequence at t, the registers that start it and the stop address.
    void ExpectCallAt(std::uint64_t t, std::uint32_t newSp, std::uint32_t frame) {
        EXPECT_EQ(Words(comms->GetBytes(t, 12)),
                  (std::vector<std::uint32_t>{0xAC200006, 0xA0FFFFFE, 0xA0FFFFFE}));
        EXPECT_EQ(Reg(D1(4)), kFunction);
        EXPECT_EQ(Reg(kPC), t);
        EXPECT_EQ(Reg(kA0StP), newSp);
        EXPECT_EQ(Reg(kA0FrP), frame);
        EXPECT_EQ(stop.value, t + 8);
        EXPECT_EQ(stop.kind, 1u);
        EXPECT_EQ(state, 0u);
        EXPECT_EQ(message, "");
        ASSERT_EQ(thread->frames.size(), 1u);
        EXPECT_EQ(thread->frames[0], std::make_pair(t, t + 12));
    }

    // Nothing reached the target: no memory, no register block written.
    void ExpectNothingWritten() {
        EXPECT_TRUE(comms->memory.empty());
        EXPECT_EQ(comms->CountOf("WriteDataBuffer"), 0);
        EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
        EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
        EXPECT_EQ(comms->CountOf("WriteRegister"), 0);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    DeclarationTable table{nullptr};
    OneTableContext context{table};
    std::unique_ptr<CallQlv1> thread;
    TargetAddress stop;
    std::uint32_t state = 99;
    std::string message = "stale";
};

class KorvaFunctionCallTest : public ::testing::Test, public CallBench {};

TEST_F(KorvaFunctionCallTest, CallWithoutArgumentsSitsAboveTheStack) {
    ASSERT_TRUE(Prepare(0x1000, Function(Table::bt_int, {}), {}));
    ExpectCallAt(0x1380, 0x1480, 0x1480);
    for (std::uint32_t offset : kArgumentOffsets) {
        EXPECT_EQ(Reg(offset), kUntouched) << offset;
    }
    // Only the call sequence was written, and the registers reached the core in one block.
    EXPECT_EQ(comms->memory.size(), 12u);
    EXPECT_EQ(comms->CallsOf("WriteRegisterBuffer"),
              (std::vector<std::string>{"WriteRegisterBuffer 2 392"}));
}

TEST_F(KorvaFunctionCallTest, ThirtyTwoBitArgumentsFillTheRegistersThenTheStack) {
    const TypeH i = Basic(Table::bt_int);
    std::vector<variant> arguments;
    for (std::int32_t k = 1; k <= 7; ++k) {
        arguments.emplace_back(k * 0x01010101);
    }
    ASSERT_TRUE(Prepare(0x1000, Function(Table::bt_int, {i, i, i, i, i, i, i}), arguments));
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(Reg(kArgumentOffsets[k]), (k + 1) * 0x01010101u) << k;
    }
    // One stack word: A0StP = (0x1380 + 4 + 256) & ~15, the word just below it.
    ExpectCallAt(0x1380, 0x1480, 0x147C);
    EXPECT_EQ(Mem(0x147C), 0x07070707u);
    EXPECT_EQ(comms->memory.size(), 16u);
}

TEST_F(KorvaFunctionCallTest, ArgumentWordsFollowTheParameterTypes) {
    const struct {
        const char* name;
        Table::BasicType parameter;
        variant value;
        std::vector<std::uint32_t> words;
    } cases[] = {
        {"char", Table::bt_char, variant(std::int32_t{0x1FF}), {0xFF}},
        {"short", Table::bt_short, variant(std::int16_t{-1}), {0xFFFF}},
        {"int", Table::bt_int, variant(std::int32_t{-2}), {0xFFFFFFFE}},
        {"long long", Table::bt_llong, variant(std::int64_t{-2}), {0xFFFFFFFF, 0xFFFFFFFE}},
        {"unsigned long long",
         Table::bt_ullong,
         variant(std::uint64_t{0x0123456789ABCDEF}),
         {0x01234567, 0x89ABCDEF}},
        {"float", Table::bt_float, variant(1.5f), {0x3FC00000}},
        {"double", Table::bt_double, variant(2.5), {0x40040000, 0x00000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallBench fresh;
        ASSERT_TRUE(fresh.Prepare(
            0x1000, fresh.Function(Table::bt_void, {fresh.Basic(c.parameter)}), {c.value}));
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(fresh.Reg(kArgumentOffsets[k]), k < c.words.size() ? c.words[k] : kUntouched)
                << k;
        }
    }
}

TEST_F(KorvaFunctionCallTest, SixtyFourBitArgumentTakesAnEvenRegisterPair) {
    ASSERT_TRUE(Prepare(0x1000,
                        Function(Table::bt_int, {Basic(Table::bt_int), Basic(Table::bt_llong)}),
                        {variant(std::int32_t{0x11}), variant(std::int64_t{0x0123456789ABCDEF})}));
    EXPECT_EQ(Reg(D1(3)), 0x11u);       // D1Ar1
    EXPECT_EQ(Reg(D0(3)), kUntouched);  // D0Ar2 stays unused
    EXPECT_EQ(Reg(D1(2)), 0x01234567u); // D1Ar3: high word
    EXPECT_EQ(Reg(D0(2)), 0x89ABCDEFu); // D0Ar4: low word
    ExpectCallAt(0x1380, 0x1480, 0x1480);
}

TEST_F(KorvaFunctionCallTest, SixtyFourBitStackArgumentsArePairedAndLaterWordsTakeRegisters) {
    const TypeH i = Basic(Table::bt_int);
    const TypeH ll = Basic(Table::bt_llong);
    // Five words fill D1Ar1 to D1Ar5; the first 64-bit value does not fit and goes to the stack,
    // the next 32-bit one still takes D0Ar6, the one after it the stack, which then holds an odd
    // number of words: the second 64-bit value is padded.
    ASSERT_TRUE(
        Prepare(0x1000, Function(Table::bt_int, {i, i, i, i, i, ll, i, i, ll}),
                {variant(std::int32_t{1}), variant(std::int32_t{2}), variant(std::int32_t{3}),
                 variant(std::int32_t{4}), variant(std::int32_t{5}),
                 variant(std::int64_t{0x1111111122222222}), variant(std::int32_t{6}),
                 variant(std::int32_t{7}), variant(std::int64_t{0x3333333344444444})}));
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(Reg(kArgumentOffsets[k]), k + 1) << k;
    }
    // Six stack words: A0StP = (0x1380 + 24 + 256) & ~15 = 0x1490, word 0 at 0x148C downward.
    ExpectCallAt(0x1380, 0x1490, 0x1478);
    EXPECT_EQ(Words(comms->GetBytes(0x1478, 24)),
              (std::vector<std::uint32_t>{0x44444444, 0x33333333, 0, 7, 0x22222222, 0x11111111}));
}

TEST_F(KorvaFunctionCallTest, ArgumentsBeyondTheParametersGoByTheirOwnWidth) {
    // Called through a pointer to a function of one parameter.
    const TypeH function = table.Function(Basic(Table::bt_int), {Basic(Table::bt_short)});
    ASSERT_TRUE(Prepare(0x1000, Handle(table.Pointer(function)),
                        {variant(std::int32_t{-1}), variant(std::int64_t{0x0102030405060708}),
                         variant(1.5f), variant(std::uint8_t{0x80})}));
    EXPECT_EQ(Reg(D1(3)), 0xFFFFu);     // D1Ar1: the short parameter
    EXPECT_EQ(Reg(D0(3)), kUntouched);  // D0Ar2 skipped for the 64-bit value
    EXPECT_EQ(Reg(D1(2)), 0x01020304u); // D1Ar3
    EXPECT_EQ(Reg(D0(2)), 0x05060708u); // D0Ar4
    EXPECT_EQ(Reg(D1(1)), 0x3FC00000u); // D1Ar5: the float's bits
    EXPECT_EQ(Reg(D0(1)), 0x80u);       // D0Ar6
    ExpectCallAt(0x1380, 0x1480, 0x1480);
}

TEST_F(KorvaFunctionCallTest, ReferencesPassAddresses) {
    const TypeH s = table.Tagged(Table::bt_SUC, "pair", 24);
    const CGenericTypeHandle function =
        Function(Table::bt_void, {table.Reference(Basic(Table::bt_int)),
                                  table.Reference(Basic(Table::bt_llong)), table.Reference(s)});
    ASSERT_TRUE(Prepare(0x1000, function,
                        {variant(std::int32_t{0x1234}), variant(std::int64_t{0x0011223344556677}),
                         variant(std::uint32_t{0x2000})}));
    // The copies start above (0x1000 + 128) & ~15, last word first: the int at 0x1084, the
    // 64-bit value's low word at 0x1088 and its high word at 0x108C, passed by that address.
    EXPECT_EQ(Words(comms->GetBytes(0x1084, 12)),
              (std::vector<std::uint32_t>{0x1234, 0x44556677, 0x00112233}));
    EXPECT_EQ(Reg(D1(3)), 0x1084u);
    EXPECT_EQ(Reg(D0(3)), 0x108Cu);
    // The structure's value is its address.
    EXPECT_EQ(Reg(D1(2)), 0x2000u);
    ExpectCallAt(0x1380, 0x1480, 0x1480);
    EXPECT_EQ(comms->memory.size(), 24u);
}

TEST_F(KorvaFunctionCallTest, ReferenceToVoidIsRefusedBeforeAnythingIsWritten) {
    EXPECT_FALSE(Prepare(0x1000, Function(Table::bt_int, {table.Reference(Basic(Table::bt_void))}),
                         {variant(std::int32_t{1})}));
    EXPECT_EQ(message, "");
    ExpectNothingWritten();
}

TEST_F(KorvaFunctionCallTest, LargeReturnTypeReservesRoomBelowTheCallSequence) {
    const TypeH s = table.Tagged(Table::bt_SUC, "triple", 24);
    ASSERT_TRUE(Prepare(0x1000, Handle(table.Function(s, {})), {}));
    // ((((0x1000 + 640) & ~15) + 24 + 128) & ~15) + 128.
    ExpectCallAt(0x1390, 0x1490, 0x1490);
    PutWord(General(), D0(0), 1);
    PutWord(General(), D1(0), 2);
    variant value(std::int32_t{5});
    EXPECT_FALSE(thread->ReadFunctionResult(Handle(table.Function(s, {})), 0, value));
}

TEST_F(KorvaFunctionCallTest, ManyCopiesStayBelowTheCallSequenceAndTheStackArguments) {
    // 200 copied words run from 0x1084 to 0x13A0, past where the call sequence of a frame
    // without copies lies (0x1380): the return area starts at the next 16-byte boundary after
    // the last copy, 0x13B0, and the call sequence at ((0x13B0 + 128) & ~15) + 128.
    const TypeH ref = table.Reference(Basic(Table::bt_int));
    std::vector<TypeH> parameters(200, ref);
    std::vector<variant> arguments;
    for (std::uint32_t k = 0; k < 200; ++k) {
        arguments.emplace_back(0xC0DE0000 + k);
    }
    ASSERT_TRUE(Prepare(0x1000, Function(Table::bt_int, parameters), arguments));
    // 194 stack words: A0StP = (0x14B0 + 776 + 256) & ~15.
    ExpectCallAt(0x14B0, 0x18B0, 0x18B0 - 776);
    for (std::uint32_t k = 0; k < 200; ++k) {
        const std::uint32_t copy = 0x1084 + 4 * k;
        ASSERT_EQ(Mem(copy), 0xC0DE0000 + k) << k;
        if (k < 6) {
            EXPECT_EQ(Reg(kArgumentOffsets[k]), copy) << k;
        } else {
            EXPECT_EQ(Mem(0x18B0 - 4 * (k - 5)), copy) << k;
        }
    }
    EXPECT_EQ(comms->memory.size(), 4u * (200 + 194 + 3));
}

TEST_F(KorvaFunctionCallTest, FrameThatWouldPassTheTopOfTheAddressSpaceIsRefused) {
    // From 0xFFFFFC00 the call sequence would lie at 0xFFFFFF80 and the new stack pointer at
    // 0x100000080; the argument's copy would land at 0xFFFFFC84.
    EXPECT_FALSE(Prepare(0xFFFFFC00,
                         Function(Table::bt_int, {table.Reference(Basic(Table::bt_int))}),
                         {variant(std::int32_t{1})}));
    EXPECT_EQ(message, "");
    EXPECT_TRUE(thread->frames.empty());
    ExpectNothingWritten();
    EXPECT_EQ(Reg(kA0StP), 0xFFFFFC00u);
    // The highest frame that fits: the call sequence at 0xFFFFFE80, A0StP at 0xFFFFFF80.
    ASSERT_TRUE(Prepare(0xFFFFFB00, Function(Table::bt_int, {}), {}));
    ExpectCallAt(0xFFFFFE80, 0xFFFFFF80, 0xFFFFFF80);
}

TEST_F(KorvaFunctionCallTest, RefusedCallAreasLeaveTheTargetAlone) {
    const struct {
        const char* name;
        bool accept;
        std::uint64_t vantleAt;
        const char* message;
    } cases[] = {
        {"not executable", false, 0,
         "Failed to construct function call on stack due to area of memory not being "
         "executable"},
        {"Vantle at the start", true, 0x1380,
         "Failed to construct function call on stack due to possible vantle code area "
         "conflicts"},
        {"Vantle at the end", true, 0x138C,
         "Failed to construct function call on stack due to possible vantle code area "
         "conflicts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallBench fresh;
        fresh.thread->acceptFrames = c.accept;
        fresh.thread->vantleAt = c.vantleAt;
        EXPECT_FALSE(fresh.Prepare(0x1000,
                                   fresh.Function(Table::bt_int, {fresh.Basic(Table::bt_int)}),
                                   {variant(std::int32_t{3})}));
        EXPECT_EQ(fresh.message, c.message);
        fresh.ExpectNothingWritten();
    }
}

TEST_F(KorvaFunctionCallTest, UnreadableStackPointerEndsTheCall) {
    comms->Fail("ReadRegisterBuffer");
    EXPECT_FALSE(Prepare(0x1000, Function(Table::bt_int, {}), {}));
    EXPECT_EQ(message, "");
    ExpectNothingWritten();
}

TEST_F(KorvaFunctionCallTest, ResultsAreReadByTheReturnType) {
    const TypeH intRef = table.Reference(Basic(Table::bt_int));
    const TypeH shortRef = table.Reference(Basic(Table::bt_short));
    const struct {
        const char* name;
        TypeH returning;
        std::uint32_t lo, hi;
        variant expected;
    } cases[] = {
        {"short", Basic(Table::bt_short), 0xFFFF, 0, variant(std::int64_t{-1})},
        {"unsigned short", Basic(Table::bt_ushort), 0xFFFF, 0, variant(std::uint32_t{65535})},
        {"int", Basic(Table::bt_int), 0xFFFFFFFE, 0x77, variant(std::int64_t{-2})},
        {"unsigned", Basic(Table::bt_uint), 0xFFFFFFFE, 0x77, variant(std::uint32_t{0xFFFFFFFE})},
        {"long long", Basic(Table::bt_llong), 0x89ABCDEF, 0x01234567,
         variant(std::int64_t{0x0123456789ABCDEF})},
        {"unsigned long long", Basic(Table::bt_ullong), 0x00000001, 0xFFFFFFFF,
         variant(std::uint64_t{0xFFFFFFFF00000001})},
        {"float", Basic(Table::bt_float), 0x3FC00000, 0x12345678, variant(1.5f)},
        {"double", Basic(Table::bt_double), 0x00000000, 0x40040000, variant(2.5)},
        {"int&", intRef, 0x2000, 0, variant(std::int64_t{-7})},
        {"short&", shortRef, 0x2004, 0, variant(std::int64_t{-32767})},
    };
    comms->PutBytes(0x2000, Bytes({0xFFFFFFF9, 0x12348001}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutWord(General(), D0(0), c.lo);
        PutWord(General(), D1(0), c.hi);
        variant value;
        ASSERT_TRUE(thread->ReadFunctionResult(Handle(table.Function(c.returning, {})), 0, value));
        EXPECT_EQ(value.kind(), c.expected.kind());
        EXPECT_EQ(value.width(), c.expected.width());
        EXPECT_EQ(value.to_uint64(), c.expected.to_uint64());
        EXPECT_EQ(value.raw_double_bits(), c.expected.raw_double_bits());
    }
}

TEST_F(KorvaFunctionCallTest, ResultCannotBeReadWithoutATypeOrRegisters) {
    variant value;
    EXPECT_FALSE(thread->ReadFunctionResult(CGenericTypeHandle(), 0, value));
    EXPECT_FALSE(value.valid());
    comms->Fail("ReadRegisterBuffer");
    EXPECT_FALSE(
        thread->ReadFunctionResult(Handle(table.Function(Basic(Table::bt_int), {})), 0, value));
}

// A QLV1 core whose called function adds its first two arguments and returns into the call
// sequence: the first status asked after the call started finds the core halted at the
// sequence's last word, with the sum in D0Re0.
class RunningQlv1 : public CallQlv1 {
public:
    using CallQlv1::CallQlv1;

    bool QueryStatus(std::uint32_t& runState) override {
        std::vector<std::uint8_t>& general = comms->registerBlocks[2];
        if (!ran) {
            ran = true;
            calledAt = WordAt(general, D1(4));
            startedAt = WordAt(general, kPC);
            PutWord(general, D0(0), WordAt(general, D1(3)) + WordAt(general, D0(3)));
            PutWord(general, kPC, startedAt + 8);
            comms->pc = startedAt + 8;
        }
        runState = 2;
        return true;
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    bool ran = false;
    std::uint32_t calledAt = 0;
    std::uint32_t startedAt = 0;
};

TEST(KorvaFunctionCallDriver, CallRunsToTheStopAddressAndPutsTheRegistersBack) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[2].assign(392, 0);
    comms->registerBlocks[2048].assign(152, 0);
    for (std::uint32_t offset = 0; offset < 392; offset += 4) {
        PutWord(comms->registerBlocks[2], offset, 0x01000000 + offset);
    }
    PutWord(comms->registerBlocks[2], kA0StP, 0x1000);
    PutWord(comms->registerBlocks[2], kPC, 0x40000000);
    comms->pc = 0x40000000;
    const std::vector<std::uint8_t> before = comms->registerBlocks[2];
    RunningQlv1 thread(HardwareThread(0), comms,
                       Processor(CThreadQLV1::kProcessorType, KorvaCore(kNoDspCore)), nullptr,
                       nullptr);
    thread.comms = comms;
    thread.SetExpressionFunctionCallTimeout(0);
    DeclarationTable table(nullptr);
    OneTableContext context(table);
    const TypeH i = table.Basic(Table::bt_int);
    const CGenericTypeHandle function(table.Function(i, {i, i}), &context, 1);
    variant result;
    std::string message;
    ASSERT_TRUE(ExecuteFunctionCall(thread, TargetAddress(kFunction, 1), function,
                                    {variant(std::int32_t{40}), variant(std::int32_t{2})}, result,
                                    message))
        << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(result.to_int64(), 42);
    EXPECT_EQ(thread.calledAt, kFunction);
    EXPECT_EQ(thread.startedAt, 0x1380u);
    // The registers are as before the call; the call sequence stays in memory.
    EXPECT_EQ(comms->registerBlocks[2], before);
    EXPECT_EQ(Words(comms->GetBytes(0x1380, 12)),
              (std::vector<std::uint32_t>{0xAC200006, 0xA0FFFFFE, 0xA0FFFFFE}));
}

} // namespace
