#pragma once

// One record of the DWARF reader's entry store: a debugging information entry that the reader
// keeps, or a piece the reader made itself for an address range. Links between records are
// entry numbers (positions in the store); all ones means none.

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
    // The entry's own type classes, with the base types first.
    enum TypeKind : std::uint8_t {
        tk_void = 0,
        tk_ellipsis = 20,
        tk_shfract = 21,
        tk_ulaccum = 32,
        tk_enum = 33,
        tk_ref = 34,
        tk_ptr = 35,
        tk_ptrmemb = 36,
        tk_array = 37,
        tk_sc = 38,
        tk_func = 39,
        tk_invalid = 40,
        tk_const = 41,
        tk_atomic = 46,
        tk_union = 47,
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

    std::uint32_t offset = 0;
    std::uint32_t index = kNoEntry;
    std::uint32_t parent = kNoEntry;
    std::uint32_t next_sibling = kNoEntry;
    std::uint32_t first_child = kNoEntry;
    std::uint32_t last_child = kNoEntry;
    std::uint64_t value = 0;
    std::uint64_t value2 = 0;
    // The related entry: the type, or for a made instance the entry it stands for (its origin).
    std::uint32_t target = kNoEntry;
    // Byte 1: address space (bits 0-5), value kind (6-7). Byte 2: declaration (0), pointer
    // space (1-5), class member (6), typed by itself (7). Byte 3: mark (0), depth (1-4), named
    // type (5), inlined (6), enumeration flag (7). Byte 4: pointer flag (0), name removed (1),
    // has bases (3).
    std::uint8_t flags[4] = {0x3f, 0x3e, 0x1e, 0};
    const char* name = EmptyText();
    std::uint8_t type_kind = tk_invalid;
    std::uint8_t symbol_kind = ek_invalid;
    // Qualifiers (bits 0-5) and namespace kind (6-7).
    std::uint8_t modifiers = 0;
    // Declaration scope kind (bits 0-3) and pending kind, the type form (4-6).
    std::uint8_t scope = 0;

    // The address space as a signed 6-bit number; -1 is none.
    int AddressSpace() const {
        return (flags[0] & 0x20) ? int(flags[0] & 0x3f) - 64 : int(flags[0] & 0x3f);
    }
    int ValueForm() const { return flags[0] >> 6; }
    void SetValueForm(int form) { flags[0] = std::uint8_t((flags[0] & 0x3f) | (form & 3) << 6); }
    bool TypedByItself() const { return (flags[1] & 0x80) != 0; }
    void SetTypedByItself(bool on) { setBit(1, 7, on); }
    bool Marked() const { return (flags[2] & 0x01) != 0; }
    void SetMarked(bool on) { setBit(2, 0, on); }
    // The cached number of ancestors; 15 is not cached.
    unsigned CachedDepth() const { return (flags[2] >> 1) & 0x0f; }
    void SetCachedDepth(unsigned depth) {
        flags[2] = std::uint8_t((flags[2] & ~0x1e) | (depth & 0x0f) << 1);
    }
    bool NameRemoved() const { return (flags[3] & 0x02) != 0; }
    void SetNameRemoved(bool on) { setBit(3, 1, on); }
    // 0 for no namespace; 1, 2 or 3 for a namespace-like entry.
    int NamespaceMarker() const { return modifiers >> 6; }
    int ScopeKind() const { return scope & 0x0f; }
    int TypeForm() const { return (scope >> 4) & 0x07; }

    bool IsSynthetic() const { return offset >= kSyntheticOffsetBase; }
    // Made by the reader for an inlined or out-of-line instance of a function or block.
    bool IsMadeInstance() const {
        return offset >= kInstanceOffsetBase && offset < kInstanceOffsetEnd;
    }

private:
    void setBit(int byte, int bit, bool on) {
        flags[byte] = std::uint8_t(on ? flags[byte] | 1u << bit : flags[byte] & ~(1u << bit));
    }
};

// Same links, kinds, target and name, and the same value where the value kind says it counts.
bool operator==(const CDWARFEntry& a, const CDWARFEntry& b);
inline bool operator!=(const CDWARFEntry& a, const CDWARFEntry& b) {
    return !(a == b);
}

} // namespace symbols
