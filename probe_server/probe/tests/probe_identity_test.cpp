#include "probe_server/probe/probe_identity.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using test_support::file_contents;
using test_support::scratch_directory;

const char* const default_line = "jtag_clock 30000000\n";
const char* const no_clock_warning = "No JTAG Clock value detected. Using default (30MHz)";

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

using log_test::diagnostic_log;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Every INI file of the probe inside a scratch directory.
class ProbeIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        places.qb31_ini = scratch.path() + "var/QB31.ini";
        places.qb33_ini = scratch.path() + "root/QB33.ini";
        places.qb34_ini = scratch.path() + "QB34.ini";
        places.trace_home = scratch.path() + "home/quillbox/";
        places.trace_attribute = scratch.path() + "attribute";
        ::mkdir((scratch.path() + "var").c_str(), 0755);
        ::mkdir((scratch.path() + "root").c_str(), 0755);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    probe_identity qb34() const { return probe_identity("Quillbox 34", places); }

    scratch_directory scratch;
    probe_locations places;
};

TEST_F(ProbeIdentityTest, TheProductTextDecidesTheModel) {
    const struct {
        const char* product;
        std::int32_t model;
        const char* long_name;
        const char* short_name;
    } cases[] = {
        {"Quillbox 34", 34, "Quillbox", "Quillbox QB34"},
        {"Quillbox 34 rev C (lab 2)", 34, "Quillbox", "Quillbox QB34"},
        {"Quillbox 3", 0, "Virtual Probe", "Virtual Probe"},
        {"Quillbox 33", 0, "Virtual Probe", "Virtual Probe"},
        {"quillbox 34", 0, "Virtual Probe", "Virtual Probe"},
        {"", 0, "Virtual Probe", "Virtual Probe"},
        {"XQ-sim", 0, "Virtual Probe", "Virtual Probe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        const probe_identity id(c.product, places);
        EXPECT_EQ(id.model_number(), c.model);
        EXPECT_EQ(id.long_name(), c.long_name);
        EXPECT_EQ(id.short_name(), c.short_name);
        EXPECT_EQ(id.product_text(), c.product);
    }
}

TEST_F(ProbeIdentityTest, FirmwareVersionAndBuildStamp) {
    const probe_identity virtual_probe("workstation", places);
    EXPECT_EQ(virtual_probe.firmware_major(), 8u);
    EXPECT_EQ(virtual_probe.firmware_minor(), 6u);
    EXPECT_EQ(virtual_probe.firmware_patch(), 5u);
    EXPECT_EQ(virtual_probe.firmware_build(), 1513346799u);
    const probe_identity hardware = qb34();
    EXPECT_EQ(hardware.firmware_major(), 2u);
    EXPECT_EQ(hardware.firmware_minor(), 4u);
    EXPECT_EQ(hardware.firmware_patch(), 3u);
    EXPECT_EQ(hardware.firmware_build(), 0u);
    EXPECT_EQ(hardware.build_date(), "Dec 15 2017");
    EXPECT_EQ(hardware.build_time(), "14:35:28");
    EXPECT_FALSE(hardware.dhcp_supported());
    EXPECT_FALSE(hardware.dhcp_enabled());
}

TEST_F(ProbeIdentityTest, EachModelHasItsIniFile) {
    EXPECT_EQ(probe_identity("x", 31, places).ini_path(), places.qb31_ini);
    EXPECT_EQ(probe_identity("x", 32, places).ini_path(), places.qb31_ini);
    EXPECT_EQ(probe_identity("x", 33, places).ini_path(), places.qb33_ini);
    EXPECT_EQ(qb34().ini_path(), places.qb34_ini);
    EXPECT_EQ(probe_identity("x", places).ini_path(), "");
    EXPECT_EQ(probe_identity("x", 35, places).ini_path(), "");
    EXPECT_EQ(probe_identity("x", 32, places).firmware_major(), 2u);
}

TEST_F(ProbeIdentityTest, AVirtualProbeKeepsTheClockInMemory) {
    probe_identity id("workstation", places);
    EXPECT_EQ(id.load_jtag_clock(), 0u);
    id.save_jtag_clock(12500000);
    EXPECT_EQ(id.load_jtag_clock(), 12500000u);
    EXPECT_FALSE(exists(places.qb34_ini));
    EXPECT_FALSE(exists(places.qb31_ini));
}

TEST_F(ProbeIdentityTest, AMissingIniFileIsCreatedWithTheDefaultOnce) {
    probe_identity id("x", 31, places);
    EXPECT_EQ(id.load_jtag_clock(), 30000000u);
    EXPECT_EQ(file_contents(places.qb31_ini), default_line);
    EXPECT_EQ(id.load_jtag_clock(), 30000000u);
    EXPECT_EQ(file_contents(places.qb31_ini), default_line);
    EXPECT_EQ(count_of(diagnostic_log("XQ Info Log"), no_clock_warning), 1u);
}

TEST_F(ProbeIdentityTest, TheClockLineIsReadWhereverItStands) {
    write_file(places.qb33_ini, "ip 10.0.0.2\njtag_clock 15000000\nmask 255\n");
    probe_identity id("x", 33, places);
    EXPECT_EQ(id.load_jtag_clock(), 15000000u);
    EXPECT_EQ(count_of(diagnostic_log("XQ Info Log"), no_clock_warning), 0u);
}

TEST_F(ProbeIdentityTest, SavingTheStoredClockLeavesTheFileUntouched) {
    write_file(places.qb34_ini, "jtag_clock 20000000\n");
    struct utimbuf old_times = {1000000000, 1000000000};
    ASSERT_EQ(::utime(places.qb34_ini.c_str(), &old_times), 0);
    struct stat before;
    ASSERT_EQ(::stat(places.qb34_ini.c_str(), &before), 0);

    probe_identity id = qb34();
    id.save_jtag_clock(20000000);

    struct stat after;
    ASSERT_EQ(::stat(places.qb34_ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
    EXPECT_EQ(file_contents(places.qb34_ini), "jtag_clock 20000000\n");
}

TEST_F(ProbeIdentityTest, SavingReplacesOnlyTheClockLine) {
    write_file(places.qb34_ini, "jtag_clock 20000000\nother_key 7\n");
    probe_identity id = qb34();
    id.save_jtag_clock(25000000);
    EXPECT_EQ(file_contents(places.qb34_ini), "jtag_clock 25000000\nother_key 7\n");
    EXPECT_EQ(id.load_jtag_clock(), 25000000u);
    EXPECT_FALSE(exists(places.qb34_ini + ".old"));
}

TEST_F(ProbeIdentityTest, AFileWithoutAClockLineGetsItAppended) {
    write_file(places.qb34_ini, "alpha 1\nbeta 2\n");
    probe_identity id = qb34();
    id.save_jtag_clock(25000000);
    EXPECT_EQ(file_contents(places.qb34_ini), "alpha 1\nbeta 2\njtag_clock 25000000\n");
    EXPECT_FALSE(exists(places.qb34_ini + ".old"));
}

TEST_F(ProbeIdentityTest, ALastLineWithoutNewlineKeepsItsOwnLine) {
    write_file(places.qb34_ini, "alpha 1");
    probe_identity id = qb34();
    EXPECT_EQ(id.load_jtag_clock(), 30000000u);
    EXPECT_EQ(file_contents(places.qb34_ini), std::string("alpha 1\n") + default_line);
    EXPECT_EQ(id.load_jtag_clock(), 30000000u);
}

TEST_F(ProbeIdentityTest, LongLinesAreKeptWhole) {
    // The key stands 29 characters into a longer line: it is not the clock line.
    const std::string long_line = std::string(29, 'c') + "jtag_clock 5 and more text\n";
    write_file(places.qb34_ini, long_line);
    probe_identity id = qb34();
    EXPECT_EQ(id.load_jtag_clock(), 30000000u);
    id.save_jtag_clock(10000000);
    EXPECT_EQ(file_contents(places.qb34_ini), long_line + "jtag_clock 10000000\n");
}

TEST_F(ProbeIdentityTest, AnUnreadableIniFileReadsAsZeroAndSavingLogsTheMove) {
    places.qb34_ini = scratch.path() + "missing/QB34.ini";
    probe_identity id = qb34();
    EXPECT_EQ(id.load_jtag_clock(), 0u);
    id.save_jtag_clock(1000000);
    EXPECT_NE(diagnostic_log("XQ Error Log").find("Failed to move QB34.ini"), std::string::npos);
    EXPECT_EQ(id.load_jtag_clock(), 0u);
}

TEST_F(ProbeIdentityTest, OddClockTextsReadAsTheirNumberOrZero) {
    const struct {
        const char* line;
        std::uint32_t clock;
    } cases[] = {
        {"jtag_clock 4000000\n", 4000000},
        {"jtag_clock\n", 0},
        {"jtag_clock", 0},
        {"jtag_clock x\n", 0},
        {"jtag_clock 99999999999\n", 0},
        {"jtag_clock 4294967295\n", 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(places.qb34_ini, c.line);
        EXPECT_EQ(qb34().load_jtag_clock(), c.clock);
    }
}

TEST_F(ProbeIdentityTest, TheQb34KeepsItsFileInTheWorkingDirectory) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    probe_identity id("Quillbox 34", probe_locations::defaults());
    EXPECT_EQ(id.ini_path(), "QB34.ini");
    id.save_jtag_clock(5000000);
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(file_contents(scratch.path() + "QB34.ini"), "jtag_clock 5000000\n");
}

TEST_F(ProbeIdentityTest, SectionCrcsStartUnrecorded) {
    probe_identity id = qb34();
    for (auto s : {firmware_section::kernel, firmware_section::user, firmware_section::variable,
                   firmware_section::fpga}) {
        EXPECT_FALSE(id.recorded_crc(s).has_value());
    }
    id.record_crc(firmware_section::variable, 0xdeadbeef);
    EXPECT_EQ(id.recorded_crc(firmware_section::variable), 0xdeadbeefu);
    EXPECT_FALSE(id.recorded_crc(firmware_section::kernel).has_value());
}

} // namespace
