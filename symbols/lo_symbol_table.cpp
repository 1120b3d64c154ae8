#include "symbols/lo_symbol_table.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/text/strings.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

namespace symbols {

namespace {

const char* const kBindingWords[] = {"global", "local", "weak", "invalid"};
const char* const kKindWords[] = {"unknown", "generic", "data", "function"};
const char* const kDefinitionWords[] = {"definition", "common", "absolute", "undefined"};

bool KnownKind(LoSymbolKind kind) {
    return (kind & lo_kind_mask) != 0;
}

// A number of the symbol line: at least eight lower-case hexadecimal digits.
std::string Hex8(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIx64, value);
    return text;
}

} // namespace

CLoSymbolTable::CLoSymbolTable(CObjFile* file, int own_engine) : TCTable(file) {
    if (own_engine == 0)
        engine_ = std::make_unique<CLoSymbolTableImplDummy>();
}

TargetAddress CLoSymbolTable::Address(std::uint64_t value) {
    CObjFile* file = ObjFile();
    return TargetAddress(value,
                         static_cast<std::uint32_t>(file == nullptr ? 0 : file->address_kind()));
}

CLoSymbolTable::H CLoSymbolTable::HandleOf(std::uint64_t index) {
    const int owner = ObjFile()->ObjFileMux().FileIndexOf(ObjFile());
    return owner == 0 ? H() : H(static_cast<std::uint32_t>(owner), index);
}

const char* CLoSymbolTable::ObjfileName(const H& symbol) {
    return IsABadHandle(symbol) ? nullptr : ObjfileSimpleName();
}

bool CLoSymbolTable::IsABadHandle(const H& symbol) {
    return symbol == handles::NullLoSymHandle();
}

std::uint64_t CLoSymbolTable::Size(const H& symbol) {
    return IsABadHandle(symbol) ? 0 : engine_->Size(symbol.Index());
}

std::uint64_t CLoSymbolTable::LabelAddrImpl(const H& symbol) {
    return IsABadHandle(symbol) ? 0 : engine_->LabelAddr(symbol.Index());
}

bool CLoSymbolTable::IsDefined(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    return KnownKind(k) && (k & lo_definition_common) == 0;
}

bool CLoSymbolTable::IsUnresolved(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    return KnownKind(k) && (k & lo_definition_common) != 0;
}

bool CLoSymbolTable::IsCommon(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    return KnownKind(k) && (k & lo_definition_mask) == lo_definition_common;
}

bool CLoSymbolTable::IsGlobal(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    return KnownKind(k) && (k & lo_binding_local) == 0;
}

bool CLoSymbolTable::IsLocal(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    return KnownKind(k) && (k & lo_binding_mask) == lo_binding_local;
}

int CLoSymbolTable::SectionSymbolAddressRanges(const OvlH& overlay, AddressPairs& out) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> raw;
    if (SectionSymbolAddressRangesImpl(overlay, raw) == 0)
        return 0;
    for (const auto& pair : raw)
        out.emplace_back(Address(pair.first), Address(pair.second));
    return static_cast<int>(raw.size());
}

CLoSymbolTable::H CLoSymbolTable::FunctionAt(std::uint64_t address, std::uint64_t& end,
                                             int address_space, bool present) {
    std::deque<std::uint64_t> found;
    if (engine_->FunctionAt(address, end, found, address_space, present) == 0 || found.empty())
        return handles::NullLoSymHandle();
    return HandleOf(found.front());
}

int CLoSymbolTable::LookUp(const char* name, std::deque<H>& out, int address_space) {
    if (address_space == -1)
        return 0;
    std::deque<std::uint64_t> found;
    if (engine_->LookUp(name, found, address_space) != 0)
        for (std::uint64_t index : found)
            out.push_back(HandleOf(index));
    return static_cast<int>(out.size());
}

int CLoSymbolTable::LabelsImpl(std::uint64_t address, int kind, std::deque<H>& out,
                               int address_space, bool present) {
    std::deque<std::uint64_t> found;
    if (engine_->Labels(address, kind, found, address_space, present) != 0)
        for (std::uint64_t index : found)
            out.push_back(HandleOf(index));
    return static_cast<int>(out.size());
}

int CLoSymbolTable::LabelsImpl(std::uint64_t from, std::uint64_t to, LabelPairs& out,
                               int address_space, bool present) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    if (engine_->Labels(from, to, found, address_space, present) != 0)
        for (const auto& pair : found)
            out.emplace_back(Address(pair.first), HandleOf(pair.second));
    return static_cast<int>(out.size());
}

int CLoSymbolTable::Labels(const TargetAddress& at, int kind, std::deque<H>& out, int address_space,
                           bool present) {
    return LabelsImpl(ObjFile()->ReduceAddress(at.value), kind, out, address_space, present);
}

int CLoSymbolTable::Labels(const TargetAddress& from, const TargetAddress& to, LabelPairs& out,
                           int address_space, bool present) {
    return LabelsImpl(ObjFile()->ReduceAddress(from.value), ObjFile()->ReduceAddress(to.value), out,
                      address_space, present);
}

std::ostream& CLoSymbolTable::PrintKind(std::ostream& out, LoSymbolKind kind) {
    char text[40];
    std::snprintf(text, sizeof text, "%-7s%-9s%-10s", kBindingWords[(kind >> 2) & 3],
                  kKindWords[kind & 3], kDefinitionWords[(kind >> 4) & 3]);
    return out << text;
}

std::ostream& CLoSymbolTable::Print(std::ostream& out, const H& symbol, std::uint64_t,
                                    std::uint64_t, std::uint64_t, std::uint64_t) {
    if (IsABadHandle(symbol))
        return out << "<<bad lo sym handle>>" << std::endl;
    const LoSymbolKind kind = Type(symbol);
    out << static_cast<::AddressSpace>(AddressSpace(symbol)) << ' ';
    PrintKind(out, kind);
    const auto section_name = [&]() {
        CSectionTable* sections = SectionTable();
        const char* name = sections == nullptr ? nullptr : sections->Name(Section(symbol));
        char text[32];
        std::snprintf(text, sizeof text, "%-20.20s", name == nullptr ? "" : name);
        return std::string(text);
    };
    bool size_part = true;
    switch (kind & lo_definition_mask) {
    case 0:
        out << ' ' << section_name() << "       addr:  " << AbsAddr(symbol).ToString();
        break;
    case lo_definition_common: {
        char alignment[8];
        std::snprintf(alignment, sizeof alignment, "%2" PRIu64, Alignment(symbol));
        out << "                  size:  " << Hex8(Size(symbol)) << " align:" << alignment
            << "       ";
        size_part = false;
        break;
    }
    case lo_definition_absolute:
        out << "                            value: 0x" << Hex8(Value(symbol));
        break;
    default:
        if (IsDynamic()) {
            out << ' ' << section_name() << "       addr:  0x" << Hex8(RawValue(symbol));
        } else {
            out << std::string(58, ' ');
            size_part = false;
        }
        break;
    }
    if (size_part)
        out << " size: " << Hex8(Size(symbol));
    const char* name = Name(symbol);
    if (name != nullptr && *name != 0)
        out << "  \"" << zel::escape(name) << '"';
    return out;
}

CSectionTable* CDefaultLoSymbolTable::SectionTable() {
    CObjFile* file = ObjFile();
    return file == nullptr ? nullptr : file->SectionTable();
}

} // namespace symbols
