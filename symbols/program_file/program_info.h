#pragma once

// The one-call summary of a program file that scripts read: address size, operating-system
// kind, register-naming ABI, byte order, processor family, instruction set with its
// extensions, entry point and two flags.

#include <cstdint>
#include <string>

class CObjFile;
struct ObjFileDescription;

class ProgramInfo {
public:
    ProgramInfo() = default;
    ProgramInfo(std::string address_, std::string kind_, std::string abi_, std::string endian_,
                std::string cpu_, std::string architecture_ase_, std::string entry_point_,
                bool has_debug_information_, bool segment_virtual_physical_addresses_differ_);

    std::string address;
    std::string kind;
    std::string abi;
    std::string endian;
    std::string cpu;
    std::string architecture_ase;
    std::string entry_point;
    bool has_debug_information = false;
    bool segment_virtual_physical_addresses_differ = false;

    // "address=32bit kind= abi=o32 ..." in field order, for printing.
    std::string Text() const;
};

namespace program_file {

// The instruction-set mode word of a MIPS file's architecture level and extension flags.
std::uint32_t MipsIsaMode(std::int32_t level, std::int32_t extensions);
// The register-naming scheme code of the object-file layer's ABI index.
std::uint32_t AbiCodeOfIndex(std::int32_t index);
// The record of a program file's information, debug-section presence and entry point.
ProgramInfo MakeProgramInfo(CObjFile& file);
// True when the file's section table holds ".debug_info" or ".debug".
bool HasDebugSections(CObjFile& file);

} // namespace program_file
