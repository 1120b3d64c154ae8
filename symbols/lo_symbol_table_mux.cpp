#include "symbols/lo_symbol_table_mux.h"

#include <algorithm>

#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/section_table.h"
#include "symbols/mux_labels.h"

namespace symbols {

CLoSymbolTableMux::CLoSymbolTableMux(CObjFileMux& mux, MemberTableSelector select)
    : CLoSymbolTable(&mux, 0), mux_(mux), select_(std::move(select)), empty_(mux.EndFile()) {}

CLoSymbolTable* CLoSymbolTableMux::MemberTable(CObjFile* file) {
    if (file == nullptr || file == mux_.EndFile())
        return &empty_;
    return select_(*file);
}

CLoSymbolTable* CLoSymbolTableMux::MemberTableOf(std::uint32_t owner) {
    CLoSymbolTable* table = MemberTable(mux_.FileOfOwner(owner));
    return table == nullptr ? &empty_ : table;
}

std::vector<CLoSymbolTable*> CLoSymbolTableMux::tables_after(CObjFile* file) {
    std::vector<CLoSymbolTable*> tables;
    for (CObjFile* m = file == mux_.EndFile() ? file : mux_.NextFile(file); m != mux_.EndFile();
         m = mux_.NextFile(m)) {
        CLoSymbolTable* table = MemberTable(m);
        if (table != nullptr && table != &empty_)
            tables.push_back(table);
    }
    return tables;
}

std::uint64_t CLoSymbolTableMux::placed(std::uint32_t owner, std::uint64_t value) {
    return mux_.ExtendAddress(value + mux_.BaseAddressOf(mux_.FileOfOwner(owner)));
}

std::int32_t CLoSymbolTableMux::Elements() {
    CObjFileMuxContext context(mux_, "Elements");
    std::int32_t count = 0;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CLoSymbolTable* table = MemberTable(m))
            count += table->Elements();
    return count;
}

CLoSymbolTable::H CLoSymbolTableMux::first_symbol() {
    CObjFileMuxContext context(mux_, "first_symbol");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CLoSymbolTable* table = MemberTable(m);
        if (table == nullptr)
            continue;
        const H first = table->first_symbol();
        if (!table->IsABadHandle(first))
            return first;
    }
    return handles::NullLoSymHandle();
}

// A member that runs out hands on to the first symbol of the next member that has one, so the
// walk passes through the members in order; a position of no member stays at the end.
CLoSymbolTable::H CLoSymbolTableMux::iterate(H& next) {
    CObjFileMuxContext context(mux_, "iterate");
    const std::uint32_t owner = next.Owner();
    CObjFile* file = mux_.FileOfOwner(owner);
    H result = MemberTableOf(owner)->iterate(next);
    if (IsABadHandle(result)) {
        for (CLoSymbolTable* table : tables_after(file)) {
            const H first = table->first_symbol();
            if (table->IsABadHandle(first))
                continue;
            result = first;
            next = first;
            table->iterate(next);
            break;
        }
    } else if (IsABadHandle(next)) {
        for (CLoSymbolTable* table : tables_after(file)) {
            next = table->first_symbol();
            if (!table->IsABadHandle(next))
                break;
        }
    }
    return result;
}

CSectionTable* CLoSymbolTableMux::SectionTable() {
    return mux_.SectionTable();
}

const char* CLoSymbolTableMux::ObjfileSimpleName() {
    return mux_.SimpleName();
}

// Questions about one handle go to the member that made it, in an operation of their name.
#define XQ_FORWARD(name, owner, ...)                                                               \
    CObjFileMuxContext context(mux_, #name);                                                       \
    return MemberTableOf(owner)->name(__VA_ARGS__)

const char* CLoSymbolTableMux::ObjfileName(const H& symbol) {
    XQ_FORWARD(ObjfileName, symbol.Owner(), symbol);
}
const char* CLoSymbolTableMux::Name(const H& symbol) {
    XQ_FORWARD(Name, symbol.Owner(), symbol);
}
const char* CLoSymbolTableMux::FullName(const H& symbol) {
    XQ_FORWARD(FullName, symbol.Owner(), symbol);
}
bool CLoSymbolTableMux::IsABadHandle(const H& symbol) {
    XQ_FORWARD(IsABadHandle, symbol.Owner(), symbol);
}
LoSymbolKind CLoSymbolTableMux::Type(const H& symbol) {
    XQ_FORWARD(Type, symbol.Owner(), symbol);
}
int CLoSymbolTableMux::AddressSpace(const H& symbol) {
    XQ_FORWARD(AddressSpace, symbol.Owner(), symbol);
}
std::uint64_t CLoSymbolTableMux::Alignment(const H& symbol) {
    XQ_FORWARD(Alignment, symbol.Owner(), symbol);
}
std::uint64_t CLoSymbolTableMux::Size(const H& symbol) {
    XQ_FORWARD(Size, symbol.Owner(), symbol);
}
std::uint64_t CLoSymbolTableMux::RelOffset(const H& symbol) {
    XQ_FORWARD(RelOffset, symbol.Owner(), symbol);
}
std::uint64_t CLoSymbolTableMux::RawValue(const H& symbol) {
    XQ_FORWARD(RawValue, symbol.Owner(), symbol);
}
handles::SectionHandle CLoSymbolTableMux::Section(const H& symbol) {
    XQ_FORWARD(Section, symbol.Owner(), symbol);
}
CLoSymbolTable::OvlH CLoSymbolTableMux::Overlay(const H& symbol) {
    XQ_FORWARD(Overlay, symbol.Owner(), symbol);
}
bool CLoSymbolTableMux::IsABadHandle(const ListH& list) {
    XQ_FORWARD(IsABadHandle, list.Owner(), list);
}
CLoSymbolTable::ListH CLoSymbolTableMux::OverlayedSymbols(const OvlH& overlay, const OvlH& other) {
    XQ_FORWARD(OverlayedSymbols, overlay.Owner(), overlay, other);
}
CLoSymbolTable::H CLoSymbolTableMux::NextOverlayedSymbol(ListH& list) {
    XQ_FORWARD(NextOverlayedSymbol, list.Owner(), list);
}
int CLoSymbolTableMux::Count(const ListH& list) {
    XQ_FORWARD(Count, list.Owner(), list);
}
int CLoSymbolTableMux::SectionSymbolAddressRangesImpl(
    const OvlH& overlay, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
    XQ_FORWARD(SectionSymbolAddressRangesImpl, overlay.Owner(), overlay, out);
}

#undef XQ_FORWARD

std::ostream& CLoSymbolTableMux::Print(std::ostream& out, const H& symbol, std::uint64_t a,
                                       std::uint64_t b) {
    CObjFileMuxContext context(mux_, "Print");
    return MemberTableOf(symbol.Owner())
        ->Print(out, symbol, a, b, ~std::uint64_t(0), ~std::uint64_t(0));
}

// Symbols of no section and of the special sections keep their values; the others move with
// their member.
std::uint64_t CLoSymbolTableMux::Value(const H& symbol) {
    CObjFileMuxContext context(mux_, "Value");
    CLoSymbolTable* table = MemberTableOf(symbol.Owner());
    const std::uint64_t value = table->Value(symbol);
    const handles::SectionHandle section = table->Section(symbol);
    CSectionTable* sections = table->SectionTable();
    if (sections == nullptr || sections->IsABadHandle(section) ||
        sections->IsASpecialSectionHandle(section))
        return value;
    return mux_.ExtendAddress(value + mux_.BaseAddressOf(table->ObjFile()));
}

std::uint64_t CLoSymbolTableMux::AbsAddrImpl(const H& symbol) {
    CObjFileMuxContext context(mux_, "AbsAddrImpl");
    return placed(symbol.Owner(), MemberTableOf(symbol.Owner())->AbsAddrImpl(symbol));
}

std::uint64_t CLoSymbolTableMux::LabelAddrImpl(const H& symbol) {
    CObjFileMuxContext context(mux_, "LabelAddrImpl");
    return placed(symbol.Owner(), MemberTableOf(symbol.Owner())->LabelAddrImpl(symbol));
}

// The member holding the address is asked in its own addresses, as the label questions ask it;
// the end it may report for the nearest function below comes back placed at its offset.
CLoSymbolTable::H CLoSymbolTableMux::FunctionAt(std::uint64_t address, std::uint64_t& end,
                                                int address_space, bool present) {
    CObjFileMuxContext context(mux_, "FunctionAt");
    const std::uint64_t a = mux_.ReduceAddress(address);
    CObjFile* file = mux_.FileContaining(a);
    CLoSymbolTable* table = file == nullptr ? nullptr : MemberTable(file);
    if (table == nullptr)
        return handles::NullLoSymHandle();
    const std::uint64_t offset = mux_.BaseAddressOf(file);
    const std::uint64_t before = end;
    const H found = table->FunctionAt(a - offset, end, address_space, present);
    if (end != before)
        end = mux_.ExtendAddress(end + offset);
    return found;
}

int CLoSymbolTableMux::NameListSize() {
    CObjFileMuxContext context(mux_, "NameListSize");
    int count = 0;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CLoSymbolTable* table = MemberTable(m))
            count += table->NameListSize();
    return count;
}

std::vector<const char*> CLoSymbolTableMux::AllNames() {
    CObjFileMuxContext context(mux_, "AllNames");
    std::vector<const char*> names;
    const int n = NameListSize();
    if (n <= 0)
        return names;
    names.reserve(static_cast<std::size_t>(n));
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CLoSymbolTable* table = MemberTable(m)) {
            const std::vector<const char*> own = table->AllNames();
            names.insert(names.end(), own.begin(), own.end());
        }
    return names;
}

int CLoSymbolTableMux::LookUp(const char* name, std::deque<H>& out, int address_space) {
    CObjFileMuxContext context(mux_, "LookUp");
    int found = 0;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CLoSymbolTable* table = MemberTable(m);
        if (table == nullptr)
            continue;
        std::deque<H> own;
        found += table->LookUp(name, own, address_space);
        out.insert(out.end(), own.begin(), own.end());
    }
    return found;
}

// The member holding the address is asked first; only when it has nothing does the search go to
// the nearest members above or below.
int CLoSymbolTableMux::LabelsImpl(std::uint64_t address, int kind, std::deque<H>& out,
                                  int address_space, bool present) {
    CObjFileMuxContext context(mux_, "LabelsImpl");
    const std::size_t before = out.size();
    AskMembersForLabels(
        mux_, address, kind,
        [&](CObjFile* file, std::uint64_t at, int k) {
            CLoSymbolTable* table = MemberTable(file);
            if (table != nullptr)
                table->LabelsImpl(at, k, out, address_space, present);
            return table != nullptr;
        },
        [&] { return out.size(); });
    return static_cast<int>(out.size() - before);
}

int CLoSymbolTableMux::LabelsImpl(std::uint64_t from, std::uint64_t to, LabelPairs& out,
                                  int address_space, bool present) {
    CObjFileMuxContext context(mux_, "LabelsImpl");
    const std::size_t before = out.size();
    for (CObjFile* file : mux_.FilesAround(from, to))
        if (CLoSymbolTable* table = MemberTable(file))
            table->LabelsImpl(from, to, out, address_space, present);
    PlaceLabelEntries(mux_, out);
    return static_cast<int>(out.size() - before);
}

} // namespace symbols
