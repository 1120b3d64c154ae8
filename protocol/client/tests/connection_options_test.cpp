/*
 * Checks how connection options, held as a map from name to text, are read, written, limited,
 * filled from older settings and kept in a configuration file. Readers turn the text into
 * microseconds, numbers, flags or strings and fall back to a default when it does not parse, while
 * writers produce text that the readers accept. The retry tests build on the readers, since the
 * number of retries is the command time-out divided by the retry time. The legacy tests derive a
 * time-out from the same relation in reverse. The section tests go through a real file under a
 * scratch directory.
 */
#include "protocol/client/connection_options.h"

#include "foundation/settings/ini_section.h"
#include "foundation/settings/section_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace Nail;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::persistence::iosection;

// Option texts give milliseconds but the readers return microseconds, so an expected time is the
// number in the text times this.
constexpr std::uint64_t ms = 1000;

TEST(OptionReadersTest, CommandTimeoutTexts) {
    // The whole text has to be a decimal number with an optional sign. A unit, a leading blank, a
    // hexadecimal prefix or a lone sign gives the default of 3000 ms. The largest number taken is
    // 4294967295, whose microseconds no longer fit 32 bits, so the result must stay 64 bits wide;
    // one more gives the default.
    const struct {
        std::optional<std::string> text;
        std::uint64_t microseconds;
    } cases[] = {
        {std::nullopt, 3000 * ms},
        {"", 3000 * ms},
        {"2500", 2500 * ms},
        {"2500ms", 3000 * ms},
        {"-0", 0},
        {"+7", 7 * ms},
        {" 7", 3000 * ms},
        {"0x10", 3000 * ms},
        {"-", 3000 * ms},
        {"4294967295", 4294967295ull * ms},
        {"4294967296", 3000 * ms},
    };
    for (const auto& c : cases) {
        OptionMap map;
        // Leaving the key out altogether keeps the absent case apart from the empty text, which is
        // a row of its own.
        if (c.text) {
            map["command-timeout"] = *c.text;
        }
        EXPECT_EQ(GetCommandTimeout(map), c.microseconds) << (c.text ? *c.text : "absent");
    }
}

TEST(OptionReadersTest, EmptyTextIsPresentButDefaults) {
    const OptionMap map{{"command-timeout", ""}};
    EXPECT_EQ(GetCommandTimeout(map), 3000 * ms);
    // HasOption looks for the key and ignores the value, so an empty text counts as present even
    // though its reader returns the default. Keys are compared with their case.
    EXPECT_TRUE(HasOption(map, Options::CommandTimeout));
    EXPECT_TRUE(HasOption(map, "command-timeout"));
    EXPECT_FALSE(HasOption(map, Options::TcpCommandTimeout));
    EXPECT_FALSE(HasOption(map, "Command-Timeout"));
}

TEST(OptionReadersTest, UnreadableTimeFallsBackToWholeMilliseconds) {
    const OptionMap map{{"t", "soon"}};
    // The two fallbacks differ. A text that does not parse takes the default by way of whole
    // milliseconds, so 2500999 becomes 2500 ms and loses 999 microseconds, whereas an absent key
    // returns the default untouched.
    EXPECT_EQ(ReadTimeOption(map, "t", 2500999), 2500 * ms);
    EXPECT_EQ(ReadTimeOption(map, "absent", 2500999), 2500999u);
}

TEST(OptionReadersTest, BooleanTexts) {
    // True is the word "true" in whatever case, or a number other than zero with an optional sign.
    // Words such as "yes" and "on", and "true " with its trailing blank, read as false and not as
    // an error.
    const struct {
        const char* text;
        bool value;
    } cases[] = {
        {"TRUE", true}, {"true", true}, {"tRuE", true},   {"1", true},      {"2", true},
        {"-1", true},   {"+3", true},   {"yes", false},   {"false", false}, {"0", false},
        {"-0", false},  {"on", false},  {"true ", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetForceDisconnect({{"force-disconnect", c.text}}), c.value) << c.text;
    }
    // An empty text gives the caller's default, here true. The empty row above comes out false
    // because the default of force-disconnect is false.
    EXPECT_TRUE(ReadBoolOption({{"x", ""}}, "x", true));
}

TEST(OptionReadersTest, DnsEnabledDefaultsTrue) {
    EXPECT_FALSE(GetDnsEnabled({{"dns-enabled", "false"}}));
    EXPECT_TRUE(GetDnsEnabled({}));
}

TEST(OptionReadersTest, UnsignedTexts) {
    // A minus sign wraps modulo 2^32, so "-1" gives 4294967295 and "-4294967295" gives 1, while a
    // magnitude of 4294967296 is out of range and gives the default 9999. Leading zeros do not
    // mean octal: "00022" is 22, not 18.
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"+22", 22},           {"22", 22},          {"4294967295", 4294967295u},
        {"4294967296", 9999},  {"-1", 4294967295u}, {"-4294967295", 1},
        {"-4294967296", 9999}, {"", 9999},          {"22 ", 9999},
        {"00022", 22},         {"+", 9999},         {"1e3", 9999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTcpPort({{"tcp-port", c.text}}), c.value) << c.text;
    }
    EXPECT_EQ(ParseUnsignedOr("12", 5), 12u);
    EXPECT_EQ(ParseUnsignedOr("twelve", 5), 5u);
}

TEST(OptionReadersTest, TextOptions) {
    EXPECT_EQ(GetOptionText({{"a", "x"}}, "a"), "x");
    EXPECT_EQ(GetOptionText({}, "a"), "");
    // ReadStringOption treats an empty text like a missing one, so a caller cannot use "" to
    // override a fallback that is not empty.
    EXPECT_EQ(ReadStringOption({{"a", ""}}, "a", "fallback"), "fallback");
    EXPECT_EQ(ReadStringOption({{"a", "x"}}, "a", "fallback"), "x");
    EXPECT_EQ(GetSearchLocation({{"search-location", "10.0.0.7"}}), "10.0.0.7");
    EXPECT_EQ(GetXqSimLocation({}), "");
}

TEST(OptionReadersTest, Defaults) {
    // An empty map makes the readers show their built-in defaults. Changing one of these values
    // changes the behaviour of connections that do not set the option.
    const OptionMap none;
    EXPECT_EQ(GetCommandTimeout(none), 3000 * ms);
    EXPECT_TRUE(GetDnsEnabled(none));
    EXPECT_FALSE(GetForceDisconnect(none));
    EXPECT_FALSE(GetLiveLogging(none));
    EXPECT_TRUE(GetRequireMinimumFirmware(none));
    EXPECT_EQ(GetSearchLocation(none), "");
    EXPECT_EQ(GetTcpCommandTimeout(none), 3000 * ms);
    EXPECT_EQ(GetTcpConnectTimeout(none), 6000 * ms);
    EXPECT_EQ(GetTcpPort(none), 9999u);
    EXPECT_EQ(GetUdpBroadcastRetries(none), 5u);
    EXPECT_EQ(GetUdpBroadcastTimeout(none), 300 * ms);
    EXPECT_EQ(GetUdpIdentifyRetries(none), 5u);
    EXPECT_EQ(GetUdpIdentifyTimeout(none), 1000 * ms);
    EXPECT_EQ(GetUdpMaxPacketSize(none), 8192u);
    EXPECT_EQ(GetUdpNoFragmentPayloadSize(none), 1024u);
    EXPECT_TRUE(GetUdpPermitFragmentedRecvPackets(none));
    EXPECT_TRUE(GetUdpPermitFragmentedSendPackets(none));
    EXPECT_EQ(GetUdpRetryTime(none), 100 * ms);
    EXPECT_FALSE(GetVerboseTransactions(none));
    EXPECT_EQ(GetXqSimLocation(none), "");
    EXPECT_FALSE(GetKeepAlive(none));

    // DefaultOptionValue has to agree with what the reader returns for an absent key, in the
    // reader's unit: the time-out is in microseconds here as well.
    EXPECT_EQ(DefaultOptionValue(Options::CommandTimeout), 3000 * ms);
    EXPECT_EQ(DefaultOptionValue(Options::TcpPort), 9999u);
    EXPECT_TRUE(DefaultOptionValue(Options::UdpPermitFragmentedSendPackets));
    EXPECT_EQ(DefaultOptionValue(Options::SearchLocation), "");
}

TEST(OptionReadersTest, EachAccessorReadsItsOwnName) {
    // The values differ from the defaults on purpose. A reader that looked up the wrong key would
    // find nothing and return its default, such as 6000 ms in place of 17 ms. For the same reason
    // the flags are set to the opposite of their defaults.
    EXPECT_EQ(GetTcpConnectTimeout({{"tcp-connect-timeout", "17"}}), 17 * ms);
    EXPECT_EQ(GetTcpCommandTimeout({{"tcp-command-timeout", "17"}}), 17 * ms);
    EXPECT_EQ(GetUdpBroadcastTimeout({{"udp-broadcast-timeout", "17"}}), 17 * ms);
    EXPECT_EQ(GetUdpIdentifyTimeout({{"udp-identify-timeout", "17"}}), 17 * ms);
    EXPECT_EQ(GetUdpRetryTime({{"udp-retry-time", "17"}}), 17 * ms);
    EXPECT_EQ(GetUdpBroadcastRetries({{"udp-broadcast-retries", "17"}}), 17u);
    EXPECT_EQ(GetUdpIdentifyRetries({{"udp-identify-retries", "17"}}), 17u);
    EXPECT_EQ(GetUdpMaxPacketSize({{"udp-max-packet-size", "17"}}), 17u);
    EXPECT_EQ(GetUdpNoFragmentPayloadSize({{"udp-no-fragment-payload-size", "17"}}), 17u);
    EXPECT_FALSE(GetUdpPermitFragmentedRecvPackets({{"udp-permit-fragmented-recv-packets", "0"}}));
    EXPECT_FALSE(GetUdpPermitFragmentedSendPackets({{"udp-permit-fragmented-send-packets", "0"}}));
    EXPECT_FALSE(GetRequireMinimumFirmware({{"require-minimum-firmware", "0"}}));
    EXPECT_TRUE(GetLiveLogging({{"live-logging", "1"}}));
    EXPECT_TRUE(GetVerboseTransactions({{"verbose-transactions", "1"}}));
    EXPECT_TRUE(GetKeepAlive({{"keep-alive", "true"}}));
    EXPECT_EQ(GetXqSimLocation({{"xq-sim-location", "/opt/sim"}}), "/opt/sim");
}

TEST(OptionWritersTest, TimesAreWholeMilliseconds) {
    OptionMap map;
    // Writers divide by 1000 and drop the rest, so 1999 microseconds are stored as 1 ms and a time
    // below 1000 would be stored as 0.
    SetCommandTimeout(map, 1999);
    EXPECT_EQ(map["command-timeout"], "1");
    SetUdpRetryTime(map, 250000);
    EXPECT_EQ(map["udp-retry-time"], "250");
    // A time too long to read back is stored as the longest one that does.
    SetCommandTimeout(map, std::numeric_limits<std::uint64_t>::max());
    // Dividing the largest 64-bit value by 1000 still leaves far more than 4294967295. Stored as
    // it is, that text would be out of range for the reader and come back as the default of 3000
    // ms, so the writer caps it.
    EXPECT_EQ(map["command-timeout"], "4294967295");
    EXPECT_EQ(GetCommandTimeout(map), 4294967295ull * ms);
}

TEST(OptionWritersTest, FlagsAndTexts) {
    OptionMap map;
    SetForceDisconnect(map, true);
    // Flags are stored as words. "false" reads back as false because it is neither "true" nor a
    // number other than zero.
    EXPECT_EQ(map["force-disconnect"], "true");
    SetForceDisconnect(map, false);
    EXPECT_EQ(map["force-disconnect"], "false");
    SetSearchLocation(map, "probe.example");
    SetXqSimLocation(map, "/opt/xq");
    EXPECT_EQ(map["search-location"], "probe.example");
    EXPECT_EQ(map["xq-sim-location"], "/opt/xq");
}

TEST(KnownOptionsTest, TwentyNamesInOrder) {
    EXPECT_EQ(KnownOptionNames.size(), 20u);
    // The entries are C strings, so the left one is turned into a std::string to compare the text;
    // comparing the bare pointers would order them by address.
    EXPECT_TRUE(std::is_sorted(KnownOptionNames.begin(), KnownOptionNames.end(),
                               [](const char* a, const char* b) { return std::string(a) < b; }));
    EXPECT_STREQ(KnownOptionNames.front(), "command-timeout");
    EXPECT_STREQ(KnownOptionNames.back(), "xq-sim-location");
    EXPECT_TRUE(IsKnownOption("udp-no-fragment-payload-size"));
    EXPECT_FALSE(IsKnownOption("Command-Timeout"));
    // A name can have a reader without being in the list: GetKeepAlive reads "keep-alive", yet
    // IsKnownOption refuses it.
    for (const char* other : {"keep-alive", "fake-ownership", "receive-packet-size",
                              "transmit-packet-size", "sim", ""}) {
        EXPECT_FALSE(IsKnownOption(other)) << other;
    }
}

TEST(RetryBudgetTest, MaxRetries) {
    // The count is the command time-out over the retry time, rounded down: 3000 / 100 gives 30,
    // 1000 / 300 gives 3 and 50 / 100 gives 0.
    EXPECT_EQ(GetMaxRetries({}), 30u);
    EXPECT_EQ(GetMaxRetries({{"command-timeout", "1000"}, {"udp-retry-time", "300"}}), 3u);
    EXPECT_EQ(GetMaxRetries({{"command-timeout", "50"}}), 0u);
    // A retry time below one millisecond counts as one.
    EXPECT_EQ(GetMaxRetries({{"udp-retry-time", "0"}}), 3000u);
}

TEST(RetryBudgetTest, ScopedLimitCutsTheTimeoutAndPutsTheMapBack) {
    OptionMap map{{"search-location", "here"}};
    const OptionMap before = map;
    {
        // The defaults allow 30 retries, so a limit of 5 keeps 5/30 of 3000 ms, which is 500. The
        // limit is written into the map itself, where other readers of the map see it too.
        const ScopedRetryLimit limit(map, 5);
        EXPECT_EQ(map["command-timeout"], "500");
        EXPECT_EQ(GetMaxRetries(map), 5u);
        // Changes made to the map while the limit is alive are lost, because its end puts back the
        // whole earlier map and not just the time-out.
        map["search-location"] = "there";
        map["tcp-port"] = "1";
    }
    EXPECT_EQ(map, before);

    {
        // A limit above the 30 retries already allowed must not lengthen the time-out, so the map
        // stays as it was and gains no key.
        const ScopedRetryLimit limit(map, 40);
        EXPECT_EQ(map, before);
    }
    // No retry fits: nothing to cut, and nothing divided by zero.
    OptionMap short_timeout{{"command-timeout", "50"}};
    {
        // 50 ms with a retry time of 100 ms gives no retries, and that count would be the divisor
        // when the share is worked out.
        const ScopedRetryLimit limit(short_timeout, 0);
        EXPECT_EQ(short_timeout["command-timeout"], "50");
    }
}

TEST(RetryBudgetTest, ScopedLimitRoundsTheShareDown) {
    OptionMap map{{"command-timeout", "1000"}, {"udp-retry-time", "300"}};
    // 1000 / 300 allows 3 retries, and two thirds of 1000 is 666 when rounded down. 666 / 300
    // still gives the 2 retries asked for.
    const ScopedRetryLimit limit(map, 2);
    EXPECT_EQ(map["command-timeout"], "666");
}

LegacyOptionSettings legacy(std::optional<std::uint32_t> max_retries,
                            std::optional<std::uint32_t> retry_time) {
    LegacyOptionSettings settings;
    settings.max_retries = max_retries;
    settings.retry_time = retry_time;
    // The retry time is entered twice, as a field and under its option name, in the same form
    // ReadLegacyOptionSettings returns. The retry count has no option of its own and stays a
    // field.
    if (retry_time) {
        settings.options["udp-retry-time"] = *retry_time;
    }
    return settings;
}

TEST(LegacyOptionsTest, RetryTimeAlone) {
    OptionMap map;
    // The missing retry count counts as the default 30, so the time-out becomes 30 × 50 = 1500 ms.
    MergeLegacyOptions(legacy(std::nullopt, 50), map);
    EXPECT_EQ(map, (OptionMap{{"command-timeout", "1500"}, {"udp-retry-time", "50"}}));
}

TEST(LegacyOptionsTest, MaxRetriesAlone) {
    OptionMap map;
    // The missing retry time counts as the default 100 ms, which gives 10 × 100 = 1000. It is also
    // written to the map, so that dividing the two gives 10 again.
    MergeLegacyOptions(legacy(10, std::nullopt), map);
    EXPECT_EQ(map, (OptionMap{{"command-timeout", "1000"}, {"udp-retry-time", "100"}}));
}

TEST(LegacyOptionsTest, CallersTimeoutStays) {
    OptionMap map{{"command-timeout", "7000"}, {"udp-retry-time", "70"}};
    // A time-out set by the caller switches off the derived one, and then the caller's retry time
    // is kept as well.
    MergeLegacyOptions(legacy(10, 50), map);
    EXPECT_EQ(map, (OptionMap{{"command-timeout", "7000"}, {"udp-retry-time", "70"}}));

    OptionMap empty_text{{"command-timeout", ""}};
    // Presence of the key decides here, not its text. The empty time-out is left alone, although
    // it reads as the default, and the missing retry time is filled in with 50.
    MergeLegacyOptions(legacy(10, 50), empty_text);
    EXPECT_EQ(empty_text, (OptionMap{{"command-timeout", ""}, {"udp-retry-time", "50"}}));
}

TEST(LegacyOptionsTest, CallersRetryTimeGivesWayToTheRetrySettings) {
    OptionMap map{{"udp-retry-time", "70"}};
    // With no time-out from the caller, time-out and retry time are set together as one pair.
    // Keeping the 70 would break it, since 1000 / 70 gives 14 retries and not 10.
    MergeLegacyOptions(legacy(10, std::nullopt), map);
    EXPECT_EQ(map, (OptionMap{{"command-timeout", "1000"}, {"udp-retry-time", "100"}}));
}

TEST(LegacyOptionsTest, OtherKeysOnlyFillGaps) {
    LegacyOptionSettings settings;
    // Neither retry field is set, so no time-out is derived and the map gains just the missing
    // key.
    settings.options = {{"udp-max-packet-size", 4096}, {"verbose-transactions", 1}};
    OptionMap map{{"udp-max-packet-size", ""}};
    MergeLegacyOptions(settings, map);
    EXPECT_EQ(map, (OptionMap{{"udp-max-packet-size", ""}, {"verbose-transactions", "1"}}));
}

TEST(LegacyOptionsTest, HugeRetrySettingsStayReadable) {
    OptionMap map;
    // The product of the two values does not fit 32 bits. It has to end at the longest readable
    // time, as a wrapped product would give some short time-out and a longer text would read as
    // the default.
    MergeLegacyOptions(legacy(4294967295u, 4294967295u), map);
    EXPECT_EQ(map["command-timeout"], "4294967295");
    EXPECT_EQ(map["udp-retry-time"], "4294967295");
}

TEST(LegacyOptionsTest, ReadFromSection) {
    iosection section(zel::persistence::make_section_impl());
    section.set("MaxRetries", "12");
    section.set("RetryTime", "40");
    section.set("MaxUDPPacketSize", "4000");
    section.set("PermitFragmentedSendPackets", "0");
    // A value that is not a number is left out of the result, so the later merge does not set the
    // option at all.
    section.set("VerboseTransactions", "not a number");
    const LegacyOptionSettings settings = ReadLegacyOptionSettings(section);
    EXPECT_EQ(settings.max_retries, 12u);
    EXPECT_EQ(settings.retry_time, 40u);
    EXPECT_EQ(settings.options,
              (std::map<std::string, std::uint32_t>{{"udp-max-packet-size", 4000},
                                                    {"udp-permit-fragmented-send-packets", 0},
                                                    {"udp-retry-time", 40}}));

    const LegacyOptionSettings none =
        ReadLegacyOptionSettings(iosection(zel::persistence::make_section_impl()));
    // Missing values stay empty optionals and do not become 0, because the merge treats an absent
    // retry count differently from one that was set.
    EXPECT_FALSE(none.max_retries);
    EXPECT_FALSE(none.retry_time);
    EXPECT_THAT(none.options, IsEmpty());
}

std::vector<std::string> names_of(const OptionMap& map) {
    std::vector<std::string> names;
    // Names come out in the order of the map, which is the order the ElementsAre checks rely on.
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    return names;
}

TEST(HelpTableTest, NamesPerKind) {
    EXPECT_THAT(GetOptionHelpTable(VrellSerialNum::XqSim), IsEmpty());
    EXPECT_THAT(GetOptionHelpTable(VrellSerialNum::XqExt), IsEmpty());
    EXPECT_THAT(GetOptionHelpTable(VrellSerialNum::Linux), IsEmpty());
    EXPECT_THAT(GetOptionHelpTable(VrellSerialNum::Demo), IsEmpty());
    EXPECT_THAT(GetOptionHelpTable(VrellSerialNum::Invalid), IsEmpty());
    // A number that is no kind at all gives an empty table, like the kinds without options, and
    // raises no error.
    EXPECT_THAT(GetOptionHelpTable(-1), IsEmpty());
    EXPECT_THAT(names_of(GetOptionHelpTable(VrellSerialNum::BusBlaster)),
                ElementsAre("ftdi-layout", "jtag-clock"));
    for (auto kind : {VrellSerialNum::Vrell, VrellSerialNum::RaDod, VrellSerialNum::ZaZez,
                      VrellSerialNum::ZaRedad, VrellSerialNum::Quillbox}) {
        EXPECT_THAT(names_of(GetOptionHelpTable(kind)),
                    ElementsAre("command-timeout", "force-disconnect", "require-minimum-firmware",
                                "search-location"));
    }
    EXPECT_THAT(names_of(GetOptionHelpTable(VrellSerialNum::DarododOro)),
                ElementsAre("command-timeout"));
    EXPECT_THAT(names_of(GetOptionHelpTable(VrellSerialNum::GdbServer)),
                ElementsAre("default-target-type", "endian"));
    EXPECT_EQ(GetOptionHelpTable(VrellSerialNum::Simulator).size(), 23u);
    EXPECT_EQ(GetOptionHelpTable(VrellSerialNum::Galnor).size(), 9u);
    EXPECT_EQ(GetOptionHelpTable(VrellSerialNum::RemoteSimulator).size(), 6u);
    EXPECT_THAT(names_of(GetOptionHelpTable(VrellSerialNum::RemoteImperas)),
                ElementsAre("filter-cores", "imperas-home", "imperas-platform", "soc-layout",
                            "use-mdi-park-to-simulate-multi-threading", "use-mdi-to-simulate-sdbbp",
                            "write-through-breakpoint-op-codes"));
}

TEST(HelpTableTest, TextsHaveDefaultTypeAndHelp) {
    const OptionMap gdb = GetOptionHelpTable(VrellSerialNum::GdbServer);
    EXPECT_EQ(gdb.at("endian"), "big\n\"big\"|\"little\"\nSelect the endianness of the target. "
                                "This must be specified as it cannot be \nauto-detected.\n");
    const OptionMap blaster = GetOptionHelpTable(VrellSerialNum::BusBlaster);
    // A help text holds the default, the type and the help, one after the other and separated by
    // newlines. "0\ninteger\n" is 10 characters long. An empty default leaves its line empty, so
    // the search-location text starts with a newline.
    EXPECT_EQ(blaster.at("jtag-clock").substr(0, 10), "0\ninteger\n");
    EXPECT_EQ(GetOptionHelpTable(VrellSerialNum::ZaZez).at("search-location").substr(0, 8),
              "\nstring\n");
    for (auto kind : {VrellSerialNum::Simulator, VrellSerialNum::ZaZez, VrellSerialNum::GdbServer,
                      VrellSerialNum::BusBlaster, VrellSerialNum::RemoteImperas}) {
        for (const auto& entry : GetOptionHelpTable(kind)) {
            const std::string& text = entry.second;
            ASSERT_FALSE(text.empty()) << entry.first;
            EXPECT_EQ(text.back(), '\n') << entry.first;
            // Three is the least possible number of newlines: one each after the default, the type
            // and the help.
            EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3) << entry.first;
        }
    }
}

// Points the per-user configuration at a scratch directory for one test.
class SettingsSectionTest : public ::testing::Test {
protected:
    // This member has to stay first. Members are built in the order of their declaration, and both
    // environment variables below take their value from its path; they are also destroyed before
    // the directory goes.
    test_support::scratch_directory scratch_;
    test_support::scoped_environment home_{"HOME", scratch_.path().c_str()};
    test_support::scoped_environment config_{"ZELKIN_USER_CONFIG",
                                             (scratch_.path() + "config").c_str()};
};

TEST_F(SettingsSectionTest, SavedSettingsReadBack) {
    iosection settings = OpenSettingsSection();
    (settings / UserOptionsSectionName).set("MaxRetries", "12");
    SaveSettingsSection(settings);
    // The path is put together exactly as for ZELKIN_USER_CONFIG above, with no separator added,
    // so the two have to change together.
    EXPECT_TRUE(std::filesystem::exists(scratch_.path() + "config/nail_config"));

    const iosection again = OpenSettingsSection();
    // The section is opened by its literal name here and through the constant when it is written,
    // which ties the constant to the name stored in users' files.
    EXPECT_EQ(ReadLegacyOptionSettings(again / "User Options").max_retries, 12u);
}

TEST_F(SettingsSectionTest, UnreadableConfigurationGivesEmptySection) {
    // Nothing was saved in this test's scratch directory, so there is no configuration to load.
    // Opening must still give a usable section, as the saving tests start from this same state.
    const iosection settings = OpenSettingsSection();
    EXPECT_THAT(settings.section_names(), IsEmpty());
    EXPECT_THAT(settings.value_names(), IsEmpty());
}

TEST_F(SettingsSectionTest, ProbeSectionsAreOnePerIdentifier) {
    // A bare number is padded to five digits, so "42" becomes 00042, and a host name is kept. A
    // slash and a newline are written as % and two hexadecimal digits. The percent sign is encoded
    // too; otherwise "a/b" and "a%2Fb" would share the name a%2Fb and so one section.
    const struct {
        VrellSerialNum id;
        const char* name;
    } cases[] = {
        {VrellSerialNum("ZA-zez 42"), "ZA-zez 00042"},
        {VrellSerialNum("ZA-zez zelxq-eth00042.lab.example"), "ZA-zez zelxq-eth00042.lab.example"},
        {VrellSerialNum(VrellSerialNum::ZaZez, "a/b"), "ZA-zez a%2Fb"},
        {VrellSerialNum(VrellSerialNum::ZaZez, "a%2Fb"), "ZA-zez a%252Fb"},
        {VrellSerialNum(VrellSerialNum::ZaZez, "x]\n[y"), "ZA-zez x]%0A[y"},
    };
    iosection settings = OpenSettingsSection();
    for (const auto& c : cases) {
        EXPECT_EQ(ProbeSettingsName(c.id), c.name);
        ProbeSettingsSection(settings, c.id).set("max_size", "3");
    }
    SaveSettingsSection(settings);

    const iosection again = OpenSettingsSection();
    const iosection probes = again / ProbeSettingsSectionName;
    // Comparing the full list after a reload shows that the five identifiers gave five direct
    // child sections, none shared or split. Both lists are sorted, so the order of storage does
    // not matter.
    std::vector<std::string> names = probes.section_names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const auto& c : cases) {
        EXPECT_EQ(ProbeSettingsSection(again, c.id).get("max_size", ""), "3") << c.name;
    }
}

} // namespace
