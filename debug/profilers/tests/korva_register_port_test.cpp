// The register port of a Korva core driven through a real Korva thread model: XQ-sim serves a
// chain model of this process (a Korva 2.1 or a Zib core with four hardware threads behind its
// debug port, on the socket TAP), the facade connects it through the probe's comms, and the
// port's requests reach the core model's register-transfer unit. Every effect is read back from
// the core model's own state: its trace registers, its counter words and the log of what its
// transfer ports were given.

#include "debug/profilers/korva_register_port.h"
#include "debug/profilers/korva_trace_register_capture.h"
#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/trace/korva_trace_register_snapshot.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace xq_testing {
// What a failed comparison of the transfer log shows.
void PrintTo(const korva_core_model::transfer_access& written, std::ostream* out) {
    *out << (written.request ? "request 0x" : "data 0x") << std::hex << written.value << std::dec;
}
} // namespace xq_testing

namespace {

using Snapshot = KorvaTraceRegisterSnapshot;
using xq_testing::korva_core_model;
using access = korva_core_model::transfer_access;
namespace tt = xq_testing::korva_trace_register;
namespace regs = korva_trace_registers;

constexpr std::uint32_t kReadFlag = 0x10000;

// The probe's user and the name the served XQ-sim publishes.
const char* const server_user = "probe-tester";
const char* const host_identity = "probe-tester@localhost";

class korva_models {
public:
    korva_models() { thread_models::RegisterKorvaModels(); }
};

// A core with four general threads, clocked, out of reset, its threads stopped at a counting
// loop; the core is named by its plug-and-play identity.
std::string KorvaTap(unsigned pnp) {
    return "korva,pnp=" + std::to_string(pnp) +
           ",threads=4,corestatus=3,cap=0:12,cap=1:12,cap=2:12,cap=3:12,"
           "mem=0x0:0xA1000001,mem=0x4:0xA300FFFF";
}

// The cores served: a Korva 2.1 (plug-and-play 4) and a Zib (5).
struct Core {
    const char* name;
    unsigned pnp;
};
const Core cores[] = {{"korva_2_1", 4}, {"zib", 5}};

class KorvaRegisterPort : public ::testing::TestWithParam<Core> {
protected:
    void SetUp() override {
        if (xq_sim_programs::xq_sim_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim is not built here";
        }
        port_ = std::make_shared<xq_testing::korva_port_model>(
            xq_testing::parse_korva_port_description(KorvaTap(GetParam().pnp)));
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{port_});
        served_ = std::make_unique<xq_testing::chain_server>(
            chain_, xq_testing::chain_protocol::socket_tap);
        served_->start();
        StartServer();
        facade_.registry().SetLockDirectory(scratch_.path());
        facade_.EnableAllMemory(Probe());
        facade_.AddLogger(log_);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade_, Probe(), Options(), log_);
        ASSERT_EQ(targets.size(), 1u) << log_.text();
        id_ = facade_board::first_thread(targets.at(0));
        bool newlyConnected = false;
        ASSERT_TRUE(facade_.threadView.ConnectThread(id_, newlyConnected)) << log_.text();
        thread_ = facade_.threadView.LockThread(id_).Acquire().object;
        ASSERT_NE(dynamic_cast<CThreadKorvaIP*>(thread_), nullptr);
        port_under_test_ = std::make_unique<CQLV2RegPort>(thread_);
        ClearLog();
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "The facade's log:\n" << log_.text();
        }
        port_under_test_.reset();
        facade_.RemoveLogger(log_);
    }

    static VrellSerialNum Probe() { return VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"); }
    Nail::OptionMap Options() const {
        return xq_sim_programs::loopback_client_options(listening_, host_identity);
    }

    void StartServer() {
        const std::string name = "register port " + std::to_string(::getpid());
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name << "]\nsim=sockettap:127.0.0.1:" << served_->port()
                           << "\ndisconnect-latency=infinite\n"
                           << xq_sim_programs::settled_chain;
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_programs::xq_sim_file(), "-ini=" + ini,
                                        "-name=" + name},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(
                {std::string("USER=") + server_user, "HOME=" + scratch_.path(),
                 "ZELKIN_USER_CONFIG=" + scratch_.path()},
                {"LOGNAME"})));
        listening_ = server_->wait_for("Listening on port ");
        ASSERT_FALSE(listening_.empty()) << "XQ-sim did not start";
    }

    // The core model, held under the chain's lock while f runs.
    template <class F>
    auto WithCore(F f) {
        const auto held = chain_->lock();
        return f(port_->core());
    }
    void ClearLog() {
        WithCore([](korva_core_model& core) {
            core.transfer_writes.clear();
            core.request_reads = 0;
            return 0;
        });
    }
    std::vector<access> Writes() {
        return WithCore([](korva_core_model& core) { return core.transfer_writes; });
    }
    std::size_t RequestReads() {
        return WithCore([](korva_core_model& core) { return core.request_reads; });
    }
    std::uint32_t TraceRegister(unsigned t, std::uint32_t index) {
        return WithCore([&](korva_core_model& core) { return core.trace_register(t, index); });
    }
    void SetTraceRegister(unsigned t, std::uint32_t index, std::uint32_t value) {
        WithCore([&](korva_core_model& core) {
            core.set_trace_register(t, index, value);
            return 0;
        });
    }
    // A value of each thread's register that tells them apart.
    static std::uint32_t Pattern(unsigned t, std::uint32_t index) {
        return 0xC0DE0000u | t << 8 | index << 4 | 0x5u;
    }
    void FillTraceRegisters() {
        for (unsigned t = 0; t < 4; ++t) {
            for (std::uint32_t index = 0; index < tt::count; ++index) {
                SetTraceRegister(t, index, Pattern(t, index));
            }
        }
    }

    test_support::scratch_directory scratch_;
    std::shared_ptr<xq_testing::korva_port_model> port_;
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::unique_ptr<xq_testing::chain_server> served_;
    std::unique_ptr<test_support::peer_program> server_;
    std::string listening_;
    korva_models models_;
    CVORN facade_;
    facade_board::scan_answers log_;
    STPID id_;
    CGenericThread* thread_ = nullptr;
    std::unique_ptr<CQLV2RegPort> port_under_test_;
};

// Each trace register of each thread, read and written through the port: the request words the
// core's ports were given, in order, and the register that changed.
TEST_P(KorvaRegisterPort, TraceRegistersOfEveryThreadAreReadAndWritten) {
    struct Case {
        std::uint32_t number;
        std::uint32_t portRegister;
        std::uint32_t index;
    } cases[] = {
        {regs::kTTEXEC, 8, tt::ttexec},  {regs::kTTCTRL, 24, tt::ttctrl},
        {regs::kTTMARK, 40, tt::ttmark}, {regs::kTTREC, 56, tt::ttrec},
        {regs::kGTEXEC, 72, tt::gtexec},
    };
    FillTraceRegisters();
    for (const Case& c : cases) {
        for (std::uint32_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(testing::Message() << "register " << c.number << " thread " << t);
            ClearLog();
            std::uint32_t value = 0xEEEEEEEE;
            ASSERT_TRUE(regs::Read(*port_under_test_, t, c.number, value));
            EXPECT_EQ(value, Pattern(t, c.index));
            EXPECT_EQ(Writes(),
                      (std::vector<access>{{true, c.portRegister | kReadFlag | t << 12}}));
            // Ready before the request and after it.
            EXPECT_EQ(RequestReads(), 2u);

            ClearLog();
            const std::uint32_t written = 0x0BAD0000u | c.number << 4 | t;
            ASSERT_TRUE(regs::Write(*port_under_test_, t, c.number, written));
            // The data word first, then the request that takes it, read flag clear.
            EXPECT_EQ(Writes(),
                      (std::vector<access>{{false, written}, {true, c.portRegister | t << 12}}));
            EXPECT_EQ(RequestReads(), 2u);
            for (std::uint32_t other = 0; other < 4; ++other) {
                EXPECT_EQ(TraceRegister(other, c.index),
                          other == t ? written : Pattern(other, c.index))
                    << "thread " << other;
            }
            SetTraceRegister(t, c.index, Pattern(t, c.index));
        }
    }
}

// A port that takes its time: the port polls until the core shows ready again, and reads the
// data word only then (before, it still holds the word of the request before).
TEST_P(KorvaRegisterPort, ThePortWaitsForTheCoreToBeReady) {
    FillTraceRegisters();
    WithCore([](korva_core_model& core) {
        core.transfer_busy_reads = 7;
        return 0;
    });
    std::uint32_t value = 0;
    ASSERT_TRUE(port_under_test_->ReadRegister(2, 24, value));
    EXPECT_EQ(value, Pattern(2, tt::ttctrl));
    // One read before the request, then seven busy ones and the one that shows ready.
    EXPECT_EQ(RequestReads(), 9u);

    ClearLog();
    ASSERT_TRUE(port_under_test_->WriteRegister(3, 72, 0x600D600Du));
    EXPECT_EQ(RequestReads(), 9u);
    EXPECT_EQ(TraceRegister(3, tt::gtexec), 0x600D600Du);
}

// A request port that never shows ready: a read gives up after exactly 100 polls, sends no
// request and leaves 0; a write gives up likewise before writing anything.
TEST_P(KorvaRegisterPort, APortThatNeverGetsReadyFailsAfterAHundredPolls) {
    FillTraceRegisters();
    WithCore([](korva_core_model& core) {
        core.transfer_never_ready = true;
        return 0;
    });
    std::uint32_t value = 0xEEEEEEEE;
    EXPECT_FALSE(port_under_test_->ReadRegister(0, 8, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(RequestReads(), 100u);
    EXPECT_EQ(Writes(), std::vector<access>{});

    ClearLog();
    EXPECT_FALSE(port_under_test_->WriteRegister(0, 8, 1));
    EXPECT_EQ(RequestReads(), 100u);
    EXPECT_EQ(Writes(), std::vector<access>{});
    EXPECT_EQ(TraceRegister(0, tt::ttexec), Pattern(0, tt::ttexec));
}

// Requests the port refuses without touching the core: a hardware thread past its four, and a
// register number that reaches bit 12, whose bits would land in the thread field (another
// thread's register written) or the read flag (a read sent in place of a write).
TEST_P(KorvaRegisterPort, RequestsOutsideTheFieldsAreRefusedWithoutAnAccess) {
    FillTraceRegisters();
    struct Case {
        std::uint32_t index;
        std::uint32_t reg;
    } cases[] = {
        {4, 8}, {0xFFFFFFFF, 8}, {0, 0x1008}, {1, 0x2018}, {0, kReadFlag | 8}, {2, 0x80000048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "thread " << c.index << " register " << c.reg);
        ClearLog();
        std::uint32_t value = 0xEEEEEEEE;
        EXPECT_FALSE(port_under_test_->ReadRegister(c.index, c.reg, value));
        EXPECT_EQ(value, 0u);
        EXPECT_FALSE(port_under_test_->WriteRegister(c.index, c.reg, 0x5AFE5AFEu));
        EXPECT_EQ(Writes(), std::vector<access>{});
        EXPECT_EQ(RequestReads(), 0u);
        for (unsigned t = 0; t < 4; ++t) {
            for (std::uint32_t index = 0; index < tt::count; ++index) {
                EXPECT_EQ(TraceRegister(t, index), Pattern(t, index));
            }
        }
    }
    EXPECT_FALSE(port_under_test_->WaitReady(4));
    EXPECT_EQ(RequestReads(), 0u);
}

// Only TTEXEC to GTEXEC take the port: any other number is no port register, and is refused
// without an access (the formula would make 253 port register 88, 247 a number past the field).
TEST_P(KorvaRegisterPort, OnlyTheTraceRegistersTakeThePort) {
    FillTraceRegisters();
    for (std::uint32_t number = 248; number <= 252; ++number) {
        std::uint32_t portRegister = 0;
        ASSERT_TRUE(regs::PortRegister(number, portRegister));
        EXPECT_EQ(portRegister, (number - 248) * 16 + 8);
    }
    for (const std::uint32_t number : {0u, 247u, 253u, 254u, 320u, 323u, 503u, 504u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(number);
        std::uint32_t portRegister = 0x1234;
        EXPECT_FALSE(regs::PortRegister(number, portRegister));
        EXPECT_EQ(portRegister, 0x1234u);
        ClearLog();
        std::uint32_t value = 0xEEEEEEEE;
        EXPECT_FALSE(regs::Read(*port_under_test_, 0, number, value));
        EXPECT_EQ(value, 0u);
        EXPECT_FALSE(regs::Write(*port_under_test_, 0, number, 0x5AFE5AFEu));
        EXPECT_EQ(Writes(), std::vector<access>{});
        EXPECT_EQ(RequestReads(), 0u);
    }
    for (unsigned t = 0; t < 4; ++t) {
        for (std::uint32_t index = 0; index < korva_core_model::unit_registers; ++index) {
            EXPECT_EQ(TraceRegister(t, index), index < tt::count ? Pattern(t, index) : 0u);
        }
    }
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The snapshot taken through the port holds the core's trace registers and counter words, and
// its header file is the table's lines with the core's values, byte for byte. Written back, the
// core holds the snapshot's words.
TEST_P(KorvaRegisterPort, TheSnapshotIsTakenFromTheCoreAndItsHeaderWritten) {
    namespace c = korva_trace_counters;
    FillTraceRegisters();
    const std::uint32_t counters[][2] = {
        {c::kCount0, 0x30000123},   {c::kCount1, 0x80000456}, {c::kChannel0, 0x0000ABCD},
        {c::kChannel1, 0xF0001000}, {c::kICore0, 0x00000001}, {c::kICore1, 0xFFFFFFFF},
    };
    WithCore([&](korva_core_model& core) {
        for (const auto& counter : counters) {
            core.set_counter(counter[0], counter[1]);
        }
        return 0;
    });

    Snapshot snapshot;
    snapshot.words[Snapshot::VERSION_NO] = Snapshot::kNoVersion;
    CaptureRegisterSnapshot(*port_under_test_, snapshot, true);
    EXPECT_EQ(snapshot.words[Snapshot::VERSION_NO], Snapshot::kNoVersion);
    const std::string trace = scratch_.path() + "capture.raw";
    ASSERT_TRUE(WriteHeaderFile(trace, snapshot.ToText("")));
    const std::string expected = "VERSION_NO = 0x00010000\n"
                                 "GTEXEC     = 0xc0de0045\n"
                                 "PERF_CNT_0 = 0x30000123\n"
                                 "PERF_ICORE_0 = 0x00000001\n"
                                 "PERF_CHANNEL_0 = 0x0000abcd\n"
                                 "PERF_CNT_1 = 0x80000456\n"
                                 "PERF_ICORE_1 = 0xffffffff\n"
                                 "PERF_CHANNEL_1 = 0xf0001000\n"
                                 "TTCTRL_T0  = 0xc0de0015\n"
                                 "TTEXEC_T0  = 0xc0de0005\n"
                                 "TTCTRL_T1\t= 0xc0de0115\n"
                                 "TTEXEC_T1\t= 0xc0de0105\n"
                                 "TTCTRL_T2\t= 0xc0de0215\n"
                                 "TTEXEC_T2\t= 0xc0de0205\n"
                                 "TTCTRL_T3\t= 0xc0de0315\n"
                                 "TTEXEC_T3\t= 0xc0de0305\n";
    EXPECT_EQ(FileBytes(trace + ".hdr"), expected);
    // Nine register reads, each a request of its own; each counter word read once.
    EXPECT_EQ(Writes().size(), 9u);
    WithCore([&](korva_core_model& core) {
        for (const auto& counter : counters) {
            EXPECT_EQ(core.counter(counter[0]).reads, 1u) << counter[0];
            EXPECT_EQ(core.counter(counter[0]).writes, 0u) << counter[0];
        }
        return 0;
    });

    // Without channel counters the channel and inner-core words are neither read nor changed.
    Snapshot plain;
    plain.words[Snapshot::PERF_CHANNEL_0] = 7;
    plain.words[Snapshot::PERF_ICORE_1] = 9;
    CaptureRegisterSnapshot(*port_under_test_, plain, false);
    EXPECT_EQ(plain.words[Snapshot::PERF_CNT_0], 0x30000123u);
    EXPECT_EQ(plain.words[Snapshot::PERF_CHANNEL_0], 7u);
    EXPECT_EQ(plain.words[Snapshot::PERF_CHANNEL_1], 0u);
    EXPECT_EQ(plain.words[Snapshot::PERF_ICORE_0], 0u);
    EXPECT_EQ(plain.words[Snapshot::PERF_ICORE_1], 9u);
    EXPECT_EQ(WithCore([](korva_core_model& core) { return core.counter(c::kChannel0).reads; }),
              1u);

    // The header read back and written to the core.
    Snapshot back;
    ASSERT_TRUE(ReadHeaderFile(trace, back));
    for (unsigned i = 0; i < Snapshot::kWords; ++i) {
        back.words[i] ^= 0x01010101u;
    }
    ASSERT_TRUE(RestoreRegisterSnapshot(*port_under_test_, back, true));
    for (unsigned t = 0; t < 4; ++t) {
        EXPECT_EQ(TraceRegister(t, tt::ttexec), Pattern(t, tt::ttexec) ^ 0x01010101u) << t;
        EXPECT_EQ(TraceRegister(t, tt::ttctrl), Pattern(t, tt::ttctrl) ^ 0x01010101u) << t;
        EXPECT_EQ(TraceRegister(t, tt::ttmark), Pattern(t, tt::ttmark)) << t;
        EXPECT_EQ(TraceRegister(t, tt::gtexec),
                  t == 0 ? Pattern(0, tt::gtexec) ^ 0x01010101u : Pattern(t, tt::gtexec))
            << t;
    }
    WithCore([&](korva_core_model& core) {
        for (const auto& counter : counters) {
            EXPECT_EQ(core.counter(counter[0]).value, counter[1] ^ 0x01010101u) << counter[0];
        }
        return 0;
    });
}

// A core that stops answering: every register read fails and reads 0, every counter word keeps
// the value the snapshot had, and VERSION_NO stays; once the core answers again the port works
// as before.
TEST_P(KorvaRegisterPort, ASnapshotOfACoreThatDoesNotAnswerKeepsItsCounterWords) {
    FillTraceRegisters();
    Snapshot snapshot;
    for (unsigned i = 0; i < Snapshot::kWords; ++i) {
        snapshot.words[i] = 0xA0000000u + i;
    }
    {
        // Every Korva port of the process stalls while this lives, whatever leaves the scope.
        struct stalled {
            stalled() { xq_testing::korva_port_model::set_stalled(true); }
            ~stalled() { xq_testing::korva_port_model::set_stalled(false); }
        } held;
        CaptureRegisterSnapshot(*port_under_test_, snapshot, true);
    }
    Snapshot expected;
    for (unsigned i = 0; i < Snapshot::kWords; ++i) {
        const bool counter = i >= Snapshot::PERF_CNT_0 && i <= Snapshot::PERF_ICORE_1;
        expected.words[i] = i == Snapshot::VERSION_NO || counter ? 0xA0000000u + i : 0u;
    }
    EXPECT_EQ(snapshot.words, expected.words);
    EXPECT_EQ(Writes(), std::vector<access>{});

    std::uint32_t value = 0;
    ASSERT_TRUE(regs::Read(*port_under_test_, 1, regs::kTTMARK, value));
    EXPECT_EQ(value, Pattern(1, tt::ttmark));
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaRegisterPort, ::testing::ValuesIn(cores),
                         [](const ::testing::TestParamInfo<Core>& info) {
                             return std::string(info.param.name);
                         });

// The channel and inner-core counters belong to the Korva 2 cores, 0x1300 to 0x1302 alone.
TEST(KorvaTraceCounters, OnlyTheKorva2CoresHaveChannelCounters) {
    for (const std::uint32_t id : {0x1300u, 0x1301u, 0x1302u}) {
        EXPECT_TRUE(korva_trace_counters::HasChannelCounters(id)) << id;
    }
    for (const std::uint32_t id : {0u, 0x1200u, 0x1222u, 0x1299u, 0x12FFu, 0x1303u, 0x11300u}) {
        EXPECT_FALSE(korva_trace_counters::HasChannelCounters(id)) << id;
    }
}

} // namespace
