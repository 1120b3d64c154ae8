// XQ-sim on a simulator library that stops answering, for each link whose calls go into a
// loaded library (XQtiny, Galnor, MDI over the Tulk stand-in): once the stand-in's hang file
// exists its next memory call never returns. The request waiting for it fails once
// ZEL_SIM_LIBRARY_TIMEOUT has passed, with the simulator's no-reply error; the next request of
// the session fails at once because the link is closed; XQ-sim's own files still answer, and
// the session closes, and XQ-sim ends, without waiting for the hung call.

#include "foundation/tests/support/scratch_directory.h"
#include "testing/sim_mips_target/tests/sim_mips_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sim_mips_session;
namespace fs = std::filesystem;

#if defined(XQ_SIM_UNDER_TEST) && defined(XQ_FAKE_XQTINY) && defined(XQ_GALNOR_STAND_IN) &&        \
    defined(XQ_FAKE_MDI)
const char* const xq_sim = XQ_SIM_UNDER_TEST;
const char* const xqtiny_library = XQ_FAKE_XQTINY;
const char* const galnor_library = XQ_GALNOR_STAND_IN;
const char* const mdi_library = XQ_FAKE_MDI;
const char* const tulk = XQ_FAKE_TULK;
const char* const mips_program = XQ_MIPS_DEMO_PROGRAM;
#else
const char* const xq_sim = nullptr;
const char* const xqtiny_library = nullptr;
const char* const galnor_library = nullptr;
const char* const mdi_library = nullptr;
const char* const tulk = nullptr;
const char* const mips_program = nullptr;
#endif

// The time-out XQ-sim is given, and how long the test waits at most for the failure (far more:
// the test asserts the errors, not how quickly they came).
const char* const library_timeout = "ZEL_SIM_LIBRARY_TIMEOUT=2";
constexpr auto patience = std::chrono::seconds(60);
const char* const no_reply_text = "Simulator did not reply after";
const char* const closed_text = "Simulator link closed";

std::string folder_of(const char* file) {
    return fs::path(file).parent_path().string();
}

struct library_link {
    const char* name;
    // The "sim" setting, more settings and XQ-sim's environment, for a home folder and the file
    // whose existence hangs the library.
    std::function<void(const std::string& home, const std::string& hang_file, std::string& sim,
                       std::string& settings, std::vector<std::string>& environment)>
        set_up;
    // A word of the target's memory at s0c0 that the link reaches through the library.
    std::uint32_t address;
};

const library_link library_links[] = {
    {"xqtiny",
     [](const std::string&, const std::string& hang_file, std::string& sim, std::string& settings,
        std::vector<std::string>& environment) {
         sim = "tiny:probe1";
         settings = "search-path=" + folder_of(xqtiny_library) + "\n";
         // The memory-mapped device alone is served, as a register block from 0x10000000.
         environment = {"FAKE_XQTINY_SOCS=7:2,8:1;device", "FAKE_XQTINY_HANG_WHEN=" + hang_file};
     },
     0x10000000},
    {"galnor",
     [](const std::string&, const std::string& hang_file, std::string& sim, std::string& settings,
        std::vector<std::string>& environment) {
         sim = "galnor:board";
         settings = "search-path=" + folder_of(galnor_library) + "\n";
         environment = {"GALNOR_STAND_IN_HANG_WHEN=" + hang_file};
     },
     0x08000100},
    {"mdi_tulk",
     [](const std::string& home, const std::string& hang_file, std::string& sim,
        std::string& settings, std::vector<std::string>& environment) {
         fs::create_directories(home + "/bin/Linux32");
         fs::create_symlink(tulk, home + "/bin/Linux32/mips-tulk");
         fs::create_symlink(mdi_library, home + "/bin/Linux32/libMDI_RSPMIPS.so");
         sim = "mdi_tulk:Default/";
         settings = "imperas-home=" + home + "\n";
         environment = {"FAKE_TULK_CORES=mips0:1:32:little",
                        std::string("FAKE_TULK_PROGRAM=") + mips_program,
                        "FAKE_MDI_HANG_WHEN=" + hang_file};
     },
     0x80000100},
};

class SimulatorLibraryTimeoutTest : public ::testing::TestWithParam<library_link> {};

INSTANTIATE_TEST_SUITE_P(Links, SimulatorLibraryTimeoutTest, ::testing::ValuesIn(library_links),
                         [](const auto& info) { return std::string(info.param.name); });

// The text of the failure of a one-word read, empty when it succeeded.
std::string read_failure(session& s, std::uint32_t address) {
    std::uint32_t word = 0;
    std::uint32_t done = 0;
    try {
        s.device().ReadMemory(core0, 0, s.address(address), 4, 1, &word, done, host_order, nullptr,
                              std::nullopt);
    } catch (const Nail::Error::any& e) {
        return e.what();
    }
    return done == 1 ? "" : "the read moved no word";
}

TEST_P(SimulatorLibraryTimeoutTest, AHungLibraryFailsTheRequestClosesTheLinkAndServingGoesOn) {
    if (xq_sim == nullptr) {
        GTEST_FAIL() << "XQ-sim or the stand-ins are not built here";
    }
    session::set_program(xq_sim);
    test_support::scratch_directory scratch;
    const std::string hang_file = scratch.path() + "hang";
    std::string sim;
    std::string settings;
    std::vector<std::string> environment;
    GetParam().set_up(scratch.path() + "home", hang_file, sim, settings, environment);
    environment.push_back(library_timeout);
    session s(sim, settings, false, environment);
    s.state();
    // The library answers before it hangs, and the word written reads back.
    const std::uint32_t at = GetParam().address;
    s.write_word(at, 0x5EED1234);
    ASSERT_EQ(s.read_word(at), 0x5EED1234u);

    std::ofstream(hang_file) << "hang\n";
    const auto started = std::chrono::steady_clock::now();
    const std::string timed_out = read_failure(s, at);
    EXPECT_NE(timed_out.find(no_reply_text), std::string::npos) << timed_out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience);

    // The link is closed: the next request never reaches the library.
    const std::string closed = read_failure(s, at);
    EXPECT_NE(closed.find(closed_text), std::string::npos) << closed;

    // XQ-sim still answers the host, and its error log holds the time-out.
    std::string errors;
    EXPECT_NO_THROW(errors = s.device().ReadDiagnosticFile(core0, "XQ Errors Log"));
    EXPECT_NE(errors.find(no_reply_text), std::string::npos) << errors;

    // The session closes without waiting for the hung call: XQ-sim, which serves one host
    // connection here, closes its command handler once the host has gone and ends (its output
    // ends long before the patience would run out on a close that waits for the library).
    s.disconnect();
    EXPECT_TRUE(s.server().try_wait_for("closing cmd handler thread").has_value())
        << s.server().seen();
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.server().try_wait_for("no line holds this", 60000000).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, patience) << s.server().seen();
}

} // namespace
