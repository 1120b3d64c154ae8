/*
 * Walks the DWARF 1 entries of a section and fills a flat table in which entries refer to each
 * other by index. ReadEntries drives the walk with a stack of sibling chains, and analyseEntry
 * decodes one entry, checks its sibling offset and hands it to AnalyseTag for the work that
 * depends on its tag. While an entry is being read, its next_sibling and first_child hold section
 * offsets; ReadEntries turns them into table indices before moving on, so the order of its steps
 * matters. A rejected entry ends the walk through failChain, which reports the decoder's last
 * problem and where it happened.
 */
#include <algorithm>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf1/dwarf1_entry_read.h"
#include "symbols/dwarf/dwarf_format.h"

namespace symbols {

namespace {

constexpr int dwarf1_child_beyond_sibling = 47045;
constexpr int dwarf1_corrupt_entry = 47064;
constexpr int dwarf1_sibling_location = 47065;
// Used as a pair: this number goes to Abort, and the one below it supplies the message text.
constexpr int dwarf1_root_not_unit = 47079;
constexpr int dwarf1_root_not_unit_detail = 47080;
constexpr int dwarf1_symbol_progress = 47408;

// One chain being walked: its parent, the offset of its next entry (all ones once it ends), the
// depth of its entries, the entry read last in it, and the offset it must end before.
struct Dwarf1Chain {
    // A table index, like previous; kNoEntry marks the outermost chain. The offset and bound
    // fields are section offsets instead.
    std::uint32_t parent;
    std::uint32_t offset;
    unsigned depth;
    std::uint32_t previous;
    std::uint32_t bound;
};

} // namespace

// Returns the index of the source file entry at the top of the parent chain, or kNoEntry if the
// index has no entry or the walk stops at an entry of another kind.
std::uint32_t CDWARF1::enclosingUnit(std::uint32_t index) {
    const CDWARFEntry* entry = Entries().At(index);
    // Parents come before their children, so the walk up ends.
    while (entry != nullptr && entry->parent != kNoEntry && entry->parent < entry->index)
        entry = Entries().At(entry->parent);
    return entry != nullptr && entry->symbol_kind == CDWARFEntry::ek_src_file ? entry->index
                                                                              : kNoEntry;
}

// Without an earlier entry in the chain or a pending decoder problem there is no place or cause to
// report, so only the general corrupt-entry message is raised. The code after that test
// dereferences before and decoder, and so depends on Abort not returning.
void CDWARF1::failChain(std::uint32_t previous, std::uint32_t offset) {
    CDWARF1DIE* decoder = EntryDecoder();
    const CDWARFEntry* before = Entries().At(previous);
    const int pending = decoder == nullptr ? 0 : decoder->LastProblem();
    if (before == nullptr || pending == 0)
        Abort(dwarf1_corrupt_entry, std::string());
    const char* section = DebugInfoSectionName();
    const CDWARFEntry* unit = Entries().At(enclosingUnit(before->index));
    // The decoder's own detail is preferred; the general text for the problem number fills in when
    // there is none.
    std::string text = decoder->LastProblemDetail();
    if (text.empty())
        text = CRawReporter::MessageText(pending);
    // Gives the position of the last entry read well, the offset that failed, and the name and
    // offset of the enclosing unit, with placeholders when no unit is found.
    const std::string where =
        FormatString(dwarf1_sibling_location, section, before->offset, section, offset,
                     unit == nullptr ? "<invalid symbol>" : unit->name, section,
                     unit == nullptr ? 0u : unit->offset, text.c_str());
    Abort(pending, text + "\n\n" + where);
}

void CDWARF1::ReadEntries() {
    const Guard guard(Mutex());
    CDWARF1DIE* decoder = EntryDecoder();
    if (decoder == nullptr || TempState() == nullptr)
        return;
    const std::uint64_t size = decoder->SectionSize();
    // The last argument is 1/256 of the section when it is larger than 0x100000 bytes, and 0
    // otherwise: 0x200000 bytes give 8192.
    StartProgressStage(dwarf1_symbol_progress, static_cast<std::int64_t>(size),
                       size > 0x100000 ? static_cast<std::int64_t>(size / 256) : 0);
    CObjFile* file = OwningObjFile();
    std::uint32_t reported = 0;
    // Reports only forward movement, so the steps add up to the furthest offset reached. Calls
    // with 100, 40 and 160 advance by 100, nothing and 60.
    const auto advance = [file, &reported](std::uint32_t to) {
        if (file != nullptr && to > reported)
            file->Progress().Advance(to - reported);
        reported = std::max(reported, to);
    };

    // Without recursion: each level's chain waits on the stack while its children are read.
    std::vector<Dwarf1Chain> chains;
    chains.push_back(Dwarf1Chain{kNoEntry, 0, 0, kNoEntry, static_cast<std::uint32_t>(size)});
    while (!chains.empty()) {
        Dwarf1Chain& chain = chains.back();
        // A finished chain is dropped, and the one below it carries on at the offset stored before
        // its child chain was pushed.
        if (chain.offset == kNoEntry) {
            chains.pop_back();
            continue;
        }
        // Clears what earlier entries left, so that failChain reports a problem of this entry
        // only.
        decoder->ClearLastProblem();
        decoder->Seek(chain.offset);
        // Padding entries before the entry are passed over: the entry, its end and its
        // children are where it lies.
        const std::uint32_t offset = std::max(chain.offset, decoder->LocatedOffset());
        // Padding that runs to the chain's bound or past it ends the chain: the entry found
        // there is the parent's sibling or one of its later ones, read by an outer chain.
        if (offset >= chain.bound && chain.parent != kNoEntry) {
            chains.pop_back();
            continue;
        }
        const std::uint32_t index = static_cast<std::uint32_t>(Entries().size());
        CDWARFEntry fresh;
        fresh.offset = offset;
        fresh.index = index;
        fresh.parent = chain.parent;
        // The stored depth stops at 15, while chain.depth keeps the real value for the nesting
        // check further down.
        fresh.depth = chain.depth < 15 ? chain.depth : 15;
        // The entry must be in the table before analyseEntry runs, which looks it up by index.
        Entries().push_back(fresh);
        // Taken before the entry is analysed, so it records the overlay and language state as the
        // earlier entries left it.
        OverlayPlacement placement;
        placement.area = TempState()->current_overlay_area;
        placement.overlay = TempState()->current_overlay;
        placement.language = TempState()->language_class;
        OffsetSteps().Set(offset, placement);
        std::uint32_t sibling = kNoEntry;
        const bool accepted = analyseEntry(index, chain.bound, sibling);
        advance(offset);
        if (!accepted)
            failChain(chain.previous, offset);
        CDWARFEntry& entry = *Entries().At(index);
        // next_sibling is still a section offset here. It has to lie beyond this entry, or the
        // chain would not move forward.
        if (entry.next_sibling != kNoEntry && offset >= entry.next_sibling)
            failChain(chain.previous, offset);
        if (CDWARFEntry* before = Entries().At(chain.previous))
            before->next_sibling = index;
        // Also covers a null entry, for which analyseEntry returns before it updates the parent
        // itself.
        if (CDWARFEntry* parent = Entries().At(chain.parent))
            if (parent->last_child == kNoEntry || parent->last_child < index)
                parent->last_child = index;
        chain.previous = index;
        // Must come before next_sibling is cleared below and before a child chain is pushed, since
        // this is where the walk resumes after the children.
        chain.offset = entry.next_sibling;
        // A sibling at the chain's bound ends the chain: what lies there is the parent's.
        if (chain.offset != kNoEntry && chain.offset >= chain.bound)
            chain.offset = kNoEntry;
        // From here on the field is a table index. It stays kNoEntry for the last entry of a chain
        // and is otherwise filled in when the next sibling is read.
        entry.next_sibling = kNoEntry;
        if (entry.first_child != kNoEntry) {
            // Keeps the section offset of the children before first_child is overwritten with
            // index + 1, the slot that the next entry added will take.
            const std::uint32_t child = entry.first_child;
            entry.first_child = index + 1;
            const unsigned depth = chain.depth + 1;
            if (depth > kMaxEntryNesting)
                Abort(dwarf1_corrupt_entry, std::string());
            // `chain` is not used past this point: the push may move it.
            chains.push_back(Dwarf1Chain{index, child, depth, kNoEntry, sibling});
        }
    }
    // Brings the progress up to the full section size, whatever the offset of the last entry was.
    advance(static_cast<std::uint32_t>(size));
}

// Returns false when the entry's attributes are rejected, leaving the report to the caller; a bad
// sibling or root raises its error here. sibling is set for the caller because it becomes the
// bound of the child chain.
bool CDWARF1::analyseEntry(std::uint32_t index, std::uint32_t bound, std::uint32_t& sibling) {
    CDWARF1DIE& decoder = *EntryDecoder();
    CDWARFEntry& entry = *Entries().At(index);
    if (decoder.IsNull())
        return true;
    // The reads go in stream order: the tag, then the first attribute, whose value supplies the
    // sibling offset. SkipValue then moves past it, so the tag routines start at the attribute
    // after it.
    const DIEKind kind = decoder.ReadTag();
    decoder.ReadAttributeName();
    sibling = decoder.SiblingOffset();
    decoder.SkipValue();
    // Added in 64 bits so that it can't wrap: 0xfffffff0 + 0x20 stays 0x100000010 and fails the
    // check below, where a 32-bit sum would be 0x10.
    const std::uint64_t end = std::uint64_t(entry.offset) + decoder.EntryLength();
    // A sibling inside the entry, or past the end of the chain that holds it, would make the
    // walk read entries again.
    if (sibling < end || sibling > bound)
        Abort(dwarf1_child_beyond_sibling,
              FormatString("%s[0x%08x]", DebugInfoSectionName(), entry.offset));
    // A gap of up to 7 bytes between the entry and its sibling counts as having no children. With
    // end at 0x40, a sibling at 0x47 gives none, and one at 0x48 makes 0x40 the first child's
    // offset.
    if (sibling > end + 7)
        entry.first_child = static_cast<std::uint32_t>(end);
    if (decoder.SiblingIsEntry())
        entry.next_sibling = sibling;
    // The outermost chain may hold only compile units and overlay branches. The cap on the stored
    // depth does not disturb this test, as it never yields 0 for a nested entry.
    if (entry.depth == 0 && kind != dk_compile_unit && kind != dk_overlay_branch)
        Abort(dwarf1_root_not_unit, CRawReporter::MessageText(dwarf1_root_not_unit_detail));
    if (AnalyseTag(kind, entry) != 0)
        return false;
    if (CDWARFEntry* parent = Entries().At(entry.parent))
        if (parent->last_child == kNoEntry || parent->last_child < index)
            parent->last_child = index;
    return true;
}

// Marks the entry complete but of no valid kind, then reads through its attributes. Returns 0 at
// the end of the attributes and 1 if one can't be read, which rejects the entry.
int CDWARF1::ignoreEntry(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.type_kind = CDWARFEntry::tk_invalid;
    entry.symbol_kind = CDWARFEntry::ek_invalid;
    entry.address_space = -1;
    entry.complete = true;
    entry.scope_kind = CDWARFEntry::sk_unknown;
    entry.pending = CDWARFEntry::pk_none;
    while (decoder.HasMoreAttributes()) {
        if (decoder.ReadAttributeName() == at_invalid)
            return 1;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        if (decoder.FormClass() == fc_block) {
            // Blocks go through readBlock so that a failure to read one is noticed; the bytes and
            // length it returns are not used.
            if (!readBlock(bytes, length))
                return 1;
        } else {
            decoder.SkipValue();
        }
    }
    return 0;
}

// Returns 0 when the entry is accepted; analyseEntry treats any other value as a rejection.
int CDWARF1::AnalyseTag(DIEKind kind, CDWARFEntry& entry) {
    switch (kind) {
    case dk_array:
        return analyseArray(entry);
    case dk_class:
    case dk_structure:
        return analyseStructure(entry, false);
    case dk_union:
        return analyseStructure(entry, true);
    case dk_enum_type:
        return analyseEnumeration(entry);
    case dk_formal_parm:
        return analyseFormalParameter(entry);
    case dk_function:
        return analyseFunction(entry);
    case dk_variable:
        return analyseVariable(entry);
    case dk_label:
        return analyseLabel(entry);
    case dk_block:
        return analyseBlock(entry);
    case dk_member:
        return analyseMember(entry);
    case dk_pointer_type:
        return analysePointer(entry, false);
    case dk_reference_type:
        return analysePointer(entry, true);
    case dk_compile_unit:
        return analyseCompileUnit(entry);
    case dk_function_type:
        return analyseFunctionType(entry);
    case dk_typedef:
        return analyseTypedef(entry);
    case dk_unsp_parms: {
        // Has to come first: ignoreEntry resets the kinds, so the three assignments below would be
        // lost if they were made before it.
        const int rejected = ignoreEntry(entry);
        entry.symbol_kind = CDWARFEntry::ek_parm;
        entry.type_kind = CDWARFEntry::tk_ellipsis;
        entry.scope_kind = CDWARFEntry::sk_func;
        return rejected;
    }
    case dk_inheritance:
        return analyseInheritance(entry);
    case dk_inlined_function:
        return analyseInlined(entry);
    case dk_ptr_to_member:
        return analysePointerToMember(entry);
    // These tags raise an internal error, unlike tags not named in the switch, which fall to the
    // default and are skipped by ignoreEntry.
    case dk_subrange:
    case dk_base_type:
    case dk_catch_block_type:
    case dk_const_type:
    case dk_constant:
    case dk_enum_memb:
    case dk_template_type_parm:
    case dk_template_value_parm:
    case dk_thrown_type:
    case dk_try_block:
    case dk_volatile_type:
    case dk_namespace:
    case dk_saturated_type:
    case dk_circular_type:
        throw ObjFile::internal_processing_error("CDWARF1::AnalyseTag");
    default:
        return ignoreEntry(entry);
    }
}

} // namespace symbols
