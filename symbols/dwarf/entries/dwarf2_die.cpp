/*
 * Decodes debugging entries attribute by attribute, moving two positions in step: one in the
 * entry's bytes, one in the abbreviation declaration that describes them. An entry is opened
 * first, which reads its tag; then each step reads an attribute's code and form, and its value
 * must be read or skipped before the next step. The value readers draw on string, address and list
 * tables that the constructor chooses by the units' versions. References go through a validator,
 * which holds back forward ones until reading has passed their targets. Values that do not fit
 * their form or their unit are reported through the raw reader.
 */
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/dwarf2/dwarf2_split_units.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <type_traits>

#include <boost/make_shared.hpp>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/entries/symbol_info_set.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/expressions/dwarf_string_tables.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/lists/dwarf5_lists.h"
#include "symbols/dwarf/lists/dwarf_ranges.h"
#include "symbols/dwarf/lists/dwarf_unit_lists.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"
#include "symbols/dwarf/units/dwarf2_entry_kinds.h"

namespace symbols {

namespace {

constexpr int die_bad_offset = 47061;
constexpr int die_bad_attribute_form = 47072;
constexpr int die_root_must_be_unit = 47079;
constexpr int die_invalid_form = 47081;
constexpr int die_root_encountered = 47085;
constexpr int die_section_name = 47109;
constexpr int die_unsupported_attribute = 47646;
constexpr const char* die_info_name = ".debug_info";

// Silent and never aborting: the validator of single-entry reading takes every target as it is.
class CDebuggingOffsetValidator : public COffsetValidator {
public:
    std::uint32_t Validate(std::uint32_t, std::uint32_t to, bool) override { return to; }
};

// The kinds that may stand at depth 0. BeginEntry compares this answer with the depth, so a unit
// found inside another entry and a plain entry found at the root are both reported.
bool DIEIsUnitRoot(DIEKind kind) {
    return kind == dk_compile_unit || kind == dk_overlay_branch || kind == dk_skeleton_unit ||
           kind == dk_type_unit;
}

std::string DIEAttributeText(std::uint32_t code, CDWARF2DIE::Producer producer, int family) {
    std::ostringstream out;
    AttributeName(CDwf2AtVal(static_cast<int>(code)), producer, PROCFAMILY(family))(out);
    return out.str();
}

// The fixed-size operand at p, sign-extended to 32 bits when signed32 (the upper half 0); all
// ones when the block ends before it.
template <class T>
std::uint64_t DIEFixedOperand(const std::uint8_t* p, const std::uint8_t* end, bool swap,
                              bool signed32) {
    T v = 0;
    if (!DWARF2Defs::ReadField(p, end, swap, v))
        return ~std::uint64_t(0);
    // A one-byte 0xff becomes -1 and is returned as 0x00000000ffffffff. With the upper half left
    // 0, a negative operand stays distinct from the all-ones answer for a cut block.
    if (signed32)
        return std::uint32_t(std::int32_t(static_cast<std::make_signed_t<T>>(v)));
    return v;
}

std::string DIEFormText(std::uint32_t form) {
    std::ostringstream out;
    FormName(CDwf2FrmVal(static_cast<int>(form)))(out);
    return out.str();
}

} // namespace

void LowerCaseInPlace(std::string& text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 0x7f can have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// ---- the main pass's validator ----

bool CDWARF2DIE::CDIEOffsetValidator::EntryExists(std::uint32_t target) {
    // Without a processor there is nothing to ask, so the target counts as present and no report
    // follows.
    if (processor_ == nullptr)
        return true;
    // An abort raised while the target is being resolved is taken as "no such entry", so the
    // caller goes on to its own test or report instead of being unwound.
    try {
        return processor_->ResolveOffset(target) != 0xFFFFFFFFu;
    } catch (const ObjFile::processing_aborted&) {
        return false;
    }
}

void CDWARF2DIE::CDIEOffsetValidator::ReportBadOffset(std::uint32_t from, std::uint32_t to) {
    raw_->Report(die_bad_offset, FormatString(47062, die_info_name, from, to), false);
}

// Hands back the target unchanged; only the time of the check differs. A backward target can be
// looked up at once, while a forward one waits: a reference from 0x40 to 0x90 is settled by the
// first later call whose position is above 0x90. An entry that refers to itself waits too.
std::uint32_t CDWARF2DIE::CDIEOffsetValidator::Validate(std::uint32_t from, std::uint32_t to,
                                                        bool unit_relative) {
    // Comes first so that targets which reading has now passed are settled even when this call
    // brings no target of its own.
    Flush(from);
    if (to >= raw_->IndexedSize()) {
        // The mark for "no target" is neither checked nor stored. FlushReferences relies on this.
        if (to == kNoOffset)
            return to;
        ReportBadOffset(from, to);
    }
    if (to < from) {
        if (!EntryExists(to))
            ReportBadOffset(from, to);
        return to;
    }
    pending_.insert(Pending{from, to, unit_relative});
    return to;
}

void CDWARF2DIE::CDIEOffsetValidator::Flush(std::uint32_t position) {
    // The set is ordered by target, so the loop can stop at the first one not yet passed. The
    // comparison is strict: a target equal to the position stays pending, as its entry is only now
    // being reached.
    while (!pending_.empty() && pending_.begin()->to < position) {
        // Copied and erased before the check, so the element is gone from the set whichever way
        // the check ends, and p does not refer to an erased element.
        const Pending p = *pending_.begin();
        pending_.erase(pending_.begin());
        if (EntryExists(p.to))
            continue;
        const std::uint8_t* at = raw_->BytesAt(p.to);
        const bool zero = at != nullptr && *at == 0;
        // A target without an entry is not bad in every case. A unit-relative one is bad when it
        // leaves the unit of its origin, another one when it has no bytes or meets a zero byte,
        // the code of a null entry.
        bool bad = p.unit_relative ? p.to >= raw_->UnitEndAt(p.from) : at == nullptr || zero;
        const CDWARF2RawDebug::UnitInfo* cached = raw_->CachedUnit();
        // Overrides the test above: a target before the end of the cached unit that does not start
        // with a zero byte should have given an entry. A unit-relative target that meets a zero
        // byte inside its own unit therefore passes without a report.
        if (cached != nullptr && p.to < cached->end_offset && !zero)
            bad = true;
        if (bad)
            ReportBadOffset(p.from, p.to);
    }
}

// Drops the pending checks whose targets lie from first up to, but not including, end, wherever
// the references come from. Forget(0x100, 0x200) drops targets 0x100 and 0x1ff and keeps 0x200.
void CDWARF2DIE::CDIEOffsetValidator::Forget(std::uint32_t first, std::uint32_t end) {
    // Pending checks are ordered by target alone.
    const auto from = pending_.lower_bound(Pending{0, first, false});
    const auto to = pending_.lower_bound(Pending{0, end, false});
    pending_.erase(from, to);
}

// ---- construction ----

namespace {

DIESectionBytes die_bytes_of_descriptor(const DebugSectionInfo& d) {
    return {d.name, d.data, d.size};
}

// Gathers the separate descriptors into the one form that the main constructor takes. The fixed
// names are given here, while the address, list and line-string sections keep the names of their
// descriptors, so that the list sections' names can be checked later.
DIESections die_sections_of_descriptors(const DebugInfoSections& info,
                                        const DebugStringSections& strings,
                                        const DebugSectionInfo& addr,
                                        const DebugListSections& lists,
                                        const DebugSectionInfo& line_str) {
    DIESections s;
    s.info = {".debug_info", info.info, info.info_size};
    s.abbrev = {".debug_abbrev", info.abbrev, info.abbrev_size};
    s.types = {".debug_types", info.types, info.types_size};
    s.big_endian = info.big_endian != 0;
    s.korva = info.korva != 0;
    s.wide = info.elf64 != 0;
    s.str = {".debug_str", strings.str, strings.str_size};
    s.str_offsets = {".debug_str_offsets", strings.str_offsets, strings.str_offsets_size};
    s.addr = die_bytes_of_descriptor(addr);
    s.loc = die_bytes_of_descriptor(lists.loc);
    s.loclists = die_bytes_of_descriptor(lists.loclists);
    s.ranges = die_bytes_of_descriptor(lists.ranges);
    s.rnglists = die_bytes_of_descriptor(lists.rnglists);
    s.line_str = die_bytes_of_descriptor(line_str);
    return s;
}

} // namespace

CDWARF2DIE::CDWARF2DIE(const DebugInfoSections& info, const DebugStringSections& strings,
                       const DebugSectionInfo& addr, const DebugListSections& lists,
                       const DebugSectionInfo& line_str, CSymbolContext& context,
                       CRawReporter* reporter, int processor_family, CDWARF* reader)
    : CDWARF2DIE(die_sections_of_descriptors(info, strings, addr, lists, line_str),
                 context.Processor(), DWARFGenericDefs::e_PRODUCER_UNKNOWN, reporter,
                 processor_family, reader) {
    // Set in the body because a constructor that delegates cannot initialise members beside the
    // delegation. These members are therefore not yet filled while the other constructor runs.
    context_ = &context;
    info_sections_ = info;
    string_sections_ = strings;
    address_section_ = addr;
    list_sections_ = lists;
    line_str_section_ = line_str;
}

// The index of units, raw_, has to exist before the body runs: the units' versions choose the
// tables, the list readers look versions up in it, and the validator keeps a bare pointer to it.
// The byte swap is on when the file's byte order differs from the host's.
CDWARF2DIE::CDWARF2DIE(const DIESections& s, CSymbolProcessor* processor, Producer producer,
                       CRawReporter* reporter, int processor_family, CDWARF* reader)
    : CDWARFDIE(reader, processor_family, reporter),
      raw_(std::make_shared<CDWARF2RawDebug>(reporter, s.big_endian, s.korva, s.wide, s.info.data,
                                             s.info.size, s.abbrev.data, s.abbrev.size,
                                             s.types.data, s.types.size)),
      processor_(processor), producer_(producer),
      swap_(s.big_endian != DWARF2Defs::HostIsBigEndian()) {
    // The string and address tables of DWARF 5 read the strings and addresses of the units of
    // DWARF 2 to 4 as the plain ones do; they are made when any unit needs them.
    bool any5 = false, older = false;
    for (const CDWARF2RawDebug::UnitInfo& unit : raw_->Units()) {
        const int version = raw_->VersionAt(unit.unit_offset);
        any5 = any5 || version == 5;
        older = older || version < 5;
    }
    // The tables take their reporter by reference, so a null one is replaced by a reporter that
    // stays silent.
    CRawReporter& tables_reporter = reporter != nullptr ? *reporter : SilentRawReporter();
    // A single version 5 unit is enough to choose the version 5 tables for the whole file, older
    // units included.
    if (any5) {
        strings_ =
            std::make_shared<CDWARF5Strings>(tables_reporter, s.big_endian, s.str.data, s.str.size,
                                             s.str_offsets.data, s.str_offsets.size);
        addresses_ =
            boost::make_shared<CDWARF5AddressTable>(tables_reporter, s.big_endian, processor_family,
                                                    raw_->IsWide(), s.addr.data, s.addr.size);
    } else {
        strings_ = std::make_shared<CDWARF2Strings>(s.str.data, s.str.size);
        addresses_ = boost::make_shared<CDWARFAddressTableBase>();
    }
    // Each list section must be the one its place names; the older ones are named with the
    // first unit's version when it is one of theirs.
    const int first = raw_->VersionAt(0);
    // Only the text of a report depends on this number: a first unit of version 3 gives 3, while
    // version 5, or no readable version, gives 4.
    const int older_version = first >= 2 && first < 5 ? first : 4;
    CheckSectionName(s.loc, ".debug_loc", older_version);
    CheckSectionName(s.loclists, ".debug_loclists", 5);
    CheckSectionName(s.ranges, ".debug_ranges", older_version);
    CheckSectionName(s.rnglists, ".debug_rnglists", 5);
    // Needs both a unit older than version 5 and a section with bytes. In a file of version 5
    // units alone it stays false even when the section is present.
    holds_debug_ranges_ = older && s.ranges.data != nullptr && s.ranges.size != 0;
    const auto bytes = [](const DIESectionBytes& b) {
        return CDWARFUnitListReaders::Section{b.data, b.size};
    };
    CDWARFUnitListReaders::Sections lists;
    lists.loc = bytes(s.loc);
    lists.loclists = bytes(s.loclists);
    lists.ranges = bytes(s.ranges);
    lists.rnglists = bytes(s.rnglists);
    lists.big_endian = s.big_endian;
    lists.wide = raw_->IsWide();
    lists.family = processor_family;
    // The lookup below captures this shared pointer and not the reader itself, so the index stays
    // alive for as long as the list readers keep the lookup.
    const std::shared_ptr<CDWARF2RawDebug> index = raw_;
    lists_ = std::make_unique<CDWARFUnitListReaders>(
        tables_reporter, lists, addresses_,
        [index](std::uint32_t offset) { return index->VersionAt(offset); });
    ranges_ = lists_->UnitRanges();
    location_lists_ = lists_->UnitLocationLists();
    line_strings_ = std::make_shared<CDWARF2Strings>(s.line_str.data, s.line_str.size);
    // With a processor, references are checked and symbol records are kept. Without one, targets
    // are taken as they are and records_ stays null.
    if (processor_ != nullptr) {
        validator_ = std::make_shared<CDIEOffsetValidator>(processor_, raw_.get());
        records_ = std::make_unique<CSymbolInfoSet>(processor_);
    } else
        validator_ = std::make_shared<CDebuggingOffsetValidator>();
    // The reader's own cursor points at its two position members, so reading through cursor_ moves
    // them. They start at the null cursor's positions until Seek sets them. A memberwise copy of
    // this object would still point into the one it was copied from.
    const RawEntryCursor& null = RawEntryCursor::Null();
    entry_position_ = null.entry;
    declaration_position_ = null.declaration;
    cursor_.entry = &entry_position_;
    cursor_.declaration = &declaration_position_;
    cursor_.producer = producer_;
}

// Defined here, where the headers of the types held by unique_ptr are included, since destroying
// them needs the complete types.
CDWARF2DIE::~CDWARF2DIE() = default;

void CDWARF2DIE::CheckSectionName(const DIESectionBytes& section, const char* expected,
                                  int version) {
    // A section without a name has nothing to compare and passes. The constructor hands the
    // section on to the list readers whatever the outcome here.
    if (section.name == nullptr || std::strcmp(section.name, expected) == 0)
        return;
    raw_->Report(die_section_name,
                 FormatString("DWARF version %d section name \"%s\" but got \"%s\"", version,
                              expected, section.name),
                 false);
}

CDWARFRaw* CDWARF2DIE::RawReader() {
    return raw_.get();
}

// Changes from the main pass to reading single entries. The validator is replaced with whatever is
// still pending in it, so a caller that wants those references checked has to call FlushReferences
// first.
void CDWARF2DIE::EndChecking() {
    raw_->ResetEntryCache();
    validator_ = std::make_shared<CDebuggingOffsetValidator>();
    records_.reset();
}

bool CDWARF2DIE::NeedsSwap() {
    return raw_->NeedsByteSwap();
}

bool CDWARF2DIE::Is64BitAddress() {
    return raw_->IsWide();
}

std::uint32_t CDWARF2DIE::CurrentUnitOffset() {
    // A negative version means that no unit was found for the cursor's offset, and the unit lookup
    // is then left out. The 0 given instead is also the first unit's offset, so it does not tell
    // the two cases apart.
    return cursor_.version < 0 ? 0 : raw_->UnitOffsetAt(cursor_.offset);
}

std::uint32_t CDWARF2DIE::FirstEntryOffset() {
    // The index answers in 64 signed bits, with a negative number for "no entry", which becomes
    // kNoOffset here.
    const std::int64_t first = raw_->FirstEntryOffset();
    return first < 0 ? kNoOffset : static_cast<std::uint32_t>(first);
}

std::uint64_t CDWARF2DIE::SectionSize() {
    return raw_->InfoSize();
}

// ReadConstant returns the bare number for these two forms just as it does for a section offset. A
// caller needs this test to know that the number is an index into a list table.
bool CDWARF2DIE::HasIndexForm() {
    return cursor_.form == DWARF2Defs::DW_FORM_loclistx ||
           cursor_.form == DWARF2Defs::DW_FORM_rnglistx;
}

void CDWARF2DIE::FlushReferences(std::uint32_t offset) {
    // Passing kNoOffset as the target adds no check, so the call does nothing but settle the
    // pending targets below offset. After EndChecking it has no effect, as the validator then
    // keeps nothing.
    validator_->Validate(offset, kNoOffset, true);
}

// ---- positioning ----

void CDWARF2DIE::SetBounds(CEntryCursor& cursor) {
    cursor.version = raw_->VersionAt(cursor.offset);
    // ReadableEnd may give the end of a whole section. In that case, or when it gives none, the
    // bound is narrowed to the end of the unit, so that a damaged value cannot run on into the
    // next unit's bytes.
    cursor.entry_end = raw_->ReadableEnd(*cursor.entry);
    if (cursor.version >= 0) {
        const CDWARF2RawDebug::UnitInfo& unit = raw_->UnitAt(cursor.offset);
        if (cursor.entry_end == raw_->InfoEnd() || cursor.entry_end == nullptr ||
            (raw_->TypesData() != nullptr &&
             cursor.entry_end == raw_->TypesData() + raw_->TypesSize()))
            cursor.entry_end = unit.end;
    }
    // A position with no readable end gets an empty range. The first read then fails as a cut
    // value instead of comparing against a null end. The declaration's bound is treated in the
    // same way below.
    if (cursor.entry_end == nullptr)
        cursor.entry_end = *cursor.entry;
    cursor.declaration_end = raw_->ReadableEnd(*cursor.declaration);
    if (cursor.declaration_end == nullptr)
        cursor.declaration_end = *cursor.declaration;
}

// Like the two readers after it, this one advances the entry position that the cursor points at,
// so a value can be taken only once.
std::uint64_t CDWARF2DIE::ReadUleb(CEntryCursor& cursor) {
    std::uint64_t value = 0;
    if (!DWARF2Defs::ReadULEB128(*cursor.entry, cursor.entry_end, value))
        ReportCutValue(cursor);
    return value;
}

std::uint64_t CDWARF2DIE::ReadIndex(CEntryCursor& cursor) {
    std::uint64_t index = 0;
    if (!ReadIndexAt(cursor.form, *cursor.entry, cursor.entry_end, index))
        ReportCutValue(cursor);
    return index;
}

// T sets the number of bytes taken, and the value is swapped when the file's byte order is not the
// host's. The instances in use are unsigned, so widening the result fills it with zeros.
template <class T>
T CDWARF2DIE::ReadFixed(CEntryCursor& cursor) {
    T value = 0;
    if (!DWARF2Defs::ReadField(*cursor.entry, cursor.entry_end, swap_, value))
        ReportCutValue(cursor);
    return value;
}

// Places the reader's own cursor on the entry at offset, and gives false for a null entry or a tag
// of 0. OpenEntry stands first in the final test, so the cursor is set up even when the answer is
// false.
bool CDWARF2DIE::Seek(std::uint32_t offset) {
    RawEntryCursor raw = RawEntryCursor::At(*raw_, offset);
    const bool null = CDWARF2RawDebug::IsNull({raw.entry, raw.declaration});
    raw.CheckCode();
    // The raw cursor is local to this call. Its positions are copied into members so that cursor_
    // does not point at a variable that is gone after the return.
    entry_position_ = raw.entry;
    declaration_position_ = raw.declaration;
    return OpenEntry(cursor_, offset, &entry_position_, &declaration_position_) != 0 && !null;
}

// Sets the cursor afresh and returns the tag as written in the declaration. Unlike BeginEntry it
// neither looks for a producer nor tests for a unit root, because an entry reached directly has no
// known depth; the depth is set to -1.
std::uint64_t CDWARF2DIE::OpenEntry(CEntryCursor& c, std::uint32_t offset,
                                    const std::uint8_t** entry, const std::uint8_t** declaration) {
    c.offset = offset;
    c.depth = -1;
    c.entry = entry;
    c.declaration = declaration;
    c.attribute = at_invalid;
    c.attribute_code = 0;
    c.form = 0;
    c.form_class = fc_invalid;
    // These hold the operands of the last string or signature reference read. Clearing them keeps
    // an entry from showing those of the entry before it.
    c.last_strp_sup = kNoOffset;
    c.last_strx = kNoOffset;
    c.last_signature = ~std::uint64_t(0);
    c.producer = producer_;
    SetBounds(c);
    std::uint64_t tag = 0;
    // The second test makes sure that the byte telling whether the entry has children lies within
    // the declaration before it is read below.
    if (!DWARF2Defs::ReadULEB128(*declaration, c.declaration_end, tag) ||
        *declaration >= c.declaration_end)
        ReportCutValue(c);
    c.tag = DWARF2Kinds::TagKind(tag, c.producer, ProcessorFamily(), offset);
    c.has_children = *(*declaration)++ != 0;
    return tag;
}

// The cursor borrows the positions held in raw, so reading attributes moves raw, which has to
// outlive the cursor's use.
void CDWARF2DIE::BeginEntry(CEntryCursor& cursor, int depth, RawEntryCursor& raw) {
    cursor.offset = raw.offset;
    cursor.depth = depth;
    cursor.entry = &raw.entry;
    cursor.declaration = &raw.declaration;
    SetBounds(cursor);
    // Runs before the tag is mapped, since the mapping takes the producer into account. It is
    // tried at unit roots only, and stops once a producer is known, so a kind found in one unit
    // also holds for the units after it.
    if (depth == 0 && producer_ == DWARFGenericDefs::e_PRODUCER_UNKNOWN)
        DetectProducer(cursor);
    cursor.producer = producer_;
    std::uint64_t tag = 0;
    if (!DWARF2Defs::ReadULEB128(*cursor.declaration, cursor.declaration_end, tag) ||
        *cursor.declaration >= cursor.declaration_end)
        ReportCutValue(cursor);
    cursor.tag = DWARF2Kinds::TagKind(tag, cursor.producer, ProcessorFamily(), cursor.offset);
    cursor.has_children = *(*cursor.declaration)++ != 0;
    cursor.attribute = at_invalid;
    cursor.attribute_code = 0;
    cursor.form = 0;
    cursor.form_class = fc_invalid;
    cursor.last_strp_sup = kNoOffset;
    cursor.last_strx = kNoOffset;
    cursor.last_signature = ~std::uint64_t(0);
    const bool root = DIEIsUnitRoot(cursor.tag);
    // True in two cases: a unit kind below depth 0, or another kind at depth 0. The kind of root
    // chooses which of the two messages is given.
    if (root != (depth == 0)) {
        raw_->Report(root ? die_root_encountered : die_root_must_be_unit,
                     FormatString("%s[0x%08x]", die_info_name, cursor.offset), false);
    }
}

namespace {

// The producer kind that a producer text names; unknown when it names none. LLVM's compilers
// are GNU-compatible producers: their texts name LLVM or, as Debian's clang does, only clang.
CDWARF2DIE::Producer DIEProducerOfText(const char* text) {
    std::string lower(text);
    LowerCaseInPlace(lower);
    // The order decides for texts that match twice: one with both "clang" and "ARM" counts as GNU.
    // The capital names are sought in the text as written, and only "llvm" and "clang" in any
    // letter case.
    if (std::strstr(text, "GNU") || std::strstr(text, "ACE") || std::strstr(text, "DRUX") ||
        lower.find("llvm") != std::string::npos || lower.find("clang") != std::string::npos)
        return DWARFGenericDefs::e_PRODUCER_GNU;
    if (std::strstr(text, "GHS"))
        return DWARFGenericDefs::e_PRODUCER_GREENHILLS;
    if (std::strstr(text, "ARM"))
        return DWARFGenericDefs::e_PRODUCER_ARM;
    return DWARFGenericDefs::e_PRODUCER_UNKNOWN;
}

// Plain DWARF codes, compared without the mapping of DWARF2Kinds, because that mapping needs the
// producer which is still being looked for.
constexpr std::uint64_t die_at_producer = 0x25;
constexpr std::uint64_t die_tag_type_unit = 0x41;
constexpr std::uint64_t die_tag_skeleton_unit = 0x4A;
constexpr std::uint64_t die_at_str_offsets_base = 0x72;

} // namespace

bool CDWARF2DIE::ReadIndexAt(std::uint64_t form, const std::uint8_t*& p, const std::uint8_t* end,
                             std::uint64_t& index) const {
    // A size of 0 stands for the variable-length forms. A fixed size goes through FieldOfSize
    // because DW_FORM_strx3 takes three bytes, for which there is no integer type. When too few
    // bytes are left, p stays where it was.
    const unsigned size = DWARF2Kinds::FixedIndexSize(form);
    if (size == 0)
        return DWARF2Defs::ReadULEB128(p, end, index);
    if (end - p < std::ptrdiff_t(size))
        return false;
    index = DWARF2Defs::FieldOfSize(p, size, swap_);
    p += size;
    return true;
}

// True means that a producer text was found, even one that names no known kind; false means there
// was none or the entry could not be read. Both positions are passed by value, so the caller's
// cursor does not move. The tag is set as soon as it is read, so it can be used after a false
// answer too.
bool CDWARF2DIE::DetectProducerAt(const CEntryCursor& cursor, std::uint32_t offset,
                                  const std::uint8_t* entry, const std::uint8_t* entry_end,
                                  const std::uint8_t* declaration,
                                  const std::uint8_t* declaration_end, std::uint64_t& tag) {
    CEntryCursor probe = cursor;
    probe.offset = offset;
    // The probe points at this call's own parameters, so AtEnd sees the declaration position as
    // the loop advances it.
    probe.entry = &entry;
    probe.declaration = &declaration;
    probe.entry_end = entry_end;
    probe.declaration_end = declaration_end;
    probe.producer = producer_;
    tag = 0;
    if (!DWARF2Defs::ReadULEB128(declaration, declaration_end, tag) ||
        declaration >= declaration_end)
        return false;
    ++declaration;
    // A producer text given by index is read once the unit's string-offset base is known,
    // which may come after it.
    std::uint64_t text_index = ~std::uint64_t(0);
    std::uint32_t strings_base = kNoOffset;
    while (!AtEnd(probe)) {
        std::uint64_t code = 0, form = 0;
        if (!DWARF2Defs::ReadULEB128(declaration, declaration_end, code) ||
            !DWARF2Defs::ReadULEB128(declaration, declaration_end, form))
            return false;
        // The actual form of an indirect attribute lies in the entry's bytes. It is resolved here
        // so that a string-offset base written that way is still recognised below.
        if (form == DWARF2Defs::DW_FORM_indirect && code != die_at_producer &&
            !DWARF2Defs::ReadULEB128(entry, entry_end, form))
            return false;
        probe.attribute_code = static_cast<std::uint32_t>(code);
        probe.form = static_cast<std::uint32_t>(form);
        if (code == die_at_producer &&
            (form == DWARF2Defs::DW_FORM_string || form == DWARF2Defs::DW_FORM_strp)) {
            const char* text = nullptr;
            if (form == DWARF2Defs::DW_FORM_string) {
                text = DWARF2Defs::ReadText(entry, entry_end);
            } else {
                std::uint32_t at = 0;
                if (DWARF2Defs::ReadField(entry, entry_end, swap_, at))
                    text = strings_->StringAtOffset(at);
            }
            return TakeProducerText(text);
        }
        if (code == die_at_producer && DWARF2Kinds::IsStringIndexForm(form)) {
            if (!ReadIndexAt(form, entry, entry_end, text_index))
                return false;
            continue;
        }
        if (code == die_at_str_offsets_base && form == DWARF2Defs::DW_FORM_sec_offset) {
            if (!DWARF2Defs::ReadField(entry, entry_end, swap_, strings_base))
                return false;
            continue;
        }
        // The declaration position is passed as well, because DW_FORM_implicit_const keeps its
        // value there and not in the entry.
        if (!DWARF2Defs::SkipFormValue(static_cast<unsigned>(form), entry, entry_end, declaration,
                                       declaration_end, swap_, raw_->IsWide())) {
            raw_->Report(
                die_bad_attribute_form,
                FormatString(47073, die_info_name, offset,
                             DIEAttributeText(probe.attribute_code, producer_, ProcessorFamily()) +
                                 " " + DIEFormText(probe.form),
                             probe.form),
                false);
        }
    }
    // A split unit's strings have the base its file's offsets give it, named by no attribute.
    if (strings_base == kNoOffset && split_units_ != nullptr) {
        if (const SplitUnitSkeleton* skeleton = split_units_->SkeletonAt(offset))
            strings_base = skeleton->str_offsets_base;
    }
    // The index starts as all ones, so "no index was seen" and "the index does not fit in 32 bits"
    // both end here. Without a base the index cannot be resolved either.
    if (text_index > 0xFFFFFFFFu || strings_base == kNoOffset)
        return false;
    // The unit's base, registered as the unit's reading registers it.
    strings_->SetUnitBase(offset, strings_base);
    return TakeProducerText(
        strings_->StringAtIndex(static_cast<std::uint32_t>(text_index), offset));
}

bool CDWARF2DIE::TakeProducerText(const char* text) {
    if (text == nullptr)
        return false;
    const Producer detected = DIEProducerOfText(text);
    // A text of no known kind leaves the producer unknown but still counts as found. The search
    // for this unit ends there, and BeginEntry tries again at the next unit root.
    if (detected != DWARFGenericDefs::e_PRODUCER_UNKNOWN)
        producer_ = detected;
    return true;
}

void CDWARF2DIE::DetectProducer(CEntryCursor& cursor) {
    std::uint64_t tag = 0;
    // Only a type unit or a skeleton without a text leads to the search below. A compile unit that
    // names no producer ends the attempt.
    if (DetectProducerAt(cursor, cursor.offset, *cursor.entry, cursor.entry_end,
                         *cursor.declaration, cursor.declaration_end, tag) ||
        (tag != die_tag_type_unit && tag != die_tag_skeleton_unit))
        return;
    // A type unit or a skeleton names no producer; g++ writes its type units before the
    // compile units that do. The first later unit root that names one decides. The roots are
    // read through their units' tables, which leaves the index's caches as they are.
    for (const CDWARF2RawDebug::UnitInfo& unit : raw_->Units()) {
        // Units up to the current one are passed over, as only a later root can add anything.
        if (unit.unit_offset <= cursor.offset)
            continue;
        const std::uint8_t* entry = raw_->BytesAt(unit.first_entry);
        std::uint64_t code = 0;
        // Code 0 is a null entry, so such a unit has no root to ask.
        if (entry == nullptr || !DWARF2Defs::ReadULEB128(entry, unit.end, code) || code == 0)
            continue;
        const std::uint8_t* declaration = unit.declarations->At(code);
        const std::uint8_t* declaration_end =
            declaration == nullptr ? nullptr : raw_->ReadableEnd(declaration);
        // Steps over the abbreviation's own code, which leaves the position at the tag, where
        // DetectProducerAt starts reading.
        if (declaration_end == nullptr ||
            !DWARF2Defs::ReadULEB128(declaration, declaration_end, code))
            continue;
        std::uint64_t root = 0;
        if (DetectProducerAt(cursor, unit.first_entry, entry, unit.end, declaration,
                             declaration_end, root))
            return;
    }
}

void CDWARF2DIE::TakeSplitUnits(std::shared_ptr<const CSplitUnits> units) {
    split_units_ = std::move(units);
    if (split_units_ == nullptr)
        return;
    // A split unit does not carry its own bases, so those of its skeleton are registered under the
    // offset of the unit's root. This has to happen before strings or addresses of these units are
    // read by index.
    for (const auto& [root, skeleton] : split_units_->Units()) {
        strings_->SetUnitBase(root, skeleton.str_offsets_base);
        addresses_->SetUnitBase(root, skeleton.addr_base);
    }
}

// ---- attribute specifications ----

bool CDWARF2DIE::AtEnd(const CEntryCursor& cursor) const {
    // Looks ahead without moving; a pair of zero bytes closes the list. The answer holds only
    // after the previous value was read or skipped, because the operand of DW_FORM_implicit_const
    // lies in the declaration and would be taken for the next pair.
    const std::uint8_t* p = *cursor.declaration;
    // A list cut by the end of the section ends there too.
    if (cursor.declaration_end - p < 2)
        return true;
    return p[0] == 0 && p[1] == 0;
}

void CDWARF2DIE::ReportBadForm(const CEntryCursor& cursor, std::uint32_t origin) {
    std::string description =
        "attribute=" + DIEAttributeText(cursor.attribute_code, cursor.producer, ProcessorFamily()) +
        " form=" + DIEFormText(cursor.form);
    // An origin of 0 means that the form stood in the declaration itself; otherwise the text also
    // names the form that led to it.
    if (origin != 0)
        description += " from " + DIEFormText(origin);
    raw_->Report(die_invalid_form, FormatString(47082, die_info_name, cursor.offset, description),
                 false);
}

void CDWARF2DIE::ReportCutValue(const CEntryCursor& cursor) {
    raw_->Report(
        die_invalid_form,
        FormatString(
            47082, die_info_name, cursor.offset,
            "attribute=" +
                DIEAttributeText(cursor.attribute_code, cursor.producer, ProcessorFamily()) +
                " form=" + DIEFormText(cursor.form) + " value past the end of its unit"),
        false);
}

void CDWARF2DIE::ReportBadReference(const CEntryCursor& cursor) {
    raw_->Report(die_bad_attribute_form,
                 FormatString(47073, die_info_name, cursor.offset, "ref", cursor.form) +
                     " - expected reference form",
                 false);
}

void CDWARF2DIE::ReadForm(CEntryCursor& cursor) {
    cursor.form_class = fc_none;
    std::uint64_t form = 0;
    if (!DWARF2Defs::ReadULEB128(*cursor.declaration, cursor.declaration_end, form))
        ReportCutValue(cursor);
    cursor.form = static_cast<std::uint32_t>(form);
    symbols::FormClass form_class = DWARF2Kinds::FormClassOf(form, cursor.producer);
    std::uint32_t origin = 0;
    // The declaration says only that the form is given in the entry, so it is read from there and
    // replaces the cursor's form. One step is followed: a second indirect form counts as no form
    // and is reported.
    if (form_class == fc_indirect) {
        origin = DWARF2Defs::DW_FORM_indirect;
        const std::uint64_t actual = ReadUleb(cursor);
        cursor.form = static_cast<std::uint32_t>(actual);
        form_class = DWARF2Kinds::FormClassOf(actual, cursor.producer);
        if (form_class == fc_indirect)
            form_class = fc_none;
    }
    if (form_class == fc_none)
        ReportBadForm(cursor, origin);
    cursor.form_class = form_class;
}

// Reads the next code and form but leaves the value unread. The caller must then use a value
// reader or SkipValue, or the next value will be read from the wrong place.
DIEAttribute CDWARF2DIE::NextAttribute(CEntryCursor& cursor) {
    cursor.attribute = at_invalid;
    std::uint64_t code = 0;
    if (!DWARF2Defs::ReadULEB128(*cursor.declaration, cursor.declaration_end, code))
        ReportCutValue(cursor);
    cursor.attribute_code = static_cast<std::uint32_t>(code);
    ReadForm(cursor);
    DIEAttribute kind = DWARF2Kinds::AttributeKind(code, cursor.producer, ProcessorFamily());
    // A code without a mapping gets a kind of its own, so at_invalid keeps meaning that no
    // attribute has been read yet.
    if (kind == at_invalid)
        kind = at_unsupported;
    cursor.attribute = kind;
    // Tested after ReadForm so that an indirect attribute is judged by its actual form.
    if (!DWARF2Kinds::AcceptsForm(code, cursor.form, cursor.producer, cursor.version))
        ReportBadForm(cursor, 0);
    if (kind == at_unsupported && Reporter() != nullptr && Reporter()->WarningsEnabled()) {
        Reporter()->Warning(die_unsupported_attribute,
                            FormatString(47073, die_info_name, cursor.offset,
                                         DIEAttributeText(cursor.attribute_code, cursor.producer,
                                                          ProcessorFamily()),
                                         cursor.attribute_code),
                            nullptr);
    }
    return kind;
}

void CDWARF2DIE::SkipValue(CEntryCursor& cursor) {
    using namespace DWARF2Defs;
    while (cursor.form_class == fc_indirect) {
        const std::uint32_t previous = cursor.form;
        cursor.form = static_cast<std::uint32_t>(ReadUleb(cursor));
        cursor.form_class = DWARF2Kinds::FormClassOf(cursor.form, cursor.producer);
        if (cursor.form_class == fc_none || cursor.form_class == fc_indirect)
            ReportBadForm(cursor, previous);
    }
    switch (cursor.form) {
    // Handled apart because its size depends on the unit's version, which SkipFormValue is not
    // told. The width has to match the one ReadReference uses, or the attributes after it are
    // misread.
    case DW_FORM_ref_addr:
        // Address-sized in version 2 units, an offset from version 3 on.
        if (cursor.version == 2 && raw_->IsWide())
            ReadFixed<std::uint64_t>(cursor);
        else
            ReadFixed<std::uint32_t>(cursor);
        return;
    // Read as one variable-length number, in agreement with ReadReference.
    case 0x1F00:
    case 0x1F01:
    case 0x1F02:
        ReadUleb(cursor);
        return;
    default:
        break;
    }
    const std::uint8_t* declaration_end = cursor.declaration_end;
    if (!SkipFormValue(cursor.form, *cursor.entry, cursor.entry_end, *cursor.declaration,
                       declaration_end, swap_, raw_->IsWide()))
        ReportCutValue(cursor);
}

// Leaves the entry position just behind the entry's last value, which is where the next entry in
// the section begins.
void CDWARF2DIE::SkipRemaining(CEntryCursor& cursor) {
    while (!AtEnd(cursor)) {
        NextAttribute(cursor);
        SkipValue(cursor);
    }
}

// Searches forward from the current place and stops with the value still unread, so the caller has
// to consume it before searching on. Attributes passed on the way are gone until Seek is called
// again, and after false the whole entry has been consumed.
bool CDWARF2DIE::FindAttribute(DIEAttribute code) {
    while (!AtEnd(cursor_)) {
        if (NextAttribute(cursor_) == code)
            return true;
        SkipValue(cursor_);
    }
    return false;
}

bool CDWARF2DIE::FindAnyAttribute(const DIEAttribute* codes) {
    while (!AtEnd(cursor_)) {
        // The caller can tell which of the codes matched from the cursor's attribute.
        if (CodeInList(codes, NextAttribute(cursor_)))
            return true;
        SkipValue(cursor_);
    }
    return false;
}

// count goes in as the number of codes and comes out as the index of the match. When nothing
// matches it keeps the number that went in.
bool CDWARF2DIE::FindAttributeIndex(const DIEAttribute* codes, std::uint32_t& count) {
    while (!AtEnd(cursor_)) {
        std::uint32_t index = 0;
        if (CodeAmong(codes, count, NextAttribute(cursor_), index)) {
            count = index;
            return true;
        }
        SkipValue(cursor_);
    }
    return false;
}

// ---- values ----

std::uint64_t CDWARF2DIE::ReadConstant(CEntryCursor& cursor) {
    using namespace DWARF2Defs;
    switch (cursor.form) {
    // The fixed sizes widen with zeros while DW_FORM_sdata keeps its sign: a data1 byte 0xff gives
    // 255, but an sdata byte 0x7f gives -1, returned as 64 one bits.
    case DW_FORM_data1:
        return ReadFixed<std::uint8_t>(cursor);
    case DW_FORM_data2:
        return ReadFixed<std::uint16_t>(cursor);
    case DW_FORM_data4:
    case DW_FORM_sec_offset:
        return ReadFixed<std::uint32_t>(cursor);
    case DW_FORM_data8:
        return ReadFixed<std::uint64_t>(cursor);
    case DW_FORM_sdata: {
        std::int64_t value = 0;
        if (!ReadSLEB128(*cursor.entry, cursor.entry_end, value))
            ReportCutValue(cursor);
        return static_cast<std::uint64_t>(value);
    }
    case DW_FORM_udata:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
        return ReadUleb(cursor);
    // The value is part of the declaration, so the entry position does not move.
    case DW_FORM_implicit_const: {
        std::int64_t value = 0;
        if (!ReadSLEB128(*cursor.declaration, cursor.declaration_end, value))
            ReportCutValue(cursor);
        return static_cast<std::uint64_t>(value);
    }
    default:
        // A form that holds no constant is still stepped over, which keeps the following
        // attributes readable. Its 0 looks the same as a stored 0.
        SkipValue(cursor);
        return 0;
    }
}

// Sets bytes to the block's start within the section, without a copy, and returns its length. For
// a form that is no block the value is skipped and the length is 0.
std::uint32_t CDWARF2DIE::ReadBlock(CEntryCursor& cursor, const std::uint8_t*& bytes) {
    using namespace DWARF2Defs;
    std::uint64_t length = 0;
    switch (cursor.form) {
    case DW_FORM_block1:
        length = ReadFixed<std::uint8_t>(cursor);
        break;
    case DW_FORM_block2:
        length = ReadFixed<std::uint16_t>(cursor);
        break;
    case DW_FORM_block4:
        length = ReadFixed<std::uint32_t>(cursor);
        break;
    case DW_FORM_block:
    case DW_FORM_exprloc:
        length = ReadUleb(cursor);
        break;
    default:
        bytes = *cursor.entry;
        SkipValue(cursor);
        return 0;
    }
    // Compared in 64 bits against what is left of the unit, before the position moves, so an
    // oversized length is reported ahead of the advance.
    if (length > static_cast<std::uint64_t>(cursor.entry_end - *cursor.entry))
        ReportCutValue(cursor);
    bytes = *cursor.entry;
    *cursor.entry += length;
    return static_cast<std::uint32_t>(length);
}

const char* CDWARF2DIE::ReadString(CEntryCursor& cursor) {
    using namespace DWARF2Defs;
    switch (cursor.form) {
    case DW_FORM_string: {
        const char* text = ReadText(*cursor.entry, cursor.entry_end);
        if (text == nullptr)
            ReportCutValue(cursor);
        return *text == 0 ? EmptyText() : text;
    }
    case DW_FORM_strp:
        return strings_->StringAtOffset(ReadFixed<std::uint32_t>(cursor));
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
        // The index is kept in the cursor for callers that want it. The entry's offset goes along
        // with it because the string-offset base belongs to the unit.
        cursor.last_strx = static_cast<std::uint32_t>(ReadIndex(cursor));
        return strings_->StringAtIndex(cursor.last_strx, cursor.offset);
    // The text lies in a supplementary file, so only its offset is kept in the cursor and the text
    // returned is empty.
    case DW_FORM_strp_sup:
        cursor.last_strp_sup = ReadFixed<std::uint32_t>(cursor);
        return EmptyText();
    case DW_FORM_line_strp:
        return line_strings_->StringAtOffset(ReadFixed<std::uint32_t>(cursor));
    default:
        SkipValue(cursor);
        return EmptyText();
    }
}

// All ones stands for "no address": the form is not an address, or its index does not fit in 32
// bits.
std::uint64_t CDWARF2DIE::ReadAddress(CEntryCursor& cursor, bool clear_bit0) {
    using namespace DWARF2Defs;
    if (DWARF2Kinds::IsAddressIndexForm(cursor.form)) {
        const std::uint64_t index = ReadIndex(cursor);
        if (index > 0xFFFFFFFFu)
            return ~std::uint64_t(0);
        return addresses_->AddressAtIndex(static_cast<std::uint32_t>(index), cursor.offset);
    }
    if (cursor.form != DW_FORM_addr) {
        SkipValue(cursor);
        return ~std::uint64_t(0);
    }
    std::uint64_t address =
        raw_->IsWide() ? ReadFixed<std::uint64_t>(cursor) : ReadFixed<std::uint32_t>(cursor);
    // On MIPS the low bit of a code address marks the compressed instruction set and is not part
    // of the location: 0x400101 becomes 0x400100.
    if (clear_bit0 && IsMips())
        address &= ~std::uint64_t(1);
    return address;
}

// An end given as an address stands by itself, while one given as data is a length: with low at
// 0x1000, a value of 0x40 gives 0x1040. The low address therefore has to be known before this is
// called. Other forms give 0.
std::uint64_t CDWARF2DIE::ReadHighPc(CEntryCursor& cursor, std::uint64_t low) {
    if (cursor.form_class == fc_address)
        return ReadAddress(cursor, true);
    if (cursor.form_class == fc_data)
        return low + ReadConstant(cursor);
    SkipValue(cursor);
    return 0;
}

std::uint64_t CDWARF2DIE::ReadConstantOrLocation(CEntryCursor& cursor) {
    using namespace DWARF2Defs;
    constexpr std::uint64_t none = ~std::uint64_t(0);
    if (cursor.form_class == fc_address)
        return ReadAddress(cursor, true);
    if (cursor.form_class == fc_data)
        return ReadConstant(cursor);
    if (cursor.form_class != fc_block) {
        SkipValue(cursor);
        return none;
    }
    // Only the first operation of the expression is evaluated, and whatever follows it is ignored.
    // ReadBlock has already moved the cursor past the whole block, so leaving early does not
    // disturb the next attribute.
    const std::uint8_t* p = nullptr;
    const std::uint32_t length = ReadBlock(cursor, p);
    if (length == 0)
        return none;
    const std::uint8_t* end = p + length;
    const std::uint8_t op = *p++;
    switch (op) {
    case 0x03: { // DW_OP_addr
        const std::uint64_t address = Is64BitAddress()
                                          ? DIEFixedOperand<std::uint64_t>(p, end, swap_, false)
                                          : DIEFixedOperand<std::uint32_t>(p, end, swap_, false);
        // Returned before the low bit is cleared, since on MIPS the clearing would change the
        // all-ones mark into what looks like an address.
        if (address == none)
            return none;
        return IsMips() ? address & ~std::uint64_t(1) : address;
    }
    case 0x08: // DW_OP_const1u
        return DIEFixedOperand<std::uint8_t>(p, end, swap_, false);
    case 0x09: // DW_OP_const1s
        return DIEFixedOperand<std::uint8_t>(p, end, swap_, true);
    case 0x0a: // DW_OP_const2u
        return DIEFixedOperand<std::uint16_t>(p, end, swap_, false);
    case 0x0b: // DW_OP_const2s
        return DIEFixedOperand<std::uint16_t>(p, end, swap_, true);
    // Both share one case because sign extension stops at 32 bits, which four bytes already fill.
    case 0x0c: // DW_OP_const4u
    case 0x0d: // DW_OP_const4s
        return DIEFixedOperand<std::uint32_t>(p, end, swap_, false);
    case 0x10: { // DW_OP_constu
        std::uint64_t v = 0;
        return ReadULEB128(p, end, v) ? v : none;
    }
    case 0x11: { // DW_OP_consts
        std::int64_t v = 0;
        return ReadSLEB128(p, end, v) ? static_cast<std::uint64_t>(v) : none;
    }
    case 0xa1: { // DW_OP_addrx
        std::uint64_t index = 0;
        if (!ReadULEB128(p, end, index) || index > 0xFFFFFFFFu)
            return none;
        // The entry's offset tells the table which unit's address base the index counts from.
        return addresses_->AddressAtIndex(static_cast<std::uint32_t>(index), cursor.offset);
    }
    default:
        return none;
    }
}

// Gives the target as an offset in the whole section, whichever form it was written in.
std::uint64_t CDWARF2DIE::ReadReference(CEntryCursor& cursor) {
    using namespace DWARF2Defs;
    if (cursor.form_class != fc_reference) {
        SkipValue(cursor);
        ReportBadReference(cursor);
    }
    std::uint64_t relative = 0;
    switch (cursor.form) {
    case DW_FORM_ref_addr: {
        const std::uint64_t target = cursor.version == 2 && raw_->IsWide()
                                         ? ReadFixed<std::uint64_t>(cursor)
                                         : ReadFixed<std::uint32_t>(cursor);
        // Tested at full width, before the cast: a wide version 2 target such as 0x100000010 would
        // otherwise be cut to 0x10 and look valid.
        if (target >= raw_->InfoSize() && target != kNoOffset)
            raw_->Report(die_bad_offset,
                         FormatString(47062, die_info_name, cursor.offset,
                                      static_cast<std::uint32_t>(target)),
                         false);
        // The false says that the target may lie in another unit, so a pending check does not hold
        // it to the bounds of this one.
        return validator_->Validate(cursor.offset, static_cast<std::uint32_t>(target), false);
    }
    case DW_FORM_ref1:
        relative = ReadFixed<std::uint8_t>(cursor);
        break;
    case DW_FORM_ref2:
        relative = ReadFixed<std::uint16_t>(cursor);
        break;
    case DW_FORM_ref4:
    case DW_FORM_ref_sup4:
        relative = ReadFixed<std::uint32_t>(cursor);
        break;
    case DW_FORM_ref8:
        relative = ReadFixed<std::uint64_t>(cursor);
        break;
    case DW_FORM_ref_udata:
        relative = ReadUleb(cursor);
        break;
    case DW_FORM_ref_sig8:
        // The signature stays in the cursor, so a caller can still see which type was meant as
        // well as the offset that was found for it.
        cursor.last_signature = ReadFixed<std::uint64_t>(cursor);
        return validator_->Validate(cursor.offset, raw_->TypeUnitEntryOffset(cursor.last_signature),
                                    false);
    // Returned as read, without going through the validator.
    case 0x1F00:
    case 0x1F01:
    case 0x1F02:
        return ReadUleb(cursor);
    default:
        SkipValue(cursor);
        ReportBadReference(cursor);
    }
    // Offset 0 from the unit's start is its header, which can never be an entry.
    if (relative == 0)
        ReportBadReference(cursor);
    // Summed in 64 bits: a target that wraps, or leaves the unit, is a bad offset.
    const CDWARF2RawDebug::UnitInfo& unit = raw_->UnitAt(cursor.offset);
    // Unit-relative values count from the unit's header: 0x2d in a unit at 0x200 gives 0x22d.
    const std::uint64_t target = relative + unit.unit_offset;
    // The lower bound is the first entry, so a target inside the header is refused too. One that
    // needs more than 32 bits is shown as kNoOffset in the report rather than with its upper
    // digits cut off.
    if (target < unit.first_entry || target >= unit.end_offset)
        raw_->Report(
            die_bad_offset,
            FormatString(47062, die_info_name, cursor.offset,
                         static_cast<std::uint32_t>(target > kNoOffset ? kNoOffset : target)),
            false);
    return validator_->Validate(cursor.offset, static_cast<std::uint32_t>(target), true);
}

} // namespace symbols
