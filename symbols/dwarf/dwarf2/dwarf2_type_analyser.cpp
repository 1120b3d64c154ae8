// The type analyser of the DWARF 2 to 5 reader: completes entries from the entries their type,
// specification or abstract origin names, and forms type handles.
//
// Every walk from entry to entry goes through `Analyse`, which keeps the entries under way: a
// reference back to one of them (a cycle) and a walk deeper than the store has entries, or than
// kTypeWalkDepth, are not followed further, and the entry met there is used as it stands.

#include <algorithm>

#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"
#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// The deepest walk followed: real type chains are a few entries long, and the walk recurses.
constexpr std::size_t kTypeWalkDepth = 1024;

// The handle kinds.
enum TaHandleKind : int {
    // The numbers must fit the five bits `Handle` gives them, so 31 is the highest a new kind
    // could take. `flagged` decodes the same bits when it compares a handle's kind with
    // kTaFunction.
    kTaReference = 23,
    kTaPointer = 24,
    kTaArray = 26,
    kTaFunction = 28,
    kTaRvalueReference = 29,
    // Stands for "take the kind from the entry's type code": `Handle` replaces it for entries
    // whose symbol kind is at most ek_typedef, and the bare 30 goes into the handle of other
    // entries.
    kTaOfCode = 30,
};

// A null name and an empty one both count as unnamed; the completions below treat a named type and
// an unnamed one differently.
bool taNamed(const CDWARFEntry& e) {
    return e.name != nullptr && *e.name != '\0';
}
// This and the other range tests rest on the order of the tk_ codes in CDWARFEntry: a code added
// or moved there can change which branch a type takes here.
bool taBasic(int code) {
    return code <= CDWARFEntry::tk_ellipsis;
}
bool taFixedPoint(int code) {
    return code >= CDWARFEntry::tk_shfract && code <= CDWARFEntry::tk_ulaccum;
}
// A parameter, variable, member or function.
bool taVariableOrFunction(int kind) {
    return kind == CDWARFEntry::ek_parm || kind == CDWARFEntry::ek_var ||
           kind == CDWARFEntry::ek_suc_memb || kind == CDWARFEntry::ek_func;
}
bool taPointerOrReference(int code) {
    return code == CDWARFEntry::tk_ref || code == CDWARFEntry::tk_ptr;
}

// The qualifiers of the elements of an array type: those of the element type entry that the
// array's entry links to, none for a basic element coded in the array entry. The walk from a
// qualified array type to the array's own entry is as long as the modifiers before it.
std::uint8_t taElementQualifiers(CDWARFEntryList& entries, const CDWARFEntry& type) {
    // Example: a variable whose type is a const entry over an array. The walk goes from the
    // variable to the const entry, then to the entry pending pk_array, and answers with the
    // qualifiers of the element that one targets. Each link is an entry number, so the step limit
    // is what ends a cycle of several entries.
    const CDWARFEntry* e = &type;
    for (std::size_t steps = 0; e != nullptr && steps < kTypeWalkDepth; ++steps) {
        if (e->pending == CDWARFEntry::pk_array) {
            const CDWARFEntry* element = e->target == kNoEntry ? nullptr : entries.At(e->target);
            return element == nullptr ? 0 : element->qualifiers;
        }
        // A link out of the array types, a missing target or an entry that targets itself yields
        // no qualifiers, and the caller then removes none.
        if (e->type_kind != CDWARFEntry::tk_array || e->target == kNoEntry || e->target == e->index)
            return 0;
        e = entries.At(e->target);
    }
    return 0;
}

} // namespace

// Packs the entry number from bit 8 up, the kind in bits 1 to 5 and the flag in bit 0. Entry 5 as
// a pointer (24) without the flag gives 5 << 8 | 24 << 1 = 0x530, with the flag 0x531. Shifting
// right by 8 recovers the number, as `pointedToNumber` does.
std::uint64_t CDWARF2TypeAnalyser::analyse_type_symbol_c::Handle() const {
    const CDWARFEntry* e = entry_;
    // A function instance the reader made answers under the number of its origin, so both give the
    // same entry number. The kind below is then derived from the origin too.
    if (e->IsMadeInstance() && e->symbol_kind == CDWARFEntry::ek_func)
        if (const CDWARFEntry* origin = store_->At(e->target))
            e = origin;
    int kind = kind_;
    if (kind == kTaOfCode && e->symbol_kind <= CDWARFEntry::ek_typedef)
        kind = CDWARF::KindCodeOfEntry(*e);
    else if (kind == kTaReference && e->pointer_flag)
        kind = kTaRvalueReference;
    return std::uint64_t(e->index) << 8 | std::uint64_t(kind & 0x1f) << 1 |
           std::uint64_t(flag_ & 1);
}

CDWARFEntry* CDWARF2TypeAnalyser::entryAt(std::uint32_t number) {
    return number == kNoEntry ? nullptr : reader_->Entries().At(number);
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::symbol(CDWARFEntry& entry, int kind, int flag) {
    return std::make_shared<analyse_type_symbol_c>(reader_->Entries(), entry, kind, flag);
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::bad() const {
    return std::make_shared<analyse_type_bad_c>();
}

// Completes the entry on first contact, then forms the answer from its completed fields. `handle`
// is read just by `flagged`, so it matters only when `flag` is set.
CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::Analyse(CDWARFEntry& entry, bool flag,
                                                         std::uint64_t handle) {
    reader_->OffsetResolver().Remember(entry.offset, entry.index);
    if (!entry.complete) {
        // The number stays on the stack for exactly as long as `resolve` runs; that is how
        // `analyseOnTheWay` recognises a reference back to this entry. The pop must follow on
        // every way out of the completion, or later walks would take the entry for a cycle.
        active_.push_back(entry.index);
        Result result = resolve(entry, flag);
        active_.pop_back();
        // The completion's own answer names the entry completed; the answer to the handle is
        // that of the resolved entry, the same as every later analysis gives.
        if (!entry.complete || result->Handle() == ~std::uint64_t(0))
            return result;
    }
    if (flag)
        return flagged(entry, handle);
    switch (entry.symbol_kind) {
    case CDWARFEntry::ek_tag:
        if (entry.namespace_kind != CDWARFEntry::nk_none)
            return bad();
        return symbol(entry, kTaOfCode);
    case CDWARFEntry::ek_const:
        return symbol(entry, kTaOfCode);
    case CDWARFEntry::ek_func:
        return symbol(entry, kTaFunction);
    case CDWARFEntry::ek_typedef:
        if (taNamed(entry))
            return symbol(entry, kTaOfCode);
        // Type entries such as pointers, arrays and function types also carry the ek_typedef kind,
        // without a name. They are answered by what they consist of, a named one by itself.
        if (entry.type_kind == CDWARFEntry::tk_func)
            return symbol(entry, kTaFunction);
        return symbolType(entry);
    case CDWARFEntry::ek_parm:
    case CDWARFEntry::ek_var:
    case CDWARFEntry::ek_suc_memb:
    case CDWARFEntry::ek_enum_memb:
        return symbolType(entry);
    default:
        return bad();
    }
}

// The guarded step for walks within the analyser. All ones means "not followed" or "no type";
// callers then fall back on the entry as it stands. In a store of 10 entries, the walk is refused
// once 10 are under way, since a longer one would have to repeat an entry.
std::uint64_t CDWARF2TypeAnalyser::analyseOnTheWay(CDWARFEntry& entry) {
    const std::size_t limit = std::min(kTypeWalkDepth, reader_->Entries().size());
    if (active_.size() >= limit ||
        std::find(active_.begin(), active_.end(), entry.index) != active_.end())
        return ~std::uint64_t(0);
    return Analyse(entry, false, std::uint64_t(entry.index) << 8)->Handle();
}

// The number can differ from the pointee's own. If entry 40 is an unnamed, unqualified array type
// that targets 41, its handle is 41 << 8 | 26 << 1, and the result is 41. If the walk is refused,
// the result is 40.
std::uint32_t CDWARF2TypeAnalyser::pointedToNumber(CDWARFEntry& pointee) {
    const std::uint64_t handle = analyseOnTheWay(pointee);
    return handle == ~std::uint64_t(0) ? pointee.index : static_cast<std::uint32_t>(handle >> 8);
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::symbolType(CDWARFEntry& entry) {
    const int code = entry.type_kind;
    // A type described by another entry is answered by that target, so variables of one structure
    // share its handle. With qualifiers present the answer stays with the entry itself, because
    // the target does not carry them. Pointers and references also stay, their code being in the
    // entry.
    if (code > CDWARFEntry::tk_ulaccum && !taPointerOrReference(code) && entry.qualifiers == 0) {
        CDWARFEntry* target = entryAt(entry.target);
        if (target == nullptr)
            return symbol(entry, 0);
        if (code == CDWARFEntry::tk_array)
            return symbol(*target, kTaArray);
        if (entry.symbol_kind != CDWARFEntry::ek_typedef)
            return symbol(*target, kTaOfCode);
        return symbol(entry, 0);
    }
    return symbol(entry, kTaOfCode);
}

// Fills in the type of an incomplete entry. `Analyse` passes this result on only if the entry is
// still incomplete or the result is bad; otherwise it forms a new answer from the fields set here.
CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::resolve(CDWARFEntry& entry, bool flag) {
    switch (entry.symbol_kind) {
    case CDWARFEntry::ek_tag:
    case CDWARFEntry::ek_parm:
    case CDWARFEntry::ek_var:
    case CDWARFEntry::ek_suc_memb:
    case CDWARFEntry::ek_func:
    case CDWARFEntry::ek_typedef:
        break;
    default:
        return bad();
    }
    if (entry.pending != CDWARFEntry::pk_none) {
        if (entry.IsSynthetic()) {
            // An entry the reader made names its source entry itself; without it the entry
            // stays open for a later analysis.
            if (CDWARFEntry* from = entryAt(entry.target))
                return complete(entry, *from);
            return symbol(entry, 0);
        }
        // The entry's own type comes before the one of the entry it completes: the concrete
        // copy of an inlined variable-length array has its own array type, whose bound is that
        // copy's.
        CDWARFDIE& decoder = reader_->DIEReader();
        // The decoder reads an entry's attributes forward: the second search starts afresh.
        const bool typed = decoder.Seek(entry.offset) && decoder.FindAttribute(at_type);
        const bool signed_type =
            !typed && decoder.Seek(entry.offset) && decoder.FindAttribute(at_type_signature);
        const bool found =
            typed || signed_type ||
            (decoder.Seek(entry.offset) && decoder.FindAnyAttribute(OriginAttributeCodes));
        // The form class and the reference belong to the attribute last found, so no other search
        // may come between. A reference beyond 32 bits counts as not found; cutting it down could
        // name an unrelated entry.
        if (found && decoder.FormClass() == fc_reference) {
            const std::uint64_t reference = decoder.ReadReference();
            CDWARFEntry* from = reference <= 0xFFFFFFFFu
                                    ? reader_->FindDIE(static_cast<std::uint32_t>(reference), false)
                                    : nullptr;
            // A type unit's definition that completes a declaration has given that declaration
            // its name and members: the declaration is the type.
            if (signed_type && from != nullptr)
                if (CDWARFEntry* declared = reader_->FollowSpecificationChain(from))
                    from = declared;
            if (from != nullptr)
                return complete(entry, *from);
        }
        // Nothing to complete from: the entry is final, of type void when still open.
        if (entry.type_kind == CDWARFEntry::tk_invalid)
            entry.type_kind = CDWARFEntry::tk_void;
        // Other pending kinds stay, because they are still read after completion: pk_array marks
        // an array whose type code may be that of its element, and pk_bits selects how
        // `completeSymbol` sets the target.
        if (entry.pending == CDWARFEntry::pk_type || entry.pending == CDWARFEntry::pk_spec)
            entry.pending = CDWARFEntry::pk_none;
        entry.complete = true;
        return symbol(entry, 0);
    }
    entry.complete = true;
    int kind = kTaOfCode;
    if (entry.type_kind == CDWARFEntry::tk_ptr)
        kind = flag ? 0 : kTaPointer;
    else if (entry.type_kind == CDWARFEntry::tk_invalid)
        entry.type_kind = CDWARFEntry::tk_void;
    return symbol(entry, kind, flag ? 1 : 0);
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::complete(CDWARFEntry& entry, CDWARFEntry& from) {
    // An entry already complete is answered for and left unchanged, as a second completion would
    // overwrite its type and target.
    if (entry.complete) {
        if (CDWARFEntry* target = entryAt(entry.target))
            return symbol(*target, kTaOfCode);
        return symbol(entry, kTaOfCode);
    }
    // The source goes first, since its type code, target, pending kind and qualifiers are copied
    // from here on. If it is already under way, its present fields are copied.
    if (!from.complete)
        analyseOnTheWay(from);
    Result result = entry.symbol_kind == CDWARFEntry::ek_typedef ? completeType(entry, from)
                                                                 : completeSymbol(entry, from);
    // A qualified array type is an array of qualified elements, as in C: the compiler writes
    // the qualifiers around the array and on its element type, and they stay the elements'.
    if (entry.type_kind == CDWARFEntry::tk_array && entry.qualifiers != 0)
        entry.qualifiers &= ~taElementQualifiers(reader_->Entries(), entry);
    return result;
}

// Gives a type entry that has no code of its own, such as a typedef or a qualifier, the type of
// `from`, adding the qualifiers of both.
void CDWARF2TypeAnalyser::copyOpenType(CDWARFEntry& entry, const CDWARFEntry& from) {
    entry.qualifiers |= from.qualifiers;
    const int code = from.type_kind;
    // Must come before the test for a basic code: an array of int has int's code in its own entry,
    // and just pk_array tells it apart. Tested the other way round, a typedef of int[4] would
    // become a plain int.
    if (from.pending == CDWARFEntry::pk_array) {
        entry.type_kind = CDWARFEntry::tk_array;
        entry.target = from.index;
    } else if (taBasic(code)) {
        entry.type_kind = from.type_kind;
        entry.target = kNoEntry;
        entry.pending = CDWARFEntry::pk_none;
    } else if (from.symbol_kind == CDWARFEntry::ek_tag) {
        entry.type_kind = from.type_kind;
        entry.target = from.index;
    } else if (code >= CDWARFEntry::tk_enum) {
        // Links past `from` to what it targets, which keeps chains short: if typedef A targets tag
        // 7 and typedef B names A, B targets 7 as well.
        entry.type_kind = from.type_kind;
        entry.target = from.target;
        if (taPointerOrReference(code)) {
            entry.pointer_space = from.pointer_space;
            entry.pointer_flag = from.pointer_flag;
        }
        // A pointer without a target, as for void *, has nothing left to look up, so it no longer
        // counts as pending.
        if (entry.target == kNoEntry)
            entry.pending = CDWARFEntry::pk_none;
    } else {
        entry.type_kind = from.type_kind;
        entry.target = from.index;
    }
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::completeType(CDWARFEntry& entry,
                                                              CDWARFEntry& from) {
    switch (entry.type_kind) {
    case CDWARFEntry::tk_ref:
    case CDWARFEntry::tk_ptr:
    case CDWARFEntry::tk_ptrmemb:
        // As a rule a pointer targets the very entry it points to, so that typedefs and function
        // types remain visible behind it. The link goes one step further only for a named entry
        // that is neither and is itself pending.
        entry.target = taNamed(from) && from.pending != CDWARFEntry::pk_none &&
                               from.type_kind != CDWARFEntry::tk_func &&
                               from.symbol_kind != CDWARFEntry::ek_typedef
                           ? from.target
                           : from.index;
        break;
    case CDWARFEntry::tk_invalid:
        copyOpenType(entry, from);
        break;
    case CDWARFEntry::tk_array:
        // A basic element type is coded in the array entry itself, which has no room for the
        // element's qualifiers: a qualified one stays an entry of its own.
        if (taBasic(from.type_kind) && from.qualifiers == 0) {
            // For int[4] the entry takes int's code and no target, while its pending kind is left
            // alone. Code that handles arrays must therefore test pk_array as well as tk_array.
            entry.type_kind = from.type_kind;
            entry.target = kNoEntry;
        } else if (from.symbol_kind == CDWARFEntry::ek_typedef && from.type_kind > 32 &&
                   from.type_kind != CDWARFEntry::tk_ptr && taNamed(from)) {
            entry.target = from.target;
        } else {
            entry.target = from.index;
        }
        break;
    case CDWARFEntry::tk_func:
        if (from.type_kind == CDWARFEntry::tk_func) {
            entry.target = from.target;
            entry.pending = from.pending;
        } else {
            // The target of a function type is its return type; `completeFromType` reads it back
            // as `returned`.
            entry.target = from.index;
        }
        break;
    default:
        entry.qualifiers |= from.qualifiers;
        break;
    }
    entry.complete = true;
    // A reference has no constness of its own in C++. The test follows the switch so that it also
    // catches a const entry that has just taken the reference code over from its source.
    if (entry.type_kind == CDWARFEntry::tk_ref)
        entry.qualifiers &= ~CDWARFEntry::q_const;
    return symbol(entry, kTaOfCode);
}

// Completes a tag, variable, parameter, member or function. A source of the variable or function
// sort is a declaration or origin whose type is taken over whole; a type source goes to
// `completeFromType`, and a tag becomes the target.
CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::completeSymbol(CDWARFEntry& entry,
                                                                CDWARFEntry& from) {
    if (taVariableOrFunction(from.symbol_kind)) {
        entry.type_kind = from.type_kind;
        entry.qualifiers |= from.qualifiers;
        entry.pending = from.pending;
        // For pk_bits the target is the source entry itself, not what the source targets.
        entry.target = from.pending == CDWARFEntry::pk_bits ? from.index : from.target;
        if (taPointerOrReference(from.type_kind))
            entry.pointer_space = from.pointer_space;
        entry.complete = true;
        const int code = entry.type_kind;
        if (code > CDWARFEntry::tk_ptr || code == CDWARFEntry::tk_enum)
            if (CDWARFEntry* target = entryAt(entry.target))
                return symbol(*target, kTaOfCode);
        return symbol(entry, kTaOfCode);
    }
    if (from.symbol_kind == CDWARFEntry::ek_typedef)
        return completeFromType(entry, from);
    if (from.symbol_kind == CDWARFEntry::ek_tag)
        entry.type_kind = from.type_kind;
    entry.target = from.index;
    entry.complete = true;
    if (entry.symbol_kind == CDWARFEntry::ek_func)
        return symbol(entry, kTaFunction);
    return symbol(from, kTaOfCode);
}

CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::completeFromType(CDWARFEntry& entry,
                                                                  CDWARFEntry& from) {
    // A tag can arrive here when it names a type, as a C++ enumeration with a fixed underlying
    // type does. It keeps its own type code and is just marked complete.
    if (!taVariableOrFunction(entry.symbol_kind)) {
        entry.complete = true;
        return symbol(entry, kTaOfCode);
    }
    const int code = from.type_kind;
    // A function type's return type entry, when it has a completion and one.
    CDWARFEntry* returned = code == CDWARFEntry::tk_func && from.pending != CDWARFEntry::pk_none
                                ? entryAt(from.target)
                                : nullptr;
    // Goes one link beyond `from` where there is one. If `from` is entry 12 and targets 7, the
    // code and target come from 7; without a target they come from 12. The pending kind stays
    // pk_bits.
    if (entry.pending == CDWARFEntry::pk_bits) {
        entry.qualifiers |= from.qualifiers;
        const CDWARFEntry* type = entryAt(from.target);
        if (type == nullptr)
            type = &from;
        entry.type_kind = type->type_kind;
        entry.target = type->index;
    } else if (from.pending == CDWARFEntry::pk_array) {
        entry.type_kind = CDWARFEntry::tk_array;
        entry.target = from.index;
        entry.qualifiers |= from.qualifiers;
    } else if (taNamed(from)) {
        if (taBasic(code)) {
            entry.qualifiers |= from.qualifiers;
            entry.type_kind = from.type_kind;
            entry.pending = CDWARFEntry::pk_none;
        } else if (taFixedPoint(code)) {
            entry.qualifiers |= from.qualifiers;
            entry.type_kind = from.type_kind;
            entry.target = from.target;
        } else if (code == CDWARFEntry::tk_func) {
            // An entry of a function type takes the code of the return type. For a returned
            // pointer, the target and pending kind are the pointer's own, so the entry describes
            // the same pointer; for other codes the target is the return type entry.
            if (returned != nullptr) {
                entry.qualifiers |= from.qualifiers;
                entry.type_kind = returned->type_kind;
                if (taPointerOrReference(returned->type_kind)) {
                    if (returned->pending != CDWARFEntry::pk_none) {
                        entry.pending = returned->pending;
                        entry.target = returned->target;
                    } else {
                        entry.pending = CDWARFEntry::pk_none;
                        entry.target = kNoEntry;
                    }
                } else {
                    entry.pending = from.pending;
                    entry.target = from.target;
                }
            } else if (from.pending == CDWARFEntry::pk_none) {
                entry.qualifiers |= from.qualifiers;
                entry.type_kind = CDWARFEntry::tk_void;
            }
        } else {
            entry.qualifiers |= from.qualifiers;
            entry.type_kind = from.type_kind;
            entry.target = from.target;
            if (taPointerOrReference(code))
                entry.pointer_space = from.pointer_space;
        }
    } else if (code == CDWARFEntry::tk_func) {
        entry.qualifiers |= from.qualifiers;
        if (returned != nullptr) {
            entry.type_kind = returned->type_kind;
            entry.pending = from.pending;
            entry.target =
                taPointerOrReference(returned->type_kind) ? returned->target : from.target;
        } else {
            entry.type_kind = CDWARFEntry::tk_void;
        }
    } else {
        entry.type_kind = from.type_kind;
        entry.qualifiers |= from.qualifiers;
        // The link goes to the unnamed array type entry rather than beyond it, so that
        // `taElementQualifiers` can follow the chain from the variable down to the elements.
        if (code == CDWARFEntry::tk_array) {
            entry.target = from.index;
        } else if (code > 32) {
            // The pointee is analysed here because its handle may name another entry than the one
            // linked. A source with nothing pending leaves nothing to follow, and the target is
            // not touched.
            if (from.pending == CDWARFEntry::pk_none)
                entry.pending = CDWARFEntry::pk_none;
            else if (!taPointerOrReference(code))
                entry.target = from.target;
            else if (CDWARFEntry* pointee = entryAt(from.target))
                entry.target = pointedToNumber(*pointee);
            if (taPointerOrReference(code)) {
                entry.pointer_space = from.pointer_space;
                entry.pointer_flag = from.pointer_flag;
            }
        } else if (taFixedPoint(code)) {
            entry.target = from.index;
        } else {
            entry.pending = CDWARFEntry::pk_none;
            entry.target = kNoEntry;
        }
    }
    entry.complete = true;
    return symbol(entry, kTaOfCode);
}

// Answers for a handle whose type is to be followed one level: an array to its element, a function
// to its return type, a pointer to its pointee.
CDWARF2TypeAnalyser::Result CDWARF2TypeAnalyser::flagged(CDWARFEntry& entry, std::uint64_t handle) {
    const int flag = static_cast<int>(handle & 1);
    const int code = entry.type_kind;
    CDWARFEntry* target = entryAt(entry.target);
    if (entry.pending == CDWARFEntry::pk_array) {
        CDWARFDIE& decoder = reader_->DIEReader();
        // pk_array can also have been copied to a variable, so the tag is read again from the
        // entry's offset. The array type entry itself answers with its element, which is the
        // entry's own code when the element is basic; a variable answers with the array.
        if (decoder.Seek(entry.offset) && decoder.ReadTag() == dk_array)
            return symbol(code > 32 && target != nullptr ? *target : entry, kTaOfCode);
        return symbol(entry, kTaArray, flag);
    }
    if (((handle >> 1) & 0x1f) == kTaFunction) {
        // The order of these tests matters: codes above tk_func and below tk_enum are dealt with
        // first, then references and pointers, and what remains is answered by the target when
        // there is one.
        if (code > CDWARFEntry::tk_func)
            return symbol(entry, 0, flag);
        if (code < CDWARFEntry::tk_enum)
            return symbol(entry, kTaOfCode);
        if (code >= CDWARFEntry::tk_ref && code <= CDWARFEntry::tk_ptrmemb)
            return symbol(entry, CDWARF::KindCodeOf(code), flag);
        if (target != nullptr)
            return symbol(*target, kTaOfCode);
        return symbol(entry, 0, flag);
    }
    if (target != nullptr) {
        const bool array =
            target->pending == CDWARFEntry::pk_array || target->type_kind == CDWARFEntry::tk_array;
        return symbol(*target, array ? kTaArray : kTaOfCode);
    }
    if (taPointerOrReference(code)) {
        // A pointer with no target entry gets a made-up number, kept per handle so that asking
        // again gives the same answer. With the counter at 900, the first such handle receives 900
        // << 8 = 0x38400 and the next new one 901 << 8.
        auto known = synthetic_.find(handle);
        if (known == synthetic_.end()) {
            const std::uint64_t made = std::uint64_t(counter_) << 8;
            // The counter stops at its last number instead of running on, so handles first seen
            // after that share one made-up number.
            if (counter_ < kLastSyntheticNumber)
                ++counter_;
            known = synthetic_.emplace(handle, made).first;
        }
        return std::make_shared<analyse_type_ihandle_c>(known->second);
    }
    return symbol(entry, CDWARF::KindCodeOf(code), flag);
}

} // namespace symbols
