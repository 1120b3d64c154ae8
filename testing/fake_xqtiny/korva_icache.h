#pragma once

// The instruction cache of a Korva core of the XQtiny stand-in, with the state a simulator keeps
// of it: four ways of 64-byte lines, a tag RAM (memory type 14, one word per line: the address
// bits from bit tag_shift + 3 above bit 2, bit 0 valid), an LRU RAM (type 15, one word per set:
// bit w set while way w holds a line) and a line RAM (type 12, the lines' bytes, line n at
// 64 n). The data cache is not modelled: its RAMs (types 10, 11 and 13) are plain words.
//
// The cache follows the core's control words in the Korva core model: it is on while the
// instruction-cache configuration word (0x04830020) is not 0 and the MMU mode of the MMU
// configuration word (0x04830028; low bits 7 on, 4 without 1 enhanced bypass, else bypass) is
// not bypass. The same word sizes it (bits 13-15 index 4 KiB to 128 KiB, or 64 bytes to 2 KiB
// with bit 25 set; 4 KiB from index 0); a change of size empties it. A thread's fetch goes to
// the set that its partition word (0x04830220 + 8 t) gives the address: the global partition
// for addresses above 0xFFFF and in MMU mode on, else the local one (size fields in bits 0-3 and
// 8-11, offsets in bits 16-19 and 24-27, in sixteenths of a way). A miss fills a free way, or way
// 0, from memory; a hit answers from the line RAM, however stale. A word written to
// 0x04500000 + 64 n invalidates line n; a 1 written to either whole-cache flush register
// (0x04830038, 0x04830040) empties the cache.

#include "testing/jtag_chain/korva_core_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace fake_xqtiny {

class korva_icache {
public:
    static constexpr std::uint32_t ways = 4;
    static constexpr std::uint32_t line_size = 64;
    static constexpr std::uint8_t data_tag_ram = 10;
    static constexpr std::uint8_t data_lru_ram = 11;
    static constexpr std::uint8_t line_ram = 12;
    static constexpr std::uint8_t data_line_ram = 13;
    static constexpr std::uint8_t tag_ram = 14;
    static constexpr std::uint8_t lru_ram = 15;

    // Memory words, as the thread sees them.
    using memory = std::function<std::uint32_t(std::uint32_t address)>;

    // The model is not owned and outlives the cache.
    explicit korva_icache(xq_testing::korva_core_model& core) : core_(core) {}

    static bool is_ram(std::uint32_t type) { return type >= data_tag_ram && type <= lru_ram; }

    // The instruction word at the address as the thread fetches it.
    std::uint32_t fetch(unsigned thread, std::uint32_t address, const memory& from);
    // Acts on a write to a flush register; true when the word was one (it is stored as well).
    bool flush_write(std::uint32_t address, std::uint32_t value);
    // Words of the cache RAMs, by memory type and byte address; false outside them.
    bool read_ram(std::uint32_t type, std::uint32_t address, std::uint32_t& word);
    bool write_ram(std::uint32_t type, std::uint32_t address, std::uint32_t word);
    // Lines filled from memory so far.
    std::uint64_t fills() const noexcept { return fills_; }

private:
    bool enabled();
    // Brings the arrays to the size the MMU configuration word gives.
    void size_up();
    std::uint32_t tag_of(std::uint32_t address) const;
    std::uint32_t set_of(unsigned thread, std::uint32_t address);
    void empty();

    xq_testing::korva_core_model& core_;
    std::uint32_t lines_per_way_ = 0;
    std::uint32_t tag_shift_ = 3;
    std::vector<std::uint32_t> tags_;
    std::vector<std::uint32_t> lru_;
    std::vector<std::uint8_t> lines_;
    // The data cache's RAMs, by type and address.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> data_rams_;
    std::uint64_t fills_ = 0;
};

} // namespace fake_xqtiny
