#pragma once

// Memory behind the fake MIPS32 core for the core model's tests: words at virtual addresses
// (what kseg1 shows of physical memory, so the coherence manager's registers can sit there),
// and an instruction scratchpad (ISPRAM) that the cache operations reach while ErrCtl.SPR is set,
// the way the core's Index Load Tag and Index Store Data do.

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace mips_model_testing {

namespace spram_reg {
constexpr std::uint32_t errctl = 98;
constexpr std::uint32_t itag_lo = 100;
constexpr std::uint32_t idata_lo = 132;
constexpr std::uint32_t idata_hi = 133;
constexpr std::uint32_t errctl_spr = 1u << 28;
} // namespace spram_reg

class scripted_memory_comms : public fake_mips_comms {
public:
    // Virtual address -> word; 0 where nothing was set.
    std::map<std::uint32_t, std::uint32_t> words;
    // Word transfers at these addresses are refused (the comms answer false).
    std::set<std::uint32_t> refused;
    std::vector<std::uint32_t> word_writes; // addresses, in order

    // The scratchpad: its words in address order, the tags Index Load Tag finds at given
    // indexes, and whether it answers big-endian (which half of a doubleword is IDataLo).
    std::vector<std::uint32_t> spram;
    std::map<std::uint32_t, std::uint32_t> spram_tags;
    bool spram_big_endian = true;
    // Cache operations made while ErrCtl.SPR was clear (they would hit the real cache).
    int ops_outside_spram = 0;

    bool read(memory::request& r, bool) override {
        const auto start = static_cast<std::uint32_t>(r.range.start);
        const auto end = static_cast<std::uint32_t>(r.range.end);
        for (std::uint32_t a = start; a != end; a += 4) {
            if (refused.count(a) != 0) {
                return false;
            }
            const std::uint32_t w = words[a];
            std::memcpy(r.buffer + (a - start), &w, 4);
        }
        return true;
    }
    bool write(const memory::request& r, bool, bool) override {
        const auto start = static_cast<std::uint32_t>(r.range.start);
        const auto end = static_cast<std::uint32_t>(r.range.end);
        for (std::uint32_t a = start; a != end; a += 4) {
            if (refused.count(a) != 0) {
                return false;
            }
            std::uint32_t w = 0;
            std::memcpy(&w, r.buffer + (a - start), 4);
            words[a] = w;
            word_writes.push_back(a);
        }
        return true;
    }
    void cache_op(std::uint32_t thread, const zel::address_range& range, std::uint32_t,
                  std::uint32_t operation, std::uint32_t, std::uint32_t) override {
        fake_mips_comms::cache_op(thread, range, 0, operation, 0, 0);
        auto& regs = registers[thread & 3u];
        if ((regs[spram_reg::errctl] & spram_reg::errctl_spr) == 0) {
            ++ops_outside_spram;
            return;
        }
        const auto index = static_cast<std::uint32_t>(range.start) & 0x7FFFFFFFu;
        const std::size_t first = (index & ~7u) / 4; // the doubleword's first word
        const std::size_t lo = spram_big_endian ? first + 1 : first;
        const std::size_t hi = spram_big_endian ? first : first + 1;
        if (operation == 4) { // Index Load Tag
            auto tag = spram_tags.find(static_cast<std::uint32_t>(range.start));
            regs[spram_reg::itag_lo] = tag == spram_tags.end() ? 0 : tag->second;
            regs[spram_reg::idata_lo] = hi < spram.size() ? spram[lo] : 0;
            regs[spram_reg::idata_hi] = hi < spram.size() ? spram[hi] : 0;
        } else if (operation == 12 && hi < spram.size()) { // Index Store Data
            spram[lo] = regs[spram_reg::idata_lo];
            spram[hi] = regs[spram_reg::idata_hi];
        }
    }
};

} // namespace mips_model_testing
