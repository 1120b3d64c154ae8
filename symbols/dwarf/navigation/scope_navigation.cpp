// The reader's moves between scopes, types and sources: the scope of a class type and the class
// of a pointer to member, the scope around a scope, the symbols of a scope, the file scope of a
// file name, the scope of a source line and the scope of a numeric index. Every answer to a bad
// or unresolvable argument is the null handle of its kind.

#include <set>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/reader_processing.h"

namespace symbols {

namespace {

// The index that stands for no scope. A scope index holds the entry number above a low byte with
// the scope kind, so one built from a 32-bit entry number stays below 2^40 and cannot equal this
// value.
constexpr std::uint64_t kNoNavigationIndex = ~std::uint64_t(0);

} // namespace

// Goes by the name, not by a particular entry, so source file entries of one name share one scope
// index. EnclosingScope and FileScope both come through here and so give equal handles for the
// same file. Both already hold the guard when they call, so mutex_ must stay lockable again by the
// thread that has it.
std::uint64_t CDWARF::FileScopeIndexByName(const char* name) {
    const Guard guard(mutex_);
    const CDWARFEntry* first = firstSourceFileEntry(name);
    return first == nullptr ? kNoNavigationIndex : ScopeIndexOfEntry(*first, sc_file);
}

// Tries the function's own member scope first, then the parent of its declaration. The parent must
// be an ek_tag entry: a function declared in a namespace gets no index here, and EnclosingScope
// then falls back to the file.
std::uint64_t CDWARF::OutOfLineMemberScopeIndex(CDWARFEntry& function) {
    const Guard guard(mutex_);
    if (const std::uint64_t own = MemberScopeHandle(function); own != ~std::uint64_t(0))
        return own;
    const CDWARFEntry* declaration = ProxyOf(function);
    // The chain can end at the function itself. For a function at file level the parent is then
    // the source file, which the ek_tag test below turns away.
    if (declaration == nullptr)
        declaration = FollowSpecificationChain(&function);
    const CDWARFEntry* cls = declaration == nullptr ? nullptr : entries_.At(declaration->parent);
    if (cls == nullptr || cls->symbol_kind != CDWARFEntry::ek_tag)
        return kNoNavigationIndex;
    return ScopeIndexOfEntry(*cls, sc_class);
}

// One step outwards, so a caller can repeat it until the null handle. A block in a function of a
// file goes to the function, the file, the global scope and then null, as the global scope has
// nothing around it.
CDWARF::ScopeH CDWARF::EnclosingScope(const ScopeH& scope, bool lexical) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(scope) || scope == handles::GlobalScopeHandle())
        return handles::NullHiScopeHandle();
    CDWARFEntry* rec = entryOfIndex(scope.Index());
    if (rec == nullptr || rec->offset == kNoEntry)
        return handles::NullHiScopeHandle();
    CDWARFEntry* parent = entries_.At(rec->parent);
    const auto fromIndex = [&](std::uint64_t index) {
        return index == kNoNavigationIndex ? handles::NullHiScopeHandle()
                                           : MakeScopeHandle(*mux, index);
    };
    ScopeH candidate;
    if (parent == nullptr) {
        candidate = handles::GlobalScopeHandle();
    } else if (rec->symbol_kind == CDWARFEntry::ek_func &&
               parent->symbol_kind == CDWARFEntry::ek_src_file) {
        // A member function defined at file level lies in its class, unless the lexical
        // nesting is asked for; one whose class is not found lies in its file.
        std::uint64_t index = kNoNavigationIndex;
        if (rec->class_member != 0 && !lexical)
            index = OutOfLineMemberScopeIndex(*rec);
        // The file is looked up again by its name instead of using the parent entry directly, so
        // that the handle equals the one FileScope gives for that name.
        if (index == kNoNavigationIndex)
            index = FileScopeIndexByName(parent->name);
        candidate = fromIndex(index);
    } else {
        // The direct parent of an ek_alexblk entry is set aside for its source file. If none is
        // found, parent becomes null, and the switch below takes ek_invalid to its default, the
        // global scope.
        if (rec->symbol_kind == CDWARFEntry::ek_alexblk)
            parent = entries_.Find(rec, CDWARFEntry::ek_src_file);
        switch (parent == nullptr ? int(CDWARFEntry::ek_invalid) : int(parent->symbol_kind)) {
        case CDWARFEntry::ek_tag:
            candidate = fromIndex(ScopeIndexOfEntry(*parent, sc_class));
            break;
        case CDWARFEntry::ek_func:
            candidate = fromIndex(ScopeIndexOfEntry(*parent, sc_func));
            break;
        // A typedef of function type is a function's declaration and counts as a function scope;
        // other typedefs enclose nothing.
        case CDWARFEntry::ek_typedef:
            candidate = parent->type_kind == CDWARFEntry::tk_func
                            ? fromIndex(ScopeIndexOfEntry(*parent, sc_func))
                            : handles::NullHiScopeHandle();
            break;
        case CDWARFEntry::ek_lexblk:
            candidate = fromIndex(ScopeIndexOfEntry(*parent, sc_block));
            break;
        case CDWARFEntry::ek_src_file:
            candidate = fromIndex(FileScopeIndexByName(parent->name));
            break;
        default:
            candidate = handles::GlobalScopeHandle();
            break;
        }
    }
    // A scope must not be its own surroundings, or a walk that repeats this step until null would
    // never end.
    return candidate == scope ? handles::NullHiScopeHandle() : candidate;
}

CDWARF::ScopeH CDWARF::FileScope(const char* name) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    const std::uint64_t index = name == nullptr ? kNoNavigationIndex : FileScopeIndexByName(name);
    if (mux == nullptr || index == kNoNavigationIndex)
        return handles::NullHiScopeHandle();
    return MakeScopeHandle(*mux, index);
}

CDWARF::ScopeH CDWARF::ScopeHandle(const TypeH& type) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(type) || Type(type) != bt_SUC)
        return handles::NullHiScopeHandle();
    // The type of a variable is held on the variable's entry; the scope is the one of the entry
    // that defines the aggregate, which names it and which its file encloses.
    const TypeH defining = canonicalTarget(type);
    // Without a usable defining entry the type's own entry serves. The mask keeps the entry number
    // in bits 8 to 39 and clears the old kind: 0x1205 becomes 0x1200, and sc_class then fills the
    // low byte.
    const std::uint64_t index = IsABadHandle(defining) ? type.Index() : defining.Index();
    return MakeScopeHandle(*mux, (index & 0xFFFFFFFF00u) | sc_class);
}

// The class is read from the entry's at_containing_type attribute at each call. Seek,
// FindAttribute and ReadReference share the position of die_reader_, so they must run in this
// order with no other read between them.
CDWARF::TypeH CDWARF::ClassFromHandle(const TypeH& type) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    const CDWARFEntry* entry = IsABadHandle(type) ? nullptr : entryOfIndex(type.Index());
    if (mux == nullptr || entry == nullptr || entry->IsSynthetic() ||
        !die_reader_->Seek(entry->offset) || !die_reader_->FindAttribute(at_containing_type))
        return handles::NullHiTypeHandle();
    const std::uint64_t reference = die_reader_->ReadReference();
    // Entry offsets have 32 bits. Without the range test the cast would cut a larger reference
    // short, and 0x100000010 would find the entry at 0x10.
    const CDWARFEntry* cls =
        reference > 0xFFFFFFFFu ? nullptr : FindDIE(static_cast<std::uint32_t>(reference), false);
    if (cls == nullptr)
        return handles::NullHiTypeHandle();
    const TypeH canonical = CanonicalTypeHandle(*mux, MakeHiTypeHandle(*mux, cls));
    return canonical == type ? handles::NullHiTypeHandle() : canonical;
}

// The position a record gets here is the index that ScopeHandleFromIndex later takes, so the order
// of the calls is part of the result. In operating modes other than 1 nothing is recorded.
void CDWARF::RecordScopeIndexEntry(std::uint32_t offset, std::uint32_t scope_kind) {
    const Guard guard(mutex_);
    if (objfile_ != nullptr && objfile_->OperatingMode() == 1)
        display_order_.emplace_back(offset, scope_kind);
}

// The same number means two things: a place in display_order_, or an entry number when
// is_entry_index is set. In the table the scope kind was recorded with the offset; for an entry it
// follows from the symbol kind.
CDWARF::ScopeH CDWARF::ScopeHandleFromIndex(std::uint64_t index, bool is_entry_index) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return handles::NullHiScopeHandle();
    const std::uint32_t number = static_cast<std::uint32_t>(index);
    if (!is_entry_index) {
        // The scope index table: its first two places stand for all scopes and the global scope.
        if (number == 0)
            return handles::AllScopesHandle();
        if (number == 1)
            return handles::GlobalScopeHandle();
        if (index >= display_order_.size())
            return handles::NullHiScopeHandle();
        // A place whose offset is all ones has no entry behind it and answers null, as does an
        // offset that FindDIE cannot resolve.
        const auto& [offset, kind] = display_order_[static_cast<std::size_t>(index)];
        const CDWARFEntry* found = offset == ~std::uint32_t(0) ? nullptr : FindDIE(offset, false);
        return found == nullptr ? handles::NullHiScopeHandle()
                                : MakeScopeHandle(*mux, ScopeIndexOfEntry(*found, int(kind)));
    }
    const CDWARFEntry* rec = entries_.At(number);
    if (rec == nullptr)
        return number == 0 ? handles::AllScopesHandle() : handles::GlobalScopeHandle();
    switch (rec->symbol_kind) {
    case CDWARFEntry::ek_tag:
    case CDWARFEntry::ek_namespace:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_class));
    case CDWARFEntry::ek_func:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_func));
    case CDWARFEntry::ek_lexblk:
    case CDWARFEntry::ek_alexblk:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_block));
    case CDWARFEntry::ek_src_file:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_file));
    default:
        return handles::NullHiScopeHandle();
    }
}

// Goes from the source to its address map position, from there to the address record, and takes
// the entry that the record names as its scope.
CDWARF::ScopeH CDWARF::SourceScope(const SrcH& source) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(source))
        return handles::NullHiScopeHandle();
    // A negative map position names a record of an overlay's map.
    CDWARFEntry* rec =
        entries_.At(AddressRecordOfPosition(AddressMapPositionOfSource(source.Index())).scope);
    // A synthetic entry is replaced by its target, one step only. An ek_alexblk entry is kept,
    // because its own case below needs its parent.
    if (rec != nullptr && rec->IsSynthetic() && rec->symbol_kind != CDWARFEntry::ek_alexblk)
        rec = entries_.At(rec->target);
    if (rec == nullptr)
        return handles::NullHiScopeHandle();
    switch (rec->symbol_kind) {
    case CDWARFEntry::ek_func:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_func));
    case CDWARFEntry::ek_lexblk:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_block));
    case CDWARFEntry::ek_src_file:
        return MakeScopeHandle(*mux, ScopeIndexOfEntry(*rec, sc_file));
    // Such a block answers with a file scope on its parent, whereas ScopeHandleFromIndex gives it
    // a block scope. The parent's number is widened before the shift, so numbers above 0xFFFFFF
    // keep their top bits: 0x1000001 gives 0x100000100, plus the kind.
    case CDWARFEntry::ek_alexblk:
        return rec->parent == kNoEntry || entries_.At(rec->parent) == nullptr
                   ? handles::NullHiScopeHandle()
                   : MakeScopeHandle(*mux, std::uint64_t(rec->parent) << 8 | sc_file);
    default:
        return handles::NullHiScopeHandle();
    }
}

// Appends to the vector without clearing it and returns how many were added. The pointers refer to
// text held elsewhere, not to copies.
int CDWARF::IncludeDirectories(const FileH& file, std::vector<const char*>& directories) {
    const Guard guard(mutex_);
    CDWARF2* version = AsDWARF2();
    if (version == nullptr || file_table_ == nullptr || file_table_->IsABadHandle(file))
        return 0;
    const CDWARFEntry* unit = firstSourceFileEntry((*file_table_)[file]);
    if (unit == nullptr)
        return 0;
    // The directories of the unit's line program, kept by the unit's offset in their order.
    const auto range = version->Passes().include_directories.directories.equal_range(unit->offset);
    int appended = 0;
    for (auto at = range.first; at != range.second; ++at, ++appended)
        directories.push_back(at->second);
    return appended;
}

// The names are the keys of the class-name index, to which EquivalentFromAnalysedDebugInfo adds,
// so a later call can return more. Without an index the list is empty.
std::vector<const char*> CDWARF::AllTypes() {
    const Guard guard(mutex_);
    std::vector<const char*> names;
    if (structure_equivalence_ != nullptr)
        for (const auto& named : structure_equivalence_->classes)
            names.push_back(named.first);
    return names;
}

// The names are compared as pointers, so equal text at two addresses does not count as one name.
// The subscript on classes is there for its effect: it adds a record for a new name, which
// AllTypes then lists, and leaves an existing one alone.
bool CDWARF::EquivalentFromAnalysedDebugInfo(const TypeH& first, const TypeH& second) {
    const Guard guard(mutex_);
    const CDWARFEntry* a = IsABadHandle(first) ? nullptr : entryOfIndex(first.Index());
    const CDWARFEntry* b = IsABadHandle(second) ? nullptr : entryOfIndex(second.Index());
    // Two types of one name are recorded under it in the class-name index; the answer is the
    // comparison's own.
    if (a != nullptr && b != nullptr && a->name == b->name && a->name != nullptr &&
        *a->name != '\0' && structure_equivalence_ != nullptr)
        structure_equivalence_->classes[a->name];
    return false;
}

} // namespace symbols
