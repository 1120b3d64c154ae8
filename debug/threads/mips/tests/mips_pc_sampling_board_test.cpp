// PC sampling of the MIPS thread through the facade on XQ-sim serving the simulated board: the
// board's core (its TAP with PC sampling) runs the profile program, the thread starts sampling
// through its comms and the samples come from the core's profiler channel (channel 4) of the
// thread's comms. (The thread's switch-on of the debug control register is checked by the
// model's test, and from scripts after a program load's reset.) They fall in the
// program's functions as the MIPS nm lists them and spread over the profiled functions as qemu's
// single-step log of the program's Linux build counts their instructions.
//
// With XQ_PROFILER_CAPTURE=<file> set, the channel's bytes as read are also saved to
// <file>.be or <file>.le (the seeds of the sample decoder's fuzz program come from there).

#include "cores/mips/model/tests/support/profiler_records.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/run_requests.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(XQ_QEMU_MIPS) && defined(XQ_QEMU_MIPSEL)
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

constexpr std::uint32_t kProfilerChannel = 4;
const std::vector<std::string> kProfiled = {"compute", "profile_heavy", "profile_medium",
                                            "profile_light"};

// The program's functions as nm -S lists them: name to (start, size), low 32 bits.
using function_map = std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>;

function_map Functions(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({xq_sim_programs::nm_file(), "-S", elf});
    EXPECT_TRUE(listed.succeeded()) << elf;
    function_map functions;
    for (const std::string& line : test_support::output_lines(listed.output)) {
        std::istringstream fields(line);
        std::string address, size, kind, name;
        if (fields >> address >> size >> kind >> name && (kind == "T" || kind == "t")) {
            functions[name] = {static_cast<std::uint32_t>(std::stoull(address, nullptr, 16)),
                               static_cast<std::uint32_t>(std::stoull(size, nullptr, 16))};
        }
    }
    return functions;
}

// The function that holds the pc; empty when none does.
std::string FunctionAt(const function_map& functions, std::uint32_t pc) {
    for (const auto& [name, range] : functions) {
        if (pc >= range.first && pc - range.first < range.second) {
            return name;
        }
    }
    return {};
}

std::map<std::string, double> Shares(const std::map<std::string, std::size_t>& counts) {
    std::size_t total = 0;
    for (const std::string& function : kProfiled) {
        total += counts.count(function) != 0 ? counts.at(function) : 0;
    }
    std::map<std::string, double> shares;
    for (const std::string& function : kProfiled) {
        const std::size_t n = counts.count(function) != 0 ? counts.at(function) : 0;
        shares[function] = total == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(total);
    }
    return shares;
}

class MipsPcSamplingBoard : public ::testing::TestWithParam<bool>,
                            protected facade_board::served_board {
protected:
    void SetUp() override {
        if (!xq_sim_probe::available() || xq_sim_programs::programs_folder() == nullptr ||
            xq_sim_programs::nm_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board or its profile program is not built here";
        }
        start_with(GetParam(), "pc sampling", Program(".elf"), ",halted,pcsample");
    }
    void TearDown() override { finish(HasFailure()); }

    std::string Program(const std::string& suffix) const {
        return std::string(xq_sim_programs::programs_folder()) + "/mips_board_profile_" +
               (GetParam() ? "be" : "le") + suffix;
    }
};

TEST_P(MipsPcSamplingBoard, SamplesOnTheProfilerChannelFollowTheProgramsProfile) {
    const std::vector<STPIDCore> targets = facade_board::connect_probe(
        facade, xq_sim_probe::served_probe::identifier(), server->options(), log);
    ASSERT_EQ(targets.size(), 1u) << log.text();
    const STPID id = facade_board::first_thread(targets.at(0));
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(id, newlyConnected));
    CGenericThread* thread = facade.threadView.LockThread(id).Acquire().object;
    auto* mips = dynamic_cast<CThreadMIPS*>(thread);
    ASSERT_NE(mips, nullptr);
    ASSERT_TRUE(mips->Configuration().pc_sampling());

    // Started from the program's entry, sampled (21 samples a millisecond, one thread).
    ASSERT_TRUE(facade.threadView.WriteRegister(
        id, "pc", integer_variant(facade_board::core_address(symbols.at("_start"))), false));
    ASSERT_TRUE(facade.threadView.SamplePC(id, 0, 1, 1, 20));
    {
        auto target = facade.targetView.LockTarget(id.corePart).Acquire();
        ASSERT_TRUE(run_requests::SetStopState(*target, id, run_requests::kRun, TargetAddress(), "",
                                               false));
    }
    // Drained until the program has been through profile_heavy and sits in its end loop.
    const function_map functions = Functions(elf);
    profiler_records::stream stream;
    const auto finished = [&] {
        constexpr std::size_t atEnd = 40;
        const auto& samples = stream.samples;
        if (samples.size() < atEnd) {
            return false;
        }
        const bool heavy = std::any_of(samples.begin(), samples.end(), [&](const auto& s) {
            return FunctionAt(functions, static_cast<std::uint32_t>(s.pc)) == "profile_heavy";
        });
        return heavy && std::all_of(samples.end() - atEnd, samples.end(), [&](const auto& s) {
                   return FunctionAt(functions, static_cast<std::uint32_t>(s.pc)) == "_start" ||
                          FunctionAt(functions, static_cast<std::uint32_t>(s.pc)) == "_done";
               });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::uint8_t> chunk(8192);
    std::ofstream capture;
    if (const char* file = std::getenv("XQ_PROFILER_CAPTURE")) {
        capture.open(std::string(file) + (GetParam() ? ".be" : ".le"), std::ios::binary);
    }
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
        std::uint32_t count = 0;
        ASSERT_TRUE(thread->comms()->ReadChannel(id, kProfilerChannel,
                                                 static_cast<std::uint32_t>(chunk.size()), count,
                                                 chunk.data(), false, 0));
        capture.write(reinterpret_cast<const char*>(chunk.data()), count);
        profiler_records::parse(std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + count),
                                stream);
    }
    ASSERT_TRUE(finished()) << stream.samples.size() << " samples before the deadline";
    EXPECT_TRUE(facade.threadView.SamplePC(id, 0, 0, 1, 20));

    std::map<std::string, std::size_t> sampled;
    for (const profiler_records::sample& s : stream.samples) {
        const std::string function = FunctionAt(functions, static_cast<std::uint32_t>(s.pc));
        EXPECT_FALSE(function.empty()) << "a sample outside the program: " << std::hex << s.pc;
        ++sampled[function];
    }

    ASSERT_NE(qemu_big, nullptr) << "qemu-user for MIPS is not installed here";
    const std::string linux = Program("_linux");
    const std::string logFile = scratch.path() + "qemu_profile.log";
    const test_support::program_result ran =
        test_support::run_program({GetParam() ? qemu_big : qemu_little, "-singlestep", "-d",
                                   "nochain,cpu", "-D", logFile, linux});
    ASSERT_TRUE(ran.succeeded()) << ran.output;
    const function_map linuxFunctions = Functions(linux);
    std::map<std::string, std::size_t> executed;
    std::ifstream qemuLog(logFile);
    std::string line;
    while (std::getline(qemuLog, line)) {
        if (line.rfind("pc=0x", 0) == 0) {
            ++executed[FunctionAt(linuxFunctions, static_cast<std::uint32_t>(
                                                      std::stoul(line.substr(5, 8), nullptr, 16)))];
        }
    }
    const std::map<std::string, double> board = Shares(sampled);
    const std::map<std::string, double> qemu = Shares(executed);
    for (const std::string& function : kProfiled) {
        EXPECT_NEAR(board.at(function), qemu.at(function), 0.04)
            << function << ": " << sampled[function] << " samples, " << executed[function]
            << " instructions";
    }
    EXPECT_GT(board.at("profile_heavy"), board.at("profile_medium"));
    EXPECT_GT(board.at("profile_medium"), board.at("profile_light"));
    facade.threadView.DisconnectThread(id);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsPcSamplingBoard, ::testing::Bool());

} // namespace
