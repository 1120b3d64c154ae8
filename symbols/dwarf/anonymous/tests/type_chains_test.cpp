// The dumps of unnamed members over entry stores built entry by entry: the entry printer's
// indentation, marker and location, the chain printer over a chain of ten thousand type links
// and over a cycle (without recursion, each type's chain printed once in the reader's life), the
// members tree, the inverted chains and their selection by type.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using symbols::kNoEntry;
using Operand = CObjFileExpr::Operand;
using dwarf_testing::ReaderFixture;

// The entry's full line, as the dumps print it.
std::string ChainEntryText(const CDWARFEntry& e) {
    std::ostringstream out;
    symbols::WriteEntryLine(e, out, symbols::elp_all);
    return out.str();
}

// Counts the lines, the longest one and the chain markers, which the printer writes whole.
class ChainCountingBuffer : public std::streambuf {
public:
    int lines = 0;
    int chains = 0;
    int seen = 0;
    std::size_t longest = 0;

protected:
    int overflow(int c) override {
        if (c != EOF) {
            const char one = static_cast<char>(c);
            xsputn(&one, 1);
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::string_view chunk(text, static_cast<std::size_t>(count));
        if (chunk == "** type chain **")
            ++chains;
        if (chunk == " already seen ")
            ++seen;
        // Indentations are long runs of blanks: a plain scan, not the intercepted memchr.
        const char* end = text + count;
        for (const char* at = text; at != end;) {
            const char* stop = std::find(at, end, '\n');
            line_ += static_cast<std::size_t>(stop - at);
            if (stop == end)
                break;
            longest = std::max(longest, line_);
            line_ = 0;
            ++lines;
            at = stop + 1;
        }
        return count;
    }

private:
    std::size_t line_ = 0;
};

// 0 unit, 1 struct S { 2 unnamed union { 3 a }; 4 unnamed member of the union }.
void AddUnionInStruct(ReaderFixture& f) {
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
    f.Add(0x20, CDWARFEntry::ek_tag, 0, "S");
    f.Add(0x30, CDWARFEntry::ek_tag, 1);
    f.Add(0x40, CDWARFEntry::ek_suc_memb, 2, "a");
    f.Add(0x50, CDWARFEntry::ek_suc_memb, 1);
    f.reader->DIE().attributes[0x50] = {{symbols::at_type, 0x30}};
}

TEST(AnonymousTypeChains, EntryPrinterIndentsMarksAndLocatesMadeMembers) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    auto& state = r.ResetTempState();
    AddUnionInStruct(f);
    f.reader->locations[0x50] = {Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(4))};
    f.reader->locations[0x40] = {Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(0))};
    // "a" is registered under an entry number above the member's: the marker shows.
    r.RegisterName("a", 3);
    state.anonymous_members_tree[1].emplace_back(4, 0x30);
    r.AnalyseAnonymousMembers();
    r.AppendPendingEntryGroups();
    const CDWARFEntry& made = *r.Entries().At(5);
    ASSERT_TRUE(made.IsSynthetic());
    const CDWARFEntry& unnamed = *r.Entries().At(4);
    const CDWARFEntry& s = *r.Entries().At(1);
    const struct {
        const CDWARFEntry* entry;
        unsigned depth;
        bool named_too;
        std::string text;
    } cases[] = {
        {&s, 0, false, ""},
        {&s, 0, true, " " + ChainEntryText(s) + "\n"},
        {&unnamed, 2, false, "       " + ChainEntryText(unnamed) + "\n"},
        {&made, 1, true, "   ^" + ChainEntryText(made) + " Q SUC_offset(00000004)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        r.PrintTypeChainEntry(out, c.depth, *c.entry, false, c.named_too);
        EXPECT_EQ(out.str(), c.text) << c.entry->index;
    }
}

TEST(AnonymousTypeChains, TenThousandTypeLinksAndACycleArePrintedWithoutRecursion) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    f.file->SetFollowRefChain(true);
    constexpr std::uint32_t kLinks = 10000;
    // Unnamed typedefs, each of the type of the next one; the last one of the first.
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "long.c");
    for (std::uint32_t i = 1; i <= kLinks; ++i) {
        f.Add(0x10 * (i + 1), CDWARFEntry::ek_typedef, 0);
        f.reader->DIE().attributes[0x10 * (i + 1)] = {
            {symbols::at_type, i == kLinks ? 0x20u : 0x10u * (i + 2)}};
    }
    ChainCountingBuffer counted;
    std::ostream out(&counted);
    r.PrintTypeChain(out, *r.Entries().At(1), r.Entries().At(1), 0, false, false, false);
    // Each link once, then the cycle back to the first typedef, whose type was printed.
    EXPECT_EQ(counted.chains, int(kLinks) + 1);
    EXPECT_EQ(counted.seen, 1);
    // The deepest line: the first typedef met again below the last link, its type seen.
    EXPECT_EQ(counted.longest,
              std::size_t(3 * (kLinks + 4)) + std::string("** type chain **").size() +
                  std::string(" already seen ").size() + ChainEntryText(*r.Entries().At(2)).size());
    // A later dump finds every type printed already.
    ChainCountingBuffer again;
    std::ostream second(&again);
    r.PrintTypeChain(second, *r.Entries().At(1), r.Entries().At(1), 0, true, false, false);
    EXPECT_EQ(again.chains, 1);
    EXPECT_EQ(again.seen, 1);
}

TEST(AnonymousTypeChains, ASiblingWalkStopsAtItsBoundAndLeavesLinksThatGoDown) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "walk.c"); // 0
    f.Add(0x20, CDWARFEntry::ek_tag, 0);                       // 1
    f.Add(0x30, CDWARFEntry::ek_suc_memb, 1);                  // 2
    f.Add(0x40, CDWARFEntry::ek_suc_memb, 1);                  // 3
    f.Add(0x50, CDWARFEntry::ek_tag, 0);                       // 4
    // A hostile link back to the first child: the walk ends there.
    r.Entries().At(3)->next_sibling = 2;
    const auto lines = [&](const CDWARFEntry& from, const CDWARFEntry* bound, bool descend) {
        std::ostringstream out;
        r.PrintTypeChain(out, from, bound, 0, descend, false, false);
        std::vector<std::string> printed;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            printed.push_back(line);
        return printed;
    };
    const auto entry = [&](std::uint32_t n, unsigned depth) {
        return std::string(3 * depth, ' ') + " " + ChainEntryText(*r.Entries().At(n));
    };
    EXPECT_EQ(lines(*r.Entries().At(1), nullptr, true),
              (std::vector<std::string>{entry(1, 0), entry(2, 1), entry(3, 1), entry(4, 0)}));
    // Bounded by itself: the entry and its children only.
    EXPECT_EQ(lines(*r.Entries().At(1), r.Entries().At(1), true),
              (std::vector<std::string>{entry(1, 0), entry(2, 1), entry(3, 1)}));
    EXPECT_EQ(lines(*r.Entries().At(1), r.Entries().At(1), false),
              (std::vector<std::string>{entry(1, 0)}));
}

TEST(AnonymousTypeChains, DumpsShowTheTreeAndTheChainsUnderTheirSettings) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    auto& state = r.ResetTempState();
    AddUnionInStruct(f);
    state.anonymous_members_tree[1].emplace_back(4, 2);
    std::ostringstream quiet;
    r.DumpAnonymousMembersTree(quiet, -1, 0);
    r.DumpInvertedTypeChains(quiet, -1);
    EXPECT_EQ(quiet.str(), "");

    f.file->SetDisplayAnonymousMembersTree();
    f.file->SetDisplayAnonymousMembersTypeChains(true);
    f.file->SetFollowRefChain(false);
    const auto text = [&](std::uint32_t n, unsigned depth) {
        return std::string(3 * depth, ' ') + " " + ChainEntryText(*r.Entries().At(n)) + "\n";
    };
    std::ostringstream tree;
    r.DumpAnonymousMembersTree(tree, -1, 0);
    // The root, the unnamed member with its type's chain (followed for the dump's length).
    EXPECT_EQ(tree.str(), "\nAnonymous members tree\n" + text(1, 0) + text(4, 1) +
                              std::string(15, ' ') + "** type chain **\n" + text(2, 2) + "\n");
    EXPECT_FALSE(f.file->FollowRefChain());
    std::ostringstream other;
    r.DumpAnonymousMembersTree(other, 7, 0);
    EXPECT_EQ(other.str(), "\nAnonymous members tree\n");

    using Chain = symbols::CDWARF::MemberChain;
    r.InvertedTypeChains() = {Chain{{2, 4}}, Chain{}};
    state.member_chain_pairs = 1;
    const struct {
        std::int64_t index;
        std::string text;
    } cases[] = {
        {-1, "\nInverted type chains total = 1\n" + text(2, 0) + text(4, 1) + text(1, 2) + "\n\n"},
        {2, "\nInverted type chains total = 1\n" + text(2, 0) + text(4, 1) + text(1, 2) + "\n"},
        {3, "\nInverted type chains total = 1\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        r.DumpInvertedTypeChains(out, c.index);
        EXPECT_EQ(out.str(), c.text) << c.index;
    }
}

// Each dump runs with the debug indentation off, and leaves it on only in the diagnostic mode.
TEST(AnonymousTypeChains, DumpsLeaveTheDebugIndentationOnOnlyInTheDiagnosticMode) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    r.ResetTempState();
    AddUnionInStruct(f);
    f.file->SetDisplayAnonymousMembersTree();
    f.file->SetDisplayAnonymousMembersTypeChains(true);
    f.file->SetDisplayNamespaceMap();
    const auto switch_on = [] { const ObjFileDebug::DebugIndentGuard on(true, 1); };
    const std::function<void(std::ostream&)> dumps[] = {
        [&](std::ostream& out) { r.DumpAnonymousMembersTree(out, -1, 0); },
        [&](std::ostream& out) { r.DumpInvertedTypeChains(out, -1); },
        [&](std::ostream& out) { r.DumpNamespaces(out); },
    };
    for (const int mode : {0, 1}) {
        f.file->SetOperatingMode(mode);
        for (const auto& dump : dumps) {
            switch_on();
            std::ostringstream out;
            dump(out);
            EXPECT_FALSE(out.str().empty());
            EXPECT_EQ(ObjFileDebug::DebugIndentEnabled(), mode == 1) << mode;
        }
    }
    switch_on();
}

} // namespace
