/*
 * Checks how object-file expressions and their operands are printed, compared, ordered and walked,
 * mostly through tables of cases run in a loop. A small list-backed expression supplies the cursor
 * that the base class's printing and equality move along, and the text helpers turn operands and
 * whole expressions into strings to compare. Taking operations moves that cursor and printing puts
 * it back at the start, but comparing leaves it where the walk stopped, so the tests rewind
 * between comparisons. One test takes its expected register numbers from the output of
 * llvm-dwarfdump and readelf on ELF fixtures instead of a table.
 */
#include "objfile/obj_file_expr.h"

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Expr = CObjFileExpr;
using Operand = CObjFileExpr::Operand;
using Types = CHiSymbolTableTypes;

// An expression over operations held in a list, as the debug-information readers hold theirs.
class OperandList : public CObjFileExpr {
public:
    // The list is taken by value and then moved, so a test can build several expressions from one
    // const case and leave the table unchanged.
    explicit OperandList(std::vector<Operand> operations) : operations_(std::move(operations)) {}

    // Reports the end once and then counts as off the sequence. A list of one register answers
    // ok_register, ok_end, then ok_invalid until Rewind. The caller's operand is written only when
    // an operation is handed out; on ok_end and ok_invalid it keeps its old contents.
    std::int32_t Next(Operand& operand) override {
        if (at_ < 0)
            return ok_invalid;
        if (static_cast<std::size_t>(at_) >= operations_.size()) {
            // Leaving the valid range here is what makes the following call answer ok_invalid
            // instead of ok_end again.
            at_ = -1;
            return ok_end;
        }
        operand = operations_[at_++];
        return operand.Kind();
    }
    // Drops the entry-value markers themselves, not the operations they cover: for entry_value(1),
    // register 4 the first call returns the register. The end and the invalid state also stop the
    // loop, as neither is an entry value.
    std::int32_t NextSkippingEntryValues(Operand& operand) override {
        std::int32_t kind = Next(operand);
        while (kind == ok_entry_value)
            kind = Next(operand);
        return kind;
    }
    // Leaves the cursor alone, so at the end of the list it can answer ok_end any number of times,
    // where Next would move to the invalid state after the first.
    std::int32_t PeekKind() override {
        if (at_ < 0)
            return ok_invalid;
        return static_cast<std::size_t>(at_) < operations_.size() ? operations_[at_].Kind()
                                                                  : ok_end;
    }
    // Simple means at most one operation once a leading entry value and a trailing stack value are
    // set aside. For entry_value, register, stack_value, first becomes 1 and count 2, leaving one.
    // An empty list is simple as well. The cursor plays no part.
    bool IsSimple() override {
        std::size_t first = 0;
        std::size_t count = operations_.size();
        if (count > 0 && operations_.front().Kind() == ok_entry_value)
            ++first;
        // The test of count against first keeps back() off an empty list. It also stops a lone
        // entry value, where both are 1, from being counted twice, so the unsigned subtraction
        // below cannot wrap.
        if (count > first && operations_.back().Kind() == ok_stack_value)
            --count;
        return count - first <= 1;
    }
    // False whatever the list holds, even for a single literal.
    bool IsConstant() override { return false; }
    // Also brings the cursor back from -1, so an expression that has run off its end can be walked
    // again.
    void Rewind() override { at_ = 0; }
    // Compares with Operand's own ==, which is looser than expression equality in some kinds: it
    // ignores types, symbols and bytes. The cursor neither matters nor moves.
    bool MatchesOperands(const std::vector<Operand>& operands) override {
        return operands == operations_;
    }
    // Lets tests see where printing and equality leave the cursor: 0 at the start, the list's size
    // after the last operation, -1 once the end has been reported.
    int At() const { return at_; }

private:
    std::vector<Operand> operations_;
    // Index of the operation that Next hands out next, or -1 from the reported end until Rewind.
    int at_ = 0;
};

std::string Text(const Operand& operand, int selector = Expr::names_mips) {
    std::ostringstream out;
    operand.Print(out, selector);
    return out.str();
}

// Takes the expression by non-const reference because printing walks its cursor. A caller in the
// middle of a walk loses its place, since the cursor is at the start afterwards.
std::string Text(CObjFileExpr& expression, int selector = Expr::names_mips) {
    std::ostringstream out;
    expression.Print(out, selector);
    return out.str();
}

// The number is unsigned so that the tables can ask for registers up to 0xffffffff.
Operand Register(std::uint32_t number) {
    return Operand(Expr::ok_register, number, Types::bt_invalid);
}

// The expected texts fix how much of the value each kind shows. Signed 32-bit kinds give the
// decimal and the same bits in hex, so -8 is followed by fffffff8, while offsets give the hex
// alone. stk_duplicate shows its count unless it is zero, and stk_derefn hides the 4 it holds.
TEST(ObjFileExprOperand, EachKindWritesItsValueAsTheKindReadsIt) {
    const std::vector<std::uint8_t> bytes{1, 2};
    struct Case {
        Operand operand;
        const char* text;
    };
    // Widths matter as much as values: SUC_offset pads to eight digits but grows to nine for
    // 0x123456789, and an abs_address has eight digits for address kind 1 and sixteen for kinds 0
    // and 2.
    const Case cases[] = {
        {Operand(Expr::ok_literal32s, -8), "literal32s(-8, fffffff8)"},
        {Operand(Expr::ok_literal32u, std::uint32_t(4000000000u), Types::bt_invalid),
         "literal32u(4000000000, ee6b2800)"},
        {Operand(Expr::ok_piece, 4), "piece(4, 00000004)"},
        {Operand(Expr::ok_piece_bit_offset, 3), "piece_bit_offset(3, 00000003)"},
        {Operand(Expr::ok_piece_bit_size, 12), "piece_bit_size(12, 0000000c)"},
        {Operand(Expr::ok_entry_value, 2), "entry_value(2, 00000002)"},
        {Operand(Expr::ok_control_bra, -3), "control_bra(-3, fffffffd)"},
        {Operand(Expr::ok_literal64u, std::uint64_t(1) << 32), "literal64u(0000000100000000)"},
        {Operand(Expr::ok_literal64s, -2), "literal64s(fffffffffffffffe)"},
        {Operand(Expr::ok_frame_offset, -8), "frame_offset(fffffff8)"},
        {Operand(Expr::ok_stack_offset, 16), "stack_offset(00000010)"},
        {Operand(Expr::ok_register_offset, -1), "register_offset(ffffffff)"},
        {Operand(Expr::ok_SUC_offset, std::uint64_t(0x24)), "SUC_offset(00000024)"},
        {Operand(Expr::ok_SUC_offset, std::uint64_t(0x123456789)), "SUC_offset(123456789)"},
        // A 32-bit address has no upper half, whatever the operand holds there.
        {Operand(Expr::ok_abs_address, std::uint64_t(0x1234567880001000), 1),
         "abs_address(0x80001000)"},
        {Operand(Expr::ok_abs_address, std::uint64_t(0x80001000), 2),
         "abs_address(0x0000000080001000)"},
        {Operand(Expr::ok_abs_address, std::uint64_t(0x10), 0), "abs_address(0x0000000000000010)"},
        {Operand(Expr::ok_stk_duplicate, 0), "stk_duplicate"},
        {Operand(Expr::ok_stk_duplicate, 2), "stk_duplicate(2)"},
        {Operand(Expr::ok_stk_rotate, 3), "stk_rotate(3)"},
        {Operand(Expr::ok_stk_derefn, 4), "stk_derefn"},
        {Operand(Expr::ok_arith_add), "arith_add"},
        {Operand(Expr::ok_bool_slt), "bool_slt"},
        {Operand(Expr::ok_implicit_value, bytes), "implicit_value"},
        {Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(3, 9), 4), "implicit_pointer"},
        {Operand(Expr::ok_reinterpret), "reinterpret"},
        {Operand(Expr::ok_invalid), "invalid"},
        {Operand(Expr::ok_end), "end"},
        // Kinds without a name.
        {Operand(6), "OpType(6)"},
        {Operand(68), "OpType(68)"},
        {Operand(-4), "OpType(-4)"},
        {Register(29), "register(IDXMIPS_R29)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.operand), c.text);
}

TEST(ObjFileExprOperand, RegistersAreNamedForTheSelectedArchitecture) {
    struct Case {
        int selector;
        std::uint32_t number;
        // The part of the text after "IDX". The plain-number form starts with a blank, which
        // belongs to the expected output.
        const char* name;
    };
    // Cases sit at the edges of each bank, where an offset would slip first. MIPS 366 is D302
    // because 366 - 64 = 302, and 367 falls back to its decimal number. Korva 154 is Ta, ten past
    // T0 at 144 and written in hex; 216 has no bank and appears as its own hex value, d8. The
    // largest number reads UNKNOWN for ARM and Korva but stays a number for MIPS.
    const Case cases[] = {
        // Any other selector writes the number.
        {0, 29, " 0x1d"},
        {40, 0, " 0x0"},
        {8, 0xffffffffu, " 0xffffffff"},
        {Expr::names_mips, 0, "MIPS_R0"},
        {Expr::names_mips, 31, "MIPS_R31"},
        {Expr::names_mips, 32, "MIPS_F0"},
        {Expr::names_mips, 63, "MIPS_F31"},
        // The register numbers above the two banks count from 64.
        {Expr::names_mips, 64, "MIPS_D0"},
        {Expr::names_mips, 70, "MIPS_D6"},
        {Expr::names_mips, 366, "MIPS_D302"},
        {Expr::names_mips, 367, "MIPS_367"},
        {Expr::names_mips, 0xffffffffu, "MIPS_4294967295"},
        {Expr::names_arm, 0, "ARM_R0"},
        {Expr::names_arm, 10, "ARM_R10"},
        {Expr::names_arm, 11, "ARM_FRM"},
        {Expr::names_arm, 12, "ARM_R12"},
        {Expr::names_arm, 13, "ARM_SP"},
        {Expr::names_arm, 14, "ARM_LR"},
        {Expr::names_arm, 15, "ARM_PC"},
        {Expr::names_arm, 16, "ARM_SPSR"},
        {Expr::names_arm, 17, "ARM_SPSRF"},
        {Expr::names_arm, 18, "ARM_DIS"},
        {Expr::names_arm, 19, "ARM_SEA"},
        {Expr::names_arm, 20, "ARM_SEAV"},
        {Expr::names_arm, 21, "ARM_DEA"},
        {Expr::names_arm, 22, "ARM_DEAV"},
        {Expr::names_arm, 23, "ARM_R0FIQ"},
        {Expr::names_arm, 30, "ARM_R7FIQ"},
        {Expr::names_arm, 31, "ARM_R0SVC"},
        {Expr::names_arm, 32, "ARM_R1SVC"},
        {Expr::names_arm, 33, "ARM_SPSRSVC"},
        {Expr::names_arm, 34, "ARM_SPSRFSVC"},
        {Expr::names_arm, 35, "ARM_R0UNDEF"},
        {Expr::names_arm, 36, "ARM_R1UNDEF"},
        {Expr::names_arm, 37, "ARM_SPSRUNDEF"},
        {Expr::names_arm, 38, "ARM_SPSRFUNDEF"},
        {Expr::names_arm, 39, "ARM_R0ABORT"},
        {Expr::names_arm, 40, "ARM_R1ABORT"},
        {Expr::names_arm, 41, "ARM_SPSRABORT"},
        {Expr::names_arm, 42, "ARM_SPSRFABORT"},
        {Expr::names_arm, 43, "ARM_43"},
        {Expr::names_arm, 0xffffffffu, "ARM_UNKNOWN"},
        {Expr::names_korva, 0, "KORVA_TXENABLE"},
        {Expr::names_korva, 4, "KORVA_TXTIMER"},
        {Expr::names_korva, 5, "KORVA_TXL1START"},
        {Expr::names_korva, 6, "KORVA_TXL1END"},
        {Expr::names_korva, 7, "KORVA_TXL1COUNT"},
        {Expr::names_korva, 8, "KORVA_TXL2START"},
        {Expr::names_korva, 10, "KORVA_TXL2COUNT"},
        {Expr::names_korva, 11, "KORVA_TXBPOBITS"},
        {Expr::names_korva, 12, "KORVA_TXMRSIZE"},
        {Expr::names_korva, 13, "KORVA_TXTIMERI"},
        {Expr::names_korva, 14, "KORVA_"},
        {Expr::names_korva, 22, "KORVA_"},
        {Expr::names_korva, 23, "KORVA_TXSTATE"},
        {Expr::names_korva, 24, "KORVA_TXAMAREG0"},
        {Expr::names_korva, 27, "KORVA_TXAMAREG3"},
        {Expr::names_korva, 28, "KORVA_TXDIVTIME"},
        {Expr::names_korva, 31, "KORVA_TXIDLECYC"},
        {Expr::names_korva, 35, "KORVA_TXMASKI"},
        {Expr::names_korva, 36, "KORVA_TXPOLL"},
        {Expr::names_korva, 37, "KORVA_TXPOLLI"},
        {Expr::names_korva, 38, "KORVA_PCX"},
        {Expr::names_korva, 40, "KORVA_PC"},
        {Expr::names_korva, 41, "KORVA_PCX"},
        {Expr::names_korva, 48, "KORVA_A0GbP"},
        {Expr::names_korva, 42, "KORVA_A10"},
        {Expr::names_korva, 64, "KORVA_A0_16"},
        {Expr::names_korva, 65, "KORVA_A1FrP"},
        {Expr::names_korva, 66, "KORVA_A2"},
        {Expr::names_korva, 67, "KORVA_A3_3"},
        {Expr::names_korva, 79, "KORVA_A15_15"},
        {Expr::names_korva, 80, "KORVA_D0Re0"},
        {Expr::names_korva, 81, "KORVA_D0Ar6"},
        {Expr::names_korva, 83, "KORVA_D0Ar2"},
        {Expr::names_korva, 84, "KORVA_D0FrT"},
        {Expr::names_korva, 85, "KORVA_D0_5"},
        {Expr::names_korva, 112, "KORVA_D1Re0"},
        {Expr::names_korva, 113, "KORVA_D1Ar5"},
        {Expr::names_korva, 115, "KORVA_D1Ar1"},
        {Expr::names_korva, 116, "KORVA_D1RtP"},
        {Expr::names_korva, 143, "KORVA_D1_31"},
        {Expr::names_korva, 144, "KORVA_T0"},
        {Expr::names_korva, 154, "KORVA_Ta"},
        {Expr::names_korva, 159, "KORVA_Tf"},
        {Expr::names_korva, 160, "KORVA_L0_0"},
        {Expr::names_korva, 176, "KORVA_L0_16"},
        {Expr::names_korva, 161, "KORVA_M0_0"},
        {Expr::names_korva, 178, "KORVA_M1_1"},
        {Expr::names_korva, 192, "KORVA_PR0_0"},
        {Expr::names_korva, 201, "KORVA_PR1_1"},
        {Expr::names_korva, 208, "KORVA_PI0_0"},
        {Expr::names_korva, 213, "KORVA_PI1_1"},
        {Expr::names_korva, 216, "KORVA_d8"},
        {Expr::names_korva, 0xffffffffu, "KORVA_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Register(c.number), c.selector), std::string("register(IDX") + c.name + ")")
            << "selector " << c.selector << ", register " << c.number;
    }
}

// The register numbers of the MIPS DWARF register space, as the debug information of the
// fixtures uses them: llvm-dwarfdump names each register that a location names, readelf gives
// the numbers of those that llvm-dwarfdump shows by name alone (DW_OP_regx, the floating-point
// registers, which it names by their index in their own bank).
TEST(ObjFileExprOperand, MipsRegisterNamesFollowTheDwarfRegisterNumbers) {
    // Matches both DW_OP_reg and DW_OP_breg, and requires a printed name after the number. Only
    // the number, capture 1, is used.
    const std::regex numbered(R"(DW_OP_b?reg([0-9]+) ([A-Z0-9_]+))");
    // Capture 2 is the index inside the register's bank, not its DWARF number, so it has to be
    // compared with what is left of our own name after the bank letter.
    const std::regex by_name(R"(DW_OP_regx ([A-Z])([0-9]+)(_64)?)");
    const std::regex number_of_regx(R"(DW_OP_regx: ([0-9]+))");
    for (const char* name : {"source_files_dwarf4", "source_files_dwarf5"}) {
        const xq_testing::elf_fixture* fixture = nullptr;
        for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
            if (std::strcmp(f.name, name) == 0)
                fixture = &f;
        }
        // Stops the whole test when the fixture is missing, since the lines below dereference the
        // pointer.
        ASSERT_NE(fixture, nullptr) << name;
        // Location lists are shown inside the entries that use them.
        const test_support::program_result llvm =
            test_support::run_program({XQ_LLVM_DWARFDUMP, "--debug-info", fixture->path});
        const test_support::program_result binutils =
            test_support::run_program({XQ_READELF, "--debug-dump=info,loc", fixture->path});
        // A tool that failed could leave output without any matches, and the loops below would
        // then check nothing.
        ASSERT_TRUE(llvm.succeeded() && binutils.succeeded()) << name;

        std::vector<std::uint32_t> general;
        // The default-constructed iterator marks the end of the matches. The iterators refer to
        // the output string and do not copy it, so the string has to outlive the loop.
        for (std::sregex_iterator m(llvm.output.begin(), llvm.output.end(), numbered), end;
             m != end; ++m) {
            const auto number = static_cast<std::uint32_t>(std::stoul((*m)[1]));
            general.push_back(number);
            EXPECT_LT(number, 32u) << (*m)[0];
            // In the general bank the DWARF number and the index in our name are the same, so
            // register 29 must read R29.
            EXPECT_EQ(Text(Register(number)), "register(IDXMIPS_R" + (*m)[1].str() + ")")
                << name << ": " << (*m)[0];
        }
        // The frame's stack pointer and the argument registers are among them.
        EXPECT_NE(std::find(general.begin(), general.end(), 29u), general.end()) << name;
        EXPECT_NE(std::find(general.begin(), general.end(), 4u), general.end()) << name;

        // Sets, because the two tools may show the same locations in a different order or a
        // different number of times; what has to agree is which registers occur.
        std::set<std::uint32_t> bank_indexes;
        for (std::sregex_iterator m(llvm.output.begin(), llvm.output.end(), by_name), end; m != end;
             ++m)
            bank_indexes.insert(static_cast<std::uint32_t>(std::stoul((*m)[2])));
        std::set<std::uint32_t> numbers;
        for (std::sregex_iterator m(binutils.output.begin(), binutils.output.end(), number_of_regx),
             end;
             m != end; ++m)
            numbers.insert(static_cast<std::uint32_t>(std::stoul((*m)[1])));
        // With no numbers found, the comparison at the end could succeed on two empty sets without
        // having tested a name.
        ASSERT_FALSE(numbers.empty()) << name << ": no floating-point register locations";
        std::set<std::uint32_t> our_indexes;
        for (std::uint32_t number : numbers) {
            // DWARF numbers 32 to 63 are the floating-point bank here, so number 44 must come out
            // as F12, index 12.
            ASSERT_GE(number, 32u) << name;
            ASSERT_LT(number, 64u) << name;
            const std::string text = Text(Register(number));
            const std::string prefix = "register(IDXMIPS_F";
            // Must hold before the digits are cut out: substr assumes the prefix is there, and
            // stoul throws if no digits follow.
            ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
            // stoul stops at the closing parenthesis, so the rest of the text needs no trimming.
            our_indexes.insert(static_cast<std::uint32_t>(std::stoul(text.substr(prefix.size()))));
        }
        EXPECT_EQ(our_indexes, bank_indexes) << name;
    }
}

TEST(ObjFileExprOperand, ConstructorsFillTheFieldsTheyDoNotName) {
    struct Case {
        Operand operand;
        // The table gives kinds as plain numbers, which ties the enumerators to their values:
        // renumbering ok_register away from 16 fails here even if all uses of the name still
        // agree.
        std::int32_t kind;
        // The full 64 bits. A signed literal of -1 is sign-extended to all ones, while the
        // unsigned 0xffffffff keeps a zero upper half.
        std::uint64_t value;
        std::int32_t type;
        std::int32_t address_kind;
    };
    const Case cases[] = {
        // Literals default to the C type of their width and signedness; every other kind to
        // the invalid type.
        {Operand(Expr::ok_literal32s, -1), 7, ~std::uint64_t(0), Types::bt_int, 0},
        {Operand(Expr::ok_literal32u, std::uint32_t(0xffffffffu), Types::bt_invalid), 8,
         0xffffffffu, Types::bt_uint, 0},
        {Operand(Expr::ok_literal64s, std::uint64_t(5)), 9, 5, Types::bt_llong, 0},
        {Operand(Expr::ok_literal64u, std::uint64_t(5), Types::bt_invalid), 10, 5, Types::bt_ullong,
         0},
        {Operand(Expr::ok_literal32u, std::uint32_t(3), Types::bt_uchar), 8, 3, Types::bt_uchar, 0},
        {Operand(Expr::ok_register), 16, 0, Types::bt_invalid, 0},
        {Operand(Expr::ok_const_type, Types::bt_float), 63, 0, Types::bt_float, 0},
        {Operand(Expr::ok_abs_address, std::uint64_t(0x80001000), 1), 11, 0x80001000,
         Types::bt_invalid, 1},
        {Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(2, 7), 0xfffffff0u), 61,
         0xfffffff0u, Types::bt_invalid, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.operand.Kind(), c.kind);
        EXPECT_EQ(c.operand.Value(), c.value) << c.kind;
        EXPECT_EQ(c.operand.Type(), c.type) << c.kind;
        EXPECT_EQ(c.operand.AddressKind(), c.address_kind) << c.kind;
        // Unsigned() is expected to be the low 32 bits: for the literal -1 that is 0xffffffff out
        // of a value of 64 ones.
        EXPECT_EQ(c.operand.Unsigned(), static_cast<std::uint32_t>(c.value)) << c.kind;
    }
    EXPECT_EQ(cases[0].operand.Symbol(), handles::NullHiSymHandle());
    // Picks the implicit pointer by its position in the table, so a case inserted before it shifts
    // this index.
    EXPECT_EQ(cases[8].operand.Symbol(), handles::HiSymHandle(2, 7));
    EXPECT_TRUE(cases[0].operand.Bytes().empty());
    const std::vector<std::uint8_t> bytes{9, 8, 7};
    EXPECT_EQ(Operand(Expr::ok_implicit_value, bytes).Bytes(), bytes);

    // Address kind 1 drops the upper half, so 0x5555000080001000 becomes 0x80001000; the same
    // value with kind 2 further down comes through whole.
    const TargetAddress narrow =
        Operand(Expr::ok_abs_address, std::uint64_t(0x5555000080001000), 1).Address();
    EXPECT_EQ(narrow.value, 0x80001000u);
    EXPECT_EQ(narrow.kind, 1u);
    EXPECT_EQ(narrow.space, 0u);
    const TargetAddress wide =
        Operand(Expr::ok_abs_address, std::uint64_t(0x5555000080001000), 2).Address();
    EXPECT_EQ(wide.value, 0x5555000080001000u);
}

TEST(ObjFileExprOperand, OperandsCompareAndOrderByWhatTheirKindReads) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        Operand a;
        Operand b;
        // Given apart from the two order results because neither follows from the other. The byte
        // lists {1, 2} and {1, 3} are equal and yet ordered, while address 0x10 with kinds 1 and 2
        // is unequal and yet unordered.
        bool equal;
        bool less;    // a < b
        bool greater; // b < a
    };
    // Signedness comes from the kind: as literal32s the bits of -1 sort before 1, as literal32u
    // they sort after it. Byte lists order by unsigned bytes, so 0xff follows 1, and a list sorts
    // before a longer one that it begins.
    const Case cases[] = {
        // Kinds first, whatever the values.
        {Operand(Expr::ok_stk_deref), Operand(Expr::ok_stk_derefn, 1), false, true, false},
        {Operand(Expr::ok_stk_deref), Operand(Expr::ok_stk_deref), true, false, false},
        {Register(2), Register(30), false, true, false},
        {Operand(Expr::ok_literal32u, std::uint32_t(0xffffffffu), Types::bt_invalid),
         Operand(Expr::ok_literal32u, std::uint32_t(1), Types::bt_invalid), false, false, true},
        {Operand(Expr::ok_literal32s, -1), Operand(Expr::ok_literal32s, 1), false, true, false},
        {Operand(Expr::ok_frame_offset, -8), Operand(Expr::ok_frame_offset, 4), false, true, false},
        {Operand(Expr::ok_literal64s, ~std::uint64_t(0)), Operand(Expr::ok_literal64s, 1), false,
         true, false},
        {Operand(Expr::ok_literal64u, ~std::uint64_t(0)), Operand(Expr::ok_literal64u, 1), false,
         false, true},
        // A 32-bit address orders by its low half alone; equality still sees the whole value.
        {Operand(Expr::ok_abs_address, std::uint64_t(0x100000010), 1),
         Operand(Expr::ok_abs_address, std::uint64_t(0x200000010), 1), false, false, false},
        {Operand(Expr::ok_abs_address, std::uint64_t(0x100000010), 2),
         Operand(Expr::ok_abs_address, std::uint64_t(0x200000010), 2), false, true, false},
        {Operand(Expr::ok_abs_address, std::uint64_t(0x10), 1),
         Operand(Expr::ok_abs_address, std::uint64_t(0x10), 2), false, false, false},
        {Operand(Expr::ok_implicit_value, Bytes{1, 2}),
         Operand(Expr::ok_implicit_value, Bytes{1, 3}), true, true, false},
        {Operand(Expr::ok_implicit_value, Bytes{1, 2}),
         Operand(Expr::ok_implicit_value, Bytes{1, 2, 0}), true, true, false},
        {Operand(Expr::ok_implicit_value, Bytes{0xff}), Operand(Expr::ok_implicit_value, Bytes{1}),
         true, false, true},
        {Operand(Expr::ok_convert, Types::bt_int), Operand(Expr::ok_convert, Types::bt_float), true,
         true, false},
        // Type, symbol and bytes take no part in equality.
        {Operand(Expr::ok_literal32u, std::uint32_t(3), Types::bt_uchar),
         Operand(Expr::ok_literal32u, std::uint32_t(3), Types::bt_uint), true, false, false},
        {Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(1, 1), 0),
         Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(1, 2), 0), true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << Text(c.a) << " and " << Text(c.b);
        EXPECT_EQ(c.a != c.b, !c.equal) << Text(c.a) << " and " << Text(c.b);
        EXPECT_EQ(c.a < c.b, c.less) << Text(c.a) << " < " << Text(c.b);
        EXPECT_EQ(c.b < c.a, c.greater) << Text(c.b) << " < " << Text(c.a);
    }
}

TEST(ObjFileExpr, PrintsTheFormAndTheOperationsAndRewinds) {
    struct Case {
        std::vector<Operand> operations;
        int selector;
        const char* text;
    };
    // The leading letter is Q for a simple expression, the empty one included, and F for any
    // other. An F expression puts a blank before each operation.
    const Case cases[] = {
        {{}, Expr::names_mips, "Q"},
        {{Register(29)}, Expr::names_mips, "Q register(IDXMIPS_R29)"},
        {{Register(29)}, 0, "Q register(IDX 0x1d)"},
        {{Operand(Expr::ok_frame_offset, -8)}, Expr::names_mips, "Q frame_offset(fffffff8)"},
        // A simple expression writes its entry value and stack value without blanks between.
        {{Operand(Expr::ok_entry_value, 1), Register(4), Operand(Expr::ok_stack_value)},
         Expr::names_mips,
         "Q entry_value(1, 00000001)register(IDXMIPS_R4)stack_value"},
        {{Register(13), Operand(Expr::ok_literal32u, std::uint32_t(16), Types::bt_invalid),
          Operand(Expr::ok_arith_add), Operand(Expr::ok_stk_deref)},
         Expr::names_arm,
         "F register(IDXARM_SP) literal32u(16, 00000010) arith_add stk_deref"},
        {{Operand(Expr::ok_piece, 4), Register(40), Operand(Expr::ok_piece, 4)},
         Expr::names_korva,
         "F piece(4, 00000004) register(IDXKORVA_PC) piece(4, 00000004)"},
    };
    for (const Case& c : cases) {
        OperandList expression(c.operations);
        Operand skipped;
        // Moves the cursor before printing, so the full text below proves that Print rewinds
        // first. For the empty case this call reports the end, and Print has to recover from the
        // off-sequence state too.
        expression.Next(skipped);
        EXPECT_EQ(Text(expression, c.selector), c.text);
        EXPECT_EQ(expression.At(), 0) << c.text;
        // Printing again gives the same text: the cursor was left at the start.
        EXPECT_EQ(Text(expression, c.selector), c.text);
    }
}

// An expression whose cursor falls off the sequence ends its text with "invalid".
class FallsOff : public OperandList {
public:
    using OperandList::OperandList;
    // Hands out the first operation after a rewind and answers ok_invalid from the second call on,
    // though the list still has operations.
    std::int32_t Next(Operand& operand) override {
        return ++calls_ > 1 ? ok_invalid : OperandList::Next(operand);
    }
    void Rewind() override {
        // The count must restart together with the cursor; otherwise a walk after a rewind would
        // fail at its first step.
        calls_ = 0;
        OperandList::Rewind();
    }

private:
    int calls_ = 0;
};

// The printers that dumps insert into their streams write the same text with their selector.
TEST(ObjFileExpr, BoundPrintersWriteIntoTheStreamTheyAreInsertedInto) {
    OperandList expression({Register(13), Operand(Expr::ok_stk_deref)});
    const Operand operand = Register(40);
    std::ostringstream out;
    // Each printer carries its own selector, so one stream can mix architectures: register 40
    // appears as the Korva PC and then, with selector 0, as 0x28.
    out << "[" << expression.Printer(Expr::names_arm) << "] [" << operand.Printer(Expr::names_korva)
        << "] [" << operand.Printer(0) << "]";
    EXPECT_EQ(out.str(),
              "[F register(IDXARM_SP) stk_deref] [register(IDXKORVA_PC)] [register(IDX 0x28)]");
}

TEST(ObjFileExpr, TextStopsAtAnOperationOffTheSequence) {
    // Three registers make the expression not simple, hence the F. The third is never reached,
    // because printing ends with the first invalid kind.
    FallsOff expression({Register(1), Register(2), Register(3)});
    EXPECT_EQ(Text(expression), "F register(IDXMIPS_R1) invalid");
}

TEST(ObjFileExpr, EqualityWalksBothByWhatEachKindMeans) {
    using Ops = std::vector<Operand>;
    struct Case {
        Ops a;
        Ops b;
        bool equal;
    };
    // Expression equality differs from Operand's ==. Implicit pointers with different symbols and
    // const_type operations with different types are unequal here though the single operands
    // compare equal, and 32-bit addresses with different upper halves are equal here though the
    // operands are not.
    const Case cases[] = {
        {{}, {}, true},
        {{Register(29)}, {Register(29)}, true},
        {{Register(29)}, {Register(30)}, false},
        {{Register(29)}, {Operand(Expr::ok_frame_offset, 29)}, false},
        // A simple expression never equals one that is not.
        {{Register(1)}, {Register(1), Operand(Expr::ok_arith_add)}, false},
        {{Register(1), Operand(Expr::ok_deref_type)}, {Register(1)}, false},
        {{Register(1), Operand(Expr::ok_literal32s, 4), Operand(Expr::ok_arith_add)},
         {Register(1), Operand(Expr::ok_literal32s, 4), Operand(Expr::ok_arith_add)},
         true},
        {{Register(1), Operand(Expr::ok_literal32s, 4), Operand(Expr::ok_arith_add)},
         {Register(1), Operand(Expr::ok_literal32s, 5), Operand(Expr::ok_arith_add)},
         false},
        {{Operand(Expr::ok_literal64u, std::uint64_t(1) << 40)},
         {Operand(Expr::ok_literal64u, std::uint64_t(1) << 41)},
         false},
        // Two 32-bit addresses that differ only in what is no part of them are the same.
        {{Operand(Expr::ok_abs_address, std::uint64_t(0x180001000), 1)},
         {Operand(Expr::ok_abs_address, std::uint64_t(0x280001000), 1)},
         true},
        {{Operand(Expr::ok_abs_address, std::uint64_t(0x180001000), 2)},
         {Operand(Expr::ok_abs_address, std::uint64_t(0x280001000), 2)},
         false},
        {{Operand(Expr::ok_abs_address, std::uint64_t(0x180001000), 1)},
         {Operand(Expr::ok_abs_address, std::uint64_t(0x80001000), 2)},
         true},
        {{Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(1, 5), 0)},
         {Operand(Expr::ok_implicit_pointer, handles::HiSymHandle(1, 6), 0)},
         false},
        {{Operand(Expr::ok_const_type, Types::bt_int)},
         {Operand(Expr::ok_const_type, Types::bt_uint)},
         false},
        // Kinds whose values say nothing are not compared by value.
        {{Operand(Expr::ok_stk_deref, 1)}, {Operand(Expr::ok_stk_deref, 2)}, true},
        {{Operand(Expr::ok_stk_duplicate, 1)}, {Operand(Expr::ok_stk_duplicate, 2)}, false},
    };
    for (const Case& c : cases) {
        OperandList a(c.a);
        OperandList b(c.b);
        EXPECT_EQ(a == b, c.equal) << Text(a) << " and " << Text(b);
        // The comparison has moved both cursors. Without the rewinds the reversed comparison would
        // start in the middle or off the end, and expressions that match would be found different.
        a.Rewind();
        b.Rewind();
        EXPECT_EQ(b == a, c.equal) << Text(b) << " and " << Text(a);
        a.Rewind();
        // Both sides share one cursor here, so taking an operation for each side in turn would set
        // register 1 against the literal 4 in the three-operation case. Comparing an expression
        // with itself has to be true all the same.
        EXPECT_TRUE(a == a);
    }
}

TEST(ObjFileExpr, EqualityLeavesTheCursorsWhereTheWalkStopped) {
    OperandList a({Register(1), Register(2), Register(3)});
    OperandList b({Register(1), Register(5), Register(3)});
    EXPECT_FALSE(a == b);
    // Both second operations had been taken when registers 2 and 5 were found to differ, so each
    // cursor is at 2 and the third operations are unread.
    EXPECT_EQ(a.At(), 2);
    EXPECT_EQ(b.At(), 2);
    // A cursor that is off its sequence makes the expressions differ.
    OperandList c({Register(1)});
    OperandList d({Register(1)});
    EXPECT_TRUE(c == d);
    // Finding two expressions equal means walking to the reported end, which leaves the list's
    // cursor at -1. The same pair then compares unequal until it is rewound.
    EXPECT_EQ(c.At(), -1);
    EXPECT_FALSE(c == d);
}

TEST(IOLocation, HandsItsOperationOutOnce) {
    CIOLocation location(Operand(Expr::ok_abs_address, std::uint64_t(0xbf800010), 1));
    EXPECT_TRUE(location.IsSimple());
    EXPECT_TRUE(location.IsConstant());
    // Answers ok_end although the operation has not been handed out yet, so peeking cannot tell
    // whether Next still has something to give.
    EXPECT_EQ(location.PeekKind(), Expr::ok_end);
    Operand operand;
    EXPECT_EQ(location.Next(operand), Expr::ok_abs_address);
    EXPECT_EQ(operand.Value(), 0xbf800010u);
    EXPECT_EQ(location.Next(operand), Expr::ok_end);
    // The end repeats here, unlike in OperandList, where the second call past the last operation
    // answers ok_invalid.
    EXPECT_EQ(location.Next(operand), Expr::ok_end);
    // The operation was already taken above, so this text also shows that printing starts from a
    // rewound location.
    EXPECT_EQ(Text(location), "Q abs_address(0xbf800010)");
    // No match even against a list holding the very operation it has just handed out.
    EXPECT_FALSE(location.MatchesOperands({operand}));
    // Its address stays what it was made with.
    location.SetAddress(TargetAddress(0x1000, 1));
    // Skipping before the rewind must not use the operation up: the next call still delivers it,
    // with the address from the constructor and not 0x1000.
    location.Skip(1);
    location.Rewind();
    EXPECT_EQ(location.NextSkippingEntryValues(operand), Expr::ok_abs_address);
    EXPECT_EQ(operand.Value(), 0xbf800010u);
    CIOLocation same(Operand(Expr::ok_abs_address, std::uint64_t(0xbf800010), 1));
    // The call above took the operation, so without this rewind the location would compare as
    // already at its end.
    location.Rewind();
    EXPECT_TRUE(location == same);
}

} // namespace
