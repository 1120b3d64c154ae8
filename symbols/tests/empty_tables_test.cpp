// The empty tables of every family, over a program without members and over one that holds only
// an ELF file without symbols: each operation answers its neutral value.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/file_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CHiSymbolTable;
using SymH = handles::HiSymHandle;
using TypeH = handles::HiTypeHandle;
using ScopeH = handles::HiScopeHandle;
using SrcH = handles::HiSourceHandle;
using ListH = handles::HiSymListHandle;
using FileH = handles::FileHandle;

// The answers as text, so that one table holds them all.
std::string Text(const char* s) {
    return s == nullptr ? "null" : "\"" + std::string(s) + "\"";
}
std::string Text(bool b) {
    return b ? "true" : "false";
}
std::string Text(int i) {
    return std::to_string(i);
}
std::string Text(std::uint64_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}
std::string Text(const std::string& s) {
    return "\"" + s + "\"";
}
std::string Text(const ObjFileExprPtr& e) {
    return e ? "expression" : "empty";
}
template <class Impl>
std::string Text(const handles::Handle<Impl>& h) {
    std::ostringstream out;
    out << h;
    return out.str();
}
template <class T>
std::string Text(const std::vector<T>& v) {
    return "[" + std::to_string(v.size()) + "]";
}
template <class T>
std::string Text(const std::deque<T>& v) {
    return "[" + std::to_string(v.size()) + "]";
}
std::string Text(const TargetAddress& a) {
    return a.ToString();
}

const std::string kNullSym = "00000000ffffffffffffffff";
const std::string kNull = kNullSym;

// The tables under test, over one object file.
struct Tables {
    explicit Tables(CObjFile* file) : hi(file), files(file), lo(file) {}
    symbols::CDefaultHiSymbolTable hi;
    symbols::CDefaultFileTable files;
    symbols::CDefaultLoSymbolTable lo;
};

struct Operation {
    const char* name;
    std::function<std::string(Tables&)> ask;
    std::string answer;
};

// Handles that look valid to a table that checks nothing, besides the null ones.
const SymH kSym(1, 0);
const ScopeH kScope(1, 0);
const SrcH kSource(1, 0);
const FileH kFile(1, 0);
using LoH = handles::LoSymHandle;
const LoH kLo(1, 0);

std::vector<Operation> Operations() {
    std::vector<Operation> ops = {
        // High-level table: symbols.
        {"Elements", [](Tables& t) { return Text(t.hi.Elements()); }, "0"},
        {"first_symbol", [](Tables& t) { return Text(t.hi.first_symbol()); }, kNull},
        {"iterate",
         [](Tables& t) {
             SymH s = kSym;
             const SymH was = t.hi.iterate(s);
             return Text(was) + Text(s);
         },
         kNull + "00000001"
                 "0000000000000000"},
        {"begin is end", [](Tables& t) { return Text(t.hi.begin() == t.hi.end()); }, "true"},
        {"ObjfileSimpleName", [](Tables& t) { return Text(t.hi.ObjfileSimpleName()); }, "\"\""},
        {"ObjfileName", [](Tables& t) { return Text(t.hi.ObjfileName(kSym)); }, "null"},
        {"Name", [](Tables& t) { return Text(t.hi.Name(kSym)); }, "\"\""},
        {"MangledName", [](Tables& t) { return Text(t.hi.MangledName(kSym)); }, "\"\""},
        {"NameListSize", [](Tables& t) { return Text(t.hi.NameListSize()); }, "0"},
        {"AllNames", [](Tables& t) { return Text(t.hi.AllNames()); }, "[0]"},
        {"IsABadHandle symbol", [](Tables& t) { return Text(t.hi.IsABadHandle(kSym)); }, "true"},
        {"IsABadHandle scope", [](Tables& t) { return Text(t.hi.IsABadHandle(kScope)); }, "true"},
        {"AddressSpace", [](Tables& t) { return Text(t.hi.AddressSpace(kSym)); }, "0"},
        {"Kind symbol", [](Tables& t) { return Text(static_cast<int>(t.hi.Kind(kSym))); }, "8"},
        {"Type symbol", [](Tables& t) { return Text(static_cast<int>(t.hi.Type(kSym))); }, "30"},
        {"TypeHandle", [](Tables& t) { return Text(t.hi.TypeHandle(kSym)); }, kNull},
        {"Size symbol", [](Tables& t) { return Text(t.hi.Size(kSym)); }, "-1"},
        {"Location", [](Tables& t) { return Text(t.hi.Location(kSym, nullptr, false)); }, "empty"},
        {"IOAccessKind", [](Tables& t) { return Text(t.hi.IOAccessKind(kSym)); }, "2"},
        {"IODescription", [](Tables& t) { return Text(t.hi.IODescription(kSym)); }, "null"},
        {"ScopeHandle symbol", [](Tables& t) { return Text(t.hi.ScopeHandle(kSym)); }, kNull},
        {"Overlay symbol", [](Tables& t) { return Text(t.hi.Overlay(kSym)); }, kNull},
        {"Parameters", [](Tables& t) { return Text(t.hi.Parameters(kSym)); }, "[0]"},
        {"ReturnTypeHandle symbol", [](Tables& t) { return Text(t.hi.ReturnTypeHandle(kSym)); },
         kNull},
        {"IntegerValue", [](Tables& t) { return Text(t.hi.IntegerValue(kSym)); }, "-1"},
        {"IntegerValue64", [](Tables& t) { return Text(t.hi.IntegerValue64(kSym)); },
         "ffffffffffffffff"},
        {"DeclarationCoordinates",
         [](Tables& t) {
             const auto c = t.hi.DeclarationCoordinates(kSym);
             return Text(c.first) + Text(c.second);
         },
         kNull + "0"},
        // Types.
        {"Type null type",
         [](Tables& t) { return Text(static_cast<int>(t.hi.Type(handles::NullHiTypeHandle()))); },
         "30"},
        {"IsABadHandle null type",
         [](Tables& t) { return Text(t.hi.IsABadHandle(handles::NullHiTypeHandle())); }, "true"},
        // The size of the kind "invalid".
        {"Size null type", [](Tables& t) { return Text(t.hi.Size(handles::NullHiTypeHandle())); },
         Text(INT32_MIN)},
        {"BitSize null type",
         [](Tables& t) { return Text(t.hi.BitSize(handles::NullHiTypeHandle())); },
         Text(INT32_MIN)},
        {"ElementCount", [](Tables& t) { return Text(t.hi.ElementCount(TypeH(1, 0))); }, "0"},
        {"TagName", [](Tables& t) { return Text(t.hi.TagName(TypeH(1, 0))); }, "\"\""},
        {"EnumMembers", [](Tables& t) { return Text(t.hi.EnumMembers(TypeH(1, 0))); }, "[0]"},
        {"EnumElement", [](Tables& t) { return Text(t.hi.EnumElement(TypeH(1, 0), 0)); }, kNull},
        {"PointedToHandle", [](Tables& t) { return Text(t.hi.PointedToHandle(TypeH(1, 0))); },
         kNull},
        {"IsUnion", [](Tables& t) { return Text(t.hi.IsUnion(TypeH(1, 0))); }, "false"},
        {"SUCMembersHandle", [](Tables& t) { return Text(t.hi.SUCMembersHandle(TypeH(1, 0))); },
         kNull},
        {"AllTypes", [](Tables& t) { return Text(t.hi.AllTypes()); }, "[0]"},
        {"ParameterTypes", [](Tables& t) { return Text(t.hi.ParameterTypes(TypeH(1, 0))); }, "[0]"},
        {"IsDSPType", [](Tables& t) { return Text(t.hi.IsDSPType(TypeH(1, 0))); }, "false"},
        {"MakePtrHandleFrom null",
         [](Tables& t) { return Text(t.hi.MakePtrHandleFrom(handles::NullHiTypeHandle(), 0)); },
         kNull},
        // Lists.
        {"NextSymHandle",
         [](Tables& t) {
             ListH l(1, 0);
             return Text(t.hi.NextSymHandle(l));
         },
         kNull},
        {"Count", [](Tables& t) { return Text(t.hi.Count(ListH(1, 0))); }, "0"},
        // Scopes.
        {"Kind global scope",
         [](Tables& t) { return Text(static_cast<int>(t.hi.Kind(handles::GlobalScopeHandle()))); },
         "1"},
        {"Kind scope", [](Tables& t) { return Text(static_cast<int>(t.hi.Kind(kScope))); }, "0"},
        {"EnclosingScope", [](Tables& t) { return Text(t.hi.EnclosingScope(kScope, true)); },
         kNull},
        {"EnclosedScopes",
         [](Tables& t) {
             std::vector<ScopeH> out(2);
             return Text(t.hi.EnclosedScopes(kScope, out)) + Text(out);
         },
         "0[2]"},
        {"ScopeSymsHandle", [](Tables& t) { return Text(t.hi.ScopeSymsHandle(kScope)); }, kNull},
        {"SymHandle", [](Tables& t) { return Text(t.hi.SymHandle(kScope)); }, kNull},
        {"StartLine", [](Tables& t) { return Text(t.hi.StartLine(kScope)); }, "-1"},
        {"FileIndex scope", [](Tables& t) { return Text(t.hi.FileIndex(kScope)); }, kNull},
        {"FileName scope", [](Tables& t) { return Text(t.hi.FileName(kScope)); }, "\"\""},
        {"FileScope", [](Tables& t) { return Text(t.hi.FileScope(kScope)); }, kNull},
        {"FuncScope", [](Tables& t) { return Text(t.hi.FuncScope(kScope)); }, kNull},
        {"LookUpAllScopes",
         [](Tables& t) {
             std::vector<SymH> out;
             return Text(t.hi.LookUpAllScopes("main", out, -2)) + Text(out);
         },
         "0[0]"},
        {"FileScope by name", [](Tables& t) { return Text(t.hi.FileScope("a.c")); }, kNull},
        {"FileLineCount", [](Tables& t) { return Text(t.hi.FileLineCount(kFile)); }, "-1"},
        {"FileLineCount by name", [](Tables& t) { return Text(t.hi.FileLineCount("a.c")); }, "-1"},
        {"HasLines", [](Tables& t) { return Text(t.hi.HasLines(2)); }, "0"},
        {"InitLines", [](Tables& t) { return Text(t.hi.InitLines()); }, "false"},
        // Sources, macros, labels.
        {"LineNo", [](Tables& t) { return Text(t.hi.LineNo(kSource)); }, "-1"},
        {"SourceScope", [](Tables& t) { return Text(t.hi.SourceScope(kSource)); }, kNull},
        {"ObjectInstances",
         [](Tables& t) {
             std::vector<handles::HiSourceHandle> out;
             return Text(t.hi.ObjectInstances(kSource, out));
         },
         "0"},
        {"SourceInfo file", [](Tables& t) { return Text(t.hi.SourceInfo(kFile, 1, 0, false)); },
         kNull},
        {"CompileDirectory", [](Tables& t) { return Text(t.hi.CompileDirectory(kFile)); }, "null"},
        {"MacroValue",
         [](Tables& t) {
             const char* value = "x";
             // The answer first: the operands of + are evaluated in no fixed order.
             const std::string answered = Text(t.hi.MacroValue(kFile, "N", 1, value));
             return answered + Text(value);
         },
         "falsenull"},
        {"InitLabelMap", [](Tables& t) { return Text(t.hi.InitLabelMap()); }, "false"},
        {"FirstLabel", [](Tables& t) { return Text(t.hi.FirstLabel()); }, kNull},
        // Addresses.
        {"StartAddr", [](Tables& t) { return Text(t.hi.StartAddr(kScope)); }, ""},
        {"LabelAddrImpl", [](Tables& t) { return Text(t.hi.LabelAddrImpl(kSym)); },
         "ffffffffffffffff"},
        {"AddressRanges", [](Tables& t) { return Text(t.hi.AddressRanges(kScope)); }, "[0]"},
        {"ScopeHandle address",
         [](Tables& t) { return Text(t.hi.ScopeHandle(TargetAddress(0x1000, 1))); }, kNull},
        {"SourceInfo address",
         [](Tables& t) { return Text(t.hi.SourceInfo(TargetAddress(0x1000, 1), 2)); }, kNull},
        {"Labels",
         [](Tables& t) {
             std::deque<SymH> out(3);
             return Text(t.hi.Labels(TargetAddress(0x1000, 1), 2, out, -2)) + Text(out);
         },
         "0[3]"},
        {"FrameBase", [](Tables& t) { return Text(t.hi.FrameBase(TargetAddress(0x10, 1))); },
         "empty"},
        {"SizeExpression void",
         [](Tables& t) {
             return Text(t.hi.SizeExpressionImpl(t.hi.MakeBasicTypeHandle(0, 0, 0, 0), 0));
         },
         "empty"},
        // File table.
        {"files Elements", [](Tables& t) { return Text(t.files.Elements()); }, "0"},
        {"files first_symbol", [](Tables& t) { return Text(t.files.first_symbol()); }, kNull},
        {"files begin is end", [](Tables& t) { return Text(t.files.begin() == t.files.end()); },
         "true"},
        {"files iterate",
         [](Tables& t) {
             FileH f = kFile;
             return Text(t.files.iterate(f)) + Text(f);
         },
         kNull + "000000010000000000000000"},
        {"files IsABadHandle", [](Tables& t) { return Text(t.files.IsABadHandle(kFile)); }, "true"},
        {"files IsABadHandle negative index",
         [](Tables& t) { return Text(t.files.IsABadHandle(FileH(1, ~std::uint64_t(1)))); },
         "false"},
        {"files name", [](Tables& t) { return Text(t.files[kFile]); }, "null"},
        {"files RawFilename", [](Tables& t) { return Text(t.files.RawFilename(kFile)); }, "null"},
        {"files ObjfileName", [](Tables& t) { return Text(t.files.ObjfileName(kFile)); }, "null"},
        {"files HasSource", [](Tables& t) { return Text(t.files.HasSource(kFile)); }, "false"},
        {"files Index", [](Tables& t) { return Text(t.files.Index("a.c")); }, kNull},
        {"files Extensions", [](Tables& t) { return Text(t.files.Extensions()); }, "\"\""},
        {"files Lookup",
         [](Tables& t) {
             FileH first = kFile, last = kFile;
             return Text(t.files.Lookup("a.c", first, last, false)) + Text(first);
         },
         kNull + "000000010000000000000000"},
        {"files Next", [](Tables& t) { return Text(t.files.Next(kFile)); }, kNull},
        {"files AbbreviatedTable",
         [](Tables& t) { return Text(t.files.AbbreviatedTable() == &t.files); }, "true"},
        {"files SetupTable", [](Tables& t) { return Text(t.files.SetupTable() == nullptr); },
         "true"},
        {"files ExternalFileHandle",
         [](Tables& t) { return Text(t.files.ExternalFileHandle(kFile)); }, kNull},
        {"files InternalFileHandle",
         [](Tables& t) { return Text(t.files.InternalFileHandle(kFile)); }, kNull},
        // Low-level table.
        {"lo Elements", [](Tables& t) { return Text(t.lo.Elements()); }, "0"},
        {"lo first_symbol", [](Tables& t) { return Text(t.lo.first_symbol()); }, kNull},
        {"lo begin is end", [](Tables& t) { return Text(t.lo.begin() == t.lo.end()); }, "true"},
        {"lo iterate",
         [](Tables& t) {
             LoH h = kLo;
             return Text(t.lo.iterate(h)) + Text(h);
         },
         kNull + "000000010000000000000000"},
        {"lo SectionTable",
         [](Tables& t) { return Text(t.lo.SectionTable() == t.lo.ObjFile()->SectionTable()); },
         "true"},
        {"lo ObjfileSimpleName", [](Tables& t) { return Text(t.lo.ObjfileSimpleName()); }, "null"},
        {"lo ObjfileName", [](Tables& t) { return Text(t.lo.ObjfileName(kLo)); }, "null"},
        {"lo Name", [](Tables& t) { return Text(t.lo.Name(kLo)); }, "null"},
        {"lo FullName", [](Tables& t) { return Text(t.lo.FullName(kLo)); }, "null"},
        {"lo IsABadHandle", [](Tables& t) { return Text(t.lo.IsABadHandle(kLo)); }, "true"},
        {"lo Type", [](Tables& t) { return Text(int(t.lo.Type(kLo))); }, "48"},
        {"lo AddressSpace", [](Tables& t) { return Text(t.lo.AddressSpace(kLo)); }, "0"},
        {"lo Value", [](Tables& t) { return Text(t.lo.Value(kLo)); }, "ffffffffffffffff"},
        {"lo Alignment", [](Tables& t) { return Text(t.lo.Alignment(kLo)); }, "0"},
        {"lo Size", [](Tables& t) { return Text(t.lo.Size(kLo)); }, "0"},
        {"lo RelOffset", [](Tables& t) { return Text(t.lo.RelOffset(kLo)); }, "0"},
        {"lo RawValue", [](Tables& t) { return Text(t.lo.RawValue(kLo)); }, "ffffffffffffffff"},
        {"lo Section", [](Tables& t) { return Text(t.lo.Section(kLo)); }, kNull},
        {"lo Overlay", [](Tables& t) { return Text(t.lo.Overlay(kLo)); }, kNull},
        {"lo IsABadHandle list",
         [](Tables& t) { return Text(t.lo.IsABadHandle(handles::NullLoSymListHandle())); }, "true"},
        {"lo OverlayedSymbols",
         [](Tables& t) {
             return Text(
                 t.lo.OverlayedSymbols(handles::AnyOverlayHandle(), handles::AnyOverlayHandle()));
         },
         kNull},
        {"lo NextOverlayedSymbol",
         [](Tables& t) {
             handles::LoSymListHandle l(1, 0);
             return Text(t.lo.NextOverlayedSymbol(l));
         },
         kNull},
        {"lo Count", [](Tables& t) { return Text(t.lo.Count(handles::LoSymListHandle(1, 0))); },
         "0"},
        {"lo kind tests",
         [](Tables& t) {
             return Text(t.lo.IsDefined(kLo)) + Text(t.lo.IsUnresolved(kLo)) +
                    Text(t.lo.IsCommon(kLo)) + Text(t.lo.IsGlobal(kLo)) + Text(t.lo.IsLocal(kLo));
         },
         "falsefalsefalsefalsefalse"},
        {"lo SectionSymbolAddressRanges",
         [](Tables& t) {
             symbols::CLoSymbolTable::AddressPairs out;
             return Text(t.lo.SectionSymbolAddressRanges(handles::AnyOverlayHandle(), out));
         },
         "0"},
        {"lo FunctionAt",
         [](Tables& t) {
             std::uint64_t end = 5;
             return Text(t.lo.FunctionAt(0x1000, end, -2, true)) + Text(end);
         },
         kNull + "5"},
        {"lo AllNames", [](Tables& t) { return Text(t.lo.AllNames()); }, "[0]"},
        {"lo LookUp",
         [](Tables& t) {
             std::deque<LoH> out(2);
             return Text(t.lo.LookUp("main", out, -2)) + Text(t.lo.LookUp("main", out, -1));
         },
         "20"},
        {"lo NameListSize", [](Tables& t) { return Text(t.lo.NameListSize()); }, "0"},
        {"lo InitLookup", [](Tables& t) { return Text(t.lo.InitLookup()); }, "true"},
        {"lo IsDynamic", [](Tables& t) { return Text(t.lo.IsDynamic()); }, "false"},
        {"lo AbsAddrImpl", [](Tables& t) { return Text(t.lo.AbsAddrImpl(kLo)); }, "0"},
        {"lo LabelAddrImpl", [](Tables& t) { return Text(t.lo.LabelAddrImpl(kLo)); }, "0"},
        {"lo LabelAddr", [](Tables& t) { return Text(t.lo.LabelAddr(kLo).value); }, "0"},
        {"lo Labels",
         [](Tables& t) {
             std::deque<LoH> out(1);
             return Text(t.lo.Labels(TargetAddress(0x1000, 1), 2, out, -2, true));
         },
         "1"},
        {"lo Labels range",
         [](Tables& t) {
             symbols::CLoSymbolTable::LabelPairs out;
             return Text(t.lo.Labels(TargetAddress(0, 1), TargetAddress(0x1000, 1), out, -2, true));
         },
         "0"},
        {"lo Print",
         [](Tables& t) {
             std::ostringstream out;
             t.lo.Print(out, kLo, 0, 0, 0, 0);
             return out.str();
         },
         "<<bad lo sym handle>>\n"},
    };
    return ops;
}

// The answers that depend on the object file's address size.
void ExpectAnswers(Tables& t, const std::string& program, int address_kind) {
    for (Operation op : Operations()) {
        if (std::string(op.name) == "StartAddr")
            op.answer = address_kind == 2 ? "0xffffffffffffffff" : "0xffffffff";
        EXPECT_EQ(op.ask(t), op.answer) << program << ": " << op.name;
    }
    const int pointer = address_kind == 2 ? 8 : 4;
    EXPECT_EQ(t.hi.Size(CHiSymbolTable::bt_ptr), pointer) << program;
}

TEST(EmptyTables, AProgramWithoutMembersAnswersNeutralValues) {
    for (int address_kind : {1, 2}) {
        CObjFileManagerImpl manager{symbols::TableMaker()};
        const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, address_kind);
        Tables tables(mux.get());
        ExpectAnswers(tables, "no members, kind " + std::to_string(address_kind), address_kind);
    }
}

TEST(EmptyTables, AnELFFileWithoutSymbolsAnswersNeutralValues) {
    for (const char* name : {"o32_be", "n64_le"}) {
        const xq_testing::elf_fixture* fixture = nullptr;
        for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
            if (std::string(f.name) == name)
                fixture = &f;
        ASSERT_NE(fixture, nullptr) << name;
        test_support::scratch_directory dir;
        const std::string stripped = dir.path() + "stripped.elf";
        test_support::shell_output("mips-linux-gnu-objcopy --strip-all " +
                                   std::string(fixture->path) + " " + stripped);
        // The oracle agrees that nothing is left to name.
        EXPECT_EQ(
            test_support::shell_output("readelf -S -W " + stripped + " | grep -c symtab || true"),
            "0\n");
        CObjFileManagerImpl manager{symbols::TableMaker()};
        const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
        const std::uint32_t owner =
            mux->LoadRawFile(std::make_shared<CRawFileOnDisk>(
                                 stripped, std::filesystem::file_size(stripped), 1),
                             0)
                .second;
        ASSERT_NE(owner, 0u) << name << ": " << mux->ErrorText();
        CObjFile* file = mux->FileOfOwner(owner);
        const int address_kind = fixture->width == 64 ? 2 : 1;
        ASSERT_EQ(file->address_kind(), address_kind) << name;
        // Member files reach their multiplexer while one of its operations runs.
        CObjFileMuxContext context(*mux, "EmptyTables");
        Tables tables(file);
        ExpectAnswers(tables, name, address_kind);
        // A position of this file's table carries the file's owner id.
        EXPECT_EQ(tables.files.HandleAt(3), FileH(owner, 3)) << name;
    }
}

} // namespace
