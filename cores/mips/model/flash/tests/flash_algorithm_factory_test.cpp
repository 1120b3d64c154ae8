/*
 * Checks how make_algorithm turns a settings string, a base address and a size into a flash
 * algorithm, or refuses them. Two tables drive the work: accepted rows fix the class, the flash
 * kind and the geometry in words, and refused rows fix the error text that comes with code 3. The
 * last test covers the dummy type, which takes commands and writes without reaching the target.
 * Each table row builds its own target, so no state passes from one row to the next.
 */
#include "cores/mips/model/flash/flash_algorithm_factory.h"

#include "cores/mips/model/flash/pic32_mx_algo.h"
#include "cores/mips/model/flash/pic32_mz_algo.h"
#include "cores/mips/model/tests/support/pic32_target.h"

#include <gtest/gtest.h>

namespace {

using namespace flash_testing;
using xq_testing::pic32_family;

TEST(FlashAlgorithmFactory, SettingsChooseFamilyKindAndGeometry) {
    enum class family { mx, mz };
    struct row {
        const char* settings;
        std::uint32_t base;
        family kind;
        bool program_flash;
        std::uint32_t page_words;
        std::uint32_t row_words;
    };
    // Page words are the page size in bytes over four, and a row is an eighth of a page:
    // pagesize:2048 gives 512 and 64. Key order does not matter, unknown words are passed over,
    // and boot flash may be named by cached, uncached or physical address (0x9FC00000, 0xBFC03000,
    // 0x1FC00000).
    const row rows[] = {
        {"type:pic32mx", 0x9D000000, family::mx, true, 1024, 128},
        {"type:pic32mx", 0x9FC00000, family::mx, false, 1024, 128},
        {"type:pic32mx", 0xBFC03000, family::mx, false, 1024, 128},
        {"type:pic32mx pagesize:2048", 0x9D100000, family::mx, true, 512, 64},
        {"type:pic32mx readytimeout:4294967295 pagesize:2048", 0x9D100000, family::mx, true, 512,
         64},
        {"type:pic32mz", 0x9D000000, family::mz, true, 4096, 512},
        {"pagesize:16384 type:pic32mz", 0x9D000000, family::mz, true, 4096, 512},
        {"type:pic32mz", 0x9FC74000, family::mz, false, 4096, 512},
        {"type:pic32mz pagesize:32", 0x9D200000, family::mz, true, 8, 1},
        {"name:x type:pic32mz, pagesize:4096 more", 0x1FC00000, family::mz, false, 1024, 128},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.settings) + " at " + std::to_string(r.base));
        // The target is an MX even for the pic32mz rows, so the class has to come from the
        // settings.
        pic32_target target(pic32_family::mx);
        const auto algo = make_algorithm(target, r.settings, r.base, 0x1000);
        const auto* pic32 = dynamic_cast<const flash::pic32_algo*>(algo.get());
        ASSERT_NE(pic32, nullptr);
        EXPECT_EQ(dynamic_cast<const flash::pic32_mz_algo*>(pic32) != nullptr,
                  r.kind == family::mz);
        EXPECT_EQ(pic32->program_flash(), r.program_flash);
        EXPECT_EQ(pic32->page_size(), r.page_words);
        EXPECT_EQ(pic32->row_size(), r.row_words);
        EXPECT_EQ(algo->settings(), r.settings);
    }
}

TEST(FlashAlgorithmFactory, RefusesWhatItCannotProgram) {
    struct row {
        const char* settings;
        std::uint32_t base;
        const char* text;
    };
    const char* unknown = "Unknown or unsupported flash settings";
    const char* address = "Invalid address for pic32mz flash";
    const char* page = "Invalid flash page size";
    const char* ready = "Invalid flash ready time-out";
    // Several rows sit one step past an accepted value. A 32-byte page is accepted above with a
    // row of one word, while 31 bytes hold seven whole words, and an eighth of that is no row at
    // all. Time-out 4294967295 fits 32 bits and 4294967296 does not.
    const row rows[] = {
        {"", 0x9D000000, unknown},
        {"pagesize:4096", 0x9D000000, unknown},
        {"type:", 0x9D000000, unknown},
        {"type:pic32", 0x9D000000, unknown},
        {"type:PIC32MX", 0x9D000000, unknown},
        {"type:pic32mz", 0x80000000, address},
        {"type:pic32mz", 0x9D200004, address},
        {"type:pic32mx", 0x9FC03004, address},
        // Without a page size a PIC32MX program flash ends at 512 KiB.
        {"type:pic32mx", 0x9D080004, address},
        {"type:pic32mx pagesize:", 0x9D000000, page},
        {"type:pic32mx pagesize:0", 0x9D000000, page},
        {"type:pic32mz pagesize:31", 0x9D000000, page},
        {"type:pic32mz pagesize:4294967296", 0x9D000000, page},
        {"type:pic32mz pagesize:99999999999999999999999", 0x9D000000, page},
        {"type:pic32mx readytimeout:", 0x9D000000, ready},
        {"type:pic32mx readytimeout:0", 0x9D000000, ready},
        {"type:pic32mz readytimeout:4294967296", 0x9D000000, ready},
        {"type:pic32mz readytimeout:99999999999999999999999", 0x9D000000, ready},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.settings);
        pic32_target target(pic32_family::mx);
        expect_refusal([&] { make_algorithm(target, r.settings, r.base, 0x1000); }, 3, r.text);
    }
}

TEST(FlashAlgorithmFactory, DummyAcceptsEverythingAndTouchesNothing) {
    pic32_target target(pic32_family::mx);
    const auto algo = make_algorithm(target, "type:dummy", 0x12345678, 0x10);
    for (std::uint32_t number = 0; number < 8; ++number) {
        flash_command(*algo, number, 0, 0x100);
    }
    // Eleven bytes are not whole words, which the PIC32MX write refuses, yet the dummy takes them.
    write_words(*algo, 0x9D000000, {1, 2, 3}, 11);
    EXPECT_TRUE(target.traffic.empty());
    EXPECT_EQ(target.word(0x1D000000), 0xFFFFFFFFu);
}

} // namespace
