// The build of a DWARF 2 to 5 reader over any bytes as an ELF program file: the file loaded into
// a multiplexer with the DWARF readers and its tables built by the whole run of passes (the
// main pass, the function passes, the scope lists, the line stages); then every entry's
// location asked at its own address, and the scope and the line record looked up at it. The
// final scope map ascends and names an entry at every start.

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
    }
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
    } catch (const ObjFile::processing_aborted&) {
    }
    return 0;
}
