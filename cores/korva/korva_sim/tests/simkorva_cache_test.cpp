#include "cores/korva/korva_sim/simkorva.h"

#include "cores/korva/korva_sim/korva_cache_model.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "cores/korva/korva_sim/tests/support/settings_utilities.h"
#include "foundation/numbers/address_range.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using korva_sim_testing::korva_word_view;

constexpr std::uint32_t txenable = 0;
constexpr std::uint8_t line_ram = 12;
constexpr std::uint8_t code_tag_ram = 14;
constexpr std::uint8_t code_lru_ram = 15;
constexpr std::uint32_t code_config = 0x04830020u;
constexpr std::uint32_t code_partitions = 0x04830220u;
constexpr std::uint32_t code_line_flush = 0x04500000u;
constexpr std::uint32_t flush_register_1 = 0x04830038u;
constexpr std::uint32_t flush_register_2 = 0x04830040u;
// MMU on, 16 KB caches (index 2 for both): 4 ways of 64 sets, tag shift 5.
constexpr std::uint32_t mmu_word = 7u | (2u << 16) | (2u << 13);

// The tests' utilities with the cache policy setting of the test.
class policy_utilities : public korva_sim_testing::settings_utilities {
public:
    explicit policy_utilities(const std::string& policy)
        : settings_utilities({{"korva2-cache-policy", policy}}) {}
};

// A Korva 2 core whose instruction cache holds the line of `code` in way 1 and a stale line in
// way 3, thread 0 having every set; connected, with its memories registered. The view moves the
// cache RAMs as memory types of their own unless the test says otherwise.
struct cached_core {
    static constexpr std::uint32_t code = 0x08000100u;
    static constexpr std::uint32_t stale = 0x08000200u;

    explicit cached_core(const std::string& policy, bool cache_ram_types = true)
        : utilities(policy) {
        if (cache_ram_types) {
            view.memory_types = {0, 10, 11, 12, 13, 14, 15};
        }
        view.target_description.identity = {2, 1, 0, 0};
        // Thread 0 stopped, so that the cache sizes can be found at connection.
        view.put_control(0, txenable, 0);
        made = korva_sim::make_processor(korva_sim::variant::korva2, utilities, view);
        core = dynamic_cast<korva_sim::simkorva*>(made.get());
        const auto mmu_register =
            core->constants().values[targets::korva_constants::position::SYSC_CACHE_MMU_CONFIG];
        view.put(0, mmu_register, mmu_word);
        view.put(0, code_config, 1);
        view.put(0, code_partitions, 0x0F0F);
        hold(code, 1, true);
        hold(stale, 3, false);
        view.put(0, line_at(code, 1), 0x0BAD0C0Du, line_ram);
        view.put(0, flush_word(stale, 3), 1);
        core->connect();
        core->register_memory(utilities.map());
    }
    static std::uint32_t line_of(std::uint32_t address, std::uint32_t way) {
        return ((address >> 6) & 63) + way * 64;
    }
    static std::uint32_t line_at(std::uint32_t address, std::uint32_t way) {
        return line_of(address, way) * 64 + (address & 63);
    }
    static std::uint32_t flush_word(std::uint32_t address, std::uint32_t way) {
        return code_line_flush + line_of(address, way) * 64;
    }
    void hold(std::uint32_t address, std::uint32_t way, bool live) {
        view.put(0, 4 * line_of(address, way), ((address >> 5) & ~7u) | 1u, code_tag_ram);
        const std::uint32_t set = (address >> 6) & 63;
        const std::uint32_t lru = view.get(0, 4 * set, code_lru_ram);
        view.put(0, 4 * set, live ? lru | 1u << way : lru & ~(1u << way), code_lru_ram);
    }
    // The host patches the code through the memory map.
    void patch(std::uint32_t word) {
        const memory::request r(0, zel::make_range32(code, 4),
                                reinterpret_cast<const std::uint8_t*>(&word), 0);
        utilities.map().write(r);
    }

    korva_word_view view;
    policy_utilities utilities;
    std::unique_ptr<simulator::processor> made;
    korva_sim::simkorva* core = nullptr;
};

TEST(SimkorvaCacheTest, ACodePatchIsInTheInstructionCacheWhenTheThreadRunsUnderEachPolicy) {
    struct row {
        const char* policy;
        bool cache_ram_types;
        bool lines_refreshed;
        bool flushed_whole;
    };
    const row rows[] = {
        {"invalidate-all-using-lines", true, true, false},
        {"invalidate-all-using-flush", true, false, true},
        // A misspelt policy is the lines policy.
        {"invalidate-all-using-flsh", true, true, false},
        // A link without the cache RAMs cannot refresh lines: the caches are flushed whole.
        {"invalidate-all-using-lines", false, false, true},
        {"invalidate-all-using-flush", false, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.policy) + (r.cache_ram_types ? "" : ", no cache RAM types"));
        cached_core c(r.policy, r.cache_ram_types);
        c.patch(0xC0DE0001u);
        c.core->resume(0, false);
        EXPECT_EQ(c.view.get(0, cached_core::line_at(cached_core::code, 1), line_ram) ==
                      0xC0DE0001u,
                  r.lines_refreshed);
        // The line whose LRU bit is clear is invalidated by the lines policy.
        EXPECT_EQ(c.view.get(0, cached_core::flush_word(cached_core::stale, 3)) == 0,
                  r.lines_refreshed);
        EXPECT_EQ(c.view.get(0, flush_register_1) == 1 && c.view.get(0, flush_register_2) == 1,
                  r.flushed_whole);
        // Nothing written since: the next run changes no line.
        c.view.put(0, cached_core::line_at(cached_core::code, 1), 0x0BAD0C0Du, line_ram);
        c.core->halt(0);
        c.core->resume(0, false);
        EXPECT_EQ(c.view.get(0, cached_core::line_at(cached_core::code, 1), line_ram), 0x0BAD0C0Du);
    }
}

TEST(SimkorvaCacheTest, TheFallBackToFlushingIsLoggedOnceAndOnlyWhenTheLinesPolicyWasChosen) {
    const std::string text = "The simulator link offers no instruction cache RAMs to refresh "
                             "lines in: cache policy invalidate-all-using-flush is used instead";
    const auto times_logged = [&](const cached_core& c) {
        std::size_t n = 0;
        for (const auto& line : c.utilities.lines) {
            n += line.text == text ? 1 : 0;
        }
        return n;
    };
    cached_core lines("invalidate-all-using-lines", false);
    for (int run = 0; run < 2; ++run) {
        lines.patch(0xC0DE0001u + run);
        lines.core->resume(0, false);
        lines.core->halt(0);
    }
    EXPECT_EQ(times_logged(lines), 1u);
    cached_core flush("invalidate-all-using-flush", false);
    flush.patch(0xC0DE0001u);
    flush.core->resume(0, false);
    EXPECT_EQ(times_logged(flush), 0u);
    cached_core reached("invalidate-all-using-lines");
    reached.patch(0xC0DE0001u);
    reached.core->resume(0, false);
    EXPECT_EQ(times_logged(reached), 0u);
}

TEST(SimkorvaCacheTest, TheLockedLinesAreMemoryOfTheMapAndUnheldOnesReadAsDeadDead) {
    cached_core c("invalidate-all-using-lines");
    // Thread 0's locked instruction lines start at 0x08000000.
    c.view.put(0, 0x04830680u, 0x08000000u);
    // The cache state is read when a thread first runs.
    c.core->resume(0, false);
    c.core->halt(0);
    std::uint32_t words[2] = {0, 0};
    memory::request held(0, zel::make_range32(0x84000100u, 4),
                         reinterpret_cast<std::uint8_t*>(&words[0]), 0);
    memory::request unheld(0, zel::make_range32(0x84000140u, 4),
                           reinterpret_cast<std::uint8_t*>(&words[1]), 0);
    c.utilities.map().read(held);
    c.utilities.map().read(unheld);
    EXPECT_EQ(words[0], 0x0BAD0C0Du);
    EXPECT_EQ(words[1], korva_sim::unheld_locked_word);
}

} // namespace
