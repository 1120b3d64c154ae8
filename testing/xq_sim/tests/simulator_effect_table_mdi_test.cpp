// The effect of every host command of a simulator session over MDI: XQ-sim starts the Tulk
// stand-in through the MDI library stand-in, and the Tulk stand-in runs a board program on the
// simulated MIPS target; each row reads its effect back from the stand-in's state file.
#include "testing/xq_sim/tests/simulator_effect_rows.h"

#include <filesystem>

namespace simulator_effects {
namespace {

namespace fs = std::filesystem;

#ifdef XQ_FAKE_TULK
const char* const fake_tulk_file = XQ_FAKE_TULK;
const char* const fake_mdi_file = XQ_FAKE_MDI;
#else
const char* const fake_tulk_file = nullptr;
const char* const fake_mdi_file = nullptr;
#endif

class mdi_kind : public mips_kind {
public:
    mdi_kind() {
        if (fake_tulk_file == nullptr || demo_program().empty()) {
            set_missing("the MDI stand-in or the board's programs are not built here");
            return;
        }
        // The simulator home the link starts the Tulk stand-in from.
        const std::string home = folder() + "imperas";
        fs::create_directories(home + "/bin/Linux32");
        fs::create_symlink(fake_tulk_file, home + "/bin/Linux32/mips-tulk");
        fs::create_symlink(fake_mdi_file, home + "/bin/Linux32/libMDI_RSPMIPS.so");
        start({"-sim=mdi_tulk:Default/", "-imperas-home=" + home},
              {"FAKE_TULK_CORES=mips0:1:32:little", "FAKE_TULK_PROGRAM=" + demo_program(),
               "FAKE_TULK_STATE=" + state_file()});
        look_once();
    }
};

std::vector<effect_row> mdi_rows() {
    return with(
        with(with(common_rows(), memory_rows()), byte_rows()),
        with(mips_rows(),
             {
                 error_row(51, "cache_operation", "the Tulk stand-in serves no cache operations",
                           cache_payload(),
                           {2, 3,
                            "cache_operation(thread=0, address=80080000, line_size=00000010, "
                            "operation=00000000, count=00000001, flags=00000000) failed err code "
                            "-27"}),
                 {52, "get_tcs", expect::effect,
                  "the Tulk stand-in's core has no thread contexts: the list is empty",
                  [](simulator_kind& k) {
                      const reply r = k.command(52);
                      EXPECT_EQ(r.status(), success);
                      EXPECT_EQ(r.data.size(), 16u);
                  }},
             }));
}

XQ_SIMULATOR_EFFECT_TABLE(MdiEffectTable, mdi_kind, mdi_rows)

} // namespace
} // namespace simulator_effects
