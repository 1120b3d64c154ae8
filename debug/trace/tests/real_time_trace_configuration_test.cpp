/*
 * Checks the settings of a trace capture and the text dump made from its raw file. An encoder
 * writes raw captures into a scratch directory; a configuration opens one as its cache, and Dump
 * turns the cached records into rows of text. DumpCapturedTrace goes the whole way from a raw file
 * name to the output file. Dumps are compared with a Python printer, with fixed text or with an
 * earlier dump of the same data, and a recording progress object shows when the dump reports and
 * whether it obeys a stop.
 */
#include "debug/trace/real_time_trace_configuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/trace/korva_trace_register_snapshot.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/korva_trace/korva_dump_rows_python.h"
#include "testing/korva_trace/korva_trace_encoder.h"

namespace {

using Configuration = CKorvaRealTimeTraceConfiguration;
using Setting = CRealTimeTraceConfiguration::RegisterSetting;
using korva_trace_stand_in::Encoder;

DescriptionHead ProbeOf(VrellSerialNum::VrellType type) {
    DescriptionHead head;
    head.probe = VrellSerialNum(type, "00042");
    return head;
}

// Reads in binary mode so that the bytes can be compared and counted as they are on disk. A file
// that does not open gives an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each round adds eight records, which is where the counts below come from: 2 rounds give 16, 3
// give 24, 20 give 160.
Encoder Scenario(unsigned rounds) {
    return korva_trace_stand_in::RecordKindRounds(rounds);
}

// Records what a dump reports and answers "go on" a number of times.
class RecordingProgress : public zel::basic_null_progress<zel::progress> {
public:
    explicit RecordingProgress(int answers) : answers_(answers) {}
    std::vector<double> percentages;
    // Mutable because should_continue is const and still has to count its calls.
    mutable int asked = 0;
    // Counts first, then compares: with answers_ at 1 the first call says go on and the second
    // says stop, and asked is 2 afterwards.
    bool should_continue() const override { return ++asked <= answers_; }
    void set_percentage(double percent) override { percentages.push_back(percent); }

private:
    int answers_;
};

TEST(KorvaRealTimeTraceConfiguration, OffersTheProbesCaptureModes) {
    struct Case {
        VrellSerialNum::VrellType probe;
        std::vector<std::uint32_t> values;
        std::uint32_t current;
    } cases[] = {
        {VrellSerialNum::Vrell, {4}, 4},
        {VrellSerialNum::ZaZez, {4}, 4},
        {VrellSerialNum::Demo, {4}, 4},
        {VrellSerialNum::ZaRedad, {4, 0x203E8, 0x303E8}, 0x203E8},
    };
    // Shared by all the probes: a probe with a single mode is compared with the first name,
    // ZaRedad with all three.
    const char* const names[] = {"JTag -> Profile Data Channel", "Narrow -> DDR Buffer",
                                 "Narrow -> DDR Buffer (Wrapping)"};
    for (const Case& c : cases) {
        Configuration configuration(ProbeOf(c.probe));
        // A reference, so the selections below change the configuration's own list.
        CRealTimeTraceConfiguration::CaptureModeList& modes = configuration.Modes();
        ASSERT_EQ(modes.modes.size(), c.values.size()) << c.probe;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(modes.modes[i].name, names[i]);
            EXPECT_EQ(modes.modes[i].value, c.values[i]);
            // Mode numbers count from 1, in list order.
            EXPECT_EQ(modes.modes[i].number, static_cast<std::int32_t>(i + 1));
        }
        EXPECT_EQ(modes.current, c.current);
        const bool ddr = c.values.size() == 3;
        EXPECT_EQ(modes.Contains(0x303E8), ddr);
        EXPECT_EQ(modes.Select(0x303E8), ddr);
        EXPECT_EQ(modes.current, ddr ? 0x303E8u : 4u);
        // 0x3E8 is just the lower part of two offered values; a mode has to match as a whole. A
        // refused Select leaves the current mode as it was.
        EXPECT_FALSE(modes.Select(0x3E8));
        EXPECT_FALSE(modes.Contains(0));
        EXPECT_EQ(modes.current, ddr ? 0x303E8u : 4u);
        EXPECT_TRUE(modes.Select(4));
        EXPECT_EQ(modes.current, 4u);
        EXPECT_EQ(configuration.Cache(), nullptr);
        EXPECT_EQ(configuration.FileName(), "");
        EXPECT_EQ(configuration.processedFileName, "");
    }
}

TEST(KorvaRealTimeTraceConfiguration, RegisterSettingsReplaceByNumber) {
    Configuration configuration(ProbeOf(VrellSerialNum::Vrell));
    configuration.SetRegister({248, "TTCTRL", 0x600});
    configuration.SetRegister({320, "PERF0", 1});
    // Same number as the first setting: name and value are both replaced and the setting keeps its
    // place at the front. The number -1 gets no special treatment and is stored like the others.
    configuration.SetRegister({248, "TTCTRL again", 0x200});
    configuration.SetRegister({-1, "none", 7});
    configuration.SetRegister({321, "PERF1", 2});
    const std::vector<Setting>& settings = configuration.Registers();
    const Setting expected[] = {
        {248, "TTCTRL again", 0x200}, {320, "PERF0", 1}, {-1, "none", 7}, {321, "PERF1", 2}};
    ASSERT_EQ(settings.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(settings[i].number, expected[i].number);
        EXPECT_EQ(settings[i].name, expected[i].name);
        EXPECT_EQ(settings[i].value, expected[i].value);
    }
}

TEST(KorvaRealTimeTraceConfiguration, OpensAndClosesItsCache) {
    test_support::scratch_directory scratch;
    const std::string first = scratch.path() + "first.raw";
    const std::string second = scratch.path() + "second.raw";
    ASSERT_TRUE(Scenario(2).Write(first));
    ASSERT_TRUE(Scenario(3).Write(second));
    Configuration configuration(ProbeOf(VrellSerialNum::ZaRedad));
    // Naming a file does not open it; after the failed open below there is still no cache.
    configuration.SetFileName(first);
    EXPECT_FALSE(configuration.OpenCache(scratch.path() + "missing.raw"));
    EXPECT_EQ(configuration.Cache(), nullptr);
    ASSERT_TRUE(configuration.OpenCache(first));
    CRealTraceDataCache* cache = configuration.Cache();
    EXPECT_EQ(cache->FileName(), first);
    EXPECT_EQ(cache->Count(), 16);
    // A failed open, for a missing file as for a directory, must leave the cache that is already
    // open: same object, same 16 records.
    EXPECT_FALSE(configuration.OpenCache(scratch.path() + "missing.raw"));
    EXPECT_FALSE(configuration.OpenCache(scratch.path()));
    EXPECT_EQ(configuration.Cache(), cache);
    EXPECT_EQ(cache->Count(), 16);

    // The name is unchanged, so the open cache keeps its data.
    configuration.SetFileName(first);
    EXPECT_EQ(cache->FileSize(), static_cast<std::int64_t>(FileBytes(first).size()));
    // Another name empties the cache, since its records belong to the old file. The object itself
    // is still there, with size 0 and no records, until OpenCache reads the new file.
    configuration.SetFileName(second);
    EXPECT_EQ(configuration.FileName(), second);
    EXPECT_EQ(cache->FileSize(), 0);
    EXPECT_TRUE(cache->Begin() == cache->End());
    ASSERT_TRUE(configuration.OpenCache(second));
    EXPECT_EQ(configuration.Cache()->Count(), 24);
}

// A dump of an encoded capture into a directory still to be made, against the Python printer
// and the date as Python gives it.
TEST(KorvaRealTimeTraceConfiguration, DumpMatchesAnIndependentPrinter) {
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "capture.raw";
    Encoder encoder = Scenario(300);
    // A value that is easy to find again: it must come out in the header text as GTEXEC, checked
    // at the end.
    encoder.registers[1] = 0xABCD;
    ASSERT_TRUE(encoder.Write(raw));
    KorvaTraceRegisterSnapshot snapshot;
    ASSERT_TRUE(ReadHeaderFile(raw, snapshot));
    // Three directories deep, and none of them exists yet; the dump has to make them.
    const std::string output = scratch.path() + "made/for/it/capture.txt";
    Configuration configuration(ProbeOf(VrellSerialNum::ZaRedad));
    DumpCapturedTrace(raw, output, &configuration, snapshot.ToText("# "));

    // The script gets the raw file as its first argument and the output as its second. It prints
    // its own dump of the raw file, with the lines of the .hdr file marked by "# ", and then one
    // line with the modes of the two innermost directories made.
    const std::string script = std::string(korva_trace_stand_in::kDumpRowsPython) + R"(
import os
header = "".join("# " + line for line in open(sys.argv[1] + ".hdr"))
print(dump(open(sys.argv[1], "rb").read(), header), end="")
made = os.path.dirname(sys.argv[2])
print(os.path.isdir(made), oct(os.stat(made).st_mode & 0o7777), oct(os.stat(os.path.dirname(made)).st_mode & 0o7777))
)";
    // Started after the dump, because the script looks at the directories the dump has made.
    xq_test::python_peer peer(script, {raw, output});
    const std::string expected = peer.finish();
    EXPECT_EQ(peer.status(), 0);
    // umask can be read just by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    char modes[64];
    // Written the way Python's oct prints: with a mask of 022 the line is "True 0o750 0o750".
    std::snprintf(modes, sizeof modes, "True 0o%o 0o%o\n", 0770 & ~mask, 0770 & ~mask);
    EXPECT_EQ(FileBytes(output) + modes, expected);
    EXPECT_NE(FileBytes(output).find("# GTEXEC     = 0x0000abcd\n"), std::string::npos);
}

TEST(KorvaRealTimeTraceConfiguration, DumpWithoutDataOrOutput) {
    test_support::scratch_directory scratch;
    Configuration configuration(ProbeOf(VrellSerialNum::Vrell));
    zel::null_progress quiet;
    // An empty output name must simply be survived; there is no file to look at.
    configuration.Dump("", "header", quiet);
    const std::string output = scratch.path() + "nothing.txt";
    configuration.Dump(output, "", quiet);
    const std::string text = FileBytes(output);
    const std::string tables =
        "\n\n"
        "+----+-+----+----+--+--------+--------+--------+--------+----+----+----+----+----+----+-"
        "---+----+\n"
        "|    |T|CTRL|UnSp|Rg|   PC   |  Tag   |DATA LOW|DATAHIGH|Time| P0 | P1 | Is |Is 0|Is 1|"
        "Is 2|Is 3|\n"
        "+----+-+----+----+--+--------+--------+--------+--------+----+----+----+----+----+----+-"
        "---+----+\n";
    ASSERT_GT(text.size(), tables.size());
    // The rest of the first line varies, so just its beginning and the text after it are compared.
    EXPECT_EQ(text.substr(0, 25), "# Korva Real Time data : ");
    EXPECT_EQ(text.substr(text.size() - tables.size()), tables);
    // The first line break is the one that opens the tables, so with an empty header the heading
    // takes a single line.
    EXPECT_EQ(text.find('\n'), text.size() - tables.size());
    // No configuration, or a raw file that does not open: no dump.
    DumpCapturedTrace(scratch.path() + "none.raw", scratch.path() + "none.txt", nullptr, "");
    DumpCapturedTrace(scratch.path() + "none.raw", scratch.path() + "none.txt", &configuration, "");
    std::ifstream none(scratch.path() + "none.txt");
    EXPECT_FALSE(none.is_open());
}

// A small file reports with every record past the first; a "stop" ends the rows there.
TEST(KorvaRealTimeTraceConfiguration, DumpReportsProgressAndStops) {
    test_support::scratch_directory scratch;
    Encoder encoder;
    encoder.Call(0, 0x100, true);
    encoder.Counters({1, 2, 3, 4, 5, 6, 7, 8});
    encoder.Call(1, 0x104, false);
    encoder.Mark(2, 5, 0x108);
    encoder.All(3, 0x10C, false, 0);
    const std::string raw = scratch.path() + "small.raw";
    ASSERT_TRUE(encoder.Write(raw));
    const std::int64_t size = static_cast<std::int64_t>(encoder.Stream().size());
    // Below 100 bytes, a step of one byte is already more than one percent, so no two records
    // share a percentage.
    ASSERT_LT(size, 100);
    std::vector<double> expected;
    std::int64_t at = 0;
    for (const auto& record : encoder.Records()) {
        if (at > 0) {
            // The percentage belongs to the byte where a record starts and is cut to a whole
            // number before the conversion: byte 20 of 80 gives 25.
            expected.push_back(static_cast<double>(at * 100 / size));
        }
        at += static_cast<std::int64_t>(record.bytes.size());
    }
    Configuration configuration(ProbeOf(VrellSerialNum::Vrell));
    ASSERT_TRUE(configuration.OpenCache(raw));
    const std::string output = scratch.path() + "small.txt";
    RecordingProgress all(100);
    configuration.Dump(output, "", all);
    EXPECT_EQ(all.percentages, expected);
    EXPECT_EQ(all.asked, 4);
    const std::string full = FileBytes(output);

    // Yes to the first question, no to the second. The row that goes with the "no" is still
    // written, and its percentage is still reported.
    RecordingProgress stop(1);
    configuration.Dump(output, "", stop);
    EXPECT_EQ(stop.asked, 2);
    EXPECT_EQ(stop.percentages, std::vector<double>(expected.begin(), expected.begin() + 2));
    const std::string stopped = FileBytes(output);
    // Three rows: the first, and the two the answers came with.
    std::size_t cut = full.size() - 1;
    for (int row = 0; row < 2; ++row) {
        // Starts at the last line break and goes back one row each time, which takes the last two
        // of the five rows off.
        cut = full.rfind('\n', cut - 1);
    }
    EXPECT_EQ(stopped, full.substr(0, cut + 1));

    // A larger file reports about a hundred times, rising, to its last record.
    const std::string larger = scratch.path() + "larger.raw";
    ASSERT_TRUE(Scenario(200).Write(larger));
    ASSERT_TRUE(configuration.OpenCache(larger));
    RecordingProgress many(100000);
    configuration.Dump(output, "", many);
    ASSERT_GE(many.percentages.size(), 95u);
    EXPECT_LE(many.percentages.size(), 101u);
    // One question goes with each report.
    EXPECT_EQ(many.asked, static_cast<int>(many.percentages.size()));
    for (std::size_t i = 1; i < many.percentages.size(); ++i) {
        EXPECT_GT(many.percentages[i], many.percentages[i - 1]);
    }
    // The last record starts before the end of the file, so its whole percentage stays below 100.
    EXPECT_EQ(many.percentages.back(), 99);
}

// A word of no kind inside the data ends the rows with the reader's message.
TEST(KorvaRealTimeTraceConfiguration, DumpEndsAtABadRecord) {
    test_support::scratch_directory scratch;
    const std::string head = Scenario(20).Stream();
    const std::string raw = scratch.path() + "bad.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        // The length is given because the first byte is zero and would end a C string. Read as
        // little-endian, the two bytes are 0xC100, the header in the message. Valid records
        // follow, so rows after the message would show up.
        out << head << std::string("\x00\xC1", 2) << Scenario(1).Stream();
    }
    Configuration configuration(ProbeOf(VrellSerialNum::Vrell));
    ASSERT_TRUE(configuration.OpenCache(raw));
    const std::string output = scratch.path() + "bad.txt";
    zel::null_progress quiet;
    configuration.Dump(output, "", quiet);
    const std::string text = FileBytes(output);
    // Begins with the end of the last good row: the message follows it directly and is the last
    // thing in the file.
    const std::string failure =
        "|\nDumpTraceData: Fatal Failure Unknown trace Entry encountered. Packet header = "
        "0x0000c100\n";
    // Keeps the subtraction below from wrapping around when the dump is too short.
    ASSERT_GT(text.size(), failure.size());
    EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
    std::size_t rows = 0;
    for (std::size_t at = text.find("\n|"); at != std::string::npos;
         at = text.find("\n|", at + 1)) {
        ++rows;
    }
    // The heading and the 160 records before the bad word.
    EXPECT_EQ(rows, 161u);
}

} // namespace
