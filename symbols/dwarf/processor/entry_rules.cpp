// The symbol processor's rule for each kind of entry: what symbol and type kind the new entry
// gets, its scope, what stays pending for the later passes, its value and name, and which of the
// reader's tables it enters.

#include <cstdint>
#include <iterator>
#include <string>

#include "symbols/dwarf/processor/debug_source_path.h"
#include "symbols/dwarf/processor/entry_fields.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace symbols {

using entry_fields::SetEntryScope;
using entry_fields::SetValueAndSpace;
using entry_fields::SignedEntryField;

// With a type reference the type is still to be resolved; without one the entry is of type void.
void CDWARFSymbolProcessor::typedOrVoid(CDWARFEntry& e, std::uint32_t type) {
    if (type != 0) {
        e.pending = CDWARFEntry::pk_type;
    } else {
        // Void leaves nothing to resolve, so the entry is closed at once; with a type reference,
        // complete is left as it was.
        e.type_kind = CDWARFEntry::tk_void;
        e.complete = true;
    }
}

// The entry says just that there is an array; its bounds arrive through Subrange. That rule
// recognises this parent by ek_typedef together with tk_array, so both must be set here before the
// children are processed.
std::uint32_t CDWARFSymbolProcessor::ArrayType(CArrayType& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_typedef;
    e.type_kind = CDWARFEntry::tk_array;
    scopeFromParent(e);
    e.address_space = -1;
    e.pending = CDWARFEntry::pk_array;
    return e.index;
}

// Fills the entry, then picks one of three endings: a record with an origin is linked to it and
// leaves, one nested in something other than a type or a unit has just its name noted, and the
// rest join the structure tables.
std::uint32_t CDWARFSymbolProcessor::StructureUnionClass(CStructureUnionClass& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = info.structure_or_class ? CDWARFEntry::tk_sc : CDWARFEntry::tk_union;
    e.symbol_kind = CDWARFEntry::ek_tag;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_class);
    e.pending = CDWARFEntry::pk_none;
    e.address_space = -1;
    // A structure or class has class scope wherever it stands; a union takes the scope its parent
    // gives.
    if (info.structure_or_class)
        SetEntryScope(e, CDWARFEntry::sk_class);
    else
        scopeFromParent(e);
    e.name = entryName(e, info.name, true);
    e.value = info.byte_size;
    e.named_type = true;
    e.declaration = info.declaration;
    // This exit comes before complete is set and before the name tables are touched, so an entry
    // that refers to another one adds no structure group or member row of its own.
    if (info.origin != 0) {
        ReferenceSpecification(e, referenceTo(e, info.origin));
        return e.index;
    }
    e.complete = true;
    const CDWARFEntry* parent = parentOf(e);
    // Without a parent the entry stands at unit level.
    const int parent_kind =
        parent == nullptr ? int(CDWARFEntry::ek_src_file) : int(parent->symbol_kind);
    // Inside a function or a lexical block, for example, the name is noted if there is one, but
    // the structure joins no group.
    if (parent_kind != CDWARFEntry::ek_tag && parent_kind != CDWARFEntry::ek_src_file) {
        if (*e.name != '\0')
            context_->TypeNames().insert(e.name);
        return e.index;
    }
    // Nameless structures and unions are grouped as well. The member row below is for named
    // structures and classes alone, and the index in its key keeps two of the same name apart.
    context_->StructureGroups()[e.name].Insert(e.index);
    if (*e.name != '\0' && e.type_kind == CDWARFEntry::tk_sc)
        context_->ClassMembers()[{e.name, e.index}] = {};
    return e.index;
}

// Ties a unit's offset to the overlay in force. The two handles are those OverlayBranch left in
// the reading state, so that rule has to run before the units it covers.
void CDWARFSymbolProcessor::notePlacement(const CDWARFEntry& unit, int language) {
    CDWARFBaseTypes::temp_s& state = temp();
    OverlayPlacementNote note;
    note.offset = unit.offset;
    note.area = static_cast<std::int64_t>(state.current_overlay_area);
    note.overlay = static_cast<std::int64_t>(state.current_overlay);
    note.language = language;
    context_->SetOffsetPlacement(note);
}

// The steps build on each other: the source path must be in e.name before the file table takes it,
// and the start address must be settled before it is kept in unit_low_pc_. The language class goes
// into the reading state first because notePlacement is given it from there.
std::uint32_t CDWARFSymbolProcessor::CompileUnit(CCompileUnit& info) {
    CDWARFEntry& e = AddEntry(info);
    // An address of all ones means that the record has none.
    const bool has_low = info.low_pc != ~std::uint64_t(0);
    e.complete = true;
    e.value = info.low_pc;
    e.value2 = info.high_pc;
    SetEntryScope(e, CDWARFEntry::sk_file);
    e.type_kind = CDWARFEntry::tk_invalid;
    e.symbol_kind = CDWARFEntry::ek_src_file;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_file);
    SetValueAndSpace(e, has_low ? CDWARFEntry::vk_av : CDWARFEntry::vk_nv, 0);
    context_->SetUnitProducer(info.producer_kind);
    CDWARFBaseTypes::temp_s& state = temp();
    state.language_class = int(info.language);

    // The compilation directory, normalised, names the unit entry; the source path joins it
    // with the unit's name.
    const std::string directory = ResolveDebugSourcePath(path_buffer_, info.comp_dir, nullptr);
    context_->InternEntryName(e, directory.c_str());
    // This call overwrites path_buffer_, where the previous result lived; the directory survives
    // because it was copied into a string of its own.
    ResolveDebugSourcePath(path_buffer_, directory.c_str(), info.name == nullptr ? "" : info.name);
    const char* pooled = context_->StringPool().Intern(path_buffer_.c_str());
    // A null from the pool becomes the empty text, since code that tests names reads their first
    // character without a null check.
    e.name = pooled == nullptr ? EmptyText() : pooled;

    if (info.address_ranges.empty()) {
        // A unit with neither a start address nor ranges is placed at address 0 and counts as
        // having an address, replacing the vk_nv set above.
        if (!has_low) {
            e.value = 0;
            e.value_kind = CDWARFEntry::vk_av;
        }
    } else {
        // Each range becomes a made entry of its own, kept in this run under the unit's index.
        // Pieces are numbered from a counter in the reading state: if it stands at N, three ranges
        // get N, N+1 and N+2.
        CDWARFMadeEntries::Run& pieces = state.synthetic[2][e.index];
        for (const auto& [start, end] : info.address_ranges) {
            const std::uint32_t offset = state.next_piece_offset++;
            // A piece is marked as having a successor when the next one arrives, so the last piece
            // of the run stays unmarked.
            if (!pieces.empty())
                pieces.back().next_sibling = 1;
            CDWARFEntry piece;
            piece.offset = offset;
            piece.index = kNoEntry;
            piece.parent = e.index;
            piece.value = 0;
            piece.value2 = 0;
            piece.SetFlagBytes({0x3f, 0xbe, 0x1e, 0x00});
            piece.name = EmptyText();
            piece.type_kind = CDWARFEntry::tk_invalid;
            piece.symbol_kind = CDWARFEntry::ek_alexblk;
            piece.qualifiers = 0;
            piece.namespace_kind = CDWARFEntry::nk_none;
            SetEntryScope(piece, CDWARFEntry::sk_block);
            piece.pending = CDWARFEntry::pk_none;
            pieces.push_back(piece);
            CDWARFBaseTypes::FuncBlockRange record;
            // The record names the piece by its made offset, as its index is kNoEntry.
            // RegisterRanges does the same for its copies, but it drops empty ranges, while here
            // each range gets a piece and a record.
            record.entry = offset;
            record.specification = 0;
            record.low = start;
            record.high = end;
            state.funcs_blocks.push_back(record);
        }
    }

    // A statement list offset of -1 means none. The scope set may be absent, in which case the
    // unit is still listed with its offset.
    if (info.stmt_list != -1) {
        LineProcessingState& lines = context_->LineState();
        if (info.language == 3 && has_low && info.low_pc < info.high_pc && lines.scopes != nullptr)
            lines.scopes->Insert(e.index);
        lines.unit_statement_lists.emplace_back(e.index, std::uint32_t(info.stmt_list));
    }
    if (info.macro_offset != -1)
        context_->LineState().unit_macros.emplace_back(e.index, std::uint32_t(info.macro_offset),
                                                       info.macro_kind);
    // The table may be null. The entry's index travels in the pointer argument as a plain number,
    // so that pointer must be converted back and not dereferenced.
    if (CDWARFFileTable* files = context_->FileTable())
        files->AddFile(e.name, e.offset,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(e.index)),
                       info.name == nullptr ? "" : info.name);
    notePlacement(e, state.language_class);
    context_->NoteUnitOverlay(e);
    // Read after the range step, so a unit without any address leaves 0 here and not all ones.
    unit_low_pc_ = e.value;
    context_->UnitDone();
    return e.index;
}

// The 1 handed to derivedTypeEntry merely has to be nonzero: it is tested there to leave the type
// pending and is not stored.
std::uint32_t CDWARFSymbolProcessor::EnumerationType(CEnumerationType& info) {
    // A nameless stand-in for a type unit's enumeration is that type, as a typedef without a
    // name is the type it names (the type analysis reads its signature as its type).
    if (info.signature && info.name == nullptr)
        return derivedTypeEntry(info, nullptr, 1, CDWARFEntry::tk_invalid);
    CDWARFEntry& e = AddEntry(info);
    scopeFromParent(e);
    e.pending = CDWARFEntry::pk_none;
    e.address_space = -1;
    e.complete = true;
    e.name = entryName(e, info.name, true);
    e.type_kind = CDWARFEntry::tk_enum;
    e.symbol_kind = CDWARFEntry::ek_tag;
    e.value = info.byte_size;
    e.named_type = true;
    e.enum_flag = info.enumeration_flag;
    // A nameless enumeration is kept out of the type names. The origin is linked afterwards, and
    // unlike a structure, an enumeration with an origin is already complete and registered by
    // then.
    if (*e.name != '\0')
        RegisterTypeName(e, e.name);
    if (info.origin != 0)
        ReferenceSpecification(e, referenceTo(e, info.origin));
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::FormalParm(CFormalParm& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_parm;
    SetEntryScope(e, CDWARFEntry::sk_func);
    e.pending = CDWARFEntry::pk_none;
    SetValueAndSpace(e, info.value_kind, 0);
    e.name = entryName(e, info.name, false);
    // Both kinds end as vk_cv with the value copied; for other kinds no value is written here.
    if (info.value_kind == 1 || info.value_kind == 2) {
        e.value = info.Value();
        e.value_kind = CDWARFEntry::vk_cv;
    }
    // With both an origin and a type, the origin wins, the reverse of the order in Variable.
    if (info.origin != 0)
        e.pending = CDWARFEntry::pk_spec;
    else if (info.type != 0)
        e.pending = CDWARFEntry::pk_type;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Member(CMember& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_suc_memb;
    e.class_member = true;
    e.address_space = -1;
    SetEntryScope(e, CDWARFEntry::sk_class);
    // The parent's type kind and name are read here, so its entry must have been filled before its
    // members are processed.
    const CDWARFEntry* parent = parentOf(e);
    const bool in_nameless_union =
        parent != nullptr && parent->type_kind == CDWARFEntry::tk_union && *parent->name == '\0';
    e.name = entryName(e, info.name, !in_nameless_union);
    const int k = info.value_kind;
    // A value kind takes precedence over the declaration flag: a member that has both stays an
    // ordinary member.
    if (k != 0) {
        e.value_kind = k;
        if (k == CDWARFEntry::vk_cv)
            e.value = info.Value();
    } else if (info.declaration) {
        // Declared without a value, the member is turned into a variable, as suits a C++ static
        // data member that is defined outside its class. One without a linkage name is also noted
        // as possible noise.
        e.declaration = true;
        e.symbol_kind = CDWARFEntry::ek_var;
        if (info.linkage_name == nullptr || *info.linkage_name == '\0')
            temp().possible_noise_symbols.Insert(e.index);
    }
    // A bit field waits for its bits even when it has a type; pk_type is for the plain member.
    if (info.bit_field)
        e.pending = CDWARFEntry::pk_bits;
    else if (info.type != 0)
        e.pending = CDWARFEntry::pk_type;
    if (*e.name == '\0' && info.type != 0)
        temp().anonymous_members_tree[e.parent].emplace_back(e.index, info.type);
    if (info.linkage_name != nullptr && *info.linkage_name != '\0')
        context_->InternLinkageName(e, info.linkage_name);
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::PointerReference(CPointerReference& info) {
    CDWARFEntry& e = AddEntry(info);
    e.name = entryName(e, info.name, true);
    scopeFromParent(e);
    e.type_kind = info.pointer ? CDWARFEntry::tk_ptr : CDWARFEntry::tk_ref;
    e.symbol_kind = CDWARFEntry::ek_typedef;
    // The flag of a reference entry says it is an rvalue reference.
    e.pointer_flag = info.rvalue || (info.pointer_flag & 1) != 0;
    // Five bits hold -16 to 15. A class of -1 has low bits 31, and 31 - 32 gives -1 again; 3 stays
    // 3, and 16 would come out as -16.
    e.pointer_space = SignedEntryField(std::uint32_t(info.address_class), 5);
    // Without a type the entry keeps its pointer kind and is complete, which is how DWARF
    // describes void*. That is why typedOrVoid, which would overwrite the kind with void, is not
    // used here.
    if (info.origin != 0)
        e.pending = CDWARFEntry::pk_spec;
    else if (info.type != 0)
        e.pending = CDWARFEntry::pk_type;
    else
        e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::derivedTypeEntry(CSymbolInfo& info, const char* name,
                                                      std::uint32_t type, int type_kind) {
    CDWARFEntry& e = AddEntry(info);
    e.name = entryName(e, name, true);
    scopeFromParent(e);
    e.address_space = -1;
    e.type_kind = std::uint8_t(type_kind);
    e.symbol_kind = CDWARFEntry::ek_typedef;
    if (type != 0)
        e.pending = CDWARFEntry::pk_type;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::FunctionType(CFunctionType& info) {
    return derivedTypeEntry(info, info.name, info.type, CDWARFEntry::tk_func);
}

std::uint32_t CDWARFSymbolProcessor::Typedef(CTypedef& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_typedef;
    e.value = ~std::uint64_t(0);
    e.value2 = 0;
    e.value_kind = CDWARFEntry::vk_nv;
    e.address_space = -1;
    e.name = entryName(e, info.name, true);
    const CDWARFEntry* parent = parentOf(e);
    // The scope is written in every case, so a typedef without a parent, or under one not listed,
    // becomes sk_unknown, while Function and Variable leave the scope alone when there is no
    // parent. Under another type entry it counts as local to a function if that type is a function
    // type.
    int scope = CDWARFEntry::sk_unknown;
    if (parent != nullptr) {
        switch (parent->symbol_kind) {
        case CDWARFEntry::ek_tag:
            scope = CDWARFEntry::sk_class;
            break;
        case CDWARFEntry::ek_func:
            scope = CDWARFEntry::sk_func;
            break;
        case CDWARFEntry::ek_typedef:
            scope = parent->type_kind == CDWARFEntry::tk_func ? CDWARFEntry::sk_func
                                                              : CDWARFEntry::sk_unknown;
            break;
        case CDWARFEntry::ek_lexblk:
            scope = CDWARFEntry::sk_block;
            break;
        case CDWARFEntry::ek_src_file:
            scope = CDWARFEntry::sk_file;
            break;
        default:
            break;
        }
    }
    SetEntryScope(e, scope);
    if (*e.name != '\0')
        RegisterTypeName(e, e.name);
    // A typedef without a type is a finished name for void; otherwise the type is left for a later
    // pass.
    typedOrVoid(e, info.type);
    return e.index;
}

// The "..." of a parameter list is stored as a parameter without name or type, so nothing stays
// pending.
std::uint32_t CDWARFSymbolProcessor::UnspecifiedParms(CUnspecifiedParms& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = CDWARFEntry::tk_ellipsis;
    e.symbol_kind = CDWARFEntry::ek_parm;
    SetEntryScope(e, CDWARFEntry::sk_func);
    e.pending = CDWARFEntry::pk_none;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Inheritance(CInheritance& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = CDWARFEntry::tk_sc;
    e.symbol_kind = CDWARFEntry::ek_suc_memb;
    SetEntryScope(e, CDWARFEntry::sk_class);
    e.pending = CDWARFEntry::pk_type;
    e.value_kind = info.value_kind & 3;
    e.address_space = -1;
    // The derived class itself is marked, so its entry must already exist; a record without a
    // parent skips this.
    if (CDWARFEntry* parent = parentOf(e))
        parent->has_bases = true;
    // The two maps receive the same pair in opposite directions, so a change to one needs its
    // counterpart in the other.
    context_->BaseToDerivedMap().emplace(info.base_type, e.parent);
    context_->DerivedToBaseMap().emplace(e.parent, info.base_type);
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Namespace(CNamespace& info) {
    CDWARFEntry& e = AddEntry(info);
    // A null name and an empty one both count as unnamed.
    const bool named = info.name != nullptr && *info.name != '\0';
    e.address_space = -1;
    e.complete = true;
    e.namespace_kind = named ? CDWARFEntry::nk_named : CDWARFEntry::nk_anonymous;
    e.type_kind = CDWARFEntry::tk_sc;
    // A namespace is stored like a structure, so functions and variables directly inside it find
    // an ek_tag parent and get class scope. namespace_kind is what tells it from a real structure.
    e.symbol_kind = CDWARFEntry::ek_tag;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_class);
    SetEntryScope(e, CDWARFEntry::sk_class);
    e.pending = CDWARFEntry::pk_none;
    // The placeholder text gives an unnamed namespace something to show, but it is not registered
    // as a type name. RegisterNamespace is called for both sorts.
    e.name = entryName(e, named ? info.name : "<unnamed>", true);
    if (named)
        RegisterTypeName(e, e.name);
    context_->RegisterNamespace(e);
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Subrange(CSubrange& info) {
    CDWARFEntry& e = AddEntry(info);
    e.address_space = -1;
    scopeFromParent(e);
    const CDWARFEntry* parent = parentOf(e);
    // Both fields are needed to recognise an array made by ArrayType. A subrange anywhere else
    // becomes an invalid entry with nothing pending.
    if (parent != nullptr && parent->type_kind == CDWARFEntry::tk_array &&
        parent->symbol_kind == CDWARFEntry::ek_typedef) {
        e.pending = CDWARFEntry::pk_array;
        e.type_kind = CDWARFEntry::tk_array;
        e.symbol_kind = CDWARFEntry::ek_typedef;
        // The count is cut to 32 bits and widened without sign: 10 stays 10, while all ones in
        // those bits give 4294967295 and not the 64-bit all ones that other entries use for no
        // value.
        e.value = static_cast<std::uint32_t>(info.count);
        e.value_kind = info.bound_kind & 3;
        e.address_space = -1;
        e.complete = true;
    } else {
        e.type_kind = CDWARFEntry::tk_invalid;
        e.symbol_kind = CDWARFEntry::ek_invalid;
        e.pending = CDWARFEntry::pk_none;
    }
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::PointerToMember(CPointerToMember& info) {
    return derivedTypeEntry(info, info.name, info.type, CDWARFEntry::tk_ptrmemb);
}

std::uint32_t CDWARFSymbolProcessor::Constant(CConstant& info) {
    CDWARFEntry& e = AddEntry(info);
    e.name = entryName(e, info.name, true);
    if (info.global)
        SetEntryScope(e, CDWARFEntry::sk_global);
    else
        scopeFromParent(e);
    e.symbol_kind = CDWARFEntry::ek_const;
    e.value = info.Value();
    e.value_kind = CDWARFEntry::vk_cv;
    // The type is left pending without a test, and the value is already final.
    e.pending = CDWARFEntry::pk_type;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Enumerator(CEnumerator& info) {
    CDWARFEntry& e = AddEntry(info);
    e.name = entryName(e, info.name, true);
    scopeFromParent(e);
    e.address_space = -1;
    e.complete = true;
    // An enumerator's type is the enumeration above it, known at once through the parent, so the
    // entry is complete with nothing left to resolve.
    e.target = e.parent;
    e.type_kind = CDWARFEntry::tk_enum;
    e.symbol_kind = CDWARFEntry::ek_enum_memb;
    e.pending = CDWARFEntry::pk_none;
    e.value = info.Value();
    e.value_kind = CDWARFEntry::vk_cv;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::CallSite(CCallSite& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = CDWARFEntry::tk_invalid;
    e.symbol_kind = CDWARFEntry::ek_call_site;
    // Directly under a function the call site gets function scope; under anything else, or without
    // a parent, block scope.
    scopeInFunctionOrBlock(e);
    e.pending = CDWARFEntry::pk_none;
    e.address_space = -1;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::CallSiteParm(CCallSiteParm& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = CDWARFEntry::tk_invalid;
    e.symbol_kind = CDWARFEntry::ek_call_site_parm;
    const CDWARFEntry* parent = parentOf(e);
    // The parent is the call site, so the grandparent is what contains the call, and its own scope
    // kind is copied. For a call directly in an external file-level function the parameter gets
    // sk_global, although the call site itself got sk_func. With either ancestor absent the scope
    // is unknown.
    const CDWARFEntry* grandparent = parent == nullptr ? nullptr : parentOf(*parent);
    SetEntryScope(e,
                  grandparent == nullptr ? int(CDWARFEntry::sk_unknown) : grandparent->scope_kind);
    e.pending = CDWARFEntry::pk_none;
    e.address_space = -1;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Ignorable(CIgnorable& info) {
    return ignorableEntry(info);
}

// An ignored record still becomes an entry, with an index to return and a scope from its parent.
// It is complete, invalid in kind and without a value, so it asks nothing of the later passes.
std::uint32_t CDWARFSymbolProcessor::ignorableEntry(CSymbolInfo& info) {
    CDWARFEntry& e = AddEntry(info);
    e.type_kind = CDWARFEntry::tk_invalid;
    e.symbol_kind = CDWARFEntry::ek_invalid;
    e.value = ~std::uint64_t(0);
    e.value2 = 0;
    e.value_kind = CDWARFEntry::vk_nv;
    e.address_space = -1;
    scopeFromParent(e);
    e.pending = CDWARFEntry::pk_none;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::ModifierType(CModifierType& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_typedef;
    scopeFromParent(e);
    e.address_space = -1;
    const int m = info.modifier;
    // The qualifier's bit is its distance from tk_const: tk_const itself sets bit 0, the next kind
    // bit 1. The range test keeps the shift count from going negative.
    if (m >= CDWARFEntry::tk_const && m <= CDWARFEntry::tk_atomic) {
        // These two modifiers count only while DSP qualifiers are enabled. Otherwise no bit is
        // set, and the entry still leads on to its type.
        const bool dsp_only = m == 43 || m == 44;
        if (!dsp_only || context_->DSPQualifiersEnabled())
            e.qualifiers |= 1u << (m - CDWARFEntry::tk_const);
    }
    // A modifier without a type gives a qualified void, as in const void.
    typedOrVoid(e, info.type);
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::TypeUnit(CTypeUnit& info) {
    CDWARFEntry& e = AddEntry(info);
    SetEntryScope(e, CDWARFEntry::sk_unknown);
    e.pending = CDWARFEntry::pk_none;
    e.complete = true;
    e.type_kind = CDWARFEntry::tk_invalid;
    e.symbol_kind = CDWARFEntry::ek_invalid;
    // The same address form that CompileUnit gives a unit without any address: 0, marked as
    // present.
    e.value = 0;
    e.value_kind = CDWARFEntry::vk_av;
    if (info.stmt_list != -1)
        context_->LineState().unit_statement_lists.emplace_back(e.index,
                                                                std::uint32_t(info.stmt_list));
    // The language goes straight into the note; unlike CompileUnit, this rule leaves the language
    // class in the reading state as it was.
    notePlacement(e, int(info.language));
    return e.index;
}

} // namespace symbols
