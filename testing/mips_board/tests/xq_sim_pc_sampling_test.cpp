// PC sampling end to end: the host asks XQ-sim to sample the core while the board runs a profile
// program and drains the samples from the core's profiler channel. The board's core runs the
// program only as it is sampled (one sample period of instructions per sample), so every run
// samples the same PCs. Where the samples fall is held against the program's functions as the
// MIPS nm lists them; their spread over the functions against an instruction count of the same
// code under qemu-user (MIPS32) or against the share of the steps the 64-bit program was written
// to spend in each function (MIPS64 over EJTAG and on a DBU cluster's VP).

#include "cores/mips/model/tests/support/profiler_records.h"
#include "xq_sim_board_session.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace xq_sim_board;

#if defined(XQ_QEMU_MIPS) && defined(XQ_QEMU_MIPSEL)
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

constexpr std::uint32_t setting_unsigned = Nail::kSettingTypeUnsigned32;
constexpr std::uint32_t profiler_channel = 4;
// The board samples every 32 instructions (DCR.PCR 0).
constexpr std::uint32_t sample_period = 32;
// A 32-bit PC sample with its valid bit and an ASID.
constexpr std::uint16_t pc32_sample_flags = 0x1000 | 0x4000 | 0x1 | 0x4;
// The functions of the profiled code, the same in the board's and the Linux build.
const std::vector<std::string> profiled = {"compute", "profile_heavy", "profile_medium",
                                           "profile_light"};

std::string byte_order_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "BigEndian" : "LittleEndian";
}

std::string hex_text(std::uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// The function of a sized symbol that holds pc; empty when none does.
std::string function_at(const std::map<std::string, symbol>& symbols, std::uint32_t pc) {
    for (const auto& [name, s] : symbols) {
        if (s.size > 0 && pc >= s.address && pc - s.address < s.size) {
            return name;
        }
    }
    return {};
}

// Each profiled function's share of a histogram's total.
std::map<std::string, double> shares(const std::map<std::string, std::size_t>& counts) {
    std::size_t total = 0;
    for (const auto& [name, n] : counts) {
        total += n;
    }
    std::map<std::string, double> out;
    for (const std::string& function : profiled) {
        const auto found = counts.find(function);
        out[function] = total == 0 || found == counts.end()
                            ? 0.0
                            : static_cast<double>(found->second) / static_cast<double>(total);
    }
    return out;
}

// qemu's single-step log of the Linux build: the instructions run in each profiled function.
std::map<std::string, std::size_t> qemu_histogram(const std::string& log_file,
                                                  const std::map<std::string, symbol>& symbols) {
    std::ifstream log(log_file);
    std::map<std::string, std::size_t> counts;
    std::string line;
    while (std::getline(log, line)) {
        if (line.rfind("pc=0x", 0) != 0) {
            continue;
        }
        const auto pc = static_cast<std::uint32_t>(std::stoul(line.substr(5, 8), nullptr, 16));
        const std::string function = function_at(symbols, pc);
        if (std::find(profiled.begin(), profiled.end(), function) != profiled.end()) {
            ++counts[function];
        }
    }
    return counts;
}

// A board with one sampling core (its description names the program), XQ-sim and the samples
// drained so far.
class sampling_session {
public:
    sampling_session(const std::string& tap, std::map<std::string, symbol> symbols)
        : symbols_(std::move(symbols)),
          board_(std::vector<std::string>{"--tap", tap}, "mips pc sampling"),
          device_(board_.device()) {}

    void set(const std::string& name, std::uint32_t value) {
        device_.WriteSetting(core0, name, integer_variant(value), setting_unsigned,
                             Nail::SettingScope::probe);
    }

    // From a halt, so that the run starts from a known state, the program runs sampled (thread
    // 0 of core 0, 21 samples a millisecond) until it has been sampled through `busy` and then
    // only in `entry` (whose range holds its end loop); then sampling stops. at_halt runs while
    // the core is halted, before it resumes.
    void run_sampled(const std::string& entry, const std::string& busy,
                     const std::function<void(Nail::IDevice&)>& at_halt = {}) {
        board_.halt();
        board_.wait_stopped();
        if (at_halt) {
            at_halt(device_);
        }
        board_.resume();
        set("sampling soc num", 0);
        set("sampling core num", 0);
        set("sampling threads", 1);
        set("sampling oversamples", 20);
        set("sampling duration", 1);
        drain_until([&] { return finished(entry, busy); });
        ASSERT_TRUE(finished(entry, busy))
            << stream_.samples.size() << " samples before the deadline"
            << (stream_.samples.empty() ? std::string()
                                        : ", the last at 0x" + hex_text(stream_.samples.back().pc));
        // Stopping the run writes one restart marker.
        set("sampling duration", 0);
        drain_until([&] { return stream_.restart_markers > 0; });
        EXPECT_EQ(stream_.restart_markers, 1u);
        EXPECT_TRUE(stream_.rest.empty()) << "a cut record";
    }

    // Every sample has the flags and lies in a function; the samples in each of `functions`.
    std::map<std::string, std::size_t> histogram(std::uint16_t flags,
                                                 const std::vector<std::string>& functions) {
        std::map<std::string, std::size_t> counts;
        for (const profiler_records::sample& s : stream_.samples) {
            EXPECT_EQ(s.flags, flags);
            const std::string function = function_at(symbols_, static_cast<std::uint32_t>(s.pc));
            EXPECT_FALSE(function.empty())
                << "a sample outside the program: 0x" << std::hex << s.pc;
            if (std::find(functions.begin(), functions.end(), function) != functions.end()) {
                ++counts[function];
            }
        }
        return counts;
    }

    const profiler_records::stream& stream() const { return stream_; }
    session& board() { return board_; }

private:
    // Drains the profiler channel until done() holds or the deadline ends a broken run.
    template <typename Done>
    void drain_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::vector<std::uint8_t> chunk(8192);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            const std::uint32_t n = device_.ReadChannel(core0, profiler_channel,
                                                        static_cast<std::uint32_t>(chunk.size()),
                                                        chunk.data(), 0, nullptr);
            profiler_records::parse(std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + n),
                                    stream_);
        }
    }

    bool finished(const std::string& entry, const std::string& busy) const {
        const symbol start = symbols_.at(entry);
        constexpr std::size_t at_end = 40;
        const auto& samples = stream_.samples;
        if (samples.size() < at_end) {
            return false;
        }
        const bool computed = std::any_of(samples.begin(), samples.end(), [&](const auto& s) {
            return function_at(symbols_, static_cast<std::uint32_t>(s.pc)) == busy;
        });
        return computed && std::all_of(samples.end() - at_end, samples.end(), [&](const auto& s) {
                   return static_cast<std::uint32_t>(s.pc) - start.address < start.size;
               });
    }

    std::map<std::string, symbol> symbols_;
    session board_;
    Nail::IDevice& device_;
    profiler_records::stream stream_;
};

class XqSimPcSamplingTest : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }

    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const std::string elf = program("profile", big_endian());
        sampled_ = std::make_unique<sampling_session>(
            std::string("mips32,halted,pcsample,endian=") + (big_endian() ? "big" : "little") +
                ",elf=" + elf,
            symbols_of(elf));
    }

    void TearDown() override { sampled_.reset(); }

    std::unique_ptr<sampling_session> sampled_;
};

TEST_P(XqSimPcSamplingTest, SamplesOfARunningProgramFollowItsInstructionProfile) {
    sampled_->run_sampled("_start", "profile_heavy");
    ASSERT_FALSE(HasFatalFailure());
    std::map<std::string, std::size_t> board_counts =
        sampled_->histogram(pc32_sample_flags, profiled);

    if (qemu_big == nullptr) {
        GTEST_FAIL() << "qemu-user for MIPS is not installed here: the profile is checked against "
                        "nm only";
    }
    const std::string linux_program = std::string(programs_folder()) + "/mips_board_profile_" +
                                      (big_endian() ? "be" : "le") + "_linux";
    const std::string log_file = sampled_->board().folder() + "qemu_profile.log";
    const test_support::program_result ran =
        test_support::run_program({big_endian() ? qemu_big : qemu_little, "-singlestep", "-d",
                                   "nochain,cpu", "-D", log_file, linux_program});
    ASSERT_TRUE(ran.succeeded()) << ran.output;
    const std::map<std::string, std::size_t> qemu_counts =
        qemu_histogram(log_file, symbols_of(linux_program));

    std::size_t sampled = 0;
    std::size_t executed = 0;
    for (const std::string& function : profiled) {
        sampled += board_counts[function];
        executed += qemu_counts.count(function) != 0 ? qemu_counts.at(function) : 0;
    }
    // One sample per period of the board's steps: a step takes a branch with its delay slot,
    // which qemu counts as two instructions, so a period covers somewhat more than 32 of them.
    EXPECT_GE(sampled * sample_period, executed * 3 / 4);
    EXPECT_LE(sampled * sample_period, executed);

    const std::map<std::string, double> board_share = shares(board_counts);
    const std::map<std::string, double> qemu_share = shares(qemu_counts);
    for (const std::string& function : profiled) {
        EXPECT_NEAR(board_share.at(function), qemu_share.at(function), 0.04) << function;
    }
    // The shape the program was written to have.
    EXPECT_GT(board_share.at("profile_heavy"), board_share.at("profile_medium"));
    EXPECT_GT(board_share.at("profile_medium"), board_share.at("profile_light"));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimPcSamplingTest, ::testing::Values(true, false),
                         byte_order_name);

// The 64-bit profile program (programs64's profile.S): three quarters of the steps of its
// rounds in profile_heavy, one quarter in profile_light. The fixtures differ in how the board
// attaches the core: tap() gives the board's description for the byte order and the program.
class profile64_fixture : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }
    virtual std::string tap(const std::string& endian, const std::string& elf) const = 0;

    void SetUp() override {
        if (!available64()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its 64-bit programs or the MIPS64 nm is not "
                            "built here";
        }
        elf_ = program64("profile", big_endian());
        sampled_ = std::make_unique<sampling_session>(tap(big_endian() ? "big" : "little", elf_),
                                                      symbols_of(elf_, nm64_file()));
    }

    void TearDown() override { sampled_.reset(); }

    static std::size_t count_of(const std::map<std::string, std::size_t>& counts,
                                const std::string& function) {
        const auto found = counts.find(function);
        return found == counts.end() ? 0 : found->second;
    }

    std::string elf_;
    std::unique_ptr<sampling_session> sampled_;
};

// On the MIPS64 core over EJTAG.
class XqSimPcSampling64Test : public profile64_fixture {
protected:
    std::string tap(const std::string& endian, const std::string& elf) const override {
        return "mips64,halted,pcsample,endian=" + endian + ",elf=" + elf;
    }
};

TEST_P(XqSimPcSampling64Test, SamplesSplitAsTheProgramSpendsItsSteps) {
    sampled_->run_sampled("__start", "profile_heavy");
    ASSERT_FALSE(HasFatalFailure());
    // A 64-bit PC sample with its valid bit and an ASID; the program runs in ckseg0.
    constexpr std::uint16_t pc64_sample_flags = 0x1000 | 0x4000 | 0x2 | 0x4;
    const std::map<std::string, std::size_t> counts =
        sampled_->histogram(pc64_sample_flags, {"profile_heavy", "profile_light"});
    for (const profiler_records::sample& s : sampled_->stream().samples) {
        EXPECT_EQ(s.pc >> 32, 0xFFFFFFFFu) << "not a ckseg0 address: 0x" << std::hex << s.pc;
    }
    // Three rounds of 3000 and 1000 two-step passes: about 24000 steps, a sample every 32.
    const std::size_t heavy = count_of(counts, "profile_heavy");
    const std::size_t light = count_of(counts, "profile_light");
    EXPECT_NEAR(static_cast<double>(heavy + light), 3.0 * 8000 / sample_period, 15.0);
    ASSERT_GT(heavy + light, 0u);
    EXPECT_NEAR(static_cast<double>(heavy) / static_cast<double>(heavy + light), 0.75, 0.03);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimPcSampling64Test, ::testing::Values(true, false),
                         byte_order_name);

// The same program on a VP of a DBU cluster, sampled through the DBU's PC-sampling registers.
// The VP samples its own PC every 32 instructions; XQ-sim reads the latest sample, so the
// records are the samples that were new at each read. A VP runs 20 steps per scan, fewer than
// a period, so that most reads find a new sample.
class XqSimPcSamplingDbuTest : public profile64_fixture {
protected:
    std::string tap(const std::string& endian, const std::string& elf) const override {
        return "dbu,cores=1,endian=" + endian + ",budget=20,elf=" + elf;
    }
};

TEST_P(XqSimPcSamplingDbuTest, SamplesSplitAsTheProgramSpendsItsSteps) {
    // n64 register numbers: the PC, and the DBU's PC-sampling control (bit 0 turns it on, the
    // rate field 0 gives a sample every 32 instructions).
    constexpr std::uint32_t abi_n64 = 9;
    constexpr std::uint32_t reg_pc = 66;
    constexpr std::uint32_t dbu_drseg_pcs_control = 1068;
    const std::uint64_t start = symbol_address64(nm64_file(), elf_, "__start");
    // The cluster has run the program to its end loop since the board started: sampling is
    // turned on and the program restarted from its entry while the VP is halted.
    sampled_->run_sampled("__start", "profile_heavy", [&](Nail::IDevice& device) {
        device.WriteRegistersByIndex(core0, {dbu_drseg_pcs_control}, {integer_variant(1u)},
                                     abi_n64);
        device.WriteRegistersByIndex(core0, {reg_pc}, {integer_variant(start)}, abi_n64);
    });
    ASSERT_FALSE(HasFatalFailure());
    // A 64-bit PC with the ASID, root mode, and the two DBU extension fields.
    constexpr std::uint16_t dbu_sample_flags = 0x1000 | 0x2 | 0x4 | 0x100 | 0x40 | 0x80;
    const std::map<std::string, std::size_t> counts =
        sampled_->histogram(dbu_sample_flags, {"profile_heavy", "profile_light"});
    for (const profiler_records::sample& s : sampled_->stream().samples) {
        EXPECT_EQ(s.pc >> 32, 0xFFFFFFFFu) << "not a ckseg0 address: 0x" << std::hex << s.pc;
        EXPECT_EQ(s.pc % 4, 0u) << std::hex << s.pc;
    }
    const std::size_t heavy = count_of(counts, "profile_heavy");
    const std::size_t light = count_of(counts, "profile_light");
    // At most one sample per period of the rounds' 36000 instructions.
    EXPECT_LE(heavy + light, 36000u / sample_period);
    ASSERT_GE(heavy + light, 100u);
    EXPECT_NEAR(static_cast<double>(heavy) / static_cast<double>(heavy + light), 0.75, 0.06);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimPcSamplingDbuTest, ::testing::Values(true, false),
                         byte_order_name);

} // namespace
