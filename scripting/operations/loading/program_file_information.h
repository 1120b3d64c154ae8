#pragma once

// What the object-file readers tell of a program file on disk, and the time stamp by which a
// loaded program file is recognised again.

#include <cstdint>
#include <string>

class CObjFileManagerImpl;

namespace Scripting {

struct ProgramFileInformation {
    // 0 reserved, 1 Hitachi, 2 ARM, 3 Korva, 4 Quv, 5 MIPS, 6 x86, 7 gdbserver, 8 shader,
    // 9 MIPS64, 10 MIPS coherence manager, 255 register block. A MIPS file of 64-bit addresses
    // is MIPS64; the readers name no coherence manager.
    std::uint32_t processorKind = 0;
    // The object-file readers' architecture level (for MIPS 1 to 5 MIPS I to V, 6 MIPS32,
    // 7 MIPS64, 8 and 9 their release 2, 10 and 11 their release 6, 12 and 13 nanoMIPS).
    std::uint32_t architectureVariant = 0;
    // 0 the maker's own families, 1 O32, 2 O64, 3 N32, 4 N64, 5 EABI32, 6 EABI64, 7 and 8
    // nanoMIPS, 9 none.
    std::uint32_t abi = 9;
    std::uint64_t entryPoint = 0;
    // 1 big-endian.
    std::uint32_t byteOrder = 0;
    // 0 embedded, 1 Linux, 2 neither by the file itself (what the readers answer for every
    // ELF file).
    std::uint32_t operatingSystem = 0;
};

// The information record of the file, opened through the object-file manager without its
// symbols; raises ProgramFileError with the reader's message when no object-file reader can
// read it.
ProgramFileInformation ReadProgramFileInformation(CObjFileManagerImpl& files,
                                                  const std::string& path);

} // namespace Scripting
