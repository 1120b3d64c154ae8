#pragma once

// The packed fields of an entry record that the symbol processor writes, by name. The record
// keeps them in four flag bytes and two kind bytes (see dwarf_entry.h); these helpers write and
// read single fields without disturbing their neighbours.

#include <cstdint>

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {
namespace entry_fields {

// What a later pass must still resolve.
enum PendingKind : int {
    pk_none = 0,
    pk_enum = 1,
    pk_bits = 2,
    pk_type = 3,
    pk_array = 4,
    pk_spec = 5
};
// The scope an entry is declared in.
enum ScopeKindValue : int {
    sk_unknown = 0,
    sk_global = 1,
    sk_file = 2,
    sk_class = 3,
    sk_func = 4,
    sk_block = 5
};
// Whether and how an entry is a namespace.
enum NamespaceKindValue : int { nk_none = 0, nk_anonymous = 1, nk_named = 2 };

inline void SetFlagBit(CDWARFEntry& e, int byte, int bit, bool on) {
    e.flags[byte] = std::uint8_t(on ? e.flags[byte] | 1u << bit : e.flags[byte] & ~(1u << bit));
}
inline bool FlagBit(const CDWARFEntry& e, int byte, int bit) {
    return (e.flags[byte] >> bit & 1u) != 0;
}

// First flag byte: address space (bits 0-5, all ones = none) and value kind (bits 6-7).
inline void SetValueAndSpace(CDWARFEntry& e, int value_kind, int address_space) {
    e.flags[0] = std::uint8_t((value_kind & 3) << 6 | (address_space & 0x3f));
}
inline void SetNoAddressSpace(CDWARFEntry& e) {
    e.flags[0] = std::uint8_t(e.flags[0] | 0x3f);
}
inline void SetValueKind(CDWARFEntry& e, int value_kind) {
    e.flags[0] = std::uint8_t((e.flags[0] & 0x3f) | (value_kind & 3) << 6);
}
inline int ValueKind(const CDWARFEntry& e) {
    return e.flags[0] >> 6;
}

// Second flag byte: declaration (0), pointer space (1-5), class member (6), complete (7).
inline void SetDeclaration(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 1, 0, on);
}
inline bool Declaration(const CDWARFEntry& e) {
    return FlagBit(e, 1, 0);
}
inline void SetPointerSpace(CDWARFEntry& e, int space) {
    e.flags[1] = std::uint8_t((e.flags[1] & ~0x3e) | (space & 0x1f) << 1);
}
inline int PointerSpace(const CDWARFEntry& e) {
    return (e.flags[1] >> 1) & 0x1f;
}
inline void SetClassMember(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 1, 6, on);
}
inline bool ClassMember(const CDWARFEntry& e) {
    return FlagBit(e, 1, 6);
}
inline void SetComplete(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 1, 7, on);
}
inline bool Complete(const CDWARFEntry& e) {
    return FlagBit(e, 1, 7);
}

// Third flag byte: mark (0), depth (1-4), named type (5), inlined (6), enumeration flag (7).
inline void SetNamedType(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 2, 5, on);
}
inline bool NamedType(const CDWARFEntry& e) {
    return FlagBit(e, 2, 5);
}
inline void SetInlined(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 2, 6, on);
}
inline bool Inlined(const CDWARFEntry& e) {
    return FlagBit(e, 2, 6);
}
inline void SetEnumFlag(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 2, 7, on);
}
inline bool EnumFlag(const CDWARFEntry& e) {
    return FlagBit(e, 2, 7);
}

// Fourth flag byte: pointer flag (0), has bases (3).
inline void SetPointerFlag(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 3, 0, on);
}
inline bool PointerFlag(const CDWARFEntry& e) {
    return FlagBit(e, 3, 0);
}
inline void SetHasBases(CDWARFEntry& e, bool on) {
    SetFlagBit(e, 3, 3, on);
}
inline bool HasBases(const CDWARFEntry& e) {
    return FlagBit(e, 3, 3);
}

// Qualifiers (bits 0-5) and namespace kind (6-7).
inline void AddQualifier(CDWARFEntry& e, int bit) {
    e.modifiers = std::uint8_t(e.modifiers | (1u << bit & 0x3f));
}
inline int Qualifiers(const CDWARFEntry& e) {
    return e.modifiers & 0x3f;
}
inline void SetNamespaceKind(CDWARFEntry& e, int kind) {
    e.modifiers = std::uint8_t((e.modifiers & 0x3f) | (kind & 3) << 6);
}
inline int NamespaceKind(const CDWARFEntry& e) {
    return e.modifiers >> 6;
}

// Scope kind (bits 0-3) and pending kind (4-6).
inline void SetScopeKind(CDWARFEntry& e, int kind) {
    e.scope = std::uint8_t((e.scope & 0xf0) | (kind & 0x0f));
}
inline int ScopeKind(const CDWARFEntry& e) {
    return e.scope & 0x0f;
}
inline void SetPending(CDWARFEntry& e, int kind) {
    e.scope = std::uint8_t((e.scope & 0x0f) | (kind & 7) << 4);
}
inline int Pending(const CDWARFEntry& e) {
    return (e.scope >> 4) & 7;
}

} // namespace entry_fields
} // namespace symbols
