#pragma once

// The symbol table of a core's memory-mapped registers and the program-file multiplexer it is
// built over, through which every program file of the core is seen. The symbol-table subsystem
// fills the table out; the target only makes, rebuilds and hands it out.

#include <cstdint>
#include <memory>

#include "objfile/obj_file_manager.h"

// All program files of one core as one object file (objfile/obj_file_mux.h).
class CObjFileMux;

namespace bsp {
class RegMap;
}
namespace symbols {
class CHiSymbolTable;
}

class CIOSymbolTable {
public:
    // registerSet chooses the register naming of the core's family (0: none);
    // registerDescription is the loaded board support's (null before any load).
    CIOSymbolTable(std::shared_ptr<CObjFileMux> objectFile, std::uint32_t registerSet,
                   std::shared_ptr<const bsp::RegMap> registerDescription);
    virtual ~CIOSymbolTable();

    const std::shared_ptr<CObjFileMux>& objectFile() const { return objectFile_; }
    std::uint32_t registerSet() const { return registerSet_; }
    const std::shared_ptr<const bsp::RegMap>& registerDescription() const {
        return registerDescription_;
    }
    // The registers as a high-level table: until the register symbols are read from the
    // description, an empty table over the object file (no symbols, the basic types of its
    // address size).
    symbols::CHiSymbolTable& Table() const { return *table_; }

private:
    std::shared_ptr<CObjFileMux> objectFile_;
    std::uint32_t registerSet_;
    std::shared_ptr<const bsp::RegMap> registerDescription_;
    std::unique_ptr<symbols::CHiSymbolTable> table_;
};

// The register-set code of a processor type: Korva cores 3, Jov cores 12, MIPS cores 4, any
// other 0.
std::uint32_t RegisterSetOf(std::uint32_t processorType);
