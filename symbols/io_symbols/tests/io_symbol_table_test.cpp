// The register table over a board description read from description text: names, lookups,
// member lists, types and the location, conversion and text operations of every kind of item.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bsp/loader/document_loader.h"
#include "bsp/model/elements.h"
#include "bsp/model/errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/io_symbols/io_symbol_table.h"
#include "symbols/symbol_table_maker.h"
#include "targets/register_naming.h"

namespace {

using SymH = handles::HiSymHandle;
using TypeH = handles::HiTypeHandle;
using ScopeH = handles::HiScopeHandle;
using ListH = handles::HiSymListHandle;

const char* const kDescription = R"(<?xml version="1.0"?>
<ioconfig><p N="core">
 <mt N="dsp"><mtv>5</mtv></mt>
 <mt N="dsp"><mtv>7</mtv></mt>
 <m N="uart"><d>the serial port</d>
  <r N="CTRL"><s>0x40</s><mtn>dsp</mtn><D/><roc/><d>control word</d>
   <f N="MODE"><fm>0xF0</fm><rs>4</rs><v N="Off"><x>0</x></v><v N="On"><x>1</x></v></f>
   <b N="EN"><n>4</n></b>
   <f N="ODD"><fm>0x5</fm></f>
   <f N="NONE"><fm>0</fm></f>
   <f N="FAR"><fm>0xF0</fm><ls>64</ls></f>
   <f N="FARRIGHT"><fm>0xF0</fm><rs>70</rs></f>
  </r>
  <r N="MASKED"><s>0xAB</s><mtn>nowhere</mtn><rm>0xFF</rm></r>
  <r N="MASKEDF"><s>0x18</s><rm>0xFF</rm><f N="LOW"/></r>
  <r N="ORED"><s>0x14</s><wom>0x1</wom><sw/></r>
  <r N="WO"><s>0x1C</s><wo/><f N="W"><fm>0x1</fm></f></r>
  <r N="HIGH"><s>0x100000000</s></r>
  <r N="STATUS"><s>0x20</s></r>
 </m>
 <m N="pair"><r N="P1"><s>0x18</s></r><r N="P2"><s>0x14</s></r>
  <r N="WIDE"><s>0x50</s><sq/><f N="ALL"><fm>0xFFFFFFFFFFFFFFFF</fm></f></r></m>
 <m N="cp0"><r N="Status"><s>0x30</s><mtn>cp</mtn></r><r N="StatusB"><s>0xB0</s><mtn>cp</mtn></r></m>
 <m N="cp0two"><r N="A"><s>0x30</s><mtn>cp</mtn></r><r N="B"><s>0x34</s><mtn>cp</mtn></r></m>
 <m N="cpmixed"><r N="A"><s>0x30</s><mtn>cp</mtn></r><r N="B"><s>0x40030</s><mtn>cp</mtn></r></m>
 <m N="cpsel"><r N="Sel"><s>0xC0</s><mtn>cp</mtn></r></m>
 <m N="empty"/>
 <m N="named"><r N="byname"><s>$r3</s></r><r N="other"><s>0x8</s></r></m>
 <m N="outer"><m N="inner"><r N="STATUS"><s>0x24</s></r></m></m>
</p></ioconfig>
)";

struct IoTableBench {
    explicit IoTableBench(int addressKind = 1) {
        document = bsp::LoadDocumentText(kDescription, "board.xml", 0);
        processor = &*bsp::ChildrenOfType<bsp::Processor>(*document).begin();
        std::shared_ptr<CObjFile> file = CObjFileMux::Create(&manager, 0, addressKind);
        table =
            std::make_unique<CIOSymbolTable>(targets::abi::o32, file, processor,
                                             std::vector<boost::shared_ptr<const void>>{document});
    }
    // The item at a path such as "uart/CTRL/MODE": the first step is looked up everywhere, each
    // further one in the scope of the step before.
    SymH Find(const std::string& path) {
        std::vector<SymH> found;
        SymH at;
        std::string::size_type start = 0;
        while (start <= path.size()) {
            const std::string::size_type slash = path.find('/', start);
            const std::string part = path.substr(start, slash - start);
            const ScopeH scope =
                at == SymH() ? handles::AllScopesHandle() : handles::ConvertIOHandle<ScopeH>(at);
            if (table->LookUp(scope, part.c_str(), found, 0) == 0) {
                return SymH();
            }
            at = found.front();
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        return at;
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    boost::shared_ptr<bsp::Doc> document;
    const bsp::Processor* processor = nullptr;
    std::unique_ptr<CIOSymbolTable> table;
};

TEST(IoSymbolTable, LocationTextsOfRegistersModulesAndFields) {
    IoTableBench bench;
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"uart/CTRL", "@ 0x00000040"},
        {"uart/MASKED", "@ 0x000000ab"},
        // Beyond the 32-bit addresses of the table the address text itself is shown.
        {"uart/HIGH", "0x100000000"},
        {"cp0/Status", "$cp0.12.0"},
        {"cpsel/Sel", "$cp0.16.1"},
        {"cp0", "$cp0.12"},
        {"cp0two", "$cp0"},
        {"cpmixed", "(module)"},
        {"empty", "(module)"},
        {"named", "$r3"},
        {"named/byname", "$r3"},
        {"pair", "@ 0x00000014"},
        // A register address that does not parse: the first register's address text.
        {"uart", "0x40"},
        {"uart/CTRL/EN", "Bit 4"},
        {"uart/CTRL/MODE", "Bits [4..7]"},
        {"uart/CTRL/ODD", "Mask 0x5"},
        {"uart/CTRL/NONE", "Mask 0x0"},
        {"pair/WIDE/ALL", "Bits [0..63]"},
        {"uart/CTRL/MODE/On", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SymH symbol = bench.Find(c.path);
        ASSERT_FALSE(bench.table->IsABadHandle(symbol));
        EXPECT_EQ(bench.table->IOValueText(symbol, 0), c.text);
    }
    EXPECT_EQ(bench.table->IOValueText(SymH(), 0), "");
    // With 64-bit addresses the high register has sixteen digits.
    IoTableBench wide(2);
    EXPECT_EQ(wide.table->IOValueText(wide.Find("uart/HIGH"), 0), "@ 0x0000000100000000");
}

TEST(IoSymbolTable, ReadAndWriteConversions) {
    IoTableBench bench;
    const std::uint64_t any = 0x123456789ABCDEF0u;
    const struct {
        const char* path;
        bool reads_converted;
        std::uint64_t raw;
        std::uint64_t read;
        bool writes_converted;
        std::uint64_t current;
        std::uint64_t value;
        std::uint64_t written;
    } cases[] = {
        {"uart/CTRL/MODE", true, 0xCD, 0xC, true, 0xCD, 0x3, 0x3D},
        // A one-bit field declared by its number is shifted down to bit 0.
        {"uart/CTRL/EN", true, 0x10, 0x1, true, 0x0, 0x1, 0x10},
        {"uart/MASKED", true, 0x1234, 0x34, false, any, 0x55, 0x55},
        // A register with fields has its fields converted, but its own value is still masked.
        {"uart/MASKEDF", false, 0x1234, 0x34, false, any, 0x55, 0x55},
        {"uart/ORED", false, 0x1234, 0x1234, true, any, 0x10, 0x11},
        // Shifts of 64 bits or more leave nothing, whichever way they go.
        {"uart/CTRL/FAR", true, 0xF0, 0, true, 0xFF, 0xF, 0x0F},
        {"uart/CTRL/FARRIGHT", true, 0xF0, 0, true, 0xFF, 0xF, 0x0F},
        {"uart", false, 0x77, 0x77, false, any, 0x9, 0x9},
        {"uart/CTRL/MODE/On", false, 0x77, 0x77, false, any, 0x9, 0x9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SymH symbol = bench.Find(c.path);
        ASSERT_FALSE(bench.table->IsABadHandle(symbol));
        EXPECT_EQ(bench.table->IOCheckField(symbol), c.reads_converted);
        EXPECT_EQ(bench.table->IOExtractValue(symbol, c.raw), c.read);
        EXPECT_EQ(bench.table->IOCheckValue(symbol), c.writes_converted);
        EXPECT_EQ(bench.table->IOComposeWrite(symbol, c.current, c.value), c.written);
    }
    EXPECT_FALSE(bench.table->IOCheckField(SymH()));
    EXPECT_EQ(bench.table->IOExtractValue(SymH(), 5u), 5u);
    EXPECT_EQ(bench.table->IOComposeWrite(SymH(), 1u, 5u), 5u);
}

TEST(IoSymbolTable, AccessModesRadixesDescriptionsAndAddressSpaces) {
    IoTableBench bench;
    const struct {
        const char* path;
        int access;
        int radix;
        const char* description;
        int space;
    } cases[] = {
        {"uart/CTRL", 3, 10, "control word", 5},
        {"uart/CTRL/MODE", 3, 16, "", 5},
        {"uart/WO/W", 1, 16, "", 0},
        {"uart/MASKED", 2, 16, "", 0},
        {"uart", 2, 16, "the serial port", 0},
        {"uart/CTRL/MODE/On", 2, 16, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SymH symbol = bench.Find(c.path);
        EXPECT_EQ(bench.table->IOAccessKind(symbol), c.access);
        EXPECT_EQ(bench.table->IODisplayRadix(symbol), c.radix);
        ASSERT_NE(bench.table->IODescription(symbol), nullptr);
        EXPECT_STREQ(bench.table->IODescription(symbol), c.description);
        EXPECT_EQ(bench.table->AddressSpace(symbol), c.space);
    }
    const SymH root = bench.Find("{{processor_object}}");
    EXPECT_EQ(bench.table->IODescription(root), nullptr);
    EXPECT_EQ(bench.table->IODisplayRadix(SymH()), 0);
    EXPECT_EQ(bench.table->IOAccessKind(SymH()), 2);
}

TEST(IoSymbolTable, LocationsInMemoryAndInRegisters) {
    IoTableBench bench;
    CObjFileExpr::Operand op;
    const ObjFileExprPtr memory =
        bench.table->Location(bench.Find("uart/CTRL/MODE"), nullptr, false);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->PeekKind(), CObjFileExpr::ok_end);
    EXPECT_EQ(memory->Next(op), CObjFileExpr::ok_abs_address);
    EXPECT_EQ(op.Value(), 0x40u);
    EXPECT_EQ(op.AddressKind(), 1);
    EXPECT_EQ(memory->Next(op), CObjFileExpr::ok_end);
    memory->Rewind();
    EXPECT_EQ(memory->Next(op), CObjFileExpr::ok_abs_address);

    bool needs_list = true;
    const ObjFileExprPtr reg = bench.table->Location(bench.Find("named/byname"), &needs_list, true);
    EXPECT_FALSE(needs_list);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->Next(op), CObjFileExpr::ok_register);
    EXPECT_EQ(op.Value(), targets::register_index(targets::abi::o32, "r3"));

    EXPECT_EQ(bench.table->Location(bench.Find("uart/CTRL/MODE/On"), nullptr, false), nullptr);
    EXPECT_EQ(bench.table->Location(SymH(), nullptr, false), nullptr);
    const ObjFileExprPtr module = bench.table->Location(bench.Find("uart"), nullptr, false);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->Next(op), CObjFileExpr::ok_abs_address);
    EXPECT_EQ(op.Value(), 0u);
}

TEST(IoSymbolTable, LookUpsPathsAndNames) {
    IoTableBench bench;
    CIOSymbolTable& table = *bench.table;
    std::vector<SymH> found;
    // Both registers of the name, the one nearer the top first.
    ASSERT_EQ(table.LookUp(handles::AllScopesHandle(), "STATUS", found, 0), 2);
    EXPECT_EQ(table.IOValueText(found[0], 0), "@ 0x00000020");
    EXPECT_EQ(table.IOValueText(found[1], 0), "@ 0x00000024");
    std::vector<std::vector<std::string>> paths;
    table.MatchingItemPaths("STATUS", paths);
    EXPECT_EQ(paths, (std::vector<std::vector<std::string>>{{"uart", "STATUS"},
                                                            {"outer", "inner", "STATUS"}}));
    table.MatchingItemPaths("On", paths);
    EXPECT_EQ(paths, (std::vector<std::vector<std::string>>{{"uart", "CTRL", "MODE", "On"}}));
    // A block's scope finds its own register only; fields are found in their register's scope
    // and never everywhere.
    const ScopeH inner = handles::ConvertIOHandle<ScopeH>(bench.Find("outer/inner"));
    EXPECT_EQ(table.LookUp(inner, "STATUS", found, 0), 1);
    EXPECT_EQ(table.LookUp(handles::AllScopesHandle(), "MODE", found, 0), 0);
    EXPECT_EQ(table.LookUp(handles::GlobalScopeHandle(), "uart", found, 0), 0);
    EXPECT_FALSE(table.IsABadHandle(bench.Find("uart/CTRL/MODE")));
    // From a scope outwards: only what the blocks on the way hold.
    EXPECT_EQ(table.LookUp(inner, handles::ConvertIOHandle<ScopeH>(bench.Find("outer")), "STATUS",
                           found, 0),
              1);
    // The processor object, whatever the scope.
    ASSERT_EQ(table.LookUp(handles::GlobalScopeHandle(), "{{processor_object}}", found, 0), 1);
    EXPECT_EQ(table.Name(found[0]), bench.processor->GetName());
    ASSERT_EQ(table.LookUp(inner, nullptr, found, 0), 1);
    EXPECT_TRUE(table.IsABadHandle(table.EnclosingScope(found[0])));

    const SymH ctrl = bench.Find("uart/CTRL");
    EXPECT_STREQ(table.Name(ctrl), "CTRL");
    EXPECT_STREQ(table.MangledName(ctrl), "CTRL");
    EXPECT_STREQ(table.TagName(table.TypeHandle(ctrl)), "CTRL");
    EXPECT_EQ(table.Name(SymH()), nullptr);
    const std::vector<const char*> names = table.AllNames();
    std::vector<std::string> texts(names.begin(), names.end());
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "STATUS"), 1);
}

TEST(IoSymbolTable, KindsTypesAndSizes) {
    IoTableBench bench;
    CIOSymbolTable& table = *bench.table;
    const struct {
        const char* path;
        CHiSymbolTableTypes::SymbolKind kind;
        CHiSymbolTableTypes::BasicType type;
        int size;
    } cases[] = {
        {"uart", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_SUC, 0},
        {"uart/CTRL", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_SUC, 4},
        {"uart/ORED", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_ushort, 2},
        {"uart/MASKED", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_ulong, 4},
        {"uart/CTRL/MODE", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_enum, 4},
        // A one-bit field has the values of its two states.
        {"uart/CTRL/EN", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_enum, 4},
        {"uart/CTRL/ODD", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_ulong, 4},
        {"pair/WIDE", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_SUC, 8},
        {"pair/WIDE/ALL", CHiSymbolTableTypes::sk_var, CHiSymbolTableTypes::bt_ullong, 8},
        {"uart/CTRL/MODE/On", CHiSymbolTableTypes::sk_enum_memb, CHiSymbolTableTypes::bt_enum, 4},
        {"{{processor_object}}", CHiSymbolTableTypes::sk_invalid, CHiSymbolTableTypes::bt_SUC,
         CIOSymbolTable::kNoSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SymH symbol = bench.Find(c.path);
        EXPECT_EQ(table.Kind(symbol), c.kind);
        EXPECT_EQ(table.Type(table.TypeHandle(symbol)), c.type);
        EXPECT_EQ(table.Size(symbol), c.size);
        EXPECT_EQ(table.Size(table.TypeHandle(symbol)), c.size);
    }
    EXPECT_EQ(table.Kind(SymH()), CHiSymbolTableTypes::sk_invalid);
    EXPECT_EQ(table.Type(TypeH()), CHiSymbolTableTypes::bt_invalid);
    EXPECT_EQ(table.IntegerValue(bench.Find("uart/CTRL/MODE/On")), 1);
    EXPECT_EQ(table.IntegerValue64(bench.Find("uart/CTRL/MODE/On")), 1u);
    EXPECT_EQ(table.IntegerValue(bench.Find("uart/CTRL")), 0);
}

TEST(IoSymbolTable, MemberListsEnumeratorsAndPointerTypes) {
    IoTableBench bench;
    CIOSymbolTable& table = *bench.table;
    const TypeH ctrl = table.TypeHandle(bench.Find("uart/CTRL"));
    ListH list = table.SUCMembersHandle(ctrl);
    EXPECT_EQ(table.Count(list), 6);
    std::vector<std::string> members;
    for (SymH m = table.NextSymHandle(list); !table.IsABadHandle(m);
         m = table.NextSymHandle(list)) {
        members.push_back(table.Name(m));
    }
    EXPECT_EQ(members, (std::vector<std::string>{"MODE", "EN", "ODD", "NONE", "FAR", "FARRIGHT"}));
    // The cursor is gone once the list is walked.
    EXPECT_TRUE(table.IsABadHandle(table.NextSymHandle(list)));
    EXPECT_EQ(table.Count(list), 0);
    ListH bases = table.SUCBaseMembersHandle(ctrl);
    EXPECT_EQ(table.Count(bases), 0);
    EXPECT_TRUE(table.IsABadHandle(table.NextSymHandle(bases)));
    EXPECT_TRUE(
        table.IsABadHandle(table.SUCMembersHandle(table.TypeHandle(bench.Find("uart/CTRL/MODE")))));

    const TypeH mode = table.TypeHandle(bench.Find("uart/CTRL/MODE"));
    const CIOSymbolTable::SymDeque values = table.EnumMembers(mode);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_STREQ(table.Name(values[1]), "On");
    EXPECT_EQ(table.EnumElement(mode, 1), values[1]);
    EXPECT_TRUE(table.IsABadHandle(table.EnumElement(mode, 2)));
    EXPECT_TRUE(table.IsABadHandle(table.EnumElement(ctrl, 0)));
    EXPECT_TRUE(table.EnumMembers(ctrl).empty());

    const TypeH pointer = table.MakePtrHandleFrom(ctrl, 0);
    EXPECT_FALSE(table.IsABadHandle(pointer));
    EXPECT_EQ(table.PointedToHandle(pointer), ctrl);
    table.DiscardExtendedTypes();
    EXPECT_EQ(table.PointedToHandle(pointer), TypeH());
    EXPECT_EQ(table.MakePtrHandleFrom(TypeH(), 0), TypeH());
}

TEST(IoSymbolTable, ATableWithoutRootHasNothing) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    CIOSymbolTable table(targets::abi::o32, CObjFileMux::Create(&manager, 0, 1), nullptr);
    std::vector<SymH> found;
    std::vector<std::vector<std::string>> paths{{"stale"}};
    EXPECT_TRUE(table.AllNames().empty());
    EXPECT_EQ(table.LookUp(handles::AllScopesHandle(), "x", found, 0), 0);
    EXPECT_EQ(table.LookUp(handles::AllScopesHandle(), "{{processor_object}}", found, 0), 0);
    EXPECT_EQ(table.LookUp(handles::AllScopesHandle(), handles::AllScopesHandle(), "x", found, 0),
              0);
    table.MatchingItemPaths("x", paths);
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(table.IsABadHandle(handles::MakeIOHandle<SymH>(0)));
    EXPECT_TRUE(table.IsABadHandle(handles::MakeIOHandle<TypeH>(0)));
    EXPECT_TRUE(table.IsABadHandle(handles::MakeIOHandle<ScopeH>(0)));
    EXPECT_TRUE(table.IsABadHandle(handles::MakeIOHandle<ListH>(0)));
}

// The table shares the description it was built from: with every other owner gone, its
// names and texts still read the same objects.
TEST(IoSymbolTable, KeepsItsDescriptionAlive) {
    IoTableBench bench;
    const SymH status = bench.Find("cp0/Status");
    const char* name = bench.table->Name(status);
    bench.document.reset();
    EXPECT_STREQ(name, "Status");
    EXPECT_EQ(bench.table->IOValueText(status, 0), "$cp0.12.0");
    std::vector<std::vector<std::string>> paths;
    bench.table->MatchingItemPaths("Status", paths);
    EXPECT_EQ(paths, (std::vector<std::vector<std::string>>{{"cp0", "Status"}}));
}

} // namespace
