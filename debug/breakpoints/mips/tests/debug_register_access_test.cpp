// The debug-register cache over the stateful debug-register stand-in, which logs every call that
// reaches it: reads answered from the cache, writes held back to one transaction per flush,
// forgetting, read-modify-writes with and without restore, and the failures of each step. The
// operation texts and the combination of a read-modify-write, and its form made of the other
// operations, against the stand-in's own.

#include "debug/breakpoints/mips/debug_register_access.h"

#include "foundation/tests/support/thrown_message.h"
#include "testing/drseg_model/drseg_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using drseg::drseg_register_cache;
using xq_testing::drseg_model;

constexpr IDXMIPS kA = 859;
constexpr IDXMIPS kB = 860;
constexpr IDXMIPS kC = 861;

integer_variant U32(std::uint64_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

integer_variant U64(std::uint64_t value) {
    return integer_variant::from_bytes(value, 8, false);
}

// A cache over a model whose registers A, B and C hold 0xA, 0xB and 0xC.
struct cached_model {
    std::shared_ptr<drseg_model> model;
    std::shared_ptr<drseg_register_cache> cache;

    cached_model() {
        xq_testing::drseg_profile profile = xq_testing::no_complex_profile(2, 2);
        profile.values = {{kA, 0xA}, {kB, 0xB}, {kC, 0xC}};
        model = std::make_shared<drseg_model>(profile);
        cache = std::make_shared<drseg_register_cache>(model);
    }
    // The transactions that reached the model, as "kind id,id,..." texts.
    std::vector<std::string> log() const {
        std::vector<std::string> texts;
        for (const auto& t : model->log()) {
            std::string text = t.kind;
            for (std::size_t i = 0; i < t.ids.size(); ++i) {
                text += (i == 0 ? " " : ",") + std::to_string(t.ids[i]);
            }
            texts.push_back(text);
        }
        return texts;
    }
};

using Log = std::vector<std::string>;

TEST(DebugRegisterCache, ReadsGoOutOnceInOneBatchForTheIdsNotKnown) {
    cached_model m;
    EXPECT_TRUE(m.cache->read_registers({}).empty());
    EXPECT_EQ(m.log(), Log{});

    EXPECT_EQ(m.cache->read_registers({kA, kB}),
              (std::vector<integer_variant>{U32(0xA), U32(0xB)}));
    EXPECT_EQ(m.cache->read_registers({kB, kA}),
              (std::vector<integer_variant>{U32(0xB), U32(0xA)}));
    EXPECT_EQ(m.cache->read_register(kA), U32(0xA));
    // Only C is asked for, as often as it was asked for, in request order.
    EXPECT_EQ(m.cache->read_registers({kC, kA, kC}),
              (std::vector<integer_variant>{U32(0xC), U32(0xA), U32(0xC)}));
    EXPECT_EQ(m.log(), (Log{"read 859,860", "read 861,861"}));
}

// A read answered with fewer values knows only those: the ids left over answer empty and are
// asked for again by the next read.
TEST(DebugRegisterCache, AShortAnswerLeavesTheMissingIdsUnknown) {
    cached_model m;
    m.model->answer_short();
    const std::vector<integer_variant> first = m.cache->read_registers({kA, kB});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], U32(0xA));
    EXPECT_FALSE(first[1].valid());
    EXPECT_EQ(m.cache->cached().count(kB), 0u);
    EXPECT_EQ(m.cache->read_registers({kA, kB}),
              (std::vector<integer_variant>{U32(0xA), U32(0xB)}));
    EXPECT_EQ(m.log(), (Log{"read 859,860", "read 860"}));
}

// A register the core changed is seen after the cache forgets it, and only then.
TEST(DebugRegisterCache, ForgettingMakesTheNextReadAskTheTarget) {
    cached_model m;
    m.cache->read_registers({kA, kB});
    m.model->set(kA, 0x1A);
    m.model->set(kB, 0x1B);
    EXPECT_EQ(m.cache->read_register(kA), U32(0xA));
    m.cache->invalidate(kA);
    EXPECT_EQ(m.cache->read_registers({kA, kB}),
              (std::vector<integer_variant>{U32(0x1A), U32(0xB)}));
    m.cache->invalidate_all();
    EXPECT_TRUE(m.cache->cached().empty());
    EXPECT_EQ(m.cache->read_register(kB), U32(0x1B));
    EXPECT_EQ(m.log(), (Log{"read 859,860", "read 859", "read 860"}));
}

// Writes only record; one flush sends what changed, ids ascending, the last value of each id;
// a value equal to the known one (same kind, width and value) is never sent.
TEST(DebugRegisterCache, WritesAreHeldBackToOneTransactionPerFlush) {
    const struct {
        const char* name;
        std::vector<IDXMIPS> ids;
        std::vector<integer_variant> values;
        Log sent;
        std::uint64_t a, b, c;
    } cases[] = {
        {"one write", {kB}, {U32(5)}, {"write 860"}, 0xA, 5, 0xC},
        {"ascending", {kC, kA, kB}, {U32(3), U32(1), U32(2)}, {"write 859,860,861"}, 1, 2, 3},
        {"last value wins", {kA, kA}, {U32(1), U32(2)}, {"write 859"}, 2, 0xB, 0xC},
        {"the known value", {kA}, {U32(0xA)}, {}, 0xA, 0xB, 0xC},
        {"another width", {kA}, {U64(0xA)}, {"write 859"}, 0xA, 0xB, 0xC},
        {"another kind", {kA}, {integer_variant(std::int32_t{0xA})}, {"write 859"}, 0xA, 0xB, 0xC},
        {"extra values", {kA}, {U32(1), U32(2)}, {"write 859"}, 1, 0xB, 0xC},
        {"extra ids", {kA, kB}, {U32(1)}, {"write 859"}, 1, 0xB, 0xC},
        {"nothing", {}, {}, {}, 0xA, 0xB, 0xC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cached_model m;
        m.cache->read_registers({kA, kB, kC});
        m.model->clear_log();
        m.cache->write_registers(c.ids, c.values);
        EXPECT_EQ(m.log(), Log{});
        // Held-back values are what the cache answers, and known values stay known.
        for (const auto& pending : m.cache->pending()) {
            EXPECT_EQ(m.cache->cached().at(pending.first), pending.second);
        }
        EXPECT_EQ(m.cache->read_register(kA).to_uint64(), c.a);
        m.cache->flush();
        EXPECT_EQ(m.log(), c.sent);
        EXPECT_TRUE(m.cache->pending().empty());
        EXPECT_EQ(m.model->value(kA), c.a);
        EXPECT_EQ(m.model->value(kB), c.b);
        EXPECT_EQ(m.model->value(kC), c.c);
        m.cache->flush();
        EXPECT_EQ(m.log(), c.sent);
    }
}

TEST(DebugRegisterCache, ForgettingKeepsTheHeldBackWrites) {
    cached_model m;
    m.cache->write_register(kA, U32(7));
    m.cache->invalidate_all();
    m.cache->invalidate(kA);
    EXPECT_EQ(m.cache->pending().size(), 1u);
    m.cache->flush();
    EXPECT_EQ(m.log(), Log{"write 859"});
    EXPECT_EQ(m.model->value(kA), 7u);
}

// A failed flush leaves the target without the writes: the cache forgets them with their values,
// so a read asks the target and the same write is sent again.
TEST(DebugRegisterCache, AFailedFlushForgetsTheValuesItCouldNotSend) {
    cached_model m;
    m.cache->read_registers({kA, kB});
    m.cache->write_registers({kA, kB}, {U32(5), U32(0xB)});
    m.model->fail("write");
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { m.cache->flush(); }),
              "write refused");
    EXPECT_TRUE(m.cache->pending().empty());
    EXPECT_EQ(m.cache->cached().count(kA), 0u);
    // B was not part of the write: still known.
    EXPECT_EQ(m.cache->cached().count(kB), 1u);
    m.model->clear_log();
    EXPECT_EQ(m.cache->read_register(kA), U32(0xA));
    m.cache->write_register(kA, U32(5));
    m.cache->flush();
    EXPECT_EQ(m.log(), (Log{"read 859", "write 859"}));
    EXPECT_EQ(m.model->value(kA), 5u);
}

TEST(DebugRegisterCache, AFailedReadOrModifyChangesNothingKnown) {
    cached_model m;
    m.cache->read_register(kA);
    m.model->fail("read");
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] {
                  m.cache->read_registers({kA, kB});
              }),
              "read refused");
    EXPECT_EQ(m.cache->cached().size(), 1u);
    m.model->fail("modify");
    EXPECT_EQ(test_support::message_of<std::runtime_error>(
                  [&] { m.cache->modify_registers({kA}, U32(1), U32(1), nullptr, false, "="); }),
              "modify refused");
    EXPECT_EQ(m.cache->cached().at(kA), U32(0xA));
}

// With restore the target and the cache end as they were; without, the cache knows the values
// read back, and the writes held back for the modified ids go out first, so that no later flush
// undoes the modification. Held-back writes of other ids stay held back.
TEST(DebugRegisterCache, AModifyGoesToTheTargetAndKnowsWhatItLeft) {
    const struct {
        bool restore;
        Log sent;
        std::uint64_t target_a;
        std::uint64_t cached_a;
        Log flushed;
    } cases[] = {
        {true, {"modify 859"}, 0xA, 0x50, {"modify 859", "write 859,860"}},
        {false, {"write 859", "modify 859"}, 0x51, 0x51, {"write 859", "modify 859", "write 860"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restore);
        cached_model m;
        m.cache->write_registers({kA, kB}, {U32(0x50), U32(0x60)});
        std::vector<integer_variant> old;
        const std::vector<integer_variant> back =
            m.cache->modify_registers({kA}, U32(1), U32(0xFF), &old, c.restore, "+");
        EXPECT_EQ(m.log(), c.sent);
        // With restore the target still had its own value; without, the held-back one.
        EXPECT_EQ(old, std::vector<integer_variant>{U32(c.restore ? 0xA : 0x50)});
        EXPECT_EQ(back, std::vector<integer_variant>{U32(c.restore ? 0xB : 0x51)});
        EXPECT_EQ(m.model->value(kA), c.target_a);
        EXPECT_EQ(m.cache->cached().at(kA), U32(c.cached_a));
        m.cache->flush();
        EXPECT_EQ(m.log(), c.flushed);
    }
}

TEST(DebugRegisterOperations, OperationTextsAndTheirCodes) {
    const struct {
        const char* text;
        std::uint64_t value;
        std::uint8_t code;
        std::uint64_t sent;
    } cases[] = {
        {"=", 5, 0, 5}, {"+", 5, 1, 5}, {"^", 5, 2, 5}, {"-", 1, 1, ~std::uint64_t{0}},
        {"-", 0, 1, 0}, {"*", 5, 3, 5}, {"", 5, 3, 5},  {"==", 5, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const drseg::modify_operation op = drseg::register_modify_operation(c.text, c.value);
        EXPECT_EQ(op.code, c.code);
        EXPECT_EQ(op.value, c.sent);
    }
}

// new = (old AND NOT mask) OR (f AND mask), at the width of the old value.
TEST(DebugRegisterOperations, AModificationCombinesUnderTheMaskAtTheRegistersWidth) {
    const struct {
        integer_variant old;
        const char* text;
        std::uint64_t value;
        std::uint64_t mask;
        integer_variant result;
    } cases[] = {
        {U32(0x12345678), "=", 0xAB, 0xFF, U32(0x123456AB)},
        {U32(0x12345678), "=", 0xFFFFFFFFFFull, ~std::uint64_t{0}, U32(0xFFFFFFFF)},
        {U32(0xFFFFFFFF), "+", 1, ~std::uint64_t{0}, U32(0)},
        {U32(0x10), "-", 1, ~std::uint64_t{0}, U32(0xF)},
        {U64(0x10), "-", 1, ~std::uint64_t{0}, U64(0xF)},
        {U32(0xF0F0), "^", 0xFFFF, 0x0FF0, U32(0xFF00)},
        {U32(0x1234), "*", 0xFFFF, 0xFFFF, U32(0x1234)},
        {integer_variant(), "=", 0x77, 0xFF, U64(0x77)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.value));
        const integer_variant result = drseg::modified_register_value(
            c.old, drseg::register_modify_operation(c.text, c.value), U64(c.mask));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(result.width(), c.result.width());
    }
}

// The read-modify-write made of reads, writes and flushes answers as the stand-in's own, leaves
// the same values and, with restore, the old ones.
TEST(DebugRegisterOperations, TheEmulatedModifyAnswersAsTheTargetsOwn) {
    for (bool restore : {false, true}) {
        for (const char* text : {"=", "+", "^", "-"}) {
            SCOPED_TRACE(std::string(text) + (restore ? " restore" : ""));
            xq_testing::drseg_profile profile = xq_testing::no_complex_profile(1, 1);
            profile.values = {{kA, 0x1234}, {kB, 0xFFFF}};
            profile.writable = {{kB, 0xFF0F}};
            drseg_model own(profile);
            auto behind = std::make_shared<drseg_model>(profile);
            drseg_register_cache cache(behind);
            std::vector<integer_variant> ownOld;
            std::vector<integer_variant> emulatedOld;
            const auto expected =
                own.modify_registers({kA, kB}, U64(0x31), U64(0xF0F), &ownOld, restore, text);
            const auto emulated = drseg::emulated_modify_registers(
                cache, {kA, kB}, U64(0x31), U64(0xF0F), &emulatedOld, restore, text);
            EXPECT_EQ(emulated, expected);
            EXPECT_EQ(emulatedOld, ownOld);
            EXPECT_EQ(behind->value(kA), own.value(kA));
            EXPECT_EQ(behind->value(kB), own.value(kB));
            EXPECT_EQ(behind->count_of("modify"), 0u);
        }
    }
}

} // namespace
