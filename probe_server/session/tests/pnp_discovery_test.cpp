#include "probe_server/session/pnp_discovery.h"

#include "cores/framework/dummy_core.h"
#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/core_creation.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace xq_testing;

using session_test::verbose_log;

bool logged(const std::string& what) {
    return verbose_log().find(what) != std::string::npos;
}

// Instruction encodings of the test SoC (5-bit IR unless stated).
constexpr std::uint32_t attention = 0x1A;
constexpr std::uint32_t status_instruction = 0x11;
constexpr std::uint32_t control_instruction = 0x12;

// Builds the plug-and-play register field by field, first field at bit 0.
class register_bits {
public:
    register_bits& add(std::uint64_t value, std::size_t bits) {
        for (std::size_t i = 0; i < bits; ++i) {
            bits_.push_back(((value >> i) & 1u) != 0);
        }
        return *this;
    }
    const bit_vector& bits() const { return bits_; }

private:
    bit_vector bits_;
};

struct pnp_core {
    std::uint32_t id;
    std::uint32_t revision;
    std::uint32_t j_zel;
    std::uint32_t j_zel_f;
    std::uint32_t j_zel_m;
};

// The word of the register: signature, version, core count, the two latency counts.
std::uint32_t pnp_word(std::uint32_t version, std::uint32_t cores, std::uint32_t latency_1,
                       std::uint32_t latency_2) {
    return 0x9E7 | (version << 12) | (cores << 16) | (latency_1 << 24) | (latency_2 << 26);
}

bit_vector pnp_register(std::uint32_t word, unsigned ir_length, const std::vector<pnp_core>& cores,
                        std::uint32_t version) {
    register_bits r;
    r.add(word, 32).add(attention, ir_length);
    for (const pnp_core& c : cores) {
        r.add(c.id, 8).add(c.revision, 4).add(c.j_zel, ir_length).add(c.j_zel_f, ir_length);
        r.add(c.j_zel_m, ir_length);
    }
    if (version >= 2) {
        r.add(status_instruction, ir_length);
    }
    if (version >= 3) {
        r.add(control_instruction, ir_length);
    }
    return r.bits();
}

// A register that captures fixed bits and notes how many bits each scan through it shifted.
class scanned_register : public data_register {
public:
    explicit scanned_register(bit_vector bits) : captured_(bits), bits_(std::move(bits)) {}
    std::size_t length() const override { return captured_.size(); }
    void capture() override {
        bits_ = captured_;
        shifted_ = 0;
    }
    bool tdo() const override { return bits_.front(); }
    void shift(bool tdi) override {
        bits_.erase(bits_.begin());
        bits_.push_back(tdi);
        ++shifted_;
    }
    void update() override { scans.push_back(shifted_); }
    std::vector<std::size_t> scans;

private:
    const bit_vector captured_;
    bit_vector bits_;
    std::size_t shifted_ = 0;
};

// A SoC with the ZEL JTAG interface: IDCODE, the plug-and-play register at the instruction of
// all ones but the two low bits, a status and a control register of 4 bits per core.
class zel_soc : public device {
public:
    zel_soc(unsigned ir_length, std::uint32_t idcode, bit_vector pnp, std::size_t cores)
        : device(config(ir_length, idcode)),
          pnp(std::make_shared<scanned_register>(std::move(pnp))),
          status(std::make_shared<value_register>(4 * cores, 0)),
          control(std::make_shared<value_register>(4 * cores, 0)) {
        add_register(0xFFFFFFFCu & ((std::uint64_t{1} << ir_length) - 1), this->pnp);
        add_register(status_instruction, status);
        add_register(control_instruction, control);
    }

    std::shared_ptr<scanned_register> pnp;
    std::shared_ptr<value_register> status;
    std::shared_ptr<value_register> control;

private:
    static device_config config(unsigned ir_length, std::uint32_t idcode) {
        device_config c;
        c.ir_length = ir_length;
        c.idcode = idcode;
        return c;
    }
};

std::shared_ptr<device> plain(unsigned ir_length, std::uint32_t idcode) {
    device_config config;
    config.ir_length = ir_length;
    config.idcode = idcode;
    return std::make_shared<device>(config);
}

class pnp_discovery : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        clear_core_factories();
        tdd::build_default_table(built_in);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    // The SoC as the only TAP (soc 0), or after a 4-bit TAP (soc 1).
    void build(std::shared_ptr<zel_soc> s, bool second = false) {
        soc_device = s;
        std::vector<std::shared_ptr<device>> devices;
        if (second) {
            devices.push_back(plain(4, 0x0000A001));
        }
        devices.push_back(s);
        chain = std::make_shared<chain_model>(devices);
        jtag = std::make_shared<model_tap>(chain);
        table.rows.assign(devices.size(), tdd::soc{});
    }

    std::shared_ptr<zel_soc> soc_device;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<model_tap> jtag;
    tdd::chain_table table;
    std::array<tdd::soc, tdd::default_table_rows> built_in;
};

const tdd::korva_core& korva(const tdd::soc& row, std::size_t i) {
    return dynamic_cast<const tdd::korva_core&>(*row.cores.at(i));
}

TEST_F(pnp_discovery, one_core_of_version_1_fills_the_row_from_64_bits) {
    const std::uint32_t word = 0x000119E7;
    build(std::make_shared<zel_soc>(5, 0x00C1056B,
                                    pnp_register(word, 5, {{2, 3, 0x10, 0x0F, 0x0E}}, 1), 1));
    table.rows[0].j_zel_status = 0x15;
    table.rows[0].j_zel_control = 0x16;

    ASSERT_TRUE(build_tables_from_pnp(0, *jtag, 5, table));

    // The word first, then the whole register: 32 + 5 + 27 bits.
    EXPECT_EQ((std::vector<std::size_t>{32, 64}), soc_device->pnp->scans);
    const tdd::soc& row = table.rows[0];
    EXPECT_EQ(0x00C1056Bu, row.jtag_id);
    EXPECT_EQ(attention, row.j_zel_attn);
    EXPECT_EQ(5u, row.ir_length);
    EXPECT_EQ(1u, row.core_count);
    EXPECT_EQ(0u, row.j_zel_status);
    EXPECT_EQ(0u, row.j_zel_control);
    ASSERT_EQ(1u, row.cores.size());
    const tdd::korva_core& c = korva(row, 0);
    EXPECT_EQ(2u, c.core_zel_id);
    EXPECT_EQ(tdd::descriptor_size, c.size);
    EXPECT_EQ(3u, c.debug_rev);
    EXPECT_EQ(0x10u, c.j_zel);
    EXPECT_EQ(0x0Fu, c.j_zel_f);
    EXPECT_EQ(0x0Eu, c.j_zel_m);
    EXPECT_EQ(0u, c.extra_shifts);
    EXPECT_EQ(1u, c.extra_poll_on_read);
    // Core 0 of SoC 0 is the reset master.
    EXPECT_EQ(tdd::not_given, c.reset_master);
    EXPECT_EQ(tdd::not_given, c.debug_master);
    EXPECT_EQ(0u, c.corereg_interlock);
    EXPECT_EQ(0u, c.corereg_arbitrate);
    EXPECT_EQ(1u, c.cache_contexts);
    EXPECT_EQ(0u, c.trace_version);
    EXPECT_EQ(0x04800000u, c.korva_core_base);
    EXPECT_EQ(std::vector<std::uint32_t>{tdd::not_given}, c.core_code_mem_size);
    EXPECT_TRUE(c.thread_type.empty());
    // Words 12 to 16 and 40 to 53 of the binary record are not given.
    const tdd::descriptor_word_array words = c.words();
    for (std::size_t w : {12, 13, 14, 15, 16, 40, 45, 53}) {
        EXPECT_EQ(tdd::not_given, words[w]) << w;
    }
    EXPECT_TRUE(logged("    JTAG PNP: 0x000119e7\n"));
    EXPECT_TRUE(
        logged("    Target Supports ZEL JTAG PnP ! , version 1 collecting SoC information....\n"));
    EXPECT_TRUE(logged("    Number of Cores: 1\n"));
    EXPECT_TRUE(logged("    Attention Instruction Encoding: 0000001a\n"));
    EXPECT_TRUE(logged("    Core 1   ---  Core ID(2): PYRN, Debug Rev: 3\n"));
    EXPECT_TRUE(logged("    J_ZEL   Instruction Encoding: 00000010\n"));
    EXPECT_TRUE(logged("    J_ZEL_F Instruction Encoding: 0000000f\n"));
    EXPECT_TRUE(logged("    J_ZEL_M Instruction Encoding: 0000000e\n"));
}

TEST_F(pnp_discovery, two_cores_of_version_3_read_101_bits_and_enable_every_core) {
    const std::uint32_t word = pnp_word(3, 2, 1, 2);
    build(std::make_shared<zel_soc>(
              5, 0x00C2056B,
              pnp_register(word, 5, {{2, 3, 0x10, 0x0F, 0x0E}, {3, 1, 0x08, 0x09, 0x0A}}, 3), 2),
          true);

    ASSERT_TRUE(build_tables_from_pnp(1, *jtag, 5, table));

    // 32 and 101 bits, each scan clocking one more for the bypass bit of the TAP before it.
    EXPECT_EQ((std::vector<std::size_t>{33, 102}), soc_device->pnp->scans);
    const tdd::soc& row = table.rows[1];
    EXPECT_EQ(0x00C2056Bu, row.jtag_id);
    EXPECT_EQ(status_instruction, row.j_zel_status);
    EXPECT_EQ(control_instruction, row.j_zel_control);
    ASSERT_EQ(2u, row.cores.size());
    EXPECT_EQ(3u, korva(row, 1).core_zel_id);
    EXPECT_EQ(1u, korva(row, 1).debug_rev);
    EXPECT_EQ(0x08u, korva(row, 1).j_zel);
    EXPECT_EQ(0x09u, korva(row, 1).j_zel_f);
    EXPECT_EQ(0x0Au, korva(row, 1).j_zel_m);
    // Latency 1 + 2; only core 0 of SoC 0 is a reset master.
    EXPECT_EQ(3u, korva(row, 0).extra_shifts);
    EXPECT_EQ(0u, korva(row, 0).reset_master);
    // Every core's status is read once; the control write sets bits 0 and 4 of 8.
    EXPECT_EQ(2u, soc_device->status->update_count());
    EXPECT_EQ(1u, soc_device->control->update_count());
    EXPECT_EQ(0x11u, soc_device->control->value());
    EXPECT_TRUE(logged("    Additional latency in Debug Chains: 3 registers\n"));
    EXPECT_TRUE(logged("    Core 2   ---  Core ID(3): QUV, Debug Rev: 1\n"));
    EXPECT_TRUE(logged("    Target supports JTAG Status Instruction \n"));
    EXPECT_TRUE(logged("    J_ZEL_S Instruction Encoding: 00000011\n"));
    EXPECT_TRUE(logged("    Target supports JTAG Control Instruction \n"));
    EXPECT_TRUE(logged("    J_ZEL_C Instruction Encoding: 00000012\n"));
}

TEST_F(pnp_discovery, version_2_has_a_status_but_no_control_instruction) {
    const std::uint32_t word = pnp_word(2, 1, 0, 0);
    build(std::make_shared<zel_soc>(5, 0x00C2056B,
                                    pnp_register(word, 5, {{5, 2, 0x10, 0x0F, 0x0E}}, 2), 1));

    ASSERT_TRUE(build_tables_from_pnp(0, *jtag, 5, table));

    EXPECT_EQ((std::vector<std::size_t>{32, 69}), soc_device->pnp->scans);
    EXPECT_EQ(status_instruction, table.rows[0].j_zel_status);
    EXPECT_EQ(0u, table.rows[0].j_zel_control);
    EXPECT_EQ(1u, soc_device->status->update_count());
    EXPECT_EQ(0u, soc_device->control->update_count());
    EXPECT_TRUE(logged("    Core 1   ---  Core ID(5): ZIB, Debug Rev: 2\n"));
}

TEST_F(pnp_discovery, socs_that_are_not_plug_and_play_answer_false) {
    build(std::make_shared<zel_soc>(5, 0x00C2056B, register_bits().add(0x000119E6, 64).bits(), 1));

    EXPECT_FALSE(build_tables_from_pnp(0, *jtag, 5, table));
    EXPECT_TRUE(logged("    Target does not support ZEL JTAG PnP\n"));
    EXPECT_TRUE(table.rows[0].cores.empty());

    // IR lengths outside 1 to 31 are refused without a scan.
    chain->reset_statistics();
    EXPECT_FALSE(build_tables_from_pnp(0, *jtag, 0, table));
    EXPECT_FALSE(build_tables_from_pnp(0, *jtag, 32, table));
    EXPECT_EQ(0u, chain->statistics().ir_scans + chain->statistics().dr_scans);
}

TEST_F(pnp_discovery, a_register_longer_than_1000_bits_is_not_read) {
    const std::uint32_t word = pnp_word(1, 32, 0, 0);
    build(std::make_shared<zel_soc>(31, 0x00C2056B, register_bits().add(word, 64).bits(), 1));

    EXPECT_FALSE(build_tables_from_pnp(0, *jtag, 31, table));

    EXPECT_EQ(std::vector<std::size_t>{32}, soc_device->pnp->scans);
    EXPECT_TRUE(
        logged("Calculated scan length greater than supported size (1000) calculated 3423"));
    EXPECT_TRUE(table.rows[0].cores.empty());
}

TEST_F(pnp_discovery, a_version_above_4_is_refused) {
    const std::uint32_t word = pnp_word(5, 1, 0, 0);
    build(std::make_shared<zel_soc>(5, 0x00C2056B,
                                    pnp_register(word, 5, {{2, 3, 0x10, 0x0F, 0x0E}}, 1), 1));

    try {
        build_tables_from_pnp(0, *jtag, 5, table);
        FAIL() << "version 5 was taken";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(2, e.category());
        EXPECT_EQ(12, e.code());
        EXPECT_STREQ("ZEL JTAG Version of target not supported", e.what());
    }
    EXPECT_TRUE(logged("    Unsupported ZEL JTAG Version (5) highest supported version: 4 \n"));

    soc::core_list cores;
    std::uint32_t count = 99;
    table.rows[0].cores.push_back(std::make_shared<tdd::korva_core>());
    EXPECT_FALSE(create_from_pnp(0, jtag, 5, table, cores, nullptr, count, built_in, nullptr, {}));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(cores.empty());
    EXPECT_TRUE(table.rows[0].cores.empty());
    EXPECT_TRUE(logged("Failed creating jtag_utils from PnP data: ZEL JTAG Version of target not "
                       "supported\n"));
}

TEST_F(pnp_discovery, creation_makes_the_cores_of_the_register) {
    struct creation_case {
        std::uint32_t idcode;
        std::vector<std::uint32_t> code_sizes;
        std::vector<std::uint32_t> data_sizes;
    };
    // The built-in chip of row 10 lends its first core's memory sizes.
    const creation_case cases[] = {
        {0x00C3056B, {0x80000, 0x20000}, {0x40000, 0x40000, 0x10000}},
        {0x00C2056B, {tdd::not_given}, {tdd::not_given}},
    };
    for (const creation_case& c : cases) {
        SCOPED_TRACE(c.idcode);
        SetUp();
        const std::uint32_t word = pnp_word(1, 2, 0, 0);
        build(std::make_shared<zel_soc>(
            5, c.idcode,
            pnp_register(word, 5, {{99, 0, 0x10, 0x0F, 0x0E}, {255, 0, 0x08, 0x09, 0x0A}}, 1), 2));
        soc::core_list cores;
        std::uint32_t count = 0;

        ASSERT_TRUE(
            create_from_pnp(0, jtag, 5, table, cores, nullptr, count, built_in, nullptr, {}));

        EXPECT_EQ(2u, count);
        ASSERT_EQ(2u, cores.size());
        EXPECT_EQ(placeholder_kind::listed_as_ignored,
                  dynamic_cast<dummy_core&>(*cores[0]).reason());
        EXPECT_NE(nullptr, dynamic_cast<zel_register_block*>(cores[1].get()));
        EXPECT_EQ(c.code_sizes, korva(table.rows[0], 0).core_code_mem_size);
        EXPECT_EQ(c.data_sizes, korva(table.rows[0], 0).core_data_mem_size);
        EXPECT_EQ(std::vector<std::uint32_t>{tdd::not_given},
                  korva(table.rows[0], 1).core_code_mem_size);
    }
}

TEST_F(pnp_discovery, creation_for_a_soc_without_the_register_fails_quietly) {
    build(std::make_shared<zel_soc>(5, 0x00C2056B, register_bits().add(0, 64).bits(), 1));
    soc::core_list cores;
    std::uint32_t count = 7;

    EXPECT_FALSE(create_from_pnp(0, jtag, 5, table, cores, nullptr, count, built_in, nullptr, {}));

    EXPECT_EQ(0u, count);
    EXPECT_TRUE(logged("Failed creating jtag_utils from PnP data: build from pnp failed\n"));
}

TEST(extract_bits, takes_a_field_of_a_scan_buffer) {
    const std::vector<std::uint32_t> words = {0x89ABCDEF, 0xA1234567};
    struct field_case {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t value;
    };
    const field_case cases[] = {
        {0, 12, 0xDEF}, {12, 16, 0xC}, {28, 36, 0x78}, {0, 32, 0x89ABCDEF}, {16, 48, 0x456789AB},
        {60, 64, 0xA},  {62, 70, 0x2}, {64, 70, 0},    {5, 5, 0},           {0, 40, 0x89ABCDEF},
    };
    for (const field_case& c : cases) {
        EXPECT_EQ(c.value, extract_bits(c.start, c.end, words)) << c.start << ".." << c.end;
    }
}

TEST(pnp_scan_length, follows_the_register_layout) {
    EXPECT_EQ(64u, pnp_scan_length(5, 1, 1));
    EXPECT_EQ(101u, pnp_scan_length(5, 2, 3));
    EXPECT_EQ(101u, pnp_scan_length(5, 2, 4));
    EXPECT_EQ(96u, pnp_scan_length(5, 2, 2));
    EXPECT_EQ(3423u, pnp_scan_length(31, 32, 1));
}

TEST(pnp_core_name, names_the_known_cores) {
    EXPECT_STREQ("KORVA", pnp_core_name(1));
    EXPECT_STREQ("PYRN", pnp_core_name(2));
    EXPECT_STREQ("QUV", pnp_core_name(3));
    EXPECT_STREQ("KORVA2", pnp_core_name(4));
    EXPECT_STREQ("ZIB", pnp_core_name(5));
    EXPECT_STREQ("Unknown", pnp_core_name(0));
    EXPECT_STREQ("Unknown", pnp_core_name(99));
}

} // namespace
