// The OS stub's request/reply exchange and its commands against the stub stand-in's engine: the
// request bytes as the stub receives them, stale and failed replies, replies that announce more
// than they carry, memory in chunks, thread lists, the OS information's address list and the
// texts that do not fit their packets.

#include "debug/osaware/os_stub_protocol.h"
#include "testing/linux_stub_stand_in/engine_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace stub = xq::debug::OSStubComms;
using Bytes = xq_test::linux_stub_engine::Bytes;

// The software thread comes first and the TC second, the reverse of their order in the request
// header, where the TC stands at offset 8 and the software thread at 12.
STPID Thread(std::uint16_t software, std::uint8_t tc) {
    STPID id = STPID::ForCore(STPIDCore(VrellSerialNum(), 0, 0));
    id.softwareThread = software;
    id.tc = tc;
    return id;
}

// Reads up to four bytes, most significant first: 0x12 0x34 gives 0x1234. The use of at() makes a
// request that is too short throw, instead of letting the test read past its end.
std::uint32_t BigAt(const Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

// The request must hold at least a whole header, or the first iterator lies beyond the end;
// callers check the size first.
Bytes Payload(const Bytes& request) {
    return Bytes(request.begin() + stub::kHeaderSize, request.end());
}

class OSStubProtocolTest : public ::testing::Test {
protected:
    // The sequence counter belongs to the stub namespace, not to the transport or the engine, so
    // it survives from one test to the next. Setting it here makes the expected numbers
    // independent of which tests ran before.
    void SetUp() override { stub::SetNextSequence(0x1234); }

    // Declared before the transport, which is constructed from it.
    xq_test::linux_stub_engine engine;
    xq_test::engine_transport transport{engine};
};

// Every command's request as the stub receives it: command, sequence, TC, software thread and
// payload length in the header, then the parameters and data of the command's table row.
TEST_F(OSStubProtocolTest, RequestsCarryTheFieldsOfTheirCommand) {
    // Large enough for the largest read among the cases, 16 bytes of registers or of an OS object;
    // the memory read takes 4 units of 2 bytes, which is 8.
    std::uint8_t buffer[16] = {};
    std::uint32_t count = 0;
    struct request_case {
        const char* name;
        std::function<void(stub::Transport&, const STPID&)> send;
        std::uint8_t command;
        Bytes payload;
    };
    // Thread lists travel as four bytes per thread, least significant first: 0x0102 becomes 02 01
    // 00 00 and 7 becomes 07 00 00 00. The first number has two different bytes so that a wrong
    // byte order shows.
    const std::vector<STPID> named{Thread(0x0102, 0), Thread(7, 0)};
    // The mode takes four bytes, least significant first, and the path follows. The request has a
    // fixed payload of 255 bytes whatever the path's length, with the rest filled with zeros.
    Bytes openPath = {0x05, 0, 0, 0, '/', 't', 'm', 'p', '/', 'a'};
    openPath.resize(255, 0);
    // The payloads do not share one byte order. Thread lists, modes, file handles and the set word
    // go least significant byte first, while memory addresses, unit sizes, register numbers and
    // counts go most significant first. The order of the rows matters too, since each one takes
    // the next sequence number.
    const request_case cases[] = {
        {"stop", [](auto& t, auto& id) { stub::StubStop(t, id, false); }, 6, {}},
        {"stop naming others", [](auto& t, auto& id) { stub::StubStop(t, id, true); }, 6, {1}},
        {"stop threads",
         [&](auto& t, auto& id) { stub::StubStopThreads(t, id, named); },
         6,
         {0x02, 0x01, 0, 0, 7, 0, 0, 0}},
        {"resume", [](auto& t, auto& id) { stub::StubResume(t, id, 0); }, 28, {}},
        {"resume with flag", [](auto& t, auto& id) { stub::StubResume(t, id, 3); }, 28, {3}},
        {"resume threads",
         [&](auto& t, auto& id) { stub::StubResumeThreads(t, id, named); },
         28,
         {0x02, 0x01, 0, 0, 7, 0, 0, 0}},
        {"attach",
         [&](auto& t, auto& id) { stub::StubAttachThreads(t, id, named); },
         112,
         {0x02, 0x01, 0, 0, 7, 0, 0, 0}},
        {"detach",
         [&](auto& t, auto& id) { stub::StubDetachThreads(t, id, named); },
         113,
         {0x02, 0x01, 0, 0, 7, 0, 0, 0}},
        {"read memory",
         [&](auto& t, auto& id) {
             // The first two bytes are the unit size, 2, and the last four the count in units, 4,
             // not the 8 bytes that they amount to.
             stub::StubReadMemory(t, id, TargetAddress(0x80001234, TargetAddress::kind_32), 2, 4,
                                  buffer, count);
         },
         20,
         {0, 2, 0, 0, 0x80, 0x00, 0x12, 0x34, 0, 0, 0, 4}},
        {"write memory",
         [&](auto& t, auto& id) {
             // The data follow the twelve parameter bytes in the order of the buffer: a unit of
             // four bytes is not swapped.
             const std::uint8_t data[4] = {9, 8, 7, 6};
             stub::StubWriteMemory(t, id, TargetAddress(0x1000, TargetAddress::kind_32), 4, 1, data,
                                   count);
         },
         21,
         {0, 4, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 1, 9, 8, 7, 6}},
        {"read registers",
         [&](auto& t, auto& id) { stub::StubReadRegisters(t, id, 5, buffer, 16); },
         22,
         {0, 5, 0, 16}},
        {"write registers",
         [&](auto& t, auto& id) {
             // Register number and byte count take two bytes each, so 0x0102 becomes 01 02 and the
             // length becomes 00 02.
             const std::uint8_t data[2] = {0xAA, 0xBB};
             stub::StubWriteRegisters(t, id, 0x0102, data, 2);
         },
         23,
         {1, 2, 0, 2, 0xAA, 0xBB}},
        {"OS information",
         [](auto& t, auto& id) {
             std::uint64_t v;
             std::uint32_t w;
             std::set<TargetAddress> a;
             stub::StubGetOSInfo(t, id, v, w, a);
         },
         100,
         {}},
        {"end thread", [](auto& t, auto& id) { stub::StubEndThread(t, id); }, 102, {}},
        {"close file",
         [](auto& t, auto& id) { stub::StubCloseFile(t, id, 0x44332211); },
         106,
         {0x11, 0x22, 0x33, 0x44}},
        {"write file",
         [](auto& t, auto& id) {
             // Two byte orders meet in one request: the handle goes least significant byte first
             // and the length after it most significant first.
             const std::uint8_t data[3] = {1, 2, 3};
             stub::StubWriteFile(t, id, 0x44332211, data, 3);
         },
         107,
         {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 3, 1, 2, 3}},
        {"info",
         [](auto& t, auto& id) {
             std::uint32_t a, b;
             stub::StubGetInfo(t, id, a, b);
         },
         109,
         {}},
        {"start program",
         [](auto& t, auto& id) { stub::StubStartProgram(t, id, 0x81, "/bin/p", "-x 1"); },
         110,
         {0x81, 0, 0, 0, '/', 'b', 'i', 'n', '/', 'p', 0, '-', 'x', ' ', '1', 0}},
        {"open file", [](auto& t, auto& id) { stub::StubOpenFile(t, id, 5, "/tmp/a"); }, 111,
         openPath},
        {"version", [](auto& t, auto& id) { stub::StubGetVersion(t, id); }, 114, {}},
        {"threads",
         [](auto& t, auto& id) {
             std::vector<stub::ThreadRecord> r;
             stub::StubGetThreads(t, id, r);
         },
         115,
         {}},
        {"OS object",
         [&](auto& t, auto& id) { stub::StubReadOSObject(t, id, 0x10203040, buffer, 16, count); },
         117,
         {0x10, 0x20, 0x30, 0x40}},
        {"resync", [](auto& t, auto& id) { stub::StubResync(t, id); }, 118, {}},
        {"set word",
         [](auto& t, auto& id) { stub::StubSetWord(t, id, 0x01020304); },
         119,
         {4, 3, 2, 1}},
    };
    // Follows the counter that SetUp started: the first case must carry 0x1234, the second 0x1235,
    // and so on, which shows that a command takes exactly one number.
    std::uint16_t sequence = 0x1234;
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = engine.Requests().size();
        c.send(transport, Thread(0x0203, 9));
        // A copy of the engine's list, so the reference taken from it below stays valid for the
        // rest of the pass.
        const auto requests = engine.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const Bytes& r = requests.back();
        // Fatal on failure, because the fixed header bytes are indexed without a check below.
        ASSERT_GE(r.size(), stub::kHeaderSize);
        EXPECT_EQ(r[0], c.command);
        EXPECT_EQ((Bytes{r[1], r[2], r[3]}), (Bytes{0, 0, 0}));
        EXPECT_EQ(BigAt(r, 4, 2), sequence++);
        EXPECT_EQ(BigAt(r, 6, 2), 0u);
        EXPECT_EQ(BigAt(r, 8, 4), 9u);
        // The software thread and the TC 9 differ, so exchanging the two header fields would be
        // noticed.
        EXPECT_EQ(BigAt(r, 12, 4), 0x0203u);
        EXPECT_EQ(BigAt(r, 16, 4), c.payload.size());
        EXPECT_EQ(Payload(r), c.payload);
    }
}

// The call is given software thread 5 and TC 2, yet both header fields must be 0.
TEST_F(OSStubProtocolTest, TheWordIsAskedForTheCore) {
    engine.word = 0xCAFE0001;
    EXPECT_EQ(stub::StubGetWord(transport, Thread(5, 2)), 0xCAFE0001u);
    const Bytes r = engine.Requests().back();
    EXPECT_EQ(r[0], 116);
    EXPECT_EQ(BigAt(r, 8, 4), 0u);
    EXPECT_EQ(BigAt(r, 12, 4), 0u);
    // An unanswered request gives 0, so from the return value alone a caller cannot tell a failure
    // from a word that is really 0.
    engine.unanswered = 1;
    EXPECT_EQ(stub::StubGetWord(transport, Thread(5, 2)), 0u);
}

TEST_F(OSStubProtocolTest, TheSequenceWrapsAndIsTakenOncePerRequest) {
    // The highest 16-bit number, so the request after it has to wrap to 0.
    stub::SetNextSequence(0xFFFF);
    engine.staleReplies = 1;
    EXPECT_TRUE(stub::StubResync(transport, Thread(1, 0)));
    EXPECT_TRUE(stub::StubResync(transport, Thread(1, 0)));
    const auto requests = engine.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The stale reply made the first request go out again with its own sequence.
    EXPECT_EQ(BigAt(requests[0], 4, 2), 0xFFFFu);
    EXPECT_EQ(BigAt(requests[1], 4, 2), 0xFFFFu);
    EXPECT_EQ(BigAt(requests[2], 4, 2), 0u);
}

TEST_F(OSStubProtocolTest, NinetyNineStaleRepliesEndTheExchange) {
    // More stale replies than the exchange will bear, so it ends by its own limit: 99 requests go
    // out, then it gives up.
    engine.staleReplies = 1000;
    EXPECT_FALSE(stub::StubResync(transport, Thread(1, 0)));
    EXPECT_EQ(engine.Requests().size(), 99u);

    // Replaces what was left of the 1000. With 98 stale replies the 99th attempt gets a good one,
    // the last that can still succeed; both calls together then make 198 requests.
    engine.staleReplies = 98;
    EXPECT_TRUE(stub::StubResync(transport, Thread(1, 0)));
    EXPECT_EQ(engine.Requests().size(), 99u + 99u);
}

TEST_F(OSStubProtocolTest, StatusWordsAndCommandDecideSuccess) {
    // Both bytes of the status count: 0x0100 passes but 0x0101 fails through its low byte, and
    // 0x0300 fails through its high byte alone. The last row has a good status and fails only
    // because the reply names another command.
    const struct {
        std::uint16_t status;
        bool wrongCommand;
        bool ok;
    } cases[] = {{0, false, true},       {0x0100, false, true},  {0x0200, false, true},
                 {0x0101, false, false}, {0x0300, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        engine.successStatus = c.status;
        engine.wrongCommand = c.wrongCommand;
        // Starts at 7, so the 1 after a success and the 0 after a failure are both values that the
        // call wrote.
        std::uint32_t a = 7, b = 7;
        EXPECT_EQ(stub::StubGetInfo(transport, Thread(1, 0), a, b), c.ok);
        EXPECT_EQ(a, c.ok ? 1u : 0u);
    }
}

TEST_F(OSStubProtocolTest, ARepliedInfoOfOneWordGivesBOne) {
    // Stands in for a single reply: the second call below gets the engine's usual two words again.
    engine.ReplyNext({0, 0, 0, 9});
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(stub::StubGetInfo(transport, Thread(1, 0), a, b));
    EXPECT_EQ(a, 9u);
    EXPECT_EQ(b, 1u);
    ASSERT_TRUE(stub::StubGetInfo(transport, Thread(1, 0), a, b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0x3002u);
}

// A reply whose header announces more payload than arrived is not taken, whatever it is.
TEST_F(OSStubProtocolTest, AReplyShorterThanItsHeaderSaysFails) {
    // The reply loses its last byte while its header still announces the full length.
    engine.shortBy = 1;
    std::uint32_t a = 0, b = 0;
    EXPECT_FALSE(stub::StubGetInfo(transport, Thread(1, 0), a, b));
    EXPECT_EQ(a, 0u);
    // Filled with ones, and units set to 9 below, so that the zeros afterwards prove that a failed
    // read clears both the buffer and the count.
    std::uint8_t memory[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    engine.MapMemory(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
    std::uint32_t units = 9;
    EXPECT_FALSE(stub::StubReadMemory(transport, Thread(1, 0),
                                      TargetAddress(0x100, TargetAddress::kind_32), 1, 8, memory,
                                      units));
    EXPECT_EQ(units, 0u);
    EXPECT_EQ(Bytes(memory, memory + 8), Bytes(8, 0));
    // A loader list whose announced length exceeds what came.
    engine.shortBy = 0;
    // Six bytes arrive under a header that announces 400. The cut made by shortBy is switched off
    // first, so the announced length is the only thing wrong with this reply.
    engine.ReplyNext({0, 0, 0, 0, 1, 2}, 400);
    std::uint8_t list[64];
    std::uint32_t received = 5;
    EXPECT_FALSE(stub::StubReadOSObject(transport, Thread(1, 0), 0x10, list, 64, received));
    EXPECT_EQ(received, 0u);
}

TEST_F(OSStubProtocolTest, AReplyTooShortForAHeaderFails) {
    // Cuts far more than a resync reply holds, so not even the header is left to check.
    engine.shortBy = 1000;
    EXPECT_FALSE(stub::StubResync(transport, Thread(1, 0)));
}

TEST_F(OSStubProtocolTest, MemoryIsReadInChunksAndShortRepliesEndTheRead) {
    Bytes image(20000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The pattern repeats every 256 bytes, and chunks lie 8192 bytes apart, so the data alone
        // could not reveal two exchanged chunks; the addresses checked in the requests below do.
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    engine.MapMemory(0x400000, image);
    Bytes read(20000);
    std::uint32_t units = 0;
    ASSERT_TRUE(stub::StubReadMemory(transport, Thread(1, 0),
                                     TargetAddress(0x400000, TargetAddress::kind_32), 4, 5000,
                                     read.data(), units));
    EXPECT_EQ(units, 5000u);
    EXPECT_EQ(read, image);
    const auto requests = engine.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Start address and count in units for each request. A chunk holds 8192 bytes, or 2048 units
    // of 4, which moves the address by 0x2000; the last one takes the remaining 5000 - 4096 = 904
    // units.
    const std::uint32_t chunks[][2] = {{0x400000, 2048}, {0x402000, 2048}, {0x404000, 904}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(BigAt(requests[i], 20 + 4, 4), chunks[i][0]);
        EXPECT_EQ(BigAt(requests[i], 20 + 8, 4), chunks[i][1]);
    }

    // Memory that ends inside the second chunk: the read stops there with what came.
    Bytes partial(12000, 0xEE);
    ASSERT_TRUE(stub::StubReadMemory(transport, Thread(1, 0),
                                     TargetAddress(0x400000 + 10000, TargetAddress::kind_32), 2,
                                     6000, partial.data(), units));
    EXPECT_EQ(units, 5000u);
    EXPECT_EQ(Bytes(partial.begin(), partial.begin() + 10000),
              Bytes(image.begin() + 10000, image.end()));
    EXPECT_EQ(Bytes(partial.begin() + 10000, partial.end()), Bytes(2000, 0));
    EXPECT_EQ(engine.Requests().size(), 5u);
}

// A stub that sends more than was asked: only the bytes taken count.
TEST_F(OSStubProtocolTest, AReadCountsNoMoreThanItAskedFor) {
    // Eight times the 2 units of 4 bytes asked for below. The destination is exactly 8 bytes long,
    // so copying the whole reply would write past its end.
    engine.ReplyNext(Bytes(64, 0x5A));
    Bytes read(8, 0);
    std::uint32_t units = 0;
    ASSERT_TRUE(stub::StubReadMemory(transport, Thread(1, 0),
                                     TargetAddress(0x10, TargetAddress::kind_32), 4, 2, read.data(),
                                     units));
    EXPECT_EQ(units, 2u);
    EXPECT_EQ(read, Bytes(8, 0x5A));
}

TEST_F(OSStubProtocolTest, AThirtyTwoBitAddressWrapsBetweenChunks) {
    engine.MapMemory(0xFFFFF000, Bytes(0x1000, 1));
    engine.MapMemory(0x0, Bytes(0x1000, 2));
    std::uint32_t units = 0;
    // One full chunk and 16 bytes more. The second chunk starts at 0xFFFFF000 + 0x2000, which in
    // 32 bits is 0x1000. The temporary data buffer lives until the whole statement ends, and so
    // through the call.
    ASSERT_TRUE(stub::StubWriteMemory(transport, Thread(1, 0),
                                      TargetAddress(0xFFFFF000, TargetAddress::kind_32), 1,
                                      8192 + 16, Bytes(8192 + 16, 3).data(), units));
    EXPECT_EQ(units, 8192u + 16u);
    const auto requests = engine.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(BigAt(requests[1], 24, 4), 0x00001000u);
    EXPECT_EQ(engine.Memory(0x1000, 16), Bytes(16, 3));
}

// Builds one thread record as the stub sends it: four words, most significant byte first, then the
// state, a detail byte 4, a detail word 0x0102 and the name field. With the default name field it
// is 16 + 4 + 64 = 84 bytes long.
Bytes Record(std::uint32_t thread, std::uint32_t parent, std::uint32_t tc, std::uint32_t flags,
             std::uint8_t state, const std::string& name, std::size_t nameBytes = 64) {
    Bytes r;
    for (std::uint32_t v : {thread, parent, tc, flags}) {
        for (int i = 3; i >= 0; --i) {
            r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    r.push_back(state);
    r.push_back(4);
    r.push_back(0x01);
    r.push_back(0x02);
    Bytes text(name.begin(), name.end());
    // Pads a short name with zeros and cuts a long one. A name of exactly 64 characters gets no
    // terminating NUL, which the first record of the list test relies on.
    text.resize(nameBytes, 0);
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

TEST_F(OSStubProtocolTest, ThreadListsKeepAtMost118RecordsAndNamesInTheirField) {
    Bytes list;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // Takes effect only in the first pass, while the list is empty; later passes leave the
        // list as it is and append their record below.
        list = list.empty() ? Record(i, 1, 0, 0, 1, std::string(64, 'n')) : list;
        if (i > 0) {
            // The thread number's top byte is not 0: a name read past its field runs on.
            const Bytes r = Record(0x41000000 | i, 1, 0, 0, 1, "t" + std::to_string(i));
            list.insert(list.end(), r.begin(), r.end());
        }
    }
    // 200 records of 84 bytes, of which the parser must keep those with index 0 to 117. The last
    // kept one therefore carries 117, which is 0x75, in its number and "t117" as its name.
    engine.ReplyNext(list);
    std::vector<stub::ThreadRecord> records;
    ASSERT_TRUE(stub::StubGetThreads(transport, Thread(0, 0), records));
    ASSERT_EQ(records.size(), 118u);
    // A name that fills its 64 bytes without a NUL ends there, not in the next record.
    EXPECT_EQ(records[0].name, std::string(64, 'n'));
    EXPECT_EQ(records[117].name, "t117");
    EXPECT_EQ(records[117].thread, 0x41000075u);
    EXPECT_EQ(records[117].stopDetailByte, 4u);
    EXPECT_EQ(records[117].stopDetailWord, 0x0102u);

    // A part record at the end is not a record.
    engine.ReplyNext(Bytes(list.begin(), list.begin() + 84 * 3 + 50));
    ASSERT_TRUE(stub::StubGetThreads(transport, Thread(0, 0), records));
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(OSStubProtocolTest, StateIndicesMapToStatusCodes) {
    // The mapping follows no order, so each known index is listed. Indices from 7 on fall back to
    // 1, which index 5 also gives, so a status of 1 does not tell a known state from an unknown
    // one.
    const std::uint32_t expected[] = {9, 6, 2, 4, 5, 1, 3, 1, 1, 1};
    for (std::uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(stub::StatusOfStateIndex(i), expected[i]) << int(i);
    }
    EXPECT_EQ(stub::StatusOfStateIndex(255), 1u);
}

// Builds an OS information reply: 8 bytes of value, a word of 4, the entry width, the entry count
// and then the entries, all most significant byte first. The count is a parameter of its own, so a
// reply can announce more entries than it carries.
Bytes OSInfo(std::uint32_t width, std::uint32_t count, const std::vector<std::uint64_t>& entries) {
    Bytes d = {0x00, 0x00, 0x00, 0x0d, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 4};
    for (std::uint32_t v : {width, count}) {
        for (int i = 3; i >= 0; --i) {
            d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    for (std::uint64_t e : entries) {
        for (int i = static_cast<int>(width) - 1; i >= 0; --i) {
            d.push_back(static_cast<std::uint8_t>(e >> (8 * i)));
        }
    }
    return d;
}

TEST_F(OSStubProtocolTest, TheOSInformationListIsTakenOnlyWhenWhole) {
    // The kind is compared only for addresses that were taken, so its 0 in the refused rows is
    // never looked at. In the last row 0x40000002 entries of 4 bytes wrap to 8 bytes, exactly the
    // size of the two entries present, so a size computed in 32 bits would accept the list.
    const struct {
        const char* name;
        Bytes reply;
        std::set<std::uint64_t> addresses;
        std::uint32_t kind;
    } cases[] = {
        {"two 32-bit entries",
         OSInfo(4, 2, {0x80001000, 0x80000010}),
         {0x80000010, 0x80001000},
         TargetAddress::kind_32},
        {"one 64-bit entry",
         OSInfo(8, 1, {0xFFFFFFFF80001000}),
         {0xFFFFFFFF80001000},
         TargetAddress::kind_64},
        {"a count too high", OSInfo(4, 3, {1, 2}), {}, 0},
        {"a width of 2", OSInfo(2, 2, {1, 2}), {}, 0},
        // 0x20000002 entries of 8 bytes are 16 bytes in 32-bit arithmetic.
        {"a count whose size wraps", OSInfo(8, 0x20000002, {1, 2}), {}, 0},
        {"a count whose size wraps at 4", OSInfo(4, 0x40000002, {1, 2}), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.ReplyNext(c.reply);
        std::uint64_t value = 0;
        std::uint32_t word = 0;
        std::set<TargetAddress> addresses;
        // True for the refused lists as well: a bad list costs only the addresses, while the value
        // and the word before it are still delivered. None of the entries that did arrive are
        // kept.
        ASSERT_TRUE(stub::StubGetOSInfo(transport, Thread(1, 0), value, word, addresses));
        EXPECT_EQ(value, 0x0000000d11223344u);
        EXPECT_EQ(word, 4u);
        std::set<std::uint64_t> values;
        for (const TargetAddress& a : addresses) {
            values.insert(a.value);
            EXPECT_EQ(a.kind, c.kind);
            EXPECT_EQ(a.space, 0u);
        }
        EXPECT_EQ(values, c.addresses);
    }
}

TEST_F(OSStubProtocolTest, TextsThatDoNotFitAreRefusedBeforeSending) {
    const std::size_t before = engine.Requests().size();
    // The file path: 250 characters fit beside the mode and the NUL.
    engine.SetScratchDirectory(::testing::TempDir());
    // 4 bytes of mode, 251 characters and the NUL make 256, one more than the 255 bytes of the
    // payload.
    EXPECT_EQ(stub::StubOpenFile(transport, Thread(1, 0), 0, std::string(251, 'p')),
              stub::kNoFileHandle);
    EXPECT_EQ(engine.Requests().size(), before);
    EXPECT_NE(stub::StubOpenFile(transport, Thread(1, 0), 0, "/" + std::string(249, 'p')),
              stub::kNoFileHandle);
    EXPECT_EQ(engine.Requests().size(), before + 1);
    // The program and its arguments: 514 characters together.
    EXPECT_FALSE(stub::StubStartProgram(transport, Thread(1, 0), 0, std::string(300, 'a'),
                                        std::string(215, 'b')));
    EXPECT_EQ(engine.Requests().size(), before + 1);
    // One character less than the call before. The 514 characters, the 4 bytes before them and a
    // NUL after each text make the 520 bytes of payload checked below.
    EXPECT_TRUE(stub::StubStartProgram(transport, Thread(1, 0), 0, std::string(300, 'a'),
                                       std::string(214, 'b')));
    ASSERT_EQ(engine.Requests().size(), before + 2);
    EXPECT_EQ(engine.Requests().back().size(), 20u + 520u);
}

TEST_F(OSStubProtocolTest, TheVersionIsItsFourBytes) {
    // The 200 shows that the bytes are printed as unsigned numbers; read as a signed char it would
    // come out as -56.
    engine.version = {1, 2, 3, 200};
    EXPECT_EQ(stub::StubGetVersion(transport, Thread(1, 0)), "1.2.3.200");
    // A failed exchange gives an empty text, the only sign of failure that this call has.
    engine.refuse = true;
    EXPECT_EQ(stub::StubGetVersion(transport, Thread(1, 0)), "");
}

TEST_F(OSStubProtocolTest, EndThreadSucceedsEvenUnanswered) {
    // The reply does not decide the result here, so true does not mean that the stub confirmed the
    // end of the thread.
    engine.unanswered = 1;
    EXPECT_TRUE(stub::StubEndThread(transport, Thread(1, 0)));
}

TEST_F(OSStubProtocolTest, AFailedExchangeLeavesTheBuffersZeroed) {
    engine.refuse = true;
    // Filled beforehand, so the zeros show that a caller who ignores the result finds no leftover
    // values in the buffer.
    std::uint8_t registers[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(stub::StubReadRegisters(transport, Thread(101, 0), 0, registers, 8));
    EXPECT_EQ(Bytes(registers, registers + 8), Bytes(8, 0));
}

} // namespace

namespace {

// The fuzz program starts from replies the stand-in sends: mode byte, command byte, a byte whose
// bit 0 asks for the request's sequence, then the reply or the packets.
TEST(OSStubReplySeeds, AreRepliesOfTheStandIn) {
#ifdef XQ_OS_STUB_REPLY_SEEDS
    using E = xq_test::linux_stub_engine;
    E engine;
    // Exactly what the memory seed asks for: 16 units of 4 bytes at 0x1000.
    engine.MapMemory(0x1000, Bytes(64, 0x42));
    // Puts a header with sequence 7 and software thread 101 before the payload, lets the engine
    // answer and keeps the last packet of the answer, so there must be at least one.
    const auto reply = [&](std::uint8_t command, const Bytes& payload) {
        Bytes request =
            E::Header(command, 7, 0, 0, 101, static_cast<std::uint32_t>(payload.size()));
        request.insert(request.end(), payload.begin(), payload.end());
        return engine.Answer(request).back();
    };
    // The packets are joined end to end with nothing between them; their order is part of the
    // seed.
    Bytes packets;
    for (const Bytes& p : {E::Unsolicited(253, 0, 7, 0, {5, 0, 0, 0, 1, 0, 0, 0, 'r', 'u', 'n', 0}),
                           E::Unsolicited(249, 1, 8, 0, {5, 0, 0, 0, 2, 0, 0, 0}),
                           E::Unsolicited(250, 0, 7, 0, {2, 1, 0x34, 0x12}),
                           E::Unsolicited(253, 0, 9, 1, {}), E::Unsolicited(251, 0, 7, 0, {})}) {
        packets.insert(packets.end(), p.begin(), p.end());
    }
    // Each name is also the name of the seed's file. The packets seed has command 0, as it holds
    // several packets rather than the reply to one command.
    const struct {
        const char* name;
        std::uint8_t mode;
        std::uint8_t command;
        Bytes reply;
    } seeds[] = {
        {"info", 0, 109, reply(109, {})},
        {"memory", 0, 20, reply(20, {0, 4, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 16})},
        {"registers", 0, 22, reply(22, {0, 0, 0, 128})},
        {"threads", 1, 115, reply(115, {})},
        {"os_information", 2, 100, reply(100, {})},
        {"packets", 3, 0, packets},
    };
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.name);
        // The third byte is 1, so its bit 0 is set for every seed.
        Bytes expected{s.mode, s.command, 1};
        expected.insert(expected.end(), s.reply.begin(), s.reply.end());
        // Binary mode keeps the bytes as stored. A file that cannot be opened reads as empty and
        // fails the comparison under its traced name, so it needs no check of its own.
        std::ifstream file(std::string(XQ_OS_STUB_REPLY_SEEDS) + "/" + s.name, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. The whole file is compared, so surplus bytes at its end fail as
        // well.
        const Bytes read((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read, expected);
    }
#else
    // A build that does not define the folder fails here rather than passing without having
    // compared anything.
    GTEST_FAIL() << "the seeds' folder is not known to this build";
#endif
}

} // namespace
