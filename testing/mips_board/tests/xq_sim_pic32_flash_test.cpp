// PIC32MX and PIC32MZ flash programmed through XQ-sim on the board's PIC32 cores: the host
// configures flash devices, writes the flash program's two images (built with the Debian MIPS
// cross compiler, cut out with objcopy) as flash writes, reads them back with plain reads, and the
// program runs from flash after a reset. Erase, protection, panel swap, the ECC quad path and the
// controller's errors are checked against what the board's NVM controller holds afterwards.

#include "cores/mips/model/flash/flash_texts.h"
#include "testing/mips_board/nvm_controller.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_sim_board::session;
using xq_testing::nvm_geometry;
using xq_testing::nvm_registers;
using xq_testing::pic32_family;
namespace nvmcon_bits = xq_testing::nvmcon_bits;

constexpr std::uint32_t flash_memory = 64;
constexpr std::uint32_t kseg0 = 0x80000000u;
constexpr std::uint32_t kseg1 = 0xA0000000u;
constexpr std::uint32_t boot_base = 0xBFC00000u;
constexpr std::uint32_t program_base = 0x9D000000u;
// Where flash programming stages its rows in target RAM.
constexpr std::uint32_t staging = 0xA0001000u;
// Flash commands.
constexpr std::uint32_t erase_range = 0;
constexpr std::uint32_t set_protection = 3;
constexpr std::uint32_t clear_protection = 4;
constexpr std::uint32_t swap_panels = 5;
// How long the flash devices wait for the controller to finish an operation.
constexpr std::uint32_t ready_timeout_ms = 120000;

std::vector<std::uint32_t> words_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0xFF);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (unsigned b = 0; b < 4; ++b) {
            words[i] |= std::uint32_t{bytes[4 * i + b]} << (8 * b);
        }
    }
    return words;
}

std::string pic32_program(const std::string& suffix) {
    return std::string(xq_sim_board::programs_folder()) + "/mips_board_pic32_counter" + suffix;
}

// Words no two of which repeat, different for each seed.
std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t& w : words) {
        x = x * 1664525u + 1013904223u;
        w = x;
    }
    return words;
}

class XqSimPic32FlashTest : public ::testing::TestWithParam<pic32_family> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available()) {
            GTEST_FAIL() << "XQ-sim, the board or its programs are not built here";
        }
        const std::string profile = mz() ? "PIC32MZ" : "PIC32MX";
        s_ = std::make_unique<session>(
            std::vector<std::string>{"--tap", "mips32,profile=" + profile + ",endian=little"},
            "pic32 flash");
        s_->halt();
        s_->wait_stopped();
        // The board's controller finishes an operation within a few register accesses, but each
        // access is a round trip through XQ-sim and the board: on a loaded machine that takes
        // far longer than the real part's time-outs, so the devices wait as long as it needs.
        const std::string settings = std::string(mz() ? "type:pic32mz" : "type:pic32mx") +
                                     " readytimeout:" + std::to_string(ready_timeout_ms);
        configure("boot", boot_base, mz() ? 0x14000u : geometry_.boot_bytes, settings);
        configure("program", program_base, geometry_.program_bytes, settings);
    }
    void TearDown() override { s_.reset(); }

    bool mz() const { return GetParam() == pic32_family::mz; }
    std::uint32_t reg(std::uint32_t physical) const { return kseg1 | physical; }

    void configure(const std::string& name, std::uint32_t base, std::uint32_t size,
                   const std::string& settings) {
        tsl::flash_device_record device;
        device.name = name;
        device.address = base;
        device.size = size;
        s_->device().FlashDeviceConfigure(s_->core, device, settings);
    }
    void flash_write(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        s_->write_words(address, words, flash_memory);
    }
    void command(std::uint32_t number, std::uint32_t address, std::uint32_t size) {
        s_->device().FlashDeviceCommand(s_->core, number, address, size);
    }
    // The action fails with a text that holds `text`.
    void expect_failure(const std::function<void()>& action, const std::string& text) {
        try {
            action();
            ADD_FAILURE() << "no failure; expected \"" << text << "\"";
        } catch (const Nail::Error::any& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
    // WR, WRERR and LVDERR as a plain read of NVMCON shows them.
    std::uint32_t controller_state() {
        return s_->read_word(reg(registers_.nvmcon)) &
               (nvmcon_bits::wr | nvmcon_bits::wrerr | nvmcon_bits::lvderr);
    }
    std::uint32_t counter_after_running(std::uint32_t counter_address) {
        s_->resume();
        s_->halt();
        s_->wait_stopped();
        return s_->read_word(counter_address);
    }

    std::unique_ptr<session> s_;
    nvm_geometry geometry_ = nvm_geometry::of(GetParam());
    nvm_registers registers_ = nvm_registers::of(GetParam());
};

std::string family_name(const ::testing::TestParamInfo<pic32_family>& info) {
    return info.param == pic32_family::mx ? "pic32mx" : "pic32mz";
}

INSTANTIATE_TEST_SUITE_P(Families, XqSimPic32FlashTest,
                         ::testing::Values(pic32_family::mx, pic32_family::mz), family_name);

// What one family has and the other has not.
class XqSimPic32MxFlashTest : public XqSimPic32FlashTest {};
class XqSimPic32MzFlashTest : public XqSimPic32FlashTest {};
INSTANTIATE_TEST_SUITE_P(Family, XqSimPic32MxFlashTest, ::testing::Values(pic32_family::mx),
                         family_name);
INSTANTIATE_TEST_SUITE_P(Family, XqSimPic32MzFlashTest, ::testing::Values(pic32_family::mz),
                         family_name);

// The flash program's images are programmed, read back through both segments, and run from the
// reset vector: the counter grows.
TEST_P(XqSimPic32FlashTest, ProgramsBootsAndRunsFromFlash) {
    const std::vector<std::uint32_t> boot = words_of_file(pic32_program("_boot.bin"));
    const std::vector<std::uint32_t> text = words_of_file(pic32_program("_text.bin"));
    ASSERT_FALSE(boot.empty());
    ASSERT_FALSE(text.empty());
    flash_write(boot_base, boot);
    flash_write(program_base, text);
    EXPECT_EQ(s_->read_words(boot_base, boot.size()), boot);
    EXPECT_EQ(s_->read_words(boot_base - kseg1 + kseg0, boot.size()), boot);
    EXPECT_EQ(s_->read_words(program_base, text.size()), text);
    EXPECT_EQ(s_->read_words(program_base - kseg0 + kseg1, text.size()), text);
    EXPECT_EQ(controller_state(), 0u);

    const std::uint32_t counter =
        xq_sim_board::symbols_of(pic32_program(".elf")).at("pic32_counter").address;
    s_->write_word(counter, 0x7FFFFFFF);
    s_->device().Reset(s_->core, Nail::ResetType::hard_halt, false);
    EXPECT_EQ(session::pc_of(s_->wait_stopped()), boot_base);
    // The program clears its counter from boot flash and counts in program flash.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint32_t first = 0x7FFFFFFF;
    while ((first == 0x7FFFFFFF || first == 0) && std::chrono::steady_clock::now() < deadline) {
        first = counter_after_running(counter);
    }
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 0x7FFFFFFFu);
    std::uint32_t second = first;
    while (second == first && std::chrono::steady_clock::now() < deadline) {
        second = counter_after_running(counter);
    }
    EXPECT_GT(second, first);
}

// Whole rows go through the staging buffer in RAM, which holds its own contents again
// afterwards; a page erase brings that page, and only it, back to ones.
TEST_P(XqSimPic32FlashTest, RowsKeepTheStagingRamAndPagesErase) {
    const std::uint32_t page = geometry_.page_bytes;
    const std::vector<std::uint32_t> staged = pattern(geometry_.row_bytes / 4, 7);
    s_->write_words(staging, staged);
    const std::vector<std::uint32_t> data = pattern(2 * page / 4 + 3, 11);
    const std::uint32_t first_page = program_base + page;
    flash_write(first_page, data);
    EXPECT_EQ(s_->read_words(first_page, data.size()), data);
    EXPECT_EQ(s_->read_words(staging, staged.size()), staged);
    EXPECT_EQ(s_->read_word(first_page - 4), 0xFFFFFFFFu);

    command(erase_range, first_page, page);
    EXPECT_EQ(s_->read_words(first_page, page / 4),
              std::vector<std::uint32_t>(page / 4, 0xFFFFFFFFu));
    EXPECT_EQ(s_->read_words(first_page + page, 4),
              std::vector<std::uint32_t>(data.begin() + page / 4, data.begin() + page / 4 + 4));
    // Erased flash takes new data again.
    const std::vector<std::uint32_t> again = pattern(8, 13);
    flash_write(first_page, again);
    EXPECT_EQ(s_->read_words(first_page, again.size()), again);
}

// A write or low-voltage error of the controller gives its text, leaves the controller clear
// (WR, WRERR and LVDERR) and the staging RAM as it was; the next write works.
TEST_P(XqSimPic32FlashTest, ControllerErrorsGiveTheirTextsAndLeaveItClear) {
    struct row {
        xq_testing::nvm_fault fault;
        const char* text;
        std::size_t words;
    };
    const std::uint32_t row_words = geometry_.row_bytes / 4;
    const row rows[] = {
        {xq_testing::nvm_fault::write_error, flash::text::write_or_erase_failed, 1},
        {xq_testing::nvm_fault::low_voltage, flash::text::low_voltage_error, 1},
        {xq_testing::nvm_fault::write_error, flash::text::write_or_erase_failed, row_words},
        {xq_testing::nvm_fault::low_voltage, flash::text::low_voltage_error, row_words},
    };
    const std::vector<std::uint32_t> staged = pattern(row_words, 3);
    s_->write_words(staging, staged);
    std::uint32_t address = program_base + 0x1000 * geometry_.row_bytes / 0x200;
    for (const row& c : rows) {
        const std::vector<std::uint32_t> data = pattern(c.words, address);
        s_->write_word(reg(registers_.fault), static_cast<std::uint32_t>(c.fault));
        expect_failure([&] { flash_write(address, data); }, c.text);
        EXPECT_EQ(controller_state(), 0u) << c.text;
        EXPECT_EQ(s_->read_words(staging, staged.size()), staged) << c.text;
        EXPECT_EQ(s_->read_word(address), 0xFFFFFFFFu) << "the failed operation wrote";
        flash_write(address, data);
        EXPECT_EQ(s_->read_words(address, data.size()), data) << c.text;
        address += geometry_.row_bytes;
    }
}

// PIC32MX has no protection or panel commands.
TEST_P(XqSimPic32MxFlashTest, RefusesProtectionAndSwap) {
    for (const std::uint32_t number : {set_protection, swap_panels}) {
        expect_failure([&] { command(number, program_base, 0x1000); },
                       flash::text::unsupported_command);
    }
    command(clear_protection, program_base, 0x1000);
}

// Protection set on a range makes writes there fail with the controller's write error; cleared,
// they work again. Boot flash by pages (NVMBWP), program flash by its boundary (NVMPWP).
TEST_P(XqSimPic32MzFlashTest, ProtectionSetAndClear) {
    const std::uint32_t page = geometry_.page_bytes;
    struct row {
        std::uint32_t start;
        std::uint32_t size;
        std::uint32_t clear_size;
        std::uint32_t written;
    };
    const row rows[] = {
        {boot_base + page, page, page, boot_base + page + 0x40},
        // Program flash protection is a boundary: clearing it reaches to the end of flash.
        {program_base, 2 * page, geometry_.program_bytes, program_base + page},
    };
    for (const row& c : rows) {
        command(set_protection, c.start, c.size);
        expect_failure([&] { flash_write(c.written, {0x12345678u}); },
                       flash::text::write_or_erase_failed);
        EXPECT_EQ(controller_state(), 0u);
        EXPECT_EQ(s_->read_word(c.written), 0xFFFFFFFFu);
        command(clear_protection, c.start, c.clear_size);
        flash_write(c.written, {0x12345678u, 0, 0, 0});
        EXPECT_EQ(s_->read_word(c.written), 0x12345678u);
    }
    EXPECT_EQ(s_->read_word(reg(registers_.nvmbwp)) & 0x1F1Fu, 0u);
    EXPECT_EQ(s_->read_word(reg(registers_.nvmpwp)) & 0x00FFFFFFu, 0u);
}

// A reset of the part opens the protection registers again (what is programmed stays).
TEST_P(XqSimPic32MzFlashTest, ResetOpensTheProtection) {
    command(set_protection, program_base, 2 * geometry_.page_bytes);
    ASSERT_EQ(s_->read_word(reg(registers_.nvmpwp)), 0x80008000u);
    s_->device().Reset(s_->core, Nail::ResetType::hard_halt, false);
    s_->wait_stopped();
    EXPECT_EQ(s_->read_word(reg(registers_.nvmpwp)), 0x80000000u);
    flash_write(program_base, {1, 2, 3, 4});
    EXPECT_EQ(s_->read_words(program_base, 4), (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// Swapping the program flash panels shows each panel at the other's address; swapping again
// restores them.
TEST_P(XqSimPic32MzFlashTest, PanelSwap) {
    const std::uint32_t upper = program_base + geometry_.program_bytes / 2;
    const std::vector<std::uint32_t> lower_words = pattern(4, 21);
    const std::vector<std::uint32_t> upper_words = pattern(4, 22);
    flash_write(program_base, lower_words);
    flash_write(upper, upper_words);
    command(swap_panels, program_base, 0x10);
    EXPECT_EQ(s_->read_word(reg(registers_.nvmcon)) & nvmcon_bits::pfswap, nvmcon_bits::pfswap);
    EXPECT_EQ(s_->read_words(program_base, 4), upper_words);
    EXPECT_EQ(s_->read_words(upper, 4), lower_words);
    command(swap_panels, program_base, 0x10);
    EXPECT_EQ(s_->read_words(program_base, 4), lower_words);
    EXPECT_EQ(controller_state(), 0u);
}

// With ECC on, a write of 6 words at a row boundary programs one quad and a second quad made of
// the last two data words and the two words the flash already holds after them; padding that
// quad with ones would ask the cells for bits they cannot get back, which the controller refuses.
TEST_P(XqSimPic32MzFlashTest, EccQuadsMergeWhatTheFlashHolds) {
    const std::uint32_t cfgcon = reg(registers_.cfgcon);
    s_->write_word(cfgcon + 4, 0x30u); // CLR: ECCCON 0
    ASSERT_EQ(s_->read_word(cfgcon) & 0x30u, 0u);
    const std::uint32_t row_start = program_base + 4 * geometry_.row_bytes;
    std::vector<std::uint32_t> first = pattern(8, 31);
    first[4] = first[5] = 0xFFFFFFFFu;
    flash_write(row_start, first);
    std::vector<std::uint32_t> second(first.begin(), first.begin() + 6);
    second[4] = 0x44444444u;
    second[5] = 0x55555555u;
    flash_write(row_start, second);
    std::vector<std::uint32_t> expected = second;
    expected.push_back(first[6]);
    expected.push_back(first[7]);
    EXPECT_EQ(s_->read_words(row_start, 8), expected);
    EXPECT_EQ(controller_state(), 0u);
}

} // namespace
