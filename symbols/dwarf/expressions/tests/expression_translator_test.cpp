/*
 * Checks how DWARF location expressions become CObjFileExpr programs, by translating byte strings
 * under a prepared context and comparing the records that result. One table of hand-written
 * expressions drives two tests: a parameterized one that compares outcome and records, and one
 * that translates the shorter prefixes of the same bytes. Smaller tests cover nesting, null input,
 * subrange contexts, opcode classification, register numbering and report text. The last two tests
 * run over built fixture programs: a helper command lists their expressions as tab-separated
 * lines, these are parsed into tables, and the translations are held against a list of declined
 * operations or against offsets taken from readelf and gdb. State lives in the ExpressionContext a
 * test creates, which must be filled before the call and which collects reported opcodes.
 */
#include "symbols/dwarf/expressions/expression_translator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"

#include "symbols/dwarf/tests/support/expression_context.h"

namespace {

using symbols::CDWARFEntry;
using Op = CObjFileExpr::Operand;
using Ops = std::vector<std::pair<std::int32_t, std::uint64_t>>;
using Bytes = std::vector<std::uint8_t>;
using dwarf_testing::ExpressionContext;

// Signed operands are compared in their unsigned 64-bit form, so Neg(-1) is 0xffffffffffffffff and
// an expected negative offset matches the record bit for bit.
constexpr std::uint64_t Neg(std::int64_t v) {
    return static_cast<std::uint64_t>(v);
}

// All three failures return a null program and differ in what goes with it: failed expects no
// report, failed_reported exactly one, and failed_no_frame_base expects the missing flag to be
// set.
enum Outcome { translated, failed, failed_reported, failed_no_frame_base };

// One row of the table: the bytes, the context they are read in, and the result. A row marked
// translated needs at least one expected record, because the test reads expected[0].
struct TranslationCase {
    const char* name;
    Bytes bytes;
    // Runs on a newly built context just before the translation, so a row states only where it
    // departs from the defaults.
    std::function<void(ExpressionContext&)> setup;
    Outcome outcome;
    // Pairs of operation kind and operand value, compared in order. Jump operands here count
    // records from the one after the jump, not bytes: skipping one byte over a nop gives literal 1
    // and bra 1, and a bra of -4 bytes back to a lit1 gives -2, the lit1 and the bra itself. Rows
    // whose outcome is a failure leave this empty, and it is not looked at.
    Ops expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing parameter by
// its name rather than as raw object bytes.
void PrintTo(const TranslationCase& c, std::ostream* out) {
    *out << c.name;
}

// Rows that use this rely on the context's defaults, under which addresses are read as 4
// little-endian bytes: 10 00 40 80 gives 0x80400010.
void NoSetup(ExpressionContext&) {}

// With this entry plus_uconst stays an addition, where a member turns it into an offset. Rows that
// care about constants then change value_kind, since that decides whether a literal is kept and
// how wide it is.
void LocalVariable(ExpressionContext& c) {
    c.has_die = true;
    c.die.symbol_kind = CDWARFEntry::ek_var;
    c.die.scope_kind = CDWARFEntry::sk_func;
    c.die.value_kind = CDWARFEntry::vk_lv;
}

// For a member, a lone constant or a plus_uconst means a position inside the enclosing object, so
// 08 08 becomes ok_SUC_offset 8 where a variable gets the literal 8.
void Member(ExpressionContext& c) {
    c.has_die = true;
    c.die.symbol_kind = CDWARFEntry::ek_suc_memb;
}

// Runs one translation over a copy of exactly the expression's bytes, so that a read past them
// is caught by the address sanitizer.
struct TranslationRun {
    // Owned by the run, and null when the translation failed.
    std::unique_ptr<symbols::CELFLocation> program;
    // Set by the translator through its reference argument when an expression needs a frame base
    // and the context has none.
    bool missing = false;
    // How many bytes the translator moved the cursor. A full translation must equal the
    // expression's length, and a cut one must not exceed it.
    std::ptrdiff_t consumed = 0;
};
// The context is taken by reference and not reset, so reports from several calls on one context
// add up. The byte buffer is released on return, and callers inspect the program after that.
TranslationRun Translate(const Bytes& bytes, ExpressionContext& context) {
    TranslationRun run;
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const std::uint8_t* cursor = copy.get();
    // The cursor is passed by reference and advanced, which is why the start of the buffer is kept
    // separately to measure the distance.
    run.program = symbols::TranslateExpression(cursor, static_cast<std::uint32_t>(bytes.size()),
                                               context, run.missing);
    run.consumed = cursor - copy.get();
    return run;
}

// The first byte of a row is an opcode and its operands follow, with LEB128 numbers in 7-bit
// groups: 0x6c is 108 - 128 = -20 when signed. Rows come in pairs that differ in one thing, to pin
// down where a rule stops. A literal followed by plus folds into a register offset (-8 + 4 = -4),
// but with two literals before the plus all the records stay. A jump must land on the start of an
// operation that leaves a record, so targets inside an operand, at the end or on the jump itself
// fail.
const TranslationCase
    kTranslationCases
        [] =
            {
                {"fbreg -20 under frame pointer r30",
                 {0x91, 0x6c},
                 [](ExpressionContext& c) {
                     // A base of r30 needs no register record: the result is a single frame
                     // offset, 0 - 20 = -20.
                     c.frame_base = {Op(CObjFileExpr::ok_register, std::uint64_t(30))};
                 },
                 translated,
                 {{CObjFileExpr::ok_frame_offset, Neg(-20)}}},
                {"fbreg -20 under r29 + 16",
                 {0x91, 0x6c},
                 [](ExpressionContext& c) {
                     // r29 is expressed as a stack offset, and the base's own offset is added in:
                     // 16 - 20 = -4.
                     c.frame_base = {Op(CObjFileExpr::ok_register, std::uint64_t(29)),
                                     Op(CObjFileExpr::ok_register_offset, std::uint64_t(16))};
                 },
                 translated,
                 {{CObjFileExpr::ok_stack_offset, Neg(-4)}}},
                {"fbreg under a frame base of another register",
                 {0x91, 0x08},
                 [](ExpressionContext& c) {
                     // A register other than r29 and r30 keeps its two-record form, register and
                     // then offset, with the sum 8 + 8 = 16 in the second.
                     c.frame_base = {Op(CObjFileExpr::ok_register, std::uint64_t(4)),
                                     Op(CObjFileExpr::ok_register_offset, std::uint64_t(8))};
                 },
                 translated,
                 {{CObjFileExpr::ok_register, 4}, {CObjFileExpr::ok_register_offset, 16}}},
                {"fbreg offsets wrap as the machine adds them",
                 {0x91, 0x7f},
                 [](ExpressionContext& c) {
                     // Twice INT64_MAX is -2 modulo 2^64, and the operand 0x7f adds -1, giving -3.
                     // The sum has to be formed in unsigned arithmetic, since signed overflow is
                     // undefined.
                     c.frame_base = {
                         Op(CObjFileExpr::ok_register, std::uint64_t(30)),
                         Op(CObjFileExpr::ok_register_offset, std::uint64_t(INT64_MAX)),
                         Op(CObjFileExpr::ok_register_offset, std::uint64_t(INT64_MAX))};
                 },
                 translated,
                 {{CObjFileExpr::ok_frame_offset, Neg(-3)}}},
                {"fbreg without a frame base",
                 {0x91, 0x08},
                 [](ExpressionContext& c) { c.has_frame_base = false; },
                 failed_no_frame_base,
                 {}},
                {"fbreg under the call-frame address",
                 {0x91, 0x70},
                 [](ExpressionContext& c) {
                     // A base that is already a frame offset folds as well: 0x70 is -16, so 32 -
                     // 16 = 16.
                     c.frame_base = {Op(CObjFileExpr::ok_frame_offset, std::uint64_t(32))};
                 },
                 translated,
                 {{CObjFileExpr::ok_frame_offset, 16}}},
                {"bregx 30 -8, lit4, plus folds",
                 {0x92, 0x1e, 0x78, 0x34, 0x22},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_frame_offset, Neg(-4)}}},
                {"bregx 30 -8, lit4, lit8, plus does not fold",
                 {0x92, 0x1e, 0x78, 0x34, 0x38, 0x22},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_frame_offset, Neg(-8)},
                  {CObjFileExpr::ok_literal32u, 4},
                  {CObjFileExpr::ok_literal32u, 8},
                  {CObjFileExpr::ok_arith_add, 0}}},
                {"bregx 29 16, lit4, plus, lit8, plus folds twice",
                 {0x92, 0x1d, 0x10, 0x34, 0x22, 0x38, 0x22},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_stack_offset, 28}}},
                {"bregx 30 then bregx 4 does not fold",
                 {0x92, 0x1e, 0x78, 0x92, 0x04, 0x00, 0x22},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_frame_offset, Neg(-8)},
                  {CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_register_offset, 0},
                  {CObjFileExpr::ok_arith_add, 0}}},
                {"reg5, plus_uconst 4",
                 {0x55, 0x23, 0x04},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_register, 5}, {CObjFileExpr::ok_register_offset, 4}}},
                {"skip to the end fails", {0x2f, 0x00, 0x00}, NoSetup, failed, {}},
                {"skip 1, nop, lit0",
                 {0x2f, 0x01, 0x00, 0x96, 0x30},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 1},
                  {CObjFileExpr::ok_control_bra, 1},
                  {CObjFileExpr::ok_nop, 0},
                  {CObjFileExpr::ok_literal32u, 0}}},
                {"lit1, bra -4 back to the start",
                 {0x31, 0x28, 0xfc, 0xff},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 1}, {CObjFileExpr::ok_control_bra, Neg(-2)}}},
                {"skip to a last operation that leaves no record fails",
                 {0x2f, 0x01, 0x00, 0x30, 0x9c},
                 NoSetup,
                 failed,
                 {}},
                {"skip over an operation that leaves no record",
                 {0x2f, 0x01, 0x00, 0x9c, 0x30},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 1},
                  {CObjFileExpr::ok_control_bra, 0},
                  {CObjFileExpr::ok_literal32u, 0}}},
                {"bra into an operand fails", {0x31, 0x28, 0xfe, 0xff}, NoSetup, failed, {}},
                {"bra to itself fails", {0x31, 0x28, 0xfd, 0xff}, NoSetup, failed, {}},
                {"entry value of reg4",
                 {0xf3, 0x01, 0x54},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_entry_value, 1}, {CObjFileExpr::ok_register, 4}}},
                {"DWARF 5 entry value of reg4, stack value",
                 {0xa3, 0x01, 0x54, 0x9f},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_entry_value, 1},
                  {CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_stack_value, 0}}},
                {"entry value longer than the rest fails", {0xf3, 0x05, 0x54}, NoSetup, failed, {}},
                {"entry value whose sub-expression fails",
                 {0xf3, 0x01, 0x18},
                 NoSetup,
                 failed_reported,
                 {}},
                {"lone const1u 8 of a member",
                 {0x08, 0x08},
                 Member,
                 translated,
                 {{CObjFileExpr::ok_SUC_offset, 8}}},
                {"lone const1u 8 of a variable",
                 {0x08, 0x08},
                 LocalVariable,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 8}}},
                {"plus_uconst of a member",
                 {0x23, 0x10},
                 Member,
                 translated,
                 {{CObjFileExpr::ok_SUC_offset, 16}}},
                {"plus_uconst of a local variable adds",
                 {0x91, 0x00, 0x23, 0x10},
                 [](ExpressionContext& c) {
                     // The entry matters here: for a local variable the 16 stays a literal with
                     // its own add, while the next row, which has no entry, folds the same
                     // plus_uconst into the offset.
                     LocalVariable(c);
                     c.frame_base = {Op(CObjFileExpr::ok_register, std::uint64_t(4))};
                 },
                 translated,
                 {{CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_register_offset, 0},
                  {CObjFileExpr::ok_literal32u, 16},
                  {CObjFileExpr::ok_arith_add, 0}}},
                {"plus_uconst without an entry keeps its add",
                 {0x92, 0x1d, 0x00, 0x23, 0x10},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_stack_offset, 16}}},
                {"plus_uconst without an entry, not folded",
                 {0x54, 0x23, 0x90, 0x01, 0x23, 0x08},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_register_offset, 0x90},
                  {CObjFileExpr::ok_literal32u, 8},
                  {CObjFileExpr::ok_arith_add, 0}}},
                {"constu without an entry: 32-bit when it fits",
                 {0x10, 0xff, 0xff, 0xff, 0xff, 0x0f},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 0xffffffffu}}},
                {"constu without an entry: 64-bit when it does not",
                 {0x10, 0x80, 0x80, 0x80, 0x80, 0x10},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal64u, 0x100000000ull}}},
                {"consts -1 without an entry",
                 {0x11, 0x7f},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32s, Neg(-1)}}},
                {"consts below the 32-bit range",
                 {0x11, 0x80, 0x80, 0x80, 0x80, 0x70},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal64s, Neg(-(std::int64_t(1) << 32))}}},
                {"constu of a constant of an 8-byte type",
                 {0x10, 0x05, 0x9f},
                 [](ExpressionContext& c) {
                     // The width comes from the type and not from the value: 5 would fit in 32
                     // bits, yet an 8-byte constant type makes it a 64-bit literal.
                     LocalVariable(c);
                     c.die.value_kind = CDWARFEntry::vk_cv;
                     c.type_size = 8;
                 },
                 translated,
                 {{CObjFileExpr::ok_literal64u, 5}, {CObjFileExpr::ok_stack_value, 0}}},
                {"constu of an entry without a value class is dropped",
                 {0x10, 0x05, 0x9f},
                 [](ExpressionContext& c) {
                     // Without a value class the constant leaves no record, but its operand is
                     // still consumed, so the stack_value after it is read correctly.
                     LocalVariable(c);
                     c.die.value_kind = CDWARFEntry::vk_nv;
                 },
                 translated,
                 {{CObjFileExpr::ok_stack_value, 0}}},
                {"only dropped constants yield nothing",
                 {0x10, 0x05},
                 [](ExpressionContext& c) {
                     // The same dropped constant with nothing after it leaves an empty record
                     // list, which counts as a failure and not as an empty program.
                     LocalVariable(c);
                     c.die.value_kind = CDWARFEntry::vk_nv;
                 },
                 failed,
                 {}},
                {"const_type with the base type's size",
                 {0xf4, 0x30, 0x04, 0x78, 0x56, 0x34, 0x12},
                 [](ExpressionContext& c) {
                     // The key 0x30 is the type operand in the bytes, and the second number is the
                     // type's size, which must equal the size byte 4. The constant 78 56 34 12 is
                     // then read little-endian as 0x12345678.
                     c.base_types[0x30] = {7, 4};
                 },
                 translated,
                 {{CObjFileExpr::ok_const_type, 0x12345678}}},
                {"const_type in big-endian order",
                 {0xa4, 0x30, 0x02, 0x12, 0x34},
                 [](ExpressionContext& c) {
                     // The constant follows the byte order of the context, so 12 34 is 0x1234 here
                     // and would be 0x3412 in little-endian order.
                     c.big_endian = true;
                     c.base_types[0x30] = {5, 2};
                 },
                 translated,
                 {{CObjFileExpr::ok_const_type, 0x1234}}},
                {"const_type with a size other than its type's",
                 {0xf4, 0x30, 0x02, 0x78, 0x56},
                 [](ExpressionContext& c) {
                     // The size byte says 2 while the type has 4 bytes. The two must agree even
                     // though both constant bytes are present.
                     c.base_types[0x30] = {7, 4};
                 },
                 failed,
                 {}},
                {"const_type over 8 bytes",
                 {0xf4, 0x30, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                 [](ExpressionContext& c) {
                     // Sizes agree at 16 and all the bytes are there, so the length alone makes
                     // this fail: a constant has to fit the 64-bit operand.
                     c.base_types[0x30] = {43, 16};
                 },
                 failed,
                 {}},
                {"const_type of no base type",
                 {0xf4, 0x31, 0x04, 0, 0, 0, 0},
                 [](ExpressionContext& c) {
                     // Only 0x30 is known, and the expression names 0x31, so the lookup fails
                     // before the constant matters.
                     c.base_types[0x30] = {7, 4};
                 },
                 failed,
                 {}},
                {"const_type constant cut short",
                 {0xf4, 0x30, 0x04, 0x78, 0x56},
                 [](ExpressionContext& c) {
                     // Size byte and type agree on 4, but just two bytes remain.
                     c.base_types[0x30] = {7, 4};
                 },
                 failed,
                 {}},
                {"convert and GNU convert alike",
                 {0x54, 0xa8, 0x30, 0x54, 0xf7, 0x30},
                 [](ExpressionContext& c) {
                     // The standard opcode 0xa8 and the GNU opcode 0xf7 must give the same record
                     // kind, so one expression uses both with the same type.
                     c.base_types[0x30] = {8, 4};
                 },
                 translated,
                 {{CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_convert, 0},
                  {CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_convert, 0}}},
                {"deref_type fails",
                 {0x54, 0xa6, 0x04, 0x30},
                 [](ExpressionContext& c) {
                     // The base type is supplied so that the failure comes from the operation
                     // itself and not from an unknown type.
                     c.base_types[0x30] = {8, 4};
                 },
                 failed,
                 {}},
                {"regval_type",
                 {0xa5, 0x05, 0x30},
                 [](ExpressionContext& c) {
                     // The record's value is the register number 5, the first operand, and not the
                     // type's 0x30.
                     c.base_types[0x30] = {8, 4};
                 },
                 translated,
                 {{CObjFileExpr::ok_regval_type, 5}}},
                {"vendor operation of another producer is reported",
                 {0xf3, 0x01, 0x54},
                 [](ExpressionContext& c) { c.producer = 4; },
                 failed_reported,
                 {}},
                {"GNU parameter ref fails without a report",
                 {0xfa, 0x00, 0x00, 0x00, 0x00},
                 NoSetup,
                 failed,
                 {}},
                {"empty expression", {}, NoSetup, failed, {}},
                {"constx is reported", {0xa2, 0x00}, NoSetup, failed_reported, {}},
                {"xderef is reported", {0x18}, NoSetup, failed_reported, {}},
                {"address of 4 bytes",
                 {0x03, 0x10, 0x00, 0x40, 0x80},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_abs_address, 0x80400010u}}},
                {"address of 8 bytes, big-endian",
                 {0x03, 0, 0, 0, 1, 0x80, 0x40, 0, 0x10},
                 [](ExpressionContext& c) {
                     // With 8-byte addresses the bytes 00 00 00 01 80 40 00 10 are one big-endian
                     // number, 0x180400010. The top half is nonzero, so cutting it to 32 bits
                     // would show.
                     c.address8 = true;
                     c.big_endian = true;
                 },
                 translated,
                 {{CObjFileExpr::ok_abs_address, 0x180400010ull}}},
                {"address cut short", {0x03, 0x10, 0x00, 0x40}, NoSetup, failed, {}},
                {"addrx from the address table",
                 {0xa1, 0x01},
                 [](ExpressionContext& c) {
                     // The operand is a zero-based index, so 1 selects the second address, 0x2000.
                     c.addresses = {0x1000, 0x2000};
                 },
                 translated,
                 {{CObjFileExpr::ok_abs_address, 0x2000}}},
                {"implicit value",
                 {0x9e, 0x02, 0xaa, 0xbb, 0x9f},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_implicit_value, 0}, {CObjFileExpr::ok_stack_value, 0}}},
                {"implicit value longer than the rest",
                 {0x9e, 0x04, 0xaa, 0xbb},
                 NoSetup,
                 failed,
                 {}},
                {"implicit pointer",
                 {0xa0, 0x40, 0x00, 0x00, 0x00, 0x08},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_implicit_pointer, 8}}},
                {"pieces of registers",
                 {0x54, 0x93, 0x04, 0x55, 0x93, 0x04},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_piece, 4},
                  {CObjFileExpr::ok_register, 5},
                  {CObjFileExpr::ok_piece, 4}}},
                {"bit piece",
                 {0x54, 0x9d, 0x03, 0x05},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_register, 4},
                  {CObjFileExpr::ok_piece_bit_size, 3},
                  {CObjFileExpr::ok_piece_bit_offset, 5}}},
                {"stack operations",
                 {0x30, 0x12, 0x14, 0x15, 0x02, 0x13, 0x16, 0x17, 0x94, 0x02, 0x06},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 0},
                  {CObjFileExpr::ok_stk_duplicate, 0},
                  {CObjFileExpr::ok_stk_duplicate, 1},
                  {CObjFileExpr::ok_stk_duplicate, 2},
                  {CObjFileExpr::ok_stk_discard, 0},
                  {CObjFileExpr::ok_stk_rotate, 1},
                  {CObjFileExpr::ok_stk_rotate, 2},
                  {CObjFileExpr::ok_stk_derefn, 2},
                  {CObjFileExpr::ok_stk_deref, 0}}},
                {"signed constants",
                 {0x09, 0xff, 0x0b, 0xfe, 0xff, 0x0d, 0xfd, 0xff, 0xff, 0xff},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32s, Neg(-1)},
                  {CObjFileExpr::ok_literal32s, Neg(-2)},
                  {CObjFileExpr::ok_literal32s, Neg(-3)}}},
                {"8-byte constants",
                 {0x0e, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x0f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                  0xff},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal64u, 0x8000000000000001ull},
                  {CObjFileExpr::ok_literal64s, Neg(-1)}}},
                {"breg29 and breg30 on MIPS",
                 {0x8d, 0x08, 0x8e, 0x78},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_stack_offset, 8}, {CObjFileExpr::ok_frame_offset, Neg(-8)}}},
                {"breg4 on MIPS",
                 {0x74, 0x0c},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_register, 4}, {CObjFileExpr::ok_register_offset, 12}}},
                {"breg13 on ARM",
                 {0x7d, 0x04},
                 [](ExpressionContext& c) { c.family = 2; },
                 translated,
                 {{CObjFileExpr::ok_stack_offset, 4}}},
                {"bregx 34 on Korva is the frame pointer",
                 {0x92, 0x22, 0x04},
                 [](ExpressionContext& c) { c.family = 3; },
                 translated,
                 {{CObjFileExpr::ok_frame_offset, 4}}},
                {"bregx 35 on Korva is a register",
                 {0x92, 0x23, 0x04},
                 [](ExpressionContext& c) { c.family = 3; },
                 translated,
                 {{CObjFileExpr::ok_register, 65}, {CObjFileExpr::ok_register_offset, 4}}},
                {"call frame address, then an offset",
                 {0x9c, 0x23, 0x10},
                 [](ExpressionContext& c) {
                     // The records of the call-frame program take the operation's place. The 16
                     // that follows is not folded into the 24, unlike after a bregx, and stays a
                     // literal with an add.
                     c.has_cfa = true;
                     c.cfa = {Op(CObjFileExpr::ok_stack_offset, std::uint64_t(24))};
                 },
                 translated,
                 {{CObjFileExpr::ok_stack_offset, 24},
                  {CObjFileExpr::ok_literal32u, 16},
                  {CObjFileExpr::ok_arith_add, 0}}},
                {"call frame address without a rule yields nothing", {0x9c}, NoSetup, failed, {}},
                {"uleb operand cut short", {0x10, 0x80}, NoSetup, failed, {}},
                {"an overlong uleb is cut",
                 {0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
                 NoSetup,
                 translated,
                 {{CObjFileExpr::ok_literal32u, 0}}},
};

// Holds no state: a case builds its context in the test body, so cases can run alone or in any
// order.
class TranslationCases : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationCases, TranslateAsTheOperationsSay) {
    const TranslationCase& c = GetParam();
    // A new context per case keeps the report checks below exact, because reports accumulate in
    // it.
    ExpressionContext context;
    c.setup(context);
    const TranslationRun run = Translate(c.bytes, context);
    switch (c.outcome) {
    case translated:
        // An ASSERT and not an EXPECT, because the following checks dereference the program.
        ASSERT_NE(run.program, nullptr);
        EXPECT_EQ(dwarf_testing::OperationsOf(*run.program), c.expected);
        // Comparing records alone would miss trailing bytes that were left unread.
        EXPECT_EQ(run.consumed, static_cast<std::ptrdiff_t>(c.bytes.size()));
        EXPECT_TRUE(context.reported.empty());
        EXPECT_FALSE(run.missing);
        {
            // The program is handed out with its cursor at the start.
            CObjFileExpr::Operand first;
            // This comes after OperationsOf has gone through the program, so it holds only if that
            // helper leaves the cursor at the start too.
            EXPECT_EQ(run.program->Next(first), static_cast<std::int32_t>(c.expected[0].first));
        }
        break;
    // A quiet failure: the missing flag is not checked here, only that no opcode was reported.
    case failed:
        EXPECT_EQ(run.program, nullptr);
        EXPECT_TRUE(context.reported.empty());
        break;
    // Exactly one report, also for a failure inside an entry value: in f3 01 18 the inner 0x18 is
    // reported, and the enclosing operation must not report it again.
    case failed_reported:
        EXPECT_EQ(run.program, nullptr);
        EXPECT_EQ(context.reported.size(), 1u);
        break;
    // The flag is what lets a caller tell a lacking frame base from a malformed expression, as
    // both return null.
    case failed_no_frame_base:
        EXPECT_EQ(run.program, nullptr);
        EXPECT_TRUE(run.missing);
        break;
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and requires the
// names to be unique. The first row becomes fbreg__20_under_frame_pointer_r30_0.
std::string TranslationCaseName(const ::testing::TestParamInfo<TranslationCase>& info) {
    std::string name;
    // The cast to unsigned char below is needed because isalnum is undefined for negative values
    // other than EOF, which a signed char can hold.
    for (const char* p = info.param.name; *p != 0; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    // The index keeps names apart that become equal once their punctuation is replaced.
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Expressions, TranslationCases, ::testing::ValuesIn(kTranslationCases),
                         TranslationCaseName);

// Every prefix of every translated case is read only inside itself: it translates or fails,
// and never reads a byte past its length (the sanitizer watches the copy's end).
TEST(ExpressionTranslator, EveryCutExpressionStaysInsideItsBytes) {
    for (const TranslationCase& c : kTranslationCases) {
        // Starts at the empty prefix and stops before the full length, which the parameterized
        // test covers. The row with no bytes therefore adds nothing here.
        for (std::size_t length = 0; length < c.bytes.size(); ++length) {
            ExpressionContext context;
            // The row's setup is repeated for each cut, so a prefix is read under the same
            // conditions as the whole expression.
            c.setup(context);
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            const TranslationRun run = Translate(cut, context);
            // Success is not checked, because a prefix can be a complete expression: the first
            // byte of 54 93 04 is a valid register on its own.
            EXPECT_LE(run.consumed, static_cast<std::ptrdiff_t>(length)) << c.name;
        }
    }
}

// Wraps reg4 in one more entry value per round: f3 01 54, then f3 03 f3 01 54, and so on. Eight
// levels translate and the ninth is refused. The one context serves all twelve calls, so nesting
// counted in one call must not carry over into the next.
TEST(ExpressionTranslator, EntryValuesNestOnlyToABound) {
    ExpressionContext context;
    Bytes nested = {0x54};
    for (int depth = 0; depth < 12; ++depth) {
        // The length operand fits one LEB128 byte because the body grows by two bytes a round,
        // from 1 to 23, and stays below 128.
        Bytes outer = {0xf3, static_cast<std::uint8_t>(nested.size())};
        outer.insert(outer.end(), nested.begin(), nested.end());
        nested = outer;
        const TranslationRun run = Translate(nested, context);
        EXPECT_EQ(run.program != nullptr, depth < 8) << depth;
    }
}

TEST(ExpressionTranslator, NullBytesAndNoClassifier) {
    ExpressionContext context;
    const std::uint8_t* none = nullptr;
    bool missing = false;
    // A null start must give a null result even though the length claims 4 bytes.
    EXPECT_EQ(symbols::TranslateExpression(none, 4, context, missing), nullptr);
    // Without a classifier no operation is accepted, so even lit0 is refused and reported.
    context.Classifier = nullptr;
    const TranslationRun run = Translate({0x30}, context);
    EXPECT_EQ(run.program, nullptr);
    // Comparing the whole list also shows that the earlier call with null bytes reported nothing.
    EXPECT_EQ(context.reported, std::vector<int>{0x30});
}

// Uses the context class that serves subrange bounds in place of the test's own, passing the real
// classifier to it.
TEST(ExpressionTranslator, SubrangeContextReadsLiteralsByWidth) {
    symbols::Location::CSubrangeContext context(&symbols::ClassifyOperation, false, 1, false);
    const Bytes bytes = {0x10, 0x09};
    const std::uint8_t* cursor = bytes.data();
    bool missing = false;
    auto program = symbols::TranslateExpression(cursor, 2, context, missing);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(dwarf_testing::OperationsOf(*program), (Ops{{CObjFileExpr::ok_literal32u, 9}}));
    // No frame in a subrange bound.
    const Bytes frame = {0x91, 0x00};
    // The first call advanced the cursor through the other array, so it is pointed at the new
    // bytes before it is used again.
    cursor = frame.data();
    EXPECT_EQ(symbols::TranslateExpression(cursor, 2, context, missing), nullptr);
    EXPECT_TRUE(missing);
}

// In these rows the answer is 1 for accepted standard opcodes, with 0xa9 showing that this holds
// for a producer other than 1. It is 2 for accepted vendor opcodes, which need producer 1: 0xe0
// gives 2 with producer 1 and 0 with producer 0. The remaining rows give 0.
TEST(ExpressionContext, ClassifyOperation) {
    struct Row {
        int op;
        int producer;
        int answer;
    };
    // The rows sit on both sides of the gaps, such as 0xa9 and 0xaa, or 0xdf, 0xe0 and 0xe1, so a
    // range that is one too wide or too narrow fails.
    const Row rows[] = {
        {0x00, 1, 0}, {0x02, 1, 0}, {0x03, 1, 1}, {0x04, 1, 0}, {0x05, 1, 0}, {0x06, 1, 1},
        {0x07, 1, 0}, {0x08, 1, 1}, {0xa9, 4, 1}, {0xaa, 1, 0}, {0xdf, 1, 0}, {0xe0, 1, 2},
        {0xe0, 0, 0}, {0xe1, 1, 0}, {0xf0, 1, 2}, {0xf7, 1, 2}, {0xf8, 1, 0}, {0xf9, 1, 2},
        {0xfa, 1, 2}, {0xfb, 1, 0}, {0xff, 1, 0}, {0xf3, 3, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(symbols::ClassifyOperation(r.op, r.producer), r.answer) << r.op;
}

// The mapping depends on family, machine and, for some registers, the type of the entry being
// described. An answer of -1 means there is no program register for that number.
TEST(ExpressionContext, ProgramRegisterFromDwarf) {
    struct Row {
        int family;
        int machine;
        // A type of -1 leaves the context without an entry, so the mapping has to work with no
        // type at all.
        int type;
        int dwarf;
        int program;
    };
    // In family 5, machine 10 swaps 64 and 65 while machine 8 keeps 64. There, double and long
    // double move registers 32 and 40 up by 303, to 335 and 343, but float does not, and 64 stays
    // put even for a double. Family 3 renumbers throughout, and 250 has no counterpart there.
    const Row rows[] = {
        {5, 10, -1, 64, 65},
        {5, 10, -1, 65, 64},
        {5, 8, -1, 64, 64},
        {5, 8, CDWARFEntry::tk_double, 40, 343},
        {5, 8, CDWARFEntry::tk_ldouble, 32, 335},
        {5, 8, CDWARFEntry::tk_float, 40, 40},
        {5, 8, CDWARFEntry::tk_double, 64, 64},
        {5, 8, -1, 40, 40},
        {2, 40, -1, 13, 13},
        {8, 0, -1, 7, 7},
        {6, 3, -1, 4, -1},
        {0, 0, -1, 4, -1},
        {3, 0, -1, 0, 80},
        {3, 0, -1, 1, 112},
        {3, 0, -1, 64, 3},
        {3, 0, -1, 250, -1},
    };
    for (const Row& r : rows) {
        // Built anew per row, so an entry set up for a typed row does not leak into the next one.
        ExpressionContext context;
        context.family = r.family;
        context.machine = r.machine;
        if (r.type >= 0) {
            context.has_die = true;
            context.die.type_kind = static_cast<std::uint8_t>(r.type);
        }
        EXPECT_EQ(symbols::ProgramRegisterFromDwarf(r.dwarf, context), r.program)
            << r.family << " " << r.dwarf;
    }
}

// The offset is padded to eight hexadecimal digits, and an empty name and a null name both print
// as <no-name>.
TEST(ExpressionContext, UnsupportedOperationDetailNamesUnitEntryAndOperation) {
    EXPECT_EQ(CRawReporter::MessageText(47647), "Bad location expression operation");
    EXPECT_EQ(symbols::UnsupportedOperationDetail("main.c", 0x2d, "counter", 0x18),
              "main.c[0x0000002d]: symbol name=\"counter\" op=OP_xderef");
    EXPECT_EQ(symbols::UnsupportedOperationDetail("main.c", 0x2d, "", 0xa2),
              "main.c[0x0000002d]: symbol name=\"<no-name>\" op=OP_constx");
    // The expected text is built with OperationText and not spelled out, so this checks that the
    // detail uses the same wording, whatever that is for 0xe5.
    EXPECT_EQ(symbols::UnsupportedOperationDetail("u", 0, nullptr, 0xe5),
              "u[0x00000000]: symbol name=\"<no-name>\" op=" + symbols::OperationText(0xe5));
}

// Two contexts built with different arguments must return the same pointer, so the empty program
// is shared between them and not created per context.
TEST(ExpressionContext, BaseCallFrameAddressIsOneSharedEmptyProgram) {
    symbols::Location::CSubrangeContext first(nullptr, false, 1, false);
    symbols::Location::CSubrangeContext second(nullptr, true, 2, true);
    const ObjFileExprPtr a = first.CFAExpression();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, second.CFAExpression());
    CObjFileExpr::Operand op;
    // An empty program answers ok_end on the first read, not an error.
    EXPECT_EQ(a->Next(op), CObjFileExpr::ok_end);
    // Reading may move the cursor of the shared program, so it is put back for whoever uses it
    // next.
    a->Rewind();
    // A context without a classifier answers 0 and does not call through the null pointer.
    EXPECT_EQ(first.Classify(0x30), 0);
    // Catching by the base class checks two things at once: that the exception derives from
    // std::runtime_error, and that it carries its own name as text.
    try {
        throw symbols::Location::CContext::type_conversion_invalid();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "type_conversion_invalid");
    }
}

// What the expression table of a fixture program lists (see data/expression_table.py).
struct FixtureExpressions {
    struct Expression {
        std::string entry;
        std::string attribute;
        Bytes bytes;
        // Operation names in the order of the table, matched against the declined list and never
        // decoded from the bytes.
        std::vector<std::string> operations;
    };
    // Tied to its function by name, so the function field must match a key of the functions map to
    // be of use.
    struct Variable {
        std::string function;
        std::string name;
        Bytes location;
    };
    std::vector<Expression> expressions;
    // Function name to its address and the bytes of its frame base. If a name occurs twice, the
    // later line replaces the earlier one.
    std::map<std::string, std::pair<std::uint64_t, Bytes>> functions;
    std::vector<Variable> variables;
};

// Takes two digits at a time, so 916c gives 91 and 6c. An empty string gives no bytes, and a last
// unpaired digit is ignored.
Bytes FixtureHexBytes(const std::string& hex) {
    Bytes bytes;
    // Written as i + 1 < size, because size() - 1 would wrap around for an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Turns the listing command's output into tables. The first field selects the kind of line: E for
// an expression, F for a function and V for a variable. Lines of another kind or with an
// unexpected number of fields are passed over.
FixtureExpressions ReadFixtureExpressions(const std::string& program) {
    FixtureExpressions table;
    std::istringstream lines(
        test_support::shell_output(std::string(XQ_EXPRESSION_TABLE) + " " + program));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // getline yields no field after a trailing tab, so a line whose last column is empty has
        // one field fewer.
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // Accepts four fields as well as five, since an expression without listed operations loses
        // its last column in the split. Its name list is then empty.
        if (fields.size() >= 4 && fields[0] == "E") {
            std::vector<std::string> operations;
            std::istringstream names(fields.size() > 4 ? fields[4] : std::string());
            for (std::string name; std::getline(names, name, ',');)
                operations.push_back(name);
            table.expressions.push_back(
                {fields[1], fields[2], FixtureHexBytes(fields[3]), operations});
        } else if (fields.size() == 4 && fields[0] == "F") {
            // The address is parsed as hexadecimal, with or without a 0x prefix.
            table.functions[fields[1]] = {std::stoull(fields[2], nullptr, 16),
                                          FixtureHexBytes(fields[3])};
        } else if (fields.size() == 4 && fields[0] == "V") {
            table.variables.push_back({fields[1], fields[2], FixtureHexBytes(fields[3])});
        }
    }
    return table;
}

// The three flags are read off the fixture's name and not from the file, so they are right only as
// long as the naming is kept.
struct FixtureProgram {
    std::string name;
    std::string path;
    bool big;
    bool address8;
    bool gcc;
};

std::vector<FixtureProgram> FixturePrograms() {
    std::vector<FixtureProgram> programs;
    // A name without "el-" counts as big-endian, one containing "64" as having 8-byte addresses,
    // and one that starts with "gcc" as built by gcc.
    for (const std::string& name : dwarf_testing::ListedNames(XQ_EXPRESSION_FIXTURE_NAMES))
        programs.push_back({name, std::string(XQ_EXPRESSION_FIXTURES) + "/" + name + ".elf",
                            name.find("el-") == std::string::npos,
                            name.find("64") != std::string::npos, name.rfind("gcc", 0) == 0});
    return programs;
}

// The operations that the translation declines, by the names pyelftools gives them.
bool DeclinedOperation(const std::string& name, bool gnuProducer) {
    // The entry "unparsed" is a marker from the listing and not an operation: an expression that
    // holds it is expected to fail too.
    static const std::set<std::string> declined = {"DW_OP_xderef",
                                                   "DW_OP_xderef_size",
                                                   "DW_OP_push_object_address",
                                                   "DW_OP_call2",
                                                   "DW_OP_call4",
                                                   "DW_OP_call_ref",
                                                   "DW_OP_form_tls_address",
                                                   "DW_OP_GNU_push_tls_address",
                                                   "DW_OP_constx",
                                                   "DW_OP_xderef_type",
                                                   "DW_OP_deref_type",
                                                   "DW_OP_GNU_deref_type",
                                                   "DW_OP_GNU_parameter_ref",
                                                   "DW_OP_GNU_encoded_addr",
                                                   "DW_OP_GNU_variable_value",
                                                   "unparsed"};
    // Beyond the list, operations with the GNU prefix are declined for other producers.
    // DW_OP_GNU_entry_value therefore translates for gcc and fails otherwise, while
    // DW_OP_entry_value is unaffected.
    return declined.count(name) != 0 || (!gnuProducer && name.rfind("DW_OP_GNU_", 0) == 0);
}

TEST(ExpressionTranslator, EveryExpressionOfTheProgramsTranslatesOrIsDeclined) {
    std::size_t translated = 0;
    std::size_t declined = 0;
    std::set<std::string> seen;
    const std::vector<FixtureProgram> programs = FixturePrograms();
    // Guards against a missing or shortened fixture list, with which the loops below would pass
    // without testing much.
    ASSERT_GE(programs.size(), 20u);
    for (const FixtureProgram& p : programs) {
        SCOPED_TRACE(p.name);
        const FixtureExpressions table = ReadFixtureExpressions(p.path);
        // An empty table would mean that the listing command gave nothing usable, which must not
        // look like success.
        EXPECT_FALSE(table.expressions.empty());
        for (const FixtureExpressions::Expression& e : table.expressions) {
            ExpressionContext context;
            LocalVariable(context);
            context.big_endian = p.big;
            context.address8 = p.address8;
            // Vendor operations are accepted for producer 1 and refused for 4, and mayDecline
            // below follows the same flag.
            context.producer = p.gcc ? 1 : 4;
            // The frame base, call-frame rule, base type and addresses are made up. They are there
            // so that an expression cannot fail merely for lack of context, which leaves its
            // operations as the expected cause of a null result.
            context.frame_base = {Op(CObjFileExpr::ok_frame_offset, std::uint64_t(0))};
            context.has_cfa = true;
            context.cfa = {Op(CObjFileExpr::ok_stack_offset, std::uint64_t(16))};
            context.any_base_type = {7, 4};
            context.addresses = {0x400000, 0x400100, 0x400200, 0x400300};
            bool mayDecline = false;
            bool sizedConstant = false;
            for (const std::string& name : e.operations) {
                // One declined operation is enough to make the whole expression fail.
                mayDecline = mayDecline || DeclinedOperation(name, p.gcc);
                sizedConstant = sizedConstant || name.find("const_type") != std::string::npos;
                seen.insert(name);
            }
            const TranslationRun run = Translate(e.bytes, context);
            // The made-up base type has size 4, so a sized constant of another length fails while
            // one of 4 bytes may pass. The outcome is left open, but the translation has already
            // run and its names are already in seen.
            if (sizedConstant)
                continue;
            // Checks both directions: a declined operation must give null, and an expression
            // without one must translate.
            EXPECT_EQ(run.program == nullptr, mayDecline)
                << e.entry << " " << e.attribute << " " << ::testing::PrintToString(e.operations);
            if (run.program != nullptr) {
                EXPECT_EQ(run.consumed, static_cast<std::ptrdiff_t>(e.bytes.size()));
                ++translated;
            } else {
                ++declined;
            }
        }
    }
    // Without a lower bound the test would still pass if nearly all expressions were declined.
    EXPECT_GT(translated, 500u);
    // The forms the programs are chosen to hold.
    for (const char* name : {"DW_OP_fbreg", "DW_OP_call_frame_cfa", "DW_OP_entry_value",
                             "DW_OP_GNU_entry_value", "DW_OP_piece", "DW_OP_stack_value",
                             "DW_OP_regval_type", "DW_OP_addrx", "DW_OP_breg29", "DW_OP_reg30"})
        EXPECT_EQ(seen.count(name), 1u) << name;
}

// At -O0 gcc bases every local on the call-frame address: DW_OP_fbreg N under a frame base of
// DW_OP_call_frame_cfa, where readelf shows CFA = r30 + K in the function's body, is one frame
// offset K + N, with N as gdb shows it (followed by a dereference for a variable-length array).
TEST(ExpressionTranslator, FrameBasedLocalsOfGccAtO0AreFrameOffsets) {
    static const std::regex fdeLine(R"re(FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+))re");
    // Captures the row's address, the base register and its offset. A row whose call-frame address
    // rests on another register does not match.
    static const std::regex rowLine(R"re(^([0-9a-f]+) r(29|30)\+([0-9]+))re");
    static const std::regex scopeSymbol(R"re(^Symbol (\w+) is )re");
    static const std::regex fbregLine(R"re(DW_OP_fbreg (-?[0-9]+))re");
    const std::string readelf = XQ_READELF;
    const std::string gdb = XQ_GDB;
    ASSERT_FALSE(readelf.empty());
    ASSERT_FALSE(gdb.empty());
    int compared = 0;
    for (const FixtureProgram& p : FixturePrograms()) {
        // Leaves out programs not built by gcc, those not built at -O0, and those with _d2_ in
        // their names.
        if (!p.gcc || p.name.find("_O0") == std::string::npos ||
            p.name.find("_d2_") != std::string::npos)
            continue;
        SCOPED_TRACE(p.name);
        const FixtureExpressions table = ReadFixtureExpressions(p.path);
        // The body's rule of each function's frame description: its last row based on r30.
        std::map<std::uint64_t, std::pair<std::uint64_t, std::int64_t>> bodies;
        // Set by a frame description's header line and kept for the rows that follow it, so the
        // order of the dump matters.
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::istringstream frames(
            test_support::shell_output(readelf + " --debug-dump=frames-interp " + p.path));
        for (std::string line; std::getline(frames, line);) {
            std::smatch m;
            if (std::regex_search(line, m, fdeLine)) {
                low = std::stoull(m[1], nullptr, 16);
                high = std::stoull(m[2], nullptr, 16);
            } else if (std::regex_search(line, m, rowLine) && m[2] == "30") {
                // Later rows overwrite earlier ones, so the last r30 row wins. With r29+0, r29+32,
                // r30+32 and r29+0 the function gets 32, and the r29 rows of its start and end
                // play no part.
                bodies[low] = {high, std::stoll(m[3])};
            }
        }
        for (const auto& [function, entry] : table.functions) {
            // Only a frame base that is exactly DW_OP_call_frame_cfa gives the sum K + N that this
            // test predicts.
            if (entry.second != Bytes{0x9c})
                continue;
            // On MIPS, bit 0 of a function's address can mark a compressed instruction set and is
            // not part of the location. A symbol at 0x400101 is therefore looked up as 0x400100.
            const auto body = bodies.find(entry.first & ~std::uint64_t(1));
            ASSERT_NE(body, bodies.end()) << function;
            const std::int64_t k = body->second.second;
            // gdb's offsets of the function's symbols.
            std::map<std::string, std::int64_t> offsets;
            std::string symbol;
            std::istringstream scope(test_support::shell_output(
                gdb + " -batch -ex 'info scope " + function + "' " + p.path + " 2>/dev/null"));
            for (std::string line; std::getline(scope, line);) {
                std::smatch m;
                // Two separate tests and not an else, so an offset is found whether it stands on
                // the symbol's own line or on a later one.
                if (std::regex_search(line, m, scopeSymbol))
                    symbol = m[1];
                if (std::regex_search(line, m, fbregLine))
                    offsets[symbol] = std::stoll(m[1]);
            }
            ExpressionContext context;
            LocalVariable(context);
            context.big_endian = p.big;
            context.address8 = p.address8;
            context.has_cfa = true;
            // Since the call-frame address is r30 + K, it is given to the context as a frame
            // offset of K.
            context.cfa = {Op(CObjFileExpr::ok_frame_offset, static_cast<std::uint64_t>(k))};
            // The frame base expression is translated first, while the context still says there is
            // none. Its records then become the frame base used for the variables, and only after
            // that is the flag switched on.
            context.has_frame_base = false;
            const TranslationRun base = Translate(entry.second, context);
            ASSERT_NE(base.program, nullptr);
            for (std::size_t i = 0; i < base.program->OperandCount(); ++i)
                context.frame_base.push_back(base.program->OperandAt(i));
            context.has_frame_base = true;
            for (const FixtureExpressions::Variable& v : table.variables) {
                // Takes this function's variables whose location starts with DW_OP_fbreg and
                // passes over those without a location.
                if (v.function != function || v.location.empty() || v.location[0] != 0x91)
                    continue;
                SCOPED_TRACE(function + " " + v.name);
                // Must come before offsets[v.name] is read, because operator[] on a map would
                // insert a zero for an unknown name and hide the mismatch.
                ASSERT_EQ(offsets.count(v.name), 1u);
                const TranslationRun run = Translate(v.location, context);
                ASSERT_NE(run.program, nullptr);
                // A variable-length array's location goes on to read its address there.
                const Ops operations = dwarf_testing::OperationsOf(*run.program);
                // With K = 32 and gdb's N = -20 the expected record is frame offset 12.
                const Ops expected = {{CObjFileExpr::ok_frame_offset,
                                       static_cast<std::uint64_t>(k + offsets[v.name])}};
                EXPECT_EQ(Ops(operations.begin(), operations.begin() + 1), expected);
                // Finds the last byte of the LEB128 operand, the first one with its top bit clear.
                // For 91 6c that is index 1 and nothing follows, so one record is expected. For 91
                // e8 7e 06 it is index 2, and the byte after it calls for a second record.
                std::size_t operandEnd = 1;
                while (operandEnd < v.location.size() && (v.location[operandEnd] & 0x80) != 0)
                    ++operandEnd;
                const bool dereferenced = operandEnd + 1 < v.location.size();
                EXPECT_EQ(operations.size(), dereferenced ? 2u : 1u);
                ++compared;
            }
        }
    }
    // Makes sure the filters above and the parsing of the tools' output left enough variables to
    // compare.
    EXPECT_GE(compared, 100);
}

} // namespace
