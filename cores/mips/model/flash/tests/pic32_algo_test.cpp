/*
 * Exercises the controller handling that the PIC32 algorithms share: the unlock and start
 * sequence, error and time-out reporting, and the turning of erase ranges into operations. Calls
 * go through the algorithm's write and command entry points, and the simulated target records bus
 * traffic, pauses and started operations for the tests to compare. Most state sits in that target,
 * so a fresh one is made for each table row. Code 1 marks a failure while talking to the device,
 * and code 3 a request refused beforehand.
 */
#include "cores/mips/model/flash/pic32_algo.h"

#include "cores/mips/model/tests/support/pic32_target.h"

#include <gtest/gtest.h>

namespace {

using namespace flash_testing;
using xq_testing::pic32_family;

// These are uncached KSEG1 addresses, the form in which traffic records accesses. The controller
// model is addressed physically instead, so 0xBF80F400 here is 0x1F80F400 in direct controller
// calls.
constexpr std::uint32_t mx_nvmcon = 0xBF80F400;
// Ones written to the CLR address clear those bits of NVMCON and ones written to SET raise them,
// leaving the other bits alone, so no read-modify-write is needed.
constexpr std::uint32_t mx_nvmconclr = 0xBF80F404;
constexpr std::uint32_t mx_nvmconset = 0xBF80F408;
constexpr std::uint32_t mx_nvmkey = 0xBF80F410;
constexpr std::uint32_t mx_nvmaddr = 0xBF80F420;
constexpr std::uint32_t mx_nvmdata = 0xBF80F430;

TEST(Pic32NvmOperation, WordRunsTheUnlockedSequenceAndProgramsTheWord) {
    mx_program_flash f;
    write_words(*f.algo, 0x9D000004, {0x12345678});

    EXPECT_EQ(f.target.word(0x1D000004), 0x12345678u);
    EXPECT_EQ(f.target.word(0x1D000000), 0xFFFFFFFFu);
    // Errors are checked before anything is written.
    ASSERT_FALSE(f.target.traffic.empty());
    EXPECT_FALSE(f.target.traffic.front().write);
    EXPECT_EQ(f.target.traffic.front().address, mx_nvmcon);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto& a : f.target.traffic) {
        if (a.write) {
            writes.emplace_back(a.address, a.value);
        }
    }
    // The order matters: address and data are in place before write enable (0x4000) and operation
    // 1 are set, the two keys must follow each other directly, and only then does 0x8000 start the
    // operation. Write enable is dropped at the end. NVMADDR takes the physical address, so
    // 0x9D000004 becomes 0x1D000004.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {mx_nvmaddr, 0x1D000004}, {mx_nvmdata, 0x12345678}, {mx_nvmconclr, 0x4000},
        {mx_nvmcon, 0x4001},      {mx_nvmkey, 0},           {mx_nvmkey, 0xAA996655},
        {mx_nvmkey, 0x556699AA},  {mx_nvmconset, 0x8000},   {mx_nvmconclr, 0x4000},
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(f.target.pauses, (std::vector<std::uint64_t>{10}));
    // WR was seen clear, then the errors were checked once more.
    EXPECT_EQ(f.target.controller.statistics().completed[1], 1u);
    EXPECT_EQ(f.target.controller.statistics().refused_starts, 0u);
}

TEST(Pic32NvmOperation, ControllerErrorsFailAndLeaveTheControllerClear) {
    struct row {
        xq_testing::nvm_fault fault;
        const char* text;
    };
    const row rows[] = {
        {xq_testing::nvm_fault::write_error, "Flash Write or Erase Operation failed"},
        {xq_testing::nvm_fault::low_voltage, "Flash operation failed with a low voltage error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        mx_program_flash f;
        f.target.controller.fail_next_operation(r.fault);
        // The word written is 0, so a program that went through in spite of the fault would show
        // against the erased 0xFFFFFFFF.
        expect_refusal([&] { write_words(*f.algo, 0x9D000010, {0x0}); }, 1, r.text);
        EXPECT_EQ(f.target.word(0x1D000010), 0xFFFFFFFFu);
        // The clearing no-operation ran last and took the error bits away.
        ASSERT_FALSE(f.target.started.empty());
        EXPECT_EQ(f.target.started.back().operation, 0x4000u);
        // 0x3000 covers the write error bit 0x2000 and the low voltage bit 0x1000. Left set, they
        // would make the error check before the next write fail.
        EXPECT_EQ(f.target.controller.read(0x1F80F400) & 0x3000u, 0u);
        EXPECT_EQ(f.target.traffic.back().address, mx_nvmconclr);
        // The next write works.
        write_words(*f.algo, 0x9D000010, {0x5A5A5A5A});
        EXPECT_EQ(f.target.word(0x1D000010), 0x5A5A5A5Au);
    }
}

TEST(Pic32NvmOperation, TimeoutsFollowTheOperationKind) {
    struct row {
        const char* what;
        std::function<void(flash::algorithm&)> call;
        std::uint64_t timeout_ms;
        // The device's settings: a ready time-out set there holds for every operation.
        const char* settings = "type:pic32mx";
    };
    const auto word = [](flash::algorithm& a) { write_words(a, 0x9D000004, {1}); };
    const auto erase = [](flash::algorithm& a) { flash_command(a, 0, 0x9D001000, 0x9D002000); };
    const auto nothing = [](flash::algorithm& a) { flash_command(a, 2, 0, 0); };
    // Without a setting a page erase may take 50 ms and the other two kinds 100 ms. A readytimeout
    // replaces both defaults and may be longer or shorter than them.
    const row rows[] = {
        {"word program", word, 100},
        {"page erase", erase, 50},
        {"no operation", nothing, 100},
        {"word program, 700 ms set", word, 700, "type:pic32mx readytimeout:700"},
        {"page erase, 700 ms set", erase, 700, "readytimeout:700 type:pic32mx"},
        {"no operation, 20 ms set", nothing, 20, "type:pic32mx readytimeout:20"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        xq_testing::nvm_options never_done;
        // About a billion accesses keep the operation busy far beyond the longest time-out of 700
        // polls, so the wait can end only by timing out.
        never_done.busy_accesses = 1u << 30;
        pic32_target target(pic32_family::mx, never_done);
        auto algo = make_algorithm(target, r.settings, 0x9D000000, 0x80000);
        // The prefix test matches both no-operation rows, with and without a time-out set.
        if (std::string(r.what).rfind("no operation", 0) == 0) {
            // A no-operation finishes at once in the controller; hold WR with an operation
            // that never ends first.
            target.controller.write(0x1F80F410, 0xAA996655);
            target.controller.write(0x1F80F410, 0x556699AA);
            // 0xC004 is start, write enable and page erase in one write. It goes straight to the
            // controller, after the two keys in their order, so the algorithm finds WR already
            // held.
            target.controller.write(0x1F80F400, 0xC004);
            ASSERT_TRUE(target.controller.busy());
        }
        expect_refusal([&] { r.call(*algo); }, 1, "Flash Timeout waiting for device to be ready");
        // One clock reading per poll of NVMCON, each a millisecond.
        std::size_t polls = 0;
        // Counting begins once WR has been set through NVMCONSET, because the error check made
        // before the sequence reads NVMCON too and is no poll.
        bool started = false;
        for (const auto& a : target.traffic) {
            started = started || (a.write && a.address == mx_nvmconset);
            polls += started && !a.write && a.address == mx_nvmcon ? 1 : 0;
        }
        // Up to two polls may be missing, since clock readings can fall outside the loop: a 50 ms
        // limit accepts 48 to 50 polls. Adding 2 on the left avoids subtracting from an unsigned
        // count.
        EXPECT_GE(polls + 2, r.timeout_ms);
        EXPECT_LE(polls, r.timeout_ms);
    }
}

TEST(Pic32NvmOperation, RefusedTargetAccessFailsWithItsAddress) {
    mx_program_flash f;
    // NVMCON is the first register a write touches, so the refusal comes before any key or data is
    // sent.
    f.target.fail_address = mx_nvmcon;
    expect_refusal([&] { write_words(*f.algo, 0x9D000004, {1}); }, 1,
                   "Flash target access failed at 0xbf80f400");
    EXPECT_EQ(f.target.word(0x1D000004), 0xFFFFFFFFu);
}

TEST(Pic32Erase, RangesBecomePagesOrTheWholeArray) {
    struct row {
        const char* settings;
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t start;
        std::uint32_t end;
        std::vector<started_operation> operations;
    };
    const std::uint32_t mz_page = 0x4000;
    // A range equal to the whole program flash becomes one array erase, 0x4005 on MX and 0x4007 on
    // MZ, where page erases would take 128 operations. Other ranges become one 0x4004 per page
    // with the end excluded: 0x9D001000 to 0x9D003000 is two 4 KiB pages. An uncached range works
    // on a device with a cached base, and an empty range starts nothing.
    const row rows[] = {
        {"type:pic32mx", 0x9D000000, 0x80000, 0x9D000000, 0x9D080000, {{0x4005, 0x1D000000}}},
        {"type:pic32mx",
         0x9D000000,
         0x80000,
         0x9D001000,
         0x9D003000,
         {{0x4004, 0x1D001000}, {0x4004, 0x1D002000}}},
        {"type:pic32mx", 0x9FC00000, 0x3000, 0xBFC01000, 0xBFC02000, {{0x4004, 0x1FC01000}}},
        {"type:pic32mz", 0x9D000000, 0x200000, 0x9D000000, 0x9D200000, {{0x4007, 0x1D000000}}},
        {"type:pic32mz",
         0x9D000000,
         0x200000,
         0x9D100000,
         0x9D100000 + 2 * mz_page,
         {{0x4004, 0x1D100000}, {0x4004, 0x1D100000 + mz_page}}},
        {"type:pic32mz", 0x9D000000, 0x200000, 0x9D000000, 0x9D000000, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.settings) + " " + std::to_string(r.start));
        const bool mz = std::string(r.settings) == "type:pic32mz";
        // The simulated family has to match the settings, as MX and MZ keep their flash registers
        // at different addresses.
        pic32_target target(mz ? pic32_family::mz : pic32_family::mx);
        auto algo = make_algorithm(target, r.settings, r.base, r.size);
        flash_command(*algo, 0, r.start, r.end);
        EXPECT_EQ(target.started, r.operations);
        EXPECT_EQ(target.controller.statistics().failed, 0u);
    }
}

TEST(Pic32Erase, ErasesOnlyTheNamedPages) {
    mx_program_flash f;
    for (std::uint32_t page = 0; page < 4; ++page) {
        // Zeros mark each page as programmed, so an erase shows as all ones and an untouched page
        // stays zero. Pages 1 and 2 are erased, and page 3, where the range ends, is kept.
        f.target.set_words(0x1D000000 + 0x1000 * page, {0, 0});
    }
    flash_command(*f.algo, 0, 0x9D001000, 0x9D003000);
    EXPECT_EQ(f.target.words(0x1D000000, 2), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(f.target.words(0x1D001000, 2), (std::vector<std::uint32_t>{~0u, ~0u}));
    EXPECT_EQ(f.target.words(0x1D002000, 2), (std::vector<std::uint32_t>{~0u, ~0u}));
    EXPECT_EQ(f.target.words(0x1D003000, 2), (std::vector<std::uint32_t>{0, 0}));
}

TEST(Pic32Erase, RefusedRangesEraseNothing) {
    struct row {
        std::uint32_t start;
        std::uint32_t end;
        const char* text;
    };
    // Both ends must lie on 0x1000 boundaries and the range must stay in the device in ascending
    // order. 0x9D000800 is half a page in, and 0x9D081000 ends one page past the 512 KiB array.
    const row rows[] = {
        {0x9D000800, 0x9D002000, "Start address not aligned to erase block size 0x00001000"},
        {0x9D001000, 0x9D001800, "End address not aligned to erase block size 0x00001000"},
        {0x9D07F000, 0x9D081000, "Flash Erase Invalid address range"},
        {0x9CFFF000, 0x9D001000, "Flash Erase Invalid address range"},
        {0x9FC00000, 0x9FC01000, "Flash Erase Invalid address range"},
        // The end's physical address lies inside the array, but the range runs through
        // half the address space to reach it.
        {0x9D07F000, 0xBD080000, "Flash Erase Invalid address range"},
        // Physically the whole array at both ends, but not the whole array between them.
        {0x9D000000, 0xBD080000, "Flash Erase Invalid address range"},
        {0x9D002000, 0x9D001000, "Flash Erase Invalid address range"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        mx_program_flash f;
        expect_refusal([&] { flash_command(*f.algo, 0, r.start, r.end); }, 3, r.text);
        // Not even a clearing no-operation may have run, so the range is judged before the
        // controller is started.
        EXPECT_TRUE(f.target.started.empty());
    }
}

} // namespace
