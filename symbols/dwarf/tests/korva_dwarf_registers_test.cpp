// The Korva DWARF register table against its listing, written out here range by range.

#include "symbols/dwarf/korva_dwarf_registers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using symbols::KorvaDwarfRegisterName;

// One unbroken run of register numbers: names[i] belongs to number first + i, so a name left out
// or added shifts all the names after it in that run.
struct Range {
    std::uint32_t first;
    std::vector<std::string> names;
};

// The runs ascend without overlapping, and the numbers between them have no name: the run at 32
// holds 16 names and ends at 47, the next starts at 64, so 48 to 63 must stay unnamed.
const std::vector<Range>& Listing() {
    static const std::vector<Range> listing = {
        {0,
         {"D0Re0", "D1Re0", "D0Ar6", "D1Ar5", "D0Ar4", "D1Ar3", "D0Ar2", "D1Ar1", "D0Frt",
          "D1RtP"}},
        {10, {"D0.5",  "D1.5",  "D0.6",  "D1.6",  "D0.7",  "D1.7",  "D0.8",  "D1.8",
              "D0.9",  "D1.9",  "D0.10", "D1.10", "D0.11", "D1.11", "D0.12", "D1.12",
              "D0.13", "D1.13", "D0.14", "D1.14", "D0.15", "D1.15"}},
        {32,
         {"A0StP", "A1GbP", "A0FrP", "A1LbP", "A0.2", "A1.2", "A0.3", "A1.3", "A0.4", "A1.4",
          "A0.5", "A1.5", "A0.6", "A1.6", "A0.7", "A1.7"}},
        {64,
         {"TXRPT", "TXMODE", "TXSTATUS", "TXENABLE", "TXTIMER", "TXL1START", "TXL1END", "TXL1COUNT",
          "TXL2START", "TXL2END", "TXL2COUNT", "TXBPOBITS", "TXMRSIZE", "TXTIMERI"}},
        {88,
         {"TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3", "TXDIVTIME", "TXPRIVEXT", "TXTACTCYC",
          "TXIDLECYC"}},
        {96, {"D0.16", "D1.16", "D0.17", "D1.17", "D0.18", "D1.18", "D0.19", "D1.19",
              "D0.20", "D1.20", "D0.21", "D1.21", "D0.22", "D1.22", "D0.23", "D1.23",
              "D0.24", "D1.24", "D0.25", "D1.25", "D0.26", "D1.26", "D0.27", "D1.27",
              "D0.28", "D1.28", "D0.29", "D1.29", "D0.30", "D1.30", "D0.31", "D1.31"}},
        {128, {"A1.8", "A1.9", "A1.10", "A1.11", "A1.12", "A1.13", "A1.14", "A1.15"}},
        {136, {"A0.8", "A0.9", "A0.10", "A0.11", "A0.12", "A0.13", "A0.14", "A0.15"}},
        {144,
         {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9", "TA", "TB", "TC", "TD", "TE",
          "TF"}},
        {160,
         {"D0AR.0",  "D1AR.0",  "D0AR.1",  "D1AR.1",  "D0AW.0",  "D1AW.0",  "D0AW.1",  "D1AW.1",
          "D0BR.0",  "D1BR.0",  "D0BR.1",  "D1BR.1",  "D0BW.0",  "D1BW.0",  "D0BW.1",  "D1BW.1",
          "D0ARI.0", "D1ARI.0", "D0ARI.1", "D1ARI.1", "D0AWI.0", "D1AWI.0", "D0AWI.1", "D1AWI.1",
          "D0BRI.0", "D1BRI.0", "D0BRI.1", "D1BRI.1", "D0BWI.0", "D1BWI.0", "D0BWI.1", "D1BWI.1"}},
        {192, {"AC0_0", "AC1_0", "AC0_1", "AC1_1", "AC0_2", "AC1_2", "AC0_3", "AC1_3"}},
        {200, {"PC", "PCX"}},
        {208, {"TXSTAT", "TXMASK", "TXSTATI", "TXMASKI", "TXPOLL", "TXPOLLI"}},
        {224,
         {"FX.0", "FX.1", "FX.2", "FX.3", "FX.4", "FX.5", "FX.6", "FX.7", "FX.8", "FX.9", "FX.10",
          "FX.11", "FX.12", "FX.13", "FX.14", "FX.15"}},
        {240, {"ACF.0", "ACF.1", "ACF.2", "ACF.3"}},
    };
    return listing;
}

TEST(KorvaDwarfRegisters, EveryNumberAgainstTheListing) {
    // Collects the numbers the listing covers, for the count and for the search of the gaps below.
    std::set<std::uint32_t> named;
    for (const Range& r : Listing())
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            const std::uint32_t n = r.first + static_cast<std::uint32_t>(i);
            named.insert(n);
            const char* got = KorvaDwarfRegisterName(n);
            // Stops the test here, because comparing a null pointer with a std::string below is
            // undefined.
            ASSERT_NE(got, nullptr) << n;
            // The right side is a std::string, so this compares the characters and not the
            // pointers.
            EXPECT_EQ(got, r.names[i]) << n;
        }
    // A set keeps a number once, so two overlapping runs would bring this count below 202.
    EXPECT_EQ(named.size(), 202u);
    // An equal count catches a table entry numbered 300 or more, which the loop below would not
    // reach.
    EXPECT_EQ(symbols::KorvaDwarfRegisterTable().size(), 202u);
    // The highest listed number is 240 + 3 = 243, so the loop covers the gaps and a stretch past
    // the end.
    for (std::uint32_t n = 0; n < 300; ++n) {
        if (named.count(n) == 0) {
            EXPECT_EQ(KorvaDwarfRegisterName(n), nullptr) << n;
        }
    }
    EXPECT_EQ(KorvaDwarfRegisterName(0xFFFFFFFFu), nullptr);
}

TEST(KorvaDwarfRegisters, NamesAndTexts) {
    // 67 is 64 + 3, the fourth name of its run; 127 and 128 are the two sides of a border between
    // runs.
    EXPECT_STREQ(KorvaDwarfRegisterName(67), "TXENABLE");
    EXPECT_STREQ(KorvaDwarfRegisterName(64), "TXRPT");
    EXPECT_STREQ(KorvaDwarfRegisterName(127), "D1.31");
    EXPECT_STREQ(KorvaDwarfRegisterName(128), "A1.8");
    // Each is the first number after a run: 32 to 47, 200 to 201 and 240 to 243.
    for (std::uint32_t n : {48u, 202u, 244u})
        EXPECT_EQ(KorvaDwarfRegisterName(n), nullptr) << n;
    EXPECT_EQ(symbols::KorvaDwarfRegisterText(67), "KORVA_TXENABLE");
    // A number without a name becomes lowercase hexadecimal without padding or prefix word: 48 is
    // 3 * 16, so 0x30, and 300 is 256 + 44, so 0x12c.
    EXPECT_EQ(symbols::KorvaDwarfRegisterText(48), "0x30");
    EXPECT_EQ(symbols::KorvaDwarfRegisterText(3), "KORVA_D1Ar5");
    EXPECT_EQ(symbols::KorvaDwarfRegisterText(300), "0x12c");
    EXPECT_EQ(symbols::KorvaDwarfRegisterText(203), "0xcb");
}

} // namespace
