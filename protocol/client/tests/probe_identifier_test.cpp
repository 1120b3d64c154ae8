#include "protocol/client/probe_identifier.h"

#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using V = VrellSerialNum;

struct ParseCase {
    const char* text;
    std::int32_t type;
    const char* serial;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << "'" << c.text << "'";
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, TextGivesTypeAndSerial) {
    const ParseCase& c = GetParam();
    const V id(c.text);
    EXPECT_EQ(id.type, c.type);
    EXPECT_EQ(id.serial, c.serial);
    EXPECT_EQ(id.address, "");
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseTest,
    ::testing::Values(
        ParseCase{"RA-dod 42", 1, "00042"}, ParseCase{"42", 0, "00042"},
        ParseCase{"  42", 0, "00042"}, ParseCase{"XQ-sim 7", 0, "00007"},
        ParseCase{"XQ-sim 0007", 0, "00007"}, ParseCase{"XQ-sim 5000", 16, ""},
        ParseCase{"XQ-sim lab", 4, "lab"}, ParseCase{"ZA-zez 10.0.0.7", 2, "10.0.0.7"},
        ParseCase{"Simulator 3", 6, "00003"}, ParseCase{"Galnor", 16, ""},
        ParseCase{"Galnor ", 10, ""}, ParseCase{"Nonsense 12", 16, ""},
        ParseCase{"za-ZEZ 00042", 2, "00042"}, ParseCase{"xqeth 42", 2, "00042"},
        // "XQnet" is an older name of the ZA-zez; normalising "ZA-zez" gives "zazez", so the
        // older name is accepted as a word of its own.
        ParseCase{"XQNET 42", 2, "00042"}, ParseCase{"zazez 42", 2, "00042"},
        ParseCase{"qb 7", 13, "00007"}, ParseCase{"Vrell 4095", 0, "04095"},
        ParseCase{"Vrell 4096", 16, ""}, ParseCase{"RA-dod 99999", 1, "99999"},
        ParseCase{"RA-dod 100000", 16, ""}, ParseCase{"Quillbox 100000", 13, "100000"},
        ParseCase{"ZA-redad 100000", 16, ""}, ParseCase{"demo", 16, ""},
        ParseCase{"demo 1", 9, "00001"}, ParseCase{"zelxq-eth00042", 16, ""}, ParseCase{"", 16, ""},
        ParseCase{"ZA-zez \t00042\r\n\v", 2, "00042"}, ParseCase{"ZA-zez\t00042", 16, ""},
        ParseCase{"BusBlaster ftdi 0", 15, "ftdi 0"},
        // Too large for a number: kept as free text where the type keeps text, else invalid.
        ParseCase{"Quillbox 99999999999", 13, "99999999999"},
        ParseCase{"Vrell 99999999999", 16, ""}));

TEST(VrellSerialNumTest, DefaultIsInvalid) {
    const V id;
    EXPECT_EQ(id.type, V::Invalid);
    EXPECT_EQ(id.serial, "");
    EXPECT_EQ(id.ToString(), "Invalid");
}

TEST(VrellSerialNumTest, TextFormsAndStreams) {
    EXPECT_EQ(V("RA-dod 42").ToString(), "RA-dod 00042");
    EXPECT_EQ(V("RA-dod 42").Print(), "RA-dod 00042");
    EXPECT_EQ(V("Galnor ").ToString(), "Galnor ");
    EXPECT_EQ(V(V::Invalid, "00042").ToString(), "Invalid");
    EXPECT_EQ(V(static_cast<V::VrellType>(17), "x").ToString(), "XQ-Unknown x");

    std::ostringstream out;
    out << V("qb 7") << "|" << V::ZaRedad << "|" << V::Invalid;
    EXPECT_EQ(out.str(), "Quillbox 00007|ZA-redad|XQ-Unknown");

    EXPECT_EQ(V("7").ToDisplayString(true), "XQ-sim 00007");
    EXPECT_EQ(V("7").ToDisplayString(false), "Vrell 00007");
    EXPECT_EQ(V("RA-dod 7").ToDisplayString(true), "RA-dod 00007");
}

TEST(VrellSerialNumTest, TextFormReadsBack) {
    for (const char* text :
         {"Vrell 00001", "RA-dod 00042", "ZA-zez 10.0.0.7", "ZA-zez zelxq-eth00042.lab.example",
          "Quillbox 100000", "Simulator 00003", "XQ-sim lab", "Galnor ", "demo 00001"}) {
        const V id(text);
        EXPECT_EQ(id.ToString(), text);
        EXPECT_EQ(V(id.ToString()), id) << text;
    }
}

TEST(VrellSerialNumTest, TypeNamesAndFreeSerials) {
    const char* names[] = {"Vrell",         "RA-dod",   "ZA-zez",     "ZA-redad",
                           "XQ-sim",        "XQ-ext",   "Simulator",  "gdbserver",
                           "Linux",         "demo",     "Galnor",     "RemoteSimulator",
                           "RemoteImperas", "Quillbox", "DarododOro", "BusBlaster"};
    const bool free_form[] = {false, false, false, false, true, true,  true, true,
                              true,  true,  true,  true,  true, false, true, true};
    for (std::int32_t t = 0; t < 16; ++t) {
        EXPECT_EQ(V::TypeName(t), names[t]);
        EXPECT_EQ(V::TypeFromName(names[t]), t);
        EXPECT_TRUE(V::IsTypeName(names[t]));
        EXPECT_EQ(V::SerialIsFreeForm(t), free_form[t]) << t;
        EXPECT_EQ(V(static_cast<V::VrellType>(t), "x").HasFreeSerial(), free_form[t]);
    }
    EXPECT_EQ(V::TypeName(16), "XQ-Unknown");
    EXPECT_EQ(V::TypeName(1000), "XQ-Unknown");
    EXPECT_FALSE(V::SerialIsFreeForm(16));
    EXPECT_FALSE(V::IsTypeName("Invalid"));
    EXPECT_FALSE(V::IsTypeName(""));
    EXPECT_EQ(V::TypeFromName("REMOTE-simulator"), V::RemoteSimulator);
    EXPECT_EQ(V::TransportName(1), "tcp");
    EXPECT_EQ(V::TransportName(0), "udp");
    EXPECT_EQ(V::TransportName(7), "udp");
}

TEST(VrellSerialNumTest, TypeOfTextTakesBareTypeWords) {
    EXPECT_EQ(V::TypeOfText("ZA-zez"), V::ZaZez);
    EXPECT_EQ(V::TypeOfText("zelxq-eth00042"), V::ZaZez);
    EXPECT_EQ(V::TypeOfText("Simulator 3"), V::Simulator);
    EXPECT_EQ(V::TypeOfText("junk"), V::Invalid);
}

TEST(VrellSerialNumTest, HostNamesGiveIdentifiers) {
    EXPECT_EQ(V::FromAnyText("zelxq-eth00042"), V(V::ZaZez, "00042"));
    // ZA-zez and Quillbox keep their full host name, which is then their network address.
    const V full = V::FromAnyText("zelxq-eth00042.lab.example");
    EXPECT_EQ(full.type, V::ZaZez);
    EXPECT_EQ(full.serial, "zelxq-eth00042.lab.example");
    EXPECT_EQ(V::FromHostName("zel-qb01234.example"), V(V::Quillbox, "zel-qb01234.example"));
    EXPECT_EQ(V::FromAnyText("zelza-redad00042.lab.example"), V(V::ZaRedad, "00042"));
    EXPECT_EQ(V::FromHostName("ZELRA-DOD00042"), V(V::RaDod, "00042"));
    EXPECT_EQ(V::FromHostName("zelxq-eth00042."), V(V::ZaZez, "00042"));
    // Not a host name of the maker's probes: read as the text form.
    EXPECT_EQ(V::FromHostName("RA-dod 42"), V(V::RaDod, "00042"));
    EXPECT_EQ(V::FromHostName("zelxq-eth"), V());
    EXPECT_EQ(V::FromAnyText("nothing"), V());
}

TEST(VrellSerialNumTest, HostNameOfIdentifier) {
    EXPECT_EQ(V(V::ZaZez, "00042").HostName(), "zelxq-eth00042");
    EXPECT_EQ(V(V::ZaZez, "10.0.0.7").HostName(), "ZA-zez 10.0.0.7");
    EXPECT_EQ(V(V::Quillbox, "57123").HostName(), "zel-qb57123");
    // Without a row for the serial only the digits remain.
    EXPECT_EQ(V(V::Simulator, "00003").HostName(), "00003");
}

// Every row's numbered probes: label, host name and MAC address lead back to the identifier.
TEST(VrellSerialNumTest, DerivedFormsLeadBack) {
    for (const auto& row : ProbeSerialRanges) {
        for (std::int32_t n : {row.first, (row.first + row.end) / 2, row.end - 1}) {
            const V id = V::FromNumber(row.type, n);
            ASSERT_NE(id.type, V::Invalid) << n;
            const ProbeSerialRange* found = probe_serials::FindSerialRange(row.type, n);
            ASSERT_NE(found, nullptr);
            if (found != &row) {
                continue; // An earlier row answers for this serial.
            }
            if (std::strlen(row.label_prefix) + std::strlen(row.model_code) > 0) {
                EXPECT_EQ(V::FromLabel(id.LabelText()), id) << id.LabelText();
            }
            if (std::strlen(row.host_name_stem) > 0) {
                EXPECT_EQ(V::FromHostName(id.HostName()), id) << id.HostName();
            }
        }
    }
}

TEST(VrellSerialNumTest, VrellHostNamesFollowTheirLabels) {
    for (std::size_t i = 0; i < 3; ++i) {
        const ProbeSerialRange& row = ProbeSerialRanges[i];
        std::string expected = "vrell-";
        for (const char* p = row.label_prefix; *p; ++p) {
            expected += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        }
        EXPECT_EQ(row.host_name_stem, expected);
        EXPECT_EQ(std::strlen(row.label_prefix), 4u);
    }
}

TEST(VrellSerialNumTest, LabelText) {
    EXPECT_EQ(V(V::ZaZez, "00042", "printed label").LabelText(), "printed label");
    EXPECT_EQ(V(V::ZaZez, "10.0.0.7").LabelText(), "Invalid");
    const ProbeSerialRange& zazez = ProbeSerialRanges[4];
    EXPECT_EQ(V(V::ZaZez, "00042").LabelText(),
              std::string(zazez.label_prefix) + zazez.model_code + "00042");
    // The default row: "Unknown" and the digits.
    EXPECT_EQ(V(V::Simulator, "00003").LabelText(), "Unknown00003");
}

TEST(VrellSerialNumTest, LabelsMatchPrefixWithoutCaseAndSkipTheModelCode) {
    const ProbeSerialRange& zazez = ProbeSerialRanges[4];
    std::string label;
    for (const char* p = zazez.label_prefix; *p; ++p) {
        label += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    label += std::string(std::strlen(zazez.model_code), '?') + "42";
    EXPECT_EQ(V::FromLabel(label), V(V::ZaZez, "00042"));
}

TEST(VrellSerialNumTest, ReportedSerialKeepsTheText) {
    const std::string label = V(V::RaDod, "00042").LabelText();
    const V id = V::FromReportedSerial(label);
    EXPECT_EQ(id, V(V::RaDod, "00042"));
    EXPECT_EQ(id.address, label);
    EXPECT_EQ(id.LabelText(), label);

    const V text_form = V::FromReportedSerial("RA-dod 42");
    EXPECT_EQ(text_form, V(V::RaDod, "00042"));
    EXPECT_EQ(text_form.address, "RA-dod 42");

    EXPECT_EQ(V::FromReportedSerial("garbage"), V());
    EXPECT_EQ(V::FromReportedSerial("ZA-zez 10.0.0.7"), V());
}

TEST(VrellSerialNumTest, CheckedConstruction) {
    EXPECT_EQ(V(42, V::RaDod, "10.0.0.7").address, "10.0.0.7");
    EXPECT_EQ(V(42, V::RaDod, "10.0.0.7"), V(V::RaDod, "00042"));
    EXPECT_EQ(V(100000, V::RaDod, "x"), V());
    EXPECT_EQ(V(100000, V::RaDod, "x").address, "");
    EXPECT_EQ(V::FromNumber(V::Simulator, 3), V());
    EXPECT_EQ(V::FromNumber(V::Vrell, -1), V());
}

TEST(VrellSerialNumTest, SerialNumber) {
    EXPECT_EQ(V(V::ZaZez, "00042").SerialNumber(), 42);
    EXPECT_EQ(V(V::ZaZez, "").SerialNumber(), -1);
    EXPECT_EQ(V(V::ZaZez, "+42").SerialNumber(), -1);
    EXPECT_EQ(V(V::ZaZez, "4 2").SerialNumber(), -1);
    EXPECT_EQ(V(V::ZaZez, "2147483647").SerialNumber(), 2147483647);
    EXPECT_EQ(V(V::ZaZez, "2147483648").SerialNumber(), -1);
}

TEST(VrellSerialNumTest, QuillboxOwnBlockMac) {
    const auto base = V(V::Quillbox, "57000").MacAddress();
    const auto mac = V(V::Quillbox, "57123").MacAddress();
    const ProbeSerialRange& row = ProbeSerialRanges[10];
    EXPECT_EQ(base, row.base_mac);
    auto expected = base;
    expected[5] = static_cast<std::uint8_t>(expected[5] + 123);
    EXPECT_EQ(mac, expected);
    EXPECT_EQ(V::FromMacAddress(mac), V(V::Quillbox, "57123"));
}

TEST(VrellSerialNumTest, MacAddressesLeadBack) {
    // The rows whose MAC blocks are the maker's own.
    for (std::size_t i : {0u, 4u, 6u, 8u, 10u}) {
        const ProbeSerialRange& row = ProbeSerialRanges[i];
        for (std::int32_t n : {row.first, row.end - 1}) {
            const V id = V::FromNumber(row.type, n);
            EXPECT_EQ(V::FromMacAddress(id.MacAddress()), id) << id;
        }
    }
    EXPECT_EQ(V::FromMacAddress({0, 0, 0, 0, 0, 0}), V());
}

TEST(VrellSerialNumTest, MacAddressFailures) {
    EXPECT_EQ(V().MacAddress(), (V::MacBytes{0, 0, 0, 0, 0, 0}));
    const struct {
        V id;
        const char* detail;
    } cases[] = {
        {V("Simulator 3"), "Device type does not have a Mac Address : Simulator 00003"},
        {V(V::Vrell, "05000"), "Invalid index for type Vrell: Vrell 05000"},
        {V(V::ZaZez, "10.0.0.7"), "Invalid index for type ZA-zez: ZA-zez 10.0.0.7"},
        // A text from a peer cannot start a line of its own in the message.
        {V(V::ZaZez, "a\nb"), "Invalid index for type ZA-zez: ZA-zez a\\nb"},
    };
    for (const auto& c : cases) {
        try {
            c.id.MacAddress();
            ADD_FAILURE() << c.id << " gave a MAC address";
        } catch (const Nail::Error::code<Nail::ERRCAT_NAIL, 18>& e) {
            EXPECT_EQ(e.detail, c.detail);
            EXPECT_EQ(e.Number(), 0x120003u);
        }
    }
}

TEST(VrellSerialNumTest, EqualityIgnoresAddress) {
    EXPECT_EQ(V(V::ZaZez, "00042", ""), V(V::ZaZez, "00042", "10.0.0.7"));
    EXPECT_NE(V(V::ZaZez, "00042"), V(V::Quillbox, "00042"));
    EXPECT_NE(V(V::ZaZez, "00042"), V(V::ZaZez, "42"));
}

TEST(VrellSerialNumTest, Ordering) {
    const struct {
        V a;
        V b;
    } ascending[] = {
        {V(V::ZaZez, "host9"), V(V::ZaZez, "host10")},
        {V(V::RaDod, "99999"), V(V::ZaZez, "00000")},
        {V(V::ZaZez, "00042"), V(V::ZaZez, "00100")},
        {V(V::ZaZez, "abc"), V(V::ZaZez, "abd")},
        {V(V::ZaZez, "ab"), V(V::ZaZez, "abc")},
        // Tails that are not both numbers compare as bytes.
        {V(V::ZaZez, "a10"), V(V::ZaZez, "a9x")},
        {V(V::ZaZez, "h99999999999"), V(V::ZaZez, "h100000000000")},
        {V(V::ZaZez, "h\x7f"), V(V::ZaZez, "h\x80")},
        {V(V::Quillbox, "zzz"), V()},
    };
    for (const auto& c : ascending) {
        EXPECT_TRUE(c.a < c.b) << c.a << " < " << c.b;
        EXPECT_FALSE(c.b < c.a) << c.b << " < " << c.a;
    }
    EXPECT_FALSE(V(V::ZaZez, "00042") < V(V::ZaZez, "00042", "addr"));
}

TEST(ProbeSerialsTest, PadSerial) {
    EXPECT_EQ(probe_serials::PadSerial(42), "00042");
    EXPECT_EQ(probe_serials::PadSerial(0), "00000");
    EXPECT_EQ(probe_serials::PadSerial(123456), "123456");
    EXPECT_EQ(probe_serials::PadSerial(-42), "-00042");
}

TEST(ProbeSerialsTest, NumberAfterPrefix) {
    using probe_serials::NumberAfterPrefix;
    EXPECT_EQ(NumberAfterPrefix("", 0, "42"), -1);
    EXPECT_EQ(NumberAfterPrefix("ab", 1, "abx"), -1);
    EXPECT_EQ(NumberAfterPrefix("ab", 1, "ABx42"), 42);
    EXPECT_EQ(NumberAfterPrefix("ab", 0, "ac42"), -1);
    EXPECT_EQ(NumberAfterPrefix("", 2, "xx7"), 7);
    EXPECT_EQ(NumberAfterPrefix("ab", 0, "ab4x"), -1);
}

TEST(ProbeSerialsTest, MacForSerialWrapsEachByte) {
    ProbeSerialRange row = ProbeSerialRanges[0];
    row.base_mac = {1, 2, 3, 4, 0xff, 0xff};
    EXPECT_EQ(probe_serials::MacForSerial(row, 0x0101), (V::MacBytes{1, 2, 3, 4, 0, 0}));
    row.base_mac = {1, 2, 3, 4, 0, 0};
    EXPECT_EQ(probe_serials::MacForSerial(row, 0x1234), (V::MacBytes{1, 2, 3, 4, 0x12, 0x34}));
    // 57000 to 57999 count from the start of their own block.
    EXPECT_EQ(probe_serials::MacForSerial(row, 57999), (V::MacBytes{1, 2, 3, 4, 0x03, 0xe7}));
    EXPECT_EQ(probe_serials::MacForSerial(row, 58000), (V::MacBytes{1, 2, 3, 4, 0xe2, 0x90}));
}

TEST(ProbeSerialsTest, RangesKeepTheirShape) {
    const V::MacBytes ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    for (const auto& row : ProbeSerialRanges) {
        // The maker's blocks start at a multiple of 256.
        if (row.base_mac != ones) {
            EXPECT_EQ(row.base_mac[5], 0);
        }
        const std::size_t prefix = std::strlen(row.label_prefix);
        EXPECT_TRUE(prefix == 0 || prefix == 4 || std::string(row.label_prefix) == "xq");
        const std::size_t model = std::strlen(row.model_code);
        EXPECT_TRUE(model == 0 || model == 5);
    }
    EXPECT_EQ(DefaultProbeSerialRange.type, V::Invalid);
    EXPECT_STREQ(DefaultProbeSerialRange.label_prefix, "Unknown");
}

} // namespace
