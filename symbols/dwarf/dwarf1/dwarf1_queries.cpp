// The type queries of the version 1 reader: array element counts, element types and the type
// index that a type index of the common encoding denotes. Version 1 spells pointer, reference
// and array levels as modifier strings and subscript lists, not entries: each such level gets a
// made type index of its own, kept in the reader's derived-type cache so that the same question
// gets the same answer. Attribute data is read again from the entry when a question needs it.
//
// Type references come from the file: chains through user-defined types, specifications and
// modifier strings are followed only so far, and a cycle answers "none".

#include <cstdint>
#include <limits>
#include <memory>

#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

constexpr std::uint64_t kDwarf1QueryNoType = ~std::uint64_t(0);
// The base-type codes of the handles that the queries make directly.
constexpr int kDwarf1QueryVoidCode = 0;
constexpr int kDwarf1QueryUintCode = 8;
constexpr int kDwarf1QueryEnumCode = 22;
constexpr int kDwarf1QueryFunctionCode = 28;
constexpr int kDwarf1QueryOwnTypeCode = 30;
// How far reference chains are followed before the answer is "none".
constexpr unsigned kDwarf1QueryTypeChainBound = 64;
// The subscript formats the queries read.
constexpr std::uint8_t kDwarf1QueryConstantBounds = 0;
constexpr std::uint8_t kDwarf1QueryConstantLowExpressionHigh = 1;
constexpr std::uint8_t kDwarf1QueryElementType = 8;
constexpr std::uint8_t kDwarf1QueryPointerTo = 1;
constexpr std::uint8_t kDwarf1QueryReferenceTo = 2;
constexpr std::uint8_t kDwarf1QueryConst = 3;
constexpr std::uint8_t kDwarf1QueryVolatile = 4;

bool Dwarf1QueryIsLevel(std::uint8_t modifier) {
    return modifier == kDwarf1QueryPointerTo || modifier == kDwarf1QueryReferenceTo;
}

bool Dwarf1QueryIsQualifier(std::uint8_t modifier) {
    return modifier == kDwarf1QueryConst || modifier == kDwarf1QueryVolatile;
}

// The pointer and reference levels of a modifier string, outermost first, each with the const
// and volatile qualifiers written before it (the qualifiers of that level), and the qualifiers
// of the base type after the last level. `skip` levels at the front are left out.
struct Dwarf1QueryModifierWalk {
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> qualifiers;
    std::uint8_t base_qualifiers = 0;
};

Dwarf1QueryModifierWalk Dwarf1QueryModifierLevels(const std::uint8_t* modifiers,
                                                  std::uint32_t length, unsigned skip) {
    Dwarf1QueryModifierWalk walk;
    std::uint8_t pending = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (Dwarf1QueryIsQualifier(modifiers[i])) {
            pending |=
                modifiers[i] == kDwarf1QueryConst ? CDWARFEntry::q_const : CDWARFEntry::q_volatile;
            continue;
        }
        if (!Dwarf1QueryIsLevel(modifiers[i]))
            break;
        if (skip > 0) {
            --skip;
        } else {
            walk.levels.push_back(modifiers[i]);
            walk.qualifiers.push_back(pending);
        }
        pending = 0;
    }
    walk.base_qualifiers = pending;
    return walk;
}

// The attributes a type can be given by, in the order of the entry's own type questions.
const DIEAttribute kDwarf1QueryTypeAttributes[] = {
    at_fund_type,      at_mod_fund_type, at_mod_ud_type, at_user_def_type,
    at_subscript_data, at_specification, at_invalid};

} // namespace

// --- Element counts.

std::int64_t CDWARF1::ElementCountOfIndex(std::uint64_t index) {
    const Guard guard(Mutex());
    // An array type's own index counts its first dimension; a made level, its own dimension.
    std::uint32_t descriptor = 0;
    const CDWARFEntry* entry = nullptr;
    const auto level = array_levels_.find(index);
    if (level != array_levels_.end()) {
        entry = Entries().At(level->second.first);
        descriptor = level->second.second;
    } else if ((index & 1) == 0) {
        entry = Entries().At(EntryNumberOf(index));
    }
    if (entry == nullptr || entry->IsSynthetic())
        return -1;
    const std::uint8_t* block = nullptr;
    const std::uint32_t length = subscriptData(*entry, block);
    // The descriptor, format and fundamental type and two bounds, lies inside the block.
    if (block == nullptr || descriptor >= length || length - descriptor < 11 ||
        block[descriptor] != kDwarf1QueryConstantBounds)
        return -1;
    const bool swap = DIEReader().NeedsSwap();
    const std::uint8_t* d = block + descriptor;
    const auto low = static_cast<std::int32_t>(DWARF2Defs::FieldAt<std::uint32_t>(d + 3, swap));
    const auto high = static_cast<std::int32_t>(DWARF2Defs::FieldAt<std::uint32_t>(d + 7, swap));
    const std::int64_t count = std::int64_t(high) - std::int64_t(low) + 1;
    if (count < 0 || count > std::numeric_limits<int>::max())
        return -1;
    return count;
}

int CDWARF1::ElementCount(const TypeH& type) {
    return static_cast<int>(ElementCountOfIndex(type.Index()));
}

ObjFileExprPtr CDWARF1::ElementCountExpression(const TypeH& type, std::uint64_t /*address*/) {
    const std::int64_t count = ElementCountOfIndex(type.Index());
    if (count < 0)
        return nullptr;
    return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal32s,
                                          static_cast<std::uint32_t>(count));
}

std::uint64_t CDWARF1::ElementTypeIndex(std::uint64_t index) {
    // The element is the type one level down: the odd index, as a symbol's type handle is made.
    return TypeIndexOf(index | 1);
}

// --- Type indexes.

std::uint64_t CDWARF1::CanonicalTypeIndex(std::uint64_t index) {
    return TypeIndexOf(index);
}

std::uint64_t CDWARF1::TypeIndexOf(std::uint64_t index) {
    const Guard guard(Mutex());
    return typeIndexOf(index, 0);
}

std::uint32_t CDWARF1::subscriptData(const CDWARFEntry& entry, const std::uint8_t*& block) {
    block = nullptr;
    CDWARFDIE& die = DIEReader();
    if (!die.Seek(entry.offset) || !die.FindAttribute(at_subscript_data) ||
        die.FormClass() != fc_block)
        return 0;
    return die.ReadBlock(block);
}

bool CDWARF1::isPointerEntry(const CDWARFEntry& entry) {
    CDWARFDIE& die = DIEReader();
    if (!die.Seek(entry.offset))
        return false;
    const DIEKind kind = die.ReadTag();
    return kind == dk_pointer_type || kind == dk_reference_type || kind == dk_ptr_to_member;
}

std::uint64_t CDWARF1::newDerivedType(int code) {
    if (derived_type_counter_ > kLastDerivedType)
        return kDwarf1QueryNoType;
    return std::uint64_t(derived_type_counter_++) << 8 | std::uint64_t(code & 0x1f) << 1 | 1;
}

std::uint64_t CDWARF1::referencedType(std::uint64_t reference, int odd, unsigned depth) {
    if (reference > 0xFFFFFFFFu)
        return kDwarf1QueryNoType;
    const CDWARFEntry* target = FindDIE(static_cast<std::uint32_t>(reference), false);
    if (target == nullptr)
        return kDwarf1QueryNoType;
    return typeIndexOf(MakeTypeIndex(target, kDwarf1QueryOwnTypeCode, odd), depth + 1);
}

std::uint64_t CDWARF1::typeIndexOf(std::uint64_t v, unsigned depth) {
    if (v == kDwarf1QueryNoType || depth > kDwarf1QueryTypeChainBound)
        return kDwarf1QueryNoType;
    const int odd = static_cast<int>(v & 1);
    if (odd != 0) {
        const auto cached = TargetTypes().find(v);
        if (cached != TargetTypes().end())
            return cached->second;
    }
    const auto level = array_levels_.find(v);
    if (level != array_levels_.end()) {
        const CDWARFEntry* array = Entries().At(level->second.first);
        const std::uint8_t* block = nullptr;
        const std::uint32_t length = array == nullptr ? 0 : subscriptData(*array, block);
        return array == nullptr
                   ? kDwarf1QueryNoType
                   : elementType(*array, v, block, length, level->second.second, depth);
    }
    const CDWARFEntry* entry = Entries().At(EntryNumberOf(v));
    if (entry == nullptr)
        return kDwarf1QueryNoType;
    // The type that the entry's type attribute names is wanted itself (not one level below it)
    // for the target of a pointer, reference, pointer to member, function or function type.
    bool increase = false;
    bool target = false;
    switch (entry->symbol_kind) {
    case CDWARFEntry::ek_enum_memb:
        return std::uint64_t(entry->parent) << 8 | std::uint64_t(kDwarf1QueryEnumCode) << 1;
    case CDWARFEntry::ek_func:
        if (odd == 0)
            return MakeTypeIndex(entry, kDwarf1QueryFunctionCode, 0);
        increase = true;
        target = true;
        break;
    case CDWARFEntry::ek_typedef:
        switch (entry->type_kind) {
        case CDWARFEntry::tk_array:
            if (entry->pending == CDWARFEntry::pk_array && odd == 0)
                return MakeTypeIndex(entry, KindCodeOf(entry->type_kind), 0);
            break;
        case CDWARFEntry::tk_func:
            if (entry->pending == CDWARFEntry::pk_none)
                return odd == 0 ? MakeTypeIndex(entry, kDwarf1QueryFunctionCode, 0)
                                : MakeTypeIndex(entry, kDwarf1QueryVoidCode, 1);
            if (odd == 0)
                return MakeTypeIndex(entry, KindCodeOf(entry->type_kind), 0);
            increase = true;
            target = true;
            break;
        case CDWARFEntry::tk_ptrmemb:
        case CDWARFEntry::tk_ptr:
        case CDWARFEntry::tk_ref:
            // A pointer or reference entry is its own type, and its type attribute names what
            // it points to. (A typedef of a modified type has the kind of its outermost
            // modifier and stands for that level itself.)
            if (!isPointerEntry(*entry))
                break;
            if (odd == 0)
                return MakeTypeIndex(entry, KindCodeOf(entry->type_kind), 0);
            target = true;
            break;
        default:
            break;
        }
        break;
    case CDWARFEntry::ek_parm:
    case CDWARFEntry::ek_var:
    case CDWARFEntry::ek_suc_memb:
        // A pointer to member is a member entry in version 1.
        if (entry->type_kind == CDWARFEntry::tk_ptrmemb) {
            if (odd == 0)
                return MakeTypeIndex(entry, KindCodeOf(entry->type_kind), 0);
            target = true;
        }
        break;
    case CDWARFEntry::ek_tag:
    case CDWARFEntry::ek_const:
        return MakeTypeIndex(entry, KindCodeOf(entry->type_kind), odd);
    default:
        return kDwarf1QueryNoType;
    }
    std::uint64_t answer = attributeType(*entry, v, target, depth);
    // An answer of none stays none; an odd answer (a made level) is already one level's index.
    if (increase && answer != kDwarf1QueryNoType && (answer & 1) == 0)
        answer += 1;
    return answer;
}

std::uint64_t CDWARF1::attributeType(const CDWARFEntry& entry, std::uint64_t v, bool target,
                                     unsigned depth) {
    const int odd = static_cast<int>(v & 1);
    if (entry.pending == CDWARFEntry::pk_none) {
        if (entry.type_kind == CDWARFEntry::tk_invalid)
            return MakeTypeIndex(&entry,
                                 entry.value_kind == CDWARFEntry::vk_nv ? kDwarf1QueryVoidCode
                                                                        : kDwarf1QueryUintCode,
                                 odd);
        return MakeTypeIndex(&entry, KindCodeOf(entry.type_kind), odd);
    }
    if (entry.pending == CDWARFEntry::pk_enum || entry.pending > CDWARFEntry::pk_spec)
        return kDwarf1QueryNoType;
    CDWARFDIE& die = DIEReader();
    if (entry.pending == CDWARFEntry::pk_spec) {
        if (!die.Seek(entry.offset) || !die.FindAttribute(at_specification))
            return kDwarf1QueryNoType;
        return referencedType(die.ReadReference(), odd, depth);
    }
    if (entry.pending == CDWARFEntry::pk_array) {
        if (odd == 0)
            return kDwarf1QueryNoType;
        const std::uint8_t* block = nullptr;
        const std::uint32_t length = subscriptData(entry, block);
        return elementType(entry, v, block, length, 0, depth);
    }
    std::uint32_t found =
        sizeof(kDwarf1QueryTypeAttributes) / sizeof(kDwarf1QueryTypeAttributes[0]) - 1;
    if (!die.Seek(entry.offset) || !die.FindAttributeIndex(kDwarf1QueryTypeAttributes, found))
        return kDwarf1QueryNoType;
    const DIEAttribute attribute = kDwarf1QueryTypeAttributes[found];
    switch (attribute) {
    case at_fund_type: {
        const int code = KindCodeOf(FundamentalTypeKind(static_cast<int>(die.ReadConstant())));
        return MakeTypeIndex(&entry, code, target ? 1 : odd);
    }
    case at_user_def_type:
        return referencedType(die.ReadReference(), target ? 0 : odd, depth);
    case at_mod_fund_type:
    case at_mod_ud_type: {
        const std::uint8_t* block = nullptr;
        const std::uint32_t length = die.ReadBlock(block);
        return modifiedType(entry, v, attribute == at_mod_ud_type, block, length, target, depth);
    }
    default:
        return kDwarf1QueryNoType;
    }
}

std::uint64_t CDWARF1::elementType(const CDWARFEntry& entry, std::uint64_t v,
                                   const std::uint8_t* block, std::uint32_t length,
                                   std::uint32_t descriptor, unsigned depth) {
    if (block == nullptr || descriptor >= length)
        return kDwarf1QueryNoType;
    const bool swap = DIEReader().NeedsSwap();
    const std::uint8_t* d = block + descriptor;
    const std::uint32_t room = length - descriptor;
    std::uint32_t at = descriptor;
    switch (d[0]) {
    case kDwarf1QueryConstantBounds:
        at += 11;
        break;
    case kDwarf1QueryConstantLowExpressionHigh: {
        // Format, fundamental type, the constant low bound, then the high bound's location
        // block with its 2-byte length.
        if (room < 9)
            return kDwarf1QueryNoType;
        at += 9 + DWARF2Defs::FieldAt<std::uint16_t>(d + 7, swap);
        break;
    }
    default:
        return kDwarf1QueryNoType;
    }
    if (at >= length)
        return kDwarf1QueryNoType;
    // A further dimension follows: the element is a made array of the remaining dimensions,
    // whose own element and count that dimension's descriptor gives.
    if (block[at] != kDwarf1QueryElementType) {
        const std::uint64_t made = newDerivedType(KindCodeOf(CDWARFEntry::tk_array));
        if (made == kDwarf1QueryNoType)
            return kDwarf1QueryNoType;
        array_levels_[made] = {entry.index, at};
        TargetTypes()[v] = made;
        return made;
    }
    ++at;
    if (length - at < 2)
        return kDwarf1QueryNoType;
    const std::uint16_t name = DWARF2Defs::FieldAt<std::uint16_t>(block + at, swap);
    at += 2;
    const std::uint32_t left = length - at;
    const std::uint8_t* value = block + at;
    switch (CDWARF1DIE::AttributeCode(name)) {
    case at_fund_type:
        if (left < 2)
            return kDwarf1QueryNoType;
        return MakeTypeIndex(
            &entry,
            KindCodeOf(FundamentalTypeKind(DWARF2Defs::FieldAt<std::uint16_t>(value, swap))), 1);
    case at_user_def_type:
        if (left < 4)
            return kDwarf1QueryNoType;
        return referencedType(DWARF2Defs::FieldAt<std::uint32_t>(value, swap), 0, depth);
    case at_mod_fund_type:
    case at_mod_ud_type: {
        if (left < 2)
            return kDwarf1QueryNoType;
        const std::uint16_t size = DWARF2Defs::FieldAt<std::uint16_t>(value, swap);
        if (left - 2 < size)
            return kDwarf1QueryNoType;
        return modifiedType(entry, v, CDWARF1DIE::AttributeCode(name) == at_mod_ud_type, value + 2,
                            size, true, depth);
    }
    default:
        return kDwarf1QueryNoType;
    }
}

std::uint64_t CDWARF1::modifiedType(const CDWARFEntry& entry, std::uint64_t v, bool user,
                                    const std::uint8_t* block, std::uint32_t length, bool target,
                                    unsigned depth) {
    // The modifiers, then the 4-byte entry reference or the 2-byte fundamental type.
    const std::uint32_t trailer = user ? 4 : 2;
    if (block == nullptr || length < trailer)
        return kDwarf1QueryNoType;
    const std::uint32_t modifiers = length - trailer;
    const bool swap = DIEReader().NeedsSwap();
    const int odd = static_cast<int>(v & 1);
    const auto base = [&](int base_odd) {
        if (user)
            return referencedType(DWARF2Defs::FieldAt<std::uint32_t>(block + modifiers, swap), 0,
                                  depth);
        const int kind =
            FundamentalTypeKind(DWARF2Defs::FieldAt<std::uint16_t>(block + modifiers, swap));
        return MakeTypeIndex(&entry, KindCodeOf(kind), base_odd);
    };
    // The entry stands for the outermost pointer or reference itself when its own type is
    // asked; one level down, the levels after it. As a target, every level is a made one.
    const Dwarf1QueryModifierWalk walk =
        Dwarf1QueryModifierLevels(block, modifiers, target || odd == 0 ? 0 : 1);
    const std::vector<std::uint8_t>& levels = walk.levels;
    if (!target && odd == 0) {
        if (levels.empty() && user && walk.base_qualifiers != 0) {
            // The user type's own index stands for every use of it: a qualified use is the
            // entry's own, of the type's kind, and refers to the type.
            const std::uint64_t type = base(0);
            return type == kDwarf1QueryNoType
                       ? type
                       : noteQualifiers(
                             MakeTypeIndex(&entry, static_cast<int>(type >> 1 & 0x1f), 0),
                             walk.base_qualifiers);
        }
        if (levels.empty())
            return noteQualifiers(base(0), user ? 0 : walk.base_qualifiers);
        return noteQualifiers(
            MakeTypeIndex(&entry, KindCodeOf(ModifierTypeKind(levels.front())), 0),
            walk.qualifiers.front());
    }
    if (levels.empty())
        return noteQualifiers(base(1), user ? 0 : walk.base_qualifiers);
    // Each level is the target of the one before: the cache maps each to the next, the last to
    // the base type, and the answer is the first level.
    std::uint64_t current = v;
    std::uint64_t first = kDwarf1QueryNoType;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::uint64_t made = newDerivedType(KindCodeOf(ModifierTypeKind(levels[i])));
        if (made == kDwarf1QueryNoType)
            return kDwarf1QueryNoType;
        noteQualifiers(made, walk.qualifiers[i]);
        TargetTypes()[current] = made;
        if (first == kDwarf1QueryNoType)
            first = made;
        current = made;
    }
    const std::uint64_t bottom =
        user ? base(0)
             : noteQualifiers(newDerivedType(KindCodeOf(FundamentalTypeKind(
                                  DWARF2Defs::FieldAt<std::uint16_t>(block + modifiers, swap)))),
                              walk.base_qualifiers);
    if (bottom != kDwarf1QueryNoType)
        TargetTypes()[current] = bottom;
    return first;
}

std::uint64_t CDWARF1::noteQualifiers(std::uint64_t index, std::uint8_t qualifiers) {
    if (index != kDwarf1QueryNoType && qualifiers != 0)
        level_qualifiers_[index] = qualifiers;
    return index;
}

int CDWARF1::Modifiers(const TypeH& type) {
    const Guard guard(Mutex());
    if (IsABadHandle(type))
        return 0;
    const auto found = level_qualifiers_.find(type.Index());
    return found == level_qualifiers_.end() ? 0 : found->second;
}

} // namespace symbols
