#include "jtag/ftdi/connection_profile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const char* const busblaster_text =
    "init=0x0f08 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00, dint=!0x0040";
const char* const wifire_text = "init=0x0108 0x018b, nsrst=0x0100";

// The printed profile, or the message of what the parse threw.
std::string outcome(const std::string& text) {
    try {
        return ftdi::profile_text(ftdi::parse_profile(text));
    } catch (const std::overflow_error& e) {
        return std::string("overflow: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(parse_profile, table_of_texts) {
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"", "init=0x0000 0x0000"},
        {busblaster_text, busblaster_text},
        {"init=0x0108 0x018b, nSRST=0x0100", wifire_text},
        {" \tinit=0x1 0x2 ,, ,dint=3\n", "error: Bad connection profile key "},
        {" \tinit=0x1 0x2 ,,dint=3\r\v", "init=0x0001 0x0002, dint=0x0003"},
        {"NAME=wifired", "error: Bad connection profile key NAME"},
        {"Init=0 0", "error: Bad connection profile key Init"},
        {"ntrst = 0x100", "error: Bad connection profile key ntrst "},
        {"reset=1", "error: Bad connection profile key reset"},
        {"name=WIFIRED", wifire_text},
        {"name=busblaster", "error: No connection profile found with name busblaster"},
        {"name=Mips_BusBlaster_V3C, dint=0",
         "init=0x0f08 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00"},
        {"dint=0x1, name=wifired", wifire_text},
        {"name=wifired, init=1 2", "init=0x0001 0x0002, nsrst=0x0100"},
        {"init=0x0f08", "error: No valid characters found for integer in base 10"},
        {"init", "error: No valid characters found for integer in base 10"},
        {"init=0x0f08 0x0ffb 1", "error: Invalid characters following input"},
        {"init=0 0x0ffb", "error: No valid characters found for integer in base 8"},
        {"init=08 0", "error: No valid characters found for integer in base 8"},
        {"init=0x0 0x0ffb", "init=0x0000 0x0ffb"},
        {"init=0x10000 0", "overflow: Integer out of range"},
        {"init=65536 0", "overflow: Integer out of range"},
        {"init=0b10000000000000000 0", "overflow: Integer out of range"},
        {"init=99999999999 0", "overflow: Integer out of range"},
        {"init=65535 0b1111", "init=0xffff 0x000f"},
        {"init=0o17\t 017", "init=0x000f 0x000f"},
        {"init=0XF 0", "error: No valid characters found for integer in base 8"},
        {"init=0xAbC 0", "init=0x0abc 0x0000"},
        {"ntrst=0x0100!0x0c00", "init=0x0000 0x0000, ntrst=0x0100 !0x0c00"},
        {"ntrst=0x0100 !0x0c00", "init=0x0000 0x0000, ntrst=0x0100 !0x0c00"},
        {"NTRST=!256 3072", "init=0x0000 0x0000, ntrst=!0x0100 0x0c00"},
        {"ntrst=! 0x0100", "error: No valid characters found for integer in base 10"},
        {"ntrst=0x0100 !", "error: No valid characters found for integer in base 10"},
        {"ntrst=1 2 3", "error: Invalid characters following input"},
        {"ntrst=1x", "error: No valid characters found for integer in base 10"},
        {"ntrst", "error: No valid characters found for integer in base 10"},
        {"ntrst=1, ntrst=2", "init=0x0000 0x0000, ntrst=0x0002"},
        {"dint=0", "init=0x0000 0x0000"},
        // An inverted signal on no pins still counts as connected.
        {"dint=!0", "init=0x0000 0x0000, dint=!0x0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, outcome(c.text)) << '"' << c.text << '"';
    }
}

TEST(parse_profile, fields_of_the_built_in_profiles) {
    const ftdi::connection_profile busblaster = ftdi::find_profile("mips_busblaster_v3c");
    EXPECT_EQ(0x0f08, busblaster.init_value);
    EXPECT_EQ(0x0ffb, busblaster.init_direction);
    const ftdi::signal_spec ntrst{0x0100, false, 0x0c00, true};
    const ftdi::signal_spec nsrst{0x0200, false, 0x0c00, true};
    const ftdi::signal_spec dint{0x0040, true, 0, false};
    EXPECT_EQ(ntrst, busblaster.spec(0));
    EXPECT_EQ(nsrst, busblaster.spec(1));
    EXPECT_EQ(dint, busblaster.spec(2));

    const ftdi::connection_profile wifire = ftdi::find_profile("WiFIRED");
    EXPECT_EQ(0x0108, wifire.init_value);
    EXPECT_EQ(0x018b, wifire.init_direction);
    EXPECT_FALSE(wifire.spec(0).connected());
    EXPECT_EQ((ftdi::signal_spec{0x0100, false, 0, false}), wifire.spec(1));
    EXPECT_FALSE(wifire.spec(2).connected());
}

TEST(parse_profile, printed_profiles_parse_back) {
    for (const char* text :
         {busblaster_text, wifire_text, "init=0x1234 0x00ff, dint=!0x8000 0x8000"}) {
        const ftdi::connection_profile profile = ftdi::parse_profile(text);
        EXPECT_EQ(profile, ftdi::parse_profile(ftdi::profile_text(profile))) << text;
        std::ostringstream out;
        out << profile;
        EXPECT_EQ(ftdi::profile_text(profile), out.str());
    }
    std::ostringstream out;
    out << ftdi::signal_spec{0x0100, true, 0x0c00, false};
    EXPECT_EQ("!0x0100 0x0c00", out.str());
}

TEST(signal, names_and_bad_index) {
    EXPECT_EQ("ntrst", ftdi::signal_name(0));
    EXPECT_EQ("nsrst", ftdi::signal_name(1));
    EXPECT_EQ("dint", ftdi::signal_name(2));
    for (int index : {-1, 3}) {
        try {
            ftdi::connection_profile().spec(index);
            FAIL() << "no error for " << index;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("Bad signal name " + std::to_string(index), e.what());
        }
    }
}

TEST(select_profile, layout_text_or_product_name) {
    const struct {
        const char* layout;
        const char* device;
        std::string expected;
    } cases[] = {
        {"", "Digilent WiFIRE", wifire_text},
        {"auto", "digilent wifire rev d", wifire_text},
        {"", "DIGILENT WIFIRE", wifire_text},
        {"auto", "Board with Digilent WiFIRE inside", busblaster_text},
        {"", "Dual RS232-HS", busblaster_text},
        {"", "Digilent WiFI", busblaster_text},
        {"init=1 2", "Digilent WiFIRE", "init=0x0001 0x0002"},
        {"name=wifired", "Dual RS232-HS", wifire_text},
        {"Auto", "Digilent WiFIRE", "error: Bad connection profile key Auto"},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            result = ftdi::profile_text(ftdi::select_profile(c.layout, c.device));
        } catch (const std::runtime_error& e) {
            result = std::string("error: ") + e.what();
        }
        EXPECT_EQ(c.expected, result) << c.layout << " / " << c.device;
    }
}

} // namespace
