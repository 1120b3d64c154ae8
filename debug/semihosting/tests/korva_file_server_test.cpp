// The Korva host-call server: the parameter blocks below the stack pointer of a Korva 2.1 thread
// over a comms that holds its memory and registers, in both byte orders, decoded into the
// handler's requests, and the answers written back into the block, read back from the comms'
// memory.

#include "debug/semihosting/korva_file_server.h"

#include "debug/semihosting/file_server_file_system.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/korva/korva_qlv1_thread.h"
#include "debug/threads/korva/tests/korva_test_support.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_host_call::BlockWords;
using korva_host_call::kChannelFlush;
using korva_host_call::kControlRequest;
using korva_host_call::kFileRequest;

// The fixture sets the program counter to this address and Stop puts the switch word there, so the
// two have to stay the same for DecodeRequest to find the word.
constexpr std::uint64_t kCode = 0x1000;
// The stack pointer's value and the exclusive end of each block: an 8-word block starts at 0x7FE0,
// a 32-word one at 0x7F80.
constexpr std::uint32_t kStack = 0x8000;
// The stack pointer's offset in the general register block.
constexpr std::uint32_t kA0StP = 256;
constexpr std::uint32_t kNoDspCore = 0x01019000;

// Lays each word out byte by byte, so the result does not depend on the host's own byte order.
// 0x8000 becomes 00 00 80 00 in big-endian order and 00 80 00 00 in little-endian order; the cast
// keeps the low byte of each shifted word.
std::vector<std::uint8_t> WordBytes(const std::vector<std::uint32_t>& words, bool bigEndian) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int k = 0; k < 4; ++k) {
            const int shift = bigEndian ? 24 - 8 * k : 8 * k;
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

class KorvaHostCalls : public ::testing::TestWithParam<bool> {
protected:
    KorvaHostCalls() {
        // The block needs its full size before the stack pointer is copied in below: std::copy
        // overwrites existing bytes at offsets 256 to 259 and does not grow the vector.
        comms->registerBlocks[2].assign(392, 0);
        comms->registerBlocks[2048].assign(152, 0);
        comms->pc = kCode;
        ProcessorEntry processor =
            korva_test::Processor(CThreadQLV1::kProcessorType, korva_test::KorvaCore(kNoDspCore));
        // The byte order has to be in the processor entry before the thread is constructed from
        // it. GetParam() can already be used here, because gtest sets the parameter before it
        // builds the fixture.
        processor.threadWord = BigEndian() ? 1 : 0;
        thread = std::make_unique<CThreadQLV1>(korva_test::HardwareThread(0), comms, processor,
                                               nullptr, nullptr);
        server = std::make_unique<KorvaFileServer>(*thread, &files);
        // The register blocks come in the target's byte order.
        const std::vector<std::uint8_t> sp = WordBytes({kStack}, BigEndian());
        std::copy(sp.begin(), sp.end(), comms->registerBlocks[2].begin() + kA0StP);
    }

    bool BigEndian() const { return GetParam(); }

    // The program stands at the switch word with the block below its stack pointer.
    void Stop(std::uint32_t switchWord, std::vector<std::uint32_t> block) {
        // The switch word is little-endian in both runs; the block and the registers alone follow
        // the byte order under test.
        comms->PutBytes(kCode, WordBytes({switchWord}, false));
        // W0 lies at the lowest address and the last word ends right at the stack pointer, so the
        // block's length decides where it starts.
        comms->PutBytes(kStack - 4 * block.size(), WordBytes(block, BigEndian()));
    }
    // The block's words, W0 first, as the program reads them.
    std::vector<std::uint32_t> Block(std::uint32_t words) {
        // The count has to be the one given to Stop, since the start is worked out back from the
        // stack pointer: a smaller count would return the block's last words and not W0 onwards.
        const std::vector<std::uint8_t> bytes = comms->GetBytes(kStack - 4 * words, 4 * words);
        std::vector<std::uint32_t> read;
        for (std::uint32_t i = 0; i < words; ++i) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                const int shift = BigEndian() ? 24 - 8 * k : 8 * k;
                // The byte is widened to unsigned 32 bits before the shift; as a plain int, a byte
                // of 0x80 or more shifted by 24 would run into the sign bit.
                word |= std::uint32_t(bytes[4 * i + k]) << shift;
            }
            read.push_back(word);
        }
        return read;
    }

    // Members are destroyed in reverse order, so the server goes before the thread and the file
    // system it was given. Keep this order when adding members.
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerFileSystem files;
    std::unique_ptr<CThreadQLV1> thread;
    std::unique_ptr<KorvaFileServer> server;
};

TEST_P(KorvaHostCalls, AReadIsDecodedAndItsAnswerWrittenIntoTheBlock) {
    // W0 = 2 asks for a read: W3 is the length, W4 the buffer and W5 the descriptor. W6 and W7
    // start with a filler pattern, so that the answer written there later shows up.
    Stop(kFileRequest, {2, 0, 0, 16, 0x1000, 5, 0x5A5A5A5A, 0x5A5A5A5A});
    FileServerRequest request;
    ASSERT_TRUE(server->DecodeRequest(request));
    EXPECT_EQ(server->switchWord(), kFileRequest);
    EXPECT_EQ(request.operation, 3);
    EXPECT_EQ(request.marker, 0xFFFF00);
    EXPECT_EQ(request.length, 16);
    EXPECT_EQ(request.address.value, 0x1000u);
    EXPECT_EQ(request.address.kind, TargetAddress::kind_32);
    EXPECT_EQ(request.argument, 5);
    request.result = 16;
    request.error = 0;
    ASSERT_TRUE(server->CompleteRequest(request));
    // The answer goes into W6 (result) and W7 (error); the six request words come back as they
    // were.
    EXPECT_EQ(Block(8), (std::vector<std::uint32_t>{2, 0, 0, 16, 0x1000, 5, 16, 0}));
    // The error numbers the program knows.
    const std::pair<int, std::uint32_t> errors[] = {{36, 91}, {35, 45}, {37, 46}, {38, 88},
                                                    {39, 90}, {2, 2},   {40, 40}};
    for (const auto& e : errors) {
        // The same decoded request is answered again for each pair, every answer overwriting the
        // one before. Host error 36 must arrive as 91, for example, while 2 and 40 pass through
        // unchanged.
        request.result = -1;
        request.error = e.first;
        ASSERT_TRUE(server->CompleteRequest(request));
        // The result -1 is stored as a 32-bit two's complement word.
        EXPECT_EQ(Block(8)[6], 0xFFFFFFFFu);
        EXPECT_EQ(Block(8)[7], e.second) << e.first;
    }
}

TEST_P(KorvaHostCalls, ControlAndFlushRequestsAreAnsweredWithoutWrites) {
    // A control block has six words and no place for an answer; its W5, here 3, is decoded as the
    // length.
    Stop(kControlRequest, {0, 11, 12, 13, 14, 3});
    FileServerRequest request;
    ASSERT_TRUE(server->DecodeRequest(request));
    EXPECT_EQ(request.operation, 26);
    EXPECT_EQ(request.length, 3);
    // 77 occurs nowhere in the block, so a result written back by mistake would break the
    // comparison below.
    request.result = 77;
    EXPECT_TRUE(server->CompleteRequest(request));
    EXPECT_EQ(Block(6), (std::vector<std::uint32_t>{0, 11, 12, 13, 14, 3}));

    std::vector<std::uint32_t> flush(32);
    for (std::uint32_t i = 0; i < 32; ++i) {
        // Each word is different, 0x100 up to 0x11F, so a changed or swapped word in any position
        // is noticed.
        flush[i] = 0x100 + i;
    }
    Stop(kChannelFlush, flush);
    // The text the thread wrote to its channel goes out with the flush.
    const std::string text = "before the flush";
    comms->channels[1].assign(text.begin(), text.end());
    FileServerRequest flushed;
    ASSERT_TRUE(server->DecodeRequest(flushed));
    // The channel is already drained by DecodeRequest, before the request is completed.
    EXPECT_TRUE(comms->channels[1].empty());
    EXPECT_EQ(flushed.operation, 20);
    EXPECT_TRUE(server->CompleteRequest(flushed));
    EXPECT_EQ(Block(32), flush);
}

TEST_P(KorvaHostCalls, OtherWordsAndUnreadableBlocksAreNoRequest) {
    FileServerRequest request;
    // The block is a valid read, which leaves the switch word as the only reason to refuse it.
    Stop(0xAFC00209, {2, 0, 0, 16, 0x1000, 5, 0, 0});
    EXPECT_FALSE(server->DecodeRequest(request));
    Stop(kFileRequest, {2, 0, 0, 16, 0x1000, 5, 0, 0});
    // This range covers all eight words, 0x7FE0 up to 0x8000, while the switch word at 0x1000
    // stays readable: the failure comes from the block itself.
    comms->unmapped.emplace_back(kStack - 32, kStack);
    EXPECT_FALSE(server->DecodeRequest(request));
    // An answer that cannot be written fails.
    comms->unmapped.clear();
    ASSERT_TRUE(server->DecodeRequest(request));
    // Just W6 and W7 are taken away, after a decode that succeeded, so it is the write of the
    // answer that fails. It is reported as false and not as an exception.
    comms->unmapped.emplace_back(kStack - 8, kStack);
    EXPECT_FALSE(server->CompleteRequest(request));
}

// Each TEST_P above runs twice, with false for little-endian and true for big-endian.
INSTANTIATE_TEST_SUITE_P(ByteOrders, KorvaHostCalls, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

// ---- The block tables. ----

struct decode_case {
    std::uint32_t switchWord;
    BlockWords words;
    FileServerRequest expected;
};

// Builds the request a table row should decode to; trailing arguments left out stand for fields
// the block does not fill.
FileServerRequest Expect(int operation, int argument = 0, std::uint64_t address = 0,
                         std::uint64_t address2 = 0, std::uint64_t value = 0, int length = 0,
                         int result = 0) {
    FileServerRequest r;
    r.operation = operation;
    r.marker = 0xFFFF00;
    r.argument = argument;
    // Zero means "no address" and keeps the default one. A null address of the 32-bit kind
    // therefore cannot be written as a table row, which is why the assert with position is checked
    // after the loop.
    if (address != 0) {
        r.address = TargetAddress(address, TargetAddress::kind_32);
    }
    if (address2 != 0) {
        r.address2 = TargetAddress(address2, TargetAddress::kind_32);
    }
    // The parameter is unsigned and 64 bits wide, so the offset 0xFFFFFFF0 in the row for W0 = 6
    // goes in without sign extension.
    r.value = value;
    r.length = length;
    r.result = result;
    return r;
}

BlockWords Words(std::uint32_t w0, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4,
                 std::uint32_t w5) {
    // The braces zero every word, so those after W5 are defined too.
    BlockWords words{};
    words[0] = w0;
    // W1 is not a parameter because no expected request uses it; the filler would show up in a
    // field if the decoder took a value from W1.
    words[1] = 0x11111111;
    words[2] = w2;
    words[3] = w3;
    words[4] = w4;
    words[5] = w5;
    return words;
}

TEST(KorvaHostCallBlocks, EachFileRequestFillsItsFields) {
    const std::uint32_t path = 0x2000, buffer = 0x3000;
    // In most rows 9 fills the words the request ignores. The path length moves between requests:
    // open has it in W2, create in W3. For open, the mode 0x180 shifted left by two gives 0x600,
    // and the flags 0x0602 give 0x262.
    const decode_case cases[] = {
        // open: path length, the mode bits 7 and 8 at 9 and 10, the flags translated.
        {kFileRequest, Words(0, 7, 0x180, 0x0602, path), Expect(1, 0x600, path, 0, 0, 0x262, 7)},
        // create: read-write, create and truncate whatever the flags.
        {kFileRequest, Words(1, 0, 5, 0x100, path), Expect(1, 0x400, path, 0, 0, 98, 5)},
        {kFileRequest, Words(2, 9, 16, buffer, 5), Expect(3, 5, buffer, 0, 0, 16)},
        {kFileRequest, Words(3, 9, 17, buffer, 6), Expect(4, 6, buffer, 0, 0, 17)},
        {kFileRequest, Words(4, 9, 9, 9, 7), Expect(2, 7)},
        {kFileRequest, Words(5, 9, 9, 9, 7), Expect(18)},
        {kFileRequest, Words(6, 9, 2, 0xFFFFFFF0, 8), Expect(5, 8, 0, 0, 0xFFFFFFF0, 2)},
        {kFileRequest, Words(7, 9, 9, 4, path), Expect(19, 0, path, 0, 0, 0, 4)},
        {kFileRequest, Words(8, 9, 9, 9, 1), Expect(14, 1)},
        {kFileRequest, Words(9, 9, 9, 9, 1), Expect(15)},
        {kFileRequest, Words(10, 9, 3, buffer, path), Expect(16, 0, path, buffer, 0, 0, 3)},
        {kFileRequest, Words(11, 9, 9, buffer, 4), Expect(17, 4, 0, buffer)},
        {kFileRequest, Words(12, 9, 9, 64, buffer), Expect(6, 0, buffer, 0, 0, 64)},
        {kFileRequest, Words(13, 9, 9, 3, path), Expect(7, 0, path, 0, 0, 0, 3)},
        {kFileRequest, Words(14, 9, 3, 0755, path), Expect(8, 0, path, 0, 0, 0755, 3)},
        {kFileRequest, Words(15, 9, 9, 3, path), Expect(9, 0, path, 0, 0, 0, 3)},
        {kFileRequest, Words(16, 9, 3, buffer, path), Expect(10, 0, path, buffer, 0, 0, 3)},
        {kFileRequest, Words(17, 9, 9, buffer, 2), Expect(11, 2, buffer)},
        {kFileRequest, Words(18, 9, 9, 9, 2), Expect(12, 2)},
        {kFileRequest, Words(19, 9, 3, 0644, path), Expect(13, 0, path, 0, 0, 0644, 3)},
        {kFileRequest, Words(20, 100, 8, buffer, 3), Expect(21, 3, buffer, 0, 0, 8, 100)},
        {kFileRequest, Words(21, 100, 8, buffer, 3), Expect(22, 3, buffer, 0, 0, 8, 100)},
        {kFileRequest, Words(22, 9, 9, 9, 9), Expect(0)},
        {kFileRequest, Words(0xFFFFFFFF, 9, 9, 9, 9), Expect(0)},
        {kControlRequest, Words(0, 9, 9, 9, 3), Expect(26, 0, 0, 0, 0, 3)},
        {kControlRequest, Words(2, 9, 9, 12, path), Expect(24, 0, path, 0, 0, 12)},
        {kControlRequest, Words(3, 9, 9, 9, 9), Expect(0)},
        {kChannelFlush, Words(3, 9, 9, 9, 9), Expect(20)},
    };
    for (const decode_case& c : cases) {
        // All rows share the checks below, so the trace names the switch word and W0 of the row
        // that failed.
        SCOPED_TRACE(testing::Message() << std::hex << c.switchWord << " W0 " << c.words[0]);
        FileServerRequest decoded;
        // Fields a block leaves alone keep what the handler set.
        decoded.error = 123;
        // An unknown function number still decodes: W0 = 22 returns true with operation 0 and the
        // marker set. An unknown switch word, tested after the loop, returns false.
        ASSERT_TRUE(korva_host_call::DecodeBlock(c.switchWord, c.words, decoded));
        EXPECT_EQ(decoded.operation, c.expected.operation);
        EXPECT_EQ(decoded.marker, c.expected.marker);
        EXPECT_EQ(decoded.argument, c.expected.argument);
        EXPECT_EQ(decoded.address.value, c.expected.address.value);
        EXPECT_EQ(decoded.address.kind, c.expected.address.kind);
        EXPECT_EQ(decoded.address2.value, c.expected.address2.value);
        EXPECT_EQ(decoded.address2.kind, c.expected.address2.kind);
        EXPECT_EQ(decoded.value, c.expected.value);
        EXPECT_EQ(decoded.length, c.expected.length);
        // Before a request is served, its result field carries input: the path length for requests
        // that name a path, or W2 (100) in the rows for W0 = 20 and 21.
        EXPECT_EQ(decoded.result, c.expected.result);
        EXPECT_EQ(decoded.error, 123);
    }
    // An assert with position carries a null 32-bit address.
    FileServerRequest assertion;
    ASSERT_TRUE(korva_host_call::DecodeBlock(kControlRequest, Words(1, 9, 9, 9, 9), assertion));
    EXPECT_EQ(assertion.operation, 25);
    EXPECT_EQ(assertion.address.value, 0u);
    EXPECT_EQ(assertion.address.kind, TargetAddress::kind_32);
    FileServerRequest none;
    EXPECT_FALSE(korva_host_call::DecodeBlock(0xAFC20208, Words(2, 0, 0, 0, 0), none));
    // A refused switch word leaves the marker unset.
    EXPECT_EQ(none.marker, 0);
}

TEST(KorvaHostCallBlocks, OpenFlagsTranslateToTheHostsPlaces) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0x0, 0x200},       {0x1, 0x201},   {0x2, 0x202},        {0x3, 0x203},
        {0x8, 0x210},       {0x200, 0x220}, {0x400, 0x240},      {0x800, 0x600},
        {0xF0000, 0xF0200}, {0x4, 0x200},   {0xFFF0F000, 0x200}, {0xE0A, 0x672},
    };
    // 0x200 is set in every translation. The low two bits and 0xF0000 stay in place, 0x8 moves to
    // 0x10, 0x200 to 0x20, 0x400 to 0x40 and 0x800 to 0x400; 0x4 and 0xFFF0F000 are dropped. So
    // 0xE0A becomes 0x200 + 0x400 + 0x40 + 0x20 + 0x10 + 0x2 = 0x672.
    for (const auto& c : cases) {
        EXPECT_EQ(korva_host_call::TranslateOpenFlags(c.first), c.second) << std::hex << c.first;
    }
    // The file request's eight words include the two for the answer. A count of 0 marks a word
    // that is no host call.
    EXPECT_EQ(korva_host_call::BlockWordCount(kFileRequest), 8u);
    EXPECT_EQ(korva_host_call::BlockWordCount(kChannelFlush), 32u);
    EXPECT_EQ(korva_host_call::BlockWordCount(kControlRequest), 6u);
    EXPECT_EQ(korva_host_call::BlockWordCount(0xAFFF0000), 0u);
}

TEST(KorvaHostCallServer, AnswersWhatTheKorvaServerDoesNotServe) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    CThreadQLV1 thread(
        korva_test::HardwareThread(2), comms,
        korva_test::Processor(CThreadQLV1::kProcessorType, korva_test::KorvaCore(kNoDspCore)),
        nullptr, nullptr);
    FileServerFileSystem files;
    KorvaFileServer server(thread, &files);
    // The returned text is the error, so an empty one means the command line was accepted; a
    // refused line leaves no arguments behind.
    EXPECT_EQ(server.SetCommandLine(""), "");
    EXPECT_EQ(server.SetCommandLine("a b"),
              "The KORVA file server does not support command line arguments");
    EXPECT_TRUE(server.GetArguments().empty());
    FileServerRequest request;
    request.address = TargetAddress(0x1234, TargetAddress::kind_32);
    EXPECT_EQ(server.ReportException(request),
              "The KORVA file server does not support exception reporting. The saved context is "
              "@ 0x00001234");
    // The address kind sets the printed width: 8 hex digits for 32-bit, 16 for 64-bit, with the
    // same value.
    request.address = TargetAddress(0x1234, TargetAddress::kind_64);
    EXPECT_EQ(server.ReportException(request),
              "The KORVA file server does not support exception reporting. The saved context is "
              "@ 0x0000000000001234");
    // The server counts as initialised straight after construction, with no setup call before
    // this.
    EXPECT_TRUE(server.IsInitialised());
    EXPECT_TRUE(server.HandleUninitialised());
    EXPECT_TRUE(server.HandleOtherRequest(request));
    FileServerRunState state;
    EXPECT_FALSE(server.PrepareRun(state));
    TargetAddress stop;
    EXPECT_FALSE(server.GetAssertStopLocation(TargetAddress(), stop));
}

} // namespace
