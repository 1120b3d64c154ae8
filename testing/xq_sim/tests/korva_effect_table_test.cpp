// Every host command XQ-sim serves, against a Korva core: the protocol client drives the real
// XQ-sim, which autodetects a Korva debug port of this test's own process over the socket TAP
// (a Korva 2.1 by its plug-and-play register), so each row reads the command's effect back from
// the port model itself (its memory words, its core's threads and registers, its resets) or
// checks the exact error the host gets. The core runs the counting loop in D0.0.

#include "testing/jtag_chain/korva_port_model.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"
#include "testing/xq_sim/probe_level_rows.h"
#include "testing/xq_sim/tests/korva_session_support.h"
#include "testing/xq_sim/tests/served_port_session.h"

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
using xq_testing::korva_port_model;
namespace korva_unit = xq_testing::korva_unit;

constexpr std::uint32_t scratch = local_memory + 0x400;
constexpr std::uint32_t general_context = 0;
constexpr std::uint32_t general_bytes = 98 * 4;

// The port served on a loopback port, and XQ-sim debugging its core through the client.
class korva_target : public served_port_session {
public:
    korva_target()
        : served_port_session(std::make_shared<korva_port_model>(
              xq_testing::parse_korva_port_description("korva,pnp=4," + korva_program))) {}

    Nail::TargetSelector target() const { return core_target; }

    // The port under the chain's lock.
    struct locked_port {
        std::unique_lock<std::recursive_mutex> lock;
        korva_port_model* port;
        korva_port_model* operator->() const noexcept { return port; }
    };
    locked_port port() { return {lock_chain(), port_.get()}; }

    std::uint32_t idcode() { return port()->port_config().idcode; }
    std::uint64_t port_scans() { return port()->port_scans(); }
    words read_data_words(std::uint32_t address, std::uint32_t count) {
        return read_words(address, count);
    }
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
    using namespace host_requests::port_rows;
    return host_requests::rows_of<korva_target>({
        {reset_probe<korva_target>("the core's thread")},
        {autodetect<korva_target>("the port's core", "its memory is reached", scratch)},
        {probe_tdd<korva_target>("the port's")},
        {load_tdd<korva_target>("its memory is reached", scratch)},
        {polling_off<korva_target>()},
        {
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
                     [&] { send<16>(t.device(), core_target, payload().u32(1).u32(0).u32(0)); }, 2,
                     3, "reserved field must be zero");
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
        },
        no_memory_lists<korva_target>("a Korva core", scratch),
        {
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
        },
        channels_and_config<korva_target>("the core's"),
        {
            {51, "CacheOperation", expect::error,
             "category 2, code 9 \"command not supported\": the host does not drive a Korva cache",
             [](korva_target& t) {
                 t.halted();
                 expect_error([&] { t.device().CacheOperation(core_target, scratch, 64, 1, 1, 0); },
                              2, 9, "command not supported");
             }},
        },
        no_thread_contexts_or_tlb<korva_target>("a Korva core has no thread contexts"),
        {reset_event_history<korva_target>()},
        no_trace<korva_target>("no trace through the host"),
        {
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
        },
        no_cache_arrays<korva_target>("the host does not read a Korva cache",
                                      "the host does not write a Korva cache"),
        {
            {95, "ReadModWriteRegisters", expect::effect,
             "the core's D0.6 holds the new bits under the mask and its old bits elsewhere",
             [](korva_target& t) {
                 t.halted();
                 t.port()->core().thread(0).registers[korva_unit::d0][6] = 0x11111111u;
                 Nail::ReadModWriteOptions options;
                 t.device().ReadModWriteRegistersByIndex(
                     core_target, {d0_register + 6}, 0xAAAA0000u, 0xFFFF0000u, options, korva_abi);
                 EXPECT_EQ(t.reg(korva_unit::d0, 6), 0xAAAA1111u);
             }},
        },
        no_flash_devices<korva_target>("a Korva core", scratch),
    });
}

const std::vector<row>& rows() {
    static const std::vector<row> table = host_requests::with_probe_level_rows<korva_target>(
        host_requests::command_list_rows<korva_target>(), own_rows());
    return table;
}

using KorvaEffectTableTest = korva_session_support::chain_table_suite<korva_target>;
XQ_EFFECT_TABLE_CASES(Commands, KorvaEffectTableTest, rows());

TEST(KorvaEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(host_requests::served_probe_commands(), rows(),
                                                 "Korva");
}

} // namespace
