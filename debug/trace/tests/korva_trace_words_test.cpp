/*
 * Checks the trace word predicates against a second model for all 16-bit values, then checks
 * hand-built edge words, the load step and the insertion of records. ExpectedFor derives each
 * answer from the word's fields alone, so the first test depends on no list of examples. The case
 * tables then state the answers literally, which would show a mistake made in both the model and
 * the predicates. The last two tests use a recording progress and a plain list and look at what
 * was left in them.
 */
#include "debug/trace/korva_trace_words.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "debug/tests/support/recording_progress.h"
#include "foundation/tests/support/thrown_message.h"

namespace {

// What each of the 65,536 words must answer, worked out from the field table and the
// predicates' rules.
struct Expected {
    // 0 for a tag word, 255 for top values 9 and 12, and otherwise the top four bits themselves.
    unsigned kind;
    bool marker, move, release, all, control, record;
    bool callOperand, callFramePointer;
    bool returnOperand;
};

// Splits the word by division: 0xB610 has top 11, unit 3 and register 1, so it is a move whose
// operand is a call and names the frame pointer.
Expected ExpectedFor(unsigned word) {
    // The kind by the top four bits; the top bit clear is always a tag word.
    static const unsigned kind_by_top[16] = {0, 0,   0,  0,  0,   0,  0,  0,
                                             8, 255, 10, 11, 255, 13, 14, 15};
    const unsigned unit = (word / 512) % 8;
    const unsigned reg = (word / 16) % 32;
    // Covers the same eight bits as unit and reg together, so code equals unit * 32 + reg; 195 is
    // unit 6, register 3.
    const unsigned code = (word / 16) % 256;
    Expected e{};
    e.kind = kind_by_top[word / 4096];
    e.marker = e.kind == 10;
    e.move = e.kind == 11;
    e.release = e.kind == 14;
    e.all = e.kind == 15;
    e.control = e.kind == 8 && code != 195;
    e.record = e.kind == 13 || (e.kind == 8 && code == 195);
    // The operand answers ignore the kind and hold for any word; the test joins them with move or
    // release where a whole word is asked about.
    e.callOperand = (unit == 3 && reg == 1) || (unit == 2 && reg == 4);
    e.callFramePointer = reg == 1;
    e.returnOperand = unit == 1 && reg == 4;
    return e;
}

// Every word, as itself and with other bits above its low 16 (which the predicates ignore).
TEST(KorvaTraceWords, EveryWordMatchesItsFields) {
    int wrong = 0;
    for (unsigned word = 0; word < 0x10000; ++word) {
        const Expected e = ExpectedFor(word);
        for (std::uint64_t value : {std::uint64_t{word}, std::uint64_t{word} | 0xABCD0000u,
                                    std::uint64_t{word} | std::uint64_t{0xFFFFFFFFFFFF0000ull}}) {
            bool ok = TraceWord(value) == word && TraceWordKind(value) == e.kind &&
                      IsMarkerWord(value) == e.marker && IsMoveWord(value) == e.move &&
                      IsReleaseWord(value) == e.release && IsAllWord(value) == e.all &&
                      IsControlWord(value) == e.control && IsRecordWord(value) == e.record;

            // The flag reports register 1 whether or not the operand is a call: unit 2 with
            // register 1 answers false and still sets it.
            bool flag = false;
            ok = ok && IsCallOperand(static_cast<std::uint16_t>(word), flag) == e.callOperand &&
                 flag == e.callFramePointer;
            ok = ok && IsReturnOperand(static_cast<std::uint16_t>(word)) == e.returnOperand;
            // Both starting values are needed to tell a written flag from an untouched one.
            // IsCallWord must leave it alone for a word that is not a move, while IsReturnWord
            // must write it for every word.
            for (bool before : {false, true}) {
                flag = before;
                const bool call = IsCallWord(value, flag);
                ok = ok && call == (e.move && e.callOperand) &&
                     flag == (e.move ? e.callFramePointer : before);
                flag = before;
                const bool ret = IsReturnWord(value, flag);
                ok = ok && ret == ((e.move || e.release) && e.returnOperand) &&
                     flag == (e.release && e.returnOperand);
            }
            // The count goes on past ten so the final check sees every mismatch, but only the
            // first ten are printed; a broken predicate could otherwise report up to 196,608
            // values.
            if (!ok && ++wrong <= 10) {
                ADD_FAILURE() << std::hex << "word 0x" << word << " as 0x" << value;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The edge words spelled out: the kind of each, and the call and return answers of moves and
// releases.
TEST(KorvaTraceWords, CallsAndReturnsOfMovesAndReleases) {
    // The low four bits stay zero, and reg must stay below 32 to keep out of the unit: word(14, 1,
    // 4) is 0xE240.
    auto word = [](unsigned top, unsigned unit, unsigned reg) {
        return std::uint64_t{(top << 12) | (unit << 9) | (reg << 4)};
    };
    struct Case {
        std::uint64_t value;
        bool call;
        bool framePointer;
        bool isReturn;
        // What the flag must hold after IsReturnWord: true only when the return is made by a
        // release.
        bool release;
    };
    const Case cases[] = {
        {word(11, 3, 1), true, true, false, false},  // TMOV to the frame pointer
        {word(11, 2, 4), true, false, false, false}, // TMOV to the return pointer
        {word(11, 2, 1), false, true, false, false}, // no call, the flag reads register 1
        {word(14, 1, 4), false, false, true, true},  // TREL of the return operand
        {word(11, 1, 4), false, false, true, false}, // the same operand in a TMOV
        {word(10, 1, 4), false, false, false, false}, {word(15, 3, 1), false, false, false, false},
        {word(9, 3, 1), false, false, false, false},  {word(12, 1, 4), false, false, false, false},
        {0x7FFF, false, false, false, false},
    };
    for (const Case& c : cases) {
        bool flag = false;
        EXPECT_EQ(IsCallWord(c.value, flag), c.call) << std::hex << c.value;
        EXPECT_EQ(flag, c.framePointer) << std::hex << c.value;
        // Set to true so that a return by a move, or no return at all, has to clear it.
        flag = true;
        EXPECT_EQ(IsReturnWord(c.value, flag), c.isReturn) << std::hex << c.value;
        EXPECT_EQ(flag, c.release) << std::hex << c.value;
    }
    // Codes 195 and 194 differ by one and fall on either side of the rule: 0x8C30 is a record
    // word, 0x8C20 a control word.
    EXPECT_TRUE(IsRecordWord(0x8000 | (195 << 4)));
    EXPECT_FALSE(IsControlWord(0x8000 | (195 << 4)));
    EXPECT_TRUE(IsControlWord(0x8000 | (194 << 4)));
}

// Text is sent unless empty, then the position unless negative, then the refresh. A refusal can
// come only from the position, so a negative one ends without an error even when refusing; a
// refused one is still recorded, and the refresh after it is skipped.
TEST(KorvaTraceWords, TheLoadStepShowsTheTextMovesAndRefreshes) {
    struct Case {
        const char* what;
        std::int32_t position;
        std::string text;
        bool refuse;
        std::vector<std::string> messages;
        std::vector<std::int32_t> positions;
        int refreshes;
        std::string error;
    };
    const Case cases[] = {
        {"text and position",
         40,
         "Creating event history",
         false,
         {"Creating event history"},
         {40},
         1,
         "no error"},
        {"position only", 0, "", false, {}, {0}, 1, "no error"},
        {"negative position, refusing", -1, "Reading", true, {"Reading"}, {}, 1, "no error"},
        {"refused", 7, "Reading", true, {"Reading"}, {7}, 0, "Load cancelled."},
        {"refused without text", 0, "", true, {}, {0}, 0, "Load cancelled."},
        {"nothing but a refresh", -20, "", true, {}, {}, 1, "no error"},
    };
    for (const Case& c : cases) {
        xq_test::recording_progress progress;
        progress.refuseMain = c.refuse;
        EXPECT_EQ(test_support::message_of<std::runtime_error>(
                      [&] { TraceLoadStep(progress, c.position, c.text); }),
                  c.error)
            << c.what;
        EXPECT_EQ(progress.messages, c.messages) << c.what;
        EXPECT_EQ(progress.mainPositions, c.positions) << c.what;
        EXPECT_EQ(progress.refreshes, c.refreshes) << c.what;
    }
}

TEST(KorvaTraceWords, RecordsAreCopiedInOrderBeforeThePosition) {
    const KorvaTraceDataEntry first(0xB620, 0x80001000, 0, 1, 2);
    const KorvaTraceDataEntry last(0xE280, 0x80002000, 0, 3, 4);
    std::list<KorvaTraceDataEntry> pending = {first, last};
    std::vector<KorvaTraceDataEntry> batch = {
        KorvaTraceDataEntry(0x0001, 0, 0x11, 0, 0),
        KorvaTraceDataEntry(0xA000, 0, 0, 0xFFFFFFFF, 5),
        KorvaTraceDataEntry(0xF000, 0x80003000, 0x22, 6, 7),
    };
    // Kept apart because the batch is changed below, after the insertion.
    const std::vector<KorvaTraceDataEntry> original = batch;
    AppendTraceRecords(pending, std::next(pending.begin()), batch);
    // An empty batch must leave the list as it is, also at the end position.
    AppendTraceRecords(pending, pending.end(), {});
    // Changing the batch now must not show in the list, which proves that it holds copies.
    batch[0].SetDataHigh(99);
    const std::vector<KorvaTraceDataEntry> wanted = {first, original[0], original[1], original[2],
                                                     last};
    EXPECT_EQ(std::vector<KorvaTraceDataEntry>(pending.begin(), pending.end()), wanted);
}

} // namespace
