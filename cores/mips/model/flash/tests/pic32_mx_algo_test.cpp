/*
 * Covers how a PIC32MX write is split into word and row operations, and which command numbers the
 * family takes. Full rows are copied to a staging buffer in target RAM at physical 0x1000, from
 * which the controller programs them, and the buffer's former contents must be back afterwards,
 * even after a failure. Words fill the parts before and after the rows. The list of started
 * operations shows the split, and an empty traffic record shows that a refusal came before the
 * target was touched.
 */
#include "cores/mips/model/flash/pic32_mx_algo.h"

#include "cores/mips/model/tests/support/pic32_target.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace flash_testing;
using xq_testing::pic32_family;

// The default row of 128 words, in bytes.
constexpr std::uint32_t row_bytes = 0x200;

// Operations started, by NVMOP value.
std::map<std::uint32_t, std::size_t> operation_counts(const pic32_target& target) {
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto& s : target.started) {
        // A kind that never ran has no key, so comparing whole maps also proves that no other
        // operation was started. Keys keep the write enable bit, as in 0x4003 for a row.
        ++counts[s.operation];
    }
    return counts;
}

TEST(Pic32MxWrite, RowsThroughTheStagingBufferThenWords) {
    mx_program_flash f;
    // This pattern differs from the data written later, so a buffer left unrestored would be
    // noticed.
    const std::vector<std::uint32_t> staged = counting_words(128, 0x5A000000);
    f.target.set_words(0x1000, staged);
    // 600 words are four rows of 128 and 88 single words. The start, 0x400, is already on a row
    // boundary, so there is no head.
    const auto data = counting_words(600, 0x11000000);
    write_words(*f.algo, 0x9D000400, data);

    EXPECT_EQ(f.target.words(0x1D000400, 600), data);
    // The word just past the data must still be erased, which catches a last step that was rounded
    // up to a full row.
    EXPECT_EQ(f.target.word(0x1D000400 + 600 * 4), 0xFFFFFFFFu);
    EXPECT_EQ(operation_counts(f.target),
              (std::map<std::uint32_t, std::size_t>{{0x4003, 4}, {0x4001, 88}}));
    // Rows first, each from physical 0x1000, in address order.
    for (std::uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(f.target.started[r].operation, 0x4003u);
        EXPECT_EQ(f.target.started[r].address, 0x1D000400 + r * row_bytes);
    }
    // Each row start hands the controller the same source address, so the buffer has to be
    // refilled between rows.
    EXPECT_EQ(f.target.writes_to(0xBF80F440), (std::vector<std::uint32_t>(4, 0x1000)));
    EXPECT_EQ(f.target.words(0x1000, 128), staged);
}

TEST(Pic32MxWrite, UnalignedHeadIsWrittenInWordsUpToTheRow) {
    mx_program_flash f;
    // Four words before the row boundary, one row, three words after.
    const auto data = counting_words(4 + 128 + 3, 0x22000000);
    write_words(*f.algo, 0x9D000200 - 16, data);
    EXPECT_EQ(f.target.words(0x1D000200 - 16, data.size()), data);
    // Eight operations: words 0 to 3 from 0x1D0001F0, the row at index 4, then three words from
    // 0x1D000400, the last of them at 0x1D000408.
    ASSERT_EQ(f.target.started.size(), 8u);
    EXPECT_EQ(f.target.started[0].address, 0x1D0001F0u);
    EXPECT_EQ(f.target.started[4].operation, 0x4003u);
    EXPECT_EQ(f.target.started[4].address, 0x1D000200u);
    EXPECT_EQ(f.target.started[7].address, 0x1D000408u);
}

TEST(Pic32MxWrite, ShortWriteInsideOneRowUsesWordsOnly) {
    mx_program_flash f;
    write_words(*f.algo, 0x9D000008, {7, 8, 9});
    EXPECT_EQ(f.target.words(0x1D000008, 3), (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(operation_counts(f.target), (std::map<std::uint32_t, std::size_t>{{0x4001, 3}}));
}

TEST(Pic32MxWrite, RefusedBeforeAnyWordIsProgrammed) {
    struct row {
        const char* what;
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t start;
        std::size_t words;
        // The byte count goes in apart from the words, so a row can ask for a length that is not a
        // multiple of four.
        std::size_t bytes;
        const char* text;
    };
    // The first row starts 16 bytes before the end of the array and writes 32, so its first four
    // words alone would fit. The device window counts as well as the array: 0x9D000FF8 plus 16
    // bytes ends 8 bytes past a 0x1000 window.
    const row rows[] = {
        // The head words before the first row boundary are checked with the rest.
        {"head inside, tail past the array", 0x9D000000, 0x80000, 0x9D07FFF0, 8, 32,
         "Flash Write Invalid address range"},
        {"below the array", 0x9D000000, 0x80000, 0x9CFFFFF0, 8, 32,
         "Flash Write Invalid address range"},
        {"past the device window", 0x9D000000, 0x1000, 0x9D000FF8, 4, 16,
         "Flash Write Invalid address range"},
        {"before the device window", 0x9D001000, 0x1000, 0x9D000FF8, 4, 16,
         "Flash Write Invalid address range"},
        {"half a word at the end", 0x9D000000, 0x80000, 0x9D000004, 2, 6,
         "Flash Write Invalid range: not whole 32-bit words"},
        {"start inside a word", 0x9D000000, 0x80000, 0x9D000006, 2, 8,
         "Flash Write Invalid range: not whole 32-bit words"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pic32_target target(pic32_family::mx);
        auto algo = make_algorithm(target, "type:pic32mx", r.base, r.size);
        expect_refusal([&] { write_words(*algo, r.start, counting_words(r.words, 0), r.bytes); }, 3,
                       r.text);
        EXPECT_TRUE(target.traffic.empty());
    }
}

TEST(Pic32MxWrite, FailedRowRestoresTheStagingBuffer) {
    mx_program_flash f;
    const auto staged = counting_words(128, 0x33000000);
    f.target.set_words(0x1000, staged);
    // The data starts on a row boundary, so the next operation is a row and the fault strikes
    // while the buffer holds flash data.
    f.target.controller.fail_next_operation(xq_testing::nvm_fault::write_error);
    expect_refusal([&] { write_words(*f.algo, 0x9D000000, counting_words(256, 0)); }, 1,
                   "Flash Write or Erase Operation failed");
    EXPECT_EQ(f.target.words(0x1000, 128), staged);
    EXPECT_EQ(f.target.controller.statistics().completed[3], 0u);
}

TEST(Pic32MxCommand, EachNumberDoesItsOwnThing) {
    struct row {
        std::uint32_t number;
        std::uint32_t base;
        std::uint32_t size;
        std::vector<std::uint32_t> operations; // NVMOP values started, in order
        // Null means that the command is accepted.
        const char* refusal;
    };
    const char* unsupported = "Unsupported Command on this device";
    // Command 1 erases the whole device: one array erase for program flash, three 4 KiB page
    // erases for 0x3000 bytes of boot flash. Command 2 starts the no-operation, and 4 is accepted
    // without doing anything.
    const row rows[] = {
        {1, 0x9D000000, 0x80000, {0x4005}, nullptr},
        {1, 0x9FC00000, 0x3000, {0x4004, 0x4004, 0x4004}, nullptr},
        {2, 0x9D000000, 0x80000, {0x4000}, nullptr},
        {4, 0x9D000000, 0x80000, {}, nullptr},
        {3, 0x9D000000, 0x80000, {}, unsupported},
        {5, 0x9D000000, 0x80000, {}, unsupported},
        {6, 0x9D000000, 0x80000, {}, unsupported},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        pic32_target target(pic32_family::mx);
        auto algo = make_algorithm(target, "type:pic32mx", r.base, r.size);
        const auto call = [&] { flash_command(*algo, r.number, r.base, r.base + r.size); };
        if (r.refusal != nullptr) {
            expect_refusal(call, 3, r.refusal);
        } else {
            call();
        }
        std::vector<std::uint32_t> operations;
        for (const auto& s : target.started) {
            operations.push_back(s.operation);
        }
        EXPECT_EQ(operations, r.operations);
        // Refused commands and the idle command 4 alike must leave the bus untouched, reads
        // included.
        if (r.operations.empty()) {
            EXPECT_TRUE(target.traffic.empty());
        }
    }
}

} // namespace
