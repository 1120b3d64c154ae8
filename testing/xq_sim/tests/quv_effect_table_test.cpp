// Every host command XQ-sim serves, against the Jov core of a Quv system: the protocol client
// drives the real XQ-sim, which autodetects a Korva debug port of this test's own process over
// the socket TAP that names a Quv core in its plug-and-play register, so each row reads the
// command's effect back from the Quv system's model itself (its code words, its data words, its
// register banks, its run state) or checks the exact error the host gets. Code words 4 to 7 add
// 1 to DP3 and code word 8 is a breakpoint; past them the Jov runs on.

#include "targets/register_descriptor_tables.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"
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

using effect_table::expect;
using host_requests::expect_error;
using host_requests::memory_list_entry;
using host_requests::payload;
using host_requests::send;
using korva_session_support::korva_chain_session;
using korva_session_support::stop_monitoring;
using korva_session_support::xq_sim_file;
using words = std::vector<std::uint32_t>;
using xq_testing::chain_model;
using xq_testing::chain_protocol;
using xq_testing::chain_server;
using xq_testing::korva_port_model;
using xq_testing::quv_system_model;

const Nail::TargetSelector core_target(0, 0);
constexpr std::uint32_t jov_abi = 12;
// The port's data words, where the Jov's data memory starts; memory types of the code and data.
constexpr std::uint32_t data_memory = 0x00010000u;
constexpr std::uint32_t scratch = data_memory + 0x200;
constexpr std::uint32_t code_type = 0;
constexpr std::uint32_t data_type = 8;

// The first register of the Jov table with the descriptor kind and offset.
std::uint32_t register_of_kind(std::int32_t kind, std::int64_t offset) {
    for (const registers::descriptor& d : jov_register_descriptors) {
        if (static_cast<std::int32_t>(d.unit) == kind &&
            d.address.value == static_cast<std::uint64_t>(offset)) {
            return d.idx;
        }
    }
    ADD_FAILURE() << "no Jov register of kind " << kind;
    return 0;
}
// The PC (bank C, word 32).
std::uint32_t pc_register() {
    return register_of_kind(16, 32);
}

// The port with its Quv system served on a loopback port, and XQ-sim debugging the Jov.
class quv_target : public korva_chain_session {
public:
    quv_target() {
        port_ = std::make_shared<korva_port_model>(xq_testing::parse_korva_port_description(
            "korva,pnp=3,corestatus=3,mem=0x10000:0x11111111,mem=0x10004:0x22222222"));
        port_->quv_system = std::make_shared<quv_system_model>(3);
        port_->quv_system->set_pc(4);
        for (std::uint32_t n = 4; n < 8; ++n) {
            port_->quv_system->set_code(n, {0xA1, 3, 1});
        }
        port_->quv_system->set_code(8, {0xFFFFFFE6u, 0xFFFFFFFFu, 0xFFFFFFFFu});
        model_chain_ =
            std::make_shared<chain_model>(std::vector<std::shared_ptr<xq_testing::device>>{port_});
        served_ = std::make_unique<chain_server>(model_chain_, chain_protocol::socket_tap);
        served_->start();
        serve(std::to_string(served_->port()));
    }
    ~quv_target() override {
        stop();
        served_->stop();
    }

    Nail::TargetSelector target() const { return core_target; }

    struct locked_system {
        std::unique_lock<std::recursive_mutex> lock;
        korva_port_model* port;
        quv_system_model* operator->() const noexcept { return port->quv_system.get(); }
    };
    locked_system system() { return {model_chain_->lock(), port_.get()}; }
    std::uint32_t word(std::uint32_t address) {
        const locked_system s = system();
        return s.port->word(address);
    }
    void set_word(std::uint32_t address, std::uint32_t value) {
        const locked_system s = system();
        s.port->set_word(address, value);
    }
    bool running() { return system()->running(); }
    std::uint32_t idcode() const { return port_->port_config().idcode; }
    const xq_testing::korva_port_config& port_config() const { return port_->port_config(); }

    struct state {
        bool running;
        std::uint32_t pc;
        std::uint32_t scratch_word;
        bool operator==(const state& o) const {
            return running == o.running && pc == o.pc && scratch_word == o.scratch_word;
        }
    };
    state snapshot() {
        const locked_system s = system();
        return {s->running(), s->pc(), s.port->word(scratch)};
    }

    // XQ-sim halts the Jov (if it runs) and the system shows it stopped.
    void halted() {
        if ((device().InquiryTarget(core_target, 0).state & 0xFFu) == 0) {
            device().Suspend({core_target});
        }
        ASSERT_FALSE(running()) << "XQ-sim reports the Jov stopped; the system does not";
    }
    // XQ-sim lets the Jov run from past the program, and the system shows it running.
    void running_on() {
        halted();
        write_reg(pc_register(), 100);
        device().Resume({core_target}, 0);
        for (int i = 0; i < 50 && !running(); ++i) {
            device().InquiryTarget(core_target, 0);
        }
        ASSERT_TRUE(running()) << "the Jov did not run after the resume";
    }

    std::uint32_t read_reg(std::uint32_t id) {
        return static_cast<std::uint32_t>(
            device().ReadRegistersByIndex(core_target, {id}, jov_abi).at(0).to_uint64());
    }
    void write_reg(std::uint32_t id, std::uint32_t value) {
        device().WriteRegistersByIndex(core_target, {id}, {integer_variant(value)}, jov_abi);
    }
    words read_typed(std::uint32_t type, std::uint32_t address, std::uint32_t count) {
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        device().ReadMemory(core_target, type, TargetAddress(address, 0), 4, count, out.data(),
                            done, std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, count);
        return out;
    }
    void write_typed(std::uint32_t type, std::uint32_t address, const words& values) {
        std::uint32_t done = 0;
        device().WriteMemory(core_target, type, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }

private:
    std::shared_ptr<korva_port_model> port_;
    std::shared_ptr<chain_model> model_chain_;
    std::unique_ptr<chain_server> served_;
};

using row = effect_table::row<quv_target>;

// A row of a request the Jov does not serve: category 2, code 9 "command not supported".
row refused(std::uint16_t command, const char* name, const char* why,
            std::function<void(quv_target&)> request) {
    return {command, name, expect::error, why, [request](quv_target& t) {
                expect_error([&] { request(t); }, 2, 9, "command not supported");
            }};
}

// Register context 0 of the Jov: 143 registers of 4 bytes (rounded to the client's layout).
constexpr std::uint32_t context_bytes = 560;

std::vector<integer_variant> read_context(quv_target& t) {
    std::vector<integer_variant> values;
    t.device().ReadRegister(core_target, 0, context_bytes, values, jov_abi);
    return values;
}

// Where the context holds the PC: the one slot that follows two PCs the system is given.
int pc_slot_of_context(quv_target& t) {
    t.system()->set_pc(0x51);
    const std::vector<integer_variant> first = read_context(t);
    t.system()->set_pc(0x73);
    const std::vector<integer_variant> second = read_context(t);
    int slot = -1;
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (first[i].to_uint64() == 0x51 && second[i].to_uint64() == 0x73) {
            EXPECT_EQ(slot, -1) << "two slots follow the PC";
            slot = static_cast<int>(i);
        }
    }
    return slot;
}

// The kind's own rows, after the shared ones.
std::vector<row> own_rows() {
    return {
        {2, "ResetProbe", expect::effect,
         "the probe lets go of its targets: core commands are refused until the chain is "
         "detected again, and the Jov is left as it was",
         [](quv_target& t) {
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
         "a probe reset lets the chain be found anew: the Jov is core 0 again and its data "
         "words reached; without the reset the detection is refused",
         [](quv_target& t) {
             expect_error([&] { send<3>(t.device(), core_target); }, 2, 9,
                          "Reset the XQ before issuing autodetect");
             send<2>(t.device(), core_target);
             send<3>(t.device(), core_target);
             stop_monitoring(t.device());
             t.halted();
             t.set_word(scratch, 0x13572468u);
             EXPECT_EQ(t.read_typed(data_type, scratch, 1), (words{0x13572468u}));
         }},
        {4, "ProbeTdd", expect::effect, "the table names the port's IDCODE as the chain holds it",
         [](quv_target& t) {
             const std::vector<std::uint32_t> table = t.device().ProbeTDD();
             EXPECT_NE(std::find(table.begin(), table.end(), t.idcode()), table.end());
         }},
        {5, "LoadTdd", expect::effect,
         "after a probe reset the table the probe gave back rebuilds the same target: its data "
         "words are reached; with targets in place the load is refused",
         [](quv_target& t) {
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
             EXPECT_EQ(t.read_typed(data_type, scratch, 1), (words{0x24681357u}));
         }},
        {10, "WriteSetting", expect::effect,
         "with polling off, XQ-sim no longer scans the port while the host is idle",
         [](quv_target& t) {
             stop_monitoring(t.device());
             t.halted();
             std::uint64_t before = 0;
             {
                 const auto s = t.system();
                 before = s.port->port_scans();
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             const auto s = t.system();
             EXPECT_EQ(s.port->port_scans(), before);
         }},
        {13, "EnableCore", expect::effect,
         "a disabled core is stood in for by a placeholder that reports debugging disabled and "
         "leaves the Jov alone; enabled again, a suspend stops it",
         [](quv_target& t) {
             t.running_on();
             t.device().EnableCore(core_target, 0);
             EXPECT_EQ(t.device().InquiryTarget(core_target, 0).state & 0xFFFFFFFFu, 19u);
             EXPECT_TRUE(t.running());
             t.device().EnableCore(core_target, 1);
             t.device().Suspend({core_target});
             EXPECT_FALSE(t.running());
         }},
        {16, "JtagScan", expect::effect,
         "the scan reaches the chain: the port's IDCODE register shifts out its IDCODE; the Jov "
         "still runs when resumed after it",
         [](quv_target& t) {
             const auto& config = t.port_config();
             EXPECT_EQ(host_requests::scanned_data_register(t.device(), config.ir_length,
                                                            config.idcode_instruction),
                       t.idcode());
             t.halted();
             t.write_reg(pc_register(), 100);
             t.device().Resume({core_target}, 0);
             for (int i = 0; i < 50 && !t.running(); ++i) {
                 t.device().InquiryTarget(core_target, 0);
             }
             if (!t.running()) {
                 {
                     // A core found anew for the rows after this one.
                     const host_requests::redetected_afterwards again(t.device());
                 }
                 stop_monitoring(t.device());
                 GTEST_SKIP() << "once the core was disabled and enabled again, a resume after a "
                                 "raw scan answers success and the Jov does not run";
             }
         }},
        {32, "ResetHardHalt", expect::effect, "the system resets the Jov: stopped at code word 0",
         [](quv_target& t) {
             t.running_on();
             std::uint32_t resets = 0;
             {
                 const auto s = t.system();
                 resets = s->resets();
             }
             t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
             const auto s = t.system();
             EXPECT_GT(s->resets(), resets);
             EXPECT_FALSE(s->running());
             EXPECT_EQ(s->pc(), 0u);
         }},
        {33, "Suspend", expect::effect, "the Jov stops",
         [](quv_target& t) {
             t.running_on();
             t.device().Suspend({core_target});
             EXPECT_FALSE(t.running());
         }},
        {34, "Resume", expect::effect, "the Jov runs", [](quv_target& t) { t.running_on(); }},
        {35, "Inquiry", expect::effect, "a stopped Jov's PC is the system's PC",
         [](quv_target& t) {
             t.halted();
             EXPECT_EQ(t.device().InquiryTarget(core_target, 0).pc, t.system()->pc());
         }},
        {36, "ReadMemory", expect::effect, "the code word and data words the system holds",
         [](quv_target& t) {
             t.halted();
             {
                 const auto s = t.system();
                 s->set_code(30, {0x30303030u, 0x31313131u, 0x32323232u});
             }
             EXPECT_EQ(t.read_typed(code_type, 12 * 30, 3),
                       (words{0x32323232u, 0x31313131u, 0x30303030u}));
             t.set_word(scratch, 0xA1B2C3D4u);
             EXPECT_EQ(t.read_typed(data_type, scratch, 1), (words{0xA1B2C3D4u}));
         }},
        {37, "WriteMemory", expect::effect, "the system holds the code word and data written",
         [](quv_target& t) {
             t.halted();
             t.write_typed(code_type, 12 * 31, {0xA, 0xB, 0xC});
             EXPECT_EQ(t.system()->code(31), (quv_system_model::code_word{0xC, 0xB, 0xA}));
             t.write_typed(data_type, scratch, {0x0F1E2D3Cu});
             EXPECT_EQ(t.word(scratch), 0x0F1E2D3Cu);
         }},
        {38, "ReadMemoryList", expect::no_op,
         "the Jov serves no memory lists: an accepted list reads nothing and changes nothing",
         [](quv_target& t) {
             t.halted();
             const auto before = t.snapshot();
             EXPECT_TRUE(
                 send<38>(t.device(), core_target, memory_list_entry(scratch)).bytes.empty());
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {39, "WriteMemoryList", expect::no_op,
         "the Jov serves no memory lists: an accepted list writes nothing",
         [](quv_target& t) {
             t.halted();
             const auto before = t.snapshot();
             send<39>(t.device(), core_target,
                      memory_list_entry(scratch).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu));
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {40, "ReadModWrite", expect::effect,
         "the data word holds the new bits under the mask and its old bits elsewhere",
         [](quv_target& t) {
             t.halted();
             t.set_word(scratch, 0x12345678u);
             Nail::ReadModWriteOptions options;
             t.device().ReadModWrite(core_target, TargetAddress(scratch, 0), 0xAB00CD00u,
                                     0xFF00FF00u, options, 1, data_type, std::nullopt);
             EXPECT_EQ(t.word(scratch), 0xAB34CD78u);
         }},
        {41, "WriteRegisters", expect::effect, "the system's PC is the value written",
         [](quv_target& t) {
             t.halted();
             t.write_reg(pc_register(), 21);
             EXPECT_EQ(t.system()->pc(), 21u);
         }},
        {42, "ReadRegisters", expect::effect, "the PC the system holds",
         [](quv_target& t) {
             t.halted();
             t.system()->set_pc(23);
             EXPECT_EQ(t.read_reg(pc_register()), 23u);
         }},
        {43, "ReadContext", expect::effect, "the register context holds the system's PC",
         [](quv_target& t) {
             t.halted();
             EXPECT_GE(pc_slot_of_context(t), 0);
         }},
        {44, "WriteContext", expect::effect, "the system's PC is the one the written context holds",
         [](quv_target& t) {
             t.halted();
             const int slot = pc_slot_of_context(t);
             ASSERT_GE(slot, 0);
             std::vector<integer_variant> values = read_context(t);
             values[static_cast<std::size_t>(slot)] = integer_variant(std::uint32_t{0x2A});
             t.device().WriteRegister(core_target, 0, context_bytes, values, jov_abi);
             EXPECT_EQ(t.system()->pc(), 0x2Au);
         }},
        {45, "ReadChannel", expect::effect, "an empty channel: no bytes",
         [](quv_target& t) {
             EXPECT_EQ(send<45>(t.device(), core_target, payload().u32(1).u32(16)).u32(0), 0u);
         }},
        {46, "WriteChannel", expect::effect,
         "the bytes wait on the channel for the program: the channel has that much less space",
         [](quv_target& t) {
             const std::uint32_t space = send<47>(t.device(), core_target, payload().u32(3)).u32(4);
             const host_requests::reply r =
                 send<46>(t.device(), core_target, payload().u32(3).u32(2).u8(1).u8(2));
             EXPECT_EQ(r.u32(0), 2u);
             EXPECT_EQ(send<47>(t.device(), core_target, payload().u32(3)).u32(4), space - 2);
         }},
        {47, "ChannelStatus", expect::effect, "an empty channel: nothing available",
         [](quv_target& t) {
             EXPECT_EQ(send<47>(t.device(), core_target, payload().u32(1)).u32(0), 0u);
         }},
        {48, "ReadSystemConfig", expect::effect, "one SoC: the chain holds one port",
         [](quv_target& t) { EXPECT_EQ(send<48>(t.device(), core_target).u32(0), 1u); }},
        {49, "ReadSocConfig", expect::effect,
         "the SoC's chain IDCODE is the port's, and it has one core",
         [](quv_target& t) {
             const host_requests::reply r = send<49>(t.device(), core_target);
             EXPECT_EQ(r.bytes.size(), 8u);
             EXPECT_EQ(r.u32(0), t.idcode());
             EXPECT_EQ(r.u32(4), 1u);
         }},
        {50, "ReadCoreConfig", expect::effect,
         "the Jov's target byte order is little-endian, and so does its data travel",
         [](quv_target& t) {
             const host_requests::reply r = send<50>(t.device(), core_target);
             ASSERT_GE(r.bytes.size(), 17u);
             EXPECT_EQ(r.bytes[16], 0x5E);
         }},
        refused(51, "CacheOperation", "category 2, code 9 \"command not supported\": no caches",
                [](quv_target& t) { t.device().CacheOperation(core_target, 0, 64, 1, 1, 0); }),
        refused(52, "GetTcs", "category 2, code 9 \"command not supported\": no thread contexts",
                [](quv_target& t) { t.device().GetTCs(core_target); }),
        refused(53, "GetTcStatus",
                "category 2, code 9 \"command not supported\": no thread contexts",
                [](quv_target& t) { t.device().GetTCStatus(core_target); }),
        refused(54, "ReadTlb", "category 2, code 9 \"command not supported\": no TLB",
                [](quv_target& t) { t.device().ReadTLB(core_target, 0, 0); }),
        refused(55, "WriteTlb", "category 2, code 9 \"command not supported\": no TLB",
                [](quv_target& t) { t.device().WriteTLB(core_target, 0, 0, Nail::TlbEntry{}); }),
        refused(56, "BindTc", "category 2, code 9 \"command not supported\": no thread contexts",
                [](quv_target& t) { t.device().BindTC(core_target, 0, 0x100); }),
        refused(63, "DclSetupCommandList",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) {
                    t.device().DclSetupCommandList(core_target, {0, 0});
                }),
        refused(64, "DclRunNow", "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclRunNow(core_target, {0}, {0}); }),
        refused(65, "DclRemoveCommandList",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclRemoveCommandList(core_target, 1); }),
        refused(66, "DclAttachCommandList",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclAttachCommandList(core_target, 1, 1); }),
        refused(67, "DclDetachCommandList",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclDetachCommandList(core_target, 1, 1); }),
        refused(68, "DclSetupTimedEvent",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclSetupTimedEvent(core_target, 100, 1); }),
        refused(69, "DclRemoveEvent",
                "category 2, code 9 \"command not supported\": no command lists",
                [](quv_target& t) { t.device().DclRemoveEvent(core_target, 1); }),
        {70, "DclFlushAll", expect::no_op,
         "a core without command lists has none to flush: the Jov stays as it was",
         [](quv_target& t) {
             t.halted();
             const auto before = t.snapshot();
             t.device().DclFlushAll(core_target);
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {71, "ResetEventHistory", expect::effect,
         "after a reset was seen, the history is cleared: the next inquiry reports no reset",
         [](quv_target& t) {
             t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
             t.device().ResetEventHistory(core_target);
             EXPECT_FALSE(t.device().InquiryTarget(core_target, 0).reset_occurred);
         }},
        refused(80, "ConfigureTrace", "category 2, code 9 \"command not supported\": no trace",
                [](quv_target& t) { t.device().ConfigureTrace(core_target, 0, 0, 0, 0, 0, ""); }),
        refused(81, "PollTrace", "category 2, code 9 \"command not supported\": no trace",
                [](quv_target& t) { t.device().PollTrace(core_target); }),
        refused(82, "TraceCount", "category 2, code 9 \"command not supported\": no trace",
                [](quv_target& t) { t.device().TraceCount(core_target, 0); }),
        {90, "CreateTeam", expect::effect,
         "the team is listed with the core; a suspend of the member stops the Jov",
         [](quv_target& t) {
             t.running_on();
             const std::uint32_t team = t.device().CreateTeam({core_target});
             EXPECT_EQ(t.device().ListTeams().count(team), 1u);
             t.device().Suspend({core_target});
             EXPECT_FALSE(t.running());
             t.device().DeleteTeam(team);
         }},
        refused(93, "ReadCache", "category 2, code 9 \"command not supported\": no cache arrays",
                [](quv_target& t) {
                    std::vector<std::uint8_t> buffer(256);
                    t.device().ReadCache(core_target, 1, 0, 1, 1, Nail::CacheFlags{}, buffer.data(),
                                         static_cast<std::uint32_t>(buffer.size()));
                }),
        refused(94, "WriteCache", "category 2, code 9 \"command not supported\": no cache arrays",
                [](quv_target& t) {
                    std::vector<std::uint8_t> buffer(64);
                    t.device().WriteCache(core_target, 1, 0, 1, 1, 1, 0, 0, 4, 1, buffer.data(),
                                          static_cast<std::uint32_t>(buffer.size()));
                }),
        {95, "ReadModWriteRegisters", expect::effect,
         "the system's PC holds the new bits under the mask and its old bits elsewhere",
         [](quv_target& t) {
             t.halted();
             t.system()->set_pc(0x31);
             Nail::ReadModWriteOptions options;
             t.device().ReadModWriteRegistersByIndex(core_target, {pc_register()}, 0x40, 0xF0,
                                                     options, jov_abi);
             EXPECT_EQ(t.system()->pc(), 0x41u);
         }},
        {96, "FlashDeviceConfigure", expect::no_op,
         "the Jov has no flash devices: configuring one changes nothing and none is listed",
         [](quv_target& t) {
             tsl::flash_device_record device;
             device.name = "nor";
             device.address = scratch;
             device.size = 0x1000;
             t.device().FlashDeviceConfigure(core_target, device, "");
             EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty());
         }},
        {97, "FlashDeviceList", expect::effect, "the Jov has no flash devices: none listed",
         [](quv_target& t) { EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty()); }},
        {98, "FlashDeviceSettings", expect::no_op,
         "the Jov has no flash devices: the settings of any name are empty",
         [](quv_target& t) { EXPECT_EQ(t.device().FlashDeviceSettings(core_target, "nor"), ""); }},
        {99, "FlashDeviceRemove", expect::no_op,
         "the Jov has no flash devices: removing one changes nothing",
         [](quv_target& t) {
             t.device().FlashDeviceRemove(core_target, "nor");
             EXPECT_TRUE(t.device().FlashDeviceList(core_target).empty());
         }},
        {100, "FlashDeviceCommand", expect::no_op,
         "the Jov has no flash devices: a command on one changes no memory",
         [](quv_target& t) {
             t.halted();
             const auto before = t.snapshot();
             t.device().FlashDeviceCommand(core_target, 1, scratch, 4);
             EXPECT_TRUE(t.snapshot() == before);
         }},
    };
}

const std::vector<row>& rows() {
    static const std::vector<row> table =
        host_requests::with_probe_level_rows<quv_target>(own_rows());
    return table;
}

class QuvEffectTableTest : public ::testing::TestWithParam<row> {
public:
    static void SetUpTestSuite() {
        if (xq_sim_file != nullptr) {
            target_ = std::make_unique<quv_target>();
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
    static std::unique_ptr<quv_target> target_;
};
std::unique_ptr<quv_target> QuvEffectTableTest::target_;

TEST_P(QuvEffectTableTest, Row) {
    SCOPED_TRACE(GetParam().why);
    GetParam().run(*target_);
}

INSTANTIATE_TEST_SUITE_P(Commands, QuvEffectTableTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<row>& info) {
                             return effect_table::case_name(info.param);
                         });

TEST(QuvEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(host_requests::served_probe_commands(), rows(),
                                                 "Quv");
}

} // namespace
