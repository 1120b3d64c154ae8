// The source at a code address, the instances of one line (the places its code was compiled
// to), the overlays that hold a source file's code and the compile directory of a source file.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <tuple>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

constexpr std::uint32_t kInstancesNoOverlay = 0x80000000u;

} // namespace

std::uint32_t CDWARF::SameLineRun(std::uint64_t index, std::vector<std::uint64_t>& out) {
    const Guard guard(mutex_);
    const std::size_t n = file_line_index_.size();
    if (index >= n)
        return static_cast<std::uint32_t>(out.size());
    const FileLineIndexRecord& r = file_line_index_[static_cast<std::size_t>(index)];
    const auto same = [&](std::size_t j) {
        return file_line_index_[j].file == r.file && file_line_index_[j].line == r.line;
    };
    auto first = static_cast<std::size_t>(index);
    while (first > 0 && same(first - 1))
        --first;
    auto last = static_cast<std::size_t>(index);
    while (last + 1 < n && same(last + 1))
        ++last;
    for (std::size_t i = first; i <= last; ++i)
        out.push_back(i);
    return static_cast<std::uint32_t>(out.size());
}

std::int64_t CDWARF::SourceIndexNear(std::uint64_t address, int kind, std::uint64_t limit) {
    const Guard guard(mutex_);
    if (line_state_ == 0)
        return -1;
    const std::int64_t found =
        SourceIndexAtAddress(addr_file_line_scope_, address, kind, limit, nullptr);
    if (found < 0 || !IsOneOfMany(static_cast<std::uint64_t>(found)))
        return found;
    std::vector<std::uint64_t> run;
    SameLineRun(static_cast<std::uint64_t>(found), run);
    for (const std::uint64_t p : run) {
        if (StartAddressOfSource(p) <= address && EndAddressOfSource(p) > address)
            return static_cast<std::int64_t>(p);
    }
    // The trailing stretch of instances whose code ends above the address.
    std::int64_t stretch = -1;
    for (auto p = run.rbegin(); p != run.rend() && EndAddressOfSource(*p) > address; ++p)
        stretch = static_cast<std::int64_t>(*p);
    if (stretch >= 0)
        return stretch;
    return kind == 0 || kind == 1 ? static_cast<std::int64_t>(run.back()) : -1;
}

CDWARF::SrcH CDWARF::SourceInfoImpl(std::uint64_t address, int kind, std::uint64_t limit) {
    const Guard guard(mutex_);
    if (line_state_ == 0)
        return handles::NullHiSourceHandle();
    const std::int64_t found = SourceIndexNear(address, kind, limit);
    if (found == -2)
        return handles::OverlayedSourceHandle();
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (found < 0 || mux == nullptr)
        return handles::NullHiSourceHandle();
    return MakeSourceHandle(*mux, static_cast<std::uint64_t>(found));
}

int CDWARF::ObjectInstances(const SrcH& source, std::vector<SrcH>& out) {
    const Guard guard(mutex_);
    if (IsABadHandle(source))
        return 0;
    std::vector<std::uint64_t> run;
    SameLineRun(source.Index(), run);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    for (const std::uint64_t p : run)
        out.push_back(mux == nullptr ? handles::NullHiSourceHandle() : MakeSourceHandle(*mux, p));
    return static_cast<int>(run.size());
}

void CDWARF::ReserveStatementRows(std::uint64_t count) {
    const Guard guard(mutex_);
    // Room reserved and not filled costs no memory the process touches; growing by copies
    // would hold the old rows and the new together.
    statement_rows_.reserve(statement_rows_.size() + static_cast<std::size_t>(count));
}

void CDWARF::AddStatementRow(std::uint32_t file, std::uint32_t line, std::uint64_t address,
                             std::pair<std::uint64_t, std::uint64_t> code) {
    const Guard guard(mutex_);
    statement_rows_.push_back(StatementRow{file, line, address, code.first, code.second});
    sorted_statement_rows_ = false;
}

std::pair<std::vector<CDWARF::StatementRow>::const_iterator,
          std::vector<CDWARF::StatementRow>::const_iterator>
CDWARF::StatementRowsOf(const FileLineIndexRecord& of) {
    const auto order = [](const StatementRow& a, const StatementRow& b) {
        return std::tie(a.file, a.line, a.address) < std::tie(b.file, b.line, b.address);
    };
    if (!sorted_statement_rows_) {
        std::sort(statement_rows_.begin(), statement_rows_.end(), order);
        sorted_statement_rows_ = true;
    }
    return std::equal_range(statement_rows_.cbegin(), statement_rows_.cend(),
                            StatementRow{of.file, of.line, 0, 0, 0},
                            [](const StatementRow& a, const StatementRow& b) {
                                return std::tie(a.file, a.line) < std::tie(b.file, b.line);
                            });
}

bool CDWARF::LineHasStatements(const SrcH& source) {
    const Guard guard(mutex_);
    if (IsABadHandle(source))
        return true;
    const FileLineIndexRecord& of = file_line_index_[static_cast<std::size_t>(source.Index())];
    // Only the code outside overlays keeps its statement rows; a table that kept none (no line
    // program marked any) knows no more of its lines.
    if (static_cast<std::int32_t>(of.address_record) < 0 || statement_rows_.empty())
        return true;
    const auto rows = StatementRowsOf(of);
    return rows.first != rows.second;
}

int CDWARF::LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                               AddressPairs* code) {
    const Guard guard(mutex_);
    if (IsABadHandle(source))
        return 0;
    const FileLineIndexRecord& of = file_line_index_[static_cast<std::size_t>(source.Index())];
    const auto rows = StatementRowsOf(of);
    // Code of a line that only gaps or unmarked rows hold keeps the places of its instances.
    if (rows.first == rows.second)
        return CHiSymbolTable::LineBreakAddresses(source, out, code);
    // The scope of an address is that of the last record of the address map at or below it (a
    // piece of a scope of several ranges standing for the scope); rows further into a scope than
    // its first row of the line are the same place again.
    std::set<const CDWARFEntry*> scopes;
    const std::size_t before = out.size();
    const auto& records = addr_file_line_scope_.items;
    for (auto row = rows.first; row != rows.second; ++row) {
        const auto above = std::upper_bound(
            records.begin(), records.end(), row->address,
            [](std::uint64_t at, const AddressFileLineScopeRecord& r) { return at < r.start; });
        CDWARFEntry* piece =
            above == records.begin() ? nullptr : entries_.At(std::prev(above)->scope);
        const CDWARFEntry* scope = piece == nullptr ? nullptr : entries_.ScopeOwner(*piece);
        if (scope == nullptr || scopes.insert(scope).second)
            if (out.size() == before || out.back() != row->address) {
                out.push_back(row->address);
                if (code != nullptr)
                    code->emplace_back(row->code_start, row->code_end);
            }
    }
    return static_cast<int>(out.size() - before);
}

std::vector<CDWARF::OvlH> CDWARF::Overlays(const FileH& file) {
    const Guard guard(mutex_);
    std::vector<OvlH> result;
    if (file_table_ == nullptr || file_table_->IsABadHandle(file))
        return result;
    const char* name = (*file_table_)[file];
    const CDWARFFileStore::Record* unit_record =
        name == nullptr ? nullptr : file_table_->FindFile(name, ~std::uint32_t(0));
    if (unit_record == nullptr)
        return result;
    auto cached = overlays_of_file_.find(file.Index());
    if (cached == overlays_of_file_.end()) {
        cached = overlays_of_file_.emplace(file.Index(), std::vector<std::uint64_t>()).first;
        std::vector<std::uint64_t>& kept = cached->second;
        // Each registration of the name is one unit's; the keys ascend along the walk.
        for (std::uint32_t steps = 0;
             unit_record != nullptr && steps <= file_table_->Store().Count(); ++steps) {
            CDWARFEntry* unit = entries_.At(reinterpret_cast<std::uintptr_t>(unit_record->data));
            if (unit != nullptr) {
                std::vector<std::uint64_t> found;
                if (CDWARFEntry* child = entries_.FirstChild(*unit, true)) {
                    // The first child read from the file, then its next siblings.
                    const auto visit = [&](CDWARFEntry& e) {
                        if (e.symbol_kind == CDWARFEntry::ek_var ||
                            e.symbol_kind == CDWARFEntry::ek_func)
                            found.push_back(OffsetSteps().OverlayOf(e.offset));
                        return true;
                    };
                    visit(*child);
                    entries_.Follow(child->index, child->next_sibling, &CDWARFEntry::next_sibling,
                                    visit);
                }
                found.push_back(OffsetSteps().OverlayOf(unit->offset));
                for (const std::uint64_t overlay : found) {
                    if (kept.empty() || kept.back() != overlay)
                        kept.push_back(overlay);
                }
            }
            if (unit_record->key == ~std::uint32_t(0))
                break;
            unit_record = file_table_->FindFile(name, unit_record->key);
        }
    }
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    for (const std::uint64_t overlay : cached->second) {
        const auto id = static_cast<std::uint32_t>(overlay);
        if (id == kInstancesNoOverlay)
            result.push_back(handles::AnyOverlayHandle());
        else
            result.push_back(mux == nullptr ? handles::NullOverlayHandle()
                                            : makeHandle<OvlH>(*mux, id));
    }
    return result;
}

const char* CDWARF::CompileDirectory(const FileH& file) {
    const Guard guard(mutex_);
    // Every miss, and a unit that recorded no directory, is the empty text.
    if (entry_names_.empty() || file_table_ == nullptr || file_table_->IsABadHandle(file))
        return "";
    const char* name = (*file_table_)[file];
    const CDWARFFileStore::Record* unit_record =
        name == nullptr ? nullptr : file_table_->FindFile(name, ~std::uint32_t(0));
    if (unit_record == nullptr)
        return "";
    const char* directory = EntryNameOf(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(unit_record->data)));
    return directory == nullptr ? "" : directory;
}

} // namespace symbols
