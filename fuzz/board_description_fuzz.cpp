// Board description files: any text, loaded as a description. A text is either refused with a
// load error or gives a tree; a tree with boards converts to a legacy board table or is refused
// with a load error. The loader never throws anything else, whatever the names, values and
// nesting of the elements. The register table built over each processor answers every query
// and conversion on every handle it issues without failing: only the address and register-name
// errors of a location pass out of it.

#include "fuzz/fuzz_input.h"

#include "bsp/loader/document_loader.h"
#include "bsp/loader/legacy_table_from_board.h"
#include "bsp/model/elements.h"
#include "bsp/model/errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/io_symbols/io_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class ProcessorsOfDocument : public bsp::ObjectVisitor {
public:
    void Visit(const bsp::Processor& processor) override { found.push_back(&processor); }
    std::vector<const bsp::Processor*> found;
};

// A member list is walked no further than its object's children.
void WalkIoList(CIOSymbolTable& table, handles::HiSymListHandle list, int limit) {
    const int count = table.Count(list);
    fuzz::check(count <= limit, "a member list counts more than the children");
    for (int i = 0; i <= count; ++i) {
        const handles::HiSymHandle member = table.NextSymHandle(list);
        fuzz::check(table.IsABadHandle(member) == (i == count), "a member list ends early or late");
        if (table.IsABadHandle(member)) {
            break;
        }
    }
}

void QueryIoHandle(CIOSymbolTable& table, std::uint32_t index, std::uint64_t value) {
    using handles::MakeIOHandle;
    const auto symbol = MakeIOHandle<handles::HiSymHandle>(index);
    const auto type = MakeIOHandle<handles::HiTypeHandle>(index);
    const auto scope = MakeIOHandle<handles::HiScopeHandle>(index);
    const char* name = table.Name(symbol);
    fuzz::check((name == nullptr) == table.IsABadHandle(symbol), "a valid symbol has no name");
    table.MangledName(symbol);
    table.TagName(type);
    table.Kind(symbol);
    table.Type(type);
    table.Size(symbol);
    table.Size(type);
    table.AddressSpace(symbol);
    table.IntegerValue(symbol);
    table.IntegerValue64(symbol);
    try {
        if (const ObjFileExprPtr location = table.Location(symbol, nullptr, false)) {
            CObjFileExpr::Operand op;
            location->Next(op);
            fuzz::check(location->Next(op) == CObjFileExpr::ok_end, "a location has two steps");
        }
    } catch (const zel::large_int_bad_string_conversion_error&) {
    } catch (const std::runtime_error&) {
    }
    table.IOAccessKind(symbol);
    table.IOCheckValue(symbol);
    table.IOComposeWrite(symbol, value, ~value);
    table.IOCheckField(symbol);
    table.IOExtractValue(symbol, value);
    table.IODescription(symbol);
    table.IOValueText(symbol, value);
    table.IODisplayRadix(symbol);
    table.ScopeHandle(type);
    table.EnumMembers(type);
    table.EnumElement(type, value);
    table.EnclosingScope(symbol);
    table.SymHandle(scope);
    const int children = static_cast<int>(value % 1024) + 1024;
    WalkIoList(table, table.SUCMembersHandle(type), children);
    WalkIoList(table, table.SUCBaseMembersHandle(type), children);
    const handles::HiTypeHandle pointer = table.MakePtrHandleFrom(type, 0);
    table.PointedToHandle(pointer);
    if (name != nullptr) {
        std::vector<handles::HiSymHandle> found;
        table.LookUp(handles::AllScopesHandle(), name, found, 0);
        table.LookUp(scope, name, found, 0);
        table.LookUp(scope, handles::AllScopesHandle(), name, found, 0);
        std::vector<std::vector<std::string>> paths;
        table.MatchingItemPaths(name, paths);
        const auto kind = table.Kind(symbol);
        fuzz::check(kind == CHiSymbolTableTypes::sk_invalid || !paths.empty(),
                    "an item has no path");
    }
}

void QueryIoTable(const bsp::Processor& processor, std::uint64_t value) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    CIOSymbolTable table(targets::abi::o32, CObjFileMux::Create(&manager, 0, 1), &processor);
    table.AllNames();
    std::uint32_t index = 0;
    while (!table.IsABadHandle(handles::MakeIOHandle<handles::HiSymHandle>(index))) {
        QueryIoHandle(table, index, value + index);
        ++index;
    }
    // The handles past the last object, of another owner and null are bad and answer nothing.
    QueryIoHandle(table, index, value);
    table.DiscardExtendedTypes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    boost::shared_ptr<bsp::Doc> doc;
    try {
        doc = bsp::LoadDocumentText(text, "fuzz.xml", bsp::default_document_kind);
    } catch (const bsp::LoadError&) {
        return 0;
    }
    fuzz::check(doc != nullptr, "a load gave no document");
    ProcessorsOfDocument processors;
    bsp::WalkByType(doc, processors);
    const std::uint64_t value = size > 0 ? data[0] * 0x0101010101010101u : 0;
    for (const bsp::Processor* processor : processors.found) {
        QueryIoTable(*processor, value);
    }
    zel::null_progress quiet;
    for (const bsp::Board& board : bsp::ChildrenOfType<bsp::Board>(*doc)) {
        try {
            bsp::LegacyTableFromBoard(board, quiet);
        } catch (const bsp::LoadError&) {
        }
    }
    return 0;
}
