#pragma once

// The records of an ELF file, field for field as the ELF format and the MIPS ABI supplement lay
// them out (32-bit and 64-bit forms). Multi-byte fields hold the file's byte order: a reader
// byte-reverses them when the file's order is not the host's. The records carry no padding, so a
// record can be copied from the file's bytes as it stands.

#include <cstdint>

namespace ELFDefinitions {

// The identification bytes and the fields both header forms start with: the first 24 bytes.
struct Elf_EHdr_common {
    unsigned char e_ident[16];
    std::uint16_t e_type;
    std::uint16_t e_machine;
    std::uint32_t e_version;
};

struct Elf32_EHdr {
    unsigned char e_ident[16];
    std::uint16_t e_type;
    std::uint16_t e_machine;
    std::uint32_t e_version;
    std::uint32_t e_entry;
    std::uint32_t e_phoff;
    std::uint32_t e_shoff;
    std::uint32_t e_flags;
    std::uint16_t e_ehsize;
    std::uint16_t e_phentsize;
    std::uint16_t e_phnum;
    std::uint16_t e_shentsize;
    std::uint16_t e_shnum;
    std::uint16_t e_shstrndx;
};

struct Elf64_EHdr {
    unsigned char e_ident[16];
    std::uint16_t e_type;
    std::uint16_t e_machine;
    std::uint32_t e_version;
    std::uint64_t e_entry;
    std::uint64_t e_phoff;
    std::uint64_t e_shoff;
    std::uint32_t e_flags;
    std::uint16_t e_ehsize;
    std::uint16_t e_phentsize;
    std::uint16_t e_phnum;
    std::uint16_t e_shentsize;
    std::uint16_t e_shnum;
    std::uint16_t e_shstrndx;
};

struct Elf32_PHdr {
    std::uint32_t p_type;
    std::uint32_t p_offset;
    std::uint32_t p_vaddr;
    std::uint32_t p_paddr;
    std::uint32_t p_filesz;
    std::uint32_t p_memsz;
    std::uint32_t p_flags;
    std::uint32_t p_align;
};

struct Elf64_PHdr {
    std::uint32_t p_type;
    std::uint32_t p_flags;
    std::uint64_t p_offset;
    std::uint64_t p_vaddr;
    std::uint64_t p_paddr;
    std::uint64_t p_filesz;
    std::uint64_t p_memsz;
    std::uint64_t p_align;
};

struct Elf32_SHdr {
    std::uint32_t sh_name;
    std::uint32_t sh_type;
    std::uint32_t sh_flags;
    std::uint32_t sh_addr;
    std::uint32_t sh_offset;
    std::uint32_t sh_size;
    std::uint32_t sh_link;
    std::uint32_t sh_info;
    std::uint32_t sh_addralign;
    std::uint32_t sh_entsize;
};

struct Elf64_SHdr {
    std::uint32_t sh_name;
    std::uint32_t sh_type;
    std::uint64_t sh_flags;
    std::uint64_t sh_addr;
    std::uint64_t sh_offset;
    std::uint64_t sh_size;
    std::uint32_t sh_link;
    std::uint32_t sh_info;
    std::uint64_t sh_addralign;
    std::uint64_t sh_entsize;
};

struct Elf32_Sym {
    std::uint32_t st_name;
    std::uint32_t st_value;
    std::uint32_t st_size;
    unsigned char st_info;
    unsigned char st_other;
    std::uint16_t st_shndx;
};

struct Elf64_Sym {
    std::uint32_t st_name;
    unsigned char st_info;
    unsigned char st_other;
    std::uint16_t st_shndx;
    std::uint64_t st_value;
    std::uint64_t st_size;
};

struct Elf32_Rel {
    std::uint32_t r_offset;
    std::uint32_t r_info;
};

struct Elf32_Rela {
    std::uint32_t r_offset;
    std::uint32_t r_info;
    std::int32_t r_addend;
};

// A MIPS64 relocation's r_info is, in the file's byte order, a 32-bit symbol index followed by
// the bytes r_ssym, r_type3, r_type2 and r_type; as one 64-bit field read in a little-endian
// file the symbol index is the low half.
struct Elf64_Rel {
    std::uint64_t r_offset;
    std::uint64_t r_info;
};

struct Elf64_Rela {
    std::uint64_t r_offset;
    std::uint64_t r_info;
    std::int64_t r_addend;
};

struct Elf32_Dyn {
    std::int32_t d_tag;
    std::uint32_t d_val;
};

struct Elf64_Dyn {
    std::int64_t d_tag;
    std::uint64_t d_val;
};

// The MIPS ABI flags record, version 0 (.MIPS.abiflags, segment PT_MIPS_ABIFLAGS).
struct Elf_ABIFlags_v0 {
    std::uint16_t version;
    std::uint8_t isa_level;
    std::uint8_t isa_rev;
    std::uint8_t gpr_size;
    std::uint8_t cpr1_size;
    std::uint8_t cpr2_size;
    std::uint8_t fp_abi;
    std::uint32_t isa_ext;
    std::uint32_t ases;
    std::uint32_t flags1;
    std::uint32_t flags2;
};

static_assert(sizeof(Elf_EHdr_common) == 24);
static_assert(sizeof(Elf32_EHdr) == 52 && sizeof(Elf64_EHdr) == 64);
static_assert(sizeof(Elf32_PHdr) == 32 && sizeof(Elf64_PHdr) == 56);
static_assert(sizeof(Elf32_SHdr) == 40 && sizeof(Elf64_SHdr) == 64);
static_assert(sizeof(Elf32_Sym) == 16 && sizeof(Elf64_Sym) == 24);
static_assert(sizeof(Elf32_Rel) == 8 && sizeof(Elf32_Rela) == 12);
static_assert(sizeof(Elf64_Rel) == 16 && sizeof(Elf64_Rela) == 24);
static_assert(sizeof(Elf32_Dyn) == 8 && sizeof(Elf64_Dyn) == 16);
static_assert(sizeof(Elf_ABIFlags_v0) == 24);

// Identification bytes.
enum : unsigned {
    EI_MAG0 = 0,
    EI_MAG1 = 1,
    EI_MAG2 = 2,
    EI_MAG3 = 3,
    EI_CLASS = 4,
    EI_DATA = 5,
    EI_VERSION = 6,
    EI_OSABI = 7,
    EI_ABIVERSION = 8,
    EI_NIDENT = 16,
};
enum : unsigned char { ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2 };
enum : unsigned char { ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2 };
enum : std::uint32_t { EV_NONE = 0, EV_CURRENT = 1 };

// File types.
enum : std::uint16_t {
    ET_NONE = 0,
    ET_REL = 1,
    ET_EXEC = 2,
    ET_DYN = 3,
    ET_CORE = 4,
    ET_LOPROC = 0xFF00,
    ET_HIPROC = 0xFFFF,
};

// Machines this system meets.
enum : std::uint16_t { EM_NONE = 0, EM_MIPS = 8, EM_MIPS_RS3_LE = 10, EM_X86_64 = 62 };

// Special section indexes.
enum : std::uint16_t {
    SHN_UNDEF = 0,
    SHN_LORESERVE = 0xFF00,
    SHN_LOPROC = 0xFF00,
    SHN_HIPROC = 0xFF1F,
    SHN_ABS = 0xFFF1,
    SHN_COMMON = 0xFFF2,
    SHN_XINDEX = 0xFFFF,
    SHN_HIRESERVE = 0xFFFF,
};

// Section types.
enum : std::uint32_t {
    SHT_NULL = 0,
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_RELA = 4,
    SHT_HASH = 5,
    SHT_DYNAMIC = 6,
    SHT_NOTE = 7,
    SHT_NOBITS = 8,
    SHT_REL = 9,
    SHT_SHLIB = 10,
    SHT_DYNSYM = 11,
    SHT_INIT_ARRAY = 14,
    SHT_FINI_ARRAY = 15,
    SHT_PREINIT_ARRAY = 16,
    SHT_GROUP = 17,
    SHT_SYMTAB_SHNDX = 18,
    SHT_LOPROC = 0x70000000,
    SHT_MIPS_REGINFO = 0x70000006,
    SHT_MIPS_OPTIONS = 0x7000000D,
    SHT_MIPS_DWARF = 0x7000001E,
    SHT_MIPS_ABIFLAGS = 0x7000002A,
    SHT_HIPROC = 0x7FFFFFFF,
};

// Section flags.
enum : std::uint32_t {
    SHF_WRITE = 0x1,
    SHF_ALLOC = 0x2,
    SHF_EXECINSTR = 0x4,
    SHF_MERGE = 0x10,
    SHF_STRINGS = 0x20,
    SHF_INFO_LINK = 0x40,
    SHF_LINK_ORDER = 0x80,
    SHF_GROUP = 0x200,
    SHF_TLS = 0x400,
    SHF_MASKPROC = 0xF0000000,
};

// Segment types and flags.
enum : std::uint32_t {
    PT_NULL = 0,
    PT_LOAD = 1,
    PT_DYNAMIC = 2,
    PT_INTERP = 3,
    PT_NOTE = 4,
    PT_SHLIB = 5,
    PT_PHDR = 6,
    PT_TLS = 7,
    PT_LOPROC = 0x70000000,
    PT_MIPS_REGINFO = 0x70000000,
    PT_MIPS_RTPROC = 0x70000001,
    PT_MIPS_OPTIONS = 0x70000002,
    PT_MIPS_ABIFLAGS = 0x70000003,
    PT_HIPROC = 0x7FFFFFFF,
};
enum : std::uint32_t { PF_X = 0x1, PF_W = 0x2, PF_R = 0x4 };

// Symbol binding, type and visibility (st_info and st_other).
enum : unsigned char { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2 };
enum : unsigned char {
    STT_NOTYPE = 0,
    STT_OBJECT = 1,
    STT_FUNC = 2,
    STT_SECTION = 3,
    STT_FILE = 4,
    STT_COMMON = 5,
    STT_TLS = 6,
};
enum : unsigned char { STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3 };
// MIPS instruction-set marks in st_other.
enum : unsigned char { STO_MIPS16 = 0xF0, STO_MICROMIPS = 0x80, STO_MIPS_ISA = 0xC0 };

// Dynamic tags.
enum : std::int64_t {
    DT_NULL = 0,
    DT_NEEDED = 1,
    DT_HASH = 4,
    DT_STRTAB = 5,
    DT_SYMTAB = 6,
    DT_STRSZ = 10,
    DT_SYMENT = 11,
    DT_SONAME = 14,
    DT_MIPS_SYMTABNO = 0x70000011,
};

// MIPS header flags (e_flags).
enum : std::uint32_t {
    EF_MIPS_NOREORDER = 0x1,
    EF_MIPS_PIC = 0x2,
    EF_MIPS_CPIC = 0x4,
    EF_MIPS_ABI2 = 0x20,
    EF_MIPS_32BITMODE = 0x100,
    EF_MIPS_NAN2008 = 0x400,
    EF_MIPS_ABI = 0x0000F000,
    EF_MIPS_ABI_O32 = 0x1000,
    EF_MIPS_ABI_O64 = 0x2000,
    EF_MIPS_ABI_EABI32 = 0x3000,
    EF_MIPS_ABI_EABI64 = 0x4000,
    EF_MIPS_MACH = 0x00FF0000,
    EF_MIPS_ARCH_ASE = 0x0F000000,
    EF_MIPS_ARCH_ASE_MDMX = 0x08000000,
    EF_MIPS_ARCH_ASE_M16 = 0x04000000,
    EF_MIPS_MICROMIPS = 0x02000000,
    EF_MIPS_ARCH = 0xF0000000,
    EF_MIPS_ARCH_1 = 0x00000000,
    EF_MIPS_ARCH_2 = 0x10000000,
    EF_MIPS_ARCH_3 = 0x20000000,
    EF_MIPS_ARCH_4 = 0x30000000,
    EF_MIPS_ARCH_5 = 0x40000000,
    EF_MIPS_ARCH_32 = 0x50000000,
    EF_MIPS_ARCH_64 = 0x60000000,
    EF_MIPS_ARCH_32R2 = 0x70000000,
    EF_MIPS_ARCH_64R2 = 0x80000000,
    EF_MIPS_ARCH_32R6 = 0x90000000,
    EF_MIPS_ARCH_64R6 = 0xA0000000,
};

// MIPS relocation types this system applies.
enum : std::uint32_t { R_MIPS_NONE = 0, R_MIPS_32 = 2, R_MIPS_64 = 18 };

} // namespace ELFDefinitions
