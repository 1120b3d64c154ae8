#include "symbols/lo_symbol_table_mux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/section_table.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/list_engine.h"

namespace {

using objfile_testing::ElfFixturePath;
using objfile_testing::LoadedProgram;
using symbols::CLoSymbolTable;
using symbols::CLoSymbolTableMux;
using symbols::LoSymbolKind;
using H = handles::LoSymHandle;

constexpr std::uint64_t shared_offset = 0x40000000;
constexpr std::uint16_t absolute_index = 0xfff1;

using ElfSymbol = symbols_testing::ListedSymbol;
using symbols_testing::ListEngine;

LoSymbolKind kind_of(const std::string& type, const std::string& bind, const std::string& ndx) {
    LoSymbolKind k = type == "FUNC" ? 3 : type == "OBJECT" ? 2 : 1;
    if (bind == "LOCAL")
        k |= symbols::lo_binding_local;
    else if (bind == "WEAK")
        k |= 0x08;
    if (ndx == "UND")
        k |= symbols::lo_definition_undefined;
    else if (ndx == "ABS")
        k |= symbols::lo_definition_absolute;
    else if (ndx == "COM")
        k |= symbols::lo_definition_common;
    return k;
}

// The named code, data and untyped symbols of the static symbol table, in table order.
std::vector<ElfSymbol> readelf_symbols(const std::string& path) {
    std::vector<ElfSymbol> list;
    bool in_symtab = false;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -s -W '" + path + "'"))) {
        if (line.rfind("Symbol table ", 0) == 0) {
            in_symtab = line.find("'.symtab'") != std::string::npos;
            continue;
        }
        std::istringstream in(line);
        std::string number, value, size, type, bind, vis, ndx, name;
        if (!in_symtab || !(in >> number >> value >> size >> type >> bind >> vis >> ndx))
            continue;
        // readelf notes a MIPS16 or microMIPS function's ISA ("[MIPS16]") before its section.
        if (ndx.front() == '[' && !(in >> ndx))
            continue;
        if (!(in >> name) || number.back() != ':' || ndx == "UND")
            continue;
        if (type != "FUNC" && type != "OBJECT" && type != "NOTYPE")
            continue;
        const std::uint16_t section =
            ndx == "ABS" ? absolute_index : static_cast<std::uint16_t>(std::stoul(ndx));
        list.push_back(ElfSymbol{name, kind_of(type, bind, ndx), std::stoull(value, nullptr, 16),
                                 std::stoull(size, nullptr, 0), 1, section});
    }
    return list;
}

// A low-level table of one loaded ELF file over what readelf lists of it.
class ReadelfTable : public CLoSymbolTable {
public:
    ReadelfTable(CObjFile* file, std::vector<ElfSymbol> list)
        : CLoSymbolTable(file, 1), list_(std::move(list)) {
        SetEngine(std::make_unique<ListEngine>(list_));
    }
    std::int32_t Elements() override { return static_cast<std::int32_t>(list_.size()); }
    H first_symbol() override { return list_.empty() ? H() : HandleOf(0); }
    H iterate(H& h) override {
        const H was = h;
        h = h.Index() + 1 < list_.size() ? HandleOf(h.Index() + 1) : handles::NullLoSymHandle();
        return was;
    }
    CSectionTable* SectionTable() override { return ObjFile()->SectionTable(); }
    const char* ObjfileSimpleName() override { return ObjFile()->SimpleName(); }
    const char* Name(const H& h) override { return IsABadHandle(h) ? nullptr : at(h).name.c_str(); }
    const char* FullName(const H& h) override { return Name(h); }
    bool IsABadHandle(const H& h) override {
        return CLoSymbolTable::IsABadHandle(h) || h.Index() >= list_.size();
    }
    using CLoSymbolTable::IsABadHandle;
    LoSymbolKind Type(const H& h) override { return at(h).kind; }
    std::uint64_t Value(const H& h) override { return at(h).address; }
    std::uint64_t Alignment(const H&) override { return 1; }
    std::uint64_t RelOffset(const H&) override { return 0; }
    std::uint64_t RawValue(const H& h) override { return at(h).address; }
    handles::SectionHandle Section(const H& h) override {
        const std::uint16_t index = at(h).section;
        return index == absolute_index ? handles::SectionHandle(handles::special_owner, index)
                                       : handles::SectionHandle(h.Owner(), index);
    }
    std::uint64_t AbsAddrImpl(const H& h) override { return at(h).address; }

    const std::vector<ElfSymbol>& List() const { return list_; }

private:
    const ElfSymbol& at(const H& h) { return list_.at(h.Index()); }
    std::vector<ElfSymbol> list_;
};

// The board's program at 0 and the shared library at an offset, each with its readelf table.
struct Program {
    Program() : p(manager, 1, ElfFixturePath("board_demo_be")) {
        shared = p.Add(ElfFixturePath("shared_be"), shared_offset);
        for (const auto& [owner, name] :
             {std::pair<std::uint32_t, const char*>{p.main_owner, "board_demo_be"},
              {shared, "shared_be"}}) {
            CObjFile* file = p.mux->FileOfOwner(owner);
            tables[file] =
                std::make_unique<ReadelfTable>(file, readelf_symbols(ElfFixturePath(name)));
        }
        mux = std::make_unique<CLoSymbolTableMux>(*p.mux, [this](CObjFile& file) {
            auto at = tables.find(&file);
            return at == tables.end() ? nullptr : static_cast<CLoSymbolTable*>(at->second.get());
        });
    }
    const std::vector<ElfSymbol>& Of(std::uint32_t owner) {
        return tables.at(p.mux->FileOfOwner(owner))->List();
    }
    H Find(const char* name) {
        std::deque<H> found;
        mux->LookUp(name, found, -2);
        return found.empty() ? H() : found.front();
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram p;
    std::uint32_t shared = 0;
    std::map<CObjFile*, std::unique_ptr<ReadelfTable>> tables;
    std::unique_ptr<CLoSymbolTableMux> mux;
};

TEST(CLoSymbolTableMux, IterationAndNamesRunThroughBothMembers) {
    Program t;
    CLoSymbolTableMux& mux = *t.mux;
    // Every symbol of the main program, then every one of the shared library; values move
    // with their member unless they belong to no section or to a special one.
    struct Seen {
        std::uint32_t owner;
        std::string name;
        std::uint64_t value;
        bool operator==(const Seen& o) const {
            return owner == o.owner && name == o.name && value == o.value;
        }
    };
    std::vector<Seen> want;
    std::vector<std::string> names;
    for (const auto& [owner, offset] :
         {std::pair<std::uint32_t, std::uint64_t>{t.p.main_owner, 0}, {t.shared, shared_offset}})
        for (const ElfSymbol& s : t.Of(owner)) {
            want.push_back(
                {owner, s.name, s.section == absolute_index ? s.address : s.address + offset});
            names.push_back(s.name);
        }
    std::vector<Seen> seen;
    for (TableRange<H> r = mux.begin(); r != mux.end(); r.current = mux.iterate(r.next))
        seen.push_back({r.current.Owner(), mux.Name(r.current), mux.Value(r.current)});
    EXPECT_TRUE(seen == want);
    ASSERT_EQ(seen.size(), want.size());
    EXPECT_EQ(mux.Elements(), static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(mux.NameListSize(), static_cast<int>(names.size()));
    std::vector<std::string> all;
    for (const char* n : mux.AllNames())
        all.push_back(n);
    EXPECT_EQ(all, names);

    // An absolute symbol keeps its value; a code symbol of the shared library moves.
    const H dynamic = t.Find("_DYNAMIC");
    const H step = t.Find("shared_step");
    ASSERT_EQ(step.Owner(), t.shared);
    EXPECT_EQ(mux.Value(dynamic), 0x148u);
    EXPECT_EQ(mux.AbsAddrImpl(step), 0x268u + shared_offset);
    EXPECT_EQ(mux.LabelAddr(step).value, 0x268u + shared_offset);
    EXPECT_EQ(mux.Size(step), 72u);
    EXPECT_EQ(mux.Type(step), 3);
    EXPECT_TRUE(mux.IsGlobal(step));
    EXPECT_STREQ(mux.SectionTable()->Name(mux.Section(step)), ".text");

    // Lookups append after what the output held and answer what the members found.
    std::deque<H> found{H(9, 9)};
    EXPECT_EQ(mux.LookUp("main", found, -2), 1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].Owner(), t.p.main_owner);
    EXPECT_EQ(mux.LookUp("main", found, -1), 0);

    // A handle of no member reaches the empty table.
    for (const H& stranger : {H(), H(777, 0)}) {
        EXPECT_TRUE(mux.IsABadHandle(stranger));
        EXPECT_EQ(mux.Name(stranger), nullptr);
        EXPECT_EQ(mux.Type(stranger), symbols::lo_definition_undefined);
        EXPECT_EQ(mux.Value(stranger), ~std::uint64_t(0));
    }
    EXPECT_EQ(t.p.mux->ContextDepth(), 0);
}

TEST(CLoSymbolTableMux, AddressQuestionsGoToTheMemberThatHoldsTheAddress) {
    Program t;
    CLoSymbolTableMux& mux = *t.mux;
    auto labels = [&](std::uint64_t address, int kind) {
        std::deque<H> out;
        const int added = mux.LabelsImpl(address, kind, out, -2, true);
        std::vector<std::string> names;
        for (const H& h : out)
            names.push_back(mux.Name(h));
        EXPECT_EQ(added, static_cast<int>(out.size()));
        return names;
    };
    using Names = std::vector<std::string>;
    // Inside the shared library the address is asked in the library's own addresses.
    EXPECT_EQ(labels(0x268 + shared_offset, 2), Names{"shared_step"});
    EXPECT_EQ(labels(0x80001050, 2), Names{"demo_tick"});
    // An address of no member has no exact label.
    EXPECT_EQ(labels(0x30000000, 2), Names{});
    // Above every member, each member below is asked for its last label, nearest first: the
    // main program at its own addresses, the library placed by its offset at the end of its
    // extent (its last label below that end).
    EXPECT_EQ(labels(0x90000000, 1), (Names{"_stack_top", "_GLOBAL_OFFSET_TABLE_"}));

    // A function is found in the member holding the address, also in the shared library.
    std::uint64_t end = 0;
    EXPECT_EQ(mux.Name(mux.FunctionAt(0x270 + shared_offset, end, -2, true)),
              std::string("shared_step"));
    EXPECT_EQ(mux.Name(mux.FunctionAt(0x80001060, end, -2, true)), std::string("demo_tick"));
    EXPECT_TRUE(mux.IsABadHandle(mux.FunctionAt(0x30000000, end, -2, true)));

    // A range sorts everything the output holds, and answers what it added.
    CLoSymbolTable::LabelPairs range{{TargetAddress(0x10, 2), H(9, 9)}};
    EXPECT_EQ(mux.LabelsImpl(0x80001000, 0x80001060, range, -2, true), 3);
    ASSERT_EQ(range.size(), 4u);
    EXPECT_EQ(range[0].second, H(9, 9));
    EXPECT_EQ(range[0].first.kind, 1u);
    const char* in_order[] = {"_start", "_done", "demo_tick"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(mux.Name(range[i + 1].second), in_order[i]);
        EXPECT_EQ(range[i + 1].first.value, mux.AbsAddrImpl(range[i + 1].second));
    }
}

// A member without a table of this kind is passed over; a multiplexer without members answers
// as an empty table.
TEST(CLoSymbolTableMux, MembersWithoutSymbolsArePassedOver) {
    Program t;
    CLoSymbolTableMux only_shared(*t.p.mux, [&](CObjFile& file) -> CLoSymbolTable* {
        if (&file == t.p.mux->FileOfOwner(t.shared))
            return t.tables.at(&file).get();
        return nullptr;
    });
    EXPECT_EQ(only_shared.first_symbol().Owner(), t.shared);
    int steps = 0;
    for (TableRange<H> r = only_shared.begin(); r != only_shared.end();
         r.current = only_shared.iterate(r.next)) {
        EXPECT_EQ(r.current.Owner(), t.shared);
        ++steps;
    }
    EXPECT_EQ(steps, static_cast<int>(t.Of(t.shared).size()));

    CObjFileManagerImpl manager{symbols::TableMaker()};
    const auto empty = CObjFileMux::Create(&manager, 0, 1);
    CLoSymbolTableMux none(*empty, [](CObjFile&) -> CLoSymbolTable* { return nullptr; });
    EXPECT_EQ(none.Elements(), 0);
    EXPECT_EQ(none.NameListSize(), 0);
    EXPECT_TRUE(none.IsABadHandle(none.first_symbol()));
    EXPECT_TRUE(none.AllNames().empty());
    std::deque<H> out;
    EXPECT_EQ(none.LookUp("main", out, -2), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(none.begin() == none.end());
}

} // namespace

namespace {

// nm's names by address: every symbol it prints with an address (not the undefined ones), its
// addresses cut to the width of the file (nm sign-extends those of 32-bit MIPS files).
std::map<std::uint64_t, std::set<std::string>> nm_labels(const std::string& path, int width) {
    std::map<std::uint64_t, std::set<std::string>> labels;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("mips-linux-gnu-nm '" + path + "'"))) {
        std::istringstream in(line);
        std::string value, letter, name;
        if (in >> value >> letter >> name)
            labels[std::stoull(value, nullptr, 16) & (width == 32 ? 0xffffffffu : ~0ull)].insert(
                name);
    }
    return labels;
}

// The ELF table of each program through the multiplexer: the labels exactly at every address
// nm names are the names nm prints there, also outside every section (_gp) and never an
// assembler's local label (.L), which nm hides.
TEST(CLoSymbolTableMux, LabelsAtEveryAddressAreThoseOfNm) {
    const std::pair<const char*, int> programs[] = {{"o32_be", 32},
                                                    {"n64_le", 64},
                                                    {"n64_be", 64},
                                                    {"board_demo_be", 32},
                                                    {"board64_demo_le", 64}};
    int local_labels = 0;
    for (const auto& [name, width] : programs) {
        SCOPED_TRACE(name);
        CObjFileManagerImpl manager{symbols::TableMaker()};
        LoadedProgram p(manager, 1, ElfFixturePath(name));
        CLoSymbolTable* table = p.mux->LoSymbolTable();
        ASSERT_NE(table, nullptr);
        auto expected = nm_labels(ElfFixturePath(name), width);
        ASSERT_FALSE(expected.empty());
        // The addresses of the symbols nm hides have no label of theirs.
        for (const ElfSymbol& s : readelf_symbols(ElfFixturePath(name))) {
            expected[s.address];
            local_labels += s.name.rfind(".L", 0) == 0;
        }
        for (const auto& [address, names] : expected) {
            std::deque<H> out;
            table->LabelsImpl(address, 2, out, -2, true);
            std::set<std::string> found;
            for (const H& h : out)
                found.insert(table->Name(h));
            EXPECT_EQ(found, names) << std::hex << address;
        }
    }
    EXPECT_GT(local_labels, 0);
}

} // namespace
