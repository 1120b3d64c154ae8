// The build of a DWARF 2 to 5 reader over any bytes as an ELF program file: the file loaded into
// a multiplexer with the DWARF readers and its tables built by the whole run of passes (the
// main pass, the function passes, the scope lists, the line stages); then every entry's
// location asked at its own address, the scope and the line record looked up at it, and its
// declaration coordinates. The final scope map ascends and names an entry at every start; every
// label has symbols, the walk over the labels ends, and the coordinates ascend by entry.

#include "fuzz/fuzz_input.h"
#include "fuzz/loaded_program.h"

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void ask_every_entry(symbols::CDWARF2& reader) {
    auto& scopes = reader.AddressScopeMap();
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        fuzz::check(scopes.items[i].entry != nullptr, "a scope map start without its entry");
        fuzz::check(i == 0 || scopes.items[i - 1].start <= scopes.items[i].start,
                    "a scope map out of address order");
    }
    auto& lines = reader.AddressFileLineScopeMap();
    for (const symbols::CDWARFEntry& e : reader.Entries()) {
        bool needs_list = false;
        const bool function = e.symbol_kind == symbols::CDWARFEntry::ek_func;
        reader.EntryLocation(e, &needs_list, e.value, function);
        const auto scope = symbols::FindScope(e.value, scopes);
        if (scope != scopes.end())
            fuzz::check(reader.Entries().At(scope->entry->index) == scope->entry,
                        "a scope entry outside the store");
        lines.Find(e.value);
        reader.DeclarationCoordinates(reader.SymHandleFromIndex(e.index));
    }
}

// The labels: each address of the range query answers its symbols exactly, and the walk from
// label to label ends within the labels there are; the coordinates ascend, each entry once.
void ask_every_label(symbols::CDWARF2& reader) {
    symbols::CDWARF::LabelEntries all;
    reader.LabelsImpl(0, ~std::uint64_t(0), all, -2);
    for (const auto& [at, symbol] : all) {
        symbols::CDWARF::SymDeque there;
        fuzz::check(reader.LabelsImpl(at.value, 2, there, -2) > 0, "a label without symbols");
    }
    std::size_t steps = 0;
    for (auto h = reader.FirstLabel(); !reader.IsABadHandle(h) && steps <= all.size(); ++steps)
        h = reader.NextLabel(h);
    fuzz::check(steps <= all.size(), "a label walk longer than the labels");
    reader.AllStaticGlobalVariables();
    const auto& table = reader.SymbolDeclarationCoordinates();
    for (std::size_t i = 1; i < table.size(); ++i)
        fuzz::check(table[i - 1].start < table[i].start, "coordinates out of entry order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::loaded_program program(std::make_shared<const RawFileBytes>(data, data + size),
                                 symbols::DwarfTableMaker(), 2);
    if (program.file == nullptr)
        return 0;
    auto* table = dynamic_cast<symbols::CDWARF*>(program.file->HiSymbolTable());
    symbols::CDWARF2* reader = table == nullptr ? nullptr : table->AsDWARF2();
    if (reader == nullptr)
        return 0;
    try {
        reader->Process();
    } catch (const ObjFile::processing_aborted&) {
        // Damaged debug information ends the build, as the object file's reporter does; what
        // was built stays queryable.
    }
    try {
        ask_every_entry(*reader);
        ask_every_label(*reader);
    } catch (const ObjFile::processing_aborted&) {
    }
    return 0;
}
