/*
 * Tests a symbol table that puts several member tables behind one interface. Handles go to the
 * member whose owner id they carry, addresses to the member that holds them, less its offset, and
 * whole-table questions to the members in order, where answers are joined or the first useful one
 * is taken. Addresses in the answers are moved back up by the same offset. The member tables
 * record what they are asked, so a test fills them, asks the multiplexer, and then checks both the
 * answer and the questions that arrived. Types made at run time live in a separate extended table.
 */
#include "symbols/hi_symbol_table_mux.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/elf_location.h"
#include "symbols/tests/support/hi_mux_program.h"

namespace {

using symbols::CHiSymbolTable;
using symbols::CHiSymbolTableMux;
using symbols_test::HiMuxProgram;
using symbols_test::MemberHiTable;
using SymH = handles::HiSymHandle;
using ScopeH = handles::HiScopeHandle;
using SrcH = handles::HiSourceHandle;
using TypeH = handles::HiTypeHandle;
using ListH = handles::HiSymListHandle;
// The offset of member B in the multiplexer. The dump test shows that it is 0x40000000, since B's
// 0x200 is printed as 0x40000200. Member A sits at offset 0, so its addresses are the same on both
// sides.
constexpr std::uint64_t kB = HiMuxProgram::kSharedOffset;

std::vector<std::string> Texts(const std::vector<const char*>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// The owner is part of each text because members can hold equal names; a symbol fetched from the
// wrong member then shows up as a difference.
std::vector<std::string> NamesOf(CHiSymbolTable& t, const std::vector<SymH>& symbols) {
    std::vector<std::string> names;
    for (const SymH& s : symbols)
        names.push_back(std::string(t.Name(s)) + "@" + std::to_string(s.Owner()));
    return names;
}

// Every symbol of the table-wide walk, by name and owner.
std::vector<SymH> Walk(CHiSymbolTable& t) {
    // The cap of 100 ends the loop when a broken iterate keeps returning the same symbol, so the
    // test fails on the list instead of hanging.
    std::vector<SymH> seen;
    for (TableRange<SymH> r = t.begin(); r != t.end() && seen.size() < 100;
         r.current = t.iterate(r.next))
        seen.push_back(r.current);
    return seen;
}

// The address of a one-operation expression.
std::uint64_t AddressOf(const ObjFileExprPtr& e) {
    // Next moves a read position kept inside the expression, which may be shared with a member.
    // Rewind puts it back so that a later reader starts at the first operand again.
    CObjFileExpr::Operand first;
    e->Next(first);
    e->Rewind();
    return first.Value();
}

TEST(CHiSymbolTableMux, HandlesGoToTheMemberOfTheirOwner) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const SymH a = t.a->AddSymbol("alpha", 0x400100);
    const SymH b = t.b->AddSymbol("beta", 0x100);
    EXPECT_STREQ(mux.Name(a), "alpha");
    EXPECT_STREQ(mux.Name(b), "beta");
    EXPECT_FALSE(mux.IsABadHandle(b));
    // The same index under another member's id is that member's question.
    EXPECT_TRUE(mux.IsABadHandle(SymH(t.b_owner, a.Index() + 1)));
    // Owners that no member claims, and a member without a table, get the empty answers.
    for (std::uint32_t owner : {0u, 0x7777u, t.plain, handles::special_owner}) {
        const SymH s(owner, 0);
        EXPECT_TRUE(mux.IsABadHandle(s)) << owner;
        EXPECT_STREQ(mux.Name(s), "") << owner;
        EXPECT_EQ(mux.TypeHandle(s), handles::NullHiTypeHandle()) << owner;
        EXPECT_EQ(mux.Value(s), nullptr) << owner;
    }
    EXPECT_FALSE(mux.ShowsSize(a));

    // The special scope and source handles are answered without a member.
    EXPECT_TRUE(mux.IsABadHandle(handles::NullHiScopeHandle()));
    EXPECT_TRUE(mux.IsABadHandle(handles::AllScopesHandle()));
    EXPECT_FALSE(mux.IsABadHandle(handles::GlobalScopeHandle()));
    EXPECT_TRUE(mux.IsABadHandle(handles::NullHiSourceHandle()));
    EXPECT_TRUE(mux.IsABadHandle(handles::OverlayedSourceHandle()));
    EXPECT_FALSE(mux.IsABadHandle(t.b->AddSource(3, 0, 4)));

    // Sizes of basic kinds by owner are the member's; without an owner, the extended table's.
    EXPECT_EQ(mux.Size(t.b_owner, CHiSymbolTable::bt_ptr), 4);
    // SetSize names no owner here, so the change lands in the extended table; B goes on answering
    // 4 for the same kind.
    mux.SetSize(CHiSymbolTable::bt_long, 8, -1, -1);
    EXPECT_EQ(mux.Size(CHiSymbolTable::bt_long), 8);
    EXPECT_EQ(t.extended->Size(CHiSymbolTable::bt_long), 8);
    EXPECT_EQ(mux.Size(t.b_owner, CHiSymbolTable::bt_long), 4);
}

TEST(CHiSymbolTableMux, AddressesMoveByTheMembersOffset) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const SrcH line = t.b->AddSource(12, 0x200, 0x208);
    EXPECT_EQ(mux.LineStartAddrImpl(line), kB + 0x200);
    EXPECT_EQ(mux.LineEndAddrImpl(line), kB + 0x208);
    const SymH label = t.b->AddSymbol("here", 0x240, -1, true);
    EXPECT_EQ(mux.LabelAddrImpl(label), kB + 0x240);
    EXPECT_EQ(mux.LabelAddr(label).value, kB + 0x240);
    const ScopeH f = t.b->AddScope(CHiSymbolTable::sc_func, 0x200, 0x280);
    // The member reports the scope 0x200 to 0x280 as two pieces with a gap from 0x204 to 0x208.
    // Both ends of each piece must move by the offset, and the scope's start and end are the first
    // low bound and the last high bound.
    const CHiSymbolTable::AddressPairs want = {{kB + 0x200, kB + 0x204}, {kB + 0x208, kB + 0x280}};
    EXPECT_EQ(mux.AddressRangesImpl(f), want);
    EXPECT_EQ(mux.StartAddrImpl(f), kB + 0x200);
    EXPECT_EQ(mux.EndAddrImpl(f), kB + 0x280);

    // Questions at an address reach the member that holds it, in its own addresses.
    struct Case {
        std::uint64_t address;
        MemberHiTable* asked;
        std::uint64_t there;
    };
    // The rows are an address in B (kB + 0x234 less kB gives 0x234), one in A at offset 0, one in
    // a member without a table, and one that no member holds. For the last two neither A nor B may
    // be asked.
    const Case cases[] = {{kB + 0x234, t.b, 0x234},
                          {0x400120, t.a, 0x400120},
                          {HiMuxProgram::kPlainOffset + 0x400120, nullptr, 0},
                          {0x10000000, nullptr, 0}};
    for (const Case& c : cases) {
        // FrameBaseImpl answers null in every row, so the result can't tell who was asked. The
        // counters add up over the rows, hence the differences.
        const int a_before = t.a->Asked("FrameBaseImpl");
        const int b_before = t.b->Asked("FrameBaseImpl");
        EXPECT_EQ(mux.FrameBaseImpl(c.address), nullptr);
        EXPECT_EQ(t.a->Asked("FrameBaseImpl") - a_before, c.asked == t.a ? 1 : 0) << c.address;
        EXPECT_EQ(t.b->Asked("FrameBaseImpl") - b_before, c.asked == t.b ? 1 : 0) << c.address;
        if (c.asked != nullptr) {
            EXPECT_EQ(c.asked->Last("FrameBaseImpl")->value, c.there);
        }
    }
    EXPECT_EQ(mux.ScopeHandleImpl(kB + 0x210), f);
    EXPECT_EQ(mux.ScopeHandleImpl(HiMuxProgram::kPlainOffset + 0x210),
              handles::NullHiScopeHandle());
    // Starts as true so that the check below proves the call itself cleared it.
    bool found = true;
    EXPECT_TRUE(mux.RegistersWithLocationsImpl(0x10000000, found).empty());
    EXPECT_FALSE(found);
}

// With 32-bit addresses a relocated address keeps no upper half; a plain answer keeps the sum.
TEST(CHiSymbolTableMux, MovedAddressesPastFourGigabytes) {
    HiMuxProgram t;
    ASSERT_EQ(t.p.mux->address_kind(), 1);
    const SymH high = t.b->AddSymbol("high", 0xfffffff0, -1, true);
    // 0xfffffff0 + 0x40000000 is 0x13ffffff0. Cut to 32 bits that is 0x3ffffff0, which equals kB -
    // 0x10; LabelAddrImpl keeps the whole 0x13ffffff0.
    EXPECT_EQ(AddressOf(t.mux->Value(high)), kB - 0x10);
    EXPECT_EQ(t.mux->LabelAddrImpl(high), 0xfffffff0 + kB);
}

// While the multiplexer defers setting tables up it serves only the members at an offset. A
// member's own table is asked by index, but what it answers is judged as a routed handle.
TEST(CHiSymbolTableMux, OnlyServedMembersAnswerRoutedQuestions) {
    HiMuxProgram t;
    symbols::HiTablesOfMux tables = t.Tables();
    // A lies at offset 0 and is therefore left out here, while own still finds its table. The
    // lambda refers to the local variable tables, which must outlive the multiplexer made from it.
    tables.served = [&](CObjFile* file) -> CHiSymbolTable* {
        return t.p.mux->BaseAddressOf(file) == 0 ? nullptr : tables.own(file);
    };
    CHiSymbolTableMux mux(*t.p.mux, tables);
    const SymH a = t.a->AddSymbol("alpha", 0x400100);
    const SymH b = t.b->AddSymbol("beta", 0x100);
    EXPECT_STREQ(mux.Name(a), "");
    EXPECT_STREQ(mux.Name(b), "beta");
    EXPECT_EQ(mux.Elements(), 1);
    EXPECT_EQ(mux.first_symbol(), b);
    // A's own table answers index 0 first, but that handle is bad once routed, since A is not
    // served. The search goes on, and B's symbol at index 0 is returned.
    EXPECT_EQ(mux.SymHandleFromIndex(0), b);
    EXPECT_EQ(t.a->Asked("LookUp"), 0);
    std::vector<SymH> out;
    EXPECT_EQ(mux.LookUpAllScopes("alpha", out, -2), 0);
}

// Every question reaches a member inside an operation of the multiplexer, and every operation
// is closed afterwards, also when a member throws.
TEST(CHiSymbolTableMux, MembersAreAskedInsideOperations) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const ScopeH f = t.b->AddScope(CHiSymbolTable::sc_func, 0x100, 0x200);
    t.b->AddSymbol("x", 0x100, 0, true);
    // Asking for this symbol's name makes the member throw. The exception must pass through the
    // multiplexer and still close the operation, which the depth of 0 below shows.
    const SymH thrower = t.a->AddSymbol(MemberHiTable::kThrowingName, 0x400100);
    std::vector<SymH> found;
    CHiSymbolTable::SymDeque labels;
    Walk(mux);
    mux.LookUp(f, handles::GlobalScopeHandle(), "x", found, 0);
    mux.LookUpAllScopes("x", found, -2);
    mux.LabelsImpl(kB + 0x100, 2, labels, -2);
    mux.SourceInfoImpl(kB + 0x100, 0, 0);
    mux.FrameBaseImpl(kB + 0x100);
    mux.HasDSPTypes();
    mux.InitLines();
    ListH list = mux.ScopeSymsHandle(handles::GlobalScopeHandle());
    mux.Count(list);
    mux.NextSymHandle(list);
    EXPECT_THROW(mux.Name(thrower), std::runtime_error);
    EXPECT_EQ(t.p.mux->ContextDepth(), 0);
    for (MemberHiTable* member : {t.a, t.b}) {
        EXPECT_FALSE(member->questions.empty());
        for (const MemberHiTable::Question& q : member->questions)
            EXPECT_GE(q.depth, 1) << q.name;
    }
}

TEST(CHiSymbolTableMux, SettingsGoToTheMainFile) {
    HiMuxProgram t;
    t.mux->SetPrintScopeSource(false);
    EXPECT_FALSE(t.mux->PrintScopeSource());
    EXPECT_FALSE(t.a->PrintScopeSource());
    EXPECT_TRUE(t.b->PrintScopeSource());
}

TEST(CHiSymbolTableMux, ScopesWithoutAddressesOfTheirOwn) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const ScopeH file = t.b->AddScope(CHiSymbolTable::sc_file, 0x100, 0x400);
    const ScopeH klass = t.b->AddScope(CHiSymbolTable::sc_class, 0x100, 0x400);
    // For a class scope the end is its size: 24 comes back although the scope was added with the
    // addresses 0x100 to 0x400. The file scope answers 0 for both bounds, and so does index 99,
    // which B doesn't hold.
    t.b->Record(klass).type_size = 24;
    EXPECT_EQ(mux.StartAddrImpl(handles::GlobalScopeHandle()), 0u);
    EXPECT_EQ(mux.StartAddrImpl(file), 0u);
    EXPECT_EQ(mux.EndAddrImpl(file), 0u);
    EXPECT_EQ(mux.StartAddrImpl(klass), 0u);
    EXPECT_EQ(mux.EndAddrImpl(klass), 24u);
    EXPECT_EQ(mux.StartAddrImpl(ScopeH(t.b_owner, 99)), 0u);
    EXPECT_EQ(mux.EndAddrImpl(ScopeH(t.b_owner, 99)), 0u);
}

TEST(CHiSymbolTableMux, RelocatedExpressionsAreCopiesOfTheMembers) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const SymH v = t.b->AddSymbol("v", 0x80);
    // Asked again and again, the answer moves once; the member's own expression stays.
    for (int round = 0; round < 3; ++round) {
        // If the multiplexer moved the member's own expression, the second round would read 2 * kB
        // + 0x80. Moving a copy keeps the answer at kB + 0x80 and the member's expression at 0x80.
        const ObjFileExprPtr value = mux.Value(v);
        ASSERT_NE(value, nullptr);
        EXPECT_NE(value, t.b->Record(v).location);
        EXPECT_EQ(AddressOf(value), kB + 0x80) << round;
        EXPECT_EQ(AddressOf(mux.Location(v, nullptr, false)), kB + 0x80) << round;
        EXPECT_EQ(AddressOf(t.b->Record(v).location), 0x80u) << round;
    }
    // The address argument travels the other way: kB + 0x90 reaches the member as 0x90, while the
    // location that comes back is moved up.
    EXPECT_EQ(AddressOf(mux.LocationImpl(v, kB + 0x90)), kB + 0x80);
    EXPECT_EQ(t.b->Last("LocationImpl")->value, 0x90u);

    // A register location is the member's own expression, rewound.
    auto in_register = std::make_shared<symbols::CELFLocation>();
    in_register->Append(CObjFileExpr::Operand(CObjFileExpr::ok_register, std::int32_t{5}));
    t.b->Record(v).location = in_register;
    CObjFileExpr::Operand skipped;
    // Leaves the read position behind the only operand, so Next below can return the register only
    // if Value has rewound the expression.
    in_register->Next(skipped);
    const ObjFileExprPtr same = mux.Value(v);
    EXPECT_EQ(same, in_register);
    CObjFileExpr::Operand first;
    EXPECT_EQ(same->Next(first), CObjFileExpr::ok_register);
    EXPECT_EQ(mux.RelocateExpression(nullptr, 0x1000), nullptr);
}

TEST(CHiSymbolTableMux, IterationRunsThroughTheMembersInOrder) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    t.a->AddSymbol("a0", 0x400100);
    t.a->AddSymbol("a1", 0x400110);
    t.b->AddSymbol("b0", 0x100);
    t.b->AddSymbol("b1", 0x110);
    t.b->AddSymbol("b2", 0x120);
    EXPECT_EQ(NamesOf(mux, Walk(mux)),
              (std::vector<std::string>{
                  "a0@" + std::to_string(t.p.main_owner), "a1@" + std::to_string(t.p.main_owner),
                  "b0@" + std::to_string(t.b_owner), "b1@" + std::to_string(t.b_owner),
                  "b2@" + std::to_string(t.b_owner)}));
    EXPECT_EQ(mux.Elements(), 5);
    SymH end = SymH(t.b_owner, 2);
    mux.iterate(end);
    EXPECT_TRUE(mux.IsABadHandle(end));
    // A cursor of no member stays at the end.
    SymH nowhere(0x7777, 0);
    EXPECT_TRUE(mux.IsABadHandle(mux.iterate(nowhere)));
}

TEST(CHiSymbolTableMux, AnEmptyFirstMemberDoesNotEndTheWalk) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    t.b->AddSymbol("b0", 0x100);
    t.b->AddSymbol("b1", 0x110);
    EXPECT_EQ(mux.first_symbol(), SymH(t.b_owner, 0));
    EXPECT_EQ(NamesOf(mux, Walk(mux)),
              (std::vector<std::string>{"b0@" + std::to_string(t.b_owner),
                                        "b1@" + std::to_string(t.b_owner)}));
}

// A damaged member that never moves its cursor, and one whose first symbol carries its id.
class StuckIteration : public MemberHiTable {
public:
    using MemberHiTable::MemberHiTable;
    // The cursor is left as it was, which the multiplexer takes as the end of this member.
    SymH iterate(SymH&) override { return SymH(); }
};
class ForeignFirstSymbol : public MemberHiTable {
public:
    ForeignFirstSymbol(CObjFile* file, std::uint32_t owner, SymH first)
        : MemberHiTable(file, owner), first_(first) {}
    // Hands out a handle that may carry another member's owner, so routing by owner then leads
    // away from this table again.
    SymH first_symbol() override { return first_; }

private:
    SymH first_;
};

TEST(CHiSymbolTableMux, OneStepOfTheWalkHandsOnOnce) {
    HiMuxProgram t;
    StuckIteration a(t.File(t.p.main_owner), t.p.main_owner);
    const SymH a0 = a.AddSymbol("a0", 0x400100);
    ForeignFirstSymbol b(t.File(t.b_owner), t.b_owner, a0);
    // The multiplexer now asks these two tables in place of the fixture's. A step that kept
    // handing on would go from A to B and back to A without end.
    t.tables[t.File(t.p.main_owner)] = &a;
    t.tables[t.File(t.b_owner)] = &b;
    // A runs out at once; B hands back to A, which runs out again: the step ends there.
    SymH cursor = a0.Copy();
    EXPECT_EQ(t.mux->iterate(cursor), a0);
    EXPECT_EQ(cursor, a0);
}

TEST(CHiSymbolTableMux, TheGlobalListGoesOnIntoLaterMembers) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const ScopeH fa = t.a->AddScope(CHiSymbolTable::sc_func, 0x400100, 0x400200);
    t.a->AddSymbol("ga", 0x400300);
    t.a->AddSymbol("local", 0x400310, 0);
    t.b->AddSymbol("gb0", 0x100);
    t.b->AddSymbol("gb1", 0x110);
    ListH list = mux.ScopeSymsHandle(handles::GlobalScopeHandle());
    EXPECT_EQ(list.Owner(), t.p.main_owner);
    EXPECT_EQ(CHiSymbolTableMux::ListKind(list), 4);
    // ga, gb0 and gb1 count. The symbol named local was added under scope index 0, the function
    // fa, so it belongs to that scope's list, which counts 1 below.
    EXPECT_EQ(mux.Count(list), 3);
    std::vector<SymH> seen;
    for (SymH s = mux.NextSymHandle(list); s != handles::NullHiSymHandle() && seen.size() < 10;
         s = mux.NextSymHandle(list))
        seen.push_back(s);
    EXPECT_EQ(NamesOf(mux, seen), (std::vector<std::string>{"ga@" + std::to_string(t.p.main_owner),
                                                            "gb0@" + std::to_string(t.b_owner),
                                                            "gb1@" + std::to_string(t.b_owner)}));
    // B's global list counts only B and what follows it.
    EXPECT_EQ(mux.Count(t.b->ScopeSymsHandle(handles::GlobalScopeHandle())), 2);
    // The list of another scope stays in its member.
    EXPECT_EQ(mux.Count(mux.ScopeSymsHandle(fa)), 1);

    // A member that ends its list with the null handle ends the whole walk.
    t.a->drops_list_at_end = true;
    list = mux.ScopeSymsHandle(handles::GlobalScopeHandle());
    EXPECT_EQ(mux.NextSymHandle(list), SymH(t.p.main_owner, 0));
    const int b_asked = t.b->Asked("NextSymHandle");
    EXPECT_EQ(mux.NextSymHandle(list), handles::NullHiSymHandle());
    EXPECT_EQ(t.b->Asked("NextSymHandle"), b_asked);
}

// A member whose global list carries the owner id of an earlier member, already at its end.
class MisnumberedGlobals : public MemberHiTable {
public:
    MisnumberedGlobals(CObjFile* file, std::uint32_t owner, std::uint32_t earlier)
        : MemberHiTable(file, owner), earlier_(earlier) {}
    using MemberHiTable::ScopeSymsHandle;
    ListH ScopeSymsHandle(const ScopeH& scope) override {
        // The low three bits of the index hold the kind of list and the bits above them the
        // position. Position 100 is past the end of a member with one symbol.
        if (scope == handles::GlobalScopeHandle())
            return ListH(earlier_, (100 << 3) | kGlobalList);
        return MemberHiTable::ScopeSymsHandle(scope);
    }

private:
    std::uint32_t earlier_;
};

TEST(CHiSymbolTableMux, TheGlobalListVisitsEachMemberOnce) {
    HiMuxProgram t;
    MisnumberedGlobals b(t.File(t.b_owner), t.b_owner, t.p.main_owner);
    t.tables[t.File(t.b_owner)] = &b;
    t.a->AddSymbol("ga", 0x400300);
    ListH list = t.mux->ScopeSymsHandle(handles::GlobalScopeHandle());
    EXPECT_EQ(t.mux->NextSymHandle(list), SymH(t.p.main_owner, 0));
    // A's list ends; B's points back into A, whose list has ended too: the walk goes on after B
    // and ends rather than returning to B.
    EXPECT_EQ(t.mux->NextSymHandle(list), handles::NullHiSymHandle());
    // The first step asks A once and gets ga. The second asks A twice, for its own list and then
    // through B's handle, which carries A's owner. That makes 3.
    EXPECT_EQ(t.a->Asked("NextSymHandle"), 3);
}

TEST(CHiSymbolTableMux, DumpsShowTheMembersInTheMultiplexersAddresses) {
    HiMuxProgram t;
    const SrcH line = t.b->AddSource(12, 0x200, 0x208);
    std::ostringstream out;
    t.mux->PrintSource(out, line, 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("[12, 0x40000200]"), std::string::npos) << text;
    EXPECT_NE(text.find("start:0x40000200 end:0x40000208"), std::string::npos) << text;
    std::ostringstream bad;
    t.mux->PrintSource(bad, handles::OverlayedSourceHandle(), 0);
    EXPECT_EQ(bad.str(), "<Overlayed Source Handle>");
}

TEST(CHiSymbolTableMux, TheGlobalScopeEnclosesEveryMembersScopes) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const ScopeH a0 = t.a->AddScope(CHiSymbolTable::sc_func, 0x400100, 0x400200);
    t.a->AddScope(CHiSymbolTable::sc_block, 0x400110, 0x400120, 0);
    const ScopeH b0 = t.b->AddScope(CHiSymbolTable::sc_func, 0x100, 0x200);
    const ScopeH b1 = t.b->AddScope(CHiSymbolTable::sc_func, 0x200, 0x300);
    // The three empty handles put in first must stay: results are appended, which gives six
    // entries, and the return value counts just the added ones. The block inside a0 is not listed,
    // because only scopes directly under the global scope are taken.
    std::vector<ScopeH> out(3);
    EXPECT_EQ(mux.EnclosedScopes(handles::GlobalScopeHandle(), out), 3);
    EXPECT_EQ(out, (std::vector<ScopeH>{ScopeH(), ScopeH(), ScopeH(), a0, b0, b1}));
    out.clear();
    EXPECT_EQ(mux.EnclosedScopes(a0, out), 1);
}

TEST(CHiSymbolTableMux, LookUpsSearchTheOwnChainThenTheOtherMembersGlobals) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const std::string a = "@" + std::to_string(t.p.main_owner);
    const std::string b = "@" + std::to_string(t.b_owner);
    const ScopeH fa = t.a->AddScope(CHiSymbolTable::sc_func, 0x400100, 0x400200);
    // A has one x in its global scope and one inside fa; B has one in its global scope and one in
    // the block inner. The look-ups below differ in which of these four they reach.
    t.a->AddSymbol("x", 0x400300);
    t.a->AddSymbol("x", 0x400310, 0);
    const ScopeH fb = t.b->AddScope(CHiSymbolTable::sc_func, 0x100, 0x200);
    const ScopeH inner = t.b->AddScope(CHiSymbolTable::sc_block, 0x110, 0x120, 0);
    t.b->AddSymbol("x", 0x300);
    t.b->AddSymbol("x", 0x114, 1);

    std::vector<SymH> out;
    // The search climbs B from the inside out, inner before global, and then adds A's global x.
    // A's x inside fa is on no path from inner.
    EXPECT_EQ(mux.LookUp(inner, handles::GlobalScopeHandle(), "x", out, 0), 3);
    EXPECT_EQ(NamesOf(mux, out), (std::vector<std::string>{"x" + b, "x" + b, "x" + a}));
    EXPECT_EQ(out[0], SymH(t.b_owner, 1));

    // Two scopes of different members enclose nothing of each other: no member is asked.
    out.clear();
    const int asked = t.a->Asked("LookUp2") + t.b->Asked("LookUp2");
    EXPECT_EQ(mux.LookUp(fa, fb, "x", out, 0), 0);
    EXPECT_EQ(t.a->Asked("LookUp2") + t.b->Asked("LookUp2"), asked);
    // Between two scopes of one member every address space is searched.
    EXPECT_EQ(mux.LookUp(inner, fb, "x", out, 5), 1);
    EXPECT_EQ(t.b->Last("LookUp2")->detail, -2);

    // The global scope and all scopes: every member, in order.
    out.assign(1, SymH());
    EXPECT_EQ(mux.LookUp(handles::GlobalScopeHandle(), "x", out, 0), 2);
    EXPECT_EQ(out.size(), 3u);
    out.clear();
    EXPECT_EQ(mux.LookUpAllScopes("x", out, -2), 4);
    EXPECT_EQ(NamesOf(mux, out), (std::vector<std::string>{"x" + a, "x" + a, "x" + b, "x" + b}));
    out.clear();
    EXPECT_EQ(mux.LookUp(handles::GlobalScopeHandle(), handles::GlobalScopeHandle(), "x", out, 0),
              2);
    // A member's own look-up from a scope reaches its global scope too.
    EXPECT_EQ(mux.LookUp(fa, "x", out, 0), 2);
}

TEST(CHiSymbolTableMux, LabelsAcrossMembers) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    t.a->AddSymbol("la", 0x400100, -1, true);
    t.a->AddSymbol("not a label", 0x400104);
    t.b->AddSymbol("lb0", 0x100, -1, true);
    t.b->AddSymbol("lb1", 0x180, -1, true);
    std::vector<SymH> walk;
    // NextLabel goes from A's la straight to B's first label and passes over the symbol that is
    // not a label. The cap of 10 stops a walk that fails to end.
    for (SymH l = mux.FirstLabel(); !mux.IsABadHandle(l) && walk.size() < 10; l = mux.NextLabel(l))
        walk.push_back(l);
    EXPECT_EQ(walk,
              (std::vector<SymH>{SymH(t.p.main_owner, 0), SymH(t.b_owner, 0), SymH(t.b_owner, 1)}));

    // At an address of a member: that member, in its own addresses.
    CHiSymbolTable::SymDeque out;
    EXPECT_EQ(mux.LabelsImpl(kB + 0x180, 2, out, -2), 1);
    EXPECT_EQ(t.b->Last("LabelsImpl")->value, 0x180u);
    // Kind 2 where no member lies asks each member placed below the address, in its own
    // addresses.
    out.clear();
    const int asked = t.a->Asked("LabelsImpl") + t.b->Asked("LabelsImpl");
    // 0x30000000 lies above A and below B at 0x40000000, so exactly one more question is asked,
    // and it goes to A.
    EXPECT_EQ(mux.LabelsImpl(0x30000000, 2, out, -2), 0);
    EXPECT_EQ(t.a->Asked("LabelsImpl") + t.b->Asked("LabelsImpl"), asked + 1);
    EXPECT_EQ(t.a->Last("LabelsImpl")->value, 0x30000000u);
    // Kind 1 above every member: each member below, nearest first.
    out.clear();
    // Both members lie below 0x50000000. Each gives just its nearest label: B gives lb1 at
    // 0x40000180 and not lb0, then A gives la at 0x400100.
    EXPECT_EQ(mux.LabelsImpl(0x50000000, 1, out, -2), 2);
    EXPECT_EQ(out, (CHiSymbolTable::SymDeque{SymH(t.b_owner, 1), SymH(t.p.main_owner, 0)}));
    // A label of a member outside that member's extent is found exactly there.
    const SymH outside = t.b->AddSymbol("past the sections", 0x10000000, -1, true);
    // In the multiplexer the new label lies at 0x50000000, the very address of the kind 1 question
    // above. It is added only after that question because it would otherwise be a nearer label
    // than the expected ones.
    out.clear();
    EXPECT_EQ(mux.LabelsImpl(kB + 0x10000000, 2, out, -2), 1);
    EXPECT_EQ(out, CHiSymbolTable::SymDeque{SymH(t.b_owner, outside.Index())});
    EXPECT_EQ(t.b->Last("LabelsImpl")->value, 0x10000000u);

    // The range form orders everything the list holds and gives it the multiplexer's addresses.
    CHiSymbolTable::LabelEntries entries = {{TargetAddress(0x400180, 2, 5, 1), SymH(9, 9)}};
    // The call returns 1 for the label it found, while the entry already in the list stays.
    // Sorting by address puts la at 0x400100 before that entry at 0x400180.
    EXPECT_EQ(mux.LabelsImpl(0x400000, 0x400200, entries, -2), 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, SymH(t.p.main_owner, 0));
    EXPECT_EQ(entries[1].second, SymH(9, 9));
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.first.space, 0u);
        EXPECT_EQ(entry.first.flag, 0u);
        EXPECT_EQ(entry.first.kind, static_cast<std::uint32_t>(t.p.mux->address_kind()));
    }
}

TEST(CHiSymbolTableMux, SourceAtAnAddressAsksTheOtherMembersWhenItsOwnHasNone) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const SrcH in_a = t.a->AddSource(7, 0x400100, 0x400108);
    const SrcH in_b = t.b->AddSource(9, 0x100, 0x108);
    EXPECT_EQ(mux.SourceInfoImpl(kB + 0x104, 0, 77), in_b);
    EXPECT_EQ(t.b->last_second, 77u);
    // B has no line at 0x200: A is asked next, at the address less its offset of 0.
    EXPECT_EQ(mux.SourceInfoImpl(kB + 0x200, 0, 0), handles::NullHiSourceHandle());
    EXPECT_EQ(t.a->Last("SourceInfoImpl")->value, kB + 0x200);
    // Mode 3 asks a member above the address from its start.
    EXPECT_EQ(mux.SourceInfoImpl(0x400200, 3, 0), in_b);
    // 0x400200 less kB would be negative, so B is asked about its own address 0 instead.
    EXPECT_EQ(t.b->Last("SourceInfoImpl")->value, 0u);
    EXPECT_EQ(t.b->Last("SourceInfoImpl")->detail, 3);
    // Mode 2 asks only members that hold the address.
    const int b_asked = t.b->Asked("SourceInfoImpl");
    EXPECT_EQ(mux.SourceInfoImpl(0x400104, 2, 0), in_a);
    EXPECT_EQ(mux.SourceInfoImpl(0x400400, 2, 0), handles::NullHiSourceHandle());
    EXPECT_EQ(t.b->Asked("SourceInfoImpl"), b_asked);
    EXPECT_EQ(mux.LineNo(in_b), 9);
}

TEST(CHiSymbolTableMux, RunTimeTypesLiveInTheExtendedTable) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    const TypeH klass = t.b->ClassType(t.b->AddScope(CHiSymbolTable::sc_class, 0, 0));
    // Keeps the next id to show that the two refused requests below use none: an index unknown to
    // B and the null type both give the null handle and store nothing.
    const std::int32_t ids = t.extended->Store().NextId();
    EXPECT_EQ(mux.MakePtrHandleFrom(TypeH(t.b_owner, 0x9999), 0), handles::NullHiTypeHandle());
    EXPECT_EQ(mux.MakeRefHandleFrom(handles::NullHiTypeHandle(), 0), handles::NullHiTypeHandle());
    EXPECT_EQ(t.extended->Store().NextId(), ids);
    const TypeH pointer = mux.MakePtrHandleFrom(klass, 3);
    EXPECT_EQ(pointer.Owner(), t.p.mux->ExtendedFileOwner());
    EXPECT_EQ(mux.PointedToHandle(pointer), klass);
    EXPECT_EQ(mux.AddressSpacePtrRef(pointer), 3);
    EXPECT_EQ(mux.Type(pointer), CHiSymbolTable::bt_ptr);
    EXPECT_TRUE(mux.is_extended_ptr_handle(pointer));
    EXPECT_EQ(mux.ext_derived_from(pointer, false), klass);

    // Types of different members are never the same, and neither member is asked.
    const TypeH other = t.a->ClassType(t.a->AddScope(CHiSymbolTable::sc_class, 0, 0));
    EXPECT_FALSE(mux.EquivalentFromAnalysedDebugInfo(klass, other));
    EXPECT_EQ(t.a->Asked("EquivalentFromAnalysedDebugInfo") +
                  t.b->Asked("EquivalentFromAnalysedDebugInfo"),
              0);
    EXPECT_TRUE(mux.EquivalentFromAnalysedDebugInfo(klass, klass));
    // After this a kept handle no longer names a type, so handles of extended types must not be
    // used across the call.
    mux.DiscardExtendedTypes();
    EXPECT_EQ(mux.Type(pointer), CHiSymbolTable::bt_invalid);
}

TEST(CHiSymbolTableMux, WholeTableAnswersCombineTheMembers) {
    HiMuxProgram t;
    CHiSymbolTableMux& mux = *t.mux;
    t.a->AddSymbol("a0", 0x400100);
    t.b->AddSymbol("b0", 0x100);
    t.b->AddSymbol("b1", 0x104);
    // The members' three symbols come first, then 17 more names, from "void" to "true", which
    // makes 20.
    EXPECT_EQ(mux.NameListSize(), 3 + 17);
    std::vector<std::string> names = Texts(mux.AllNames());
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"a0", "b0", "b1", "void"}));
    EXPECT_EQ(names.back(), "true");
    EXPECT_EQ(mux.AllTypes().size(), 17u);

    t.a->has_dsp_types = true;
    EXPECT_TRUE(mux.HasDSPTypes());
    // The first yes settles this question, so B is not asked. InitLines below also gets a yes from
    // A but still asks B, so that every member can set up its lines.
    EXPECT_EQ(t.b->Asked("HasDSPTypes"), 0);
    t.a->lines = true;
    EXPECT_TRUE(mux.InitLines());
    EXPECT_EQ(t.b->Asked("InitLines"), 1);
    // The first member that knows anything answers, an overlaid source included.
    t.b->named_source = handles::OverlayedSourceHandle();
    // IsABadHandle calls the overlaid source bad, yet here it counts as an answer. The decision to
    // go on to the next member must therefore not rest on IsABadHandle.
    EXPECT_EQ(mux.SourceInfo("main.c", 5, 0, false), handles::OverlayedSourceHandle());
    EXPECT_EQ(t.a->Last("SourceInfo")->detail, 5);
    t.b->lines_of_kind = 3;
    EXPECT_EQ(mux.HasLines(2), 3);
    EXPECT_EQ(t.a->Last("HasLines")->detail, 2);
    EXPECT_EQ(mux.SymHandleFromIndex(0), SymH(t.p.main_owner, 0));
    // The index is not a running number over all members. Each member is tried with the same
    // index: A has no index 1, so B's index 1 answers, which is b1 and not b0. Index 2 exists in
    // neither.
    EXPECT_EQ(mux.SymHandleFromIndex(1), SymH(t.b_owner, 1));
    EXPECT_EQ(mux.SymHandleFromIndex(2), handles::NullHiSymHandle());
    EXPECT_STREQ(mux.ObjfileSimpleName(), t.p.mux->SimpleName());
}

TEST(CHiSymbolTableMux, AMultiplexerWithoutMembersAnswersEmpty) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> empty = CObjFileMux::Create(&manager, 0, 1);
    CHiSymbolTableMux mux(*empty, symbols::HiTablesOfMux{});
    EXPECT_EQ(mux.Elements(), 0);
    // Without members the 17 extra names that a filled multiplexer adds are gone too, so the count
    // is 0 and not 17.
    EXPECT_EQ(mux.NameListSize(), 0);
    EXPECT_EQ(mux.MacroNameListSize(), 0);
    EXPECT_EQ(mux.AllElements(), 0);
    EXPECT_EQ(mux.RawElements(), 0);
    EXPECT_TRUE(mux.AllNames().empty());
    EXPECT_TRUE(mux.AllTypes().empty());
    EXPECT_TRUE(mux.AllMacroNames().empty());
    EXPECT_FALSE(mux.HasDSPTypes());
    EXPECT_FALSE(mux.InitLines());
    EXPECT_FALSE(mux.InitMacroNameList());
    EXPECT_FALSE(mux.InitLabelMap());
    EXPECT_EQ(mux.FileScope("main.c"), handles::NullHiScopeHandle());
    EXPECT_EQ(mux.SymHandleFromIndex(0), handles::NullHiSymHandle());
    EXPECT_EQ(mux.SourceInfo("main.c", 1, 0, false), handles::NullHiSourceHandle());
    EXPECT_EQ(mux.first_symbol(), handles::NullHiSymHandle());
    EXPECT_EQ(mux.FirstLabel(), handles::NullHiSymHandle());
    EXPECT_EQ(mux.MakePtrHandleFrom(handles::NullHiTypeHandle(), 0), handles::NullHiTypeHandle());
}

// A multiplexer made with locking on serves two threads at once: each sees every member.
TEST(CHiSymbolTableMux, TwoThreadsWalkAndSearchAtOnce) {
    HiMuxProgram t(1);
    for (int i = 0; i < 20; ++i) {
        t.a->AddSymbol("a" + std::to_string(i), 0x400100 + 4 * i);
        t.b->AddSymbol("b" + std::to_string(i), 0x100 + 4 * i);
    }
    std::vector<int> walked(2, 0), found(2, 0);
    // Each thread writes only to its own element n, so the counters need no lock. The lambda
    // refers to both vectors, so the threads must be joined before the results are read or the
    // vectors go away.
    auto work = [&](int n) {
        for (int round = 0; round < 50; ++round) {
            walked[n] += static_cast<int>(Walk(*t.mux).size());
            std::vector<SymH> out;
            found[n] += t.mux->LookUpAllScopes("b7", out, -2);
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    // 50 rounds over 20 + 20 symbols give 2000 per thread. The name b7 exists once, so 50 rounds
    // find it 50 times; a lost or doubled step would change a sum.
    EXPECT_EQ(walked, (std::vector<int>{50 * 40, 50 * 40}));
    EXPECT_EQ(found, (std::vector<int>{50, 50}));
}

} // namespace
