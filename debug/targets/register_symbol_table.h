#pragma once

// The symbol table of a core's memory-mapped registers and the program-file multiplexer it is
// built over, through which every program file of the core is seen. The program-file and
// symbol-table subsystems fill these out; the target only makes, rebuilds and hands them out.

#include <cstdint>
#include <memory>

namespace bsp {
class RegMap;
}

// All program files of one core as one object file.
class CObjFileMux {
public:
    explicit CObjFileMux(std::uint32_t addressClass) : addressClass_(addressClass) {}
    virtual ~CObjFileMux() = default;
    // 1 for 32-bit addresses, 2 for 64-bit ones.
    std::uint32_t address_kind() const { return addressClass_; }

private:
    std::uint32_t addressClass_;
};

// The facade's cache of loaded program files; it makes the multiplexer of every core.
class CObjFileManagerImpl {
public:
    virtual ~CObjFileManagerImpl() = default;
    virtual std::shared_ptr<CObjFileMux> MakeMux(std::uint32_t addressClass, int first);
    // Drops the symbol state every program file of the process shares; nothing is kept here.
    virtual void ReleaseSymbolState() {}
};

class CIOSymbolTable {
public:
    // registerSet chooses the register naming of the core's family (0: none);
    // registerDescription is the loaded board support's (null before any load).
    CIOSymbolTable(std::shared_ptr<CObjFileMux> objectFile, std::uint32_t registerSet,
                   std::shared_ptr<const bsp::RegMap> registerDescription)
        : objectFile_(std::move(objectFile)), registerSet_(registerSet),
          registerDescription_(std::move(registerDescription)) {}
    virtual ~CIOSymbolTable() = default;

    const std::shared_ptr<CObjFileMux>& objectFile() const { return objectFile_; }
    std::uint32_t registerSet() const { return registerSet_; }
    const std::shared_ptr<const bsp::RegMap>& registerDescription() const {
        return registerDescription_;
    }

private:
    std::shared_ptr<CObjFileMux> objectFile_;
    std::uint32_t registerSet_;
    std::shared_ptr<const bsp::RegMap> registerDescription_;
};

// The register-set code of a processor type: Korva cores 3, Jov cores 12, MIPS cores 4, any
// other 0.
std::uint32_t RegisterSetOf(std::uint32_t processorType);
