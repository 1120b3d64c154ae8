#include "symbols/dwarf/reader/build_state_records.h"

#include <initializer_list>
#include <iomanip>

#include "symbols/container_size_report.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_entry_list.h"

namespace symbols {

std::ostream& operator<<(std::ostream& out, Hex8Field h) {
    return out << std::right << std::nouppercase << std::hex << std::setfill('0') << std::setw(8)
               << h.value;
}

std::ostream& operator<<(std::ostream& out, DecField d) {
    return out << std::right << std::dec << std::setfill(' ') << std::setw(d.width) << d.value;
}

namespace {

std::uint32_t IndexOrNone(const CDWARFEntry* entry) {
    return entry == nullptr ? kNoEntry : entry->index;
}

} // namespace

namespace {

// One line of a size report: the container, its element count and the element size reported.
struct ReportedSize {
    const char* name;
    std::size_t count;
    std::uint64_t element;
};

void PrintReportedSizes(std::ostream& out, std::initializer_list<ReportedSize> rows) {
    for (const ReportedSize& r : rows)
        PrintContainerSizeLine(out, r.name, r.count, r.element);
}

} // namespace

void CDWARFBaseTypes::temp_s::PrintMemoryStats(std::ostream& out) const {
    // The synthetic entries are kept in one store per offset range.
    PrintReportedSizes(out, {
                                {"synthetics", sizeof synthetic / sizeof synthetic[0], 24},
                                {"anonymous_members_tree", anonymous_members_tree.size(), 16},
                                {"forward_typerefs", forward_typerefs.size(), 28},
                                {"refs_to_specs", refs_to_specs.size(), 24},
                                {"possible_noise_symbols", possible_noise_symbols.size(), 4},
                                {"funcs_blocks", funcs_blocks.size(), 28},
                                {"bad_scopes", bad_scopes.size(), 4},
                                {"function_instances", function_instances.size(), 4},
                                {"possible_noise_functions", possible_noise_functions.size(), 4},
                            });
}

void CommonBuildState::PrintMemoryStats(std::ostream& out) const {
    PrintReportedSizes(out, {
                                {"srcfile_srcoffset_map", srcfile_srcoffset_map.size(), 8},
                                {"scopes", scopes.size(), 4},
                                {"remove_scopes", remove_scopes.size(), 4},
                                {"scope_symbols", scope_symbols.size(), 20},
                                {"saddr_scope_source_map", saddr_scope_source_map.size(), 4},
                                {"saddr_scope_map", saddr_scope_map.size(), 8},
                                {"addr_scope_source_map", addr_scope_source_map.size(), 28},
                                {"addr_file_line_map", addr_file_line_map.size(), 20},
                                {"addr_file_line_scope_map", addr_file_line_scope_map.size(), 40},
                                {"synthesised_addr_file_line_scope_map",
                                 synthesised_addr_file_line_scope_map.size(), 40},
                                {"file_fli_map", file_fli_map.size(), 28},
                            });
}

void MakeLinePayload(LinePayload& out, CDWARFEntryList& entries, CDWARFEntry& entry, bool flag) {
    out.function = IndexOrNone(entries.OuterFunction(entry));
    out.unit = IndexOrNone(entries.Find(&entry, CDWARFEntry::ek_src_file));
    out.value = LinePayload::kNone;
    out.flag = flag ? 1 : 0;
}

std::ostream& operator<<(std::ostream& out, const FileLine& r) {
    return out << DecField{r.file, 4} << "[" << DecField{r.line, 4} << "]";
}

std::ostream& operator<<(std::ostream& out, const LinePayload& r) {
    out << (r.flag ? "o" : " ");
    if (r.value == LinePayload::kNone)
        return out << " none          ";
    return out << std::right << std::dec << std::setfill(' ') << std::setw(5) << r.value << "("
               << Hex8Field{static_cast<std::uint32_t>(r.value)} << ")";
}

std::ostream& operator<<(std::ostream& out, const AddressLineRecord& r) {
    return out << Hex8Field{r.address} << (r.pe ? "pe" : "  ") << (r.eb ? "eb" : "  ") << " "
               << r.file_line << " -> " << Hex8Field{r.scope};
}

std::ostream& operator<<(std::ostream& out, const AddressLineScopeRecord& r) {
    return out << (r.synthesised ? "s" : " ") << Hex8Field{r.address} << "  " << r.file_line << "("
               << r.payload << ")";
}

std::ostream& operator<<(std::ostream& out, const LineValue& r) {
    out << r.file_line;
    if (r.pe)
        out << " pe";
    if (r.eb)
        out << " eb";
    if (r.mark)
        out << "*";
    return out;
}

std::ostream& operator<<(std::ostream& out, const AddressLineMap::value_type& r) {
    out << "(" << r.first << ", ";
    return out << r.second << ")";
}

std::ostream& PrintAddressLineMap(std::ostream& out, const AddressLineMap& map) {
    out << "addr_file_line_map" << '\n';
    for (const auto& entry : map)
        out << entry << '\n';
    return out;
}

std::ostream& operator<<(std::ostream& out, const CDWARFBaseTypes::RefToSpec& r) {
    out << "ix=" << Hex8Field{r.ix} << " s" << (r.target_is_index ? "idx" : "ofs") << "="
        << Hex8Field{r.target};
    if (r.lpc != ~std::uint64_t(0))
        out << " lpc=" << Hex8Field{r.lpc};
    if (r.is_sub_chain)
        out << " is_sub_chain";
    return out;
}

std::ostream& operator<<(std::ostream& out, const IndexAddress& r) {
    return out << "index=" << std::dec << static_cast<std::uint32_t>(r.index)
               << " addr=" << Hex8Field{r.address};
}

std::ostream& operator<<(std::ostream& out, SymbolListKind kind) {
    static const char* const names[] = {"SUC_syms",    "SUC_bases_syms",    "file_scope_syms",
                                        "scope_syms",  "global_scope_syms", "namspace_syms",
                                        "overlay_syms"};
    if (static_cast<std::uint32_t>(kind) < sizeof names / sizeof names[0])
        out << names[kind];
    return out;
}

std::ostream& PrintEntryPair(std::ostream& out, const CDWARFEntry& entry, const CDWARFEntry* first,
                             const CDWARFEntry* second) {
    WriteEntryLine(entry, out, elp_parent);
    if (first != nullptr && second != nullptr)
        out << " [" << Hex8Field{first->index} << ", " << Hex8Field{second->index} << "]";
    return out;
}

} // namespace symbols
