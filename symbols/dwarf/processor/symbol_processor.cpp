/*
 * Builds the entry tree from the records the decoder hands over and ties entries to the ones they
 * refer to. process runs one record's operation, and AddEntry appends the entry under the
 * innermost open parent; OpenEntry, CloseEntry and link_sibling keep the stack of open parents and
 * the child and sibling links as entries arrive in order. References start as .debug_info offsets:
 * those to earlier entries are resolved at once, the others wait in the temporary state until
 * ResolvePendingReferences runs after the last entry. That state belongs to the context and must
 * exist while entries are read. Names, type names and addresses go into the context's indexes on
 * the way.
 */
#include "symbols/dwarf/processor/symbol_processor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/processor/entry_fields.h"

namespace symbols {

using namespace entry_fields;
using RefToSpec = CDWARFBaseTypes::RefToSpec;

namespace {

constexpr int kBadOffsetMessage = 47061;
constexpr int kBadOffsetDetail = 47062;

// Ten characters and the terminator fit the buffer; offset 0x2a becomes 0x0000002a.
std::string ProcessorOffsetText(std::uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", offset);
    return text;
}

} // namespace

// Warns about an offset that matches no entry. The entry blamed is the one resolveFor has noted in
// referrer_; outside such a call that holds kNoEntry, and the previous offset passed in is used.
// Without a raw reporter nothing is said.
void CDWARFSymbolProcessor::CBadSymbolOffsetReporter::Report(std::uint32_t offset,
                                                             std::uint32_t previous) {
    if (raw_reporter_ == nullptr)
        return;
    const std::uint32_t referrer =
        referrer_ != nullptr && *referrer_ != kNoEntry ? *referrer_ : previous;
    boost::format detail(ObjFileMessageText(kBadOffsetDetail));
    // Lets a message text with more or fewer than three placeholders be formatted without an
    // exception.
    detail.exceptions(boost::io::no_error_bits);
    detail % ".debug_info" % referrer % offset;
    raw_reporter_->Warning(kBadOffsetMessage, detail.str(), nullptr);
}

// The context must not be null, since its entry list is taken here. The reporter keeps the address
// of referrer_ and the cursor that of the reporter, so both rely on this object staying where it
// is.
CDWARFSymbolProcessor::CDWARFSymbolProcessor(CSymbolContext* context, CRawReporter* raw_reporter,
                                             std::uint32_t processor_family)
    : context_(context), bad_offset_reporter_(raw_reporter, &referrer_),
      raw_reporter_(raw_reporter), entries_(&context->EntryList()),
      processor_family_(processor_family) {
    // The bottom of the stack stands for no parent: top-level entries get kNoEntry as their
    // parent, and the stack is not empty before the first OpenEntry.
    open_entries_.push_back(kNoEntry);
    cursor_ = std::make_unique<DIEOffsetCursor>(*entries_, &bad_offset_reporter_);
}

CDWARFSymbolProcessor::~CDWARFSymbolProcessor() = default;

// Asks the context each time instead of keeping the pointer, so a missing state is noticed at the
// point of use.
CDWARFBaseTypes::temp_s& CDWARFSymbolProcessor::temp() {
    CDWARFBaseTypes::temp_s* state = context_->UnitRegistry();
    if (state == nullptr)
        throw ObjFile::internal_processing_error(
            "CDWARFSymbolProcessor - no temporary state while reading entries");
    return *state;
}

std::uint32_t CDWARFSymbolProcessor::ResolveOffset(std::uint32_t offset) {
    return cursor_->IndexOf(offset);
}

// Resolves an offset on behalf of an entry, so that a bad offset is reported against the entry
// that holds the reference. referrer_ is set only for the length of the lookup; left set, it would
// put the blame for later lookups on this owner.
std::uint32_t CDWARFSymbolProcessor::resolveFor(std::uint32_t owner, std::uint32_t offset) {
    const CDWARFEntry* referring = entries_->At(owner);
    referrer_ = referring == nullptr ? kNoEntry : referring->offset;
    const std::uint32_t index = ResolveOffset(offset);
    referrer_ = kNoEntry;
    return index;
}

bool CDWARFSymbolProcessor::IsInOverlay(std::uint32_t offset) {
    return context_->OffsetInOverlayArea(offset);
}

// Runs one record and returns this processor, the number the operation answered, and false. An
// operation must not call process again on the same processor: the second call throws.
std::tuple<CSymbolProcessor*, std::uint32_t, bool>
CDWARFSymbolProcessor::process(CSymbolInfo& info) {
    if (in_process_)
        throw ObjFile::internal_processing_error(kRecursionError +
                                                 ProcessorOffsetText(info.Offset()));
    // Clears the flag on every way out, also when the operation throws; otherwise each later
    // record would be refused as recursion.
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{in_process_, in_process_};
    in_process_ = true;
    const std::uint32_t index = info.Process();
    return std::make_tuple(static_cast<CSymbolProcessor*>(this), index, false);
}

// Appends an entry for the record, as a child of the innermost open entry. Its index is the list
// size before the append, which is what OpenEntry and link_sibling count on when they store the
// size as the number of the entry to come.
CDWARFEntry& CDWARFSymbolProcessor::AddEntry(CSymbolInfo& info) {
    if (open_entries_.empty())
        throw ObjFile::internal_processing_error(kAddEntryError);
    CDWARFEntry entry;
    entry.offset = info.Offset();
    entry.index = static_cast<std::uint32_t>(entries_->size());
    entry.parent = open_entries_.back();
    const std::int32_t depth = info.Depth();
    // Depths 0 to 14 are kept and anything else becomes 15: both 20 and the unset -1 give 15.
    entry.depth = depth >= 0 && depth <= 14 ? depth : 15;
    CDWARFEntry& added = entries_->push_back(entry);
    // A definition that names its declaration and has coordinates of its own is declared at
    // them, as a debugger shows it.
    if (info.HasDeclFile()) {
        CDWARFBaseTypes::temp_s& state = temp();
        if (state.declaration_coordinates_marker != kNoEntry) {
            CDWARFBaseTypes::DeclarationCoordinate coordinate;
            coordinate.start = added.index;
            coordinate.file = static_cast<std::uint32_t>(info.DeclFile());
            coordinate.line = info.DeclLine();
            auto placed = state.declaration_coordinates.Insert(coordinate);
            // Coordinates already held for this entry are overwritten, so the latest file and line
            // win.
            if (!placed.second) {
                placed.first->file = coordinate.file;
                placed.first->line = coordinate.line;
            }
        }
    }
    return added;
}

// Makes the entry the parent of those added next. first_child is the current list size, so the
// call must come before the first child is added: with 8 entries in the list, the first child will
// be number 8.
void CDWARFSymbolProcessor::OpenEntry(std::uint32_t index) {
    CDWARFEntry* entry = entries_->At(index);
    if (entry == nullptr)
        throw ObjFile::internal_processing_error(kOpenEntryError);
    entry->first_child = static_cast<std::uint32_t>(entries_->size());
    open_entries_.push_back(index);
}

// Takes back OpenEntry for an entry that turns out to have no children. The pop removes the
// innermost open entry, so index must name that one.
void CDWARFSymbolProcessor::CloseEntry(std::uint32_t index) {
    CDWARFEntry* entry = entries_->At(index);
    if (entry == nullptr || open_entries_.empty())
        throw ObjFile::internal_processing_error(kCloseEntryError);
    entry->first_child = kNoEntry;
    open_entries_.pop_back();
}

// Finishes an entry once everything below it has been read. With more set, the next entry added is
// its sibling, so the list size is stored as the link; otherwise the parent's children are
// complete and the parent leaves the stack. Returns the parent, or null for a top-level entry.
CDWARFEntry* CDWARFSymbolProcessor::link_sibling(std::uint32_t index, bool more) {
    CDWARFEntry* entry = entries_->At(index);
    if (entry == nullptr || (!more && open_entries_.empty()))
        throw ObjFile::internal_processing_error(kLinkSiblingError);
    if (more)
        entry->next_sibling = static_cast<std::uint32_t>(entries_->size());
    else
        open_entries_.pop_back();
    CDWARFEntry* parent = entries_->At(entry->parent);
    // last_child only grows: after children 5 and 9 it is 9, and finishing 5 again would not lower
    // it.
    if (parent != nullptr && (parent->last_child == kNoEntry || parent->last_child < index))
        parent->last_child = index;
    return parent;
}

// Drops names made of "$_" and a number by answering null: "$_12" goes, while "$_x" and a bare
// "$_" stay because the rest does not convert. A number too large for unsigned also stays.
const char* CDWARFSymbolProcessor::FilterName(const char* name) {
    if (name == nullptr || std::strncmp(name, "$_", 2) != 0)
        return name;
    try {
        boost::lexical_cast<unsigned>(name + 2);
        return nullptr;
    } catch (const boost::bad_lexical_cast&) {
        return name;
    }
}

// Enters a name in the name index and returns the index's pointer for it. Null and empty names
// come back unindexed, and names are filtered only when the producer kind is 1, so null can also
// mean a filtered name.
const char* CDWARFSymbolProcessor::ProcessName(std::uint32_t offset, const char* name,
                                               bool record) {
    if (name == nullptr || *name == '\0')
        return name;
    if (context_->ProducerKind() == 1) {
        name = FilterName(name);
        if (name == nullptr)
            return nullptr;
    }
    return context_->NameIndexOf().Add(name, offset, record);
}

// Turns null, empty and filtered names into EmptyText(), so that code such as
// markMethodDeclaration can read the first character of an entry's name without a null test.
const char* CDWARFSymbolProcessor::entryName(const CDWARFEntry& entry, const char* name,
                                             bool record) {
    if (name == nullptr || *name == '\0')
        return EmptyText();
    const char* kept = ProcessName(entry.offset, name, record);
    return kept == nullptr ? EmptyText() : kept;
}

void CDWARFSymbolProcessor::RegisterTypeName(CDWARFEntry& entry, const char* name) {
    if (entry.namespace_kind != CDWARFEntry::nk_none) {
        // The callback answers false at an ancestor that is a namespace of a kind other than
        // nk_named. A walk that ends false keeps the name out of the type names. Entries with
        // nk_none skip this test.
        const bool inside_anonymous = !entries_->ForEachAncestor(entry, [](const CDWARFEntry& a) {
            return !(a.namespace_kind != CDWARFEntry::nk_none &&
                     a.namespace_kind != CDWARFEntry::nk_named);
        });
        if (inside_anonymous)
            return;
    }
    context_->TypeNames().insert(name);
}

void CDWARFSymbolProcessor::addToAddressMap(int space, std::uint64_t address, std::uint32_t index) {
    context_->AddressMap()[space][address].Insert(index);
}

// Gives the entry its address and indexes it there. A negative address class marks record classes
// that have no address, and such entries stay unchanged.
void CDWARFSymbolProcessor::RegisterAddress(CSymbolInfo& info, CDWARFEntry& entry) {
    const std::int32_t space = info.AddressClass();
    if (space < 0)
        return;
    entry.value = info.Value();
    SetValueAndSpace(entry, CDWARFEntry::vk_av, std::uint32_t(space));
    // The map is chosen by the low six bits only, so space 0x41 uses map 1, while SetValueAndSpace
    // above gets the full number.
    addToAddressMap(int(space & 0x3f), entry.value, entry.index);
}

// Starts a reference whose target is still an offset. All ones in lpc means it carries no address;
// DeferReference tests for that value.
RefToSpec CDWARFSymbolProcessor::referenceTo(const CDWARFEntry& owner, std::uint32_t target) {
    RefToSpec reference;
    reference.lpc = ~std::uint64_t(0);
    reference.ix = owner.index;
    reference.target = target;
    reference.address_space = 0xFFFFFFFFu;
    reference.is_sub_chain = 0;
    reference.target_is_index = 0;
    return reference;
}

// Turns a function inside a structure or class into a function typedef, the form used for a method
// declaration. A parent without a name does not count, unless its own specification is still
// pending and may yet supply one.
void CDWARFSymbolProcessor::markMethodDeclaration(CDWARFEntry& entry) {
    const bool function = entry.symbol_kind == CDWARFEntry::ek_func;
    const bool function_typedef =
        entry.symbol_kind == CDWARFEntry::ek_typedef && entry.type_kind == CDWARFEntry::tk_func;
    if (!function && !function_typedef)
        return;
    const CDWARFEntry* parent = parentOf(entry);
    if (parent == nullptr || parent->symbol_kind != CDWARFEntry::ek_tag ||
        parent->type_kind != CDWARFEntry::tk_sc ||
        (*parent->name == '\0' && parent->pending != CDWARFEntry::pk_spec))
        return;
    if (function) {
        entry.symbol_kind = CDWARFEntry::ek_typedef;
        entry.type_kind = CDWARFEntry::tk_func;
    }
    if (*entry.name == '\0')
        entry.symbol_kind = CDWARFEntry::ek_typedef;
}

// Target 0 means the entry refers to nothing, so a class member can be marked as a method at once.
// With a target the marking waits, since the reference may decide what the entry is.
void CDWARFSymbolProcessor::ReferenceSpecification(CDWARFEntry& entry, RefToSpec reference) {
    if (reference.target != 0) {
        DeferReference(reference);
        return;
    }
    if (entry.class_member)
        markMethodDeclaration(entry);
}

// Takes a reference as far as it can go now: it is queued, applied, or given up when its target
// does not exist.
void CDWARFSymbolProcessor::DeferReference(RefToSpec reference) {
    if (!reference.target_is_index) {
        const CDWARFEntry* owner = entries_->At(reference.ix);
        // Entries come in ascending offset order, so a smaller offset has been read already. For
        // an owner at 0x80, target 0x40 is resolved here and 0x90 is queued.
        if (owner != nullptr && reference.target < owner->offset) {
            reference.target = resolveFor(reference.ix, reference.target);
            reference.target_is_index = 1;
        }
    }
    if (!reference.target_is_index) {
        temp().forward_typerefs.emplace(reference.target, reference);
        return;
    }
    if (reference.target < entries_->size()) {
        ApplyReference(reference.target, reference);
        return;
    }
    // The reference names no entry (reported when it was resolved): the owner keeps what it
    // has without it.
    CDWARFEntry* owner = entries_->At(reference.ix);
    if (owner == nullptr)
        return;
    if (reference.lpc != ~std::uint64_t(0)) {
        owner->value = reference.lpc;
        SetValueAndSpace(*owner, CDWARFEntry::vk_av, reference.address_space);
        addToAddressMap(int(reference.address_space), reference.lpc, owner->index);
    } else if (owner->class_member) {
        markMethodDeclaration(*owner);
    }
}

void CDWARFSymbolProcessor::ApplyReference(std::uint32_t target, const RefToSpec& reference) {
    CDWARFBaseTypes::RefsToSpecs& list = temp().refs_to_specs;
    // An element already in the list is kept, target included, and only marked as part of a chain.
    auto placed = list.Insert(reference);
    if (!placed.second)
        placed.first->is_sub_chain = 1;
    followChain(target, reference);
}

// Walks from the target through the references that the entries on the way hold themselves,
// marking each as a sub-chain and turning its offset into an index. If 3 refers to 7 and 7 to 2,
// the link of 7 is marked and the walk ends at 2, which has none.
void CDWARFSymbolProcessor::followChain(std::uint32_t target, const RefToSpec& reference) {
    CDWARFBaseTypes::temp_s& state = temp();
    CDWARFBaseTypes::RefsToSpecs& list = state.refs_to_specs;
    std::set<std::uint32_t> visited;
    std::uint32_t owner = target;
    // The visited set ends a circular chain: 5 to 9 and back to 5 stops at the second 5.
    while (owner < entries_->size() && visited.insert(owner).second) {
        auto link = list.Find(owner);
        if (link == list.end())
            return;
        link->is_sub_chain = 1;
        if (!link->target_is_index) {
            const CDWARFEntry* linked = entries_->At(link->ix);
            if (!resolving_at_end_ && (linked == nullptr || link->target >= linked->offset)) {
                // The chain goes on to an entry not read yet: walk it again at the end.
                state.forward_typerefs.emplace(link->target, reference);
                return;
            }
            const std::uint32_t resolved = resolveFor(link->ix, link->target);
            // The lookup may not touch the list; find the element again all the same.
            link = list.Find(owner);
            link->target = resolved;
            link->target_is_index = 1;
        }
        owner = link->target;
    }
}

// Settles the queued references. Call it after the last entry is added and while the temporary
// state still exists, because from here on an offset that is not found counts as bad, not as still
// to come.
void CDWARFSymbolProcessor::ResolvePendingReferences() {
    CDWARFBaseTypes::temp_s& state = temp();
    std::multimap<std::uint32_t, RefToSpec> queued;
    // The loop works on its own copy of the queue, so nothing it calls can change the map under
    // it. Several owners may wait for the same offset, hence the multimap.
    queued.swap(state.forward_typerefs);
    // Makes followChain resolve forward offsets instead of queueing them again.
    resolving_at_end_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{resolving_at_end_};
    for (auto& [offset, reference] : queued) {
        if (reference.target_is_index) {
            // Queued by a chain that met an entry not read then: the reference itself was
            // applied already, its chain is walked again now that every entry exists.
            followChain(reference.target, reference);
            continue;
        }
        reference.target = resolveFor(reference.ix, offset);
        reference.target_is_index = 1;
        DeferReference(reference);
    }
    state.forward_typerefs.clear();
}

// Copies the parent's scope as it is now, so the parent's own scope must be set first. A top-level
// entry gets sk_unknown.
void CDWARFSymbolProcessor::scopeFromParent(CDWARFEntry& entry) {
    const CDWARFEntry* parent = parentOf(entry);
    SetEntryScope(entry, parent == nullptr ? int(CDWARFEntry::sk_unknown) : parent->scope_kind);
}

} // namespace symbols
