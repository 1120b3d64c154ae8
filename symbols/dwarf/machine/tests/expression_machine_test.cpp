/*
 * Runs location programs, built by hand from operand records or translated from DWARF bytes, on a
 * simulated halted thread and compares what the machine leaves with written expectations. Small
 * helpers fill a thread, build a program and run it, turning a thrown failure into plain data so
 * that result tables and failure tables share one path. The piece tests look past the stack at the
 * assembled bytes and at the origin and storage place of each bit. The last tests rebuild gdb's
 * stops in real programs as threads; there the call-frame rule is needed before the frame base,
 * and the frame base before a local.
 */
#include "symbols/dwarf/machine/expression_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"

#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/tests/support/expression_context.h"
#include "symbols/dwarf/tests/support/gdb_stops.h"
#include "symbols/dwarf/tests/support/machine_thread.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/elf_location.h"

namespace {

using dwarf_testing::MachineThread;
using symbols::ExpressionMachine;
using E = CObjFileExpr;
using Op = CObjFileExpr::Operand;
using Types = CHiSymbolTableTypes;
using Stack = std::vector<std::pair<std::int32_t, std::uint64_t>>;
namespace text = symbols::machine_text;

// The frame lies 0x40 bytes above the stack pointer, so a program that takes one for the other
// ends at a different number.
constexpr std::uint64_t kFp = 0x7fff0040;
constexpr std::uint64_t kSp = 0x7fff0000;
// Bit 31 is set but the address still fits in 32 bits, so it passes through Lit unchanged.
// Sign-extended by mistake it would become 0xffffffff80001000 and miss the stored memory.
constexpr std::uint64_t kData = 0x80001000;
// The bit pattern 0x8000000000000000. It is held unsigned because stack entries are, and it is the
// one 64-bit value whose negation does not fit in the signed type.
constexpr std::uint64_t kMin = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());

// Stack values are unsigned, so a signed expectation is written as its two's complement pattern:
// U(-5) is 0xfffffffffffffffb.
constexpr std::uint64_t U(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

// What the value means depends on the kind: a register number for ok_register, a depth for the
// stack operations, a count of bytes for ok_piece. Kinds that need no value leave it at 0.
// Negative 32-bit operands are built with Op and std::int32_t instead, since this parameter is
// unsigned.
Op R(std::int32_t kind, std::uint64_t value = 0) {
    return Op(kind, value);
}
// The parameter is 32 bits wide, so a larger constant would lose its upper half on the way in;
// such values go through Lit64. The kind also fixes how wide the literal is for bit pieces: bit 32
// of a Lit is out of range, while that of a Lit64 is not.
Op Lit(std::uint32_t value) {
    return Op(E::ok_literal32u, value, Types::bt_invalid);
}
Op Lit64(std::uint64_t value) {
    return Op(E::ok_literal64u, value);
}
// For a conversion the type is the target, and the source type follows from the record on top of
// the stack. The signed literal -1 converted to bt_llong stays all ones, while the unsigned
// literal 0x18000 converted to bt_short becomes -0x8000. A reinterpret changes only the type:
// 0x3fc00000 reinterpreted as bt_float is 1.5, which a following convert to bt_double turns into
// 0x3ff8000000000000.
Op Typed(std::int32_t kind, Types::BasicType type, std::uint64_t value = 0) {
    return Op(kind, value, type);
}

// A thread with a frame, the stack pointer, registers 4 (4 bytes), 5 (8 bytes) and 29, and
// memory at kData holding 0x11223344 then 0x55667788, two words at kSp and one at kFp.
void Halted(MachineThread& thread) {
    // Both pointers can be reset; the failure table does so to show that a frame or stack offset
    // fails without its base.
    thread.frame_pointer = kFp;
    thread.stack_pointer = kSp;
    // Register 4 deliberately holds more than its 4 bytes: 0x123456789 must be seen as 0x23456789,
    // so a read that forgets the register's size shows up at once. Register 5 alone has an 8-byte
    // entry in register_sizes. Register 29 repeats the stack pointer, which lets a register plus
    // an offset reach the words at kSp.
    thread.registers = {{4, 0x123456789}, {5, 0x1122334455667788}, {29, kSp}};
    thread.register_sizes = {{5, 8}};
    // Store lays the bytes out in the thread's current byte order, so big_endian has to be set
    // before this function runs. The two words touch and form one run of 8 bytes: a little-endian
    // 8-byte read gives 0x5566778811223344, and a 4-byte read at kData + 6 passes the end and
    // fails.
    thread.Store(kData, 0x11223344, 4);
    thread.Store(kData + 4, 0x55667788, 4);
    // The bytes at kSp, kSp + 4 and kFp all differ from one another, so a read from the wrong word
    // or in the wrong order cannot match by chance.
    thread.Store(kSp, 0xa0a1a2a3, 4);
    thread.Store(kSp + 4, 0xb0b1b2b3, 4);
    thread.Store(kFp, 0xc0c1c2c3, 4);
}

// The outcome of one run as plain data. After a success text is empty and both flags are false;
// callStackFailure is set only together with failed.
struct MachineRun {
    Stack stack;
    bool failed = false;
    bool callStackFailure = false;
    std::string text;
};

symbols::CELFLocation Program(const std::vector<Op>& ops) {
    symbols::CELFLocation program;
    for (const Op& op : ops)
        program.Append(op);
    return program;
}

// Turns the machine's exceptions into fields, so that callers can compare failures like any other
// result. An exception of another type passes through and fails the test. The machine belongs to
// the caller, who can still ask it for its pieces after the run. The access size is the number of
// bytes at which a plain register operand is read.
MachineRun Execute(ExpressionMachine& machine, symbols::CELFLocation& program, int accessSize) {
    MachineRun run;
    try {
        // The handler for the call-stack failure has to stay first. If the other handler could
        // also take that exception and stood ahead of it, callStackFailure would remain false and
        // the outer-frame case would not be told apart.
        symbols::RunLocationProgram(machine, program, accessSize);
    } catch (const symbols::CallStackRegFailure& failure) {
        run.failed = run.callStackFailure = true;
        run.text = failure.what();
    } catch (const symbols::SymbolEvalFailure& failure) {
        run.failed = true;
        run.text = failure.what();
    }
    // This also happens after a failure, so the result then shows the entries that were present
    // when the program stopped. The bottom entry comes first; the record that an entry carries is
    // not copied.
    for (const ExpressionMachine::Entry& entry : machine.Stack())
        run.stack.emplace_back(entry.kind, entry.value);
    return run;
}

using ThreadSetup = std::function<void(MachineThread&)>;

// The program run on a fresh halted thread, changed first by the setup when there is one.
MachineRun RunHalted(const std::vector<Op>& ops, const ThreadSetup& setup, int accessSize) {
    // The thread is declared before the machine and so is destroyed after it, which keeps it alive
    // for as long as the machine can use it.
    MachineThread thread;
    Halted(thread);
    // The setup comes after the defaults and can replace them. Memory is already stored by then,
    // so a setup that changes the byte order also has to store its words again.
    if (setup)
        setup(thread);
    ExpressionMachine machine(thread);
    symbols::CELFLocation program = Program(ops);
    return Execute(machine, program, accessSize);
}

// One program and the whole stack it must leave, as pairs of kind and value from the bottom to the
// top. An empty expected stack is a real expectation, used for the branch that leaves the program.
struct StackCase {
    const char* name;
    std::vector<Op> ops;
    Stack expected;
    ThreadSetup setup = nullptr;
    int accessSize = 4;
};

// GoogleTest finds this function through the argument's namespace, so it must stay in the same
// namespace as StackCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const StackCase& c, std::ostream* out) {
    *out << c.name;
}

// These are built at run time, and the tables below copy them. Objects of one source file are
// initialised in the order of their definitions, so these have to stay above the tables.
const Op kA = Lit(0xa), kB = Lit(0xb), kC = Lit(0xc);
// The kind that Lit leaves on the stack. An entry normally bears the kind of the operation that
// made it: a copy bears ok_stk_duplicate, not the kind of its source, while a rotation moves
// entries with their kinds unchanged. A regval_type is the exception and leaves an ok_register
// entry.
constexpr std::int32_t k8 = E::ok_literal32u;

// Binary operations take the second entry as the left operand: 3, 5, sub gives -2. The 32-bit
// rotations are the other way round, with the count below the value: 1, 0x80000001, rotl gives 3.
// Shift counts are taken modulo 64, so a shift by 65 moves one bit. Branches count records from
// the one after the branch: in the loop the branch is record 5, and 6 - 5 leads back to record 1,
// the duplicate. Each pass then leaves one difference behind: 2, 1, 0.
const StackCase kStackCases[] = {
    {"frame_offset -8 is the frame pointer less 8",
     {Op(E::ok_frame_offset, std::int32_t(-8))},
     {{E::ok_frame_offset, kFp - 8}}},
    {"stack_offset 16",
     {Op(E::ok_stack_offset, std::int32_t(16))},
     {{E::ok_stack_offset, kSp + 16}}},
    {"drop removes the top", {kA, kB, kC, R(E::ok_stk_discard, 0)}, {{k8, 0xa}, {k8, 0xb}}},
    {"discard 2 removes the bottom", {kA, kB, kC, R(E::ok_stk_discard, 2)}, {{k8, 0xb}, {k8, 0xc}}},
    {"over copies the second",
     {kA, kB, kC, R(E::ok_stk_duplicate, 1)},
     {{k8, 0xa}, {k8, 0xb}, {k8, 0xc}, {E::ok_stk_duplicate, 0xb}}},
    {"pick 2 copies the third",
     {kA, kB, kC, R(E::ok_stk_duplicate, 2)},
     {{k8, 0xa}, {k8, 0xb}, {k8, 0xc}, {E::ok_stk_duplicate, 0xa}}},
    {"swap", {kA, kB, kC, R(E::ok_stk_rotate, 1)}, {{k8, 0xa}, {k8, 0xc}, {k8, 0xb}}},
    {"rot", {kA, kB, kC, R(E::ok_stk_rotate, 2)}, {{k8, 0xc}, {k8, 0xa}, {k8, 0xb}}},
    {"bool_and of 0 and 5", {Lit(0), Lit(5), R(E::ok_bool_and)}, {{E::ok_bool_and, 0}}},
    {"bool_or of 0 and 5", {Lit(0), Lit(5), R(E::ok_bool_or)}, {{E::ok_bool_or, 1}}},
    {"bool_not of 0", {Lit(0), R(E::ok_bool_not)}, {{E::ok_bool_not, 1}}},
    {"arith_neg of 5", {Lit(5), R(E::ok_arith_neg)}, {{E::ok_arith_neg, U(-5)}}},
    {"arith_neg of the lowest value keeps it",
     {Lit64(kMin), R(E::ok_arith_neg)},
     {{E::ok_arith_neg, kMin}}},
    {"arith_abs of -7",
     {Op(E::ok_literal32s, std::int32_t(-7)), R(E::ok_arith_abs)},
     {{E::ok_arith_abs, 7}}},
    {"arith_abs of the lowest value keeps it",
     {Lit64(kMin), R(E::ok_arith_abs)},
     {{E::ok_arith_abs, kMin}}},
    {"smul of the lowest value by -1 wraps",
     {Lit64(kMin), Lit64(U(-1)), R(E::ok_arith_smul)},
     {{E::ok_arith_smul, kMin}}},
    {"sdiv of the lowest value by -1 gives it",
     {Lit64(kMin), Lit64(U(-1)), R(E::ok_arith_sdiv)},
     {{E::ok_arith_sdiv, kMin}}},
    {"srem of the lowest value by -1 gives 0",
     {Lit64(kMin), Lit64(U(-1)), R(E::ok_arith_srem)},
     {{E::ok_arith_srem, 0}}},
    {"sdiv -7 / 2 rounds toward zero",
     {Lit64(U(-7)), Lit(2), R(E::ok_arith_sdiv)},
     {{E::ok_arith_sdiv, U(-3)}}},
    {"srem -7 % 2", {Lit64(U(-7)), Lit(2), R(E::ok_arith_srem)}, {{E::ok_arith_srem, U(-1)}}},
    {"udiv of all ones by 2",
     {Lit64(U(-1)), Lit(2), R(E::ok_arith_udiv)},
     {{E::ok_arith_udiv, 0x7fffffffffffffff}}},
    {"urem 7 % 3", {Lit(7), Lit(3), R(E::ok_arith_urem)}, {{E::ok_arith_urem, 1}}},
    {"sub second less top", {Lit(3), Lit(5), R(E::ok_arith_sub)}, {{E::ok_arith_sub, U(-2)}}},
    {"umul", {Lit(3), Lit(5), R(E::ok_arith_umul)}, {{E::ok_arith_umul, 15}}},
    {"add", {Lit(3), Lit(5), R(E::ok_arith_add)}, {{E::ok_arith_add, 8}}},
    {"bit_not", {Lit(0), R(E::ok_bit_not)}, {{E::ok_bit_not, U(-1)}}},
    {"bit_and, or, xor",
     {Lit(0xc), Lit(0xa), R(E::ok_bit_and), Lit(0x3), R(E::ok_bit_or), Lit(0xf), R(E::ok_bit_xor)},
     {{E::ok_bit_xor, 0x4}}},
    {"shl counts modulo 64", {Lit(1), Lit(65), R(E::ok_bit_shl)}, {{E::ok_bit_shl, 2}}},
    {"lshr of a negative value",
     {Lit64(U(-16)), Lit(60), R(E::ok_bit_lshr)},
     {{E::ok_bit_lshr, 0xf}}},
    {"ashr keeps the sign", {Lit64(U(-16)), Lit(2), R(E::ok_bit_ashr)}, {{E::ok_bit_ashr, U(-4)}}},
    {"ashr by 0", {Lit64(U(-16)), Lit(64), R(E::ok_bit_ashr)}, {{E::ok_bit_ashr, U(-16)}}},
    {"rotl: the count below, the value on top",
     {Lit(1), Lit(0x80000001), R(E::ok_bit_rotl)},
     {{E::ok_bit_rotl, 0x3}}},
    {"rotl counts modulo 32",
     {Lit(33), Lit(0x80000001), R(E::ok_bit_rotl)},
     {{E::ok_bit_rotl, 0x3}}},
    {"rotr by 4 of the low 32 bits",
     {Lit(4), Lit64(0xffffffff00000012), R(E::ok_bit_rotr)},
     {{E::ok_bit_rotr, 0x20000001}}},
    {"rotr by 32 is no rotation",
     {Lit(32), Lit(0x12345678), R(E::ok_bit_rotr)},
     {{E::ok_bit_rotr, 0x12345678}}},
    {"slt is signed", {Lit64(U(-1)), Lit(1), R(E::ok_bool_slt)}, {{E::ok_bool_slt, 1}}},
    {"ult is unsigned", {Lit64(U(-1)), Lit(1), R(E::ok_bool_ult)}, {{E::ok_bool_ult, 0}}},
    {"comparisons of second against top",
     {Lit(2), Lit(1), R(E::ok_bool_ugt), Lit(1), R(E::ok_bool_eq), Lit(2), Lit(2),
      R(E::ok_bool_sge), R(E::ok_bool_uge), Lit(0), R(E::ok_bool_ne), Lit(1), R(E::ok_bool_sle),
      Lit(1), R(E::ok_bool_ule), Lit(0), R(E::ok_bool_sgt)},
     {{E::ok_bool_sgt, 1}}},
    {"signed literal32 is sign-extended",
     {Op(E::ok_literal32s, std::int32_t(-1))},
     {{E::ok_literal32s, U(-1)}}},
    {"unsigned literal32", {Lit(0xffffffff)}, {{k8, 0xffffffff}}},
    {"64-bit literals", {Op(E::ok_literal64s, U(-2))}, {{E::ok_literal64s, U(-2)}}},
    {"piece_bit_size keeps 32 bits",
     {R(E::ok_piece_bit_size, 0x100000007)},
     {{E::ok_piece_bit_size, 7}}},
    {"abs_address of a 4-byte address drops the upper half",
     {Op(E::ok_abs_address, std::uint64_t(0x180001000), std::int32_t(1))},
     {{E::ok_abs_address, 0x80001000}}},
    {"abs_address of an 8-byte address",
     {Op(E::ok_abs_address, std::uint64_t(0x180001000), std::int32_t(2))},
     {{E::ok_abs_address, 0x180001000}}},
    {"SUC_offset adds its 64-bit value",
     {Lit(0x100), R(E::ok_SUC_offset, 8)},
     {{E::ok_SUC_offset, 0x108}}},
    {"register_offset adds its value sign-extended",
     {Lit(0x100), R(E::ok_register_offset, 0xfffffff0)},
     {{E::ok_register_offset, 0xf0}}},
    {"a 4-byte register pushes its 32 bits",
     {R(E::ok_register, 4)},
     {{E::ok_register, 0x23456789}}},
    {"an 8-byte register pushes its 64 bits",
     {R(E::ok_register, 5)},
     {{E::ok_register, 0x1122334455667788}}},
    {"the program's register number is mapped to the thread's",
     {R(E::ok_register, 1)},
     {{E::ok_register, 0x23456789}},
     [](MachineThread& t) { t.register_map_offset = 3; }},
    {"regval_type pushes a register entry",
     {Typed(E::ok_regval_type, Types::bt_uint, 4)},
     {{E::ok_register, 0x23456789}}},
    {"deref reads the address size in target order",
     {Lit(kData), R(E::ok_stk_deref)},
     {{E::ok_stk_deref, 0x11223344}}},
    {"deref on a big-endian target",
     {Lit(kData), R(E::ok_stk_deref)},
     {{E::ok_stk_deref, 0x11223344}},
     [](MachineThread& t) {
         // The words were already stored in little-endian order. Left as they are, the bytes 44 33
         // 22 11 would read as 0x44332211 once the flag is set, so the memory is emptied and the
         // word stored again, in that order.
         t.big_endian = true;
         t.memory.clear();
         t.Store(kData, 0x11223344, 4);
     }},
    {"deref of 8 bytes on a 64-bit thread",
     {Lit(kData), R(E::ok_stk_deref)},
     {{E::ok_stk_deref, 0x5566778811223344}},
     [](MachineThread& t) { t.address_kind = TargetAddress::kind_64; }},
    {"derefn of 2 bytes", {Lit(kData + 1), R(E::ok_stk_derefn, 2)}, {{E::ok_stk_derefn, 0x2233}}},
    {"a 4-byte address wraps at 32 bits",
     {Lit64(0x100000000 + kData), R(E::ok_stk_derefn, 1)},
     {{E::ok_stk_derefn, 0x44}}},
    {"a branch on zero is not taken",
     {Lit(0), R(E::ok_control_bra, 1), Lit(7), Lit(8)},
     {{k8, 7}, {k8, 8}}},
    {"a taken branch skips records", {Lit(1), R(E::ok_control_bra, 1), Lit(7), Lit(8)}, {{k8, 8}}},
    {"a branch back runs a loop",
     {Lit(3), R(E::ok_stk_duplicate, 0), Lit(1), R(E::ok_arith_sub), R(E::ok_stk_duplicate, 0),
      Op(E::ok_control_bra, std::int32_t(-5))},
     {{k8, 3}, {E::ok_arith_sub, 2}, {E::ok_arith_sub, 1}, {E::ok_arith_sub, 0}}},
    {"a branch out of the program ends the run", {Lit(1), R(E::ok_control_bra, 5), Lit(7)}, {}},
    {"nop and stack_value do nothing", {Lit(1), R(E::ok_nop), R(E::ok_stack_value)}, {{k8, 1}}},
    {"implicit_value pushes a zero entry",
     {Op(E::ok_implicit_value, std::vector<std::uint8_t>{1, 2})},
     {{E::ok_implicit_value, 0}}},
    {"reinterpret keeps the bits",
     {Lit(0x3f800000), Typed(E::ok_reinterpret, Types::bt_float)},
     {{E::ok_reinterpret, 0x3f800000}}},
    {"convert int -1 to unsigned char",
     {Op(E::ok_literal32s, std::int32_t(-1)), Typed(E::ok_convert, Types::bt_uchar)},
     {{E::ok_convert, 0xff}}},
    {"convert int -1 to long long sign-extends",
     {Op(E::ok_literal32s, std::int32_t(-1)), Typed(E::ok_convert, Types::bt_llong)},
     {{E::ok_convert, U(-1)}}},
    {"convert unsigned int to short",
     {Lit(0x18000), Typed(E::ok_convert, Types::bt_short)},
     {{E::ok_convert, U(-0x8000)}}},
    {"convert int 3 to float",
     {Op(E::ok_literal32s, std::int32_t(3)), Typed(E::ok_convert, Types::bt_float)},
     {{E::ok_convert, 0x40400000}}},
    {"convert a float to double",
     {Lit(0x3fc00000), Typed(E::ok_reinterpret, Types::bt_float),
      Typed(E::ok_convert, Types::bt_double)},
     {{E::ok_convert, 0x3ff8000000000000}}},
    {"convert a double to int truncates",
     {Lit64(0xc004000000000000), Typed(E::ok_reinterpret, Types::bt_double),
      Typed(E::ok_convert, Types::bt_int)},
     {{E::ok_convert, U(-2)}}},
    {"convert to bool", {Lit(0x100), Typed(E::ok_convert, Types::bt_bool)}, {{E::ok_convert, 1}}},
    {"convert from the unspecified type takes 8 bytes",
     {R(E::ok_register, 5), Typed(E::ok_convert, Types::bt_uint)},
     {{E::ok_convert, 0x55667788}}},
};

class StackResults : public ::testing::TestWithParam<StackCase> {};

// Each row runs on its own thread and machine, so no row can depend on what another one left
// behind.
TEST_P(StackResults, LeaveTheStack) {
    const StackCase& c = GetParam();
    const MachineRun run = RunHalted(c.ops, c.setup, c.accessSize);
    // A failure here does not end the test: the stack is compared as well, and its contents help
    // to find the operation that stopped the program.
    EXPECT_FALSE(run.failed) << run.text;
    EXPECT_EQ(run.stack, c.expected);
}

// A TEST_P body runs only for the parameters instantiated here; this line makes one test of each
// row of the table.
INSTANTIATE_TEST_SUITE_P(ExpressionMachine, StackResults, ::testing::ValuesIn(kStackCases));

// A program that must fail, with the exact text of the failure. The text is compared as a whole,
// so a change of wording in the machine has to be matched here. callStack is true only for a
// register that cannot be read in an outer frame.
struct FailureCase {
    const char* name;
    std::vector<Op> ops;
    std::string text;
    ThreadSetup setup = nullptr;
    bool callStack = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds programs that are too long to write out: count copies of one record, then the tail. With
// a count one above kMaxStackDepth, the last push is the one that must be refused.
std::vector<Op> Repeated(const Op& op, std::size_t count, std::vector<Op> tail = {}) {
    std::vector<Op> ops(count, op);
    ops.insert(ops.end(), tail.begin(), tail.end());
    return ops;
}

// Limits are tried just outside their edge. With two entries the depths 0 and 1 exist, so 2 fails.
// A piece of 8 bits at bit 57 of a 64-bit register would end at 65. An offset of 2^64 - 4 plus 8
// bits wraps round to 4, so a range check that simply adds the two would accept it. The endless
// loop duplicates a 1 and the branch takes it off again: the stack never grows, and only the bound
// on steps can end the run.
const FailureCase kFailureCases[] = {
    {"an invalid record", {Lit(1), R(E::ok_invalid)}, text::kInvalid},
    {"xderef", {Lit(1), Lit(1), R(E::ok_stk_xderef)}, ""},
    {"symbol", {R(6)}, ""},
    {"discard at the stack size", {kA, kB, R(E::ok_stk_discard, 2)}, text::kRemoveIndex},
    {"duplicate at the stack size", {kA, kB, R(E::ok_stk_duplicate, 2)}, text::kDuplicateIndex},
    {"duplicate of all ones", {kA, R(E::ok_stk_duplicate, U(-1))}, text::kDuplicateIndex},
    {"rotate beyond the stack", {kA, kB, R(E::ok_stk_rotate, 2)}, text::kInsertIndex},
    {"rotate on an empty stack", {R(E::ok_stk_rotate, 1)}, text::kTopEmpty},
    {"an operand missing", {Lit(1), R(E::ok_arith_add)}, text::kPopEmpty},
    {"convert on an empty stack", {Typed(E::ok_convert, Types::bt_int)}, text::kTopEmpty},
    {"no frame pointer",
     {Op(E::ok_frame_offset, std::int32_t(8))},
     text::kFramePointer,
     [](MachineThread& t) { t.frame_pointer.reset(); }},
    {"no stack pointer",
     {Op(E::ok_stack_offset, std::int32_t(8))},
     text::kStackPointer,
     [](MachineThread& t) { t.stack_pointer.reset(); }},
    {"an unreadable register of the live frame", {R(E::ok_register, 9)}, text::kRegister},
    {"an unreadable register of an outer frame",
     {R(E::ok_register, 9)},
     text::kRegisterCallStack,
     [](MachineThread& t) { t.call_stack_depth = 1; },
     true},
    {"derefn beyond the address size", {Lit(kData), R(E::ok_stk_derefn, 8)}, text::kDerefSize},
    {"derefn of 3 bytes", {Lit(kData), R(E::ok_stk_derefn, 3)}, text::kMemorySize},
    {"deref of an unknown address size",
     {Lit(kData), R(E::ok_stk_deref)},
     text::kMemorySize,
     [](MachineThread& t) { t.address_kind = TargetAddress::kind_unset; }},
    {"deref of unmapped memory", {Lit(0x1000), R(E::ok_stk_deref)}, text::kMemoryFailure},
    {"deref reaching past a region", {Lit(kData + 6), R(E::ok_stk_deref)}, text::kMemoryFailure},
    {"udiv by zero", {Lit(1), Lit(0), R(E::ok_arith_udiv)}, text::kDivisionByZero},
    {"urem by zero", {Lit(1), Lit(0), R(E::ok_arith_urem)}, text::kDivisionByZero},
    {"sdiv by zero", {Lit64(kMin), Lit(0), R(E::ok_arith_sdiv)}, text::kDivisionByZero},
    {"srem by zero", {Lit(1), Lit(0), R(E::ok_arith_srem)}, text::kDivisionByZero},
    {"const_type",
     {Typed(E::ok_const_type, Types::bt_int, 1)},
     "encountered unknown op type: const_type"},
    {"kind 70", {R(70)}, "encountered unknown op type: OpType(70)"},
    {"a negative kind", {R(-3)}, "encountered unknown op type: OpType(-3)"},
    {"push_tls_address",
     {Lit(1), R(E::ok_push_tls_address)},
     "encountered unknown op type: push_tls_address"},
    {"deref_type", {Lit(1), R(E::ok_deref_type)}, "encountered unknown op type: deref_type"},
    {"implicit_pointer", {R(E::ok_implicit_pointer)}, text::kImplicitPointer},
    {"entry_value is not run on the current registers",
     {R(E::ok_entry_value, 1), R(E::ok_register, 4), R(E::ok_stack_value)},
     text::kEntryValue},
    {"a 9-byte piece of a register", {R(E::ok_register, 5), R(E::ok_piece, 9)}, text::kPieceSize},
    {"a piece of no bytes of a value",
     {Lit(1), R(E::ok_stack_value), R(E::ok_piece, 0)},
     text::kPieceSize},
    {"a piece of nothing larger than a composite value",
     {R(E::ok_piece, 8193)},
     text::kCompositeLimit},
    {"a piece larger than a composite value",
     {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece, std::uint64_t(1) << 40)},
     text::kCompositeLimit},
    {"an implicit value larger than a composite value",
     {Op(E::ok_implicit_value, std::vector<std::uint8_t>{1}), R(E::ok_piece, 8193)},
     text::kCompositeLimit},
    {"zero bits larger than a composite value",
     {R(E::ok_piece_bit_size, 0xffffffff), R(E::ok_piece_bit_offset, 0)},
     text::kCompositeLimit},
    {"a bit piece without its size", {Lit(1), R(E::ok_piece_bit_offset, 0)}, text::kBitPieceSize},
    {"a bit piece of a bit size",
     {R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0)},
     text::kBitPieceSource},
    {"a bit piece past bit 63 of a register",
     {R(E::ok_register, 5), R(E::ok_piece_bit_size, 8), R(E::ok_piece_bit_offset, 57)},
     text::kBitPieceRange},
    {"a bit piece of a register at an offset that wraps past 64 bits",
     {R(E::ok_register, 5), R(E::ok_piece_bit_size, 8),
      R(E::ok_piece_bit_offset, ~std::uint64_t(0) - 3)},
     text::kBitPieceRange},
    {"a bit piece of 65 bits of a 64-bit literal",
     {Lit64(1), R(E::ok_stack_value), R(E::ok_piece_bit_size, 65), R(E::ok_piece_bit_offset, 0)},
     text::kBitPieceRange},
    {"a bit piece of memory that cannot be read",
     {Op(E::ok_stack_offset, std::int32_t(0x1000)), R(E::ok_piece_bit_size, 8),
      R(E::ok_piece_bit_offset, 4)},
     text::kMemoryFailure},
    {"a bit piece past bit 31",
     {Lit(1), R(E::ok_stack_value), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 30)},
     text::kBitPieceRange},
    {"a bit piece of 33 bits",
     {Lit(1), R(E::ok_stack_value), R(E::ok_piece_bit_size, 33), R(E::ok_piece_bit_offset, 0)},
     text::kBitPieceRange},
    {"a stack deeper than the bound", Repeated(Lit(1), ExpressionMachine::kMaxStackDepth + 1),
     text::kStackLimit},
    {"a loop that never ends",
     {Lit(1), R(E::ok_stk_duplicate, 0), Op(E::ok_control_bra, std::int32_t(-2))},
     text::kStepLimit},
    {"convert to a complex type",
     {Lit(1), Typed(E::ok_convert, Types::bt_cfloat)},
     text::kConvertType},
    {"convert to a pointer", {Lit(1), Typed(E::ok_convert, Types::bt_ptr)}, text::kConvertType},
    {"convert to void", {Lit(1), Typed(E::ok_convert, Types::bt_void)}, text::kConvertType},
    {"convert to an enumeration of no fixed size",
     {Lit(1), Typed(E::ok_convert, Types::bt_enum)},
     text::kConvertSize},
    {"convert from a complex value",
     {Lit(1), Typed(E::ok_reinterpret, Types::bt_cdouble), Typed(E::ok_convert, Types::bt_int)},
     text::kExtract},
    {"regval_type of a type without a size",
     {Typed(E::ok_regval_type, Types::bt_SUC, 4)},
     text::kConvertSize},
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ThrowTheirText) {
    const FailureCase& c = GetParam();
    const MachineRun run = RunHalted(c.ops, c.setup, 4);
    // The test stops here if the program succeeded, since there is then no failure text to
    // compare.
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.text, c.text);
    // Checked in both directions: an unreadable register of the live frame must not be reported as
    // a call-stack failure, although the program is the same as in the outer-frame case.
    EXPECT_EQ(run.callStackFailure, c.callStack);
}

INSTANTIATE_TEST_SUITE_P(ExpressionMachine, Failures, ::testing::ValuesIn(kFailureCases));

// The machine's own stack operations, outside a program.
TEST(ExpressionMachineStack, PushPopTopRemoveAndInsertCheckTheirIndexes) {
    // This thread has no registers or memory set up. The operations below work on the entries they
    // are given; pushing a register entry with the value 4 reads no register.
    MachineThread thread;
    ExpressionMachine machine(thread);
    EXPECT_THROW(machine.Pop(), symbols::SymbolEvalFailure);
    EXPECT_THROW(machine.TopValue(), symbols::SymbolEvalFailure);
    EXPECT_THROW(machine.Remove(0), symbols::SymbolEvalFailure);
    const ExpressionMachine::Entry entry{E::ok_literal32u, 9, Lit(9)};
    // An index counts from the top and may at most equal the depth. On the empty stack 0 is
    // therefore valid for Insert and 1 is not, while Remove needs an entry to exist and refuses
    // even 0.
    EXPECT_THROW(machine.Insert(1, entry), symbols::SymbolEvalFailure);
    machine.Insert(0, entry);
    machine.Push(E::ok_register, 4, R(E::ok_register, 4));
    // With two entries, index 2 puts the new one at the very bottom. The stack is now 1, 9, 4 from
    // bottom to top, and the top is still the register entry.
    machine.Insert(2, ExpressionMachine::Entry{E::ok_literal32s, 1, Lit(1)});
    EXPECT_EQ(machine.TopKind(), E::ok_register);
    EXPECT_EQ(machine.TopRecord().Value(), 4u);
    // Index 1 is the entry just under the top, the 9. What remains is 1 at the bottom and 4 on
    // top, which the two pops then return in reverse order.
    machine.Remove(1);
    ASSERT_EQ(machine.Depth(), 2u);
    EXPECT_EQ(machine.Stack()[0].kind, E::ok_literal32s);
    EXPECT_EQ(machine.Pop(), 4u);
    EXPECT_EQ(machine.Pop(), 1u);
}

// The register record that a register_offset follows is read whole; others at the access size.
TEST(ExpressionMachineRegisters, AreReadAtTheAccessSizeTheirUseNeeds) {
    MachineThread thread;
    Halted(thread);
    ExpressionMachine machine(thread);
    // The first register is the base of an address, so cutting it to the access size would give a
    // wrong address. The second is a value of its own, and the third comes through a typed record.
    symbols::CELFLocation program =
        Program({R(E::ok_register, 4), R(E::ok_register_offset, 8), R(E::ok_register, 5),
                 Typed(E::ok_regval_type, Types::bt_short, 4)});
    // An access size of 2 is smaller than both registers, so a read that ignores it, or wrongly
    // applies it, is visible in the list of reads.
    const MachineRun run = Execute(machine, program, 2);
    ASSERT_FALSE(run.failed) << run.text;
    // Pairs of register number and requested size, in program order. A size of -1 asks for the
    // whole register.
    const std::vector<std::pair<std::uint32_t, int>> reads = {{4, -1}, {5, 2}, {4, 2}};
    EXPECT_EQ(thread.register_reads, reads);
    // The whole 32-bit register plus the offset: 0x23456789 + 8. A base cut to two bytes would
    // have given 0x6791.
    EXPECT_EQ(run.stack[0],
              std::make_pair(std::int32_t(E::ok_register_offset), std::uint64_t(0x23456791)));
}

std::vector<std::uint8_t> BytesOf(const ExpressionMachine& machine) {
    return machine.Result().bytes;
}

// A program of pieces, the byte order it runs in, the bytes it assembles, the bit position it
// leaves and (when a case checks them) the origin of each run of bits, in order: (bits, origin).
struct PieceCase {
    const char* name;
    bool big;
    std::vector<Op> ops;
    std::vector<std::uint8_t> bytes;
    // The number of bits used in the last byte, or 0 when the value ends on a byte boundary. Five
    // bits give one byte and position 5; nine bits give two bytes and position 1.
    int position;
    std::vector<std::pair<std::size_t, Op>> origins;
};

// Runs the case's program and checks the bytes, the bit position and the origins it names; then
// what is left on the stack.
void ExpectPieces(const PieceCase& c, const std::function<void(const MachineRun&)>& stackCheck) {
    MachineThread thread;
    // This has to come before Halted, which stores its words in the order that the thread has at
    // that moment.
    thread.big_endian = c.big;
    Halted(thread);
    ExpressionMachine machine(thread);
    symbols::CELFLocation program = Program(c.ops);
    const MachineRun run = Execute(machine, program, 4);
    // The bytes and origins mean nothing after a failed run, so nothing further is checked for
    // this case. The return leaves only this helper, and a caller's loop goes on with the next
    // case.
    ASSERT_FALSE(run.failed) << c.name << ": " << run.text;
    EXPECT_EQ(BytesOf(machine), c.bytes) << c.name;
    EXPECT_EQ(machine.Result().bitPosition, c.position) << c.name;
    if (!c.origins.empty()) {
        std::vector<Op> expected;
        // The machine keeps one origin for each bit, whereas a case lists runs: a run of 20
        // becomes 20 equal records. The total must match the number of bits assembled, because the
        // two vectors are compared whole.
        for (const auto& [bits, origin] : c.origins)
            expected.insert(expected.end(), bits, origin);
        EXPECT_EQ(machine.Result().origins, expected) << c.name;
    }
    stackCheck(run);
}

TEST(ExpressionMachinePieces, ARegisterPieceThenAMarkerPiece) {
    MachineThread thread;
    Halted(thread);
    ExpressionMachine machine(thread);
    symbols::CELFLocation program =
        Program({R(E::ok_register, 4), R(E::ok_piece, 4), R(E::ok_piece, 2)});
    const MachineRun run = Execute(machine, program, 4);
    ASSERT_FALSE(run.failed) << run.text;
    // Register 4 gives 0x23456789 with its least significant byte first. The second piece finds
    // only the marker left by the first and so adds two zero bytes.
    EXPECT_EQ(BytesOf(machine), (std::vector<std::uint8_t>{0x89, 0x67, 0x45, 0x23, 0, 0}));
    const std::vector<Op>& origins = machine.Result().origins;
    // Six bytes of eight bits, one origin for each.
    ASSERT_EQ(origins.size(), 48u);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(origins[i], R(E::ok_register, 4)) << i;
    // The marker's piece is kept nowhere: its bits have no origin.
    for (std::size_t i = 32; i < 48; ++i)
        EXPECT_EQ(origins[i], Op(E::ok_invalid)) << i;
    // The first piece decides this answer, and the later piece of nothing does not change it. That
    // piece does make the composite non-uniform, because its source is not a register.
    EXPECT_EQ(machine.FirstPiece().kind, E::ok_register);
    EXPECT_FALSE(machine.Uniform());
    EXPECT_FALSE(machine.IsUniformRegisterComposite());
    // There is one marker after two pieces: the piece of nothing that follows a marker does not
    // add another.
    EXPECT_EQ(run.stack, (Stack{{E::ok_piece, 0}}));
}

// Parts of an object that are kept nowhere are pieces of nothing, of any size: after bit pieces
// (which leave no marker), after a marker, and first.
TEST(ExpressionMachinePieces, PiecesOfNothingAreZeroBytesOfAnySize) {
    // Their bits have no origin.
    const Op nowhere(E::ok_invalid);
    // In the first case the low 3 bits of register 4 are 001 and the low 5 bits of register 5 are
    // 01000. Packed upward from bit 0 they make 0x41, and the three bytes of nothing follow as
    // zeros. In the third case the byte of nothing comes first, and bits 4 to 11 of 0x23456789
    // then fill the next byte with 0x78.
    const PieceCase cases[] = {
        {"three bytes after two bit pieces of registers",
         false,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 3), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 5), R(E::ok_piece_bit_size, 5), R(E::ok_piece_bit_offset, 0),
          R(E::ok_piece, 3)},
         {0x41, 0, 0, 0},
         0,
         {{3, R(E::ok_register, 4)}, {5, R(E::ok_register, 5)}, {24, nowhere}}},
        {"three bytes after a marker",
         false,
         {R(E::ok_register, 4), R(E::ok_piece, 1), R(E::ok_piece, 3)},
         {0x89, 0, 0, 0},
         0,
         {{8, R(E::ok_register, 4)}, {24, nowhere}}},
        {"a byte first, then bit pieces",
         false,
         {R(E::ok_piece, 1), R(E::ok_register, 4), R(E::ok_piece_bit_size, 8),
          R(E::ok_piece_bit_offset, 4)},
         {0, 0x78},
         0,
         {{8, nowhere}, {8, R(E::ok_register, 4)}}},
        {"twelve bytes",
         false,
         {R(E::ok_piece, 12)},
         std::vector<std::uint8_t>(12, 0),
         0,
         {{96, nowhere}}},
    };
    for (const PieceCase& c : cases)
        ExpectPieces(c, [](const MachineRun&) {});
}

TEST(ExpressionMachinePieces, UniformityFollowsTheKindsOfThePieceSources) {
    // The two flags are the answers expected from the machine. Both are false for a mixture and
    // for a piece that has no source, so a caller cannot conclude from one false answer that the
    // other is true.
    struct UniformCase {
        const char* name;
        std::vector<Op> ops;
        bool memory;
        bool registers;
    } const cases[] = {
        {"frame then register",
         {Op(E::ok_frame_offset, std::int32_t(0)), R(E::ok_piece, 4), R(E::ok_register, 4),
          R(E::ok_piece, 4)},
         false,
         false},
        {"two stack offsets",
         {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece, 4),
          Op(E::ok_stack_offset, std::int32_t(4)), R(E::ok_piece, 4)},
         true,
         false},
        {"two registers",
         {R(E::ok_register, 4), R(E::ok_piece, 4), R(E::ok_register, 29), R(E::ok_piece, 4)},
         false,
         true},
        {"an empty stack first: no source", {R(E::ok_piece, 4)}, false, false},
    };
    for (const UniformCase& c : cases) {
        // A new machine for each case, because the pieces of an earlier program would count
        // towards the uniformity of the next.
        MachineThread thread;
        Halted(thread);
        ExpressionMachine machine(thread);
        symbols::CELFLocation program = Program(c.ops);
        const MachineRun run = Execute(machine, program, 4);
        ASSERT_FALSE(run.failed) << c.name << ": " << run.text;
        EXPECT_EQ(machine.IsUniformMemoryComposite(), c.memory) << c.name;
        EXPECT_EQ(machine.IsUniformRegisterComposite(), c.registers) << c.name;
    }
}

TEST(ExpressionMachinePieces, MemoryPiecesReadOnceOrByteByByte) {
    MachineThread thread;
    Halted(thread);
    ExpressionMachine machine(thread);
    symbols::CELFLocation program =
        Program({Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece, 4),
                 Op(E::ok_stack_offset, std::int32_t(4)), R(E::ok_piece, 3)});
    const MachineRun run = Execute(machine, program, 4);
    ASSERT_FALSE(run.failed) << run.text;
    // Four bytes can be fetched in one read. Three is not a size the machine reads at once, so
    // that piece becomes three reads of one byte at rising addresses.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> reads = {
        {kSp, 4}, {kSp + 4, 1}, {kSp + 5, 1}, {kSp + 6, 1}};
    EXPECT_EQ(thread.memory_reads, reads);
    // The first piece takes the whole word 0xa0a1a2a3 and the second the three lowest bytes of
    // 0xb0b1b2b3, both in little-endian order.
    EXPECT_EQ(BytesOf(machine),
              (std::vector<std::uint8_t>{0xa3, 0xa2, 0xa1, 0xa0, 0xb3, 0xb2, 0xb1}));
    const std::vector<Op>& origins = machine.Result().origins;
    ASSERT_EQ(origins.size(), 56u);
    // The origin shows how the piece was read: a piece fetched in one read names the piece record,
    // while one read byte by byte keeps the record of its address. Bit 32 is the first bit of the
    // second piece.
    EXPECT_EQ(origins[0].Kind(), E::ok_piece);
    EXPECT_EQ(origins[32].Kind(), E::ok_stack_offset);
    // Each piece leaves its marker.
    EXPECT_EQ(run.stack, (Stack{{E::ok_piece, 0}, {E::ok_piece, 0}}));
    EXPECT_TRUE(machine.IsUniformMemoryComposite());
}

TEST(ExpressionMachinePieces, ImplicitValuesArePaddedToThePiece) {
    // The thread needs no registers or memory here, since an implicit value carries its bytes in
    // the record itself.
    MachineThread thread;
    ExpressionMachine machine(thread);
    const Op value(E::ok_implicit_value, std::vector<std::uint8_t>{1, 2, 3});
    symbols::CELFLocation program =
        Program({value, R(E::ok_piece, 5),
                 Op(E::ok_implicit_value, std::vector<std::uint8_t>{9, 8}), R(E::ok_piece, 1)});
    const MachineRun run = Execute(machine, program, 4);
    ASSERT_FALSE(run.failed) << run.text;
    // A value shorter than its piece is filled up with zeros at the end: 1, 2, 3 in five bytes. A
    // longer one is cut: of 9, 8 only the 9 fits in a piece of one byte.
    EXPECT_EQ(BytesOf(machine), (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 9}));
    // The origin keeps the record with all its own bytes, without the padding.
    EXPECT_EQ(machine.Result().origins.front().Bytes(), value.Bytes());
    EXPECT_TRUE(machine.Uniform());
}

TEST(ExpressionMachinePieces, BitPiecesPackFromTheBitPosition) {
    // In the first case bits 1 to 3 of binary 1011 are 101, or 5; the next two bits, 11, go in
    // above them at bit 3, and 5 + 0x18 is 0x1d. A big-endian target fills each byte from its top,
    // so 101 becomes 0xa0. For a register or a literal the offset counts from the least
    // significant bit in both orders. For big-endian memory it counts from the top of the first
    // byte: 4 bits into a0 a1 lies 0x0a.
    const PieceCase cases[] = {
        {"little-endian: bits 1 to 3, then two bits",
         false,
         {Lit(0xb), R(E::ok_stack_value), R(E::ok_piece_bit_size, 3), R(E::ok_piece_bit_offset, 1),
          Lit(3), R(E::ok_stack_value), R(E::ok_piece_bit_size, 2), R(E::ok_piece_bit_offset, 0)},
         {0x1d},
         5,
         {}},
        {"little-endian: a byte and a bit",
         false,
         {Lit(0x1ff), R(E::ok_stack_value), R(E::ok_piece_bit_size, 9),
          R(E::ok_piece_bit_offset, 0)},
         {0xff, 0x01},
         1,
         {}},
        {"big-endian: from the most significant bit",
         true,
         {Lit(0x5), R(E::ok_stack_value), R(E::ok_piece_bit_size, 3), R(E::ok_piece_bit_offset, 0)},
         {0xa0},
         3,
         {}},
        {"zero bits over an empty stack",
         false,
         {R(E::ok_piece_bit_size, 12), R(E::ok_piece_bit_offset, 0)},
         {0, 0},
         4,
         {}},
        {"all 32 bits",
         false,
         {Lit(0x80000001), R(E::ok_stack_value), R(E::ok_piece_bit_size, 32),
          R(E::ok_piece_bit_offset, 0)},
         {1, 0, 0, 0x80},
         0,
         {}},
        {"big-endian: bits 3 to 1 of a literal",
         true,
         {Lit(0x5), R(E::ok_stack_value), R(E::ok_piece_bit_size, 3), R(E::ok_piece_bit_offset, 1)},
         {0x40},
         3,
         {}},
        {"little-endian: the low nibbles of two registers",
         false,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 5), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 4)},
         {0x89},
         0,
         {}},
        {"big-endian: three and five low bits of two registers, as a structure's fields",
         true,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 3), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 5), R(E::ok_piece_bit_size, 5), R(E::ok_piece_bit_offset, 3)},
         {0x31},
         0,
         {}},
        {"a byte across bit 32 of an 8-byte register",
         false,
         {R(E::ok_register, 5), R(E::ok_piece_bit_size, 8), R(E::ok_piece_bit_offset, 28)},
         {0x45},
         0,
         {}},
        {"the top bits of an 8-byte register",
         false,
         {R(E::ok_register, 5), R(E::ok_piece_bit_size, 8), R(E::ok_piece_bit_offset, 56)},
         {0x11},
         0,
         {}},
        {"little-endian: a byte of memory from bit 4",
         false,
         {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece_bit_size, 8),
          R(E::ok_piece_bit_offset, 4)},
         {0x2a},
         0,
         {}},
        {"big-endian: a byte of memory from bit 4",
         true,
         {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece_bit_size, 8),
          R(E::ok_piece_bit_offset, 4)},
         {0x0a},
         0,
         {}},
        {"memory bits from a byte offset",
         false,
         {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece_bit_size, 4),
          R(E::ok_piece_bit_offset, 8 * 5)},
         {0x02},
         4,
         {}},
        {"little-endian: a byte of an implicit value from bit 4",
         false,
         {Op(E::ok_implicit_value, std::vector<std::uint8_t>{0x12, 0x34}),
          R(E::ok_piece_bit_size, 8), R(E::ok_piece_bit_offset, 4)},
         {0x41},
         0,
         {}},
        {"bits past an implicit value's bytes are zero",
         false,
         {Op(E::ok_implicit_value, std::vector<std::uint8_t>{0xff}), R(E::ok_piece_bit_size, 12),
          R(E::ok_piece_bit_offset, 4)},
         {0x0f, 0x00},
         4,
         {}},
    };
    // A bit piece takes its size, its offset and its source off the stack and, unlike a byte
    // piece, leaves no marker, so nothing may remain.
    for (const PieceCase& c : cases)
        ExpectPieces(c, [&](const MachineRun& run) { EXPECT_TRUE(run.stack.empty()) << c.name; });
}

// The composite value is a string of bits: a byte piece that follows a bit piece ending inside
// a byte goes on at the next bit, its bytes' bits in the target's order; a piece of a value takes
// its least significant bytes, of any size up to eight. Bits kept nowhere have no origin.
TEST(ExpressionMachinePieces, BytePiecesGoOnFromTheBitPosition) {
    const Op nowhere(E::ok_invalid);
    // As the compiler describes three fields of 20, 24 and 20 bits kept in registers.
    const std::vector<Op> threeFields = {
        R(E::ok_register, 4),        R(E::ok_piece_bit_size, 20), R(E::ok_piece_bit_offset, 0),
        R(E::ok_register, 5),        R(E::ok_piece, 3),           R(E::ok_register, 4),
        R(E::ok_piece_bit_size, 20), R(E::ok_piece_bit_offset, 0)};
    // The runs are the same in both byte orders: origins follow the order in which the bits are
    // added, not their position within a byte.
    const std::vector<std::pair<std::size_t, Op>> threeOrigins = {
        {20, R(E::ok_register, 4)}, {24, R(E::ok_register, 5)}, {20, R(E::ok_register, 4)}};
    // The three fields are 0x56789, 0x667788 and 0x56789. On a big-endian target they simply stand
    // one after another, 56 78 9|6 67 78 8|5 67 89. On a little-endian one each field starts at
    // the lowest free bit, so the third byte holds the 5 of the first field below the 8 of the
    // second: 0x85. The nibble case works likewise: 9 with 0x89 above it is 0x899, stored as 99
    // 08.
    const PieceCase cases[] = {
        {"little-endian: a register byte after a nibble",
         false,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 4), R(E::ok_piece, 1)},
         {0x99, 0x08},
         4,
         {{12, R(E::ok_register, 4)}}},
        {"little-endian: 20 bits, a 3-byte register piece, 20 bits",
         false,
         threeFields,
         {0x89, 0x67, 0x85, 0x78, 0x67, 0x96, 0x78, 0x56},
         0,
         threeOrigins},
        {"big-endian: 20 bits, a 3-byte register piece, 20 bits",
         true,
         threeFields,
         {0x56, 0x78, 0x96, 0x67, 0x78, 0x85, 0x67, 0x89},
         0,
         threeOrigins},
        {"big-endian: the byte 0xa3 of memory after a nibble",
         true,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0),
          Op(E::ok_stack_offset, std::int32_t(3)), R(E::ok_piece, 1)},
         {0x9a, 0x30},
         4,
         {{4, R(E::ok_register, 4)}, {8, R(E::ok_piece)}}},
        {"little-endian: three bytes of nothing between two fields",
         false,
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 20), R(E::ok_piece_bit_offset, 0),
          R(E::ok_piece, 3), R(E::ok_register, 4), R(E::ok_piece_bit_size, 20),
          R(E::ok_piece_bit_offset, 0)},
         {0x89, 0x67, 0x05, 0x00, 0x00, 0x90, 0x78, 0x56},
         0,
         {{20, R(E::ok_register, 4)}, {24, nowhere}, {20, R(E::ok_register, 4)}}},
        {"bits and bytes of nothing",
         false,
         {R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0), R(E::ok_piece, 1),
          R(E::ok_register, 4), R(E::ok_piece, 1), R(E::ok_piece, 1)},
         {0x00, 0x90, 0x08, 0x00},
         4,
         {{12, nowhere}, {8, R(E::ok_register, 4)}, {8, nowhere}}},
    };
    // Byte pieces leave their markers on the stack.
    for (const PieceCase& c : cases)
        ExpectPieces(c, [](const MachineRun&) {});
}

// Runs the program named in the trace on a thread halted in each byte order (changed first by
// the setup when there is one), then hands the thread and the machine to the check.
void InBothByteOrders(
    const char* name, const std::vector<Op>& ops, const ThreadSetup& setup,
    const std::function<void(MachineThread&, const ExpressionMachine&, bool)>& check) {
    // Every order gets its own thread and machine. The order is set before the thread is filled,
    // and the setup comes last so that it can replace registers while the stored memory stays in
    // place.
    for (const bool big : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << (big ? ", big-endian" : ""));
        MachineThread thread;
        thread.big_endian = big;
        Halted(thread);
        if (setup)
            setup(thread);
        ExpressionMachine machine(thread);
        symbols::CELFLocation program = Program(ops);
        const MachineRun run = Execute(machine, program, 4);
        // This returns from the helper, so a failure in the first byte order also skips the
        // second.
        ASSERT_FALSE(run.failed) << run.text;
        check(thread, machine, big);
    }
}

// Runs of bits of one kind of place: (bits, kind), in order.
using PlaceRuns = std::vector<std::pair<std::size_t, symbols::BitPlace::Kind>>;

// The kind of place of each bit of a composite value.
std::vector<symbols::BitPlace::Kind> PlaceKinds(const ExpressionMachine::PiecesBuffer& held) {
    // Only the kind is kept. Which register, address or bit a place names is left out, so that a
    // case can describe its places as short runs.
    std::vector<symbols::BitPlace::Kind> kinds;
    for (const symbols::BitPlace& place : held.places)
        kinds.push_back(place.kind);
    return kinds;
}

// The kind of each bit of the runs.
std::vector<symbols::BitPlace::Kind> Expanded(const PlaceRuns& runs) {
    // The opposite of a summary: runs of 16 register bits and 16 memory bits become 32 entries,
    // ready to compare with the place of each bit.
    std::vector<symbols::BitPlace::Kind> kinds;
    for (const auto& [count, kind] : runs)
        kinds.insert(kinds.end(), count, kind);
    return kinds;
}

// What a piece takes from the top of the stack: a register named for its contents gives its
// bytes, a number marked by DW_OP_stack_value gives its own, nothing gives a piece kept nowhere,
// and any other number (a static's address, a literal, a register plus an offset) is the address
// of the bytes, read from memory in the target's order, as gdb reads them.
TEST(ExpressionMachinePieces, APieceIsMemoryUnlessARegisterAValueOrNothing) {
    using symbols::BitPlace;
    // Put after a number, this record turns it from the address of the bytes into the bytes
    // themselves.
    const Op value = R(E::ok_stack_value);
    // The last argument selects a 4-byte address. The address of the data fits in that, so it
    // comes through whole.
    const Op kept = Op(E::ok_abs_address, kData, std::int32_t(1));
    // The expected bytes are listed for each order, because reversing one list does not give the
    // other. A 2-byte piece at kData + 4 is 88 77 on a little-endian target but 55 66 on a
    // big-endian one: it covers the first two bytes in memory, not the low half of the word. For
    // the computed value, 0x23456789 times 3 is 0x69d0369b.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<std::uint8_t> little;
        std::vector<std::uint8_t> big;
        PlaceRuns kinds;
    } const cases[] = {
        {"a static's address",
         {kept, R(E::ok_piece, 4)},
         {0x44, 0x33, 0x22, 0x11},
         {0x11, 0x22, 0x33, 0x44},
         {{32, BitPlace::kMemory}}},
        {"a static's address as a value",
         {kept, value, R(E::ok_piece, 4)},
         {0x00, 0x10, 0x00, 0x80},
         {0x80, 0x00, 0x10, 0x00},
         {{32, BitPlace::kValue}}},
        {"a literal address",
         {Lit(static_cast<std::uint32_t>(kData + 4)), R(E::ok_piece, 2)},
         {0x88, 0x77},
         {0x55, 0x66},
         {{16, BitPlace::kMemory}}},
        {"a register plus an offset",
         {R(E::ok_register, 29), R(E::ok_register_offset, 4), R(E::ok_piece, 4)},
         {0xb3, 0xb2, 0xb1, 0xb0},
         {0xb0, 0xb1, 0xb2, 0xb3},
         {{32, BitPlace::kMemory}}},
        {"a register plus an offset as a value",
         {R(E::ok_register, 29), R(E::ok_register_offset, 4), value, R(E::ok_piece, 4)},
         {0x04, 0x00, 0xff, 0x7f},
         {0x7f, 0xff, 0x00, 0x04},
         {{32, BitPlace::kValue}}},
        {"a register",
         {R(E::ok_register, 4), R(E::ok_piece, 4)},
         {0x89, 0x67, 0x45, 0x23},
         {0x23, 0x45, 0x67, 0x89},
         {{32, BitPlace::kRegister}}},
        {"a register's number as a value",
         {R(E::ok_register, 4), value, R(E::ok_piece, 4)},
         {0x89, 0x67, 0x45, 0x23},
         {0x23, 0x45, 0x67, 0x89},
         {{32, BitPlace::kValue}}},
        {"a byte of bits at a static's address",
         {kept, R(E::ok_piece_bit_size, 8), R(E::ok_piece_bit_offset, 8)},
         {0x33},
         {0x22},
         {{8, BitPlace::kMemory}}},
        {"a static's address, a register, nothing and a computed value",
         {kept, R(E::ok_piece, 4), R(E::ok_register, 4), R(E::ok_piece, 4), R(E::ok_piece, 4),
          R(E::ok_register, 4), R(E::ok_register_offset, 0), Lit(3), R(E::ok_arith_umul), value,
          R(E::ok_piece, 4)},
         {0x44, 0x33, 0x22, 0x11, 0x89, 0x67, 0x45, 0x23, 0, 0, 0, 0, 0x9b, 0x36, 0xd0, 0x69},
         {0x11, 0x22, 0x33, 0x44, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 0, 0x69, 0xd0, 0x36, 0x9b},
         {{32, BitPlace::kMemory},
          {32, BitPlace::kRegister},
          {32, BitPlace::kNowhere},
          {32, BitPlace::kValue}}},
    };
    for (const Case& c : cases)
        InBothByteOrders(c.name, c.ops, nullptr,
                         [&](MachineThread&, const ExpressionMachine& machine, bool big) {
                             EXPECT_EQ(BytesOf(machine), big ? c.big : c.little);
                             EXPECT_EQ(PlaceKinds(machine.Result()), Expanded(c.kinds));
                         });
}

// A composite with a piece of a value is kept neither all in memory nor all in registers.
TEST(ExpressionMachinePieces, AValuePieceIsNeitherMemoryNorRegisters) {
    // In each program both sources begin with records of the same kind, two stack offsets or two
    // registers. Only the stack_value record makes the second one a value, so comparing the kinds
    // of the records alone would wrongly call the composite uniform.
    const std::vector<std::vector<Op>> programs = {
        {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece, 4),
         Op(E::ok_stack_offset, std::int32_t(4)), R(E::ok_stack_value), R(E::ok_piece, 4)},
        {R(E::ok_register, 4), R(E::ok_piece, 4), R(E::ok_register, 5), R(E::ok_stack_value),
         R(E::ok_piece, 4)},
    };
    for (const std::vector<Op>& ops : programs) {
        MachineThread thread;
        Halted(thread);
        ExpressionMachine machine(thread);
        symbols::CELFLocation program = Program(ops);
        const MachineRun run = Execute(machine, program, 4);
        ASSERT_FALSE(run.failed) << run.text;
        // All three answers are checked, because a value has no place to which a changed composite
        // could be written back.
        EXPECT_FALSE(machine.Uniform());
        EXPECT_FALSE(machine.IsUniformMemoryComposite());
        EXPECT_FALSE(machine.IsUniformRegisterComposite());
    }
}

// Each bit of a composite value names where it is kept, so that a new value can be put back:
// in both byte orders, the bit at every place (a register's bit, a memory byte's bit) is the
// bit the value holds, no two bits share a place, and the kinds of places follow the pieces. A
// 4-byte register piece on a big-endian target starts with the register's bit 31.
TEST(ExpressionMachinePieces, EachBitNamesTheRegisterOrMemoryBitItIsKeptIn) {
    using symbols::BitPlace;
    // No bytes are listed. The check compares each assembled bit with the register or memory bit
    // that its place names, so the thread itself provides the expectation.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        PlaceRuns kinds;
    };
    const Case cases[] = {
        {"a 4-byte register piece",
         {R(E::ok_register, 4), R(E::ok_piece, 4)},
         {{32, BitPlace::kRegister}}},
        {"two bytes of an 8-byte register, then two of memory",
         {R(E::ok_register, 5), R(E::ok_piece, 2), Op(E::ok_stack_offset, std::int32_t(4)),
          R(E::ok_piece, 2)},
         {{16, BitPlace::kRegister}, {16, BitPlace::kMemory}}},
        {"bit pieces of two registers crossing a byte",
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 5), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 5), R(E::ok_piece_bit_size, 7), R(E::ok_piece_bit_offset, 30)},
         {{12, BitPlace::kRegister}}},
        {"20 bits of a register, a 3-byte register piece from mid-byte, a byte of memory",
         {R(E::ok_register, 4), R(E::ok_piece_bit_size, 20), R(E::ok_piece_bit_offset, 0),
          R(E::ok_register, 5), R(E::ok_piece, 3), Op(E::ok_frame_offset, std::int32_t(1)),
          R(E::ok_piece, 1)},
         {{44, BitPlace::kRegister}, {8, BitPlace::kMemory}}},
        {"memory bits from bit 3, memory of three bytes, then a piece of nothing",
         {Op(E::ok_stack_offset, std::int32_t(0)), R(E::ok_piece_bit_size, 10),
          R(E::ok_piece_bit_offset, 3), Op(E::ok_stack_offset, std::int32_t(5)), R(E::ok_piece, 3),
          R(E::ok_piece, 1)},
         {{34, BitPlace::kMemory}, {8, BitPlace::kNowhere}}},
        {"a literal and an implicit value have no storage",
         {Lit(0x5a), R(E::ok_stack_value), R(E::ok_piece, 1),
          Op(E::ok_implicit_value, std::vector<std::uint8_t>{7}), R(E::ok_piece, 1),
          R(E::ok_piece_bit_size, 4), R(E::ok_piece_bit_offset, 0)},
         {{16, BitPlace::kValue}, {4, BitPlace::kNowhere}}},
    };
    // The thread numbers its registers 100 higher than the program does, so register 4 of the
    // program is 104 here. This tells the two numberings apart: a place must name the program's
    // number, and mapping it twice would look for a register 204 that does not exist.
    const ThreadSetup mapped = [](MachineThread& thread) {
        thread.register_map_offset = 100;
        thread.registers = {{104, 0x9c3a5e71}, {105, 0x1122334455667788}};
        thread.register_sizes = {{105, 8}};
    };
    for (const Case& c : cases) {
        InBothByteOrders(
            c.name, c.ops, mapped,
            [&](MachineThread& thread, const ExpressionMachine& machine, bool big) {
                const ExpressionMachine::PiecesBuffer& held = machine.Result();
                // Both vectors hold one element for each bit, and the loop below depends on that.
                // Comparing their sizes first catches a piece that filled one and forgot the
                // other.
                ASSERT_EQ(held.places.size(), held.origins.size());
                EXPECT_EQ(PlaceKinds(held), Expanded(c.kinds));
                // The places met so far, as kind, register or address, and bit. Two bits kept in
                // the same place could not both be restored when a new value is written back.
                std::set<std::tuple<int, std::uint64_t, int>> seen;
                for (std::size_t i = 0; i < held.places.size(); ++i) {
                    const BitPlace& place = held.places[i];
                    // A byte's places are kept in the order its bits were filled.
                    const unsigned shift = static_cast<unsigned>(big ? 7 - i % 8 : i % 8);
                    // Finds bit i in the assembled bytes, counting from the end of the byte at
                    // which the target starts to fill. Bit 10 is in byte 1, at shift 2 on a
                    // little-endian target and at shift 5 on a big-endian one.
                    const int bit = (held.bytes.at(i / 8) >> shift) & 1;
                    if (place.kind == BitPlace::kRegister) {
                        // The place holds the number that the program used, so it goes through the
                        // thread's mapping just as the machine's own read did. The at call throws
                        // if the mapped register does not exist.
                        const std::uint64_t contents = thread.registers.at(
                            thread.MapRegisterNumber(static_cast<std::int32_t>(place.where)));
                        EXPECT_EQ(static_cast<int>((contents >> place.bit) & 1), bit)
                            << "bit " << i;
                    } else if (place.kind == BitPlace::kMemory) {
                        std::uint8_t byte = 0;
                        // The byte is read straight from the thread, so the comparison does not
                        // rest on the machine's own reading. Within the byte, place.bit counts up
                        // from the least significant bit in both orders.
                        ASSERT_TRUE(
                            thread.ReadMemoryTranslated(TargetAddress(place.where, 1), 1, &byte));
                        EXPECT_EQ((byte >> place.bit) & 1, bit) << "bit " << i;
                    }
                    // Bits of values and bits kept nowhere are left out: they have no storage, and
                    // many of them may look alike. For the others, emplace reports false when the
                    // same place was already taken.
                    if (place.kind == BitPlace::kRegister || place.kind == BitPlace::kMemory)
                        EXPECT_TRUE(seen.emplace(place.kind, place.where, place.bit).second)
                            << "bit " << i << " shares its place";
                }
                // The row is picked by its name, so renaming the case in the table means changing
                // this text too, or the check is no longer made. The first bit of a big-endian
                // piece is the most significant of its 4 bytes, bit 31, and place.where stays 4
                // and not 104.
                if (std::string(c.name) == "a 4-byte register piece") {
                    EXPECT_EQ(held.places.front(),
                              (BitPlace{BitPlace::kRegister,
                                        static_cast<std::uint8_t>(big ? 31 : 0), 4}));
                }
            });
    }
}

TEST(ExpressionMachineSource, ReadsComeFromTheImageWithoutTouchingTheTarget) {
    MachineThread thread;
    Halted(thread);
    ExpressionMachine machine(thread);
    // From here on the machine reads these four bytes in place of the target's memory, and an
    // address is an offset into them. There is one origin for each bit, 32 in all.
    machine.LoadSourceImage({0x78, 0x56, 0x34, 0x12}, std::vector<Op>(32, R(E::ok_piece)));
    // The image is read in the thread's little-endian order: all four bytes give 0x12345678, and
    // the two from offset 2 are 34 12, or 0x1234.
    EXPECT_EQ(machine.ReadMemory(TargetAddress(0, 1), 4), 0x12345678u);
    EXPECT_EQ(machine.ReadMemory(TargetAddress(2, 1), 2), 0x1234u);
    // The image ends at offset 4, so a byte at 4 and two bytes at 3 are both past the end. An
    // offset of all ones plus 2 wraps round to 1 and must still be refused. Three bytes at 0 do
    // lie inside the image, but three is not a size the machine can read.
    const struct {
        std::uint64_t offset;
        std::uint32_t size;
        const char* text;
    } failures[] = {
        {4, 1, text::kPiecesBufferEnd},
        {3, 2, text::kPiecesBufferEnd},
        {~std::uint64_t(0), 2, text::kPiecesBufferEnd},
        {0, 3, text::kMemorySize},
    };
    for (const auto& f : failures) {
        try {
            machine.ReadMemory(TargetAddress(f.offset, 2), f.size);
            // Reached only when the read returned instead of throwing.
            ADD_FAILURE() << f.offset << " read";
        } catch (const symbols::SymbolEvalFailure& failure) {
            EXPECT_STREQ(failure.what(), f.text) << f.offset;
        }
    }
    // The thread does have memory and records its reads, so an empty list shows that the machine
    // never fell back to the target, not even for the refused offsets.
    EXPECT_TRUE(thread.memory_reads.empty());
}

TEST(ExpressionMachineNames, AreTheOperationKindNames) {
    // The kinds are written as plain numbers, so moving an enumerator to another value makes a
    // name here fail. 67 is the last with a name of its own; 68 and -1 show that a number outside
    // the named ones is printed instead of being looked up.
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "invalid"},          {6, "symbol"},
        {7, "signed literal32"}, {10, "unsigned literal64"},
        {15, "SUC_offset"},      {57, "op_stack_value"},
        {63, "const_type"},      {67, "reinterpret"},
        {68, "OpType(68)"},      {-1, "OpType(-1)"},
    };
    for (const auto& name : names)
        EXPECT_EQ(symbols::OpTypeName(name.first), name.second) << name.first;
}

// Programs translated from DWARF bytes, as the readers hand them to the machine.
TEST(ExpressionMachineTranslated, ProgramsRunOrFailWithinTheirBounds) {
    // The bytes are raw DWARF expressions. In 0x91 0x6c the second byte is the signed LEB128
    // number -20. In the loop the branch offset fc ff is -4: the branch ends at byte 4, so it goes
    // back to byte 0, and the translator has to turn that distance in bytes into one in records.
    // The last six bytes of the large piece encode 0x20 shifted left by 35, which is 2^40.
    struct TranslatedCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Stack stack;
        // Null means that the program must succeed and leave the given stack. Otherwise this is
        // the failure's text, and the stack is not compared.
        const char* text;
    } const cases[] = {
        {"fbreg -20 under the frame pointer",
         {0x91, 0x6c},
         {{E::ok_frame_offset, kFp - 20}},
         nullptr},
        {"breg4 8, deref", {0x74, 0x08, 0x06}, {}, text::kMemoryFailure},
        {"lit1; bra -4 loops until the step bound", {0x31, 0x28, 0xfc, 0xff}, {}, text::kStepLimit},
        {"entry_value(reg4), stack_value", {0xa3, 0x01, 0x54, 0x9f}, {}, text::kEntryValue},
        {"a piece of 2^40 bytes",
         {0x8d, 0x00, 0x93, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20},
         {},
         text::kCompositeLimit},
        {"reg4 piece 4, reg5 piece 4",
         {0x54, 0x93, 0x04, 0x55, 0x93, 0x04},
         {{E::ok_piece, 0}, {E::ok_piece, 0}},
         nullptr},
    };
    for (const TranslatedCase& c : cases) {
        dwarf_testing::ExpressionContext context;
        // An fbreg needs a frame base when it is translated. With register 30 as the base, the
        // translator makes a frame_offset record, which the machine later resolves from the
        // thread's frame pointer.
        context.frame_base = {Op(E::ok_register, std::uint64_t(30))};
        const std::uint8_t* cursor = c.bytes.data();
        bool missing = false;
        std::unique_ptr<symbols::CELFLocation> program = symbols::TranslateExpression(
            cursor, static_cast<std::uint32_t>(c.bytes.size()), context, missing);
        ASSERT_TRUE(program) << c.name;
        MachineThread thread;
        Halted(thread);
        ExpressionMachine machine(thread);
        const MachineRun run = Execute(machine, *program, 4);
        if (c.text != nullptr) {
            EXPECT_TRUE(run.failed) << c.name;
            EXPECT_EQ(run.text, c.text) << c.name;
        } else {
            EXPECT_FALSE(run.failed) << c.name << ": " << run.text;
            EXPECT_EQ(run.stack, c.stack) << c.name;
        }
        // The piece of 2^40 bytes has to be refused before its bytes are fetched, and a failed
        // deref must not be tried again. A run that read byte by byte until it met an error would
        // go past this bound.
        EXPECT_TRUE(thread.memory_reads.size() <= 1) << c.name;
    }
}

// Returns a copy, so the operands can be stored in a context after the translated program itself
// is gone.
std::vector<Op> OperandsOf(const symbols::CELFLocation& program) {
    return std::vector<Op>(program.Operands().begin(), program.Operands().end());
}

using dwarf_testing::GdbStop;

// The ABIs the Linux programs are built for: the word in their names, the emulator that runs
// them, and whether their addresses and registers are 64 bits wide.
struct MachineAbi {
    const char* name;
    const char* qemu;
    bool wide;
};

const MachineAbi kMachineAbis[] = {
    {"o32", XQ_MACHINE_QEMU_O32, false},
    {"n64", XQ_MACHINE_QEMU_N64, true},
};

// gdb's stops at each of the breakpoint locations, which the program must reach once each.
std::vector<GdbStop> GdbStops(const MachineAbi& abi, const std::string& path,
                              const std::string& locations) {
    return dwarf_testing::GdbStops(XQ_MACHINE_GDB, abi.qemu, XQ_MACHINE_GDB_SCRIPT, path,
                                   locations);
}

// An expression that applies over [low, high).
struct LocationRange {
    std::uint64_t low;
    std::uint64_t high;
    std::vector<std::uint8_t> bytes;
};
using LocationRanges = std::vector<LocationRange>;

// Returns the first range that covers the address, or null. The upper end is exclusive, so of two
// ranges that meet at an address the second applies there. The pointer refers into the list and is
// valid only while the list is not changed.
const LocationRange* RangeAt(const LocationRanges& ranges, std::uint64_t pc) {
    for (const LocationRange& range : ranges)
        if (range.low <= pc && pc < range.high)
            return &range;
    return nullptr;
}

// A program's frame bases and locals by function, as pyelftools reads them, and our call-frame
// rules over its .debug_frame; wide for 64-bit addresses.
struct ProgramLocations {
    // Reads the script's output line by line; the first word of a line says what the rest means,
    // and lines with another first word are skipped. A function or a local can have several lines,
    // one for each range of addresses, and they are kept in the order printed.
    ProgramLocations(const std::string& path, bool wide, bool bigEndian = true)
        : wide(wide), bigEndian(bigEndian) {
        for (const std::string& line : test_support::output_lines(test_support::shell_output(
                 std::string("/usr/bin/python3 ") + XQ_MACHINE_LOCATIONS_SCRIPT + " " + path))) {
            // Each line has its own stream, so the std::hex set for its addresses does not carry
            // over to the next line.
            std::istringstream in(line);
            std::string word, function, local, hex;
            in >> word >> function;
            LocationRange range{};
            if (word == "DEBUGFRAME") {
                // This line has no function name: its second word is already the hex text of the
                // section, and it was read into the variable of that name.
                debugFrame = dwarf_testing::HexBytes(function);
            } else if (word == "FRAMEBASE") {
                in >> std::hex >> range.low >> range.high >> hex;
                range.bytes = dwarf_testing::HexBytes(hex);
                bases[function].push_back(range);
            } else if (word == "LOCAL") {
                in >> local >> std::hex >> range.low >> range.high >> hex;
                range.bytes = dwarf_testing::HexBytes(hex);
                locals[function][local].push_back(range);
            }
        }
        // Built only after the loop, when debugFrame has its final contents, because the
        // constructor is given that buffer's address and size.
        frames = std::make_unique<symbols::CDWARF2Frames>(nullptr, 5, 8, bigEndian, wide,
                                                          debugFrame.data(), debugFrame.size(),
                                                          nullptr, 0, nullptr);
        frames->SetProducer(1);
    }

    // The context of a local of the stopped function: its frame base at the PC, translated
    // under our call-frame address rule there. False when the function has no frame base there.
    bool ContextAt(const GdbStop& stop, dwarf_testing::ExpressionContext& context) {
        context.big_endian = bigEndian;
        context.address8 = wide;
        context.has_cfa = true;
        // The call-frame address rule at this PC must be in the context before the frame base is
        // translated, since a frame base may be defined as just that address.
        context.cfa = OperandsOf(frames->CFARule(stop.pc));
        // Looking up an unknown function adds an empty list to the map. RangeAt then finds
        // nothing, and the answer is false, the same as for a PC outside the ranges.
        const LocationRange* base = RangeAt(bases[stop.function], stop.pc);
        if (base == nullptr)
            return false;
        const std::uint8_t* cursor = base->bytes.data();
        bool missing = false;
        std::unique_ptr<symbols::CELFLocation> frameBase = symbols::TranslateExpression(
            cursor, static_cast<std::uint32_t>(base->bytes.size()), context, missing);
        // A frame base that cannot be translated also answers false. The context is then only
        // partly filled and must not be used for locals.
        if (!frameBase)
            return false;
        // From here on the context is ready for locals, whose fbreg offsets are resolved against
        // these operands. The frame base itself was translated without them.
        context.frame_base = OperandsOf(*frameBase);
        // The entry described here is a variable inside a function. It is set only now, so the
        // translation of the frame base above did not see it.
        context.has_die = true;
        context.die.symbol_kind = symbols::CDWARFEntry::ek_var;
        context.die.scope_kind = symbols::CDWARFEntry::sk_func;
        context.die.value_kind = symbols::CDWARFEntry::vk_lv;
        return true;
    }

    // The local's location at the stop translated in the context; null when it has none there.
    std::unique_ptr<symbols::CELFLocation> LocationAt(const GdbStop& stop, const std::string& local,
                                                      dwarf_testing::ExpressionContext& context) {
        // A local can be missing, or have no location at this PC, for example where an optimised
        // program no longer keeps it. Both give null, which callers pass over.
        const LocationRange* range = RangeAt(locals[stop.function][local], stop.pc);
        if (range == nullptr)
            return nullptr;
        const std::uint8_t* at = range->bytes.data();
        bool missing = false;
        std::unique_ptr<symbols::CELFLocation> location = symbols::TranslateExpression(
            at, static_cast<std::uint32_t>(range->bytes.size()), context, missing);
        // A location that exists but cannot be translated is recorded as a test failure. The null
        // that is returned then lets the caller go on with the other locals.
        EXPECT_TRUE(location) << local;
        return location;
    }

    bool wide;
    bool bigEndian;
    std::vector<std::uint8_t> debugFrame;
    std::map<std::string, LocationRanges> bases;
    std::map<std::string, std::map<std::string, LocationRanges>> locals;
    // Declared after debugFrame and so destroyed before the buffer it was built from.
    std::unique_ptr<symbols::CDWARF2Frames> frames;
};

// Copies the keys in the map's order. It is used on a stop's addresses, values and fields, so that
// each comparison visits just the locals for which gdb gave that kind of answer.
template <typename Map>
std::vector<std::string> NamesOf(const Map& byName) {
    std::vector<std::string> names;
    for (const auto& entry : byName)
        names.push_back(entry.first);
    return names;
}

// For each stop, and each of the locals that names picks from it that has a location there:
// the location translated under the stop's frame base, and the halted thread to run it on.
template <typename Names, typename Each>
void ForEachLocation(ProgramLocations& program, const std::vector<GdbStop>& stops, Names names,
                     Each each) {
    for (const GdbStop& stop : stops) {
        SCOPED_TRACE(stop.function);
        dwarf_testing::ExpressionContext context;
        // This returns from the helper and leaves out the remaining stops. The callers check how
        // many locals were compared, so a run cut short also shows in their counts.
        ASSERT_TRUE(program.ContextAt(stop, context)) << std::hex << stop.pc;
        // One thread serves all the locals of a stop: they share its registers and its memory.
        MachineThread thread;
        dwarf_testing::HaltedAt(stop, thread, program.bigEndian, program.wide);
        for (const std::string& local : names(stop)) {
            const std::unique_ptr<symbols::CELFLocation> location =
                program.LocationAt(stop, local, context);
            if (location)
                each(stop, local, *location, thread);
        }
    }
}

// Each location of ForEachLocation run on its halted thread at access size 4, which must succeed;
// each sees the machine after the run.
template <typename Names, typename Each>
void ForEachRun(ProgramLocations& program, const std::vector<GdbStop>& stops, Names names,
                Each each) {
    ForEachLocation(program, stops, names,
                    [&](const GdbStop& stop, const std::string& local,
                        symbols::CELFLocation& location, MachineThread& thread) {
                        // A new machine for each location, so that the stack starts empty and no
                        // pieces of the previous local remain.
                        ExpressionMachine machine(thread);
                        const MachineRun run = Execute(machine, location, 4);
                        // Inside the lambda this leaves only the current local; the others of the
                        // stop still run.
                        ASSERT_FALSE(run.failed) << local << ": " << run.text;
                        each(stop, local, machine);
                    });
}

// The ABI's programs whose names end in the suffix.
std::vector<std::string> MachinePrograms(const MachineAbi& abi, const char* suffix) {
    const std::string prefix = std::string("linux_") + abi.name + "_";
    std::vector<std::string> paths;
    // The first test keeps the subtraction below from wrapping for a name shorter than the suffix,
    // and it also asks for at least one character between the two parts. The rfind from position 0
    // tests only the start of the name. For o32 and _O0 a name such as linux_o32_x_O0 would match.
    for (const std::string& name : dwarf_testing::ListedNames(XQ_MACHINE_PROGRAMS))
        if (name.size() > prefix.size() + std::strlen(suffix) && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            paths.push_back(std::string(XQ_MACHINE_PROGRAMS_DIR) + "/" + name + ".elf");
    return paths;
}

// Each local of each stop that gdb finds in memory: its location run on the halted thread is
// gdb's address. Answers how many were compared.
std::size_t CompareAddresses(ProgramLocations& program, const std::vector<GdbStop>& stops) {
    // Stack entries are 64 bits wide, while a 32-bit program's addresses have only 32. The upper
    // half of the machine's result is dropped before it is compared with gdb's address.
    const std::uint64_t mask = program.wide ? ~std::uint64_t(0) : 0xffffffffu;
    std::size_t compared = 0;
    // The names come from the same map that is read in the check, so the at call there always
    // finds its entry.
    ForEachRun(
        program, stops, [](const GdbStop& stop) { return NamesOf(stop.addresses); },
        [&](const GdbStop& stop, const std::string& local, ExpressionMachine& machine) {
            EXPECT_EQ(machine.TopValue() & mask, stop.addresses.at(local)) << local;
            ++compared;
        });
    return compared;
}

// Each local of each stop that gdb has a number or pointer value of: a location at the PC that is
// a register or a computed value gives gdb's value, memory gives gdb's address; one that needs
// its value on entry is not available here. Answers how many were compared.
std::size_t CompareValues(ProgramLocations& program, const std::vector<GdbStop>& stops) {
    const std::uint64_t addressMask = program.wide ? ~std::uint64_t(0) : 0xffffffffu;
    std::size_t compared = 0;
    ForEachLocation(
        program, stops, [](const GdbStop& stop) { return NamesOf(stop.values); },
        [&](const GdbStop& stop, const std::string& local, symbols::CELFLocation& location,
            MachineThread& thread) {
            const auto [size, value] = stop.values.at(local);
            // Decides what the top of the stack means after the run. A location that ends in
            // stack_value or starts with a register is taken to give the variable's value;
            // otherwise the number is the address of the variable.
            const bool computed = location.Operands().back().Kind() == E::ok_stack_value ||
                                  location.Operands().front().Kind() == E::ok_register;
            ExpressionMachine machine(thread);
            // The access size is the size of the variable, so a small variable in a register is
            // read at its own width.
            const MachineRun run = Execute(machine, location, static_cast<int>(size));
            // A value that existed only on entry to the function cannot be recomputed from the
            // halted registers, so this one failure is accepted. Any other text is an error, and
            // in neither case is the local counted.
            if (run.failed) {
                EXPECT_EQ(run.text, text::kEntryValue) << local;
                return;
            }
            ASSERT_EQ(machine.Depth(), 1u) << local;
            // Keeps the low size bytes: a size of 2 gives 0xffff. Sizes of 8 and more are handled
            // apart, because shifting a 64-bit number by 64 is undefined.
            const std::uint64_t mask =
                size >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * size)) - 1;
            if (computed)
                EXPECT_EQ(machine.TopValue() & mask, value) << local;
            else if (stop.addresses.count(local) != 0)
                EXPECT_EQ(machine.TopValue() & addressMask, stop.addresses.at(local)) << local;
            ++compared;
        });
    return compared;
}

// At a stop of gdb in each function of the -O0 Linux builds of each ABI, every parameter's and
// local's location, translated under the function's frame base (a location list, or the
// call-frame address of our own call-frame rules) and run on the halted registers and stack, is
// the address that gdb gives the variable.
TEST(ExpressionMachineOfPrograms, LocalsAtO0LieWhereGdbFindsThem) {
    ASSERT_STRNE(XQ_MACHINE_GDB, "");
    for (const MachineAbi& abi : kMachineAbis) {
        SCOPED_TRACE(abi.name);
        const std::vector<std::string> paths = MachinePrograms(abi, "_O0");
        ASSERT_EQ(paths.size(), 2u)
            << "no MIPS Linux compiler or qemu: the programs were not built";
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            ProgramLocations program(path, abi.wide);
            // The frame bases can depend on the call-frame rules, so without this section the
            // comparisons below would have no ground to stand on.
            ASSERT_FALSE(program.debugFrame.empty());
            const std::vector<GdbStop> stops = GdbStops(abi, path, "'sum_to', 'weighted', 'chain'");
            ASSERT_EQ(stops.size(), 3u);
            // An exact count. If a local loses its location or a stop finds fewer variables, the
            // test fails even though each comparison that was made agreed.
            EXPECT_EQ(CompareAddresses(program, stops), 14u);
        }
    }
}

// At the same stops of the -O2 build of each ABI, and inside its loops and between its calls,
// the locals hold gdb's values; a structure in pieces holds gdb's members.
TEST(ExpressionMachineOfPrograms, LocalsAtO2HoldGdbsValues) {
    for (const MachineAbi& abi : kMachineAbis) {
        SCOPED_TRACE(abi.name);
        const std::vector<std::string> paths = MachinePrograms(abi, "_O2");
        // Checked before the first path is used. The test stops at this point when no program was
        // built.
        ASSERT_EQ(paths.size(), 1u)
            << "no MIPS Linux compiler or qemu: the programs were not built";
        ProgramLocations program(paths[0], abi.wide);
        // The functions' entries, and lines inside their loops and between their calls.
        const std::vector<GdbStop> stops =
            GdbStops(abi, paths[0],
                     "'sum_to', 'weighted', 'chain', 'expression_program.c:21', "
                     "'expression_program.c:31', 'expression_program.c:39'");
        ASSERT_EQ(stops.size(), 6u);
        // A lower bound and not an exact count: locals whose value needs the state on entry are
        // left out, and which ones those are depends on how the compiler optimised the program.
        EXPECT_GE(CompareValues(program, stops), 8u);

        // A structure assembled from pieces of memory and of nothing: the members that gdb has
        // are the bytes of their pieces, least significant first.
        std::size_t members = 0;
        ForEachRun(
            program, stops, [](const GdbStop& stop) { return NamesOf(stop.fields); },
            [&](const GdbStop& stop, const std::string& local, ExpressionMachine& machine) {
                const std::vector<std::uint8_t>& bytes = machine.Result().bytes;
                for (const auto& [offset, size, value] : stop.fields.at(local)) {
                    // The member must lie wholly inside the assembled bytes before they are
                    // indexed. A failure leaves this local and goes on with the next.
                    ASSERT_LE(offset + size, bytes.size()) << local << " at " << offset;
                    std::uint64_t assembled = 0;
                    for (std::uint32_t i = 0; i < size; ++i)
                        assembled |= std::uint64_t{bytes[offset + i]} << (8 * i);
                    EXPECT_EQ(assembled, value) << local << " at " << offset;
                    ++members;
                }
            });
        // Without this bound the test would also pass if gdb reported no members at all and the
        // loop above never ran.
        EXPECT_GE(members, 2u);
    }
}

// The shared DWARF fixtures built for n64: freestanding programs with their own entry point,
// which qemu's user-mode emulation runs as they are. Each with its emulator and byte order,
// whether it is optimised, the places gdb stops at once each, and how many locals at least are
// compared. At -O2 sum_vla is inlined into area_d: gdb stops in the inlined code as sum_vla, at
// its start and in its innermost block (line 44), and shows the inlined function's parameter and
// locals, whose locations are those of the inlined copy over its code.
struct FixtureStops {
    const char* fixture;
    const char* qemu;
    bool big_endian;
    bool optimised;
    // Quoted places separated by commas, either function names or a source file and line. The list
    // is passed to gdb, and its length is also the number of stops expected, so each place must be
    // hit exactly once.
    const char* functions;
    std::size_t compared;
};

const FixtureStops kN64FixtureStops[] = {
    {"c_r6be_dwarf4_O0_g3", XQ_MACHINE_QEMU_N64, true, false,
     "'main', 'area_a', 'area_b', 'area_c', 'area_d', 'sum_vla'", 10},
    {"c_r6el_dwarf3_O0", XQ_MACHINE_QEMU_N64EL, false, false,
     "'main', 'area_a', 'area_b', 'area_c', 'area_d', 'sum_vla'", 10},
    {"c_r6el_dwarf5_O2_g3", XQ_MACHINE_QEMU_N64EL, false, true,
     "'main', 'area_a', 'area_b', 'area_c', 'sum_vla', 'shapes.c:44'", 10},
};

// At gdb's stops in the fixtures' functions, each parameter and local that gdb finds in memory
// lies where gdb finds it, and at -O2 each that gdb has a value of holds it.
TEST(ExpressionMachineOfPrograms, LocalsOfTheN64FixturesAgreeWithGdb) {
    std::map<std::string, std::string> programs;
    for (const dwarf_testing::DWARFFixture& fixture :
         dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST))
        programs[fixture.name] = fixture.elf;
    for (const FixtureStops& row : kN64FixtureStops) {
        SCOPED_TRACE(row.fixture);
        // The name must be present before it is looked up below with at, which would throw for a
        // fixture that was not built.
        ASSERT_EQ(programs.count(row.fixture), 1u) << "the fixture was not built";
        ASSERT_STRNE(row.qemu, "") << "no qemu for the fixture";
        ProgramLocations program(programs.at(row.fixture), true, row.big_endian);
        ASSERT_FALSE(program.debugFrame.empty());
        const std::vector<GdbStop> stops =
            dwarf_testing::GdbStops(XQ_MACHINE_GDB, row.qemu, XQ_MACHINE_GDB_SCRIPT,
                                    programs.at(row.fixture), row.functions);
        // A place that gdb never reached makes the list of stops shorter than the list of names
        // and is caught here, before fewer locals are compared.
        ASSERT_EQ(stops.size(), dwarf_testing::ListedNames(row.functions).size());
        // For an optimised fixture the two comparisons are added together, so a local that gdb has
        // both an address and a value for can count twice towards the minimum.
        const std::size_t compared =
            CompareAddresses(program, stops) + (row.optimised ? CompareValues(program, stops) : 0);
        EXPECT_GE(compared, row.compared);
    }
}

} // namespace
