#include "cores/korva/korva_sim/vantle_translator.h"

#include "cores/framework/memory/accessor.h"
#include "cores/korva/korva_sim/memory_types.h"

#include <vector>

namespace korva_sim {

namespace {

constexpr std::uint32_t lowest_translated = 0x07FFFFFFu;
constexpr std::uint32_t core_data_first = 0x82000000u;
constexpr std::uint32_t core_data_last = 0x83FFFFFFu;

// Bit `from` of value placed at bit `to`.
std::uint32_t bit(std::uint32_t value, int from, int to) {
    return ((value >> from) & 1u) << to;
}

// The Korva SWITCH word of a Vantle SWITCH: a carries the low-order fields, b the others.
std::uint32_t switch_word(std::uint32_t a, std::uint32_t b) {
    std::uint32_t w = 0xAF000000u;
    w |= bit(a, 0, 0);
    for (int i = 0; i < 3; ++i) {
        w |= bit(b, i, 1 + i);
    }
    for (int i = 0; i < 4; ++i) {
        w |= bit(a, 1 + i, 4 + i);
    }
    w |= bit(a, 5, 8);
    w |= bit(b, 3, 9);
    for (int i = 0; i < 4; ++i) {
        w |= bit(a, 6 + i, 10 + i);
    }
    for (int i = 0; i < 2; ++i) {
        w |= bit(b, 4 + i, 16 + i);
    }
    for (int i = 0; i < 4; ++i) {
        w |= bit(a, 10 + i, 18 + i);
    }
    for (int i = 0; i < 2; ++i) {
        w |= bit(b, 6 + i, 22 + i);
    }
    return w;
}

} // namespace

vantle_switch decode_vantle_switch(std::uint16_t first, std::uint16_t second) {
    vantle_switch s;
    if ((first & 0xFF00u) == 0x9F00u) {
        s.recognised = true;
        s.length = 4;
        s.word = first == 0x9FFFu ? 0xAFFFFFFFu : switch_word(0, first);
    } else if ((first & 0xC000u) == 0xC000u && (second & 0xFF00u) == 0x9F00u) {
        s.recognised = true;
        s.length = 8;
        s.word = switch_word(first, second);
    }
    return s;
}

bool in_vantle_window(vantle_translator::window kind, std::uint32_t address) {
    using window = vantle_translator::window;
    switch (kind) {
    case window::one_meg:
        return address > lowest_translated &&
               !(address >= core_data_first && address <= core_data_last) &&
               (address & 0x00900000u) == 0x00900000u;
    case window::eight_meg:
        return address > lowest_translated &&
               !(address >= core_data_first && address <= core_data_last) &&
               (address & 0x00800000u) == 0;
    case window::pyrn:
        return (address & 0x80000000u) != 0 && (address & 0x06900000u) == 0x00900000u;
    }
    return false;
}

bool vantle_translator::in_window(std::uint32_t address) const {
    return in_vantle_window(kind_, address);
}

bool vantle_translator::covers(std::uint32_t thread, const TargetAddress& address,
                               std::uint8_t type) {
    if (type != plain_memory && type != code_view) {
        return false;
    }
    if (type == plain_memory && !state_.checks_address()) {
        return false;
    }
    if (!state_.enabled(thread)) {
        return false;
    }
    const auto a = static_cast<std::uint32_t>(address.value);
    if (address.value > 0xFFFFFFFFu || (state_.checks_address() && !state_.address_allowed(a))) {
        return false;
    }
    return in_window(a) && a > lowest_translated && !in_progress_;
}

TargetAddress vantle_translator::boundary(const TargetAddress& address, std::uint8_t) {
    const std::uint64_t mask = kind_ == window::eight_meg ? 0xFF800000u : 0xFFF00000u;
    return TargetAddress(address.value & mask, address.kind);
}

// Runs an access of the translator's own with the in-progress mark set, restoring it after.
template <typename Access>
void vantle_translator::own_access(Access access) {
    const bool before = in_progress_;
    in_progress_ = true;
    try {
        access();
    } catch (...) {
        in_progress_ = before;
        throw;
    }
    in_progress_ = before;
}

namespace {

// The whole words of memory that hold `count` units from the unit address `first`: links move
// memory in words.
struct unit_words {
    // The units of a code-view request's words.
    explicit unit_words(const memory::request& r)
        : unit_words(vantle_unit_address(static_cast<std::uint32_t>(r.range.start)),
                     static_cast<std::uint32_t>((r.range.end - r.range.start) / 4)) {}
    unit_words(std::uint32_t first, std::uint32_t units)
        : count(units), base(first & ~3u), offset(first - base),
          bytes(((offset + 2 * units + 3) & ~3u), 0) {}
    std::uint32_t count;
    std::uint32_t base;
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;

    memory::request request(std::uint32_t thread) {
        memory::request r(thread, zel::make_range32(base, static_cast<std::uint32_t>(bytes.size())),
                          bytes.data(), plain_memory);
        r.width = 4;
        return r;
    }
    std::uint8_t* unit(std::uint32_t i) { return bytes.data() + offset + 2 * i; }
};

} // namespace

void vantle_translator::read(memory::accessor& inner, memory::request& r, std::uint8_t) {
    unit_words units(r);
    const std::uint32_t words = units.count;
    if (words == 0) {
        return;
    }
    memory::request unit_request = units.request(r.thread);
    own_access([&] { inner.read(unit_request); });
    for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint8_t* unit = units.unit(i);
        const std::uint32_t word = 0xFFFF0000u | unit[0] | (std::uint32_t{unit[1]} << 8);
        for (int b = 0; b < 4; ++b) {
            r.buffer[4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }
}

void vantle_translator::write(memory::accessor& inner, const memory::request& r, std::uint8_t) {
    unit_words units(r);
    const std::uint32_t words = units.count;
    if (words == 0) {
        return;
    }
    memory::request unit_request = units.request(r.thread);
    own_access([&] {
        // The units beside the written ones in the first and last word keep their values.
        inner.read(unit_request);
        for (std::uint32_t i = 0; i < words; ++i) {
            units.unit(i)[0] = r.buffer[4 * i];
            units.unit(i)[1] = r.buffer[4 * i + 1];
        }
        inner.write(unit_request);
    });
}

} // namespace korva_sim
