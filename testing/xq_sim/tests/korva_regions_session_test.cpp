// A host reaches every memory region and register path of a Korva core end to end: the protocol
// client drives the real XQ-sim program serving the jtag_chain_server program's Korva debug port
// (Korva 2.1, Zib, Pyrn). The chain's core model is the oracle: what the host reads is checked
// against the words and registers the chain server was told to hold, and what it writes is read
// back through another path where the core has one. The core's own software takes the MCM port
// while the host reaches the core memories through it.

#include "testing/xq_sim/tests/korva_session_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace korva_session_support;

// Where the tests put the words of a short program (ordinary memory, as the Ruv requests).
constexpr std::uint32_t program_at = local_memory + 0x3100;
// The model's instruction that has the core's software take the MCM port until the debugger
// looked at its control register so many times (0xFFFF: for good).
constexpr std::uint32_t hold_mcm_word = 0xA5000000u;
constexpr std::uint32_t hold_forever = 0xFFFFu;
// Category 2, code 1: a failed access.
constexpr std::uint32_t access_failed = (1u << 16) | 2u;

class KorvaRegionsSessionTest : public ::testing::TestWithParam<variant_case>,
                                protected korva_chain_session {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_SKIP() << "XQ-sim or the chain server is not built here";
        }
        start("korva,pnp=" + std::to_string(GetParam().pnp_id) + "," + korva_program);
        // The idle monitor stays on: it is what finds a thread stopped by its program.
        device().Reset(core_target, Nail::ResetType::hard_halt, true);
    }

    void TearDown() override { stop(); }

    // Runs the program's words from program_at up to the breakpoint after them.
    void run_program(const words& program) {
        words with_stop = program;
        with_stop.push_back(breakpoint_word);
        write_words(program_at, with_stop);
        device().WriteRegistersByIndex(core_target, {pc_register}, {integer_variant(program_at)},
                                       korva_abi);
        device().Resume({core_target}, 0);
        ASSERT_EQ(wait_for_stop().pc, program_at + 4 * static_cast<std::uint32_t>(program.size()))
            << device().ReadDiagnosticFile(core_target, "XQ Info Log");
    }

    // The number of the failure a memory command raised (0 when it succeeded).
    template <typename Command>
    std::uint32_t failure_of(Command command, std::string* detail) {
        try {
            command();
        } catch (const Nail::Error::any& e) {
            if (detail != nullptr) {
                *detail = e.detail;
            }
            return e.Number();
        }
        return 0;
    }
};

TEST_P(KorvaRegionsSessionTest, AClaimOfTheMcmPortWaitsForTheSoftwareToGiveItBack) {
    // The software keeps the port for a few looks of the debugger: the claim waits them out
    // (a read or write made meanwhile would answer or lose the software's words).
    run_program({hold_mcm_word | 5u});
    EXPECT_EQ(read_words(core_code_memory, 2), (words{0xC0DE0001u, 0xC0DE0002u}));
    run_program({hold_mcm_word | 5u});
    const words written = {0x600D0001u, 0x600D0002u};
    write_words(core_data_memory + 0x80, written);
    run_program({hold_mcm_word | 5u});
    EXPECT_EQ(read_words(core_data_memory + 0x80, 2), written);
    EXPECT_EQ(read_words(core_data_memory, 1), (words{0xDA7A0001u}));
}

TEST_P(KorvaRegionsSessionTest, AClaimOfAPortTheSoftwareNeverGivesBackTimesOut) {
    run_program({hold_mcm_word | hold_forever});
    std::string detail;
    EXPECT_EQ(failure_of([this] { read_words(core_code_memory, 1); }, &detail), access_failed);
    EXPECT_NE(detail.find("failed to claim m_mcm port"), std::string::npos) << detail;
    const words written = {0xBAD0BAD0u};
    std::uint32_t done = 0;
    EXPECT_EQ(failure_of(
                  [&] {
                      device().WriteMemory(core_target, 0, TargetAddress(core_data_memory, 0), 4, 1,
                                           written.data(), done, std::nullopt, nullptr,
                                           std::nullopt);
                  },
                  nullptr),
              access_failed);
    // Plain memory does not need the port.
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
}

// The probes whose TAPs have no scan engine for the fast Korva blocks: the FTDI stand-in
// (libusb) and the XQtiny stand-in, each with a chain of one Korva debug port. Its core has the
// fast access select, so plain memory moves in fast blocks.
#ifdef XQ_FAKE_LIBUSB
const char* const fake_libusb_file = XQ_FAKE_LIBUSB;
#else
const char* const fake_libusb_file = nullptr;
#endif
#ifdef XQ_FAKE_XQTINY
const char* const fake_xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const fake_xqtiny_file = nullptr;
#endif

struct probe_case {
    const char* name;
    const char* const* library;
    // The probe's "sim" setting, and the variable that describes the stand-in's chain.
    const char* sim;
    const char* chain_variable;
    // Whether the library's folder is the probe's search path (else LD_LIBRARY_PATH).
    bool search_path;
};
const probe_case probes[] = {
    {"ftdi", &fake_libusb_file, "busblaster:Dual RS232-HS-FT000046", "FAKE_LIBUSB_CHAIN", false},
    {"xqtiny", &fake_xqtiny_file, "tinytap:sim", "FAKE_XQTINY_CHAIN", true},
};

class KorvaFastBlockProbeTest : public ::testing::TestWithParam<probe_case>,
                                protected korva_chain_session {
protected:
    void SetUp() override {
        const probe_case& probe = GetParam();
        if (xq_sim_file == nullptr || *probe.library == nullptr) {
            GTEST_SKIP() << "XQ-sim or the probe's stand-in library is not built here";
        }
        const std::string folder = std::filesystem::path(*probe.library).parent_path().string();
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream out(ini);
        out << "[" << name_ << "]\nsim=" << probe.sim << "\n";
        std::vector<std::string> given = {
            std::string("USER=") + server_user, "HOME=" + scratch_.path(),
            "ZELKIN_USER_CONFIG=" + scratch_.path(), "FAKE_LIBUSB_SERIAL=FT000046",
            std::string(probe.chain_variable) + "=korva,pnp=4," + korva_program};
        if (probe.search_path) {
            out << "search-path=" << folder << "\n";
        } else {
            given.push_back("LD_LIBRARY_PATH=" + folder);
        }
        out.close();
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file, "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string port = server_->wait_for("Listening on port ");
        ASSERT_FALSE(port.empty());
        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options{
            {"tcp-port", port}, {"fake-ownership", host_identity}, {"command-timeout", "20000"}};
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        ASSERT_NE(device_, nullptr);
        device_->AutoDetect({});
        stop_monitoring(device());
        device().Reset(core_target, Nail::ResetType::hard_halt, true);
    }

    void TearDown() override { stop(); }
};

TEST_P(KorvaFastBlockProbeTest, PlainMemoryMovesInFastBlocks) {
    EXPECT_TRUE(info_log_has("Creating Korva 2.1 Processor Object"));
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
    // A block of several fast transfers, written and read back; single words at its ends.
    words block(300);
    for (std::uint32_t k = 0; k < block.size(); ++k) {
        block[k] = 0x5A000000u + k * 0x01010101u;
    }
    write_words(local_memory + 0x400, block);
    EXPECT_EQ(read_words(local_memory + 0x400, static_cast<std::uint32_t>(block.size())), block);
    EXPECT_EQ(read_words(local_memory + 0x400 + 4 * 299, 1), (words{block[299]}));
    write_words(local_memory + 0x3FC, {0xF00DF00Du});
    EXPECT_EQ(read_words(local_memory + 0x3FC, 2), (words{0xF00DF00Du, block[0]}));
    // The core memories keep their own path.
    EXPECT_EQ(read_words(core_code_memory, 2), (words{0xC0DE0001u, 0xC0DE0002u}));
}

INSTANTIATE_TEST_SUITE_P(probes, KorvaFastBlockProbeTest, ::testing::ValuesIn(probes),
                         [](const ::testing::TestParamInfo<probe_case>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(variants, KorvaRegionsSessionTest, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
