#pragma once

// What the object-file readers tell of a program file on disk, and the time stamp by which a
// loaded program file is recognised again.

#include <cstdint>
#include <string>

namespace Scripting {

struct ProgramFileInformation {
    // 0 reserved, 1 Hitachi, 2 ARM, 3 Korva, 4 Quv, 5 MIPS, 6 x86, 7 gdbserver, 8 shader,
    // 9 MIPS64, 10 MIPS coherence manager, 255 register block.
    std::uint32_t processorKind = 0;
    std::uint32_t architectureVariant = 0;
    std::uint32_t abi = 0;
    std::uint64_t entryPoint = 0;
    // 1 big-endian.
    std::uint32_t byteOrder = 0;
    // 0 embedded, 1 Linux.
    std::uint32_t operatingSystem = 0;
};

// The information record of the file; raises ProgramFileError while no object-file reader can
// read it.
ProgramFileInformation ReadProgramFileInformation(const std::string& path);

// The later of the file's modification and status-change times in seconds, or the current time
// when the file cannot be examined.
std::int64_t ProgramFileTimeStamp(const std::string& path);

} // namespace Scripting
