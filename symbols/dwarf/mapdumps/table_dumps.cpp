// The reader's dumps of its own tables: the scope index table of operating mode 1, the walk of
// the table's symbols (counted once for Elements) and the symbol printer that shows the entry
// behind a symbol.

#include <iomanip>
#include <ostream>

#include "objfile/hi_symbol_table_types.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// The processing status a fatal load error leaves.
constexpr int kTableDumpsFailedLoad = 2;

// A null file gives mode 0, so a caller that requires mode 1 may use the file after this test
// without a null check of its own.
int TableDumpsMode(CObjFile* file) {
    return file == nullptr ? 0 : file->OperatingMode();
}

// Hands each symbol of the table's own walk to `visit`, at most `limit` of them.
template <class Visit>
std::size_t WalkTableSymbols(CDWARF& reader, std::size_t limit, Visit visit) {
    // The count is both the number handed to the visitor, starting at 0, and the result. The limit
    // ends the walk even if iterate never reaches end(), so the result is at most `limit`.
    std::size_t count = 0;
    for (TableRange<CDWARF::SymH> at = reader.begin(); at != reader.end() && count < limit;
         at.current = reader.iterate(at.next))
        visit(count++, at.current);
    return count;
}

} // namespace

int CDWARF::DumpScopeIndexTable(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayScopeMap())
        return 1;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    // The fill character and base flags set below persist on the caller's stream, so both are
    // saved here and put back at the end. The width needs no saving: setw holds for the next field
    // only.
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << "m_dbg_scope_map\nIndex\t Kind\t\t\tSymbol\n";
    for (std::size_t i = 0; i < display_order_.size(); ++i) {
        const auto [offset, kind] = display_order_[i];
        out << std::dec << std::right << std::setfill(' ') << std::setw(5) << i << ": "
            << static_cast<ScopeKind>(kind);
        // An offset of all ones marks a place without an entry: its row ends after the kind, as in
        // "    0: scope(6)".
        if (offset != ~std::uint32_t(0)) {
            out << '\t';
            if (const CDWARFEntry* entry = FindDIE(offset, false))
                WriteEntryLine(*entry, out, elp_all);
        }
        out << '\n';
    }
    out << '\n';
    out.flags(flags);
    out.fill(fill);
    return 1;
}

std::int32_t CDWARF::Elements() {
    const Guard guard(mutex_);
    // A negative count means that the symbols have not been counted yet.
    if (element_count_ >= 0)
        return element_count_;
    // Zero is stored before the status check, so a failed load keeps 0 as its answer and later
    // calls return at the test above.
    element_count_ = 0;
    const CObjFileMux* mux = queryMux();
    if (mux != nullptr && mux->ProcessingStatus() == kTableDumpsFailedLoad)
        return element_count_;
    element_count_ = static_cast<std::int32_t>(
        WalkTableSymbols(*this, entries_.size(), [](std::size_t, const SymH&) {}));
    // Reached only by the call that does the counting, so repeated queries do not print the table
    // again. DumpElements takes mutex_ while this method still holds it, so the lock must allow
    // re-entry by the same thread.
    DumpElements(ObjFileDebug::DebugStream());
    return element_count_;
}

void CDWARF::DumpElements(std::ostream& out) {
    const Guard guard(mutex_);
    // The mode test must come first: it is what keeps a null objfile_ from being dereferenced on
    // the right.
    if (TableDumpsMode(objfile_) != 1 || !objfile_->DisplayElements())
        return;
    const ObjFileDebug::DebugIndentGuard indentation(false, 1);
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << "Elements of HiSymbolTable\n"
        << "symbol      handle details              symbol table details\n";
    WalkTableSymbols(*this, entries_.size(), [&](std::size_t n, const SymH& symbol) {
        out << std::dec << std::right << std::setfill(' ') << std::setw(6) << n << ": ";
        // A symbol without an entry still gets its numbered row, so row numbers stay in step with
        // the walk.
        if (const CDWARFEntry* entry = entries_.At(EntryNumberOf(symbol.Index())))
            WriteEntryLine(*entry, out, elp_all);
        out << '\n';
    });
    out << '\n';
    out.flags(flags);
    out.fill(fill);
}

std::ostream& CDWARF::Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                            std::uint64_t fallback) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return out;
    // The entry's line goes out ahead of the base class's text, which is printed either way.
    if (print_symbol_full_) {
        ObjFileDebug::DebugIndent(out);
        if (const CDWARFEntry* entry = entries_.At(EntryNumberOf(symbol.Index())))
            WriteEntryLine(*entry, out, elp_all);
        out << '\n';
    }
    return CDefaultHiSymbolTable::Print(out, symbol, address, fallback);
}

} // namespace symbols
