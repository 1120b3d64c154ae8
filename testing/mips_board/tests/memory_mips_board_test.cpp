// The memory model of a MIPS32 core against the simulated board core through the real EJTAG
// transport: kseg0 and kseg1 through the map, CP0 registers as memory, DMSEG, physical word
// access and a useg access that the board's own TLB maps. The model's view of its core is a
// small stand-in that reads registers straight through the transport.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/memory_mips.h"
#include "probe_server/probe/tests/support/failure.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

constexpr std::uint32_t cp0_config1 = 72 + 32 + 16;
constexpr std::uint32_t cp0_config3 = 72 + 32 * 3 + 16;
constexpr std::uint32_t cp0_status = 84;
constexpr std::uint32_t status_erl = 1u << 2;
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;

class board_view : public mips_memory::core_view {
public:
    board_view(target_comms& comms, bool big) : comms_(comms), big_(big) {
        configs_[0] = ejtag_comms_scenario::read_register(comms, cp0_config);
        configs_[1] = ejtag_comms_scenario::read_register(comms, cp0_config1);
        configs_[3] = ejtag_comms_scenario::read_register(comms, cp0_config3);
        prid_ = ejtag_comms_scenario::read_register(comms, cp0_prid);
        settings_.mips.allow_mapped_accesses = true;
    }
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t config(unsigned n) const override { return n < 8 ? configs_[n] : 0; }
    std::uint32_t prid() const override { return prid_; }
    core_part& settings() override { return settings_; }
    bool mt_present() const override { return false; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool uses_guest_id(std::uint32_t) override { return false; }
    bool is_big_endian() override { return big_; }
    std::uint32_t read_register(std::uint32_t, std::uint32_t index) override {
        return ejtag_comms_scenario::read_register(comms_, index);
    }
    void write_register(std::uint32_t, std::uint32_t index, std::uint32_t value) override {
        ejtag_comms_scenario::write_register(comms_, index, value);
    }

private:
    target_comms& comms_;
    bool big_;
    std::uint32_t configs_[8] = {};
    std::uint32_t prid_ = 0;
    core_part settings_{};
};

class memory_mips_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        board = std::make_unique<board_chain>(GetParam());
        comms = make_ejtag_transport(board->request());
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
        auto core =
            std::make_unique<board_view>(*comms, GetParam() == xq_testing::cpu_byte_order::big);
        view = core.get();
        model = std::make_unique<memory_mips32>(std::move(core), comms);
    }

    std::vector<std::uint32_t> read_words(std::uint8_t type, std::uint32_t address,
                                          std::size_t count) {
        std::vector<std::uint32_t> words(count, 0xEEEEEEEEu);
        mips_address a;
        a.address = address;
        EXPECT_TRUE(model->read(0, 0, 0, type, no_asid, 4, static_cast<std::uint32_t>(count), a,
                                words.data()));
        return words;
    }
    void write_words(std::uint8_t type, std::uint32_t address,
                     const std::vector<std::uint32_t>& words) {
        mips_address a;
        a.address = address;
        EXPECT_TRUE(model->write(0, 0, 0, type, no_asid, 4,
                                 static_cast<std::uint32_t>(words.size()), a, words.data()));
    }

    std::unique_ptr<board_chain> board;
    std::shared_ptr<target_comms> comms;
    board_view* view = nullptr;
    std::unique_ptr<memory_mips32> model;
};

TEST_P(memory_mips_board, kseg0_and_kseg1_see_the_same_memory) {
    const std::vector<std::uint32_t> words = pattern(40, 0x600DF00Du);
    write_words(0, scratch, words);
    EXPECT_EQ(read_memory(*comms, scratch, words.size(), false), words);
    EXPECT_EQ(read_words(0, scratch, words.size()), words);
    EXPECT_EQ(read_words(0, scratch + 0x20000000u, words.size()), words);
    // The MPU space reads the same physical words directly.
    EXPECT_EQ(read_words(11, scratch, 4),
              std::vector<std::uint32_t>(words.begin(), words.begin() + 4));
}

TEST_P(memory_mips_board, coprocessor_zero_registers_read_as_memory) {
    const std::vector<std::uint32_t> cp0 = read_words(3, 4 * 15, 2); // PRId, Config
    EXPECT_EQ(cp0[0], read_register(*comms, cp0_prid));
    EXPECT_EQ(cp0[1], read_register(*comms, cp0_config));
    const std::vector<std::uint32_t> select1 = read_words(3, 0x80 + 4 * 16, 1); // Config1
    EXPECT_EQ(select1[0], read_register(*comms, cp0_config1));
}

TEST_P(memory_mips_board, dmseg_reads_dead_pattern) {
    EXPECT_EQ(read_words(0, 0xFF200000u, 3), std::vector<std::uint32_t>(3, 0xDEADDEADu));
}

TEST_P(memory_mips_board, physical_words_through_kseg1) {
    write_memory(*comms, scratch + 0x100, {0x12345678u}, false);
    std::uint32_t value = 0;
    ASSERT_TRUE(model->read_phys32(0, (scratch + 0x100) & 0x1FFFFFFFu, value));
    EXPECT_EQ(value, 0x12345678u);
    ASSERT_TRUE(model->write_phys32(0, (scratch + 0x104) & 0x1FFFFFFFu, 0xCAFEBABEu));
    EXPECT_EQ(read_memory(*comms, scratch + 0x104, 1, false)[0], 0xCAFEBABEu);
}

TEST_P(memory_mips_board, useg_access_follows_the_tlb) {
    if (((view->config(0) >> 7) & 7u) != 1) {
        GTEST_SKIP() << "the board core has no TLB";
    }
    const std::uint32_t virtual_page = 0x00400000u;
    // Out of reset Status.ERL leaves kuseg unmapped; the TLB maps it once ERL is clear.
    const std::uint32_t status = read_register(*comms, cp0_status);
    write_register(*comms, cp0_status, status & ~status_erl);
    EXPECT_THROW(read_words(0, virtual_page, 1), exceptions::mmu_address_not_mapped);

    const std::vector<std::uint32_t> words = pattern(8, 0xBEEF0000u);
    write_memory(*comms, scratch, words, false);
    // Global, valid, dirty, cacheable entries for the pair at 0x00400000 -> scratch.
    const std::uint32_t pfn = (scratch & 0x1FFFFFFFu) >> 12;
    const integer_variant zero(std::uint32_t{0});
    ASSERT_TRUE(comms->tlb_write(
        0, 0, integer_variant(virtual_page), integer_variant((pfn << 6) | 0x1Fu),
        integer_variant(((pfn + 1) << 6) | 0x1Fu), zero, zero, zero, false, false, false));
    EXPECT_EQ(read_words(0, virtual_page, words.size()), words);
    // With "allow kuseg accesses" and ERL set, kuseg counts as mapped without the TLB.
    write_register(*comms, cp0_status, status);
    view->settings().mips.allow_kuseg_accesses = true;
    write_memory(*comms, 0x80000000u + virtual_page, {0x0BADC0DEu}, false);
    EXPECT_EQ(read_words(0, virtual_page, 1)[0], 0x0BADC0DEu);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, memory_mips_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

// The element sizes of a memory access: one of 16 bytes (a whole number of words) moves its
// 16 x count bytes, on word boundaries or off them; one of 3 bytes has no layout in the words and
// is refused with a bad parameter before anything moves.
using MipsMemoryElementSize = memory_mips_board;

TEST_P(MipsMemoryElementSize, SixteenMovesItsBytesAndThreeIsRefused) {
    const bool big = GetParam() == xq_testing::cpu_byte_order::big;
    // The byte at an offset of the scratch words, as the core sees it.
    const auto byte_of = [big](const std::vector<std::uint32_t>& words, std::size_t offset) {
        const unsigned lane = static_cast<unsigned>(offset % 4);
        return static_cast<std::uint8_t>(words[offset / 4] >> (8 * (big ? 3 - lane : lane)));
    };
    const std::vector<std::uint32_t> before = pattern(12, 0x0E1E0000u);
    struct sixteen_case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t count;
    };
    const sixteen_case sixteens[] = {{"on word boundaries", 0, 2}, {"two bytes on", 2, 2}};
    for (const sixteen_case& c : sixteens) {
        SCOPED_TRACE(c.what);
        write_memory(*comms, scratch, before, false);
        const std::vector<std::uint32_t> sent = pattern(4 * c.count, 0x16160000u);
        mips_address at;
        at.address = scratch + c.offset;
        ASSERT_TRUE(model->write(0, 0, 0, 0, no_asid, 16, c.count, at, sent.data()));
        // The board's own memory: the 16 x count bytes from the offset hold the words sent, in
        // the core's byte order, and no other byte changed.
        const std::vector<std::uint32_t> after = read_memory(*comms, scratch, before.size(), false);
        const std::size_t first = c.offset;
        const std::size_t last = c.offset + 16 * c.count;
        for (std::size_t offset = 0; offset < 4 * before.size(); ++offset) {
            const bool sent_here = offset >= first && offset < last;
            EXPECT_EQ(byte_of(after, offset),
                      sent_here ? byte_of(sent, offset - first) : byte_of(before, offset))
                << offset;
        }
        std::vector<std::uint32_t> got(sent.size(), 0xEEEEEEEEu);
        ASSERT_TRUE(model->read(0, 0, 0, 0, no_asid, 16, c.count, at, got.data()));
        EXPECT_EQ(got, sent);
    }

    write_memory(*comms, scratch, before, false);
    for (const std::uint32_t offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        mips_address at;
        at.address = scratch + offset;
        // Category, code and text of what the call raised.
        const auto refusal = [](const session_test::failure& f) {
            return std::to_string(f.category) + "/" + std::to_string(f.code) + " " + f.text;
        };
        const std::string refused = "2/3 memory element size not supported";
        std::vector<std::uint32_t> got(4, 0xEEEEEEEEu);
        EXPECT_EQ(refusal(session_test::failure_of(
                      [&] { model->read(0, 0, 0, 0, no_asid, 3, 4, at, got.data()); })),
                  refused);
        EXPECT_EQ(got, std::vector<std::uint32_t>(4, 0xEEEEEEEEu));
        const std::vector<std::uint32_t> sent = pattern(4, 0x33330000u);
        EXPECT_EQ(refusal(session_test::failure_of(
                      [&] { model->write(0, 0, 0, 0, no_asid, 3, 4, at, sent.data()); })),
                  refused);
        EXPECT_EQ(read_memory(*comms, scratch, before.size(), false), before);
    }
}

INSTANTIATE_TEST_SUITE_P(byte_orders, MipsMemoryElementSize,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
