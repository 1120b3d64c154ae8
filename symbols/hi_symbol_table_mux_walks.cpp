// The walks of the high-level multiplexer that run on from one member into the next: the
// table-wide iteration, the global scope's symbol list, look-ups by name across the members'
// scopes, labels, and the source line or labels at an address that its own member lacks.

#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/hi_symbol_table_mux.h"
#include "symbols/mux_labels.h"

namespace symbols {

// The first member with a symbol answers; a member whose table is empty is passed over, so
// that a walk over the whole table does not end before the members that have symbols.
CHiSymbolTable::SymH CHiSymbolTableMux::first_symbol() {
    CObjFileMuxContext context(mux_, "first_symbol");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CHiSymbolTable* table = HiTableOfFile(m);
        if (table == nullptr || table == &empty_)
            continue;
        const SymH first = table->first_symbol();
        if (!table->IsABadHandle(first))
            return first;
    }
    return handles::NullHiSymHandle();
}

// A member that runs out hands on to the first symbol of the next member that has one; the
// members after a position of no member are none, so such a position stays at the end.
CHiSymbolTable::SymH CHiSymbolTableMux::iterate(SymH& cursor) {
    CObjFileMuxContext context(mux_, "iterate");
    return Step(cursor, true);
}

// The step past a member's first symbol that `iterate` hands on to hands on no further: a
// member that calls its own first symbol bad then cannot send the walk round again.
CHiSymbolTable::SymH CHiSymbolTableMux::Step(SymH& cursor, bool hand_on) {
    const SymH was = cursor.Copy();
    CObjFile* file = mux_.FileOfOwner(was.Owner());
    SymH result = MemberTableOf(was.Owner())->iterate(cursor);
    if (IsABadHandle(result)) {
        for (CObjFile* m = mux_.NextFile(file); hand_on && m != mux_.EndFile();
             m = mux_.NextFile(m)) {
            CHiSymbolTable* table = OwnTableOf(m);
            if (table == nullptr)
                continue;
            result = table->first_symbol();
            if (IsABadHandle(result))
                continue;
            cursor = result.Copy();
            CObjFileMuxContext nested(mux_, "iterate");
            Step(cursor, false);
            break;
        }
    } else if (IsABadHandle(cursor)) {
        for (CObjFile* m = mux_.NextFile(file); m != mux_.EndFile(); m = mux_.NextFile(m)) {
            CHiSymbolTable* table = OwnTableOf(m);
            if (table == nullptr)
                continue;
            cursor = table->first_symbol().Copy();
            if (!IsABadHandle(cursor))
                break;
        }
    }
    return result;
}

CHiSymbolTable::ListH CHiSymbolTableMux::ScopeSymsHandle(const ScopeH& scope) {
    CObjFileMuxContext context(mux_, "ScopeSymsHandle");
    if (scope != handles::GlobalScopeHandle())
        return MemberTableOf(scope.Owner())->ScopeSymsHandle(scope);
    CHiSymbolTable* first = &empty_;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m)) {
            first = table;
            break;
        }
    return first->ScopeSymsHandle(scope);
}

// The global scope's list goes on with the global lists of the members after the list's own,
// one member after another; each member is visited once, whatever owner its list carries.
CHiSymbolTable::SymH CHiSymbolTableMux::NextSymHandle(ListH& list) {
    CObjFileMuxContext context(mux_, "NextSymHandle");
    CObjFile* file = mux_.FileOfOwner(list.Owner());
    SymH result = MemberTableOf(list.Owner())->NextSymHandle(list);
    for (CObjFile* m = mux_.NextFile(file);
         result == handles::NullHiSymHandle() && ListKind(list) == kGlobalListKind &&
         m != mux_.EndFile();
         m = mux_.NextFile(m)) {
        CHiSymbolTable* table = HiTableOfFile(m);
        if (table == nullptr)
            continue;
        list = table->ScopeSymsHandle(handles::GlobalScopeHandle());
        if (list == handles::NullHiSymListHandle())
            continue;
        CObjFileMuxContext nested(mux_, "NextSymHandle");
        result = MemberTableOf(list.Owner())->NextSymHandle(list);
    }
    return result;
}

// A global list counts its own member's symbols and those of the global lists after it.
int CHiSymbolTableMux::Count(const ListH& list) {
    CObjFileMuxContext context(mux_, "Count");
    if (ListKind(list) != kGlobalListKind)
        return MemberTableOf(list.Owner())->Count(list);
    ListH current = list.Copy();
    int count = 0;
    for (CObjFile* f = mux_.FileOfOwner(list.Owner()); f != mux_.EndFile();) {
        if (CHiSymbolTable* table = HiTableOfFile(f))
            count += table->Count(current);
        f = mux_.NextFile(f);
        CHiSymbolTable* next = HiTableOfFile(f);
        current = next == nullptr ? handles::NullHiSymListHandle()
                                  : next->ScopeSymsHandle(handles::GlobalScopeHandle());
    }
    return count;
}

int CHiSymbolTableMux::EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) {
    CObjFileMuxContext context(mux_, "EnclosedScopes");
    if (scope != handles::GlobalScopeHandle())
        return MemberTableOf(scope.Owner())->EnclosedScopes(scope, out);
    const std::int64_t before = static_cast<std::int64_t>(out.size());
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { t.EnclosedScopes(scope, out); });
    return static_cast<int>(static_cast<std::int64_t>(out.size()) - before);
}

int CHiSymbolTableMux::LookUpAllScopes(const char* name, std::vector<SymH>& out,
                                       int address_space) {
    CObjFileMuxContext context(mux_, "LookUpAllScopes");
    int found = 0;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) {
        found += t.LookUp(handles::AllScopesHandle(), name, out, address_space);
    });
    return found;
}

int CHiSymbolTableMux::LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
                              int address_space) {
    CObjFileMuxContext context(mux_, "LookUp");
    if (scope != handles::GlobalScopeHandle() && scope != handles::AllScopesHandle())
        return MemberTableOf(scope.Owner())->LookUp(scope, name, out, address_space);
    int found = 0;
    ForEachMember(
        [&](CObjFile*, CHiSymbolTable& t) { found += t.LookUp(scope, name, out, address_space); });
    return found;
}

// Outward from a scope: its own member's chain first, then the global scopes of the others.
// Between two scopes of one member every address space is searched; scopes of two members
// enclose nothing of each other.
int CHiSymbolTableMux::LookUp(const ScopeH& scope, const ScopeH& outer, const char* name,
                              std::vector<SymH>& out, int address_space) {
    CObjFileMuxContext context(mux_, "LookUp");
    if (scope == handles::GlobalScopeHandle())
        return LookUp(scope, name, out, address_space);
    CHiSymbolTable* own = MemberTableOf(scope.Owner());
    if (outer != handles::GlobalScopeHandle()) {
        if (MemberTableOf(outer.Owner()) != own)
            return 0;
        return own->LookUp(scope, outer, name, out, -2);
    }
    int found = own->LookUp(scope, outer, name, out, address_space);
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        CHiSymbolTable* table = OwnTableOf(m);
        if (table != nullptr && table != own)
            found += table->LookUp(handles::GlobalScopeHandle(), name, out, address_space);
    }
    return found;
}

namespace {

// The first good label of the members from `file` on.
CHiSymbolTable::SymH
HiMuxFirstLabelFrom(CObjFileMux& mux, CObjFile* file,
                    const std::function<CHiSymbolTable*(CObjFile*)>& table_of) {
    for (CObjFile* m = file; m != mux.EndFile(); m = mux.NextFile(m))
        if (CHiSymbolTable* table = table_of(m)) {
            const CHiSymbolTable::SymH label = table->FirstLabel();
            if (!table->IsABadHandle(label))
                return label;
        }
    return handles::NullHiSymHandle();
}

} // namespace

CHiSymbolTable::SymH CHiSymbolTableMux::FirstLabel() {
    CObjFileMuxContext context(mux_, "FirstLabel");
    return HiMuxFirstLabelFrom(mux_, mux_.FirstFile(),
                               [this](CObjFile* f) { return HiTableOfFile(f); });
}

CHiSymbolTable::SymH CHiSymbolTableMux::NextLabel(const SymH& label) {
    CObjFileMuxContext context(mux_, "NextLabel");
    CObjFile* file = mux_.FileOfOwner(label.Owner());
    CHiSymbolTable* own = OwnTableOf(file);
    const SymH next = (own == nullptr ? &empty_ : own)->NextLabel(label);
    if (!IsABadHandle(next))
        return next;
    return HiMuxFirstLabelFrom(mux_, mux_.NextFile(file),
                               [this](CObjFile* f) { return HiTableOfFile(f); });
}

// The member that holds the address first; when it finds nothing, the other members in order,
// each in its own addresses, the first to find anything winning.
CHiSymbolTable::SrcH CHiSymbolTableMux::SourceInfoImpl(std::uint64_t address, int mode,
                                                       std::uint64_t second) {
    CObjFileMuxContext context(mux_, "SourceInfoImpl");
    std::uint64_t offset = 0;
    CObjFile* holder = mux_.FileAtAddress(address, offset);
    CHiSymbolTable* table = HiTableOfFile(holder);
    SrcH result = table == nullptr ? handles::NullHiSourceHandle()
                                   : table->SourceInfoImpl(address - offset, mode, second);
    if (result != handles::NullHiSourceHandle())
        return result;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        if (m == holder)
            continue;
        CHiSymbolTable* member = HiTableOfFile(m);
        if (member == nullptr)
            continue;
        const std::uint64_t o = mux_.BaseAddressOf(m);
        if (mode == 2) {
            if (o <= address && address - o < m->EndAddressImpl())
                result = member->SourceInfoImpl(address - o, 2, second);
        } else if (mode == 0 || mode == 1) {
            if (address >= o)
                result = member->SourceInfoImpl(address - o, mode, second);
        } else if (mode == 3) {
            result = member->SourceInfoImpl(address >= o ? address - o : 0, 3, second);
        }
        if (result != handles::NullHiSourceHandle())
            return result;
    }
    return result;
}

// The member holding the address first; when it has nothing, the nearest members above or
// below.
int CHiSymbolTableMux::LabelsImpl(std::uint64_t address, int kind, SymDeque& out,
                                  int address_space) {
    CObjFileMuxContext context(mux_, "LabelsImpl");
    const std::size_t before = out.size();
    AskMembersForLabels(
        mux_, address, kind,
        [&](CObjFile* file, std::uint64_t at, int k) {
            CHiSymbolTable* table = HiTableOfFile(file);
            if (table != nullptr)
                table->LabelsImpl(at, k, out, address_space);
            return table != nullptr;
        },
        [&] { return out.size(); });
    return static_cast<int>(out.size() - before);
}

// Every member the range reaches adds its labels; the whole list, what it held before
// included, is then ordered by address and symbol and given the multiplexer's addresses.
int CHiSymbolTableMux::LabelsImpl(std::uint64_t from, std::uint64_t to, LabelEntries& out,
                                  int address_space) {
    CObjFileMuxContext context(mux_, "LabelsImpl");
    const std::size_t before = out.size();
    for (CObjFile* file : mux_.FilesAround(from, to))
        if (CHiSymbolTable* table = HiTableOfFile(file))
            table->LabelsImpl(from, to, out, address_space);
    PlaceLabelEntries(mux_, out);
    return static_cast<int>(out.size() - before);
}

} // namespace symbols
