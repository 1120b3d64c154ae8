// The download of a text object file read from a real file: the order of its writes, chunks
// without gaps between them sharing a write, the start address, the progress positions, and
// where a failing write or an empty file stops it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"
#include "objfile/tests/support/text_record_images.h"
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

// What a download of a file answered, wrote and reported.
struct RecordedDownload {
    explicit RecordedDownload(std::uint64_t failing) : target(failing) {}
    bool answer = false;
    RecordingDownloader target;
    RecordingPositions progress;
};

class text_object_file_test : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = files.path() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The file of that text parsed by the reader into `chunks` chunks and downloaded, the write
    // at `failing` answering false.
    template <class Reader>
    RecordedDownload Downloaded(const std::string& name, const std::string& text,
                                std::size_t chunks, std::uint64_t failing = ~std::uint64_t{0}) {
        Reader file(File(name, text));
        EXPECT_EQ(file.Parse(), chunks);
        RecordedDownload made(failing);
        made.answer = file.Download(made.target, made.progress);
        return made;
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
    const RecordedDownload three = Downloaded<CMotorolaSREC>("three.srec", kThreeChunks, 3);
    EXPECT_TRUE(three.answer);
    EXPECT_EQ(three.target.writes,
              (Writes{{0x1000, {0x01, 0x02}}, {0x1100, {0xDD, 0xEE}}, {0x1200, {0xFF}}}));
    EXPECT_EQ(three.target.entries, std::vector<std::uint64_t>{0x1000});
    EXPECT_EQ(three.progress.ranges, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 3}}));
    EXPECT_EQ(three.progress.positions, (std::vector<std::int32_t>{0, 1, 2, 3}));

    // Intel HEX never names a start address: the program counter is left alone.
    const RecordedDownload hex =
        Downloaded<CIntelHex>("one.hex", ":0200000401F009\n:0100100042AD\n:00000001FF\n", 1);
    EXPECT_TRUE(hex.answer);
    EXPECT_EQ(hex.target.writes, (Writes{{0x01F00010, {0x42}}}));
    EXPECT_TRUE(hex.target.entries.empty());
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

// Chunks that follow each other without a gap share one write, up to the run limit; a gap or an
// overlap starts a new write, so that where chunks overlap the higher one still wins; a failing
// write of a run stops the download with the position before the run.
TEST_F(text_object_file_test, chunks_without_gaps_go_in_one_write) {
    const std::string overlapping = "S10510000102E7\n" // 0x1000: 1 2
                                    "S10410020ADF\n"   // 0x1002: 0A, after them
                                    "S104100104E6\n"   // 0x1001: 04, over the 2
                                    "S1041100FFEB\n";  // 0x1100 after a gap
    const RecordedDownload four = Downloaded<CMotorolaSREC>("overlapping.srec", overlapping, 4);
    EXPECT_TRUE(four.answer);
    EXPECT_EQ(four.target.writes,
              (Writes{{0x1000, {0x01, 0x02}}, {0x1001, {0x04, 0x0A}}, {0x1100, {0xFF}}}));
    EXPECT_EQ(four.progress.positions, (std::vector<std::int32_t>{0, 1, 3, 4}));

    const RecordedDownload stopped =
        Downloaded<CMotorolaSREC>("overlapping.srec", overlapping, 4, 0x1001);
    EXPECT_FALSE(stopped.answer);
    EXPECT_EQ(stopped.target.writes.size(), 2u);
    EXPECT_EQ(stopped.progress.positions, (std::vector<std::int32_t>{0, 1}));

    // srec_cat's records of an image longer than one run, and of a second image after a gap.
    const std::uint64_t run = CTextObjectFile::kDownloadRunBytes;
    const std::string image = objfile_testing::PseudoRandomBytes(run + 0x310, 205);
    const std::string text =
        objfile_testing::SrecCatText(XQ_SREC_CAT, image, 0x100000, {"-intel", "-address-length=4"});
    const std::string tail =
        objfile_testing::SrecCatText(XQ_SREC_CAT, "\x5A\xA5", 0x300000, {"-intel"});
    // The first file's end-of-file record goes: the second's follows its data. Records of 32
    // bytes: the image's, and the tail's one.
    const std::size_t chunks = (image.size() + 31) / 32 + 1;
    const RecordedDownload long_image =
        Downloaded<CIntelHex>("long.hex", text.substr(0, text.rfind(":00000001FF")) + tail, chunks);
    const Writes& writes = long_image.target.writes;
    EXPECT_TRUE(long_image.answer);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].first, 0x100000u);
    EXPECT_EQ(writes[0].second.size(), run);
    EXPECT_EQ(writes[1].first, 0x100000u + run);
    std::string written(writes[0].second.begin(), writes[0].second.end());
    written.append(writes[1].second.begin(), writes[1].second.end());
    EXPECT_EQ(written, image);
    EXPECT_EQ(writes[2],
              (std::pair<std::uint64_t, std::vector<std::uint8_t>>{0x300000, {0x5A, 0xA5}}));
    EXPECT_EQ(long_image.progress.positions,
              (std::vector<std::int32_t>{0, static_cast<std::int32_t>(run / 32),
                                         static_cast<std::int32_t>(chunks - 1),
                                         static_cast<std::int32_t>(chunks)}));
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
