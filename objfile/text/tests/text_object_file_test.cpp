// The download of a text object file read from a real file: the order of its writes, the start
// address, the progress positions, and where a failing write or an empty file stops it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/text/intel_hex_reader.h"
#include "objfile/text/motorola_srec_reader.h"

namespace {

// Keeps every write and entry; the write at failingAddress answers false.
class RecordingDownloader : public CTextObjectFile::Downloader {
public:
    explicit RecordingDownloader(std::uint64_t failing = ~std::uint64_t{0}) : failing_(failing) {}

    bool Write(TargetAddress address, std::uint64_t size, const void* data) override {
        EXPECT_EQ(address.kind, TargetAddress::kind_32);
        EXPECT_EQ(address.space, 0u);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        writes.emplace_back(address.value, std::vector<std::uint8_t>(bytes, bytes + size));
        return address.value != failing_;
    }
    void SetEntry(TargetAddress address) override {
        EXPECT_EQ(address.kind, TargetAddress::kind_32);
        entries.push_back(address.value);
    }

    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> writes;
    std::vector<std::uint64_t> entries;

private:
    std::uint64_t failing_;
};

class RecordingPositions : public CTextObjectFile::Progress {
public:
    void SetRange(std::int32_t low, std::int32_t high) override { ranges.emplace_back(low, high); }
    void SetPosition(std::int32_t position) override { positions.push_back(position); }

    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    std::vector<std::int32_t> positions;
};

using Writes = std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>;

class text_object_file_test : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = files.path() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    test_support::scratch_directory files;
};

// Three S1 records out of address order (0x1100 twice: the later one wins) and an S9 start.
const char* const kThreeChunks = "S1061100AABBCCB7\n"
                                 "S1051100DDEE1E\n"
                                 "S10510000102E7\n"
                                 "S1041200FFEA\n"
                                 "S9031000EC\n";

TEST_F(text_object_file_test, chunks_go_in_address_order_and_then_the_start_address) {
    CMotorolaSREC file(File("three.srec", kThreeChunks));
    ASSERT_EQ(file.Parse(), 3u);
    RecordingDownloader target;
    RecordingPositions progress;
    EXPECT_TRUE(file.Download(target, progress));
    EXPECT_EQ(target.writes,
              (Writes{{0x1000, {0x01, 0x02}}, {0x1100, {0xDD, 0xEE}}, {0x1200, {0xFF}}}));
    EXPECT_EQ(target.entries, std::vector<std::uint64_t>{0x1000});
    EXPECT_EQ(progress.ranges, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 3}}));
    EXPECT_EQ(progress.positions, (std::vector<std::int32_t>{0, 1, 2, 3}));

    // Intel HEX never names a start address: the program counter is left alone.
    CIntelHex hex(File("one.hex", ":0200000401F009\n:0100100042AD\n:00000001FF\n"));
    ASSERT_EQ(hex.Parse(), 1u);
    RecordingDownloader hexTarget;
    RecordingPositions hexProgress;
    EXPECT_TRUE(hex.Download(hexTarget, hexProgress));
    EXPECT_EQ(hexTarget.writes, (Writes{{0x01F00010, {0x42}}}));
    EXPECT_TRUE(hexTarget.entries.empty());
}

TEST_F(text_object_file_test, a_failing_write_stops_the_download_before_the_start_address) {
    CMotorolaSREC file(File("three.srec", kThreeChunks));
    ASSERT_EQ(file.Parse(), 3u);
    RecordingDownloader target(0x1100);
    RecordingPositions progress;
    EXPECT_FALSE(file.Download(target, progress));
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes.back().first, 0x1100u);
    EXPECT_TRUE(target.entries.empty());
    EXPECT_EQ(progress.positions, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(text_object_file_test, files_without_chunks_download_nothing) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", files.path() + "missing.srec"},
        {"only header, count and start", File("none.srec", "S00600004844521B\nS5030003F9\n"
                                                           "S9031000EC\n")},
        {"broken record", File("broken.srec", "S10510000102E8\nS9031000EC\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMotorolaSREC file(c.path);
        EXPECT_EQ(file.Parse(), 0u);
        RecordingDownloader target;
        RecordingPositions progress;
        EXPECT_FALSE(file.Download(target, progress));
        EXPECT_TRUE(target.writes.empty());
        EXPECT_TRUE(target.entries.empty());
        EXPECT_TRUE(progress.ranges.empty());
        EXPECT_TRUE(progress.positions.empty());
    }
}

} // namespace
