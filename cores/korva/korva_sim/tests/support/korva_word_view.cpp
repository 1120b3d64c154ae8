/*
 * Simulates a core in two maps, one of bytes by thread, memory type and address, and one of
 * registers by thread and index. Requests pass through alias, size and read-only rules before they
 * touch the bytes, while put and get go straight to them. A four-byte write to the request
 * register also moves a value between the two maps. One mutex guards this state, and a separate
 * one stands for the link.
 */
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"

#include "targets/korva_register_table.h"

namespace korva_sim_testing {

namespace {

using position = targets::korva_constants::position;

const targets::korva_constants& set() {
    return targets::select_korva_constants(0, 0, false);
}

} // namespace

korva_word_view::korva_word_view() {
    target_description.family = 3;
    target_description.kind = 1;
}

// Ignores aliases, sizes and read-only marks, so the type must name the unit that really holds the
// memory. Bytes are stored lowest first: 0x80001234 becomes 34 12 00 80.
void korva_word_view::put(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                          std::uint8_t type) {
    std::lock_guard<std::mutex> guard(state_);
    for (std::uint32_t i = 0; i < 4; ++i) {
        bytes_[key(thread, type, address + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Takes no lock, because write and serve_request call it with state_ held and a std::mutex can't
// be locked twice by one thread. Other callers need the view to be idle.
std::uint32_t korva_word_view::get(std::uint32_t thread, std::uint32_t address,
                                   std::uint8_t type) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto found = bytes_.find(key(thread, type, address + i));
        if (found != bytes_.end()) {
            value |= std::uint32_t{found->second} << (8 * i);
        }
    }
    return value;
}

void korva_word_view::put_control(std::uint32_t thread, std::uint32_t n, std::uint32_t value) {
    const auto& v = set().values;
    put(thread,
        v[position::T0UCTREG0] + thread * v[position::TnUCTRX_STRIDE] +
            n * v[position::TXUCTREGn_STRIDE],
        value);
}

std::uint32_t korva_word_view::control(std::uint32_t thread, std::uint32_t n) const {
    const auto& v = set().values;
    return get(thread, v[position::T0UCTREG0] + thread * v[position::TnUCTRX_STRIDE] +
                           n * v[position::TXUCTREGn_STRIDE]);
}

// Follows one step only; an alias of an alias is not resolved further.
std::uint8_t korva_word_view::resolved(std::uint8_t type) const {
    const auto alias = unit_aliases.find(type);
    return alias == unit_aliases.end() ? type : alias->second;
}

std::optional<korva_word_view::key> korva_word_view::place(std::uint32_t thread, std::uint8_t type,
                                                           std::uint64_t address) const {
    // The alias goes first, so the size that applies is that of the unit owning the memory.
    type = resolved(type);
    const auto size = unit_sizes.find(type);
    if (size != unit_sizes.end()) {
        // Must come before the modulo, which would otherwise divide by zero. With size 0x1000,
        // address 0x1004 wraps to 4; a unit without a listed size keeps its addresses.
        if (size->second == 0) {
            return std::nullopt;
        }
        address %= size->second;
    }
    return key(thread, type, address);
}

void korva_word_view::read(memory::request& r) {
    std::lock_guard<std::mutex> guard(state_);
    ++reads;
    const std::uint64_t start = r.range.start;
    if (start == set().values[position::TXUXXRXRQ] && r.type == 0) {
        ++request_polls;
    }
    const std::uint64_t length = r.range.end - r.range.start;
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::optional<key> at = place(r.thread, r.type & 0xFF, start + i);
        const auto found = at ? bytes_.find(*at) : bytes_.end();
        r.buffer[i] = found == bytes_.end() ? 0 : found->second;
    }
}

void korva_word_view::write(const memory::request& r) {
    std::lock_guard<std::mutex> guard(state_);
    const std::uint64_t start = r.range.start;
    const std::uint64_t length = r.range.end - r.range.start;
    // Tested on the resolved unit, so an alias of a read-only unit is read-only too, but listing
    // just the alias name has no effect.
    const bool read_only = read_only_units.count(resolved(r.type & 0xFF)) != 0;
    for (std::uint64_t i = 0; !read_only && i < length; ++i) {
        if (const std::optional<key> at = place(r.thread, r.type & 0xFF, start + i)) {
            bytes_[*at] = r.buffer[i];
        }
    }
    // Runs after the bytes are stored, since the request is read back from memory. A shorter or
    // longer write is stored but not served.
    if (start == set().values[position::TXUXXRXRQ] && r.type == 0 && length == 4) {
        serve_request(r.thread, get(r.thread, static_cast<std::uint32_t>(start)));
    }
}

// Expects state_ to be held, and so writes bytes_ itself: calling put here would deadlock. The
// register belongs to the thread named in the request, while data and ready bit go to the port of
// the thread that wrote it.
void korva_word_view::serve_request(std::uint32_t thread, std::uint32_t request) {
    const auto& v = set().values;
    if (!txuxx_ready) {
        return;
    }
    const targets::korva::specifier_fields f = targets::korva::decode_specifier(set(), request);
    const std::int32_t index = targets::korva::index_of(f.unit, f.number);
    const auto at = std::make_pair(f.thread, static_cast<std::uint32_t>(index));
    if (f.read) {
        const auto found = registers.find(at);
        const std::uint32_t value = found == registers.end() ? 0 : found->second;
        for (std::uint32_t i = 0; i < 4; ++i) {
            bytes_[key(thread, 0, v[position::TXUXXRXDT] + i)] =
                static_cast<std::uint8_t>(value >> (8 * i));
        }
    } else {
        // For a register write, the data register must be filled before the request is written.
        registers[at] = get(thread, v[position::TXUXXRXDT]);
    }
    // The request word stays readable with the ready bit added, which is what a polling caller
    // waits for.
    const std::uint32_t ready = request | v[position::TXUXXRXRQ_DREADY_BIT];
    for (std::uint32_t i = 0; i < 4; ++i) {
        bytes_[key(thread, 0, v[position::TXUXXRXRQ] + i)] =
            static_cast<std::uint8_t>(ready >> (8 * i));
    }
}

void korva_word_view::read_registers(std::uint32_t thread,
                                     const std::vector<std::uint32_t>& indexes,
                                     std::vector<std::uint64_t>& values) {
    std::lock_guard<std::mutex> guard(state_);
    // The result has one value per index, in the same order, with 0 for a register never set.
    values.clear();
    for (std::uint32_t index : indexes) {
        const auto found = registers.find({thread, index});
        values.push_back(found == registers.end() ? 0 : found->second);
    }
}

void korva_word_view::write_registers(std::uint32_t thread,
                                      const std::vector<std::uint32_t>& indexes,
                                      const std::vector<std::uint64_t>& values) {
    std::lock_guard<std::mutex> guard(state_);
    // Stops at the shorter list. Values keep their low 32 bits, and for a repeated index the last
    // one wins.
    for (std::size_t i = 0; i < indexes.size() && i < values.size(); ++i) {
        registers[{thread, indexes[i]}] = static_cast<std::uint32_t>(values[i]);
    }
}

std::unique_lock<std::mutex> korva_word_view::lock_link() {
    // Counted before the lock is obtained, so a caller still waiting is included. As link_ is not
    // state_, its holder can go on reading and writing through the view.
    ++link_locks;
    return std::unique_lock<std::mutex>(link_);
}

} // namespace korva_sim_testing
