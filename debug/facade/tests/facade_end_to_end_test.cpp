// The facade end to end, with real processes: the facade connects the real XQ-sim over TCP
// through the probe comms and the protocol client, XQ-sim serves the simulated MIPS board over
// the socket TAP, and the board runs a program built by Debian's cross compiler. What the tests
// read through the facade is checked against nm and objdump of the same program file.

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/comms/comms_factory.h"
#include "debug/comms/dcl/dcl_manager.h"
#include "debug/comms/nail/nail_comms.h"
#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/registry/probe_record.h"
#include "debug/threads/expression_thread_adapter.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "protocol/client/client_interface.h"
#include "symbols/symbol_table_maker.h"
#ifdef XQ_FACADE_GDB
#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/dwarf/tests/support/expression_context.h"
#endif
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#ifdef XQ_QEMU_MIPS
#include "testing/sim_mips_view/program_oracles.h"
#endif
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using facade_board::first_thread;
using facade_board::place_of;

// Words of the board program's table in the program's byte order.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset, bool big) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = bytes.at(offset + i);
        value |= big ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return value;
}

class FacadeEndToEndTest : public ::testing::TestWithParam<bool>,
                           protected facade_board::served_board_runs {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        start(BigEndian(), "facade");
    }
    void TearDown() override { finish(HasFailure()); }

    bool BigEndian() const { return GetParam(); }
    VrellSerialNum Probe() const { return xq_sim_probe::served_probe::identifier(); }

    // The probe's table as XQ-sim reports it once it has detected the board's chain, read by a
    // client of its own.
    std::vector<std::uint32_t> ProbeTable() {
        std::unique_ptr<Nail::Interface> client(Nail::CreateInterface());
        std::unique_ptr<Nail::IDevice> device =
            client->ConnectDevice(nullptr, Probe(), server->options());
        if (!device) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        device->AutoDetect({});
        std::vector<std::uint32_t> table = device->ProbeTDD();
        // Autodetection leaves a row's IR length at the table's default; the board's EJTAG TAP
        // has 5, which a table written for the board gives.
        constexpr std::size_t header_words = 3;
        constexpr std::size_t row_ir_length = 2;
        if (table.size() > header_words + row_ir_length) {
            table[header_words + row_ir_length] = 5;
        }
        return table;
    }

    // Connects in the given mode; the one target's hardware thread 0.
    STPID Connect(facade_board::scan_answers& ui) {
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, Probe(), server->options(), ui);
        EXPECT_EQ(facade_board::core_names(targets),
                  std::vector<std::string>{FormatCoreName(STPIDCore(Probe(), 0, 0))})
            << ui.text();
        if (targets.empty()) {
            throw std::runtime_error("no target registered");
        }
        return first_thread(targets.at(0));
    }

    std::vector<std::uint8_t> Read(const STPID& id, std::uint32_t address, std::uint64_t size) {
        std::vector<std::uint8_t> bytes(size, 0xEE);
        // Words where the stretch is whole words, else bytes.
        MemoryAccessOptions request;
        request.width = address % 4 == 0 && size % 4 == 0 ? 4 : 1;
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            id, TargetAddress(address, 1), size, bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }
    std::uint32_t ReadWord(const STPID& id, std::uint32_t address) {
        return word_at(Read(id, address, 4), 0, BigEndian());
    }
    // A word of a running core: what the thread kept from an earlier read is dropped first.
    std::uint32_t FreshWord(const STPID& id, std::uint32_t address) {
        facade.threadView.ResetMemoryCache(id);
        return ReadWord(id, address);
    }
    // Whether the word of a running core comes to differ from the value, read again and again
    // for at most half a minute.
    bool WordMovesOn(const STPID& id, std::uint32_t address, std::uint32_t value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FreshWord(id, address) == value && std::chrono::steady_clock::now() < deadline) {
        }
        return FreshWord(id, address) != value;
    }
    void WriteWord(const STPID& id, std::uint32_t address, std::uint32_t value) {
        std::uint8_t bytes[4];
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[i] =
                static_cast<std::uint8_t>(BigEndian() ? value >> (8 * (3 - i)) : value >> (8 * i));
        }
        const MemoryAccessResults results = facade.threadView.WriteMemory(
            id, TargetAddress(address, 1), 4, bytes, MemoryAccessOptions());
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
    }

    // Connects in the given mode, halts the thread and connects it; the thread.
    STPID ConnectHalted(facade_board::scan_answers& ui) {
        const STPID thread = Connect(ui);
        Carry(thread, run_requests::kStop);
        if (!ConnectThread(thread)) {
            throw std::runtime_error("the halted thread does not connect");
        }
        return thread;
    }
    // Connects, stores the request and releases, which carries it out.
    void Carry(const STPID& id, std::int32_t kind) {
        ASSERT_TRUE(ConnectThread(id));
        EXPECT_TRUE(Request(id, kind));
        facade.threadView.DisconnectThread(id);
    }
    // Stores a request with an address on the thread.
    bool RequestAt(const STPID& id, std::int32_t kind, std::uint32_t address) {
        auto target = facade.targetView.LockTarget(id.corePart).Acquire();
        return run_requests::SetStopState(*target, id, kind, TargetAddress(address, 1), "", false);
    }
    // Plants a software breakpoint on the thread at the address; its name.
    std::string PlantBreakpoint(const STPID& id, std::uint32_t address) {
        auto thread = facade.threadView.LockThread(id).Acquire();
        CBreakpointRequest request;
        request.address = TargetAddress(address, 1);
        request.mechanism = 1;
        request.creation_kind = 1;
        auto breakpoint = std::make_shared<CBreakpointSoft>(
            *thread, request, thread->SoftwareBreakOpcode(request.address, 0), true, true);
        const BreakpointIdentifier location =
            thread->target()->GetBreakpointList().AddBreakpoint(*thread, breakpoint, "");
        return FormatBreakpointName(location);
    }
    // The PC register, as the board's 32-bit core holds it: a 32-bit address.
    std::uint32_t Pc(const STPID& id) {
        integer_variant value;
        EXPECT_TRUE(facade.threadView.ReadRegister(id, "pc", value, false));
        EXPECT_EQ(value.to_uint64() >> 32, 0u) << std::hex << value.to_uint64();
        return static_cast<std::uint32_t>(value.to_uint64());
    }
    // Whether the PC lies in the program's loop: main or the function it calls.
    bool InLoop(std::uint32_t pc) {
        for (const char* function : {"facade_tick", "main", "facade_hit"}) {
            const std::uint32_t start = symbols.at(function);
            if (pc >= start && pc < start + 0x40) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(FacadeEndToEndTest, AutodetectRegistersTheBoardsCoreAndLogsTheScan) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);

    // The scan log, as a person connecting sees it.
    for (const char* line :
         {"Scanning probe for debuggable targets", "Firmware version is", "Probe Config:",
          "Reading table from probe:", "is in uncommitted mode, desired mode is autodetected",
          "Forcing probe into autodetect mode", "Soc 0 Core 0 has processor type"}) {
        EXPECT_TRUE(ui.has(line)) << line << "\n" << ui.text();
    }
    EXPECT_TRUE(ui.has(BigEndian() ? "and is big endian." : "and is little endian.")) << ui.text();

    // Identifiers: the probe's text, then SoC, core and thread.
    EXPECT_EQ(thread.ToString(), Probe().ToString() + " s0c0t0");
    EXPECT_EQ(FormatCoreName(thread.corePart), Probe().ToString() + " s0c0");
    EXPECT_EQ(ParseThreadName(thread.ToString()), thread);
    EXPECT_EQ(facade.targetView.GetHardwareThreadIds(thread.corePart), std::vector<STPID>{thread});
    EXPECT_EQ(facade.GetConnectedProbes(), std::vector<VrellSerialNum>{Probe()});
    EXPECT_EQ(facade_board::core_names(facade.GetProbeTargets(Probe())),
              std::vector<std::string>{FormatCoreName(thread.corePart)});
    EXPECT_TRUE(facade.IsValidThread(thread));
    EXPECT_EQ(facade.threadView.GetEndian(thread), BigEndian() ? 1u : 0u);
    EXPECT_EQ(facade.commsView.GetProbeIdentity(thread.corePart), Probe());

    // An identifier of a SoC or core the probe lacks names nothing.
    const STPID missing = first_thread(STPIDCore(Probe(), 0, 3));
    EXPECT_FALSE(facade.IsValidThread(missing));
    try {
        facade.threadView.ReadPC(missing);
        ADD_FAILURE() << "a missing thread answered";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid Target Identifier: " + missing.ToString());
    }
}

TEST_P(FacadeEndToEndTest, MemoryAtNmAddressesMatchesObjdumpAndTakesWrites) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));

    // The table and the banner, as the program file holds them.
    struct symbol_case {
        const char* name;
        std::uint32_t size;
    };
    for (const symbol_case& c : {symbol_case{"facade_table", 128}, symbol_case{"facade_banner", 21},
                                 symbol_case{"facade_tick", 40}}) {
        SCOPED_TRACE(c.name);
        const std::uint32_t address = symbols.at(c.name);
        EXPECT_EQ(Read(thread, address, c.size), facade_board::dumped_bytes(elf, address, c.size));
    }
    // An unaligned stretch across words.
    const std::uint32_t table = symbols.at("facade_table");
    EXPECT_EQ(Read(thread, table + 3, 9), facade_board::dumped_bytes(elf, table + 3, 9));
    EXPECT_EQ(ReadWord(thread, table + 4 * 5), 0x9E3779B9u * 6u);

    // Writes land in board memory.
    const std::uint32_t mailbox = symbols.at("facade_mailbox");
    for (std::uint32_t value : {0x5A5AA5A5u, 0x01020304u}) {
        WriteWord(thread, mailbox, value);
        EXPECT_EQ(ReadWord(thread, mailbox), value);
    }
    facade.threadView.DisconnectThread(thread);

    // Run and stop again: the loop copied the mailbox to facade_echo meanwhile.
    Carry(thread, run_requests::kRun);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_EQ(ReadWord(thread, symbols.at("facade_echo")), 0x01020304u);
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, RunAndStopRequestsAreCarriedOutAtTheRelease) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);

    // A stop request is only stored until the release.
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_TRUE(Request(thread, run_requests::kStop));
    std::string request;
    std::string status;
    {
        auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
        EXPECT_TRUE(run_requests::GetStopStateText(*target, thread, request, status));
    }
    EXPECT_EQ(request, "STOP");
    facade.threadView.DisconnectThread(thread);

    // Halted: the registers of the loop.
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t stopped_at = Pc(thread);
    EXPECT_TRUE(InLoop(stopped_at)) << std::hex << stopped_at;
    std::vector<std::string> names;
    for (std::uint32_t n = 0; n < 32; ++n) {
        names.push_back(facade_board::gpr_name(n));
    }
    const std::vector<integer_variant> gprs = facade.threadView.ReadRegisters(thread, names);
    ASSERT_EQ(gprs.size(), 32u);
    EXPECT_EQ(gprs[0].to_uint64(), 0u);
    // The stack pointer lies in the program's stack, below its top.
    const std::uint32_t sp = static_cast<std::uint32_t>(gprs[29].to_uint64());
    EXPECT_LE(sp, symbols.at("_stack_top"));
    EXPECT_GT(sp, symbols.at("_stack_bottom"));
    // Halted means halted: the PC stays.
    EXPECT_EQ(Pc(thread), stopped_at);
    // A register write is seen by the next read.
    EXPECT_TRUE(facade.threadView.WriteRegister(thread, "r8", integer_variant(0x600DF00Du), false));
    integer_variant t0;
    EXPECT_TRUE(facade.threadView.ReadRegister(thread, "r8", t0, false));
    EXPECT_EQ(t0.to_uint64(), 0x600DF00Du);
    const std::uint32_t counter = symbols.at("facade_counter");
    const std::uint32_t before = ReadWord(thread, counter);
    facade.threadView.DisconnectThread(thread);

    // Run, then stop again: the loop went on in between, and the core is in it again.
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(ConnectThread(thread));
    {
        auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
        EXPECT_TRUE(run_requests::GetStopStateText(*target, thread, request, status));
    }
    EXPECT_EQ(request, "RUN");
    facade.threadView.DisconnectThread(thread);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_NE(ReadWord(thread, counter), before);
    EXPECT_TRUE(InLoop(Pc(thread)));
    // Stopped: the counter stays where it is.
    EXPECT_EQ(FreshWord(thread, counter), FreshWord(thread, counter));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, ReadingMemoryOfARunningCoreLeavesItRunning) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t counter = symbols.at("facade_counter");
    const std::uint32_t first = ReadWord(thread, counter);
    EXPECT_TRUE(WordMovesOn(thread, counter, first));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, ASingleStepMovesThePcOnAndStopsAgain) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t stopped_at = Pc(thread);
    facade.threadView.DisconnectThread(thread);

    Carry(thread, run_requests::kSingleStep);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t stepped_to = Pc(thread);
    EXPECT_NE(stepped_to, stopped_at);
    EXPECT_TRUE(InLoop(stepped_to)) << std::hex << stepped_to;
    // Stopped again: the counter stays.
    const std::uint32_t counter = symbols.at("facade_counter");
    EXPECT_EQ(FreshWord(thread, counter), FreshWord(thread, counter));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, TableModeTakesTheTargetsFromTheProbesTable) {
    const std::vector<std::uint32_t> table = ProbeTable();
    ASSERT_FALSE(table.empty());
    facade_board::scan_answers ui(2, table);
    const STPID thread = Connect(ui);
    for (const char* line : {"Forcing XQ into table mode", "Writing XQ target configuration data",
                             "Reading table from probe:", "Soc 0 Core 0 has processor type"}) {
        EXPECT_TRUE(ui.has(line)) << line << "\n" << ui.text();
    }
    EXPECT_FALSE(ui.has("Target has 1 core")) << ui.text();
    const ConnectedCore info = facade.targetView.GetTargetInfo(thread.corePart);
    EXPECT_TRUE(info.scanFlag);
    ASSERT_EQ(info.processors.size(), 1u);
    EXPECT_EQ(info.processors[0].name, "VPE0");
    EXPECT_EQ(info.processors[0].threadWord, BigEndian() ? 1u : 0u);

    // The table's core reads memory as the autodetected one does.
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t address = symbols.at("facade_table");
    EXPECT_EQ(Read(thread, address, 16), facade_board::dumped_bytes(elf, address, 16));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, ProbeSettingsReadThroughTheProbeRecord) {
    facade_board::scan_answers ui(1);
    Connect(ui);
    auto probe = facade.LockProbe(Probe()).Acquire();
    const ConfigItemMap items = probe->ConfigItems();
    ASSERT_FALSE(items.empty());
    // The scan logged every item; each reads back by its name in any letter case.
    for (const auto& item : items) {
        SCOPED_TRACE(item.first);
        EXPECT_TRUE(ui.has("  " + item.first + " = ")) << ui.text();
        std::string upper = item.first;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(probe->GetConfigItem(upper).to_uint64(), item.second.to_uint64());
        // Setting the value it already has writes nothing and keeps it.
        probe->SetConfigItem(item.first, item.second);
        EXPECT_EQ(probe->GetConfigItem(item.first).to_uint64(), item.second.to_uint64());
    }
    EXPECT_THROW(probe->GetConfigItem("no such item"), std::runtime_error);
    // An unknown name is not written, and does not appear.
    probe->SetConfigItem("no such item", integer_variant(std::uint32_t{1}));
    EXPECT_THROW(probe->GetConfigItem("no such item"), std::runtime_error);
    // A refresh reads the same items again.
    probe->RefreshConfigItems();
    EXPECT_EQ(probe->ConfigItems().size(), items.size());
}

TEST_P(FacadeEndToEndTest, ACommandListRunByXqSimWritesBoardMemory) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t mailbox = symbols.at("facade_mailbox");
    WriteWord(thread, mailbox, 0);

    // The manager is bound to the thread, which the held lock keeps registered.
    auto held = facade.threadView.LockThread(thread).Acquire();
    const boost::shared_ptr<CDCLManager> manager = MakeDCLManager(*held);
    char source[64];
    std::snprintf(source, sizeof source, "copy *0x%08x@32, 0x4d4c@32", mailbox);
    const std::vector<std::uint32_t> words = manager->AssembleCommandList(source);
    ASSERT_FALSE(words.empty());
    SCOPED_TRACE(FormatCommandListWords(words));
    const std::uint32_t list = manager->SetupCommandList(words);
    const std::uint32_t event = manager->SetupTimedEvent(1000, 1000);
    manager->AttachCommandList(list, event);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FreshWord(thread, mailbox) != 0x4d4cu && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(ReadWord(thread, mailbox), 0x4d4cu);
    manager->DetachCommandList(list, event);
    manager->RemoveEvent(event);
    manager->RemoveCommandList(list);
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, AProbeLostWithXqSimIsFoundAgainWhenItComesBack) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    const std::uint32_t table = symbols.at("facade_table");
    const std::vector<std::uint8_t> expected = facade_board::dumped_bytes(elf, table, 16);

    // XQ-sim goes away and comes back on the same port, serving the same board.
    server->restart_server();
    // The first exchange finds the probe lost; marked lost, it is connected again at the next
    // access.
    EXPECT_FALSE(ConnectThread(thread));
    facade.threadView.Reconnect(thread);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_EQ(Read(thread, table, 16), expected);
    facade.threadView.DisconnectThread(thread);
    EXPECT_TRUE(facade.IsValidThread(thread));
}

// What the breakpoint tests read: a word as a masked read shows it (planted op-codes hidden)
// and as board memory holds it.
struct planted_word {
    std::uint32_t shown;
    std::uint32_t held;
};

class FacadeBreakpointEndToEndTest : public FacadeEndToEndTest {
protected:
    planted_word WordAt(const STPID& id, std::uint32_t address) {
        std::uint8_t bytes[4] = {};
        MemoryAccessOptions request;
        request.masking = 1;
        const MemoryAccessResults results =
            facade.threadView.ReadMemory(id, TargetAddress(address, 1), 4, bytes, request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        const std::vector<std::uint8_t> shown(bytes, bytes + 4);
        return {word_at(shown, 0, BigEndian()), FreshWord(id, address)};
    }
    // Sets a breakpoint at the address; its identifier text.
    std::string Break(const STPID& id, std::uint32_t address) {
        std::string message;
        const BreakpointIdentifier made = BreakAt(id, address, message);
        EXPECT_FALSE(made.IsEmpty()) << message;
        return FormatBreakpointName(made);
    }
    std::vector<std::uint32_t> Listed(const STPID& id) {
        std::vector<std::uint32_t> addresses;
        for (const BreakpointListEntry& entry : facade.threadView.GetBreakpointsRaw(id, 0, 0, 0)) {
            addresses.push_back(static_cast<std::uint32_t>(entry.request.address.value));
        }
        return addresses;
    }

    // Connects the probe and the stopped core's thread; the thread.
    STPID ConnectStopped() {
        facade_board::scan_answers ui(1);
        const STPID thread = Connect(ui);
        Carry(thread, run_requests::kStop);
        EXPECT_TRUE(ConnectThread(thread));
        return thread;
    }

    // Whether objdump takes the word for an SDBBP, the op-code of the board's software
    // breakpoints (the thread gives each its own code).
    bool IsSdbbp(std::uint32_t word) {
        const std::string shown =
            facade_board::disassembled_instruction(scratch.path(), word, BigEndian());
        return shown.rfind("sdbbp", 0) == 0;
    }
};

TEST_P(FacadeBreakpointEndToEndTest, BreakpointsOnFunctionsAreManagedAndHiddenFromReads) {
    const STPID thread = ConnectStopped();
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::uint32_t main = symbols.at("main");
    const std::uint32_t tickWord = facade_board::disassembled_word(elf, tick);
    const std::uint32_t mainWord = facade_board::disassembled_word(elf, main);
    ASSERT_EQ(ReadWord(thread, tick), tickWord);

    // The board gives its thread no hardware breakpoints: both are planted op-codes.
    const std::string onTick = Break(thread, tick);
    const std::string onMain = Break(thread, main);
    EXPECT_EQ(Listed(thread), (std::vector<std::uint32_t>{tick, main}));
    std::map<std::uint32_t, std::uint32_t> planted;
    for (const auto& at : {std::make_pair(tick, tickWord), std::make_pair(main, mainWord)}) {
        const planted_word word = WordAt(thread, at.first);
        EXPECT_EQ(word.shown, at.second);
        EXPECT_TRUE(IsSdbbp(word.held)) << std::hex << word.held;
        planted[at.first] = word.held;
    }
    // A stretch across the planted word reads as objdump -s dumps the file.
    MemoryAccessOptions masked;
    masked.masking = 1;
    masked.width = 1;
    std::vector<std::uint8_t> stretch(16);
    EXPECT_FALSE(
        facade.threadView
            .ReadMemory(thread, TargetAddress(tick - 4, 1), stretch.size(), stretch.data(), masked)
            .AnyFailed());
    EXPECT_EQ(stretch, facade_board::dumped_bytes(elf, tick - 4, 16));
    bool active = false;
    ASSERT_TRUE(facade.threadView.IsBreakpointActive(thread, onTick, active));
    EXPECT_TRUE(active);

    // Disabled: the instruction is back on the board; enabled: the op-code again.
    ASSERT_TRUE(facade.threadView.DisableBreakpoint(thread, onTick));
    EXPECT_EQ(WordAt(thread, tick).held, tickWord);
    EXPECT_EQ(Listed(thread).size(), 2u);
    ASSERT_TRUE(facade.threadView.EnableBreakpoint(thread, onTick));
    EXPECT_EQ(WordAt(thread, tick).held, planted[tick]);

    // Suppressed all together, then activated again.
    ASSERT_TRUE(facade.threadView.SuppressAllBreakpointsOnTarget(thread, 1, 0));
    EXPECT_EQ(WordAt(thread, tick).held, tickWord);
    EXPECT_EQ(WordAt(thread, main).held, mainWord);
    bool suppressed = false;
    ASSERT_TRUE(facade.threadView.IsBreakpointSuppressed(thread, onMain, suppressed));
    EXPECT_TRUE(suppressed);
    ASSERT_TRUE(facade.threadView.ActivateAllBreakpointsOnTarget(thread, 1, 0));
    EXPECT_EQ(WordAt(thread, main).held, planted[main]);

    // Cleared one, then the rest.
    ASSERT_TRUE(facade.threadView.ClearBreakpoint(thread, onMain));
    EXPECT_EQ(WordAt(thread, main).held, mainWord);
    EXPECT_EQ(Listed(thread), std::vector<std::uint32_t>{tick});
    ASSERT_TRUE(facade.threadView.ClearAllBreakpointsOnTarget(thread));
    EXPECT_EQ(WordAt(thread, tick).held, tickWord);
    EXPECT_TRUE(Listed(thread).empty());
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeBreakpointEndToEndTest, OnceItsComparatorsAreTakenTheBoardGetsSoftwareBreakpoints) {
    const STPID thread = ConnectStopped();
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::uint32_t main = symbols.at("main");
    std::string message;
    // Hardware only takes the core's four instruction comparators; memory is left alone.
    CBreakpointRequest hardware(breakpoint_types::kCode);
    hardware.mechanism = 2;
    for (std::uint32_t n = 0; n < 4; ++n) {
        hardware.address = TargetAddress(main + 4 * n, 1);
        ASSERT_FALSE(facade.threadView.CreateBreakpoint(thread, hardware, message).IsEmpty())
            << message;
        EXPECT_EQ(WordAt(thread, main + 4 * n).held,
                  facade_board::disassembled_word(elf, main + 4 * n));
    }
    // A condition the host judges asks for hardware first; software is the fallback.
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address = TargetAddress(tick, 1);
    request.breakpoint_condition = 2;
    const BreakpointIdentifier made = facade.threadView.CreateBreakpoint(thread, request, message);
    ASSERT_FALSE(made.IsEmpty()) << message;
    const std::uint32_t held = WordAt(thread, tick).held;
    EXPECT_TRUE(IsSdbbp(held)) << std::hex << held;
    CBreakpointRequest details;
    ASSERT_TRUE(
        facade.threadView.GetBreakpointDetails(thread, FormatBreakpointName(made), details));
    EXPECT_EQ(details.mechanism, 1);

    // A fifth hardware-only request is refused, and memory is left alone.
    hardware.address = TargetAddress(main + 16, 1);
    message.clear();
    EXPECT_TRUE(facade.threadView.CreateBreakpoint(thread, hardware, message).IsEmpty());
    EXPECT_EQ(message, "Insufficient hardware break resources available to create this "
                       "breakpoint");
    EXPECT_EQ(WordAt(thread, main + 16).held, facade_board::disassembled_word(elf, main + 16));
    ASSERT_TRUE(facade.threadView.ClearAllBreakpointsOnTarget(thread));
    EXPECT_EQ(WordAt(thread, tick).held, facade_board::disassembled_word(elf, tick));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeBreakpointEndToEndTest, TheRunningCoreStopsAtAPlantedBreakpoint) {
    const STPID thread = ConnectStopped();
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::string onTick = Break(thread, tick);
    facade.threadView.DisconnectThread(thread);

    // Run and stop until the core is found at the breakpoint; it gets there within a few
    // instructions of wherever it stopped.
    std::uint32_t pc = 0;
    for (int tries = 0; tries < 50 && pc != tick; ++tries) {
        Carry(thread, run_requests::kRun);
        Carry(thread, run_requests::kStop);
        ASSERT_TRUE(ConnectThread(thread));
        pc = Pc(thread);
        facade.threadView.DisconnectThread(thread);
    }
    ASSERT_EQ(pc, tick);
    ASSERT_TRUE(ConnectThread(thread));
    const std::uint32_t counter = ReadWord(thread, symbols.at("facade_counter"));
    facade.threadView.DisconnectThread(thread);
    // Run again: the core steps over the breakpoint, goes once round the loop and stops at it
    // again, the run interrupted by it.
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_EQ(Pc(thread), tick);
    EXPECT_EQ(FreshWord(thread, symbols.at("facade_counter")), counter + 1);

    // Cleared: the original instruction runs and the loop goes on.
    ASSERT_TRUE(facade.threadView.ClearBreakpoint(thread, onTick));
    facade.threadView.DisconnectThread(thread);
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_TRUE(WordMovesOn(thread, symbols.at("facade_counter"), counter));
    facade.threadView.DisconnectThread(thread);
}

#if defined(XQ_QEMU_MIPS) && defined(XQ_FACADE_GDB)
// The -O0 board program loaded on the board and stopped at a breakpoint after facade_hit's
// prologue: its parameter's location, translated under the function's frame base (the
// call-frame address of our call-frame rules) and run by the stack machine on the halted thread,
// lies as far from the stack pointer as gdb-multiarch finds it in the Linux build of the same
// function, stopped there under qemu; so does the symbol values' evaluation of that location.
TEST_P(FacadeEndToEndTest, AParametersLocationOnTheHaltedThreadIsWhereGdbFindsIt) {
    const std::string program = elf.substr(0, elf.size() - 4) + "_O0.elf";
    const std::string twin = elf.substr(0, elf.size() - 4) + "_O0_linux";
    std::string frameBase, location;
    std::vector<std::uint8_t> debugFrame;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string("/usr/bin/python3 ") + XQ_MACHINE_LOCATIONS_SCRIPT + " " + program))) {
        std::istringstream in(line);
        std::string word, function, name, low, high, hex;
        in >> word >> function;
        if (word == "DEBUGFRAME")
            debugFrame = dwarf_testing::HexBytes(function);
        else if (word == "FRAMEBASE" && function == "facade_hit" && (in >> low >> high >> hex))
            frameBase = hex;
        else if (word == "LOCAL" && function == "facade_hit" && (in >> name >> low >> high >> hex))
            location = hex;
    }
    ASSERT_FALSE(debugFrame.empty());
    ASSERT_FALSE(frameBase.empty());
    ASSERT_FALSE(location.empty());
    // Where gdb puts a breakpoint on the function: after its prologue.
    std::smatch m;
    const std::string placed = test_support::shell_output(
        std::string(XQ_FACADE_GDB) + " -batch -nx -ex 'break facade_hit' " + program + " 2>&1");
    ASSERT_TRUE(std::regex_search(placed, m, std::regex("at 0x([0-9a-f]+)"))) << placed;
    const std::uint32_t stop = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));

    // gdb on qemu: the parameter's offset from the stack pointer.
    const std::string command =
        "timeout 120 " + std::string(XQ_FACADE_GDB) + " -batch -nx -ex \"python qemu='" +
        (BigEndian() ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL) + "'; program='" + twin +
        "'; functions=['facade_hit']\" -x " + XQ_MACHINE_GDB_SCRIPT + " 2>/dev/null";
    std::uint64_t gdbSp = 0, gdbAddress = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command))) {
        std::istringstream in(line);
        std::string word, name, pc;
        in >> word;
        if (word == "STOP")
            in >> name >> pc >> std::hex >> gdbSp;
        else if (word == "ADDRESS" && (in >> name) && name == "count")
            in >> std::hex >> gdbAddress;
    }
    ASSERT_NE(gdbSp, 0u);
    ASSERT_NE(gdbAddress, 0u);

    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    {
        CGenericThread* loaded = facade.threadView.LockThread(thread).Acquire().object;
        ProgramFileContext context(*loaded, CObjFileManager::Create(symbols::TableMaker()));
        CDownLoadRequest request;
        request.path = program;
        request.flags = download_request::kBinary | download_request::kVerify;
        request.postLoadAction = post_load_action::kNone;
        DummyProgressNoGUI progress;
        std::string errorText;
        ASSERT_EQ(context.LoadProgramFile(request, errorText, progress), "") << errorText;
    }
    ASSERT_TRUE(ConnectThread(thread));
    facade.threadView.ResetMemoryCache(thread);
    PlantBreakpoint(thread, stop);
    facade.threadView.DisconnectThread(thread);
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);
    ASSERT_TRUE(ConnectThread(thread));
    ASSERT_EQ(Pc(thread), stop);

    symbols::CDWARF2Frames frames(nullptr, 5, 8, BigEndian(), false, debugFrame.data(),
                                  debugFrame.size(), nullptr, 0, nullptr);
    frames.SetProducer(1);
    dwarf_testing::ExpressionContext expressions;
    expressions.big_endian = BigEndian();
    expressions.has_cfa = true;
    const symbols::CELFLocation& cfa = frames.CFARule(stop);
    expressions.cfa.assign(cfa.Operands().begin(), cfa.Operands().end());
    const auto translate = [&](const std::string& hex) {
        return dwarf_testing::TranslatedHex(hex, expressions);
    };
    const std::unique_ptr<symbols::CELFLocation> base = translate(frameBase);
    ASSERT_TRUE(base);
    expressions.frame_base.assign(base->Operands().begin(), base->Operands().end());
    const std::unique_ptr<symbols::CELFLocation> parameter = translate(location);
    ASSERT_TRUE(parameter);

    auto halted = facade.threadView.LockThread(thread).Acquire();
    ExpressionThreadAdapter adapter(*halted.object);
    symbols::ExpressionMachine machine(adapter);
    symbols::RunLocationProgram(machine, *parameter, 4);
    TargetAddress sp;
    ASSERT_TRUE(adapter.GetStackPointer(sp, true));
    EXPECT_EQ((machine.TopValue() - sp.value) & 0xffffffffu, (gdbAddress - gdbSp) & 0xffffffffu)
        << std::hex << machine.TopValue() << " " << sp.value;
    // A symbol's value takes its location from the same program on the same thread: an address
    // computed from the frame.
    ProgramFileContext values(*halted.object, CObjFileManager::Create(symbols::TableMaker()));
    const ObjFileExprPtr parameterLocation(translate(location));
    ProgramFileContext::RegisterRecord reg;
    std::uint32_t kind = 0;
    const variant at =
        parameterLocation->IsSimple()
            ? values.EvaluateSimpleLocation(CGenericTypeHandle(), parameterLocation, kind, reg, 4)
            : values.EvaluateLocation(false, parameterLocation, kind, reg, 0, nullptr, 4);
    EXPECT_TRUE(kind == 64u || kind == 256u) << kind;
    EXPECT_EQ((at.to_uint64() - sp.value) & 0xffffffffu, (gdbAddress - gdbSp) & 0xffffffffu)
        << std::hex << at.to_uint64();
    // The parameter holds the pass count there, as the argument register did at the call.
    const std::uint32_t counter = facade_board::symbols(program).at("facade_counter");
    const std::uint32_t count =
        word_at(Read(thread, static_cast<std::uint32_t>(machine.TopValue()), 4), 0, BigEndian());
    EXPECT_EQ(count, ReadWord(thread, counter));
    facade.threadView.DisconnectThread(thread);
}
#endif

INSTANTIATE_TEST_SUITE_P(ByteOrders, FacadeBreakpointEndToEndTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

TEST_P(FacadeEndToEndTest, ASoftwareBreakpointIsHitOncePerPassWithTheCountAsArgument) {
    facade_board::scan_answers ui(1);
    const STPID thread = ConnectHalted(ui);
    const std::uint32_t hit = symbols.at("facade_hit");
    const std::string name = PlantBreakpoint(thread, hit);
    // The op-code is in board memory, and a read that masks breakpoints shows the program's
    // instruction under it.
    EXPECT_NE(Read(thread, hit, 4), facade_board::dumped_bytes(elf, hit, 4));
    std::vector<std::uint8_t> masked(8, 0xEE);
    MemoryAccessOptions masking;
    masking.width = 4;
    masking.masking = 1;
    EXPECT_FALSE(
        facade.threadView
            .ReadMemory(thread, TargetAddress(hit, 1), masked.size(), masked.data(), masking)
            .AnyFailed());
    EXPECT_EQ(masked, facade_board::dumped_bytes(elf, hit, 8));
    facade.threadView.DisconnectThread(thread);

    constexpr int kHits = 4;
    std::uint32_t previous = 0;
    for (int n = 0; n < kHits; ++n) {
        SCOPED_TRACE(n);
        Carry(thread, run_requests::kRun);
        // A run stopped by a breakpoint was interrupted by it.
        ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);
        ASSERT_TRUE(ConnectThread(thread));
        EXPECT_EQ(Pc(thread), hit);
        integer_variant a0;
        ASSERT_TRUE(facade.threadView.ReadRegister(thread, "a0", a0, false));
        // The register's number names it too.
        integer_variant r4;
        ASSERT_TRUE(facade.threadView.ReadRegister(thread, "r4", r4, false));
        EXPECT_EQ(r4.to_uint64(), a0.to_uint64());
        const auto count = static_cast<std::uint32_t>(a0.to_uint64());
        // The argument is the loop's count, and each pass stops once.
        EXPECT_EQ(count, ReadWord(thread, symbols.at("facade_counter")));
        if (n > 0) {
            EXPECT_EQ(count, previous + 1);
        }
        previous = count;
        {
            auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
            BreakpointIdentifier found;
            std::uint32_t stopCount = 0;
            EXPECT_TRUE(target->GetTriggeredBreakpoint(thread, found, stopCount));
            EXPECT_EQ(FormatBreakpointName(found), name);
        }
        facade.threadView.DisconnectThread(thread);
    }
}

TEST_P(FacadeEndToEndTest, AWriteAcrossASoftwareBreakpointBecomesTheInstructionItRestores) {
    facade_board::scan_answers ui(1);
    const STPID thread = ConnectHalted(ui);
    const std::uint32_t hit = symbols.at("facade_hit");
    const std::vector<std::uint8_t> program = facade_board::dumped_bytes(elf, hit - 4, 12);
    const std::string name = PlantBreakpoint(thread, hit);
    const std::vector<std::uint8_t> opcode = Read(thread, hit, 4);
    ASSERT_NE(opcode, std::vector<std::uint8_t>(program.begin() + 4, program.begin() + 8));

    // Three words across the breakpoint, written as scripts write: with breakpoint masking.
    const std::vector<std::uint8_t> data{0x24, 0x02, 0x00, 0x01, 0x24, 0x03,
                                         0x00, 0x02, 0x24, 0x04, 0x00, 0x03};
    MemoryAccessOptions masking;
    masking.width = 4;
    masking.masking = 1;
    ASSERT_FALSE(
        facade.threadView
            .WriteMemory(thread, TargetAddress(hit - 4, 1), data.size(), data.data(), masking)
            .AnyFailed());
    // The board holds the written words on either side and the op-code still between them; a
    // masked read shows what was written.
    std::vector<std::uint8_t> onBoard = data;
    std::copy(opcode.begin(), opcode.end(), onBoard.begin() + 4);
    facade.threadView.ResetMemoryCache(thread);
    EXPECT_EQ(Read(thread, hit - 4, 12), onBoard);
    std::vector<std::uint8_t> masked(12, 0xEE);
    EXPECT_FALSE(
        facade.threadView
            .ReadMemory(thread, TargetAddress(hit - 4, 1), masked.size(), masked.data(), masking)
            .AnyFailed());
    EXPECT_EQ(masked, data);
    // Cleared, the breakpoint puts back the written word, not the program's.
    ASSERT_TRUE(facade.threadView.ClearBreakpoint(thread, name));
    facade.threadView.ResetMemoryCache(thread);
    EXPECT_EQ(Read(thread, hit - 4, 12), data);
    EXPECT_FALSE(facade.threadView
                     .WriteMemory(thread, TargetAddress(hit - 4, 1), program.size(), program.data(),
                                  MemoryAccessOptions())
                     .AnyFailed());
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, ARunToAnAddressStopsThere) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    const std::uint32_t tick = symbols.at("facade_tick");
    // The core may have halted on the address itself: the run then goes once round the loop.
    ASSERT_TRUE(ConnectThread(thread));
    ASSERT_TRUE(RequestAt(thread, run_requests::kRunToAddress, tick));
    facade.threadView.DisconnectThread(thread);
    ASSERT_TRUE(WaitForStatus(thread, "COMPLETED")) << RequestState(thread);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_EQ(Pc(thread), tick);
    char text[64];
    std::snprintf(text, sizeof text, "RUN to 0x%08x / COMPLETED", tick);
    EXPECT_EQ(RequestState(thread), text);
    // Stopped: the counter stays.
    const std::uint32_t counter = symbols.at("facade_counter");
    EXPECT_EQ(FreshWord(thread, counter), FreshWord(thread, counter));
    facade.threadView.DisconnectThread(thread);
    // The run-to breakpoint is gone: the next run goes on past the address.
    Carry(thread, run_requests::kRun);
    Carry(thread, run_requests::kStop);
    ASSERT_TRUE(ConnectThread(thread));
    EXPECT_EQ(Read(thread, tick, 4), facade_board::dumped_bytes(elf, tick, 4));
    facade.threadView.DisconnectThread(thread);
}

// A program load puts the image into board memory through the MIPS thread, verifies it and
// sets the core's PC to the program's entry point.
TEST_P(FacadeEndToEndTest, AProgramLoadPutsTheImageOnTheBoardAndThePcAtItsEntry) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    // Memory that the load must put back, and a PC elsewhere.
    const std::uint32_t table = symbols.at("facade_table");
    ASSERT_TRUE(ConnectThread(thread));
    WriteWord(thread, table, 0xDEADBEEFu);
    WriteWord(thread, table + 60, 0x12345678u);
    ASSERT_EQ(ReadWord(thread, table), 0xDEADBEEFu);
    ASSERT_NE(Pc(thread), symbols.at("_start"));
    facade.threadView.DisconnectThread(thread);

    // The load runs outside the registry lock: its worker takes the lock around the PC write.
    CGenericThread* loaded = facade.threadView.LockThread(thread).Acquire().object;
    ProgramFileContext context(*loaded, CObjFileManager::Create(symbols::TableMaker()));
    CDownLoadRequest request;
    request.path = elf;
    request.flags =
        download_request::kBinary | download_request::kSymbols | download_request::kVerify;
    request.postLoadAction = post_load_action::kNone;
    DummyProgressNoGUI progress;
    std::string errorText;
    EXPECT_EQ(context.LoadProgramFile(request, errorText, progress), "");
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(context.ProgramFileName(), elf);

    ASSERT_TRUE(ConnectThread(thread));
    facade.threadView.ResetMemoryCache(thread);
    EXPECT_EQ(Read(thread, table, 128), facade_board::dumped_bytes(elf, table, 128));
    EXPECT_EQ(Pc(thread), symbols.at("_start"));
    facade.threadView.DisconnectThread(thread);
}

TEST_P(FacadeEndToEndTest, SoftAndHardResetsRestoreTheThreads) {
    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    // The board's core takes its reset line at once: a pulse of the default 500 ms would only
    // make the hard reset wait twice that long.
    facade.LockProbe(Probe()).Acquire()->SetConfigItem("reset duration",
                                                       integer_variant(std::uint32_t{0}));
    Carry(thread, run_requests::kRun);
    for (std::uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(facade.targetView.ResetTarget(thread, kind), 1u);
        for (const STPID& id : facade.targetView.GetHardwareThreadIds(thread.corePart)) {
            EXPECT_EQ(RequestState(id).substr(0, 10), "INITIALISE") << id.ToString();
        }
        // The board's core runs from its reset vector after either reset, so the next
        // connection finds it running and its initialise request becomes a run under way.
        ASSERT_TRUE(ConnectThread(thread));
        facade.threadView.DisconnectThread(thread);
        EXPECT_EQ(RequestState(thread), "RUN / IN PROGRESS");
        // The core works as before.
        Carry(thread, run_requests::kStop);
        ASSERT_TRUE(ConnectThread(thread));
        const std::uint32_t table = symbols.at("facade_table");
        EXPECT_EQ(Read(thread, table, 16), facade_board::dumped_bytes(elf, table, 16));
        facade.threadView.DisconnectThread(thread);
        Carry(thread, run_requests::kRun);
    }
    // An unknown target is not reset.
    EXPECT_EQ(facade.targetView.ResetTarget(first_thread(STPIDCore(Probe(), 0, 3)), 0), 0u);
}

TEST_P(FacadeEndToEndTest, SingleStepsFollowTheTraceOfQemu) {
#ifndef XQ_QEMU_MIPS
    GTEST_FAIL() << "qemu-user is not found here";
#else
    const std::string linux_program = facade_board::linux_program(elf);
    const std::map<std::string, std::uint32_t> linux_symbols = facade_board::symbols(linux_program);
    std::vector<std::pair<std::string, std::uint32_t>> expected = facade_board::places_in(
        linux_symbols,
        xq_testing::qemu_step_pcs(BigEndian() ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL, linux_program,
                                  linux_symbols.at("facade_tick"), 200));

    facade_board::scan_answers ui(1);
    const STPID thread = Connect(ui);
    Carry(thread, run_requests::kStop);
    const std::uint32_t tick = symbols.at("facade_tick");
    ASSERT_TRUE(ConnectThread(thread));
    PlantBreakpoint(thread, tick);
    facade.threadView.DisconnectThread(thread);
    Carry(thread, run_requests::kRun);
    ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);

    // Steps from the breakpoint on, through the function it calls and back round the loop onto
    // the breakpoint again.
    constexpr int kSteps = 30;
    std::vector<std::pair<std::string, std::uint32_t>> stepped;
    ASSERT_TRUE(ConnectThread(thread));
    stepped.push_back(place_of(symbols, Pc(thread)));
    facade.threadView.DisconnectThread(thread);
    for (int n = 0; n < kSteps; ++n) {
        SCOPED_TRACE(n);
        Carry(thread, run_requests::kSingleStep);
        ASSERT_TRUE(WaitForStatus(thread, "COMPLETED")) << RequestState(thread);
        ASSERT_TRUE(ConnectThread(thread));
        const auto place = place_of(symbols, Pc(thread));
        facade.threadView.DisconnectThread(thread);
        if (!place.first.empty()) {
            stepped.push_back(place);
        }
    }
    ASSERT_EQ(stepped.front(), (std::pair<std::string, std::uint32_t>("facade_tick", 0)));
    ASSERT_GE(expected.size(), stepped.size());
    expected.resize(stepped.size());
    EXPECT_EQ(stepped, expected);
    // The loop came round to the breakpoint again.
    EXPECT_GE(std::count(stepped.begin(), stepped.end(), stepped.front()), 2);
#endif
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FacadeEndToEndTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
