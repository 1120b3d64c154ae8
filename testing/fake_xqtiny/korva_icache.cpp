/*
 * Looks addresses up in tag, LRU and line arrays that share one numbering: line = set + way *
 * lines_per_way_. A fetch checks that the cache is on, sizes the arrays, picks the set and tag,
 * fills a line on a miss and then answers from the line bytes. Flushes and RAM accesses work on
 * the same arrays, so what they change decides what the next fetch finds. The arrays follow the
 * configuration word lazily, so size_up has to run before they are indexed.
 */
#include "testing/fake_xqtiny/korva_icache.h"

#include <algorithm>

namespace fake_xqtiny {

namespace {

constexpr std::uint32_t mmu_config_word = 0x04830028u;
constexpr std::uint32_t icache_config_word = 0x04830020u;
constexpr std::uint32_t partition_words = 0x04830220u;
constexpr std::uint32_t partition_stride = 8;
constexpr std::uint32_t line_flush_base = 0x04500000u;
constexpr std::uint32_t flush_word_1 = 0x04830038u;
constexpr std::uint32_t flush_word_2 = 0x04830040u;
constexpr std::uint32_t tag_valid = 1u;
constexpr std::uint32_t tag_low_bits = 7u;
constexpr std::uint32_t line_shift = 6;
constexpr std::uint32_t large_sizes[8] = {4096, 8192, 16384, 32768, 65536, 131072, 0, 0};
constexpr std::uint32_t small_sizes[8] = {64, 128, 256, 512, 1024, 2048, 0, 0};

enum class mmu_mode { on, enhanced_bypass, bypass };

// Of the low three bits, 7 is on, 4 and 6 are enhanced bypass, and the rest, 5 included, are
// bypass.
mmu_mode mode_of(std::uint32_t word) {
    if ((word & 7u) == 7u)
        return mmu_mode::on;
    if ((word & 4u) != 0 && (word & 1u) == 0)
        return mmu_mode::enhanced_bypass;
    return mmu_mode::bypass;
}

std::uint32_t field(std::uint32_t word, std::uint32_t shift) {
    return (word >> shift) & 0xFu;
}

} // namespace

// Turning the cache off clears nothing, so lines filled before can hit again once it is back on.
bool korva_icache::enabled() {
    return core_.read(icache_config_word) != 0 &&
           mode_of(core_.read(mmu_config_word)) != mmu_mode::bypass;
}

void korva_icache::size_up() {
    const std::uint32_t word = core_.read(mmu_config_word);
    const std::uint32_t index = (word >> 13) & 7u;
    const std::uint32_t size = ((word >> 25) & 1u) != 0 ? small_sizes[index] : large_sizes[index];
    // 4096 bytes give 16 lines per way. Sizes below 256, the table's 0 entries included, give 0,
    // and fetch then goes straight to memory.
    const std::uint32_t lines_per_way = size / line_size / ways;
    if (lines_per_way == lines_per_way_)
        return;
    lines_per_way_ = lines_per_way;
    tag_shift_ = 3;
    // One more shift for each doubling past 4 KiB: 3 up to 4096, 8 for 131072.
    for (std::uint32_t s = size; s > 4096; s /= 2)
        ++tag_shift_;
    tags_.assign(ways * lines_per_way, 0);
    lru_.assign(lines_per_way, 0);
    lines_.assign(std::size_t{ways} * lines_per_way * line_size, 0);
}

std::uint32_t korva_icache::tag_of(std::uint32_t address) const {
    // With a shift of 3, 0x2040 becomes 0x409. The valid bit is part of the compared value, so an
    // invalidated line cannot match.
    return ((address >> tag_shift_) & ~tag_low_bits) | tag_valid;
}

std::uint32_t korva_icache::set_of(unsigned thread, std::uint32_t address) {
    const std::uint32_t word = core_.read(partition_words + partition_stride * thread);
    const bool global =
        (address & 0xFFFF0000u) != 0 || mode_of(core_.read(mmu_config_word)) == mmu_mode::on;
    const std::uint32_t unit = std::max<std::uint32_t>(lines_per_way_ / 16, 1);
    const std::uint32_t offset = field(word, global ? 24 : 16) * unit;
    // The low bits from unit - 1 stay in the set number whatever the partition, because tag_of
    // shifts them out for ways of more than 16 lines. With 32 lines per way, unit is 2: size field
    // 7 gives mask 15, and offset field 8 gives 16, so the thread uses sets 16 to 31.
    const std::uint32_t mask = (field(word, global ? 8 : 0) * unit) | (unit - 1);
    // The modulo matters for ways of fewer than 16 lines, where the fields can name sets that do
    // not exist.
    return (((address >> line_shift) & mask) | offset) % lines_per_way_;
}

std::uint32_t korva_icache::fetch(unsigned thread, std::uint32_t address, const memory& from) {
    if (!enabled())
        return from(address);
    size_up();
    if (lines_per_way_ == 0)
        return from(address);
    const std::uint32_t set = set_of(thread, address);
    const std::uint32_t tag = tag_of(address);
    std::uint32_t way = 0;
    while (way < ways && tags_[set + way * lines_per_way_] != tag)
        ++way;
    if (way == ways) {
        // A miss: a free way, else way 0, takes the line from memory.
        way = 0;
        // Free means a clear LRU bit; the tag's valid bit is not looked at here, so fills and
        // flushes change both together.
        while (way < ways && (lru_[set] >> way & 1u) != 0)
            ++way;
        if (way == ways)
            way = 0;
        const std::uint32_t line = set + way * lines_per_way_;
        const std::uint32_t base = address & ~(line_size - 1);
        for (std::uint32_t k = 0; k < line_size; k += 4) {
            const std::uint32_t word = from(base + k);
            for (std::uint32_t b = 0; b < 4; ++b)
                lines_[line * line_size + k + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
        tags_[line] = tag;
        lru_[set] |= 1u << way;
        ++fills_;
    }
    const std::size_t at =
        std::size_t{set + way * lines_per_way_} * line_size + (address & (line_size - 1) & ~3u);
    std::uint32_t word = 0;
    for (std::uint32_t b = 0; b < 4; ++b)
        word |= std::uint32_t{lines_[at + b]} << (8 * b);
    return word;
}

// The line bytes and the fill count stay; cleared tags are enough to make the next fetch miss.
void korva_icache::empty() {
    std::fill(tags_.begin(), tags_.end(), 0);
    std::fill(lru_.begin(), lru_.end(), 0);
}

bool korva_icache::flush_write(std::uint32_t address, std::uint32_t value) {
    if (address == flush_word_1 || address == flush_word_2) {
        // Another value empties nothing, but the address still counts as a flush register.
        if (value == 1)
            empty();
        return true;
    }
    size_up();
    const std::uint32_t lines = ways * lines_per_way_;
    // The lower bound is tested first because the unsigned difference would wrap. With no lines
    // the range is empty, so the divisions by lines_per_way_ below never see 0.
    if (address < line_flush_base || address - line_flush_base >= lines * line_size)
        return false;
    const std::uint32_t line = (address - line_flush_base) / line_size;
    tags_[line] &= ~tag_valid;
    lru_[line % lines_per_way_] &= ~(1u << (line / lines_per_way_));
    return true;
}

bool korva_icache::read_ram(std::uint32_t type, std::uint32_t address, std::uint32_t& word) {
    size_up();
    const std::size_t n = address / 4;
    switch (type) {
    case tag_ram:
        if (n >= tags_.size())
            return false;
        word = tags_[n];
        return true;
    case lru_ram:
        if (n >= lru_.size())
            return false;
        word = lru_[n];
        return true;
    case line_ram:
        // Widened before the addition, so an address near the top of 32 bits does not wrap into
        // range.
        if (std::size_t{address} + 4 > lines_.size())
            return false;
        word = 0;
        for (std::uint32_t b = 0; b < 4; ++b)
            word |= std::uint32_t{lines_[(address & ~3u) + b]} << (8 * b);
        return true;
    default: {
        // Types 10, 11 and 13 take any address and read 0 until written; a type outside the RAMs
        // also sets the word to 0 but returns false.
        const auto found = data_rams_.find({type, address & ~3u});
        word = found == data_rams_.end() ? 0 : found->second;
        return is_ram(type);
    }
    }
}

bool korva_icache::write_ram(std::uint32_t type, std::uint32_t address, std::uint32_t word) {
    size_up();
    const std::size_t n = address / 4;
    switch (type) {
    case tag_ram:
        if (n >= tags_.size())
            return false;
        // Stored as given: a word equal to what tag_of returns makes a later fetch hit in that
        // line.
        tags_[n] = word;
        return true;
    case lru_ram:
        if (n >= lru_.size())
            return false;
        lru_[n] = word;
        return true;
    case line_ram:
        if (std::size_t{address} + 4 > lines_.size())
            return false;
        // Only the bytes change, so a line with a valid tag serves the new word without a fill.
        for (std::uint32_t b = 0; b < 4; ++b)
            lines_[(address & ~3u) + b] = static_cast<std::uint8_t>(word >> (8 * b));
        return true;
    default:
        if (!is_ram(type))
            return false;
        data_rams_[{type, address & ~3u}] = word;
        return true;
    }
}

} // namespace fake_xqtiny
