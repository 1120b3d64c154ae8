#include "symbols/handles/memory_space_names.h"

#include "objfile/section_table.h"

namespace symbols {
namespace {

// The spaces that have a written name; the names come from the object-file layer's qualifiers.
const std::int32_t kNamedSpaces[] = {-1, 4, 5, 6, 7, 8, 9, 17, 20, 22};

std::vector<MemorySpaceName> MakeMemorySpaceNames() {
    std::vector<MemorySpaceName> names;
    for (const std::int32_t space : kNamedSpaces) {
        names.push_back(
            {space == -1 ? std::string(kNoSpaceName) : AddressSpaceQualifier(space), space});
    }
    return names;
}

const std::vector<MemorySpaceName> kMemorySpaceNames = MakeMemorySpaceNames();

} // namespace

const std::vector<MemorySpaceName>& MemorySpaceNames() {
    return kMemorySpaceNames;
}

} // namespace symbols
