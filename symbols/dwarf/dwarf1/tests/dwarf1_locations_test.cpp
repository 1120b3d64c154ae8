// The locations and scope queries of the version 1 reader over hand-built entry stores and
// ".debug" bytes in both byte orders: the shapes of the entries' locations, the class scope of
// member functions through their specifications and AT_member, the symbols of a name in one
// scope through the reader's look-up (with base classes that derive from each other), and the
// scopes with code that go to the line stages.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf1/tests/dwarf1_query_store.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/elf_location.h"

namespace {

using dwarf1_testing::Dwarf1DebugBytes;
using dwarf1_testing::Dwarf1QueryStore;
using symbols::CDWARF1;
using symbols::CDWARFEntry;
using Values = dwarf1_testing::LocationValues;
namespace n = dwarf1_testing;

// The handle value MemberScopeHandle is expected to answer when a function has no class or its
// reference names no entry. All bits are set, so it can't be mistaken for entry 0, the unit.
constexpr std::uint64_t kNone = ~std::uint64_t(0);
// Stands in the expected lists as the value of an ok_register operand. The rows name registers 29,
// 30 and 4 and all expect this one value, so they check that a register operand comes first, not
// which register it is.
constexpr std::uint64_t kMinusOne = ~std::uint64_t(0);

// Builds one operation: the code byte, then its operand as four bytes in the byte order of d.
// Op(d, 4, 8) is 04 08 00 00 00 in little-endian and 04 00 00 00 08 in big-endian, so a row can be
// written once for both orders.
std::vector<std::uint8_t> Op(const Dwarf1DebugBytes& d, std::uint8_t code, std::uint32_t operand) {
    std::vector<std::uint8_t> op{code};
    const auto w = d.Bytes32(operand);
    op.insert(op.end(), w.begin(), w.end());
    return op;
}

// Takes the first list by value and appends to that copy, so calls can be nested to chain
// operations and the arguments stay unchanged.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Works in two passes over the same rows. The first writes a debug entry for each row and notes
// its offset; the second adds the matching reader entries by hand, with the kinds and values that
// a load would otherwise have to supply. EntryLocation then has to combine the two.
TEST(Dwarf1LocationsTest, LocationsOfEveryShape) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Dwarf1DebugBytes d(big);
        // One entry to build and the location it must give. An empty expected list means that
        // EntryLocation must answer null.
        struct Row {
            const char* what;
            int symbol_kind, type_kind, value_kind, pending;
            // An address or a constant, depending on the kinds. The constant row holds 64 bits and
            // expects the low 32: 0x1234567887654321 gives 0x87654321. Having a value isn't enough
            // for a location: the block row has one with value_kind 2, as the function has, and
            // still expects none.
            std::uint64_t value;
            // Operation bytes of the location block. Code 1 names a register, 2 a base register, 3
            // an address, 4 a constant, and 7 adds. The local on the stack is 2 with 29, 4 with 8,
            // then 7: eleven bytes that become a register operand followed by a register offset of
            // 8. A base register with nothing after it gets offset 0.
            std::vector<std::uint8_t> location;
            Values expected;
            bool bit_offset;
        };
        using E = CDWARFEntry;
        const auto reg = CObjFileExpr::ok_register;
        const auto offset = CObjFileExpr::ok_register_offset;
        const auto address = CObjFileExpr::ok_abs_address;
        const auto member = CObjFileExpr::ok_SUC_offset;
        // clang-format off
        const std::vector<Row> rows = {
            {"label", E::ek_const, E::tk_label, 0, 0, 0x80000100, {}, {{address, 0x80000100}}, false},
            {"int constant", E::ek_const, E::tk_int, 1, 0, 0x1234567887654321, {},
             {{CObjFileExpr::ok_literal32s, 0x87654321}}, false},
            {"static variable", E::ek_var, E::tk_int, 2, 0, 0x80000200, {}, {{address, 0x80000200}},
             false},
            {"local on the stack", E::ek_var, E::tk_int, 0, 0, 0,
             Cat(Cat(Op(d, 2, 29), Op(d, 4, 8)), {7}), {{reg, kMinusOne}, {offset, 8}}, false},
            {"variable at an address", E::ek_var, E::tk_int, 0, 0, 0, Op(d, 3, 0x80000400),
             {{address, 0x80000400}}, false},
            {"parameter in a register", E::ek_parm, E::tk_int, 0, 0, 0, Op(d, 1, 4),
             {{reg, kMinusOne}}, false},
            {"parameter at its base register", E::ek_parm, E::tk_int, 0, 0, 0, Op(d, 2, 30),
             {{reg, kMinusOne}, {offset, 0}}, false},
            {"member", E::ek_suc_memb, E::tk_int, 0, 0, 0, Op(d, 4, 8), {{member, 8}}, false},
            {"member as a constant added", E::ek_suc_memb, E::tk_int, 0, 0, 0,
             Cat(Op(d, 4, 16), {7}), {{member, 16}}, false},
            {"bit-field member", E::ek_suc_memb, E::tk_uint, 0, E::pk_bits, 0, Op(d, 4, 4),
             {{member, 35}}, true},
            {"unnamed union member", E::ek_typedef, E::tk_union, 0, 0, 0, Op(d, 4, 12),
             {{member, 12}}, false},
            {"function", E::ek_func, E::tk_int, 2, 0, 0x80000500, {}, {{address, 0x80000500}},
             false},
            // What has no location, and the shapes that are not read.
            {"function without an address", E::ek_func, E::tk_int, 0, 0, 0, {}, {}, false},
            {"member with another operation after it", E::ek_suc_memb, E::tk_int, 0, 0, 0,
             Cat(Op(d, 4, 8), {6}), {}, false},
            {"member with two operations after it", E::ek_suc_memb, E::tk_int, 0, 0, 0,
             Cat(Op(d, 4, 8), {7, 7}), {}, false},
            {"base register with one operation more", E::ek_var, E::tk_int, 0, 0, 0,
             Cat(Op(d, 2, 29), {7}), {}, false},
            {"an addition alone", E::ek_parm, E::tk_int, 0, 0, 0, {7}, {}, false},
            {"an operand cut short", E::ek_parm, E::tk_int, 0, 0, 0, {3, 0, 0}, {}, false},
            {"an empty block", E::ek_parm, E::tk_int, 0, 0, 0, {}, {}, false},
            {"block", E::ek_lexblk, E::tk_invalid, 2, 0, 0x80000600, {}, {}, false},
        };
        // clang-format on
        std::vector<std::uint32_t> offsets;
        // The unit is written and added first, which makes it entry 0 and puts row i at entry i +
        // 1 in the checks below.
        const std::uint32_t unit = d.Entry(0x0011);
        for (const Row& r : rows) {
            // Every row gets the same tag, whatever its symbol kind, since the kinds are set on
            // the stored entries further down.
            offsets.push_back(d.Entry(0x0007));
            // A parameter gets its block even when the row has no bytes, which is how the empty
            // block row differs from rows with no location attribute at all, such as the function
            // without an address.
            if (!r.location.empty() || r.symbol_kind == CDWARFEntry::ek_parm)
                d.Block(n::kLocation, r.location);
            // The member's offset is then counted in bits: the row's constant 4 and this bit
            // offset 3 give 4 * 8 + 3 = 35. Plain members keep their byte offset, such as 8.
            if (r.bit_offset)
                d.Half(n::kBitOffset, 3);
        }
        // Finish comes after the last entry is written, and the store must be given the same byte
        // order as the bytes, or lengths and operands would be read reversed.
        Dwarf1QueryStore store(d.Finish(), big);
        store.Add(unit, CDWARFEntry::ek_src_file, CDWARFEntry::tk_invalid);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            CDWARFEntry& e =
                store.Add(offsets[i], rows[i].symbol_kind, rows[i].type_kind, 0, nullptr);
            e.value_kind = static_cast<std::uint8_t>(rows[i].value_kind);
            e.pending = static_cast<std::uint8_t>(rows[i].pending);
            e.value = rows[i].value;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Starts as true so that the check below proves EntryLocation clears it, also on the
            // rows where it answers null.
            bool needs_list = true;
            const CDWARFEntry& e = store.At(static_cast<std::uint32_t>(i + 1));
            const ObjFileExprPtr location = store.reader->EntryLocation(e, &needs_list);
            EXPECT_EQ(dwarf1_testing::ValuesOf(location), rows[i].expected) << rows[i].what;
            // Checked apart from the values, because an expression without operands would give an
            // empty list too. A shape that isn't read must give null, not an empty expression.
            EXPECT_EQ(location == nullptr, rows[i].expected.empty()) << rows[i].what;
            EXPECT_FALSE(needs_list) << rows[i].what;
        }
        // A stale entry (another offset than the store's) has no location.
        CDWARFEntry stale = store.At(1);
        // Entry 1 is the label, which had a location in the loop above. Only the offset differs in
        // this copy, so the null answer must come from the mismatch with the store.
        stale.offset += 4;
        EXPECT_EQ(store.reader->EntryLocation(stale), nullptr);
    }
}

// A class K with a member function declared in it, defined outside through a specification,
// and classes that derive from each other.
struct ScopeStore {
    // These numbers index offsets and are also the entry numbers in the store, so the add calls in
    // the constructor must follow this order exactly. An enumerator inserted here needs its add
    // call at the same place, and kEnumerator must stay last because Build sizes offsets by it.
    enum : std::uint32_t {
        kUnit,
        kClass,
        kX,
        kToBase,
        kDeclaration,
        kBase,
        kY,
        kToClass,
        kDefinition,
        kBadSpecification,
        kBadMember,
        kPlain,
        kEnumeration,
        kGlobal,
        kStatic,
        kEnumerator,
    };

    // Build runs while store is being initialized and fills offsets, which the add calls in the
    // body then read.
    explicit ScopeStore(bool big) : store(Build(big), big) {
        CDWARF1& r = *store.reader;
        const auto add = [&](std::uint32_t number, int symbol, int type, std::uint32_t parent,
                             const char* name) -> CDWARFEntry& {
            CDWARFEntry& e = store.Add(offsets[number], symbol, type, parent, name);
            // Entries without a name stay out of the name table. The definition is one of them, so
            // its class can't be found by way of its name.
            if (name != nullptr)
                r.Names().Add(e.name, e.index, true);
            return e;
        };
        add(kUnit, CDWARFEntry::ek_src_file, CDWARFEntry::tk_invalid, symbols::kNoEntry, "u.c");
        add(kClass, CDWARFEntry::ek_tag, CDWARFEntry::tk_sc, kUnit, "K");
        add(kX, CDWARFEntry::ek_suc_memb, CDWARFEntry::tk_int, kClass, "x").class_member = 1;
        add(kToBase, CDWARFEntry::ek_suc_memb, CDWARFEntry::tk_sc, kClass, nullptr);
        // The declaration inside the class is an ek_typedef of function type, while the
        // definitions outside are ek_func entries.
        CDWARFEntry& declaration =
            add(kDeclaration, CDWARFEntry::ek_typedef, CDWARFEntry::tk_func, kClass, "get");
        declaration.class_member = 1;
        add(kBase, CDWARFEntry::ek_tag, CDWARFEntry::tk_sc, kUnit, "B");
        add(kY, CDWARFEntry::ek_suc_memb, CDWARFEntry::tk_int, kBase, "y").class_member = 1;
        add(kToClass, CDWARFEntry::ek_suc_memb, CDWARFEntry::tk_sc, kBase, nullptr);
        for (const std::uint32_t f :
             {std::uint32_t(kDefinition), std::uint32_t(kBadSpecification)}) {
            // The parent is the unit, not the class. What ties a definition to K is its
            // specification word in the bytes, with pk_spec marking that it is there to be
            // followed.
            CDWARFEntry& e = add(f, CDWARFEntry::ek_func, CDWARFEntry::tk_int, kUnit, nullptr);
            e.pending = CDWARFEntry::pk_spec;
            e.class_member = 1;
        }
        add(kBadMember, CDWARFEntry::ek_func, CDWARFEntry::tk_int, kUnit, nullptr);
        add(kPlain, CDWARFEntry::ek_func, CDWARFEntry::tk_int, kUnit, "plain");
        add(kEnumeration, CDWARFEntry::ek_tag, CDWARFEntry::tk_enum, kUnit, "colour");
        add(kGlobal, CDWARFEntry::ek_var, CDWARFEntry::tk_int, kUnit, "g").scope_kind =
            CDWARFEntry::sk_global;
        add(kStatic, CDWARFEntry::ek_var, CDWARFEntry::tk_int, kUnit, "s").scope_kind =
            CDWARFEntry::sk_file;
        CDWARFEntry& e =
            add(kEnumerator, CDWARFEntry::ek_enum_memb, CDWARFEntry::tk_enum, kEnumeration, "red");
        // The enumerator has no bytes of its own: Build leaves its offset at 0, and it gets an
        // offset from the synthetic range here, once it is in the store.
        e.offset = symbols::kSyntheticOffsetBase;
    }

    // Writes each reference as a zero word first and fills it in at the end, since some point
    // forward: kToBase names kBase, whose offset isn't known until it is written.
    std::vector<std::uint8_t> Build(bool big) {
        Dwarf1DebugBytes d(big);
        offsets.resize(kEnumerator + 1);
        offsets[kUnit] = d.Entry(0x0011);
        offsets[kClass] = d.Entry(0x0013);
        offsets[kX] = d.Entry(0x000d);
        offsets[kToBase] = d.Entry(0x001c);
        d.Word(n::kUserDefType, 0);
        offsets[kDeclaration] = d.Entry(0x0006);
        d.Word(n::kMember, 0);
        offsets[kBase] = d.Entry(0x0013);
        offsets[kY] = d.Entry(0x000d);
        offsets[kToClass] = d.Entry(0x001c);
        d.Word(n::kUserDefType, 0);
        offsets[kDefinition] = d.Entry(0x0006);
        d.Word(n::kSpecification, 0);
        offsets[kBadSpecification] = d.Entry(0x0006);
        // Far beyond the end of these few entries, so it names none. It isn't patched below, and
        // neither is the word of kBadMember.
        d.Word(n::kSpecification, 0x7FFFFFF0u);
        offsets[kBadMember] = d.Entry(0x0006);
        d.Word(n::kMember, 0x7FFFFFF0u);
        offsets[kPlain] = d.Entry(0x0006);
        offsets[kEnumeration] = d.Entry(0x0004);
        offsets[kGlobal] = d.Entry(0x0007);
        offsets[kStatic] = d.Entry(0x000c);
        offsets[kEnumerator] = 0;
        std::vector<std::uint8_t> bytes = d.Finish();
        // Overwrites the four bytes that start 14 bytes into the entry. This holds only while the
        // reference is the first attribute written after Entry; another attribute put before it
        // would be overwritten instead. The size doesn't change, so the noted offsets stay valid.
        const auto patch = [&](std::uint32_t at, std::uint32_t to) {
            const auto word = dwarf_testing::SectionBytes{big, {}}.u32(offsets[to]).bytes;
            std::copy(word.begin(), word.end(), bytes.begin() + offsets[at] + 14);
        };
        // This patch and the next make K and B each other's base. The last two form the chain from
        // the definition to its declaration and on to K.
        patch(kToBase, kBase);
        patch(kToClass, kClass);
        patch(kDeclaration, kClass);
        patch(kDefinition, kDeclaration);
        return bytes;
    }

    // Must stay declared before store: members are initialized in this order, and the initializer
    // of store calls Build, which writes to this vector.
    std::vector<std::uint32_t> offsets;
    Dwarf1QueryStore store;
};

TEST(Dwarf1LocationsTest, MemberFunctionScopesThroughTheirClass) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ScopeStore s(big);
        CDWARF1& r = *s.store.reader;
        // The entry number sits above the low eight bits and the scope kind in them: kClass is 1,
        // so the handle is 1 << 8 | 3 = 0x103.
        const std::uint64_t klass = std::uint64_t(ScopeStore::kClass) << 8 | 3;
        struct Case {
            const char* what;
            std::uint32_t entry;
            std::uint64_t scope;
        } const cases[] = {
            {"declaration in its class", ScopeStore::kDeclaration, klass},
            {"definition through its specification", ScopeStore::kDefinition, klass},
            {"specification naming no entry", ScopeStore::kBadSpecification, kNone},
            {"AT_member naming no entry", ScopeStore::kBadMember, kNone},
            {"function of no class", ScopeStore::kPlain, kNone},
        };
        for (const Case& c : cases)
            EXPECT_EQ(r.MemberScopeHandle(s.store.At(c.entry)), c.scope) << c.what;
        // The reader's scope around the definition is the class.
        r.SetLoadFinished(true);
        const auto function = r.MakeHiScopeHandle(
            *s.store.mux, &s.store.At(ScopeStore::kDefinition), CDWARF1::sc_func);
        // The definition's parent entry is the unit, so the class can be the answer only if the
        // specification is followed.
        EXPECT_EQ(r.EnclosingScope(function, false).Index(), klass);
    }
}

TEST(Dwarf1LocationsTest, NamesInOneScope) {
    ScopeStore s(false);
    CDWARF1& r = *s.store.reader;
    CObjFileMux& mux = *s.store.mux;
    const auto scope = [&](std::uint32_t entry, int kind) {
        return r.MakeHiScopeHandle(mux, &s.store.At(entry), kind);
    };
    const auto symbol = [&](std::uint32_t entry) {
        return r.MakeHiSymHandle(mux, &s.store.At(entry));
    };
    using Pairs = CDWARF1::ScopedSymbols;
    // Each expected pair holds the scope that owns the symbol, which may differ from the scope
    // asked: "y" asked in K is answered with B. An enumerator counts as the unit's although its
    // parent is the enumeration.
    struct Case {
        const char* what;
        CDWARF1::ScopeH in;
        const char* name;
        Pairs expected;
    } const cases[] = {
        {"member of the class",
         scope(ScopeStore::kClass, CDWARF1::sc_class),
         "x",
         {{scope(ScopeStore::kClass, CDWARF1::sc_class), symbol(ScopeStore::kX)}}},
        // The bases derive from each other: each is looked in once.
        {"member of the base class",
         scope(ScopeStore::kClass, CDWARF1::sc_class),
         "y",
         {{scope(ScopeStore::kBase, CDWARF1::sc_class), symbol(ScopeStore::kY)}}},
        {"member of the derived class from the base",
         scope(ScopeStore::kBase, CDWARF1::sc_class),
         "x",
         {{scope(ScopeStore::kClass, CDWARF1::sc_class), symbol(ScopeStore::kX)}}},
        {"enumerator in the unit",
         scope(ScopeStore::kUnit, CDWARF1::sc_file),
         "red",
         {{scope(ScopeStore::kUnit, CDWARF1::sc_file), symbol(ScopeStore::kEnumerator)}}},
        {"file-level static",
         scope(ScopeStore::kUnit, CDWARF1::sc_file),
         "s",
         {{scope(ScopeStore::kUnit, CDWARF1::sc_file), symbol(ScopeStore::kStatic)}}},
        {"global, which is not the file's", scope(ScopeStore::kUnit, CDWARF1::sc_file), "g", {}},
        {"member, which is not the file's", scope(ScopeStore::kUnit, CDWARF1::sc_file), "x", {}},
        {"unknown name", scope(ScopeStore::kClass, CDWARF1::sc_class), "z", {}},
    };
    for (const Case& c : cases) {
        Pairs found;
        // The unknown name is the case that has to exhaust both classes: the search must end with
        // a count of 0 even though K leads to B and B back to K.
        const int count = r.LookUpScopedSymbols(c.in, c.name, found, -2);
        EXPECT_EQ(found, c.expected) << c.what;
        EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(Dwarf1LocationsTest, ScopesWithCodeGoToTheLineStages) {
    ScopeStore s(true);
    CDWARF1& r = *s.store.reader;
    // A scope is kept only when low is below high. The second range is empty, as both ends are
    // 0x80000040, and the third ends 0x10 before it starts.
    struct Range {
        std::uint32_t entry;
        std::uint64_t low, high;
        bool kept;
    } const ranges[] = {
        {ScopeStore::kDefinition, 0x80000010, 0x80000040, true},
        {ScopeStore::kPlain, 0x80000040, 0x80000040, false},
        {ScopeStore::kBadMember, 0x80000060, 0x80000050, false},
    };
    r.ResetTempState();
    for (const Range& g : ranges) {
        CDWARFEntry& e = s.store.At(g.entry);
        e.value = g.low;
        e.value2 = g.high;
        e.value_kind = CDWARFEntry::vk_av;
        // The input set takes entry numbers, while scope_entries, checked below, is keyed by the
        // address of the stored entry. That is why the checks use the reference from At and not a
        // copy.
        r.CommonState()->scopes.Insert(g.entry);
    }
    r.CollectAddressScopes();
    const auto& kept = r.ProcessingTables().line_state.scope_entries;
    for (const Range& g : ranges)
        EXPECT_EQ(kept.count(&s.store.At(g.entry)), g.kept ? 1u : 0u) << g.entry;
    // Rules out any further scope, such as one from an entry that was never inserted.
    EXPECT_EQ(kept.size(), 1u);
}

} // namespace
