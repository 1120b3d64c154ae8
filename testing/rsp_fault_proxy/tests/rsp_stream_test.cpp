// The proxy's view of the protocol's bytes: items found the same however the stream is cut, and
// run-length encoding within the protocol's rules.

#include "rsp_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rsp_fault_proxy::stream_cutter;
using rsp_fault_proxy::stream_item;

std::vector<std::string> cut(const std::string& stream, std::size_t piece) {
    stream_cutter cutter;
    std::vector<std::string> items;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        for (const stream_item& item : cutter.feed(stream.substr(at, piece))) {
            // Junk goes on as it comes, so a cut may split it: its pieces are joined here.
            const std::string kind = std::to_string(static_cast<int>(item.what)) + ":";
            if (item.what == stream_item::kind::junk && !items.empty() &&
                items.back().compare(0, 2, kind) == 0)
                items.back().insert(items.back().size() - 1, item.raw);
            else
                items.push_back(kind + item.raw + ":" + item.body);
        }
    return items;
}

TEST(RspStream, ItemsAreTheSameHoweverTheStreamIsCut) {
    const std::string stream = "+$OK#9a-\x03junk$m10,4#c1%Stop:T05#ab$a#b#3f+";
    const std::vector<std::string> expected{"0:+:",
                                            "3:$OK#9a:OK",
                                            "1:-:",
                                            "2:\x03:",
                                            "5:junk:",
                                            "3:$m10,4#c1:m10,4",
                                            "4:%Stop:T05#ab:Stop:T05",
                                            "3:$a#b#:a",
                                            "5:3f:",
                                            "0:+:"};
    for (std::size_t piece : {1u, 2u, 3u, 7u, 100u})
        EXPECT_EQ(cut(stream, piece), expected) << "pieces of " << piece;
}

TEST(RspStream, FrameSumsTheBody) {
    EXPECT_EQ(rsp_fault_proxy::frame("OK"), "$OK#9a");
    EXPECT_EQ(rsp_fault_proxy::frame(""), "$#00");
    EXPECT_EQ(rsp_fault_proxy::frame("qSupported"), "$qSupported#37");
}

// Runs of n characters: the exact encoding; where the count would be "#" (6 repeats), "$" (7) or
// "+" (14) a shorter run is written, and a run past 97 repeats ("~") starts again.
TEST(RspStream, RunsAvoidForbiddenCounts) {
    struct row {
        std::size_t length;
        const char* encoded;
    };
    const row rows[] = {
        {1, "0"},      {3, "000"},   {4, "0* "},      {5, "0*!"},  {7, "0*\"0"},
        {8, "0*\"00"}, {9, "0*%"},   {15, "0**0"},    {16, "0*,"}, {17, "0*-"},
        {98, "0*~"},   {99, "0*~0"}, {102, "0*~0* "},
    };
    for (const row& r : rows) {
        const std::string run(r.length, '0');
        std::size_t runs = 0;
        const std::string encoded = rsp_fault_proxy::encode_runs(run, &runs);
        EXPECT_EQ(encoded, r.encoded) << r.length;
        EXPECT_EQ(rsp_fault_proxy::expand_runs(encoded), run) << r.length;
    }
    // Every length up to 400: no forbidden count, and the run comes back.
    for (std::size_t length = 1; length <= 400; ++length) {
        const std::string run(length, 'f');
        const std::string encoded = rsp_fault_proxy::encode_runs(run);
        // Past each "*" and its count (which may be "*" itself).
        for (std::size_t at = encoded.find('*'); at != std::string::npos;
             at = encoded.find('*', at + 2)) {
            ASSERT_LT(at + 1, encoded.size());
            const char count = encoded[at + 1];
            EXPECT_TRUE(count != '#' && count != '$' && count != '+' && count >= ' ' &&
                        count <= '~')
                << length << ": " << encoded;
        }
        EXPECT_EQ(rsp_fault_proxy::expand_runs(encoded), run) << length;
    }
}

// Escape pairs and the protocol's own characters are never repeated; runs already encoded are
// expanded and encoded again.
TEST(RspStream, EscapesAndEncodedRunsStayIntact) {
    EXPECT_EQ(rsp_fault_proxy::encode_runs("}]}]}]}]}]"), "}]}]}]}]}]");
    EXPECT_EQ(rsp_fault_proxy::encode_runs("}]]]]]]"), "}]]*!");
    EXPECT_EQ(rsp_fault_proxy::encode_runs("0*\"0000"), "0*&");
    EXPECT_EQ(rsp_fault_proxy::expand_runs("a*\"b"), "aaaaaab");
}

TEST(RspStream, BinaryEscapesAndHex) {
    EXPECT_EQ(rsp_fault_proxy::escape_binary(std::string("a#$}*\0", 6)),
              std::string("a}\x03}\x04}]}\x0a\0", 10));
    EXPECT_EQ(rsp_fault_proxy::to_hex(std::string("\x00\xff\x7a", 3)), "00ff7a");
    EXPECT_EQ(rsp_fault_proxy::printable(std::string("a\\\x01", 3)), "a\\\\\\x01");
}

} // namespace
