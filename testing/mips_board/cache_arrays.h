#pragma once

// The L1 cache arrays of a simulated MIPS32 core with caches: the tag and data arrays of the
// instruction and data caches in the geometry Config1 gives (IS/IL/IA, DS/DL/DA), reached the
// architected way from debug code: the CACHE instruction and the CP0 registers ErrCtl (26.0),
// ITagLo (28.0), IDataLo (28.1), DTagLo (28.2) and DDataLo (28.3). Instruction cache operations
// use ITagLo/IDataLo, data cache operations DTagLo/DDataLo.
//
// The arrays cache nothing: memory stays the truth for loads, stores and the program. They hold
// what is put in them so that cache-line reads and writes see real contents, and debug code
// fetched through kseg0 comes from a valid and locked instruction cache line when one holds its
// address (a debugger may lock code in the cache and give memory its own contents back).
//
// TagLo (the 24K layout): PTagLo in bits 31..8 holds physical address bits 35..12, V (valid) is
// bit 7, L (lock) bit 5. Index operations take the way from the address bits just above the
// index, the index from the bits above the line offset, and the data word from the offset.
//
// Operations (the op field of CACHE: bits 1..0 the cache, 0 instruction, 1 data; bits 4..2 the
// operation):
//   Index Invalidate / Writeback Invalidate (0, 1)  clears V and L of the indexed line
//   Index Load Tag (4, 5)                           TagLo <- tag, DataLo <- the data word
//   Index Store Tag (8, 9)                          tag <- TagLo
//   Index Store Data (12, 13)                       with ErrCtl.WST set: data word <- DataLo
//   Hit Invalidate (16, 17), Hit Writeback
//     Invalidate D (21)                             clears V and L of the line holding the
//                                                   address
//   Fill I (20)                                     the address's line from memory, valid
//   Hit Writeback D (25)                            nothing (memory is the truth)
//   Fetch and Lock (28, 29)                         the address's line, from memory unless it
//                                                   is already there, valid and locked
// Hit, Fill and Fetch and Lock operations need a physical address: they take kseg0/kseg1
// addresses only, or the physical address a core's own translation gives. The secondary and
// tertiary caches do not exist: operations on them do nothing.
//
// A 64-bit core moves doublewords: DataHi (29.1 instruction, 29.3 data) holds the more
// significant half of the doubleword an index operation's address falls in, DataLo the less
// significant half (memory order decides which word that is); TagHi (29.0, 29.2), on a core
// that has it (cache_registers.h), is kept but holds nothing the arrays use, the 36-bit tag
// fitting in TagLo. Lines above 4 GiB physical are
// not cached: Hit operations there find nothing, Fill and Fetch and Lock leave the arrays alone.
//
// The MIPS64 layout (cache_layout::mips64) is the one a DBU probe reads and writes lines in:
//   - TagLo holds physical address bits 31..12 in bits 31..12, V (valid) in bit 9, L (lock) in
//     bit 5 (cache_tag64);
//   - the instruction cache moves doublewords: Index Load Tag puts the doubleword its address
//     falls in into IDataLo as a doubleword load sees it (DMFC0 reads all 64 bits; MFC0 the
//     less significant half, IDataHi the more significant one, as above); Index Store Data
//     stores IDataLo's 64 bits (DMTC0 writes them all, MTC0 and IDataHi one half each);
//   - the data cache moves words: Index Load Tag puts the word at its address into DDataLo,
//     Index Store Data stores DDataLo's low word there.

#include "testing/mips_board/cpu_profiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace xq_testing {

struct cache_geometry {
    std::uint32_t sets = 0;
    std::uint32_t line_bytes = 0;
    std::uint32_t ways = 0;

    bool present() const noexcept { return line_bytes != 0; }
    std::uint32_t way_bytes() const noexcept { return sets * line_bytes; }
};

// The instruction and data cache geometry Config1 describes.
cache_geometry instruction_cache_geometry(std::uint32_t config1) noexcept;
cache_geometry data_cache_geometry(std::uint32_t config1) noexcept;

namespace cache_tag {
constexpr std::uint32_t valid = 1u << 7;
constexpr std::uint32_t lock = 1u << 5;
constexpr std::uint32_t address_mask = 0xFFFFFF00u;
// The PTagLo field of a physical address.
constexpr std::uint32_t of_physical(std::uint32_t physical) {
    return (physical >> 12) << 8;
}
} // namespace cache_tag

// The MIPS64 layout's TagLo.
namespace cache_tag64 {
constexpr std::uint32_t valid = 1u << 9;
constexpr std::uint32_t lock = 1u << 5;
constexpr std::uint32_t address_mask = 0xFFFFF000u;
constexpr std::uint32_t of_physical(std::uint32_t physical) {
    return physical & address_mask;
}
} // namespace cache_tag64

namespace err_ctl {
constexpr std::uint32_t wst = 1u << 29;
} // namespace err_ctl

enum class cache_kind : std::uint8_t { instruction = 0, data = 1 };

// How the CP0 cache registers reach the arrays: a MIPS32 core's words, the doubleword halves
// of DataHi/DataLo described above, or the MIPS64 layout.
enum class cache_layout : std::uint8_t { words, doubleword_halves, mips64 };

class cache_arrays {
public:
    // Reads physical memory (false: not RAM).
    using memory_reader = std::function<bool(std::uint32_t physical, void* data, std::size_t size)>;

    // The profile's caches (none when Config1 describes none); words in the core's byte order
    // come from memory through read.
    cache_arrays(const cpu_profile& profile, memory_reader read);
    // A core described by its Config1 word and byte order; doublewords: see above.
    cache_arrays(std::uint32_t config1, bool big_endian, bool doublewords, memory_reader read);
    cache_arrays(std::uint32_t config1, bool big_endian, cache_layout layout, memory_reader read);

    bool present() const noexcept {
        return icache_.geometry.present() || dcache_.geometry.present();
    }
    const cache_geometry& geometry(cache_kind kind) const noexcept;

    // MFC0/MTC0 of the registers above; nullopt / false for other registers.
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel) const noexcept;
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value) noexcept;
    // DMFC0/DMTC0: all 64 bits of the MIPS64 layout's IDataLo, the other registers
    // sign-extended (read) or their low word (write).
    std::optional<std::uint64_t> read_cp0_64(unsigned reg, unsigned sel) const noexcept;
    bool write_cp0_64(unsigned reg, unsigned sel, std::uint64_t value) noexcept;

    // A CACHE instruction with this op field at a virtual address; false when it is not one
    // these arrays take (a Hit, Fill or Fetch and Lock through a mapped segment).
    bool operate(unsigned op, std::uint32_t address);
    // The same with the physical address of a Hit, Fill or Fetch and Lock resolved by the core
    // (nullopt: false for those); index operations use the low bits of index_address.
    bool operate(unsigned op, std::uint32_t index_address, std::optional<std::uint64_t> physical);

    // The word of a valid and locked instruction cache line holding this kseg0 address, for
    // debug-mode fetches; locked_word gives it in place (null: none), valid until the next
    // cache operation.
    std::optional<std::uint32_t> locked_code(std::uint32_t address) const;
    const std::uint32_t* locked_word(std::uint32_t address) const;

    // Inspection (tests): the tag and a data word of one line; nullopt outside the geometry.
    std::optional<std::uint32_t> tag(cache_kind kind, std::uint32_t way, std::uint32_t index) const;
    std::optional<std::uint32_t> data(cache_kind kind, std::uint32_t way, std::uint32_t index,
                                      std::uint32_t word) const;

private:
    struct array {
        cache_geometry geometry;
        // tags[way * sets + index]; data[(way * sets + index) * words per line + word].
        std::vector<std::uint32_t> tags;
        std::vector<std::uint32_t> data;
        std::uint32_t tag_lo = 0;
        std::uint32_t data_lo = 0;
        std::uint32_t tag_hi = 0;
        std::uint32_t data_hi = 0;
    };
    struct slot {
        std::uint32_t line; // way * sets + index
        std::uint32_t word;
    };

    array& of(cache_kind kind) noexcept {
        return kind == cache_kind::instruction ? icache_ : dcache_;
    }
    const array& of(cache_kind kind) const noexcept {
        return kind == cache_kind::instruction ? icache_ : dcache_;
    }
    static slot indexed(const array& a, std::uint32_t address) noexcept;
    // The line holding a physical address (valid, tag matching), if any.
    std::optional<slot> hit(const array& a, std::uint32_t physical) const noexcept;
    // TagLo's fields in this layout.
    std::uint32_t valid_bit() const noexcept {
        return layout_ == cache_layout::mips64 ? cache_tag64::valid : cache_tag::valid;
    }
    std::uint32_t lock_bit() const noexcept {
        return layout_ == cache_layout::mips64 ? cache_tag64::lock : cache_tag::lock;
    }
    std::uint32_t tag_of(std::uint32_t physical) const noexcept {
        return layout_ == cache_layout::mips64 ? cache_tag64::of_physical(physical)
                                               : cache_tag::of_physical(physical);
    }
    std::uint32_t tag_address(std::uint32_t tag) const noexcept {
        return tag & (layout_ == cache_layout::mips64 ? cache_tag64::address_mask
                                                      : cache_tag::address_mask);
    }
    // Whether a cache's data registers move the two halves of a doubleword.
    bool doubleword_data(cache_kind kind) const noexcept {
        return layout_ == cache_layout::doubleword_halves ||
               (layout_ == cache_layout::mips64 && kind == cache_kind::instruction);
    }
    void fill(array& a, std::uint32_t line, std::uint32_t physical);

    array icache_;
    array dcache_;
    // The locked instruction line that locked_code found last (debug code runs from the same
    // few lines word after word): its first kseg0 address and its line; forgotten by every
    // cache operation, the only way lines change.
    mutable std::uint32_t last_locked_start_ = 0;
    mutable std::optional<std::uint32_t> last_locked_line_;
    // The word of a doubleword slot holding its less significant half.
    std::uint32_t low_half(std::uint32_t word) const noexcept {
        return (word & ~1u) | (big_endian_ ? 1u : 0u);
    }

    std::uint32_t err_ctl_ = 0;
    memory_reader read_;
    bool big_endian_;
    bool doublewords_ = false; // DataHi and TagHi exist
    cache_layout layout_ = cache_layout::words;
};

// Definitions: kept in the header, so that whatever builds the core's sources has them.

namespace cache_detail {

constexpr unsigned err_ctl_register = 26;
constexpr unsigned tag_lo_register = 28;
constexpr unsigned tag_hi_register = 29;
// Select of TagLo and DataLo for each cache: ITagLo 28.0, IDataLo 28.1, DTagLo 28.2, DDataLo
// 28.3.
constexpr unsigned tag_select(cache_kind kind) {
    return kind == cache_kind::instruction ? 0 : 2;
}

// Operations (bits 4..2 of the op field).
constexpr unsigned index_invalidate = 0;
constexpr unsigned index_load_tag = 1;
constexpr unsigned index_store_tag = 2;
constexpr unsigned index_store_data = 3;
constexpr unsigned hit_invalidate = 4;
constexpr unsigned fill_or_hit_writeback_invalidate = 5;
constexpr unsigned hit_writeback = 6;
constexpr unsigned fetch_and_lock = 7;

// kseg0/kseg1 to physical.
inline std::optional<std::uint32_t> unmapped_physical(std::uint32_t address) {
    if (address >= 0x80000000u && address < 0xC0000000u)
        return address & 0x1FFFFFFFu;
    return std::nullopt;
}

// One cache of Config1: sets field (S), line field (L), associativity field (A).
inline cache_geometry geometry_of(unsigned s, unsigned l, unsigned a) {
    cache_geometry g;
    if (l == 0 || l == 7) // no cache; 7 is reserved
        return g;
    g.sets = s == 7 ? 32u : 64u << s;
    g.line_bytes = 2u << l;
    g.ways = a + 1;
    return g;
}

} // namespace cache_detail

inline cache_geometry instruction_cache_geometry(std::uint32_t config1) noexcept {
    return cache_detail::geometry_of((config1 >> 22) & 7u, (config1 >> 19) & 7u,
                                     (config1 >> 16) & 7u);
}

inline cache_geometry data_cache_geometry(std::uint32_t config1) noexcept {
    return cache_detail::geometry_of((config1 >> 13) & 7u, (config1 >> 10) & 7u,
                                     (config1 >> 7) & 7u);
}

inline cache_arrays::cache_arrays(const cpu_profile& profile, memory_reader read)
    : cache_arrays(profile.config[1], profile.byte_order == cpu_byte_order::big, false,
                   std::move(read)) {}

inline cache_arrays::cache_arrays(std::uint32_t config1, bool big_endian, bool doublewords,
                                  memory_reader read)
    : cache_arrays(config1, big_endian,
                   doublewords ? cache_layout::doubleword_halves : cache_layout::words,
                   std::move(read)) {}

inline cache_arrays::cache_arrays(std::uint32_t config1, bool big_endian, cache_layout layout,
                                  memory_reader read)
    : read_(std::move(read)), big_endian_(big_endian), doublewords_(layout != cache_layout::words),
      layout_(layout) {
    icache_.geometry = instruction_cache_geometry(config1);
    dcache_.geometry = data_cache_geometry(config1);
    for (array* a : {&icache_, &dcache_}) {
        const std::size_t lines = std::size_t{a->geometry.sets} * a->geometry.ways;
        a->tags.assign(lines, 0);
        a->data.assign(lines * (a->geometry.line_bytes / 4), 0);
    }
}

inline const cache_geometry& cache_arrays::geometry(cache_kind kind) const noexcept {
    return of(kind).geometry;
}

inline std::optional<std::uint32_t> cache_arrays::read_cp0(unsigned reg,
                                                           unsigned sel) const noexcept {
    if (!present())
        return std::nullopt;
    if (reg == cache_detail::err_ctl_register && sel == 0)
        return err_ctl_;
    const bool high = reg == cache_detail::tag_hi_register && doublewords_;
    if (reg != cache_detail::tag_lo_register && !high)
        return std::nullopt;
    for (cache_kind kind : {cache_kind::instruction, cache_kind::data}) {
        if (sel == cache_detail::tag_select(kind))
            return high ? of(kind).tag_hi : of(kind).tag_lo;
        if (sel == cache_detail::tag_select(kind) + 1)
            return high ? of(kind).data_hi : of(kind).data_lo;
    }
    return std::nullopt;
}

inline bool cache_arrays::write_cp0(unsigned reg, unsigned sel, std::uint32_t value) noexcept {
    if (!present())
        return false;
    if (reg == cache_detail::err_ctl_register && sel == 0) {
        err_ctl_ = value;
        return true;
    }
    const bool high = reg == cache_detail::tag_hi_register && doublewords_;
    if (reg != cache_detail::tag_lo_register && !high)
        return false;
    for (cache_kind kind : {cache_kind::instruction, cache_kind::data}) {
        if (sel == cache_detail::tag_select(kind)) {
            (high ? of(kind).tag_hi : of(kind).tag_lo) = value;
            return true;
        }
        if (sel == cache_detail::tag_select(kind) + 1) {
            (high ? of(kind).data_hi : of(kind).data_lo) = value;
            return true;
        }
    }
    return false;
}

inline std::optional<std::uint64_t> cache_arrays::read_cp0_64(unsigned reg,
                                                              unsigned sel) const noexcept {
    const std::optional<std::uint32_t> v = read_cp0(reg, sel);
    if (!v)
        return std::nullopt;
    if (layout_ == cache_layout::mips64 && reg == cache_detail::tag_lo_register &&
        sel == cache_detail::tag_select(cache_kind::instruction) + 1)
        return *v | (std::uint64_t{icache_.data_hi} << 32);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(*v)));
}

inline bool cache_arrays::write_cp0_64(unsigned reg, unsigned sel, std::uint64_t value) noexcept {
    if (!write_cp0(reg, sel, static_cast<std::uint32_t>(value)))
        return false;
    if (layout_ == cache_layout::mips64 && reg == cache_detail::tag_lo_register &&
        sel == cache_detail::tag_select(cache_kind::instruction) + 1)
        icache_.data_hi = static_cast<std::uint32_t>(value >> 32);
    return true;
}

inline cache_arrays::slot cache_arrays::indexed(const array& a, std::uint32_t address) noexcept {
    const cache_geometry& g = a.geometry;
    const std::uint32_t index = (address / g.line_bytes) % g.sets;
    const std::uint32_t way = (address / g.way_bytes()) % g.ways;
    return {way * g.sets + index, (address % g.line_bytes) / 4};
}

inline std::optional<cache_arrays::slot> cache_arrays::hit(const array& a,
                                                           std::uint32_t physical) const noexcept {
    const cache_geometry& g = a.geometry;
    // Sets and line sizes are powers of two (geometry_of): every fetch of debug code looks here,
    // so the index and offset are taken with shifts and masks, not divisions.
    const auto line_shift = static_cast<unsigned>(__builtin_ctz(g.line_bytes));
    const std::uint32_t index = (physical >> line_shift) & (g.sets - 1);
    const std::uint32_t wanted = tag_of(physical);
    const std::uint32_t valid = valid_bit();
    for (std::uint32_t way = 0; way < g.ways; ++way) {
        const std::uint32_t line = way * g.sets + index;
        const std::uint32_t t = a.tags[line];
        if ((t & valid) != 0 && tag_address(t) == wanted)
            return slot{line, (physical & (g.line_bytes - 1)) >> 2};
    }
    return std::nullopt;
}

inline void cache_arrays::fill(array& a, std::uint32_t line, std::uint32_t physical) {
    const std::uint32_t words = a.geometry.line_bytes / 4;
    const std::uint32_t first = physical & ~(a.geometry.line_bytes - 1);
    for (std::uint32_t w = 0; w < words; ++w) {
        std::uint8_t b[4] = {};
        // Memory that is not RAM fills as zeros.
        if (!read_(first + 4 * w, b, 4))
            b[0] = b[1] = b[2] = b[3] = 0;
        a.data[std::size_t{line} * words + w] =
            big_endian_ ? std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                              std::uint32_t{b[2]} << 8 | b[3]
                        : std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                              std::uint32_t{b[1]} << 8 | b[0];
    }
}

inline bool cache_arrays::operate(unsigned op, std::uint32_t address) {
    return operate(op, address, cache_detail::unmapped_physical(address));
}

inline bool cache_arrays::operate(unsigned op, std::uint32_t address,
                                  std::optional<std::uint64_t> resolved) {
    last_locked_line_.reset();
    const unsigned which = op & 3u;
    const unsigned operation = (op >> 2) & 7u;
    if (which > 1)
        return true; // no secondary or tertiary cache
    const auto kind = static_cast<cache_kind>(which);
    array& a = of(kind);
    if (!a.geometry.present())
        return true;
    const std::uint32_t words = a.geometry.line_bytes / 4;

    switch (operation) {
    case cache_detail::index_invalidate:
        a.tags[indexed(a, address).line] &= ~(valid_bit() | lock_bit());
        return true;
    case cache_detail::index_load_tag: {
        const slot s = indexed(a, address);
        const std::size_t first = std::size_t{s.line} * words;
        a.tag_lo = a.tags[s.line];
        if (doubleword_data(kind) && words >= 2) {
            a.data_lo = a.data[first + low_half(s.word)];
            a.data_hi = a.data[first + (low_half(s.word) ^ 1u)];
        } else {
            a.data_lo = a.data[first + s.word];
        }
        return true;
    }
    case cache_detail::index_store_tag:
        a.tags[indexed(a, address).line] = a.tag_lo;
        return true;
    case cache_detail::index_store_data:
        if ((err_ctl_ & err_ctl::wst) != 0) {
            const slot s = indexed(a, address);
            const std::size_t first = std::size_t{s.line} * words;
            if (doubleword_data(kind) && words >= 2) {
                a.data[first + low_half(s.word)] = a.data_lo;
                a.data[first + (low_half(s.word) ^ 1u)] = a.data_hi;
            } else {
                a.data[first + s.word] = a.data_lo;
            }
        }
        return true;
    case cache_detail::hit_writeback:
        return true;
    default:
        break;
    }

    // Hit, Fill and Fetch and Lock: the line of a physical address.
    if (!resolved)
        return false;
    if (*resolved > 0xFFFFFFFFull)
        return true; // not cached here
    const std::optional<std::uint32_t> physical = static_cast<std::uint32_t>(*resolved);
    const std::optional<slot> found = hit(a, *physical);
    const bool fills = (operation == cache_detail::fill_or_hit_writeback_invalidate &&
                        kind == cache_kind::instruction) ||
                       operation == cache_detail::fetch_and_lock;
    if (!fills) { // Hit Invalidate, Hit Writeback Invalidate
        if (found)
            a.tags[found->line] &= ~(valid_bit() | lock_bit());
        return true;
    }
    const std::uint32_t lock = operation == cache_detail::fetch_and_lock ? lock_bit() : 0;
    if (found) {
        a.tags[found->line] |= lock;
        return true;
    }
    // A way for the line: an invalid one first, then one not locked; none when all are locked.
    const std::uint32_t index = (*physical / a.geometry.line_bytes) % a.geometry.sets;
    std::optional<std::uint32_t> victim;
    for (std::uint32_t way = 0; way < a.geometry.ways && !victim; ++way) {
        if ((a.tags[way * a.geometry.sets + index] & valid_bit()) == 0)
            victim = way * a.geometry.sets + index;
    }
    for (std::uint32_t way = 0; way < a.geometry.ways && !victim; ++way) {
        if ((a.tags[way * a.geometry.sets + index] & lock_bit()) == 0)
            victim = way * a.geometry.sets + index;
    }
    if (!victim)
        return true;
    fill(a, *victim, *physical);
    a.tags[*victim] = tag_of(*physical) | valid_bit() | lock;
    return true;
}

inline const std::uint32_t* cache_arrays::locked_word(std::uint32_t address) const {
    const std::uint32_t line_bytes = icache_.geometry.line_bytes;
    if (last_locked_line_ && address - last_locked_start_ < line_bytes) {
        return &icache_.data[std::size_t{*last_locked_line_} * (line_bytes / 4) +
                             (address - last_locked_start_) / 4];
    }
    if (!icache_.geometry.present() || address < 0x80000000u || address >= 0xA0000000u)
        return nullptr;
    const std::optional<slot> found = hit(icache_, address - 0x80000000u);
    if (!found || (icache_.tags[found->line] & lock_bit()) == 0)
        return nullptr;
    last_locked_start_ = address & ~(line_bytes - 1);
    last_locked_line_ = found->line;
    return &icache_.data[std::size_t{found->line} * (line_bytes / 4) + found->word];
}

inline std::optional<std::uint32_t> cache_arrays::locked_code(std::uint32_t address) const {
    if (const std::uint32_t* word = locked_word(address))
        return *word;
    return std::nullopt;
}

inline std::optional<std::uint32_t> cache_arrays::tag(cache_kind kind, std::uint32_t way,
                                                      std::uint32_t index) const {
    const array& a = of(kind);
    if (way >= a.geometry.ways || index >= a.geometry.sets)
        return std::nullopt;
    return a.tags[way * a.geometry.sets + index];
}

inline std::optional<std::uint32_t> cache_arrays::data(cache_kind kind, std::uint32_t way,
                                                       std::uint32_t index,
                                                       std::uint32_t word) const {
    const array& a = of(kind);
    const std::uint32_t words = a.geometry.line_bytes / 4;
    if (way >= a.geometry.ways || index >= a.geometry.sets || word >= words)
        return std::nullopt;
    return a.data[(std::size_t{way} * a.geometry.sets + index) * words + word];
}

} // namespace xq_testing
