/*
 * Each test starts a fake probe on a thread of its own, connects a real client device to it over
 * loopback TCP, and checks what the client reports against what the fake was told to be. Settings
 * fix the probe's state before it starts, and Control lines change it while it runs. Probe and
 * device are locals declared in that order, so the device is destroyed first, while the probe
 * still answers. The cases cover the detection table and XQ mode, per-core registers, resets, the
 * firmware version, thread contexts and JTAG scans.
 */
#include "testing/fake_tamsel_probe/fake_tamsel_probe.h"
#include "testing/fake_tamsel_probe/running_probe.h"

#include "bsp/legacy_board_table.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/device.h"
#include "protocol/client/tamsel_records.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using xq_testing::FakeTamselProbe;
using xq_testing::FakeTamselProbeSettings;
using Words = std::vector<std::uint32_t>;

using RunningProbe = xq_testing::RunningProbe<FakeTamselProbe>;

class FakeTamselProbeTest : public ::testing::Test {
protected:
    // The probe listens on loopback at a port the system chose, so the port has to travel as an
    // option beside the fixed address. Only the number is taken from the probe, which must
    // therefore outlive the device returned here.
    std::unique_ptr<Nail::IDevice> Connect(const RunningProbe& probe) {
        const Nail::OptionMap options{{"tcp-port", std::to_string(probe.port())},
                                      {"fake-ownership", "Tester@Lab.Example"},
                                      {"command-timeout", "20000"}};
        return nail->ConnectDevice(nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"),
                                   options);
    }

    // GoogleTest builds a new fixture for each test, so no interface is shared between tests. As a
    // member it also outlives the devices, which are locals of the test bodies.
    const std::unique_ptr<Nail::Interface> nail{Nail::CreateInterface()};
};

// The detection table and the XQ mode follow auto-detection and loading, in either byte order of
// the probe's variable parameters.
TEST_F(FakeTamselProbeTest, DetectionTableFollowsAutodetectionAndLoading) {
    // The expected table is built from the same board description that the fake uses by default,
    // so the test holds no second copy of the words.
    const Words board_words = xq_testing::FakeTamselTable(xq_testing::FakeTamselBoard());
    for (std::uint8_t endian : {std::uint8_t{0}, std::uint8_t{0x08}}) {
        FakeTamselProbeSettings settings;
        settings.endian = endian;
        RunningProbe probe(settings);
        std::unique_ptr<Nail::IDevice> device = Connect(probe);
        ASSERT_NE(device, nullptr);

        // Before detection the probe knows no board: mode 0 goes with an empty table, and
        // AutoDetect has to change both.
        EXPECT_EQ(device->GetXQMode(), 0u);
        EXPECT_TRUE(device->ProbeTDD().empty());
        device->AutoDetect({});
        EXPECT_EQ(device->GetXQMode(), 1u);
        const Words detected = device->ProbeTDD();
        EXPECT_EQ(detected, board_words);

        // The board as the board-table reader sees it: two SoCs, two MIPS cores of opposite
        // byte orders and a Jov core.
        const bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(detected);
        // The sizes are asserted, not expected, because the lines below index into these vectors.
        ASSERT_EQ(table.socs.size(), 2u);
        EXPECT_EQ(table.socs[0].soc.jtag_id, 0x0000100Fu);
        EXPECT_EQ(table.socs[1].soc.jtag_id, 0x2A51B26Fu);
        ASSERT_EQ(table.socs[0].cores.size(), 2u);
        ASSERT_EQ(table.socs[1].cores.size(), 1u);
        const auto& big = dynamic_cast<const xq::mips_core_table&>(*table.socs[0].cores[0]);
        const auto& little = dynamic_cast<const xq::mips_core_table&>(*table.socs[0].cores[1]);
        // Bit 15 of the MIPS Config register is its big-endian flag: set for core 0, clear for
        // core 1.
        EXPECT_EQ(big.config[0] & 0x8000u, 0x8000u);
        EXPECT_EQ(little.config[0] & 0x8000u, 0u);
        const auto& jov = dynamic_cast<const xq::korva_core_table&>(*table.socs[1].cores[0]);
        EXPECT_EQ(jov.core_zel_id, 3u);
        EXPECT_EQ(jov.core_id_reg, 0x0F010004u);
        // Writing the parsed table back must give the very words that were read, so the reader may
        // lose nothing.
        EXPECT_EQ(bsp::WriteLegacyBoardTable(table), detected);

        // This table differs from the detected board, so reading it back shows that loading
        // replaced the detection result. It has 15 words, and the cut at 14 below therefore falls
        // just short of its end.
        const Words loaded = {12, 1, 1, 40, 1, 4, 0x1234, 0, 0, 1, 0, 0, 1, 8, 99};
        device->LoadTDD(loaded);
        EXPECT_EQ(device->GetXQMode(), 2u);
        EXPECT_EQ(device->ProbeTDD(), loaded);

        // A table cut inside a record is what the reader refuses.
        probe.Control("table-cut 14");
        EXPECT_THROW(bsp::ReadLegacyBoardTable(device->ProbeTDD()), bsp::LoadError);
        probe.Control("mode 3");
        EXPECT_EQ(device->GetXQMode(), 3u);
    }
}

TEST_F(FakeTamselProbeTest, StartsInTheModeItIsGiven) {
    for (std::uint32_t mode : {1u, 2u, 4u}) {
        FakeTamselProbeSettings settings;
        settings.xq_mode = mode;
        RunningProbe probe(settings);
        std::unique_ptr<Nail::IDevice> device = Connect(probe);
        EXPECT_EQ(device->GetXQMode(), mode);
        // Modes 1 and 2 start with the board's table already present, while mode 4 starts with
        // none.
        const Words expected =
            mode == 4 ? Words() : xq_testing::FakeTamselTable(xq_testing::FakeTamselBoard());
        EXPECT_EQ(device->ProbeTDD(), expected) << mode;
    }
}

// Each core has its byte orders and its own registers, and requests name the core they address.
TEST_F(FakeTamselProbeTest, CoresKeepTheirOwnByteOrdersAndRegisters) {
    RunningProbe probe(FakeTamselProbeSettings{});
    std::unique_ptr<Nail::IDevice> device = Connect(probe);
    const Nail::TargetSelector mips0(0, 0);
    const Nail::TargetSelector mips1(0, 1);
    const Nail::TargetSelector jov(1, 0);
    EXPECT_EQ(device->GetCoreConfig(mips0).memory_data, 1u);
    EXPECT_EQ(device->GetCoreConfig(mips1).memory_data, 0u);
    EXPECT_EQ(device->GetCoreConfig(jov).memory_data, 0u);
    // The core configuration also reports a target byte order, apart from that of memory data.
    EXPECT_EQ(device->GetCoreConfig(jov).target, 0u);

    constexpr std::uint32_t jov_abi = 12;
    const std::vector<integer_variant> views =
        device->ReadRegistersByIndex(jov, {149, 150}, jov_abi);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].to_uint64(), 0x1000u);
    EXPECT_EQ(views[1].to_uint64(), 0x10u);
    bool addressed = false;
    // TakeLines returns all that was told since the probe started, connection traffic included, so
    // the loop looks for one matching line among them. The probe thread stores its lines under the
    // same lock in which it serves the request, so once the reply has arrived the line can be
    // found.
    for (const std::string& line : probe.TakeLines()) {
        addressed = addressed || line == "request 42 s1c0t0";
    }
    EXPECT_TRUE(addressed);

    // The same register numbers on another core read 0, so the values above belong to the Jov core
    // alone.
    const std::vector<integer_variant> other =
        device->ReadRegistersByIndex(mips0, {149, 150}, jov_abi);
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0].to_uint64(), 0u);
    EXPECT_EQ(other[1].to_uint64(), 0u);

    device->WriteRegistersByIndex(mips1, {150}, {integer_variant(std::uint32_t{0x77})}, jov_abi);
    EXPECT_EQ(device->ReadRegistersByIndex(mips1, {150}, jov_abi)[0].to_uint64(), 0x77u);
    // Register 150 was just written on mips1, and the Jov core must still hold its first value.
    EXPECT_EQ(device->ReadRegistersByIndex(jov, {150}, jov_abi)[0].to_uint64(), 0x10u);
}

// Resetting a core keeps what the probe learnt of the board; resetting the probe forgets it.
TEST_F(FakeTamselProbeTest, AProbeResetForgetsTheBoard) {
    RunningProbe probe(FakeTamselProbeSettings{});
    std::unique_ptr<Nail::IDevice> device = Connect(probe);
    device->AutoDetect({});
    const Words table = device->ProbeTDD();
    EXPECT_FALSE(table.empty());
    // After a core reset both the mode and the table must be as they were; the probe reset below
    // has to clear both.
    device->Reset(Nail::TargetSelector(0, 0), Nail::ResetType::hard_halt, false);
    EXPECT_EQ(device->GetXQMode(), 1u);
    EXPECT_EQ(device->ProbeTDD(), table);
    device->Reset(Nail::TargetSelector(0, 0, 0, -1), Nail::ResetType::probe, false);
    EXPECT_EQ(device->GetXQMode(), 0u);
    EXPECT_TRUE(device->ProbeTDD().empty());
}

TEST_F(FakeTamselProbeTest, FirmwareVersionIsTheProbesOwn) {
    RunningProbe probe(FakeTamselProbeSettings{});
    // Set before the connection, so that a version read while connecting is already this one.
    probe.Control("firmware 1 0 0 26");
    std::unique_ptr<Nail::IDevice> device = Connect(probe);
    const Nail::FirmwareVersion version = device->GetFirmwareVersion();
    // The comparison is strict: 26 is older than 27 but not older than itself.
    EXPECT_TRUE(Nail::FirmwareOlderThan(version, 1, 0, 0, 27));
    EXPECT_FALSE(Nail::FirmwareOlderThan(version, 1, 0, 0, 26));
}

// Thread contexts of a core, in either byte order of the probe's variable parameters, and the
// loopback chain that scans go through.
TEST_F(FakeTamselProbeTest, ThreadContextsAreListedBoundAndReported) {
    for (const std::uint8_t endian : {std::uint8_t{0x00}, std::uint8_t{0x08}}) {
        FakeTamselProbeSettings settings;
        settings.endian = endian;
        RunningProbe probe(settings);
        // Gives core 1 of SoC 0 two thread contexts. Core 0 gets none, which the empty list below
        // confirms.
        probe.Control("tcs 0 1 2");
        std::unique_ptr<Nail::IDevice> device = Connect(probe);
        const Nail::TargetSelector mt(0, 1);
        EXPECT_EQ(device->GetTCs(mt), (std::vector<std::uint8_t>{0, 1}));
        EXPECT_TRUE(device->GetTCs(Nail::TargetSelector(0, 0)).empty());
        device->BindTC(mt, 1, 0x80002000u);
        // Two contexts have indices 0 and 1, so index 2 is the first one out of range.
        EXPECT_ANY_THROW(device->BindTC(mt, 2, 0x80002000u));
        const Nail::TCStatus status = device->GetTCStatus(mt);
        EXPECT_EQ(status.mvpcontrol, 1u);
        ASSERT_EQ(status.entries.size(), 2u);
        // Context 0 was never bound and stays halted at address 0, while context 1 runs from the
        // address given to BindTC. TCBind holds the context's own number from bit 21 up, hence the
        // shift.
        for (std::uint32_t tc = 0; tc < 2; ++tc) {
            const tsl::tc_status_entry& entry = status.entries[tc];
            EXPECT_EQ(entry.tcbind >> 21, tc) << int(endian);
            EXPECT_EQ(entry.tchalt, tc == 0 ? 1u : 0u) << int(endian);
            EXPECT_EQ(entry.pc, tc == 0 ? 0u : 0x80002000u) << int(endian);
            EXPECT_EQ(entry.status, tc == 0 ? xq_testing::state_stopped : xq_testing::state_running)
                << int(endian);
        }
        // The 12 data bits fill one byte and the low half of the next, so the upper four bits of
        // 0x0C are zero and the chain can return both bytes unchanged.
        const Nail::JtagScanResult scan = device->JtagScan(5, {0x01}, 12, {0xAB, 0x0C});
        EXPECT_EQ(scan.ir, (std::vector<std::uint8_t>{0x01}));
        EXPECT_EQ(scan.dr, (std::vector<std::uint8_t>{0xAB, 0x0C}));
    }
}

} // namespace
