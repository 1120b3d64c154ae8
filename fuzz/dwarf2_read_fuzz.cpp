// The build of a DWARF 2 to 5 reader over any bytes as an ELF program file: the file loaded into
// a multiplexer with the DWARF readers and its tables built by the whole run of passes (the
// main pass, the function passes, the scope lists, the line stages) and the load's completion
// (the source maps, the label map); then every entry's location asked at its own address, the
// scope and the line record looked up at it, and its declaration coordinates. The final scope map
// ascends and names an entry at every start; every label has symbols, the walk over the labels
// ends, and the coordinates ascend by entry. At each entry's address the searches of the table
// interface run too: the source there in each search kind, the source of its file and line in
// each kind and the instances of each source found, the scope there (of a code kind, inside a
// function scope or in none) with the scopes it encloses and the symbols it lists, and the
// labels there; the scopes the global scope encloses and the symbols it lists are walked as well,
// every walk bounded. Then the name look-ups of the table's names, the symbol list of every
// scope and the members of every class, through the table's operations; a list that does not
// end within twice the store's entries is a finding. Last, the script's views of the file: its
// sections with their contents, and every scope with its symbols, their types and their texts.

#include "fuzz/dwarf_reader_walks.h"
#include "fuzz/loaded_program.h"
#include "fuzz/program_file_view_walks.h"

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::loaded_program program(std::make_shared<const RawFileBytes>(data, data + size),
                                 symbols::DwarfTableMaker(), 2);
    if (program.file == nullptr)
        return 0;
    auto* table = dynamic_cast<symbols::CDWARF*>(program.file->HiSymbolTable());
    symbols::CDWARF2* reader = table == nullptr ? nullptr : table->AsDWARF2();
    if (reader == nullptr)
        return 0;
    fuzz::dwarf_walks::build_whole(*reader);
    try {
        fuzz::dwarf_walks::ask_everything(*reader);
        fuzz::walk_program_file_views(*program.mux);
    } catch (const ObjFile::processing_aborted&) {
    }
    return 0;
}
