/*
 * Covers what sets PIC32MZ flash apart: four-word quad operations, the choice between words, quads
 * and rows by ECC mode and flash kind, the page protection registers, and the panel swap. Each
 * case presets the simulated registers through reset values, runs one write or command, then
 * compares the started operations, the flash contents or the registers. Protection is tested on
 * both sides: NVMPWP holds one boundary address for program flash, while NVMBWP holds one bit per
 * boot page, each with lock bits that must be open for a change.
 */
#include "cores/mips/model/flash/pic32_mz_algo.h"

#include "cores/mips/model/tests/support/pic32_target.h"

#include <gtest/gtest.h>

namespace {

using namespace flash_testing;
using xq_testing::pic32_family;

// Both are uncached addresses, used to look up writes in the traffic. Reading the controller
// directly takes the physical forms 0x1F800680 and 0x1F800690.
constexpr std::uint32_t nvmpwp = 0xBF800680;
constexpr std::uint32_t nvmbwp = 0xBF800690;

std::vector<std::uint32_t> operations(const pic32_target& target) {
    std::vector<std::uint32_t> out;
    for (const auto& s : target.started) {
        out.push_back(s.operation);
    }
    return out;
}

// Sets the value CFGCON holds at reset, from which the algorithm learns the ECC mode: 0x30 means
// ECC off and 0x00 means on.
xq_testing::nvm_options with_cfgcon(std::uint32_t cfgcon) {
    xq_testing::nvm_options options;
    options.cfgcon_reset = cfgcon;
    return options;
}

TEST(Pic32MzWrite, StrategyFollowsEccModeAndDeviceKind) {
    struct row {
        const char* what;
        std::uint32_t cfgcon;
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t start;
        std::size_t words;
        std::vector<std::uint32_t> operations;
    };
    const std::vector<std::uint32_t> three_words{0x4001, 0x4001, 0x4001};
    std::vector<std::uint32_t> row_quad_words{0x4003, 0x4002};
    row_quad_words.insert(row_quad_words.end(), three_words.begin(), three_words.end());
    // With ECC off, program flash takes the largest unit that fits. 519 words from a row boundary
    // are one row of 512 (0x4003), one quad (0x4002) and three words (0x4001). From offset 8, two
    // words reach the 16-byte boundary and the other eight make two quads. With ECC on, or in boot
    // flash, only quads are used.
    const row rows[] = {
        {"ECC off: rows, quads, then words", 0x30, 0x9D000000, 0x200000, 0x9D000800, 512 + 4 + 3,
         row_quad_words},
        {"ECC on: quads only", 0x00, 0x9D000000, 0x200000, 0x9D000800, 8, {0x4002, 0x4002}},
        {"boot flash: quads even with ECC off",
         0x30,
         0x9FC00000,
         0x74000,
         0x9FC00000,
         8,
         {0x4002, 0x4002}},
        {"head: words to a quad, then quads to the end",
         0x30,
         0x9D000000,
         0x200000,
         0x9D000008,
         10,
         {0x4001, 0x4001, 0x4002, 0x4002}},
        {"fewer than a quad from a quad boundary", 0x30, 0x9D000000, 0x200000, 0x9D000010, 3,
         three_words},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pic32_target target(pic32_family::mz, with_cfgcon(r.cfgcon));
        auto algo = make_algorithm(target, "type:pic32mz", r.base, r.size);
        const auto data = counting_words(r.words, 0x44000000);
        write_words(*algo, r.start, data);
        // Masking with 0x1FFFFFFF strips the segment bits and leaves the physical address, so
        // 0x9D000800 is looked up at 0x1D000800.
        EXPECT_EQ(target.words(r.start & 0x1FFFFFFF, r.words), data);
        EXPECT_EQ(operations(target), r.operations);
        // The model must not have turned down any operation, which a matching list of starts alone
        // would not show.
        EXPECT_EQ(target.controller.statistics().failed, 0u);
    }
}

TEST(Pic32MzWrite, LastPartialQuadKeepsTheWordsAlreadyInFlash) {
    pic32_target target(pic32_family::mz, with_cfgcon(0));
    auto algo = make_algorithm(target, "type:pic32mz", 0x9D000000, 0x200000);
    // These two words fill the second half of the quad at 0x1D000010, which the six words of data
    // leave only half covered.
    target.set_words(0x1D000018, {0x0000FFFF, 0x12345678});
    const auto data = counting_words(6, 0x55000000);
    write_words(*algo, 0x9D000000, data);

    ASSERT_EQ(target.started.size(), 2u);
    EXPECT_EQ(target.started[0].operation, 0x4002u);
    EXPECT_EQ(target.started[1].address, 0x1D000010u);
    // The four quad data registers are loaded once per quad, so the last value in each belongs to
    // the second quad: data words 4 and 5, then the two words read back from flash. Padding with
    // all ones instead would not carry the stored words over.
    EXPECT_EQ(target.writes_to(0xBF800630).back(), data[4]);
    EXPECT_EQ(target.writes_to(0xBF800640).back(), data[5]);
    EXPECT_EQ(target.writes_to(0xBF800650).back(), 0x0000FFFFu);
    EXPECT_EQ(target.writes_to(0xBF800660).back(), 0x12345678u);
    EXPECT_EQ(target.words(0x1D000000, 8),
              (std::vector<std::uint32_t>{data[0], data[1], data[2], data[3], data[4], data[5],
                                          0x0000FFFF, 0x12345678}));
    EXPECT_EQ(target.controller.statistics().failed, 0u);
}

TEST(Pic32MzWrite, RowThatIsNotWholeQuadsStillEnds) {
    // Rows of three words: from a quad boundary inside a row no whole quad fits before the
    // row ends, so words take the place up to it; the quad-only path then refuses.
    pic32_target target(pic32_family::mz);
    auto algo = make_algorithm(target, "type:pic32mz pagesize:96", 0x9FC00000, 0x74000);
    expect_refusal([&] { write_words(*algo, 0x9FC00010, counting_words(16, 0)); }, 3,
                   "Flash Write: Start address not Quad word aligned and ECC mode active.");
    // 96 bytes are 24 words, so a row is 3 words or 12 bytes. The row holding 0x10 ends at 0x18,
    // two words on, and 0x18 is not a multiple of 16. The first two words are therefore already
    // programmed when the refusal comes.
    EXPECT_EQ(operations(target), (std::vector<std::uint32_t>{0x4001, 0x4001}));
}

TEST(Pic32MzProtection, BootPagesByRegisterBit) {
    struct row {
        const char* what;
        std::uint32_t reset;
        std::uint32_t command;
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t expected; // NVMBWP afterwards
    };
    // Lower pages use the bits from 8 up and upper pages, from 0x9FC20000, those from 0 up, with a
    // lock bit at 15 and 7. Page 1 starts at 0x4000, so protecting it sets bit 9 in the lower half
    // and bit 1 in the upper. A start inside a page takes in the whole page: 0x9FC06000 also gives
    // bit 9. Other bits keep their state.
    const row rows[] = {
        {"set the first lower page", 0x8080, 3, 0x9FC00000, 0x9FC04000, 0x8180},
        {"set two lower pages", 0x8080, 3, 0x9FC00000, 0x9FC08000, 0x8380},
        {"set from inside a page", 0x8080, 3, 0x9FC06000, 0x9FC08000, 0x8280},
        {"set an upper page", 0x8080, 3, 0x9FC24000, 0x9FC28000, 0x8082},
        {"clear a lower page", 0x8380, 4, 0x9FC04000, 0x9FC08000, 0x8180},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        xq_testing::nvm_options options;
        options.nvmbwp_reset = r.reset;
        pic32_target target(pic32_family::mz, options);
        auto algo = make_algorithm(target, "type:pic32mz", 0x9FC00000, 0x74000);
        flash_command(*algo, r.command, r.start, r.end);
        // The register is read from the model itself, past the algorithm, so the result does not
        // rest on what the algorithm believes it wrote.
        EXPECT_EQ(target.controller.read(0x1F800690), r.expected);
    }
}

TEST(Pic32MzProtection, ProgramFlashBoundary) {
    struct row {
        const char* what;
        std::uint32_t reset;
        std::uint32_t command;
        std::uint32_t end;
        std::uint32_t expected; // NVMPWP afterwards
    };
    // Everything below the boundary is protected, and bit 31 is the open lock, which stays set.
    // Setting up to 0x9D008000 stores 0x8000. Clearing up to 0x9D004000 stores that end plus one
    // 0x4000 page, again 0x8000, and clearing to the end of the array stores 0. If nothing is
    // protected, a clear succeeds even with the lock shut, as there is nothing to change.
    const row rows[] = {
        {"set below 0x8000", 0x80000000, 3, 0x9D008000, 0x80008000},
        {"clear up to the end of the array", 0x80100000, 4, 0x9D200000, 0x80000000},
        {"clear moves the boundary a page above the end", 0x80100000, 4, 0x9D004000, 0x80008000},
        {"clear with nothing protected and the lock shut", 0x00000000, 4, 0x9D004000, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        xq_testing::nvm_options options;
        options.nvmpwp_reset = r.reset;
        pic32_target target(pic32_family::mz, options);
        auto algo = make_algorithm(target, "type:pic32mz", 0x9D000000, 0x200000);
        flash_command(*algo, r.command, 0x9D000000, r.end);
        EXPECT_EQ(target.controller.read(0x1F800680), r.expected);
    }
    pic32_target target(pic32_family::mz);
    auto algo = make_algorithm(target, "type:pic32mz", 0x9D000000, 0x200000);
    flash_command(*algo, 3, 0x9D000000, 0x9D008000);
    // The boundary itself is outside the protected part: 0x1D004000 lies below it, while
    // 0x1D008000 is the first free address.
    EXPECT_TRUE(target.controller.protected_address(0x1D004000));
    EXPECT_FALSE(target.controller.protected_address(0x1D008000));
    // A protected page refuses programming.
    expect_refusal([&] { write_words(*algo, 0x9D000000, {0}); }, 1,
                   "Flash Write or Erase Operation failed");
}

TEST(Pic32MzProtection, RefusalsLeaveTheRegistersAlone) {
    struct row {
        const char* what;
        std::uint32_t base;
        // Only the row with 4 KiB pages uses this, to reach bit numbers that the default 16 KiB
        // pages do not.
        std::uint32_t page_setting; // bytes, 0 for the default
        std::uint32_t nvmpwp_reset;
        std::uint32_t nvmbwp_reset;
        std::uint32_t command;
        std::uint32_t start;
        std::uint32_t end;
        int code;
        const char* text;
    };
    // Code 3 covers ranges the registers cannot describe and a boot write that did not take hold,
    // and code 1 covers locks seen to be shut. With NVMBWP at 0x0100 its lock bit 15 is clear:
    // page 1 asks for 0x0300, the register still reads 0x0100, and both values go into the
    // message. An NVMPWP of 0x4000 protects one page with bit 31 shut, so set and clear both fail.
    const row rows[] = {
        {"set past the array", 0x9D000000, 0, 0x80000000, 0x8080, 3, 0x9D1FC000, 0x9D204000, 3,
         "Flash Set Protection Invalid address range"},
        {"clear past the array", 0x9D000000, 0, 0x80000000, 0x8080, 4, 0x9D1FC000, 0x9D204000, 3,
         "Flash Clear Protection Invalid address range"},
        {"program lock shut", 0x9D000000, 0, 0x00004000, 0x8080, 3, 0x9D000000, 0x9D008000, 1,
         "Protect Operation failed: Program flash protection for this block can not be "
         "modified"},
        {"program lock shut, clear", 0x9D000000, 0, 0x00004000, 0x8080, 4, 0x9D000000, 0x9D008000,
         1,
         "Protect Operation failed: Program flash protection for this block can not be "
         "modified"},
        {"boot register all clear", 0x9FC00000, 0, 0x80000000, 0, 3, 0x9FC00000, 0x9FC04000, 1,
         "Protect Operation failed: Boot flash protection for this region is set and can not "
         "be modified (only reset-able via a reset)"},
        {"boot lock shut", 0x9FC00000, 0, 0x80000000, 0x0100, 3, 0x9FC04000, 0x9FC08000, 3,
         "Protect Operation failed: Boot flash protection for this block failed. expect: "
         "0x00000300; actual: 0x00000100"},
        // 4 KiB pages: the last lower page would need bit 39.
        {"boot page beyond the register", 0x9FC00000, 4096, 0x80000000, 0x8080, 3, 0x9FC1F000,
         0x9FC20000, 3, "Flash Set Protection Invalid address range"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        xq_testing::nvm_options options;
        options.nvmpwp_reset = r.nvmpwp_reset;
        options.nvmbwp_reset = r.nvmbwp_reset;
        pic32_target target(pic32_family::mz, options);
        const std::string settings =
            r.page_setting == 0 ? "type:pic32mz"
                                : "type:pic32mz pagesize:" + std::to_string(r.page_setting);
        // The size follows the base: 2 MiB for program flash, 0x74000 bytes for boot flash.
        auto algo =
            make_algorithm(target, settings, r.base, r.base == 0x9D000000 ? 0x200000 : 0x74000);
        expect_refusal([&] { flash_command(*algo, r.command, r.start, r.end); }, r.code, r.text);
        // Both registers are checked in each row, so a change to the wrong one is caught as well.
        EXPECT_EQ(target.controller.read(0x1F800680), r.nvmpwp_reset);
        EXPECT_EQ(target.controller.read(0x1F800690), r.nvmbwp_reset);
        // Range refusals must come before any register write. The filter leaves out the boot lock
        // row, which has code 3 too but is found out only by trying the write and reading back.
        if (r.code == 3 && r.nvmbwp_reset == 0x8080) {
            EXPECT_TRUE(target.writes_to(nvmpwp).empty());
            EXPECT_TRUE(target.writes_to(nvmbwp).empty());
        }
    }
}

TEST(Pic32MzCommand, PanelSwapExchangesTheDevicesPanels) {
    struct row {
        std::uint32_t base;
        std::uint32_t size;
        std::uint32_t first;
        std::uint32_t second;
        std::uint32_t bit;
    };
    // The second program panel begins halfway through the 2 MiB array, and the upper boot alias
    // 0x20000 above the lower. Each device has its own swap bit in NVMCON, 0x80 for program and
    // 0x40 for boot flash.
    const row rows[] = {
        {0x9D000000, 0x200000, 0x1D000000, 0x1D100000, 0x80},
        {0x9FC00000, 0x74000, 0x1FC00000, 0x1FC20000, 0x40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bit);
        pic32_target target(pic32_family::mz);
        auto algo = make_algorithm(target, "type:pic32mz", r.base, r.size);
        target.set_words(r.first, {0x11111111});
        target.set_words(r.second, {0x22222222});
        flash_command(*algo, 5, r.base, r.base + r.size);
        EXPECT_EQ(target.word(r.first), 0x22222222u);
        EXPECT_EQ(target.word(r.second), 0x11111111u);
        // The mask takes in both swap bits, so this also shows that the other device's panels were
        // not swapped.
        EXPECT_EQ(target.controller.read(0x1F800600) & 0xC0u, r.bit);
        // The swap changes how addresses map to panels. Nothing is erased or programmed, so no
        // flash operation may start.
        EXPECT_TRUE(target.started.empty());
    }
}

TEST(Pic32MzCommand, EachNumberDoesItsOwnThing) {
    struct row {
        std::uint32_t number;
        std::uint32_t base;
        std::uint32_t size;
        std::vector<std::uint32_t> operations;
        // Physical address of the first operation, or 0 where the address is not checked.
        std::uint32_t first_address;
    };
    // Command 7 is accepted and does nothing, down to the bus, while 1 erases the device and 2
    // starts the no-operation.
    const row rows[] = {
        {1, 0x9D000000, 0x200000, {0x4007}, 0x1D000000},
        // The lower boot alias only: five 16 KiB pages.
        {1, 0x9FC00000, 0x74000, std::vector<std::uint32_t>(5, 0x4004), 0x1FC00000},
        {2, 0x9D000000, 0x200000, {0x4000}, 0},
        {7, 0x9D000000, 0x200000, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        pic32_target target(pic32_family::mz);
        auto algo = make_algorithm(target, "type:pic32mz", r.base, r.size);
        flash_command(*algo, r.number, r.base, r.base + r.size);
        EXPECT_EQ(operations(target), r.operations);
        if (r.operations.empty()) {
            EXPECT_TRUE(target.traffic.empty());
        } else if (r.first_address != 0) {
            EXPECT_EQ(target.started.front().address, r.first_address);
            // With the count known, the first and last address pin down the run of pages: five
            // pages from 0x1FC00000 must end with the one at 0x1FC10000.
            EXPECT_EQ(target.started.back().address,
                      r.first_address + 0x4000 * (r.operations.size() - 1));
        }
    }
}

} // namespace
