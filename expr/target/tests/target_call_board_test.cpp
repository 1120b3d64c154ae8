// Target function calls on the served board: XQ-sim serves the simulated board running the
// facade tests' board program, halted through the facade. The product's MIPS thread builds no
// call frame; the test thread class with the o32 call hook runs facade_add(2, 3) on the core and
// reads its result (returning to the start-up code's final loop), and a call of main, which
// never returns, times out. In every case the board's registers, read back through the facade,
// are those from before the call.

#include "expr/target/target_access.h"

#include "debug/download/progress.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "foundation/tests/support/gdb_batch.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/mips_call_hook/o32_call_thread.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The served board halted through the facade, with the test thread class's call hook when the
// case asks for it, and the registers a call must leave as they were.
template <typename Case>
class CallBoardFixture : public facade_board::served_board_runs,
                         public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or its program is not built here";
        }
        if (this->GetParam().hooked) {
            hook = std::make_unique<thread_factory::ScopedModel>(
                thread_factory::ThreadModel::mips64, mips_call_hook::HookedMaker<CThreadMIPS64>());
        }
        // The oracle first: the board's core runs flat out from its start until the test halts
        // it, and would spend a processor all the while gdb and qemu answer.
        AskTheOracle();
        StartBoard();
    }
    virtual void AskTheOracle() {}
    void TearDown() override {
        if (server) {
            finish(this->HasFailure());
        }
    }
    virtual void StartBoard() = 0;

    // Connects the probe and stops its one thread, which is left disconnected; false when either
    // failed.
    bool HaltThread(STPID& id) {
        if (!ConnectAndStop(id))
            return false;
        facade.threadView.DisconnectThread(id);
        return true;
    }
    // The registers a call changes, read through the facade.
    std::vector<integer_variant> CallRegisters(const STPID& id) {
        if (!ConnectThread(id))
            return {};
        std::vector<integer_variant> values = facade.threadView.ReadRegisters(id, kCallRegisters);
        facade.threadView.DisconnectThread(id);
        return values;
    }
    void ExpectRegistersAsBefore(const STPID& id, const std::vector<integer_variant>& before) {
        const std::vector<integer_variant> after = CallRegisters(id);
        ASSERT_EQ(after.size(), kCallRegisters.size());
        ASSERT_EQ(before.size(), kCallRegisters.size());
        for (std::size_t i = 0; i < kCallRegisters.size(); ++i) {
            EXPECT_EQ(after[i].to_uint64(), before[i].to_uint64()) << kCallRegisters[i];
        }
    }
    // The call returns to where the start-up code loops once main has returned: a place no
    // function called passes.
    void ReturnToTheFinalLoop(CGenericThread& thread) {
        if (auto* hooked = dynamic_cast<mips_call_hook::o32_call_thread<CThreadMIPS64>*>(&thread))
            hooked->stopAddress = facade_board::core_address(symbols.at("_done"));
    }

    // Gives the thread the program's debug information.
    static bool LoadSymbols(CGenericThread& thread, const std::string& program) {
        auto made = std::make_unique<ProgramFileContext>(
            thread, CObjFileManager::Create(symbols::DwarfTableMaker()));
        ProgramFileContext* context = made.get();
        if (context->ProgramFile()->LoadProgram(program, false, false, false, nullptr).second == 0)
            return false;
        DummyProgress quiet;
        context->LoadTables(quiet);
        context->useFrame = false;
        thread.SetProgramFileContext(std::move(made));
        return true;
    }
    // What gdb prints for the text, stopped at the function in the Linux build under qemu.
    static std::string GdbPrint(bool bigEndian, const std::string& linux, const char* stop,
                                const std::string& text) {
        const std::vector<std::string> commands = {
            "python import sys; sys.path.insert(0, '" + std::string(XQ_GDB_QEMU_SESSION_DIR) +
                "'); import gdb_qemu_session; emulator = gdb_qemu_session.start('" +
                std::string(bigEndian ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL) + "', '" + linux + "')",
            std::string("break ") + stop, "continue", "print " + text, "python emulator.kill()"};
        const std::vector<std::string> answers =
            test_support::gdb_batch_answers(XQ_GDB, linux, commands);
        const std::size_t at = answers.size() > 3 ? answers[3].find(" = ") : std::string::npos;
        return at == std::string::npos ? std::string() : answers[3].substr(at + 3);
    }
    // Evaluates the text on the halted board's thread given the program's debug information,
    // calls allowed as asked, the registers checked to be as before.
    ValueOrError EvaluateOnTheBoard(const std::string& text, bool allowed) {
        STPID id;
        if (!HaltThread(id)) {
            ADD_FAILURE() << log.text();
            return ValueOrError::Error("not halted");
        }
        const std::vector<integer_variant> before = CallRegisters(id);
        EXPECT_EQ(before.size(), kCallRegisters.size());
        ValueOrError outcome = ValueOrError::Error("not evaluated");
        {
            const auto held = facade.LockRegistry();
            CGenericThread* thread = facade.FindThread(id);
            if (thread == nullptr || !LoadSymbols(*thread, elf)) {
                ADD_FAILURE() << "no thread, or no symbols of " << elf;
                return outcome;
            }
            thread->SetExpressionFunctionCallTimeout(1);
            ReturnToTheFinalLoop(*thread);
            ExpressionOptions options;
            options.allowFunctionCalls = allowed;
            outcome = EvaluateExpression(thread, text, options);
        }
        ExpectRegistersAsBefore(id, before);
        return outcome;
    }

    const std::vector<std::string> kCallRegisters = {"pc", "r2", "r4", "r5", "r29", "r31"};
    std::unique_ptr<thread_factory::ScopedModel> hook;
};

struct call_board_case {
    bool bigEndian;
    bool hooked;
    const char* function;
    std::uint32_t timeout;
    bool read;
    const char* message;
    std::int64_t result;
};

class TargetCallBoardTest : public CallBoardFixture<call_board_case> {
protected:
    void StartBoard() override { start(GetParam().bigEndian, "expr_target_call_board"); }
};

TEST_P(TargetCallBoardTest, CallsLeaveTheRegistersAsBefore) {
    const call_board_case& c = GetParam();
    STPID id;
    ASSERT_TRUE(HaltThread(id)) << log.text();
    const std::vector<integer_variant> before = CallRegisters(id);
    ASSERT_EQ(before.size(), kCallRegisters.size());

    variant result;
    std::string message;
    bool read = false;
    {
        const auto held = facade.LockRegistry();
        CGenericThread* thread = facade.FindThread(id);
        ASSERT_NE(thread, nullptr);
        thread->SetExpressionFunctionCallTimeout(c.timeout);
        ReturnToTheFinalLoop(*thread);
        const TargetAddress function(facade_board::core_address(symbols.at(c.function)),
                                     TargetAddress::kind_64);
        read = ExecuteFunctionCall(*thread, function, CGenericTypeHandle(),
                                   {variant(2), variant(3)}, result, message);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(message, c.message) << log.text();
    if (c.read) {
        EXPECT_EQ(result.to_int64(), c.result);
    }
    ExpectRegistersAsBefore(id, before);
}

const call_board_case kCallBoardCases[] = {
    {false, false, "facade_add", 5, false, "Failed to construct function call on user stack", 0},
    {false, true, "facade_add", 5, true, "", 5},
    {true, true, "facade_add", 5, true, "", 5},
    {false, true, "main", 1, false, "Time-out : Function call did not halt", 0},
};

INSTANTIATE_TEST_SUITE_P(Board, TargetCallBoardTest, ::testing::ValuesIn(kCallBoardCases));

// Calls written in expressions, on the board running the program built with debug information:
// the arguments are evaluated and converted to the parameters' types, and the values are those
// gdb-multiarch prints for the same texts in the program's Linux build stopped under qemu.
// Without the option a call is refused before anything runs; the product's MIPS thread builds no
// call frame; a function that does not return times out. The registers stay as they were.
struct expression_call_case {
    bool bigEndian;
    bool hooked;
    bool allowed;
    // The refusal; null for the calls whose values gdb gives.
    const char* error;
    const char* text;
};

// A call case on the board: gdb's value of the text, stopped at the function in the program's
// Linux build (stop), or the case's refusal.
class CallCaseBoardTest : public CallBoardFixture<expression_call_case> {
protected:
    // The Linux build and the function gdb stops it at.
    virtual std::string LinuxProgram() const = 0;
    virtual const char* StopFunction() const = 0;
    void AskTheOracle() override {
        const expression_call_case& c = GetParam();
        if (c.error == nullptr)
            expected = GdbPrint(c.bigEndian, LinuxProgram(), StopFunction(), c.text);
    }
    void CheckTheCase() {
        const expression_call_case& c = GetParam();
        if (c.error == nullptr) {
            ASSERT_FALSE(expected.empty()) << "gdb printed nothing for " << c.text;
        }
        const ValueOrError outcome = EvaluateOnTheBoard(c.text, c.allowed);
        if (c.error != nullptr) {
            ASSERT_FALSE(outcome.HasValue());
            EXPECT_EQ(outcome.ErrorText(), c.error);
            return;
        }
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        if (value.type.IsFloating())
            EXPECT_DOUBLE_EQ(value.value.to_double(), std::stod(expected)) << expected;
        else
            EXPECT_EQ(value.value.to_int64(), std::stoll(expected, nullptr, 0)) << expected;
        EXPECT_FALSE(value.HasAddress());
    }

    // gdb's value of the text; empty for the refusals.
    std::string expected;
};

class ExpressionCallBoardTest : public CallCaseBoardTest {
protected:
    void StartBoard() override {
        start_with(GetParam().bigEndian, "expr_expression_call_board", Program(".elf"));
    }
    std::string LinuxProgram() const override { return Program("_linux"); }
    const char* StopFunction() const override { return "facade_hit"; }
    static std::string Program(const char* suffix) {
        return std::string(facade_board::programs_folder()) + "/facade_board_" +
               (GetParam().bigEndian ? "be" : "le") + "_O0" + suffix;
    }
};

TEST_P(ExpressionCallBoardTest, CallsGiveGdbsValuesAndLeaveTheRegisters) {
    CheckTheCase();
}

const expression_call_case kExpressionCallCases[] = {
    {true, true, true, nullptr, "facade_add(2, 3)"},
    {false, true, true, nullptr, "facade_add(2, 3)"},
    {true, true, true, nullptr, "facade_add(-7, 3)"},
    {false, true, true, nullptr, "facade_add(2.9, 3)"},
    {true, true, true, nullptr, "facade_add('a', 1)"},
    {false, true, true, nullptr, "facade_add(0x7fffffff, 1)"},
    {true, true, true, nullptr, "facade_add(facade_add(1, 2), 10) * 2"},
    {false, true, true, nullptr, "facade_add(2, 3) + 1.5"},
    {true, true, false, "Function calls are not permitted in this expression", "facade_add(2, 3)"},
    {false, false, true, "Failed to construct function call on user stack", "facade_add(2, 3)"},
    {true, true, true, "Time-out : Function call did not halt", "main()"},
};

INSTANTIATE_TEST_SUITE_P(Board, ExpressionCallBoardTest, ::testing::ValuesIn(kExpressionCallCases));

#ifdef XQ_MEMBER_CALL_PROGRAMS
// Member-function calls on the board running the C++ program: the object's address is the
// call's this, an overload is the one the arguments take, and the values are gdb-multiarch's for
// the same texts in the program's Linux build stopped under qemu (big-endian: the C++ cross
// compiler here is the big-endian one's). The product's thread builds no call frame; a call
// returning a structure is refused.
class MemberCallBoardTest : public CallCaseBoardTest {
protected:
    void StartBoard() override {
        start_with(GetParam().bigEndian, "expr_member_call_board", Program(".elf"));
    }
    std::string LinuxProgram() const override { return Program("_linux"); }
    const char* StopFunction() const override { return "member_calls_hit"; }
    static std::string Program(const char* suffix) {
        return std::string(XQ_MEMBER_CALL_PROGRAMS) + "/member_calls_be" + suffix;
    }
};

TEST_P(MemberCallBoardTest, CallsGiveGdbsValuesAndLeaveTheRegisters) {
    CheckTheCase();
}

const expression_call_case kMemberCallCases[] = {
    {true, true, true, nullptr, "box.scaled(2)"},
    {true, true, true, nullptr, "box.scaled(2)"},
    {true, true, true, nullptr, "box.scaled(1, 2)"},
    {true, true, true, nullptr, "box_pointer->area()"},
    {true, true, true, nullptr, "box_pointer->scaled(-3) * 2"},
    {true, true, true, nullptr, "box.grow(1)"},
    // The call changes the member between its two reads: the second is read after the call (the
    // sum before the call makes gdb read the first before it too).
    {true, true, true, nullptr, "(box.width + 0) + box.grow(1) + box.width"},
    {true, true, true, nullptr, "box.scaled(box.area(), 1)"},
    {true, false, true, "Failed to construct function call on user stack", "box.scaled(2)"},
    {true, true, true, "Cannot call functions which return structure", "box.corner(1)"},
};

INSTANTIATE_TEST_SUITE_P(Board, MemberCallBoardTest, ::testing::ValuesIn(kMemberCallCases));
#endif

} // namespace
