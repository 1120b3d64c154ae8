#include "debug/trace/file_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/tests/support/scratch_directory.h"

namespace {

using test_support::directory_entries;

// The 24-byte record of an event list.
struct Record24 {
    std::array<std::uint32_t, 6> words{};
    friend bool operator==(const Record24& a, const Record24& b) { return a.words == b.words; }
};
// The 48-byte record of a MIPS sample.
struct Record48 {
    std::array<std::uint32_t, 12> words{};
    friend bool operator==(const Record48& a, const Record48& b) { return a.words == b.words; }
};
struct Record64 {
    std::array<std::uint64_t, 8> words{};
    friend bool operator==(const Record64& a, const Record64& b) { return a.words == b.words; }
};

template <typename T>
T RecordFor(std::uint64_t i, std::uint32_t salt = 0) {
    T record;
    for (std::size_t w = 0; w < record.words.size(); ++w) {
        record.words[w] = static_cast<typename decltype(record.words)::value_type>(
            (i + 1) * 0x9E3779B1u + w * 7919u + salt);
    }
    return record;
}

using EventVector = CFileVector<Record24, unsigned int, 8, 128, 1>;
using SampleVector = CFileVector<Record48, unsigned int, 0, 32, 32>;
using IndexVector = CFileVector<unsigned int, unsigned int, 0, 512, 32>;
using EventWrapper = CVectorWrapper<Record24, EventVector>;

std::int64_t FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Reads or writes bytes of a vector's file behind its back.
void PutBytes(const std::string& path, std::int64_t offset, const void* bytes, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_NE(fd, -1) << path;
    EXPECT_EQ(::pwrite(fd, bytes, size, offset), static_cast<ssize_t>(size));
    ::close(fd);
}

template <typename T>
T RecordInFile(const std::string& contents, std::int64_t offset) {
    T record;
    if (offset + static_cast<std::int64_t>(sizeof record) <=
        static_cast<std::int64_t>(contents.size())) {
        std::memcpy(&record, contents.data() + offset, sizeof record);
    }
    return record;
}

// Lowers the file size limit for writes that stop short; SIGXFSZ is ignored meanwhile.
struct LimitGuard {
    rlimit saved{};
    void (*handler)(int) = SIG_DFL;
    LimitGuard() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    void Limit(rlim_t bytes) {
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void Lift() { EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0); }
    ~LimitGuard() {
        Lift();
        std::signal(SIGXFSZ, handler);
    }
    LimitGuard(const LimitGuard&) = delete;
    LimitGuard& operator=(const LimitGuard&) = delete;
};

// Each test runs in a scratch directory as the current directory, where the temporary files
// go; none may be left there at the end.
class FileVectorTest : public ::testing::Test {
protected:
    ~FileVectorTest() override {
        for (const std::string& name : directory_entries(scratch_.path())) {
            EXPECT_NE(name.rfind("LargeFile_", 0), 0u) << "left behind: " << name;
        }
    }

    // The one temporary file of the directory.
    std::string TemporaryFile() const {
        std::vector<std::string> names;
        for (const std::string& name : directory_entries(scratch_.path())) {
            if (name.rfind("LargeFile_", 0) == 0) {
                names.push_back(name);
            }
        }
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : scratch_.path() + names[0];
    }

    test_support::scratch_directory scratch_;
    test_support::working_directory here_{scratch_.path()};
};

TEST_F(FileVectorTest, AnEmptyVectorAnswersZeroWithoutAFile) {
    {
        EventVector vector;
        EXPECT_EQ(vector.At(0), Record24());
        EXPECT_EQ(vector.At(0xFFFFFFFFu), Record24());
        EXPECT_FALSE(vector.IsOpen());
        EXPECT_TRUE(directory_entries(scratch_.path()).empty());
    }
    // A named vector shows what destruction leaves: the file, and without a helper no header.
    const std::string named = scratch_.path() + "unused";
    const std::string kept = scratch_.path() + "unused_no_create";
    {
        EventVector made(named);
        EventVector notMade(kept, Record24(), true);
        EXPECT_EQ(FileSize(named), -1);
    }
    EXPECT_EQ(FileSize(named), 0);
    EXPECT_EQ(FileSize(kept), -1);
}

// After 200 appends of 24-byte records element 150 comes from the page of elements 128 to 199
// at byte 8 + 128 * 24 = 3080; changes made to the file behind the vector's back show which
// page each read is served from.
TEST_F(FileVectorTest, ReadsWholePagesAndServesHitsFromTheCachedPage) {
    EventVector vector;
    for (std::uint64_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i)));
    }
    EXPECT_EQ(vector.Count(), 200);
    // Until written, elements come from memory.
    EXPECT_EQ(vector.At(150), RecordFor<Record24>(150));
    ASSERT_TRUE(vector.Flush());
    const std::string path = TemporaryFile();
    ASSERT_EQ(FileSize(path), 8 + 200 * 24);
    const std::string contents = test_support::file_contents(path);
    EXPECT_EQ(RecordInFile<Record24>(contents, 3080), RecordFor<Record24>(128));
    EXPECT_EQ(RecordInFile<Record24>(contents, 8), RecordFor<Record24>(0));

    EXPECT_EQ(vector.At(150), RecordFor<Record24>(150));
    for (std::uint64_t changed : {127, 128, 130, 199}) {
        const Record24 other = RecordFor<Record24>(changed, 77);
        PutBytes(path, 8 + static_cast<std::int64_t>(changed) * 24, &other, sizeof other);
    }
    struct Case {
        unsigned index;
        std::uint32_t salt; // 77: read from the file after the change
    };
    const Case cases[] = {
        {130, 0},  {128, 0}, {199, 0},  {200, 0xFFFFFFFF}, // cached page, then past the end
        {127, 77}, {0, 0},   {130, 77}, {128, 77},         // page 0 read, then page 1 again
        {199, 77}, {129, 0},
    };
    for (const Case& c : cases) {
        const Record24 wanted =
            c.salt == 0xFFFFFFFF ? Record24() : RecordFor<Record24>(c.index, c.salt);
        EXPECT_EQ(vector.At(c.index), wanted) << c.index;
    }
}

// Both header-less instances, with more pages than they cache: every element reads back in a
// shuffled order, and the file holds exactly the elements.
TEST_F(FileVectorTest, SmallAndLargePagesOfTheHeaderlessInstances) {
    SampleVector samples;
    IndexVector indexes;
    const unsigned sampleCount = 32 * 40 + 5;
    const unsigned indexCount = 512 * 40 + 7;
    for (unsigned i = 0; i < std::max(sampleCount, indexCount); ++i) {
        if (i < sampleCount) {
            ASSERT_TRUE(samples.Append(RecordFor<Record48>(i)));
        }
        if (i < indexCount) {
            ASSERT_TRUE(indexes.Append(i * 2654435761u));
        }
    }
    ASSERT_TRUE(samples.Flush());
    ASSERT_TRUE(indexes.Flush());
    std::int64_t total = 0;
    for (const std::string& name : directory_entries(scratch_.path())) {
        total += FileSize(scratch_.path() + name);
    }
    EXPECT_EQ(total, sampleCount * 48 + indexCount * 4);

    std::mt19937 random(5);
    std::vector<unsigned> order(indexCount);
    for (unsigned i = 0; i < indexCount; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), random);
    int wrong = 0;
    for (unsigned i : order) {
        wrong += i < sampleCount && !(samples.At(i) == RecordFor<Record48>(i));
        wrong += indexes.At(i) != i * 2654435761u;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(samples.At(sampleCount), Record48());
    EXPECT_EQ(indexes.At(indexCount), 0u);
}

// Of 32 cached pages the least recently used one makes room: pages 0 to 31 are read, page 0
// is used again, and page 32 then replaces page 1, as a change behind the vector's back shows.
TEST_F(FileVectorTest, ReplacesTheLeastRecentlyUsedPage) {
    SampleVector samples;
    for (unsigned i = 0; i < 32 * 33; ++i) {
        ASSERT_TRUE(samples.Append(RecordFor<Record48>(i)));
    }
    ASSERT_TRUE(samples.Flush());
    const std::string path = TemporaryFile();
    for (unsigned page = 0; page < 32; ++page) {
        EXPECT_EQ(samples.At(page * 32), RecordFor<Record48>(page * 32));
    }
    for (unsigned changed : {0u, 32u}) {
        const Record48 other = RecordFor<Record48>(changed, 9);
        PutBytes(path, changed * 48, &other, sizeof other);
    }
    EXPECT_EQ(samples.At(1), RecordFor<Record48>(1));
    EXPECT_EQ(samples.At(32 * 32), RecordFor<Record48>(32 * 32));
    EXPECT_EQ(samples.At(0), RecordFor<Record48>(0)) << "page 0 was used last but one";
    EXPECT_EQ(samples.At(32), RecordFor<Record48>(32, 9)) << "page 1 must have been read again";
}

// The file size limit stops a page write part-way: the file is cut back to the last whole
// element, the rest stays readable in memory, appends are refused only once a full page waits,
// and once the limit is lifted every element lands on its own place in the file.
TEST_F(FileVectorTest, AShortWriteKeepsTheFileOnElementBoundaries) {
    LimitGuard guard;

    EventVector vector;
    ASSERT_TRUE(vector.EnsureOpen());
    const std::string path = TemporaryFile();
    const std::int64_t limit = 8 + 100 * 24 + 10;
    guard.Limit(static_cast<rlim_t>(limit));

    std::uint64_t accepted = 0;
    for (std::uint64_t i = 0; i < 300; ++i) {
        accepted += vector.Append(RecordFor<Record24>(i)) ? 1 : 0;
    }
    // 100 elements fit the limit; one page more waits in memory.
    EXPECT_EQ(accepted, 100u + 128u);
    EXPECT_EQ(vector.Count(), 228);
    EXPECT_EQ(vector.Written(), 100);
    EXPECT_EQ(FileSize(path), 8 + 100 * 24);
    EXPECT_FALSE(vector.Flush());
    EXPECT_EQ(FileSize(path), 8 + 100 * 24);
    int wrong = 0;
    for (unsigned i = 0; i < 228; ++i) {
        wrong += !(vector.At(i) == RecordFor<Record24>(i));
    }
    EXPECT_EQ(wrong, 0);

    guard.Lift();
    for (std::uint64_t i = 228; i < 400; ++i) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i)));
    }
    ASSERT_TRUE(vector.Flush());
    ASSERT_EQ(FileSize(path), 8 + 400 * 24);
    const std::string contents = test_support::file_contents(path);
    for (unsigned i = 0; i < 400; ++i) {
        wrong += !(RecordInFile<Record24>(contents, 8 + i * 24) == RecordFor<Record24>(i));
        wrong += !(vector.At(i) == RecordFor<Record24>(i));
    }
    EXPECT_EQ(wrong, 0);
}

// A long run of appends reaches the file in whole pages, one write per run of them: a page
// first, then twice as many pages each time up to the pages of 64 KiB. The file's size shows each
// write as the vector counts it.
TEST_F(FileVectorTest, AppendsReachTheFileInGrowingRunsOfWholePages) {
    const std::int64_t largest = 128 * (65536 / (128 * 24));
    EventVector vector;
    ASSERT_TRUE(vector.EnsureOpen());
    const std::string path = TemporaryFile();
    LimitGuard guard;
    std::int64_t batch = 128;
    std::int64_t written = 0;
    std::int64_t count = 0;
    std::vector<std::int64_t> writes;
    const auto append = [&](std::uint64_t i) {
        if (count - written >= batch) {
            writes.push_back(count - written);
            written = count;
            batch = std::min(2 * batch, largest);
        }
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i)));
        ++count;
        ASSERT_EQ(vector.Written(), written) << i;
        // Without a header helper the file is empty until the first write.
        ASSERT_EQ(FileSize(path), written == 0 ? 0 : 8 + written * 24) << i;
    };
    std::uint64_t i = 0;
    for (; i < 20000; ++i) {
        append(i);
    }
    EXPECT_EQ(writes,
              (std::vector<std::int64_t>{128, 256, 512, 1024, 2048, 2688, 2688, 2688, 2688, 2688}));
    // A write that stops short keeps the whole elements that fit on file; the append that
    // made it is refused while more than a page waits, and the next write takes a page.
    guard.Limit(static_cast<rlim_t>(8 + (written + 1000) * 24));
    for (; count - written < batch; ++i) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i)));
        ++count;
    }
    EXPECT_FALSE(vector.Append(RecordFor<Record24>(i)));
    written += 1000;
    EXPECT_EQ(vector.Written(), written);
    EXPECT_EQ(FileSize(path), 8 + written * 24);
    guard.Lift();
    while (vector.Written() == written) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i++)));
        ++count;
    }
    EXPECT_EQ(vector.Written(), count - 1) << "what waited goes with the first append after";
    // That write counted as the page's: the next takes two.
    const std::int64_t before = vector.Written();
    while (vector.Written() == before) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i++)));
        ++count;
    }
    EXPECT_EQ(vector.Written() - before, 256);
    ASSERT_TRUE(vector.Flush());
    const std::string contents = test_support::file_contents(path);
    ASSERT_EQ(contents.size(), static_cast<std::size_t>(8 + count * 24));
    int wrong = 0;
    for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(count); ++k) {
        wrong += !(RecordInFile<Record24>(contents, 8 + static_cast<std::int64_t>(k) * 24) ==
                   RecordFor<Record24>(k));
    }
    EXPECT_EQ(wrong, 0);
}

// A list whose header could not be written takes no element, even once the file could grow:
// its elements would otherwise follow a header that reads as another list's or a damaged one.
TEST_F(FileVectorTest, AListWhoseHeaderWasRefusedTakesNoElement) {
    const std::string path = scratch_.path() + "event_packets0";
    {
        LimitGuard guard;
        EventWrapper wrapper(3, 0x12345678, path);
        guard.Limit(4);
        EXPECT_TRUE(wrapper.Push(RecordFor<Record24>(0)));
        EXPECT_FALSE(wrapper.Push(RecordFor<Record24>(1)));
        guard.Lift();
        EXPECT_FALSE(wrapper.Sync());
        EXPECT_EQ(wrapper.Size(), 1);
        EXPECT_EQ(FileSize(path), 4);
    }
    EXPECT_EQ(FileSize(path), 4);
    EventWrapper reader(3, 0, path);
    EXPECT_FALSE(reader.Validate());
    ASSERT_EQ(::unlink(path.c_str()), 0);
}

// Element offsets past 4 GiB: a sparse file of 64-byte elements reopened by the vector, with
// records beyond 2^26 elements that a 32-bit offset would look for near the start.
TEST_F(FileVectorTest, ReachesElementsBeyondFourGibibytes) {
    using WideVector = CFileVector<Record64, unsigned int, 8, 128, 1>;
    const std::string path = scratch_.path() + "wide";
    const std::int64_t elements = (std::int64_t{1} << 26) + (std::int64_t{1} << 20);
    const unsigned far = (1u << 26) + 5;
    const unsigned farPage = (1u << 26) + 130;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_NE(fd, -1);
        ASSERT_EQ(::ftruncate(fd, 8 + elements * 64), 0);
        ::close(fd);
    }
    for (unsigned i : {5u, far, farPage}) {
        const Record64 record = RecordFor<Record64>(i);
        PutBytes(path, 8 + std::int64_t{i} * 64, &record, sizeof record);
    }
    WideVector vector(path, Record64(), true);
    ASSERT_TRUE(vector.Reopen());
    EXPECT_EQ(vector.Count(), elements);
    EXPECT_EQ(vector.At(far), RecordFor<Record64>(far));
    EXPECT_EQ(vector.At(farPage), RecordFor<Record64>(farPage));
    EXPECT_EQ(vector.At(far + 1), Record64());
    EXPECT_EQ(vector.At(5), RecordFor<Record64>(5));
    EXPECT_EQ(vector.At(static_cast<unsigned>(elements)), Record64());
    // Appends go after the last element, beyond 4 GiB too.
    ASSERT_TRUE(vector.Append(RecordFor<Record64>(1)));
    ASSERT_TRUE(vector.Flush());
    EXPECT_EQ(FileSize(path), 8 + (elements + 1) * 64);
    EXPECT_EQ(vector.At(static_cast<unsigned>(elements)), RecordFor<Record64>(1));

    // A file that ends inside an element is not taken.
    ASSERT_EQ(::truncate(path.c_str(), 8 + 64 * 3 + 1), 0);
    EXPECT_FALSE(vector.Reopen());
    EXPECT_EQ(vector.Count(), 0);
    EXPECT_EQ(vector.At(0), Record64());
}

// The wrapper's last pushed element is in memory only; the vector sees it once the wrapper
// reads. Its header is the version and the value.
TEST_F(FileVectorTest, TheWrapperAppendsItsPendingElementWhenItReads) {
    EventWrapper wrapper(3, 0x12345678);
    EXPECT_TRUE(wrapper.Push(RecordFor<Record24>(0)));
    EXPECT_TRUE(wrapper.Push(RecordFor<Record24>(1)));
    EXPECT_EQ(wrapper.Size(), 2);
    EXPECT_EQ(wrapper.Elements().Count(), 1);
    EXPECT_EQ(wrapper.Elements().At(1), Record24());
    EXPECT_EQ(wrapper.At(1), RecordFor<Record24>(1));
    EXPECT_FALSE(wrapper.Pending());
    EXPECT_EQ(wrapper.Elements().Count(), 2);
    EXPECT_EQ(wrapper.Elements().At(1), RecordFor<Record24>(1));
    EXPECT_EQ(wrapper.At(2), Record24());
    EXPECT_EQ(wrapper.At(5), Record24());

    ASSERT_TRUE(wrapper.Elements().Flush());
    const std::string contents = test_support::file_contents(TemporaryFile());
    ASSERT_EQ(contents.size(), 8u + 2 * 24);
    std::uint32_t header[2];
    std::memcpy(header, contents.data(), sizeof header);
    EXPECT_EQ(header[0], 3u);
    EXPECT_EQ(header[1], 0x12345678u);
    EXPECT_EQ(RecordInFile<Record24>(contents, 8 + 24), RecordFor<Record24>(1));
}

// A run read at once equals the elements At gives one by one, across pages, the written and
// the unwritten ones, the wrapper's pending one and the end; a file cut short behind the
// vector's back ends the run where its whole elements end.
TEST_F(FileVectorTest, ARunReadAtOnceIsWhatAtGivesElementByElement) {
    EventVector vector;
    for (std::uint64_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(vector.Append(RecordFor<Record24>(i)));
    }
    // The first write took a page; the rest wait in memory.
    const auto written = static_cast<unsigned>(vector.Written());
    ASSERT_EQ(written, 128u);
    struct Case {
        unsigned first;
        std::size_t count;
        std::size_t copied;
    };
    const Case cases[] = {
        {0, 10, 10}, {120, 20, 20}, {written - 3, 6, 6}, {written, 4, 4},     {290, 50, 10},
        {300, 5, 0}, {0, 300, 300}, {5000, 1, 0},        {written - 1, 1, 1}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Record24> out(c.count + 1, RecordFor<Record24>(999, 5));
        EXPECT_EQ(vector.Read(c.first, out.data(), c.count), c.copied) << c.first;
        for (std::size_t i = 0; i < c.copied; ++i) {
            EXPECT_EQ(out[i], vector.At(static_cast<unsigned>(c.first + i))) << c.first + i;
        }
        EXPECT_EQ(out[c.copied], RecordFor<Record24>(999, 5)) << "written past the run";
    }

    ASSERT_TRUE(vector.Flush());
    ASSERT_EQ(::truncate(TemporaryFile().c_str(), 8 + 100 * 24 + 10), 0);
    std::vector<Record24> out(20);
    EXPECT_EQ(vector.Read(90, out.data(), out.size()), 10u);
    EXPECT_EQ(out[9], RecordFor<Record24>(99));

    EventWrapper wrapper(3, 1);
    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(wrapper.Push(RecordFor<Record24>(i)));
    }
    ASSERT_TRUE(wrapper.Pending());
    std::vector<Record24> all(5);
    EXPECT_EQ(wrapper.Read(0, all.data(), all.size()), 3u);
    EXPECT_EQ(all[2], RecordFor<Record24>(2));
    EXPECT_EQ(wrapper.Read(2, all.data(), all.size()), 1u);
    EXPECT_EQ(all[0], RecordFor<Record24>(2));
    EXPECT_EQ(wrapper.Read(3, all.data(), all.size()), 0u);
}

// A wrapper destroyed unused still leaves its file with the header, unless made with
// noCreate; a temporary file goes again at once.
TEST_F(FileVectorTest, AnUnusedWrapperLeavesItsHeader) {
    const std::string named = scratch_.path() + "event_packets0";
    const std::string notMade = scratch_.path() + "context_switches0";
    {
        EventWrapper temporary(1, 2);
        EventWrapper made(3, 77, named);
        EventWrapper kept(1, 77, notMade, true);
    }
    const std::string contents = test_support::file_contents(named);
    ASSERT_EQ(contents.size(), 8u);
    std::uint32_t header[2];
    std::memcpy(header, contents.data(), sizeof header);
    EXPECT_EQ(header[0], 3u);
    EXPECT_EQ(header[1], 77u);
    EXPECT_EQ(FileSize(notMade), -1);
    EXPECT_EQ(directory_entries(scratch_.path()).size(), 1u);
}

// A file name that cannot be created leaves the vector without a file: nothing is counted.
TEST_F(FileVectorTest, AVectorWithoutItsFileRefusesAppends) {
    const std::string existing = scratch_.path() + "existing";
    { EventVector first(existing); }
    EventVector second(existing);
    EXPECT_FALSE(second.Append(RecordFor<Record24>(0)));
    EXPECT_EQ(second.Count(), 0);
    EXPECT_EQ(second.At(0), Record24());
    EventWrapper wrapper(1, 1, scratch_.path() + "missing/list");
    EXPECT_TRUE(wrapper.Push(RecordFor<Record24>(0)));
    EXPECT_FALSE(wrapper.Push(RecordFor<Record24>(1)));
    EXPECT_EQ(wrapper.Size(), 1);
    EXPECT_EQ(wrapper.At(0), RecordFor<Record24>(0)) << "the refused element stays readable";
}

} // namespace

namespace {

// The bytes of an event list file: the header {version, value} and records 0 to count - 1.
std::string EventFileBytes(std::uint32_t version, std::uint32_t value, unsigned count) {
    std::string bytes(8, '\0');
    const std::uint32_t header[2] = {version, value};
    std::memcpy(&bytes[0], header, sizeof header);
    for (unsigned i = 0; i < count; ++i) {
        const Record24 record = RecordFor<Record24>(i);
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_NE(fd, -1) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Equal bytes, or where they first differ: the files are too long to print.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    const auto differ =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (differ.first == actual.end() && differ.second == expected.end()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size()
           << ", first difference at byte " << (differ.first - actual.begin());
}

// The list holds nothing and has no file: what Rename, Reset and a refused Validate leave.
void ExpectEmpty(EventWrapper& wrapper) {
    EXPECT_EQ(wrapper.Size(), 0);
    EXPECT_FALSE(wrapper.Pending());
    EXPECT_EQ(wrapper.Last(), Record24());
    EXPECT_FALSE(wrapper.Elements().IsOpen());
    EXPECT_FALSE(wrapper.Elements().OpenedExisting());
    EXPECT_EQ(wrapper.Elements().At(0), Record24());
}

// Rename and Reset let the file go and start the list empty. A named file stays on disk with
// every element counted (a renamed list's pending one too; a reset list forgets it), a
// temporary one goes; the next append makes the file of the list's name anew, which fails
// when that file is still there.
TEST_F(FileVectorTest, RenameAndResetStartTheListAgain) {
    struct Case {
        const char* what;
        const char* from; // "" for a temporary file
        bool rename;      // else Reset
        const char* to;
        unsigned pushed;         // and read, then one more is pending
        std::int64_t oldRecords; // left in the old file, -1 when the file is gone
        bool appendsAfter;       // the next push reaches a file
    };
    const Case cases[] = {
        {"temporary renamed", "", true, "renamed", 5, -1, true},
        {"named renamed", "first", true, "second", 5, 6, true},
        {"named renamed, pages written", "first", true, "second", 300, 301, true},
        {"named renamed to itself", "first", true, "first", 5, 6, false},
        {"named renamed onto another file", "first", true, "other", 5, 6, false},
        {"temporary reset", "", false, "", 5, -1, true},
        {"named reset", "first", false, "first", 130, 130, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::scratch_directory scratch;
        test_support::working_directory here(scratch.path());
        const std::string other = EventFileBytes(9, 9, 2);
        WriteFile(scratch.path() + "other", other);
        const std::string from = *c.from ? scratch.path() + c.from : std::string();
        const std::string to = *c.to ? scratch.path() + c.to : std::string();
        {
            EventWrapper wrapper(3, 0xABCD, from);
            for (unsigned i = 0; i < c.pushed; ++i) {
                ASSERT_TRUE(wrapper.Push(RecordFor<Record24>(i)));
            }
            EXPECT_EQ(wrapper.At(0), RecordFor<Record24>(0));
            ASSERT_TRUE(wrapper.Push(RecordFor<Record24>(c.pushed)));
            if (c.rename) {
                wrapper.Rename(to);
            } else {
                wrapper.Reset();
            }
            ExpectEmpty(wrapper);
            EXPECT_EQ(wrapper.Elements().FileName(), c.rename ? to : from);
            if (c.oldRecords < 0) {
                for (const std::string& name : directory_entries(scratch.path())) {
                    EXPECT_NE(name.rfind("LargeFile_", 0), 0u) << name;
                }
            } else {
                EXPECT_TRUE(
                    SameBytes(test_support::file_contents(from),
                              EventFileBytes(3, 0xABCD, static_cast<unsigned>(c.oldRecords))));
            }

            // Reads after it: the list's own element, from its new file when it could be made.
            const Record24 next = RecordFor<Record24>(1000);
            EXPECT_TRUE(wrapper.Push(next));
            EXPECT_EQ(wrapper.At(1), Record24());
            EXPECT_EQ(wrapper.At(0), next) << "from the file, or from memory when refused";
            EXPECT_EQ(wrapper.Elements().Count(), c.appendsAfter ? 1 : 0);
            if (c.appendsAfter && !to.empty()) {
                ASSERT_TRUE(wrapper.Elements().Flush());
                const std::string contents = test_support::file_contents(to);
                EXPECT_EQ(contents.substr(0, 8), EventFileBytes(3, 0xABCD, 0));
                EXPECT_EQ(RecordInFile<Record24>(contents, 8), next);
                EXPECT_EQ(contents.size(), 8u + 24);
            }
        }
        // What was there before stays as it was.
        EXPECT_TRUE(SameBytes(test_support::file_contents(scratch.path() + "other"), other));
        if (c.oldRecords >= 0 && !c.appendsAfter) {
            EXPECT_TRUE(SameBytes(test_support::file_contents(from),
                                  EventFileBytes(3, 0xABCD, static_cast<unsigned>(c.oldRecords))));
        }
        for (const std::string& name : directory_entries(scratch.path())) {
            EXPECT_NE(name.rfind("LargeFile_", 0), 0u) << "left behind: " << name;
        }
    }
}

// An existing list file is taken when it holds whole elements behind a header of the list's
// version: its elements read back, its last one is known without a read, and pushes go behind
// the stored ones. Any other file is refused and left exactly as it was, through destruction.
TEST_F(FileVectorTest, AnExistingListFileIsTakenOnlyWithItsHeader) {
    struct Case {
        const char* what;
        std::string bytes; // the file; empty for none
        bool taken;
        unsigned count;
    };
    const std::string three = EventFileBytes(3, 0x5555, 3);
    const Case cases[] = {
        {"three packets", three, true, 3},
        {"header only", EventFileBytes(3, 1, 0), true, 0},
        {"another value word", EventFileBytes(3, 0xFFFFFFFF, 200), true, 200},
        {"five bytes past the last packet", three + "12345", false, 0},
        {"another version", EventFileBytes(1, 0x5555, 3), false, 0},
        {"a short header", three.substr(0, 5), false, 0},
        {"an empty file", std::string(), false, 0},
    };
    const std::string path = scratch_.path() + "event_packets7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.bytes);
        std::string expected = c.bytes;
        {
            EventWrapper wrapper(3, 0x5555, path);
            ASSERT_EQ(wrapper.Validate(), c.taken);
            if (!c.taken) {
                ExpectEmpty(wrapper);
                EXPECT_FALSE(wrapper.Push(RecordFor<Record24>(1)) && wrapper.Flush());
            }
        }
        if (c.taken) {
            EventWrapper wrapper(3, 0x5555, path);
            ASSERT_TRUE(wrapper.Validate());
            EXPECT_TRUE(wrapper.Elements().OpenedExisting());
            EXPECT_FALSE(wrapper.Pending());
            EXPECT_EQ(wrapper.Size(), c.count);
            EXPECT_EQ(wrapper.Last(), c.count ? RecordFor<Record24>(c.count - 1) : Record24());
            int wrong = 0;
            for (unsigned i = 0; i < c.count; ++i) {
                wrong += !(wrapper.At(i) == RecordFor<Record24>(i));
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(wrapper.At(c.count), Record24());
            for (unsigned i = c.count; i < c.count + 2; ++i) {
                ASSERT_TRUE(wrapper.Push(RecordFor<Record24>(i)));
            }
            EXPECT_EQ(wrapper.At(c.count + 1), RecordFor<Record24>(c.count + 1));
            EXPECT_EQ(wrapper.At(c.count - 1),
                      c.count ? RecordFor<Record24>(c.count - 1) : Record24());
            // The stored header stays: the value word is the file's, not the list's.
            expected = c.bytes;
            for (unsigned i = c.count; i < c.count + 2; ++i) {
                const Record24 record = RecordFor<Record24>(i);
                expected.append(reinterpret_cast<const char*>(&record), sizeof record);
            }
        }
        EXPECT_TRUE(SameBytes(test_support::file_contents(path), expected));
    }

    // Without a file there is nothing to take; the list then makes its file when it goes.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    {
        EventWrapper wrapper(3, 0x77, path);
        EXPECT_FALSE(wrapper.Validate());
        ExpectEmpty(wrapper);
    }
    EXPECT_TRUE(SameBytes(test_support::file_contents(path), EventFileBytes(3, 0x77, 0)));
}

// Taking the list's own file again first writes what was still in memory: the elements of the
// unwritten page and the pending one.
TEST_F(FileVectorTest, ValidatingItsOwnFileKeepsEveryPushedElement) {
    const std::string path = scratch_.path() + "extra_data3";
    EventWrapper wrapper(3, 4, path);
    for (unsigned i = 0; i < 140; ++i) {
        ASSERT_TRUE(wrapper.Push(RecordFor<Record24>(i)));
    }
    ASSERT_TRUE(wrapper.Validate());
    EXPECT_EQ(wrapper.Size(), 140);
    EXPECT_EQ(wrapper.Last(), RecordFor<Record24>(139));
    EXPECT_TRUE(SameBytes(test_support::file_contents(path), EventFileBytes(3, 4, 140)));
    int wrong = 0;
    for (unsigned i = 0; i < 140; ++i) {
        wrong += !(wrapper.At(i) == RecordFor<Record24>(i));
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
