/*
 * Checks how a Korva 2 processor shows the host the interrupted program after a trap, in place of
 * the trap code the thread is stopped in. trap_fixture connects the processor, stops thread 0 at
 * the trap's SWITCH and lays the trap frame below the stack pointer; fill_context supplies the
 * saved registers the frame points to. trap() starts the indirection, and reads and writes of
 * saved registers then use the saved context. resume or a further trap writes the changes to
 * memory and steps past the SWITCH, while reset drops them.
 */
#include "cores/korva/korva_sim/ruv_indirection.h"

#include "cores/korva/korva_sim/simkorva.h"
#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "foundation/settings/section_impl.h"
#include "probe_server/target_settings.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using korva_sim_testing::korva_word_view;

constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t txstatus = 2;
constexpr std::uint32_t txmaski = 35;
constexpr std::uint32_t pc = 40;
constexpr std::uint32_t a0stp = 48;
constexpr std::uint32_t d0_1 = 81;
constexpr std::uint32_t d0_3 = 83;
constexpr std::uint32_t a1_2 = 66;
constexpr std::uint32_t catch0 = 16;
constexpr std::uint32_t trap_word = 0xAFC20208u;
constexpr std::uint32_t sp = 0x08001000u;
constexpr std::uint32_t at = 0x08000200u;
constexpr std::uint32_t context = 0x08002000u;

// Session utilities whose "korva-unwind-ruv" setting the test chooses.
class unwind_utilities : public xq_testing::sim_utilities {
public:
    // The setting is fixed here by applying a section over the defaults, so it is in place before
    // a processor is built on these utilities.
    explicit unwind_utilities(bool unwind) : settings_("", "false", "false") {
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        section.set("korva-unwind-ruv", unwind ? "true" : "false");
        settings_.apply(section);
    }
    const config::target_settings& target_settings() override { return settings_; }

private:
    config::target_settings_impl settings_;
};

// A Korva 2 processor whose trap contexts use the fast layout when asked.
class korva2_with_layout : public korva_sim::simkorva2 {
public:
    korva2_with_layout(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view,
                       bool fast)
        : simkorva2(utilities, view), fast_(fast) {}
    // The layout comes from the test's flag and not from the state of the thread.
    bool fast_ruv_context(std::uint32_t) override { return fast_; }

private:
    bool fast_;
};

// Thread 0 stopped at the trap's SWITCH, its frame below the stack pointer.
struct trap_fixture {
    explicit trap_fixture(bool unwind = true, bool fast = false) : utilities(unwind) {
        view.target_description.identity = {2, 1, 0, 0};
        // The thread is enabled while the processor connects and registers its memory, and
        // disabled afterwards so that it is stopped when the trap is handled.
        view.put_control(0, txenable, 1);
        core = std::make_unique<korva2_with_layout>(utilities, view, fast);
        core->connect();
        core->register_memory(utilities.map());
        view.put_control(0, txenable, 0);
        view.registers[{0, a0stp}] = sp;
        view.registers[{0, pc}] = at;
        view.put(0, at, trap_word);
        // With signal 0 in the frame the signal is taken from the SWITCH word, so the default trap
        // is one that is taken over.
        frame(0, 0, 0);
    }
    // The words the trap code leaves below the stack pointer.
    void frame(std::uint32_t signal, std::uint32_t trigger, std::uint32_t trapping,
               std::uint32_t mask = 0xAAAA5555u) {
        view.put(0, sp - 12, context);
        view.put(0, sp - 16, mask);
        view.put(0, sp - 20, signal);
        view.put(0, sp - 24, trigger);
        view.put(0, sp - 28, trapping);
    }
    // Context word n holds 0xC0000000 + n, the save mask apart.
    void fill_context(std::uint32_t save_mask_word, std::uint32_t save_mask, std::uint32_t words) {
        for (std::uint32_t n = 0; n < words; ++n) {
            view.put(0, context + 4 * n, n == save_mask_word ? save_mask : 0xC0000000u + n);
        }
    }
    // Gives 1 when the trap is taken over and 3 when the stop is reported as it is.
    std::uint32_t trap() { return core->handle_break(0, 1, integer_variant(at)); }
    std::uint32_t read(std::uint32_t index) {
        return static_cast<std::uint32_t>(core->read_register(0, index).to_uint64());
    }
    void write(std::uint32_t index, std::uint32_t value) {
        core->write_register(0, index, integer_variant(value));
    }
    std::size_t logged(int level, const std::string& text) const {
        const auto texts = utilities.texts_at(level);
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    // The processor is built on view and utilities, so it is declared after them and destroyed
    // first.
    korva_word_view view;
    unwind_utilities utilities;
    std::unique_ptr<korva2_with_layout> core;
};

TEST(RuvIndirectionTest, TheHostSeesTheInterruptedProgramAndItsWritesReachTheSavedContext) {
    trap_fixture f;
    f.fill_context(0, 0x0040001Fu, 32);
    f.view.registers[{0, d0_3}] = 0x1111;
    f.view.registers[{0, txmaski}] = 0x2222;
    f.view.put_control(0, txstatus, 0xFFFFFFFFu);
    ASSERT_EQ(f.trap(), simulator::break_result::evaluate_again);
    EXPECT_EQ(f.logged(20, "(THR 0): Ruv Unhandled: Indirecting enabled - "
                           "trigger=0x00000000->0x00000000 sig=00000003 inst=afc20208"),
              1u);
    EXPECT_TRUE(f.core->ruv_indirected(0));
    // Bit 0x400 of the halt code marks a stop whose registers are indirected.
    EXPECT_EQ(f.core->halt_code(0, 1, integer_variant(at)) & 0x400, 0x400);
    // PC at offset 4, D0.3 at 32, A1.2 at 108.
    EXPECT_EQ(f.read(pc), 0xC0000001u);
    EXPECT_EQ(f.read(d0_3), 0xC0000008u);
    EXPECT_EQ(f.read(a1_2), 0xC000001Bu);
    // The saved status bits (0-4, 18-22) replace the live ones.
    EXPECT_EQ(f.read(txstatus), (0xFFFFFFFFu & 0xFF83FFE0u) | 0x0040001Fu);
    EXPECT_EQ(f.read(txmaski), 0x5555u);

    f.write(d0_3, 0x12345678u);
    f.write(pc, 0x08000400u);
    f.write(txmaski, 0x9999u);
    // The live registers are left alone until the thread runs on.
    EXPECT_EQ((f.view.registers[{0, d0_3}]), 0x1111u);
    EXPECT_EQ((f.view.registers[{0, pc}]), at);
    // The context in memory is unchanged too, so until the resume the written values are held by
    // the processor alone.
    EXPECT_EQ(f.view.get(0, context + 32), 0xC0000008u);

    f.core->resume(0, false);
    EXPECT_FALSE(f.core->ruv_indirected(0));
    EXPECT_EQ(f.view.get(0, context + 32), 0x12345678u);
    EXPECT_EQ(f.view.get(0, context + 4), 0x08000400u);
    EXPECT_EQ(f.view.get(0, context + 108), 0xC000001Bu);
    // The mask goes to sp - 8, not to the sp - 16 it was read from, with the upper half 0xAAAA
    // kept and the lower half replaced.
    EXPECT_EQ(f.view.get(0, sp - 8), 0xAAAA9999u);
    // The PC the host wrote went into the context. The live PC moves over the 4-byte SWITCH, so
    // the thread does not stop at it again.
    EXPECT_EQ((f.view.registers[{0, pc}]), at + 4);
    EXPECT_EQ(f.logged(20, "(THR 0): Ruv Unhandled: Indirecting disabled"), 1u);
    EXPECT_EQ(f.read(d0_3), 0x1111u);
}

TEST(RuvIndirectionTest, WithTheSettingOffTheStopIsReportedAsItIs) {
    trap_fixture f(false);
    f.fill_context(0, 0, 32);
    f.view.registers[{0, d0_3}] = 0x1111;
    EXPECT_EQ(f.trap(), 3u);
    EXPECT_FALSE(f.core->ruv_indirected(0));
    EXPECT_EQ(f.read(d0_3), 0x1111u);
    EXPECT_EQ(f.core->halt_code(0, 1, integer_variant(at)) & 0x400, 0);
}

// Trigger and signal decide together: with trigger 4, signal 6 is left alone and signal 7 is
// taken. The trapping SWITCH carries a signal of its own, 2 in 0xAF800000 and 1 in 0xAF400000, yet
// signal 2 is taken with either.
TEST(RuvIndirectionTest, WhichTrapsAreTakenOver) {
    struct trap_case {
        const char* name;
        std::uint32_t signal;
        std::uint32_t trigger;
        std::uint32_t trapping;
        bool taken;
    };
    // The SWITCH word's bits 22-23 are 3.
    const trap_case cases[] = {
        {"signal 0 takes the SWITCH's signal 3", 0, 4, 0, true},
        {"trigger 4, signal 2 matching the trapping SWITCH", 2, 4, 0xAF800000u, true},
        {"trigger 4, signal 2 against a SWITCH of signal 1", 2, 4, 0xAF400000u, true},
        {"trigger 4, signal 6", 6, 4, 0, false},
        {"trigger 4, signal 7", 7, 4, 0, true},
        {"trigger 5", 1, 5, 0, false},
        {"signal 18 of a slow context", 18, 5, 0, false},
    };
    for (const trap_case& c : cases) {
        SCOPED_TRACE(c.name);
        trap_fixture f;
        f.fill_context(0, 0, 32);
        f.frame(c.signal, c.trigger, c.trapping);
        EXPECT_EQ(f.trap(), c.taken ? 1u : 3u);
        EXPECT_EQ(f.core->ruv_indirected(0), c.taken);
        // A refused trap logs one line at level 30 and a taken one logs none there.
        EXPECT_EQ(f.utilities.texts_at(30).size(), c.taken ? 0u : 1u);
    }
}

TEST(RuvIndirectionTest, ASecondTrapWritesTheFirstContextBackAndAResetDiscardsIt) {
    trap_fixture f;
    f.fill_context(0, 0, 32);
    ASSERT_EQ(f.trap(), 1u);
    f.write(d0_3, 0x77u);
    // There is no resume in between, so the processor has to finish the first indirection itself
    // before it starts the next, or the 0x77 would be lost.
    ASSERT_EQ(f.trap(), 1u);
    EXPECT_EQ(f.view.get(0, context + 32), 0x77u);
    EXPECT_EQ((f.view.registers[{0, pc}]), at + 4);
    // The PC is put back so that the last check can tell a reset, which leaves it, from a
    // write-back, which adds 4.
    f.view.registers[{0, pc}] = at;
    f.write(d0_3, 0x88u);
    f.core->reset(true);
    EXPECT_FALSE(f.core->ruv_indirected(0));
    EXPECT_EQ(f.view.get(0, context + 32), 0x77u);
    EXPECT_EQ((f.view.registers[{0, pc}]), at);
}

TEST(RuvIndirectionTest, FastContextsHaveTheirCatchBlockOnlyWhenTheMaskSaysSo) {
    struct layout_case {
        const char* name;
        std::uint32_t save_mask;
        // Word offsets of D0.1 and of TXCATCH0 (none: 0).
        std::uint32_t d0_1_word;
        std::uint32_t catch_word;
    };
    // Twelve fixed words come first, with the save mask in word 10 and the PC in word 11. A catch
    // block adds 4 words and a skipped pair 2, and D0.1 is 2 words further on: word 14 in the
    // first case, word 20 in the second.
    const layout_case cases[] = {
        {"no catch block, no skip", 0x00000000u, 12 + 2, 0},
        {"catch block and a skip of one pair", 0x02400000u, 12 + 4 + 2 + 2, 12},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        trap_fixture f(true, true);
        f.fill_context(10, c.save_mask, 40);
        f.view.put_control(0, catch0, 0xCA7C);
        ASSERT_EQ(f.trap(), 1u);
        EXPECT_EQ(f.read(pc), 0xC000000Bu);
        EXPECT_EQ(f.read(d0_1), 0xC0000000u + c.d0_1_word);
        // Without a catch block the context has no saved TXCATCH0, so the read gives the live
        // register's 0xCA7C.
        EXPECT_EQ(f.read(catch0), c.catch_word ? 0xC0000000u + c.catch_word : 0xCA7Cu);
        f.write(d0_1, 0x51u);
        f.core->resume(0, false);
        // The write-back has to use the offset the read used, 56 bytes in the first case and 80 in
        // the second, or it would damage another saved register.
        EXPECT_EQ(f.view.get(0, context + 4 * c.d0_1_word), 0x51u);
        EXPECT_EQ(f.logged(20, "(THR 0): Fast Ruv Unhandled: Indirecting disabled"), 1u);
    }
}

} // namespace
