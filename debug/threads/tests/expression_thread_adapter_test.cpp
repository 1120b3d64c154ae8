#include "debug/threads/expression_thread_adapter.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/elf_location.h"
#include "targets/abi.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using xq_test::frame_thread;
using xq_test::model_comms;
using xq_test::stand_in_call_stack;
using xq_test::stand_in_frame;

namespace {

using AdapterOp = CObjFileExpr::Operand;
using Expr = CObjFileExpr;

constexpr std::uint32_t kV0 = frame_thread::kV0;
constexpr std::uint32_t kFp = frame_thread::kFp;
constexpr std::uint32_t kSp = frame_thread::kSp;
constexpr std::uint32_t kPc = frame_thread::kPc;
// The program register that the thread model maps to v0.
constexpr std::int32_t kMappedV0 = 99;

class mapping_thread : public frame_thread {
public:
    using frame_thread::frame_thread;
    std::uint32_t MapRegisterNumber(std::int32_t number) override {
        return number == kMappedV0 ? kV0 : frame_thread::MapRegisterNumber(number);
    }
};

struct AdapterCase {
    const char* name;
    int level;
    std::vector<AdapterOp> ops;
    std::vector<std::pair<std::int32_t, std::uint64_t>> stack;
    // Empty when the program runs; "call stack" marks the call-stack failure.
    std::string failure = std::string();
    std::uint32_t abi = targets::abi::o32;
};

const AdapterCase kAdapterCases[] = {
    {"an outer frame's frame base",
     2,
     {AdapterOp(Expr::ok_frame_offset, std::int32_t(-8))},
     {{Expr::ok_frame_offset, 0x7fff0300 - 8}}},
    {"an outer frame's stack pointer",
     1,
     {AdapterOp(Expr::ok_stack_offset, std::int32_t(4))},
     {{Expr::ok_stack_offset, 0x7fff0104}}},
    {"the live frame pointer",
     0,
     {AdapterOp(Expr::ok_frame_offset, std::int32_t(0))},
     {{Expr::ok_frame_offset, 0x7fff0040}}},
    {"a register the outer frame saved",
     1,
     {AdapterOp(Expr::ok_register, std::uint64_t(kV0))},
     {{Expr::ok_register, 0x2222}}},
    {"a live register of o32 is 4 bytes",
     0,
     {AdapterOp(Expr::ok_register, std::uint64_t(kV0))},
     {{Expr::ok_register, 0x1111}}},
    {"a live register of n64 is 8 bytes",
     0,
     {AdapterOp(Expr::ok_register, std::uint64_t(kV0))},
     {{Expr::ok_register, 0x100001111}},
     "",
     targets::abi::n64},
    {"the thread model maps the program's register number",
     0,
     {AdapterOp(Expr::ok_register, std::uint64_t(kMappedV0))},
     {{Expr::ok_register, 0x1111}}},
    {"memory in the target's byte order",
     0,
     {AdapterOp(Expr::ok_literal32u, std::uint32_t(0x80001000), CHiSymbolTableTypes::bt_invalid),
      AdapterOp(Expr::ok_stk_deref)},
     {{Expr::ok_stk_deref, 0x44332211}}},
    {"memory the target does not have",
     0,
     {AdapterOp(Expr::ok_literal32u, std::uint32_t(0x90000000), CHiSymbolTableTypes::bt_invalid),
      AdapterOp(Expr::ok_stk_deref)},
     {},
     "memory access failure"},
    {"a register the live thread cannot read",
     0,
     {AdapterOp(Expr::ok_register, std::uint64_t(40))},
     {},
     "failed to get register"},
    {"a register an outer frame cannot give",
     1,
     {AdapterOp(Expr::ok_register, std::uint64_t(40))},
     {},
     "call stack"},
};

class ExpressionThreadAdapterRuns : public ::testing::TestWithParam<AdapterCase> {};

// The call stack of three frames of the call-stack tests: frame 1 saved the PC, stack pointer
// and v0; frame 2 the PC and the frame base.
TEST_P(ExpressionThreadAdapterRuns, ReachTheSelectedFrameAndTheTarget) {
    const AdapterCase& c = GetParam();
    auto comms = boost::make_shared<model_comms>();
    mapping_thread thread(comms, TargetAddress::kind_32);
    comms->registers[kV0] = std::uint64_t{0x100001111};
    comms->registers[kSp] = std::uint64_t{0x7fff0000};
    comms->registers[kFp] = std::uint64_t{0x7fff0040};
    comms->registers[kPc] = std::uint64_t{0x80001000};
    comms->strictMemory = true;
    comms->PutBytes(0x80001000, {0x11, 0x22, 0x33, 0x44});
    stand_in_call_stack stack(thread);
    stack.frames.assign(3, stand_in_frame(kPc, kSp, kFp));
    stack.frames[1].saved = {{kPc, 0x80002000}, {kSp, 0x7fff0100}, {kV0, 0x2222}};
    stack.frames[2].saved = {{kPc, 0x80003000}, {kFp, 0x7fff0300}};
    thread.SetCallStack(&stack);
    stack.Select(c.level);
    thread.SetABI(c.abi);

    ExpressionThreadAdapter adapter(thread);
    symbols::ExpressionMachine machine(adapter);
    symbols::CELFLocation program;
    for (const AdapterOp& op : c.ops)
        program.Append(op);
    std::string failure;
    try {
        symbols::RunLocationProgram(machine, program, 4);
    } catch (const symbols::CallStackRegFailure&) {
        failure = "call stack";
    } catch (const symbols::SymbolEvalFailure& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, c.failure) << c.name;
    std::vector<std::pair<std::int32_t, std::uint64_t>> entries;
    for (const symbols::ExpressionMachine::Entry& entry : machine.Stack())
        entries.emplace_back(entry.kind, entry.value);
    if (c.failure.empty())
        EXPECT_EQ(entries, c.stack) << c.name;
}

INSTANTIATE_TEST_SUITE_P(ExpressionThreadAdapter, ExpressionThreadAdapterRuns,
                         ::testing::ValuesIn(kAdapterCases));

TEST(ExpressionThreadAdapterBase, AnswersTheThreadsOwnFields) {
    auto comms = boost::make_shared<model_comms>();
    frame_thread thread(comms, TargetAddress::kind_64);
    ExpressionThreadAdapter adapter(thread);
    EXPECT_EQ(adapter.AddressKind(), TargetAddress::kind_64);
    EXPECT_FALSE(adapter.IsBigEndian());
    EXPECT_EQ(adapter.GetCallStackDepth(), 0);
    // The base thread takes a program register number as its register index.
    EXPECT_EQ(adapter.MapRegisterNumber(37), 37u);
    EXPECT_EQ(adapter.MapRegisterNumber(-1), 0xffffffffu);
}

} // namespace
