// The instruction scratchpad and the coherence manager's registers through a whole MIPS32 core,
// against a scripted core that has both: the "use ispram" setting finding and serving the
// scratchpad, writes that cannot be made being refused, the CPS size read from GCR_CONFIG, and
// GCR writes that fail reported as errors.

#include "cores/mips/model/memory_mips.h"

#include "cores/mips/model/mips32_core.h"
#include "cores/mips/model/tests/support/scripted_memory_comms.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::core_fixture;
using mips_model_testing::error_of;
using mips_model_testing::log_text;
using mips_model_testing::scripted_memory_comms;
namespace spram_reg = mips_model_testing::spram_reg;

constexpr std::uint32_t config1 = 120;
constexpr std::uint32_t config2 = 152;
constexpr std::uint32_t gcr_physical = 0x1FBF8000u;
constexpr std::uint32_t gcr_kseg1 = gcr_physical + 0xA0000000u;
// Core-local GCR block register 4 (offset 0x20) in the register table's numbering.
constexpr std::uint32_t gcr_cl_reset_base = 1289 + 4;

// A big-endian MIPS32 core (4 KB-unit scratchpad tags, PRId processor 0x93) reached through the
// scripted memory comms; Config0 and Config3 take the given extra bits.
struct memory_core : core_fixture {
    std::shared_ptr<scripted_memory_comms> mem;

    memory_core(std::uint32_t config0_bits, std::uint32_t config3)
        : core_fixture(tdd::tap_types::mips_ejtag, 0, 1, std::make_shared<scripted_memory_comms>()),
          mem(std::static_pointer_cast<scripted_memory_comms>(comms)) {
        comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
        comms->reg(mips_reg::ejtag_dcr) = 1u << 29;
        comms->reg(mips_reg::prid) = 0x00019300u;
        comms->reg(mips_reg::config0) = 0x80000483u | config0_bits;
        comms->reg(config1) = 0x80000000u | (4u << 19); // IL 4: line argument 8
        comms->reg(config2) = 0x80000000u;
        comms->reg(mips_reg::config3) = config3;
    }
    void connect() {
        core->on_connect_target(0);
        ASSERT_EQ(core->status().state(), core_life::online);
    }
    memory_mips32& memory() { return dynamic_cast<memory_mips32&>(core->memory()); }

    std::vector<std::uint32_t> read_words(std::uint32_t type, std::uint32_t address,
                                          std::uint32_t count) {
        std::vector<std::uint32_t> out(count, 0xEEEEEEEEu);
        EXPECT_TRUE(core->read_memory(0, 0, 0, type, 0, count, 4, address,
                                      reply_area{reinterpret_cast<std::uint8_t*>(out.data()),
                                                 static_cast<std::uint32_t>(count * 4)}));
        return out;
    }
    void write_bytes(std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                     const std::vector<std::uint8_t>& data) {
        core->write_memory(0, 0, 0, type, 0, static_cast<std::uint32_t>(data.size()) / element_size,
                           element_size, address,
                           request_bytes{data.data(), static_cast<std::uint32_t>(data.size())});
    }
};

// A core with a 4 KB scratchpad at physical 0x100000 whose word i holds 0xC0DE0000 + i.
struct ispram_core : memory_core {
    explicit ispram_core(bool enabled = true) : memory_core(1u << 24, 0) {
        mem->spram_tags[0x80000000u] = 0x00100000u | (enabled ? 0x80u : 0u);
        mem->spram_tags[0x80000008u] = 0x00001000u;
        for (std::uint32_t i = 0; i < 1024; ++i) {
            mem->spram.push_back(0xC0DE0000u + i);
        }
        comms->reg(spram_reg::errctl) = 0x20000001u; // WST set
        comms->reg(spram_reg::itag_lo) = 0x1111u;
        comms->reg(spram_reg::idata_lo) = 0x2222u;
        comms->reg(spram_reg::idata_hi) = 0x3333u;
        connect();
    }
    void use_ispram(bool on) {
        core->settings().mips.use_ispram = on;
        core->on_use_ispram(on ? 1 : 0);
    }
    void expect_saved_registers_back() {
        EXPECT_EQ(comms->reg(spram_reg::errctl), 0x20000001u);
        EXPECT_EQ(comms->reg(spram_reg::itag_lo), 0x1111u);
        EXPECT_EQ(comms->reg(spram_reg::idata_lo), 0x2222u);
        EXPECT_EQ(comms->reg(spram_reg::idata_hi), 0x3333u);
        EXPECT_EQ(mem->ops_outside_spram, 0);
    }
};

TEST(memory_ispram_gcr, use_ispram_setting_finds_the_scratchpad_and_serves_it) {
    ispram_core f;
    EXPECT_FALSE(f.memory().ispram_detected()); // not looked for until the setting asks
    f.use_ispram(true);
    ASSERT_TRUE(f.memory().ispram_detected());
    EXPECT_EQ(f.memory().ispram_size(), 0x1000u);
    EXPECT_EQ(f.memory().ispram_base(), 0x100000u);
    f.expect_saved_registers_back();

    // The ISPRAM memory type and both windows show the same words.
    const std::vector<std::uint32_t> expected{0xC0DE0004u, 0xC0DE0005u};
    EXPECT_EQ(f.read_words(16, 0x10, 2), expected);
    EXPECT_EQ(f.read_words(0, 0x80100010u, 2), expected);
    EXPECT_EQ(f.read_words(0, 0xA0100010u, 2), expected);
    f.expect_saved_registers_back();

    // A word written through kseg1 changes that word only; a byte changes its lane only.
    f.write_bytes(0, 0xA0100020u, 4, {0x44, 0x33, 0x22, 0x11});
    EXPECT_EQ(f.mem->spram[8], 0x11223344u);
    EXPECT_EQ(f.mem->spram[9], 0xC0DE0009u);
    EXPECT_EQ(f.mem->spram[7], 0xC0DE0007u);
    f.write_bytes(0, 0x80100031u, 1, {0xAB});
    EXPECT_EQ(f.mem->spram[12], 0xC0AB000Cu); // big-endian: byte 1 is bits 23..16
    EXPECT_TRUE(f.mem->word_writes.empty());  // nothing went to plain memory
    f.expect_saved_registers_back();
}

TEST(memory_ispram_gcr, ispram_writes_that_cannot_be_made_are_refused) {
    struct refusal {
        const char* name;
        bool enabled_in_tag;
        bool setting;
    };
    for (const refusal& c :
         {refusal{"setting off", true, false}, refusal{"disabled in its tag", false, true}}) {
        ispram_core f(c.enabled_in_tag);
        f.use_ispram(true);
        f.use_ispram(c.setting);
        EXPECT_FALSE(f.memory().ispram_detected()) << c.name;
        const std::vector<std::uint32_t> before = f.mem->spram;
        const std::uint8_t word[4] = {1, 2, 3, 4};
        EXPECT_THROW(f.core->write_memory(0, 0, 0, 16, 0, 1, 4, 0x20, request_bytes{word, 4}),
                     exceptions::mmu_address_not_mapped)
            << c.name;
        EXPECT_THROW(f.read_words(16, 0x20, 1), exceptions::mmu_address_not_mapped) << c.name;
        EXPECT_EQ(f.mem->spram, before) << c.name;
        // The windows are gone: kseg0 is plain memory again.
        f.write_bytes(0, 0x80100020u, 4, {1, 2, 3, 4});
        EXPECT_EQ(f.mem->word_writes, (std::vector<std::uint32_t>{0x80100020u})) << c.name;
        EXPECT_EQ(f.mem->spram, before) << c.name;
    }
}

TEST(memory_ispram_gcr, ispram_range_ending_inside_a_word_is_refused) {
    ispram_core f;
    f.use_ispram(true);
    const std::vector<std::uint32_t> before = f.mem->spram;
    // Two bytes up to the top of the space are not widened to their word: the map refuses them.
    const std::uint8_t bytes[2] = {0xAA, 0xBB};
    EXPECT_EQ(error_of([&] {
                  f.core->write_memory(0, 0, 0, 16, 0, 2, 1, 0xFFFFFFFEu, request_bytes{bytes, 2});
              }).first,
              3);
    EXPECT_EQ(f.mem->spram, before);
}

// A core with a coherence manager whose GCR block is at physical 0x1FBF8000 and reports
// `cores` cores.
struct cm_core : memory_core {
    explicit cm_core(std::uint32_t cores = 4, std::uint32_t gcr_base_word = gcr_physical)
        : memory_core(0, 1u << 29) {
        comms->reg(mips_reg::cmgcrbase) = gcr_physical >> 4;
        mem->words[gcr_kseg1 + 8] = gcr_base_word;
        mem->words[gcr_kseg1] = cores - 1; // GCR_CONFIG.PCORES
    }
};

TEST(memory_ispram_gcr, cps_size_comes_from_gcr_config) {
    struct cps_case {
        std::uint32_t cores;
        std::uint32_t gcr_base_word;
        std::uint32_t config_word;
        std::int32_t count;
    };
    const cps_case cases[] = {
        {4, gcr_physical, 3, 4},
        {1, gcr_physical, 0, 1},
        // The block found does not confirm CMGCRBase: no GCR read, one core.
        {4, 0x1FC00000u, 0xFFFFFFFFu, 1},
    };
    for (const cps_case& c : cases) {
        cm_core f(c.cores, c.gcr_base_word);
        f.connect();
        EXPECT_EQ(f.record().gcr_config, c.config_word) << c.cores;
        EXPECT_EQ(f.core->cps_core_count(), c.count) << c.cores;
        EXPECT_TRUE(f.core->has_cm());
    }
    EXPECT_NE(log_text("XQ Error Log").find("CMGCRBase does not match GCRBase"), std::string::npos);
}

TEST(memory_ispram_gcr, gcr_reads_and_writes_reach_the_block_that_cmgcrbase_names) {
    cm_core f;
    f.connect();
    f.mem->words[gcr_kseg1 + 0x2020] = 0xBFC00000u;
    EXPECT_EQ(f.memory().read_gcr(0, 0x2000, 0x20), 0xBFC00000);
    f.memory().write_gcr(0, 0x2000, 0x20, 0x9FC00000u);
    EXPECT_EQ(f.mem->words[gcr_kseg1 + 0x2020], 0x9FC00000u);
    // The host's register write of the core-local reset base goes the same way.
    f.core->write_register(0, 0, 0xFFFF, gcr_cl_reset_base,
                           integer_variant(std::uint32_t{0x8FC00000u}));
    EXPECT_EQ(f.mem->words[gcr_kseg1 + 0x2020], 0x8FC00000u);
}

TEST(memory_ispram_gcr, failed_gcr_writes_are_errors_not_successes) {
    struct failure {
        const char* name;
        bool block_unconfirmed; // GCR_BASE does not match CMGCRBase
        bool write_refused;     // the transfer itself is refused
    };
    for (const failure& c :
         {failure{"unconfirmed block", true, false}, failure{"refused write", false, true}}) {
        cm_core f;
        f.connect();
        if (c.block_unconfirmed) {
            f.mem->words[gcr_kseg1 + 8] = 0x1FC00000u;
        }
        if (c.write_refused) {
            f.mem->refused.insert(gcr_kseg1 + 0x2020);
        }
        f.mem->word_writes.clear();
        EXPECT_EQ(error_of([&] { f.memory().write_gcr(0, 0x2000, 0x20, 0x9FC00000u); }),
                  std::make_pair(1, std::string("Failed to write GCR register 0x2020")))
            << c.name;
        EXPECT_EQ(error_of([&] {
                      f.core->write_register(0, 0, 0xFFFF, gcr_cl_reset_base,
                                             integer_variant(std::uint32_t{1}));
                  }).first,
                  1)
            << c.name;
        EXPECT_TRUE(f.mem->word_writes.empty()) << c.name;
        // A refused read is a failure too, not a value.
        if (c.write_refused) {
            f.mem->refused.insert(gcr_kseg1 + 0x2030);
            EXPECT_EQ(f.memory().read_gcr(0, 0x2000, 0x30), -1);
        }
    }
    EXPECT_NE(log_text("XQ Error Log").find("Failed to map GCR for reading"), std::string::npos);
}

} // namespace
