#pragma once

// One record of the DWARF reader's entry store: a debugging information entry that the reader
// keeps, or a piece the reader made itself for an address range. Links between records are
// entry numbers (positions in the store); all ones means none.

#include <array>
#include <cstdint>

namespace symbols {

// The value of a link, offset or index that names nothing.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
// Offsets at and above this mark entries that the reader made, not read from the file.
constexpr std::uint32_t kSyntheticOffsetBase = 0x80000000u;
// Offsets of the entries the reader made for function and block instances.
constexpr std::uint32_t kInstanceOffsetBase = 0xA0000000u;
constexpr std::uint32_t kInstanceOffsetEnd = 0xB0000000u;

// The shared empty text that stands for "no name".
const char* EmptyText();

struct CDWARFEntry {
    // The entry's own type classes: the base types (the fixed-point ones from 21), the
    // constructed types and the modifiers.
    enum TypeKind : std::uint8_t {
        tk_void = 0,
        tk_label,
        tk_char,
        tk_schar,
        tk_uchar,
        tk_short,
        tk_ushort,
        tk_int,
        tk_uint,
        tk_long,
        tk_ulong,
        tk_bool,
        tk_float,
        tk_double,
        tk_ldouble,
        tk_cfloat,
        tk_cdouble,
        tk_cldouble,
        tk_llong,
        tk_ullong,
        tk_ellipsis,
        tk_shfract,
        tk_ushfract,
        tk_fract,
        tk_ufract,
        tk_lfract,
        tk_ulfract,
        tk_shaccum,
        tk_ushaccum,
        tk_accum,
        tk_uaccum,
        tk_laccum,
        tk_ulaccum,
        tk_enum,
        tk_ref,
        tk_ptr,
        tk_ptrmemb,
        tk_array,
        tk_sc,
        tk_func,
        tk_invalid,
        tk_const,
        tk_volatile,
        tk_saturate,
        tk_circular,
        tk_restrict,
        tk_atomic,
        tk_union,
    };
    // What kind of debug entry the record is.
    enum SymbolKind : std::uint8_t {
        ek_tag = 0,
        ek_const = 1,
        ek_parm = 2,
        ek_var = 3,
        ek_suc_memb = 4,
        ek_enum_memb = 5,
        ek_func = 6,
        ek_typedef = 7,
        ek_lexblk = 8,
        ek_src_file = 9,
        ek_call_site = 10,
        ek_call_site_parm = 11,
        ek_alexblk = 12,
        ek_namespace = 13,
        ek_invalid = 14,
    };
    // How `value` is to be read.
    enum ValueKind : std::uint8_t { vk_nv = 0, vk_cv = 1, vk_av = 2, vk_lv = 3 };
    // What a later pass must still resolve.
    enum PendingKind : std::uint8_t {
        pk_none = 0,
        pk_enum = 1,
        pk_bits = 2,
        pk_type = 3,
        pk_array = 4,
        pk_spec = 5,
    };
    // The bits of `qualifiers`.
    enum QualifierSet : std::uint8_t {
        q_const = 1,
        q_volatile = 2,
        q_saturate = 4,
        q_circular = 8,
        q_restrict = 16,
        q_atomic = 32,
    };
    enum NamespaceKind : std::uint8_t { nk_none = 0, nk_anonymous = 1, nk_named = 2 };
    enum ScopeKind : std::uint8_t {
        sk_unknown = 0,
        sk_global = 1,
        sk_file = 2,
        sk_class = 3,
        sk_func = 4,
        sk_block = 5,
    };

    // A new entry as the processor starts one: no links, no value, no address spaces, depth not
    // cached, no name, invalid kinds.
    CDWARFEntry()
        : address_space(-1), value_kind(vk_nv), declaration(0), pointer_space(-1), class_member(0),
          complete(0), mark(0), depth(15), named_type(0), inlined(0), enum_flag(0), pointer_flag(0),
          name_removed(0), statics_resolved(0), has_bases(0), qualifiers(0),
          namespace_kind(nk_none), scope_kind(sk_unknown), pending(pk_none) {}

    std::uint32_t offset = 0;
    std::uint32_t index = kNoEntry;
    std::uint32_t parent = kNoEntry;
    std::uint32_t next_sibling = kNoEntry;
    std::uint32_t first_child = kNoEntry;
    std::uint32_t last_child = kNoEntry;
    std::uint64_t value = 0;
    std::uint64_t value2 = 0;
    // The related entry: the type, or for a made instance the entry it stands for.
    std::uint32_t target = kNoEntry;

    // First flag byte. The address space is a signed number; -1 is none.
    std::int8_t address_space : 6;
    std::uint8_t value_kind : 2;
    // Second flag byte. The pointer's target space is signed too; -1 is none.
    std::uint8_t declaration : 1;
    std::int8_t pointer_space : 5;
    std::uint8_t class_member : 1;
    // The entry's type is resolved.
    std::uint8_t complete : 1;
    // Third flag byte. The depth is the cached number of ancestors; 15 is not cached.
    std::uint8_t mark : 1;
    std::uint8_t depth : 4;
    std::uint8_t named_type : 1;
    std::uint8_t inlined : 1;
    std::uint8_t enum_flag : 1;
    // Fourth flag byte. The reader keeps two flags of its own in bits the record leaves free:
    // the name was taken away (bit 1), the static definitions were looked up (bit 2).
    std::uint8_t pointer_flag : 1;
    std::uint8_t name_removed : 1;
    std::uint8_t statics_resolved : 1;
    std::uint8_t has_bases : 1;

    const char* name = EmptyText();
    std::uint8_t type_kind = tk_invalid;
    std::uint8_t symbol_kind = ek_invalid;
    std::uint8_t qualifiers : 6;
    std::uint8_t namespace_kind : 2;
    std::uint8_t scope_kind : 4;
    std::uint8_t pending : 3;

    // The four flag bytes in the record's packing, which dumps and encoded records use; bits
    // that hold no field read 0.
    std::array<std::uint8_t, 4> FlagBytes() const;
    void SetFlagBytes(const std::array<std::uint8_t, 4>& bytes);
    // `qualifiers` | `namespace_kind` << 6, and `scope_kind` | `pending` << 4.
    std::uint8_t QualifierByte() const {
        return static_cast<std::uint8_t>(qualifiers | namespace_kind << 6);
    }
    void SetQualifierByte(std::uint8_t byte) {
        qualifiers = byte & 0x3f;
        namespace_kind = byte >> 6;
    }
    std::uint8_t ScopeByte() const { return static_cast<std::uint8_t>(scope_kind | pending << 4); }
    void SetScopeByte(std::uint8_t byte) {
        scope_kind = byte & 0x0f;
        pending = (byte >> 4) & 0x07;
    }

    bool IsSynthetic() const { return offset >= kSyntheticOffsetBase; }
    // Made by the reader for an inlined or out-of-line instance of a function or block.
    bool IsMadeInstance() const {
        return offset >= kInstanceOffsetBase && offset < kInstanceOffsetEnd;
    }
};

// Same links, kinds, target and name, and the same value where the value kind says it counts.
bool operator==(const CDWARFEntry& a, const CDWARFEntry& b);
inline bool operator!=(const CDWARFEntry& a, const CDWARFEntry& b) {
    return !(a == b);
}

} // namespace symbols
