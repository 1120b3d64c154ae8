#include "symbols/program_file/program_info.h"

#include <utility>

#include "disasm/isa_mode_text.h"
#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "targets/abi.h"
#include "targets/processor_family_names.h"

ProgramInfo::ProgramInfo(std::string address_, std::string kind_, std::string abi_,
                         std::string endian_, std::string cpu_, std::string architecture_ase_,
                         std::string entry_point_, bool has_debug_information_,
                         bool segment_virtual_physical_addresses_differ_)
    : address(std::move(address_)), kind(std::move(kind_)), abi(std::move(abi_)),
      endian(std::move(endian_)), cpu(std::move(cpu_)),
      architecture_ase(std::move(architecture_ase_)), entry_point(std::move(entry_point_)),
      has_debug_information(has_debug_information_),
      segment_virtual_physical_addresses_differ(segment_virtual_physical_addresses_differ_) {}

std::string ProgramInfo::Text() const {
    const auto flag = [](bool on) { return on ? std::string("True") : std::string("False"); };
    return "address=" + address + " kind=" + kind + " abi=" + abi + " endian=" + endian +
           " cpu=" + cpu + " architecture_ase=" + architecture_ase + " entry_point=" + entry_point +
           " has_debug_information=" + flag(has_debug_information) +
           " segment_virtual_physical_addresses_differ=" +
           flag(segment_virtual_physical_addresses_differ);
}

namespace program_file {

namespace {

constexpr std::int32_t program_info_family_arm = 2;
constexpr std::int32_t program_info_family_korva = 3;
constexpr std::int32_t program_info_family_quv = 4;
constexpr std::int32_t program_info_family_mips = 5;
constexpr std::int32_t program_info_family_x86 = 6;

struct ProgramInfoIsaPair {
    std::uint32_t standard;
    std::uint32_t compressed;
};

// The standard and compressed instruction sets of an architecture level. Levels 1 to 6 (MIPS I
// to V and MIPS32 release 1) run the MIPS32 set.
bool ProgramInfoIsaOfLevel(std::int32_t level, ProgramInfoIsaPair& pair) {
    if (level >= 1 && level <= 6) {
        pair = {disasm::IsaMips32, disasm::IsaMicroMips};
    } else if (level == 7 || level == 9) {
        pair = {disasm::IsaMips64, disasm::IsaMicroMips64};
    } else if (level == 8) {
        pair = {disasm::IsaMips32, disasm::IsaMicroMips};
    } else if (level == 10) {
        pair = {disasm::IsaMips32R6, disasm::IsaMicroMipsR6};
    } else if (level == 11) {
        pair = {disasm::IsaMips64R6, disasm::IsaMicroMips64R6};
    } else if (level == 12) {
        pair = {disasm::IsaNanoMips, 0};
    } else if (level == 13) {
        pair = {disasm::IsaNanoMips64, 0};
    } else {
        return false;
    }
    return true;
}

} // namespace

std::uint32_t MipsIsaMode(std::int32_t level, std::int32_t extensions) {
    ProgramInfoIsaPair pair{};
    if (!ProgramInfoIsaOfLevel(level, pair)) {
        return 0;
    }
    const auto e = static_cast<std::uint32_t>(extensions);
    std::uint32_t word = pair.standard;
    if ((e & 0x4u) != 0) {
        word = disasm::IsaMips16;
    } else if ((e & 0x2u) != 0) {
        word = pair.compressed;
    }
    static const std::uint32_t suffixes[][2] = {{0x10, disasm::AseDsp},
                                                {0x20, disasm::Ase3d},
                                                {0x40, disasm::AseMt},
                                                {0x80, disasm::AseSmart},
                                                {0x100, disasm::AseMsa}};
    for (const auto& row : suffixes) {
        if ((e & row[0]) != 0) {
            word |= row[1];
        }
    }
    return word;
}

std::uint32_t AbiCodeOfIndex(std::int32_t index) {
    switch (index) {
    case 0:
        return targets::abi::korva;
    case 1:
    case 5:
        return targets::abi::o32;
    case 2:
    case 6:
        return targets::abi::o64;
    case 3:
        return targets::abi::n32;
    case 4:
        return targets::abi::n64;
    case 7:
        return targets::abi::p32;
    case 8:
        return targets::abi::p64;
    default:
        return targets::abi::unknown;
    }
}

bool HasDebugSections(CObjFile& file) {
    CSectionTable* sections = file.SectionTable();
    if (sections == nullptr) {
        return false;
    }
    for (const char* name : {".debug_info", ".debug"}) {
        if (!sections->IsABadHandle(sections->Handle(name))) {
            return true;
        }
    }
    return false;
}

ProgramInfo MakeProgramInfo(CObjFile& file) {
    const ObjFileDescription r = file.Information();
    const std::string address = r.address_kind == 2 ? "64bit" : "32bit";
    const std::string kind = r.word == 0 ? "embedded" : r.word == 1 ? "linux" : "";
    const std::string abi = targets::abi::name(AbiCodeOfIndex(r.abi));
    const std::string endian = r.byte_order == 1 ? "big" : "little";
    std::string cpu;
    std::uint32_t word = 0;
    switch (r.family) {
    case program_info_family_arm:
    case program_info_family_x86:
        cpu = targets::ProcessorFamilyName(r.family);
        break;
    case program_info_family_korva:
        cpu = targets::ProcessorFamilyName(r.family);
        word = disasm::IsaKorva2;
        break;
    case program_info_family_quv:
        cpu = targets::ProcessorFamilyName(r.family);
        word = disasm::IsaJov;
        break;
    case program_info_family_mips:
        cpu = targets::ProcessorFamilyName(r.family);
        word = MipsIsaMode(r.architecture, r.extensions);
        break;
    default:
        break;
    }
    const std::string entry = file.FormatAddress(file.EntryPoint().value);
    return ProgramInfo(address, kind, abi, endian, cpu, disasm::IsaModeName(word), entry,
                       HasDebugSections(file), r.load_addresses_match);
}

} // namespace program_file
