/*
 * Checks how a layout setting and a sequence of core records turn into SoC and core positions and
 * into the final target description. Cores are assigned one after another, and finish() then gives
 * the description with gaps filled in. Most cases are compared as one line of text holding the
 * positions and the resulting SoCs.
 */
#include "simulators/session/soc_layout.h"

#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using simulator::core_kind::mips32;
using simulator::core_kind::mips64;

// Keeps each message with its numeric level in front, so a test can compare level, text and order
// together.
class noting_logger : public zel::logger {
public:
    int level() const override { return 0; }
    std::vector<std::string> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.push_back(std::to_string(level) + " " + text);
    }
};

// A core of the kind; a MIPS core in a cluster of the given size.
simulator::core_record core(std::uint32_t kind, std::uint32_t cluster = 1) {
    auto record = simulator::make_core_description(kind);
    if (kind == mips32 || kind == mips64) {
        // The low four bits of word 16 hold the cluster size less one, so a cluster of 2 stores 1.
        // The size must be 1 to 16: 0 would wrap and set all the bits of the word.
        record->words[16] = (record->words[16] & ~0xFu) | (cluster - 1);
    }
    return record;
}

// The positions of the cores ("-" for a core left out), then per SoC its number of cores and
// the kinds of its records.
std::string place(const std::string& setting, const std::vector<simulator::core_record>& cores,
                  noting_logger* log = nullptr) {
    noting_logger own;
    simulator::soc_layout layout(setting, log != nullptr ? *log : own);
    std::string text;
    for (const auto& record : cores) {
        // Positions depend on the order of these calls, because the entries of the setting are
        // used up one per core. finish() comes after the last of them.
        const std::optional<simulator::target_selector> at = layout.assign(record);
        text += at ? "s" + std::to_string(at->soc) + "c" + std::to_string(at->core) + " " : "- ";
    }
    const simulator::target_description d = layout.finish();
    text += "|";
    for (const simulator::soc_entry& soc : d.socs) {
        // Word 6 of the SoC record is its core count, and word 1 of a core record is its kind.
        // \"2:99,3,\" is thus a SoC of two cores, a filler of kind 99 and a core of kind 3.
        text += " " + std::to_string(soc.record[6]) + ":";
        for (const auto& c : soc.cores) {
            text += std::to_string(c->words[1]) + ",";
        }
    }
    EXPECT_EQ(d.board[0], 12u);
    EXPECT_EQ(d.board[1], 1u);
    EXPECT_EQ(d.board[2], d.socs.size());
    return text;
}

TEST(SocLayoutTest, CoresArePlacedAsTheSettingSays) {
    const auto k = [](std::uint32_t kind) { return core(kind); };
    struct layout_case {
        const char* setting;
        std::vector<simulator::core_record> cores;
        const char* placed;
    };
    // In auto, a MIPS core starts a SoC that holds as many cores as its cluster, while
    // neighbouring other kinds share one. Positions skipped by the setting are filled with kind
    // 99: \"s0c2\" gives 99,99,3. Entries are case-sensitive for positions but not for ignore, and
    // blanks around a position are accepted. A core index of 65535 is the largest allowed; a
    // malformed or larger one leaves the core out. Empty entries are skipped and use up no core.
    const layout_case cases[] = {
        {"auto", {k(3), k(3), k(3)}, "s0c0 s0c1 s0c2 | 3:3,3,3,"},
        {"auto", {k(mips32), k(3), k(4), k(mips64)}, "s0c0 s1c0 s1c1 s2c0 | 1:32, 2:3,4, 1:37,"},
        {"auto",
         {core(mips32, 2), core(mips32, 2), core(mips32, 2), core(mips32, 2)},
         "s0c0 s0c1 s1c0 s1c1 | 2:32,32, 2:32,32,"},
        {"s0c0,s1c0,s2c0", {k(3), k(3), k(3)}, "s0c0 s1c0 s2c0 | 1:3, 1:3, 1:3,"},
        {"s0c0,ignore,s0c1", {k(3), k(4), k(5)}, "s0c0 - s0c1 | 2:3,5,"},
        {"s0c2,s0c1,s0c0", {k(3), k(4), k(5)}, "s0c2 s0c1 s0c0 | 3:5,4,3,"},
        {"s0c2", {k(3)}, "s0c2 | 3:99,99,3,"},
        {"s2c0", {k(3)}, "s2c0 | 1:99, 1:99, 1:3,"},
        {"S0C0", {k(3)}, "- |"},
        {"s0c0x", {k(3)}, "- |"},
        {" s0c1 ", {k(3)}, "s0c1 | 2:99,3,"},
        {"IGNORE,Ignore", {k(3), k(3)}, "- - |"},
        {" auto", {k(3)}, "- |"},
        {"s0c65535", {k(3)}, "s0c65535 |"},
        {"s0c65536", {k(3)}, "- |"},
        {"s99999999999999999999c0", {k(3)}, "- |"},
        // More cores than entries: the rest are grouped automatically after the others.
        {"s1c0", {k(3), k(3), k(3)}, "s1c0 s1c1 s1c2 | 1:99, 3:3,3,3,"},
        {"", {k(3), k(3)}, "s0c0 s0c1 | 2:3,3,"},
        {"s0c1,,s0c0", {k(3), k(3)}, "s0c1 s0c0 | 2:3,3,"},
        {",auto,", {k(3), k(mips32)}, "s0c0 s1c0 | 1:3, 1:32,"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string placed = place(c.setting, c.cores);
        if (std::string(c.setting) == "s0c65535") {
            // 65536 cores: only the head of the text is worth comparing.
            placed = placed.substr(0, placed.find('|') + 1);
        }
        EXPECT_EQ(placed, c.placed);
    }
}

TEST(SocLayoutTest, EachCoreIsLogged) {
    noting_logger log;
    place("s0c1,ignore,bad", {core(3), core(3), core(3)}, &log);
    // Cores are numbered from 0 in the order of assignment, counting ignored ones. A malformed
    // entry logs an error at level 40 and then the same notice as a wanted ignore.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"20 Assigning core #0 to position s0c1",
                                                   "20 Ignoring core #1",
                                                   "40 Badly formatted core id in soc-layout: bad",
                                                   "20 Ignoring core #2"}));
}

TEST(SocLayoutTest, RecordsAreShapedByTheirKind) {
    const auto korva = simulator::make_core_description(4);
    // Word 0 is the record's length in bytes and must agree with the words held: 54 * 4 = 216
    // here, and 28 * 4 = 112 for the MIPS record below.
    ASSERT_EQ(korva->words.size(), 54u);
    const std::vector<std::uint32_t> head{216, 4, 1,   0,   0,   0,   0, 1, 1, 1,
                                          0,   0, ~0u, ~0u, ~0u, ~0u, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<std::uint32_t>(korva->words.begin(), korva->words.begin() + 20), head);
    EXPECT_EQ(korva->words.back(), ~0u);

    const auto mips = simulator::make_core_description(mips64);
    ASSERT_EQ(mips->words.size(), 28u);
    EXPECT_EQ(mips->words[0], 112u);
    EXPECT_EQ(mips->words[1], 37u);
    EXPECT_EQ(mips->words[27], ~0u);

    // Kinds without a layout of their own get the shortest record, just length 8 and the kind.
    EXPECT_EQ(simulator::make_core_description(99)->words, (std::vector<std::uint32_t>{8, 99}));
    EXPECT_EQ(simulator::make_core_description(7)->words, (std::vector<std::uint32_t>{8, 7}));
}

} // namespace
