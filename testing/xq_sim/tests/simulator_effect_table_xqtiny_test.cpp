// The effect of every host command of a simulator session over XQtiny ("sim=tiny:<probe>"):
// XQ-sim loads the XQtiny stand-in library and serves its memory-mapped device; each row reads
// its effect back from the stand-in's state file.
#include "testing/xq_sim/tests/simulator_effect_rows.h"

#include <filesystem>

namespace simulator_effects {
namespace {

namespace fs = std::filesystem;

#ifdef XQ_FAKE_XQTINY
const char* const fake_xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const fake_xqtiny_file = nullptr;
#endif

// The XQtiny stand-in's device (64 words from 0x10000000) at s0c0; two cores of families no
// processor serves stand before it in the stand-in's probe.
class tiny_kind : public simulator_kind {
public:
    tiny_kind() {
        if (fake_xqtiny_file == nullptr) {
            set_missing("the XQtiny stand-in is not built here");
            return;
        }
        start({"-sim=tiny:probe1", "-search-path=" + folder_of(fake_xqtiny_file)},
              {"FAKE_XQTINY_SOCS=7:2,8:1;device", "FAKE_XQTINY_STATE=" + state_file()});
        command(inquiry_command);
    }
    std::uint64_t memory_address() const override { return 0x10000000u; }
    std::string word_name(std::uint64_t address) const override {
        return "device_1_0_word_" + hex_text(address);
    }
};

// The device has memory and nothing else of a processor: no run control, no register table, no
// register contexts, caches, TLB, thread contexts or breakpoints.
const char* const device_not_running =
    "a memory-mapped device has no run control: its run and stop do nothing";

std::vector<effect_row> device_rows() {
    return with(
        with(config_rows(
                 "the device's identity from the stand-in, and the three cores behind its "
                 "probe",
                 [](simulator_kind& k) {
                     return static_cast<std::uint32_t>(k.state_number("device_1_0_jtag_id"));
                 },
                 3),
             unsupported_rows("the device has no caches, thread contexts, TLB or breakpoints",
                              0x10000000u)),
        {
            {32, "reset_hard", expect::effect, "the stand-in's device is reset hard once",
             [](simulator_kind& k) {
                 const std::uint64_t resets = k.state_count("device_1_0_hard_resets");
                 EXPECT_EQ(k.command(32, reset_payload(3)).status(), success);
                 EXPECT_EQ(k.state_count("device_1_0_hard_resets"), resets + 1);
                 k.command(35);
             }},
            {32, "reset_soft", expect::effect, "the stand-in's device is reset once",
             [](simulator_kind& k) {
                 const std::uint64_t resets = k.state_count("device_1_0_hard_resets");
                 EXPECT_EQ(k.command(32, reset_payload(1)).status(), success);
                 EXPECT_EQ(k.state_count("device_1_0_hard_resets"), resets + 1);
                 k.command(35);
             }},
            {33, "suspend", expect::no_op, device_not_running,
             [](simulator_kind& k) {
                 const std::string before = k.state_text();
                 EXPECT_EQ(suspend(k).status(), success);
                 EXPECT_EQ(k.state_text(), before);
             }},
            {34, "resume", expect::no_op, device_not_running,
             [](simulator_kind& k) {
                 const std::string before = k.state_text();
                 EXPECT_EQ(resume(k, 0).status(), success);
                 EXPECT_EQ(resume(k, 1).status(), success);
                 EXPECT_EQ(k.state_text(), before);
             }},
            {35, "inquiry_reports_running", expect::effect,
             "the device never stops: it is reported running, with a running thread's stop address",
             [](simulator_kind& k) {
                 const reply r = k.command(35);
                 EXPECT_EQ(r.status(), success);
                 EXPECT_EQ(r.u32(28), 0u);
                 EXPECT_EQ(r.u32(20), 0x9C9C9C9Cu);
             }},
            error_row(42, "read_registers_pc", "the device has no register table",
                      register_payload({0}), {2, 3, "Specified register index is invalid"}),
            error_row(42, "read_registers_other", "the device has no register but the PC",
                      register_payload({1}), {2, 3, "Specified register index is invalid"}),
            error_row(41, "write_registers", "the device's registers cannot be written",
                      register_payload({0}, {1}), {2, 3, "Specified register index is invalid"}),
            no_op_row(43, "read_context", "the device has no register contexts",
                      bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
            no_op_row(44, "write_context", "the device has no register contexts",
                      bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
        });
}

std::vector<effect_row> tiny_rows() {
    return with(with(common_rows(), memory_rows()), with(byte_rows(), device_rows()));
}

XQ_SIMULATOR_EFFECT_TABLE(XqtinyEffectTable, tiny_kind, tiny_rows)

} // namespace
} // namespace simulator_effects
