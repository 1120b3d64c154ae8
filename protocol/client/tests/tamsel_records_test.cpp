#include "protocol/client/tamsel_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Nail::TamselStatus;
using Nail::TargetStatus;

TEST(TamselRecordsTest, FirmwareVersionTakesRevisionAsBuildAndBuildNumberAsRevision) {
    Nail::TamselProbeInfo info;
    info.vmajor = 1;
    info.vminor = 2;
    info.revision = 3;
    info.build_number = 44;
    const Nail::FirmwareVersion version = Nail::TamselFirmwareVersion(info);
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 2u);
    EXPECT_EQ(version.build, 3u);
    EXPECT_EQ(version.revision, 44u);
    EXPECT_EQ(version.name, "");
    EXPECT_EQ(version.banner, "$ZELVersion: 1.2.3.44  $");
}

TEST(TamselRecordsTest, VersionsCompareAsSignedNumbersMostSignificantFirst) {
    struct Case {
        std::array<uint32_t, 4> have;
        std::array<int32_t, 4> gate;
        bool older;
    };
    const Case cases[] = {
        {{1, 0, 0, 26}, {1, 0, 0, 27}, true},
        {{1, 0, 0, 27}, {1, 0, 0, 27}, false},
        {{1, 1, 5, 0}, {1, 2, 0, 0}, true},
        {{1, 2, 0, 0}, {1, 2, 0, 0}, false},
        {{2, 0, 0, 0}, {1, 9, 9, 9}, false},
        {{1, 1, 0, 99}, {1, 1, 1, 0}, true},
        // A major number with the top bit set counts as negative, so it is older.
        {{0x80000000u, 0, 0, 0}, {1, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Nail::FirmwareVersion version;
        version.major = c.have[0];
        version.minor = c.have[1];
        version.build = c.have[2];
        version.revision = c.have[3];
        EXPECT_EQ(Nail::FirmwareOlderThan(version, c.gate[0], c.gate[1], c.gate[2], c.gate[3]),
                  c.older)
            << c.have[0] << "." << c.have[1] << "." << c.have[2] << "." << c.have[3];
    }
}

TEST(TamselRecordsTest, CapabilitiesAreWordsSplitAtTheFirstEqualsWithTheFirstValueKept) {
    const Nail::CapabilityMap map =
        Nail::ParseCapabilities("asid=1  tapology=1\nasid=0\tx\r\va=b=c ");
    const Nail::CapabilityMap expected = {
        {"asid", "1"}, {"tapology", "1"}, {"x", ""}, {"a", "b=c"}};
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(Nail::ParseCapabilities(" \n\t").empty());
}

TEST(TamselRecordsTest, CoreConfigurationAndItsAccessOptions) {
    // Bits: memory data (1), channel data (4), target (6) and the unnamed bit 7 are set.
    const Nail::CoreConfig config = Nail::CoreConfigFromEndian(0xD2);
    EXPECT_EQ(config.command, 1u);
    EXPECT_EQ(config.memory_data, 0u);
    EXPECT_EQ(config.register_data, 1u);
    EXPECT_EQ(config.variable_params, 1u);
    EXPECT_EQ(config.channel_data, 0u);
    EXPECT_EQ(config.target, 0u);
    EXPECT_EQ(config.unused_bits, 0x80);

    const Nail::AccessOptions options = Nail::CoreAccessOptions(config);
    EXPECT_EQ(options.command_order, 1u);
    EXPECT_EQ(options.memory_data_order, 0u);
    EXPECT_EQ(options.register_data_order, 1u);
    EXPECT_EQ(options.variable_params_order, 1u);
    EXPECT_EQ(options.channel_data_order, 0u);
    // Bits 5 to 7 of the packed byte: the target bit and the unnamed bit 7.
    EXPECT_EQ(options.unused_order_bits, 0xC0);
}

// The status conversion, state by state: signal number and category and the flags each sets.
TEST(TamselRecordsTest, EveryTamselStateGivesItsSignalAndFlags) {
    struct Case {
        uint64_t state;
        uint8_t number;
        uint8_t category;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, 0},
        {2, 2, 1},
        {3, 2, 1},
        {4, 2, 1},
        {5, 2, 2},
        {6, 2, 1},
        {7, 2, 1},
        {8, 3, 7},
        {9, 3, 8},
        {10, 4, 8},
        {11, 6, 0},
        {12, 7, 0},
        {13, 10, 0},
        {14, 10, 0},
        {15, 2, 14},
        {16, 11, 0},
        {17, 12, 0},
        {18, 13, 0},
        {19, 14, 0},
        {20, 12, 0},
        {21, 0, 0},
        {uint64_t(1) << 32, 0, 0},
    };
    for (const Case& c : cases) {
        TamselStatus status;
        status.state = c.state;
        const TargetStatus converted = Nail::TamselToTargetStatus(status, 0);
        EXPECT_EQ(converted.signal_number, c.number) << c.state;
        EXPECT_EQ(converted.signal_category, c.category) << c.state;
        EXPECT_TRUE(converted.target_status.stub_1k_loaded) << c.state;
        EXPECT_EQ(converted.implicit_stop, c.state == 2) << c.state;
        EXPECT_EQ(converted.step_acknowledge, c.state == 3) << c.state;
        EXPECT_EQ(converted.target_status.console_resetting, c.state == 12) << c.state;
        EXPECT_EQ(converted.target_status.console_powered_off, c.state == 14) << c.state;
        EXPECT_EQ(converted.extended_status_data, 0) << c.state;
    }
}

TEST(TamselRecordsTest, StatusCarriesPcStateDataHistoryAndBreakpointBits) {
    TamselStatus status;
    status.pc = 0x1122334455667788ull;
    status.state = 4;
    status.state_data = 0xFFFF0000000001A5ull; // bits 7 and 8 set among others
    status.reset_occurred = true;
    status.target_powered_off = true;
    status.channel_bitmap_valid = true;
    status.channel_bitmap[0] = 0xFF;
    const TargetStatus converted = Nail::TamselToTargetStatus(status, 0);
    EXPECT_EQ(converted.pc, 0x55667788u);
    EXPECT_EQ(converted.pc_high, 0x11223344u);
    EXPECT_TRUE(converted.step_acknowledge);
    EXPECT_TRUE(converted.implicit_stop);
    EXPECT_EQ(converted.extended_status_data, 0x0025);
    EXPECT_TRUE(converted.target_history.console_resetting);
    EXPECT_TRUE(converted.target_history.console_powered_off);
    EXPECT_FALSE(converted.target_status.console_resetting);
    EXPECT_FALSE(converted.bitmap_present);
    EXPECT_EQ(converted.channel_bitmap[0], 0);

    struct Case {
        uint64_t state;
        uint32_t kind;
        uint16_t extended;
    };
    const Case breaks[] = {
        {6, 5, 0x4000}, {6, 9, 0x4000}, {6, 1, 0}, {7, 5, 0x8000},
        {7, 9, 0x8000}, {7, 0, 0},      {4, 5, 0},
    };
    for (const Case& c : breaks) {
        TamselStatus stop;
        stop.state = c.state;
        EXPECT_EQ(Nail::TamselToTargetStatus(stop, c.kind).extended_status_data, c.extended)
            << c.state << " " << c.kind;
    }
}

TEST(TamselRecordsTest, AJovCoresStopFlagsComeFromTheFlagsWord) {
    struct Case {
        uint64_t state;
        uint32_t kind;
        uint32_t flags;
        uint64_t stateData;
        uint16_t extended;
        bool stepAcknowledge;
        bool implicitStop;
    };
    const Case cases[] = {
        // Jov cores: the halt reason and the step and implicit-stop bits of the flags word.
        {6, 4, 0x0002, 0x0025, 0x0002, false, false}, // software break
        {7, 4, 0x0001, 0, 0x0001, false, false},      // hardware break
        {3, 4, 0x0083, 0, 0x0003, true, false},       // step
        {2, 4, 0x0100, 0, 0x0000, false, true},       // halted by the probe
        {1, 4, 0x0000, 0x0025, 0x0000, false, false}, // reset reason
        // Other kinds keep the state data and ignore the flags word.
        {6, 5, 0x0002, 0x0025, 0x4025, false, false},
        {2, 0, 0x0083, 0x0080, 0x0000, true, true},
    };
    for (const Case& c : cases) {
        TamselStatus stop;
        stop.state = c.state;
        stop.flags_low = c.flags;
        stop.state_data = c.stateData;
        const TargetStatus converted = Nail::TamselToTargetStatus(stop, c.kind);
        EXPECT_EQ(converted.extended_status_data, c.extended) << c.state << " " << c.kind;
        EXPECT_EQ(converted.step_acknowledge, c.stepAcknowledge) << c.state << " " << c.kind;
        EXPECT_EQ(converted.implicit_stop, c.implicitStop) << c.state << " " << c.kind;
    }
}

TEST(TamselRecordsTest, OperationWordPacksFlagsOperationAtomicAndFurtherBits) {
    Nail::ReadModWriteOptions options;
    options.restore = 1;
    options.new_values = 0;
    options.old_values = 7;
    options.operation = 2;
    options.atomic = 1;
    options.further_bits = 0xABCDEFFF;
    EXPECT_EQ(Nail::ReadModWriteOperationWord(options), 0xABCDE100u | 0x800u | 0x200u | 0x5u);

    Nail::ReadModWriteOptions wide;
    wide.operation = 0x81; // shifted out of the byte
    wide.new_values = 1;
    EXPECT_EQ(Nail::ReadModWriteOperationWord(wide), 0x400u | 0x02u);
}

TEST(TamselRecordsTest, CacheFlagsBytePacksTheFourFlagBytes) {
    Nail::CacheFlags flags;
    flags.eva = 3;
    flags.skip_invalid = 0;
    flags.tag_only = 1;
    flags.further = 0xFF;
    EXPECT_EQ(Nail::ReadCacheFlagsByte(flags), 0xF8 | 0x04 | 0x01);
    flags = Nail::CacheFlags();
    flags.skip_invalid = 9;
    EXPECT_EQ(Nail::ReadCacheFlagsByte(flags), 0x02);
}

TEST(TamselRecordsTest, ProbeConfigurationIsZeroButBytes32_34And35) {
    // Field by field: the record's padding bytes have no value a compiler must keep.
    EXPECT_EQ(offsetof(Nail::ProbeConfig, xq_type), 32u);
    EXPECT_EQ(offsetof(Nail::ProbeConfig, must_be_one), 34u);
    EXPECT_EQ(offsetof(Nail::ProbeConfig, product_flash_code), 35u);
    const Nail::ProbeConfig config = Nail::TamselProbeConfig(0x1234);
    EXPECT_EQ(config.ConfigWord(), 0u); // every flag, the clock index and the unnamed bits
    EXPECT_EQ(config.profiler_sample_period, 0u);
    EXPECT_EQ(config.xq_type, 1);
    EXPECT_EQ(config.xq_type_reserved, 0);
    EXPECT_EQ(config.must_be_one, 1);
    EXPECT_EQ(config.product_flash_code, 0x34);
    EXPECT_EQ(config.xq_spec, 0u);
    EXPECT_EQ(config.profile_threads, 0u);
    for (const Nail::ThreadCapabilities& caps :
         {config.korva_thread_23_cap, config.korva_thread_01_cap}) {
        EXPECT_EQ(caps.lower_thread, 0);
        EXPECT_EQ(caps.upper_thread, 0);
        EXPECT_EQ(caps.unused_bits, 0);
    }
    EXPECT_EQ(config.num_threads, 0);
    EXPECT_EQ(config.core_version, 0u);
    EXPECT_EQ(config.jtag_frequency, 0u);
    EXPECT_EQ(config.num_targets, 0);
}

TEST(TamselRecordsTest, ChunkFactorsRoundToTheNearest8000Bytes) {
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 1}, {3999, 1}, {4000, 2}, {8192, 2}, {11999, 2}, {12000, 3}, {1808, 1}, {8160, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::MemoryChunkFactor(c.first), c.second) << c.first;
    }
    EXPECT_EQ(Nail::MemoryChunkFactor(~uint64_t(0) - 4000), 0xFFFFFFFFu);
}

TEST(TamselRecordsTest, ElementsOfAnySizeAreReversedWhole) {
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t out[12] = {};
    Nail::CopyElements(out, source, 2, 6, true);
    const uint8_t reversed[] = {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7};
    EXPECT_EQ(0, std::memcmp(out, reversed, sizeof(out)));
    uint8_t same[12] = {};
    Nail::CopyElements(same, source, 3, 4, false);
    EXPECT_EQ(0, std::memcmp(same, source, sizeof(same)));
}

TEST(TamselRecordsTest, WordsTravelBigEndianOrInHostOrder) {
    const std::vector<uint32_t> words = {0x01020304, 0xA0B0C0D0};
    const std::vector<uint8_t> big = {1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0};
    EXPECT_EQ(Nail::WordBytes(words, true), big);
    std::vector<uint8_t> host(8);
    std::memcpy(host.data(), words.data(), 8);
    EXPECT_EQ(Nail::WordBytes(words, false), host);
    // A trailing part word is dropped.
    std::vector<uint8_t> with_tail = big;
    with_tail.push_back(0x55);
    EXPECT_EQ(Nail::BytesToWords(with_tail.data(), with_tail.size(), true), words);
    EXPECT_TRUE(Nail::BytesToWords(nullptr, 8, true).empty());
}

TEST(TamselRecordsTest, SelectorListTextJoinsTargetTexts) {
    EXPECT_EQ(Nail::SelectorListText(
                  {Nail::TargetSelector(0, 1, 2, -1), Nail::TargetSelector(3, 4, 5, 6)}),
              "s0c1t2,s3c4t5tc6");
    EXPECT_EQ(Nail::SelectorListText({}), "");
}

} // namespace
