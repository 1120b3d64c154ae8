#include "symbols/dwarf/tests/support/located_program.h"

#include "objfile/elf/elf_obj.h"
#include "symbols/dwarf/dwarf_readers.h"

namespace dwarf_testing {

LocatedProgram::LocatedProgram(const std::string& elf)
    : manager(symbols::DwarfTableMaker()), loaded(manager, 0, elf) {
    if (loaded.main_owner == 0)
        return;
    CELFObj* file = loaded.mux->FileOfOwner(loaded.main_owner)->AsELFObj();
    auto* table = file == nullptr
                      ? nullptr
                      : dynamic_cast<symbols::CDWARF*>(loaded.mux->HiSymbolTableOf(file));
    reader = table == nullptr ? nullptr : table->AsDWARF2();
    if (reader != nullptr)
        reader->Process();
}

std::string QualifiedName(symbols::CDWARF& reader, const symbols::CDWARFEntry& type) {
    using symbols::CDWARFEntry;
    std::string name = type.name;
    int depth = 0;
    for (const CDWARFEntry* e = reader.Entries().At(type.parent);
         e != nullptr && e->symbol_kind != CDWARFEntry::ek_src_file && depth < 64;
         e = reader.Entries().At(e->parent), ++depth)
        name = std::string(*e->name != '\0' && e->namespace_kind != CDWARFEntry::nk_anonymous
                               ? e->name
                               : "(anonymous namespace)") +
               "::" + name;
    return name;
}

} // namespace dwarf_testing
