// A traced listing of Korva code at one halt, as the stepping code asks for it: the target
// layer's disassembly with tracing, line after line, on the halted thread of a Korva 2.1 core
// that runs the Korva instructions (isa=parts). XQ-sim serves a chain model of this process and a
// counting proxy (testing/counting_proxy, a child process) sits between the facade and XQ-sim, so
// that the exchanges are counted outside both.
//
// Every flow-control line evaluates its word on the thread's live registers: the listing reads
// each register category it needs once for the halt and each line's code window once, so that a
// longer listing adds only its code reads. The targets and flow bits are checked against the
// registers the core holds, read from the core model.

#include "debug/profilers/tests/support/korva_listing_exchanges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using korva_chain_session::Core;
using korva_listing::Exchanges;
using korva_listing::Line;
using KorvaTracedListing = korva_listing::TracedListingSession;

// Each flow line's target and call, return or branch bit are those of the live registers (the
// core model's own) at each halt, and every line reads as it does without tracing. Between the
// halts the core's flags, D1.4 and A0.3 change behind the debugger's back.
TEST_P(KorvaTracedListing, FlowLinesTakeTheirTargetsFromTheLiveRegisters) {
    const korva_listing::Registers halts[] = {
        {korva_listing::kCode + 0x20, korva_listing::kCode + 0x30, korva_listing::kFlagZ},
        {korva_listing::kCode + 0x44, korva_listing::kCode + 0x8, 0}};
    for (const korva_listing::Registers& halt : halts) {
        SCOPED_TRACE(testing::Message() << "D1.4 0x" << std::hex << halt.d1_4);
        const korva_listing::Registers live = WithCore([&](xq_testing::korva_core_model& core) {
            xq_testing::korva_core_model::thread_state& s = core.thread(0);
            s.registers[xq_testing::korva_unit::d1][4] = halt.d1_4;
            s.registers[xq_testing::korva_unit::a0][3] = halt.a0_3;
            s.status = (s.status & ~korva_listing::kFlagZ) | halt.status;
            return korva_listing::LiveRegisters(core);
        });
        ASSERT_EQ(live.status & korva_listing::kFlagZ, halt.status);
        std::vector<Line> traced;
        std::vector<Line> plain;
        Listed(2 * korva_listing::kBlockWords, true, traced);
        Listed(2 * korva_listing::kBlockWords, false, plain);
        ASSERT_EQ(traced.size(), 2 * korva_listing::kBlockWords);
        ASSERT_EQ(plain.size(), traced.size());
        unsigned flows = 0;
        for (unsigned n = 0; n < traced.size(); ++n) {
            const std::uint32_t address = korva_listing::kCode + 4 * n;
            SCOPED_TRACE(testing::Message() << "line at 0x" << std::hex << address);
            EXPECT_EQ(traced[n].address, address);
            EXPECT_EQ(traced[n].text, plain[n].text);
            EXPECT_EQ(traced[n].size, 4u);
            const korva_listing::Flow expected = korva_listing::ExpectedFlow(n, address, live);
            if (expected.flow) {
                ++flows;
                EXPECT_EQ(traced[n].target, expected.target);
                EXPECT_EQ(traced[n].flowFlags & korva_listing::kFlowBits, expected.bits);
            }
        }
        EXPECT_GT(flows, 0u);
    }
}

// The listing's exchanges at one halt are the floor: each code window once and each register
// category once, so that 64 lines exchange what 8 do and their extra code reads alone.
TEST_P(KorvaTracedListing, ALongerListingAddsOnlyItsCodeReads) {
    std::map<unsigned, Exchanges> traced;
    std::map<unsigned, Exchanges> plain;
    std::vector<Line> lines;
    // The connection's first listing also reads what the connection keeps.
    Listed(1, true, lines);
    for (unsigned count : {1u, 8u, 64u}) {
        traced[count] = Listed(count, true, lines);
        ASSERT_EQ(lines.size(), count);
        plain[count] = Listed(count, false, lines);
        ASSERT_EQ(lines.size(), count);
    }
    for (unsigned count : {1u, 8u, 64u}) {
        SCOPED_TRACE(testing::Message() << count << " lines");
        EXPECT_EQ(traced[count], korva_listing::Floor(count, true))
            << korva_listing::Text(traced[count]);
        EXPECT_EQ(plain[count], korva_listing::Floor(count, false))
            << korva_listing::Text(plain[count]);
    }
    EXPECT_EQ(korva_listing::Minus(traced[64], traced[8]), (Exchanges{{"read_memory", 56}}));
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaTracedListing,
                         ::testing::Values(Core{"korva_2_1", korva_listing::kKorva21}),
                         [](const ::testing::TestParamInfo<Core>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
