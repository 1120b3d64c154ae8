#include "debug/breakpoints/korva_ubc.h"

#include "debug/tests/support/test_target.h"
#include "testing/ubc_model/ubc_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::CodeRequest;
using xq_test::one_core_target;
using xq_test::ubc_model;
using xq_test::ubc_thread;

constexpr int kHardwareBreak = 11;

const char* const kWatchInUse = "Failed to set Watch Data breakpoint at '%s'. All UBC hardware "
                                "data breakpoint resources in use.";
const char* const kCodeInUse = "Failed to set breakpoint at '%s'. All UBC hardware breakpoint "
                               "resources are in use.";

std::string WithLocation(const char* text, const std::string& location) {
    std::string message = text;
    message.replace(message.find("%s"), 2, location);
    return message;
}

CBreakpointRequest Watch(std::uint64_t address, std::uint32_t accessType, std::int32_t type = 2) {
    CBreakpointRequest request(type);
    request.address = TargetAddress(address, 1);
    request.access_type = accessType;
    request.location_expression = TargetAddress(address, TargetAddress::kind_32).ToString();
    return request;
}

// A target of two hardware threads over one UBC block; the target keeps the channels taken.
class UbcTarget {
public:
    explicit UbcTarget(ubc_model::layout layout) : model(layout) {
        context.breakpointManager = std::make_shared<BreakpointManager>();
        for (int n = 0; n < 2; ++n) {
            threads.push_back(std::make_unique<ubc_thread>(board.comms, context, n, model));
            threads.back()->SetTarget(&board.target);
        }
    }

    ubc_thread& thread(int n = 0) { return *threads.at(n); }
    std::uint32_t inUse() { return board.target.ComparatorsInUse(); }

    ubc_model model;
    one_core_target board;
    TargetThreadContext context;
    std::vector<std::unique_ptr<ubc_thread>> threads;
};

TEST(KorvaUbcTest, TwoChannelWatchesClaimBothChannelsThenRefuse) {
    UbcTarget target(ubc_model::layout::two_channel);
    // Access type 1 (read) is access bit 4, type 3 (either) bit 1; the second word carries the
    // mask bits 3-14, the hardware thread and a count byte of 0xFF.
    CBreakpointRequest read = Watch(0x2007, 1);
    read.location_mask_value = 0xFFFF;
    CBreakpointUbcQlv1 first(target.thread(0), read);
    ASSERT_TRUE(first.IsActive()) << first.GetLastError();
    EXPECT_EQ(first.channel(), 1u);
    EXPECT_EQ(target.model.Control(1), 0x2004u);
    EXPECT_EQ(target.model.Second(1), 0xFF7FF8u);

    CBreakpointUbcQlv1 second(target.thread(1), Watch(0x3000, 3));
    ASSERT_TRUE(second.IsActive()) << second.GetLastError();
    EXPECT_EQ(second.channel(), 2u);
    EXPECT_EQ(target.model.Control(2), 0x3001u);
    EXPECT_EQ(target.model.Second(2), 0xFF0001u);
    EXPECT_EQ(target.inUse(), 3u);

    const CBreakpointRequest third = Watch(0x4000, 2);
    const int writes = target.model.writes;
    CBreakpointUbcQlv1 refused(target.thread(0), third);
    EXPECT_FALSE(refused.IsActive());
    EXPECT_EQ(refused.channel(), 0u);
    EXPECT_EQ(refused.GetLastError(), WithLocation(kWatchInUse, third.location_expression));
    EXPECT_EQ(target.model.writes, writes);

    // Freeing a channel clears its words alone and returns its bit to the target.
    ASSERT_TRUE(first.Suppress(target.thread(0)));
    EXPECT_EQ(target.inUse(), 2u);
    EXPECT_EQ(target.model.Control(1), 0u);
    EXPECT_EQ(target.model.Second(1), 0u);
    EXPECT_EQ(target.model.Control(2), 0x3001u);
    EXPECT_TRUE(refused.Enable(target.thread(0)));
    EXPECT_EQ(refused.channel(), 1u);
    EXPECT_EQ(target.model.Control(1), 0x4002u);
}

TEST(KorvaUbcTest, TwoChannelServesWatchAccessOnlyAndRecognisesItsBreaks) {
    UbcTarget target(ubc_model::layout::two_channel);
    CBreakpointUbcQlv1 code(target.thread(0), CodeRequest(0x1000));
    EXPECT_FALSE(code.IsActive());
    EXPECT_EQ(target.inUse(), 0u);
    EXPECT_EQ(target.model.writes, 0);

    // A watch configured over a served one frees the old channel first.
    CBreakpointUbcQlv1 watch(target.thread(1), Watch(0x2000, 2));
    ASSERT_EQ(watch.channel(), 1u);
    EXPECT_FALSE(watch.Configure(target.thread(1), CodeRequest(0x1000), true));
    EXPECT_EQ(target.inUse(), 0u);
    EXPECT_EQ(target.model.Control(1), 0u);
    ASSERT_TRUE(watch.Configure(target.thread(1), Watch(0x2000, 2), true));

    // The channel breaks when its count byte wraps: one match from 0xFF. Only the thread the
    // channel names owns the break, and only a hardware-break stop counts.
    EXPECT_FALSE(watch.WasHit(target.thread(1), kHardwareBreak));
    EXPECT_TRUE(target.model.Match(1));
    EXPECT_TRUE(watch.WasHit(target.thread(1), kHardwareBreak));
    EXPECT_FALSE(watch.WasHit(target.thread(1), 10));
    EXPECT_FALSE(ubc_qlv1_hit(target.thread(0), 0));
    EXPECT_TRUE(ubc_qlv1_hit(target.thread(1), 0));
    EXPECT_FALSE(ubc_qlv1_hit(target.thread(1), 2));

    // A clone of an active breakpoint is active on its thread; of a suppressed one, not.
    std::unique_ptr<CGenericBreakpoint> clone(watch.Clone(target.thread(0), true, false));
    EXPECT_TRUE(clone->IsActive());
    EXPECT_EQ(target.inUse(), 3u);
    clone.reset();
    EXPECT_EQ(target.inUse(), 1u);
    ASSERT_TRUE(watch.Suppress(target.thread(1)));
    clone.reset(watch.Clone(target.thread(0), true, false));
    EXPECT_FALSE(clone->IsActive());
    EXPECT_EQ(target.inUse(), 0u);
}

TEST(KorvaUbcTest, SixChannelCodeBreakpointsUseOnlyTheCoresAddressChannels) {
    for (std::uint32_t channels = 0; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        UbcTarget target(ubc_model::layout::six_channel);
        std::vector<std::unique_ptr<CBreakpointUbcOskelt>> taken;
        for (std::uint32_t n = 0; n < channels; ++n) {
            taken.push_back(std::make_unique<CBreakpointUbcOskelt>(
                target.thread(), CodeRequest(0x1000 + 0x100 * n), channels, 2));
            ASSERT_TRUE(taken.back()->IsActive()) << taken.back()->GetLastError();
            EXPECT_EQ(taken.back()->channel(), 4u << n);
            EXPECT_EQ(target.model.Control(4u << n), 0x1000u + 0x100 * n);
            // Enabled, this thread only, no counting, hardware thread 0.
            EXPECT_EQ(target.model.Second(4u << n), 0x90FF0000u);
        }
        const CBreakpointRequest extra = CodeRequest(0x2000);
        CBreakpointUbcOskelt refused(target.thread(), extra, channels, 2);
        EXPECT_FALSE(refused.IsActive());
        EXPECT_EQ(refused.GetLastError(), WithLocation(kCodeInUse, extra.location_expression));
        // The channels beyond the core's stay untouched.
        for (std::uint32_t bit = 4u << channels; bit <= 32; bit <<= 1) {
            EXPECT_EQ(target.model.Second(bit), 0u) << bit;
        }
        EXPECT_EQ(target.inUse(), ((1u << channels) - 1) << 2);
    }
}

TEST(KorvaUbcTest, SixChannelDataWatchesFillTheDataWordsAndKeepThemOnRemoval) {
    UbcTarget target(ubc_model::layout::six_channel);
    CBreakpointRequest request = Watch(0x8000, 2, 3);
    request.access_size = 2;
    request.data_value = 0x12345678;
    request.data_mask_value = 0x00F0;
    request.all_threads = true;
    CBreakpointUbcOskelt watch(target.thread(1), request, 4, 2);
    ASSERT_TRUE(watch.IsActive()) << watch.GetLastError();
    EXPECT_EQ(watch.channel(), 1u);
    EXPECT_EQ(target.model.Control(1), 0x8000u);
    // Write access, hardware thread 1, every thread, no counting, two-byte size.
    EXPECT_EQ(target.model.Second(1), 0x42FF0001u);
    const std::vector<std::uint32_t> data{0x5678, 0, 0xFF0F, 0};
    EXPECT_EQ(target.model.DataWords(1), data);

    CBreakpointRequest wide = Watch(0x9000, 2, 3);
    wide.access_size = 8;
    wide.data_value = 0x1122334455667788ull;
    wide.data_mask_value = 0xFF000000000000FFull;
    CBreakpointUbcOskelt second(target.thread(0), wide, 4, 2);
    ASSERT_EQ(second.channel(), 2u);
    EXPECT_EQ(target.model.DataWords(2),
              (std::vector<std::uint32_t>{0x55667788u, 0x11223344u, 0xFFFFFF00u, 0x00FFFFFFu}));

    // Both data channels are taken: a third watch finds none.
    const CBreakpointRequest extra = Watch(0xA000, 3);
    CBreakpointUbcOskelt third(target.thread(0), extra, 4, 2);
    EXPECT_FALSE(third.IsActive());
    EXPECT_EQ(third.GetLastError(), WithLocation(kWatchInUse, extra.location_expression));

    ASSERT_TRUE(watch.Suppress(target.thread(1)));
    EXPECT_EQ(target.model.Control(1), 0u);
    EXPECT_EQ(target.model.Second(1), 0u);
    EXPECT_EQ(target.model.DataWords(1), data);
    EXPECT_EQ(target.inUse(), 2u);
}

TEST(KorvaUbcTest, SizedWatchesMustBeWriteOnly) {
    const struct {
        std::uint32_t size;
        std::uint32_t accessType;
        bool served;
    } cases[] = {
        {1, 1, false}, {1, 3, false}, {2, 1, false}, {4, 3, false}, {8, 1, false},
        {1, 2, true},  {8, 2, true},  {0, 1, true},  {3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.accessType));
        UbcTarget target(ubc_model::layout::six_channel);
        CBreakpointRequest request = Watch(0x8000, c.accessType);
        request.access_size = c.size;
        CBreakpointUbcOskelt watch(target.thread(), request, 4, 2);
        EXPECT_EQ(watch.IsActive(), c.served);
        if (c.served) {
            EXPECT_EQ(watch.GetLastError(), "");
            continue;
        }
        EXPECT_EQ(watch.GetLastError(), "Breakpoints with an access size of " +
                                            std::to_string(c.size) +
                                            " bytes can only have an access mode of write-only");
        EXPECT_EQ(target.inUse(), 0u);
        EXPECT_EQ(target.model.writes, 0);
    }
}

TEST(KorvaUbcTest, CountBytesFollowTheRemainingHits) {
    const struct {
        std::int32_t trigger;
        std::int32_t count;
        std::uint32_t loaded;
    } cases[] = {
        {5, 0, 251}, {5, 3, 254}, {5, 4, 255}, {5, 9, 255}, {1, 0, 255}, {0, 0, 255}, {300, 0, 1},
    };
    for (const auto& c : cases) {
        CBreakpointRequest request = CodeRequest(0x1000, 2, c.trigger);
        request.count = c.count;
        EXPECT_EQ(ubc_count_field(request), c.loaded << 16) << c.trigger << " " << c.count;
    }
    // Counted up from the loaded byte: three matches after loading 251 are three hits.
    CBreakpointRequest request = CodeRequest(0x1000, 2, 5);
    EXPECT_EQ(ubc_counted_hits(request, 251), 0);
    EXPECT_EQ(ubc_counted_hits(request, 254), 3);
    EXPECT_EQ(ubc_counted_hits(request, 0), 0);
}

TEST(KorvaUbcTest, HardwareCountingPassesHitsAndCreditsThemOnRemoval) {
    UbcTarget target(ubc_model::layout::six_channel);
    // Break on the fifth hit (condition 2: count to the trigger), counted in the hardware.
    CBreakpointRequest request = CodeRequest(0x1000, 2, 5);
    CBreakpointUbcOskelt code(target.thread(), request, 2, 0);
    ASSERT_TRUE(code.IsActive()) << code.GetLastError();
    ASSERT_TRUE(code.CanCountInHardware());
    ASSERT_TRUE(code.HasHardwareCounter());
    EXPECT_EQ(target.model.CountByte(4), 251u);

    // Three passes: no stop, and the hardware reports three hits.
    for (int n = 0; n < 3; ++n) {
        EXPECT_FALSE(target.model.Match(4));
    }
    EXPECT_EQ(code.ReadHardwareHits(target.thread()), 3);
    EXPECT_EQ(target.model.CountByte(4), 254u);
    // Suppressing credits them to the count; activating again loads the byte for the rest.
    ASSERT_TRUE(code.Suppress(target.thread()));
    EXPECT_EQ(code.GetRequest(false).count, 3);
    ASSERT_TRUE(code.Activate(target.thread()));
    EXPECT_EQ(target.model.CountByte(4), 254u);
    EXPECT_FALSE(target.model.Match(4));
    // The fifth match stops the core at the breakpoint's address.
    target.thread().hasPC = true;
    target.thread().pc = TargetAddress(0x1000, 1);
    ASSERT_TRUE(target.model.Match(4));
    EXPECT_TRUE(code.WasHit(target.thread(), kHardwareBreak));
    EXPECT_EQ(code.GetRequest(false).count, 5);
    // The hit reloads the byte.
    EXPECT_EQ(target.model.CountByte(4), 0u);
}

TEST(KorvaUbcTest, AddressChannelHitsCompareTheProgramCounterUnderTheMask) {
    UbcTarget target(ubc_model::layout::six_channel);
    CBreakpointRequest request = CodeRequest(0x00401000);
    request.location_mask_value = 0xF0;
    CBreakpointUbcOskelt code(target.thread(), request, 4, 2);
    ASSERT_EQ(code.channel(), 4u);
    target.thread().hasPC = true;
    const struct {
        std::uint64_t pc;
        bool hit;
    } cases[] = {
        {0x00401000, true},
        {0x004010F0, true},
        {0x00401100, false},
        // The enable, thread and count bits of the second word widen nothing.
        {0x80401000, false},
        {0x00BF1000, false},
        {0x10401000, false},
    };
    for (const auto& c : cases) {
        target.thread().pc = TargetAddress(c.pc, 1);
        std::uint32_t remaining = 7;
        EXPECT_EQ(ubc_oskelt_hit(target.thread(), 0, 0, remaining), c.hit) << std::hex << c.pc;
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(code.WasHit(target.thread(), kHardwareBreak), c.hit) << std::hex << c.pc;
    }
    target.thread().pc = TargetAddress(0x00401000, 1);
    std::uint32_t remaining = 0;
    // Selector 2 looks at the data channels alone; the other thread has no break here.
    EXPECT_FALSE(ubc_oskelt_hit(target.thread(), 0, 2, remaining));
    EXPECT_TRUE(ubc_oskelt_hit(target.thread(), 4, 0, remaining));
    EXPECT_FALSE(ubc_oskelt_hit(target.thread(), 8, 0, remaining));
    EXPECT_FALSE(ubc_oskelt_hit(target.thread(1), 0, 0, remaining));
}

// A data channel whose count byte has not wrapped still broke when the core's stop cause and
// break status say so: the cause names a data break (bits 18-21 equal to 3, bit 22 or 23) and the
// status holds bit 14 with the channel's bit (12 for data channel 1, 13 for data channel 2).
TEST(KorvaUbcTest, DataChannelBreaksAreReadFromTheCoresBreakStatus) {
    UbcTarget target(ubc_model::layout::six_channel);
    CBreakpointUbcOskelt watch(target.thread(), Watch(0x8000, 2), 4, 2);
    ASSERT_EQ(watch.channel(), 1u) << watch.GetLastError();
    ASSERT_EQ(target.model.CountByte(1), 0xFFu);
    constexpr std::uint32_t kDataBreakCause = (3u << 18) | (1u << 22);
    const struct {
        const char* what;
        std::uint32_t cause;
        std::uint32_t status;
        bool first;
        bool second;
    } cases[] = {
        {"channel 1 reported", kDataBreakCause, 0x5000, true, false},
        {"channel 2 reported", kDataBreakCause, 0x6000, false, true},
        {"both reported", (3u << 18) | (1u << 23), 0x7000, true, true},
        {"no break status bit 14", kDataBreakCause, 0x3000, false, false},
        {"no channel bit", kDataBreakCause, 0x4000, false, false},
        {"another break kind", (2u << 18) | (1u << 22), 0x5000, false, false},
        {"neither bit 22 nor 23", 3u << 18, 0x5000, false, false},
        {"nothing", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target.board.comms->registers[ubc_thread::kStopCause] = integer_variant(c.cause);
        target.board.comms->registers[ubc_thread::kBreakStatus] = integer_variant(c.status);
        std::uint32_t remaining = 7;
        EXPECT_EQ(ubc_oskelt_hit(target.thread(), 1, 0, remaining), c.first);
        EXPECT_EQ(ubc_oskelt_hit(target.thread(), 2, 0, remaining), c.second);
        EXPECT_EQ(ubc_oskelt_hit(target.thread(), 0, 2, remaining), c.first || c.second);
        // The address channels alone never ask the break status.
        EXPECT_FALSE(ubc_oskelt_hit(target.thread(), 0, 1, remaining));
        EXPECT_EQ(watch.WasHit(target.thread(), kHardwareBreak), c.first);
    }
    // The status read goes to the core registers by number, once each per data channel asked.
    target.board.comms->registers[ubc_thread::kStopCause] = integer_variant(kDataBreakCause);
    target.board.comms->registers[ubc_thread::kBreakStatus] =
        integer_variant(std::uint32_t{0x5000});
    target.board.comms->ClearCalls();
    std::uint32_t remaining = 0;
    EXPECT_TRUE(ubc_oskelt_hit(target.thread(), 1, 0, remaining));
    const std::vector<std::string> reads = target.board.comms->CallsOf("ReadRegisters");
    EXPECT_EQ(reads, (std::vector<std::string>{"ReadRegisters 2", "ReadRegisters 16"}));
}

TEST(KorvaUbcTest, WriteOnlyDataWordsAreProgrammedAgainOnEachActivation) {
    UbcTarget target(ubc_model::layout::six_channel);
    // The compare words read back as 0, so nothing may rely on reading them.
    target.model.writeOnly = {2, 3, 4, 5};
    CBreakpointRequest request = Watch(0x8000, 2, 3);
    request.access_size = 1;
    request.data_value = 0xAB;
    CBreakpointUbcOskelt watch(target.thread(), request, 4, 2);
    ASSERT_TRUE(watch.IsActive()) << watch.GetLastError();
    const std::vector<std::uint32_t> data{0xAB, 0, 0xFF, 0};
    EXPECT_EQ(target.model.DataWords(1), data);
    ASSERT_TRUE(watch.Suppress(target.thread()));
    ASSERT_TRUE(watch.Activate(target.thread()));
    EXPECT_EQ(target.model.DataWords(1), data);

    // A block that cannot be read or written leaves the breakpoint out.
    ASSERT_TRUE(watch.Suppress(target.thread()));
    target.model.failWrites = true;
    EXPECT_FALSE(watch.Activate(target.thread()));
    EXPECT_EQ(watch.channel(), 0u);
    EXPECT_EQ(target.inUse(), 0u);
}

} // namespace
