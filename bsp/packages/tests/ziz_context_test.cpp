/*
 * Checks how a target's ids, core name or explicit file lead to a package file, and what a context
 * holds after loading it. Most tests fill two scratch search directories with one common package
 * and compare the context's names, files and log lines with expected ones. The routes are covered
 * by a table of cases run through a single loop; memory configuration, built-in descriptions,
 * change detection and cancelling have tests of their own. The last group starts a simulated
 * board, looks up packages by the ids read from it and sends its detection table through a board
 * description and back.
 */
#include "bsp/packages/ziz_context.h"

#include "bsp/legacy_board_table.h"
#include "bsp/loader/builtin_register_files.h"
#include "bsp/model/errors.h"
#include "bsp/packages/tests/package_fixture.h"
#include "foundation/tests/support/program_output.h"
#include "targets/abi.h"
#include "targets/register_naming.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bsp_test::package_fixture;
using test_support::recording_progress;

// Compares whole lines, so an expected line has to be given complete.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A package with every kind of file: SoC files found by JTAG id, core id files, board files
// with several SoCs, core files reached through processor links, and broken ones.
void write_package(const package_fixture& p) {
    // Several routes end in this file: the links in chip.soc and board.xml, and the core id file,
    // which names it from the other directory.
    p.write(
        "d1/core.xml",
        R"(<Processor N="MIPS32"><settings><setting N="tap_type">0x3</setting></settings></Processor>)");
    // The two cores differ in how they get their processor: c0 through a link to another file, c1
    // from an element of its own with another core type.
    p.write("d1/chip.soc", R"(
<SoC N="chipA"><JtagID>0x1234abcd</JtagID>
  <CoreInfo N="c0"><ProcessorLink N="l0"><src>core.xml</src></ProcessorLink></CoreInfo>
  <CoreInfo N="c1"><Processor N="MIPS64"/></CoreInfo>
</SoC>)");
    // The same name in the second directory is never considered.
    p.write("d2/chip.soc", R"(<SoC N="shadow"><JtagID>0x1234abcd</JtagID><CoreInfo N="x"/></SoC>)");
    // Two files with one id: the first by name wins.
    p.write(
        "d1/b.soc",
        R"(<SoC N="fromB"><JtagID>0x5555</JtagID><CoreInfo N="b0"><Processor N="MIPS32"/></CoreInfo></SoC>)");
    // Written after b.soc, so that order of creation and order of names disagree and only the
    // latter explains why a.soc is chosen.
    p.write(
        "d1/a.soc",
        R"(<SoC N="fromA"><JtagID>0x5555</JtagID><CoreInfo N="a0"><Processor N="MIPS32"/></CoreInfo></SoC>)");
    // A broken candidate is logged and skipped.
    p.write("d1/0broken.soc", "<Nonsense/>");
    // Lies in d2 while core.xml lies in d1, so the reference has to be resolved through the search
    // directories.
    p.write("d2/ids.core_id", R"(
<CoreID N="M5150"><CoreIDValue>0x1a700</CoreIDValue><src>core.xml</src></CoreID>
<CoreID N="other"><CoreIDValue>0x1a800</CoreIDValue><src>sub/other.xml</src></CoreID>)");
    p.write("d2/jov230.xml", R"(<Processor N="jov230"/>)");
    // Counted over the whole board the cores are s0c0 (0), s1c0 (1) and s1c1 (2). Only s1c0
    // describes memory, s1c1 has neither processor nor link, and s2 has no cores, so each index
    // reaches a different situation.
    p.write("d1/board.xml", R"(
<Board N="brd">
  <SoC N="s0"><CoreInfo N="s0c0"><Processor N="MIPS32"/></CoreInfo></SoC>
  <SoC N="s1"><CoreInfo N="s1c0"><mt N="sram"><mtv>1</mtv></mt><ProcessorLink N="l"><src>core.xml</src></ProcessorLink></CoreInfo>
              <CoreInfo N="s1c1"/></SoC>
  <SoC N="s2"/>
</Board>)");
    p.write("d1/loop1.xml", R"(<ProcessorLink N="to2"><src>loop2.xml</src></ProcessorLink>)");
    p.write("d1/loop2.xml", R"(<ProcessorLink N="to1"><src>loop1.xml</src></ProcessorLink>)");
    p.write("d1/emptylink.xml", R"(<ProcessorLink N="nowhere"/>)");
    p.write("d1/nothing.xml", R"(<User N="u"/>)");
}

// One target and the outcome of its load. The defaults describe a plain MIPS32 without ids whose
// load succeeds, so a case sets only what matters to it. A failing case is checked for its error
// alone; its files, names and other lines are not looked at.
struct LookupCase {
    const char* name;
    // The target.
    std::string target_core = "MIPS32";
    std::uint32_t jtag_id = 0;
    std::uint32_t core_id = 0;
    std::uint32_t soc_index = 0;
    std::uint32_t core_index = 0;
    // When false, core_index counts over all SoCs of a board. When true, soc_index picks the SoC
    // first and core_index counts inside it.
    bool select_soc_by_index = false;
    std::string ziz_file;
    // What the load gives; paths relative to the scratch directory.
    bool loaded = true;
    // Compared as a whole with the context's last error, and also looked for among the logged
    // errors.
    std::string error;
    std::vector<std::string> files;
    // Left empty when the load succeeds without finding a processor; the context's default
    // processor is then expected.
    std::string processor;
    std::string soc_name;
    std::string core_name;
    // Lines that must be logged, and lines that must not.
    std::vector<std::string> info;
    std::vector<std::string> not_info;
    // The complete list of warnings: one that a case does not name makes it fail.
    std::vector<std::string> warnings;
    // Only looked for, unlike the warnings, so other logged errors do not fail the case.
    std::vector<std::string> errors;
};

std::vector<LookupCase> lookup_cases() {
    std::vector<LookupCase> cases;
    LookupCase c;

    // The one variable is reset before each case, or fields set for the previous case would leak
    // into the next.
    c = {};
    c.name = "jtag id, first core, through a processor link";
    c.jtag_id = 0x1234abcd;
    // The files are expected in the order of loading: the one the search found, then the one its
    // link leads to.
    c.files = {"d1/chip.soc", "d1/core.xml"};
    c.processor = "MIPS32";
    c.soc_name = "chipA";
    c.core_name = "c0";
    c.info = {"Looking for SoC with jtag ID = 0x1234abcd",
              "Using soc name chipA",
              "Using core name c0",
              "Looking for core file d1/chip.soc",
              "Loading c0 Processor ZIZ from SoC chipA",
              "Following ProcessorLink to d1/core.xml"};
    c.errors = {"Failed reading d1/0broken.soc : d1/0broken.soc(3, 1) : BadDocument : Unknown tag "
                "'Nonsense'"};
    cases.push_back(c);

    c = {};
    c.name = "jtag id, second core with its own processor of another core type";
    c.jtag_id = 0x1234abcd;
    c.core_index = 1;
    c.files = {"d1/chip.soc"};
    c.processor = "MIPS64";
    c.soc_name = "chipA";
    c.core_name = "c1";
    // An unfitting processor is only warned about; the load still succeeds and keeps the MIPS64
    // one.
    c.warnings = {"The processor in this SOC's hardware definition does not appear to be "
                  "compatible with a MIPS32"};
    cases.push_back(c);

    c = {};
    c.name = "jtag id, core index past the SoC's cores";
    c.jtag_id = 0x1234abcd;
    // The cores of chipA have the indexes 0 and 1, so 2 is the first one past the end.
    c.core_index = 2;
    c.loaded = false;
    c.error = "d1/chip.soc : Board/SoC has 2 cores but this core is core_index=2.";
    cases.push_back(c);

    c = {};
    c.name = "two files with the id: the first by name";
    c.jtag_id = 0x5555;
    c.files = {"d1/a.soc"};
    c.processor = "MIPS32";
    c.soc_name = "fromA";
    c.core_name = "a0";
    cases.push_back(c);

    c = {};
    c.name = "core id file, the jtag id unknown";
    // No .soc file has this id, so the search goes on to the core id files. The core's name then
    // comes from the CoreID element, and no SoC name is set.
    c.jtag_id = 0x77;
    c.core_id = 0x1a700;
    c.files = {"d1/core.xml"};
    c.processor = "MIPS32";
    c.core_name = "M5150";
    c.info = {"Looking for SoC with jtag ID = 0x00000077", "Looking for core with ID = 0x0001a700",
              "Found matching core id file d2/ids.core_id, referencing core.xml",
              "Looking for core file core.xml"};
    cases.push_back(c);

    c = {};
    c.name = "explicit file: no search";
    // Both ids would match a file of the package. They are set to show that a named file keeps the
    // search from starting at all, which the lines in not_info confirm.
    c.jtag_id = 0x1234abcd;
    c.core_id = 0x1a700;
    c.ziz_file = "board.xml";
    c.files = {"d1/board.xml"};
    c.processor = "MIPS32";
    c.soc_name = "s0";
    c.core_name = "s0c0";
    c.info = {"Looking for core file board.xml",
              "Loading s0c0 Processor ZIZ from Board brd (soc_index=0, core_index=0)"};
    c.not_info = {"Looking for SoC with jtag ID = 0x1234abcd",
                  "Looking for core with ID = 0x0001a700"};
    cases.push_back(c);

    c = {};
    c.name = "board: the core index counts over all SoCs";
    c.ziz_file = "board.xml";
    // SoC s0 has one core, index 0, so index 1 falls on the first core of s1. The SoC name
    // expected here is still that of the board's first SoC.
    c.core_index = 1;
    c.files = {"d1/board.xml", "d1/core.xml"};
    c.processor = "MIPS32";
    c.soc_name = "s0";
    c.core_name = "s1c0";
    c.info = {"Loading memory configuration from CoreInfo s1c0 in d1/board.xml"};
    cases.push_back(c);

    c = {};
    c.name = "board: SoC chosen by index";
    c.ziz_file = "board.xml";
    // The core index is 1 as in the case before, but now counts inside s1 and so gives s1c1
    // instead of s1c0. That core has no processor, which is reported as information and does not
    // fail the load.
    c.select_soc_by_index = true;
    c.soc_index = 1;
    c.core_index = 1;
    c.files = {"d1/board.xml"};
    c.processor = "";
    c.soc_name = "s1";
    c.core_name = "s1c1";
    c.info = {"d1/board.xml : CoreInfo s1c1 contains no Processor or ProcessorLink."};
    cases.push_back(c);

    c = {};
    c.name = "board: SoC index past the board's SoCs";
    c.ziz_file = "board.xml";
    c.select_soc_by_index = true;
    // The board's three SoCs have the indexes 0 to 2, so 3 is the first one past the end.
    c.soc_index = 3;
    c.loaded = false;
    c.error = "d1/board.xml : This ZIZ has information on only 3 SoCs but this SoC has "
              "soc_index=3 (zero indexed).\nThis is most likely because you are using the "
              "wrong ZIZ for this target. It may also \nmean that the probe firmware has been "
              "updated to improve SoC support and has detected\nmore SoCs that it was able to "
              "previously.";
    cases.push_back(c);

    c = {};
    c.name = "board: a chosen SoC without cores";
    c.ziz_file = "board.xml";
    c.select_soc_by_index = true;
    // The index itself is valid, so this must give the message about missing cores, not the one
    // about too few SoCs.
    c.soc_index = 2;
    c.loaded = false;
    c.error = "d1/board.xml : Board/SoC has no cores.";
    cases.push_back(c);

    c = {};
    c.name = "processor links in a circle";
    c.ziz_file = "loop1.xml";
    c.loaded = false;
    // The chain starts at loop1.xml, goes to loop2.xml and back. The message lists the links from
    // the last one followed to the first.
    c.error = "Circular reference found:\n  d1/loop2.xml -> d1/loop1.xml\n"
              "  d1/loop1.xml -> d1/loop2.xml";
    cases.push_back(c);

    c = {};
    c.name = "a link without a file";
    // The link's own file stays loaded; with nothing to follow, the load ends successfully with
    // the default processor.
    c.ziz_file = "emptylink.xml";
    c.files = {"d1/emptylink.xml"};
    c.processor = "";
    c.info = {"d1/emptylink.xml : ProcessorLink nowhere contains an empty filename."};
    cases.push_back(c);

    c = {};
    c.name = "a document without processor";
    c.ziz_file = "nothing.xml";
    c.files = {"d1/nothing.xml"};
    c.processor = "";
    c.info = {"d1/nothing.xml : Document d1/nothing.xml contains no Processor or ProcessorLink."};
    cases.push_back(c);

    c = {};
    c.name = "legacy core name";
    c.target_core = "JOV-230";
    // An id of all ones counts as no id, and the core id is 0, so the core type name is all that
    // is left to search by.
    c.jtag_id = 0xFFFFFFFF;
    c.files = {"d2/jov230.xml"};
    c.processor = "jov230";
    c.info = {"Legacy core (JOV-230) with no core ID or PRId, using ZIZ jov230.xml"};
    c.warnings = {"The processor in this SOC's hardware definition does not appear to be "
                  "compatible with a JOV-230"};
    cases.push_back(c);

    c = {};
    c.name = "a missing explicit file";
    // The message carries the name as it was given, without a search directory.
    c.ziz_file = "missing.xml";
    c.loaded = false;
    c.error = "missing.xml : No such file or directory";
    cases.push_back(c);

    struct Failure {
        std::uint32_t jtag_id;
        std::uint32_t core_id;
        const char* error;
    };
    // Both 0 and 0xFFFFFFFF stand for an absent id, and the rows use each of them for each kind of
    // id. Every combination of absent and unmatched ids has its own wording, the last row being
    // the one where both ids exist and neither matches.
    for (const Failure& f : std::vector<Failure>{
             {0xFFFFFFFF, 0,
              "This device has no Core ID or JTAG ID so automatic detection is not possible."},
             {0, 0x77,
              "No matching .core_id  file found for Core ID 0x00000077, and this device "
              "has no JTAG ID."},
             {0x77, 0xFFFFFFFF,
              "No matching .soc file found for JTAG ID 0x00000077, and this "
              "core has no Core ID."},
             {0x77, 0x78,
              "No matching .soc file found for JTAG ID 0x00000077, and no matching "
              ".core_id file found for Core ID 0x00000078."},
         }) {
        c = {};
        c.name = "nothing found";
        c.target_core = "MIPS32";
        c.jtag_id = f.jtag_id;
        c.core_id = f.core_id;
        c.loaded = false;
        c.error = f.error;
        cases.push_back(c);
    }
    return cases;
}

TEST(ZizContext, FindsAndLoadsTheCoresDescriptionByEveryRoute) {
    package_fixture p;
    write_package(p);
    // Shared by all cases, so later ones may get documents that an earlier case already loaded;
    // the outcome must not depend on that.
    bsp::CachedBspFileSystem fs;
    for (const LookupCase& c : lookup_cases()) {
        SCOPED_TRACE(c.name);
        TargetCoreRecord record;
        record.jtagId = c.jtag_id;
        record.socIndex = c.soc_index;
        record.coreIndex = c.core_index;
        record.selectSocByIndex = c.select_soc_by_index;
        bsp::ZizContext context(fs, c.target_core, record, c.core_id, c.ziz_file, p.directories());
        recording_progress progress;
        EXPECT_EQ(context.Load(progress), c.loaded);
        const std::vector<std::string> errors = p.logged(progress, zel::log_level::error);
        if (!c.loaded) {
            EXPECT_EQ(p.relative_text(context.lastError), c.error);
            // A failed load leaves neither a processor nor a memory configuration, so the checks
            // further down, which use the processor, are skipped.
            EXPECT_EQ(context.GetProcessor(), nullptr);
            EXPECT_EQ(context.memoryConfiguration, nullptr);
            EXPECT_TRUE(contains(errors, c.error));
            continue;
        }
        EXPECT_EQ(context.lastError, "");
        std::vector<std::string> files;
        for (const std::string& file : context.GetLoadedFileNames()) {
            files.push_back(p.relative(file));
        }
        EXPECT_EQ(files, c.files);
        ASSERT_NE(context.GetProcessor(), nullptr);
        // No processor name: the context's empty default processor.
        if (c.processor.empty()) {
            // Compared by address: it has to be the context's own default object, not just some
            // empty processor.
            EXPECT_EQ(context.GetProcessor(), context.defaultProcessor.get());
            EXPECT_EQ(context.GetProcessor()->GetChildCount(), 0u);
        } else {
            EXPECT_EQ(context.GetProcessor()->GetName(), c.processor);
        }
        EXPECT_EQ(context.socName, c.soc_name);
        EXPECT_EQ(context.coreName, c.core_name);
        const std::vector<std::string> info = p.logged(progress, zel::log_level::info);
        for (const std::string& line : c.info) {
            EXPECT_TRUE(contains(info, line)) << line;
        }
        for (const std::string& line : c.not_info) {
            EXPECT_FALSE(contains(info, line)) << line;
        }
        EXPECT_EQ(p.logged(progress, zel::log_level::warning), c.warnings);
        for (const std::string& line : c.errors) {
            EXPECT_TRUE(contains(errors, line)) << line;
        }
    }
}

// The memory configuration is the CoreInfo when it describes memory types, else the processor.
TEST(ZizContext, ChoosesTheMemoryConfiguration) {
    package_fixture p;
    write_package(p);
    bsp::CachedBspFileSystem fs;
    TargetCoreRecord record;
    record.coreIndex = 1;
    bsp::ZizContext context(fs, "MIPS32", record, 0, "board.xml", p.directories());
    recording_progress progress;
    ASSERT_TRUE(context.Load(progress));
    ASSERT_NE(context.memoryConfiguration, nullptr);
    // Core index 1 is s1c0, which has a memory type of its own, so the CoreInfo is chosen although
    // its link also supplies a processor.
    EXPECT_EQ(context.memoryConfiguration->GetName(), "s1c0");

    // The same context is pointed at another file and loaded again; the core index is still 1 and
    // now means c1 of chipA. That CoreInfo describes no memory, so the processor takes its place.
    context.zizFile = "chip.soc";
    ASSERT_TRUE(context.Load(progress));
    EXPECT_EQ(context.memoryConfiguration, context.GetProcessor());
}

// A core id that only the built-in table knows: the built-in description, served from memory.
TEST(ZizContext, FallsBackToTheBuiltInDescriptionOfTheCoreId) {
    package_fixture p;
    write_package(p);
    const std::uint32_t prid = 0x00019300; // the simulated board's 24Kf
    const std::pair<std::string, std::string> builtin = bsp::LookupInternalCore(prid);
    // The lookup gives a core name and a file name. Without a file name the table would not know
    // this id, and the rest of the test would check nothing useful.
    ASSERT_FALSE(builtin.second.empty());
    bsp::CachedBspFileSystem fs;
    bsp::ZizContext context(fs, "24Kf", TargetCoreRecord{}, prid, "", p.directories());
    recording_progress progress;
    ASSERT_TRUE(context.Load(progress)) << context.lastError;
    // The ids in the package's core id file are 0x1a700 and 0x1a800, so the search on disk finds
    // no match for 0x19300 and just the built-in file is loaded.
    EXPECT_EQ(context.GetLoadedFileNames(), std::vector<std::string>{builtin.second});
    EXPECT_EQ(context.coreName, builtin.first);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(context.coreName.rfind("MIPS:", 0), 0u);
    ASSERT_NE(context.GetProcessor(), nullptr);
    EXPECT_GT(context.GetProcessor()->GetChildCount(), 0u);
    // Nothing on disk is watched for a built-in file.
    EXPECT_FALSE(context.HaveFilesChanged());
}

// Time stamps are those of the files on disk, set with touch -d.
TEST(ZizContext, TellsWhetherLoadedFilesHaveChanged) {
    package_fixture p;
    write_package(p);
    bsp::CachedBspFileSystem fs;
    TargetCoreRecord record;
    record.jtagId = 0x1234abcd;
    bsp::ZizContext context(fs, "MIPS32", record, 0, "", p.directories());
    recording_progress progress;
    ASSERT_TRUE(context.Load(progress));
    // The load itself records the time stamps, so nothing counts as changed right after it.
    EXPECT_FALSE(context.HaveFilesChanged());

    // A fatal check inside the lambda leaves only the lambda; the test itself runs on if touch
    // fails.
    const auto touch = [](const std::string& date, const std::string& file) {
        ASSERT_TRUE(test_support::run_program({"/usr/bin/touch", "-d", date, file}).succeeded());
    };
    // A future time: the status-change time of the touch cannot hide it.
    touch("2040-01-02 03:04:05", p.path("d1/core.xml"));
    // The file touched was reached through the processor link: linked files are watched as well as
    // the one the search found.
    EXPECT_TRUE(context.HaveFilesChanged());
    // Takes the present time stamps as the new reference without loading anything again.
    context.ResetFilesChanged();
    EXPECT_FALSE(context.HaveFilesChanged());

    // A file that is not one of the loaded files does not count.
    touch("2041-01-01", p.path("d1/a.soc"));
    // The file a.soc belongs to the same directory and now has the latest date of all, yet this
    // context never loaded it.
    EXPECT_FALSE(context.HaveFilesChanged());

    touch("2042-01-01", p.path("d1/chip.soc"));
    EXPECT_TRUE(context.HaveFilesChanged());
    context.ResetFilesChanged();
    // A deleted file is not counted as changed.
    ASSERT_EQ(std::remove(p.path("d1/core.xml").c_str()), 0);
    // The answer stays false although a loaded file is gone, so a caller cannot use this to notice
    // a deletion.
    EXPECT_FALSE(context.HaveFilesChanged());
    // A new load records the times again.
    touch("2043-01-01", p.path("d1/chip.soc"));
    // The link in chip.soc needs this file again for the load below to succeed.
    p.write("d1/core.xml", R"(<Processor N="MIPS32"/>)");
    EXPECT_TRUE(context.HaveFilesChanged());
    ASSERT_TRUE(context.Load(progress));
    EXPECT_FALSE(context.HaveFilesChanged());
}

// Cores without identification are known by their core type name alone; the name must match
// a whole expression, in any letter case.
TEST(ZizContext, KnowsLegacyCoresByName) {
    // Each name is paired with the expected file, or with null where no expression may match.
    // Neighbouring models share a file, as KORVA-120 and KORVA-121 do. The refused names each
    // break one thing: a model number outside the known ones, a letter in front, a missing last
    // number, or a letter at the end.
    const std::pair<const char*, const char*> cases[] = {
        {"KORVA-121-3", "wob120.xml"}, {"korva-120-12", "wob120.xml"}, {"PYRN-111", "pyrn120.xml"},
        {"pyrn-122-7", "pyrn120.xml"}, {"jov", "jov220.xml"},          {"JOV220", "jov220.xml"},
        {"jov-220", "jov220.xml"},     {"jov230", "jov230.xml"},       {"Jov-310", "jov310.xml"},
        {"jov320", "jov310.xml"},      {"KORVA-123-1", nullptr},       {"xKORVA-120-1", nullptr},
        {"KORVA-120-", nullptr},       {"PYRN-131", nullptr},          {"jov-240", nullptr},
        {"jov-230x", nullptr},
    };
    package_fixture p;
    bsp::CachedBspFileSystem fs;
    for (const auto& c : cases) {
        // The directories hold no package files here: only the name of the file is determined, and
        // it need not exist.
        bsp::ZizContext context(fs, c.first, TargetCoreRecord{}, 0, "", p.directories());
        recording_progress progress;
        if (c.second == nullptr) {
            // Called directly, the search throws when nothing fits; a load turns the same failure
            // into a false result and an error text.
            EXPECT_THROW(bsp::FindZiz(context, progress), bsp::LoadError) << c.first;
        } else {
            EXPECT_EQ(bsp::FindZiz(context, progress), c.second) << c.first;
        }
    }
}

// A load cancelled through the progress object is not a failure: nothing is loaded and no
// error is kept.
TEST(ZizContext, ACancelledLoadIsNoFailure) {
    package_fixture p;
    write_package(p);
    bsp::CachedBspFileSystem fs;
    bsp::ZizContext context(fs, "MIPS32", TargetCoreRecord{}, 0, "core.xml", p.directories());
    recording_progress progress;
    // Has to be set before the load, which asks the progress object whether to go on.
    progress.go_on = false;
    // True here means only that nothing failed. Whether something was loaded shows in the
    // processor, which is null after a cancelled load.
    EXPECT_TRUE(context.Load(progress));
    EXPECT_EQ(context.lastError, "");
    EXPECT_EQ(context.GetProcessor(), nullptr);
    EXPECT_TRUE(p.logged(progress, zel::log_level::error).empty());
}

// The board table of a core's package file; empty where there is nothing to convert.
TEST(ReadBoardTable, IsEmptyWithoutAUsableBoard) {
    package_fixture p;
    p.write("d1/core.xml", R"(<Processor N="MIPS32"/>)");
    // A board whose core carries no settings gives an empty table and, unlike a missing file, no
    // error.
    p.write("d1/unconfigured.xml", R"(<Board N="b"><SoC N="s"><CoreInfo N="c"/></SoC></Board>)");
    p.write("d1/good.xml", R"(<Board N="b"><SoC N="s"><JtagID>0x1234</JtagID>
        <CoreInfo N="c"><setting N="core_zel_id">32</setting><setting N="prid">0x19300</setting></CoreInfo>
      </SoC></Board>)");
    // The field words tells whether a table is expected at all; errors is the complete list of
    // error lines for the case.
    struct Case {
        std::string file;
        bool words;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"", false, {}},
        {"d1/core.xml", false, {}},
        {"d1/unconfigured.xml", false, {}},
        {"d1/missing.xml", false, {"d1/missing.xml : No such file or directory"}},
        {"d1/good.xml", true, {}},
    };
    bsp::CachedBspFileSystem fs;
    for (const Case& c : cases) {
        TargetCoreRecord record;
        // The record takes a full path here, not a name to be searched for. No file stays an empty
        // string, since the fixture would turn it into the path of the scratch directory.
        record.zizFile = c.file.empty() ? "" : p.path(c.file);
        recording_progress progress;
        const std::vector<std::uint32_t> words = bsp::ReadBoardTable(record, fs, progress);
        EXPECT_EQ(!words.empty(), c.words) << c.file;
        EXPECT_EQ(p.logged(progress, zel::log_level::error), c.errors) << c.file;
        if (c.words) {
            // The words are read back into a table to show that the id from the JtagID element has
            // reached the SoC record.
            const bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(words);
            ASSERT_EQ(table.socs.size(), 1u);
            EXPECT_EQ(table.socs[0].soc.jtag_id, 0x1234u);
        }
    }
}

// The simulated board served by XQ-sim: its TAP's IDCODE and its core's PRId, read through the
// probe protocol, find the package written for them; its detection table goes through a board
// description and back into XQ-sim unchanged.
class ZizContextOnBoard : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // session being there.
        if (xq_sim_board::xq_sim_file() == nullptr || xq_sim_board::board_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
        }
        session_ = std::make_unique<xq_sim_board::session>(
            std::vector<std::string>{"--tap", "mips32,endian=little"}, "package lookup");
        // No idle monitoring: it could discover the chain again while a table is loaded.
        session_->device().WriteSetting(xq_sim_board::core0, "polling",
                                        integer_variant(std::uint32_t{0}),
                                        Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        reported_ = bsp::ReadLegacyBoardTable(session_->device().ProbeTDD());
        // Both tests use the first SoC without a check of their own, which this makes possible.
        ASSERT_EQ(reported_.socs.size(), 1u);
        // The core is halted, and the stop awaited, before its PRId register is read.
        session_->halt();
        session_->wait_stopped();
        prid_ = session_->reg(xq_sim_board::cp0_prid);
    }

    std::unique_ptr<xq_sim_board::session> session_;
    // The detection table as the probe gave it before any test loads another; the tests take the
    // board's ids and settings from it.
    bsp::LegacyBoardTable reported_;
    std::uint32_t prid_ = 0;
};

// Writes a number the way the package documents hold it, without leading zeros: 4660 gives 0x1234,
// and 0 gives 0x0.
std::string hex(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

TEST_F(ZizContextOnBoard, FindsThePackageByTheBoardsIds) {
    const std::uint32_t idcode = reported_.socs[0].soc.jtag_id;
    // An id of 0 would count as absent, and the SoC file written below could then never be found.
    ASSERT_NE(idcode, 0u);
    EXPECT_EQ(prid_, xq_sim_board::board_prid);
    package_fixture p;
    p.write("d1/core.xml", R"(<Processor N="MIPS32"/>)");
    // The link's path goes up one level and into d1, so it leads to the same file from either
    // search directory.
    p.write("d2/board.soc", "<SoC N=\"simulated\"><JtagID>" + hex(idcode) +
                                "</JtagID><CoreInfo N=\"core0\"><ProcessorLink N=\"l\"><src>"
                                "../d1/core.xml</src></ProcessorLink></CoreInfo></SoC>");
    bsp::CachedBspFileSystem fs;
    TargetCoreRecord record;
    record.jtagId = idcode;

    // Both ids are given, but the SoC file matches first. The SoC name below shows this, as the
    // core id route sets none.
    bsp::ZizContext by_jtag(fs, "MIPS32", record, prid_, "", p.directories());
    recording_progress progress;
    ASSERT_TRUE(by_jtag.Load(progress)) << by_jtag.lastError;
    EXPECT_EQ(by_jtag.socName, "simulated");
    EXPECT_EQ(by_jtag.coreName, "core0");
    ASSERT_EQ(by_jtag.GetLoadedFileNames().size(), 2u);
    EXPECT_EQ(p.relative(by_jtag.GetLoadedFileNames()[0]), "d2/board.soc");

    // Without the SoC file the PRId finds the built-in description, whose every register
    // reference the register map resolves.
    bsp::ZizContext by_prid(fs, "MIPS32", TargetCoreRecord{}, prid_, "", p.directories());
    ASSERT_TRUE(by_prid.Load(progress)) << by_prid.lastError;
    ASSERT_EQ(by_prid.GetLoadedFileNames().size(), 1u);
    // The package has no core id file, so a match by PRId can only come from the built-in
    // descriptions.
    EXPECT_TRUE(bsp::IsInternalName(by_prid.GetLoadedFileNames()[0]));
    ASSERT_NE(by_prid.registerMap, nullptr);
    // PRId itself, coprocessor 0 register 15 select 0, is among them.
    const std::uint32_t prid_index = targets::register_index(targets::abi::numeric, "cp0.15.0");
    EXPECT_NO_THROW(by_prid.registerMap->GetRegisterNames(prid_index));
    EXPECT_THROW(by_prid.registerMap->GetRegisterNames(0xFFFFFFFF), std::runtime_error);
    // Collects pointers to the registers met in the walk. They point into the description held by
    // by_prid, which must stay loaded while they are in use.
    struct RegNames : bsp::ObjectVisitor {
        void Visit(const bsp::Reg& reg) override { regs.push_back(&reg); }
        std::vector<const bsp::Reg*> regs;
    } walk;
    bsp::WalkByType(by_prid.GetProcessor(), walk);
    // Keeps the loop below from passing without having checked anything.
    EXPECT_GT(walk.regs.size(), 10u);
    // Each register goes from its address and memory type to a reference, from there to an index,
    // and from the index back to names. Its own name has to be among them, but others may share
    // the index, so the list is searched and not compared.
    for (const bsp::Reg* reg : walk.regs) {
        const std::string reference =
            bsp::RegMap::RegisterReference(reg->address, reg->memoryTypeName);
        ASSERT_FALSE(reference.empty()) << reg->GetName();
        const std::vector<std::string> names = by_prid.registerMap->GetRegisterNames(
            targets::register_index(targets::abi::numeric, reference));
        EXPECT_TRUE(contains(names, reg->GetName())) << reg->GetName();
    }
}

TEST_F(ZizContextOnBoard, BoardTableRoundTripsThroughXqSim) {
    const bsp::LegacySoC& soc = reported_.socs[0];
    // The core is held through a base class, so the cast gives null for a core table of another
    // kind, which the next check catches.
    const auto* core = dynamic_cast<const xq::mips_core_table*>(soc.cores.at(0).get());
    ASSERT_NE(core, nullptr);
    std::ostringstream board;
    // The description is built from the reported table field by field; a field left out here could
    // not come back from the conversion with its value.
    board << "<Board N=\"sim\"><setting N=\"taps_on_chain\">" << hex(reported_.board.taps_on_chain)
          << "</setting><SoC N=\"chip\">";
    const std::pair<const char*, std::uint32_t> soc_settings[] = {
        {"pos_in_chain", soc.soc.pos_in_chain},
        {"ir_length", soc.soc.ir_length},
        {"jtag_id", soc.soc.jtag_id},
        {"j_zel_attn", soc.soc.j_zel_attn},
        {"tap_type", soc.soc.tap_type},
        {"j_zel_status", soc.soc.j_zel_status},
        {"j_zel_control", soc.soc.j_zel_control},
        {"taps_per_soc", soc.soc.taps_per_soc}};
    // The numbers go through hex, which formats them in a stream of its own. The board stream
    // therefore stays decimal for the core_zel_id and the config indexes written later.
    for (const auto& setting : soc_settings) {
        board << "<setting N=\"" << setting.first << "\">" << hex(setting.second) << "</setting>";
    }
    board << "<CoreInfo N=\"core0\"><setting N=\"core_zel_id\">" << core->core_zel_id
          << "</setting><setting N=\"dcr\">" << hex(core->dcr) << "</setting><setting N=\"prid\">"
          << hex(core->prid) << "</setting>";
    // Each configuration word becomes a setting with its index in the name, from config[0]
    // upwards, as many as the core reported.
    for (std::size_t i = 0; i < core->config.size(); ++i) {
        board << "<setting N=\"config[" << i << "]\">" << hex(core->config[i]) << "</setting>";
    }
    board << "</CoreInfo></SoC></Board>";
    package_fixture p;
    p.write("d1/sim.xml", board.str());

    bsp::CachedBspFileSystem fs;
    TargetCoreRecord record;
    record.zizFile = p.path("d1/sim.xml");
    recording_progress progress;
    const std::vector<std::uint32_t> written = bsp::ReadBoardTable(record, fs, progress);
    // Without a table the rest has nothing to load, so the last logged line is shown as the likely
    // reason.
    ASSERT_FALSE(written.empty()) << (progress.lines.empty() ? "" : progress.lines.back().second);

    // A probe reset leaves XQ-sim uncommitted, where it takes a table.
    session_->device().Reset(xq_sim_board::core0, Nail::ResetType::probe, false);
    // Loaded after the reset and read back at once, so that the comparison is with what the
    // simulator took from this table.
    session_->device().LoadTDD(written);
    const std::vector<std::uint32_t> taken = session_->device().ProbeTDD();
    // The board and SoC records come back word for word; XQ-sim extends its core records past
    // the configuration words, which come back unchanged.
    const std::size_t head = xq::board_table::canonical_words + xq::soc_table::canonical_words;
    const std::size_t core_words = 4 + 8;
    // Both tables must reach this far, or the iterator ranges below would run past their ends.
    ASSERT_GE(taken.size(), head + core_words);
    ASSERT_GE(written.size(), head + core_words);
    // Word 0 is left out of the comparison, and so is everything after the first core's leading
    // words, so the table read back may be longer than the one written.
    EXPECT_EQ(std::vector<std::uint32_t>(taken.begin() + 1, taken.begin() + head + core_words),
              std::vector<std::uint32_t>(written.begin() + 1, written.begin() + head + core_words));
    // Reading the words back as a table checks the same values by field, the core's PRId and the
    // whole configuration list included, against those first reported.
    const bsp::LegacyBoardTable read_back = bsp::ReadLegacyBoardTable(taken);
    ASSERT_EQ(read_back.socs.size(), 1u);
    EXPECT_EQ(read_back.socs[0].soc.jtag_id, soc.soc.jtag_id);
    const auto* taken_core =
        dynamic_cast<const xq::mips_core_table*>(read_back.socs[0].cores.at(0).get());
    ASSERT_NE(taken_core, nullptr);
    EXPECT_EQ(taken_core->prid, core->prid);
    EXPECT_EQ(taken_core->config, core->config);
}

} // namespace
