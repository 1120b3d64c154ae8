// Every host command XQ-sim serves, against a Korva core: the protocol client drives the real
// XQ-sim, which autodetects a Korva debug port of this test's own process over the socket TAP
// (a Korva 2.1 by its plug-and-play register), so each row reads the command's effect back from
// the port model itself (its memory words, its core's threads and registers, its resets) or
// checks the exact error the host gets. The core runs the counting loop in D0.0.

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"
#include "testing/xq_sim/probe_level_rows.h"
#include "testing/xq_sim/tests/korva_session_support.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korva_session_support;
using effect_table::expect;
using host_requests::expect_error;
using host_requests::memory_list_entry;
using host_requests::payload;
using host_requests::send;
using xq_testing::chain_model;
using xq_testing::chain_protocol;
using xq_testing::chain_server;
using xq_testing::korva_port_model;
namespace korva_unit = xq_testing::korva_unit;

constexpr std::uint32_t scratch = local_memory + 0x400;
constexpr std::uint32_t general_context = 0;
constexpr std::uint32_t general_bytes = 98 * 4;

// The port served on a loopback port, and XQ-sim debugging its core through the client.
class korva_target : public korva_chain_session {
public:
    korva_target() {
        port_ = std::make_shared<korva_port_model>(
            xq_testing::parse_korva_port_description("korva,pnp=4," + korva_program));
        model_chain_ =
            std::make_shared<chain_model>(std::vector<std::shared_ptr<xq_testing::device>>{port_});
        served_ = std::make_unique<chain_server>(model_chain_, chain_protocol::socket_tap);
        served_->start();
        serve(std::to_string(served_->port()));
    }
    ~korva_target() override {
        stop();
        served_->stop();
    }

    Nail::TargetSelector target() const { return core_target; }

    // The port under the chain's lock.
    struct locked_port {
        std::unique_lock<std::recursive_mutex> lock;
        korva_port_model* port;
        korva_port_model* operator->() const noexcept { return port; }
    };
    locked_port port() { return {model_chain_->lock(), port_.get()}; }

    bool running() { return port()->core().thread(0).running; }
    std::uint32_t reg(std::uint32_t unit, std::uint32_t n) {
        return port()->core().thread(0).registers[unit][n];
    }
    std::uint32_t word(std::uint32_t address) { return port()->word(address); }
    void set_word(std::uint32_t address, std::uint32_t value) { port()->set_word(address, value); }

    struct state {
        bool running;
        std::uint32_t pc;
        std::uint32_t scratch_word;
        bool operator==(const state& o) const {
            return running == o.running && pc == o.pc && scratch_word == o.scratch_word;
        }
    };
    state snapshot() {
        const locked_port p = port();
        return {p->core().thread(0).running, p->core().pc(0), p->word(scratch)};
    }

    // XQ-sim halts the thread (if it runs) and the port's core shows it stopped.
    void halted() {
        if ((device().InquiryTarget(core_target, 0).state & 0xFFFFFFFFu) == 0) {
            device().Suspend({core_target});
            wait_for_stop();
        }
        ASSERT_FALSE(running()) << "XQ-sim reports the thread stopped; the core does not";
    }
    // XQ-sim lets the thread run from the counting loop and the core shows it counting.
    void counting() {
        halted();
        device().WriteRegistersByIndex(core_target, {pc_register},
                                       {integer_variant(std::uint32_t{0})}, korva_abi);
        const std::uint32_t before = reg(korva_unit::d0, 0);
        device().Resume({core_target}, 0);
        for (int i = 0; i < 200; ++i) {
            if (running() && reg(korva_unit::d0, 0) != before) {
                return;
            }
            // Only scans of the memory port clock the core; the probe is not polling.
            port()->run_core(10);
            device().InquiryTarget(core_target, 0);
        }
        ADD_FAILURE() << "the core's thread did not run after the resume";
    }

    // What the command-list rows ask of the fixture. The probe polls meanwhile (it runs the
    // lists of the idle and timed events in its idle step), and the port's core runs on.
    void let_run() { counting(); }
    bool model_halted() { return !running(); }
    bool halts_by_itself() {
        set_polling(1);
        bool stopped = false;
        for (int i = 0; i < 100 && !stopped; ++i) {
            port()->run_core(10);
            stopped = !running();
            if (!stopped) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        set_polling(0);
        return stopped;
    }
    void set_polling(std::uint32_t on) {
        device().WriteSetting(core_target, "polling", integer_variant(on),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

private:
    std::shared_ptr<korva_port_model> port_;
    std::shared_ptr<chain_model> model_chain_;
    std::unique_ptr<chain_server> served_;
};

using row = effect_table::row<korva_target>;

std::uint32_t read_reg(korva_target& t, std::uint32_t id) {
    return t.read_register(id);
}
void write_reg(korva_target& t, std::uint32_t id, std::uint32_t value) {
    t.device().WriteRegistersByIndex(core_target, {id}, {integer_variant(value)}, korva_abi);
}

// The kind's own rows, after the shared ones.
std::vector<row> own_rows() {
    return {
        {2, "ResetProbe", expect::effect,
         "the probe lets go of its targets: core commands are refused until the chain is "
         "detected again, and the core's thread is left as it was",
         [](korva_target& t) {
             t.halted();
             const auto before = t.snapshot();
             send<2>(t.device(), core_target);
             expect_error([&] { t.device().InquiryTarget(core_target, 0); }, 2, 9,
                          "Command not allowed yet");
             EXPECT_TRUE(t.snapshot() == before);
             t.device().AutoDetect({});
             stop_monitoring(t.device());
         }},
        {3, "Autodetect", expect::effect,
         "a probe reset lets the chain be found anew: the port's core is core 0 again and its "
         "memory reached; without the reset the detection is refused",
         [](korva_target& t) {
             expect_error([&] { send<3>(t.device(), core_target); }, 2, 9,
                          "Reset the XQ before issuing autodetect");
             send<2>(t.device(), core_target);
             send<3>(t.device(), core_target);
             stop_monitoring(t.device());
             t.halted();
             t.set_word(scratch, 0x13572468u);
             EXPECT_EQ(t.read_words(scratch, 1), (words{0x13572468u}));
         }},
        {4, "ProbeTdd", expect::effect, "the table names the port's IDCODE as the chain holds it",
         [](korva_target& t) {
             const std::vector<std::uint32_t> table = t.device().ProbeTDD();
             const std::uint32_t idcode = t.port()->port_config().idcode;
             EXPECT_NE(std::find(table.begin(), table.end(), idcode), table.end());
         }},
        {5, "LoadTdd", expect::effect,
         "after a probe reset the table the probe gave back rebuilds the same target: its "
         "memory is reached; with targets in place the load is refused",
         [](korva_target& t) {
             const std::vector<std::uint32_t> table = t.device().ProbeTDD();
             expect_error([&] { t.device().LoadTDD(table); }, 2, 9,
                          "Cannot load table in this mode");
             send<2>(t.device(), core_target);
             const host_requests::redetected_afterwards again(t.device());
             t.device().LoadTDD(table);
             EXPECT_EQ(t.device().GetXQMode(), 2u);
             stop_monitoring(t.device());
             t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
             t.set_word(scratch, 0x24681357u);
             EXPECT_EQ(t.read_words(scratch, 1), (words{0x24681357u}));
         }},
        {10, "WriteSetting", expect::effect,
         "with polling off, XQ-sim no longer scans the port while the host is idle",
         [](korva_target& t) {
             stop_monitoring(t.device());
             t.halted();
             const std::uint64_t before = t.port()->port_scans();
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_EQ(t.port()->port_scans(), before);
         }},
        {13, "EnableCore", expect::effect,
         "a disabled core is stood in for by a placeholder that reports debugging disabled and "
         "leaves the thread alone; enabled again, a suspend stops the thread",
         [](korva_target& t) {
             t.counting();
             t.device().EnableCore(core_target, 0);
             EXPECT_EQ(t.device().InquiryTarget(core_target, 0).state & 0xFFFFFFFFu, 19u);
             EXPECT_TRUE(t.running());
             t.device().EnableCore(core_target, 1);
             t.device().Suspend({core_target});
             t.wait_for_stop();
             EXPECT_FALSE(t.running());
         }},
        {16, "JtagScan", expect::effect,
         "the scan reaches the chain: the port's IDCODE register shifts out its IDCODE",
         [](korva_target& t) {
             const auto& config = t.port()->port_config();
             EXPECT_EQ(host_requests::scanned_data_register(t.device(), config.ir_length,
                                                            config.idcode_instruction),
                       config.idcode);
             expect_error(
                 [&] { send<16>(t.device(), core_target, payload().u32(1).u32(0).u32(0)); }, 2, 3,
                 "reserved field must be zero");
         }},
        {32, "ResetHardHalt", expect::effect,
         "the port resets the core and XQ-sim leaves its thread stopped",
         [](korva_target& t) {
             t.counting();
             t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
             EXPECT_FALSE(t.running());
             EXPECT_LE(t.reg(korva_unit::pc, 0), 4u);
         }},
        {33, "Suspend", expect::effect, "the core's thread stops",
         [](korva_target& t) {
             t.counting();
             t.device().Suspend({core_target});
             t.wait_for_stop();
             EXPECT_FALSE(t.running());
         }},
        {34, "Resume", expect::effect, "the core's thread runs and counts in D0.0",
         [](korva_target& t) { t.counting(); }},
        {35, "Inquiry", expect::effect, "a stopped thread's PC is the core's PC",
         [](korva_target& t) {
             t.halted();
             EXPECT_EQ(t.device().InquiryTarget(core_target, 0).pc, t.reg(korva_unit::pc, 0));
         }},
        {36, "ReadMemory", expect::effect, "the words the port's memory holds",
         [](korva_target& t) {
             t.halted();
             t.set_word(scratch, 0xA1B2C3D4u);
             t.set_word(scratch + 4, 0x01020304u);
             EXPECT_EQ(t.read_words(scratch, 2), (words{0xA1B2C3D4u, 0x01020304u}));
         }},
        {37, "WriteMemory", expect::effect, "the port's memory holds the words written",
         [](korva_target& t) {
             t.halted();
             t.write_words(scratch, {0x0F1E2D3Cu, 0x4B5A6978u});
             EXPECT_EQ(t.word(scratch), 0x0F1E2D3Cu);
             EXPECT_EQ(t.word(scratch + 4), 0x4B5A6978u);
         }},
        {38, "ReadMemoryList", expect::no_op,
         "a Korva core serves no memory lists: an accepted list reads nothing and changes nothing",
         [](korva_target& t) {
             t.halted();
             const auto before = t.snapshot();
             EXPECT_TRUE(
                 send<38>(t.device(), core_target, memory_list_entry(scratch)).bytes.empty());
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {39, "WriteMemoryList", expect::no_op,
         "a Korva core serves no memory lists: an accepted list writes nothing",
         [](korva_target& t) {
             t.halted();
             const auto before = t.snapshot();
             send<39>(t.device(), core_target,
                      memory_list_entry(scratch).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu));
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {40, "ReadModWrite", expect::effect,
         "the port's memory word holds the new bits under the mask and its old bits elsewhere",
         [](korva_target& t) {
             t.halted();
             t.set_word(scratch, 0x12345678u);
             Nail::ReadModWriteOptions options;
             t.device().ReadModWrite(core_target, TargetAddress(scratch, 0), 0xAB00CD00u,
                                     0xFF00FF00u, options, 1, 0, std::nullopt);
             EXPECT_EQ(t.word(scratch), 0xAB34CD78u);
         }},
        {41, "WriteRegisters", expect::effect, "the core's D0.2 holds the value written",
         [](korva_target& t) {
             t.halted();
             write_reg(t, d0_register + 2, 0x0A0B0C0Du);
             EXPECT_EQ(t.reg(korva_unit::d0, 2), 0x0A0B0C0Du);
         }},
        {42, "ReadRegisters", expect::effect, "the value the core's D0.3 holds",
         [](korva_target& t) {
             t.halted();
             t.port()->core().thread(0).registers[korva_unit::d0][3] = 0xFEEDFACEu;
             EXPECT_EQ(read_reg(t, d0_register + 3), 0xFEEDFACEu);
         }},
        {43, "ReadContext", expect::effect, "the general context holds the core's D0 registers",
         [](korva_target& t) {
             t.halted();
             t.port()->core().thread(0).registers[korva_unit::d0][4] = 0x44444444u;
             std::vector<integer_variant> general;
             t.device().ReadRegister(core_target, general_context, general_bytes, general,
                                     korva_abi);
             ASSERT_GT(general.size(), 4u);
             EXPECT_EQ(general[4].to_uint64(), 0x44444444u);
         }},
        {44, "WriteContext", expect::effect, "the core's D0.5 holds the context's word",
         [](korva_target& t) {
             t.halted();
             std::vector<integer_variant> general;
             t.device().ReadRegister(core_target, general_context, general_bytes, general,
                                     korva_abi);
             ASSERT_GT(general.size(), 5u);
             general[5] = integer_variant(std::uint32_t{0x55AA55AAu});
             t.device().WriteRegister(core_target, general_context, general_bytes, general,
                                      korva_abi);
             EXPECT_EQ(t.reg(korva_unit::d0, 5), 0x55AA55AAu);
         }},
        {45, "ReadChannel", expect::effect, "an empty channel: no bytes",
         [](korva_target& t) {
             const host_requests::reply r =
                 send<45>(t.device(), core_target, payload().u32(1).u32(16));
             EXPECT_EQ(r.u32(0), 0u);
         }},
        {46, "WriteChannel", expect::effect,
         "the bytes wait on the channel for the program: the channel has that much less space",
         [](korva_target& t) {
             const std::uint32_t space = send<47>(t.device(), core_target, payload().u32(3)).u32(4);
             const host_requests::reply r =
                 send<46>(t.device(), core_target, payload().u32(3).u32(2).u8(1).u8(2));
             EXPECT_EQ(r.u32(0), 2u);
             EXPECT_EQ(send<47>(t.device(), core_target, payload().u32(3)).u32(4), space - 2);
         }},
        {47, "ChannelStatus", expect::effect, "an empty channel: nothing available",
         [](korva_target& t) {
             const host_requests::reply r = send<47>(t.device(), core_target, payload().u32(1));
             EXPECT_EQ(r.u32(0), 0u);
         }},
        {48, "ReadSystemConfig", expect::effect, "one SoC: the chain holds one port",
         [](korva_target& t) { EXPECT_EQ(send<48>(t.device(), core_target).u32(0), 1u); }},
        {49, "ReadSocConfig", expect::effect,
         "the SoC's chain IDCODE is the port's, and it has one core",
         [](korva_target& t) {
             const host_requests::reply r = send<49>(t.device(), core_target);
             EXPECT_EQ(r.bytes.size(), 8u);
             EXPECT_EQ(r.u32(0), t.port()->port_config().idcode);
             EXPECT_EQ(r.u32(4), 1u);
         }},
        {50, "ReadCoreConfig", expect::effect,
         "the core's target byte order is little-endian, and so does its data travel",
         [](korva_target& t) {
             const host_requests::reply r = send<50>(t.device(), core_target);
             ASSERT_GE(r.bytes.size(), 17u);
             EXPECT_EQ(r.bytes[16], 0x5E);
         }},
        {51, "CacheOperation", expect::error,
         "category 2, code 9 \"command not supported\": the host does not drive a Korva cache",
         [](korva_target& t) {
             t.halted();
             expect_error([&] { t.device().CacheOperation(core_target, scratch, 64, 1, 1, 0); }, 2,
                          9, "command not supported");
         }},
        {52, "GetTcs", expect::error,
         "category 2, code 9 \"command not supported\": a Korva core has no thread contexts",
         [](korva_target& t) {
             expect_error([&] { t.device().GetTCs(core_target); }, 2, 9, "command not supported");
         }},
        {53, "GetTcStatus", expect::error,
         "category 2, code 9 \"command not supported\": a Korva core has no thread contexts",
         [](korva_target& t) {
             expect_error([&] { t.device().GetTCStatus(core_target); }, 2, 9,
                          "command not supported");
         }},
        {54, "ReadTlb", expect::error, "category 2, code 9 \"command not supported\": no TLB",
         [](korva_target& t) {
             expect_error([&] { t.device().ReadTLB(core_target, 0, 0); }, 2, 9,
                          "command not supported");
         }},
        {55, "WriteTlb", expect::error, "category 2, code 9 \"command not supported\": no TLB",
         [](korva_target& t) {
             expect_error([&] { t.device().WriteTLB(core_target, 0, 0, Nail::TlbEntry{}); }, 2, 9,
                          "command not supported");
         }},
        {56, "BindTc", expect::error,
         "category 2, code 9 \"command not supported\": a Korva core has no thread contexts",
         [](korva_target& t) {
             expect_error([&] { t.device().BindTC(core_target, 0, 0x100); }, 2, 9,
                          "command not supported");
         }},
        {71, "ResetEventHistory", expect::effect,
         "after a reset was seen, the history is cleared: the next inquiry reports no reset",
         [](korva_target& t) {
             t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
             t.device().ResetEventHistory(core_target);
             EXPECT_FALSE(t.device().InquiryTarget(core_target, 0).reset_occurred);
         }},
        {80, "ConfigureTrace", expect::error,
         "category 2, code 9 \"command not supported\": no trace through the host",
         [](korva_target& t) {
             expect_error([&] { t.device().ConfigureTrace(core_target, 0, 0, 0, 0, 0, ""); }, 2, 9,
                          "command not supported");
         }},
        {81, "PollTrace", expect::error,
         "category 2, code 9 \"command not supported\": no trace through the host",
         [](korva_target& t) {
             expect_error([&] { t.device().PollTrace(core_target); }, 2, 9,
                          "command not supported");
         }},
        {82, "TraceCount", expect::error,
         "category 2, code 9 \"command not supported\": no trace through the host",
         [](korva_target& t) {
             expect_error([&] { t.device().TraceCount(core_target, 0); }, 2, 9,
                          "command not supported");
         }},
        {90, "CreateTeam", expect::effect,
         "the team is listed with the core; a suspend of the member stops the core's thread",
         [](korva_target& t) {
             t.counting();
             const std::uint32_t team = t.device().CreateTeam({core_target});
             EXPECT_EQ(t.device().ListTeams().count(team), 1u);
             t.device().Suspend({core_target});
             t.wait_for_stop();
             EXPECT_FALSE(t.running());
             t.device().DeleteTeam(team);
         }},
        {93, "ReadCache", expect::error,
         "category 2, code 9 \"command not supported\": the host does not read a Korva cache",
         [](korva_target& t) {
             std::vector<std::uint8_t> buffer(256);
             expect_error(
                 [&] {
                     t.device().ReadCache(core_target, 1, 0, 1, 1, Nail::CacheFlags{},
                                          buffer.data(), static_cast<std::uint32_t>(buffer.size()));
                 },
                 2, 9, "command not supported");
         }},
        {94, "WriteCache", expect::error,
         "category 2, code 9 \"command not supported\": the host does not write a Korva cache",
         [](korva_target& t) {
             std::vector<std::uint8_t> buffer(64);
             expect_error(
                 [&] {
                     t.device().WriteCache(core_target, 1, 0, 1, 1, 1, 0, 0, 4, 1, buffer.data(),
                                           static_cast<std::uint32_t>(buffer.size()));
                 },
                 2, 9, "command not supported");
         }},
        {95, "ReadModWriteRegisters", expect::effect,
         "the core's D0.6 holds the new bits under the mask and its old bits elsewhere",
         [](korva_target& t) {
             t.halted();
             t.port()->core().thread(0).registers[korva_unit::d0][6] = 0x11111111u;
             Nail::ReadModWriteOptions options;
             t.device().ReadModWriteRegistersByIndex(core_target, {d0_register + 6}, 0xAAAA0000u,
                                                     0xFFFF0000u, options, korva_abi);
             EXPECT_EQ(t.reg(korva_unit::d0, 6), 0xAAAA1111u);
         }},
        {96, "FlashDeviceConfigure", expect::no_op,
         "a Korva core has no flash devices: configuring one changes nothing and none is listed",
         [](korva_target& t) {
             tsl::flash_device_record device;
             device.name = "nor";
             device.address = scratch;
             device.size = 0x1000;
             t.device().FlashDeviceConfigure(core_target, device, "");
             EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty());
         }},
        {97, "FlashDeviceList", expect::effect, "a Korva core has no flash devices: none listed",
         [](korva_target& t) { EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty()); }},
        {98, "FlashDeviceSettings", expect::no_op,
         "a Korva core has no flash devices: the settings of any name are empty",
         [](korva_target& t) {
             EXPECT_EQ(t.device().FlashDeviceSettings(core_target, "nor"), "");
         }},
        {99, "FlashDeviceRemove", expect::no_op,
         "a Korva core has no flash devices: removing one changes nothing",
         [](korva_target& t) {
             t.device().FlashDeviceRemove(core_target, "nor");
             EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty());
         }},
        {100, "FlashDeviceCommand", expect::no_op,
         "a Korva core has no flash devices: a command on one changes no memory",
         [](korva_target& t) {
             t.halted();
             const auto before = t.snapshot();
             t.device().FlashDeviceCommand(core_target, 1, scratch, 4);
             EXPECT_TRUE(t.snapshot() == before);
         }},
    };
}

const std::vector<row>& rows() {
    static const std::vector<row> table = host_requests::with_probe_level_rows<korva_target>(
        host_requests::command_list_rows<korva_target>(), own_rows());
    return table;
}

class KorvaEffectTableTest : public ::testing::TestWithParam<row> {
public:
    static void SetUpTestSuite() {
        if (xq_sim_file != nullptr) {
            target_ = std::make_unique<korva_target>();
            stop_monitoring(target_->device());
        }
    }
    static void TearDownTestSuite() { target_.reset(); }

protected:
    void SetUp() override {
        if (target_ == nullptr) {
            GTEST_SKIP() << "XQ-sim is not built here";
        }
    }
    static std::unique_ptr<korva_target> target_;
};
std::unique_ptr<korva_target> KorvaEffectTableTest::target_;

TEST_P(KorvaEffectTableTest, Row) {
    SCOPED_TRACE(GetParam().why);
    GetParam().run(*target_);
}

INSTANTIATE_TEST_SUITE_P(Commands, KorvaEffectTableTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<row>& info) {
                             return effect_table::case_name(info.param);
                         });

TEST(KorvaEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(host_requests::served_probe_commands(), rows(),
                                                 "Korva");
}

} // namespace
