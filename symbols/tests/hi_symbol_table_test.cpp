#include "symbols/hi_symbol_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/elf_location.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CHiSymbolTable;
using ScopeH = handles::HiScopeHandle;

// A multiplexer without members, the object file of the tables under test.
struct EmptyProgram {
    explicit EmptyProgram(int address_kind) : mux(CObjFileMux::Create(&manager, 0, address_kind)) {}
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
};

// The byte size of `sizeof (void *)` as a cross compiler sees it: the size of an object of that
// many bytes in the compiled probe, as nm reports it.
int PointerSizeOf(const std::string& compiler) {
    test_support::scratch_directory dir;
    const std::string source = dir.path() + "probe.c";
    const std::string object = dir.path() + "probe.o";
    test_support::shell_output("printf 'unsigned char probe[sizeof (void *)];\\n' > " + source);
    test_support::shell_output(compiler + " -fno-common -c -o " + object + " " + source);
    const std::string line =
        test_support::shell_output("nm -S --defined-only " + object + " | grep ' probe$'");
    std::istringstream in(line);
    std::string address, size;
    in >> address >> size;
    return std::stoi(size, nullptr, 16);
}

// Sizes through the table's own basic-type table, not the default table's built-in answers.
int TableSize(CHiSymbolTable& t, int kind) {
    return t.CHiSymbolTable::Size(kind);
}
int TableBitSize(CHiSymbolTable& t, int kind) {
    return t.CHiSymbolTable::BitSize(kind);
}
int TableScale(CHiSymbolTable& t, int kind) {
    return t.CHiSymbolTable::BitScale(kind);
}

TEST(HiSymbolTableBasicTypes, PointerSizesFollowTheCrossCompilers) {
    struct Case {
        const char* compiler;
        int address_kind;
    };
    const Case cases[] = {{"mips-linux-gnu-gcc", 1}, {"mipsisa64r6-linux-gnuabi64-gcc", 2}};
    for (const Case& c : cases) {
        const int pointer = PointerSizeOf(c.compiler);
        EXPECT_EQ(pointer, c.address_kind == 2 ? 8 : 4) << c.compiler;
        EmptyProgram program(c.address_kind);
        symbols::CDefaultHiSymbolTable table(program.mux.get());
        for (int kind :
             {CHiSymbolTable::bt_ptr, CHiSymbolTable::bt_ref, CHiSymbolTable::bt_rvref}) {
            EXPECT_EQ(TableSize(table, kind), pointer) << c.compiler << " kind " << kind;
            EXPECT_EQ(table.Size(kind), pointer) << c.compiler << " kind " << kind;
        }
        // "long" keeps 4 bytes in both tables.
        EXPECT_EQ(TableSize(table, CHiSymbolTable::bt_long), 4) << c.compiler;
        for (int kind : {30, 45, 100, -1})
            EXPECT_EQ(TableSize(table, kind), CHiSymbolTableTypes::no_size)
                << c.compiler << " kind " << kind;
    }
}

TEST(HiSymbolTableBasicTypes, SetSizeReplacesOnlyWhatItMay) {
    struct Case {
        int kind, byte_size, bit_size, scale;
        int want_size, want_bits, want_scale;
        bool overridden;
    };
    const int none = CHiSymbolTableTypes::no_size;
    const Case cases[] = {
        // Basic kinds take only a byte size; the bit layout stays none.
        {2, -1, 12, 12, 1, none, none, true},
        {7, 8, 3, 3, 8, none, none, true},
        // Fixed-point kinds: negative values keep their defaults, others replace them.
        {33, -1, 20, -1, 2, 20, 15, true},
        {39, 4, -1, 9, 4, 24, 9, true},
        {42, -1, -1, -1, 5, 40, 32, true},
        {44, 32, 128, 0, 32, 128, 0, true},
        // The invalid kind and kinds outside the table change nothing.
        {30, 4, 4, 4, none, none, none, false},
        {45, 4, 4, 4, none, none, none, false},
    };
    for (const Case& c : cases) {
        EmptyProgram program(1);
        symbols::CDefaultHiSymbolTable table(program.mux.get());
        table.SetSize(c.kind, c.byte_size, c.bit_size, c.scale);
        EXPECT_EQ(TableSize(table, c.kind), c.want_size) << c.kind;
        EXPECT_EQ(TableBitSize(table, c.kind), c.want_bits) << c.kind;
        EXPECT_EQ(TableScale(table, c.kind), c.want_scale) << c.kind;
        EXPECT_EQ(table.IsOverridden(c.kind), c.overridden) << c.kind;
    }
}

TEST(HiSymbolTableBasicTypes, FixedPointDefaults) {
    struct Case {
        int kind, size, bits, scale;
        const char* name;
    };
    const Case cases[] = {
        {31, 1, 8, 7, "short _Fract"},
        {32, 1, 8, 8, "unsigned short _Fract"},
        {33, 2, 16, 15, "_Fract"},
        {34, 2, 16, 16, "unsigned _Fract"},
        {35, 4, 32, 31, "long _Fract"},
        {36, 4, 32, 32, "unsigned long _Fract"},
        {37, 2, 16, 7, "short _Accum"},
        {38, 2, 16, 8, "unsigned short _Accum"},
        {39, 3, 24, 15, "_Accum"},
        {40, 3, 24, 16, "unsigned _Accum"},
        {41, 5, 40, 31, "long _Accum"},
        {42, 5, 40, 32, "unsigned long _Accum"},
        {7, 4, CHiSymbolTableTypes::no_size, CHiSymbolTableTypes::no_size, "int"},
        {43, 16, CHiSymbolTableTypes::no_size, CHiSymbolTableTypes::no_size, "int128"},
    };
    EmptyProgram program(2);
    symbols::CDefaultHiSymbolTable table(program.mux.get());
    for (const Case& c : cases) {
        EXPECT_EQ(TableSize(table, c.kind), c.size) << c.name;
        EXPECT_EQ(TableBitSize(table, c.kind), c.bits) << c.name;
        EXPECT_EQ(TableScale(table, c.kind), c.scale) << c.name;
        EXPECT_STREQ(CHiSymbolTable::BaseTypeName(c.kind), c.name);
    }
    EXPECT_STREQ(CHiSymbolTable::BaseTypeName(21), "<<unknown type>>");
    EXPECT_STREQ(CHiSymbolTable::BaseTypeName(30), "<<unknown type>>");
    EXPECT_STREQ(CHiSymbolTable::BaseTypeName(45), "<<unknown type>>");
}

// A table whose scopes form a chain given by a map; what the map does not name is bad.
class ScopeChainTable : public symbols::CDefaultHiSymbolTable {
public:
    using CDefaultHiSymbolTable::CDefaultHiSymbolTable;
    using CDefaultHiSymbolTable::EnclosingScope;
    using CDefaultHiSymbolTable::IsABadHandle;
    using CDefaultHiSymbolTable::Kind;

    struct Scope {
        CHiSymbolTableTypes::ScopeKind kind;
        std::uint64_t outer;
    };
    std::map<std::uint64_t, Scope> scopes;
    int steps = 0;

    bool IsABadHandle(const ScopeH& s) override {
        return s.Owner() != 1 || scopes.count(s.Index()) == 0;
    }
    CHiSymbolTableTypes::ScopeKind Kind(const ScopeH& s) override {
        return IsABadHandle(s) ? CHiSymbolTableTypes::sc_unknown : scopes.at(s.Index()).kind;
    }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        ++steps;
        if (IsABadHandle(s))
            return handles::NullHiScopeHandle();
        const std::uint64_t outer = scopes.at(s.Index()).outer;
        return outer == 255 ? handles::GlobalScopeHandle() : ScopeH(1, outer);
    }
};

TEST(HiSymbolTableScopes, OutwardWalksStopAtTheirKindABadScopeTheGlobalScopeOrTheBound) {
    EmptyProgram program(1);
    ScopeChainTable t(program.mux.get());
    // 1 block in 2 function in 3 file in the global scope; 4 block in 5 block in 4 (a loop of
    // damaged debug information); 6 block in 7, which is bad.
    t.scopes = {{1, {CHiSymbolTableTypes::sc_block, 2}},  {2, {CHiSymbolTableTypes::sc_func, 3}},
                {3, {CHiSymbolTableTypes::sc_file, 255}}, {4, {CHiSymbolTableTypes::sc_block, 5}},
                {5, {CHiSymbolTableTypes::sc_block, 4}},  {6, {CHiSymbolTableTypes::sc_block, 7}}};
    struct Case {
        ScopeH from;
        ScopeH file, func;
    };
    const ScopeH null = handles::NullHiScopeHandle();
    const Case cases[] = {
        {ScopeH(1, 1), ScopeH(1, 3), ScopeH(1, 2)},
        {ScopeH(1, 2), ScopeH(1, 3), ScopeH(1, 2)},
        {ScopeH(1, 3), ScopeH(1, 3), null},
        {handles::GlobalScopeHandle(), null, null},
        {ScopeH(1, 4), null, null},
        {ScopeH(1, 6), null, null},
        {null, null, null},
    };
    for (const Case& c : cases) {
        t.steps = 0;
        EXPECT_EQ(t.CHiSymbolTable::FileScope(c.from), c.file) << c.from;
        EXPECT_EQ(t.CHiSymbolTable::FuncScope(c.from), c.func) << c.from;
        EXPECT_LE(t.steps, 2 * symbols::kMaxScopeSteps) << c.from;
    }
    // The loop ends after the fixed number of steps, not before.
    t.steps = 0;
    t.CHiSymbolTable::FileScope(ScopeH(1, 4));
    EXPECT_EQ(t.steps, symbols::kMaxScopeSteps);
}

// A table whose symbols carry the expressions and ranges a test gives it.
class ExpressionTable : public symbols::CDefaultHiSymbolTable {
public:
    using CDefaultHiSymbolTable::AddressRangesImpl;
    using CDefaultHiSymbolTable::CDefaultHiSymbolTable;
    using CDefaultHiSymbolTable::SizeExpressionImpl;

    ObjFileExprPtr value;
    ObjFileExprPtr size;
    AddressPairs ranges;

    ObjFileExprPtr Value(const SymH&) override { return value; }
    ObjFileExprPtr SizeExpressionImpl(const SymH&, std::uint64_t) override { return size; }
    AddressPairs AddressRangesImpl(const ScopeH&) override { return ranges; }
};

std::shared_ptr<symbols::CELFLocation> Pieces(std::initializer_list<CObjFileExpr::Operand> pieces) {
    auto e = std::make_shared<symbols::CELFLocation>();
    for (const CObjFileExpr::Operand& p : pieces)
        e->Append(p);
    return e;
}

CObjFileExpr::Operand Piece(int kind, std::uint64_t value, std::int32_t address_kind = 0) {
    return CObjFileExpr::Operand(kind, value, address_kind);
}

TEST(HiSymbolTableValues, IntegerValuesByPieceKind) {
    struct Case {
        std::shared_ptr<symbols::CELFLocation> value;
        std::int32_t value32;
        std::uint64_t value64;
    };
    const std::uint64_t none64 = ~std::uint64_t(0);
    const Case cases[] = {
        {nullptr, -1, none64},
        {Pieces({Piece(7, 0xfffffffe)}), -2, 0xfffffffffffffffeull},
        {Pieces({Piece(8, 0x80000000)}), INT32_MIN, 0x80000000u},
        {Pieces({Piece(10, 0x123456789ull)}), -1, 0x123456789ull},
        {Pieces({Piece(11, 0x1000, 1)}), 0x1000, none64},
        {Pieces({Piece(11, 0x1000, 2)}), -1, 0x1000},
        {Pieces({Piece(12, 5)}), 5, none64},
        {Pieces({Piece(16, 0xffffffff)}), -1, none64},
        {Pieces({Piece(15, 77)}), -1, 77},
        // Two pieces are no simple value; the 64-bit form reads the first regardless.
        {Pieces({Piece(12, 5), Piece(12, 6)}), -1, none64},
        {Pieces({Piece(9, 5), Piece(12, 6)}), -1, 5},
    };
    EmptyProgram program(2);
    ExpressionTable t(program.mux.get());
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        t.value = cases[i].value;
        EXPECT_EQ(t.IntegerValue(handles::NullHiSymHandle()), cases[i].value32) << i;
        if (cases[i].value)
            cases[i].value->Rewind();
        EXPECT_EQ(t.IntegerValue64(handles::NullHiSymHandle()), cases[i].value64) << i;
    }
}

TEST(HiSymbolTableValues, SymbolSizeReadsOnlyConstantExpressions) {
    EmptyProgram program(1);
    ExpressionTable t(program.mux.get());
    const handles::HiSymHandle s(1, 1);
    t.size = Pieces({Piece(7, 24)});
    EXPECT_EQ(t.CHiSymbolTable::Size(s), 24);
    t.size = Pieces({Piece(12, 24)});
    EXPECT_EQ(t.CHiSymbolTable::Size(s), 0);
    t.size = nullptr;
    EXPECT_EQ(t.CHiSymbolTable::Size(s), 0);
}

TEST(HiSymbolTableRanges, AddressRangesAcceptRangesToTheTopAndRefuseBackwardOnes) {
    EmptyProgram program(1);
    ExpressionTable t(program.mux.get());
    t.ranges = {{0x1000, 0x1000}, {0xfffff000, 0}, {0xffffffff00002000ull, 0x3000}};
    const std::vector<zel::address_range> ranges = t.AddressRanges(ScopeH(1, 1));
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].start, 0x1000u);
    EXPECT_EQ(ranges[1].end, 0u);
    // A 32-bit file drops the upper halves first.
    EXPECT_EQ(ranges[2].start, 0x2000u);
    EXPECT_EQ(ranges[2].kind, 1u);
    t.ranges = {{0x1000, 0x2000}, {0x2000, 0x1000}};
    try {
        t.AddressRanges(ScopeH(1, 1));
        ADD_FAILURE() << "a backward range was accepted";
    } catch (const zel::invalid_range_error& e) {
        EXPECT_STREQ(e.what(), "Address range invalid : [0x00002000, 0x00001000)");
    }
}

TEST(HiSymbolTableHandles, PrintHandleWritesOwnerAndIndexAndKindsTheirWords) {
    EmptyProgram program(1);
    symbols::CDefaultHiSymbolTable t(program.mux.get());
    std::ostringstream out;
    t.PrintHandle(out, handles::GlobalScopeHandle());
    EXPECT_EQ(out.str(), "ffffffffffffffffffffff01");
    std::ostringstream words;
    words << CHiSymbolTableTypes::sk_SUC_memb << "|"
          << static_cast<CHiSymbolTableTypes::SymbolKind>(9) << "|" << CHiSymbolTableTypes::sc_func
          << "|" << static_cast<CHiSymbolTableTypes::ScopeKind>(6);
    EXPECT_EQ(words.str(), "SUC_memb|kind(9)|func     |scope(6)");
    std::ostringstream index;
    index << std::hex;
    CHiSymbolTable::IndexText(42)(index);
    EXPECT_EQ(index.str(), "IDX_42");
    EXPECT_EQ(t.ObjfileName(handles::NullHiSymHandle()), nullptr);
}

} // namespace
