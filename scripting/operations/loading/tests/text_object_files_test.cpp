#include "scripting/operations/loading/text_object_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::DownloadTextObjectImage;
using Scripting::TextObjectImage;

// Records what the download reports.
class CountingProgress : public zel::basic_null_progress<zel::progress> {
public:
    void set_percentage(double percent) override { percentages.push_back(percent); }
    std::vector<double> percentages;
};

struct Download {
    std::vector<std::uint64_t> written;
    std::vector<std::uint64_t> finished;
    CountingProgress progress;

    bool Run(const TextObjectImage& image, std::uint64_t failingAddress = ~std::uint64_t{0}) {
        return DownloadTextObjectImage(
            image,
            [&](std::uint64_t address, const std::vector<std::uint8_t>&) {
                written.push_back(address);
                return address != failingAddress;
            },
            [&](std::uint64_t address) { finished.push_back(address); }, progress);
    }
};

TextObjectImage ThreeRecords() {
    TextObjectImage image;
    image.records[0x80001100] = {4, 5};
    image.records[0x80001000] = {1, 2, 3};
    image.records[0x80001200] = {6};
    image.startAddress = 0x80001000;
    return image;
}

TEST(DownloadTextObjectImage, WritesTheRecordsInAddressOrderAndThenSetsTheStart) {
    Download download;
    EXPECT_TRUE(download.Run(ThreeRecords()));
    EXPECT_EQ(download.written, (std::vector<std::uint64_t>{0x80001000, 0x80001100, 0x80001200}));
    EXPECT_EQ(download.finished, std::vector<std::uint64_t>{0x80001000});
    ASSERT_EQ(download.progress.percentages.size(), 4u);
    EXPECT_EQ(download.progress.percentages.front(), 0.0);
    EXPECT_EQ(download.progress.percentages.back(), 100.0);

    // Without a start address nothing is finished.
    TextObjectImage image = ThreeRecords();
    image.startAddress = boost::none;
    Download without;
    EXPECT_TRUE(without.Run(image));
    EXPECT_TRUE(without.finished.empty());
}

TEST(DownloadTextObjectImage, StopsAtTheFirstFailedWriteAndRefusesAnEmptyImage) {
    Download failing;
    EXPECT_FALSE(failing.Run(ThreeRecords(), 0x80001100));
    // The record before the failing one stays written; none after it is tried.
    EXPECT_EQ(failing.written, (std::vector<std::uint64_t>{0x80001000, 0x80001100}));
    EXPECT_TRUE(failing.finished.empty());

    Download empty;
    TextObjectImage nothing;
    nothing.startAddress = 0x80001000;
    EXPECT_FALSE(empty.Run(nothing));
    EXPECT_TRUE(empty.written.empty());
    EXPECT_TRUE(empty.finished.empty());
    EXPECT_TRUE(empty.progress.percentages.empty());
}

} // namespace
