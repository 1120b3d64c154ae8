#include "objfile/elf/elf_generics.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"

using namespace ELFDefinitions;

// ---- the access of one width ----

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
const char* CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::SymbolName(const void* symbol,
                                                                        const char* strings,
                                                                        std::uint32_t size) {
    if (symbol == nullptr || strings == nullptr)
        return "";
    const std::uint32_t at = host(static_cast<const Y*>(symbol)->st_name);
    if (at == 0 || at >= size)
        return "";
    // A text that runs off the end of the table is no name.
    return std::memchr(strings + at, 0, size - at) ? strings + at : "";
}

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
std::uint64_t CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::SymbolSize(const void* symbol) {
    if (symbol == nullptr)
        return 0;
    const Y& s = *static_cast<const Y*>(symbol);
    const std::uint16_t section = host(s.st_shndx);
    if (section == SHN_UNDEF)
        return 0;
    if (section == SHN_ABS)
        return 4;
    const std::uint64_t size = host(s.st_size);
    if (size == 0)
        throw size_exception();
    return size;
}

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
int CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::SymbolSection(const void* symbol,
                                                                   bool map_undefined,
                                                                   bool want_index,
                                                                   int undefined_answer) {
    if (symbol == nullptr)
        return bad_section;
    const std::uint16_t section = host(static_cast<const Y*>(symbol)->st_shndx);
    if (map_undefined && section == SHN_UNDEF)
        return undefined_answer;
    return want_index ? section : bad_section;
}

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
bool CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::ReadHeader(CRawFile& raw) {
    auto header = std::make_shared<E>();
    if (raw.Read(0, header.get(), sizeof(E)) != sizeof(E))
        return false;
    header_ = std::move(header);
    return true;
}

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
template <class T>
bool CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::read_table(
    CRawFile& raw, std::uint64_t offset, std::uint32_t count,
    std::shared_ptr<std::vector<T>>& into) {
    // At most 65535 records of at most 64 bytes: the length cannot wrap; the raw file checks
    // that offset + length ends within the file.
    const std::uint64_t length = std::uint64_t(count) * sizeof(T);
    const std::uint64_t size = raw.Size();
    if (offset > size || length > size - offset)
        return false;
    auto table = std::make_shared<std::vector<T>>(count);
    if (raw.Read(offset, table->data(), length) != length)
        return false;
    into = std::move(table);
    return true;
}

template <class D, class E, class P, class S, class Y, class R, class A, class N, class Ad, class O>
bool CELFGenericsImpl<D, E, P, S, Y, R, A, N, Ad, O>::SectionHeaderFields(std::uint32_t index,
                                                                          SectionFields& out) {
    if (!section_headers_ || index >= section_headers_->size())
        return false;
    const S& s = (*section_headers_)[index];
    out.type = host(s.sh_type);
    out.name = host(s.sh_name);
    out.offset = host(s.sh_offset);
    out.size = host(s.sh_size);
    return true;
}

template class CELFGenericsImpl<CELFGenerics<unsigned int>, Elf32_EHdr, Elf32_PHdr, Elf32_SHdr,
                                Elf32_Sym, Elf32_Rel, Elf32_Rela, Elf32_Dyn, unsigned int,
                                unsigned int>;
template class CELFGenericsImpl<CELFGenerics<unsigned long long>, Elf64_EHdr, Elf64_PHdr,
                                Elf64_SHdr, Elf64_Sym, Elf64_Rel, Elf64_Rela, Elf64_Dyn,
                                unsigned long long, unsigned long long>;

// ---- identification ----

bool IsSupportedMachine(std::uint16_t machine) {
    switch (machine) {
    case 0:
    case 3:
    case 8:
    case 10:
    case 40:
    case 62:
    case 95:
    case 174:
    case 249:
    case 19796:
    case 21047:
    case 52445:
    case 52446:
    case 52447:
        return true;
    default:
        return false;
    }
}

namespace {

// Refuses the file: the message with its detail, processing status 1.
void refuse(CObjFileMux& mux, int number, const std::string& detail = std::string()) {
    mux.ReportError(number, detail, false);
    mux.SetProcessingStatus(1);
}

std::uint16_t in_host_order(std::uint16_t value, bool swapped) {
    return swapped ? __builtin_bswap16(value) : value;
}
std::uint32_t in_host_order(std::uint32_t value, bool swapped) {
    return swapped ? __builtin_bswap32(value) : value;
}

// The detail of 47005: the fields of the common header, one a line. To be replaced by the
// Elf_EHdr_common printer of the ELF structure printers once they exist (which names the class,
// data encoding, version, type and machine where this shows their numbers).
std::string common_header_detail(const Elf_EHdr_common& h, bool swapped) {
    std::ostringstream out;
    const auto h2 = [&out](unsigned value) {
        out.width(2);
        out.fill('0');
        out << std::hex << value << std::dec;
    };
    out << "Elf_EHdr_common(";
    h2(sizeof(Elf_EHdr_common));
    out << ")\n\te_ident[EI_MAG0:EI_MAG3] = [";
    h2(h.e_ident[EI_MAG0]);
    out << ", " << h.e_ident[EI_MAG1] << ", " << h.e_ident[EI_MAG2] << ", " << h.e_ident[EI_MAG3]
        << "]\n";
    out << "\te_ident[EI_CLASS] = " << unsigned(h.e_ident[EI_CLASS]) << "\n";
    out << "\te_ident[EI_DATA] = " << unsigned(h.e_ident[EI_DATA]) << "\n";
    out << "\te_ident[EI_VERSION] = " << unsigned(h.e_ident[EI_VERSION]) << "\n";
    out << "\te_type = " << in_host_order(h.e_type, swapped) << "\n";
    out << "\te_machine = " << in_host_order(h.e_machine, swapped) << "\n";
    out << "\te_version = " << in_host_order(h.e_version, swapped) << "\n";
    return out.str();
}

} // namespace

bool CheckAddressKind(CObjFileMux& mux, int file_kind) {
    const int kind = mux.address_kind();
    if (kind == 0 || kind == file_kind)
        return true;
    if (kind == 1 && file_kind == 2) {
        refuse(mux, 47096);
        return false;
    }
    if (kind == 2 && file_kind == 1)
        mux.MarkMixedAddressWidths();
    return true;
}

std::shared_ptr<CELFGenericsBase> IdentifyELF(CRawFile& raw, int& problem, std::string* detail) {
    problem = 0;
    static const unsigned char magic[4] = {0x7f, 'E', 'L', 'F'};
    unsigned char start[4] = {};
    if (raw.Size() < sizeof(start) || raw.Read(0, start, sizeof(start)) != sizeof(start) ||
        std::memcmp(start, magic, sizeof(magic)) != 0) {
        problem = 47004;
        return nullptr;
    }
    Elf_EHdr_common common{};
    if (raw.Size() < sizeof(common) || raw.Read(0, &common, sizeof(common)) != sizeof(common)) {
        problem = 47003;
        return nullptr;
    }
    const unsigned char encoding = common.e_ident[EI_DATA];
    if (encoding != ELFDATA2LSB && encoding != ELFDATA2MSB) {
        problem = 47006;
        return nullptr;
    }
    const bool swapped = encoding == ELFDATA2MSB;
    const unsigned char width = common.e_ident[EI_CLASS];
    if (common.e_ident[EI_VERSION] == 0 || in_host_order(common.e_type, swapped) == 0 ||
        in_host_order(common.e_version, swapped) == 0 ||
        !IsSupportedMachine(in_host_order(common.e_machine, swapped)) ||
        (width != ELFCLASS32 && width != ELFCLASS64)) {
        problem = 47005;
        if (detail != nullptr)
            *detail = common_header_detail(common, swapped);
        return nullptr;
    }
    if (width == ELFCLASS64)
        return std::make_shared<CELFGenerics<unsigned long long>>(swapped);
    return std::make_shared<CELFGenerics<unsigned int>>(swapped);
}

std::shared_ptr<CELFGenericsBase> ReadELFIdentification(CRawFile& raw, CObjFileMux& mux) {
    int problem = 0;
    std::string detail;
    std::shared_ptr<CELFGenericsBase> generics = IdentifyELF(raw, problem, &detail);
    if (!generics) {
        refuse(mux, problem, detail);
        return nullptr;
    }
    if (!CheckAddressKind(mux, generics->Is64() ? 2 : 1))
        return nullptr;
    return generics;
}

bool ReadELFSections(CRawFile& raw, const std::vector<std::string>& names, ELFFileSections& into) {
    int problem = 0;
    std::shared_ptr<CELFGenericsBase> g = IdentifyELF(raw, problem, nullptr);
    if (!g || !g->ReadHeader(raw) || g->HeaderSectionOffset() == 0 ||
        g->HeaderSectionEntrySize() != g->SectionRecordSize())
        return false;
    const std::uint16_t count = g->HeaderSectionCount();
    CELFGenericsBase::SectionFields table;
    if (!g->ReadSectionHeaders(raw, g->HeaderSectionOffset(), count) ||
        !g->SectionHeaderFields(g->HeaderSectionNameIndex(), table) || table.offset > raw.Size() ||
        table.size > raw.Size() - table.offset)
        return false;
    std::vector<char> section_names(static_cast<std::size_t>(table.size) + 1, 0);
    if (table.size != 0 && raw.Read(table.offset, section_names.data(), table.size) != table.size)
        return false;
    into.big_endian = g->IsSwapped();
    into.sections.clear();
    for (std::uint32_t i = 1; i < count; ++i) {
        CELFGenericsBase::SectionFields s;
        g->SectionHeaderFields(i, s);
        // The names table ends in a zero byte of its own, so that every name within it ends.
        if (s.name >= table.size || s.type == SHT_NOBITS)
            continue;
        const std::string name(section_names.data() + s.name);
        if (std::find(names.begin(), names.end(), name) == names.end())
            continue;
        std::vector<std::uint8_t> bytes;
        if (s.offset > raw.Size() || s.size > raw.Size() - s.offset)
            continue;
        bytes.resize(static_cast<std::size_t>(s.size));
        if (s.size != 0 && raw.Read(s.offset, bytes.data(), s.size) != s.size)
            continue;
        into.sections[name] = std::move(bytes);
    }
    return true;
}

// ---- the whole header and its tables ----

namespace {

bool is_overlay_machine(std::uint32_t machine) {
    return machine == 174 || machine == 19796;
}

bool allowed_for_elf64(std::uint32_t machine) {
    return machine == 8 || machine == 10 || machine == 21047 || machine == 249 || machine == 62;
}

// The section-name string table must be a string table that names itself ".shstrtab".
bool check_section_headers(CRawFile& raw, CObjFileMux& mux, CELFGenericsBase& g) {
    if (g.HeaderSectionEntrySize() != g.SectionRecordSize()) {
        refuse(mux, 47009);
        return false;
    }
    const std::uint16_t count = g.HeaderSectionCount();
    const std::uint16_t names = g.HeaderSectionNameIndex();
    g.SetSectionCounts(count, names);
    if (names >= count) {
        refuse(mux, 47012);
        return false;
    }
    if (!g.ReadSectionHeaders(raw, g.HeaderSectionOffset(), count)) {
        refuse(mux, 47010);
        return false;
    }
    CELFGenericsBase::SectionFields table;
    g.SectionHeaderFields(names, table);
    if (table.type != SHT_STRTAB) {
        refuse(mux, 47013);
        return false;
    }
    if (table.name >= table.size) {
        refuse(mux, 47023);
        return false;
    }
    static const char own_name[] = ".shstrtab";
    char read[sizeof(own_name)] = {};
    const std::uint64_t at = table.offset + table.name;
    if (at < table.offset || raw.Read(at, read, sizeof(read)) != sizeof(read) ||
        std::memcmp(read, own_name, sizeof(own_name)) != 0) {
        refuse(mux, 47014);
        return false;
    }
    return true;
}

bool check_program_headers(CRawFile& raw, CObjFileMux& mux, CELFGenericsBase& g) {
    if (g.HeaderProgramEntrySize() != g.ProgramRecordSize()) {
        refuse(mux, 47016);
        return false;
    }
    const std::uint16_t count = g.HeaderProgramCount();
    g.SetProgramCount(count);
    // A table of no entries must still leave room for one.
    if (!g.ReadProgramHeaders(raw, g.HeaderProgramOffset(), count == 0 ? 1 : count)) {
        refuse(mux, 47017);
        return false;
    }
    return true;
}

} // namespace

bool ReadELFHeaders(CRawFile& raw, CObjFileMux& mux, CELFGenericsBase& g, std::uint32_t& machine) {
    machine = 0;
    // A file too short for its whole header is refused like one too short for the
    // identification.
    if (!g.ReadHeader(raw)) {
        refuse(mux, 47003);
        return false;
    }
    if (raw.Permits(raw_option_check_machine)) {
        machine = g.HeaderMachine();
        if (!IsSupportedMachine(static_cast<std::uint16_t>(machine))) {
            refuse(mux, 47007);
            return false;
        }
        if (g.Is64() && machine != 0 && !allowed_for_elf64(machine)) {
            refuse(mux, 47095);
            return false;
        }
        if (machine == 0)
            mux.ReportWarning(47649, "");
    }
    const std::uint16_t type = g.HeaderType();
    if (type == ET_CORE) {
        refuse(mux, 47008);
        return false;
    }
    if (g.HeaderSectionOffset() != 0 && raw.Permits(raw_option_section_headers) &&
        !check_section_headers(raw, mux, g))
        return false;
    if (is_overlay_machine(machine) && type == ET_LOPROC) {
        g.SetExecutable(true);
    } else if (type == ET_EXEC || type == ET_DYN) {
        g.SetExecutable(true);
        if (!check_program_headers(raw, mux, g))
            return false;
    } else {
        g.SetExecutable(raw.Permits(raw_option_linked_image));
    }
    return true;
}
