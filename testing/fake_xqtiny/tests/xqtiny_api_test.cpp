// The XQtiny stand-in as its users see it: loaded with dlopen from its file and driven through
// its entry points.

#include "testing/fake_xqtiny/xqtiny_api.h"

#include "foundation/tests/support/scoped_environment.h"
#include "testing/fake_libusb/tests/entry_points.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::scoped_environment;

struct library {
    void* handle = dlopen(FAKE_XQTINY_FILE, RTLD_NOW | RTLD_LOCAL);
    STAND_IN_ENTRY(XQtiny_Create);
    STAND_IN_ENTRY(XQtiny_ConnectProbe);
    STAND_IN_ENTRY(XQtiny_GetLastError);
    STAND_IN_ENTRY(XQtiny_GetLastErrorString);
    STAND_IN_ENTRY(XQtiny_Reset);
    STAND_IN_ENTRY(XQtiny_Reset2);
    STAND_IN_ENTRY(XQtiny_Delete);
    STAND_IN_ENTRY(XQtiny_XQReset);
    STAND_IN_ENTRY(XQtiny_TapReset);
    STAND_IN_ENTRY(XQtiny_SetJTAGClock);
    STAND_IN_ENTRY(XQtiny_GetJTAGClock);
    STAND_IN_ENTRY(XQtiny_Scan);
    STAND_IN_ENTRY(XQtiny_ReadXQSetting);
    STAND_IN_ENTRY(XQtiny_WriteXQSetting);
    STAND_IN_ENTRY(fake_xqtiny_get_counts);
    STAND_IN_ENTRY(fake_xqtiny_get_line);
    STAND_IN_ENTRY(fake_xqtiny_tap_state);
    STAND_IN_ENTRY(XQtiny_GetSoCCount);
    STAND_IN_ENTRY(XQtiny_SelectDevice);
    STAND_IN_ENTRY(XQtiny_GetCoreCount);
    STAND_IN_ENTRY(XQtiny_GetThreadCount);
    STAND_IN_ENTRY(XQtiny_GetTargetFamily);
    STAND_IN_ENTRY(XQtiny_GetJTAGId);
    STAND_IN_ENTRY(XQtiny_ReadMemory);
    STAND_IN_ENTRY(XQtiny_ReadMemoryBlock);
    STAND_IN_ENTRY(XQtiny_WriteMemoryBlock);
    STAND_IN_ENTRY(XQtiny_ReadRegistersByIndex);
    STAND_IN_ENTRY(XQtiny_WriteRegistersByIndex);
    STAND_IN_ENTRY(XQtiny_HardReset);
    STAND_IN_ENTRY(fake_xqtiny_hard_resets);
};

library& tiny() {
    static library* loaded = new library; // stays loaded for the whole run
    return *loaded;
}

// The last error text of a handle, "" when there is none.
std::string error_of(int handle) {
    const char* text = tiny().XQtiny_GetLastErrorString(handle);
    return text ? text : "";
}

// A connected handle, as the XQtiny TAP opens one.
class xqtiny_api_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tiny().handle, nullptr) << dlerror();
        handle = tiny().XQtiny_Create();
        ASSERT_GT(handle, 0);
    }
    void TearDown() override { tiny().XQtiny_Delete(handle); }

    void connect(const char* name = "sim") {
        tiny().XQtiny_ConnectProbe(handle, name, 0);
        ASSERT_EQ(tiny().XQtiny_GetLastError(handle), 0) << error_of(handle);
        tiny().XQtiny_XQReset(handle);
        ASSERT_EQ(tiny().XQtiny_GetLastError(handle), 0) << error_of(handle);
    }
    std::string scan(const char* ir, const char* dr) {
        std::string result = tiny().XQtiny_Scan(handle, ir, dr);
        EXPECT_EQ(tiny().XQtiny_GetLastError(handle), 0) << error_of(handle);
        return result;
    }
    fake_xqtiny_counts counts() {
        fake_xqtiny_counts c{};
        EXPECT_EQ(tiny().fake_xqtiny_get_counts(handle, &c), 0);
        return c;
    }

    int handle = 0;
};

TEST_F(xqtiny_api_test, ScansTheConfiguredChain) {
    connect();
    // After the reset: IDCODE 0x1234567f (nearest TDO), the BYPASS bit of the TAP without
    // IDCODE, IDCODE 0x0bad1001; most significant bit first.
    EXPECT_EQ(scan("", std::string(65, '0').c_str()),
              "00001011101011010001000000000001000010010001101000101011001111111");
    // The IR captures 00001, 0001 and 0000001, nearest TDO in the low bits.
    EXPECT_EQ(scan(std::string(16, '1').c_str(), ""), "0000001000100001");
    // All three in BYPASS now: an IR and DR scan in one call returns the DR capture.
    EXPECT_EQ(scan("1111111111111111", "111"), "000");
    EXPECT_EQ(counts().ir_scans, 2u);
    EXPECT_EQ(counts().dr_scans, 2u);
    EXPECT_STREQ(tiny().fake_xqtiny_tap_state(handle), "Run-Test/Idle");
}

TEST_F(xqtiny_api_test, ChainComesFromTheEnvironment) {
    scoped_environment chain("FAKE_XQTINY_CHAIN", "6:0x5a5a5a5b");
    connect();
    EXPECT_EQ(scan("", "00000000000000000000000000000000"), "01011010010110100101101001011011");
}

TEST_F(xqtiny_api_test, FailedCallsLeaveCodeAndTextUntilTheNextCall) {
    const struct {
        const char* what;
        std::string expected_text;
    } cases[] = {
        {"before connecting", "No probe connected"},
        {"bad scan text", "Invalid character '2' in scan string \"0120\""},
        {"unknown reset", "Unknown reset type \"tap_warm\""},
        {"unknown setting", "Unknown setting \"assert power\""},
        {"negative clock", "Invalid JTAG clock"},
    };
    std::int32_t value = 0;
    for (const auto& c : cases) {
        const std::string what = c.what;
        if (what == "before connecting") {
            tiny().XQtiny_Scan(handle, "1", "");
            EXPECT_NE(tiny().XQtiny_GetLastError(handle), 0);
            EXPECT_EQ(error_of(handle), c.expected_text);
            connect();
            EXPECT_EQ(tiny().XQtiny_GetLastErrorString(handle), nullptr);
            continue;
        }
        if (what == "bad scan text")
            EXPECT_STREQ(tiny().XQtiny_Scan(handle, "", "0120"), "");
        else if (what == "unknown reset")
            EXPECT_EQ(tiny().XQtiny_Reset2(handle, "tap_warm"), -1);
        else if (what == "unknown setting")
            EXPECT_EQ(tiny().XQtiny_ReadXQSetting(handle, "assert power", &value), -1);
        else
            EXPECT_EQ(tiny().XQtiny_SetJTAGClock(handle, -1.0, nullptr), -1);
        EXPECT_NE(tiny().XQtiny_GetLastError(handle), 0) << what;
        EXPECT_EQ(error_of(handle).substr(0, c.expected_text.size()), c.expected_text) << what;
        // The next successful call clears the error.
        EXPECT_EQ(scan("", "0").size(), 1u);
        EXPECT_EQ(tiny().XQtiny_GetLastErrorString(handle), nullptr) << what;
    }
}

TEST_F(xqtiny_api_test, UnknownHandlesAndProbesFail) {
    tiny().XQtiny_XQReset(99999);
    EXPECT_NE(tiny().XQtiny_GetLastError(99999), 0);
    EXPECT_EQ(error_of(99999), "XQtiny_XQReset: invalid handle 99999");
    {
        scoped_environment probes("FAKE_XQTINY_PROBES", "xq1,RA-dod");
        EXPECT_EQ(tiny().XQtiny_ConnectProbe(handle, "xq2", 0), -1);
        EXPECT_EQ(error_of(handle), "Cannot connect to probe xq2");
        EXPECT_EQ(tiny().XQtiny_ConnectProbe(handle, "RA-dod", 0), 0);
    }
    scoped_environment fail("FAKE_XQTINY_FAIL", "XQtiny_Scan");
    tiny().XQtiny_Scan(handle, "1", "");
    EXPECT_EQ(error_of(handle), "XQtiny_Scan failed (injected fault)");
}

TEST_F(xqtiny_api_test, SettingsDriveTheSidebandLines) {
    connect();
    const struct {
        const char* setting;
        const char* line;
        int asserted_level;
    } cases[] = {
        {"Assert nTRST", "trst", 0},
        {"assert ntrst", "trst", 0},
        {"Assert nHardReset", "hard_reset", 0},
        {"assert dint", "debug_interrupt", 1},
    };
    for (const auto& c : cases) {
        std::int32_t value = -1;
        EXPECT_EQ(tiny().XQtiny_WriteXQSetting(handle, c.setting, 1), 0) << error_of(handle);
        EXPECT_EQ(tiny().fake_xqtiny_get_line(handle, c.line), c.asserted_level) << c.setting;
        EXPECT_EQ(tiny().XQtiny_ReadXQSetting(handle, c.setting, &value), 0);
        EXPECT_EQ(value, 1) << c.setting;
        EXPECT_EQ(tiny().XQtiny_WriteXQSetting(handle, c.setting, 0), 0);
        EXPECT_EQ(tiny().fake_xqtiny_get_line(handle, c.line), 1 - c.asserted_level) << c.setting;
        EXPECT_EQ(tiny().XQtiny_ReadXQSetting(handle, c.setting, &value), 0);
        EXPECT_EQ(value, 0) << c.setting;
    }
    // nTRST held low keeps the TAPs in Test-Logic-Reset.
    tiny().XQtiny_WriteXQSetting(handle, "Assert nTRST", 1);
    EXPECT_STREQ(tiny().fake_xqtiny_tap_state(handle), "Test-Logic-Reset");
}

TEST_F(xqtiny_api_test, ResetKinds) {
    connect();
    const struct {
        const char* type;
        std::uint64_t trst_pulses;
        bool clocks;
    } cases[] = {
        {"tap_async", 1, false},
        {"tap_sync", 0, true},
        {"tap_both", 1, true},
    };
    for (const auto& c : cases) {
        scan("11111", "");
        auto before = counts();
        EXPECT_EQ(tiny().XQtiny_Reset2(handle, c.type), 0) << error_of(handle);
        auto after = counts();
        EXPECT_EQ(after.trst_pulses - before.trst_pulses, c.trst_pulses) << c.type;
        EXPECT_EQ(after.clocks > before.clocks, c.clocks) << c.type;
        // Either way the instructions are back at IDCODE.
        EXPECT_EQ(scan("", std::string(65, '0').c_str()).substr(33),
                  "00010010001101000101011001111111")
            << c.type;
    }
}

TEST_F(xqtiny_api_test, ClockIsFiftyMegahertzDividedByAWholeNumber) {
    connect();
    const struct {
        double requested;
        double actual;
    } cases[] = {{15000, 12500}, {1000, 1000}, {60000, 50000}, {0.5, 0.5}, {7000, 6250}};
    for (const auto& c : cases) {
        double actual = 0;
        EXPECT_EQ(tiny().XQtiny_SetJTAGClock(handle, c.requested, &actual), 0);
        EXPECT_DOUBLE_EQ(actual, c.actual) << c.requested;
        double now = 0;
        EXPECT_EQ(tiny().XQtiny_GetJTAGClock(handle, &now), 0);
        EXPECT_DOUBLE_EQ(now, c.actual);
    }
    EXPECT_EQ(tiny().XQtiny_SetJTAGClock(handle, 1000, nullptr), 0);
    // 0 keeps the clock in force.
    double kept = 0;
    EXPECT_EQ(tiny().XQtiny_SetJTAGClock(handle, 0.0, &kept), 0);
    EXPECT_DOUBLE_EQ(kept, 1000);
}

TEST_F(xqtiny_api_test, DeletedHandlesAreUnknown) {
    int other = tiny().XQtiny_Create();
    EXPECT_EQ(tiny().XQtiny_Delete(other), 0);
    EXPECT_EQ(tiny().XQtiny_Delete(other), -1);
    EXPECT_EQ(tiny().XQtiny_ConnectProbe(other, "sim", 0), -1);
    EXPECT_NE(tiny().XQtiny_GetLastError(other), 0);
}

} // namespace

namespace {

// The SoCs, cores and threads behind the probe, with their memories and registers.
class xqtiny_targets_test : public xqtiny_api_test {
protected:
    std::int32_t select(std::int32_t soc, std::int32_t core, std::int32_t thread) {
        std::int32_t device = -1;
        EXPECT_EQ(tiny().XQtiny_SelectDevice(handle, soc, core, thread, &device), 0)
            << error_of(handle);
        return device;
    }

    scoped_environment socs_{"FAKE_XQTINY_SOCS",
                             "korva:2:0x51:0x800:0x02030000,quv;device:1:0x77:2:0x2000"};
};

TEST_F(xqtiny_targets_test, SocsCoresAndThreadsComeFromTheEnvironment) {
    connect();
    std::int32_t count = -1;
    EXPECT_EQ(tiny().XQtiny_GetSoCCount(handle, &count), 0);
    EXPECT_EQ(count, 2);
    const struct {
        std::int32_t soc, core, cores, threads;
        std::uint32_t family, jtag_id;
    } cores[] = {{0, 0, 2, 2, 3, 0x51}, {0, 1, 2, 1, 4, 0x100f}, {1, 0, 1, 1, 255, 0x77}};
    for (const auto& c : cores) {
        const std::int32_t device = select(c.soc, c.core, 0);
        EXPECT_EQ(tiny().XQtiny_GetCoreCount(device, &count), 0);
        EXPECT_EQ(count, c.cores);
        EXPECT_EQ(tiny().XQtiny_GetThreadCount(handle, &count), 0);
        EXPECT_EQ(count, c.threads);
        std::uint32_t value = 0;
        EXPECT_EQ(tiny().XQtiny_GetTargetFamily(device, &value), 0);
        EXPECT_EQ(value, c.family);
        EXPECT_EQ(tiny().XQtiny_GetJTAGId(device, &value), 0);
        EXPECT_EQ(value, c.jtag_id);
        // One device per thread, the same on each selection.
        EXPECT_EQ(select(c.soc, c.core, 0), device);
    }
    EXPECT_NE(select(0, 0, 1), select(0, 0, 0));
    std::int32_t device = 0;
    EXPECT_EQ(tiny().XQtiny_SelectDevice(handle, 0, 1, 1, &device), -1);
    EXPECT_EQ(error_of(handle), "No device s0c1t1");
    // A Korva core starts with TXENABLE and its identification word in place.
    std::uint32_t word = 0;
    EXPECT_EQ(tiny().XQtiny_ReadMemory(select(0, 0, 1), 0x04800000, 4, 0, &word), 0);
    EXPECT_EQ(word, 0x800u);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(select(0, 0, 1), 0x04830000, 4, 0, &word), 0);
    EXPECT_EQ(word, 0x02030000u);

    scoped_environment bad("FAKE_XQTINY_SOCS", "korva:x");
    EXPECT_EQ(tiny().XQtiny_ConnectProbe(handle, "sim", 0), -1);
    EXPECT_EQ(error_of(handle), "Invalid number \"x\" in core \"korva:x\"");
}

TEST_F(xqtiny_targets_test, ThreadsHaveTheirOwnMemoryAndRegisters) {
    connect();
    const std::int32_t t0 = select(0, 0, 0);
    const std::int32_t t1 = select(0, 0, 1);
    const std::uint32_t words[] = {0x11223344, 0x55667788};
    EXPECT_EQ(tiny().XQtiny_WriteMemoryBlock(t0, 0x101, 2, 4, 0, words), 0);
    std::uint32_t back[2] = {};
    std::int32_t read = 0;
    EXPECT_EQ(tiny().XQtiny_ReadMemoryBlock(t0, 0x101, 2, 4, 0, back, &read), 0);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(back[1], 0x55667788u);
    // Little-endian bytes: the word at 0x100 holds the first byte written in its top byte.
    std::uint32_t word = 0;
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0x100, 4, 0, &word), 0);
    EXPECT_EQ(word, 0x22334400u);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t1, 0x104, 4, 0, &word), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0x100, 2, 0, &word), -1);

    const std::uint32_t indices[] = {40, 0x03000000};
    const std::uint32_t values[] = {0x80000000, 7};
    EXPECT_EQ(tiny().XQtiny_WriteRegistersByIndex(t1, 2, indices, values), 0);
    std::uint32_t got[2] = {1, 1};
    EXPECT_EQ(tiny().XQtiny_ReadRegistersByIndex(t0, 2, indices, got), 0);
    EXPECT_EQ(got[0], 0u);
    EXPECT_EQ(tiny().XQtiny_ReadRegistersByIndex(t1, 2, indices, got), 0);
    EXPECT_EQ(got[1], 7u);
    // A hard reset clears the registers of every thread of the core.
    EXPECT_EQ(tiny().fake_xqtiny_hard_resets(t1), 0);
    EXPECT_EQ(tiny().XQtiny_HardReset(t0), 0);
    EXPECT_EQ(tiny().fake_xqtiny_hard_resets(t1), 1);
    EXPECT_EQ(tiny().XQtiny_ReadRegistersByIndex(t1, 2, indices, got), 0);
    EXPECT_EQ(got[0], 0u);
    EXPECT_EQ(tiny().fake_xqtiny_hard_resets(12345), -1);
}

TEST_F(xqtiny_targets_test, TheDeviceIsMemoryMappedOverASparseMemory) {
    connect();
    const std::int32_t device = select(1, 0, 0);
    const std::uint32_t index = 1;
    const std::uint32_t value = 0xFEEDu;
    EXPECT_EQ(tiny().XQtiny_WriteRegistersByIndex(device, 1, &index, &value), 0);
    std::uint32_t words[3] = {};
    std::int32_t read = -1;
    // Two words exist, from 0x2000: a block read stops after them.
    EXPECT_EQ(tiny().XQtiny_ReadMemoryBlock(device, 0x2000, 3, 4, 0, words, &read), 0);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(words[1], 0xFEEDu);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(device, 0x2008, 4, 0, words), -1);
    EXPECT_EQ(error_of(handle), "No memory at 0x2008");
    EXPECT_EQ(tiny().XQtiny_WriteMemoryBlock(device, 0x1FFC, 1, 4, 0, words), -1);
    const std::uint32_t outside = 2;
    EXPECT_EQ(tiny().XQtiny_ReadRegistersByIndex(device, 1, &outside, words), -1);
}

// Words and registers of the stand-in's devices.
class xqtiny_device_test : public xqtiny_api_test {
protected:
    std::uint32_t word(std::int32_t device, std::uint32_t address) {
        std::uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(tiny().XQtiny_ReadMemory(device, address, 4, 0, &value), 0) << error_of(handle);
        return value;
    }
    void put(std::int32_t device, std::uint32_t address, std::uint32_t value) {
        EXPECT_EQ(tiny().XQtiny_WriteMemoryBlock(device, address, 1, 4, 0, &value), 0)
            << error_of(handle);
    }
    void load(std::int32_t device, std::uint32_t address, std::vector<std::uint32_t> program) {
        EXPECT_EQ(tiny().XQtiny_WriteMemoryBlock(device, address,
                                                 static_cast<std::int32_t>(program.size()), 4, 0,
                                                 program.data()),
                  0)
            << error_of(handle);
    }
    std::uint32_t reg(std::int32_t device, std::uint32_t index) {
        std::uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(tiny().XQtiny_ReadRegistersByIndex(device, 1, &index, &value), 0);
        return value;
    }
    void set_reg(std::int32_t device, std::uint32_t index, std::uint32_t value) {
        EXPECT_EQ(tiny().XQtiny_WriteRegistersByIndex(device, 1, &index, &value), 0);
    }
};

// A Korva core whose threads run the chain's Korva core model, one instruction per call on the
// core; the model's instruction set is the oracle.
class xqtiny_korva_test : public xqtiny_device_test {
protected:
    static constexpr std::uint32_t txenable = 0x04800000;
    static constexpr std::uint32_t txstatus = 0x04800010;
    static constexpr std::uint32_t step_control = 0x048000E8;
    static constexpr std::uint32_t hwstat = 0x04820000;
    static constexpr std::uint32_t request = 0x0480FFF8;
    static constexpr std::uint32_t data = 0x0480FFF0;
    static constexpr std::uint32_t code = 0x2000;
    static constexpr std::uint32_t pc = 40;
    static constexpr std::uint32_t d0_0 = 80;
    static constexpr std::uint32_t a0_0 = 48;

    void SetUp() override {
        xqtiny_api_test::SetUp();
        connect();
        ASSERT_EQ(tiny().XQtiny_SelectDevice(handle, 0, 0, 0, &t0), 0) << error_of(handle);
        ASSERT_EQ(tiny().XQtiny_SelectDevice(handle, 0, 0, 1, &t1), 0) << error_of(handle);
    }
    scoped_environment socs_{"FAKE_XQTINY_SOCS", "korva:2:0x51:0x00C0000"};
    std::int32_t t0 = -1;
    std::int32_t t1 = -1;
};

TEST_F(xqtiny_korva_test, AThreadRunsStepsAndStopsOnABreakpoint) {
    // D0.0 += 1, D0.0 += 2, a breakpoint word, then a branch back to the start.
    load(t0, code, {0xA1000001, 0xA1000002, 0xA4000000, 0xA300FFFD});
    set_reg(t0, pc, code);
    EXPECT_EQ(word(t0, txenable), 0x00C0000u);
    // One step: the step bit of CT.29, then TXENABLE; the next call executes one instruction.
    put(t0, step_control, 4);
    put(t0, txenable, 1);
    EXPECT_EQ(reg(t0, pc), code + 4);
    EXPECT_EQ(word(t0, txenable) & 1, 0u);
    EXPECT_EQ(reg(t0, d0_0), 1u);
    // The stop latched bit 0 of HWSTATKORVA; writing it clears it.
    EXPECT_EQ(word(t0, hwstat), 1u);
    put(t0, hwstat, 1);
    EXPECT_EQ(word(t0, hwstat), 0u);
    // Running, the thread gets to the breakpoint and stops on it with its reason in TXSTATUS.
    put(t0, step_control, 0);
    put(t0, txenable, 1);
    for (int call = 0; call < 4; ++call)
        word(t0, 0x100);
    EXPECT_EQ(word(t0, txenable) & 1, 0u);
    EXPECT_EQ(reg(t0, pc), code + 8);
    EXPECT_EQ(reg(t0, d0_0), 3u);
    EXPECT_EQ(word(t0, txstatus) & 0x3C0000u, 0x340000u);
    EXPECT_EQ(word(t0, hwstat), 1u);
    // The other thread stayed where it was: its PC and its memory are its own.
    EXPECT_EQ(reg(t1, pc), 0u);
    EXPECT_EQ(word(t1, code), 0u);
}

TEST_F(xqtiny_korva_test, ARunningThreadStopsWhenHalted) {
    load(t0, code, {0xA1000001, 0xA300FFFF});
    set_reg(t0, pc, code);
    put(t0, txenable, 1);
    for (int call = 0; call < 6; ++call)
        EXPECT_EQ(word(t0, txenable) & 1, 1u);
    put(t0, txenable, 0);
    const std::uint32_t counter = reg(t0, d0_0);
    EXPECT_GE(counter, 3u);
    EXPECT_EQ(reg(t0, d0_0), counter);
    // A store through A0.1 reaches the thread's memory.
    load(t0, code, {0xA2000100});
    set_reg(t0, pc, code);
    set_reg(t0, a0_0 + 1, 0x3000);
    put(t0, step_control, 4);
    put(t0, txenable, 1);
    EXPECT_EQ(word(t0, 0x3000), counter);
}

TEST_F(xqtiny_korva_test, TheTransferPortMovesTheRegistersThatTheIndexCallsMove) {
    set_reg(t1, d0_0 + 3, 0xC0FFEE);
    // Read D0.3 (unit 1, number 3) of thread 1 through the port of either thread.
    put(t0, request, 0x10000 | 1 << 12 | 3 << 4 | 1);
    EXPECT_NE(word(t0, request) & 0x80000000u, 0u);
    EXPECT_EQ(word(t0, data), 0xC0FFEEu);
    // Write A1.2 (unit 4) of thread 0.
    put(t1, data, 0x1234);
    put(t1, request, 2 << 4 | 4);
    EXPECT_EQ(reg(t0, 64 + 2), 0x1234u);
    // A hard reset clears them and leaves the threads stopped.
    set_reg(t0, pc, code);
    put(t0, txenable, 1);
    EXPECT_EQ(tiny().XQtiny_HardReset(t0), 0);
    EXPECT_EQ(reg(t0, 64 + 2), 0u);
    EXPECT_EQ(reg(t0, pc), 0u);
    EXPECT_EQ(word(t0, txenable) & 1, 0u);
}

// The instruction cache of a Korva core: on with the MMU on (0x04830028 = 7), its configuration
// word (0x04830020) set and thread 0's partition spanning a way (0x04830220); 4 KiB, 16 sets.
TEST_F(xqtiny_korva_test, TheInstructionCacheKeepsItsLinesUntilTheyAreFlushed) {
    std::uint32_t value = 0;
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 14, &value), 0) << error_of(handle);
    put(t0, 0x04830028, 7);
    put(t0, 0x04830020, 1);
    put(t0, 0x04830220, 0x0F0F);
    load(t0, code, {0xA1000001, 0xA4000000});
    const auto run_from_code = [&] {
        set_reg(t0, pc, code);
        put(t0, txenable, 1);
        for (int call = 0; call < 3; ++call)
            word(t0, 0x100);
        EXPECT_EQ(reg(t0, pc), code + 4);
    };
    run_from_code();
    EXPECT_EQ(reg(t0, d0_0), 1u);
    // The line of 0x2000 is set 0 (0x2000 >> 6 & 15), held in way 0: tag, LRU bit and bytes.
    std::uint32_t ram[3] = {};
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 14, &ram[0]), 0) << error_of(handle);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 15, &ram[1]), 0) << error_of(handle);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 12, &ram[2]), 0) << error_of(handle);
    EXPECT_EQ(ram[0], (code >> 3 & ~7u) | 1u);
    EXPECT_EQ(ram[1], 1u);
    EXPECT_EQ(ram[2], 0xA1000001u);
    // A patch of the code is not seen while the line stays.
    load(t0, code, {0xA1000010});
    run_from_code();
    EXPECT_EQ(reg(t0, d0_0), 2u);
    // The line's flush word drops it; the next fetch takes the patched word.
    put(t0, 0x04500000, 0);
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 15, &value), 0);
    EXPECT_EQ(value, 0u);
    run_from_code();
    EXPECT_EQ(reg(t0, d0_0), 0x12u);
    // A whole-cache flush empties it too; the line RAM is written like memory.
    const std::uint32_t patched = 0xA1000100;
    EXPECT_EQ(tiny().XQtiny_WriteMemoryBlock(t0, 0, 1, 4, 12, &patched), 0) << error_of(handle);
    run_from_code();
    EXPECT_EQ(reg(t0, d0_0), 0x112u);
    put(t0, 0x04830038, 1);
    run_from_code();
    EXPECT_EQ(reg(t0, d0_0), 0x122u);
    // Other memory types, and words past the RAMs, are refused.
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 0, 4, 9, &value), -1);
    EXPECT_EQ(error_of(handle), "Unsupported memory type 9");
    EXPECT_EQ(tiny().XQtiny_ReadMemory(t0, 64 * 4, 4, 14, &value), -1);
    EXPECT_EQ(error_of(handle), "No memory at 0x100");
}

// The Jov of a Quv core (thread 0) is the chain's Quv system model behind the registers by
// index: PC 141 in code words, CONTROL 142, SINGLE_STEP 160, DEBUG_ENABLE 205.
class xqtiny_quv_test : public xqtiny_device_test {
protected:
    static constexpr std::uint32_t jov_pc = 141;
    static constexpr std::uint32_t control = 142;
    static constexpr std::uint32_t single_step = 160;
    static constexpr std::uint32_t debug_enable = 205;

    void SetUp() override {
        xqtiny_api_test::SetUp();
        connect();
        ASSERT_EQ(tiny().XQtiny_SelectDevice(handle, 0, 0, 0, &jov), 0) << error_of(handle);
    }

    scoped_environment socs_{"FAKE_XQTINY_SOCS", "quv:1:0x100f:0x0F010004"};
    std::int32_t jov = -1;
};

TEST_F(xqtiny_quv_test, TheJovRunsStepsAndStopsPastASoftwareBreakpoint) {
    // Code word 3 is the software breakpoint, in target order.
    load(jov, 0x80000030, {0xFFFFFFE6, 0xFFFFFFFF, 0xFFFFFFFF});
    set_reg(jov, debug_enable, 1);
    set_reg(jov, single_step, 1);
    EXPECT_EQ(reg(jov, jov_pc), 1u);
    EXPECT_EQ(reg(jov, control), 0x30000000u);
    EXPECT_EQ(reg(jov, single_step), 1u);
    set_reg(jov, control, 0x40000000);
    for (int call = 0; call < 4; ++call)
        reg(jov, 0x1234);
    EXPECT_EQ(reg(jov, control), 0x20000000u);
    EXPECT_EQ(reg(jov, jov_pc), 4u);
    // A hard reset holds it at code word 0 with reason 0.
    EXPECT_EQ(tiny().XQtiny_HardReset(jov), 0);
    EXPECT_EQ(reg(jov, control), 0u);
    EXPECT_EQ(reg(jov, jov_pc), 0u);
}

TEST_F(xqtiny_targets_test, DeviceCallsFailOnTheirHandle) {
    connect();
    const std::int32_t device = select(0, 0, 0);
    scoped_environment fail("FAKE_XQTINY_FAIL", "XQtiny_HardReset");
    EXPECT_EQ(tiny().XQtiny_HardReset(device), -1);
    EXPECT_EQ(error_of(handle), "XQtiny_HardReset failed (injected fault)");
    std::uint32_t family = 3;
    EXPECT_EQ(tiny().XQtiny_GetTargetFamily(-5, &family), -1);
    EXPECT_EQ(family, 3u);
    EXPECT_EQ(error_of(-1), "XQtiny_GetTargetFamily: invalid device -5");
}

} // namespace
