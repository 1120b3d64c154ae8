// The entry reader's main pass: the walk of .debug_info, depth first, with one reader per group of
// entry kinds that fills the kind's record from the entry's attributes, and the hand-over of each
// record to the symbol processor.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf2/dwarf2_split_units.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/entries/symbol_info_set.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/lists/dwarf_ranges.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/reader/reader_utilities.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int main_pass_progress_stage = 47408;
constexpr int main_pass_corrupt_entry = 47064;
// Sections larger than this count their units.
constexpr std::uint64_t main_pass_counted_size = 0x10000000u;
// Marks a list or base that the unit did not give. Zero cannot serve, since it is a possible
// section offset.
constexpr std::uint32_t main_pass_no_list = 0xFFFFFFFFu;

// Roots end differently from other entries: HasNextSibling goes to the next unit header for them
// instead of looking for a null entry, and ReadEntry first puts the cursor's offset back to the
// root.
bool MainPassIsUnitRoot(DIEKind kind) {
    return kind == dk_compile_unit || kind == dk_overlay_branch || kind == dk_skeleton_unit ||
           kind == dk_type_unit;
}

// The language group of a DW_AT_language value; `current` for a value of no group. The assembler
// group only for compile units of GNU producers.
int MainPassLanguageGroup(std::uint64_t language, int current, bool assembler_allowed) {
    switch (language) {
    case 0x1:
    case 0x2:
    case 0xE:
    case 0x1D:
        return 1;
    case 0x4:
    case 0xC:
    case 0x19:
    case 0x1A:
    case 0x21:
        return 2;
    // When the group is not allowed, the unit keeps the language it already has. Type units pass
    // false here.
    case 0x8001:
        return assembler_allowed ? 3 : current;
    default:
        return current;
    }
}

// The unsigned integer of `length` bytes (at most 8) in the file's byte order.
std::uint64_t MainPassBlockInteger(const std::uint8_t* bytes, std::uint32_t length, bool big) {
    // Bytes are taken from the most significant down: from the front for big-endian data, from the
    // back otherwise. The bytes 34 12 give 0x1234 in little-endian order and 0x3412 in big-endian
    // order. A length of zero gives 0.
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t at = big ? i : length - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

// Whether the bytes are one ULEB128 and nothing after it.
bool MainPassIsWholeIndex(const std::uint8_t* bytes, std::uint32_t length) {
    // The first byte with a clear high bit ends a ULEB128, so it has to be the last byte. 81 01
    // passes; 05 9f fails because a byte follows the end; 80 80 fails because the number never
    // ends. An empty block fails too.
    for (std::uint32_t i = 0; i < length; ++i)
        if ((bytes[i] & 0x80) == 0)
            return i + 1 == length;
    return false;
}

bool MainPassEndsInDotS(const char* name) {
    // The name must not be null. The length test keeps the two index reads inside the string, so
    // an empty or one-character name is simply no match; "start.S" matches and "a.cs" does not.
    const std::size_t n = std::strlen(name);
    return n >= 2 && name[n - 2] == '.' && (name[n - 1] == 's' || name[n - 1] == 'S');
}

DWARFListForm MainPassListForm(std::uint32_t form) {
    return form == DWARF2Defs::DW_FORM_rnglistx || form == DWARF2Defs::DW_FORM_loclistx
               ? DWARFListForm::index
               : DWARFListForm::section_offset;
}

} // namespace

// The operations a subrange bound's expression is translated with: the constants for every
// producer; for GNU producers also DW_OP_addr, DW_OP_deref and the whole standard and GNU
// ranges.
int SubrangeOperationClassifier(int op, int producer) {
    // These ranges are the DW_OP_const1u to DW_OP_consts operations and DW_OP_lit0 to DW_OP_lit31.
    // An operation such as DW_OP_fbreg (0x91) gets 1 for a GNU producer and 0 for the others.
    if ((op >= 0x08 && op <= 0x11) || (op >= 0x30 && op <= 0x4F))
        return 1;
    if (producer == DWARFGenericDefs::e_PRODUCER_GNU &&
        (op == 0x03 || op == 0x06 || (op >= 0x08 && op <= 0xA9) || (op >= 0xE0 && op <= 0xFA)))
        return 1;
    return 0;
}

// ---- the walk ----

std::int64_t CDWARF2DIE::ProgressStep(std::uint64_t size) {
    // Finds the largest power of two, in MiB from 512 down to 1, that the size exceeds, and
    // returns a 64th of it. A section of 3 MiB exceeds 2 MiB, so the step is 2 << 14 = 32768
    // bytes. At 1 MiB or less the halving reaches zero, the loop ends and the step is 0.
    for (std::uint64_t c = 512; c >= 1; c /= 2)
        if (size > (c << 20))
            return static_cast<std::int64_t>(c << 14);
    return 0;
}

// Reports the distance from the last position, not the position itself. With progress at 300 and
// an offset of 500, the reporter gets 200 and progress becomes 500. The offset is clamped to the
// section size, so the total cannot run past what StartStage announced.
void CDWARF2DIE::AdvanceProgress(std::uint64_t& progress, std::uint64_t offset) {
    CRawReporter* reporter = Reporter();
    const std::uint64_t size = raw_->InfoSize();
    const std::uint64_t to = std::min(offset, size);
    // The comparison comes first because the subtraction is unsigned and would wrap for an offset
    // behind the last position. The cap at INT_MAX keeps the cast to int in range.
    if (to > progress && reporter != nullptr)
        reporter->Advance(static_cast<int>(std::min<std::uint64_t>(to - progress, INT_MAX)));
    if (offset < size)
        progress = offset;
}

// Sets up progress and the failure state, walks the units through ReadEntries at depth 0, then
// settles the references. Without a processor or a record set there is nowhere to put the results,
// so nothing is read.
void CDWARF2DIE::ReadAllEntries() {
    if (processor_ == nullptr || !records_)
        return;
    const std::uint64_t size = raw_->InfoSize();
    if (CRawReporter* reporter = Reporter()) {
        const std::int64_t step = ProgressStep(size);
        const std::int64_t every = 0;
        reporter->StartStage(main_pass_progress_stage, static_cast<std::int64_t>(size), &step,
                             &every);
    }
    // One counter is passed by reference through the whole recursion, so every level adds to the
    // same running position.
    std::uint64_t progress = 0;
    // Both fields are reset here because ReadUnit sets them during the walk and the test after it
    // relies on them: a kept exception is thrown again when no unit was read whole.
    unit_read_ = false;
    given_up_ = nullptr;
    const std::int64_t first = raw_->FirstEntryOffset();
    if (first >= 0) {
        RawEntryCursor raw = RawEntryCursor::AtRoot(*raw_, static_cast<std::uint32_t>(first));
        // A section that opens with a null entry has no first unit to read, so the walk is skipped
        // and the closing steps still run.
        if (!CDWARF2RawDebug::IsNull({raw.entry, raw.declaration}))
            ReadEntries(progress, raw, 0);
    }
    // A unit given up keeps the entries read before its damage, their references into the rest
    // of the unit answering nothing. With no unit read whole the pass fails instead: the symbol
    // table answers for the program's objects better than those fragments would.
    if (given_up_ && !unit_read_)
        std::rethrow_exception(std::exchange(given_up_, nullptr));
    // The closing steps run in this order: the references up to the section's end are flushed, the
    // remaining progress is reported, the processor resolves what is still pending, and checking
    // ends last because the flush still needs its records.
    FlushReferences(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kNoOffset)));
    AdvanceProgress(progress, size);
    processor_->ResolvePendingReferences();
    // References are no longer checked; the records go.
    EndChecking();
}

// Tells whether another entry follows in the same list, and leaves the cursor where reading goes
// on: at the sibling, or past the null entry that closes the list.
bool CDWARF2DIE::HasNextSibling(RawEntryCursor& raw, DIEKind kind) {
    if (MainPassIsUnitRoot(kind))
        return raw.EnterNextUnit();
    const CDWARF2RawDebug::UnitInfo* unit = raw_->CachedUnit();
    // The bounds are tested before the byte is read. A list that runs to the unit's end without a
    // null entry is taken as finished there, so the walk does not slip into the next unit's
    // header.
    if (unit == nullptr || raw.entry < raw_->InfoData() || raw.entry >= unit->end)
        return false;
    if (*raw.entry != 0)
        return true;
    // The null entry is a single zero byte. Stepping over it puts the cursor on what follows the
    // parent, which is what the level above examines next.
    ++raw.entry;
    return false;
}

// Siblings are handled by this loop and children by recursion through ReadEntry, so the stack
// grows with nesting and not with the length of a list. Depth 0 is the list of units, deeper
// levels the entries inside one.
void CDWARF2DIE::ReadEntries(std::uint64_t& progress, RawEntryCursor& raw, int depth) {
    std::uint32_t offset = raw.Refresh();
    bool more = true;
    while (more) {
        // At a unit's start the references gathered before its offset are flushed, so they do not
        // pile up over the whole section.
        if (depth == 0)
            FlushReferences(offset);
        if (depth == 0)
            more = ReadUnit(progress, raw, offset);
        else
            more = ReadEntry(progress, raw, depth);
        // After the last sibling the cursor stays in the list's unit: the level above asks it
        // for the unit that follows.
        if (more)
            offset = raw.Refresh();
    }
}

// Wraps ReadEntry for a unit's root so that a processing_aborted raised inside costs just that
// unit. The return value tells whether another unit follows, in the failure case as well.
bool CDWARF2DIE::ReadUnit(std::uint64_t& progress, RawEntryCursor& raw, std::uint32_t root) {
    // A unit whose entries cannot be read is given up alone: the units around it are whole,
    // and the next one is found from the unit headers, not from the damaged entries.
    std::int64_t unit = -1;
    std::uint32_t unit_end = 0;
    // The unit's bounds are fetched before any entry is read, because they are needed after a
    // failure. If the lookup itself fails, unit stays -1 and the entry is still tried; should that
    // fail too, the handler below passes the exception on.
    try {
        const CDWARF2RawDebug::UnitInfo& info = raw_->UnitAt(root);
        unit = info.unit_offset;
        unit_end = info.end_offset;
    } catch (const ObjFile::processing_aborted&) {
    }
    // Cleared for each unit, so that EndFailedRoot cannot end the root of an earlier unit a second
    // time.
    failed_root_ = kNoEntry;
    try {
        const bool more = ReadEntry(progress, raw, 0);
        // The unit's own references are settled while it is the unit that a failure names.
        FlushReferences(unit_end);
        unit_read_ = true;
        return more;
    } catch (const ObjFile::processing_aborted&) {
        CRawReporter* reporter = Reporter();
        // Recovery needs a known unit to name and a reporter to carry the warning. Without either,
        // the root is ended with no sibling and the whole pass fails.
        if (unit < 0 || reporter == nullptr) {
            EndFailedRoot(false);
            throw;
        }
        reporter->Warning(
            main_pass_corrupt_entry,
            FormatString("%s[0x%08x]", ".debug_info", static_cast<std::uint32_t>(unit)), nullptr);
        // Kept for ReadAllEntries, which throws it again if no unit at all was read whole. A later
        // damaged unit replaces the exception of an earlier one.
        given_up_ = std::current_exception();
        validator_->Forget(static_cast<std::uint32_t>(unit), unit_end);
        // The offset may stand anywhere among the damaged entries, so it is put back to the root
        // before the next unit is looked up.
        raw.offset = root;
        const bool more = raw.EnterNextUnit();
        EndFailedRoot(more);
        return more;
    } catch (...) {
        // Any other kind of exception is not taken as damage to one unit: the root is ended and
        // the exception goes on to the caller.
        EndFailedRoot(false);
        throw;
    }
}

void CDWARF2DIE::EndFailedRoot(bool more) {
    // The root of a unit given up is ended as any other, so that the processor's stack matches
    // the walk.
    const std::uint32_t index = std::exchange(failed_root_, kNoEntry);
    // kNoEntry means the failure came before the processor had made an entry for the root, so
    // there is nothing to end. The exchange above also clears the field, which keeps the root from
    // being ended twice.
    if (index != kNoEntry)
        processor_->link_sibling(index, more);
}

// Reads one entry with its subtree: the attributes fill a record, the processor turns the record
// into an entry index, the children are read under that index, and link_sibling ends the entry.
// Once an index exists, link_sibling is called for it on failure too, here or, for a root, in
// EndFailedRoot.
bool CDWARF2DIE::ReadEntry(std::uint64_t& progress, RawEntryCursor& raw, int depth) {
    CEntryCursor cursor;
    std::uint32_t index = kNoEntry;
    try {
        raw.CheckCode();
        // Taken anew for each entry, and before BeginEntry, because the producer kind can change
        // once a compile unit's record has been processed.
        if (context_ != nullptr)
            producer_ = static_cast<Producer>(context_->ProducerKind());
        BeginEntry(cursor, depth, raw);
        CSymbolInfo& record = ReadKindRecord(cursor);
        // The record belongs to the shared set and is reset for the next entry of its kind, so it
        // has to be processed before any child is read. From here on just the index stands for the
        // entry.
        index = std::get<1>(processor_->process(record));
    } catch (...) {
        // No entry was made: the list this entry would have joined is ended with its parent.
        if (depth > 0 && !parents_.empty())
            processor_->CloseEntry(parents_.back());
        throw;
    }
    bool more = false;
    bool answered = false;
    try {
        // Inside the second try block, so an exception from here on finds an index that has to be
        // ended.
        AdvanceProgress(progress, cursor.offset);
        if (cursor.has_children) {
            const std::uint8_t* end = raw_->ReadableEnd(raw.entry);
            // An entry may be marked as having children and still have none: its list is then just
            // the null byte. That byte is stepped over and the processor is not told of an opened
            // list.
            if (end != nullptr && raw.entry < end && *raw.entry == 0) {
                ++raw.entry;
            } else {
                // Nesting has a bound: deeper entries are damaged data.
                if (depth >= kMostEntryDepth)
                    raw_->Report(main_pass_corrupt_entry,
                                 FormatString("%s[0x%08x] nested more than %d levels deep",
                                              ".debug_info", cursor.offset, kMostEntryDepth),
                                 false);
                // The processor's open entry and parents_ go together. A child that fails before
                // it gets an index closes the list through parents_.back(), so the parent has to
                // be on the stack before the recursion starts.
                processor_->OpenEntry(index);
                parents_.push_back(index);
                struct Pop {
                    std::vector<std::uint32_t>& parents;
                    // The destructor also runs when ReadEntries throws, so parents_ has the right
                    // top again by the time the handler of this entry runs.
                    ~Pop() { parents.pop_back(); }
                } pop{parents_};
                ReadEntries(progress, raw, depth + 1);
            }
        }
        // The unit after a root's is found from the root: the cursor now stands past the
        // unit's last entry, which may be where the next unit starts.
        if (MainPassIsUnitRoot(cursor.tag))
            raw.offset = cursor.offset;
        more = HasNextSibling(raw, cursor.tag);
        answered = true;
    } catch (...) {
        // A unit's root is ended by the unit's reading, which knows whether a unit follows.
        if (depth == 0) {
            // The index is left for EndFailedRoot, which ReadUnit calls once it knows whether a
            // unit follows; ending the root here as well would end it twice.
            failed_root_ = index;
            throw;
        }
        // The entry is still ended, so that the processor's stack matches the walk.
        try {
            // A sibling is announced just when HasNextSibling had already answered. A second
            // failure while ending the entry is dropped, so that the first exception is the one
            // that travels up.
            processor_->link_sibling(index, answered && more);
        } catch (...) {
        }
        throw;
    }
    processor_->link_sibling(index, more);
    return more;
}

CSymbolInfo& CDWARF2DIE::ReadKindRecord(CEntryCursor& cursor) {
    CSymbolInfoSet& set = *records_;
    // The set chooses the kind's record, resets it and sets what the kind alone says.
    CSymbolInfo& record = set.ForKind(cursor.tag, cursor.offset);
// The reader is chosen by the address of the record that ForKind returned, not by the kind again,
// so the two choices cannot disagree. Each use leaves an open else, and the chain ends in
// SkipRemaining. A new record in the set needs a line here, or its attributes are skipped.
#define XQ_MAIN_PASS_READER(member, reader)                                                        \
    if (&record == &set.member)                                                                    \
        reader(cursor, set.member);                                                                \
    else
    XQ_MAIN_PASS_READER(array_type, ReadArrayType)
    XQ_MAIN_PASS_READER(structure_union_class, ReadStructureUnionClass)
    XQ_MAIN_PASS_READER(compile_unit, ReadCompileUnit)
    XQ_MAIN_PASS_READER(enumeration_type, ReadEnumerationType)
    XQ_MAIN_PASS_READER(enumerator, ReadEnumerator)
    XQ_MAIN_PASS_READER(formal_parm, ReadFormalParm)
    XQ_MAIN_PASS_READER(function, ReadFunction)
    XQ_MAIN_PASS_READER(variable, ReadVariable)
    XQ_MAIN_PASS_READER(label, ReadLabel)
    XQ_MAIN_PASS_READER(lexical_block, ReadLexicalBlock)
    XQ_MAIN_PASS_READER(member, ReadMember)
    XQ_MAIN_PASS_READER(pointer_reference, ReadPointerReference)
    XQ_MAIN_PASS_READER(function_type, ReadFunctionType)
    XQ_MAIN_PASS_READER(typedef_type, ReadTypedef)
    XQ_MAIN_PASS_READER(inheritance, ReadInheritance)
    XQ_MAIN_PASS_READER(inlined_function, ReadInlinedFunction)
    XQ_MAIN_PASS_READER(namespace_info, ReadNamespace)
    XQ_MAIN_PASS_READER(subrange, ReadSubrange)
    XQ_MAIN_PASS_READER(pointer_to_member, ReadPointerToMember)
    XQ_MAIN_PASS_READER(base_type, ReadBaseType)
    XQ_MAIN_PASS_READER(unspecified_type, ReadUnspecifiedType)
    XQ_MAIN_PASS_READER(constant, ReadConstantEntry)
    XQ_MAIN_PASS_READER(overlay_branch, ReadOverlayBranch)
    XQ_MAIN_PASS_READER(modifier_type, ReadModifierType)
    XQ_MAIN_PASS_READER(type_unit, ReadTypeUnit)
    // Unspecified parameters, call sites and the ignorable kinds keep no attribute.
    SkipRemaining(cursor);
#undef XQ_MAIN_PASS_READER
    // Set after the reader has run, so it holds for the kinds whose attributes were skipped as
    // well.
    record.SetDepth(cursor.depth);
    return record;
}

// ---- what the readers share ----

bool CDWARF2DIE::ReadDeclaration(CEntryCursor& cursor, CSymbolInfo& record) {
    // True means that the value has been read. On false the cursor has not moved, and the caller
    // still has to read or skip the value.
    if (cursor.attribute == at_decl_file) {
        record.SetDeclFile(static_cast<std::int32_t>(ReadConstant(cursor)));
        return true;
    }
    if (cursor.attribute == at_decl_line) {
        record.SetDeclLine(static_cast<std::uint32_t>(ReadConstant(cursor)));
        return true;
    }
    return false;
}

bool CDWARF2DIE::ReadFlag(CEntryCursor& cursor) {
    // DW_FORM_flag holds one byte, and its bounds are checked before the read.
    // DW_FORM_flag_present holds none: the attribute's presence is the value. Any other form is
    // skipped and counts as true.
    if (cursor.form == DWARF2Defs::DW_FORM_flag) {
        if (*cursor.entry >= cursor.entry_end)
            ReportCutValue(cursor);
        return *(*cursor.entry)++ != 0;
    }
    if (cursor.form != DWARF2Defs::DW_FORM_flag_present)
        SkipValue(cursor);
    return true;
}

std::uint32_t CDWARF2DIE::ReadTypeReference(CEntryCursor& cursor) {
    // A reference of another form class, fc_reference8 included, gives 0 after its value has been
    // skipped.
    if (cursor.form_class != fc_reference) {
        SkipValue(cursor);
        return 0;
    }
    return static_cast<std::uint32_t>(ReadReference(cursor));
}

// Has three results because callers differ over long blocks: ReadVariable accepts
// const_value_taken alone, while ReadFormalParm and ReadMember take anything but
// const_value_skipped as a constant. The value is written just for const_value_taken.
int CDWARF2DIE::ReadConstantValue(CEntryCursor& cursor, std::uint64_t& value) {
    if (cursor.form_class == fc_data) {
        value = ReadConstant(cursor);
        return const_value_taken;
    }
    if (cursor.form_class != fc_block) {
        SkipValue(cursor);
        return const_value_skipped;
    }
    const std::uint8_t* bytes = nullptr;
    const std::uint32_t length = ReadBlock(cursor, bytes);
    // Blocks of up to 8 bytes are read as an integer of their own bytes only.
    if (length > 8)
        return const_value_too_long;
    // The data is big-endian when it needs swapping on a little-endian host or needs none on a
    // big-endian one, which is what the inequality yields. The block 34 12 from a little-endian
    // file gives 0x1234 on either host.
    value = MainPassBlockInteger(bytes, length, swap_ != DWARF2Defs::HostIsBigEndian());
    return const_value_taken;
}

void CDWARF2DIE::ReadLocation(CEntryCursor& cursor, int& value_kind, std::uint64_t& value) {
    // The first attribute that set a value kind stands. A constant read earlier counts too, so a
    // location that follows it is passed over.
    if (value_kind != vk_none) {
        SkipValue(cursor);
        return;
    }
    switch (cursor.form_class) {
    case fc_block: {
        const std::uint8_t* bytes = nullptr;
        const std::uint32_t length = ReadBlock(cursor, bytes);
        // With 8-byte addresses a plain DW_OP_addr expression is 9 bytes long, with 4-byte ones 5.
        // The length is compared before the first byte is looked at, so an empty block is not
        // read.
        const std::uint32_t operand = Is64BitAddress() ? 8 : 4;
        // A static address only when DW_OP_addr is the whole expression: with operations
        // after it ("DW_OP_addr; DW_OP_stack_value" is a pointer's value, "DW_OP_addr;
        // DW_OP_plus_uconst" a place past the address) the variable does not live there.
        if (length == 1 + operand && bytes[0] == 0x03) { // DW_OP_addr
            value_kind = vk_address;
            value =
                MainPassBlockInteger(bytes + 1, operand, swap_ != DWARF2Defs::HostIsBigEndian());
        } else if (length > 1 && bytes[0] == 0xA1 && MainPassIsWholeIndex(bytes + 1, length - 1)) {
            // DW_OP_addrx alone, as split units name a static address: the address table's.
            const std::uint8_t* p = bytes + 1;
            std::uint64_t index = 0;
            DWARF2Defs::ReadULEB128(p, bytes + length, index);
            value =
                Addresses().DataAddressAtIndex(static_cast<std::uint32_t>(index), cursor.offset);
            // All ones is the answer that stands for no address. Such a variable is treated like
            // one whose expression still has to be evaluated.
            value_kind = value == ~std::uint64_t(0) ? vk_location : vk_address;
        } else {
            // Any other expression, and an address operand cut short, is evaluated later.
            value_kind = vk_location;
        }
        return;
    }
    case fc_data:
        // The number here leads to a location list, not to an address, so just the kind is
        // recorded and the value is left alone.
        value_kind = vk_location;
        SkipValue(cursor);
        return;
    case fc_address:
        value_kind = vk_address;
        value = ReadAddress(cursor, false);
        return;
    default:
        SkipValue(cursor);
        return;
    }
}

// Turns DW_AT_upper_bound or DW_AT_count into an element count. An upper bound is the last index,
// so one is added: a bound of 9 and a count of 10 both store 10. In bound_kind, 1 goes with a
// usable count, and 0 and 3 with a count of -1.
void CDWARF2DIE::ReadBounds(CEntryCursor& cursor, CSubrange& record, bool upper) {
    const std::uint64_t extra = upper ? 1 : 0;
    const auto constant = [&record](std::uint64_t count) {
        // A count that needs more than 32 bits is no usable bound.
        if (count > 0xFFFFFFFFu) {
            record.count = -1;
            record.bound_kind = 0;
        } else {
            record.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
            record.bound_kind = 1;
        }
    };
    switch (cursor.form_class) {
    case fc_data:
        // The sum is unsigned and 64 bits wide. A bound of 0xFFFFFFFF becomes 0x100000000 and is
        // refused by the check above, while a bound of 64 one bits wraps to a count of 0.
        constant(ReadConstant(cursor) + extra);
        return;
    case fc_block: {
        const std::uint8_t* bytes = nullptr;
        const std::uint32_t length = ReadBlock(cursor, bytes);
        Location::CSubrangeContext context(SubrangeOperationClassifier,
                                           swap_ != DWARF2Defs::HostIsBigEndian(),
                                           static_cast<int>(cursor.producer), raw_->IsWide());
        bool missing_frame_base = false;
        std::unique_ptr<CELFLocation> program;
        try {
            // The classifier held by the context limits which operations are translated. A
            // type_conversion_invalid is handled like an expression that gave no program; other
            // exceptions pass through to the caller.
            program = TranslateExpression(bytes, length, context, missing_frame_base);
        } catch (const Location::CContext::type_conversion_invalid&) {
            program.reset();
        }
        // Set before the outcome is known, so that the branches without a literal leave -1 behind.
        record.count = -1;
        // The order of the tests matters: the program has to exist before it is asked anything,
        // and has to have an operand before OperandAt(0) is used.
        if (!program || !program->IsSimple() || program->OperandCount() == 0) {
            record.bound_kind = 3;
            return;
        }
        const auto& first = program->OperandAt(0);
        // The literal kinds are tested as a range, so this depends on the order of the enumerators
        // from ok_literal32s to ok_literal64u.
        if (first.Kind() >= CObjFileExpr::ok_literal32s &&
            first.Kind() <= CObjFileExpr::ok_literal64u) {
            record.count =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(first.Value() + extra));
            record.bound_kind = 1;
        } else {
            record.bound_kind = 0;
        }
        return;
    }
    case fc_reference:
        // The bound is held by another entry, so no count is known here. It gets the same kind, 3,
        // as an expression that does not reduce to a simple program.
        SkipValue(cursor);
        record.count = -1;
        record.bound_kind = 3;
        return;
    default:
        SkipValue(cursor);
        record.count = -1;
        record.bound_kind = 0;
        return;
    }
}

// ---- the readers ----

bool CDWARF2DIE::ReadKeptAttribute(CEntryCursor& cursor, CSymbolInfo& record,
                                   const KeptAttributes& kept) {
    // Handles the attributes that many kinds share. A null pointer in kept means that this kind
    // does not store the attribute; false is then returned with the value unread, so the special
    // reader or SkipValue can deal with it.
    switch (cursor.attribute) {
    case at_name:
        if (kept.name == nullptr)
            return false;
        *kept.name = ReadString(cursor);
        return true;
    // Both attributes fill the same slot. If an entry has both, the one read last stays.
    case at_specification:
    case at_abstract_origin:
        if (kept.origin == nullptr)
            return false;
        *kept.origin = static_cast<std::uint32_t>(ReadReference(cursor));
        return true;
    case at_type:
        if (kept.type == nullptr)
            return false;
        *kept.type = ReadTypeReference(cursor);
        return true;
    case at_decl_file:
    case at_decl_line:
        return kept.declaration && ReadDeclaration(cursor, record);
    default:
        return false;
    }
}

template <class Special>
void CDWARF2DIE::ReadKept(CEntryCursor& cursor, CSymbolInfo& record, const KeptAttributes& kept,
                          Special special) {
    // Each value has to be consumed exactly once, because the next attribute is read from where it
    // ends. So special may return true just when it has moved past the value, and must leave the
    // cursor alone when it returns false.
    while (!AtEnd(cursor)) {
        NextAttribute(cursor);
        if (!ReadKeptAttribute(cursor, record, kept) && !special(cursor.attribute))
            SkipValue(cursor);
    }
}

namespace {

// The readers that keep only the shared attributes.
bool MainPassNothingElse(DIEAttribute) {
    return false;
}

} // namespace

void CDWARF2DIE::ReadArrayType(CEntryCursor& cursor, CArrayType& record) {
    // Neither the name nor the element type is kept, so both values are skipped. The four places
    // in the braces are name, origin, type and whether the declaration's file and line are stored.
    ReadKept(cursor, record, {nullptr, nullptr, nullptr, true}, MainPassNothingElse);
}

void CDWARF2DIE::ReadStructureUnionClass(CEntryCursor& cursor, CStructureUnionClass& record) {
    // The set has set the union flag from the kind.
    ReadKept(cursor, record, {&record.name, &record.origin, nullptr, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_byte_size)
                     record.byte_size = static_cast<std::int32_t>(ReadConstant(cursor));
                 else if (attribute == at_declaration)
                     record.declaration = ReadFlag(cursor);
                 else
                     return false;
                 return true;
             });
}

void CDWARF2DIE::ReadEnumerationType(CEntryCursor& cursor, CEnumerationType& record) {
    ReadKept(cursor, record, {&record.name, &record.origin, nullptr, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_byte_size)
                     record.byte_size = static_cast<std::int32_t>(ReadConstant(cursor));
                 else if (attribute == at_enum_class)
                     record.enumeration_flag = ReadFlag(cursor);
                 else if (attribute == at_type_signature) {
                     // The type analysis reads the reference itself.
                     record.signature = true;
                     // The flag records that there is a signature; the value still has to be
                     // skipped to reach the next attribute.
                     SkipValue(cursor);
                 } else
                     return false;
                 return true;
             });
}

void CDWARF2DIE::ReadFormalParm(CEntryCursor& cursor, CFormalParm& record) {
    ReadKept(cursor, record, {&record.name, &record.origin, &record.type, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_location) {
                     // A location replaces whatever kind was set before it, while a constant is
                     // taken just when no kind is set. With both present, the result is
                     // vk_location in either order.
                     record.value_kind = vk_location;
                     SkipValue(cursor);
                 } else if (attribute != at_const_value) {
                     return false;
                 } else if (record.value_kind != vk_none) {
                     SkipValue(cursor);
                 } else if (cursor.form_class == fc_address) {
                     // An address form is tried before ReadConstantValue, which would skip it and
                     // so leave the parameter without a value.
                     record.value = ReadAddress(cursor, true);
                     record.value_kind = vk_address;
                 } else {
                     // A block longer than 8 bytes still marks the parameter as a constant, though
                     // record.value is not written for it.
                     record.value_kind =
                         ReadConstantValue(cursor, record.value) != const_value_skipped
                             ? vk_constant
                             : vk_none;
                 }
                 return true;
             });
}

// Shared by the kinds that cover code. The caller owns the offset and has to call Apply once its
// attribute loop is done; until then a pending high address has not reached high.
bool CDWARF2DIE::ReadAddressRange(CEntryCursor& cursor, std::uint64_t& low, std::uint64_t& high,
                                  AddressRangeSet* ranges, HighPcOffset& offset) {
    switch (cursor.attribute) {
    case at_low_pc:
        low = ReadAddress(cursor, true);
        return true;
    case at_high_pc:
        // An offset from the low address waits for every attribute: the low address may come
        // after it.
        offset.pending = cursor.form_class == fc_data;
        if (offset.pending)
            offset.value = ReadConstant(cursor);
        else
            high = ReadHighPc(cursor, 0);
        return true;
    case at_ranges: {
        // Without a place for ranges the attribute is refused unread, and ReadKept skips it. That
        // is what happens for overlay branches.
        if (ranges == nullptr)
            return false;
        const DWARFListForm form = MainPassListForm(cursor.form);
        *ranges = Ranges().RangesAt(static_cast<std::uint32_t>(ReadConstant(cursor)), cursor.offset,
                                    form);
        return true;
    }
    default:
        return false;
    }
}

void CDWARF2DIE::ReadFunction(CEntryCursor& cursor, CFunction& record) {
    HighPcOffset offset;
    ReadKept(cursor, record, {&record.name, &record.origin, &record.type, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_mangled_name) {
                     record.linkage_name = ReadString(cursor);
                 } else if (attribute == at_external) {
                     record.external = ReadFlag(cursor);
                 } else if (attribute == at_inline) {
                     const std::uint64_t code = ReadConstant(cursor);
                     // The codes are DW_INL_inlined and DW_INL_declared_inlined. A function
                     // declared inline but not inlined (2) does not count.
                     record.inlined = code == 1 || code == 3;
                 } else {
                     return ReadAddressRange(cursor, record.low_pc, record.high_pc,
                                             &record.address_ranges, offset);
                 }
                 return true;
             });
    // Runs after the loop, when the low address is known wherever it stood among the attributes.
    offset.Apply(record.low_pc, record.high_pc);
}

void CDWARF2DIE::ReadVariable(CEntryCursor& cursor, CVariable& record) {
    ReadKept(cursor, record, {&record.name, &record.origin, &record.type, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_mangled_name)
                     record.linkage_name = ReadString(cursor);
                 else if (attribute == at_external)
                     record.external = ReadFlag(cursor);
                 else if (attribute == at_address_space)
                     record.address_class = KeptAddressSpace(ReadConstant(cursor));
                 else if (attribute == at_location)
                     ReadLocation(cursor, record.value_kind, record.value);
                 else if (attribute == at_const_value)
                     // A block of more than 8 bytes leaves the value, and no value kind.
                     record.value_kind =
                         ReadConstantValue(cursor, record.value) == const_value_taken ? vk_constant
                                                                                      : vk_none;
                 else
                     return false;
                 return true;
             });
}

void CDWARF2DIE::ReadLabel(CEntryCursor& cursor, CLabel& record) {
    ReadKept(cursor, record, {&record.name, &record.origin, nullptr, true},
             [&](DIEAttribute attribute) {
                 // The address may come from a low address or from a location; both write the same
                 // field, so the later attribute stands.
                 if (attribute == at_address_space)
                     record.address_class = KeptAddressSpace(ReadConstant(cursor));
                 else if (attribute == at_low_pc)
                     record.address = ReadAddress(cursor, true);
                 else if (attribute == at_location)
                     record.address = ReadConstantOrLocation(cursor);
                 else
                     return false;
                 return true;
             });
}

void CDWARF2DIE::ReadLexicalBlock(CEntryCursor& cursor, CLexicalBlock& record) {
    HighPcOffset offset;
    // The empty braces keep no shared attribute, so a block's name, origin and declaration lines
    // are skipped, and just the address attributes are stored.
    ReadKept(cursor, record, {}, [&](DIEAttribute) {
        return ReadAddressRange(cursor, record.low_pc, record.high_pc, &record.address_ranges,
                                offset);
    });
    offset.Apply(record.low_pc, record.high_pc);
}

void CDWARF2DIE::ReadMember(CEntryCursor& cursor, CMember& record) {
    ReadKept(
        cursor, record, {&record.name, nullptr, &record.type, true}, [&](DIEAttribute attribute) {
            if (attribute == at_declaration) {
                record.declaration = ReadFlag(cursor);
            } else if (attribute == at_bit_offset || attribute == at_bit_size) {
                // Either attribute is enough to mark a bit field. The position and size themselves
                // are not stored.
                record.bit_field = true;
                SkipValue(cursor);
            } else if (attribute == at_location) {
                record.value_kind = vk_location;
                SkipValue(cursor);
            } else if (attribute == at_const_value) {
                record.value_kind = ReadConstantValue(cursor, record.value) != const_value_skipped
                                        ? vk_constant
                                        : vk_none;
            } else {
                return false;
            }
            return true;
        });
}

void CDWARF2DIE::ReadPointerReference(CEntryCursor& cursor, CPointerReference& record) {
    // The set has set the pointer and rvalue flags from the kind.
    ReadKept(cursor, record, {&record.name, &record.origin, &record.type, false},
             [&](DIEAttribute attribute) {
                 if (attribute != at_address_space)
                     return false;
                 record.address_class = KeptAddressSpace(ReadConstant(cursor));
                 return true;
             });
}

void CDWARF2DIE::ReadFunctionType(CEntryCursor& cursor, CFunctionType& record) {
    ReadKept(cursor, record, {&record.name, nullptr, &record.type, true},
             [&](DIEAttribute attribute) {
                 if (attribute != at_virtuality)
                     return false;
                 // Stored as a yes or no: DW_VIRTUALITY_virtual (1) and DW_VIRTUALITY_pure_virtual
                 // (2) both give true.
                 record.virtuality = ReadConstant(cursor) != 0;
                 return true;
             });
}

void CDWARF2DIE::ReadTypedef(CEntryCursor& cursor, CTypedef& record) {
    ReadKept(cursor, record, {&record.name, nullptr, &record.type, true}, MainPassNothingElse);
}

void CDWARF2DIE::ReadInheritance(CEntryCursor& cursor, CInheritance& record) {
    ReadKept(cursor, record, {nullptr, nullptr, &record.base_type, true},
             [&](DIEAttribute attribute) {
                 if (attribute != at_location)
                     return false;
                 // Just the presence of an offset for the base is noted here; the expression or
                 // constant behind it is skipped.
                 record.value_kind = vk_location;
                 SkipValue(cursor);
                 return true;
             });
}

void CDWARF2DIE::ReadInlinedFunction(CEntryCursor& cursor, CInlinedFunction& record) {
    HighPcOffset offset;
    ReadKept(cursor, record, {&record.name, &record.origin, nullptr, false},
             [&](DIEAttribute attribute) {
                 if (attribute == at_mangled_name)
                     record.linkage_name = ReadString(cursor);
                 else if (attribute == at_external)
                     record.external = ReadFlag(cursor);
                 else if (attribute == at_virtuality)
                     record.virtuality = ReadConstant(cursor) != 0;
                 else
                     return ReadAddressRange(cursor, record.low_pc, record.high_pc,
                                             &record.address_ranges, offset);
                 return true;
             });
    offset.Apply(record.low_pc, record.high_pc);
}

void CDWARF2DIE::ReadPointerToMember(CEntryCursor& cursor, CPointerToMember& record) {
    ReadKept(cursor, record, {&record.name, nullptr, &record.type, true}, MainPassNothingElse);
}

void CDWARF2DIE::ReadNamespace(CEntryCursor& cursor, CNamespace& record) {
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, true}, MainPassNothingElse);
    // An empty name keeps the name null.
    if (record.name != nullptr && *record.name == '\0')
        record.name = nullptr;
}

void CDWARF2DIE::ReadSubrange(CEntryCursor& cursor, CSubrange& record) {
    ReadKept(cursor, record, {nullptr, nullptr, nullptr, true}, [&](DIEAttribute attribute) {
        if (attribute != at_upper_bound && attribute != at_count)
            return false;
        // The flag tells ReadBounds whether the number is a last index, which needs one added, or
        // already a count.
        ReadBounds(cursor, record, attribute == at_upper_bound);
        return true;
    });
}

void CDWARF2DIE::ReadBaseType(CEntryCursor& cursor, CBaseType& record) {
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, false}, [&](DIEAttribute attribute) {
        if (attribute == at_byte_size) {
            record.byte_size = static_cast<std::int32_t>(ReadConstant(cursor));
        } else if (attribute == at_bit_size) {
            record.bit_size = static_cast<std::int32_t>(ReadConstant(cursor));
        } else if (attribute == at_scale) {
            record.bit_scale = static_cast<std::int32_t>(ReadConstant(cursor));
        } else if (attribute == at_encoding) {
            const std::uint64_t encoding = ReadConstant(cursor);
            // DW_ATE_UTF is read as DW_ATE_signed.
            record.encoding = encoding == 0x10 ? 5u : static_cast<std::uint32_t>(encoding);
        } else {
            return false;
        }
        return true;
    });
}

void CDWARF2DIE::ReadUnspecifiedType(CEntryCursor& cursor, CUnspecifiedType& record) {
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, true}, MainPassNothingElse);
}

void CDWARF2DIE::ReadConstantEntry(CEntryCursor& cursor, CConstant& record) {
    ReadKept(cursor, record, {&record.name, nullptr, &record.type, true},
             [&](DIEAttribute attribute) {
                 if (attribute == at_external)
                     record.global = ReadFlag(cursor);
                 else if (attribute == at_const_value)
                     ReadConstantValue(cursor, record.value);
                 else
                     return false;
                 return true;
             });
}

void CDWARF2DIE::ReadEnumerator(CEntryCursor& cursor, CEnumerator& record) {
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, true}, [&](DIEAttribute attribute) {
        if (attribute != at_const_value)
            return false;
        ReadConstantValue(cursor, record.value);
        return true;
    });
}

void CDWARF2DIE::ReadOverlayBranch(CEntryCursor& cursor, COverlayBranch& record) {
    HighPcOffset offset;
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, false}, [&](DIEAttribute attribute) {
        if (attribute != at_overlay_id)
            return ReadAddressRange(cursor, record.low_pc, record.high_pc, nullptr, offset);
        record.overlay_id = static_cast<std::int32_t>(ReadConstant(cursor));
        return true;
    });
    offset.Apply(record.low_pc, record.high_pc);
}

void CDWARF2DIE::ReadModifierType(CEntryCursor& cursor, CModifierType& record) {
    ReadKept(cursor, record, {nullptr, nullptr, &record.type, true}, MainPassNothingElse);
    // The modifier follows from the entry's kind and not from an attribute, so it is copied from
    // the set. That has to happen before another entry's record is chosen.
    record.modifier = records_->pending_modifier;
}

void CDWARF2DIE::ReadStringOffsetsBase(CEntryCursor& cursor, std::int32_t& base) {
    const std::uint64_t value = ReadConstant(cursor);
    base = static_cast<std::int32_t>(value);
    // The string reader learns the base as soon as the attribute is read, not after the loop,
    // under the offset of the unit's root entry.
    Strings().SetUnitBase(cursor.offset, static_cast<std::uint32_t>(value));
}

void CDWARF2DIE::ReadTypeUnit(CEntryCursor& cursor, CTypeUnit& record) {
    ReadKept(cursor, record, {}, [&](DIEAttribute attribute) {
        if (attribute == at_language)
            record.language = MainPassLanguageGroup(ReadConstant(cursor), record.language, false);
        else if (attribute == at_stmt_list)
            record.stmt_list = static_cast<std::int32_t>(ReadConstant(cursor));
        else if (attribute == at_str_offsets)
            ReadStringOffsetsBase(cursor, record.str_offsets_base);
        else
            return false;
        return true;
    });
}

// Gathers the root's attributes first and settles what depends on several of them afterwards: the
// high address, what a skeleton supplies, the language and, last, the bases for range and location
// lists.
void CDWARF2DIE::ReadCompileUnit(CEntryCursor& cursor, CCompileUnit& record) {
    HighPcOffset offset;
    bool gnu_assembler = false;
    std::uint32_t range_list = main_pass_no_list;
    DWARFListForm range_form = DWARFListForm::section_offset;
    std::uint32_t range_base = main_pass_no_list;
    std::uint32_t location_base = main_pass_no_list;
    ReadKept(cursor, record, {&record.name, nullptr, nullptr, false}, [&](DIEAttribute attribute) {
        switch (attribute) {
        case at_comp_dir:
            record.comp_dir = ReadString(cursor);
            break;
        case at_producer: {
            // The kind comes from the cursor, not from the text. The text is just searched for
            // "GNU AS", which can later decide the language.
            record.producer_kind = static_cast<int>(cursor.producer);
            const char* text = ReadString(cursor);
            gnu_assembler =
                gnu_assembler || (text != nullptr && std::strstr(text, "GNU AS") != nullptr);
            break;
        }
        case at_language:
            record.language =
                MainPassLanguageGroup(ReadConstant(cursor), record.language,
                                      cursor.producer == DWARFGenericDefs::e_PRODUCER_GNU);
            break;
        case at_stmt_list:
            record.stmt_list = static_cast<std::int32_t>(ReadConstant(cursor));
            break;
        case at_macro_info:
            record.macro_kind = cursor.attribute_code;
            record.macro_offset = static_cast<std::int32_t>(ReadConstant(cursor));
            break;
        case at_entry_pc:
            record.low_pc = ReadAddress(cursor, true);
            break;
        case at_ranges:
            // The list is not read yet: it depends on the unit's base and low address, and those
            // may come from later attributes or from the skeleton.
            range_form = MainPassListForm(cursor.form);
            range_list = static_cast<std::uint32_t>(ReadConstant(cursor));
            break;
        case at_str_offsets:
            ReadStringOffsetsBase(cursor, record.str_offsets_base);
            break;
        case at_address_base:
            Addresses().SetUnitBase(cursor.offset,
                                    static_cast<std::uint32_t>(ReadConstant(cursor)));
            break;
        case at_rnglists_base:
            range_base = static_cast<std::uint32_t>(ReadConstant(cursor));
            break;
        case at_loclists_base:
            location_base = static_cast<std::uint32_t>(ReadConstant(cursor));
            break;
        default:
            return ReadAddressRange(cursor, record.low_pc, record.high_pc, nullptr, offset);
        }
        return true;
    });
    offset.Apply(record.low_pc, record.high_pc);
    // A split unit's code range and line program are its skeleton's.
    if (const SplitUnitSkeleton* skeleton =
            split_units_ != nullptr ? split_units_->SkeletonAt(cursor.offset) : nullptr) {
        // A skeleton's value fills a gap and does not replace what the split unit says itself. A
        // negative stmt_list means that the unit gave none.
        if (record.stmt_list < 0)
            record.stmt_list = skeleton->stmt_list;
        if (range_base == main_pass_no_list)
            range_base = skeleton->rnglists_base;
        if (location_base == main_pass_no_list)
            location_base = skeleton->loclists_base;
        // The two addresses are taken together, so that the range does not mix ends from different
        // units. All ones in the skeleton means that it has no low address either.
        if (record.low_pc == CSymbolType::kNoAddress && skeleton->low_pc != ~std::uint64_t(0)) {
            record.low_pc = skeleton->low_pc;
            // On MIPS the lowest address bit marks compressed instruction code and is not part of
            // the address: 0x400101 becomes 0x400100.
            if (ProcessorFamily() == PROCFAMILY_MIPS)
                record.low_pc &= ~std::uint64_t(1);
            record.high_pc = skeleton->high_pc;
        }
    }
    // Has to follow the skeleton's turn, which recognises a missing address by kNoAddress, and
    // precede the SetUnitBase calls, which are given this value.
    if (record.low_pc == CSymbolType::kNoAddress)
        record.low_pc = 0;
    // The producer's text decides just when the language is still unknown, while a name ending in
    // .s or .S makes the unit assembler whatever language it states. A unit without a name is
    // tested as "<stdin>", which does not match.
    if (record.language == lc_unknown && gnu_assembler)
        record.language = lc_asm;
    else if (MainPassEndsInDotS(record.name != nullptr ? record.name : "<stdin>"))
        record.language = lc_asm;
    // Both bases are registered before the RangesAt call below, and before the unit's children are
    // read, since their own ranges are looked up while they are read.
    Ranges().SetUnitBase(cursor.offset, range_base, record.low_pc);
    LocationLists().SetUnitBase(cursor.offset, location_base, record.low_pc);
    // The range list is resolved for assembler units alone; for other languages the offset read
    // above is dropped.
    if (record.language == lc_asm)
        record.address_ranges = Ranges().RangesAt(range_list, cursor.offset, range_form);
}

} // namespace symbols
