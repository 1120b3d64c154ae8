#include "cores/korva/vantle_code_memory.h"

#include "cores/korva/memory_description.h"
#include "cores/korva/memory_korva.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace korva {

namespace vantle_text {
const char* const read_start_not_aligned = "Vantle Read: start address not aligned";
const char* const read_end_not_aligned = "Vantle Read: end address not aligned";
const char* const write_start_not_aligned = "Vantle Write: start address not aligned";
const char* const write_end_not_aligned = "Vantle Write: end address not aligned";
const char* const buffer_not_aligned = "Data buffer not aligned after split!";
} // namespace vantle_text

namespace {

constexpr std::uint32_t core_first = 0x80000000u;
constexpr std::uint32_t core_last = 0x87FFFFFFu;
constexpr std::uint32_t core_data_bit = 0x02000000u;
constexpr std::uint32_t vantle_all_ones = 0xFFFFFFFFu;
constexpr std::uint32_t core_mask_wide = 0xFE0FFFFFu;
constexpr std::uint32_t core_mask_narrow = 0xFE07FFFFu;
constexpr std::uint32_t vantle_trap = 0x9Fu;
constexpr std::uint32_t plain_trap_base = 0xAF000000u;
constexpr std::uint32_t plain_trap_word = 0xFFFF9FFFu;
constexpr std::uint32_t plain_trap_base_full = 0xAF3CFDF1u;
constexpr std::uint8_t vantle_data_view = 1;
constexpr std::uint8_t vantle_code_view = 2;

bool in_core(std::uint32_t a) {
    return a >= core_first && a <= core_last;
}

std::uint64_t end_of(const memory::request& r) {
    return r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
}

std::uint32_t vantle_start_of(const memory::request& r) {
    return static_cast<std::uint32_t>(r.range.start);
}

std::uint32_t last_of(const memory::request& r) {
    return static_cast<std::uint32_t>(end_of(r) - 4);
}

// The part [from, to) of a request, its buffer moved on with it.
memory::request part_of(const memory::request& r, std::uint32_t from, std::uint64_t to) {
    memory::request p = r;
    const std::uint32_t offset = from - vantle_start_of(r);
    if ((offset & 3u) != 0) {
        std::printf("%s", vantle_text::buffer_not_aligned);
    }
    p.range = zel::make_range32(from, static_cast<std::uint32_t>(to - from));
    p.buffer = r.buffer + offset;
    return p;
}

bool has_high(std::uint32_t a) {
    return (a & vantle_code_memory::window_high) == vantle_code_memory::window_high;
}

bool has_low(std::uint32_t a) {
    return (a & vantle_code_memory::window_low) != 0;
}

std::uint32_t vantle_word_at(const std::uint8_t* buffer, std::uint32_t k) {
    std::uint32_t w = 0;
    std::memcpy(&w, buffer + 4 * k, 4);
    return w;
}

// Whether a split point lies strictly inside the request (a boundary at or outside its ends
// would give a part of negative or no length).
bool inside(std::uint32_t b, const memory::request& r) {
    return b > vantle_start_of(r) && b < end_of(r);
}

class translating_scope {
public:
    explicit translating_scope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~translating_scope() { flag_ = before_; }
    translating_scope(const translating_scope&) = delete;
    translating_scope& operator=(const translating_scope&) = delete;

private:
    bool& flag_;
    bool before_;
};

} // namespace

vantle_code_memory::vantle_code_memory(std::uint8_t mode, memory_korva& memory,
                                       read_function plain_read, write_function plain_write,
                                       unit_read_function core_read, unit_write_function core_write,
                                       const memory_description& description)
    : mode_(mode), memory_(memory), plain_read_(std::move(plain_read)),
      plain_write_(std::move(plain_write)), core_read_(std::move(core_read)),
      core_write_(std::move(core_write)), description_(description) {}

bool vantle_code_memory::is_vantle_code(std::uint32_t a) const {
    if (in_core(a)) {
        return (a & core_data_bit) == 0;
    }
    return mask_ != vantle_all_ones && (a & mask_) == 0;
}

std::uint32_t vantle_code_memory::translate(std::uint32_t a) const {
    if (mode_ == 0 && has_high(a)) {
        return ((a >> 1) & 0x000FFFFFu) | (a & 0xFFE00000u);
    }
    return ((a >> 1) & 0x003FFFFFu) | (a & 0xFF800000u);
}

std::uint32_t vantle_code_memory::switch_word(std::uint32_t base, std::uint32_t f,
                                              std::uint32_t u) {
    return base | (f & 1u) | (f >> 5 & 1u) << 8 | (f & 0x3C00u) << 8 | (f & 0x3C0u) << 4 |
           (f & 0x1Eu) << 3 | (u & 7u) << 1 | (u & 0xC0u) << 16 | (u & 0x30u) << 12 |
           (u >> 3 & 1u) << 9;
}

bool vantle_code_memory::same_window(std::uint32_t start, std::uint32_t last) const {
    const bool s = has_high(start);
    const bool l = has_high(last);
    if (mode_ == 0 && !has_low(start) && !has_low(last)) {
        return true;
    }
    return s && l;
}

std::optional<std::uint32_t> vantle_code_memory::window_split(std::uint32_t start,
                                                              std::uint32_t last) const {
    const bool s = has_high(start);
    const bool l = has_high(last);
    if (mode_ == 0 && (!has_low(start) || !has_low(last))) {
        return last & 0xFF800000u;
    }
    if (s || l) {
        return last & 0xFFF00000u;
    }
    return std::nullopt;
}

std::uint32_t vantle_code_memory::core_mask() const {
    return mode_ == 0 ? core_mask_wide : core_mask_narrow;
}

std::uint32_t vantle_code_memory::physical(std::uint32_t address) const {
    std::uint32_t p = translate(address);
    if (in_core(p)) {
        if (mode_ == 1) {
            p &= core_mask_narrow;
        } else if (description_.vantle_window == 1) {
            p &= core_mask_wide;
        }
    }
    return p;
}

void vantle_code_memory::plain_read(memory::request& r, std::uint32_t unit) {
    const std::uint32_t start = vantle_start_of(r);
    if (!in_core(start)) {
        plain_read_(r);
    } else if ((start & ~core_mask()) != 0) {
        memory_.read(static_cast<std::uint16_t>(r.thread), vantle_data_view, 4,
                     static_cast<std::uint32_t>((end_of(r) - start) / 4), start & core_mask(),
                     r.buffer);
    } else {
        core_read_(r, unit);
    }
}

void vantle_code_memory::plain_write(const memory::request& r, std::uint32_t unit) {
    const std::uint32_t start = vantle_start_of(r);
    if (!in_core(start)) {
        plain_write_(r);
    } else if ((start & ~core_mask()) != 0) {
        memory_.write(static_cast<std::uint16_t>(r.thread), vantle_data_view, 4,
                      static_cast<std::uint32_t>((end_of(r) - start) / 4), start & core_mask(),
                      r.buffer);
    } else {
        core_write_(r, unit);
    }
}

void vantle_code_memory::translated_read(memory::request& r) {
    if ((vantle_start_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::read_start_not_aligned);
    }
    if ((end_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::read_end_not_aligned);
    }
    translating_scope scope(translating_);
    std::uint32_t p = physical(vantle_start_of(r));
    const auto wanted = static_cast<std::uint32_t>((end_of(r) - vantle_start_of(r)) / 4);
    const std::uint32_t lead = (p & 2u) != 0 ? 1 : 0;
    p &= ~3u;
    std::uint32_t total = wanted + lead;
    total += total & 1u;
    std::vector<std::uint16_t> units(total);
    memory_.read(static_cast<std::uint16_t>(r.thread), vantle_data_view, 2, total, p, units.data());
    for (std::uint32_t k = 0; k < wanted; ++k) {
        const std::uint32_t word = 0xFFFF0000u | units[k + lead];
        std::memcpy(r.buffer + 4 * k, &word, 4);
    }
}

void vantle_code_memory::translated_write(const memory::request& r) {
    if ((vantle_start_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::write_start_not_aligned);
    }
    if ((end_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::write_end_not_aligned);
    }
    translating_scope scope(translating_);
    const auto thread = static_cast<std::uint16_t>(r.thread);
    std::uint32_t p = physical(vantle_start_of(r));
    const auto wanted = static_cast<std::uint32_t>((end_of(r) - vantle_start_of(r)) / 4);
    std::vector<std::uint16_t> units;
    if ((p & 2u) != 0) {
        p &= ~3u;
        std::uint32_t word = 0;
        memory_.read(thread, vantle_data_view, 4, 1, p, &word);
        units.push_back(static_cast<std::uint16_t>(word));
    }
    for (std::uint32_t k = 0; k < wanted; ++k) {
        units.push_back(static_cast<std::uint16_t>(vantle_word_at(r.buffer, k)));
    }
    if ((units.size() & 1u) != 0) {
        // The last unit is the low half of its word: the high half stays as it is.
        const std::uint32_t at = p + 2 * static_cast<std::uint32_t>(units.size() - 1);
        std::uint32_t word = 0;
        memory_.read(thread, vantle_data_view, 4, 1, at, &word);
        units.push_back(static_cast<std::uint16_t>(word >> 16));
    }
    memory_.write(thread, vantle_data_view, 2, static_cast<std::uint32_t>(units.size()), p,
                  units.data());
}

void vantle_code_memory::read_in_windows(memory::request& r, std::uint32_t unit) {
    if ((vantle_start_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::read_start_not_aligned);
    }
    if ((end_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::read_end_not_aligned);
    }
    if (same_window(vantle_start_of(r), last_of(r))) {
        if (translating_) {
            plain_read(r, unit);
        } else {
            translated_read(r);
        }
        return;
    }
    const std::optional<std::uint32_t> b = window_split(vantle_start_of(r), last_of(r));
    if (!b || translating_ || !inside(*b, r)) {
        plain_read(r, unit);
        return;
    }
    memory::request first = part_of(r, vantle_start_of(r), *b);
    memory::request second = part_of(r, *b, end_of(r));
    for (memory::request* p : {&first, &second}) {
        if (same_window(vantle_start_of(*p), last_of(*p))) {
            translated_read(*p);
        } else {
            plain_read(*p, unit);
        }
    }
}

void vantle_code_memory::write_in_windows(const memory::request& r, std::uint32_t unit) {
    if ((vantle_start_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::write_start_not_aligned);
    }
    if ((end_of(r) & 3u) != 0) {
        std::printf("%s", vantle_text::write_end_not_aligned);
    }
    if (same_window(vantle_start_of(r), last_of(r))) {
        if (translating_) {
            plain_write(r, unit);
        } else {
            translated_write(r);
        }
        return;
    }
    const std::optional<std::uint32_t> b = window_split(vantle_start_of(r), last_of(r));
    if (!b || translating_ || !inside(*b, r)) {
        plain_write(r, unit);
        return;
    }
    const memory::request first = part_of(r, vantle_start_of(r), *b);
    const memory::request second = part_of(r, *b, end_of(r));
    for (const memory::request* p : {&first, &second}) {
        if (same_window(vantle_start_of(*p), last_of(*p))) {
            translated_write(*p);
        } else {
            plain_write(*p, unit);
        }
    }
}

// A request that is partly Vantle code is split where the mask's lowest bit changes; a split
// point outside the request (possible with masks of no single boundary) leaves it whole, of the
// kind of its start.
bool vantle_code_memory::read(memory::request& r, std::uint32_t unit) {
    const bool first = is_vantle_code(vantle_start_of(r));
    const bool last = is_vantle_code(last_of(r));
    if (first && last) {
        read_in_windows(r, unit);
        return true;
    }
    if (!first && !last) {
        plain_read(r, unit);
        return true;
    }
    const std::uint32_t b = last_of(r) & (0u - mask_);
    if (!inside(b, r)) {
        first ? read_in_windows(r, unit) : plain_read(r, unit);
        return true;
    }
    memory::request low = part_of(r, vantle_start_of(r), b);
    memory::request high = part_of(r, b, end_of(r));
    if (first) {
        read_in_windows(low, unit);
        plain_read(high, unit);
    } else {
        plain_read(low, unit);
        read_in_windows(high, unit);
    }
    return true;
}

bool vantle_code_memory::write(const memory::request& r, std::uint32_t unit) {
    const bool first = is_vantle_code(vantle_start_of(r));
    const bool last = is_vantle_code(last_of(r));
    if (first && last) {
        write_in_windows(r, unit);
        return true;
    }
    if (!first && !last) {
        plain_write(r, unit);
        return true;
    }
    const std::uint32_t b = last_of(r) & (0u - mask_);
    if (!inside(b, r)) {
        first ? write_in_windows(r, unit) : plain_write(r, unit);
        return true;
    }
    const memory::request low = part_of(r, vantle_start_of(r), b);
    const memory::request high = part_of(r, b, end_of(r));
    if (first) {
        write_in_windows(low, unit);
        plain_write(high, unit);
    } else {
        plain_write(low, unit);
        write_in_windows(high, unit);
    }
    return true;
}

bool vantle_code_memory::read_instruction(std::uint32_t address, std::uint32_t& word,
                                          std::uint32_t& length, std::uint16_t thread) {
    if (!same_window(address, address)) {
        return false;
    }
    std::uint32_t first = 0;
    try {
        memory_.read(thread, vantle_code_view, 4, 1, address, &first);
    } catch (const std::exception&) {
        return false;
    }
    if ((first >> 8 & 0xFFu) == vantle_trap) {
        word = switch_word(first == plain_trap_word ? plain_trap_base_full : plain_trap_base, 0,
                           first);
        length = 4;
        return true;
    }
    if ((first >> 14 & 3u) == 3u) {
        std::uint32_t second = 0;
        try {
            memory_.read(thread, vantle_code_view, 4, 1, address + 4, &second);
        } catch (const std::exception&) {
            return false;
        }
        if ((second >> 8 & 0xFFu) == vantle_trap) {
            word = switch_word(plain_trap_base, first, second);
            length = 8;
            return true;
        }
    }
    word = first;
    length = 0;
    return true;
}

} // namespace korva
