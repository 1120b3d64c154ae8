#include "objfile/elf/elf_printers.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "foundation/text/strings.h"
#include "objfile/support/debug_output.h"

namespace ELFDefinitions {

namespace {

using ObjFileDebug::FormattedInteger;
using ObjFileDebug::PadRight;

std::uint16_t Swapped(std::uint16_t value, bool swap) {
    return swap ? __builtin_bswap16(value) : value;
}
std::uint32_t Swapped(std::uint32_t value, bool swap) {
    return swap ? __builtin_bswap32(value) : value;
}
std::uint64_t Swapped(std::uint64_t value, bool swap) {
    return swap ? __builtin_bswap64(value) : value;
}

bool HostIsLittleEndian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Whether a file header is in the other byte order: its data encoding says so when it names
// one, else a version field that does not read 1 as stored does.
bool HeaderSwapped(const unsigned char* ident, std::uint32_t stored_version) {
    switch (ident[EI_DATA]) {
    case ELFDATA2LSB:
        return !HostIsLittleEndian();
    case ELFDATA2MSB:
        return HostIsLittleEndian();
    default:
        return stored_version != EV_CURRENT;
    }
}

// Keeps the stream's base, adjustment, width and fill across a printer.
class FormatGuard {
public:
    explicit FormatGuard(std::ostream& out)
        : out_(out), flags_(out.flags()), width_(out.width()), fill_(out.fill()) {}
    ~FormatGuard() {
        out_.flags(flags_);
        out_.width(width_);
        out_.fill(fill_);
    }
    FormatGuard(const FormatGuard&) = delete;
    FormatGuard& operator=(const FormatGuard&) = delete;

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
    std::streamsize width_;
    char fill_;
};

FormattedInteger H2(std::uint8_t value) {
    return FormattedInteger(value, FormattedInteger::hexadecimal);
}
FormattedInteger H8(std::uint32_t value) {
    return FormattedInteger(value, FormattedInteger::hexadecimal);
}
FormattedInteger H16(std::uint64_t value) {
    return FormattedInteger(value, FormattedInteger::hexadecimal);
}
FormattedInteger Dec(std::uint64_t value) {
    return FormattedInteger(value, FormattedInteger::decimal_left);
}

// Lower-case hexadecimal, zero-filled to at least digits.
std::ostream& Hex(std::ostream& out, std::uint64_t value, int digits) {
    FormatGuard guard(out);
    out.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out.setf(std::ios_base::right, std::ios_base::adjustfield);
    out.fill('0');
    out.width(digits);
    out << value;
    return out;
}

std::ostream& Dec4(std::ostream& out, std::uint32_t value) {
    FormatGuard guard(out);
    out.unsetf(std::ios_base::showpos);
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out.setf(std::ios_base::right, std::ios_base::adjustfield);
    out.fill(' ');
    out.width(4);
    out << value;
    return out;
}

// The text of a printer, for padding it to a column.
template <typename Printer>
std::string Padded(std::size_t width, Printer printer) {
    std::ostringstream text;
    printer(text);
    return PadRight(text.str(), width, ' ');
}

// The NUL-terminated name at offset inside the table, cut at the table's end.
std::string TableName(const char* names, std::size_t names_size, std::uint32_t offset) {
    if (!names || offset >= names_size) {
        return std::string();
    }
    const char* start = names + offset;
    const void* end = std::memchr(start, '\0', names_size - offset);
    return std::string(start, end ? static_cast<const char*>(end) : names + names_size);
}

// The identification lines of every header form, each after the prefix.
void PrintIdentification(std::ostream& out, const char* prefix, const unsigned char* ident,
                         std::uint16_t type, std::uint16_t machine, std::uint32_t version) {
    out << prefix << "e_ident[EI_MAG0:EI_MAG3] = [" << H2(ident[EI_MAG0]) << ", "
        << static_cast<char>(ident[EI_MAG1]) << ", " << static_cast<char>(ident[EI_MAG2]) << ", "
        << static_cast<char>(ident[EI_MAG3]) << "]\n";
    out << prefix << "e_ident[EI_CLASS] = ";
    PrintELFClass(out, ident[EI_CLASS]) << '\n';
    out << prefix << "e_ident[EI_DATA] = ";
    PrintDataEncoding(out, ident[EI_DATA]) << '\n';
    out << prefix << "e_ident[EI_VERSION] = ";
    PrintVersion(out, ident[EI_VERSION]) << '\n';
    out << prefix << "e_type = ";
    PrintFileType(out, type) << '\n';
    out << prefix << "e_machine = ";
    PrintMachine(out, machine) << '\n';
    out << prefix << "e_version = ";
    PrintVersion(out, version) << '\n';
}

template <typename Header>
void PrintHeaderTail(std::ostream& out, const Header& header, bool swap) {
    out << "e_flags = 0x" << H8(Swapped(header.e_flags, swap)) << '\n';
    out << "e_ehsize = " << Dec(Swapped(header.e_ehsize, swap)) << '\n';
    out << "e_phentsize = " << Dec(Swapped(header.e_phentsize, swap)) << '\n';
    out << "e_phnum = " << Dec(Swapped(header.e_phnum, swap)) << '\n';
    out << "e_shentsize = " << Dec(Swapped(header.e_shentsize, swap)) << '\n';
    out << "e_shnum = " << Dec(Swapped(header.e_shnum, swap)) << '\n';
    out << "e_shstrndx = " << Dec(Swapped(header.e_shstrndx, swap)) << '\n';
}

template <typename Header>
bool IdentifyHeader(std::ostream& out, const Header& header) {
    const bool swap = HeaderSwapped(header.e_ident, header.e_version);
    PrintIdentification(out, "", header.e_ident, Swapped(header.e_type, swap),
                        Swapped(header.e_machine, swap), Swapped(header.e_version, swap));
    return swap;
}

std::string SectionName(const char* names, std::size_t names_size, std::uint32_t offset) {
    if (!names) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", offset);
        return text;
    }
    return PadRight(TableName(names, names_size, offset), 40, ' ');
}

template <typename Section>
void PrintSectionStart(std::ostream& out, const char* label, const Section& section,
                       const char* names, std::size_t names_size, bool swap, std::uint32_t flags,
                       bool dsp) {
    out << label << SectionName(names, names_size, Swapped(section.sh_name, swap))
        << Padded(
               18,
               [&](std::ostream& text) { PrintSectionType(text, Swapped(section.sh_type, swap)); })
        << Padded(35, [&](std::ostream& text) { PrintSectionFlags(text, flags, dsp); });
}

template <typename Section>
void PrintSectionLinks(std::ostream& out, const Section& section, bool swap) {
    out << " ";
    Dec4(out, Swapped(section.sh_link, swap)) << " ";
    Dec4(out, Swapped(section.sh_info, swap));
}

template <typename Symbol>
void PrintSymbolKind(std::ostream& out, const Symbol& symbol) {
    out << " ";
    PrintSymbolBinding(out, symbol.st_info >> 4) << " ";
    out << " ";
    PrintSymbolType(out, symbol.st_info & 0xf);
    out << " " << H2(symbol.st_other);
}

template <typename Symbol>
void PrintSymbolName(std::ostream& out, const Symbol& symbol, const char* names,
                     std::size_t names_size, bool swap) {
    const std::uint32_t offset = Swapped(symbol.st_name, swap);
    out << " ";
    PrintSectionIndex(out, Swapped(symbol.st_shndx, swap));
    out << " " << H8(offset) << " \"" << zel::escape(TableName(names, names_size, offset)) << '"';
}

std::ostream& DecimalAfter(std::ostream& out, const char* text, std::uint64_t value) {
    return out << text << Dec(value);
}

// A decimal and the blanks that make it six columns wide with the digits of width_of.
std::ostream& DecimalInSix(std::ostream& out, std::uint32_t value, std::uint32_t width_of) {
    const std::string digits = std::to_string(width_of);
    out << Dec(value);
    if (digits.size() < 6) {
        out << std::string(6 - digits.size(), ' ');
    }
    return out;
}

struct MachineName {
    std::uint16_t value;
    const char* name;
};

const MachineName machine_names[] = {
    {0, "NONE"},
    {1, "M32"},
    {2, "SPARC"},
    {3, "386"},
    {4, "68K"},
    {5, "88K"},
    {7, "860"},
    {8, "MIPS"},
    {10, "MIPS_RS3_LE"},
    {40, "ARM"},
    {42, "SH"},
    {43, "SH_ST40"},
    {62, "X86_64"},
    {95, "GNU_KORVA"},
    {174, "KORVA"},
    {249, "NANOMIPS"},
    {19796, "ZOMP_KORVA"},
    {21047, "MIPSR7"},
    {52445, "JOV"},
    {52446, "JOV2"},
    {52447, "JOV3"},
};

const char* const ase_names[] = {
    " ASE_DSP",    " ASE_DSPR2",    " ASE_EVA",       " ASE_MCU",  " ASE_MDMX",
    " ASE_MIPS3D", " ASE_MT",       " ASE_SNARTMIPS", " ASE_VIRT", " ASE_MSA",
    " ASE_MIPS16", " ASE_MICRMIPS", " ASE_XPA",
};

} // namespace

std::ostream& operator<<(std::ostream& out, const ELFPrintable& printable) {
    printable(out);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf_EHdr_common& header) {
    const bool swap = HeaderSwapped(header.e_ident, header.e_version);
    out << "Elf_EHdr_common(" << H2(static_cast<std::uint8_t>(sizeof header)) << ")\n";
    PrintIdentification(out, "\t", header.e_ident, Swapped(header.e_type, swap),
                        Swapped(header.e_machine, swap), Swapped(header.e_version, swap));
    return out;
}

std::ostream& Print(std::ostream& out, const Elf32_EHdr& header) {
    out << "Elf32_EHdr(" << H2(static_cast<std::uint8_t>(sizeof header)) << ")\n";
    const bool swap = IdentifyHeader(out, header);
    out << "e_entry = 0x" << H8(Swapped(header.e_entry, swap)) << '\n';
    out << "e_phoff = 0x" << H8(Swapped(header.e_phoff, swap)) << '\n';
    out << "e_shoff = 0x" << H8(Swapped(header.e_shoff, swap)) << '\n';
    PrintHeaderTail(out, header, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf64_EHdr& header) {
    out << "Elf64_EHdr(" << H2(static_cast<std::uint8_t>(sizeof header)) << ")\n";
    const bool swap = IdentifyHeader(out, header);
    out << "e_entry = 0x" << H16(Swapped(header.e_entry, swap)) << '\n';
    out << "e_phoff = 0x" << H16(Swapped(header.e_phoff, swap)) << '\n';
    out << "e_shoff = 0x" << H16(Swapped(header.e_shoff, swap)) << '\n';
    PrintHeaderTail(out, header, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf32_PHdr& segment, bool swap) {
    out << "Elf32_PHdr "
        << Padded(
               18,
               [&](std::ostream& text) { PrintSegmentType(text, Swapped(segment.p_type, swap)); })
        << " vaddr=0x" << H8(Swapped(segment.p_vaddr, swap)) << " paddr=0x"
        << H8(Swapped(segment.p_paddr, swap)) << " ofs=0x" << H8(Swapped(segment.p_offset, swap))
        << " msz=0x" << H8(Swapped(segment.p_memsz, swap)) << " fsz=0x"
        << H8(Swapped(segment.p_filesz, swap)) << " flags =";
    return PrintSegmentFlags(out, Swapped(segment.p_flags, swap));
}

std::ostream& Print(std::ostream& out, const Elf64_PHdr& segment, bool swap) {
    out << "Elf64_PHdr "
        << Padded(
               18,
               [&](std::ostream& text) { PrintSegmentType(text, Swapped(segment.p_type, swap)); })
        << " vaddr=0x" << H16(Swapped(segment.p_vaddr, swap)) << " paddr=0x"
        << H16(Swapped(segment.p_paddr, swap)) << " ofs=0x" << H16(Swapped(segment.p_offset, swap))
        << " msz=0x" << H16(Swapped(segment.p_memsz, swap)) << " fsz=0x"
        << H16(Swapped(segment.p_filesz, swap)) << " flags =";
    return PrintSegmentFlags(out, Swapped(segment.p_flags, swap));
}

std::ostream& Print(std::ostream& out, const Elf32_SHdr& section, const char* names,
                    std::size_t names_size, bool swap, bool dsp) {
    PrintSectionStart(out, "Elf32_SHdr ", section, names, names_size, swap,
                      Swapped(section.sh_flags, swap), dsp);
    out << " " << H8(Swapped(section.sh_addr, swap)) << " " << H8(Swapped(section.sh_offset, swap))
        << " " << H8(Swapped(section.sh_size, swap));
    PrintSectionLinks(out, section, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf64_SHdr& section, const char* names,
                    std::size_t names_size, bool swap, bool) {
    PrintSectionStart(out, "Elf64_SHdr ", section, names, names_size, swap,
                      static_cast<std::uint32_t>(Swapped(section.sh_flags, swap)), false);
    out << " " << H16(Swapped(section.sh_addr, swap)) << " "
        << H16(Swapped(section.sh_offset, swap)) << " " << H16(Swapped(section.sh_size, swap));
    PrintSectionLinks(out, section, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf32_Sym& symbol, const char* names,
                    std::size_t names_size, bool swap) {
    PrintSymbolKind(out, symbol);
    out << " " << H8(Swapped(symbol.st_value, swap)) << " " << H8(Swapped(symbol.st_size, swap));
    PrintSymbolName(out, symbol, names, names_size, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf64_Sym& symbol, const char* names,
                    std::size_t names_size, bool swap) {
    PrintSymbolKind(out, symbol);
    out << " " << H16(Swapped(symbol.st_value, swap)) << " " << H16(Swapped(symbol.st_size, swap));
    PrintSymbolName(out, symbol, names, names_size, swap);
    return out;
}

std::ostream& Print(std::ostream& out, const Elf_ABIFlags_v0& flags, bool swap) {
    DecimalAfter(out, "ABIFlags v", Swapped(flags.version, swap));
    DecimalAfter(out, " mips", flags.isa_level);
    if (flags.isa_rev != 0) {
        DecimalAfter(out, "r", flags.isa_rev);
    }
    const std::uint32_t ases = Swapped(flags.ases, swap);
    for (std::size_t bit = 0; bit < sizeof ase_names / sizeof ase_names[0]; ++bit) {
        if (ases & (std::uint32_t{1} << bit)) {
            out << ase_names[bit];
        }
    }
    return out;
}

ELFPrintable Show(const Elf_EHdr_common& header) {
    return ELFPrintable([header](std::ostream& out) { Print(out, header); });
}
ELFPrintable Show(const Elf32_EHdr& header) {
    return ELFPrintable([header](std::ostream& out) { Print(out, header); });
}
ELFPrintable Show(const Elf64_EHdr& header) {
    return ELFPrintable([header](std::ostream& out) { Print(out, header); });
}
ELFPrintable Show(const Elf32_PHdr& segment, bool swap) {
    return ELFPrintable([segment, swap](std::ostream& out) { Print(out, segment, swap); });
}
ELFPrintable Show(const Elf64_PHdr& segment, bool swap) {
    return ELFPrintable([segment, swap](std::ostream& out) { Print(out, segment, swap); });
}
ELFPrintable Show(const Elf32_SHdr& section, const char* names, std::size_t names_size, bool swap,
                  bool dsp) {
    return ELFPrintable(
        [=](std::ostream& out) { Print(out, section, names, names_size, swap, dsp); });
}
ELFPrintable Show(const Elf64_SHdr& section, const char* names, std::size_t names_size, bool swap,
                  bool dsp) {
    return ELFPrintable(
        [=](std::ostream& out) { Print(out, section, names, names_size, swap, dsp); });
}
ELFPrintable Show(const Elf32_Sym& symbol, const char* names, std::size_t names_size, bool swap) {
    return ELFPrintable([=](std::ostream& out) { Print(out, symbol, names, names_size, swap); });
}
ELFPrintable Show(const Elf64_Sym& symbol, const char* names, std::size_t names_size, bool swap) {
    return ELFPrintable([=](std::ostream& out) { Print(out, symbol, names, names_size, swap); });
}
ELFPrintable Show(const Elf_ABIFlags_v0& flags, bool swap) {
    return ELFPrintable([flags, swap](std::ostream& out) { Print(out, flags, swap); });
}

std::ostream& PrintELFClass(std::ostream& out, unsigned value) {
    switch (value) {
    case ELFCLASSNONE:
        return out << "ELFCLASSNONE";
    case ELFCLASS32:
        return out << "ELFCLASS32";
    case ELFCLASS64:
        return out << "ELFCLASS64";
    default:
        return DecimalAfter(out, "ELFCLASS?", value);
    }
}

std::ostream& PrintDataEncoding(std::ostream& out, unsigned value) {
    switch (value) {
    case ELFDATANONE:
        return out << "ELFDATANONE";
    case ELFDATA2LSB:
        return out << "ELFDATA2LSB";
    case ELFDATA2MSB:
        return out << "ELFDATA2MSB";
    default:
        return DecimalAfter(out, "ELFDATA?", value);
    }
}

std::ostream& PrintVersion(std::ostream& out, std::uint32_t value) {
    switch (value) {
    case EV_NONE:
        return out << "EV_NONE";
    case EV_CURRENT:
        return out << "EV_CURRENT";
    default:
        return DecimalAfter(out, "EV?", value);
    }
}

std::ostream& PrintFileType(std::ostream& out, std::uint16_t value) {
    static const char* const names[] = {"ET_NONE", "ET_REL", "ET_EXEC", "ET_DYN", "ET_CORE"};
    if (value <= ET_CORE) {
        return out << names[value];
    }
    if (value >= ET_LOPROC) {
        return Hex(out << " ET_PROC_", value, 4);
    }
    return DecimalAfter(out, "ET?", value);
}

std::ostream& PrintMachine(std::ostream& out, std::uint16_t value) {
    out << "EM_";
    for (const MachineName& machine : machine_names) {
        if (machine.value == value) {
            return out << machine.name;
        }
    }
    return Hex(out, value, 4);
}

std::ostream& PrintSegmentType(std::ostream& out, std::uint32_t value) {
    static const char* const names[] = {"NULL", "LOAD",  "DYNAMIC", "INTERP",
                                        "NOTE", "SHLIB", "PHDR"};
    out << "PT_";
    if (value <= PT_PHDR) {
        return out << names[value];
    }
    if (value == 0x6474e550) {
        return out << "GNU_EH_FRAME";
    }
    if (value >= 0x60000000 && value <= 0x6fffffff) {
        return out << "OS_" << H8(value);
    }
    switch (value) {
    case PT_MIPS_REGINFO:
        return out << "MIPS_REGINFO";
    case PT_MIPS_RTPROC:
        return out << "MIPS_RTPROC";
    case PT_MIPS_OPTIONS:
        return out << "MIPS_OPTIONS";
    case PT_MIPS_ABIFLAGS:
        return out << "MIPS_ABIFLAGS";
    default:
        break;
    }
    if (value >= PT_LOPROC && value <= PT_HIPROC) {
        out << "PROC_";
    }
    return out << H8(value);
}

std::ostream& PrintSegmentFlags(std::ostream& out, std::uint32_t value) {
    if (value & PF_X) {
        out << " PF_X";
    }
    if (value & PF_W) {
        out << " PF_W";
    }
    if (value & PF_R) {
        out << " PF_R";
    }
    if (value & 0xf0000000u) {
        out << " PF?" << H8(value & 0xf0000000u);
    }
    return out;
}

std::ostream& PrintSectionIndex(std::ostream& out, std::uint32_t value) {
    if (value == SHN_UNDEF) {
        return out << " SHN_UNDEF ";
    }
    if (value < SHN_LORESERVE) {
        return DecimalInSix(out << " SHN_", value, value);
    }
    if (value <= SHN_HIPROC) {
        return DecimalInSix(out << " SHN_", value - SHN_LORESERVE, value);
    }
    switch (value) {
    case 0xff20:
        return out << " SHN_BAD   ";
    case SHN_ABS:
        return out << " SHN_ABS   ";
    case SHN_COMMON:
        return out << " SHN_COMMON";
    default:
        return Hex(out << " SHN?", value, 4) << "  ";
    }
}

std::ostream& PrintSectionType(std::ostream& out, std::uint32_t value) {
    static const char* const names[] = {"NULL",  "PROGBITS", "SYMTAB",   "STRTAB", "RELA",
                                        "HASH",  "DYNAMIC",  "NOTE",     "NOBITS", "REL",
                                        "SHLIB", "DYNSYM",   "RELO_ST40"};
    out << "SHT_";
    if (value < sizeof names / sizeof names[0]) {
        return out << names[value];
    }
    if (value >= SHT_LOPROC && value <= SHT_HIPROC) {
        out << "PROC_";
        if (value == SHT_MIPS_DWARF) {
            return out << "MIPS_DWARF";
        }
    }
    return out << H8(value);
}

std::ostream& PrintSectionFlags(std::ostream& out, std::uint32_t value, bool dsp) {
    if (value & SHF_WRITE) {
        out << " SHF_WRITE";
    }
    if (value & SHF_ALLOC) {
        out << " SHF_ALLOC";
    }
    if (value & SHF_EXECINSTR) {
        out << " SHF_EXECINSTR";
    }
    if (value & 0x10000000u) {
        out << ((value & SHF_EXECINSTR) ? " SHF_VANTLE" : dsp ? " SHF_DSPD0RAMA" : " SHF_WL16");
    } else if (value & 0x20000000u) {
        out << (dsp ? " SHF_DSPD0RAMB" : " SHF_WL24");
    } else if (value & 0x40000000u) {
        out << (dsp ? " SHF_DSPD1RAMA" : " SHF_WL96");
    } else if (value & 0x80000000u) {
        out << (dsp ? " SHF_DSPD1RAMB" : " SHF_PROC_0x8");
    }
    if (value & 0x0ffffff8u) {
        out << " SHF?" << H8(value & 0x0ffffff8u);
    }
    return out;
}

std::ostream& PrintSymbolBinding(std::ostream& out, unsigned value) {
    switch (value) {
    case STB_LOCAL:
        return out << " STB_LOCAL ";
    case STB_GLOBAL:
        return out << " STB_GLOBAL";
    case STB_WEAK:
        return out << " STB_WEAK  ";
    default:
        return DecimalAfter(out, value <= 12 ? " STB?" : " STB_PROC_", value);
    }
}

std::ostream& PrintSymbolType(std::ostream& out, unsigned value) {
    static const char* const names[] = {" STT_NOTYPE ", " STT_OBJECT ", " STT_FUNC   ",
                                        " STT_SECTION", " STT_FILE   "};
    if (value <= STT_FILE) {
        return out << names[value];
    }
    return DecimalAfter(out, value <= 12 ? " STT?" : " STT_PROC_", value);
}

ELFPrintable ShowELFClass(unsigned value) {
    return ELFPrintable([value](std::ostream& out) { PrintELFClass(out, value); });
}
ELFPrintable ShowDataEncoding(unsigned value) {
    return ELFPrintable([value](std::ostream& out) { PrintDataEncoding(out, value); });
}
ELFPrintable ShowVersion(std::uint32_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintVersion(out, value); });
}
ELFPrintable ShowFileType(std::uint16_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintFileType(out, value); });
}
ELFPrintable ShowMachine(std::uint16_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintMachine(out, value); });
}
ELFPrintable ShowSegmentType(std::uint32_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintSegmentType(out, value); });
}
ELFPrintable ShowSegmentFlags(std::uint32_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintSegmentFlags(out, value); });
}
ELFPrintable ShowSectionIndex(std::uint32_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintSectionIndex(out, value); });
}
ELFPrintable ShowSectionType(std::uint32_t value) {
    return ELFPrintable([value](std::ostream& out) { PrintSectionType(out, value); });
}
ELFPrintable ShowSectionFlags(std::uint32_t value, bool dsp) {
    return ELFPrintable([value, dsp](std::ostream& out) { PrintSectionFlags(out, value, dsp); });
}
ELFPrintable ShowSymbolBinding(unsigned value) {
    return ELFPrintable([value](std::ostream& out) { PrintSymbolBinding(out, value); });
}
ELFPrintable ShowSymbolType(unsigned value) {
    return ELFPrintable([value](std::ostream& out) { PrintSymbolType(out, value); });
}

} // namespace ELFDefinitions
