#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/mips_thread_models.h"

#include "debug/threads/mips/tests/support/mips_block_comms.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <functional>
#include <stdexcept>

namespace {

using namespace mips_thread;

// Config0 with the M bit and the MIPS32 (AT 0) or MIPS64 (AT 2) architecture; Config1 with the
// M bit and the feature bits given.
constexpr std::uint32_t kConfig0Mips32 = 0x80000000u;
constexpr std::uint32_t kConfig0Mips64 = 0x80004000u;
constexpr std::uint32_t kConfig1Fpu = 0x1;
constexpr std::uint32_t kConfig1PerfCounters = 0x10;
// Config3 with the MT bit.
constexpr std::uint32_t kConfig3Mt = 0x4;

// The model comms with the thread-context selection a MIPS probe has: every SetActiveTc is
// recorded, and so is the TC active at each register transfer.
class mips_tc_comms : public xq_test::mips_block_comms {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t activeTc = kNone;
    std::vector<std::uint32_t> tcAtTransfer;

    void SetActiveTc(const STPID&, std::uint32_t tc) override {
        calls.push_back("SetActiveTc " + std::to_string(static_cast<std::int32_t>(tc)));
        activeTc = tc;
    }
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>& ids) override {
        tcAtTransfer.push_back(activeTc);
        return mips_block_comms::ReadRegisters(target, ids);
    }
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                        const std::vector<integer_variant>& values) override {
        tcAtTransfer.push_back(activeTc);
        mips_block_comms::WriteRegisters(target, ids, values);
    }
    // The calls whose first word is one of the names, in order.
    std::vector<std::string> Sequence(const std::vector<std::string>& names) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            for (const std::string& name : names) {
                if (call.compare(0, name.size(), name) == 0) {
                    found.push_back(call);
                }
            }
        }
        return found;
    }
};

ProcessorEntry MipsEntry(std::uint32_t processorType, std::vector<std::uint32_t> configs,
                         std::uint32_t status = 0, std::uint32_t prid = 0x0001A800) {
    return xq_test::mips_entry(processorType, std::move(configs), status, prid);
}

STPID MipsTestId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 0));
}

integer_variant Word(std::uint32_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

bool ReadByName(CGenericThread& thread, const std::string& name, integer_variant& value) {
    return thread.ReadRegisterInFrame(thread.LookupRegisterByName(name), value, false, -1);
}

bool WriteByName(CGenericThread& thread, const std::string& name, const integer_variant& value) {
    return thread.WriteRegisterInFrame(thread.LookupRegisterByName(name), value, false, -1);
}

TEST(MipsThreadRegisters, ProgramCounterIsaBitAndTheZeroRegister) {
    auto comms = boost::make_shared<mips_tc_comms>();
    CThreadMIPS32 thread(MipsTestId(), comms, MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u}),
                         nullptr, nullptr);
    comms->registers[kPC] = Word(0x80001235);
    comms->registers[2] = Word(0x1234);

    const struct {
        const char* name;
        std::uint64_t expected;
    } reads[] = {{"pc", 0x80001234}, {"$pc", 0x80001235}, {"r2", 0x1234}, {"$r2", 0x1234}};
    for (const auto& c : reads) {
        integer_variant value;
        ASSERT_TRUE(ReadByName(thread, c.name, value)) << c.name;
        EXPECT_EQ(value.to_uint64(), c.expected) << c.name;
        EXPECT_EQ(value.width(), 4u) << c.name;
    }

    // On standard MIPS code a "$pc" write clears the ISA bit; a "pc" write goes as given.
    const struct {
        const char* name;
        std::uint32_t written;
        std::uint64_t stored;
    } writes[] = {{"$pc", 0x80000001, 0x80000000}, {"pc", 0x80000003, 0x80000003}};
    for (const auto& c : writes) {
        ASSERT_TRUE(WriteByName(thread, c.name, Word(c.written))) << c.name;
        EXPECT_EQ(comms->registers[kPC].to_uint64(), c.stored) << c.name;
    }

    // The zero register is never sent to the target, and the write still succeeds.
    comms->ClearCalls();
    comms->registers[0] = Word(0);
    EXPECT_TRUE(WriteByName(thread, "$r0", Word(0x55)));
    EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
    EXPECT_EQ(comms->registers[0].to_uint64(), 0u);
}

TEST(MipsThreadRegisters, AThirtyTwoBitCoreUnderTheSixtyFourBitClass) {
    auto comms = boost::make_shared<mips_tc_comms>();
    // The board's MIPS32 core arrives with the 64-bit processor type.
    CThreadMIPS64 core32(MipsTestId(), comms, MipsEntry(0x2001, {kConfig0Mips32, 0x80000000u}),
                         nullptr, nullptr);
    CThreadMIPS64 core64(MipsTestId(), comms, MipsEntry(0x2001, {kConfig0Mips64, 0x80000000u}),
                         nullptr, nullptr);
    comms->registers[kPC] = Word(0x80000401);
    comms->pc = 0x80000401;
    comms->registers[kStackPointer] = Word(0x80007ff0);
    comms->registers[kFramePointer] = Word(0x80007ff8);

    const struct {
        CThreadMIPS64* thread;
        std::uint64_t pcAddress;
        // The general block holds the PC at the core's width.
        std::uint32_t pcWidth;
        std::uint64_t spAddress;
        std::uint64_t fpAddress;
    } cases[] = {{&core32, 0xFFFFFFFF80000400ull, 4, 0xFFFFFFFF80007ff0ull, 0xFFFFFFFF80007ff8ull},
                 {&core64, 0x80000400ull, 8, 0x80007ff0ull, 0x80007ff8ull}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.thread->addressKind(), TargetAddress::kind_64);
        // The register value is as the core holds it, without the ISA bit.
        integer_variant value;
        ASSERT_TRUE(ReadByName(*c.thread, "pc", value));
        EXPECT_EQ(value.to_uint64(), 0x80000400u);
        EXPECT_EQ(value.width(), c.pcWidth);
        // Addresses of a 32-bit core are sign-extended.
        TargetAddress address;
        ASSERT_TRUE(c.thread->GetProgramCounterAddress(address));
        EXPECT_EQ(address.value, c.pcAddress);
        // So are its stack and frame pointers read as addresses (with no frame unwound, the
        // frame's location is the frame pointer's), as the frames unwound hold them.
        ASSERT_TRUE(c.thread->GetStackPointerAddress(address));
        EXPECT_EQ(address.value, c.spAddress);
        ASSERT_TRUE(c.thread->GetFrameLocation(address, false));
        EXPECT_EQ(address.value, c.fpAddress);
    }
}

TEST(MipsThreadRegisters, BlockSizesAndPairs) {
    auto comms = boost::make_shared<mips_tc_comms>();
    // An FPU whose Status.CU1 is clear.
    CThreadMIPS32 fpu(MipsTestId(), comms,
                      MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u | kConfig1Fpu}), nullptr,
                      nullptr);
    CThreadMIPS64 wide(MipsTestId(), comms, MipsEntry(0x2001, {kConfig0Mips64, 0x80000000u}),
                       nullptr, nullptr);
    EXPECT_EQ(fpu.GetRegisterBlockSize(kCategoryGeneral, false), 156u);
    EXPECT_EQ(wide.GetRegisterBlockSize(kCategoryGeneral, false), 312u);
    EXPECT_EQ(fpu.GetRegisterBlockSize(kCategoryFpu, false), 0u);
    EXPECT_EQ(fpu.GetRegisterBlockSize(kCategoryFpu, true), kFpuBlockSize);
    EXPECT_EQ(fpu.GetRegisterBlockOffset(kCategoryFpu), -1);
    EXPECT_EQ(fpu.GetRegisterBlockSize(kCategoryDsp, true), kDspBlockSize);
    EXPECT_EQ(fpu.GetRegisterBlockSize(kCategoryMsa, true), kMsaBlockSize);

    const struct {
        std::uint32_t number;
        std::uint32_t partner;
        bool paired;
        bool accumulator;
    } pairs[] = {{31, 31, false, false},
                 {30, 31, true, false},
                 {64, 65, true, true},
                 {329, 329, false, true}};
    for (const auto& c : pairs) {
        std::uint32_t partner = 0;
        bool accumulator = false;
        EXPECT_EQ(fpu.SplitRegisterPair(c.number, partner, accumulator), c.paired) << c.number;
        EXPECT_EQ(partner, c.partner) << c.number;
        EXPECT_EQ(accumulator, c.accumulator) << c.number;
    }

    std::vector<std::uint32_t> modes;
    EXPECT_EQ(wide.GetModeList(0, modes), 15u);
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{3, 1, 2}));
    EXPECT_EQ(fpu.GetProcessorId(), 0x0001A800u);
}

TEST(MipsThreadConfiguration, RefreshClearsItsFlagOnEveryWayOut) {
    auto comms = boost::make_shared<mips_tc_comms>();
    CThreadMIPS32 thread(MipsTestId(), comms,
                         MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u | kConfig1Fpu}), nullptr,
                         nullptr);
    comms->registers[kStatus] = Word(0);
    comms->registers[kFir] = Word(0x00400000);
    const auto events = [&] {
        int count = 0;
        for (const std::string& note : comms->notifications) {
            count += note.find(" 6 ") != std::string::npos ? 1 : 0;
        }
        return count;
    };

    // Unchanged Status: no event. CU1 newly set: FIR is read again, the configuration takes
    // both, and event 6 is posted. A refused read: the exception passes, the flag is cleared.
    comms->notifications.clear();
    thread.RefreshConfiguration(kCategoryAll);
    EXPECT_FALSE(thread.RefreshInProgress());
    EXPECT_EQ(events(), 0);

    comms->registers[kStatus] = Word(1u << 29);
    comms->ClearCalls();
    thread.RefreshConfiguration(kCategoryAll);
    EXPECT_FALSE(thread.RefreshInProgress());
    EXPECT_EQ(events(), 1);
    EXPECT_EQ(thread.Configuration().status(), 1u << 29);
    EXPECT_EQ(thread.Configuration().fir(), 0x00400000u);
    EXPECT_EQ(thread.GetFpuRegisterWidth(), 64u);
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 2);

    comms->Fail("ReadRegisters");
    EXPECT_ANY_THROW(thread.RefreshConfiguration(kCategoryAll));
    EXPECT_FALSE(thread.RefreshInProgress());
    // The next refresh runs again: it reads Status once more.
    comms->Heal("ReadRegisters");
    comms->ClearCalls();
    thread.RefreshConfiguration(kCategoryAll);
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 1);

    // A Status read through the register list refreshes the configuration, and the refresh's own
    // Status read does not start another one: it finds Status in the general block just read.
    comms->ClearCalls();
    comms->registers[kStatus] = Word(0);
    integer_variant status;
    ASSERT_TRUE(ReadByName(thread, "status", status));
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 1);
    EXPECT_EQ(thread.Configuration().status(), 0u);
    EXPECT_FALSE(thread.RefreshInProgress());
}

// The model comms that keep the type and param words of every event 19 posted to them.
class mt_event_comms : public xq_test::mips_block_comms {
public:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mtEvents;

    NOTIFICATION_STATUS Notify(const STPID& target, APPNOTIFY kind,
                               const CNotifyParmeter& parameter) override {
        if (kind == kMtThreadStateEvent) {
            mtEvents.emplace_back(parameter.words[0], parameter.words[3]);
        }
        return mips_block_comms::Notify(target, kind, parameter);
    }
};

TEST(MipsThreadConfiguration, AnMtCoreAsksForItsThreadContextsAsThreads) {
    const std::vector<std::uint32_t> mtConfigs = {kConfig0Mips32, 0x80000000u, 0x80000000u,
                                                  kConfig3Mt};
    const std::vector<std::uint32_t> plainConfigs = {kConfig0Mips32, 0x80000000u, 0x80000000u, 0};
    STPID tc = MipsTestId();
    tc.tc = 1;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> configs;
        STPID id;
        bool withOsInfo;
        bool posts;
    };
    const Case cases[] = {
        {"the core's thread of an MT core", mtConfigs, MipsTestId(), false, true},
        {"a core without MT", plainConfigs, MipsTestId(), false, false},
        {"a thread context", mtConfigs, tc, false, false},
        {"a thread with OS information", mtConfigs, MipsTestId(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto comms = boost::make_shared<mt_event_comms>();
        comms->registers[kStatus] = Word(0);
        CThreadMIPS32 thread(c.id, comms, MipsEntry(0x2000, c.configs), nullptr, nullptr);
        if (c.withOsInfo) {
            ASSERT_TRUE(thread.EnableOSAwareness(false, 2, std::string()));
        }
        // Each reset of the run state and each configuration refresh asks again; every event
        // names the OS kind of thread contexts.
        const auto posted = [&](const std::function<void()>& call) {
            comms->mtEvents.clear();
            call();
            bool named = true;
            for (const auto& event : comms->mtEvents) {
                named = named && event == std::make_pair(1u, COSInfo::kThreadContext);
            }
            EXPECT_TRUE(named);
            return !comms->mtEvents.empty();
        };
        EXPECT_EQ(posted([&] { thread.ResetRunControlState(); }), c.posts);
        EXPECT_EQ(posted([&] { thread.RefreshConfiguration(kCategoryAll); }), c.posts);
    }
}

TEST(MipsThreadPerformanceCounters, NoThreadContextStaysActive) {
    auto comms = boost::make_shared<mips_tc_comms>();
    CThreadMIPS32 plain(MipsTestId(), comms,
                        MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u | kConfig1PerfCounters}),
                        nullptr, nullptr);
    CThreadMIPS32 mt(MipsTestId(), comms,
                     MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u | kConfig1PerfCounters,
                                        0x80000000u, kConfig3Mt}),
                     nullptr, nullptr);
    // PerfCtl0 says a pair follows, PerfCtl1 that none does.
    comms->registers[PerformanceControlRegister(0)] = Word(0x80000010);
    comms->registers[PerformanceCountRegister(0)] = Word(7);
    comms->registers[PerformanceControlRegister(1)] = Word(0x00000020);
    comms->registers[PerformanceCountRegister(1)] = Word(9);

    comms->ClearCalls();
    const std::vector<PerformanceCounterRecord> records = plain.ReadPerformanceCounters();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].controlName, "PerfCtl1");
    EXPECT_EQ(records[1].count, 9u);
    EXPECT_EQ(comms->Sequence({"SetActiveTc"}),
              (std::vector<std::string>{"SetActiveTc 0", "SetActiveTc -1"}));

    // A refused read gives no records and still leaves no TC active.
    comms->Fail("ReadRegisters");
    EXPECT_TRUE(plain.ReadPerformanceCounters().empty());
    EXPECT_EQ(comms->activeTc, mips_tc_comms::kNone);
    comms->Heal("ReadRegisters");

    // Each TC's group is written while that TC is active; at the end none is.
    std::vector<PerformanceCounterRecord> wanted = {
        {0, "PerfCtl0", "PerfCnt0", 0x11, 1},
        {0, "PerfCtl1", "PerfCnt1", 0x12, 2},
        {1, "PerfCtl0", "PerfCnt0", 0x13, 3},
    };
    comms->ClearCalls();
    comms->tcAtTransfer.clear();
    mt.WritePerformanceCounters(wanted);
    EXPECT_EQ(
        comms->Sequence({"SetActiveTc", "WriteRegisters"}),
        (std::vector<std::string>{"SetActiveTc 0", "WriteRegisters 97 129 161 193", "SetActiveTc 1",
                                  "WriteRegisters 97 129", "SetActiveTc -1"}));
    EXPECT_EQ(comms->tcAtTransfer, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(comms->registers[PerformanceCountRegister(0)].to_uint64(), 3u);

    // A refused write passes out, and no TC stays active; the restore writes the records again.
    comms->Fail("WriteRegisters");
    EXPECT_THROW(mt.WritePerformanceCounters(wanted), std::runtime_error);
    EXPECT_EQ(comms->activeTc, mips_tc_comms::kNone);
    comms->Heal("WriteRegisters");
    comms->registers[PerformanceCountRegister(0)] = Word(0);
    mt.RestorePerformanceCounters();
    EXPECT_EQ(comms->registers[PerformanceCountRegister(0)].to_uint64(), 3u);
    EXPECT_EQ(comms->activeTc, mips_tc_comms::kNone);
}

TEST(MipsThreadClasses, ProgramFilesPickTheAbi) {
    auto comms = boost::make_shared<mips_tc_comms>();
    CThreadMIPS32 narrow(MipsTestId(), comms, MipsEntry(0x2000, {kConfig0Mips32, 0x80000000u}),
                         nullptr, nullptr);
    CThreadMIPS64 wide(MipsTestId(), comms, MipsEntry(0x2001, {kConfig0Mips64, 0x80000000u}),
                       nullptr, nullptr);
    const struct {
        std::uint32_t kind;
        std::uint32_t abi32;
        std::uint32_t abi64;
        std::uint32_t effective64;
    } cases[] = {{1, 6, 7, 6},    {3, 8, 9, 8}, {4, 8, 9, 9}, {5, 6, 6, 9},
                 {8, 10, 11, 11}, {9, 6, 9, 9}, {0, 6, 6, 6}};
    for (const auto& c : cases) {
        narrow.OnProgramFileLoaded(1, c.kind);
        wide.OnProgramFileLoaded(1, c.kind);
        EXPECT_EQ(narrow.abi(), c.abi32) << c.kind;
        EXPECT_EQ(wide.abi(), c.abi64) << c.kind;
        EXPECT_EQ(wide.GetEffectiveAbi(), c.effective64) << c.kind;
        EXPECT_EQ(narrow.ArgumentRegisterLast(), c.abi32 == 6 ? 7u : 11u) << c.kind;
    }
    // The same ASE word twice announces the program change once.
    comms->notifications.clear();
    narrow.OnProgramFileLoaded(4, 1);
    narrow.OnProgramFileLoaded(4, 1);
    int changes = 0;
    for (const std::string& note : comms->notifications) {
        changes += note.find(" 25 ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(changes, 1);

    std::uint32_t width = 0;
    std::uint64_t maximum = 5;
    std::uint64_t mask = 5;
    bool supported = false;
    EXPECT_FALSE(wide.GetBreakpointValueLimits(2, width, maximum, mask, supported));
    EXPECT_EQ(maximum, 5u);
    EXPECT_TRUE(wide.GetBreakpointValueLimits(6, width, maximum, mask, supported));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(mask, ~std::uint64_t{0});
}

TEST(MipsThreadClasses, KernelsAndOverlaysAsTheMipsThreadSetsThem) {
    auto comms = boost::make_shared<mips_tc_comms>();
    CThreadMIPS64 thread(MipsTestId(), comms, MipsEntry(0x2001, {kConfig0Mips64, 0x80000000u}),
                         nullptr, nullptr);
    const OSOverlaySettings& settings = thread.GetOSOverlaySettings();
    // Kinds 3, 4, 5, 6, 2, 7, 8, 9: Ulvix without a support word, the others supported, none
    // enabled; overlays fixed (status 1), mode 0.
    EXPECT_EQ(settings.support, (std::array<std::uint32_t, 8>{0, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(settings.enabled, (std::array<bool, 8>{}));
    EXPECT_EQ(settings.overlayStatus, 1u);
    EXPECT_EQ(settings.overlayMode, 0u);
    for (std::uint32_t kind = 0; kind < 12; ++kind) {
        EXPECT_FALSE(settings.KernelEnabled(kind)) << kind;
    }
    // Enabling a kind counts only where the kind has a support word.
    OSOverlaySettings enabled = settings;
    enabled.enabled.fill(true);
    thread.InstallOSOverlaySettings(enabled);
    EXPECT_FALSE(thread.GetOSOverlaySettings().KernelEnabled(3));
    for (std::uint32_t kind : {2u, 4u, 5u, 6u, 7u, 8u, 9u}) {
        EXPECT_TRUE(thread.GetOSOverlaySettings().KernelEnabled(kind)) << kind;
    }
    EXPECT_FALSE(thread.GetOSOverlaySettings().KernelEnabled(1));
}

TEST(MipsThreadClasses, TheFactoryBuildsTheMipsClassesAndScopedModelsWin) {
    auto comms = boost::make_shared<mips_tc_comms>();
    class mips_silent_logger : public zel::logger {
    protected:
        void do_log(int, const std::string&, const std::string&) override {}
    } logger;
    thread_models::RegisterMipsModels();
    const struct {
        std::uint32_t type;
        std::uint32_t addressKind;
        bool sixtyFour;
    } cases[] = {{0x2000, TargetAddress::kind_32, false}, {0x2001, TargetAddress::kind_64, true}};
    for (const auto& c : cases) {
        const ProcessorEntry entry = MipsEntry(c.type, {kConfig0Mips32, 0x80000000u});
        std::unique_ptr<CGenericThread> thread =
            CreateThread(MipsTestId(), comms, entry, nullptr, logger, nullptr);
        ASSERT_TRUE(thread);
        EXPECT_EQ(dynamic_cast<CThreadMIPS64*>(thread.get()) != nullptr, c.sixtyFour);
        EXPECT_NE(dynamic_cast<CThreadMIPS*>(thread.get()), nullptr);
        EXPECT_EQ(thread->addressKind(), c.addressKind);
    }
    {
        // A scoped model serves its codes while it lives, even over a later registration.
        int made = 0;
        thread_factory::ScopedModel scoped(
            thread_factory::ThreadModel::mips64,
            [&made](const STPID&, const CommsPtr&, const ProcessorEntry&, CGenericTarget*,
                    zel::logger&, CGenericThread*) -> std::unique_ptr<CGenericThread> {
                ++made;
                throw std::runtime_error("scoped model");
            });
        thread_models::RegisterMipsModels();
        EXPECT_THROW(
            CreateThread(MipsTestId(), comms, MipsEntry(0x2001, {}), nullptr, logger, nullptr),
            std::runtime_error);
        EXPECT_EQ(made, 1);
    }
    std::unique_ptr<CGenericThread> after =
        CreateThread(MipsTestId(), comms, MipsEntry(0x2001, {}), nullptr, logger, nullptr);
    EXPECT_NE(dynamic_cast<CThreadMIPS64*>(after.get()), nullptr);
    thread_factory::UnregisterModel(thread_factory::ThreadModel::mips32);
    thread_factory::UnregisterModel(thread_factory::ThreadModel::mips64);
}

} // namespace
