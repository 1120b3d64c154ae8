// A traced listing of Korva code at one halt over XQ-sim beside the plain listing of the same
// lines, in the same run: the target layer's disassembly with tracing, line after line, as the
// stepping code asks for it, on the halted thread of the chain model's Korva 2.1 core running the
// Korva instructions (isa=parts), whose program is flow-control words through registers (B cc,
// JUMP through A0.3, the call and return idioms through D1.4, CALLR). The session is the
// traced-listing test's (debug/profilers/tests/support/korva_listing_exchanges.h): the chain
// model in this process, XQ-sim, and the counting proxy between XQ-sim and the facade.
//
// For 1, 8 and 64 lines it prints the XQ host exchanges of each listing by command name, as the
// proxy counted them, beside the floor (each line's code window once, the control registers
// once and, with tracing, the general registers once), and the median time of each listing at a
// new halt over ROUNDS rounds that alternate the two, with the ratio traced / plain.
//
// Run it from a build made with -DXQ_BENCHMARKS=ON:
//   cmake --build build/<tree> --target korva_traced_listing_bench
//   build/<tree>/bench/korva_traced_listing_bench [--rounds=N]

#include "debug/profilers/tests/support/korva_listing_exchanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The paths the session looks up, handed to this program when it was built.
const char* xq_test_file_path(const char* name) {
    static const struct {
        const char* name;
        const char* path;
    } paths[] = {{"XQ_SIM_UNDER_TEST", XQ_SIM_PROGRAM},
                 {"XQ_PYTHON3", XQ_PYTHON3},
                 {"XQ_COUNTING_PROXY", XQ_COUNTING_PROXY}};
    for (const auto& entry : paths) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.path;
        }
    }
    return nullptr;
}

bool xq_test_path_known(const char* name) {
    return xq_test_file_path(name) != nullptr;
}

namespace {

int rounds = 15;

using korva_listing::Exchanges;

class KorvaTracedListingBench : public korva_listing::TracedListingSession {
protected:
    // Microseconds of one listing at a new halt.
    double Timed(unsigned count, bool tracing) {
        thread_->ForgetStopTimeState();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<korva_listing::Line> lines =
            korva_listing::List(facade_, id_, count, tracing);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(lines.size(), count);
        return us;
    }
};

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TEST_P(KorvaTracedListingBench, ExchangesAndTimes) {
    std::vector<korva_listing::Line> lines;
    // The connection's first listing also reads what the connection keeps.
    Listed(1, true, lines);
    bool atFloor = true;
    for (unsigned count : {1u, 8u, 64u}) {
        const Exchanges traced = Listed(count, true, lines);
        const Exchanges plain = Listed(count, false, lines);
        std::vector<double> times[2];
        for (int round = 0; round < rounds; ++round) {
            times[0].push_back(Timed(count, true));
            times[1].push_back(Timed(count, false));
        }
        const double tracedUs = Median(times[0]);
        const double plainUs = Median(times[1]);
        std::printf("%2u lines  traced %9.1f us  plain %9.1f us  ratio %.2f\n", count, tracedUs,
                    plainUs, tracedUs / plainUs);
        std::printf("          XQ host exchanges traced: %s (floor: %s)\n",
                    korva_listing::Text(traced).c_str(),
                    korva_listing::Text(korva_listing::Floor(count, true)).c_str());
        std::printf("          XQ host exchanges plain:  %s (floor: %s)\n",
                    korva_listing::Text(plain).c_str(),
                    korva_listing::Text(korva_listing::Floor(count, false)).c_str());
        atFloor = atFloor && traced == korva_listing::Floor(count, true) &&
                  plain == korva_listing::Floor(count, false);
    }
    std::printf("exchanges at the floor: %s\n", atFloor ? "yes" : "no");
    EXPECT_TRUE(atFloor);
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaTracedListingBench,
                         ::testing::Values(korva_chain_session::Core{"korva_2_1",
                                                                     korva_listing::kKorva21}),
                         [](const ::testing::TestParamInfo<korva_chain_session::Core>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            std::fprintf(stderr, "usage: korva_traced_listing_bench [--rounds=N]\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
