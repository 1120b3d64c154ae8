// The values of the cache, TLB and performance-counter operations: the flags and words of a
// cache read (an element size the words cannot be split by is refused), TLB entries, cache
// descriptions, counter records and the core settings that spread them; and the handler's
// operations over a facade whose demonstration thread reads cache lines and keeps counters.

#include "scripting/operations/os/cache_values.h"

#include "debug/registry/global_target.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

TEST(CacheValuesTest, ReadFlags) {
    // The first argument sets 0x10000 and the second 0x100. The bits do not overlap, so both
    // together give 0x10100.
    EXPECT_EQ(Scripting::CacheReadFlags(false, false), 0u);
    EXPECT_EQ(Scripting::CacheReadFlags(true, false), 0x10000u);
    EXPECT_EQ(Scripting::CacheReadFlags(false, true), 0x100u);
    EXPECT_EQ(Scripting::CacheReadFlags(true, true), 0x10100u);
}

TEST(CacheValuesTest, WordsOfEachElementSize) {
    // Eleven bytes is no multiple of 2, 4 or 8, so each wider split leaves a tail that must be
    // dropped: 0x0b for halves, and 0x09 to 0x0b for words and doubles.
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                             0x07, 0x08, 0x09, 0x0a, 0x0b};
    const Any bytesList = Scripting::CacheWordList(bytes, 1);
    EXPECT_EQ(bytesList.type(), Scripting::any_list_uint8);
    EXPECT_EQ(bytesList.ToUInt8Vector(), bytes);
    const Any halves = Scripting::CacheWordList(bytes, 2);
    EXPECT_EQ(halves.type(), Scripting::any_list_uint16);
    // The first byte is the low one: 0x01, 0x02 becomes 0x0201.
    EXPECT_EQ(halves.ToUInt16Vector(),
              (std::vector<std::uint16_t>{0x0201, 0x0403, 0x0605, 0x0807, 0x0a09}));
    const Any words = Scripting::CacheWordList(bytes, 4);
    EXPECT_EQ(words.type(), Scripting::any_list_uint32);
    EXPECT_EQ(words.ToUInt32Vector(), (std::vector<std::uint32_t>{0x04030201, 0x08070605}));
    const Any doubles = Scripting::CacheWordList(bytes, 8);
    EXPECT_EQ(doubles.type(), Scripting::any_list_uint64);
    EXPECT_EQ(doubles.ToUInt64Vector(), (std::vector<std::uint64_t>{0x0807060504030201}));
    // An empty read with a known element size is no fault; it gives an empty list.
    EXPECT_EQ(Scripting::CacheWordList({}, 4).size(), 0u);
}

TEST(CacheValuesTest, AnElementSizeTheWordsCannotBeSplitByIsRefused) {
    // Zero would divide by zero, 3 and 5 lie between the known sizes, and 16 is a power of two
    // beyond the largest. The eight input bytes are enough for at least one element of sizes 3 and
    // 5, so the refusal there does not come from short input.
    for (const std::uint32_t size : {0u, 3u, 5u, 16u, 0xFFFFFFFFu}) {
        try {
            Scripting::CacheWordList({1, 2, 3, 4, 5, 6, 7, 8}, size);
            // Reached only when nothing was raised. ADD_FAILURE records the size and lets the loop
            // go on to the others.
            ADD_FAILURE() << size;
        } catch (const Scripting::Error& e) {
            // The handler would also catch a class derived from Error, so the script class name is
            // checked as well.
            EXPECT_EQ(e.ScriptClassName(), "Error");
            EXPECT_EQ(e.message(), "The cache read answered an element size of " +
                                       std::to_string(size) + "; only 1, 2, 4 and 8 are known");
        }
    }
}

TEST(CacheValuesTest, TlbEntries) {
    Nail::TlbEntry entry = Scripting::MakeTlbEntry(0x1111222233334444u, 2, 3, 0x1fe000, 5);
    EXPECT_EQ(entry.pagemask_legacy, 0u);
    EXPECT_FALSE(entry.has_pagemask64);
    // A value that appears nowhere else in the entry: the five listed values below must not
    // include it, which shows that this field stays out of the script's list.
    entry.pagemask_legacy = 0x77;
    const Any shown = Scripting::TlbEntryList(entry);
    EXPECT_EQ(shown.type(), Scripting::any_list_any);
    const std::vector<Any> values = shown.ToVector();
    // An ASSERT, because the loop below indexes five values and must not run on a shorter list.
    ASSERT_EQ(values.size(), 5u);
    const std::uint32_t types[] = {Scripting::any_uint64, Scripting::any_uint64,
                                   Scripting::any_uint64, Scripting::any_uint64,
                                   Scripting::any_uint32};
    // The same values in the same order as the arguments of MakeTlbEntry. Only the last is 32 bits
    // wide, which the types above check separately since to_unsigned would not show it.
    const std::uint64_t numbers[] = {0x1111222233334444u, 2, 3, 0x1fe000, 5};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(values[i].type(), types[i]) << i;
        EXPECT_EQ(values[i].to_unsigned(), numbers[i]) << i;
    }
}

TEST(CacheValuesTest, CacheDescriptionEntries) {
    Scripting::CacheDescription description;
    description.name = "L1D";
    description.numbers = {1, 2, 3, 4, 5, 6};
    description.flag = true;
    const std::vector<Any> values = Scripting::MakeCacheInfoEntry(description).ToVector();
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0].to_string(), "L1D");
    // The numbers were chosen to equal their positions, so the index is also the expected value:
    // position 1 holds 1, position 5 holds 5.
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(values[i].type(), Scripting::any_uint32);
        EXPECT_EQ(values[i].to_unsigned(), i);
    }
    // The flag comes before the last number.
    EXPECT_EQ(values[6].type(), Scripting::any_bool);
    EXPECT_TRUE(values[6].to_bool());
    EXPECT_EQ(values[7].type(), Scripting::any_uint32);
    EXPECT_EQ(values[7].to_unsigned(), 6u);
}

TEST(CacheValuesTest, CounterRecordsAndTheirWords) {
    // Five words make two control and counter pairs, (0x80000001, 10) and (0x2, 20). The odd 0x99
    // has no partner and is dropped, so CounterWords below gives back four words, not five.
    const std::vector<Scripting::PerformanceCounterRecord> records =
        Scripting::CounterRecords({0x80000001, 10, 0x2, 20, 0x99}, 3);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].context, 3u);
    EXPECT_EQ(records[1].controlName, "PerfCtl1");
    EXPECT_EQ(records[1].counterName, "PerfCnt1");
    EXPECT_EQ(records[1].control, 2u);
    EXPECT_EQ(records[1].counter, 20u);
    EXPECT_EQ(Scripting::CounterWords(records),
              (std::vector<std::uint32_t>{0x80000001, 10, 0x2, 20}));
    // Writing a record as a script entry and parsing it again must give the same five fields; the
    // control value has its top bit set to show that it survives as unsigned.
    const Any entry = Scripting::MakePerformanceCounterEntry(records[0]);
    EXPECT_EQ(entry.ToVector().size(), 5u);
    const Scripting::PerformanceCounterRecord parsed =
        Scripting::ParsePerformanceCounterEntry(entry);
    EXPECT_EQ(parsed.context, 3u);
    EXPECT_EQ(parsed.controlName, "PerfCtl0");
    EXPECT_EQ(parsed.counterName, "PerfCnt0");
    EXPECT_EQ(parsed.control, 0x80000001u);
    EXPECT_EQ(parsed.counter, 10u);
}

TEST(CacheValuesTest, CounterLayoutOfACoreDescription) {
    struct layout_case {
        std::string text;
        std::uint32_t contexts;
        bool multithreaded;
    };
    // Empty text gives the defaults, one context without multithreading. The third text shows that
    // keys match in either letter case and that the first usable value wins: HAS_MT true stands
    // against the later has_mt false.
    const layout_case cases[] = {
        {"", 1, false},
        {"34Kc\nnum_tcs: 4\nhas_mt: true", 4, true},
        {"core\nHAS_MT: true\nhas_mt: false\nNum_TCs: 2", 2, true},
        // A value of another kind does not count; a later one of the right kind does.
        {"core\nhas_mt: 1\nhas_mt: true\nnum_tcs: many\nnum_tcs: 3", 3, true},
    };
    for (const layout_case& c : cases) {
        const Scripting::CounterLayout layout = Scripting::CounterLayoutOf(c.text);
        EXPECT_EQ(layout.threadContexts, c.contexts) << c.text;
        EXPECT_EQ(layout.multithreaded, c.multithreaded) << c.text;
    }
}

// What the demonstration thread answers: the cache read's element size and bytes, and the
// counter words it holds; it records the selectors and counter writes it is given.
struct thread_answers {
    std::uint32_t elementSize = 4;
    std::vector<std::uint8_t> line;
    std::vector<CGenericThread::CacheSelector> selectors;
    std::vector<std::uint32_t> counters;
    std::vector<std::vector<std::uint32_t>> written;
};

class cache_thread : public xq_test::model_thread {
public:
    cache_thread(const CommsPtr& comms, const STPID& id, const ProcessorEntry& processor,
                 thread_answers& answers)
        : model_thread(comms, id, processor), answers_(answers) {}

    // The element size is returned apart from the bytes and need not fit them, which lets a test
    // produce an answer that the handler has to refuse.
    std::uint32_t ReadCache(const CacheSelector& selector,
                            std::vector<std::uint8_t>& bytes) override {
        answers_.selectors.push_back(selector);
        bytes = answers_.line;
        return answers_.elementSize;
    }
    std::vector<std::uint32_t> ReadPerformanceCounterRegs() override { return answers_.counters; }
    // The write is kept in two places: written is the history that tests count, while counters is
    // replaced so that a later read sees the new words.
    void WritePerformanceCounterRegs(const std::vector<std::uint32_t>& values) override {
        answers_.written.push_back(values);
        answers_.counters = values;
    }

private:
    // Held by reference, so the fixture's answers must outlive the thread, and a test can change
    // them after the thread exists.
    thread_answers& answers_;
};

class CacheOperationsTest : public ::testing::Test {
protected:
    // The registry gets the scratch directory before the target is added, so that adding it
    // already uses the test's own directory.
    CacheOperationsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        handler.AddTarget(Any(std::string("demo mips")));
    }

    // Members are destroyed in reverse order of declaration. The answers, the directory and the
    // model come before the facade and the handler so that they are still there while those two
    // are torn down.
    thread_answers answers;
    test_support::scratch_directory scratch;
    // The factory captures the fixture and reads answers when it is called, handing each thread it
    // makes the same object.
    thread_factory::ScopedModel mips{
        thread_factory::ThreadModel::mips32,
        [this](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget*, zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new cache_thread(comms, id, processor, answers));
        }};
    CVORN facade;
    Scripting::Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
};

TEST_F(CacheOperationsTest, ACacheReadPassesItsWordsAndSplitsTheAnswer) {
    // Eight bytes, low byte first: as 4-byte elements they are 1 and 2, and as one 8-byte element
    // 0x200000001. Only the element size changes between the two reads below.
    answers.line = {1, 0, 0, 0, 2, 0, 0, 0};
    const Any words = handler.ReadCache(Any(1), Any(0x30), Any(2), Any(3), Any(true), Any(false));
    EXPECT_EQ(words.ToUInt32Vector(), (std::vector<std::uint32_t>{1, 2}));
    answers.elementSize = 8;
    EXPECT_EQ(
        handler.ReadCache(Any(0), Any(0), Any(1), Any(0), Any(true), Any(true)).ToUInt64Vector(),
        (std::vector<std::uint64_t>{0x200000001u}));
    // One selector for each of the two reads; the references into the list below rely on both
    // being there.
    ASSERT_EQ(answers.selectors.size(), 2u);
    const CGenericThread::CacheSelector& first = answers.selectors[0];
    // The first four arguments arrive unchanged and in order. The two booleans arrive as flags in
    // count: true and false give 0x10000, and the second read with both true gives 0x10100.
    EXPECT_EQ(
        std::vector<std::uint32_t>({first.kind, first.index, first.way, first.word, first.count}),
        (std::vector<std::uint32_t>{1, 0x30, 2, 3, 0x10000}));
    EXPECT_EQ(answers.selectors[1].count, 0x10100u);
}

TEST_F(CacheOperationsTest, AReadWhoseElementSizeIsUnknownRaisesInsteadOfDividing) {
    answers.line = {1, 2, 3, 4};
    // The refusal has to come through the handler as a script error too, with the size that the
    // thread answered in the text.
    for (const std::uint32_t size : {0u, 3u}) {
        answers.elementSize = size;
        try {
            handler.ReadCache(Any(1), Any(0), Any(1), Any(0), Any(false), Any(false));
            ADD_FAILURE() << size;
        } catch (const Scripting::Error& e) {
            EXPECT_EQ(e.message(), "The cache read answered an element size of " +
                                       std::to_string(size) + "; only 1, 2, 4 and 8 are known");
        }
    }
}

TEST_F(CacheOperationsTest, CountersReadAndWrittenThroughTheFirstThread) {
    answers.counters = {0x80000010, 5, 0x10, 6};
    const std::vector<Any> entries = handler.ReadPerformanceCounterRegs().ToVector();
    // Four words make two records, so entry 1 holds the pair 0x10 and 6.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].get_element(1).to_string(), "PerfCtl1");
    EXPECT_EQ(entries[1].get_element(4).to_unsigned(), 6u);
    EXPECT_EQ(entries[0].get_element(0).to_unsigned(), 0u);
    // Both records of context 0 go to the first thread in one write.
    std::vector<Any> changed = entries;
    // Only the second record is replaced. The first goes back as it was read, so the write still
    // carries all four words: 0x80000010, 5, 0x20, 9.
    changed[1] = Any(std::vector<Any>{Any(0), Any("PerfCtl1"), Any("PerfCnt1"), Any(0x20), Any(9)});
    handler.WritePerformanceCounterRegs(Any(changed));
    EXPECT_EQ(answers.written, (std::vector<std::vector<std::uint32_t>>{{0x80000010, 5, 0x20, 9}}));
    // Nothing to write: no write at all.
    handler.WritePerformanceCounterRegs(Any(std::vector<Any>{}));
    // The count is still the one from the write before.
    EXPECT_EQ(answers.written.size(), 1u);
    EXPECT_EQ(handler.GetCacheInfo().size(), 0u);
}

TEST_F(CacheOperationsTest, ANewContextGoesToTheNextThread) {
    // A first record of context 1 closes the empty group of context 0 on the first thread; the
    // target's only thread has no next one to take context 1.
    const Any entries(std::vector<Any>{
        Any(std::vector<Any>{Any(1), Any("PerfCtl0"), Any("PerfCnt0"), Any(0x20), Any(9)})});
    EXPECT_THROW(handler.WritePerformanceCounterRegs(entries), Scripting::Error);
    // One write of no words, which differs from no write at all: the first thread had been written
    // before the error was raised, and nothing undoes that.
    EXPECT_EQ(answers.written, (std::vector<std::vector<std::uint32_t>>{{}}));
}

} // namespace
