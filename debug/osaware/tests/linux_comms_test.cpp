// The Linux awareness comms and the stub-served run control, registers and memory against the
// stub stand-in's engine: the thread table and its events, status refinement, the stub's own
// packets, programs started with their copy, and the memory and register paths.

#include "debug/osaware/linux_comms.h"
#include "debug/tests/support/model_comms.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/linux_stub_stand_in/engine_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace stub = xq::debug::OSStubComms;
using Bytes = xq_test::linux_stub_engine::Bytes;
using xq::debug::GetLinuxThreadTable;

struct Event {
    STPID thread;
    APPNOTIFY kind;
    CNotifyParmeter parameter;
};

STPID Core(std::int32_t core = 0) {
    return STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::Linux, "127.0.0.1:1"), 0, core));
}

STPID ThreadOf(const STPID& core, std::uint16_t software, std::uint8_t tc = 0) {
    STPID id = core;
    id.softwareThread = software;
    id.tc = tc;
    return id;
}

Bytes Record(std::uint32_t thread, std::uint32_t parent, std::uint32_t flags, std::uint8_t state,
             const std::string& name) {
    Bytes r;
    for (std::uint32_t v : {thread, parent, 0u, flags}) {
        for (int i = 3; i >= 0; --i) {
            r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    r.insert(r.end(), {state, 0, 0, 0});
    Bytes text(name.begin(), name.end());
    text.resize(64, 0);
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

class LinuxCommsTest : public ::testing::Test {
protected:
    void SetUp() override { GetLinuxThreadTable().clear(); }
    void TearDown() override { GetLinuxThreadTable().clear(); }

    std::vector<std::string> Kinds() {
        std::vector<std::string> kinds;
        for (const Event& e : events) {
            kinds.push_back(std::to_string(e.kind) + " " + std::to_string(e.thread.softwareThread));
        }
        events.clear();
        return kinds;
    }

    std::vector<Event> events;
    boost::shared_ptr<xq_test::model_comms> raw{new xq_test::model_comms(
        [this](const STPID& thread, APPNOTIFY kind, const CNotifyParmeter& parameter) {
            events.push_back({thread, kind, parameter});
            return NOTIFICATION_STATUS{0};
        })};
    xq_test::linux_stub_engine engine;
    std::shared_ptr<xq_test::engine_transport> transport =
        std::make_shared<xq_test::engine_transport>(engine);
    xq::debug::LinuxComms comms{raw, transport};
};

TEST_F(LinuxCommsTest, NewThreadsAreAnnouncedWithTheirParentNameAndFlag) {
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    ASSERT_EQ(events.size(), 3u);
    // init: flags 0; worker: bit 0; the third: bit 1 (event 20) and no name.
    const struct {
        std::uint16_t thread;
        APPNOTIFY kind;
        std::string name;
        std::uint32_t flag;
    } expected[] = {{100, 15, "init", 0}, {101, 15, "worker", 1}, {102, 20, "Linux Thread 102", 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Event& e = events[i];
        EXPECT_EQ(e.thread, ThreadOf(Core(), expected[i].thread, i == 2 ? 1 : 0));
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.parameter.words, (std::array<std::uint32_t, 5>{1, 0, 0, 100, 0}));
        EXPECT_EQ(e.parameter.text, expected[i].name);
        EXPECT_EQ(e.parameter.word, expected[i].flag);
        EXPECT_EQ(GetLinuxThreadTable().at(e.thread).status, 6u);
    }
    EXPECT_EQ(GetLinuxThreadTable().at(ThreadOf(Core(), 101)).stopDetailWord, 0x0102u);
    // Known threads take the status of their state index.
    events.clear();
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GetLinuxThreadTable().at(ThreadOf(Core(), 102, 1)).status, 9u);
    EXPECT_EQ(GetLinuxThreadTable().at(ThreadOf(Core(), 101)).status, 6u);
}

// Threads gone from the list go, even when as many came as went; other cores keep theirs.
TEST_F(LinuxCommsTest, ARefreshPrunesByIdentityOnlyOnTheCoreItAsked) {
    GetLinuxThreadTable()[ThreadOf(Core(1), 100)].status = 6;
    GetLinuxThreadTable()[Core()].status = 6;
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    events.clear();
    const Bytes more = Record(201, 200, 0, 1, "b");
    Bytes list = Record(200, 200, 0, 1, "a");
    list.insert(list.end(), more.begin(), more.end());
    const Bytes third = Record(100, 100, 0, 1, "init");
    list.insert(list.end(), third.begin(), third.end());
    engine.ReplyNext(list);
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"15 200", "15 201", "17 101", "17 102"}));
    const auto& table = GetLinuxThreadTable();
    EXPECT_EQ(table.count(ThreadOf(Core(1), 100)), 1u);
    EXPECT_EQ(table.count(Core()), 1u);
    EXPECT_EQ(table.count(ThreadOf(Core(), 100)), 1u);
    EXPECT_EQ(table.count(ThreadOf(Core(), 101)), 0u);
    EXPECT_EQ(table.size(), 5u);
}

// A number that names the core, that the stub could not fill, or that shares its low half with
// another live thread describes no thread: event 16, and the table keeps what it had.
TEST_F(LinuxCommsTest, ThreadNumbersThatNameNoThreadOfTheirOwnGiveEvent16) {
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    events.clear();
    const std::vector<Bytes> records = {
        Record(100, 100, 0, 0, "init"),      Record(101, 100, 0, 1, "worker"),
        Record(0x10000, 1, 0, 0, "core"),    Record(0xFFFFFFFF, 1, 0, 0, "unfilled"),
        Record(0x20065, 100, 0, 0, "clash"), Record(0x30065, 100, 0, 0, "clash again")};
    Bytes list;
    for (const Bytes& r : records) {
        list.insert(list.end(), r.begin(), r.end());
    }
    engine.ReplyNext(list);
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    EXPECT_EQ(Kinds(),
              (std::vector<std::string>{"16 0", "16 65535", "16 101", "16 101", "17 102"}));
    const auto& table = GetLinuxThreadTable();
    EXPECT_EQ(table.at(ThreadOf(Core(), 101)).number, 101u);
    EXPECT_EQ(table.at(ThreadOf(Core(), 101)).status, 6u);
    EXPECT_EQ(table.count(Core()), 0u);
    EXPECT_EQ(table.count(ThreadOf(Core(), 0xFFFF)), 0u);
}

TEST_F(LinuxCommsTest, AFailedListLeavesTheTable) {
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    events.clear();
    engine.refuse = true;
    EXPECT_FALSE(comms.RefreshThreads(Core()));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GetLinuxThreadTable().size(), 3u);
}

TEST_F(LinuxCommsTest, TheProbesStatusBecomesTheThreadsStatus) {
    ASSERT_TRUE(comms.RefreshThreads(Core()));
    GetLinuxThreadTable()[Core()].status = 4;
    xq::debug::LinuxKernelComms kernel(raw, transport);
    const struct {
        const char* name;
        STPID target;
        std::uint32_t probe;
        std::uint32_t linux;
        std::uint32_t kernel;
    } cases[] = {
        {"a running core takes its entry's status", Core(), 9, 4, 4},
        {"a stopped thread", ThreadOf(Core(), 101), 2, 14, 6},
        {"a thread kept at 3", ThreadOf(Core(), 101), 3, 3, 3},
        {"a running thread takes its entry's", ThreadOf(Core(), 101), 9, 6, 6},
        {"a stopped core stays stopped", Core(), 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw->status = c.probe;
        std::uint32_t status = 0, detail = 0;
        ASSERT_TRUE(comms.GetTargetStatus(c.target, status, detail));
        EXPECT_EQ(status, c.linux);
        ASSERT_TRUE(kernel.GetTargetStatus(c.target, status, detail));
        EXPECT_EQ(status, c.kernel);
    }
    raw->status = 9;
    engine.refuse = true;
    std::uint32_t status = 0, detail = 0;
    EXPECT_FALSE(comms.GetTargetStatus(Core(), status, detail));
}

TEST_F(LinuxCommsTest, PacketsOfTheStubChangeTheTable) {
    using E = xq_test::linux_stub_engine;
    const auto handle = [&](const Bytes& packet) {
        comms.HandlePacket(Core(), stub::PacketHeader::Decode(packet.data()),
                           Bytes(packet.begin() + 20, packet.end()));
    };
    // A thread appears: parent and flags little-endian, the name to the payload's end.
    handle(E::Unsolicited(253, 2, 7, 0, {5, 0, 0, 0, 1, 0, 0, 0, 'r', 'u', 'n'}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].thread, ThreadOf(Core(), 7, 2));
    EXPECT_EQ(events[0].kind, 15);
    EXPECT_EQ(events[0].parameter.words[3], 5u);
    EXPECT_EQ(events[0].parameter.word, 1u);
    EXPECT_EQ(events[0].parameter.text, "run");
    EXPECT_EQ(GetLinuxThreadTable().at(ThreadOf(Core(), 7, 2)).status, 6u);
    events.clear();
    // Again: known, no event.
    handle(E::Unsolicited(249, 2, 7, 0, {5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(events.empty());
    handle(E::Unsolicited(249, 0, 8, 0, {9, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(events.at(0).kind, 20);
    EXPECT_EQ(events.at(0).parameter.text, "Linux Thread 8");
    EXPECT_EQ(events.at(0).parameter.word, 0u);
    events.clear();
    // Not described.
    handle(E::Unsolicited(253, 0, 9, 1, {1, 0, 0, 0, 0, 0, 0, 0, 'x'}));
    EXPECT_EQ(Kinds(), std::vector<std::string>{"16 9"});
    EXPECT_EQ(GetLinuxThreadTable().count(ThreadOf(Core(), 9)), 0u);
    // A state change of exactly four bytes; another length is ignored.
    handle(E::Unsolicited(250, 2, 7, 0, {2, 0x11, 0x34, 0x12}));
    const auto& entry = GetLinuxThreadTable().at(ThreadOf(Core(), 7, 2));
    EXPECT_EQ(entry.status, 2u);
    EXPECT_EQ(entry.stopDetailByte, 0x11u);
    EXPECT_EQ(entry.stopDetailWord, 0x1234u);
    handle(E::Unsolicited(250, 2, 7, 0, {0, 0, 0}));
    EXPECT_EQ(GetLinuxThreadTable().at(ThreadOf(Core(), 7, 2)).status, 2u);
    // Ended.
    handle(E::Unsolicited(251, 2, 7, 0, {}));
    EXPECT_EQ(Kinds(), std::vector<std::string>{"17 7"});
    EXPECT_EQ(GetLinuxThreadTable().count(ThreadOf(Core(), 7, 2)), 0u);
}

TEST_F(LinuxCommsTest, DeletingAThreadPostsItsEnd) {
    EXPECT_TRUE(comms.RemoveThread(ThreadOf(Core(), 4), false));
    EXPECT_EQ(Kinds(), std::vector<std::string>{"17 4"});
    EXPECT_TRUE(engine.Requests().empty());
}

TEST_F(LinuxCommsTest, PingingAsksTheStubsInformation) {
    EXPECT_TRUE(comms.QueryStubState(Core(), 0));
    EXPECT_EQ(engine.Requests().back()[0], 109);
    engine.unanswered = 1;
    EXPECT_FALSE(comms.QueryStubState(Core(), 0));
}

#if defined(XQ_SHARED_LIBRARY_FIXTURES) && defined(XQ_MIPS_OBJCOPY) && defined(XQ_READELF)
const std::string kProgram = std::string(XQ_SHARED_LIBRARY_FIXTURES) + "/xq_dynamic_program";

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Objcopy(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{XQ_MIPS_OBJCOPY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const test_support::program_result run = test_support::run_program(command);
    EXPECT_TRUE(run.succeeded()) << run.output;
    return run.output;
}

// The section names readelf lists for a file.
std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<std::string> names;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path))) {
        const std::string::size_type open = line.find("] ");
        if (line.find("  [") == 0 && open != std::string::npos) {
            std::string rest = line.substr(open + 2);
            names.push_back(rest.substr(0, rest.find(' ')));
        }
    }
    return names;
}

// The copy on the target is the program without its debug information: its loaded image is
// objcopy --strip-debug's, byte for byte, and no debug section is left.
TEST_F(LinuxCommsTest, AStartWithTheCopyFlagCopiesTheProgramWithoutItsDebugInformation) {
    test_support::scratch_directory scratch;
    engine.SetScratchDirectory(scratch.path());
    StartedProgram started;
    ASSERT_TRUE(
        comms.StartProgram(ThreadOf(Core(), 100), kProgram, {"-v", "3"}, true, false, started));
    const std::string copy = engine.ScratchPath(kProgram);
    const std::string oracle = scratch.path() + "objcopy_strip_debug";
    Objcopy({"--strip-debug", kProgram, oracle});
    Objcopy({"-O", "binary", copy, scratch.path() + "copy.bin"});
    Objcopy({"-O", "binary", oracle, scratch.path() + "oracle.bin"});
    EXPECT_EQ(FileBytes(scratch.path() + "copy.bin"), FileBytes(scratch.path() + "oracle.bin"));
    const std::vector<std::string> sections = SectionNames(copy);
    const std::vector<std::string> kept = SectionNames(oracle);
    EXPECT_GE(sections.size(), 10u);
    for (const std::string& name : sections) {
        EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
        EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
    }
    EXPECT_NE(std::find(SectionNames(kProgram).begin(), SectionNames(kProgram).end(),
                        std::string(".debug_info")),
              SectionNames(kProgram).end());
    ASSERT_EQ(engine.Starts().size(), 1u);
    EXPECT_EQ(engine.Starts()[0].path, kProgram);
    EXPECT_EQ(engine.Starts()[0].arguments, "-v 3");
    EXPECT_EQ(engine.Starts()[0].mode, 0u);
    // Open, the one partial block, close, start.
    std::vector<std::uint8_t> commands;
    for (const Bytes& r : engine.Requests()) {
        commands.push_back(r[0]);
    }
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{111, 107, 106, 110}));
}

// A progress that stops the copy after its first report.
class stopping_progress : public zel::null_progress {
public:
    bool should_continue() const override { return false; }
    void set_percentage(double percent) override { percentages.push_back(percent); }
    std::vector<double> percentages;
};

TEST_F(LinuxCommsTest, ACopyStoppedAfterItsFirstBlockStillClosesTheFile) {
    test_support::scratch_directory scratch;
    engine.SetScratchDirectory(scratch.path());
    stopping_progress progress;
    // A file of many blocks: Debian's MIPS C library.
    const std::string library = std::string(XQ_MIPS_SYSTEM_LIBRARIES) + "/libc.so.6";
    EXPECT_FALSE(comms.CopyFileToTarget(ThreadOf(Core(), 100), library, 0, progress));
    std::vector<std::uint8_t> commands;
    for (const Bytes& r : engine.Requests()) {
        commands.push_back(r[0]);
    }
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{111, 107, 106}));
    ASSERT_EQ(progress.percentages.size(), 1u);
    EXPECT_GT(progress.percentages[0], 0.0);
    EXPECT_LT(progress.percentages[0], 100.0);
}
#else
TEST_F(LinuxCommsTest, AStartWithTheCopyFlagCopiesTheProgramWithoutItsDebugInformation) {
    GTEST_FAIL()
        << "the MIPS fixture program, mips-linux-gnu-objcopy or readelf is not known to this build";
}
#endif

TEST_F(LinuxCommsTest, AStartWithoutTheCopyFlagSendsOnlyTheStart) {
    StartedProgram started;
    ASSERT_TRUE(comms.StartProgram(ThreadOf(Core(), 100), "/bin/true", {}, false, true, started));
    ASSERT_EQ(engine.Requests().size(), 1u);
    EXPECT_EQ(engine.Requests()[0][0], 110);
    EXPECT_EQ(engine.Starts().at(0).mode, 1u);
    // Texts the packets cannot hold go nowhere.
    EXPECT_FALSE(comms.StartProgram(ThreadOf(Core(), 100), std::string(400, 'p'),
                                    {std::string(200, 'a')}, false, false, started));
    EXPECT_FALSE(comms.StartProgram(ThreadOf(Core(), 100), "/" + std::string(260, 'p'), {}, true,
                                    false, started));
    EXPECT_EQ(engine.Requests().size(), 1u);
}

// --- Run control, registers and memory through the stub. ---

class StubServedTest : public LinuxCommsTest {
protected:
    xq::debug::OSWithStubComms served{raw, transport};
    xq::debug::LinuxAppComms app{raw, transport};
};

TEST_F(StubServedTest, RunResumesByTheStatusAndTheThreadsNamed) {
    const STPID thread = ThreadOf(Core(), 101);
    const struct {
        const char* name;
        std::uint32_t status;
        std::uint32_t mode;
        std::vector<STPID> others;
        std::size_t requests;
        Bytes data;
    } cases[] = {
        {"running: nothing sent", 9, 9, {}, 0, {}},
        {"stopped: resumed", 6, 9, {}, 1, {}},
        {"running with others named", 9, 9, {ThreadOf(Core(), 100)}, 1, {1}},
        {"halted, unexplained, run mode 9: left", 2, 9, {}, 0, {}},
        {"halted, mode 4: resumed", 2, 4, {}, 1, {}},
        {"another status: resumed", 5, 9, {}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = engine.Requests().size();
        EXPECT_TRUE(served.Run(thread, c.status, c.mode, false, c.others));
        const auto requests = engine.Requests();
        ASSERT_EQ(requests.size(), before + c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(requests.back()[0], 28);
            EXPECT_EQ(Bytes(requests.back().begin() + 20, requests.back().end()), c.data);
        }
    }
    EXPECT_EQ(GetLinuxThreadTable().at(thread).status, 9u);
}

TEST_F(StubServedTest, LinuxApplicationsNameTheirThreads) {
    ASSERT_TRUE(app.ResumeThreads(Core(), {ThreadOf(Core(), 100), ThreadOf(Core(), 101)}));
    EXPECT_EQ(engine.FindThread(100)->state, 0u);
    EXPECT_EQ(engine.FindThread(101)->state, 0u);
    // A stop that names threads refreshes the table.
    ASSERT_TRUE(app.StopThreads(Core(), {ThreadOf(Core(), 101)}));
    EXPECT_EQ(engine.FindThread(101)->state, 1u);
    EXPECT_EQ(engine.FindThread(100)->state, 0u);
    EXPECT_EQ(engine.Requests().back()[0], 115);
    EXPECT_EQ(GetLinuxThreadTable().count(ThreadOf(Core(), 100)), 1u);
    // Attach and detach carry the thread list form.
    ASSERT_TRUE(app.AttachThreads(Core(), {ThreadOf(Core(), 102)}));
    EXPECT_EQ(engine.Attached(), std::set<std::uint32_t>{102});
    ASSERT_TRUE(app.DetachThreads(Core(), {ThreadOf(Core(), 102)}));
    EXPECT_TRUE(engine.Attached().empty());
    // Stop without threads: the stop's answer.
    ASSERT_TRUE(app.Stop(Core(), false));
    EXPECT_EQ(engine.Requests().back()[0], 6);
    EXPECT_EQ(engine.FindThread(100)->state, 1u);
}

TEST_F(StubServedTest, RegistersTravelAsTheStubsRegisterSets) {
    const STPID thread = ThreadOf(Core(), 101);
    Bytes block(1024, 0);
    ASSERT_TRUE(served.ReadRegisterBuffer(thread, 2, block.data(), 1024));
    EXPECT_EQ(block, engine.Registers(101, 0));
    Bytes written(1024);
    for (std::size_t i = 0; i < written.size(); ++i) {
        written[i] = static_cast<std::uint8_t>(255 - i);
    }
    ASSERT_TRUE(served.WriteRegisterBuffer(thread, 4, written.data(), 1024));
    EXPECT_EQ(engine.Registers(101, 1), written);
    const std::size_t before = engine.Requests().size();
    EXPECT_FALSE(served.ReadRegisterBuffer(thread, 3, block.data(), 1024));
    EXPECT_EQ(engine.Requests().size(), before);
    std::uint32_t set = 0;
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {0, 0xFFFFFFFF}, {2, 0},    {4, 1},    {8, 2},     {16, 3},    {256, 4},   {512, 5},
        {262, 6},        {2048, 8}, {1024, 9}, {4096, 10}, {8192, 11}, {16384, 12}};
    for (const auto& [code, expected] : table) {
        ASSERT_TRUE(xq::debug::StubRegisterSetOf(code, set)) << code;
        EXPECT_EQ(set, expected) << code;
    }
}

TEST_F(StubServedTest, MemoryComesFromTheStubUnlessRawMemoryIsAsked) {
    Bytes image(40);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i + 1);
    }
    engine.MapMemory(0x400000, image);
    const STPID thread = ThreadOf(Core(), 101);
    Bytes read(40);
    std::uint64_t transferred = 0;
    ASSERT_TRUE(served.ReadDataBuffer(thread, 0, TargetAddress(0x400000, 1), 40, read.data(), 4,
                                      transferred, 0));
    EXPECT_EQ(transferred, 40u);
    EXPECT_EQ(read, image);
    // The stub has only 6 of 10 words from here.
    ASSERT_TRUE(served.ReadDataBuffer(thread, 0, TargetAddress(0x400010, 1), 40, read.data(), 4,
                                      transferred, 0));
    EXPECT_EQ(transferred, 24u);
    try {
        served.ReadDataBuffer(thread, 0, TargetAddress(0x400000, 1), 40, read.data(), 8,
                              transferred, 0);
        ADD_FAILURE() << "an access size of 8 was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid access size 8 for OSWithStubComms in ReadDataBuffer");
    }
    engine.refuse = true;
    EXPECT_THROW(served.WriteDataBuffer(thread, 0, TargetAddress(0x400000, 1), 4, read.data(), 4,
                                        transferred, 0),
                 std::runtime_error);
    engine.refuse = false;
    const Bytes bytes = {9, 8, 7, 6};
    ASSERT_TRUE(served.WriteDataBuffer(thread, 0, TargetAddress(0x400000, 1), 4, bytes.data(), 2,
                                       transferred, 0));
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(engine.Memory(0x400000, 4), bytes);
    // Raw memory: the probe's, whatever the size.
    served.UseRawMemoryAccess(thread);
    raw->memory[0x400000] = 0x5A;
    const std::size_t before = engine.Requests().size();
    ASSERT_TRUE(served.ReadDataBuffer(thread, 0, TargetAddress(0x400000, 1), 8, read.data(), 8,
                                      transferred, 0));
    EXPECT_EQ(read[0], 0x5A);
    EXPECT_EQ(engine.Requests().size(), before);
}

TEST_F(StubServedTest, StopDetailsComeFromTheTableAndUnknownThreadsAreNotDeleted) {
    GetLinuxThreadTable()[ThreadOf(Core(), 5)].stopDetailByte = 7;
    GetLinuxThreadTable()[ThreadOf(Core(), 5)].stopDetailWord = 0x1234;
    StatusWords words{0, 0};
    ASSERT_TRUE(served.Inquiry(ThreadOf(Core(), 5), words));
    EXPECT_EQ(words, (StatusWords{7, 0x1234}));
    EXPECT_FALSE(served.RemoveThread(ThreadOf(Core(), 6), true));
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(served.RemoveThread(ThreadOf(Core(), 5), true));
    EXPECT_EQ(engine.Requests().back()[0], 102);
    EXPECT_EQ(Kinds(), std::vector<std::string>{"17 5"});
    EXPECT_EQ(GetLinuxThreadTable().count(ThreadOf(Core(), 5)), 0u);
}

} // namespace
