#include "cores/korva/korva_sim/simkorva.h"

#include "cores/korva/korva_sim/korva_cache_model.h"
#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/simpyrn.h"
#include "cores/korva/korva_sim/tests/support/korva_test_port.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "cores/korva/korva_sim/tests/support/settings_utilities.h"
#include "probe_server/setting_accessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

using korva_sim::variant;
using korva_sim_testing::korva_test_port;
using korva_sim_testing::korva_word_view;
using korva_sim_testing::settings_utilities;
using position = targets::korva_constants::position;

constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t txdivtime = 28;
constexpr std::uint32_t pc = 40;

// A processor of the variant over the tests' core with an MCM port, its thread 0 stopped and
// the core memory units and tag RAMs without memory until the test gives them some.
struct mcm_core {
    explicit mcm_core(variant kind, const std::map<std::string, std::string>& settings = {},
                      std::uint32_t thread0_txenable = 0)
        : utilities(settings) {
        view.target_description.identity = {2, 1, 0, 0};
        view.put_control(0, txenable, thread0_txenable);
        for (std::uint8_t unit = 16; unit < 32; ++unit) {
            view.unit_sizes[unit] = 0;
        }
        view.unit_sizes[10] = 0;
        view.unit_sizes[14] = 0;
        made = korva_sim::make_processor(kind, utilities, view, &port);
        core = dynamic_cast<korva_sim::simkorva*>(made.get());
        mmu_register = core->constants().values[position::SYSC_CACHE_MMU_CONFIG];
    }
    void connect() {
        core->connect();
        core->register_memory(utilities.map());
    }
    std::uint32_t read(std::uint32_t address, std::uint8_t type = 0) {
        std::uint8_t bytes[4] = {};
        memory::request r(0, zel::make_range32(address, 4), bytes, type);
        utilities.map().read(r);
        std::uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    void write(std::uint32_t address, std::uint32_t value, std::uint8_t type = 0) {
        const memory::request r(0, zel::make_range32(address, 4),
                                reinterpret_cast<const std::uint8_t*>(&value), type);
        utilities.map().write(r);
    }
    std::size_t regions_named(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(
            port.regions.begin(), port.regions.end(), [&prefix](const simulator::mcm_region& r) {
                return r.name.compare(0, prefix.size(), prefix) == 0;
            }));
    }
    const simulator::mcm_region* region(const std::string& name) const {
        for (const auto& r : port.regions) {
            if (r.name == name) {
                return &r;
            }
        }
        return nullptr;
    }
    bool logged(const std::string& text) const {
        return std::any_of(utilities.lines.begin(), utilities.lines.end(),
                           [&text](const auto& line) { return line.text == text; });
    }

    korva_word_view view;
    korva_test_port port;
    settings_utilities utilities;
    std::unique_ptr<simulator::processor> made;
    korva_sim::simkorva* core = nullptr;
    std::uint32_t mmu_register = 0;
};

TEST(SimkorvaMemoryTest, KorvaIpCoreMemoriesDspRamAndCacheRamsThroughThePort) {
    mcm_core c(variant::korva_ip);
    c.view.unit_sizes[16] = 0x10000;
    c.view.put(0, 0x100, 0xC0DE0010u, 16);
    // Tag RAMs of 1 KiB: one word per 64-byte line of 16 KiB caches.
    c.view.unit_sizes[10] = 1024;
    c.view.unit_sizes[14] = 1024;
    c.connect();

    ASSERT_NE(c.region("core code 0x10 64KB direct access"), nullptr);
    EXPECT_EQ(c.read(0x80000100u), 0xC0DE0010u);
    EXPECT_EQ(c.regions_named("DSP Ram"), 4u);
    c.write(0x40, 0xD5D5D5D5u, 6);
    EXPECT_EQ(c.view.get(0, 0x40, 6), 0xD5D5D5D5u);

    // The cache sizes come from the tag RAMs' extent.
    EXPECT_TRUE(c.logged("      1 size (discovered) = 16KB"));
    EXPECT_TRUE(c.logged("      0 size (discovered) = 16KB"));
    struct ram {
        const char* name;
        std::uint8_t type;
        std::uint32_t write_access;
    };
    for (const ram& r :
         {ram{"1 tag ram", 10, 4}, ram{"1 line ram", 12, 8}, ram{"1 lru ram", 11, 4},
          ram{"0 tag ram", 14, 4}, ram{"0 line ram", 12, 8}, ram{"0 lru ram", 15, 4}}) {
        SCOPED_TRACE(r.name);
        const simulator::mcm_region* found = c.region(r.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->memory_type, r.type);
        EXPECT_EQ(found->write_access, r.write_access);
        EXPECT_EQ(found->end, 0u);
    }
    // "korva-wait-for-mcm-idle" is on by default.
    EXPECT_TRUE(std::all_of(c.port.waits.begin(), c.port.waits.end(), [](bool w) { return w; }));
}

TEST(SimkorvaMemoryTest, AWriteOfTheMmuRegisterReReadsTheCacheMode) {
    mcm_core c(variant::korva_ip);
    c.connect();
    korva_sim::korva_cache_model* model = c.core->cache_model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mmu_mode(), cache::mechanism::mmu_bypass);
    c.write(c.mmu_register, 7);
    EXPECT_EQ(c.view.get(0, c.mmu_register), 7u);
    EXPECT_EQ(model->mmu_mode(), korva_sim::korva_cache_model::mmu_on);
    EXPECT_TRUE(c.logged("  MMU state change : old=bypass new=on"));
}

TEST(SimkorvaMemoryTest, SettingsAndTheMmuWordDecideWhichMcmMemoriesAreRegistered) {
    struct row {
        const char* name;
        variant kind;
        const char* map_mcm;
        std::uint32_t mmu_word;
        std::size_t core_regions;
        std::size_t dsp_regions;
    };
    const row rows[] = {
        {"Korva IP", variant::korva_ip, "true", 0, 1, 4},
        {"Korva IP without core memories", variant::korva_ip, "false", 0, 0, 4},
        // The IP processor has no MMU word of its own: the bits do not stop it.
        {"Korva IP, bits 29-30 at 2", variant::korva_ip, "true", 0x40000000u, 1, 4},
        {"Korva 2", variant::korva2, "true", 0, 16, 4},
        {"Korva 2 without core memories", variant::korva2, "false", 0, 0, 4},
        {"Korva 2, bits 29-30 at 2", variant::korva2, "true", 0x40000000u, 0, 0},
        {"Zib, bits 29-30 at 2", variant::zib, "true", 0x40000000u, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mcm_core c(r.kind, {{"korva-map-mcm-memory", r.map_mcm}});
        c.view.unit_sizes[16] = 0x10000;
        c.view.put(0, c.mmu_register, r.mmu_word);
        c.connect();
        EXPECT_EQ(c.regions_named("core ") + c.regions_named("Core "), r.core_regions);
        EXPECT_EQ(c.regions_named("DSP Ram"), r.dsp_regions);
    }
}

TEST(SimkorvaMemoryTest, Korva2CoreMemoryWindowsAndTheirWrappedCopies) {
    mcm_core c(variant::korva2);
    c.view.unit_sizes[0x11] = 0x100000;
    c.view.unit_sizes[0x1F] = 0x100000;
    c.view.put(0, 8, 0xC0DE0011u, 0x11);
    c.view.put(0, 4, 0xDA7A001Fu, 0x1F);
    c.connect();
    const simulator::mcm_region* direct = c.region("Core Code Memory 0x11 direct access");
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->memory_type, 0x11);
    EXPECT_EQ(direct->end, 0x100000u);
    ASSERT_NE(c.region("Core Data Memory 0x1f direct access"), nullptr);
    for (const std::uint32_t at : {0x80100008u, 0x80900008u, 0x81100008u}) {
        EXPECT_EQ(c.read(at), 0xC0DE0011u) << std::hex << at;
    }
    EXPECT_EQ(c.read(8, 0x11), 0xC0DE0011u);
    for (const std::uint32_t at : {0x82700004u, 0x82F00004u, 0x83700004u}) {
        EXPECT_EQ(c.read(at), 0xDA7A001Fu) << std::hex << at;
    }
    const std::string map = c.utilities.map().describe_map();
    EXPECT_NE(map.find("Core Code Memory 0x11 wrapped at address 0x80900000"), std::string::npos);
    EXPECT_NE(map.find("Core Data Memory 0x1f wrapped at address 0x83700000"), std::string::npos);
}

TEST(SimkorvaRuvHookTest, TriggersMappedByVariantAndContext) {
    struct row {
        const char* name;
        variant kind;
        bool fast;
        std::uint32_t trigger;
        std::uint32_t signal;
        std::uint32_t instruction;
        std::uint32_t expected;
    };
    const row rows[] = {
        {"Korva 2: a SWITCH trap", variant::korva2, false, 4, 1, 0xAF400000u, 0},
        {"Korva 2: another trigger", variant::korva2, false, 5, 1, 0xAF400000u, 5},
        {"Korva 2: a signal above 3", variant::korva2, false, 4, 4, 0xAF400000u, 4},
        {"Korva 2: not a SWITCH", variant::korva2, false, 4, 1, 0x12345678u, 4},
        {"Korva 2 fast: any trigger of a SWITCH", variant::korva2, true, 5, 1, 0xAF400000u, 0},
        {"Korva 2 fast: a signal above 3", variant::korva2, true, 5, 9, 0xAF400000u, 5},
        {"Pyrn 2: a SWITCH trap", variant::pyrn2, false, 4, 1, 0xAF400000u, 0},
        {"Pyrn 2: not a SWITCH", variant::pyrn2, false, 4, 1, 0x12345678u, 4},
        {"Pyrn 2: another trigger", variant::pyrn2, false, 5, 1, 0xAF400000u, 5},
        {"Pyrn 2: a signal above 3", variant::pyrn2, false, 4, 5, 0xAF400000u, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mcm_core c(r.kind);
        c.connect();
        c.core->write_register(0, txdivtime, integer_variant(r.fast ? 0x8000u : 0u));
        EXPECT_EQ(c.core->fast_ruv_context(0), r.fast && r.kind == variant::korva2);
        EXPECT_EQ(c.core->map_ruv_trigger(0, r.trigger, r.signal, r.instruction), r.expected);
    }
}

TEST(SimkorvaRuvHookTest, TheTrappingInstructionOfVantleCode) {
    constexpr std::uint32_t context = 0x1000;
    struct row {
        const char* name;
        variant kind;
        bool vantle;
        bool fast;
        std::uint32_t interrupted_pc;
        std::uint32_t expected;
    };
    const row rows[] = {
        {"Korva 2 in the 1 MB window", variant::korva2, true, false, 0x80900010u, 0xAF010004u},
        {"Korva 2 without Vantle", variant::korva2, false, false, 0x80900010u, 0x00009F12u},
        {"Korva 2 outside the windows", variant::korva2, true, false, 0x04000000u, 0x00009F12u},
        {"Korva 2 fast context", variant::korva2, true, true, 0x80900010u, 0x00009F12u},
        {"Pyrn 2 in its window", variant::pyrn2, false, false, 0x80900010u, 0xAF010004u},
        {"Pyrn 2 outside it", variant::pyrn2, false, false, 0x00001000u, 0x00009F12u},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mcm_core c(r.kind);
        c.connect();
        if (r.vantle) {
            c.core->write_privext(0, 0x80);
        }
        c.core->write_register(0, txdivtime, integer_variant(r.fast ? 0x8000u : 0u));
        c.view.put(0, context + 4, r.interrupted_pc);
        std::uint32_t instruction = 0x00009F12u;
        c.core->fix_ruv_instruction(0, instruction, context);
        EXPECT_EQ(instruction, r.expected);
    }
}

TEST(SimkorvaInstructionTest, VantleInstructionLengthsAtThePc) {
    struct row {
        const char* name;
        variant kind;
        bool vantle;
        std::uint32_t at;
        std::uint32_t expected;
    };
    const row rows[] = {
        {"Korva 2: a 16-bit SWITCH", variant::korva2, true, 0x80900000u, 4},
        {"Korva 2: a 32-bit SWITCH", variant::korva2, true, 0x80900010u, 8},
        {"Korva 2: other Vantle code", variant::korva2, true, 0x80900008u, 0},
        {"Korva 2: Korva code", variant::korva2, false, 0x80900000u, 4},
        {"Pyrn 2: a 16-bit SWITCH", variant::pyrn2, false, 0x80900000u, 4},
        {"Pyrn 2: a 32-bit SWITCH", variant::pyrn2, false, 0x80900010u, 8},
        {"Pyrn 2: outside its window", variant::pyrn2, false, 0x04000000u, 4},
        {"Korva IP", variant::korva_ip, false, 0x80900000u, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mcm_core c(r.kind, {{"korva-map-mcm-memory", "false"}});
        c.connect();
        // The code view shows each Vantle unit as 0xFFFF0000 | unit.
        const std::uint32_t units[] = {0x9F12, 0, 0x1234, 0x5678, 0xC123, 0x9F34};
        for (std::uint32_t i = 0; i < 6; ++i) {
            c.view.put(0, 0x80900000u + 4 * i, 0xFFFF0000u | units[i]);
        }
        if (r.vantle) {
            c.core->write_privext(0, 0x80);
        }
        c.core->write_register(0, pc, integer_variant(r.at));
        EXPECT_EQ(c.core->instruction_length(0), r.expected);
    }
}

TEST(SimkorvaInstructionTest, TheCodeWordIsReadOnceUntilMemoryIsWritten) {
    mcm_core c(variant::korva2, {{"korva-map-mcm-memory", "false"}});
    c.connect();
    c.view.put(0, 0x04000000u, 0xAFC10020u);
    EXPECT_EQ(c.core->read_code_word(0, 0x04000000u), 0xAFC10020u);
    const int reads = c.view.reads;
    EXPECT_EQ(c.core->read_code_word(0, 0x04000000u), 0xAFC10020u);
    EXPECT_EQ(c.view.reads, reads);
    // Another thread or address is read afresh.
    EXPECT_EQ(c.core->read_code_word(1, 0x04000000u), 0u);
    EXPECT_GT(c.view.reads, reads);
    EXPECT_EQ(c.core->read_code_word(0, 0x04000000u), 0xAFC10020u);
    c.write(0x04000000u, 0xAFC30208u);
    EXPECT_EQ(c.core->read_code_word(0, 0x04000000u), 0xAFC30208u);
}

TEST(SimkorvaSettingsTest, VantleTranslationsReadsZeroAndIgnoresWrites) {
    mcm_core c(variant::korva2, {{"korva-map-mcm-memory", "false"}});
    c.connect();
    xq_settings::accessor_registrar settings;
    c.made->register_settings(settings);
    const auto names = settings.list();
    ASSERT_NE(std::find(names.begin(), names.end(), "Vantle Translations"), names.end());
    settings.set("Vantle Translations", 0, xq_settings::value::from_uint32(5));
    EXPECT_EQ(settings.get("Vantle Translations", 0).as_uint32(), 0u);
    c.made->unregister_settings(settings);
    EXPECT_TRUE(settings.list().empty());

    mcm_core ip(variant::korva_ip, {{"korva-map-mcm-memory", "false"}});
    ip.made->register_settings(settings);
    EXPECT_TRUE(settings.list().empty());
}

} // namespace
