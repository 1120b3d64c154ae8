#include "debug/comms/demo_comms.h"

#include "debug/comms/probe_description.h"
#include "debug/comms/recording_scan_ui.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const VrellSerialNum kProbe(VrellSerialNum::Demo, "mips");

STPID Thread(std::uint16_t n = 0) {
    return STPID::ForThread(STPIDCore(kProbe, 0, 0), n);
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// One demonstration comms per process is what the library makes; the tests share one too, as
// each is 24 MiB, and every test starts from a fresh reset of it with its thread selected.
class DemoCommsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { comms = new CDemoProcComms(logger, CommsNotifier()); }
    static void TearDownTestSuite() {
        delete comms;
        comms = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(comms->SelectTarget(target));
        ASSERT_TRUE(comms->Reset(target, 1));
    }
    void TearDown() override { comms->DeselectTarget(); }

    std::vector<std::uint8_t> Read(std::uint64_t address, std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms->ReadDataBuffer(target, 0, TargetAddress(address, 2), size, bytes.data(),
                                          4, transferred, 0));
        EXPECT_EQ(transferred, size);
        return bytes;
    }
    void Write(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms->WriteDataBuffer(target, 0, TargetAddress(address, 2), bytes.size(),
                                           bytes.data(), 1, transferred, 0));
        EXPECT_EQ(transferred, bytes.size());
    }

    static zel::null_progress logger;
    static CDemoProcComms* comms;
    const STPID target = Thread();
};

zel::null_progress DemoCommsTest::logger;
CDemoProcComms* DemoCommsTest::comms = nullptr;

TEST_F(DemoCommsTest, AddressesThatDifferOnlyInIgnoredBitsNameTheSameByte) {
    struct Case {
        std::uint64_t written;
        std::uint64_t read;
    };
    const Case cases[] = {
        {0x400010, 0x10},               // bit 22
        {0x1000020, 0x20},              // bit 24
        {0xFFFFFFFF80000030, 0x30},     // every bit from 24 up
        {0x7FFFF0, 0x3FFFF0},           // bit 22 dropped, bit 23 kept clear
        {0xBFFFFC, 0xFFFFFFFF0BFFFFFC}, // the last word of the bank
        {0x80000040, 0x40},             // a kseg0 address and its physical one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::vector<std::uint8_t> bytes = Pattern(4, static_cast<std::uint8_t>(c.read));
        Write(c.written, bytes);
        EXPECT_EQ(Read(c.read, 4), bytes);
    }
}

TEST_F(DemoCommsTest, ReadsAreSplitAtTheBankEnd) {
    // Every byte of the bank distinct from the bytes at its aliases' offsets.
    std::vector<std::uint8_t> bank(CDEMOComms::kBankSize);
    for (std::size_t i = 0; i < bank.size(); ++i) {
        bank[i] = static_cast<std::uint8_t>(i % 251);
    }
    Write(0, bank);

    struct BankRange {
        std::uint64_t offset;
        std::size_t size;
    };
    struct Case {
        std::uint64_t address;
        std::size_t size;
        // The bank bytes the read must return, in order.
        std::vector<BankRange> ranges;
    };
    const Case cases[] = {
        // 0xC00000 bytes from offset 0, then 16 from 0xC00000 with bit 22 dropped.
        {0x0, 0xC00010, {{0x0, 0xC00000}, {0x800000, 16}}},
        {0xBFFFF8, 16, {{0xBFFFF8, 8}, {0x800000, 8}}},
        {0x7FFFF8, 16, {{0x3FFFF8, 16}}},
        // Within one chunk the bank is read straight on, past the place where bit 22 starts.
        {0x3FFFF8, 16, {{0x3FFFF8, 16}}},
        {0xFFFFFFFFFFFFFFF0, 8, {{0xBFFFF0, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::uint8_t> expected;
        for (const BankRange& range : c.ranges) {
            expected.insert(expected.end(), bank.begin() + range.offset,
                            bank.begin() + range.offset + range.size);
        }
        ASSERT_EQ(expected.size(), c.size);
        // Compared as a whole, so that a failure does not print megabytes.
        EXPECT_TRUE(Read(c.address, c.size) == expected);
    }
}

TEST_F(DemoCommsTest, WritesAreSplitAtTheBankEnd) {
    const std::vector<std::uint8_t> bytes = Pattern(16, 0x60);
    Write(0xBFFFF8, bytes);
    EXPECT_EQ(Read(0xBFFFF8, 8), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8));
    EXPECT_EQ(Read(0x800000, 8), std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()));

    // The all-ones address alone lies at or above the high bank's start, in the other bank.
    Write(~std::uint64_t(0), {0xab});
    EXPECT_EQ(Read(~std::uint64_t(0), 1), std::vector<std::uint8_t>{0xab});
    EXPECT_EQ(Read(0xBFFFFF, 1), std::vector<std::uint8_t>{bytes[7]});
}

TEST_F(DemoCommsTest, ResetRefillsMemoryAndRegisters) {
    Write(0x100, {1, 2, 3, 4});
    const std::vector<std::uint8_t> block = Pattern(64, 1);
    ASSERT_TRUE(comms->WriteRegisterBuffer(target, 2, block.data(), 64));
    ASSERT_TRUE(comms->Run(target, 0, 0, false, {}));

    // A reset that is not full keeps the run state.
    ASSERT_TRUE(comms->Reset(target, 0));
    EXPECT_EQ(Read(0x100, 4), std::vector<std::uint8_t>(4, 0));
    std::vector<std::uint8_t> back(64, 0xee);
    ASSERT_TRUE(comms->ReadRegisterBuffer(target, 2, back.data(), 64));
    EXPECT_EQ(back, std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(comms->RunState(), CDEMOComms::kRunning);
}

TEST_F(DemoCommsTest, MemoryNeedsAnEstablishedSession) {
    std::uint8_t byte = 0;
    std::uint64_t transferred = 0;
    try {
        comms->ReadDataBuffer(Thread(1), 0, TargetAddress(0, 2), 1, &byte, 1, transferred, 0);
        FAIL() << "read of a thread that is not selected";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: ValidateSession() Failed - Session ContextID mismatch!");
    }
}

TEST_F(DemoCommsTest, RegisterBlocksMoveAtMostTheirStore) {
    struct Case {
        std::uint32_t id;
        std::uint32_t size;
        bool read;
        bool write;
        // Whether the block comes back as written.
        bool stored;
    };
    const Case cases[] = {
        {2, 64, true, true, true},
        {4, 16, true, true, true},
        {2, 1024, true, true, true},
        // Beyond the store: refused, never cut to a smaller or wrapped size.
        {2, 1025, false, false, false},
        {4, 0x10000 + 16, false, false, false},
        // Ids with nothing behind them.
        {0, 8, true, true, false},
        {262, 8, true, true, false},
        // Readable without data, but not writable.
        {512, 8, true, false, false},
        {1024, 8, true, false, false},
        {2048, 8, true, false, false},
        // Unknown ids.
        {1, 8, false, false, false},
        {3, 8, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        ASSERT_TRUE(comms->SelectTarget(target));
        const std::vector<std::uint8_t> written = Pattern(c.size, 3);
        EXPECT_EQ(comms->WriteRegisterBuffer(target, c.id, written.data(), c.size), c.write);
        EXPECT_EQ(comms->GetSessionState().state, c.write ? 1 : 0);

        ASSERT_TRUE(comms->SelectTarget(target));
        // A guard after the requested size shows nothing beyond it is touched.
        std::vector<std::uint8_t> back(c.size + 8, 0xee);
        EXPECT_EQ(comms->ReadRegisterBuffer(target, c.id, back.data(), c.size), c.read);
        EXPECT_EQ(comms->GetSessionState().state, c.read ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + c.size), written);
        } else {
            EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + c.size),
                      std::vector<std::uint8_t>(c.size, 0xee));
        }
        EXPECT_EQ(std::vector<std::uint8_t>(back.end() - 8, back.end()),
                  std::vector<std::uint8_t>(8, 0xee));
    }
}

TEST_F(DemoCommsTest, TheTwoStoresAreSeparateAndSingleRegistersAreSlotsOfThem) {
    const std::vector<std::uint8_t> a = Pattern(16, 0x10);
    ASSERT_TRUE(comms->WriteRegisterBuffer(target, 2, a.data(), 16));
    ASSERT_TRUE(
        comms->WriteRegister(target, 4, integer_variant(std::uint64_t(0x1122334455667788)), 1));

    integer_variant value;
    ASSERT_TRUE(comms->ReadRegister(target, 2, value, 1));
    EXPECT_EQ(value.to_uint64(), 0x1f1e1d1c1b1a1918u);
    ASSERT_TRUE(comms->ReadRegister(target, 4, value, 1));
    EXPECT_EQ(value.to_uint64(), 0x1122334455667788u);
    std::vector<std::uint8_t> b(16, 0xee);
    ASSERT_TRUE(comms->ReadRegisterBuffer(target, 4, b.data(), 16));
    EXPECT_EQ(b[8], 0x88);
    EXPECT_EQ(b[0], 0);

    // Slot 128 would lie past the 1024-byte store.
    EXPECT_FALSE(comms->ReadRegister(target, 2, value, 128));
    ASSERT_TRUE(comms->SelectTarget(target));
    EXPECT_FALSE(comms->WriteRegister(target, 2, value, 128));
    ASSERT_TRUE(comms->SelectTarget(target));

    // Id 1024 reads without data and cannot be written.
    integer_variant untouched(std::uint32_t(5));
    EXPECT_TRUE(comms->ReadRegister(target, 1024, untouched, 0));
    EXPECT_EQ(untouched.to_uint32(), 5u);
    EXPECT_FALSE(comms->WriteRegister(target, 1024, untouched, 0));
}

TEST_F(DemoCommsTest, RunStateFollowsResetRunAndStop) {
    StatusWords status;
    ASSERT_TRUE(comms->Inquiry(target, status));
    EXPECT_EQ(status, StatusWords(0, CDEMOComms::kJustReset));
    ASSERT_TRUE(comms->Run(target, 0, 0, false, {}));
    ASSERT_TRUE(comms->Inquiry(target, status));
    EXPECT_EQ(status, StatusWords(0, CDEMOComms::kRunning));
    ASSERT_TRUE(comms->Stop(target, false));
    ASSERT_TRUE(comms->Inquiry(target, status));
    EXPECT_EQ(status, StatusWords(0, CDEMOComms::kStopped));

    // A run after a single step was asked for is the step: over at once, a trace stop; the run
    // after it runs again.
    comms->EnableHWSingleStep(target);
    ASSERT_TRUE(comms->Run(target, 0, 0, false, {}));
    ASSERT_TRUE(comms->Inquiry(target, status));
    EXPECT_EQ(status, StatusWords(0, 252));
    ASSERT_TRUE(comms->Run(target, 0, 0, false, {}));
    ASSERT_TRUE(comms->Inquiry(target, status));
    EXPECT_EQ(status, StatusWords(0, CDEMOComms::kRunning));

    std::uint32_t code = 7;
    std::uint32_t detail = 7;
    EXPECT_TRUE(comms->GetTargetStatus(target, code, detail));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(detail, 0u);
}

TEST_F(DemoCommsTest, AnotherTargetIsRefusedAndEndsTheSession) {
    const STPID other = Thread(1);
    StatusWords status(5, 5);
    std::uint32_t code = 7;
    std::uint32_t detail = 7;
    std::uint8_t byte = 0;
    integer_variant value;
    struct Case {
        const char* operation;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"Inquiry", [&] { return comms->Inquiry(other, status); }},
        {"ReadRegister", [&] { return comms->ReadRegister(other, 2, value, 0); }},
        {"WriteRegisterBuffer", [&] { return comms->WriteRegisterBuffer(other, 2, &byte, 1); }},
        {"Reset", [&] { return comms->Reset(other, 1); }},
        {"GetTargetStatus", [&] { return comms->GetTargetStatus(other, code, detail); }},
        {"Run", [&] { return comms->Run(other, 0, 0, false, {}); }},
        {"Stop", [&] { return comms->Stop(other, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ASSERT_TRUE(comms->SelectTarget(target));
        EXPECT_FALSE(c.call());
        EXPECT_EQ(comms->GetSessionState().state, 0);
    }
    EXPECT_EQ(status, StatusWords(0, 0));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(detail, 1u);
    // Nothing was run, stopped or reset.
    EXPECT_EQ(comms->RunState(), CDEMOComms::kJustReset);
}

TEST_F(DemoCommsTest, UnsupportedOperationsThrowTheirTexts) {
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {[&] { comms->WriteSetting(target, "x", integer_variant(1), 4); },
         "WriteSetting not supported"},
        {[&] { comms->ReadSetting(target, "x"); }, "ReadSetting not supported"},
        {[&] { comms->ReadRegisters(target, {1}); },
         "DEMOComms does not support ReadRegisters by index"},
        {[&] { comms->WriteRegisters(target, {1}, {integer_variant(1)}); },
         "DEMOComms does not support WriteRegisters by index"},
        {[&] { comms->DCLFlushAll(target); }, "This comms type does not support DCL"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_TRUE(comms->ReadSettingList(target).empty());
    EXPECT_TRUE(comms->GetDiagnosticFileList(target).empty());
    EXPECT_TRUE(comms->GetProbeOptions(kProbe).empty());
    EXPECT_EQ(comms->TranslateSTPID(Thread(3)), Thread(3));
}

TEST_F(DemoCommsTest, ConnectingDescribesOneCoreWhoseProcessorFollowsTheSerial) {
    struct Case {
        const char* serial;
        std::uint32_t type;
        const char* name;
    };
    const Case cases[] = {
        {"mips", 0x2000, "VPE0"},   {"Mips-board", 0x2000, "VPE0"}, {"arm", 0x801, "Thread0"},
        {"ARM9", 0x801, "Thread0"}, {"qlv1", 0x1000, "Thread0"},    {"QLV1x", 0x1000, "Thread0"},
        {"other", 0x2000, "VPE0"},  {"", 0x2000, "VPE0"},           {"ar", 0x2000, "VPE0"},
    };
    RecordingScanUI ui;
    const Nail::OptionMap options = {{"speed", "fast"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const VrellSerialNum probe(VrellSerialNum::Demo, c.serial);
        const boost::shared_ptr<ProbeDescription> description =
            comms->TryConnectDevice(probe, ui, options);
        ASSERT_TRUE(description);
        EXPECT_EQ(description->probe, probe);
        EXPECT_EQ(description->options, options);
        EXPECT_TRUE(description->transport.empty());
        EXPECT_FALSE(description->attachment);
        ASSERT_EQ(description->socs.size(), 1u);
        ASSERT_EQ(description->socs[0].cores.size(), 1u);
        const ConnectedCore& core = description->socs[0].cores[0];
        EXPECT_EQ(core.index, 0);
        EXPECT_FALSE(core.coreInfo);
        ASSERT_EQ(core.processors.size(), 1u);
        const ProcessorEntry& processor = core.processors[0];
        EXPECT_EQ(processor.processorType, c.type);
        EXPECT_EQ(processor.name, c.name);
        EXPECT_EQ(processor.index, 0u);
        EXPECT_EQ(processor.threadWord, 0u);
        EXPECT_FALSE(processor.cpuInfo);
    }
    EXPECT_TRUE(ui.messages.empty());
}

// A comms that fills its low bank with a byte of its own and serves addresses from 0x20000 up
// from the high bank, which a reset always clears to zeros.
class FilledDemoComms : public CDEMOComms {
public:
    using CDEMOComms::CDEMOComms;
    std::uint64_t HighMemoryStart() override { return 0x20000; }
    std::uint8_t MemoryFillByte() override { return 0xA5; }
};

// Bytes never written read as the fill of the last reset, in both banks; a write keeps the bytes
// around it, across any boundary inside the bank; a reset takes back every write.
TEST(DemoCommsPlain, UnwrittenMemoryReadsAsTheResetFill) {
    zel::null_progress logger;
    FilledDemoComms comms(logger, CommsNotifier());
    const STPID target = Thread();
    ASSERT_TRUE(comms.SelectTarget(target));
    const auto read = [&](std::uint64_t address, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0x11);
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms.ReadDataBuffer(target, 0, TargetAddress(address, 2), size, bytes.data(),
                                         1, transferred, 0));
        return bytes;
    };
    const auto write = [&](std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms.WriteDataBuffer(target, 0, TargetAddress(address, 2), bytes.size(),
                                          bytes.data(), 1, transferred, 0));
    };
    // The constructor's reset is the base class's: zeros until the first reset of the target.
    EXPECT_EQ(read(0x100, 4), std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(comms.Reset(target, 1));
    EXPECT_EQ(read(0x0, 0x20000), std::vector<std::uint8_t>(0x20000, 0xA5));
    EXPECT_EQ(read(0x20000, 64), std::vector<std::uint8_t>(64, 0));

    const std::vector<std::uint8_t> bytes = Pattern(0x30, 0x40);
    write(0xFFF0, bytes);
    std::vector<std::uint8_t> expected(0x50, 0xA5);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 0x10);
    EXPECT_EQ(read(0xFFE0, 0x50), expected);
    // The high bank's bytes at the same offsets are its own.
    EXPECT_EQ(read(0x80000000 + 0xFFF0, 0x30), std::vector<std::uint8_t>(0x30, 0));
    write(0x80000000 + 0xFFF0, {7});
    EXPECT_EQ(read(0xFFF0, 1), std::vector<std::uint8_t>{bytes[0]});

    ASSERT_TRUE(comms.Reset(target, 0));
    EXPECT_EQ(read(0xFFE0, 0x50), std::vector<std::uint8_t>(0x50, 0xA5));
    EXPECT_EQ(read(0x80000000 + 0xFFF0, 1), std::vector<std::uint8_t>{0});
    comms.DeselectTarget();
}

TEST(DemoCommsPlain, DoesNotConnectDevices) {
    zel::null_progress logger;
    CDEMOComms comms(logger, CommsNotifier());
    RecordingScanUI ui;
    EXPECT_THROW(comms.TryConnectDevice(kProbe, ui, {}), std::exception);
    EXPECT_EQ(comms.RunState(), CDEMOComms::kJustReset);
    EXPECT_EQ(comms.HighMemoryStart(), ~std::uint64_t(0));
    EXPECT_EQ(comms.MemoryFillByte(), 0);
}

} // namespace
