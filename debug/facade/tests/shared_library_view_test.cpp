// The shared-library notifier installed through the facade's thread view, as a program load
// asks for it: a registered target whose thread runs a dynamically linked MIPS program that
// names our own loader as its interpreter, its comms reaching the Linux stub stand-in over UDP.
// What the installation did is read back through the facade's breakpoint list and through the
// thread's loader data, and the stop at the loader's function asks the stub for the list there.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/download/download_request.h"
#include "debug/download/program_file_deleter.h"
#include "debug/download/progress.h"
#include "debug/facade/vorn.h"
#include "debug/osaware/linux_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_transports.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef XQ_SHARED_LIBRARY_FIXTURES
const std::string kViewFixtures = XQ_SHARED_LIBRARY_FIXTURES;
const std::string kViewSystemLibraries = XQ_MIPS_SYSTEM_LIBRARIES;
#else
const std::string kViewFixtures;
const std::string kViewSystemLibraries;
#endif

std::string ViewFixture(const std::string& name) {
    return kViewFixtures + "/" + name;
}

// readelf's entry point and nm's value of a defined dynamic symbol of the file.
std::uint64_t ViewElfEntry(const std::string& path) {
    const std::string header = test_support::shell_output("readelf -h " + path);
    const std::string::size_type at = header.find("Entry point address:");
    return at == std::string::npos ? 0 : std::stoull(header.substr(at + 20), nullptr, 16);
}

std::optional<std::uint64_t> ViewDynamicSymbol(const std::string& path, const std::string& name) {
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("mips-linux-gnu-nm -D --defined-only " + path))) {
        std::istringstream words(line);
        std::string value, type, symbol;
        if (words >> value >> type >> symbol && symbol == name)
            return std::stoull(value, nullptr, 16);
    }
    return std::nullopt;
}

// Registers the test probe on the facade: one core with one thread of the program-load tests'
// model, on the model comms its maker makes.
void ConnectTestProbe(CVORN& facade, const test_support::scratch_directory& locks,
                      xq_test::recording_logger& log) {
    facade.registry().SetLockDirectory(locks.path());
    ProbeDescription description(xq_test::kTestProbe, "tcp", {});
    ProcessorEntry entry;
    entry.processorType = CGenericThread::kMips32;
    entry.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
    description.AddSoC().AddCore().processors.push_back(entry);
    facade.ConnectTargets(description, log);
}

// A facade with one probe registered: one core with one thread of the program-load tests'
// model, on a model comms.
class SharedLibraryViewTest : public ::testing::Test {
protected:
    SharedLibraryViewTest()
        : maker(comms_factory::probe_protocol_key, [this](zel::logger&, const CommsNotifier&) {
              comms = boost::make_shared<xq_test::model_comms>();
              return CommsPtr(comms);
          }) {
        ConnectTestProbe(facade, locks, log);
    }
    ~SharedLibraryViewTest() override { ProgramFileContext::StopStateDeleter(); }

    static STPID Thread() { return STPID::ForThread(STPIDCore(xq_test::kTestProbe, 0, 0), 0); }

    test_support::scratch_directory locks;
    xq_test::download_models models;
    boost::shared_ptr<xq_test::model_comms> comms;
    comms_factory::ScopedMaker maker;
    xq_test::recording_logger log;
    CVORN facade;
    xq_test::linux_stub_stand_in stub;
};

TEST_F(SharedLibraryViewTest, TheNotifierOfAThreadWithADynamicProgramIsPlantedThroughTheView) {
    if (kViewFixtures.empty())
        GTEST_FAIL() << "the dynamic program was not built (no MIPS cross compiler)";
    ASSERT_EQ(models.made.size(), 1u);
    xq_test::download_thread& thread = *models.made.at(0);
    ASSERT_EQ(thread.id(), Thread());
    const std::string program = ViewFixture("xq_dynamic_program");
    const std::string loader = ViewFixture("xq-ld.so.1");
    const std::optional<std::uint64_t> notifier = ViewDynamicSymbol(loader, "_dl_debug_state");
    const std::optional<std::uint64_t> data = ViewDynamicSymbol(loader, "_dl_debug_addr");
    ASSERT_TRUE(notifier && data);
    constexpr std::uint64_t kBias = 0x77f00000;
    {
        VornLockHolder lock = facade.LockRegistry();
        CGenericTarget* target = facade.FindTarget(Thread().corePart);
        ASSERT_NE(target, nullptr);
        target->GetSharedLibrarySettings().searchPaths = {kViewFixtures, kViewSystemLibraries};
        thread.breakOpcode = {0x00, 0x00, 0x00, 0x0d};
        thread.SetUseSoftBreaks(true);
        thread.breakpointKinds = {1};
        auto transport = xq::debug::ConnectOSStubAt(stub.AddressText());
        thread.SetComms(CommsPtr(new xq::debug::LinuxAppComms(comms, transport)));
        // The program's tables, and the thread at the loader's entry.
        CObjFileMux& file = *thread.GetProgramFileContext()->ProgramFile();
        ASSERT_NE(file.LoadProgram(program, false, false, false, nullptr).second, 0u)
            << file.ErrorText();
        DummyProgress quiet;
        thread.GetProgramFileContext()->LoadTables(quiet);
        const std::uint64_t entry = ViewElfEntry(loader);
        comms->pc = static_cast<std::uint32_t>(entry + kBias);
        comms->registers[xq_test::download_thread::kPC] =
            integer_variant(static_cast<std::uint32_t>(entry + kBias));
        thread.InvalidateContext();
    }
    ASSERT_TRUE(facade.threadView.TestConnectThread(Thread()));
    EXPECT_TRUE(facade.threadView.GetBreakpointsRaw(Thread(), 0, 0, 0).empty());

    CDownLoadRequest request;
    request.path = program;
    facade.threadView.InstallSharedLibraryNotifier(Thread(), request);

    // The facade lists the loader's breakpoint at its function plus the bias of its entry, and
    // the thread keeps the loader's data there.
    std::vector<std::uint64_t> listed;
    for (const BreakpointListEntry& entry : facade.threadView.GetBreakpointsRaw(Thread(), 0, 0, 0))
        listed.push_back(entry.request.address.value);
    EXPECT_EQ(listed, std::vector<std::uint64_t>{*notifier + kBias});
    EXPECT_TRUE(thread.GetSharedLibraryState().Installed());
    EXPECT_EQ(thread.GetSharedLibraryLoaderAddress(), TargetAddress(*data + kBias, 1));
    // The thread's own program stays its program file.
    EXPECT_EQ(thread.GetProgramFileContext()->ProgramFileName(), program);

    // Installed once: asked again through the view, nothing more is planted.
    facade.threadView.InstallSharedLibraryNotifier(Thread(), request);
    EXPECT_EQ(facade.threadView.GetBreakpointsRaw(Thread(), 0, 0, 0).size(), 1u);

    // The stop there asks the stub for the list at the loader's data.
    thread.HandleSharedLibraryEvent();
    EXPECT_EQ(stub.ListRequests(),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(*data + kBias)});
    facade.threadView.DisconnectThread(Thread());
}

// A program-file state that a reload replaced waits for the process-wide deleter, and its
// program uses the facade's object-file manager: a facade that goes first must not leave it to
// the deleter (AddressSanitizer sees the deleter's use of the freed manager).
TEST(FacadeProgramStates, AFacadeTakesTheStatesItsLoadsReplacedWithIt) {
    if (kViewFixtures.empty())
        GTEST_FAIL() << "the dynamic program was not built (no MIPS cross compiler)";
    {
        test_support::scratch_directory locks;
        xq_test::download_models models;
        comms_factory::ScopedMaker maker(
            comms_factory::probe_protocol_key, [](zel::logger&, const CommsNotifier&) {
                return CommsPtr(boost::make_shared<xq_test::model_comms>());
            });
        xq_test::recording_logger log;
        CVORN facade;
        ConnectTestProbe(facade, locks, log);
        ASSERT_EQ(models.made.size(), 1u);
        VornLockHolder lock = facade.LockRegistry();
        ProgramFileContext& context = *models.made.at(0)->GetProgramFileContext();
        CObjFileMux& file = *context.ProgramFile();
        ASSERT_NE(file.LoadProgram(ViewFixture("xq_dynamic_program"), false, false, false, nullptr)
                      .second,
                  0u)
            << file.ErrorText();
        DummyProgress quiet;
        context.Reload(quiet, false);
        EXPECT_GE(DeleterQueueSize() + (DeleterRunning() ? 1u : 0u), 1u);
    }
    // Whatever the deleter still had of that facade, it has dealt with by now.
    EXPECT_EQ(DeleterQueueSize(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace
