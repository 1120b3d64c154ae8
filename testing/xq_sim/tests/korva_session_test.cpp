// A host debugs a Korva core end to end: the protocol client drives the real XQ-sim program,
// which autodetects the jtag_chain_server program's Korva debug port over the socket TAP by its
// plug-and-play register and serves it through the core model of its kind (Korva 2.1, Zib, Pyrn).
// The chain server's core runs a program that counts in D0.0; what the host reads is checked
// against that program and the words the chain server was told to hold. Programs' Ruv requests
// (LogF text on channel 1, BIOS characters and buffers) are checked against python3's
// %-formatting and the bytes the host sent or received.

#include "testing/xq_sim/tests/korva_session_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace korva_session_support;

class BiosCall;

class KorvaSessionTest : public ::testing::TestWithParam<variant_case>,
                         protected korva_chain_session {
    friend class BiosCall;

protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        start(tap_description());
    }

    void TearDown() override { stop(); }

    static std::string tap_description() {
        return "korva,pnp=" + std::to_string(GetParam().pnp_id) + "," + korva_program;
    }
};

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

// A port that stops answering (the chain server's stall line): reads fail once the port's
// bounded polls give up, XQ-sim goes on serving, and the port answers as before once it flows.
TEST_P(KorvaSessionTest, AStalledPortFailsRequestsAndServingGoesOn) {
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    const words before = read_words(local_memory, 2);
    chain().send("stall\n");
    chain().wait_for("done stall");
    const auto started = std::chrono::steady_clock::now();
    try {
        read_words(local_memory, 2);
        ADD_FAILURE() << "a stalled port's read answered success";
    } catch (const Nail::Error::any& e) {
        // The fast block transfer's error once the port's polls have given up.
        EXPECT_NE(std::string(e.what()).find("was not ready"), std::string::npos) << e.what();
    }
    EXPECT_THROW(read_register(d0_register), Nail::Error::any);
    // Far more than the port's bound; the test asserts the failure, not its speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    chain().send("flow\n");
    chain().wait_for("done flow");
    EXPECT_EQ(read_words(local_memory, 2), before);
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
