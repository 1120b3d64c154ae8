// The command-list source of one data request, as the probe's assembler reads it.

#include "scripting/operations/channels/dtm_request.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::DTMCommandListWriter;
using Scripting::DTMDataItem;
using Scripting::DTMRequest;

const DTMCommandListWriter writer("\r\n", "    ", "outputchannel", "_vrell_timer()");

DTMDataItem Item(std::uint8_t kind, std::uint8_t sized, std::uint16_t space = 0,
                 std::uint32_t size = 0) {
    DTMDataItem item;
    item.kind = kind;
    item.sized = sized;
    item.addressSpace = space;
    item.size = size;
    return item;
}

TEST(DTMRequestTest, HeaderlessWithoutItemsOpensTheChannelOnly) {
    DTMRequest request;
    request.hostChannel = 3;
    request.headerFlags = 1;
    request.timerFirst = request.timerLast = true;
    EXPECT_EQ(writer.RequestSource(0, request), "    host_channel outputchannel(0x00000003)\r\n");
}

TEST(DTMRequestTest, HeaderItemsAndTimers) {
    DTMRequest request;
    request.id = 0x2a;
    request.hostChannel = 1;
    request.timerFirst = request.timerLast = true;
    request.items = {Item(0, 0), Item(1, 0)};
    request.names = {"0x80001000", "r5"};
    EXPECT_EQ(writer.RequestSource(2, request), "    host_channel outputchannel(0x00000001)\r\n"
                                                "    copy outputchannel, 0x0000002a\r\n"
                                                "    copy outputchannel, 0x00000008\r\n"
                                                "    copy outputchannel, _vrell_timer()\r\n"
                                                "    thread 2\r\n"
                                                "    copy outputchannel, *0x80001000\r\n"
                                                "    copy outputchannel, $r5\r\n"
                                                "    copy outputchannel, _vrell_timer()\r\n");
}

TEST(DTMRequestTest, EachItemForm) {
    struct item_case {
        DTMDataItem item;
        std::string name;
        std::string lines;
    };
    const item_case cases[] = {
        // A sized item collects its bytes into the channel and leaves the target alone.
        {Item(0, 1, 0, 16), "buffer", "thread 1|copy outputchannel@8, *buffer@8[byte%16*1]|"},
        {Item(0, 1, 0, 0), "buffer", "thread 1|"},
        {Item(1, 0), "pc@3", "thread 3|copy outputchannel, $pc|"},
        {Item(1, 1, 0, 8), "sp", "copy outputchannel@64, $sp@64|"},
        {Item(1, 1, 0, 2), "sp@1", "thread 1|copy outputchannel@16, $sp@16|"},
        {Item(1, 0), "ra@", "copy outputchannel, $ra|"},
        {Item(2, 0, 5), "0x100", "thread 1|copy outputchannel, *0x00000005:0x100|"},
        {Item(2, 1, 5, 4), "0x100",
         "thread 1|copy outputchannel@8, *0x00000005:0x100@8[byte%4*1]|"},
        {Item(7, 0), "ignored", ""},
    };
    const DTMCommandListWriter plain("|", "", "outputchannel", "_vrell_timer()");
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.name);
        DTMRequest request;
        request.headerFlags = 1;
        request.items = {c.item};
        request.names = {c.name};
        EXPECT_EQ(plain.RequestSource(1, request),
                  "host_channel outputchannel(0x00000000)|" + c.lines);
    }
}

TEST(DTMRequestTest, ARegisterWithoutThreadIsReadOnTheTargetsThread) {
    DTMRequest request;
    request.headerFlags = 1;
    request.items = {Item(1, 0), Item(1, 0), Item(1, 0), Item(1, 0),
                     Item(1, 0), Item(0, 0), Item(1, 0)};
    request.names = {"r1", "r2@3", "r3", "r4@2", "r5", "0x10", "r6"};
    const DTMCommandListWriter plain("|", "", "c", "t");
    EXPECT_EQ(plain.RequestSource(2, request),
              "host_channel c(0x00000000)|copy c, $r1|thread 3|copy c, $r2|thread 2|copy c, "
              "$r3|thread 2|copy c, $r4|copy c, $r5|thread 2|copy c, *0x10|copy c, $r6|");
}

TEST(DTMRequestTest, TheHeaderCountsTheBytesTheItemsWrite) {
    struct count_case {
        std::vector<DTMDataItem> items;
        const char* bytes;
    };
    const count_case cases[] = {
        {{}, "0x00000000"},
        {{Item(0, 0), Item(1, 0), Item(2, 0, 1)}, "0x0000000c"},
        {{Item(0, 1, 0, 6), Item(1, 1, 0, 2), Item(2, 1, 1, 3)}, "0x0000000b"},
        {{Item(0, 0), Item(0, 1, 0, 0), Item(9, 0)}, "0x00000004"},
    };
    const DTMCommandListWriter plain("|", "", "c", "t");
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        DTMRequest request;
        request.id = 1;
        request.items = c.items;
        request.names.assign(c.items.size(), "0x10");
        const std::string source = plain.RequestSource(0, request);
        const std::string header =
            std::string("host_channel c(0x00000000)|copy c, 0x00000001|copy c, ") + c.bytes + "|";
        EXPECT_EQ(source.compare(0, header.size(), header), 0) << source;
    }
}

TEST(DTMRequestTest, AnItemTextWithALineEndIsRefused) {
    // Past the line end the text would be read as commands of the list of its own: here a
    // write over the target.
    const char* const injected[] = {
        "r1\r\n    copy *0x80800000@32, 0x1234@32",
        "r1@2\n    copy *0x80800000@32, 0x1234@32",
        "0x10\r",
        "\n",
    };
    for (const std::uint8_t kind : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2)}) {
        for (const char* text : injected) {
            SCOPED_TRACE(testing::Message() << int(kind) << " " << text);
            DTMRequest request;
            request.items = {Item(0, 0), Item(kind, 0)};
            request.names = {"0x10", text};
            EXPECT_THROW(writer.RequestSource(0, request), std::invalid_argument);
        }
    }
    EXPECT_TRUE(Scripting::HoldsLineEnd("a\rb"));
    EXPECT_TRUE(Scripting::HoldsLineEnd("a\nb"));
    EXPECT_FALSE(Scripting::HoldsLineEnd("r1@2\t"));
}

TEST(DTMRequestTest, TextHelpers) {
    EXPECT_EQ(Scripting::FormatHex32(5), "0x00000005");
    EXPECT_EQ(Scripting::FormatHex32(0xABCDEF12u), "0xabcdef12");
    EXPECT_EQ(Scripting::FormatThreadSuffix(12), "@12");
    EXPECT_EQ(Scripting::SplitAtSign("r1@2@3"),
              std::make_pair(std::string("r1"), std::string("2@3")));
    EXPECT_EQ(Scripting::SplitAtSign("r1@"), std::make_pair(std::string("r1"), std::string()));
    EXPECT_EQ(Scripting::SplitAtSign("r1"), std::make_pair(std::string("r1"), std::string()));
}

} // namespace
