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
    } guard;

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
