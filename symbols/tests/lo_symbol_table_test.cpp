/*
 * Checks CLoSymbolTable through a small derived table that answers for its symbols from a plain
 * vector. Program loads an ELF fixture into a multiplexer and holds a context open on it;
 * ListTable then sits over that file with a search engine built from the same list. A handle pairs
 * the owner number from the load with an index into the list, so a test can name the handles it
 * expects. The context has to stay open while searches run, because making handles depends on it.
 */
#include "symbols/lo_symbol_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/list_engine.h"

namespace {

using symbols::CLoSymbolTable;
using symbols::LoSymbolKind;
using H = handles::LoSymHandle;

using Symbol = symbols_testing::ListedSymbol;
using symbols_testing::ListEngine;

// A table of the given symbols over an ELF file, all in its section ".text".
class ListTable : public CLoSymbolTable {
public:
    ListTable(CObjFile* file, std::vector<Symbol> list, bool dynamic = false)
        : CLoSymbolTable(file, 1), list_(std::move(list)), dynamic_(dynamic) {
        // Built from the member, because the parameter was moved from in the initialisers.
        SetEngine(std::make_unique<ListEngine>(list_));
    }
    using CLoSymbolTable::IsABadHandle;
    std::int32_t Elements() override { return static_cast<std::int32_t>(list_.size()); }
    H first_symbol() override { return list_.empty() ? H() : HandleOf(0); }
    // Answers the handle it was given and moves h one step on. With three symbols, index 1 moves
    // to 2, and index 2 moves to a null handle since 2 + 1 is not below 3.
    H iterate(H& h) override {
        const H was = h;
        h = !IsABadHandle(h) && h.Index() + 1 < list_.size() ? HandleOf(h.Index() + 1) : H();
        return was;
    }
    CSectionTable* SectionTable() override { return ObjFile()->SectionTable(); }
    const char* ObjfileSimpleName() override { return "list"; }
    const char* Name(const H& h) override { return at(h).name.c_str(); }
    const char* FullName(const H& h) override { return Name(h); }
    // Adds a range check to the base test: an index equal to the list size is already bad. Reading
    // a field through such a handle would throw from at().
    bool IsABadHandle(const H& h) override {
        return CLoSymbolTable::IsABadHandle(h) || h.Index() >= list_.size();
    }
    LoSymbolKind Type(const H& h) override { return at(h).kind; }
    std::uint64_t Value(const H& h) override { return at(h).address; }
    std::uint64_t Alignment(const H& h) override { return at(h).alignment; }
    std::uint64_t RelOffset(const H&) override { return 0; }
    // One more than Value, so a printed line shows which of the two was used.
    std::uint64_t RawValue(const H& h) override { return at(h).address + 1; }
    handles::SectionHandle Section(const H&) override { return SectionTable()->Handle(".text"); }
    std::uint64_t AbsAddrImpl(const H& h) override { return at(h).address; }
    bool IsDynamic() override { return dynamic_; }

private:
    const Symbol& at(const H& h) { return list_.at(h.Index()); }
    std::vector<Symbol> list_;
    bool dynamic_;
};

// A program of one ELF file whose tables are used inside an operation of the multiplexer.
struct Program {
    explicit Program(const char* name) : mux(CObjFileMux::Create(&manager, 0, 0)) {
        std::string path;
        for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
            if (std::strcmp(f.name, name) == 0)
                path = f.path;
        // An unknown fixture name leaves path empty, and file_size then throws before anything is
        // loaded. An owner of 0 counts as a failed load and leaves file null, which the tests
        // assert against before going on.
        owner =
            mux->LoadRawFile(
                   std::make_shared<CRawFileOnDisk>(path, std::filesystem::file_size(path), 1), 0)
                .second;
        file = owner != 0 ? mux->FileOfOwner(owner) : nullptr;
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*mux, "LoSymbols");
    }
    // Declared before mux, which is created with its address, and so destroyed after it. The
    // context is declared last and goes first, while the multiplexer still exists.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t owner = 0;
    CObjFile* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

// As the words show, the kind packs three two-bit fields: bits 0 and 1 give unknown, generic, data
// or function, bits 2 and 3 global, local, weak or invalid, and bits 4 and 5 definition, common,
// absolute or undefined. 0x19 is 01 10 01 in binary, hence common, weak and generic.
TEST(LoSymbolTable, KindTestsReadTheirFields) {
    struct Case {
        LoSymbolKind kind;
        bool defined, unresolved, common, global, local;
        const char* words;
    };
    // The rows with an unknown type fail all five tests. Weak counts as global, absolute as
    // defined and common as unresolved, while an invalid binding is neither global nor local.
    const Case cases[] = {
        {0x00, false, false, false, false, false, "global unknown  definition"},
        {0x3c, false, false, false, false, false, "invalidunknown  undefined "},
        {0x30, false, false, false, false, false, "global unknown  undefined "},
        {0x03, true, false, false, true, false, "global function definition"},
        {0x06, true, false, false, false, true, "local  data     definition"},
        {0x19, false, true, true, true, false, "weak   generic  common    "},
        {0x22, true, false, false, true, false, "global data     absolute  "},
        {0x37, false, true, false, false, true, "local  function undefined "},
        {0x3f, false, true, false, false, false, "invalidfunction undefined "},
    };
    Program p("o32_be");
    ASSERT_NE(p.file, nullptr);
    std::vector<Symbol> list;
    for (const Case& c : cases)
        list.push_back({"s", c.kind, 0, 0, 0});
    ListTable t(p.file, list);
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        const H h(p.owner, i);
        EXPECT_EQ(t.IsDefined(h), c.defined) << int(c.kind);
        EXPECT_EQ(t.IsUnresolved(h), c.unresolved) << int(c.kind);
        EXPECT_EQ(t.IsCommon(h), c.common) << int(c.kind);
        EXPECT_EQ(t.IsGlobal(h), c.global) << int(c.kind);
        EXPECT_EQ(t.IsLocal(h), c.local) << int(c.kind);
        std::ostringstream words;
        CLoSymbolTable::PrintKind(words, c.kind);
        EXPECT_EQ(words.str(), c.words) << int(c.kind);
        // The columns are 7, 9 and 10 characters wide, padding included.
        EXPECT_EQ(words.str().size(), 26u);
    }
}

TEST(LoSymbolTable, SymbolLinesByDefinition) {
    Program p("o32_be");
    ASSERT_NE(p.file, nullptr);
    const std::vector<Symbol> list = {
        {"main", 0x03, 0x400110, 0x20, 4},    {"buffer", 0x12, 0, 0x10, 4},
        {"limit", 0x22, 0x7f, 0, 0},          {"puts", 0x33, 0, 0, 0},
        {"tab\t\"q\"", 0x02, 0x400200, 8, 0}, {"", 0x02, 0x400300, 8, 0},
    };
    const std::string space = "Ram      ";
    const std::string text = ".text" + std::string(15, ' ');
    struct Case {
        std::uint64_t index;
        bool dynamic;
        std::string line;
    };
    // The undefined "puts" is printed twice: a table that is not dynamic leaves blanks, a dynamic
    // one prints the section and the raw value, 0 + 1. A common symbol shows size and alignment,
    // an absolute one its value without a section. Tabs and quotes in a name are escaped, and an
    // empty name drops the whole name field with its quotes.
    const Case cases[] = {
        {0, false,
         space + " global function definition " + text + "       addr:  0x00400110" +
             " size: 00000020" + "  \"main\""},
        {1, false,
         space + " global data     common    " + "                  size:  00000010" + " align: 4" +
             "       " + "  \"buffer\""},
        {2, false,
         space + " global data     absolute  " + "                            value: 0x0000007f" +
             " size: 00000000" + "  \"limit\""},
        {3, false, space + " global function undefined " + std::string(58, ' ') + "  \"puts\""},
        {3, true,
         space + " global function undefined " + " " + text + "       addr:  0x00000001" +
             " size: 00000000" + "  \"puts\""},
        {4, false,
         space + " global data     definition " + text + "       addr:  0x00400200" +
             " size: 00000008" + "  \"tab\\t\\\"q\\\"\""},
        {5, false,
         space + " global data     definition " + text + "       addr:  0x00400300" +
             " size: 00000008"},
    };
    for (const Case& c : cases) {
        ListTable t(p.file, list, c.dynamic);
        std::ostringstream out;
        t.Print(out, H(p.owner, c.index), 0, 0, 0, 0);
        EXPECT_EQ(out.str(), c.line) << c.index;
    }
    // Index 99 is past the six symbols, so Print writes only the message, with a line end that the
    // normal lines do not have.
    ListTable t(p.file, list);
    std::ostringstream bad;
    t.Print(bad, H(p.owner, 99), 0, 0, 0, 0);
    EXPECT_EQ(bad.str(), "<<bad lo sym handle>>\n");
}

TEST(LoSymbolTable, SearchesAppendHandlesOfTheFileAndAnswerTheTotal) {
    Program p("o32_be");
    ASSERT_NE(p.file, nullptr);
    ListTable t(
        p.file,
        {{"a", 0x03, 0x1000, 0x10, 0}, {"b", 0x02, 0x1000, 4, 0}, {"a", 0x02, 0x2000, 4, 0}});
    // Three handles stand in the deque beforehand, so appending can be told from replacing and the
    // total from the number of matches: two hits for "a" give 3 + 2 = 5, and a name without hits
    // still gives 5.
    std::deque<H> out(3);
    EXPECT_EQ(t.LookUp("a", out, -1), 0);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(t.LookUp("a", out, -2), 5);
    EXPECT_EQ(out[3], H(p.owner, 0));
    EXPECT_EQ(out[4], H(p.owner, 2));
    EXPECT_EQ(t.LookUp("zz", out, -2), 5);
    std::deque<H> labels;
    EXPECT_EQ(t.Labels(TargetAddress(0x1000, 1), 2, labels, -2, true), 2);
    CLoSymbolTable::LabelPairs range;
    EXPECT_EQ(t.Labels(TargetAddress(0x1000, 1), TargetAddress(0x3000, 1), range, -2, true), 3);
    EXPECT_EQ(range[2].first, TargetAddress(0x2000, 1));
    EXPECT_EQ(range[2].second, H(p.owner, 2));
    // A marker that neither the hit nor the miss below may change. 0x1008 lies inside the function
    // at 0x1000 of size 0x10, while 0x2000 holds only a data symbol.
    std::uint64_t end = 77;
    EXPECT_EQ(t.FunctionAt(0x1008, end, -2, true), H(p.owner, 0));
    EXPECT_EQ(t.FunctionAt(0x2000, end, -2, true), handles::NullLoSymHandle());
    EXPECT_EQ(end, 77u);
    EXPECT_EQ(t.Size(H(p.owner, 1)), 4u);
    EXPECT_EQ(t.Size(handles::NullLoSymHandle()), 0u);
    EXPECT_EQ(t.NameListSize(), 3);
    EXPECT_EQ(t.AllNames().size(), 3u);
    // Walking the table visits every symbol once.
    int count = 0;
    // iterate returns the handle held in next and advances next, so current trails by one step and
    // the last symbol is still counted.
    for (TableRange<H> r = t.begin(); r != t.end(); r.current = t.iterate(r.next))
        ++count;
    EXPECT_EQ(count, 3);
}

TEST(LoSymbolTable, HandlesNeedTheFileInItsMultiplexer) {
    Program p("o32_be");
    ASSERT_NE(p.file, nullptr);
    ListTable t(p.file, {{"a", 0x03, 0x1000, 0x10, 0}});
    // Ends the operation that Program opened; the file and the table still exist.
    p.context.reset();
    std::deque<H> out(1);
    try {
        t.LookUp("a", out, -2);
        ADD_FAILURE() << "a handle was made outside the multiplexer";
    } catch (const ObjFile::internal_processing_error& e) {
        EXPECT_STREQ(e.what(), "CObjFileBase::ObjFileMux()");
    }
    // The throw has to come before anything is appended, so the one handle put there stays alone.
    EXPECT_EQ(out.size(), 1u);
}

} // namespace
