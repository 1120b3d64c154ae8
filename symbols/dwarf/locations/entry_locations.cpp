/*
 * Turns a DWARF entry into a location expression and answers related questions about array element
 * types and counts, specifications and member scopes. EntryLocation picks the source by symbol
 * kind: an address or constant kept in the entry, or an attribute read through the decoder, whose
 * block goes to EvaluateLocation and whose list goes to LocationFromList. The translator calls
 * back through CInfoLocContext, whose FrameBase re-enters EntryLocation. All of them share one
 * decoder, so each step relies on where the last seek left it. The frame_base_depth_ counter stops
 * a frame base from asking for itself.
 */
#include "symbols/dwarf/locations/entry_locations.h"

#include <limits>

#include "symbols/dwarf/expressions/expression_translator.h"

namespace symbols {

namespace {

// Marks both a missing code address and a unit without an entry to give its base.
constexpr std::uint64_t kLocNoAddress = ~std::uint64_t(0);
constexpr int kLocBadOperationWarning = 47647;
// The base-type sub-kind of an element count held as a constant.
constexpr int kLocCountSubKind = 30;

constexpr std::uint64_t kLocNoType = ~std::uint64_t(0);

// The code of a base element type held in a type handle's low byte; -1 for a kind without one.
int LocBaseElementCode(int kind) {
    // The result goes into the low byte of a type handle beside the entry index, so it has to stay
    // below 256. Kinds past the first bound share one code, up to the second bound.
    if (kind <= CDWARFEntry::tk_ellipsis)
        return 2 * kind;
    if (kind <= CDWARFEntry::tk_ulaccum)
        return 42;
    return -1;
}

// The position in this list matters: ElementCountExpression gets back 0 for a count and 1 for an
// upper bound, and adds one just for the latter. The zero ends the list.
const DIEAttribute kLocBoundCodes[] = {at_count, at_upper_bound, static_cast<DIEAttribute>(0)};

ObjFileExprPtr LocEmptyLocation() {
    return std::make_shared<CELFLocation>();
}

// The class of a base type's kind that the translator's typed operations take.
int LocBaseTypeClass(int kind) {
    // The tests run in rising order, so each bound takes what the earlier ones left. BaseTypeKind
    // refuses a class of 20 or more, which makes 27 and 30 refusals there.
    if (kind <= CDWARFEntry::tk_ellipsis)
        return kind;
    if (kind <= CDWARFEntry::tk_ulaccum)
        return CDWARFEntry::tk_shfract;
    if (kind <= CDWARFEntry::tk_func)
        return kind - 11;
    if (kind == CDWARFEntry::tk_union)
        return 27;
    return 30;
}

// A reference of a DIE attribute as a 32-bit section offset; all ones when it does not fit.
std::uint32_t LocReferenceOffset(std::uint64_t reference) {
    // Plain truncation would turn a large reference into the offset of some unrelated entry.
    return reference <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(reference) : kNoEntry;
}

// Counts the running frame-base translations of one reader.
class LocFrameBaseScope {
public:
    // Counting in a constructor and destructor restores the depth on every early return and when
    // an exception passes through.
    explicit LocFrameBaseScope(int& depth) : depth_(depth) { ++depth_; }
    ~LocFrameBaseScope() { --depth_; }
    // A copy would lower the counter a second time when destroyed.
    LocFrameBaseScope(const LocFrameBaseScope&) = delete;
    LocFrameBaseScope& operator=(const LocFrameBaseScope&) = delete;

private:
    int& depth_;
};

} // namespace

// The context keeps a reference to its owner and the bare entry pointer, so it must not outlive
// either. The entry may be null; the methods that need it check.
CInfoLocContext::CInfoLocContext(CEntryLocations& owner, CDWARFEntry* entry, std::uint64_t address)
    : CContext(&ClassifyOperation), owner_(owner), entry_(entry), address_(address) {}

bool CInfoLocContext::Is64BitAddress() {
    return owner_.services_.Is64BitAddress();
}
bool CInfoLocContext::IsBigEndian() {
    return owner_.services_.IsBigEndian();
}
int CInfoLocContext::Producer() {
    return owner_.services_.Producer();
}
int CInfoLocContext::ProcessorFamily() {
    return owner_.services_.ProcessorFamily();
}
int CInfoLocContext::Machine() {
    return owner_.services_.Machine();
}
int CInfoLocContext::DieTypeSize(const CDWARFEntry* die) {
    return die != nullptr ? owner_.services_.EntrySize(*die) : -1;
}
int CInfoLocContext::BaseTypeSize(int kind) {
    return owner_.services_.BaseTypeSize(kind);
}

// Finds the function around the entry, or failing that the one whose scope covers the address, and
// evaluates its frame base at that address. The answer is an empty location when no function is
// found, and can be null when the function has no usable frame-base attribute.
ObjFileExprPtr CInfoLocContext::FrameBase(bool& missing) {
    // A frame base whose own expression asks for the frame base has none.
    if (owner_.frame_base_depth_ > 0)
        return LocEmptyLocation();
    CEntryLocationServices& services = owner_.services_;
    CDWARFEntryList& entries = services.Entries();
    CDWARFEntry* function = entry_ != nullptr ? entries.OuterFunction(*entry_) : nullptr;
    // Zero and all ones both count as no address, so neither is looked up in the scope map.
    if (function == nullptr && address_ != kLocNoAddress && address_ != 0)
        function = entries.Find(services.ScopeEntryAt(address_), CDWARFEntry::ek_func);
    if (function == nullptr || function->symbol_kind != CDWARFEntry::ek_func)
        return LocEmptyLocation();
    // The frame base's own flag: what the caller's translation found so far stays.
    bool frameIncomplete = false;
    // The final true selects the function's frame base instead of its start address. EntryLocation
    // clears the flag it is given, which is why the caller's own is not passed.
    ObjFileExprPtr frameBase = owner_.EntryLocation(function, frameIncomplete, address_, true);
    if (frameIncomplete)
        missing = true;
    return frameBase;
}

void CInfoLocContext::ReportUnsupported(int op) {
    CEntryLocationServices& services = owner_.services_;
    // Once the load has finished, unsupported operations are no longer reported.
    if (services.InLastPass())
        return;
    services.ReportWarning(
        kLocBadOperationWarning,
        UnsupportedOperationDetail(".debug_info", entry_ != nullptr ? entry_->offset : 0,
                                   entry_ != nullptr ? entry_->name : nullptr, op));
}

// Resolves a typed operation's operand, an offset from the start of the unit, to the class of the
// base type there. Failures are thrown rather than returned, as no return value is set aside for
// them.
int CInfoLocContext::BaseTypeKind(std::uint64_t offset) {
    CEntryLocationServices& services = owner_.services_;
    if (entry_ == nullptr)
        throw type_conversion_invalid();
    const std::uint32_t start = services.UnitStart(*entry_);
    // Comparing against what is left avoids overflow and keeps the sum below kNoEntry. With a
    // start of 0x100 the largest offset let through is 0xFFFFFEFE, which lands on 0xFFFFFFFE.
    if (start == kNoEntry || offset > std::uint64_t(kNoEntry - 1) - start)
        throw type_conversion_invalid();
    // The true asks for the decoder to be placed on the entry found, which the ReadTag call below
    // depends on.
    const CDWARFEntry* type = services.FindDIE(static_cast<std::uint32_t>(start + offset), true);
    if (type == nullptr)
        throw type_conversion_invalid();
    const int kind = LocBaseTypeClass(type->type_kind);
    if (services.Decoder().ReadTag() != dk_base_type || kind >= 20)
        throw type_conversion_invalid();
    return kind;
}

ObjFileExprPtr CInfoLocContext::CFAExpression() {
    // An empty rule is not null and is passed on as it is; the base class answers just when there
    // are no frame tables.
    ObjFileExprPtr rule = owner_.services_.CallFrameAddress(address_);
    return rule != nullptr ? rule : CContext::CFAExpression();
}

handles::HiSymHandle CInfoLocContext::DieHandle(std::uint32_t offset) {
    const CDWARFEntry* entry = owner_.services_.FindDIE(offset, false);
    return entry != nullptr ? owner_.services_.SymbolHandleOf(*entry) : handles::NullHiSymHandle();
}

std::uint64_t CInfoLocContext::IndexedAddress(std::uint64_t index) {
    return owner_.services_.IndexedAddress(entry_, index);
}

// Translates one expression block with a fresh context for this entry and address. A null block
// gives null, and the incomplete flag is handed to the translator to set.
ObjFileExprPtr CEntryLocations::EvaluateLocation(const std::uint8_t* block, std::uint32_t length,
                                                 CDWARFEntry* entry, bool& incomplete,
                                                 std::uint64_t address) {
    if (block == nullptr)
        return nullptr;
    CInfoLocContext context(*this, entry, address);
    const std::uint8_t* cursor = block;
    return ObjFileExprPtr(TranslateExpression(cursor, length, context, incomplete));
}

// Picks from a location list the expression that is valid at the address. The decoder must already
// stand on the attribute, since its constant and form are read here. The base is tested for
// presence and not added to anything.
ObjFileExprPtr CEntryLocations::LocationFromList(std::uint64_t address, std::uint64_t base,
                                                 bool& incomplete, CDWARFEntry* entry) {
    CDWARF2LocationList* lists = services_.LocationLists();
    if (base == kLocNoAddress || lists == nullptr)
        return nullptr;
    CDWARFDIE& decoder = services_.Decoder();
    const std::uint64_t value = decoder.ReadConstant();
    if (value > 0xFFFFFFFFu)
        return nullptr;
    // The same number means either a position in the section or an index into a table of lists, so
    // the form has to travel with it.
    const DWARFListForm form =
        decoder.HasIndexForm() ? DWARFListForm::index : DWARFListForm::section_offset;
    try {
        CDWARF2LocationList::range_iterator range = lists->ListAt(
            static_cast<std::uint32_t>(value), entry != nullptr ? entry->offset : 0, form);
        // With an address outside the program's sections no range can be chosen. A list with
        // entries still shows that a location exists, so the result is marked incomplete; an empty
        // list is not.
        if (!services_.InSection(address)) {
            if (!range.AtEnd())
                incomplete = true;
            return nullptr;
        }
        // The iterators yield absolute addresses.
        for (; !range.AtEnd(); ++range) {
            const std::uint64_t low = range.LowAddress();
            const std::uint64_t high = range.HighAddress();
            // The high bound is exclusive, so the last covered byte is tested: 0x1000 to 0x1010
            // checks 0x1000 and 0x100F. A range outside the sections ends the search, including
            // ranges after it.
            if (!services_.InSection(low) || !services_.InSection(high - 1))
                return nullptr;
            // A range with equal bounds can never match.
            if (low <= address && address < high)
                return EvaluateLocation(range.ExpressionData(), range.ExpressionLength(), entry,
                                        incomplete, address);
        }
    } catch (const CDWARF2LocationList::iterator_error&) {
        return nullptr;
    }
    return nullptr;
}

// Gives the value of the enclosing unit entry, or all ones without one, which makes
// LocationFromList give up.
std::uint64_t CEntryLocations::UnitBase(CDWARFEntry& entry) {
    const CDWARFEntry* unit = services_.Entries().Find(&entry, CDWARFEntry::ek_src_file);
    return unit != nullptr ? unit->value : kLocNoAddress;
}

// Reads the entry's own location attribute. A block is an expression, valid at any address;
// another form is a plain offset for a structure member and a list reference for the rest. Null
// means that the entry has no usable location.
ObjFileExprPtr CEntryLocations::AttributeLocation(CDWARFEntry& entry, bool& incomplete,
                                                  std::uint64_t address) {
    CDWARFDIE& decoder = services_.Decoder();
    if (!decoder.Seek(entry.offset) || !decoder.FindAttribute(at_location))
        return nullptr;
    if (decoder.FormClass() == fc_block) {
        const std::uint8_t* bytes = nullptr;
        const std::uint32_t length = decoder.ReadBlock(bytes);
        switch (entry.symbol_kind) {
        case CDWARFEntry::ek_const:
        case CDWARFEntry::ek_parm:
        case CDWARFEntry::ek_var:
        case CDWARFEntry::ek_suc_memb:
        case CDWARFEntry::ek_func:
        case CDWARFEntry::ek_typedef:
            // An empty block counts as no location.
            if (length != 0)
                return EvaluateLocation(bytes, length, &entry, incomplete, address);
            break;
        default:
            break;
        }
        return nullptr;
    }
    // This has to precede the list lookup, because a member's constant is its byte offset and
    // would be mistaken for a list position.
    if (entry.symbol_kind == CDWARFEntry::ek_suc_memb)
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_SUC_offset, decoder.ReadConstant());
    return LocationFromList(address, UnitBase(entry), incomplete, &entry);
}

// A DW_AT_data_bit_offset counts bits from the structure's start in memory order, which in a
// little-endian program is from the least significant bit of its first byte. The answers give
// every bit-field as DW_AT_bit_offset does, by its storage unit (the declared type's bytes) and
// the bits from that unit's most significant bit: the same field in either form reads the same.
ObjFileExprPtr CEntryLocations::LittleEndianUnitForm(CDWARFEntry& entry, std::uint64_t start) {
    CDWARFDIE& decoder = services_.Decoder();
    std::uint64_t width = 0;
    if (!decoder.Seek(entry.offset) || !decoder.FindAttribute(at_bit_size) ||
        decoder.FormClass() != fc_data)
        return nullptr;
    width = decoder.ReadConstant();
    // The declared type's bytes, through typedefs and qualifiers (a bounded walk).
    int unit = 0;
    std::uint64_t at = entry.offset;
    for (int step = 0; step < 8 && unit == 0; ++step) {
        // Each step follows one type reference from the current entry, and the walk ends at the
        // first type that gives a byte size. A typedef to a const int takes three steps: typedef,
        // const, int. After eight steps without a size, the unit stays 0 and is refused below.
        if (!decoder.Seek(static_cast<std::uint32_t>(at)) || !decoder.FindAttribute(at_type))
            return nullptr;
        at = decoder.ReadReference();
        if (at > 0xFFFFFFFFu || !decoder.Seek(static_cast<std::uint32_t>(at)))
            return nullptr;
        if (decoder.FindAttribute(at_byte_size))
            unit = static_cast<int>(decoder.ReadConstant());
    }
    // Only the sizes of integer storage units; bit offsets beyond 32 bits are not a field's.
    if ((unit != 1 && unit != 2 && unit != 4 && unit != 8) || start >= 0x80000000u || width == 0 ||
        width > 64)
        return nullptr;
    const std::uint64_t unitBits = 8u * static_cast<std::uint64_t>(unit);
    // The unit starts at the byte of the field's lowest bit, as GCC places the unit of a field
    // that straddles units in DW_AT_bit_offset: bits above the unit count from its top downward
    // into the negative.
    const std::uint64_t unitStart = start / 8;
    // For a 4-byte unit, start 37 and width 3, the unit starts at byte 4 and the result is 32 - 5
    // - 3 = 24. For a 1-byte unit, start 14 and width 4, the unit starts at byte 1 and the result
    // is 8 - 6 - 4 = -2, a field that runs past its unit.
    const std::int64_t fromTop = static_cast<std::int64_t>(unitBits) -
                                 static_cast<std::int64_t>(start - 8 * unitStart) -
                                 static_cast<std::int64_t>(width);
    // A negative bit count is kept as its 32-bit two's complement, so -2 is stored as 0xFFFFFFFE
    // in the high half. The low half holds the byte offset.
    const std::uint64_t high = static_cast<std::uint64_t>(fromTop) & 0xFFFFFFFFu;
    return std::make_shared<CELFLocation>(CObjFileExpr::ok_SUC_offset,
                                          (high << 32) | (unitStart & 0xFFFFFFFFu));
}

// Gives a structure member's offset, folding a bit-field's bit position into the upper 32 bits of
// the operand. Anything else, including a location of several operations, comes back as it was.
ObjFileExprPtr CEntryLocations::MemberLocation(CDWARFEntry& entry, ObjFileExprPtr location) {
    // A member without a location lies at offset 0; a bit-field's bit offset still counts (a
    // DW_AT_data_bit_offset comes without DW_AT_data_member_location).
    const bool fromStart = location == nullptr;
    if (location == nullptr)
        location = std::make_shared<CELFLocation>(CObjFileExpr::ok_SUC_offset, std::uint64_t(0));
    if (entry.pending != CDWARFEntry::pk_bits || !location->IsSimple())
        return location;
    location->Rewind();
    CObjFileExpr::Operand first;
    const std::int32_t kind = location->NextSkippingEntryValues(first);
    CDWARFDIE& decoder = services_.Decoder();
    if (kind == CObjFileExpr::ok_SUC_offset && decoder.Seek(entry.offset) &&
        decoder.FindAttribute(at_bit_offset)) {
        // The bits are read before LittleEndianUnitForm is called, because that call moves the
        // decoder.
        const std::uint64_t bits = decoder.FormClass() == fc_data ? decoder.ReadConstant() : 0;
        const std::uint64_t offset = first.Value();
        if (fromStart && !services_.IsBigEndian()) {
            // A null from the conversion is no failure of the member: the plain sum below is used
            // instead.
            if (ObjFileExprPtr unitForm = LittleEndianUnitForm(entry, bits))
                return unitForm;
        }
        // The bits are added to the upper half alone, wrapped to 32 bits so they cannot spill.
        // Byte offset 8 with 5 bits gives 0x0000000500000008.
        const std::uint64_t high = ((offset >> 32) + bits) & 0xFFFFFFFFu;
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_SUC_offset,
                                              (high << 32) | (offset & 0xFFFFFFFFu));
    }
    // Reading the first operand moved the cursor, and the caller expects to start at the
    // beginning.
    location->Rewind();
    return location;
}

// Central dispatch from an entry to its location. Null means none, and the incomplete flag tells
// the caller that one exists but could not be settled. For a function, frameBase chooses between
// its start address and its frame base; for other kinds it has no effect.
ObjFileExprPtr CEntryLocations::EntryLocation(CDWARFEntry* entry, bool& incomplete,
                                              std::uint64_t address, bool frameBase) {
    // Cleared before the null check, so a caller never sees a stale flag from an earlier call.
    incomplete = false;
    if (entry == nullptr)
        return nullptr;
    CDWARFEntryList& entries = services_.Entries();
    switch (entry->symbol_kind) {
    case CDWARFEntry::ek_const:
    case CDWARFEntry::ek_var:
    case CDWARFEntry::ek_enum_memb: {
        // The main pass gives a static address value kind "av" (a DW_OP_addr location), and
        // any other location expression "lv", which the attribute path below evaluates.
        if (entry->value_kind == CDWARFEntry::vk_av)
            return std::make_shared<CELFLocation>(CObjFileExpr::ok_abs_address, entry->value,
                                                  services_.AddressKind());
        // A member declared in a class may have no address of its own, so the address of its
        // separate definition is used. Without such an address the member's own constant or
        // attribute is tried next.
        if (entry->class_member != 0) {
            const CDWARFEntry* definition = services_.MemberDefinition(*entry);
            if (definition != nullptr && definition->value_kind == CDWARFEntry::vk_av)
                return std::make_shared<CELFLocation>(CObjFileExpr::ok_abs_address,
                                                      definition->value, services_.AddressKind());
        }
        if (entry->value_kind == CDWARFEntry::vk_cv) {
            bool wide = false;
            if (entry->symbol_kind == CDWARFEntry::ek_enum_memb) {
                const CDWARFEntry* enumeration = entries.At(entry->parent);
                // The parent's value is compared with 4 to choose a 64-bit literal; otherwise the
                // enumerator is cut to 32 bits. Both literals are signed, unlike those for
                // constants and variables below.
                wide = enumeration != nullptr && enumeration->named_type != 0 &&
                       enumeration->value > 4;
                if (wide)
                    return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal64s,
                                                          entry->value);
                return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal32s,
                                                      static_cast<std::uint32_t>(entry->value));
            }
            if (services_.EntrySize(*entry) > 4)
                return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal64u, entry->value);
            return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal32u,
                                                  static_cast<std::uint32_t>(entry->value));
        }
        return AttributeLocation(*entry, incomplete, address);
    }
    case CDWARFEntry::ek_parm:
        return AttributeLocation(*entry, incomplete, address);
    case CDWARFEntry::ek_suc_memb:
        if (entry->IsSynthetic()) {
            // A synthetic member's location is looked up by its offset in the reader's record.
            // Without one it is placed at offset 0 by MemberLocation.
            ObjFileExprPtr recorded = services_.SyntheticMemberLocation(entry->offset);
            if (recorded != nullptr)
                return recorded;
            return MemberLocation(*entry, nullptr);
        }
        return MemberLocation(*entry, AttributeLocation(*entry, incomplete, address));
    case CDWARFEntry::ek_func: {
        if (!frameBase) {
            if (entry->value_kind != CDWARFEntry::vk_av)
                return nullptr;
            // The lowest start among the function's pieces is reported, which need not be the
            // entry's own value.
            return std::make_shared<CELFLocation>(CObjFileExpr::ok_abs_address,
                                                  services_.LowestStart(*entry),
                                                  services_.AddressKind());
        }
        CDWARFDIE& decoder = services_.Decoder();
        if (!decoder.Seek(entry->offset) || !decoder.FindAttribute(at_frame_base))
            return nullptr;
        // The count stays raised during the whole evaluation below. If the expression asks for the
        // frame base, CInfoLocContext::FrameBase sees the depth and returns an empty location
        // instead of recursing without end.
        LocFrameBaseScope running(frame_base_depth_);
        if (decoder.FormClass() == fc_block) {
            const std::uint8_t* bytes = nullptr;
            const std::uint32_t length = decoder.ReadBlock(bytes);
            return EvaluateLocation(bytes, length, entry, incomplete, address);
        }
        return LocationFromList(address, UnitBase(*entry), incomplete, entry);
    }
    default:
        return nullptr;
    }
}

// Follows the origin attribute of an entry and returns the offset it leads to, or -1 for none. The
// 64-bit result leaves room for -1 beside every 32-bit offset. If A points to B, B is a
// specification and B points to C, then following gives C and not following gives B.
std::int64_t CEntryLocations::SpecificationTarget(CDWARFEntry* entry, bool follow) {
    if (entry == nullptr)
        return -1;
    CDWARFEntryList& entries = services_.Entries();
    if (entry->IsSynthetic()) {
        entry = entries.At(entry->target);
        if (entry == nullptr)
            return -1;
    }
    CDWARFDIE& decoder = services_.Decoder();
    std::int64_t reached = -1;
    // Each step reaches another entry; more steps than entries go round a cycle.
    for (std::size_t steps = entries.size() + 1; steps != 0; --steps) {
        // When the chain stops here, the last offset reached is the answer; on the first step that
        // is still -1.
        if (!decoder.Seek(entry->offset) || !decoder.FindAnyAttribute(OriginAttributeCodes))
            return reached;
        CDWARFEntry* next = services_.FindDIE(LocReferenceOffset(decoder.ReadReference()), false);
        if (next == nullptr)
            return -1;
        if (!follow || next->pending != CDWARFEntry::pk_spec)
            return next->offset;
        reached = next->offset;
        entry = next;
    }
    return -1;
}

CDWARFEntry* CEntryLocations::SpecificationEntry(CDWARFEntry* entry, bool follow) {
    const std::int64_t offset = SpecificationTarget(entry, follow);
    return offset >= 0 ? services_.FindDIE(static_cast<std::uint32_t>(offset), false) : nullptr;
}

// Finds the array entry behind a type by following target links. On success the decoder stands on
// the returned entry, and ElementCountExpression and ElementTypeIndex read its tag without seeking
// again.
CDWARFEntry* CEntryLocations::ArrayEntryOf(CDWARFEntry* entry) {
    if (entry == nullptr)
        return nullptr;
    // Called for its effect on the entry, not for its result: the type is analysed before its
    // links are followed. An index carries the entry number above its low byte, so entry 5 is
    // 0x500.
    if (entry->complete == 0)
        TypeIndexOf(std::uint64_t(entry->index) << 8);
    CDWARFEntryList& entries = services_.Entries();
    CDWARFDIE& decoder = services_.Decoder();
    // The step limit ends the walk if the target links form a cycle.
    for (std::size_t steps = entries.size(); entry != nullptr && steps != 0; --steps) {
        decoder.Seek(entry->offset);
        if (entry->pending == CDWARFEntry::pk_array)
            return entry;
        entry = entries.At(entry->target);
    }
    return nullptr;
}

// Names the scope a member belongs to. The parent of a recorded definition wins; otherwise
// specification links are followed and the parent of the last entry reached is used. If neither
// applies, the parent passed in stands.
std::uint64_t CEntryLocations::MemberScopeHandle(CDWARFEntry& entry, CDWARFEntry* parent) {
    CDWARFEntryList& entries = services_.Entries();
    const CDWARFEntry* scope = parent;
    bool found = false;
    if (entry.class_member != 0) {
        const CDWARFEntry* definition = services_.MemberFunctionDefinition(entry);
        if (definition != nullptr) {
            scope = entries.At(definition->parent);
            found = true;
        }
    }
    if (!found) {
        CDWARFDIE& decoder = services_.Decoder();
        const CDWARFEntry* at = &entry;
        for (std::size_t steps = entries.size(); at->pending == CDWARFEntry::pk_spec && steps != 0;
             --steps) {
            // A broken link ends the walk but keeps the scope found so far.
            if (!decoder.Seek(at->offset) || !decoder.FindAnyAttribute(OriginAttributeCodes))
                break;
            const CDWARFEntry* next =
                services_.FindDIE(LocReferenceOffset(decoder.ReadReference()), false);
            if (next == nullptr)
                break;
            scope = entries.At(next->parent);
            at = next;
        }
    }
    if (scope == nullptr)
        return ~std::uint64_t(0);
    // The entry index sits above the low byte and 3 is the code in it: scope 0x12 gives 0x1203.
    return (std::uint64_t(scope->index) << 8) | 3;
}

namespace {

// The count that a variable holds, as a value: the variable's location read (a memory
// location's address-sized contents, a register's value, or the value the location computes),
// plus `adjust`, marked as the value. None for a location without values, in pieces or of an
// implicit value.
ObjFileExprPtr LocCountFromVariable(const ObjFileExprPtr& location, std::int64_t adjust) {
    const auto* held = dynamic_cast<const CELFLocation*>(location.get());
    if (held == nullptr || held->OperandCount() == 0)
        return nullptr;
    auto count = std::make_shared<CELFLocation>();
    bool value = false;
    std::int32_t last = CObjFileExpr::ok_invalid;
    for (const CObjFileExpr::Operand& operand : held->Operands()) {
        const std::int32_t kind = operand.Kind();
        if (kind == CObjFileExpr::ok_piece || kind == CObjFileExpr::ok_piece_bit_offset ||
            kind == CObjFileExpr::ok_piece_bit_size)
            return nullptr;
        if (kind == CObjFileExpr::ok_stack_value) {
            // The value mark is left out of the copy and added once at the end, since more
            // operations may follow it here.
            value = true;
            continue;
        }
        count->Append(operand);
        last = kind;
    }
    if (last == CObjFileExpr::ok_implicit_value || last == CObjFileExpr::ok_implicit_pointer)
        return nullptr;
    // Any other location that is neither a value nor a register is the variable's address.
    if (!value && last != CObjFileExpr::ok_register)
        count->Append(CObjFileExpr::ok_stk_deref);
    if (adjust != 0) {
        count->Append(CObjFileExpr::ok_literal32s, static_cast<std::int32_t>(adjust));
        count->Append(CObjFileExpr::ok_arith_add);
    }
    count->Append(CObjFileExpr::ok_stack_value);
    count->Rewind();
    return count;
}

} // namespace

// Builds an expression for the number of elements in the first remaining dimension. The bound may
// be a constant, an expression block or a reference to a variable that holds it. Null means no
// count is known, and unresolved is set when a bound expression exists but could not be
// translated.
ObjFileExprPtr CEntryLocations::ElementCountExpression(std::uint64_t index, std::uint64_t address,
                                                       bool& unresolved) {
    unresolved = false;
    CDWARFEntryList& entries = services_.Entries();
    CDWARFEntry* array = ArrayEntryOf(entries.At(index >> 8));
    if (array == nullptr)
        return nullptr;
    CDWARFDIE& decoder = services_.Decoder();
    // The entry can itself be a subrange, as ElementTypeIndex hands out indexes of the dimensions
    // left in an array.
    CDWARFEntry* subrange = array;
    if (decoder.ReadTag() == dk_array) {
        // A child is stored after its parent, so a link that does not point forward is taken as
        // none.
        subrange = array->first_child > array->index ? entries.At(array->first_child) : nullptr;
        if (subrange == nullptr || !decoder.Seek(subrange->offset))
            return nullptr;
    }
    if (decoder.ReadTag() != dk_subrange)
        return nullptr;
    if (subrange->value_kind == CDWARFEntry::vk_cv) {
        auto count = std::make_shared<CELFLocation>();
        count->Append(CObjFileExpr::ok_literal32u, subrange->value,
                      static_cast<CObjFileExpr::BasicType>(kLocCountSubKind));
        return count;
    }
    if (subrange->value_kind != CDWARFEntry::vk_lv)
        return nullptr;
    // Starts at the position of the list's terminator, which matches neither bound attribute.
    std::uint32_t matched = 2;
    if (!decoder.FindAttributeIndex(kLocBoundCodes, matched))
        return nullptr;
    const int form = decoder.FormClass();
    if (form == fc_block) {
        const std::uint8_t* bytes = nullptr;
        const std::uint32_t length = decoder.ReadBlock(bytes);
        if (length == 0)
            return nullptr;
        bool incomplete = false;
        CInfoLocContext context(*this, subrange, address);
        const std::uint8_t* cursor = bytes;
        std::unique_ptr<CELFLocation> bound =
            TranslateExpression(cursor, length, context, incomplete);
        // Reported apart from a plain null, so the caller can tell a failed translation from an
        // array without a bound.
        if (bound == nullptr) {
            unresolved = true;
            return nullptr;
        }
        // An upper bound is the last index: one more is the count.
        if (matched == 1 && services_.Producer() == DWARFGenericDefs::e_PRODUCER_GNU) {
            // An upper bound of 9 becomes a count of 10.
            bound->Append(CObjFileExpr::ok_literal32s, std::int32_t(1));
            bound->Append(CObjFileExpr::ok_arith_add);
        }
        return ObjFileExprPtr(std::move(bound));
    }
    if (form == fc_reference || form == fc_reference8) {
        const std::uint32_t target = LocReferenceOffset(decoder.ReadReference());
        // The count from an upper bound starts at the lower bound (0 when not given).
        std::int64_t lower = 0;
        // The reference was read first because this seek moves the decoder away from the bound
        // attribute.
        if (matched == 1 && decoder.Seek(subrange->offset) &&
            decoder.FindAttribute(at_lower_bound)) {
            if (decoder.FormClass() != fc_data)
                return nullptr;
            lower = static_cast<std::int64_t>(decoder.ReadConstant());
        }
        bool incomplete = false;
        const ObjFileExprPtr held =
            EntryLocation(services_.FindDIE(target, false), incomplete, address, true);
        // The adjustment is 1 - lower for an upper bound. With a lower bound of 1 and a variable
        // holding 10 the count is 10 + 0; with a lower bound of 0 it is 11.
        return LocCountFromVariable(held, matched == 1 ? 1 - lower : 0);
    }
    return nullptr;
}

ObjFileExprPtr CEntryLocations::RegisterLocation(int reg, std::uint64_t address) {
    const ObjFileExprPtr rule = services_.RegisterRule(reg, address);
    const auto* held = dynamic_cast<const CELFLocation*>(rule.get());
    // Missing tables and an empty rule both become null here, so the caller has one case to test.
    if (held == nullptr || held->OperandCount() == 0)
        return nullptr;
    // The caller may read and move the copy's cursor; the rule stays the frame reader's.
    return std::make_shared<CELFLocation>(*held);
}

// Analyses the entry named by a type index and returns its type handle. Index 0x1201 is entry 0x12
// with bit 0 set, which is passed on as fromSymbol. An unknown entry gives all ones.
std::uint64_t CEntryLocations::TypeIndexOf(std::uint64_t index) {
    const std::uint64_t number = index >> 8;
    // The range test keeps an oversized number from reaching the entry lookup.
    CDWARFEntry* entry = number <= 0xFFFFFFFFu ? services_.Entries().At(number) : nullptr;
    if (entry == nullptr)
        return kLocNoType;
    return services_.AnalyseType(*entry, (index & 1) != 0, index);
}

// Gives the type of one element. For an array with more than one dimension left that is the array
// of the remaining dimensions, named by the next subrange's index and a code. For the last
// dimension it is a coded base type or the type index of the target entry.
std::uint64_t CEntryLocations::ElementTypeIndex(std::uint64_t index) {
    if (services_.IsBadTypeIndex(index))
        return kLocNoType;
    CDWARFEntryList& entries = services_.Entries();
    CDWARFEntry* array = ArrayEntryOf(entries.At(index >> 8));
    if (array == nullptr)
        return kLocNoType;
    // The links in the store's order only: a child after its parent, a sibling after its
    // predecessor, a parent before its child.
    const auto child = [&entries](const CDWARFEntry& e) {
        // Requiring the link to point forward also rules out a link of 0 and a link back to the
        // entry itself.
        return e.first_child > e.index ? entries.At(e.first_child) : nullptr;
    };
    const auto sibling = [&entries](const CDWARFEntry& e) {
        return e.next_sibling > e.index ? entries.At(e.next_sibling) : nullptr;
    };
    const auto own = [](const CDWARFEntry& e) { return std::uint64_t(e.index) << 8; };
    CDWARFEntry* element = array;
    // An array entry with one dimension left: its coded base element type (true), else its
    // element type entry when it has one.
    std::uint64_t coded = kLocNoType;
    // Returns true when it has set coded, and false when the caller should go on with element. A
    // false result with no target leaves element as the array itself.
    const auto lastDimension = [&](const CDWARFEntry& g) {
        const int code = LocBaseElementCode(g.type_kind);
        if (g.target == kNoEntry && code >= 0) {
            coded = own(g) | static_cast<std::uint64_t>(code);
            return true;
        }
        if (g.target != kNoEntry)
            element = entries.At(g.target);
        return false;
    };
    // The tag is that of the array entry, where ArrayEntryOf left the decoder.
    switch (services_.Decoder().ReadTag()) {
    case dk_array: {
        const CDWARFEntry* first = child(*array);
        if (first != nullptr) {
            // For int a[2][3] the first child is the dimension of 2 and its sibling the dimension
            // of 3, so the result names the sibling. Bit 0 of the incoming index is carried over
            // in the code.
            if (const CDWARFEntry* rest = sibling(*first))
                return own(*rest) | (kRestOfArrayCode + (index & 1));
            if (array->target == kNoEntry) {
                // With entry 0x20 and kind 3 the handle is 0x2000 | 6 = 0x2006. A kind without a
                // code leaves the low byte 0.
                const int code = LocBaseElementCode(array->type_kind);
                return own(*array) | (code >= 0 ? code : 0);
            }
            element = entries.At(array->target);
        } else if (array->complete != 0 && lastDimension(*array)) {
            return coded;
        }
        break;
    }
    case dk_subrange: {
        // The index already names a dimension inside an array, so the next sibling is the next
        // dimension. The last one has none and takes its element type from the parent.
        if (const CDWARFEntry* rest = sibling(*array))
            return own(*rest) | kRestOfSubrangesCode;
        const CDWARFEntry* owner =
            array->parent < array->index ? entries.At(array->parent) : nullptr;
        if (owner != nullptr && lastDimension(*owner))
            return coded;
        break;
    }
    default:
        break;
    }
    return element != nullptr ? services_.TypeIndexOfEntry(*element) : kLocNoType;
}

// Reduces the count expression to a plain number, with -1 for unknown. A count that depends on
// run-time values is not a single literal and so ends up as -1.
std::int32_t CEntryLocations::ElementCount(std::uint64_t index) {
    bool unresolved = false;
    // No code address is available here, so a bound whose location varies with the address cannot
    // be settled.
    ObjFileExprPtr count = ElementCountExpression(index, kLocNoAddress, unresolved);
    if (unresolved || count == nullptr || !count->IsSimple())
        return -1;
    count->Rewind();
    CObjFileExpr::Operand first;
    switch (count->NextSkippingEntryValues(first)) {
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_literal64u:
        // A count that a signed 32-bit number cannot hold is unknown, not a cut value.
        if (first.Value() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return -1;
        return static_cast<std::int32_t>(first.Value());
    default:
        return -1;
    }
}

} // namespace symbols
