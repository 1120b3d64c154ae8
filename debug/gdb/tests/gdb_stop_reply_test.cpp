// Stop replies as gdbserver and qemu send them, thread id texts, the software-thread numbers of
// server threads, the breakpoint-trap PC rule and register widths in the "g" block.

#include "debug/gdb/gdb_stop_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

namespace {

const TargetAddress kNotification(0x10008000, TargetAddress::kind_32);

// Passed to ParseStopReply by address. Its value shows up in createAddress when the reply carries
// a create field, and the address stays 0 otherwise.
TargetAddress Notification() {
    return kNotification;
}

// One reply text and the complete state expected in a fresh GdbStopInfo after parsing it. The
// fields are compared for rejected replies too, so a row with parses false also pins down what a
// failed parse leaves behind.
struct ReplyCase {
    const char* reply;
    bool parses;
    // 1 for the T and S replies, 2 for W, and 0 when the text is not taken as a stop reply at all.
    std::uint32_t kind;
    // Read as two hex digits, so T0b gives 11. For a W reply it holds the exit code instead: W2a
    // gives 0x2a, which is 42.
    std::uint32_t signal;
    const char* threadId;
    bool create;
    // Keyed by the register number, which the reply writes in hex: "10:" is register 0x10, not 10.
    // The value stays the hex text as sent, with no byte swapping.
    std::map<std::uint32_t, std::string> registers;
};

TEST(GdbStopReply, RepliesOfTheServers) {
    const ReplyCase cases[] = {
        // qemu-mips -g after a breakpoint: registers, then the thread.
        {"T05thread:p6d0.6d0;25:00400230;1d:7fffef48;",
         true,
         1,
         5,
         "p6d0.6d0",
         false,
         {{0x25, "00400230"}, {0x1d, "7fffef48"}}},
        // gdbserver on x86-64, with fields the comms ignore.
        {"T0506:0000000000000000;07:b0e2ffffff7f0000;10:a1104000000000;thread:p1a2b.1a2b;core:3;",
         true,
         1,
         5,
         "p1a2b.1a2b",
         false,
         {{6, "0000000000000000"}, {7, "b0e2ffffff7f0000"}, {0x10, "a1104000000000"}}},
        {"T05swbreak:;thread:01;", true, 1, 5, "1", false, {}},
        {"T02thread:00.3;", true, 1, 2, "0.3", false, {}},
        {"T05thread:000;", true, 1, 5, "0", false, {}},
        {"T0bhwbreak:;death:1;create:0.s2;", true, 1, 11, "0.s2", true, {}},
        // A value over 64 bits and a number that is no number are not registers.
        {"T05thread:1;20:00112233445566778899;xx:12;", true, 1, 5, "1", false, {}},
        {"S02", true, 1, 2, "", false, {}},
        {"W00", true, 2, 0, "", false, {}},
        {"W2a;process:1234", true, 2, 0x2a, "", false, {}},
        // Broken replies: a thread field with three pieces, a signal that is no number.
        {"T05thread:1:2;", false, 1, 5, "", false, {}},
        {"Tzzthread:1;", false, 1, 0, "", false, {}},
        {"S0", false, 0, 0, "", false, {}},
        {"S023", false, 0, 0, "", false, {}},
        {"OK", false, 0, 0, "", false, {}},
        {"E01", false, 0, 0, "", false, {}},
        {"", false, 0, 0, "", false, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.reply);
        GdbStopInfo info;
        // A malformed field is found only after the head of the reply is stored: "T05thread:1:2;"
        // returns false, yet leaves kind 1 and signal 5 with an empty thread id.
        EXPECT_EQ(ParseStopReply(c.reply, info, &Notification), c.parses);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.signal, c.signal);
        EXPECT_EQ(info.threadId, c.threadId);
        EXPECT_EQ(info.create, c.create);
        EXPECT_EQ(info.createAddress.value, c.create ? kNotification.value : 0u);
        EXPECT_EQ(info.registers, c.registers);
    }
}

// The same info goes through both parses, because the parser overwrites only what a reply carries.
// S05 replaces signal 11 with 5, while the thread id and the create state of the first reply
// survive.
TEST(GdbStopReply, ARepliesWithoutAThreadKeepTheEarlierOne) {
    GdbStopInfo info;
    ASSERT_TRUE(ParseStopReply("T0bcreate:0.s2;", info, &Notification));
    ASSERT_TRUE(ParseStopReply("S05", info, &Notification));
    EXPECT_EQ(info.threadId, "0.s2");
    EXPECT_TRUE(info.create);
    EXPECT_EQ(info.createAddress.value, kNotification.value);
    EXPECT_EQ(info.signal, 5u);
}

TEST(GdbStopReply, ThreadIdsLoseTheirLeadingZeros) {
    // Zeros go only from the very front, and one stays when no other digit precedes the dot or the
    // end: "00.3" becomes "0.3" and "000" becomes "0". A leading p stops the trimming, and ".5"
    // and "" gain no zero.
    const std::pair<const char*, const char*> cases[] = {
        {"01", "1"},      {"00.3", "0.3"},  {"000", "0"}, {"p01.2", "p01.2"}, {"0", "0"},
        {"1a2b", "1a2b"}, {"0.s2", "0.s2"}, {".5", ".5"}, {"", ""},
    };
    for (const auto& [value, trimmed] : cases) {
        EXPECT_EQ(TrimThreadId(value), trimmed) << value;
    }
}

TEST(GdbSoftwareThreadNumbers, NeverZeroNorALiveOne) {
    SoftwareThreadNumbers numbers;
    EXPECT_EQ(numbers.Next({}), 1u);
    EXPECT_EQ(numbers.Next({1}), 2u);
    // At the end of the 16-bit range the count starts again at 1, skipping the live ones.
    numbers.SetNextForTest(0xfffe);
    const std::set<std::uint16_t> live = {1, 2, 0xfffe};
    // The count stands at 0xfffe, which is live, so 0xffff is given. The next call wraps past 0 to
    // 1, skips the live 1 and 2 and gives 3.
    EXPECT_EQ(numbers.Next(live), 0xffffu);
    const std::uint16_t wrapped = numbers.Next(live);
    EXPECT_EQ(wrapped, 3u);
    EXPECT_EQ(numbers.Next(live), 4u);
    // A next number that no 16-bit number holds is not truncated to one.
    numbers.SetNextForTest(0x10000);
    // Cut to 16 bits, 0x10000 would be 0, a number that must never be handed out.
    EXPECT_EQ(numbers.Next({}), 1u);
    numbers.SetNextForTest(0x10001);
    EXPECT_EQ(numbers.Next({1}), 2u);
}

TEST(GdbSoftwareThreadNumbers, AllNumbersHeldIsAnError) {
    std::set<std::uint16_t> live;
    // The counter is wider than the numbers it makes: a 16-bit one would wrap from 0xffff to 0 and
    // the loop would never end.
    for (std::uint32_t n = 1; n <= 0xffff; ++n) {
        live.insert(static_cast<std::uint16_t>(n));
    }
    SoftwareThreadNumbers numbers;
    EXPECT_THROW(numbers.Next(live), std::runtime_error);
    live.erase(0x1234);
    // With a single number free, the search has to reach it wherever the count stands, and the
    // earlier throw must leave the object usable.
    EXPECT_EQ(numbers.Next(live), 0x1234u);
}

TEST(GdbTrapAtBreakpoint, OnlyAContinueIntoABreakpointTheDebuggerSet) {
    struct Case {
        const char* what;
        // The initializers are positional: resumed, stepped, interrupted, the signal, a breakpoint
        // written into memory, a breakpoint set with Z0. Reordering the struct's members would
        // silently change what these rows mean.
        TrapAtBreakpoint stop;
        bool moves;
    };
    const Case cases[] = {
        {"continue into a written breakpoint", {true, false, false, 5, true, false}, true},
        {"continue into a Z0 breakpoint", {true, false, false, 5, false, true}, true},
        {"step", {true, true, false, 5, true, true}, false},
        {"interrupt", {true, false, true, 5, true, true}, false},
        {"interrupt signal", {true, false, false, 2, true, true}, false},
        {"the program's own breakpoint instruction", {true, false, false, 5, false, false}, false},
        {"not resumed", {false, false, false, 5, true, true}, false},
        {"another signal", {true, false, false, 11, true, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MovesPCBackOverBreakpoint(c.stop), c.moves) << c.what;
    }
}

// An 80-bit register takes exactly ten bytes with no padding, and a 1-bit one still takes a whole
// byte, where plain division by 8 would give 0.
TEST(GdbRegisterBytes, WidthsOfTheBlock) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {32, 4}, {64, 8}, {128, 16}, {80, 10}, {8, 1}, {1, 1}, {16, 2}, {256, 32}, {4096, 512},
    };
    for (const auto& [bits, bytes] : cases) {
        EXPECT_EQ(RegisterByteCount(bits), bytes) << bits;
    }
}

} // namespace
