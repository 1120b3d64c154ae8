// The symbol processor's operations for functions, variables, labels, base types, unspecified
// types and overlay branches: each fills the entry the processor made for the record and leaves
// in the reading state what the later passes need (function address records, variables without
// a value, the overlay the following entries belong to).
//
// An entry without a parent in the store (a root-level DIE) keeps the scope it was made with:
// no missing parent is read.

#include <cstdint>
#include <cstring>

#include <boost/format.hpp>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/processor/base_type_ops.h"
#include "symbols/dwarf/processor/entry_fields.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace symbols {

namespace {

using entry_fields::SetEntryScope;
using entry_fields::SignedEntryField;

constexpr std::uint64_t kOpsNoAddress = ~std::uint64_t(0);
constexpr std::uint32_t kOpsNoAddressClass = 0xFFFFFFFFu;
// An overlay handle that stands for "not in an overlay".
constexpr std::uint64_t kOpsNoOverlay = 0x80000000u;
constexpr int kOverlayMismatchMessage = 47625;
constexpr int kOverlayMismatchDetail = 47626;

// The scope that a function, variable or label takes from its parent's symbol class: in a type
// (a structure, union, class, enumeration or namespace), a function, a block, or at file level,
// external or not; -1 for any other parent and for none.
int ScopeUnderParent(const CDWARFEntry* parent, bool external) {
    switch (parent == nullptr ? -1 : int(parent->symbol_kind)) {
    case CDWARFEntry::ek_tag:
        return CDWARFEntry::sk_class;
    case CDWARFEntry::ek_func:
        return CDWARFEntry::sk_func;
    case CDWARFEntry::ek_lexblk:
        return CDWARFEntry::sk_block;
    case CDWARFEntry::ek_src_file:
        return external ? CDWARFEntry::sk_global : CDWARFEntry::sk_file;
    default:
        return -1;
    }
}

// The reference with which a definition is linked to its declaration (its origin).
CDWARFBaseTypes::RefToSpec DefinitionLinkOf(const CDWARFEntry& entry, std::uint64_t address,
                                            std::uint32_t origin, std::uint32_t address_class) {
    CDWARFBaseTypes::RefToSpec reference;
    reference.lpc = address;
    reference.ix = entry.index;
    reference.target = origin;
    reference.address_space = address_class;
    reference.is_sub_chain = 0;
    reference.target_is_index = 0;
    return reference;
}

CDWARFBaseTypes::FuncBlockRange FunctionAddressRecordOf(const CDWARFEntry& entry,
                                                        std::uint32_t origin, std::uint64_t low,
                                                        std::uint64_t high) {
    CDWARFBaseTypes::FuncBlockRange record;
    record.entry = entry.index;
    record.specification = origin;
    record.low = low;
    record.high = high;
    return record;
}

} // namespace

std::uint32_t CDWARFSymbolProcessor::Function(CFunction& info) {
    CDWARFEntry& e = AddEntry(info);
    e.value = info.low_pc;
    e.value2 = info.high_pc;
    e.symbol_kind = CDWARFEntry::ek_func;
    context_->RecordScopeEntry(e.offset, CHiSymbolTable::sc_func);
    const bool has_low = info.low_pc != kOpsNoAddress;
    // Address class 0; location kind 2 only with a start address.
    e.address_space = 0;
    e.value_kind = has_low ? CDWARFEntry::vk_av : CDWARFEntry::vk_nv;
    const int scope = ScopeUnderParent(parentOf(e), info.external);
    if (scope >= 0)
        SetEntryScope(e, scope);
    e.class_member = scope == CDWARFEntry::sk_class;
    // A function the compiler made with only a linkage name (a unit's initialiser) is known by
    // it, as the tools know it; one that completes a declaration takes that one's name.
    const bool by_linkage = info.name == nullptr && info.origin == 0;
    e.name = entryName(e, by_linkage ? info.linkage_name : info.name, true);
    if (info.linkage_name != nullptr && *info.linkage_name != '\0')
        context_->InternLinkageName(e, info.linkage_name);
    if (info.origin != 0) {
        e.pending = CDWARFEntry::pk_spec;
    } else if (info.type != 0) {
        e.pending = CDWARFEntry::pk_type;
    } else if (e.pending == CDWARFEntry::pk_none) {
        e.type_kind = CDWARFEntry::tk_void;
        e.complete = true;
    }
    if (RegisterRanges(e, info.address_ranges, info.origin)) {
        e.inlined = info.inlined;
    } else if (!has_low) {
        // The status byte's bit 0: a function without code.
        e.declaration = true;
        temp().funcs_blocks.push_back(FunctionAddressRecordOf(e, info.origin, kOpsNoAddress, 0));
        e.inlined = false;
    } else {
        temp().funcs_blocks.push_back(
            FunctionAddressRecordOf(e, info.origin, info.low_pc, info.high_pc));
        e.inlined = info.inlined;
    }
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Variable(CVariable& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_var;
    const CDWARFEntry* parent = parentOf(e);
    const int scope = ScopeUnderParent(parent, info.external);
    if (scope >= 0) {
        SetEntryScope(e, scope);
        e.class_member = scope == CDWARFEntry::sk_class;
        e.address_space = SignedEntryField(std::uint32_t(info.AddressClass()), 6);
    } else if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_typedef) {
        // Under a type other than a structure: a function type's parameters stand in a function.
        SetEntryScope(e, parent->type_kind == CDWARFEntry::tk_func ? int(CDWARFEntry::sk_func)
                                                                   : int(parent->scope_kind));
    }
    e.name = entryName(e, info.name, true);
    // The type is looked at before the origin here, the other way round for functions.
    if (info.type != 0) {
        e.pending = CDWARFEntry::pk_type;
    } else if (info.origin != 0) {
        e.pending = CDWARFEntry::pk_spec;
    } else if (e.pending == CDWARFEntry::pk_none) {
        e.type_kind = CDWARFEntry::tk_ulong;
        e.complete = true;
    }
    e.value_kind = info.value_kind & 3;
    const bool links_here = info.origin != 0 && e.scope_kind != CDWARFEntry::sk_func &&
                            e.scope_kind != CDWARFEntry::sk_block;
    switch (info.value_kind) {
    case CDWARFEntry::vk_av: {
        if (info.address_class == -1)
            info.address_class = 0;
        RegisterAddress(info, e);
        if (links_here)
            ReferenceSpecification(e, DefinitionLinkOf(e, info.Value(), info.origin,
                                                       std::uint32_t(info.address_class)));
        break;
    }
    case CDWARFEntry::vk_cv:
        e.value = info.Value();
        e.value_kind = CDWARFEntry::vk_cv;
        if (links_here)
            ReferenceSpecification(
                e, DefinitionLinkOf(e, kOpsNoAddress, info.origin, kOpsNoAddressClass));
        break;
    case CDWARFEntry::vk_nv:
        temp().variables_without_value.Insert(e.index);
        break;
    default:
        break;
    }
    // An object without a name (of an unnamed union at namespace level) lends its place to its
    // type's members, as an unnamed member does.
    if (*e.name == '\0' && info.type != 0)
        temp().anonymous_members_tree[e.parent].emplace_back(e.index, info.type);
    if (info.linkage_name != nullptr && *info.linkage_name != '\0')
        context_->InternLinkageName(e, info.linkage_name);
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::Label(CLabel& info) {
    CDWARFEntry& e = AddEntry(info);
    // Bit 7 of the location byte alone: location kind 2, the address class as made.
    e.value_kind = CDWARFEntry::vk_av;
    e.symbol_kind = CDWARFEntry::ek_const;
    e.type_kind = CDWARFEntry::tk_label;
    // Only a block, a unit (file level, never external) or a function gives a label its scope.
    const int scope = ScopeUnderParent(parentOf(e), false);
    if (scope >= 0 && scope != CDWARFEntry::sk_class)
        SetEntryScope(e, scope);
    const bool has_address = info.Value() != kOpsNoAddress;
    if (info.origin != 0) {
        if (has_address) {
            const std::int32_t address_class = info.AddressClass() == -1 ? 0 : info.AddressClass();
            ReferenceSpecification(
                e, DefinitionLinkOf(e, info.Value(), info.origin, std::uint32_t(address_class)));
        }
    } else if (has_address) {
        e.name = entryName(e, info.name, true);
        RegisterAddress(info, e);
    }
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::BaseType(CBaseType& info) {
    namespace bt = base_type_ops;
    CDWARFEntry& e = AddEntry(info);
    e.address_space = -1;
    e.symbol_kind = CDWARFEntry::ek_typedef;
    scopeFromParent(e);
    if (info.bit_size != -1)
        e.pending = CDWARFEntry::pk_bits;
    const bool fixed_point = context_->DSPQualifiersEnabled();
    int code = bt::btc_void;
    bool registers = true;
    bool by_encoding = true;
    const int named = bt::BaseTypeCodeOfName(info.name);
    if (named >= 0) {
        by_encoding = false;
        code = named;
        if (bt::IsFixedPointCode(named)) {
            if (fixed_point) {
                has_dsp_types_ = true;
                // The setting is asked again: seeing the first fixed-point type may turn it off.
                if (context_->DSPQualifiersEnabled())
                    code = bt::FitFixedPointCode(named, info.encoding, info.byte_size);
                else
                    code = bt::btc_void;
            } else {
                code = bt::btc_void;
            }
        }
        if (code == bt::btc_void) {
            e.pending = CDWARFEntry::pk_none;
            registers = false;
        }
    } else if (info.name != nullptr) {
        if (std::strcmp(info.name, "wchar_t") == 0)
            registers = false;
        else
            e.name = entryName(e, info.name, true);
    }
    if (by_encoding) {
        code = bt::BaseTypeCodeOfEncoding(info.encoding, info.byte_size, fixed_point);
        if (code == bt::btc_void) {
            e.pending = CDWARFEntry::pk_none;
            registers = false;
        }
    }
    if (registers)
        context_->SetSize(bt::SizeCodeOf(code), info.byte_size, info.bit_size, info.bit_scale);
    e.type_kind = std::uint8_t(code);
    e.value = kOpsNoAddress;
    e.value2 = 0;
    e.value_kind = CDWARFEntry::vk_nv;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::UnspecifiedType(CUnspecifiedType& info) {
    CDWARFEntry& e = AddEntry(info);
    e.symbol_kind = CDWARFEntry::ek_typedef;
    e.address_space = -1;
    scopeFromParent(e);
    e.type_kind = CDWARFEntry::tk_void;
    e.complete = true;
    return e.index;
}

std::uint32_t CDWARFSymbolProcessor::OverlayBranch(COverlayBranch& info) {
    // The fresh entry, of no class, gives the unit's entries a parent.
    CDWARFEntry& e = AddEntry(info);
    CDWARFBaseTypes::temp_s& state = temp();
    const auto handles =
        context_->OverlayHandles(info.name, info.overlay_id, info.low_pc, info.high_pc);
    state.current_overlay = handles.first;
    state.current_overlay_area = handles.second;
    if (handles.first != kOpsNoAddress && handles.second != kOpsNoAddress)
        return e.index;
    state.current_overlay = kOpsNoOverlay;
    state.current_overlay_area = kOpsNoOverlay;
    if (!state.overlay_warning_reported) {
        state.overlay_warning_reported = true;
        boost::format detail(ObjFileMessageText(kOverlayMismatchDetail));
        detail.exceptions(boost::io::no_error_bits);
        detail % context_->DebugInfoSectionName() % e.offset %
            (info.name == nullptr ? "<overlay branch>" : info.name) % info.overlay_id;
        context_->ReportWarning(kOverlayMismatchMessage, detail.str());
    }
    return e.index;
}

} // namespace symbols
