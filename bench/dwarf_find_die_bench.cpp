// The DWARF reader's lookup of an entry by its .debug_info offset, over a store of a million
// entries, beside std::lower_bound on a plain vector of the same offsets, in the same run: once
// in ascending order (the reader's walks over a unit) and once in a random order. The goal is
// a lookup within 1.5 times the plain search. Run by hand: build/release/bench/dwarf_find_die_bench

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "symbols/dwarf/dwarf_readers.h"

namespace {

constexpr std::uint32_t kEntries = 1000000;
constexpr int kRounds = 5;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few rounds of looking every offset up in the given order.
template <class Lookup>
double best_time(const std::vector<std::uint32_t>& order, Lookup lookup, std::uint64_t& sum) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t offset : order)
            sum += lookup(offset);
        best = std::min(best, seconds_since(start));
    }
    return best;
}

} // namespace

int main() {
    std::mt19937 random(74);
    std::uniform_int_distribution<std::uint32_t> gap(1, 40);
    symbols::CDWARF2 reader(nullptr);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(kEntries);
    std::uint32_t offset = 0xb;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        symbols::CDWARFEntry e;
        e.offset = offset;
        e.index = i;
        reader.Entries().push_back(e);
        offsets.push_back(offset);
        offset += gap(random);
    }
    std::vector<std::uint32_t> shuffled = offsets;
    std::shuffle(shuffled.begin(), shuffled.end(), random);

    std::uint64_t sum = 0;
    // Each answers where the entry is, without reading it.
    const auto find_die = [&](std::uint32_t o) {
        return reinterpret_cast<std::uintptr_t>(reader.FindDIE(o, false));
    };
    const auto plain = [&](std::uint32_t o) {
        const auto at = std::lower_bound(offsets.begin(), offsets.end(), o);
        return at != offsets.end() && *at == o ? reinterpret_cast<std::uintptr_t>(&*at) : 0;
    };
    std::printf("FindDIE by offset over %u entries, best of %d rounds\n", kEntries, kRounds);
    for (const auto& [label, order] :
         {std::make_pair("sequential", &offsets), std::make_pair("random", &shuffled)}) {
        const double ours = best_time(*order, find_die, sum);
        const double peer = best_time(*order, plain, sum);
        std::printf("  %-10s FindDIE %7.2f ns  lower_bound %7.2f ns  ratio %.2f (goal 1.5)\n",
                    label, ours * 1e9 / kEntries, peer * 1e9 / kEntries, ours / peer);
    }
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sum));
    return 0;
}
