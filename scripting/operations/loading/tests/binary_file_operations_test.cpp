// The handler's binary transfers end to end: the facade connects the real XQ-sim serving the
// simulated MIPS board, whose core runs no program; an image that Debian's objcopy made of the
// board's program is loaded with LoadBinaryFile, the PC set to its entry and the core run, and
// the program's counter moves on. Saved memory is compared with the image by cmp.

#include "debug/threads/run_requests.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

constexpr std::uint32_t load_address = 0x80001000;

class BinaryFileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        elf = facade_board::program(true);
        symbols = facade_board::symbols(elf);
        // No program on the core: its boot code loops until the test gives it one.
        server = std::make_unique<xq_sim_probe::served_probe>(
            std::vector<std::string>{"--tap", "mips32,endian=big", "--elf", "none"}, "loading");
        facade.registry().SetLockDirectory(scratch.path());
        // XQ-sim's probe is hardware: its map is the boot page until all memory is enabled.
        facade.EnableAllMemory(xq_sim_probe::served_probe::identifier());
        facade_board::scan_answers ui(1);
        const std::vector<STPIDCore> targets = facade_board::connect_probe(
            facade, xq_sim_probe::served_probe::identifier(), server->options(), ui);
        ASSERT_EQ(targets.size(), 1u) << ui.text();
        thread = facade_board::first_thread(targets.at(0));
        handler = std::make_unique<Handler>(new DSEnvironment(&facade, LoadedModuleVersion()));
        handler->SelectTarget(thread.ToString());
    }

    // The MIPS objcopy beside the MIPS nm the build found.
    static std::string Objcopy() {
        std::string tool = facade_board::nm_file();
        return tool.substr(0, tool.size() - 2) + "objcopy";
    }
    std::string Image() {
        const std::string image = scratch.path() + "/image.bin";
        const test_support::program_result made =
            test_support::run_program({Objcopy(), "-O", "binary", elf, image});
        EXPECT_TRUE(made.succeeded()) << made.output;
        return image;
    }
    static std::uint64_t SizeOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return static_cast<std::uint64_t>(in.tellg());
    }
    static bool Same(const std::string& first, const std::string& second) {
        return test_support::run_program({"/usr/bin/cmp", first, second}).succeeded();
    }

    void Carry(std::int32_t kind) {
        bool newlyConnected = false;
        ASSERT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));
        {
            auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
            EXPECT_TRUE(
                run_requests::SetStopState(*target, thread, kind, TargetAddress(), "", false));
        }
        facade.threadView.DisconnectThread(thread);
    }
    std::uint32_t Word(std::uint32_t address) {
        bool newlyConnected = false;
        EXPECT_TRUE(facade.threadView.ConnectThread(thread, newlyConnected));
        facade.threadView.ResetMemoryCache(thread);
        std::uint8_t bytes[4] = {};
        MemoryAccessOptions request;
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            thread, TargetAddress(address, TargetAddress::kind_32), 4, bytes, request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        facade.threadView.DisconnectThread(thread);
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
    }

    test_support::scratch_directory scratch;
    facade_board::mips_models models;
    CVORN facade;
    std::unique_ptr<xq_sim_probe::served_probe> server;
    std::unique_ptr<Handler> handler;
    std::string elf;
    std::map<std::string, std::uint32_t> symbols;
    STPID thread;
};

TEST_F(BinaryFileOperationsTest, AnObjcopyImageLoadedAndRunRunsTheProgram) {
    const std::string image = Image();
    Carry(run_requests::kStop);
    handler->LoadBinaryFile(image, Any::FromUInt32(load_address));

    // What the load put into memory is the image, byte for byte.
    const std::string saved = scratch.path() + "/saved.bin";
    handler->SaveBinaryFile(saved, Any::FromUInt32(load_address), Any::FromUInt64(SizeOf(image)));
    EXPECT_TRUE(Same(image, saved));

    // Started at its entry, the program counts.
    EXPECT_TRUE(facade.threadView.WriteRegister(thread, "pc", integer_variant(symbols.at("_start")),
                                                false));
    const std::uint32_t counter = symbols.at("facade_counter");
    const std::uint32_t before = Word(counter);
    Carry(run_requests::kRun);
    // Bounded by a slow machine's pace, not measured: the counter moves within it or never.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Word(counter) == before && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_NE(Word(counter), before);
    Carry(run_requests::kStop);
}

TEST_F(BinaryFileOperationsTest, AStretchFromAnOffsetAndARefusedRange) {
    const std::string image = Image();
    Carry(run_requests::kStop);
    const std::uint64_t size = SizeOf(image);
    // From offset 0x100 with the default length: the rest of the file, at the address.
    handler->LoadBinaryFileEx(image, Any::FromUInt32(0x80400000), Any::FromUInt32(0x100));
    const std::string tail = scratch.path() + "/tail.bin";
    handler->SaveBinaryFile(tail, Any::FromUInt32(0x80400000), Any::FromUInt64(size - 0x100));
    const test_support::program_result compared =
        test_support::run_program({"/usr/bin/cmp", "-i", "256:0", image, tail});
    EXPECT_TRUE(compared.succeeded()) << compared.output;

    // A save that cannot read its range leaves the old file as it was. The board's MIPS32 core
    // is a 64-bit thread (its addresses sign-extended), so the end of the 32-bit space is no
    // limit of its own: the range lies beyond the core's segments and its read fails.
    try {
        handler->SaveBinaryFile(tail, Any::FromUInt32(0xFFFFFF00), Any::FromUInt32(0x101));
        ADD_FAILURE() << "saved";
    } catch (const Scripting::InvalidArgError& e) {
        ADD_FAILURE() << e.what();
    } catch (const Scripting::Error& e) {
        EXPECT_STREQ(e.what(), "Not all data was read successfully");
    }
    EXPECT_EQ(SizeOf(tail), size - 0x100);
}

} // namespace
