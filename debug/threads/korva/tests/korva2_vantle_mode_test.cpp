#include "debug/threads/korva/korva_ip_thread.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_registers.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/threads/korva/tests/korva_test_support.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using korva_test::PutWord;
using korva_test::recording_notifier;

// The instruction-set event of the thread's listener.
constexpr std::uint32_t kModeEvent = 25;
constexpr std::uint32_t kCt29Offset = 4 * 29;

// Keeps the probe items written to it.
class setting_comms : public xq_test::model_comms {
public:
    void WriteSetting(const STPID&, const std::string& name, const integer_variant& value,
                      std::uint32_t) override {
        written.push_back(name + "=" + std::to_string(value.low_bytes(8)));
    }
    std::vector<std::string> written;
};

// A breakpoint that never touches memory and notes every range the manager shows it.
class recording_breakpoint : public CBreakpointSoft {
public:
    recording_breakpoint(CGenericThread& thread, const CBreakpointRequest& request)
        : CBreakpointSoft(thread, request, BreakOpcode{Bytes{0, 0, 0, 0}, nullptr}, false, false) {}
    void PatchReadData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                       std::uint64_t length, const MemoryAccessDescriptor& access) override {
        reads.emplace_back(start.value, length);
        CBreakpointSoft::PatchReadData(thread, start, data, length, access);
    }
    void PatchWriteData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                        std::uint64_t length, const MemoryAccessDescriptor& access) override {
        writes.emplace_back(start.value, length);
        CBreakpointSoft::PatchWriteData(thread, start, data, length, access);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;
    std::uint32_t id = 0;
};

// Two hardware threads of a Korva 2 core (configuration group 20, full DSP) on a target whose
// listener records the events.
class Korva2VantleTest : public ::testing::Test {
protected:
    Korva2VantleTest() {
        thread_models::RegisterKorvaModels();
        comms->registerBlocks[2] = Bytes(392);
        comms->registerBlocks[2048] = Bytes(160);
        ConnectedCore connected = xq_test::MipsCore({0, 1}, 0x1300);
        for (ProcessorEntry& entry : connected.processors) {
            entry.cpuInfo = korva_test::KorvaCore(0x02011000, 0, 0x14000100, 0);
        }
        environment.notifier = &notifier;
        target =
            std::make_unique<CGenericTarget>(STPIDCore(xq_test::kTestProbe, 0, 1), connected, comms,
                                             &shared, logger, nullptr, nullptr, &environment);
        target->SetBreakpointManager(std::make_shared<BreakpointManager>());
    }

    CThreadKorva2& Thread(std::size_t index) {
        auto* thread = dynamic_cast<CThreadKorva2*>(target->GetThread(index));
        if (thread == nullptr) {
            throw std::runtime_error("no Korva 2 thread " + std::to_string(index));
        }
        return *thread;
    }
    void SetCt29(std::uint32_t value) { PutWord(comms->registerBlocks[2048], kCt29Offset, value); }
    static MemoryAccessOptions Access(std::uint32_t kind, std::uint32_t subKind) {
        MemoryAccessOptions request;
        request.memoryType = MemoryAccessDescriptor{kind, subKind, 0, 0};
        request.width = 1;
        request.masking = 1;
        return request;
    }
    static Bytes Word(std::uint32_t value) {
        return Bytes{std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                     std::uint8_t(value >> 24)};
    }
    recording_breakpoint& Record(CGenericThread& thread) {
        CBreakpointRequest request;
        request.address = TargetAddress(0x08000000, TargetAddress::kind_32);
        auto breakpoint = std::make_shared<recording_breakpoint>(thread, request);
        recording_breakpoint& raw = *breakpoint;
        raw.id = target->GetBreakpointManager()->Add(&thread, breakpoint, 0);
        return raw;
    }

    boost::shared_ptr<setting_comms> comms = boost::make_shared<setting_comms>();
    recording_notifier notifier;
    TargetEnvironment environment;
    FileServerSettings shared;
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericTarget> target;
};

TEST_F(Korva2VantleTest, WritesOfTheThreadsModeCopySwitchTheMode) {
    CThreadKorva2& thread = Thread(1);
    ASSERT_EQ(thread.GetHardwareThreadNumber(), 1u);
    // Without CT.29 to read, only the writes tell the mode.
    comms->registerBlocks.erase(2048);
    notifier.codes.clear();
    const struct {
        const char* what;
        std::uint64_t address;
        Bytes data;
        std::vector<std::uint32_t> events;
        bool vantle;
    } writes[] = {
        {"mode on", 0x048010E8, Word(0x80), {kModeEvent}, true},
        {"the same again", 0x048010E8, Word(0x80), {}, true},
        {"two bytes", 0x048010E8, Bytes{0, 0}, {}, true},
        {"thread 0's copy", 0x048000E8, Word(0), {}, true},
        {"one byte on", 0x048010EC, Word(0), {}, true},
        {"mode off", 0x048010E8, Word(0x7F), {kModeEvent}, false},
        {"on with other bits", 0x048010E8, Word(0xFFFFFF80), {kModeEvent}, true},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        notifier.codes.clear();
        MemoryAccessOptions request = Access(0, 0);
        request.width = static_cast<std::uint32_t>(w.data.size());
        ASSERT_FALSE(thread
                         .WriteMemoryChecked(TargetAddress(w.address, TargetAddress::kind_32),
                                             w.data.size(), w.data.data(), request)
                         .AnyFailed());
        EXPECT_EQ(comms->GetBytes(w.address, w.data.size()), w.data);
        EXPECT_EQ(notifier.codes, w.events);
        EXPECT_EQ(thread.HasVantle(), w.vantle);
    }
    // The other thread's mode is its own.
    notifier.codes.clear();
    EXPECT_FALSE(Thread(0).HasVantle());
    EXPECT_TRUE(notifier.codes.empty());
}

TEST_F(Korva2VantleTest, AResetModeIsReadAgainAndAnnouncedAgain) {
    CThreadKorva2& thread = Thread(0);
    SetCt29(0x80);
    notifier.codes.clear();
    comms->written.clear();
    EXPECT_TRUE(thread.HasVantle());
    EXPECT_TRUE(thread.HasVantle());
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent}));

    // The same bit after a reset is announced again, and the probe told again.
    thread.InvalidateContext();
    EXPECT_EQ(comms->written, (std::vector<std::string>{"Vantle Translations=0"}));
    EXPECT_TRUE(thread.HasVantle());
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent, kModeEvent}));

    // A load of the control registers takes up a changed bit.
    SetCt29(0x10);
    thread.InvalidateContext();
    notifier.codes.clear();
    ASSERT_TRUE(thread.FetchContext(2048));
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent}));
    EXPECT_FALSE(thread.HasVantle());
    ASSERT_TRUE(thread.FetchContext(2));
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent}));

    // A failed read leaves the mode unknown, and the next question reads again.
    thread.InvalidateContext();
    const Bytes control = comms->registerBlocks[2048];
    comms->registerBlocks.erase(2048);
    notifier.codes.clear();
    EXPECT_FALSE(thread.HasVantle());
    EXPECT_TRUE(notifier.codes.empty());
    comms->registerBlocks[2048] = control;
    SetCt29(0x80);
    EXPECT_TRUE(thread.HasVantle());
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent}));
}

TEST_F(Korva2VantleTest, AWriteOfCt29SwitchesTheMode) {
    CThreadKorva2& thread = Thread(0);
    SetCt29(0x84);
    EXPECT_TRUE(thread.HasVantle());
    const struct {
        std::uint32_t value;
        std::vector<std::uint32_t> events;
        bool vantle;
    } writes[] = {
        {0x04, {kModeEvent}, false},
        {0x00, {}, false},
        {0x80, {kModeEvent}, true},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.value);
        notifier.codes.clear();
        ASSERT_TRUE(thread.WriteRegister(korva_registers::kPrivilegeExtension,
                                         integer_variant(w.value), true, -1));
        EXPECT_EQ(korva_test::WordAt(comms->registerBlocks[2048], kCt29Offset), w.value);
        EXPECT_EQ(notifier.codes, w.events);
        EXPECT_EQ(thread.HasVantle(), w.vantle);
    }
}

TEST_F(Korva2VantleTest, HaltsRefreshTheMode) {
    CThreadKorva2& thread = Thread(0);
    SetCt29(0);
    EXPECT_FALSE(thread.HasVantle());
    SetCt29(0x80);
    thread.InvalidateContext();
    notifier.codes.clear();
    thread.OnHaltStatus(6);
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{kModeEvent}));
    EXPECT_TRUE(thread.HasVantle());
}

TEST_F(Korva2VantleTest, AccessesAcrossAVantleBoundaryReachTheBreakpointsInParts) {
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // 0x08FFFFC0 lies in a 1 MiB window, 0x09000000 starts an 8 MiB one.
    const struct {
        const char* what;
        std::uint32_t ct29;
        std::uint32_t kind;
        std::uint32_t subKind;
        std::uint64_t address;
        Ranges seen;
    } cases[] = {
        {"plain", 0x80, 0, 0, 0x08FFFFC0, {{0x08FFFFC0, 0x40}, {0x09000000, 0xC0}}},
        {"data view", 0x80, 1, 0, 0x08FFFFC0, {{0x08FFFFC0, 0x40}, {0x09000000, 0xC0}}},
        {"code access", 0x80, 0, 1, 0x08FFFFC0, {{0x08FFFFC0, 0x100}}},
        {"code view", 0x80, 2, 0, 0x08FFFFC0, {{0x08FFFFC0, 0x100}}},
        {"mode off", 0, 0, 0, 0x08FFFFC0, {{0x08FFFFC0, 0x100}}},
        {"one window", 0x80, 0, 0, 0x09000000, {{0x09000000, 0x100}}},
        {"below the windows", 0x80, 0, 0, 0x07FFFFC0, {{0x07FFFFC0, 0x100}}},
        // Out of an 8 MiB window into memory of no window (bit 23 set, bit 20 clear).
        {"into no window", 0x80, 0, 0, 0x087FFF80, {{0x087FFF80, 0x80}, {0x08800000, 0x80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCt29(c.ct29);
        CThreadKorva2& thread = Thread(0);
        thread.InvalidateContext();
        recording_breakpoint& seen = Record(thread);
        Bytes buffer(0x100);
        const MemoryAccessOptions request = Access(c.kind, c.subKind);
        const TargetAddress at(c.address, TargetAddress::kind_32);
        ASSERT_FALSE(
            thread.ReadMemoryChecked(at, buffer.size(), buffer.data(), request).AnyFailed());
        EXPECT_EQ(seen.reads, c.seen);
        ASSERT_FALSE(
            thread.WriteMemoryChecked(at, buffer.size(), buffer.data(), request).AnyFailed());
        EXPECT_EQ(seen.writes, c.seen);
        EXPECT_TRUE(target->GetBreakpointManager()->Remove(&thread, seen.id));
    }
}

TEST_F(Korva2VantleTest, LoadedVantleSectionsGetAPackedMirror) {
    const struct {
        const char* what;
        std::uint32_t ct29;
        std::uint64_t address;
        bool loaded;
        std::uint64_t size;
        std::uint32_t alignment;
        std::size_t kept;
        std::uint64_t mirrorAddress;
        std::uint64_t mirrorSize;
        std::uint32_t mirrorAlignment;
    } cases[] = {
        {"8 MiB window", 0x80, 0x08000100, true, 0x10, 4, 2, 0x08000080, 8, 2},
        {"odd size", 0x80, 0x08000100, true, 6, 1, 2, 0x08000080, 5, 1},
        {"three over", 0x80, 0x08000100, true, 7, 8, 2, 0x08000080, 5, 4},
        {"1 MiB window", 0x80, 0x08F00040, true, 0x21, 2, 2, 0x08E80020, 0x11, 1},
        {"not loaded", 0x80, 0x08000100, false, 0x10, 4, 1, 0, 0, 0},
        {"mode off", 0, 0x08000100, true, 0x10, 4, 1, 0, 0, 0},
        {"no Vantle code", 0x80, 0x04000100, true, 0x10, 4, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCt29(c.ct29);
        // A thread of its own each time: the list keeps every section.
        auto thread = std::make_unique<CThreadKorva2>(
            korva_test::HardwareThread(0), comms,
            korva_test::Processor(0x1300, korva_test::KorvaCore(0x02011000, 0, 0x14000100, 0)),
            target.get(), nullptr);
        CGenericThread::ProgramSection section;
        section.name = ".text";
        section.address = TargetAddress(c.address, TargetAddress::kind_32);
        section.loadAddress = section.address;
        section.memoryType = 0;
        section.loaded = c.loaded;
        section.size = c.size;
        section.memorySize = c.size;
        section.flags = 5;
        section.info = 7;
        section.alignment = c.alignment;
        EXPECT_EQ(thread->AddProgramSection(section), "");
        const auto& kept = thread->ProgramSections();
        ASSERT_EQ(kept.size(), c.kept);
        EXPECT_EQ(kept[0].name, ".text");
        EXPECT_EQ(kept[0].size, c.size);
        if (c.kept < 2) {
            continue;
        }
        const CGenericThread::ProgramSection& mirror = kept[1];
        EXPECT_EQ(mirror.name, ".text_vamtle_translation");
        EXPECT_EQ(mirror.address.value, c.mirrorAddress);
        EXPECT_EQ(mirror.loadAddress.value, c.mirrorAddress);
        EXPECT_EQ(mirror.address.kind, TargetAddress::kind_32);
        EXPECT_FALSE(mirror.loaded);
        EXPECT_EQ(mirror.size, c.mirrorSize);
        EXPECT_EQ(mirror.memorySize, c.mirrorSize);
        EXPECT_EQ(mirror.alignment, c.mirrorAlignment);
        EXPECT_EQ(mirror.flags, 5u);
        EXPECT_EQ(mirror.info, 7u);
    }
}

TEST_F(Korva2VantleTest, WhichAccessesMeetBreakpointsAtTheirOwnAddress) {
    const struct {
        const char* what;
        std::uint32_t ct29;
        std::uint32_t kind;
        std::uint32_t subKind;
        std::uint64_t start;
        bool direct;
    } cases[] = {
        {"code view", 0x80, 2, 0, 0x08000100, true},
        {"code access", 0x80, 0, 1, 0x08000100, true},
        {"another type", 0x80, 4, 0, 0x08000100, false},
        {"plain in Vantle code", 0x80, 0, 0, 0x08000100, false},
        {"data view in Vantle code", 0x80, 1, 0, 0x08000100, false},
        {"plain, leaving Vantle code", 0x80, 0, 0, 0x087FFFFE, true},
        {"plain elsewhere", 0x80, 0, 0, 0x04000100, true},
        {"data view elsewhere", 0x80, 1, 0, 0x04000100, true},
        {"mode off", 0, 0, 0, 0x08000100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCt29(c.ct29);
        CThreadKorva2& thread = Thread(0);
        thread.InvalidateContext();
        EXPECT_EQ(thread.AccessMayHoldBreakpoints(MemoryAccessDescriptor{c.kind, c.subKind, 0, 0},
                                                  TargetAddress(c.start, TargetAddress::kind_32),
                                                  4),
                  c.direct);
    }
}

TEST_F(Korva2VantleTest, APatchInVantleCodeIsPackedAtItsTranslatedAddress) {
    SetCt29(0x80);
    CThreadKorva2& thread = Thread(0);
    const TargetAddress at(0x08000100, TargetAddress::kind_32);
    const MemoryAccessDescriptor data{1, 0, 0, 0};
    SharedOriginal record;
    record.opcode = Word(0x12345678);
    record.original = Word(0xFFFFABCD);
    TargetAddress alias;
    ASSERT_TRUE(thread.AliasOfBreakpoint(data, at, alias, record));
    EXPECT_EQ(alias.value, 0x08000080u);
    EXPECT_EQ(record.opcode, (Bytes{0x78, 0x56}));
    EXPECT_EQ(record.original, (Bytes{0xCD, 0xAB}));
    ASSERT_TRUE(thread.StoreAliasOriginal(data, at, alias, record));
    EXPECT_EQ(record.opcode, Word(0xFFFF5678));
    EXPECT_EQ(record.original, Word(0xFFFFABCD));

    // No packed form for another access, another address, or an empty patch.
    const struct {
        const char* what;
        MemoryAccessDescriptor access;
        std::uint64_t address;
        Bytes opcode;
    } refused[] = {
        {"plain access", MemoryAccessDescriptor{0, 0, 0, 0}, 0x08000100, Word(0x12345678)},
        {"code view", MemoryAccessDescriptor{2, 0, 0, 0}, 0x08000100, Word(0x12345678)},
        {"no Vantle code", data, 0x04000100, Word(0x12345678)},
        {"empty patch", data, 0x08000100, Bytes{}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        SharedOriginal kept;
        kept.opcode = r.opcode;
        kept.original = r.opcode;
        const SharedOriginal before = kept;
        const TargetAddress address(r.address, TargetAddress::kind_32);
        EXPECT_FALSE(thread.AliasOfBreakpoint(r.access, address, alias, kept));
        EXPECT_FALSE(thread.StoreAliasOriginal(r.access, address, alias, kept));
        EXPECT_EQ(kept.opcode, before.opcode);
    }
}

TEST_F(Korva2VantleTest, APlantedBreakpointIsSeenAndKeptPackedAtItsTranslatedAddress) {
    SetCt29(0x80);
    CThreadKorva2& thread = Thread(0);
    // Unit 0xABCD in word form at the view address, packed at the translated one.
    comms->PutBytes(0x08000100, Word(0xFFFFABCD));
    comms->PutBytes(0x08000080, Bytes{0xCD, 0xAB});
    CBreakpointRequest request;
    request.address = TargetAddress(0x08000100, TargetAddress::kind_32);
    auto breakpoint = std::make_shared<CBreakpointSoft>(
        thread, request, BreakOpcode{Word(0x12345678), nullptr}, true, false);
    target->GetBreakpointManager()->Add(&thread, breakpoint, 0);
    EXPECT_EQ(comms->GetBytes(0x08000100, 4), Word(0x12345678));
    EXPECT_EQ(breakpoint->original().original, Word(0xFFFFABCD));

    // The packed patch stays in memory under a write of the data view, which replaces the
    // saved unit.
    const TargetAddress packed(0x08000080, TargetAddress::kind_32);
    comms->PutBytes(0x08000080, Bytes{0x78, 0x56});
    const Bytes unit{0x34, 0x12};
    ASSERT_FALSE(thread.WriteMemoryChecked(packed, 2, unit.data(), Access(1, 0)).AnyFailed());
    EXPECT_EQ(comms->GetBytes(0x08000080, 2), (Bytes{0x78, 0x56}));
    EXPECT_EQ(breakpoint->original().original, Word(0xFFFF1234));
    EXPECT_EQ(breakpoint->original().opcode, Word(0xFFFF5678));
    // A read of the data view there sees the saved unit.
    Bytes read(2);
    ASSERT_FALSE(thread.ReadMemoryChecked(packed, 2, read.data(), Access(1, 0)).AnyFailed());
    EXPECT_EQ(read, unit);
}

TEST_F(Korva2VantleTest, TheVantleCodeTypeIsTranslatedOnlyInVantleMode) {
    comms->PutBytes(0x08000100, Word(0x44332211));
    comms->PutBytes(0x08000080, Bytes{0x66, 0x55});
    const TargetAddress at(0x08000100, TargetAddress::kind_32);
    // A script's access of the Vantle code type, cached and uncached.
    for (const bool uncached : {false, true}) {
        for (const bool vantle : {false, true}) {
            SCOPED_TRACE(std::string(vantle ? "Vantle" : "core code") +
                         (uncached ? ", uncached" : ""));
            SetCt29(vantle ? 0x80 : 0);
            CThreadKorva2& thread = Thread(0);
            thread.InvalidateContext();
            thread.ResetStopAndConnectCaches();
            EXPECT_EQ(dynamic_cast<VantleMemoryTranslator*>(&thread.GetMemoryTranslator()) !=
                          nullptr,
                      vantle);
            MemoryAccessOptions request = Access(2, 1);
            request.memoryType[2] = 1;
            request.width = 4;
            request.uncached = uncached;
            Bytes bytes(4);
            comms->ClearCalls();
            ASSERT_FALSE(thread.ReadMemoryChecked(at, 4, bytes.data(), request).AnyFailed());
            EXPECT_EQ(bytes, vantle ? (Bytes{0x66, 0x55, 0xFF, 0xFF}) : Word(0x44332211));
            // The view reaches the probe as plain memory, which the probe does not translate: the
            // thread serves the view itself.
            const std::vector<std::string> reads = comms->CallsOf("ReadDataBuffer");
            ASSERT_FALSE(reads.empty());
            EXPECT_EQ(reads.back().rfind(vantle ? "ReadDataBuffer 0 134217856 "
                                                : "ReadDataBuffer 0 134217984 ",
                                         0),
                      0u)
                << reads.back();
            // The data view reads memory as it is.
            ASSERT_FALSE(thread.ReadMemoryChecked(at, 4, bytes.data(), Access(1, 0)).AnyFailed());
            EXPECT_EQ(bytes, Word(0x44332211));
        }
    }
    // A write of the view puts the unit at the translated address and leaves the view's own
    // address alone.
    CThreadKorva2& thread = Thread(0);
    SetCt29(0x80);
    thread.InvalidateContext();
    MemoryAccessOptions request = Access(2, 1);
    request.width = 4;
    const Bytes word = Word(0xFFFF1234);
    ASSERT_FALSE(thread.WriteMemoryChecked(at, 4, word.data(), request).AnyFailed());
    EXPECT_EQ(comms->GetBytes(0x08000080, 2), (Bytes{0x34, 0x12}));
    EXPECT_EQ(comms->GetBytes(0x08000100, 4), Word(0x44332211));
}

} // namespace
