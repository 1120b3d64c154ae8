// A host debugs a Korva core end to end: the protocol client drives the real XQ-sim program,
// which autodetects the jtag_chain_server program's Korva debug port over the socket TAP by its
// plug-and-play register and serves it through the core model of its kind (Korva 2.1, Zib, Pyrn).
// The chain server's core runs a program that counts in D0.0; what the host reads is checked
// against that program and the words the chain server was told to hold. Programs' Ruv requests
// (LogF text on channel 1, BIOS characters and buffers) are checked against python3's
// %-formatting and the bytes the host sent or received.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_sim_programs::xq_sim_file;
#ifdef XQ_JTAG_CHAIN_SERVER
const char* const chain_server_file = XQ_JTAG_CHAIN_SERVER;
#else
const char* const chain_server_file = nullptr;
#endif

using Nail::TargetSelector;
using words = std::vector<std::uint32_t>;
using test_support::peer_program;

const char* const server_user = "probe-tester";
const char* const host_identity = "probe-tester@localhost";

// A Korva debug port that describes its core in its plug-and-play register, with the chain
// server's default instructions. Its core starts clocked, on line and out of reset, with its
// thread stopped at the counting loop. The default instructions include the fast access select,
// so the memory model moves plain memory in fast blocks through the socket TAP.
constexpr std::uint32_t local_memory = 0x08000000u;
const std::string korva_program = "corestatus=3,"
                                  // D0.0 += 1; branch back one word.
                                  "mem=0x0:0xA1000001,mem=0x4:0xA300FFFF,"
                                  // D0.1 += 5 twice, then a breakpoint.
                                  "mem=0x100:0xA1010005,mem=0x104:0xA1010005,mem=0x108:0xA4000000,"
                                  "mem=0x08000000:0x11111111,mem=0x08000004:0x22222222,"
                                  // Core code memory (unit 16) and data memory (unit 24).
                                  "unit=16:0x0:0xC0DE0001,unit=16:0x4:0xC0DE0002,"
                                  "unit=24:0x0:0xDA7A0001";

// The members of the family where they differ: the core named in the plug-and-play register and
// the processor object the server makes for it.
struct variant_case {
    const char* name;
    unsigned pnp_id;
    const char* created;
    // Its programs' Ruv requests are plain SWITCH words (a Pyrn reads them as Vantle code, which
    // the chain's core does not run).
    bool switch_words;
};
const variant_case variants[] = {
    {"korva_2_1", 4, "Creating Korva 2.1 Processor Object", true},
    {"zib", 5, "Creating Zib Processor Object", true},
    {"pyrn", 2, "Creating Pyrn 1.2 Processor Object", false},
};

const TargetSelector core_target(0, 0);
// Register numbers of the Korva register table: the PC and D0.0.
constexpr std::uint32_t pc_register = 43;
constexpr std::uint32_t a0_register = 48;
constexpr std::uint32_t d0_register = 80;
constexpr std::uint32_t core_code_memory = 0x80000000u;
constexpr std::uint32_t core_data_memory = 0x82000000u;
// Where a program's Ruv requests are read from ordinary memory (the words below 0x00200000 are
// no memory to the core's memory model).
constexpr std::uint32_t logf_at = local_memory + 0x3000;
constexpr std::uint32_t logf_word = 0xAF010020u;
constexpr std::uint32_t breakpoint_word = 0xA4000000u;
constexpr std::uint32_t breaks_at = 0x108;
constexpr std::uint32_t korva_abi = 3;

// Words of a zero-terminated text as the target keeps it (first character in the low byte).
words text_words(const std::string& text) {
    words out((text.size() + 4) / 4, 0);
    for (std::size_t k = 0; k < text.size(); ++k) {
        out[k / 4] |= std::uint32_t{static_cast<unsigned char>(text[k])} << (8 * (k % 4));
    }
    return out;
}

class BiosCall;

class KorvaSessionTest : public ::testing::TestWithParam<variant_case> {
    friend class BiosCall;

protected:
    void SetUp() override {
        if (xq_sim_file == nullptr || chain_server_file == nullptr) {
            GTEST_SKIP() << "XQ-sim or the chain server is not built here";
        }
        chain_ = std::make_unique<peer_program>(ipc::process::argument_list{chain_server_file,
                                                                            "--port", "0", "--tap",
                                                                            tap_description()},
                                                scratch_.path(), ipc::environment());
        const std::string chain_port = chain_->wait_for("ready ");
        ASSERT_FALSE(chain_port.empty());

        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=sockettap:127.0.0.1:" << chain_port << "\n";
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file, "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(
                {std::string("USER=") + server_user, "HOME=" + scratch_.path(),
                 "ZELKIN_USER_CONFIG=" + scratch_.path()},
                {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());
        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options{
            {"tcp-port", port}, {"fake-ownership", host_identity}, {"command-timeout", "20000"}};
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        ASSERT_NE(device_, nullptr);
        device_->AutoDetect({});
    }

    void TearDown() override {
        device_.reset();
        nail_.reset();
        server_.reset();
        chain_.reset();
    }

    Nail::IDevice& device() { return *device_; }

    static std::string tap_description() {
        return "korva,pnp=" + std::to_string(GetParam().pnp_id) + "," + korva_program;
    }

    std::uint32_t read_register(std::uint32_t id) {
        const std::vector<integer_variant> values =
            device().ReadRegistersByIndex(core_target, {id}, korva_abi);
        return values.empty() ? 0xEEEEEEEEu : static_cast<std::uint32_t>(values[0].to_uint64());
    }

    words read_words(std::uint32_t address, std::uint32_t count) {
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        device().ReadMemory(core_target, 0, TargetAddress(address, 0), 4, count, out.data(), done,
                            std::nullopt, nullptr, std::nullopt);
        return out;
    }

    void write_words(std::uint32_t address, const words& values) {
        std::uint32_t done = 0;
        device().WriteMemory(core_target, 0, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }

    // Polls the thread until it stops (or a bound of looks is reached).
    Nail::TamselStatus wait_for_stop() {
        Nail::TamselStatus status;
        for (int i = 0; i < 400; ++i) {
            status = device().InquiryTarget(core_target, 0);
            if ((status.state & 0xFFFFFFFFu) != 0) {
                break;
            }
        }
        return status;
    }

    // Runs a program's LogF request with the format and argument words (the first argument
    // nearest the format, below the stack pointer) up to the breakpoint after it.
    Nail::TamselStatus run_logf(const std::string& format, const words& arguments) {
        constexpr std::uint32_t stack = local_memory + 0x1000;
        constexpr std::uint32_t format_at = local_memory + 0x2000;
        write_words(logf_at, {logf_word, breakpoint_word});
        write_words(format_at, text_words(format));
        words slots(arguments.rbegin(), arguments.rend());
        slots.push_back(format_at);
        write_words(stack - 4 * static_cast<std::uint32_t>(slots.size()), slots);
        device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                       {integer_variant(logf_at), integer_variant(stack)},
                                       korva_abi);
        device().Resume({core_target}, 0);
        return wait_for_stop();
    }

    bool info_log_has(const std::string& line) {
        return device().ReadDiagnosticFile(core_target, "XQ Info Log").find(line) !=
               std::string::npos;
    }

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "korva session " + std::to_string(::getpid());
    std::unique_ptr<peer_program> chain_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

// Stops the idle monitoring of the core (its look at the threads), so that only the test's
// commands clock the chain.
void stop_monitoring(Nail::IDevice& device) {
    device.WriteSetting(core_target, "polling", integer_variant(std::uint32_t{0}),
                        Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
}

TEST_P(KorvaSessionTest, AutodetectMakesTheCoreOfItsKindThatStartsUpStopped) {
    stop_monitoring(device());
    EXPECT_TRUE(info_log_has(GetParam().created));
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    const Nail::TamselStatus status = device().InquiryTarget(core_target, 0);
    // Stopped (not running, not one of the core-level states 11 to 18), at the loop.
    EXPECT_NE(status.state & 0xFFFFFFFFu, 0u);
    EXPECT_LT(status.state & 0xFFFFFFFFu, 11u);
    EXPECT_LE(status.pc, 4u);
}

TEST_P(KorvaSessionTest, LocalMemoryIsReadAndWritten) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
    const words written = {0xCAFEF00Du, 0x12345678u, 0u};
    std::uint32_t done = 0;
    device().WriteMemory(core_target, 0, TargetAddress(local_memory + 0x100, 0), 4, 3,
                         written.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(read_words(local_memory + 0x100, 3), written);
}

TEST_P(KorvaSessionTest, RegistersAreWrittenAndTheCounterGrowsWhileTheThreadRuns) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    device().WriteRegistersByIndex(core_target, {d0_register},
                                   {integer_variant(std::uint32_t{100})}, korva_abi);
    EXPECT_EQ(read_register(d0_register), 100u);
    EXPECT_LE(read_register(pc_register), 4u);

    device().Resume({core_target}, 0);
    // Each look at the core clocks the chain, and the thread counts meanwhile.
    for (int i = 0; i < 20; ++i) {
        device().InquiryTarget(core_target, 0);
    }
    device().Suspend({core_target});
    EXPECT_GT(read_register(d0_register), 100u);
    EXPECT_LE(read_register(pc_register), 4u);
}

TEST_P(KorvaSessionTest, StepsMoveThePcOneInstructionAtATime) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    device().WriteRegistersByIndex(core_target, {pc_register}, {integer_variant(std::uint32_t{0})},
                                   korva_abi);
    const std::uint32_t counter = read_register(d0_register);
    // The increment, then the branch back to it.
    for (const std::uint32_t expected : {4u, 0u, 4u}) {
        device().Resume({core_target}, 1);
        EXPECT_EQ(read_register(pc_register), expected);
        EXPECT_EQ(device().InquiryTarget(core_target, 0).pc, expected);
    }
    EXPECT_EQ(read_register(d0_register), counter + 2);
}

TEST_P(KorvaSessionTest, AnUnreachableRegisterFailsTheRead) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    try {
        device().ReadRegistersByIndex(core_target, {0x7F000000u}, korva_abi);
        ADD_FAILURE() << "the read of an unreachable register succeeded";
    } catch (const Nail::Error::any& e) {
        EXPECT_EQ(e.Number(), (1u << 16) | 2u) << e.detail;
    }
}

TEST_P(KorvaSessionTest, TheMonitorFindsAThreadStoppedAtABreakpoint) {
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    device().WriteRegistersByIndex(core_target, {pc_register},
                                   {integer_variant(std::uint32_t{0x100})}, korva_abi);
    device().Resume({core_target}, 0);
    Nail::TamselStatus status;
    for (int i = 0; i < 200; ++i) {
        status = device().InquiryTarget(core_target, 0);
        if ((status.state & 0xFFFFFFFFu) != 0) {
            break;
        }
    }
    EXPECT_NE(status.state & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(status.pc, breaks_at) << device().ReadDiagnosticFile(core_target, "XQ Info Log");
    EXPECT_EQ(read_register(d0_register + 32 * 0 + 1), 10u);
}

TEST_P(KorvaSessionTest, CoreMemoriesReadTheUnitsWordsAndTakeWrites) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    EXPECT_EQ(read_words(core_code_memory, 2), (words{0xC0DE0001u, 0xC0DE0002u}));
    EXPECT_EQ(read_words(core_data_memory, 1), (words{0xDA7A0001u}));
    const words written = {0x5EED0001u, 0x5EED0002u};
    write_words(core_data_memory + 0x40, written);
    EXPECT_EQ(read_words(core_data_memory + 0x40, 2), written);
    // Other memories keep their words.
    EXPECT_EQ(read_words(core_data_memory, 1), (words{0xDA7A0001u}));
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
}

TEST_P(KorvaSessionTest, ReadModifyWriteChangesOnlyTheMaskedBits) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    // Under the debug port's lock, in the server; a count of 0 is one word.
    Nail::ReadModWriteOptions options;
    options.atomic = 1;
    device().ReadModWrite(core_target, TargetAddress(local_memory, 0), 0xABCD0000u, 0xFFFF0000u,
                          options, 0, 0, std::nullopt);
    EXPECT_EQ(read_words(local_memory, 2), (words{0xABCD1111u, 0x22222222u}));
}

// python3's %-formatting of the format with the arguments (python expressions).
std::string python_format(const std::string& format, const std::string& arguments) {
    const std::string command =
        "python3 -c \"import sys; sys.stdout.write('" + format + "' % (" + arguments + ",))\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pipe == nullptr ? -1 : ::pclose(pipe), 0);
    return text;
}

TEST_P(KorvaSessionTest, AProgramsLogFTextArrivesOnChannelOne) {
    if (!GetParam().switch_words) {
        GTEST_SKIP() << "the chain's core runs no Vantle code";
    }
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    const std::string format = "count=%d hex=%08x name=%-6s| pct=100%% chr=%c";
    constexpr std::uint32_t name_at = local_memory + 0x2100;
    write_words(name_at, text_words("korva"));
    EXPECT_EQ(run_logf(format, {static_cast<std::uint32_t>(-42), 0xBEEFu, name_at, 'Z'}).pc,
              logf_at + 4)
        << device().ReadDiagnosticFile(core_target, "XQ Info Log");

    const std::string expected = python_format(format, "-42, 0xBEEF, 'korva', 'Z'");
    ASSERT_FALSE(expected.empty());
    std::vector<std::uint8_t> text(expected.size() + 1, 0xEE);
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, 1, static_cast<std::uint32_t>(text.size()), text.data(),
                         2000000, &moved);
    EXPECT_EQ(moved, text.size());
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), expected);
    EXPECT_EQ(text.back(), 0);
}

TEST_P(KorvaSessionTest, HostileLogFFormatsAreHarmless) {
    if (!GetParam().switch_words) {
        GTEST_SKIP() << "the chain's core runs no Vantle code";
    }
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    std::string format = "start %hhn %1$s %lld ";
    for (int i = 0; i < 40; ++i) {
        format += "%s";
    }
    constexpr std::uint32_t sink = local_memory + 0x2800;
    // Every argument word names one harmless word (the text "ok").
    write_words(sink, text_words("ok"));
    EXPECT_EQ(run_logf(format, words(47, sink)).pc, logf_at + 4);

    std::vector<std::uint8_t> text(256, 0xEE);
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, 1, static_cast<std::uint32_t>(text.size()), text.data(),
                         1000000, &moved);
    ASSERT_GT(moved, 6u);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 6), "start ");
    EXPECT_TRUE(moved == text.size() || text[moved - 1] == 0) << moved;
    // The session goes on.
    EXPECT_EQ(read_register(pc_register), logf_at + 4);
}

// A BIOS request of the program: the words below the stack pointer name the function, the
// channel and up to three arguments; the host's answer comes back in the result word.
class BiosCall {
public:
    static constexpr std::uint32_t bios_word = 0xAF030208u;
    static constexpr std::uint32_t stack = local_memory + 0x1800;
    static constexpr std::uint32_t request_type = 3;

    explicit BiosCall(KorvaSessionTest& test) : test_(test) {
        test_.write_words(logf_at, {bios_word, breakpoint_word});
    }

    // Runs the program's request and answers its result word.
    std::uint32_t call(std::uint32_t function, std::uint32_t channel, const words& arguments) {
        words slots = {0xFFFFFFFFu, function, channel};
        for (std::size_t k = 0; k < 3; ++k) {
            slots.push_back(k < arguments.size() ? arguments[k] : 0u);
        }
        slots.push_back(request_type);
        // Slot k lies at stack - 8 - 4 k: written from the lowest address up.
        test_.write_words(stack - 8 - 4 * static_cast<std::uint32_t>(slots.size() - 1),
                          words(slots.rbegin(), slots.rend()));
        test_.device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                             {integer_variant(logf_at), integer_variant(stack)},
                                             korva_abi);
        test_.device().Resume({core_target}, 0);
        EXPECT_EQ(test_.wait_for_stop().pc, logf_at + 4);
        return test_.read_words(stack - 8, 1)[0];
    }

private:
    KorvaSessionTest& test_;
};

TEST_P(KorvaSessionTest, BiosCharactersAndBuffersMoveBothWays) {
    if (!GetParam().switch_words) {
        GTEST_SKIP() << "the chain's core runs no Vantle code";
    }
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    constexpr std::uint32_t channel = 3;
    constexpr std::uint32_t buffer = local_memory + 0x2400;
    constexpr std::uint32_t count_at = local_memory + 0x2500;
    enum : std::uint32_t { in_chr = 1, out_chr = 2, rd_buf = 3, wr_buf = 4 };
    BiosCall bios(*this);

    // Target to host: a character, then a buffer.
    EXPECT_EQ(bios.call(out_chr, channel, {'K'}), 0u);
    write_words(buffer, text_words("buffer out"));
    EXPECT_EQ(bios.call(wr_buf, channel, {10, buffer, count_at}), 0u);
    EXPECT_EQ(read_words(count_at, 1)[0], 10u);
    std::vector<std::uint8_t> got(11, 0);
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, channel, 11, got.data(), 2000000, &moved);
    EXPECT_EQ(std::string(got.begin(), got.begin() + moved), "Kbuffer out");

    // Host to target: a character, then a buffer.
    const std::string sent = "Zin text";
    device().WriteChannel(core_target, channel, static_cast<std::uint32_t>(sent.size()),
                          reinterpret_cast<const std::uint8_t*>(sent.data()), 2000000, nullptr);
    EXPECT_EQ(bios.call(in_chr, channel, {}), std::uint32_t{'Z'});
    write_words(buffer, {0, 0});
    EXPECT_EQ(bios.call(rd_buf, channel, {7, buffer, count_at}), 0u);
    EXPECT_EQ(read_words(count_at, 1)[0], 7u);
    EXPECT_EQ(read_words(buffer, 2), text_words("in text"));
}

INSTANTIATE_TEST_SUITE_P(variants, KorvaSessionTest, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
