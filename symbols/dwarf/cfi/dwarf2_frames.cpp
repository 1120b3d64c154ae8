/*
 * Tells, for a code address, how to find the CFA, a register or the return address, by turning
 * call-frame entries into tables of rows. A lookup calls fde_locations, which finds the CIE and
 * FDE for the address and either reuses a cached table or has BuildTable parse both entries and
 * run their instructions; RowAt then picks the row. SetProducer has to come first, as it builds
 * the map the record search uses. A missing entry travels as nothing_for_item, which the lookups
 * turn into a fallback answer. References they return may point into the cache, so a later lookup
 * can end them.
 */
#include "symbols/dwarf/cfi/dwarf2_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <set>
#include <sstream>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/korva_register_numbers.h"

namespace symbols {

namespace {

constexpr int kFramesFamilyArm = 2;
constexpr int kFramesFamilyKorva = 3;
constexpr int kFramesFamilyMips = 5;
// The bit of the debug category mask that makes fde_locations dump the cache after it builds a
// table.
constexpr std::uint32_t kFramesDebugCacheBit = 0x1000;

// The classifier of call-frame expressions: no object address, no calls, no CFA inside them.
int ClassifyFrameOperation(int op, int producer) {
    switch (op) {
    // 0x9b, the thread-local address operation, is not among these and goes to the general
    // classifier with the rest.
    case 0x97:
    case 0x98:
    case 0x99:
    case 0x9a:
    case 0x9c:
        return 0;
    default:
        return ClassifyOperation(op, producer);
    }
}

std::string frames_message(const char* prefix, const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(prefix) + text;
}

} // namespace

// A binary search, so the rules have to be in ascending index order. The pointer leads into the
// set and holds only while the set is unchanged.
const FrameRule* FindFrameRule(const FrameRuleSet& rules, int index) {
    auto at = std::lower_bound(rules.begin(), rules.end(), index,
                               [](const FrameRule& r, int i) { return r.index < i; });
    return at != rules.end() && at->index == index ? &*at : nullptr;
}

// A row with no rule set answers like a row whose set lacks the index.
const FrameRule* FrameRow::Find(int index) const {
    return rules ? FindFrameRule(*rules, index) : nullptr;
}

// Rows can share a rule set and rules can share a location, so each set and each location is
// counted once. Two rows pointing at one set add two FrameRow sizes but one set. Vectors count by
// capacity, the memory they hold, not by size.
std::size_t TableBytes(const RuleTable& table) {
    std::size_t bytes = sizeof(RuleTable) + table.rows.capacity() * sizeof(FrameRow);
    std::set<const FrameRuleSet*> sets;
    std::set<const CELFLocation*> locations;
    for (const FrameRow& row : table.rows) {
        if (!row.rules || !sets.insert(row.rules.get()).second)
            continue;
        bytes += sizeof(FrameRuleSet) + row.rules->capacity() * sizeof(FrameRule);
        for (const FrameRule& rule : *row.rules)
            if (locations.insert(rule.location.get()).second)
                bytes += sizeof(CELFLocation) +
                         rule.location->OperandCount() * sizeof(CObjFileExpr::Operand);
    }
    return bytes;
}

// ----- the frame context

CDWARF2Frames::CFrameContext::CFrameContext(CDWARF2Frames& frames, std::uint64_t address)
    : Location::CContext(&ClassifyFrameOperation), frames_(frames), address_(address) {}

bool CDWARF2Frames::CFrameContext::Is64BitAddress() {
    return frames_.wide_;
}
bool CDWARF2Frames::CFrameContext::IsBigEndian() {
    return frames_.big_endian_;
}
int CDWARF2Frames::CFrameContext::Producer() {
    return frames_.producer_;
}
int CDWARF2Frames::CFrameContext::ProcessorFamily() {
    return frames_.family_;
}
int CDWARF2Frames::CFrameContext::Machine() {
    return frames_.machine_;
}

// ----- construction

CDWARF2Frames::CDWARF2Frames(CObjFile* file, int family, int machine, bool bigEndian, bool wide,
                             const std::uint8_t* debugFrame, std::uint64_t debugFrameSize,
                             const std::uint8_t* ehFrame, std::uint64_t ehFrameSize,
                             CRawReporter* reporter)
    : file_(file),
      raw_(reporter, family, bigEndian, wide, debugFrame, debugFrameSize, ehFrame, ehFrameSize),
      family_(family), machine_(machine), big_endian_(bigEndian), wide_(wide),
      debug_frame_(debugFrame), debug_frame_size_(debugFrame != nullptr ? debugFrameSize : 0),
      eh_frame_(ehFrame), eh_frame_size_(ehFrame != nullptr ? ehFrameSize : 0) {
    // register_count_ is the limit the lookups test columns against. rule_count_ is larger, by two
    // for MIPS and by one for the others, so a rule index can be valid without being a register.
    switch (family) {
    case kFramesFamilyArm:
        register_count_ = 16;
        rule_count_ = 17;
        break;
    case kFramesFamilyMips:
        register_count_ = 64;
        rule_count_ = 66;
        break;
    default:
        register_count_ = 131;
        rule_count_ = 132;
        break;
    }
}

CDWARF2Frames::~CDWARF2Frames() = default;

// Needed before the first lookup: fde_locations finds its record through the map that raw_ builds
// here.
void CDWARF2Frames::SetProducer(int producer) {
    producer_ = producer;
    raw_.BuildRangeMap(producer);
    if (file_ != nullptr && file_->DisplayFramesMap())
        raw_.DumpFrameRangeMap();
}

std::string CDWARF2Frames::FormatAddress(std::uint64_t address) const {
    if (file_ != nullptr)
        return file_->FormatAddress(address);
    // Without a file the address is padded to its full width: 0x1000 becomes 0x0000000000001000
    // when wide and 0x00001000 otherwise. The longer form takes 19 bytes with its terminator.
    char text[24];
    if (wide_)
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(address));
    else
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(address));
    return text;
}

std::shared_ptr<const CELFLocation> CDWARF2Frames::SharedRule(std::uint32_t reg, bool withOffset,
                                                              std::int32_t offset) {
    constexpr std::size_t kSharedRules = 4096;
    // The offset counts in the key only when it is used, so register 5 without an offset is one
    // entry whatever offset the caller passed.
    const auto key = std::make_tuple(reg, withOffset, withOffset ? offset : 0);
    auto found = shared_rules_.find(key);
    if (found != shared_rules_.end())
        return found->second;
    // A full cache is emptied as a whole. Rows that hold a rule keep it alive through their shared
    // pointer; later requests just make an equal new one.
    if (shared_rules_.size() >= kSharedRules)
        shared_rules_.clear();
    auto rule = std::make_shared<CELFLocation>();
    // The rule is a register operand, followed by a register offset operand when an offset is
    // asked for.
    rule->Append(CObjFileExpr::ok_register, reg, CObjFileExpr::BasicType::bt_invalid);
    if (withOffset)
        rule->Append(CObjFileExpr::ok_register_offset, offset);
    shared_rules_.emplace(key, rule);
    return rule;
}

// ----- CIE and FDE

namespace {

// The entry's length word and the end it gives, inside the section; false otherwise (the 64-bit
// format's escape included, which is not read).
bool frames_entry_end(const std::uint8_t* entry, const std::uint8_t* sectionEnd, bool swap,
                      const std::uint8_t*& end) {
    const std::uint8_t* cursor = entry;
    std::uint32_t length = 0;
    if (!DWARF2Defs::ReadField<std::uint32_t>(cursor, sectionEnd, swap, length) ||
        length == 0xffffffffu)
        return false;
    // The length does not include its own four bytes: an entry at offset 0 with length 0x14 ends
    // at 0x18. It is compared with the bytes left before the addition, so no pointer past the
    // section is formed.
    if (length > static_cast<std::uint64_t>(sectionEnd - cursor))
        return false;
    end = cursor + length;
    return true;
}

bool frames_skip(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t count) {
    // Comparing counts, not pointers, keeps a huge count from wrapping the cursor.
    if (count > static_cast<std::uint64_t>(end - cursor))
        return false;
    cursor += count;
    return true;
}

// The augmentation length and the data it covers, inside the entry.
bool frames_skip_augmentation(const std::uint8_t*& cursor, CFIState& state) {
    // On success the cursor stands behind the augmentation data, whose contents are not
    // interpreted here.
    std::uint64_t length = 0;
    if (!DWARF2Defs::ReadULEB128(cursor, state.end, length) ||
        !frames_skip(cursor, state.end, length))
        return false;
    state.augmentation_length = static_cast<std::uint32_t>(length);
    return true;
}

} // namespace

bool CDWARF2Frames::EntryBounds(const std::uint8_t* entry, bool ehFrame, bool swap,
                                const std::uint8_t*& end) const {
    const std::uint8_t* start = ehFrame ? eh_frame_ : debug_frame_;
    const std::uint64_t size = ehFrame ? eh_frame_size_ : debug_frame_size_;
    // The entry has to lie in the section its flag names before its length word is read. A record
    // without a CIE or FDE pointer fails here as well.
    if (start == nullptr || entry == nullptr || entry < start || entry >= start + size)
        return false;
    return frames_entry_end(entry, start + size, swap, end);
}

bool CDWARF2Frames::ParseCIE(const DWARF2Defs::cfi_info_s& record, CFIState& state) {
    state = CFIState();
    state.from_eh_frame = record.from_eh_frame;
    // big_endian holds whether fields need their bytes swapped, not the file's byte order; the
    // parsers take their swap flag from it.
    state.big_endian = raw_.NeedsByteSwap() ? 1 : 0;
    state.address8 = wide_ ? 1 : 0;
    state.is_cie = 1;
    const bool swap = state.big_endian != 0;
    if (!EntryBounds(record.cie, record.from_eh_frame != 0, swap, state.end))
        return false;
    // Steps over the length word that EntryBounds has already read.
    const std::uint8_t* cursor = record.cie + 4;
    std::uint32_t id = 0;
    std::uint8_t version = 0;
    // A CIE is marked by id 0 in .eh_frame and by 0xffffffff in .debug_frame; either value is
    // accepted for both sections.
    if (!DWARF2Defs::ReadField<std::uint32_t>(cursor, state.end, swap, id) ||
        (id != 0 && id != 0xffffffffu) ||
        !DWARF2Defs::ReadField<std::uint8_t>(cursor, state.end, swap, version))
        return false;
    const char* augmentation = DWARF2Defs::ReadText(cursor, state.end);
    if (augmentation == nullptr)
        return false;
    state.augmentation = augmentation;
    const std::uint64_t width = wide_ ? 8 : 4;
    // The old "eh" augmentation puts one address-sized word before the alignment factors. Leaving
    // it in place would shift every field that follows.
    if (std::strstr(augmentation, "eh") != nullptr && !frames_skip(cursor, state.end, width))
        return false;
    // From version 4 on, .debug_frame CIEs give their address and segment sizes here.
    if (version >= 4 && !frames_skip(cursor, state.end, 2))
        return false;
    // The code and data alignment factors, which scale the advances and offsets of the
    // instructions. The data factor is signed, since saved registers commonly lie below the CFA:
    // with -8, a factored offset of 2 means -16.
    std::uint64_t caf = 0;
    std::int64_t daf = 0;
    if (!DWARF2Defs::ReadULEB128(cursor, state.end, caf) ||
        !DWARF2Defs::ReadSLEB128(cursor, state.end, daf))
        return false;
    state.caf = static_cast<std::uint32_t>(caf);
    state.daf = static_cast<std::int32_t>(daf);
    // The return-address column: one byte in version 1, a ULEB128 number after.
    std::uint64_t returnColumn = 0;
    std::uint8_t returnByte = 0;
    if (version == 1 ? !DWARF2Defs::ReadField<std::uint8_t>(cursor, state.end, swap, returnByte)
                     : !DWARF2Defs::ReadULEB128(cursor, state.end, returnColumn))
        return false;
    if (version == 1)
        returnColumn = returnByte;
    state.return_column = static_cast<std::uint32_t>(returnColumn);
    if (augmentation[0] == 'z' && !frames_skip_augmentation(cursor, state))
        return false;
    // The pointer encoding sits in the augmentation data skipped above, so it is looked up
    // separately, starting from the head of the CIE.
    if (state.from_eh_frame != 0)
        state.fde_encoding = EhFDEPointerEncoding(record.cie, state.end, swap, wide_);
    // From here to state.end lie the initial instructions, which BuildTable runs first.
    state.cursor = cursor;
    return true;
}

bool CDWARF2Frames::ParseFDE(const DWARF2Defs::cfi_info_s& record, const CFIState& cie,
                             CFIState& state) {
    // The FDE starts from the CIE's factors, augmentation and byte order, so the CIE has to be
    // parsed successfully before this call.
    state = CFIState();
    state.from_eh_frame = cie.from_eh_frame;
    state.big_endian = cie.big_endian;
    state.address8 = cie.address8;
    state.augmentation = cie.augmentation;
    state.caf = cie.caf;
    state.daf = cie.daf;
    state.cfa_register = cie.cfa_register;
    const bool swap = state.big_endian != 0;
    if (!EntryBounds(record.fde, record.from_eh_frame != 0, swap, state.end))
        return false;
    const std::uint8_t* cursor = record.fde + 4;
    std::uint32_t id = 0;
    std::uint64_t location = 0;
    std::uint64_t range = 0;
    // The id field is read only to move past it; the record already pairs the FDE with its CIE.
    if (!DWARF2Defs::ReadField<std::uint32_t>(cursor, state.end, swap, id))
        return false;
    if (state.from_eh_frame != 0) {
        // The address of the encoded pointer itself, which a self-relative encoding needs. With
        // .eh_frame at 0x4000 and the cursor 0x20 bytes in, it is 0x4020. It is worked out before
        // the read moves the cursor.
        const std::uint64_t field =
            raw_.EhFrameAddress() + static_cast<std::uint64_t>(cursor - eh_frame_);
        if (!ReadEhPointer(cursor, state.end, swap, wide_, cie.fde_encoding, field, false,
                           location) ||
            !ReadEhPointer(cursor, state.end, swap, wide_, cie.fde_encoding, 0, true, range))
            return false;
    } else if (state.address8) {
        if (!DWARF2Defs::ReadField<std::uint64_t>(cursor, state.end, swap, location) ||
            !DWARF2Defs::ReadField<std::uint64_t>(cursor, state.end, swap, range))
            return false;
    } else {
        std::uint32_t l = 0;
        std::uint32_t r = 0;
        if (!DWARF2Defs::ReadField<std::uint32_t>(cursor, state.end, swap, l) ||
            !DWARF2Defs::ReadField<std::uint32_t>(cursor, state.end, swap, r))
            return false;
        location = l;
        range = r;
    }
    // On MIPS the low bit of a code address can select the compressed instruction set. Clearing it
    // turns 0x401001 into 0x401000, the address the code really starts at.
    if (family_ == kFramesFamilyMips)
        location &= ~std::uint64_t(1);
    state.location = location;
    state.range_start = location;
    // A range that runs over the top of the address space is cut to the highest address:
    // 0xfffffffffffffff0 plus 0x20 wraps to 0x10, which is below the start, so the end becomes all
    // ones.
    state.range_end = location + range < location ? ~std::uint64_t(0) : location + range;
    if (state.augmentation[0] == 'z' && !frames_skip_augmentation(cursor, state))
        return false;
    state.cursor = cursor;
    return true;
}

void CDWARF2Frames::BuildTable(RuleTable& table) {
    // The caller sets table.record first; everything else in the table is made anew here.
    table.rows.clear();
    // Remembered states belong to the instructions of one table.
    remember_stack_.clear();
    // Row 0 at address 0 takes the CIE's rules and also gives RowAt a row at or below any address.
    frame_rules::AppendRow(table.rows, 0);
    CFIState cie;
    CFIState fde;
    if (!ParseCIE(table.record, cie) || !ParseFDE(table.record, cie, fde)) {
        // A damaged entry gives no table.
        table.rows.clear();
        return;
    }
    table.return_column = cie.return_column;
    try {
        // The FDE's instructions run only when the CIE's succeed, because they build on the rules
        // those leave in row 0.
        if (frame_rules::ExecuteInstructions(*this, cie, table.rows)) {
            // Shared with row 0, which the FDE's first instructions then change in a copy.
            initial_rules_ = table.rows.front().rules;
            // ParseFDE copied this register before the CIE's instructions had run, so it is copied
            // again with the value they set.
            fde.cfa_register = cie.cfa_register;
            frame_rules::ExecuteInstructions(*this, fde, table.rows);
        }
    } catch (const nothing_for_item&) {
        // The rows built so far stay.
    }
    // Reached after a caught nothing_for_item too, so neither the initial rules nor remembered
    // states pass into the next table.
    initial_rules_.reset();
    remember_stack_.clear();
}

// ----- lookups

RuleTable& CDWARF2Frames::fde_locations(std::uint64_t address) {
    // The clock gives each table a time of use. time_map_ is ordered by it, so its first entry is
    // the least recently used table and its last the newest.
    ++clock_;
    current_ = raw_.FindFrameRecord(address);
    // The lookups catch this and answer as for an address without frame information.
    if (current_.fde == nullptr)
        throw nothing_for_item("fde_locations nothing for address " + FormatAddress(address));
    // The newest table answers runs of questions about one function without a map search.
    if (!time_map_.empty() && time_map_.rbegin()->second.record.fde == current_.fde)
        return time_map_.rbegin()->second;
    // record_map_ keeps a record's time even after its table is dropped, so a hit here still has
    // to be confirmed in time_map_.
    auto known = record_map_.find(current_);
    if (known != record_map_.end()) {
        auto cached = time_map_.find(known->second);
        if (cached != time_map_.end()) {
            // The table's node moves to the new time; its rows are not copied.
            auto node = time_map_.extract(cached);
            // Both maps have to change together. A table last used at time 3 and asked for at time
            // 9 gets key 9 in time_map_, and its record points to 9; otherwise the record would
            // lead nowhere.
            node.key() = clock_;
            known->second = clock_;
            return time_map_.insert(std::move(node)).position->second;
        }
    }
    // Makes room before the insertion by dropping the tables unused for longest. References into a
    // dropped table end here.
    while (time_map_.size() >= kCachedTables)
        time_map_.erase(time_map_.begin());
    // Replaces the outdated time if this record's table was dropped earlier.
    record_map_.insert_or_assign(current_, clock_);
    RuleTable& table = time_map_[clock_];
    table.record = current_;
    // A damaged entry leaves a table without rows, which is cached like any other, so it is not
    // parsed again while it stays there.
    BuildTable(table);
    if ((ObjFileDebug::DebugCategoryMask() & kFramesDebugCacheBit) != 0)
        DumpCache(false);
    // The reference stays good while other tables come and go, until this one is dropped.
    return table;
}

const FrameRow* CDWARF2Frames::RowAt(const RuleTable& table, std::uint64_t address) const {
    const std::vector<FrameRow>& rows = table.rows;
    // A damaged entry's table has no rows, so callers have to expect null.
    if (rows.empty())
        return nullptr;
    // The last row at or below the address; row 0 (address 0) is never above it.
    auto above = std::upper_bound(rows.begin(), rows.end(), address,
                                  [](std::uint64_t a, const FrameRow& r) { return a < r.address; });
    // With rows at 0, 0x1000 and 0x1004, address 0x1002 finds 0x1004 as the first row above and
    // steps back to 0x1000. The rows have to be in ascending address order.
    return above == rows.begin() ? &rows.front() : &*std::prev(above);
}

// Falls back to location_ when there is no frame entry, row or CFA rule. The reference may lead
// into a cached table, so copy the location to keep it beyond the next lookup.
const CELFLocation& CDWARF2Frames::CFARule(std::uint64_t address) {
    try {
        const FrameRow* row = RowAt(fde_locations(address), address);
        const FrameRule* rule = row != nullptr ? row->Find(CFAIndex()) : nullptr;
        return rule != nullptr ? *rule->location : location_;
    } catch (const nothing_for_item&) {
        return location_;
    }
}

const CELFLocation& CDWARF2Frames::RegisterRule(int programRegister, std::uint64_t address) {
    try {
        const std::uint32_t index = raw_from_generic(programRegister);
        // The comparison is unsigned, so a negative register number from the translation, turned
        // into a very large one, is refused as well.
        if (index >= static_cast<std::uint32_t>(register_count_))
            return location_;
        const FrameRow* row = RowAt(fde_locations(address), address);
        const FrameRule* rule = row != nullptr ? row->Find(static_cast<int>(index)) : nullptr;
        return rule != nullptr ? *rule->location : location_;
    } catch (const nothing_for_item&) {
        return location_;
    }
}

std::vector<std::uint32_t> CDWARF2Frames::RegistersWithRules(std::uint64_t address, bool& found) {
    std::vector<std::uint32_t> registers;
    // found tells an address without a frame entry from one whose entry has no register rules;
    // both give an empty list.
    found = false;
    try {
        const RuleTable& table = fde_locations(address);
        // Set as soon as a table exists, even if that table has no rows.
        found = true;
        const FrameRow* row = RowAt(table, address);
        if (row == nullptr || !row->rules)
            return registers;
        CFrameContext context(*this, row->address);
        // Entries beyond the registers and those with an empty location are left out; the
        // remaining columns are translated to program register numbers.
        for (const FrameRule& rule : *row->rules)
            if (rule.index < register_count_ && rule.location->OperandCount() != 0)
                registers.push_back(
                    static_cast<std::uint32_t>(ProgramRegisterFromDwarf(rule.index, context)));
    } catch (const nothing_for_item&) {
        // An exception partway through the translation discards the registers gathered so far, so
        // the caller never gets a partial list.
        registers.clear();
        found = false;
    }
    return registers;
}

std::shared_ptr<const CELFLocation> CDWARF2Frames::ReturnAddressRule(std::uint64_t address) {
    try {
        const RuleTable& table = fde_locations(address);
        const FrameRow* row = RowAt(table, address);
        // The return column comes from the file and may be any 32-bit number, so it is checked
        // before it becomes an int.
        if (row == nullptr || table.return_column >= static_cast<std::uint32_t>(register_count_))
            return nullptr;
        const int column = static_cast<int>(table.return_column);
        // An explicit rule decides the answer, and one with an empty location gives null, not the
        // register fallback below.
        if (const FrameRule* rule = row->Find(column))
            return rule->location->OperandCount() != 0 ? rule->location : nullptr;
        constexpr int kMipsReturnAddress = 31;
        constexpr int kArmLinkRegister = 14;
        const int usual = family_ == kFramesFamilyMips  ? kMipsReturnAddress
                          : family_ == kFramesFamilyArm ? kArmLinkRegister
                                                        : -1;
        // Without a rule, the family's usual return register gives null, while another column
        // yields a rule naming that register. On MIPS column 31 gives null and column 30 a
        // register rule. Other families have -1 here, which no column equals.
        if (column == usual)
            return nullptr;
        CFrameContext context(*this, row->address);
        return SharedRule(static_cast<std::uint32_t>(ProgramRegisterFromDwarf(column, context)),
                          false, 0);
    } catch (const nothing_for_item&) {
        return nullptr;
    }
}

std::uint32_t CDWARF2Frames::raw_from_generic(int programRegister) const {
    // MIPS numbers 0 to 63 and ARM numbers 0 to 15 pass unchanged; Korva numbers are translated.
    // What cannot be mapped ends in an exception, so the caller needs a handler, as RegisterRule
    // has.
    switch (family_) {
    case kFramesFamilyKorva:
        return static_cast<std::uint32_t>(
            KorvaRawRegisterFromGeneric(static_cast<std::uint32_t>(programRegister)));
    case kFramesFamilyMips:
        if (programRegister >= 0 && programRegister < 64)
            return static_cast<std::uint32_t>(programRegister);
        break;
    case kFramesFamilyArm:
        if (programRegister >= 0 && programRegister <= 15)
            return static_cast<std::uint32_t>(programRegister);
        break;
    default:
        // For family 7 the text reads "raw_from_generic nothing for cpu 7".
        throw nothing_for_item(frames_message("raw_from_generic", " nothing for cpu %d", family_));
    }
    throw nothing_for_item(
        frames_message("raw_from_generic", " nothing for register %d", programRegister));
}

// ----- dumps

void CDWARF2Frames::PrintTable(const RuleTable& table, bool detailed) {
    std::ostream& out = ObjFileDebug::DebugStream();
    const auto hex8 = [](std::uint64_t a) {
        std::ostringstream text;
        // Eight digits is the least width; a longer address is written in full.
        text << std::hex << std::setw(8) << std::setfill('0') << a;
        return text.str();
    };
    // The short form puts the table on one line, each address followed by the indexes that have a
    // location, such as "00001000(7,16) 00001004(7)".
    if (!detailed) {
        std::vector<std::string> rows;
        for (const FrameRow& row : table.rows) {
            std::vector<std::string> indexes;
            if (row.rules)
                for (const FrameRule& rule : *row.rules)
                    if (rule.location->OperandCount() != 0)
                        indexes.push_back(std::to_string(rule.index));
            std::string text = hex8(row.address);
            if (!indexes.empty())
                text += "(" + JoinStrings(indexes.begin(), indexes.end(), ",") + ")";
            rows.push_back(text);
        }
        out << JoinStrings(rows.begin(), rows.end(), " ") << '\n';
        return;
    }
    for (const FrameRow& row : table.rows) {
        ObjFileDebug::WriteIndent(out, 1) << hex8(row.address) << '\n';
        if (!row.rules)
            continue;
        for (const FrameRule& rule : *row.rules) {
            if (rule.location->OperandCount() == 0)
                continue;
            // The location may be shared by many rows, so a copy is printed and the shared one
            // stays untouched.
            CELFLocation text(*rule.location);
            ObjFileDebug::WriteIndent(out, 1)
                << std::setw(3) << std::setfill(' ') << rule.index << ":";
            text.Print(out, family_) << '\n';
        }
    }
}

void CDWARF2Frames::DumpCache(bool detailed) {
    std::ostream& out = ObjFileDebug::DebugStream();
    // Goes by record, not by time, so records whose tables were dropped are listed too, with a
    // note in place of the table.
    for (const auto& [record, time] : record_map_) {
        ObjFileDebug::WriteIndent(out, 1);
        record.Print(out) << " " << std::setw(4) << std::setfill(' ') << time << " ";
        auto cached = time_map_.find(time);
        if (cached == time_map_.end())
            out << "not in time map\n";
        else
            PrintTable(cached->second, detailed);
    }
}

void CDWARF2Frames::DumpTimeMap(bool detailed) {
    std::ostream& out = ObjFileDebug::DebugStream();
    // Runs from the least recently used table to the newest and shows only tables still held.
    for (const auto& [time, table] : time_map_) {
        ObjFileDebug::WriteIndent(out, 1) << "time:" << time << (detailed ? "\n" : " ");
        PrintTable(table, detailed);
    }
}

} // namespace symbols
