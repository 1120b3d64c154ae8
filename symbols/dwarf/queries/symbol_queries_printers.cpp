// The reader's detail of each handle kind after the handle's own text: the entry number and the
// kinds the index carries, or the name of a special or bad handle; and the dumps of the reader's
// offset-to-overlay map and name index.

#include <iomanip>
#include <ostream>

#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"

namespace symbols {

namespace {

// The entry number of an index in hexadecimal, zero-filled to the width; the stream stays in
// hexadecimal.
std::ostream& HandleEntryNumber(std::ostream& out, std::uint64_t index, int width) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(width)
               << CDWARF::EntryNumberOf(index);
}

} // namespace

void CDWARF::PrintHandleDetail(std::ostream& out, const SymH& symbol) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol)) {
        out << "<bad symbol>";
        return;
    }
    const std::uint64_t index = symbol.Index();
    HandleEntryNumber(out, index, 8) << ' ' << static_cast<BasicType>(index >> 3 & 0x1f) << ' '
                                     << static_cast<SymbolKind>(index & 7);
}

void CDWARF::PrintHandleDetail(std::ostream& out, const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type)) {
        out << "<bad type>";
        return;
    }
    const std::uint64_t index = type.Index();
    HandleEntryNumber(out, index, 8)
        << ' ' << static_cast<BasicType>(index >> 1 & 0x1f) << ' ' << (index & 1);
}

void CDWARF::PrintHandleDetail(std::ostream& out, const ScopeH& scope) {
    const Guard guard(mutex_);
    if (scope == handles::GlobalScopeHandle()) {
        out << "<global scope>";
        return;
    }
    if (scope == handles::AllScopesHandle()) {
        out << "<all scopes>";
        return;
    }
    if (IsABadHandle(scope)) {
        out << "<bad scope>";
        return;
    }
    out << "scp=" << scope << '(';
    HandleEntryNumber(out, scope.Index(), 6);
    if (IsNamespace(scope))
        out << " namespace";
    else
        out << ' ' << Kind(scope);
    out << ')';
}

void CDWARF::PrintHandleDetail(std::ostream& out, const SrcH& source) {
    const Guard guard(mutex_);
    if (source == handles::OverlayedSourceHandle()) {
        out << "<overlayed source>";
        return;
    }
    if (IsABadHandle(source)) {
        out << "<bad source>";
        return;
    }
    out << "src=" << source << std::dec << std::left;
}

void CDWARF::PrintHandleDetail(std::ostream& out, const ListH& list) {
    const Guard guard(mutex_);
    if (IsABadHandle(list)) {
        out << "<bad sym list>";
        return;
    }
    const std::uint64_t index = list.Index();
    out << "syl=";
    HandleEntryNumber(out, index, 8) << ' ' << static_cast<SymbolListKind>(index & 7);
}

bool CDWARF::DumpOffsetOverlayMap(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || objfile_->OperatingMode() != 1 ||
        !objfile_->DisplayProducerOverlayMap())
        return true;
    out << "\n        Offset -> Overlay Map\n";
    std::size_t position = 0;
    for (const OffsetStepMap::Entry& record : offset_steps_.entries) {
        out << std::dec << std::right << std::setfill(' ') << std::setw(5) << position++ << ": "
            << std::hex << std::setfill('0') << std::setw(8) << record.key << "   "
            << record.value.area << ' ' << record.value.overlay << '\n';
    }
    out << '\n';
    return true;
}

bool CDWARF::DumpNameIndex(std::ostream& out, const char* title) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || objfile_->OperatingMode() != 1 || !objfile_->DisplaySymbolNames())
        return true;
    // Written once.
    objfile_->SetDisplaySymbolNames(false);
    if (title != nullptr)
        out << title << '\n';
    name_index_->Dump(out, nullptr);
    return true;
}

} // namespace symbols
