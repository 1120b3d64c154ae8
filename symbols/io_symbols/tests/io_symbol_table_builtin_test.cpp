// The register table of the built-in description of the simulated board's MIPS core (a 24Kf),
// checked item by item against the description as Python's xml.dom.minidom reads it: the
// paths of every name, the location texts of registers, the bit ranges, masks and shifts of
// fields (as the value of a register of all ones reads), the access modes and the values.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bsp/loader/builtin_register_files.h"
#include "bsp/loader/document_loader.h"
#include "bsp/model/elements.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/io_symbols/io_symbol_table.h"
#include "symbols/symbol_table_maker.h"
#include "targets/register_naming.h"

namespace {

using SymH = handles::HiSymHandle;
using ScopeH = handles::HiScopeHandle;

constexpr std::uint32_t kBoardCoreId = 0x00019300;

// One line per item: "M path", "R path address access read", "F path text extracted", "V path
// value"; a path joins its names with "/".
const char* const kMinidomReader = R"(
import sys
from xml.dom import minidom

MODULES = ("m", "Module", "Group", "g")
REGS = ("r", "Reg")
FIELDS = ("f", "Format", "b", "Bit")
VALUES = ("v", "Value")
ACCESS = {"ro": 0, "ReadOnly": 0, "wo": 1, "WriteOnly": 1, "rw": 2, "ReadWrite": 2,
          "roc": 3, "ReadOnce": 3, "woc": 4, "WriteOnce": 4}
ALL = (1 << 64) - 1

def param(node, *names):
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE and child.tagName in names:
            return "".join(t.data for t in child.childNodes if t.nodeType == t.TEXT_NODE).strip()
    return None

def flag(node, table):
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE and child.tagName in table:
            return table[child.tagName]
    return 2

def bits(mask):
    if mask == 0:
        return "Mask 0x0"
    lo = (mask & -mask).bit_length() - 1
    run = mask >> lo
    if run & (run + 1):
        return "Mask 0x%x" % mask
    hi = lo + run.bit_length() - 1
    return "Bit %d" % lo if lo == hi else "Bits [%d..%d]" % (lo, hi)

def walk(node, path, reg_read):
    for child in node.childNodes:
        if child.nodeType != child.ELEMENT_NODE:
            continue
        tag = child.tagName
        name = child.getAttribute("N") or child.getAttribute("Name")
        here = path + [name]
        if tag in MODULES:
            print("M", "/".join(here))
            walk(child, here, reg_read)
        elif tag in REGS:
            read = param(child, "rm", "Read_Mask")
            read = int(read, 0) if read else ALL
            print("R", "/".join(here), param(child, "s", "Start") or "0x0",
                  flag(child, ACCESS), read)
            walk(child, here, read)
        elif tag in FIELDS:
            n = param(child, "n")
            if n is not None:
                mask, shift = 1 << (int(n, 0) % 64), -int(n, 0)
            else:
                m = param(child, "fm", "FormatMask")
                mask = int(m, 0) if m else ALL
                left, right = param(child, "ls", "ShiftL"), param(child, "rs", "ShiftR")
                shift = int(left, 0) if left else -int(right, 0) if right else 0
            v = ALL & reg_read & mask
            v = (v >> -shift if shift < 0 else v << shift) if abs(shift) < 64 else 0
            print("F", "/".join(here), v & ALL, bits(mask))
            if n is not None:
                # A one-bit field has the values of its two states, named by default.
                print("V", "/".join(here + [param(child, "F", "False") or sys.argv[2]]), 0)
                print("V", "/".join(here + [param(child, "T", "True") or sys.argv[3]]), 1)
            walk(child, here, reg_read)
        elif tag in VALUES:
            print("V", "/".join(here), int(param(child, "x") or "0", 0))

document = minidom.parse(sys.argv[1])
for processor in document.getElementsByTagName("p") + document.getElementsByTagName("Processor"):
    walk(processor, [], ALL)
)";

struct MinidomItem {
    char kind;
    std::string path;
    std::vector<std::string> fields;
};

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> names;
    std::istringstream in(path);
    for (std::string name; std::getline(in, name, '/');) {
        names.push_back(name);
    }
    return names;
}

class BuiltinRegisterTable : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file = bsp::LookupInternalCore(kBoardCoreId).second;
        ASSERT_FALSE(file.empty());
        std::string text;
        bsp::GetInternalFile(file, text);
        document = bsp::LoadDocumentText(text, "builtin.xml", bsp::default_document_kind);
        processor = &*bsp::ChildrenOfType<bsp::Processor>(*document).begin();
        table = std::make_unique<CIOSymbolTable>(targets::abi::o32,
                                                 CObjFileMux::Create(&manager, 0, 1), processor);
        const std::string path = scratch.path() + "builtin.xml";
        std::ofstream(path) << text;
        for (const std::string& line : test_support::output_lines(test_support::run_python(
                 kMinidomReader, {path, bsp::set_clear_names::clear, bsp::set_clear_names::set}))) {
            std::istringstream in(line);
            MinidomItem item;
            in >> item.kind >> item.path;
            std::string field;
            while (item.fields.size() < (item.kind == 'R' ? 3u : 1u) && in >> field) {
                item.fields.push_back(field);
            }
            // A field's bit-range text, with its spaces, is the rest of the line.
            if (item.kind == 'F' && std::getline(in >> std::ws, field)) {
                item.fields.push_back(field);
            }
            items.push_back(item);
        }
        ASSERT_FALSE(items.empty());
    }

    // The item at a path: the outermost block is looked up everywhere, the rest in the scope
    // of the item before.
    SymH Find(const std::string& path) {
        std::vector<SymH> found;
        table->LookUp(handles::GlobalScopeHandle(), nullptr, found, 0);
        SymH at = found.front();
        for (const std::string& name : SplitPath(path)) {
            table->LookUp(handles::ConvertIOHandle<ScopeH>(at), name.c_str(), found, 0);
            if (found.empty()) {
                return SymH();
            }
            at = found.front();
        }
        return at;
    }

    test_support::scratch_directory scratch;
    CObjFileManagerImpl manager{symbols::TableMaker()};
    boost::shared_ptr<bsp::Doc> document;
    const bsp::Processor* processor = nullptr;
    std::unique_ptr<CIOSymbolTable> table;
    std::vector<MinidomItem> items;
};

TEST_F(BuiltinRegisterTable, EveryNameAnswersThePathsOfItsItems) {
    std::map<std::string, std::multiset<std::vector<std::string>>> expected;
    for (const MinidomItem& item : items) {
        const std::vector<std::string> path = SplitPath(item.path);
        expected[path.back()].insert(path);
    }
    std::set<std::string> names;
    for (const char* name : table->AllNames()) {
        names.insert(name);
    }
    std::set<std::string> described;
    for (const auto& entry : expected) {
        described.insert(entry.first);
    }
    EXPECT_EQ(names, described);
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(names.count(entry.first), 1u);
        std::vector<std::vector<std::string>> paths;
        table->MatchingItemPaths(entry.first, paths);
        EXPECT_EQ(std::multiset<std::vector<std::string>>(paths.begin(), paths.end()),
                  entry.second);
    }
    // CP0 Status is named by its coprocessor register.
    std::vector<std::vector<std::string>> status;
    table->MatchingItemPaths("Status", status);
    ASSERT_FALSE(status.empty());
}

TEST_F(BuiltinRegisterTable, RegistersFieldsAndValuesAnswerAsTheDescriptionSays) {
    int registers = 0;
    for (const MinidomItem& item : items) {
        SCOPED_TRACE(item.path);
        const SymH symbol = Find(item.path);
        ASSERT_FALSE(table->IsABadHandle(symbol));
        switch (item.kind) {
        case 'R': {
            ++registers;
            ASSERT_EQ(item.fields.size(), 3u);
            const std::string& address = item.fields[0];
            // The built-in registers are all named by their coprocessor registers.
            ASSERT_EQ(address.front(), '$');
            EXPECT_EQ(table->IOValueText(symbol, 0), address);
            EXPECT_EQ(table->IOAccessKind(symbol), std::stoi(item.fields[1]));
            EXPECT_EQ(table->IOExtractValue(symbol, ~std::uint64_t(0)),
                      std::stoull(item.fields[2]));
            break;
        }
        case 'F':
            ASSERT_EQ(item.fields.size(), 2u);
            EXPECT_EQ(table->IOExtractValue(symbol, ~std::uint64_t(0)),
                      std::stoull(item.fields[0]));
            EXPECT_EQ(table->IOValueText(symbol, 0), item.fields[1]);
            EXPECT_EQ(table->Kind(symbol), CHiSymbolTableTypes::sk_var);
            break;
        case 'M':
            EXPECT_EQ(table->Kind(symbol), CHiSymbolTableTypes::sk_var);
            EXPECT_EQ(table->Type(table->TypeHandle(symbol)), CHiSymbolTableTypes::bt_SUC);
            break;
        case 'V':
            ASSERT_EQ(item.fields.size(), 1u);
            EXPECT_EQ(table->IntegerValue64(symbol), std::stoull(item.fields[0]));
            EXPECT_EQ(table->Kind(symbol), CHiSymbolTableTypes::sk_enum_memb);
            break;
        default:
            FAIL() << item.kind;
        }
    }
    EXPECT_GT(registers, 10);
    const SymH status = Find("COP_REGISTERS/Status");
    ASSERT_FALSE(table->IsABadHandle(status));
    EXPECT_EQ(table->IOValueText(status, 0), "$cp0.12.0");
    // Its location is the coprocessor register of the MIPS register numbering.
    CIOSymbolTable mips(targets::abi::numeric, CObjFileMux::Create(&manager, 0, 1), processor);
    const ObjFileExprPtr location = mips.Location(Find("COP_REGISTERS/Status"), nullptr, false);
    ASSERT_NE(location, nullptr);
    CObjFileExpr::Operand op;
    EXPECT_EQ(location->Next(op), CObjFileExpr::ok_register);
    EXPECT_EQ(op.Value(), targets::register_index(targets::abi::numeric, "cp0.12.0"));
}

} // namespace
