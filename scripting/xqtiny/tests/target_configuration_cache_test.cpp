#include "scripting/xqtiny/target_configuration_cache.h"

#include "foundation/tests/support/peer_program.h"
#include "library/korva_config.h"
#include "scripting/xqtiny/name_tables.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"
#include "targets/jov_config.h"
#include "targets/mips_config.h"
#include "targets/register_naming.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::CoreOfKind;
using xqtiny_test::MipsCore;
using xqtiny_test::TinyOnModel;

// Configuration words of the cores in these tests.
constexpr std::uint32_t prid_24k = 0x00019300;
constexpr std::uint32_t config0_be = 0x80008482; // MIPS32 release 2, big-endian
constexpr std::uint32_t config0_le = 0x80000482;
constexpr std::uint32_t config0_mips64 = 0x80004482;
constexpr std::uint32_t config1 = 0x80000000;
constexpr std::uint32_t config2 = 0x80000000;
// Instruction and data breakpoints, complex triggers.
constexpr std::uint32_t dcr_triggers = (1u << 16) | (1u << 17) | (1u << 10);

const char* const simulator = "Simulator sim";
const char* const hardware = "ZA-zez 00042";

TargetSelection At(std::int32_t soc, std::int32_t core, std::int32_t thread = 0) {
    return TargetSelection{0, soc, core, thread};
}

using xqtiny_test::ErrorOf;

std::uint32_t Cp0(std::uint32_t reg, std::uint32_t select) {
    return targets::register_index(targets::abi::numeric,
                                   "cp0." + std::to_string(reg) + "." + std::to_string(select));
}

TEST(TargetConfigurationCacheTest, BoardRecordsDescribeFamilyByteOrderAndWidth) {
    struct Case {
        std::uint32_t config0;
        std::int32_t family;
        std::int32_t endian;
        std::int32_t addressKind;
    };
    const Case cases[] = {
        {config0_be, 5, 1, TargetAddress::kind_32},
        {config0_le, 5, 0, TargetAddress::kind_32},
        {config0_mips64, 9, 0, TargetAddress::kind_64},
    };
    for (const Case& c : cases) {
        TinyOnModel t(simulator,
                      BoardOf({{MipsCore(prid_24k, 0, {c.config0, config1, config2, 0})}}));
        const TargetSelection core = At(0, 0);
        EXPECT_EQ(t.tiny.GetFamily(core), c.family) << std::hex << c.config0;
        EXPECT_EQ(t.tiny.GetEndianness(core), c.endian) << std::hex << c.config0;
        EXPECT_EQ(t.tiny.GetAddressKind(core), c.addressKind) << std::hex << c.config0;
        EXPECT_EQ(t.tiny.Is64Bit(core), c.family == 9);
        EXPECT_EQ(t.probe().indexReads, 0);
    }
}

TEST(TargetConfigurationCacheTest, ALookupIsMadeOnceAndOneCopyServesEachVpe) {
    TinyOnModel t(simulator,
                  BoardOf({{MipsCore(prid_24k, 0, {config0_be, config1, config2, 0}, 4)}}));
    targets::cpu_info& first = t.tiny.GetCpuInfo(At(0, 0, 2), false);
    EXPECT_EQ(&t.tiny.GetCpuInfo(At(0, 0, 2), false), &first);
    std::set<const targets::cpu_info*> copies;
    for (std::int32_t thread = 0; thread < 4; ++thread) {
        const auto& entry = t.tiny.cpuInfoCache.at(At(0, 0, thread));
        ASSERT_TRUE(entry);
        copies.insert(entry.get());
    }
    EXPECT_EQ(copies.size(), 4u);
    EXPECT_EQ(t.tiny.cpuInfoCache.count(At(0, 0, 4)), 0u);
    EXPECT_EQ(t.probe().indexReads, 0);
}

// A VPE count is a probe word: a count no core can have is refused, not looped over.
TEST(TargetConfigurationCacheTest, AVpeCountAboveSixteenIsRefused) {
    for (std::uint32_t vpes : {16u, 17u, 0x7FFFFFFFu}) {
        TinyOnModel t(simulator,
                      BoardOf({{MipsCore(prid_24k, 0, {config0_be, config1, config2, 0}, vpes)}}));
        const std::string error = ErrorOf([&] { t.tiny.GetCpuInfo(At(0, 0), false); });
        if (vpes <= Scripting::max_vpes_per_core) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(t.tiny.cpuInfoCache.size(), vpes);
        } else {
            EXPECT_NE(error, "no error") << vpes;
            EXPECT_LE(t.tiny.cpuInfoCache.size(), 1u) << vpes;
            EXPECT_FALSE(t.tiny.cpuInfoCache.at(At(0, 0)));
        }
    }
}

TEST(TargetConfigurationCacheTest, SelectionsOutsideTheBoardAndUnusableCoresAreRefused) {
    const auto mips = MipsCore(prid_24k, 0, {config0_be, config1, config2, 0});
    struct Case {
        bsp::LegacyBoardTable board;
        TargetSelection selection;
        std::string error;
    };
    const Case cases[] = {
        {BoardOf({{CoreOfKind(99)}, {CoreOfKind(99)}}), At(0, 0),
         "The probe was not able to detect any socs/cores"},
        {BoardOf({{mips}, {mips, mips}}), At(2, 0), "SoC index 2 out of range for 2 SoCs"},
        {BoardOf({{mips}, {mips, mips}}), At(-1, 0), "SoC index -1 out of range for 2 SoCs"},
        {BoardOf({{mips}, {mips, mips}}), At(1, 2),
         "Core index 2 out of range for SoC 1 with 2 cores"},
        {BoardOf({{mips, CoreOfKind(99)}}), At(0, 1),
         "Cannot get cpu info for target type " + Scripting::CoreFamilyNameOrCode(99)},
        {BoardOf({{mips, CoreOfKind(7)}}), At(0, 1),
         "Cannot get cpu info for target type " + Scripting::CoreFamilyNameOrCode(7)},
        {BoardOf({{mips}, {mips, mips}}), At(1, 1), "no error"},
    };
    for (const Case& c : cases) {
        TinyOnModel t(simulator, c.board);
        EXPECT_EQ(ErrorOf([&] { t.tiny.GetCpuInfo(c.selection, false); }), c.error);
    }
}

TEST(TargetConfigurationCacheTest, EachCoreKindGetsItsDescription) {
    auto korva = boost::make_shared<xq::korva_core_table>();
    korva->core_zel_id = 2;
    korva->txenable0 = 0x02010000;
    korva->korvac_id = 0x5;
    korva->thread_type = {1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu};
    TinyOnModel t(simulator, BoardOf({{CoreOfKind(48), CoreOfKind(3), CoreOfKind(255), korva}}));

    EXPECT_EQ(t.tiny.GetFamily(At(0, 0)), 10);
    EXPECT_EQ(t.tiny.GetFamily(At(0, 1)), 4);
    EXPECT_NO_THROW(t.tiny.GetJovConfig(At(0, 1), false));
    EXPECT_EQ(t.tiny.GetFamily(At(0, 2)), 255);
    auto& korvaConfig = t.tiny.GetKorvaConfig(At(0, 3, 1), false);
    EXPECT_EQ(korvaConfig.id_word(), (2u << 12) | 0x02010000u);
    EXPECT_EQ(t.tiny.GetKorvaConfig(At(0, 3, 0), false).id_word(), (1u << 12) | 0x02010000u);
    EXPECT_EQ(korvaConfig.thread_count(), 2u);

    EXPECT_EQ(ErrorOf([&] { t.tiny.GetMipsConfig(At(0, 1), false); }),
              "Cannot get mips config for this target type");
    EXPECT_EQ(ErrorOf([&] { t.tiny.GetKorvaConfig(At(0, 0), false); }),
              "Cannot get korva config for this target type");
    EXPECT_EQ(ErrorOf([&] { t.tiny.GetJovConfig(At(0, 3), false); }),
              "Cannot get jov config for this target type");
    EXPECT_EQ(t.probe().indexReads, 0);
}

// A core the table does not describe is read through the probe; when that fails the call gets
// an offline description, and the next call reads the core again.
TEST(TargetConfigurationCacheTest, AFailedReadServesOnlyThatCall) {
    TinyOnModel t(simulator, BoardOf({{MipsCore(prid_24k, 0, {0xFFFFFFFFu, 0, 0, 0})}}));
    t.probe().Set(Cp0(15, 0), prid_24k);
    t.probe().Set(Cp0(16, 0), config0_be);
    t.probe().Set(Cp0(16, 1), 0);
    t.probe().readsBeforeFailure = 0;

    targets::cpu_info& offline = t.tiny.GetCpuInfo(At(0, 0), false);
    ASSERT_NE(dynamic_cast<targets::offline_cpu_info*>(&offline), nullptr);
    EXPECT_EQ(offline.architecture(), 5u);
    EXPECT_FALSE(offline.is_big_endian());
    EXPECT_EQ(offline.num_vpe(), 1u);

    t.probe().readsBeforeFailure = -1;
    EXPECT_EQ(t.tiny.GetEndianness(At(0, 0)), 1);
    EXPECT_NE(dynamic_cast<targets::mips::config*>(&t.tiny.GetCpuInfo(At(0, 0), false)), nullptr);
    const int reads = t.probe().indexReads;
    EXPECT_GT(reads, 0);
    t.tiny.GetCpuInfo(At(0, 0), false);
    EXPECT_EQ(t.probe().indexReads, reads);
}

TEST(TargetConfigurationCacheTest, RefreshRereadsTheCoreAndItsTriggerMasks) {
    const auto board =
        BoardOf({{MipsCore(prid_24k, dcr_triggers, {config0_be, config1, config2, 0})}});
    {
        TinyOnModel t(simulator, board);
        targets::mips::config& config = t.tiny.GetMipsConfig(At(0, 0), false);
        t.tiny.GetMipsConfig(At(0, 0), true);
        EXPECT_TRUE(config.breakpoint_features_known());
        EXPECT_EQ(config.breakpoint_range_support(), 0u);
        EXPECT_EQ(config.breakpoint_guest_support(), 0u);
        EXPECT_EQ(t.tiny.GetTriggerCounts(At(0, 0)), std::make_pair(0u, 0u));
    }
    TinyOnModel t(hardware, board, {5, 7, 0, 0});
    xqtiny_test::RegisterModelDevice& probe = t.probe();
    using namespace Scripting::tiny_register;
    probe.Set(ejtag_ibs, 2u << 24);
    probe.Set(ejtag_dbs, 1u << 24);
    probe.Set(ejtag_ibc0 + 1, 1u << 6);
    probe.Set(ejtag_dbc0, 1u << 6);
    probe.fixedBits[ejtag_ibasid0] = 1u << 23;
    targets::mips::config& config = t.tiny.GetMipsConfig(At(0, 0), false);
    EXPECT_EQ(t.tiny.GetTriggerCounts(At(0, 0)), std::make_pair(2u, 1u));
    const int reads = probe.indexReads;
    t.tiny.GetCpuInfo(At(0, 0), true);
    EXPECT_GT(probe.indexReads, reads);
    EXPECT_TRUE(config.breakpoint_features_known());
    EXPECT_EQ(config.breakpoint_range_support(), 0b10u | (1u << 16));
    EXPECT_EQ(config.breakpoint_guest_support(), 0b10u | (1u << 16));

    // A refresh asked of a description not made yet reads the core too, not only the board's
    // table.
    TinyOnModel first(hardware, board, {5, 7, 0, 0});
    xqtiny_test::RegisterModelDevice& fresh = first.probe();
    fresh.Set(ejtag_ibs, 2u << 24);
    fresh.Set(ejtag_dbs, 1u << 24);
    fresh.Set(ejtag_ibc0 + 1, 1u << 6);
    fresh.Set(ejtag_dbc0, 1u << 6);
    fresh.fixedBits[ejtag_ibasid0] = 1u << 23;
    auto& refreshed = dynamic_cast<targets::mips::config&>(first.tiny.GetCpuInfo(At(0, 0), true));
    EXPECT_GT(fresh.indexReads, 0);
    EXPECT_TRUE(refreshed.breakpoint_features_known());
    EXPECT_EQ(refreshed.breakpoint_guest_support(), 0b10u | (1u << 16));
}

TEST(TargetConfigurationCacheTest, RefreshingANonMipsCoreThroughAHardwareProbeNeedsAMipsConfig) {
    // The first description is refreshed as it is made, as every later one is; the description
    // itself stays for calls that do not refresh.
    TinyOnModel t(hardware, BoardOf({{CoreOfKind(3)}}), {5, 7, 0, 0});
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(ErrorOf([&] { t.tiny.GetCpuInfo(At(0, 0), true); }),
                  "Cannot get mips config for this target type");
    }
    EXPECT_EQ(ErrorOf([&] { t.tiny.GetCpuInfo(At(0, 0), false); }), "no error");
}

// The fake Tamsel probe in its own process, on a port of the system's choice, with its board
// detected: SoC 0 holds a big-endian and a little-endian MIPS core, SoC 1 a Jov core. Jov
// registers travel in lists, as the connection's option asks.
class FakeTamselProbe {
public:
    FakeTamselProbe()
        : program({XQ_FAKE_TAMSEL_PROBE, "--xq-mode", "1"}),
          port(std::stoul(program.wait_for("ready "))) {}

    Scripting::Any Options() const {
        return Scripting::Any(
            std::map<std::string, std::string>{{"tcp-port", std::to_string(port)},
                                               {"fake-ownership", "Tester@Lab.Example"},
                                               {"command-timeout", "5000"},
                                               {"access-jov-register-via-lists", "1"}});
    }

    test_support::peer_program program;
    unsigned long port;
};

TEST(TargetConfigurationCacheTest, AProbesDetectionTableDescribesEachCore) {
    FakeTamselProbe probe;
    Scripting::XQtiny tiny("Quillbox 127.0.0.1", probe.Options());
    struct Case {
        int flatCore;
        bool bigEndian;
        int family;
        const char* abi;
    };
    const Case cases[] = {
        {0, true, 5, "o32"},
        {1, false, 5, "o32"},
        {2, false, 4, "jov"},
    };
    for (const Case& c : cases) {
        tiny.SetCore(c.flatCore);
        EXPECT_EQ(tiny.GetEndian(), c.bigEndian) << c.flatCore;
        EXPECT_EQ(tiny.GetTargetFamily(), c.family) << c.flatCore;
        EXPECT_EQ(tiny.GetABI(), c.abi) << c.flatCore;
    }

    // Registers travel by id under each core's ABI, each core with its own.
    const boost::shared_ptr<Scripting::XQtinyImpl> impl = tiny.GetImpl();
    tiny.SetCore(0);
    const TargetSelection first = tiny.Selection();
    impl->WriteRegisters(first, {Scripting::tiny_register::pc}, {std::uint32_t{0x80001234}});
    EXPECT_EQ(impl->ReadRegister(first, Scripting::tiny_register::pc).to_uint64(), 0x80001234u);
    tiny.SetCore(1);
    EXPECT_EQ(impl->ReadRegister(tiny.Selection(), Scripting::tiny_register::pc).to_uint64(), 0u);
    // The Jov core's script memory registers, read in one list.
    tiny.SetCore(2);
    const std::vector<integer_variant> jov = impl->ReadRegisters(tiny.Selection(), {149, 150});
    EXPECT_EQ(jov.at(0).to_uint64(), 0x1000u);
    EXPECT_EQ(jov.at(1).to_uint64(), 0x10u);
}

} // namespace
