// The ELF structure printers on records and string tables taken from a file: the first 64 bytes
// are the record (every kind is printed from them, in both byte orders), the rest is the string
// table whose names the records' offsets pick. A name must never be read outside the table, and
// the bound form of each printer must write what the direct form writes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "objfile/elf/elf_printers.h"
#include "objfile/support/debug_output.h"

namespace {

using namespace ELFDefinitions;

template <typename Record, typename... Arguments>
void PrintBoth(const std::uint8_t* bytes, Arguments... arguments) {
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    std::ostringstream direct;
    Print(direct, record, arguments...);
    std::ostringstream bound;
    bound << Show(record, arguments...);
    if (direct.str() != bound.str()) {
        std::fprintf(stderr, "the two forms of a printer differ:\n%s\n%s\n", direct.str().c_str(),
                     bound.str().c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t record[64] = {};
    std::memcpy(record, data, size < sizeof record ? size : sizeof record);
    // The table in its own allocation, so that reading past its end is seen.
    const std::size_t table_size = size > sizeof record ? size - sizeof record : 0;
    std::vector<char> table(data + (size - table_size), data + size);
    const char* names = table.empty() ? nullptr : table.data();

    PrintBoth<Elf_EHdr_common>(record);
    PrintBoth<Elf32_EHdr>(record);
    PrintBoth<Elf64_EHdr>(record);
    for (bool swap : {false, true}) {
        PrintBoth<Elf32_PHdr>(record, swap);
        PrintBoth<Elf64_PHdr>(record, swap);
        PrintBoth<Elf32_SHdr>(record, names, table_size, swap, swap);
        PrintBoth<Elf64_SHdr>(record, names, table_size, swap, swap);
        PrintBoth<Elf32_Sym>(record, names, table_size, swap);
        PrintBoth<Elf64_Sym>(record, names, table_size, swap);
        PrintBoth<Elf_ABIFlags_v0>(record, swap);
    }
    std::ostringstream dump;
    ObjFileDebug::DumpMemoryBlock(dump, "input", data, static_cast<int>(size), true);
    return 0;
}
