#pragma once

// The version 1 reader: the entries of ".debug" and the line tables of ".line", read into the
// common entry list.

#include <memory>

#include "symbols/dwarf/dwarf_reader.h"

class CObjFile;

namespace symbols {

class CDWARF1 : public CDWARF {
public:
    // The version 1 reader's own temporary state.
    struct temp_d1_s : temp_s {};

    explicit CDWARF1(CObjFile* file, const DIEReaderFactory& factory = DIEReaderFactory())
        : CDWARF(file, factory) {}
    CDWARF1* AsDWARF1() override { return this; }
    const char* DebugInfoSectionName() override { return ".debug"; }

    // Type queries, locations and scopes of the version 1 entries.

    // The entry reading pass, type entries and program entries of the version 1 entries.

protected:
    std::unique_ptr<temp_s> NewTempState() override { return std::make_unique<temp_d1_s>(); }
};

} // namespace symbols
