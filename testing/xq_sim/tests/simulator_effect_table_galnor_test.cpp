// The effect of every host command of a simulator session over Galnor ("sim=galnor:<name>"):
// XQ-sim loads the Galnor stand-in library and serves its Korva cores; each row reads its effect
// back from the stand-in's state file.
#include "testing/xq_sim/tests/simulator_effect_rows.h"

#include <filesystem>

namespace simulator_effects {
namespace {

namespace fs = std::filesystem;

#ifdef XQ_GALNOR_STAND_IN
const char* const galnor_stand_in_file = XQ_GALNOR_STAND_IN;
#else
const char* const galnor_stand_in_file = nullptr;
#endif

// The Galnor stand-in's first Korva core ("KorvaA") at s0c0.
class galnor_kind : public simulator_kind {
public:
    galnor_kind() {
        if (galnor_stand_in_file == nullptr) {
            set_missing("the Galnor stand-in is not built here");
            return;
        }
        start({"-sim=galnor:board", "-search-path=" + folder_of(galnor_stand_in_file),
               "-use-read-write-registers=true"},
              {"GALNOR_STAND_IN_STATE=" + state_file()});
        command(inquiry_command);
    }
    std::uint64_t memory_address() const override { return 0x08000100u; }
    std::string word_name(std::uint64_t address) const override {
        return "core0_word_" + hex_text(address);
    }
    bool unlisted_words_read_zero() const override { return true; }
};

// The Galnor stand-in's board is words and registers: the Korva processor runs and halts a
// thread through its TXENABLE word (0x04800000), and the link can neither reset nor restart the
// board.
constexpr std::uint64_t korva_txenable = 0x04800000u;
// Korva register 83 (D0.3), which the library keeps as its register 83.
constexpr std::uint32_t korva_d0_3 = 83;
// The Korva general context: 98 registers of four bytes; D0.3 is its fourth.
constexpr std::uint16_t korva_general_context_bytes = 98 * 4;
const char* const galnor_no_reset =
    "the Galnor connection has no reset: resetting its cores does nothing on the board";

std::vector<effect_row> galnor_core_rows() {
    return with(
        with(config_rows(
                 "the core's identity and the stand-in board's two cores",
                 [](simulator_kind&) { return 0xF154F00Du; }, 2),
             unsupported_rows("Korva cores have no caches the host operates, no thread "
                              "contexts, TLB or simulator breakpoints",
                              0x08000200u)),
        {
            {32, "reset_soft", expect::no_op, galnor_no_reset,
             [](simulator_kind& k) {
                 ASSERT_EQ(suspend(k).status(), success);
                 const std::string before = k.state_text();
                 EXPECT_EQ(k.command(32, reset_payload(1)).status(), success);
                 EXPECT_EQ(k.state_text(), before);
             }},
            {32, "reset_hard", expect::no_op, galnor_no_reset,
             [](simulator_kind& k) {
                 ASSERT_EQ(suspend(k).status(), success);
                 const std::string before = k.state_text();
                 EXPECT_EQ(k.command(32, reset_payload(3)).status(), success);
                 EXPECT_EQ(k.state_text(), before);
                 k.command(inquiry_command);
             }},
            {33, "suspend_halts", expect::effect, "the thread's TXENABLE run bit is cleared",
             [](simulator_kind& k) {
                 ASSERT_EQ(resume(k, 0).status(), success);
                 ASSERT_EQ(k.model_word(korva_txenable) & 1, 1u);
                 EXPECT_EQ(suspend(k).status(), success);
                 EXPECT_EQ(k.model_word(korva_txenable) & 1, 0u);
             }},
            {34, "resume_runs", expect::effect, "the thread's TXENABLE run bit is set",
             [](simulator_kind& k) {
                 ASSERT_EQ(suspend(k).status(), success);
                 EXPECT_EQ(resume(k, 0).status(), success);
                 EXPECT_EQ(k.model_word(korva_txenable) & 1, 1u);
                 EXPECT_EQ(suspend(k).status(), success);
             }},
            {35, "inquiry_reports_the_stop", expect::effect,
             "a thread whose run bit the board shows clear is reported stopped",
             [](simulator_kind& k) {
                 ASSERT_EQ(suspend(k).status(), success);
                 ASSERT_EQ(k.model_word(korva_txenable) & 1, 0u);
                 const reply r = k.command(35);
                 EXPECT_EQ(r.status(), success);
                 EXPECT_EQ(r.u32(28), 1u);
             }},
            {41, "write_registers", expect::effect, "the board's register holds the value",
             [](simulator_kind& k) {
                 EXPECT_EQ(k.command(41, register_payload({korva_d0_3}, {0x600DF00Du})).status(),
                           success);
                 EXPECT_EQ(k.state_number("core0_reg_0_53"), 0x600DF00Du);
             }},
            {42, "read_registers", expect::effect, "the board's register",
             [](simulator_kind& k) {
                 ASSERT_EQ(k.command(41, register_payload({korva_d0_3}, {0x2468ACE0u})).status(),
                           success);
                 const reply r = k.command(42, register_payload({korva_d0_3}));
                 EXPECT_EQ(r.status(), success);
                 EXPECT_EQ(le32(r.data, 16), k.state_number("core0_reg_0_53"));
             }},
            {43, "read_context_general", expect::effect,
             "the general context holds the board's registers",
             [](simulator_kind& k) {
                 ASSERT_EQ(k.command(41, register_payload({korva_d0_3}, {0x0BADC0DEu})).status(),
                           success);
                 const reply r = k.command(43, context_payload(0, korva_general_context_bytes));
                 EXPECT_EQ(r.status(), success);
                 ASSERT_EQ(r.data.size(), 16u + korva_general_context_bytes);
                 EXPECT_EQ(le32(r.data, 16 + 12), k.state_number("core0_reg_0_53"));
             }},
            {44, "write_context_general", expect::effect,
             "the board's registers take the context's values",
             [](simulator_kind& k) {
                 const reply r = k.command(43, context_payload(0, korva_general_context_bytes));
                 ASSERT_EQ(r.status(), success);
                 bytes context(r.data.begin() + 16, r.data.end());
                 ASSERT_EQ(context.size(), korva_general_context_bytes);
                 put32_le(context, 12, 0xC0DE0083u);
                 bytes payload = context_payload(0, korva_general_context_bytes);
                 payload.insert(payload.end(), context.begin(), context.end());
                 EXPECT_EQ(k.command(44, payload).status(), success);
                 EXPECT_EQ(k.state_number("core0_reg_0_53"), 0xC0DE0083u);
             }},
            context_of_another_size_row(korva_general_context_bytes),
        });
}

std::vector<effect_row> galnor_all_rows() {
    return with(with(with(common_rows(), memory_rows()),
                     word_only_rows("a Korva core's memory map takes whole words: narrower "
                                    "requests are refused")),
                galnor_core_rows());
}

XQ_SIMULATOR_EFFECT_TABLE(GalnorEffectTable, galnor_kind, galnor_all_rows)

} // namespace
} // namespace simulator_effects
