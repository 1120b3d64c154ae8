#include "cores/mips/model/mips_fdc.h"

#include "cores/access/channel_manager.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using mips_model_testing::core_fixture;
using mips_model_testing::fdc_answer;

struct encode_case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t word;
    std::size_t taken;
};

TEST(mips_fdc, encode_and_decode_words) {
    const encode_case cases[] = {
        {{0x41}, 0x80808041u, 1},
        {{0x41, 0x42}, 0x81814241u, 2},
        {{0x41, 0x42, 0x43}, 0x82434241u, 3},
        {{0x41, 0x42, 0x43, 0x44}, 0x44434241u, 4},
        // Would read as one byte, as two bytes, as three bytes: only three go.
        {{0x41, 0x80, 0x80, 0x80}, 0x82808041u, 3},
        {{0x01, 0x02, 0x81, 0x81}, 0x82810201u, 3},
        {{0x01, 0x02, 0x03, 0x82}, 0x82030201u, 3},
    };
    for (const encode_case& c : cases) {
        std::size_t taken = 0;
        EXPECT_EQ(mips_fdc::encode(c.bytes.data(), c.bytes.size(), taken), c.word);
        EXPECT_EQ(taken, c.taken);
        std::uint8_t out[4] = {};
        ASSERT_EQ(mips_fdc::decode(c.word, out), c.taken);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.taken),
                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.taken));
    }
}

TEST(mips_identity, names) {
    EXPECT_STREQ(mips_identity::company_name(1), "Zelphine");
    EXPECT_STREQ(mips_identity::company_name(2), "BroadCom");
    EXPECT_STREQ(mips_identity::company_name(3), "AMD/Alchemy");
    EXPECT_STREQ(mips_identity::company_name(16), "Altera");
    // Known to the core table, but not named by the core model.
    EXPECT_STREQ(mips_identity::company_name(7), "Unknown Company");
    EXPECT_STREQ(mips_identity::processor_name(5), "Legacy CPU");
    EXPECT_STREQ(mips_identity::processor_name(127), "Legacy CPU");
    EXPECT_STREQ(mips_identity::processor_name(0x93), "MIPS core 0x93");
    EXPECT_STREQ(mips_identity::processor_name(0xA9), "Pendrel");
    // Inside the maker's range but not one of its cores.
    EXPECT_STREQ(mips_identity::processor_name(0x82), "Unknown Cpu id");
    EXPECT_STREQ(mips_identity::processor_name(200), "Unknown Cpu id");
}

// A connected-enough core: EJTAG version 5 so that the pump runs.
struct fdc_fixture : core_fixture {
    explicit fdc_fixture(std::uint32_t kind = tdd::tap_types::mips_ejtag,
                         std::uint32_t core_number = 0, std::uint32_t cores = 1)
        : core_fixture(kind, core_number, cores) {
        comms->reg(mips_reg::ejtag_impcode) = 0xA0000000u;
        core->enable_debug_support(false);
        comms->scans.clear();
        core->settings().mips.max_fdc_channels = 8;
    }
    void host_sends(std::uint32_t channel, const std::string& text) {
        core->channel().get_channel(channel, 0);
        ASSERT_EQ(core->channel().write_channel(channel, 0, channels::external_client,
                                                reinterpret_cast<const std::uint8_t*>(text.data()),
                                                static_cast<std::uint32_t>(text.size())),
                  text.size());
    }
    std::vector<std::uint32_t> sent_words() const {
        std::vector<std::uint32_t> words;
        for (const auto& s : comms->scans) {
            if (!s.no_tx) {
                words.push_back(s.tx_word);
            }
        }
        return words;
    }
};

TEST(mips_fdc, pump_sends_host_bytes_and_spends_the_rest_on_receive_scans) {
    fdc_fixture f;
    f.host_sends(2, "ABCDEFG");
    f.core->poll_fdc();
    EXPECT_EQ(f.sent_words(), (std::vector<std::uint32_t>{0x44434241u, 0x82474645u}));
    ASSERT_EQ(f.comms->scans.size(), 10u);
    EXPECT_EQ(f.comms->scans[0].channel, 2u);
    EXPECT_TRUE(f.comms->scans[9].no_tx);
    EXPECT_EQ(f.comms->scans[9].channel, 0u);
}

TEST(mips_fdc, four_bytes_that_look_short_go_as_three_then_one) {
    fdc_fixture f;
    f.host_sends(0, std::string("\x41\x80\x80\x80", 4));
    f.core->poll_fdc();
    EXPECT_EQ(f.sent_words(), (std::vector<std::uint32_t>{0x82808041u, 0x80808080u}));
}

TEST(mips_fdc, refused_word_is_kept_and_sent_first_next_time) {
    fdc_fixture f;
    f.host_sends(1, "WXYZ");
    // The word, its three retries and the attempt that finds it in slot A are all refused.
    for (int i = 0; i < 5; ++i) {
        f.comms->fdc_answers.push_back(fdc_answer{true, false, 0, 0});
    }
    f.core->poll_fdc();
    EXPECT_TRUE(f.core->fdc_state(0, 1).a.pending);
    f.comms->scans.clear();
    f.core->poll_fdc();
    ASSERT_FALSE(f.sent_words().empty());
    EXPECT_EQ(f.sent_words().front(), 0x5A595857u);
    EXPECT_FALSE(f.core->fdc_state(0, 1).a.pending);
}

TEST(mips_fdc, received_words_reach_the_channel_or_are_dropped) {
    fdc_fixture f;
    f.core->channel().get_channel(3, 0);
    f.comms->fdc_answers.push_back(fdc_answer{false, true, 0x82434241u, 3});
    f.comms->fdc_answers.push_back(fdc_answer{false, true, 0x80808041u, 9});
    f.core->poll_fdc();
    std::uint8_t got[8] = {};
    EXPECT_EQ(f.core->channel().read_channel(3, 0, channels::external_client, got, 8), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "ABC");
    EXPECT_EQ(f.core->channel().channel_data_available(9, 0, channels::external_client), 0u);
}

TEST(mips_fdc, a_word_shown_but_not_taken_is_not_handed_on) {
    // The second scan sends the fourth byte of "\x41\x80\x80\x80" without taking the target's
    // word; the target keeps it and shows it again on the next scan, which takes it: the host
    // must see it once.
    fdc_fixture f;
    f.core->channel().get_channel(0, 0);
    f.host_sends(0, std::string("\x41\x80\x80\x80", 4));
    f.comms->fdc_answers.push_back(fdc_answer{false, false, 0, 0});
    f.comms->fdc_answers.push_back(fdc_answer{false, true, 0x82434241u, 0});
    f.comms->fdc_answers.push_back(fdc_answer{false, true, 0x82434241u, 0});
    f.core->poll_fdc();
    ASSERT_GE(f.comms->scans.size(), 3u);
    EXPECT_FALSE(f.comms->scans[1].rx_wanted);
    EXPECT_TRUE(f.comms->scans[2].rx_wanted);
    std::uint8_t got[8] = {};
    EXPECT_EQ(f.core->channel().read_channel(0, 0, channels::external_client, got, 8), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "ABC");
}

TEST(mips_fdc, too_many_channels_are_lowered_to_sixteen) {
    fdc_fixture f;
    f.core->settings().mips.max_fdc_channels = 20;
    f.core->poll_fdc();
    EXPECT_EQ(f.core->settings().mips.max_fdc_channels, 16u);
}

TEST(mips_fdc, old_ejtag_or_zero_channels_do_not_pump) {
    fdc_fixture f;
    f.core->settings().mips.max_fdc_channels = 0;
    f.core->poll_fdc();
    EXPECT_TRUE(f.comms->scans.empty());
    core_fixture old;
    old.comms->reg(mips_reg::ejtag_impcode) = 0x80000000u;
    old.core->enable_debug_support(false);
    old.core->settings().mips.max_fdc_channels = 4;
    old.core->poll_fdc();
    EXPECT_TRUE(old.comms->scans.empty());
}

TEST(mips_fdc, dbu_core_other_than_core_zero_never_pumps) {
    fdc_fixture other(tdd::tap_types::mips_oci, 1, 2);
    other.core->poll_fdc();
    EXPECT_TRUE(other.comms->scans.empty());
    fdc_fixture first(tdd::tap_types::mips_oci, 0, 2);
    first.core->poll_fdc();
    EXPECT_FALSE(first.comms->scans.empty());
}

TEST(mips_core_trace_text, sections_and_registers) {
    core_fixture f;
    f.comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
    f.comms->reg(mips_reg::prid) = 0x00019300u;
    f.comms->reg(703) = 0xA;  // TCBCONTROLA
    f.comms->reg(709) = 0x10; // TCBCONTROLE, no performance counter trace
    f.core->on_connect_target(0);
    std::ostringstream out;
    f.core->trace_config_text(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("[section 1]\nVERSION=4.0\nCore=0\nTCBCONTROLA=0x0000000a\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nTCBCONTROLE=0x00000010\n"), std::string::npos);
    EXPECT_NE(text.find("\nPRID=0x00019300\nIFCTL=0x00000000\n"), std::string::npos);
    EXPECT_EQ(text.size() - text.rfind("guestIDBitWidth=0x00000000\n[section 2]\n"),
              std::string("guestIDBitWidth=0x00000000\n[section 2]\n").size());
}

} // namespace
