/*
 * Checks that a probe description built top down, probe then SoCs then cores then processor
 * entries, gives each level its place and the head's settings. The first test fills the head, adds
 * children through the returned references, and then compares the stored tree with them. The
 * second covers a separate matter, the key comparison of the config item map.
 */
#include "debug/comms/probe_description.h"

#include <gtest/gtest.h>

namespace {

TEST(ProbeDescriptionTest, BuildersNumberByPositionAndCopyTheHeadDown) {
    const VrellSerialNum probe("ZA-zez 00042");
    const Nail::OptionMap options = {{"mode", "table"}};
    const auto attachment = boost::shared_ptr<void>(new int(7));
    ProbeDescription description(probe, "tcp", options, attachment);
    // Set before any SoC or core is added, because the cores below are expected to carry this
    // text.
    description.firmware = "fw 1.2";
    EXPECT_FALSE(description.scanFlag);
    EXPECT_EQ(description.probeTypeCode, 0);
    EXPECT_TRUE(description.connectionInfo.empty());

    SoCDescription& first = description.AddSoC(11);
    SoCDescription& second = description.AddSoC(22);
    // References handed out earlier stay usable while more are added.
    ConnectedCore& a = first.AddCore();
    const auto coreInfo = boost::shared_ptr<void>(new int(3));
    ConnectedCore& b = second.AddCore();
    ConnectedCore& c = second.AddCore();
    ConnectedCore& d = second.AddCore(coreInfo);
    // The entry is a local copy, so its type must be filled in before AddProcessor takes it; the
    // second round's entry ends up as number 1.
    for (int n = 0; n < 2; ++n) {
        ProcessorEntry entry = d.NewProcessor();
        entry.processorType = 0x2000;
        d.AddProcessor(entry);
    }
    // Written through the early reference and read back from the tree below, which shows that it
    // still names the stored core.
    a.headName = "first";

    struct Expected {
        const ConnectedCore* core;
        std::int32_t soc;
        std::int32_t socArgument;
        std::int32_t index;
    };
    // Core numbers restart in each SoC: b, the first core of the second SoC, is 0 again, and d,
    // its third, is 2.
    const Expected cases[] = {{&a, 0, 11, 0}, {&b, 1, 22, 0}, {&c, 1, 22, 1}, {&d, 1, 22, 2}};
    for (const Expected& e : cases) {
        EXPECT_EQ(e.core->socIndex, e.soc);
        EXPECT_EQ(e.core->socArgument, e.socArgument);
        EXPECT_EQ(e.core->index, e.index);
        EXPECT_EQ(e.core->probe, probe);
        EXPECT_EQ(e.core->transport, "tcp");
        EXPECT_EQ(e.core->options, options);
        EXPECT_EQ(e.core->firmware, "fw 1.2");
    }
    EXPECT_EQ(description.socs[0].index, 0);
    EXPECT_EQ(description.socs[1].index, 1);
    EXPECT_EQ(description.socs[1].cores.size(), 3u);
    EXPECT_EQ(description.socs[0].cores.front().headName, "first");
    // Shared pointers compare by address, so this demands the same object, not an equal value.
    EXPECT_EQ(d.coreInfo, coreInfo);

    // Entries carry their core's place and their own number.
    ASSERT_EQ(d.processors.size(), 2u);
    EXPECT_EQ(d.processors[1].socIndex, 1);
    EXPECT_EQ(d.processors[1].coreIndex, 2);
    EXPECT_EQ(d.processors[1].index, 1u);
    EXPECT_EQ(d.processors[1].options, options);

    // The plain copy leaves the processor entries behind; the ordinary copy keeps them.
    const ConnectedCore plain = d.PlainCopy();
    EXPECT_TRUE(plain.processors.empty());
    EXPECT_EQ(plain.index, 2);
    EXPECT_EQ(plain.coreInfo, coreInfo);
    EXPECT_EQ(ConnectedCore(d).processors.size(), 2u);
}

TEST(ProbeDescriptionTest, ConfigItemNamesIgnoreCase) {
    ConfigItemMap items;
    items["JTAG Clock"] = std::uint32_t{3};
    items["jtag clock"] = std::uint32_t{5};
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at("Jtag CLOCK"), integer_variant(std::uint32_t{5}));
    items["Timeout Scale"] = std::uint32_t{1};
    // Assigning through the other spelling replaced the value 3 with 5 but kept the first key's
    // spelling.
    EXPECT_EQ(items.begin()->first, "JTAG Clock");
}

} // namespace
