// The trigger actions: the kinds and enables of each action, the action register a core's
// configuration selects, and the change the library's action update makes in each register
// scheme, checked against the schemes' own tables for every trigger index and kind.

#include "debug/breakpoints/mips/trigger_actions.h"

#include "library/mips_breakpoint_values.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace mips_triggers;

TEST(TriggerActions, EachActionHasItsEnableAndKind) {
    struct row {
        std::int32_t action;
        bool known;
        bool breaks;
        std::uint32_t kind;
    } rows[] = {
        {0, true, true, 0},    {1, true, false, 0},  {2, true, false, 1},  {3, true, false, 2},
        {10, true, false, 3},  {11, true, false, 6}, {12, true, false, 5}, {13, true, false, 7},
        {14, true, false, 4},  {4, false, false, 0}, {7, false, false, 0}, {-1, false, false, 0},
        {15, false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.action);
        const action_effect effect = effect_of_action(r.action);
        EXPECT_EQ(effect.known, r.known);
        EXPECT_EQ(effect.breaks, r.breaks);
        EXPECT_EQ(effect.kind, r.kind);
    }
    // A breakpoint's trace-action choice k (1 to 7) is action 2, 3, 10, 14, 12, 11, 13: kind k.
    const std::int32_t byChoice[] = {2, 3, 10, 14, 12, 11, 13};
    for (std::uint32_t k = 1; k <= 7; ++k) {
        EXPECT_EQ(effect_of_action(byChoice[k - 1]).kind, k);
    }
}

TEST(TriggerActions, TheConfigurationSelectsTheActionRegister) {
    struct row {
        std::uint32_t prid;
        std::uint32_t config3;
        std::uint32_t instruction;
        std::uint32_t data;
    } rows[] = {
        {0x0001A800, 0, 223, 255},
        {0x0001B000, 0, 7702, 7703},
        {0x0001B000, 1u << 8, 924, 925},
        {0x0001A800, 1u << 8, 924, 925},
        {0x0001B0FF, 0xFFFFFEFF, 7702, 7703},
    };
    for (const row& r : rows) {
        const targets::mips::config config(r.prid, 0, 0,
                                           {0x80000000u, 0x80000000u, 0x80000000u, r.config3});
        EXPECT_EQ(action_register(config, true), r.instruction);
        EXPECT_EQ(action_register(config, false), r.data);
    }
}

// The kind table of the pair registers: bits of the trigger's half cleared, then set.
struct pair_kind {
    std::uint32_t cleared;
    std::uint32_t set;
};
constexpr pair_kind kPairKinds[] = {{0x7, 0x0}, {0x7, 0x1}, {0x1, 0x0}, {0x7, 0x3},
                                    {0x3, 0x4}, {0x7, 0x5}, {0x5, 0x4}, {0x0, 0x7}};

// Every index 0 to 15 and kind 0 to 7 of each scheme gives the register, keep mask and set bits of
// the scheme's table; an index the scheme does not serve changes nothing in its first register.
TEST(TriggerActions, TheActionUpdateFollowsEachSchemesTable) {
    struct scheme {
        const char* name;
        std::uint32_t reg;
        std::vector<std::uint32_t> pairs;
        std::uint32_t limit;
    };
    const std::vector<scheme> schemes = {
        {"instruction pairs", 7702, {7702, 7705, 7712, 7713}, 7},
        {"data pairs", 7703, {7703, 7707}, 3},
        {"TraceIBPC", 223, {}, 8},
        {"TraceDBPC", 255, {}, 8},
        {"iFlowtrace instructions", 924, {}, 14},
        {"iFlowtrace data", 925, {}, 14},
    };
    for (const scheme& s : schemes) {
        for (std::uint32_t n = 0; n <= 15; ++n) {
            for (std::uint32_t k = 0; k <= 7; ++k) {
                SCOPED_TRACE(std::string(s.name) + " " + std::to_string(n) + " " +
                             std::to_string(k));
                const BreakpointActionChange change = BreakpointActionUpdate(s.reg, n, k);
                std::uint32_t reg = s.reg;
                std::uint32_t keep = 0xFFFFFFFFu;
                std::uint32_t set = 0;
                if (n <= s.limit) {
                    if (!s.pairs.empty()) {
                        const std::uint32_t shift = (n % 2 == 1) ? 16 : 0;
                        reg = s.pairs[n / 2];
                        keep = ~(kPairKinds[k].cleared << shift);
                        set = kPairKinds[k].set << shift;
                    } else if (s.reg == 223 || s.reg == 255) {
                        keep = ~(0x7u << (3 * n));
                        set = (k << (3 * n)) | 0x30000000u;
                    } else {
                        keep = ~(1u << n);
                        set = 0x10000000u | (k == 1 ? 1u << n : 0);
                    }
                }
                EXPECT_EQ(change.register_index, reg);
                EXPECT_EQ(change.clear_mask, keep);
                EXPECT_EQ(change.set_bits, set);
            }
        }
    }
}

} // namespace
