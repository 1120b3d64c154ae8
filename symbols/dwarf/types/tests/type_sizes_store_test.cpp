// The reader's type sizes, modifiers, parameters and enumerators over one entry store built entry
// by entry: typedef chains and a typedef cycle, arrays of one and of two dimensions, an array
// whose size does not fit in 32 bits, a variable-length array, enumerations with a negative and a
// 64-bit enumerator, function types with and without parameters, functions and the instance the
// reader made of one, bit-fields, fixed-point types and const and volatile types.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/elf_location.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;
using Operand = CObjFileExpr::Operand;
using TypeH = handles::HiTypeHandle;
using SymH = handles::HiSymHandle;

enum : std::uint32_t {
    kUnit = 0,
    kInt,
    kChar,
    kPoint,
    kOpaque,
    kPointT,
    kPoint2T,
    kCycleA,
    kCycleB,
    kArray10,
    kArray10Range,
    kGrid,
    kGridRows,
    kGridColumns,
    kHuge,
    kHugeRows,
    kHugeColumns,
    kOdd,
    kOddRows,
    kOddColumns,
    kVla,
    kVlaRange,
    kVlaCount,
    kWide,
    kMinus,
    kBig,
    kSmall,
    kBare,
    kProto,
    kProtoFirst,
    kProtoLocal,
    kProtoSecond,
    kNoProto,
    kFunction,
    kFunctionX,
    kFunctionLocal,
    kFunctionY,
    kCvInt,
    kFlags,
    kThreeBits,
    kPlainBits,
    kPlainMember,
    kFract,
    kFractT,
    kPtrMembSized,
    kPtrMemb,
    kAnonymousMember,
    kConstMember,
    kPointer,
    kOrphanArray,
    kOrphanRange,
    kSelfCounted,
    kSelfCountedRange,
    kSelfCount,
    kPtrMembHuge,
    kInstance,
    kStoreSize
};

constexpr std::uint32_t kTwoTo20 = 1u << 20;

std::uint32_t OffsetOf(std::uint32_t number) {
    return 0x20 + 0x10 * number;
}

struct SizeStore : dwarf_testing::ReaderFixture {
    // The reader reaches its file's multiplexer while a forwarding context holds it.
    const CObjFileMuxContext context{*mux, "SizeStore"};

    SizeStore() {
        const auto add = [&](int kind, std::uint32_t parent, const char* name,
                             int type_kind) -> Entry& {
            const auto number = static_cast<std::uint32_t>(reader->Entries().size());
            Entry& e = Add(OffsetOf(number), kind, parent, name);
            e.type_kind = static_cast<std::uint8_t>(type_kind);
            e.complete = 1;
            return e;
        };
        const auto sized = [](Entry& e, std::uint64_t size) -> Entry& {
            e.named_type = 1;
            e.value = size;
            return e;
        };
        const auto array = [&](std::uint32_t element, std::vector<std::uint32_t> counts) {
            Entry& a = add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_array);
            a.pending = Entry::pk_array;
            a.target = element;
            reader->DIE().tags[a.offset] = symbols::dk_array;
            const std::uint32_t owner = a.index;
            for (std::uint32_t count : counts) {
                Entry& r = add(Entry::ek_typedef, owner, nullptr, Entry::tk_array);
                r.pending = Entry::pk_array;
                r.value = count;
                r.value_kind = Entry::vk_cv;
                reader->DIE().tags[r.offset] = symbols::dk_subrange;
            }
        };
        Add(0x10, Entry::ek_src_file, symbols::kNoEntry, "a.c");
        add(Entry::ek_typedef, kUnit, "int", Entry::tk_int);
        add(Entry::ek_typedef, kUnit, "char", Entry::tk_char);
        sized(add(Entry::ek_tag, kUnit, "point", Entry::tk_sc), 8);
        sized(add(Entry::ek_tag, kUnit, "opaque", Entry::tk_sc), 0xFFFFFFFFu).declaration = 1;
        add(Entry::ek_typedef, kUnit, "point_t", Entry::tk_sc).target = kPoint;
        add(Entry::ek_typedef, kUnit, "point2_t", Entry::tk_sc).target = kPointT;
        add(Entry::ek_typedef, kUnit, "cycle_a", Entry::tk_sc).target = kCycleB;
        add(Entry::ek_typedef, kUnit, "cycle_b", Entry::tk_sc).target = kCycleA;
        array(kInt, {10});
        array(kInt, {3, 5});
        array(kChar, {kTwoTo20, kTwoTo20});
        array(kChar, {kTwoTo20, kTwoTo20 + 1});
        // int vla[n]: the count is the variable's value.
        array(kInt, {0});
        At(kVlaRange).value_kind = Entry::vk_lv;
        Entry& n = add(Entry::ek_var, kUnit, "n", Entry::tk_int);
        n.value = 0x8000;
        n.value_kind = Entry::vk_av;
        reader->DIE().attributes[At(kVlaRange).offset] = {
            {symbols::at_count, n.offset, symbols::fc_reference}};
        sized(add(Entry::ek_tag, kUnit, "wide", Entry::tk_enum), 8);
        add(Entry::ek_enum_memb, kWide, "MINUS", Entry::tk_enum).value = ~std::uint64_t(0);
        add(Entry::ek_enum_memb, kWide, "BIG", Entry::tk_enum).value = std::uint64_t(1) << 40;
        Entry& small = add(Entry::ek_tag, kUnit, "small", Entry::tk_enum);
        reader->DIE().attributes[small.offset] = {{symbols::at_byte_size, 2, symbols::fc_data}};
        add(Entry::ek_tag, kUnit, "bare", Entry::tk_enum);
        add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_func);
        add(Entry::ek_parm, kProto, nullptr, Entry::tk_int).complete = 0;
        add(Entry::ek_const, kProto, "K", Entry::tk_int);
        add(Entry::ek_parm, kProto, nullptr, Entry::tk_char).complete = 0;
        add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_func);
        Entry& f = add(Entry::ek_func, kUnit, "f", Entry::tk_int);
        f.value = 0x1000;
        f.value2 = 0x1040;
        f.value_kind = Entry::vk_av;
        add(Entry::ek_parm, kFunction, "x", Entry::tk_int);
        add(Entry::ek_var, kFunction, "local", Entry::tk_int);
        add(Entry::ek_parm, kFunction, "y", Entry::tk_char);
        add(Entry::ek_typedef, kUnit, "cv_int", Entry::tk_int).qualifiers =
            Entry::q_const | Entry::q_volatile;
        sized(add(Entry::ek_tag, kUnit, "flags", Entry::tk_sc), 4);
        add(Entry::ek_suc_memb, kFlags, "three", Entry::tk_uint).pending = Entry::pk_bits;
        add(Entry::ek_suc_memb, kFlags, "plain_bits", Entry::tk_uint).pending = Entry::pk_bits;
        add(Entry::ek_suc_memb, kFlags, "whole", Entry::tk_int);
        reader->DIE().attributes[At(kThreeBits).offset] = {
            {symbols::at_bit_size, 3, symbols::fc_data}};
        reader->DIE().attributes[At(kPlainBits).offset] = {
            {symbols::at_byte_size, 4, symbols::fc_data}};
        add(Entry::ek_typedef, kUnit, "_Fract", Entry::tk_fract);
        add(Entry::ek_typedef, kUnit, "my_fract", Entry::tk_fract);
        Entry& ptrmemb = add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_ptrmemb);
        reader->DIE().attributes[ptrmemb.offset] = {{symbols::at_byte_size, 8, symbols::fc_data}};
        add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_ptrmemb);
        add(Entry::ek_suc_memb, kFlags, nullptr, Entry::tk_sc);
        add(Entry::ek_suc_memb, kFlags, nullptr, Entry::tk_sc).qualifiers = Entry::q_const;
        add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_ptr);
        // An array of a type that has no size: the function type.
        array(kNoProto, {4});
        // A constant whose type is an array that the constant itself counts.
        array(kInt, {0});
        At(kSelfCountedRange).value_kind = Entry::vk_lv;
        Entry& self = add(Entry::ek_const, kUnit, "self", Entry::tk_array);
        self.value = 3;
        self.value_kind = Entry::vk_cv;
        self.target = kSelfCounted;
        reader->DIE().attributes[At(kSelfCountedRange).offset] = {
            {symbols::at_count, self.offset, symbols::fc_reference}};
        Entry& huge = add(Entry::ek_typedef, kUnit, nullptr, Entry::tk_ptrmemb);
        reader->DIE().attributes[huge.offset] = {
            {symbols::at_byte_size, std::uint64_t(1) << 33, symbols::fc_data}};
        Add(symbols::kInstanceOffsetBase, Entry::ek_func, kUnit, "f").target = kFunction;

        const auto canonical = [&](std::uint64_t from, std::uint64_t to) {
            reader->canonical[from] = to;
        };
        canonical(Type(kPointT, 27, 1).Index(), Type(kPoint, 27).Index());
        canonical(Type(kPoint2T, 27, 1).Index(), Type(kPointT, 27).Index());
        canonical(Type(kCycleA, 27, 1).Index(), Type(kCycleB, 27).Index());
        canonical(Type(kCycleB, 27, 1).Index(), Type(kCycleA, 27).Index());
        canonical(Type(kAnonymousMember, 27).Index(), Type(kPoint, 27).Index());
        canonical(Type(kConstMember, 27, 1).Index(), Type(kPoint, 27).Index());
        // The parameters of the function type are typed through the canonicalisation.
        canonical(std::uint64_t(kProtoFirst) << 8 | 60, Type(kInt, 7).Index());
        canonical(std::uint64_t(kProtoSecond) << 8 | 60, Type(kChar, 2).Index());
    }

    TypeH Type(std::uint32_t n, int kind_code, int target = 0) const {
        return TypeH(owner,
                     std::uint64_t(n) << 8 | std::uint64_t(kind_code) << 1 | std::uint64_t(target));
    }
    SymH Sym(std::uint32_t n) { return reader->MakeHiSymHandle(*mux, reader->Entries().At(n)); }
};

// The operations of an expression as (kind, value) pairs; none for no expression.
using Operations = std::vector<std::pair<std::int32_t, std::uint64_t>>;

Operations OperationsOf(const ObjFileExprPtr& expression) {
    Operations operations;
    const auto* held = dynamic_cast<const symbols::CELFLocation*>(expression.get());
    if (expression)
        EXPECT_NE(held, nullptr);
    if (held != nullptr)
        for (const Operand& operand : held->Operands())
            operations.emplace_back(operand.Kind(), operand.Value());
    return operations;
}

Operations Constant(std::int32_t value) {
    return {{CObjFileExpr::ok_literal32s, static_cast<std::uint64_t>(std::int64_t(value))}};
}

// The size of a basic kind: none for a kind the basic-type table gives no size.
Operations Basic(symbols::CDWARF& reader, int kind) {
    const int size = reader.Size(kind);
    return size == symbols::CHiSymbolTable::no_size ? Operations() : Constant(size);
}

TEST(DWARFTypeSizes, EachKindOfTypeHasTheSizeItsEntryAndItsPartsGive) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    const std::uint32_t beyond = kStoreSize + 5;
    r.TargetTypes()[f.Type(kPointer, 24, 1).Index()] = f.Type(kInt, 7).Index();
    const Operations none;
    const std::uint64_t vla_address = 0x8000;
    struct Case {
        const char* label;
        TypeH type;
        Operations size;
    };
    const std::vector<Case> cases = {
        {"the null type", handles::NullHiTypeHandle(), none},
        {"a basic type", f.Type(kInt, 7), Constant(r.Size(7))},
        {"a type another table made", f.Type(beyond, 7), Constant(r.Size(7))},
        {"a resolved target", f.Type(kPointer, 24, 1), Basic(r, 24)},
        {"a structure", f.Type(kPoint, 27), Constant(8)},
        {"a declared structure", f.Type(kOpaque, 27), Constant(0)},
        {"a typedef of the structure", f.Type(kPointT, 27), Constant(8)},
        {"a typedef of that typedef", f.Type(kPoint2T, 27), Constant(8)},
        {"a typedef cycle", f.Type(kCycleA, 27), none},
        {"an array of ten ints", f.Type(kArray10, 26), Constant(40)},
        {"an array of arrays", f.Type(kGrid, 26), Constant(60)},
        {"the rows of the array of arrays", f.Type(kGridColumns, 26, 1), Constant(20)},
        {"a 2^20 by 2^20 array",
         f.Type(kHuge, 26),
         {{CObjFileExpr::ok_literal64s, std::uint64_t(1) << 40}}},
        {"a variable-length array",
         f.Type(kVla, 26),
         {{CObjFileExpr::ok_abs_address, vla_address},
          {CObjFileExpr::ok_stk_deref, 0},
          {CObjFileExpr::ok_stack_value, 0},
          {CObjFileExpr::ok_literal32s, 4},
          {CObjFileExpr::ok_arith_smul, 0}}},
        {"an array of function types", f.Type(kOrphanArray, 26), none},
        {"an enumeration of 8 bytes", f.Type(kWide, 22), Constant(8)},
        {"an enumeration with a byte size", f.Type(kSmall, 22), Constant(2)},
        {"an enumeration without a size", f.Type(kBare, 22), none},
        {"a function type", f.Type(kProto, 28), none},
        {"a pointer", f.Type(kPointer, 24), Constant(r.Size(24))},
        {"a pointer to member with a byte size", f.Type(kPtrMembSized, 25), Constant(8)},
        {"a pointer to member without", f.Type(kPtrMemb, 25), Constant(r.Size(24))},
        {"a byte size 32 bits cannot hold",
         f.Type(kPtrMembHuge, 25),
         {{CObjFileExpr::ok_literal64u, std::uint64_t(1) << 33}}},
        {"a fixed-point base type", f.Type(kFract, 21), Basic(r, 33)},
        {"a named typedef of a fixed-point class", f.Type(kFractT, 30), Basic(r, 21)},
        {"an unnamed structure member", f.Type(kAnonymousMember, 27), Constant(8)},
        {"a const structure member", f.Type(kConstMember, 27), Constant(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OperationsOf(r.SizeExpressionImpl(c.type, ~std::uint64_t(0))), c.size);
    }
    // The rows of a 2^20 by 2^20 + 1 array of chars: the plain size cannot hold 2^40 + 2^20 and
    // answers none rather than the 2^20 its low half holds.
    EXPECT_EQ(OperationsOf(r.SizeExpressionImpl(f.Type(kOdd, 26), 0)),
              (Operations{{CObjFileExpr::ok_literal64s,
                           (std::uint64_t(1) << 40) + (std::uint64_t(1) << 20)}}));
    EXPECT_EQ(r.Size(f.Type(kOdd, 26)), 0);
    EXPECT_EQ(r.Size(f.Type(kGrid, 26)), 60);
    EXPECT_EQ(r.Size(f.Type(kCycleB, 27)), 0);
}

TEST(DWARFTypeSizes, SymbolsAreSizedByTheirTypesExceptBitFieldsAndFunctions) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    struct Case {
        const char* label;
        SymH symbol;
        Operations size;
        int plain;
    };
    const std::vector<Case> cases = {
        {"the null symbol", handles::NullHiSymHandle(), {}, 0},
        {"a bit-field of three bits", f.Sym(kThreeBits), Constant(-3), -3},
        {"a bit-field without a bit size", f.Sym(kPlainBits), Constant(r.Size(8)), r.Size(8)},
        {"a whole member", f.Sym(kPlainMember), Constant(r.Size(7)), r.Size(7)},
        {"a function from 0x1000 to 0x1040", f.Sym(kFunction), Constant(64), 64},
        {"a variable", f.Sym(kVlaCount), Constant(r.Size(7)), r.Size(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OperationsOf(r.SizeExpressionImpl(c.symbol, ~std::uint64_t(0))), c.size);
        EXPECT_EQ(r.Size(c.symbol), c.plain);
    }
}

// Its size asks its location for the count, which asks its size for the width of the constant:
// the questions end, and the size is not a constant.
TEST(DWARFTypeSizes, AConstantCountingItsOwnArrayTypeEndsWithoutAConstantSize) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    const ObjFileExprPtr size = r.SizeExpressionImpl(f.Sym(kSelfCount), 0);
    ASSERT_TRUE(size);
    EXPECT_FALSE(size->IsConstant());
    EXPECT_EQ(OperationsOf(size).back(),
              (std::pair<std::int32_t, std::uint64_t>(CObjFileExpr::ok_arith_smul, 0)));
    EXPECT_EQ(r.Size(f.Sym(kSelfCount)), 0);
}

TEST(DWARFTypeSizes, ElementTypesStepThroughTheDimensions) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    // The rows of the array of arrays name its second dimension.
    const TypeH rows = r.ElementHandle(f.Type(kGrid, 26));
    EXPECT_EQ(rows, f.Type(kGridColumns, 26, 1));
    EXPECT_EQ(r.ElementHandle(rows), f.Type(kInt, 7));
    EXPECT_EQ(r.ElementHandle(f.Type(kArray10, 26)), f.Type(kInt, 7));
    EXPECT_EQ(r.ElementHandle(handles::NullHiTypeHandle()), handles::NullHiTypeHandle());
    EXPECT_EQ(r.ElementHandle(f.Type(kPoint, 27)), handles::NullHiTypeHandle());
}

TEST(DWARFTypeSizes, ModifiersAreTheEntrysBitsUnlessTheTargetIsResolved) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    r.TargetTypes()[f.Type(kCvInt, 7, 1).Index()] = f.Type(kInt, 7).Index();
    EXPECT_EQ(r.Modifiers(f.Type(kCvInt, 7)), Entry::q_const | Entry::q_volatile);
    EXPECT_EQ(r.Modifiers(f.Type(kCvInt, 7, 1)), 0);
    EXPECT_EQ(r.Modifiers(f.Type(kConstMember, 27)), Entry::q_const);
    EXPECT_EQ(r.Modifiers(f.Type(kInt, 7)), 0);
    EXPECT_EQ(r.Modifiers(f.Type(kStoreSize + 1, 7)), 0);
    EXPECT_EQ(r.Modifiers(handles::NullHiTypeHandle()), 0);
}

std::vector<std::string> NamesOf(symbols::CDWARF& reader,
                                 const symbols::CHiSymbolTable::SymDeque& symbols) {
    std::vector<std::string> names;
    for (const SymH& s : symbols)
        names.emplace_back(reader.Name(s));
    return names;
}

TEST(DWARFTypeSizes, ParametersAreTheParameterChildrenInOrder) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    EXPECT_EQ(r.ParameterTypes(f.Type(kProto, 28)),
              (std::vector<TypeH>{f.Type(kInt, 7), f.Type(kChar, 2)}));
    EXPECT_TRUE(r.ParameterTypes(f.Type(kNoProto, 28)).empty());
    EXPECT_TRUE(r.ParameterTypes(handles::NullHiTypeHandle()).empty());
    // A function's parameters, its local passed over; the instance the reader made of it has
    // the function's.
    const std::vector<std::string> xy{"x", "y"};
    EXPECT_EQ(NamesOf(r, r.Parameters(f.Sym(kFunction))), xy);
    EXPECT_EQ(NamesOf(r, r.Parameters(f.Sym(kInstance))), xy);
    EXPECT_EQ(r.Parameters(f.Sym(kFunction)).front(), f.Sym(kFunctionX));
    EXPECT_EQ(r.ParameterTypes(f.Type(kFunction, 28)).size(), 2u);
    EXPECT_TRUE(r.Parameters(handles::NullHiSymHandle()).empty());
    EXPECT_TRUE(r.Parameters(SymH(f.owner, std::uint64_t(kStoreSize) << 8)).empty());
}

TEST(DWARFTypeSizes, EnumeratorsAreTheChildrenOfTheEnumeration) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    const symbols::CHiSymbolTable::SymDeque members = r.EnumMembers(f.Type(kWide, 22));
    EXPECT_EQ(NamesOf(r, members), (std::vector<std::string>{"MINUS", "BIG"}));
    ASSERT_EQ(members.size(), 2u);
    // The values read back through the enumerators' own handles.
    EXPECT_EQ(r.EnumElement(f.Type(kWide, 22), ~std::uint64_t(0)), members[0]);
    EXPECT_EQ(r.EnumElement(f.Type(kWide, 22), std::uint64_t(1) << 40), members[1]);
    EXPECT_TRUE(r.EnumMembers(f.Type(kBare, 22)).empty());
    EXPECT_TRUE(r.EnumMembers(f.Type(kPoint, 27)).empty());
    EXPECT_TRUE(r.EnumMembers(handles::NullHiTypeHandle()).empty());
}

// Typedefs of typedefs of the structure, each naming the one before: a chain of a hundred is
// sized; one of thousands, which no program writes, ends the walk without a size.
TEST(DWARFTypeSizes, ALongTypedefChainIsSizedAndAnEndlessOneIsNot) {
    SizeStore f;
    symbols::CDWARF& r = *f.reader;
    std::uint64_t before = f.Type(kPoint, 27).Index();
    std::vector<TypeH> chain;
    for (std::uint32_t i = 0; i < 4000; ++i) {
        const auto number = static_cast<std::uint32_t>(r.Entries().size());
        f.Add(0x100000 + 0x10 * number, Entry::ek_typedef, kUnit, "link").type_kind = Entry::tk_sc;
        f.At(number).target = static_cast<std::uint32_t>(before >> 8);
        chain.push_back(f.Type(number, 27));
        f.reader->canonical[f.Type(number, 27, 1).Index()] = before;
        before = chain.back().Index();
    }
    EXPECT_EQ(OperationsOf(r.SizeExpressionImpl(chain[99], 0)), Constant(8));
    EXPECT_EQ(OperationsOf(r.SizeExpressionImpl(chain.back(), 0)), Operations());
}

} // namespace
