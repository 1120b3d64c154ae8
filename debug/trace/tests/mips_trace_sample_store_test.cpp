/*
 * Checks the sample store from single samples up to the files it leaves on disk. Samples are
 * computed from their index alone, so what comes back from the page cache, the per-thread index
 * vectors or the raw files can be compared without keeping a copy. An append puts the sample in
 * one common file and its global index in the vector of its thread; if the first fails, the second
 * must not happen. The last tests go below the store to the file vector, for its page replacement
 * and its size limit.
 */
#include "debug/trace/mips_trace_sample_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

using test_support::directory_entries;

// The frame starts at 2^32 and the data product wraps at 64 bits, so a field cut to 32 bits would
// show. The thread goes in the upper half of the attributes, over three low bits of the index.
// Caller and counter set keep their defaults, -1 and 0, which the Python script expects.
MipsTraceSample SampleFor(std::uint32_t i, std::uint32_t thread) {
    MipsTraceSample sample;
    sample.frame = std::uint64_t{i} * 3 + 0x100000000ull;
    sample.address = 0x80000000ull + std::uint64_t{i} * 4;
    sample.data = std::uint64_t{i} * 0x9E3779B97F4A7C15ull;
    sample.kind = i % MipsTraceSampleKind::kKinds;
    sample.attributes = thread << 16 | (i & 7);
    sample.asid = i & 0xFF;
    sample.index = i;
    return sample;
}

std::int64_t FileSize(const std::string& path) {
    struct stat status {};
    // A failed stat gives -1, which keeps a file that is absent apart from one that is empty.
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

TEST(MipsTraceSample, EmptySampleKindsAndClasses) {
    const MipsTraceSample empty;
    EXPECT_EQ(empty.index, 0xFFFFFFFFu);
    EXPECT_EQ(empty.caller, -1);
    EXPECT_TRUE(empty.IsEmpty());
    MipsTraceSample other;
    // The asid takes no part in the comparison: a sample that differs in it alone still equals the
    // empty one. The counter set does take part.
    other.asid = 77;
    EXPECT_EQ(other, empty);
    other.counterSet = 1;
    EXPECT_NE(other, empty);

    EXPECT_STREQ(MipsTraceSampleKind::Name(0), "time stamp");
    EXPECT_STREQ(MipsTraceSampleKind::Name(35), "*** trace message buffer limit reached  ***");
    EXPECT_STREQ(MipsTraceSampleKind::Name(39), "iflow sync3");
    // Kinds run from 0 to 39. One past the end gives an empty name and no attributes instead of a
    // read beyond the tables.
    EXPECT_STREQ(MipsTraceSampleKind::Name(40), "");
    EXPECT_EQ(MipsTraceSampleKind::Attributes(13), 0x80010u);
    EXPECT_EQ(MipsTraceSampleKind::Attributes(30), 0x4400u);
    EXPECT_EQ(MipsTraceSampleKind::Attributes(40), 0u);
    EXPECT_TRUE(MipsTraceSampleKind::HasAddress(28));
    EXPECT_FALSE(MipsTraceSampleKind::HasAddress(3));
    EXPECT_TRUE(MipsTraceSampleKind::CarriesMode(39));

    struct Case {
        std::uint32_t kind, attributes;
        bool executed, address;
    };
    // Bit 0 of the attributes marks execution, but only for some kinds: kind 2 follows the bit,
    // while 22, 23, 26 and 30 are not executed even with it set. Kind 3 is executed without having
    // an address, so the two answers are independent.
    const Case cases[] = {
        {2, 1, true, true},    {2, 0, false, true},   {1, 1, true, true},
        {32, 1, true, true},   {26, 1, false, false}, {23, 1, false, false},
        {22, 1, false, false}, {30, 1, false, false}, {3, 3, true, false},
    };
    for (const Case& c : cases) {
        MipsTraceSample sample;
        sample.kind = c.kind;
        sample.attributes = c.attributes;
        EXPECT_EQ(sample.IsExecuted(), c.executed) << c.kind;
        EXPECT_EQ(sample.IsAddressSample(), c.address) << c.kind;
    }
}

class MipsTraceSampleStoreTest : public ::testing::Test {
protected:
    test_support::scratch_directory scratch_;
    // Declared after scratch_ because it is built from its path. It is also destroyed first, so
    // the working directory is given up before the scratch directory goes.
    test_support::working_directory here_{scratch_.path()};
};

// A million samples over three threads come back by global index and through each thread's
// index file; Python reads the files as the 48-byte and 4-byte records they are.
TEST_F(MipsTraceSampleStoreTest, AMillionSamplesOfSeveralThreadsReadBack) {
    const std::string base = scratch_.path() + "trace.rtd";
    constexpr std::uint32_t samples = 1000000;
    // Neighbouring samples go to different threads, and the pattern shifts every 1000 samples:
    // 998, 999 and 1000 go to threads 2, 0 and 2, where an unshifted pattern would give 1 for the
    // last. The script repeats the formula, so both must change together.
    auto threadOf = [](std::uint32_t i) { return (i * 7 + i / 1000) % 3; };
    {
        // The store lives in a block of its own, so that it is destroyed, and its files are
        // complete, before Python opens them.
        MipsTraceSampleStore store;
        store.SetBasePath(base);
        EXPECT_TRUE(store.SampleAt(0).IsEmpty());
        for (std::uint32_t i = 0; i < samples; ++i) {
            ASSERT_TRUE(store.Append(SampleFor(i, threadOf(i)), threadOf(i))) << i;
        }
        EXPECT_EQ(store.SampleCount(), samples);
        EXPECT_EQ(store.ThreadCount(), 3u);
        EXPECT_EQ(store.ThreadSamples(3), nullptr);
        // Forward, backward and strided reads through the page cache.
        int wrong = 0;
        for (std::uint32_t i = 0; i < samples; i += 1) {
            wrong += store.SampleAt(i) == SampleFor(i, threadOf(i)) ? 0 : 1;
        }
        for (std::uint32_t i = samples; i-- > 0;) {
            wrong += store.SampleAt(i) == SampleFor(i, threadOf(i)) ? 0 : 1;
        }
        // A page holds 32 samples and 4099 is 128 pages and 3 samples, so each step goes to
        // another page and to another place within it.
        for (std::uint32_t i = 0; i < samples; i += 4099) {
            wrong += store.SampleAt(i) == SampleFor(i, threadOf(i)) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(store.SampleAt(samples).IsEmpty());
        EXPECT_TRUE(store.SampleAt(0xFFFFFFFFu).IsEmpty());
        std::uint64_t seen = 0;
        for (std::uint32_t t = 0; t < 3; ++t) {
            MipsTraceSampleStore::IndexVector* thread = store.ThreadSamples(t);
            ASSERT_NE(thread, nullptr);
            std::uint32_t previous = 0;
            for (std::int64_t n = 0; n < thread->Count(); ++n) {
                const std::uint32_t index = thread->At(static_cast<unsigned>(n));
                // Indexes must belong to the thread and rise strictly, so no vector holds one
                // twice. With the total equal to the number of samples, each sample is then in
                // exactly one vector.
                wrong += threadOf(index) == t && (n == 0 || index > previous) ? 0 : 1;
                previous = index;
            }
            seen += static_cast<std::uint64_t>(thread->Count());
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(seen, samples);
    }
    // The record format adds up to 48 bytes without padding: three 8-byte fields and six 4-byte
    // ones, with the caller signed. Every 997th record is checked, but the index files are checked
    // in full. Python's integers do not wrap, hence the explicit % 2**64 for the data.
    const char* script = R"(
import struct, sys
base = sys.argv[1]
data = open(base + ".all_samples", "rb").read()
print(len(data) // 48, len(data) % 48)
bad = 0
for i in range(0, len(data) // 48, 997):
    frame, address, d, kind, attributes, asid, index, caller, counters = struct.unpack_from("<QQQIIIIiI", data, i * 48)
    bad += (frame, address, index, caller, counters) != (i * 3 + 2**32, 0x80000000 + 4 * i, i, -1, 0)
    bad += d != (i * 0x9E3779B97F4A7C15) % 2**64 or kind != i % 40
    t = (i * 7 + i // 1000) % 3
    bad += attributes != (t << 16 | (i & 7))
total = 0
for t in range(3):
    idx = open("%s.%d_samples" % (base, t), "rb").read()
    values = struct.unpack("<%dI" % (len(idx) // 4), idx)
    total += len(values)
    bad += sum(1 for v in values if (v * 7 + v // 1000) % 3 != t)
    bad += list(values) != sorted(values)
print(total, bad)
)";
    xq_test::python_peer peer(script, {base});
    EXPECT_EQ(peer.finish(), "1000000 0\n1000000 0\n");
    EXPECT_EQ(peer.status(), 0);
}

TEST_F(MipsTraceSampleStoreTest, ThreadFilesAreMadeUpToTheThreadAndNeverTakenOver) {
    const std::string base = scratch_.path() + "t";
    {
        MipsTraceSampleStore store;
        store.SetBasePath(base);
        // The first sample names thread 5, so vectors for 0 to 4 are made as well to keep the
        // thread number usable as a position. They exist but stay empty.
        ASSERT_TRUE(store.Append(SampleFor(0, 5), 5));
        EXPECT_EQ(store.ThreadCount(), 6u);
        for (std::uint32_t t = 0; t < 5; ++t) {
            EXPECT_EQ(store.ThreadSamples(t)->Count(), 0);
        }
        EXPECT_EQ(store.ThreadSamples(5)->At(0), 0u);
    }
    // The vectors that got no sample leave no file.
    std::vector<std::string> files = directory_entries(scratch_.path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"t.5_samples", "t.all_samples"}));
    EXPECT_EQ(FileSize(base + ".all_samples"), 48);
    EXPECT_EQ(FileSize(base + ".5_samples"), 4);

    // A second load beside the first one's files stores nothing.
    MipsTraceSampleStore again;
    again.SetBasePath(base);
    // The existing file is not opened for appending or cut, so the sizes checked below are still
    // those of the first store.
    EXPECT_FALSE(again.Append(SampleFor(0, 5), 5));
    // A sample that was not stored gives no thread an index: it would name another sample.
    EXPECT_FALSE(again.Append(SampleFor(1, 1), 1));
    EXPECT_EQ(again.ThreadSamples(1), nullptr);
    EXPECT_EQ(again.SampleCount(), 0u);
    EXPECT_TRUE(again.SampleAt(0).IsEmpty());
    EXPECT_EQ(FileSize(base + ".all_samples"), 48);
    again.Clear();
    EXPECT_EQ(again.ThreadCount(), 0u);
    EXPECT_EQ(again.BasePath(), "");
}

TEST_F(MipsTraceSampleStoreTest, AThreadNumberPastTheLastThreadStoresNothing) {
    const std::string base = scratch_.path() + "far";
    MipsTraceSampleStore store;
    store.SetBasePath(base);
    // Thread 0xFFFFFFFF is the value whose thread count, one more, would be 0 in 32 bits. The
    // refusal comes before anything is made: no vectors, no sample and no file, not even the
    // common one.
    EXPECT_FALSE(store.Append(SampleFor(0, 0), 0xFFFFFFFFu));
    EXPECT_FALSE(store.Append(SampleFor(0, 0), MipsTraceSampleStore::kMaxThreads));
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(store.SampleCount(), 0u);
    EXPECT_TRUE(directory_entries(scratch_.path()).empty());
    // The last thread a trace may name is stored.
    EXPECT_TRUE(store.Append(SampleFor(0, 0), MipsTraceSampleStore::kMaxThreads - 1));
    EXPECT_EQ(store.ThreadCount(), MipsTraceSampleStore::kMaxThreads);
    EXPECT_EQ(store.ThreadSamples(MipsTraceSampleStore::kMaxThreads - 1)->At(0), 0u);
}

// The stamps wrap: after the counter's last value the stamps start again at 0 to 31, so the
// least recently used page is slot 0's again.
class StampedSamples : public MipsTraceSampleStore::SampleVector {
public:
    using MipsTraceSampleStore::SampleVector::SampleVector;
    using MipsTraceSampleStore::SampleVector::SetStampCounter;
};

TEST_F(MipsTraceSampleStoreTest, TheStampsStartAgainAfterTheLastValue) {
    StampedSamples vector(scratch_.path() + "stamps", MipsTraceSample(), true);
    // 33 pages are written for a cache of 32, so one page, number 32, is left out of the cache
    // when pages 0 to 31 are read below. The miss further down needs it.
    for (std::uint32_t i = 0; i < 33 * 32; ++i) {
        ASSERT_TRUE(vector.Append(SampleFor(i, 0)));
    }
    ASSERT_TRUE(vector.Flush());
    for (std::uint32_t page = 0; page < 32; ++page) {
        EXPECT_EQ(vector.At(page * 32), SampleFor(page * 32, 0));
    }
    // The counter starts at 32, after the initial stamps 0 to 31, and each of the 32 page misses
    // moves it on by two: 32 + 64 = 96. A hit takes one stamp, as the step to 0xFFFFFFFF below
    // shows.
    EXPECT_EQ(vector.StampCounter(), 32u + 32 + 32);
    vector.SetStampCounter(0xFFFFFFFEu);
    // Page 5 is hit once more: the counter's last value.
    EXPECT_EQ(vector.At(5 * 32 + 1), SampleFor(5 * 32 + 1, 0));
    EXPECT_EQ(vector.Stamps()[5], 0xFFFFFFFFu);
    // The next touch starts the stamps again, and touches nothing else.
    EXPECT_EQ(vector.At(7 * 32), SampleFor(7 * 32, 0));
    EXPECT_EQ(vector.StampCounter(), 32u);
    for (std::uint32_t slot = 0; slot < 32; ++slot) {
        EXPECT_EQ(vector.Stamps()[slot], slot);
    }
    // A miss now replaces slot 0, the oldest again: page 0 is read anew from the file.
    const MipsTraceSample changed = SampleFor(4242, 9);
    // The file is changed through a descriptor of its own, behind the vector's back, at samples 1
    // and 33, which lie in pages 0 and 1. Whichever value comes back then tells whether the page
    // came from the cache or from the file.
    const int fd = ::open((scratch_.path() + "stamps").c_str(), O_WRONLY);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::pwrite(fd, &changed, sizeof changed, 1 * 48), 48);
    ASSERT_EQ(::pwrite(fd, &changed, sizeof changed, 32 * 48 + 1 * 48), 48);
    ::close(fd);
    EXPECT_EQ(vector.At(32 * 32), SampleFor(32 * 32, 0));
    EXPECT_EQ(vector.Stamps()[0], 34u);
    // Page 1 stayed cached in slot 1: the change behind it is not seen; page 0 is read anew.
    EXPECT_EQ(vector.At(32 + 1), SampleFor(32 + 1, 0));
    EXPECT_EQ(vector.At(1), changed);
}

// A vector holds at most 2^32 - 2 elements, so that 0xFFFFFFFF never names an element; the
// small index type shows the bound appended to, the index file of the store taken from disk.
TEST_F(MipsTraceSampleStoreTest, AVectorRefusesAppendsPastTheIndexBound) {
    using SmallVector = CFileVector<std::uint8_t, std::uint16_t, 0, 512u, 2u>;
    static_assert(SmallVector::kMaxElements == 0xFFFE, "the bound of a 16-bit index");
    static_assert(MipsTraceSampleStore::IndexVector::kMaxElements == 0xFFFFFFFE,
                  "the bound of a 32-bit index");
    {
        SmallVector small(scratch_.path() + "small", 0, true);
        for (unsigned i = 0; i < 0xFFFE; ++i) {
            ASSERT_TRUE(small.Append(static_cast<std::uint8_t>(i))) << i;
        }
        // The last element has index 0xFFFD, and one more append is refused without changing the
        // count. The file size below agrees: 65534 elements of one byte.
        EXPECT_FALSE(small.Append(1));
        EXPECT_EQ(small.Count(), 0xFFFE);
        EXPECT_EQ(small.At(0xFFFD), static_cast<std::uint8_t>(0xFFFD));
    }
    EXPECT_EQ(FileSize(scratch_.path() + "small"), 0xFFFE);

    const std::string path = scratch_.path() + "t.0_samples";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_NE(fd, -1);
    // Setting the length gives a file of almost 16 GiB without writing its data, where the file
    // system supports holes. The 64-bit factor is needed, as the product does not fit in 32 bits.
    ASSERT_EQ(::ftruncate(fd, std::int64_t{0xFFFFFFFE} * 4), 0);
    ::close(fd);
    MipsTraceSampleStore::IndexVector full(path, 0, true);
    // Reopen takes the count from the file's length: 17179869176 bytes / 4 is exactly the limit
    // and is accepted, so the append that follows is refused and the file does not grow.
    ASSERT_TRUE(full.Reopen());
    EXPECT_EQ(full.Count(), 0xFFFFFFFE);
    EXPECT_FALSE(full.Append(7));
    EXPECT_EQ(FileSize(path), std::int64_t{0xFFFFFFFE} * 4);
    // One element more than the index names is not taken.
    ASSERT_EQ(::truncate(path.c_str(), std::int64_t{0xFFFFFFFF} * 4), 0);
    // A file that is too long is refused as a whole and not cut to the limit: the vector is left
    // with no elements, not with its earlier count.
    EXPECT_FALSE(full.Reopen());
    EXPECT_EQ(full.Count(), 0);
}

} // namespace
