// The register port of a Korva core driven through a real Korva thread model: XQ-sim serves a
// chain model of this process (a Korva 2.1 or a Zib core with four hardware threads behind its
// debug port, on the socket TAP), the facade connects it through the probe's comms, and the
// port's requests reach the core model's register-transfer unit. Every effect is read back from
// the core model's own state: its trace registers, its counter words and the log of what its
// transfer ports were given.

#include "debug/profilers/korva_register_port.h"
#include "debug/profilers/korva_trace_register_capture.h"
#include "debug/profilers/tests/korva_chain_session.h"
#include "debug/trace/korva_trace_register_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Snapshot = KorvaTraceRegisterSnapshot;
using korva_chain_session::access;
using korva_chain_session::Core;
using korva_chain_session::cores;
using korva_chain_session::KorvaChainSession;
using xq_testing::korva_core_model;
namespace tt = xq_testing::korva_trace_register;
namespace regs = korva_trace_registers;

constexpr std::uint32_t kReadFlag = 0x10000;

class KorvaRegisterPort : public KorvaChainSession {
protected:
    void SetUp() override {
        KorvaChainSession::SetUp();
        if (!HasFatalFailure()) {
            port_under_test_ = std::make_unique<CQLV2RegPort>(thread_);
        }
    }
    void TearDown() override {
        port_under_test_.reset();
        KorvaChainSession::TearDown();
    }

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
    PresetCounters();
    const auto& counters = korva_chain_session::counter_presets;

    Snapshot snapshot;
    snapshot.words[Snapshot::VERSION_NO] = Snapshot::kNoVersion;
    CaptureRegisterSnapshot(*port_under_test_, snapshot, true);
    EXPECT_EQ(snapshot.words[Snapshot::VERSION_NO], Snapshot::kNoVersion);
    const std::string trace = scratch_.path() + "capture.raw";
    ASSERT_TRUE(WriteHeaderFile(trace, snapshot.ToText("")));
    EXPECT_EQ(FileBytes(trace + ".hdr"), korva_chain_session::preset_header);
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
