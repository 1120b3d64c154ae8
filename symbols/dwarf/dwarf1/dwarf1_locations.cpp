// The locations and scope queries of the version 1 reader: where labels, constants, variables,
// parameters, members and functions live, the class scope of a member function, the symbols
// of a name in one scope, and the scopes with code that the line stages flatten.
//
// Version 1 location blocks are sequences of 1-byte operations with 4-byte operands; only the
// shapes that version 1 producers write are answered, and every operand is read inside its
// block. Base classes come from the file: their walk keeps a visited list, so that classes that
// derive from each other end it.

#include <algorithm>
#include <memory>
#include <vector>

#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

constexpr std::uint8_t kDwarf1LocationOpReg = 1;
constexpr std::uint8_t kDwarf1LocationOpBaseReg = 2;
constexpr std::uint8_t kDwarf1LocationOpAddr = 3;
constexpr std::uint8_t kDwarf1LocationOpAdd = 7;
// One operation with its operand, and a base register with two operations after it.
constexpr std::uint32_t kDwarf1LocationOneOperation = 5;
// 5 + 5 + 1 bytes: two operations with operands and one without, which puts the second operand at
// byte 6.
constexpr std::uint32_t kDwarf1LocationBasePlusConstant = 11;
constexpr std::uint64_t kDwarf1LocationNoScope = ~std::uint64_t(0);
// As the overlay asked for, this lets entries of every address space through passesOverlay.
constexpr int kDwarf1LocationAnyOverlay = -2;

int Dwarf1LocationAddressKind() {
    return static_cast<int>(TargetAddress::kind_32);
}

} // namespace

// --- Locations.

ObjFileExprPtr CDWARF1::blockLocation(const CDWARFEntry& entry, bool member) {
    // The flag picks the reading of the block: a member's offset inside its aggregate, or the
    // place of a variable or parameter. The entry reader is shared and is left at another
    // position, so each user seeks before reading.
    CDWARFDIE& die = DIEReader();
    const std::uint8_t* block = nullptr;
    if (!die.Seek(entry.offset) || !die.FindAttribute(at_location) || die.FormClass() != fc_block)
        return nullptr;
    const std::uint32_t length = die.ReadBlock(block);
    // An empty block has no operation byte, and block[0] below needs one.
    if (block == nullptr || length == 0)
        return nullptr;
    const bool swap = die.NeedsSwap();
    // Reads 4 bytes with no check of its own; each use comes after a test of the block's length.
    // operand(1) needs 5 bytes and operand(6) needs 10.
    const auto operand = [&](std::uint32_t at) {
        return DWARF2Defs::FieldAt<std::uint32_t>(block + at, swap);
    };
    if (member) {
        // One operation with the offset; producers also write it as the constant added to the
        // aggregate's address (OP_CONST, OP_ADD).
        const bool added = length == kDwarf1LocationOneOperation + 1 &&
                           block[kDwarf1LocationOneOperation] == kDwarf1LocationOpAdd;
        if (length != kDwarf1LocationOneOperation && !added)
            return nullptr;
        std::uint64_t offset = operand(1);
        // Such entries get their offset in bits, the others in bytes. A byte offset of 4 with a
        // bit offset of 3 gives 4 * 8 + 3 = 35; without the attribute it stays 32.
        if (entry.pending == CDWARFEntry::pk_bits) {
            offset *= 8;
            if (die.Seek(entry.offset) && die.FindAttribute(at_bit_offset))
                offset += die.ReadConstant();
        }
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_SUC_offset, offset);
    }
    auto location = std::make_shared<CELFLocation>();
    switch (block[0]) {
    case kDwarf1LocationOpBaseReg:
        if (length == kDwarf1LocationOneOperation) {
            // The register is given as -1 whatever the block's operand holds, and a base register
            // alone is the same as one with offset 0.
            location->Append(CObjFileExpr::ok_register, std::int32_t(-1));
            location->Append(CObjFileExpr::ok_register_offset, std::int32_t(0));
        } else if (length == kDwarf1LocationBasePlusConstant) {
            location->Append(CObjFileExpr::ok_register, std::int32_t(-1));
            // The constant is taken as signed, so 0xFFFFFFF8 is an offset of -8 from the base
            // register.
            location->Append(CObjFileExpr::ok_register_offset,
                             static_cast<std::int32_t>(operand(6)));
        } else {
            return nullptr;
        }
        break;
    case kDwarf1LocationOpAddr:
        if (length != kDwarf1LocationOneOperation)
            return nullptr;
        location->Append(CObjFileExpr::ok_abs_address, std::uint64_t(operand(1)),
                         Dwarf1LocationAddressKind());
        break;
    case kDwarf1LocationOpReg:
        if (length != kDwarf1LocationOneOperation)
            return nullptr;
        location->Append(CObjFileExpr::ok_register, std::int32_t(-1));
        break;
    default:
        return nullptr;
    }
    // Rewound once all parts are appended, so that the receiver starts at the first one.
    location->Rewind();
    return location;
}

ObjFileExprPtr CDWARF1::EntryLocation(const CDWARFEntry& given, bool* needs_list,
                                      std::uint64_t /*address*/, bool /*list_flag*/,
                                      std::uint8_t /*extra*/) {
    // The kind of symbol decides where the answer comes from: a value already stored in the entry,
    // or its location block read afresh. Null means that no location is known.
    const Guard guard(Mutex());
    // Cleared ahead of every return, so the caller's flag is set even when the result is null.
    if (needs_list != nullptr)
        *needs_list = false;
    CDWARFEntry* entry = Entries().At(given.index);
    // The index alone could pick a different entry than the caller's, so the offset has to agree
    // too.
    if (entry == nullptr || entry->offset != given.offset)
        return nullptr;
    const auto address = [](std::uint64_t value) {
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_abs_address, value,
                                              Dwarf1LocationAddressKind());
    };
    const auto constant = [&](const CDWARFEntry& e) -> ObjFileExprPtr {
        // Exactly 4 bytes still fits the 32-bit literal. There the upper half of the stored value
        // is cut off: a sign-extended -1 becomes 0xFFFFFFFF.
        if (SymbolSizeOfEntry(&e) > 4)
            return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal64s, e.value);
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal32s,
                                              static_cast<std::uint32_t>(e.value));
    };
    switch (entry->symbol_kind) {
    case CDWARFEntry::ek_const:
        // Labels share their symbol kind with constants, but their value is an address.
        if (entry->type_kind == CDWARFEntry::tk_label)
            return address(entry->value);
        return constant(*entry);
    case CDWARFEntry::ek_var: {
        // The order matters: an address of the entry's own wins, then the address of the
        // definition of a member, then a constant, and the location block comes last. A member
        // with both a constant value and a definition at an address is thus answered with the
        // address.
        if (entry->value_kind == CDWARFEntry::vk_av)
            return address(entry->value);
        const CDWARFEntry* definition = MemberDefinition(*entry);
        if (definition != nullptr && definition->value_kind == CDWARFEntry::vk_av)
            return address(definition->value);
        if (entry->value_kind == CDWARFEntry::vk_cv)
            return constant(*entry);
        return blockLocation(*entry, false);
    }
    case CDWARFEntry::ek_parm:
        return blockLocation(*entry, false);
    case CDWARFEntry::ek_suc_memb:
        return blockLocation(*entry, true);
    case CDWARFEntry::ek_func:
        // A function whose value is not an address has no place to give.
        if (entry->value_kind == CDWARFEntry::vk_av)
            return address(entry->value);
        return nullptr;
    case CDWARFEntry::ek_typedef: {
        const bool aggregate =
            entry->type_kind == CDWARFEntry::tk_sc || entry->type_kind == CDWARFEntry::tk_union;
        // A struct or union without a name is treated like a member, its block giving an offset; a
        // named one is only a type and has no location.
        if (aggregate && (entry->name == nullptr || *entry->name == '\0'))
            return blockLocation(*entry, true);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// --- The class scope of a member function.

std::uint64_t CDWARF1::MemberScopeHandle(const CDWARFEntry& given) {
    // Follows up to two references: from an entry marked pk_spec to the one it specifies, then
    // through at_member to the class. A failure at either step gives kDwarf1LocationNoScope.
    const Guard guard(Mutex());
    const CDWARFEntry* entry = Entries().At(given.index);
    if (entry == nullptr)
        return kDwarf1LocationNoScope;
    CDWARFDIE& die = DIEReader();
    if (entry->pending == CDWARFEntry::pk_spec) {
        if (!die.Seek(entry->offset) || !die.FindAttribute(at_specification))
            return kDwarf1LocationNoScope;
        const std::uint64_t reference = die.ReadReference();
        // Entry offsets are 32 bits wide. Without this test the cast would turn 0x100000010 into
        // 0x10 and could find an unrelated entry.
        entry = reference > 0xFFFFFFFFu ? nullptr
                                        : FindDIE(static_cast<std::uint32_t>(reference), false);
        if (entry == nullptr)
            return kDwarf1LocationNoScope;
    }
    // After the first step entry may be a different one, so the reader has to seek again.
    if (!die.Seek(entry->offset) || !die.FindAttribute(at_member))
        return kDwarf1LocationNoScope;
    const std::uint64_t reference = die.ReadReference();
    const CDWARFEntry* cls =
        reference > 0xFFFFFFFFu ? nullptr : FindDIE(static_cast<std::uint32_t>(reference), false);
    if (cls == nullptr)
        return kDwarf1LocationNoScope;
    // The index is widened before the shift so that its top 8 bits are kept. Index 5 gives 0x500
    // with sc_class in the low byte.
    return std::uint64_t(cls->index) << 8 | sc_class;
}

// --- The symbols of a name in one scope.

bool CDWARF1::passesOverlay(const CDWARFEntry& entry, int overlay) {
    CObjFile* file = OwningObjFile();
    const int mode = file == nullptr ? 0 : file->OperatingMode();
    // Overlays only filter in these two modes, and only entries that have an address space.
    // Without an object file the mode is 0 and every entry passes.
    if ((mode != 3 && mode != 4) || entry.address_space == -1)
        return true;
    return overlay == kDwarf1LocationAnyOverlay || overlay == entry.address_space;
}

std::vector<std::uint32_t> CDWARF1::baseClassesOf(const CDWARFEntry& aggregate) {
    std::vector<std::uint32_t> bases;
    CDWARFDIE& die = DIEReader();
    // The callback returns true on both paths, so an unusable base does not stop the walk over the
    // remaining children.
    Entries().ForEachChild(aggregate, [&](const CDWARFEntry& child) {
        if (!IsInheritanceEntry(child))
            return true;
        const CDWARFEntry* base = Entries().At(child.target);
        // When the target does not lead to an entry, the base is looked up through the type
        // reference in the file. A base that cannot be found either way is left out.
        if (base == nullptr && die.Seek(child.offset) && die.FindAttribute(at_user_def_type)) {
            const std::uint64_t reference = die.ReadReference();
            if (reference <= 0xFFFFFFFFu)
                base = FindDIE(static_cast<std::uint32_t>(reference), false);
        }
        if (base != nullptr)
            bases.push_back(base->index);
        return true;
    });
    return bases;
}

void CDWARF1::AppendScopeSymbol(int overlay, const CDWARFEntry& linked,
                                const CDWARFEntry& candidate, const CDWARFEntry& scope,
                                const ScopeH& handle, ScopedSymbols& out) {
    CObjFileMux* mux = OwningObjFile() == nullptr ? nullptr : OwningObjFile()->OwningMux();
    if (mux == nullptr || !passesOverlay(linked, overlay))
        return;
    const bool unit = scope.symbol_kind == CDWARFEntry::ek_src_file;
    // The symbol added is the linked entry, not the candidate. A unit does not count as the linked
    // entry's scope, since a definition written at unit level belongs to its class.
    if (scope.index == candidate.parent || (scope.index == linked.parent && !unit))
        out.emplace_back(handle, MakeHiSymHandle(*mux, &linked));
}

int CDWARF1::CollectScopeSymbols(const ScopeH& scope, const char* /*name*/,
                                 const NameIndex::Numbers& found, ScopedSymbols& out, int overlay) {
    const Guard guard(Mutex());
    CObjFileMux* mux = OwningObjFile() == nullptr ? nullptr : OwningObjFile()->OwningMux();
    const CDWARFEntry* asked = Entries().At(EntryNumberOf(scope.Index()));
    if (mux == nullptr || asked == nullptr)
        return 0;
    // The list may already hold symbols, so only the growth from here is returned.
    const std::size_t before = out.size();
    // The scope asked, then the base classes of each aggregate met, each scope once.
    std::vector<std::pair<const CDWARFEntry*, ScopeH>> work{{asked, scope}};
    std::vector<std::uint32_t> visited;
    while (!work.empty()) {
        // This refers to the entry itself and not to the queue's element, so it stays valid after
        // the erase below; the handle is copied for the same reason.
        const CDWARFEntry& s = *work.front().first;
        const ScopeH handle = work.front().second;
        work.erase(work.begin());
        // With A deriving from B and B from A, the queue yields A, B and A again; the second A is
        // dropped here and the loop ends.
        if (std::find(visited.begin(), visited.end(), s.index) != visited.end())
            continue;
        visited.push_back(s.index);
        const bool aggregate =
            KindCodeOf(s.type_kind) == 27 && s.symbol_kind == CDWARFEntry::ek_tag;
        const bool unit = s.symbol_kind == CDWARFEntry::ek_src_file;
        bool bases_wanted = false;
        for (const std::uint32_t number : found) {
            CDWARFEntry* c = Entries().At(number);
            // Of the entries the reader made, only the enumerators have names of their own.
            if (c == nullptr || c->index == kNoEntry ||
                (c->IsSynthetic() && c->offset >= 0x90000000u))
                continue;
            if (!passesOverlay(*c, overlay))
                continue;
            // An enumerator's parent is its enumeration, so it also counts as a symbol of the
            // scope that holds the enumeration.
            const CDWARFEntry* enumeration =
                c->symbol_kind == CDWARFEntry::ek_enum_memb ? Entries().At(c->parent) : nullptr;
            // Class members placed directly under a unit are not the unit's own symbols.
            const bool child = c->parent == s.index && !(unit && c->class_member != 0);
            if (child || (enumeration != nullptr && enumeration->parent == s.index)) {
                const CDWARFEntry* shown = c;
                // In an aggregate, a member that has a definition is shown by that definition.
                if (aggregate && c->class_member != 0)
                    if (const CDWARFEntry* definition = MemberDefinition(*c))
                        shown = definition;
                if (unit && c->scope_kind == CDWARFEntry::sk_global)
                    continue;
                out.emplace_back(handle, MakeHiSymHandle(*mux, shown));
                continue;
            }
            if (!aggregate || c->class_member == 0)
                continue;
            CDWARFEntry* definition = MemberDefinition(*c);
            // A member whose parent is s was handled above, so from here the definition is added
            // only if its own parent is s. A member without a definition may belong to a base:
            // asked for D, one declared in its base B is found when B's turn comes.
            if (definition != nullptr)
                AppendScopeSymbol(overlay, *definition, *c, s, handle, out);
            else
                bases_wanted = true;
        }
        if (!bases_wanted)
            continue;
        // Bases join at the back and work is taken from the front, so nearer bases are searched
        // before their own bases. Each symbol found there carries the handle of its base, not of
        // the scope asked.
        for (const std::uint32_t base : baseClassesOf(s))
            if (const CDWARFEntry* b = Entries().At(base))
                work.emplace_back(b, MakeScopeHandle(*mux, ScopeIndexOfEntry(*b, sc_class)));
    }
    return static_cast<int>(out.size() - before);
}

// --- The scopes with code.

void CDWARF1::CollectAddressScopes() {
    // RunLineStage already holds this lock when it calls here, so the mutex has to let one thread
    // take it twice.
    const Guard guard(Mutex());
    if (CommonState() == nullptr)
        return;
    // Null for a section table of another kind; the section check below is then left out.
    const auto* sections = dynamic_cast<CELFSectionTable*>(SectionTable());
    LineProcessingState& state = ProcessingTables().line_state;
    for (const std::uint32_t x : CommonState()->scopes.items) {
        AdvanceProgress();
        CDWARFEntry* e = Entries().At(x);
        // The two values bound the scope's code, so an empty range such as 0x1000 to 0x1000 is
        // skipped, as is a reversed one.
        if (e == nullptr || !(e->value < e->value2))
            continue;
        // Version 1 programs place no code in overlays: a scope in one is not flattened.
        if (OffsetSteps().OverlayOf(e->offset) != kAnyOverlay)
            continue;
        // A scope whose start lies in no section is left out.
        if (sections != nullptr && sections->IndexAtAddress(e->value, kAnyOverlay, false) < 0)
            continue;
        ScopeEntry scope;
        scope.entry = e;
        // The payload has to be filled before AddScope is given it.
        MakeLinePayload(scope.payload, Entries(), *e, false);
        state.global_group.AddScope(*e, scope.payload);
        state.scope_entries.emplace(e, 0);
    }
}

} // namespace symbols
