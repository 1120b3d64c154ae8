#include "targets/register_context.h"

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/large_int.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace registers {

namespace {

const char* const too_small = "Register Context too small, did not process registers ";
const char* const too_large = "Register Context too large by ";
const char* const check_versions = "Please check MARLSTONE(or RE-Dadozi)/XQ-sim versions";

using wide = zel::large_int<128u, false>;

enum class layout { padded, packed };
enum class direction { read, write };

// Every unreadable register reads as this pattern, cut to its size (16-byte registers get the
// 64-bit pattern zero-extended).
constexpr std::uint64_t filler = 0x3030303030303030ull;

bool has_layout(std::uint32_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8 || size == 16;
}

std::size_t slot_size(layout l, std::uint32_t size) {
    return l == layout::padded && size < 4 ? 4 : size;
}

std::uint32_t swap32(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

std::uint32_t load32(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void store32(unsigned char* p, std::uint32_t w) {
    std::memcpy(p, &w, sizeof w);
}

// The value as an unsigned value of exactly size bytes (cut or zero-extended).
integer_variant sized(const integer_variant& value, std::uint32_t size) {
    if (size == 16) {
        return integer_variant(value.to_large_unsigned());
    }
    return integer_variant::from_bytes(value.to_uint64(), size, false);
}

// The 32-bit words of a 16-byte value, least significant first.
void words_of(const integer_variant& value, std::uint32_t (&words)[4]) {
    const wide v = value.to_large_unsigned();
    for (std::size_t i = 0; i < 4; ++i) {
        words[i] = v.word(3 - i);
    }
}

integer_variant from_words(const std::uint32_t (&words)[4]) {
    wide v;
    for (std::size_t i = 0; i < 4; ++i) {
        v.set_word(3 - i, words[i]);
    }
    return integer_variant(v);
}

// Writes a value of size bytes into its slot.
void store(unsigned char* slot, layout l, std::uint32_t size, const integer_variant& value) {
    switch (size) {
    case 1:
    case 2:
        if (l == layout::padded) {
            store32(slot, static_cast<std::uint32_t>(value.to_uint64()));
        } else {
            value.to_bytes(slot, size);
        }
        break;
    case 4:
        value.to_bytes(slot, 4);
        break;
    case 8: {
        const std::uint64_t v = value.to_uint64();
        const std::uint32_t low = static_cast<std::uint32_t>(v);
        const std::uint32_t high = static_cast<std::uint32_t>(v >> 32);
        store32(slot, l == layout::padded ? low : high);
        store32(slot + 4, l == layout::padded ? high : low);
        break;
    }
    default: {
        std::uint32_t words[4];
        words_of(value, words);
        for (std::size_t i = 0; i < 4; ++i) {
            store32(slot + 4 * i, words[l == layout::padded ? i : 3 - i]);
        }
        break;
    }
    }
}

// Reads a value of size bytes from its slot, unsigned.
integer_variant take(const unsigned char* slot, layout l, std::uint32_t size) {
    switch (size) {
    case 1:
    case 2:
        if (l == layout::padded) {
            return integer_variant::from_bytes(load32(slot), size, false);
        }
        return integer_variant::from_bytes(slot, size, false);
    case 4:
        return integer_variant::from_bytes(slot, 4, false);
    case 8: {
        const std::uint32_t first = load32(slot);
        const std::uint32_t second = load32(slot + 4);
        const std::uint64_t low = l == layout::padded ? first : second;
        const std::uint64_t high = l == layout::padded ? second : first;
        return integer_variant((high << 32) | low);
    }
    default: {
        std::uint32_t words[4];
        for (std::size_t i = 0; i < 4; ++i) {
            words[l == layout::padded ? i : 3 - i] = load32(slot + 4 * i);
        }
        return from_words(words);
    }
    }
}

// One register of the request, with the place of its slot in the buffer.
struct entry {
    std::uint32_t index;
    std::uint32_t size;
    const descriptor* d;
    std::size_t offset;
    bool skipped;  // unreadable (read) or unwritable (write)
    bool deferred; // moved in a memory block
};

// A run of memory-mapped registers of one unit at consecutive addresses.
struct block {
    std::vector<const entry*> members;
    TargetAddress start;
    TargetAddress end; // first address after the block, wrapped like the start
    std::uint32_t unit;
    std::vector<std::uint8_t> bytes;
    zel::address_range range;
};

// Looks every register up and checks the sizes and the buffer length; throws before anything
// moves.
std::vector<entry> plan(const simple_table& table, const register_list& registers, layout l,
                        direction dir, std::size_t length) {
    std::vector<entry> entries;
    entries.reserve(registers.size());
    for (const auto& pair : registers) {
        const descriptor& d = table.lookup(pair.first);
        const std::uint32_t access =
            dir == direction::read ? attribute::readable : attribute::writable;
        const bool skipped = (d.attr & access) == 0;
        const bool deferred =
            !skipped && (d.attr & attribute::memory_mapped) == attribute::memory_mapped;
        entries.push_back(entry{pair.first, pair.second, &d, 0, skipped, deferred});
    }
    for (const entry& e : entries) {
        if (!has_layout(e.size)) {
            throw invalid_context("Register size " + std::to_string(e.size) +
                                  " of register index " + std::to_string(e.index) +
                                  " is not 1, 2, 4, 8 or 16");
        }
        if (e.deferred && !has_layout(e.d->sz)) {
            throw invalid_context("Register size " + std::to_string(e.d->sz) +
                                  " in the descriptor of register index " +
                                  std::to_string(e.index) + " is not 1, 2, 4, 8 or 16");
        }
    }

    std::size_t remaining = length;
    std::size_t offset = 0;
    std::string missing;
    for (entry& e : entries) {
        const std::size_t slot = slot_size(l, e.size);
        if (remaining < slot) {
            missing += (missing.empty() ? "" : " ") + table.name(e.index);
            remaining = 0;
        } else {
            remaining -= slot;
        }
        e.offset = offset;
        offset += slot;
    }
    if (!missing.empty()) {
        throw invalid_context(too_small + missing + "\n");
    }
    if (remaining != 0) {
        throw invalid_context(too_large + std::to_string(remaining) + " bytes\n" + check_versions);
    }
    return entries;
}

bool before(const entry* a, const entry* b) {
    if (a->d->unit != b->d->unit) {
        return a->d->unit < b->d->unit;
    }
    if (a->d->address.space != b->d->address.space) {
        return a->d->address.space < b->d->address.space;
    }
    return a->d->address.value < b->d->address.value;
}

// Sorts the deferred registers by unit and address and merges neighbours into blocks, each with
// its range and a zeroed buffer. Throws zel::invalid_range_error, before anything moves, for a
// block that would run past the top of its address space.
std::vector<block> make_blocks(const std::vector<entry>& entries) {
    std::vector<const entry*> deferred;
    for (const entry& e : entries) {
        if (e.deferred) {
            deferred.push_back(&e);
        }
    }
    std::stable_sort(deferred.begin(), deferred.end(), before);

    std::vector<block> blocks;
    for (const entry* e : deferred) {
        TargetAddress end = e->d->address;
        end += e->d->sz;
        if (!blocks.empty() && blocks.back().unit == e->d->unit &&
            blocks.back().end == e->d->address) {
            blocks.back().members.push_back(e);
            blocks.back().end = end;
        } else {
            blocks.push_back(block{{e}, e->d->address, end, e->d->unit, {}, {}});
        }
    }
    for (block& b : blocks) {
        b.range = zel::address_range(b.start, b.end);
        std::uint64_t length = 0;
        for (const entry* e : b.members) {
            length += e->d->sz;
        }
        b.bytes.assign(length, 0);
    }
    return blocks;
}

std::vector<memory::request> requests_of(std::uint32_t thread, std::vector<block>& blocks) {
    std::vector<memory::request> requests;
    requests.reserve(blocks.size());
    for (block& b : blocks) {
        requests.emplace_back(thread, b.range, b.bytes.data(), static_cast<std::uint8_t>(b.unit));
    }
    return requests;
}

// The position of a member's bytes within its block.
std::size_t offset_in(const block& b, const entry& e) {
    std::uint64_t offset = e.d->address.value - b.start.value;
    if (b.start.kind == TargetAddress::kind_32) {
        offset &= 0xFFFFFFFFu;
    }
    return static_cast<std::size_t>(offset);
}

// The register value that a block holds for a member.
integer_variant value_in(const block& b, const entry& e, bool swap) {
    const unsigned char* at = b.bytes.data() + offset_in(b, e);
    if (e.d->sz == 16) {
        std::uint32_t words[4];
        for (std::size_t i = 0; i < 4; ++i) {
            words[i] = swap ? swap32(load32(at + 4 * i)) : load32(at + 4 * i);
        }
        return from_words(words);
    }
    integer_variant value = integer_variant::from_bytes(at, e.d->sz, false);
    if (e.d->shift != 0) {
        wide raw = value.to_large_unsigned();
        raw.shift(-e.d->shift);
        value = integer_variant::from_bytes(raw.low_uint64(), e.d->sz, false);
    }
    if (swap) {
        value.byte_swap();
    }
    return value;
}

// Places a member's value in its block.
void put_in(block& b, const entry& e, const integer_variant& value, bool swap) {
    unsigned char* at = b.bytes.data() + offset_in(b, e);
    if (e.d->sz == 16) {
        std::uint32_t words[4];
        words_of(value, words);
        for (std::size_t i = 0; i < 4; ++i) {
            store32(at + 4 * i, swap ? swap32(words[i]) : words[i]);
        }
        return;
    }
    wide raw = value.to_large_unsigned();
    if (e.d->shift != 0) {
        raw.shift(e.d->shift);
    }
    integer_variant stored = integer_variant::from_bytes(raw.low_uint64(), e.d->sz, false);
    if (swap) {
        stored.byte_swap();
    }
    stored.to_bytes(at, e.d->sz);
}

void read_registers(std::uint32_t thread, const simple_table& table, const register_list& registers,
                    register_accessor& processor, memory::basic_accessor& memory, void* buffer,
                    std::size_t length, bool swap, layout l) {
    const std::vector<entry> entries = plan(table, registers, l, direction::read, length);
    std::vector<block> blocks = make_blocks(entries);
    unsigned char* const base = static_cast<unsigned char*>(buffer);

    for (const entry& e : entries) {
        if (e.skipped) {
            store(base + e.offset, l, e.size, integer_variant::from_bytes(filler, e.size, false));
        } else if (!e.deferred) {
            integer_variant value = sized(processor.read_register(thread, e.index), e.size);
            if (swap) {
                value.byte_swap();
            }
            store(base + e.offset, l, e.size, value);
        }
    }
    if (blocks.empty()) {
        return;
    }
    std::vector<memory::request> requests = requests_of(thread, blocks);
    memory.read_list(requests);
    for (const block& b : blocks) {
        for (const entry* e : b.members) {
            store(base + e->offset, l, e->size, sized(value_in(b, *e, swap), e->size));
        }
    }
}

void write_registers(std::uint32_t thread, const simple_table& table,
                     const register_list& registers, register_accessor& processor,
                     memory::basic_accessor& memory, const void* buffer, std::size_t length,
                     bool swap, layout l) {
    const std::vector<entry> entries = plan(table, registers, l, direction::write, length);
    std::vector<block> blocks = make_blocks(entries);
    const unsigned char* const base = static_cast<const unsigned char*>(buffer);

    for (const entry& e : entries) {
        if (!e.skipped && !e.deferred) {
            integer_variant value = take(base + e.offset, l, e.size);
            if (swap) {
                value.byte_swap();
            }
            processor.write_register(thread, e.index, value);
        }
    }
    if (blocks.empty()) {
        return;
    }
    for (block& b : blocks) {
        for (const entry* e : b.members) {
            put_in(b, *e, take(base + e->offset, l, e->size), swap);
        }
    }
    memory.write_list(requests_of(thread, blocks));
}

register_list with_descriptor_sizes(const simple_table& table,
                                    const std::vector<std::uint32_t>& indexes) {
    register_list registers;
    registers.reserve(indexes.size());
    for (std::uint32_t index : indexes) {
        registers.emplace_back(index, table.lookup(index).sz);
    }
    return registers;
}

} // namespace

void read_list(std::uint32_t thread, const simple_table& table, const register_list& registers,
               register_accessor& processor, memory::basic_accessor& memory, void* buffer,
               std::size_t length, bool swap) {
    read_registers(thread, table, registers, processor, memory, buffer, length, swap,
                   layout::padded);
}

void write_list(std::uint32_t thread, const simple_table& table, const register_list& registers,
                register_accessor& processor, memory::basic_accessor& memory, const void* buffer,
                std::size_t length, bool swap) {
    write_registers(thread, table, registers, processor, memory, buffer, length, swap,
                    layout::padded);
}

void read_context(std::uint32_t thread, const simple_table& table,
                  const std::vector<std::uint32_t>& indexes, register_accessor& processor,
                  memory::basic_accessor& memory, void* buffer, std::size_t length, bool swap) {
    read_registers(thread, table, with_descriptor_sizes(table, indexes), processor, memory, buffer,
                   length, swap, layout::packed);
}

void write_context(std::uint32_t thread, const simple_table& table,
                   const std::vector<std::uint32_t>& indexes, register_accessor& processor,
                   memory::basic_accessor& memory, const void* buffer, std::size_t length,
                   bool swap) {
    write_registers(thread, table, with_descriptor_sizes(table, indexes), processor, memory, buffer,
                    length, swap, layout::packed);
}

} // namespace registers
