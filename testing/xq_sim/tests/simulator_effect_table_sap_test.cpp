// The effect of every host command of a simulator session over SAP: XQ-sim starts the SAP
// simulator stand-in, which runs a board program on the simulated MIPS target; each row reads its
// effect back from the stand-in's state file.
#include "testing/xq_sim/tests/simulator_effect_rows.h"

#include <filesystem>

namespace simulator_effects {
namespace {

namespace fs = std::filesystem;

#ifdef XQ_SAP_SIMULATOR
const char* const sap_simulator_file = XQ_SAP_SIMULATOR;
#else
const char* const sap_simulator_file = nullptr;
#endif

class sap_kind : public mips_kind {
public:
    sap_kind() {
        if (sap_simulator_file == nullptr || demo_program().empty()) {
            set_missing("the SAP stand-in or the board's programs are not built here");
            return;
        }
        start({std::string("-sim=") + sap_simulator_file +
               " --targets=mips --program=" + demo_program() + " --state=" + state_file()},
              {});
        look_once();
    }
};

std::vector<effect_row> sap_rows() {
    return with(
        with(with(common_rows(), memory_rows()), byte_rows()),
        with(mips_rows(), {
                              {51, "cache_operation", expect::effect,
                               "the model's core is asked for the cache operation once",
                               [](simulator_kind& k) {
                                   const std::uint64_t before = k.state_count("command_12");
                                   EXPECT_EQ(k.command(51, cache_payload()).status(), success);
                                   EXPECT_EQ(k.state_count("command_12"), before + 1);
                               }},
                              {52, "get_tcs", expect::effect,
                               "the model's core lists one thread context, number 0",
                               [](simulator_kind& k) {
                                   const std::uint64_t before = k.state_count("command_13");
                                   const reply r = k.command(52);
                                   EXPECT_EQ(r.status(), success);
                                   EXPECT_EQ(bytes(r.data.begin() + 16, r.data.end()), bytes{0});
                                   EXPECT_EQ(k.state_count("command_13"), before + 1);
                               }},
                          }));
}

XQ_SIMULATOR_EFFECT_TABLE(SapEffectTable, sap_kind, sap_rows)

} // namespace
} // namespace simulator_effects
