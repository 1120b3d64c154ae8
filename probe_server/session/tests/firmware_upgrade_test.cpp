#include "probe_server/session/firmware_upgrade.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::file_contents;

// Writes a firmware image as the probe's build tools lay it out, with zlib's CRC-32. The one
// argument is a JSON record: out, major, minor, version, product, sections (each a name and
// either a file or a size and seed; size_field overrides the table's size), optionally crc (the
// header CRC as given) and processed (how many sections the header CRC covers). Prints the
// header CRC and then each section's CRC, in hexadecimal.
const char* const image_builder = R"PY(
import json, struct, sys, zlib
layout = json.loads(sys.argv[1])
table = b""
bodies = []
for s in layout["sections"]:
    if "file" in s:
        body = open(s["file"], "rb").read()
    else:
        body = bytes((s.get("seed", 1) + i * 13) % 251 for i in range(s["size"]))
    table += struct.pack(">4sII", s["name"].encode(), s.get("size_field", len(body)),
                         zlib.crc32(body) & 0xFFFFFFFF)
    bodies.append(body)
table = table.ljust(48, b"\0")
covered = b"".join(bodies[:layout.get("processed", len(bodies))])
whole = layout.get("crc", zlib.crc32(covered) & 0xFFFFFFFF)
header = struct.pack(">II3sBI", layout["major"], layout["minor"], layout["version"].encode(),
                     layout["product"], whole)
with open(layout["out"], "wb") as f:
    f.write(header + table + b"".join(bodies))
print(" ".join("%08x" % c for c in [whole] + [zlib.crc32(b) & 0xFFFFFFFF for b in bodies]))
)PY";

// A maintenance program that records how it was called and exits with the status that a file
// of the test names (0 when there is none).
const char* const stand_in_script = R"SH(#!/bin/sh
name=$(basename "$0")
printf '%s %s\n' "$name" "$*" >> "$ROOT/calls.log"
printf '%s|%s|%s|%s\n' "$name" "$(pwd)" "$XQ_FIRMWARE_DIRECTORY" "$(ls | sort | tr '\n' ' ')" \
    >> "$ROOT/where.log"
if [ "$name" = dpkg ]; then dpkg-deb --field "$2" Package >> "$ROOT/package.log"; fi
if [ -f "$ROOT/status/$name" ]; then exit "$(cat "$ROOT/status/$name")"; fi
exit 0
)SH";

const char* const stand_in_names[] = {"update_firmware_before", "update_firmware_after", "dpkg",
                                      "shutdown"};

struct section_layout {
    std::string name;
    std::size_t size = 0;
    int seed = 1;
    std::string file;     // taken instead of size and seed when set
    long size_field = -1; // the table's size when not -1
};

section_layout section(const std::string& name, std::size_t size, int seed) {
    section_layout s;
    s.name = name;
    s.size = size;
    s.seed = seed;
    return s;
}

section_layout section_file(const std::string& name, const std::string& file) {
    section_layout s;
    s.name = name;
    s.file = file;
    return s;
}

struct image_layout {
    std::uint32_t major = 2;
    std::uint32_t minor = 7;
    std::string version = "rc";
    int product = 0;
    std::vector<section_layout> sections;
    long crc = -1;      // the header CRC as given when not -1
    int processed = -1; // sections the header CRC covers, all when -1
};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    const std::string text = file_contents(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(file_contents(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs the call and returns the failure it raised: (category, code, text); empty text when it
// raised nothing.
struct failure {
    int category = 0;
    int code = 0;
    std::string text;
};
failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return {e.category(), e.code(), e.what()};
    }
    return {};
}

std::string error_log() {
    char buffer[65536];
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Error Log", buffer, sizeof buffer, 0, total);
    return std::string(buffer, n);
}

class firmware_upgrade_test : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        root_ = scratch_.path();
        for (const char* dir : {"bin", "status", "qb34", "other", "packages"}) {
            ASSERT_EQ(::mkdir((root_ + dir).c_str(), 0700), 0);
        }
        std::string script = stand_in_script;
        script.insert(script.find('\n') + 1, "ROOT=" + root_ + "\n");
        for (const char* name : stand_in_names) {
            const std::string path = root_ + "bin/" + name;
            write_file(path, script);
            ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        }
        places_.qb34_parent = root_ + "qb34";
        places_.other_parent = root_ + "other";
        places_.search_path = root_ + "bin";
    }

    probe_identity identity(std::int32_t model) const {
        probe_locations places;
        places.qb31_ini = root_ + "QB31.ini";
        places.qb33_ini = root_ + "QB33.ini";
        places.qb34_ini = root_ + "QB34.ini";
        places.trace_home = root_;
        return probe_identity("test probe", model, places);
    }

    // Builds the image; returns the header CRC followed by the section CRCs.
    std::vector<std::uint32_t> build(const image_layout& layout, const std::string& out) const {
        std::ostringstream json;
        json << "{\"out\":\"" << out << "\",\"major\":" << layout.major
             << ",\"minor\":" << layout.minor << ",\"version\":\"" << layout.version
             << "\",\"product\":" << layout.product;
        if (layout.crc >= 0) {
            json << ",\"crc\":" << layout.crc;
        }
        if (layout.processed >= 0) {
            json << ",\"processed\":" << layout.processed;
        }
        json << ",\"sections\":[";
        for (std::size_t i = 0; i < layout.sections.size(); ++i) {
            const section_layout& s = layout.sections[i];
            json << (i ? "," : "") << "{\"name\":\"" << s.name << "\"";
            if (!s.file.empty()) {
                json << ",\"file\":\"" << s.file << "\"";
            } else {
                json << ",\"size\":" << s.size << ",\"seed\":" << s.seed;
            }
            if (s.size_field >= 0) {
                json << ",\"size_field\":" << s.size_field;
            }
            json << "}";
        }
        json << "]}";
        const std::string printed =
            ipc::check_output({"/usr/bin/python3", "-c", image_builder, json.str()});
        std::istringstream in(printed);
        std::vector<std::uint32_t> crcs;
        for (std::string word; in >> word;) {
            crcs.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
        }
        return crcs;
    }

    // A Debian package of the test's own.
    std::string package(const std::string& name) const {
        const std::string tree = root_ + "packages/" + name;
        ipc::check_output({"/bin/mkdir", "-p", tree + "/DEBIAN", tree + "/usr/share/" + name});
        write_file(tree + "/DEBIAN/control", "Package: " + name +
                                                 "\nVersion: 1.0\nArchitecture: all\n"
                                                 "Maintainer: Test <test@example.invalid>\n"
                                                 "Description: firmware test package\n");
        write_file(tree + "/usr/share/" + name + "/payload", "firmware payload\n");
        const std::string deb = root_ + "packages/" + name + ".deb";
        ipc::check_output({"/usr/bin/dpkg-deb", "--build", "--root-owner-group", tree, deb});
        return deb;
    }

    // flash_start, the image in packets of at most chunk bytes, flash_end.
    void send(firmware_upgrade& upgrade, probe_identity& probe,
              const std::vector<std::uint8_t>& image, std::size_t chunk = 1000) {
        upgrade.flash_start(probe, static_cast<std::uint32_t>(image.size()));
        for (std::size_t at = 0; at < image.size(); at += chunk) {
            const std::size_t n = std::min(chunk, image.size() - at);
            upgrade.flash_data(static_cast<std::uint32_t>(n), request_bytes{image.data() + at, n});
        }
        upgrade.flash_end(probe);
    }

    failure send_image(firmware_upgrade& upgrade, probe_identity& probe,
                       const image_layout& layout) {
        const std::string path = root_ + "image.in";
        build(layout, path);
        const std::vector<std::uint8_t> image = read_bytes(path);
        return failure_of([&] { send(upgrade, probe, image); });
    }

    std::vector<std::string> calls() const { return lines_of(root_ + "calls.log"); }
    void exit_status(const std::string& program, int status) {
        write_file(root_ + "status/" + program, std::to_string(status));
    }

    test_support::scratch_directory scratch_;
    std::string root_;
    firmware_upgrade_places places_;
};

TEST_F(firmware_upgrade_test, crc32_matches_the_standard_check_value) {
    const std::string check = "123456789";
    EXPECT_EQ(
        firmware_upgrade::crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
        0xCBF43926u);
    // Continuing a run gives the CRC of the concatenation.
    const auto* p = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(firmware_upgrade::crc32(p + 4, 5, firmware_upgrade::crc32(p, 4)), 0xCBF43926u);
}

TEST_F(firmware_upgrade_test, qb34_installs_a_debian_package_and_schedules_the_restart) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    const std::string deb = package("xq-firmware-test");
    image_layout layout;
    layout.product = 34;
    layout.sections = {section_file("deb", deb)};
    ASSERT_EQ(send_image(upgrade, probe, layout).text, "");

    const std::string dir = upgrade.working_directory();
    ASSERT_EQ(dir.rfind(root_ + "qb34/", 0), 0u) << dir;
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"update_firmware_before ", "dpkg -i " + dir + "/deb",
                                        "update_firmware_after ", "shutdown -r +1"}));
    EXPECT_EQ(file_contents(root_ + "package.log"), "xq-firmware-test\n");
    EXPECT_EQ(file_contents(dir + "/deb"), file_contents(deb));
    // The scripts run in the working directory and are told it.
    for (const std::string& line : lines_of(root_ + "where.log")) {
        EXPECT_EQ(line.substr(line.find('|')), "|" + dir + "|" + dir + "|deb image.fsh ") << line;
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(upgrade.image_open());
}

TEST_F(firmware_upgrade_test, older_model_splits_four_sections_and_checks_the_whole_crc) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(33);
    image_layout layout;
    layout.product = 33;
    layout.sections = {section("krnl", 300, 1), section("usr", 70, 2), section("var", 1, 3),
                       section("fpga", 2000, 4)};
    const std::string path = root_ + "image.in";
    const std::vector<std::uint32_t> crcs = build(layout, path);
    ASSERT_EQ(failure_of([&] { send(upgrade, probe, read_bytes(path), 333); }).text, "");

    const std::string dir = upgrade.working_directory();
    ASSERT_EQ(dir.rfind(root_ + "other/", 0), 0u) << dir;
    // No package in the image: nothing for the package tool.
    EXPECT_EQ(calls(), (std::vector<std::string>{"update_firmware_before ",
                                                 "update_firmware_after ", "shutdown -r +1"}));
    const std::vector<std::uint8_t> image = read_bytes(path);
    std::size_t at = 64;
    const char* names[] = {"krnl", "usr", "var", "fpga"};
    const std::size_t sizes[] = {300, 70, 1, 2000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read_bytes(dir + "/" + names[i]),
                  std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + sizes[i]))
            << names[i];
        at += sizes[i];
        EXPECT_EQ(probe.recorded_crc(static_cast<firmware_section>(i)), crcs[i + 1]) << names[i];
    }
}

TEST_F(firmware_upgrade_test, damaged_crc_is_refused_before_any_script_and_records_nothing) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(31);
    image_layout layout;
    layout.product = 31;
    layout.sections = {section("krnl", 100, 1)};
    layout.crc = 0x12345678;
    const failure f = send_image(upgrade, probe, layout);
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, firmware_upgrade::crc_mismatch_text);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(probe.recorded_crc(firmware_section::kernel));
    EXPECT_NE(error_log().find("ERROR: CRC bad, expected 12345678 calculated"), std::string::npos);
}

TEST_F(firmware_upgrade_test, qb34_covers_only_the_first_section) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    image_layout layout;
    layout.product = 0;
    layout.sections = {section("deb", 50, 1), section("krnl", 10, 2)};
    layout.processed = 1;
    exit_status("dpkg", 0);
    EXPECT_EQ(send_image(upgrade, probe, layout).text, "");
    EXPECT_FALSE(std::ifstream(upgrade.working_directory() + "/krnl").good());
}

struct range_case {
    std::int32_t model;
    const char* name;
    long size_field;
    const char* expected; // the failure; "Failed to read firmware subsection" means it passed
};

class firmware_range_test : public firmware_upgrade_test,
                            public ::testing::WithParamInterface<range_case> {};

// The table claims more data than the image holds, so a size that passes the range check fails
// only when its data is copied.
const char* const passed_range = "Failed to read firmware subsection";

TEST_P(firmware_range_test, section_sizes_are_held_to_the_model_limit) {
    const range_case& c = GetParam();
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(c.model);
    image_layout layout;
    layout.product = 0;
    section_layout s = section(c.name, 4, 1);
    s.size_field = c.size_field;
    layout.sections = {s};
    const failure f = send_image(upgrade, probe, layout);
    EXPECT_EQ(f.text, c.expected);
    EXPECT_EQ(f.code, 1);
    EXPECT_TRUE(calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    limits, firmware_range_test,
    ::testing::Values(range_case{31, "krnl", 0x380000, passed_range},
                      range_case{31, "krnl", 0x380001, "ERROR kernel image is too big"},
                      range_case{32, "usr", 0xB80001, "ERROR usr image is too big"},
                      range_case{33, "usr", 0x3A40000, passed_range},
                      range_case{33, "var", 0x140001, "ERROR var image is too big"},
                      range_case{31, "var", 0xB0000, passed_range},
                      range_case{33, "fpga", 0x400001, "ERROR fpga image is too big"},
                      range_case{33, "deb", 0x8000001, "ERROR deb image is too big"},
                      range_case{34, "deb", 0x8000000, passed_range},
                      range_case{34, "krnl", 1, "ERROR kernel image is too big"},
                      range_case{31, "boot", 4, "ERROR invalid section name"}));

struct product_case {
    std::int32_t model;
    int product;
    std::uint32_t major;
    const char* expected;
};

class firmware_product_test : public firmware_upgrade_test,
                              public ::testing::WithParamInterface<product_case> {};

TEST_P(firmware_product_test, product_id_and_version_are_checked) {
    const product_case& c = GetParam();
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(c.model);
    image_layout layout;
    layout.product = c.product;
    layout.major = c.major;
    layout.sections = {section("var", 8, 1)};
    if (c.model == 0) {
        layout.processed = 0; // a virtual probe processes no section
    }
    EXPECT_EQ(send_image(upgrade, probe, layout).text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    products, firmware_product_test,
    ::testing::Values(product_case{31, 0, 1, ""},
                      product_case{34, 0, 1, "ERROR var image is too big"},
                      product_case{0, 0, 1, ""}, product_case{34, 33, 2, "Bad product id"},
                      product_case{33, 35, 2, "Bad product id"},
                      product_case{31, 31, 1, "Minimum supported firmware is 2.0.0.0"},
                      product_case{31, 31, 2, ""},
                      product_case{32, 32, 1, "Minimum supported firmware is 2.0.0.0"},
                      product_case{33, 33, 1, ""}));

TEST_F(firmware_upgrade_test, bad_product_is_logged_with_the_image_product) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    image_layout layout;
    layout.product = 33;
    layout.sections = {section("deb", 8, 1)};
    EXPECT_EQ(send_image(upgrade, probe, layout).text, "Bad product id");
    EXPECT_NE(error_log().find("Bad product id, got 33"), std::string::npos);
}

TEST_F(firmware_upgrade_test, announced_size_must_match_the_data_sent) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(31);
    const std::vector<std::uint8_t> data(1200, 0x5A);

    upgrade.flash_start(probe, 1000);
    upgrade.flash_data(600, request_bytes{data.data(), 600});
    failure f = failure_of([&] { upgrade.flash_end(probe); });
    EXPECT_EQ(f.text, firmware_upgrade::less_data_text);
    EXPECT_EQ(f.code, 1);
    EXPECT_NE(error_log().find("FlashData has sent less data than FlashStart contracted: 400\n"),
              std::string::npos);

    upgrade.flash_start(probe, 1000);
    upgrade.flash_data(1200, request_bytes{data.data(), 1200});
    f = failure_of([&] { upgrade.flash_end(probe); });
    EXPECT_EQ(f.text, firmware_upgrade::more_data_text);
    EXPECT_NE(error_log().find("FlashData has sent more data than FlashStart contracted: -200\n"),
              std::string::npos);
    EXPECT_TRUE(calls().empty());
}

TEST_F(firmware_upgrade_test, packet_length_is_taken_as_sixteen_bits_and_checked) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(31);
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
    upgrade.flash_start(probe, 100);
    upgrade.flash_data(0x10005, request_bytes{data.data(), 5});
    EXPECT_EQ(upgrade.remainder(), 95);
    EXPECT_EQ(read_bytes(upgrade.working_directory() + "/image.fsh"),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    // A length beyond the bytes that came is a bad parameter and writes nothing.
    const failure f = failure_of([&] { upgrade.flash_data(8, request_bytes{data.data(), 7}); });
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(upgrade.remainder(), 95);
}

TEST_F(firmware_upgrade_test, data_and_end_without_an_open_image_fail) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    const std::uint8_t byte = 0;
    for (const failure& f : {failure_of([&] {
                                 upgrade.flash_data(1, request_bytes{&byte, 1});
                             }),
                             failure_of([&] { upgrade.flash_end(probe); })}) {
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, firmware_upgrade::not_open_text);
    }
    // flash_end closes the image: a second one has nothing to end.
    image_layout layout;
    layout.sections = {section("deb", 8, 1)};
    EXPECT_EQ(send_image(upgrade, probe, layout).text, "");
    EXPECT_EQ(failure_of([&] { upgrade.flash_end(probe); }).text, firmware_upgrade::not_open_text);
    EXPECT_EQ(failure_of([&] {
                  upgrade.flash_data(1, request_bytes{&byte, 1});
              }).text,
              firmware_upgrade::not_open_text);
}

TEST_F(firmware_upgrade_test, each_upgrade_gets_a_fresh_directory_and_the_last_is_removed) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    upgrade.flash_start(probe, 10);
    const std::string first = upgrade.working_directory();
    upgrade.flash_start(probe, 10);
    const std::string second = upgrade.working_directory();
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::ifstream(first + "/image.fsh").good());
    EXPECT_EQ(read_bytes(second + "/image.fsh").size(), 0u);
}

TEST_F(firmware_upgrade_test, unchanged_sections_are_left_out_of_a_second_upgrade) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(31);
    image_layout layout;
    layout.product = 31;
    layout.sections = {section("krnl", 64, 1), section("usr", 32, 2)};
    ASSERT_EQ(send_image(upgrade, probe, layout).text, "");
    layout.sections[1].seed = 9; // a new user section, the same kernel
    ASSERT_EQ(send_image(upgrade, probe, layout).text, "");

    const std::vector<std::string> where = lines_of(root_ + "where.log");
    ASSERT_EQ(where.size(), 6u);
    // The second upgrade's scripts see the new user section only.
    EXPECT_EQ(where[3].substr(where[3].rfind('|')), "|image.fsh usr ");
    EXPECT_EQ(where[0].substr(where[0].rfind('|')), "|image.fsh krnl usr ");
}

TEST_F(firmware_upgrade_test, crcs_are_recorded_only_after_a_successful_installation) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(31);
    image_layout layout;
    layout.product = 31;
    layout.sections = {section("krnl", 64, 1)};
    exit_status("update_firmware_after", 3);
    const failure f = send_image(upgrade, probe, layout);
    EXPECT_EQ(f.text, firmware_upgrade::command_failed_text);
    EXPECT_FALSE(probe.recorded_crc(firmware_section::kernel));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"update_firmware_before ", "update_firmware_after "}));

    // The retry installs the kernel again instead of taking it for unchanged.
    exit_status("update_firmware_after", 0);
    ASSERT_EQ(send_image(upgrade, probe, layout).text, "");
    EXPECT_TRUE(std::ifstream(upgrade.working_directory() + "/krnl").good());
    EXPECT_TRUE(probe.recorded_crc(firmware_section::kernel));
}

TEST_F(firmware_upgrade_test, failed_preparation_stops_everything) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    image_layout layout;
    layout.sections = {section("deb", 16, 1)};
    exit_status("update_firmware_before", 1);
    const failure f = send_image(upgrade, probe, layout);
    EXPECT_EQ(f.text, firmware_upgrade::preparation_failed_text);
    EXPECT_EQ(calls(), (std::vector<std::string>{"update_firmware_before "}));
}

TEST_F(firmware_upgrade_test, failed_package_install_aborts_and_fails_without_restart) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    image_layout layout;
    layout.sections = {section("deb", 16, 1)};
    exit_status("dpkg", 2);
    const failure f = send_image(upgrade, probe, layout);
    EXPECT_EQ(f.text, firmware_upgrade::command_failed_text);
    const std::string dir = upgrade.working_directory();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"update_firmware_before ", "dpkg -i " + dir + "/deb",
                                        "update_firmware_after --abort"}));
    EXPECT_NE(error_log().find("Failed to execute command: dpkg -i " + dir + "/deb\n"),
              std::string::npos);
}

TEST_F(firmware_upgrade_test, failed_restart_is_only_logged) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(0);
    image_layout layout;
    layout.sections = {section("krnl", 16, 1)};
    layout.processed = 0; // a virtual probe processes no section
    exit_status("shutdown", 1);
    EXPECT_EQ(send_image(upgrade, probe, layout).text, "");
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_NE(
        error_log().find("Failed to restart the probe after a successful firmware upgrade.\n"),
        std::string::npos);
}

TEST_F(firmware_upgrade_test, programs_are_found_on_the_program_path_by_default) {
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", (root_ + "bin:" + saved).c_str(), 1);
    places_.search_path.clear();
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(0);
    const failure f = send_image(upgrade, probe, image_layout());
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(calls(), (std::vector<std::string>{"update_firmware_before ",
                                                 "update_firmware_after ", "shutdown -r +1"}));
}

TEST_F(firmware_upgrade_test, missing_program_counts_as_a_failed_command) {
    places_.search_path = root_ + "packages";
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(0);
    image_layout layout;
    EXPECT_EQ(send_image(upgrade, probe, layout).text, firmware_upgrade::preparation_failed_text);
}

TEST_F(firmware_upgrade_test, short_header_and_unwritable_parent_fail) {
    firmware_upgrade upgrade(places_);
    probe_identity probe = identity(34);
    const std::vector<std::uint8_t> image(63, 0);
    EXPECT_EQ(failure_of([&] { send(upgrade, probe, image); }).text,
              "Failed to read the header from image.fsh");

    places_.qb34_parent = root_ + "missing";
    firmware_upgrade nowhere(places_);
    EXPECT_EQ(failure_of([&] { nowhere.flash_start(probe, 10); }).text,
              "Failed to create image.fsh");
    EXPECT_FALSE(nowhere.image_open());
}

} // namespace
