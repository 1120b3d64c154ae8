// The program file's operations that hand out views: sections and segments, the source, scope
// and symbols at an address, look-ups by name and the lists of source files and global symbols.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_mux.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/program_file/program_file_impl.h"
#include "symbols/program_file/scope_views.h"
#include "symbols/program_file/section_views.h"
#include "symbols/program_file/symbol_lists.h"
#include "symbols/program_file/symbol_views.h"

namespace {

const char* const lookup_no_source = "No source for address %s";
const char* const lookup_no_function_scope = "No function scope for address %s";
const char* const lookup_no_symbols = "No symbols for address %s";
const char* const lookup_no_name = "No name given";
const char* const lookup_not_found = "The name \"%s\" could not be found";
const char* const lookup_not_found_in_scope = "The name \"%s\" could not be found in given scope";
const char* const lookup_other_tables = "Lookup in scope inconsistent symbol tables";
// Table look-ups over every overlay.
constexpr int lookup_all_overlays = -2;
// Labels at the address or the nearest one below it.
constexpr int lookup_labels_below = 1;
// The kind of a linkage symbol that is a function (its kind bits; unknown, generic, data,
// function).
constexpr symbols::LoSymbolKind lo_kind_function = 3;

// The text with its one %s replaced.
std::string LookupText(const char* format, const std::string& filler) {
    std::string text(format);
    return text.replace(text.find("%s"), 2, filler);
}

// Whether a member file of the program has read what `loaded` asks of an ELF file.
template <class Loaded>
bool AnyMemberHas(CObjFileMux& file, Loaded loaded) {
    for (CObjFile* member = file.FirstFile(); member != nullptr && member != file.EndFile();
         member = file.NextFile(member)) {
        CELFObj* elf = member->AsELFObj();
        if (elf != nullptr && loaded(*elf)) {
            return true;
        }
    }
    return false;
}

bool HasLoadedDWARF(CELFObj& elf) {
    return elf.HasDWARFTable() && elf.HasSymbols();
}

bool HasLoadedELFSymbols(CELFObj& elf) {
    return elf.HasELFLoSymbolTable();
}

// Whether [start, start + size) holds the address; a size of 0 holds every address.
bool LabelHoldsAddress(std::uint64_t start, std::uint64_t size, std::uint64_t address) {
    return size == 0 || (start <= address && address - start < size);
}

// Whether a debug-information function label stands at a part of its function that the
// compiler moved away from the function's entry (a cold part): the ELF symbols know the function
// by its linkage name elsewhere and not here, and name the part apart (clamp_count.cold), as nm
// does. The part still lies in its function's scope.
bool IsMovedPart(symbols::CHiSymbolTable& hi, symbols::CLoSymbolTable& lo,
                 const handles::HiSymHandle& h) {
    if (hi.Kind(h) != symbols::CHiSymbolTable::sk_func) {
        return false;
    }
    const std::uint64_t label = hi.LabelAddr(h).value;
    std::deque<handles::LoSymHandle> named;
    lo.LookUp(hi.MangledName(h), named, lookup_all_overlays);
    bool elsewhere = false;
    for (const handles::LoSymHandle& l : named) {
        if (lo.LabelAddr(l).value == label) {
            return false;
        }
        elsewhere = elsewhere || (lo.Type(l) & symbols::lo_kind_mask) == lo_kind_function;
    }
    return elsewhere;
}

// The debug-information labels that the lookups at an address consider: those that hold it,
// but for the moved parts of functions, which their ELF symbols name.
bool HiLabelCounts(symbols::CHiSymbolTable& hi, symbols::CLoSymbolTable& lo,
                   const handles::HiSymHandle& h, std::uint64_t address) {
    return LabelHoldsAddress(hi.LabelAddr(h).value, hi.ByteSize(h), address) &&
           !IsMovedPart(hi, lo, h);
}

} // namespace

symbols::CHiSymbolTable& ProgramFileImpl::HiSymbolTable() {
    if (AnyMemberHas(*file_, HasLoadedDWARF)) {
        return *file_->HiSymbolTable();
    }
    return *file_->DefaultHiSymbolTable();
}

symbols::CLoSymbolTable& ProgramFileImpl::LoSymbolTable() {
    if (AnyMemberHas(*file_, HasLoadedELFSymbols)) {
        return *file_->LoSymbolTable();
    }
    return *file_->DefaultLoSymbolTable();
}

SectionList* ProgramFileImpl::sections() {
    return program_file::SectionsOf(Share(), false);
}

SectionList* ProgramFileImpl::segments() {
    return program_file::SectionsOf(Share(), true);
}

bool ProgramFileImpl::loaded_symbols() {
    auto lock = program_file::MakeFileLock(shared_);
    return AnyMemberHas(
        *file_, [](CELFObj& elf) { return HasLoadedDWARF(elf) || HasLoadedELFSymbols(elf); });
}

Source* ProgramFileImpl::source_at_address(std::uint64_t address) {
    auto lock = program_file::MakeFileLock(shared_);
    const program_file::FileShare share = Share();
    const TargetAddress at = share.Address(address);
    symbols::CHiSymbolTable& table = HiSymbolTable();
    const handles::HiSourceHandle s = table.SourceInfo(at, 1);
    if (table.IsABadHandle(s)) {
        program_file::ThrowProgramFileError(LookupText(lookup_no_source, at.ToString()));
    }
    return new SourceImpl(share, s);
}

Scope* ProgramFileImpl::scope_at_address(std::uint64_t address) {
    auto lock = program_file::MakeFileLock(shared_);
    const program_file::FileShare share = Share();
    const TargetAddress at = share.Address(address);
    symbols::CHiSymbolTable& table = HiSymbolTable();
    const handles::HiScopeHandle f = table.FuncScope(table.ScopeHandle(at));
    if (table.IsABadHandle(f)) {
        program_file::ThrowProgramFileError(LookupText(lookup_no_function_scope, at.ToString()));
    }
    return new ScopeImpl(share, f);
}

SourceFileList* ProgramFileImpl::source_files(bool only_with_source) {
    auto lock = program_file::MakeFileLock(shared_);
    return new SourceFileListImpl(Share(), only_with_source);
}

SymbolList* ProgramFileImpl::global_symbols() {
    auto lock = program_file::MakeFileLock(shared_);
    symbols::CHiSymbolTable& table = HiSymbolTable();
    std::deque<handles::HiSymHandle> labels;
    // Damaged debug information may chain its labels without end: no walk lists more labels
    // than the table has elements.
    const std::size_t bound = static_cast<std::size_t>(std::max(table.AllElements(), 0)) +
                              static_cast<std::size_t>(std::max(table.Elements(), 0)) + 1;
    for (handles::HiSymHandle s = table.FirstLabel();
         !table.IsABadHandle(s) && labels.size() <= bound; s = table.NextLabel(s)) {
        labels.push_back(s);
    }
    return new SymbolListImpl(Share(), std::move(labels), {});
}

SymbolList* ProgramFileImpl::symbols_at_address(std::uint64_t address) {
    auto lock = program_file::MakeFileLock(shared_);
    const TargetAddress at = Share().Address(address);
    symbols::CHiSymbolTable& hi = HiSymbolTable();
    symbols::CLoSymbolTable& lo = LoSymbolTable();
    std::deque<handles::HiSymHandle> hi_found;
    hi.Labels(at, lookup_labels_below, hi_found, lookup_all_overlays);
    std::deque<handles::HiSymHandle> hi_kept;
    for (const handles::HiSymHandle& h : hi_found) {
        if (HiLabelCounts(hi, lo, h, address)) {
            hi_kept.push_back(h);
        }
    }
    std::deque<handles::LoSymHandle> lo_found;
    lo.Labels(at, lookup_labels_below, lo_found, lookup_all_overlays, true);
    std::deque<handles::LoSymHandle> lo_kept;
    for (const handles::LoSymHandle& l : lo_found) {
        if (LabelHoldsAddress(lo.LabelAddr(l).value, lo.Size(l), address)) {
            lo_kept.push_back(l);
        }
    }
    if (hi_kept.empty() && lo_kept.empty()) {
        return new EmptySymbolList();
    }
    return new SymbolListImpl(Share(), std::move(hi_kept), std::move(lo_kept));
}

Symbol* ProgramFileImpl::symbol_at_address(std::uint64_t address) {
    auto lock = program_file::MakeFileLock(shared_);
    const TargetAddress at = Share().Address(address);
    using Candidate = std::pair<handles::HiSymHandle, handles::LoSymHandle>;
    std::map<std::int64_t, Candidate> candidates;
    symbols::CHiSymbolTable& hi = HiSymbolTable();
    symbols::CLoSymbolTable& lo = LoSymbolTable();
    std::deque<handles::HiSymHandle> hi_found;
    hi.Labels(at, lookup_labels_below, hi_found, lookup_all_overlays);
    if (!hi_found.empty()) {
        const handles::HiSymHandle& h = hi_found.front();
        const std::uint64_t start = hi.LabelAddr(h).value;
        if (hi.ByteSize(h) != 0 && HiLabelCounts(hi, lo, h, at.value)) {
            candidates.emplace(static_cast<std::int64_t>(at.value - start),
                               Candidate(h, handles::NullLoSymHandle()));
        }
    }
    std::deque<handles::LoSymHandle> lo_found;
    lo.Labels(at, lookup_labels_below, lo_found, lookup_all_overlays, true);
    if (!lo_found.empty()) {
        // A function that covers the address names it before a label without a size of its
        // own at the same place (_ftext at the start of .text, listed first as global).
        const auto covering = std::find_if(lo_found.begin(), lo_found.end(), [&](const auto& l) {
            return (lo.Type(l) & symbols::lo_kind_mask) == lo_kind_function &&
                   LabelHoldsAddress(lo.LabelAddr(l).value, lo.Size(l), at.value);
        });
        const handles::LoSymHandle& l = covering != lo_found.end() ? *covering : lo_found.front();
        candidates.emplace(static_cast<std::int64_t>(at.value - lo.LabelAddr(l).value),
                           Candidate(handles::NullHiSymHandle(), l));
    }
    if (candidates.empty()) {
        program_file::ThrowProgramFileError(LookupText(lookup_no_symbols, at.ToString()));
    }
    const Candidate& best = candidates.begin()->second;
    if (best.first == handles::NullHiSymHandle()) {
        return new LoSymbolImpl(Share(), best.second);
    }
    return new HiSymbolImpl(Share(), best.first);
}

namespace {

// Each symbol found with the scope it belongs to.
std::vector<std::pair<handles::HiSymHandle, handles::HiScopeHandle>>
WithEnclosingScopes(symbols::CHiSymbolTable& table,
                    const std::vector<handles::HiSymHandle>& found) {
    std::vector<std::pair<handles::HiSymHandle, handles::HiScopeHandle>> pairs;
    pairs.reserve(found.size());
    for (const handles::HiSymHandle& s : found) {
        pairs.emplace_back(s, table.EnclosingScope(s));
    }
    return pairs;
}

} // namespace

SymbolScopeList* ProgramFileImpl::lookup_name_in_all_scopes(const std::string& name) {
    if (name.empty()) {
        program_file::ThrowProgramFileError(lookup_no_name);
    }
    auto lock = program_file::MakeFileLock(shared_);
    symbols::CHiSymbolTable& hi = HiSymbolTable();
    std::vector<handles::HiSymHandle> hi_found;
    hi.LookUpAllScopes(name.c_str(), hi_found, lookup_all_overlays);
    std::deque<handles::LoSymHandle> lo_found;
    LoSymbolTable().LookUp(name.c_str(), lo_found, lookup_all_overlays);
    if (hi_found.empty() && lo_found.empty()) {
        program_file::ThrowProgramFileError(LookupText(lookup_not_found, name));
    }
    std::shared_ptr<hi_symscopes_list_s> hi_list;
    if (!hi_found.empty()) {
        hi_list = std::make_shared<hi_symscopes_list_s>(
            hi_symscopes_list_s{Share(), WithEnclosingScopes(hi, hi_found)});
    }
    std::shared_ptr<lo_symscopes_list_s> lo_list;
    if (!lo_found.empty()) {
        lo_list = std::make_shared<lo_symscopes_list_s>(
            lo_symscopes_list_s{Share(), std::move(lo_found)});
    }
    return new SymbolScopeListImpl(std::move(hi_list), std::move(lo_list));
}

SymbolScopeList* ProgramFileImpl::lookup_name_in_scope(const std::string& name, Scope* scope) {
    if (name.empty()) {
        program_file::ThrowProgramFileError(lookup_no_name);
    }
    auto lock = program_file::MakeFileLock(shared_);
    symbols::CHiSymbolTable& table = HiSymbolTable();
    auto* in = dynamic_cast<ScopeImpl*>(scope);
    if (in == nullptr || in->Table() != &table) {
        program_file::ThrowProgramFileError(lookup_other_tables);
    }
    std::vector<handles::HiSymHandle> found;
    table.LookUp(in->Handle(), name.c_str(), found, lookup_all_overlays);
    if (found.empty()) {
        program_file::ThrowProgramFileError(LookupText(lookup_not_found_in_scope, name));
    }
    return new SymbolScopeListImpl(std::make_shared<hi_symscopes_list_s>(hi_symscopes_list_s{
                                       Share(), WithEnclosingScopes(table, found)}),
                                   nullptr);
}
