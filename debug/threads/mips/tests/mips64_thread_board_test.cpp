// What a program load gives the 64-bit MIPS thread class on the board that XQ-sim serves, in
// both byte orders: the board's 32-bit core (typed as a core without multithreading, 0x2001) and
// its MIPS64r6 core, each loading the ABI programs it can run (testing/mips_board's abi_programs).
// After each load the thread's ABI, its effective ABI for the call-stack and argument layers, its
// register width and the names it gives r8 to r15 and r30 follow the program's ELF header flags,
// as readelf prints them; the reload that drops the program gives the configured ABI back.

#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "targets/mips_config.h"
#include "testing/test_main/test_file_paths.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* AbiProgramsFolder() {
    return xq_test_file_path("XQ_MIPS_ABI_PROGRAMS");
}

const char* BoardProgramsFolder() {
    return xq_test_file_path("XQ_MIPS_BOARD_PROGRAMS");
}

std::string AbiProgram(const std::string& abi, bool bigEndian) {
    return std::string(AbiProgramsFolder()) + "/abi_" + abi + (bigEndian ? "_be" : "_le") + ".elf";
}

// The flag names of readelf's "Flags:" line of the file's header, after the number.
std::string ReadelfFlagNames(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({"/usr/bin/readelf", "-h", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("readelf failed on " + elf);
    }
    const std::size_t at = listed.output.find("Flags:");
    const std::size_t names = listed.output.find(", ", at);
    const std::size_t end = listed.output.find('\n', at);
    if (at == std::string::npos || names == std::string::npos || names > end) {
        throw std::runtime_error("readelf shows no flag names for " + elf);
    }
    return listed.output.substr(names + 2, end - names - 2);
}

// The registers whose names differ between the ABIs, and their names under o32 and o64, and
// under n32 and n64.
const std::uint32_t kNamed[] = {8, 9, 10, 11, 12, 13, 14, 15, 30};
const std::vector<std::string> kO32Names = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "s8"};
const std::vector<std::string> kN64Names = {"a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3", "s8"};

// The thread's view of the program: current ABI, effective ABI, 64-bit registers, and the names
// of the registers of kNamed.
struct AbiView {
    std::uint32_t abi = 0;
    std::uint32_t effective = 0;
    bool sixtyFourBitRegisters = false;
    std::vector<std::string> names;
    bool operator==(const AbiView& other) const {
        return abi == other.abi && effective == other.effective &&
               sixtyFourBitRegisters == other.sixtyFourBitRegisters && names == other.names;
    }
};

std::ostream& operator<<(std::ostream& out, const AbiView& view) {
    out << "{abi " << view.abi << ", effective " << view.effective << ", 64-bit registers "
        << view.sixtyFourBitRegisters << ", names";
    for (const std::string& name : view.names) {
        out << " " << name;
    }
    return out << "}";
}

AbiView ViewOf(xq_test::board_thread_session& session) {
    auto held = session.facade.threadView.LockThread(session.id).Acquire();
    auto* thread = dynamic_cast<CThreadMIPS64*>(&*held);
    if (thread == nullptr) {
        throw std::runtime_error("the board's thread is no 64-bit MIPS thread");
    }
    AbiView view{thread->abi(), thread->GetEffectiveAbi(), thread->HasSixtyFourBitRegisters(), {}};
    for (const std::uint32_t number : kNamed) {
        view.names.push_back(thread->GetRegisterNameByIndex(number, 0, 0));
    }
    return view;
}

void LoadSymbols(xq_test::board_thread_session& session, const std::string& path) {
    ProgramFileContext* context = session.facade.threadView.GetProgramFileContext(session.id);
    ASSERT_NE(context, nullptr);
    CDownLoadRequest request;
    request.path = path;
    request.flags = download_request::kSymbols;
    request.postLoadAction = post_load_action::kNone;
    DummyProgressNoGUI progress;
    std::string errorText;
    ASSERT_EQ(context->LoadProgramFile(request, errorText, progress), "") << errorText;
}

namespace abi = targets::abi;

// Before any program, and after the program is dropped: the configured n64, which the effective
// ABI follows for want of a program, and 64-bit registers, the answer for an unknown architecture.
const AbiView kConfigured = {abi::n64, abi::n64, true, kN64Names};

TEST(Mips64ThreadBoard, EachLoadedProgramGivesTheAbiAndRegisterWidthOfItsHeader) {
    if (!xq_sim_probe::available() || AbiProgramsFolder() == nullptr) {
        GTEST_FAIL() << "XQ-sim, the MIPS board or its ABI programs are not built here";
    }
    // Program kinds of the header flags: o32 is kind 1 (o64 on this thread class, effective
    // o32), n32 (abi2) kind 3 (n64, effective n32), a release-6 64-bit program without o32 or
    // abi2 kind 4 (n64 both). Only MIPS64 architectures have 64-bit registers.
    const struct {
        const char* core;
        const char* program;
        const char* flags;
        AbiView loaded;
    } cases[] = {
        {"mips32", "o32", "noreorder, o32, mips32r2", {abi::o64, abi::o32, false, kO32Names}},
        {"mips32",
         "micromips",
         "noreorder, o32, micromips, mips32r2",
         {abi::o64, abi::o32, false, kO32Names}},
        {"mips64",
         "o32r6",
         "noreorder, nan2008, o32, mips32r6",
         {abi::o64, abi::o32, false, kO32Names}},
        {"mips64",
         "n32",
         "noreorder, abi2, nan2008, mips64r6",
         {abi::n64, abi::n32, true, kN64Names}},
        {"mips64", "n64", "noreorder, nan2008, mips64r6", {abi::n64, abi::n64, true, kN64Names}},
    };
    for (const char* core : {"mips32", "mips64"}) {
        for (const bool bigEndian : {true, false}) {
            SCOPED_TRACE(std::string(core) + (bigEndian ? " big-endian" : " little-endian"));
            xq_sim_probe::served_probe server(
                {"--tap", std::string(core) + ",halted,endian=" + (bigEndian ? "big" : "little"),
                 "--elf", "none"},
                "program abi");
            xq_test::board_thread_session session(server);
            {
                auto held = session.facade.threadView.LockThread(session.id).Acquire();
                EXPECT_EQ(held->GetProcessorType(), CGenericThread::kMips64);
            }
            EXPECT_EQ(ViewOf(session), kConfigured);
            for (const auto& c : cases) {
                if (std::string(c.core) != core) {
                    continue;
                }
                SCOPED_TRACE(c.program);
                const std::string program = AbiProgram(c.program, bigEndian);
                ASSERT_EQ(ReadelfFlagNames(program), c.flags);
                LoadSymbols(session, program);
                EXPECT_EQ(ViewOf(session), c.loaded);
            }
            // The reload that drops the program leaves none, and the configured ABI.
            ProgramFileContext* context =
                session.facade.threadView.GetProgramFileContext(session.id);
            DummyProgressNoGUI quiet;
            context->ReloadAndNotify(quiet, false, true);
            EXPECT_FALSE(context->HasProgramFile());
            EXPECT_EQ(ViewOf(session), kConfigured);
        }
    }
}

// A function of readelf's symbol table: its value, size and whether readelf marks it MIPS16.
struct ElfFunction {
    std::string name;
    std::uint64_t value = 0;
    std::uint64_t size = 0;
    bool mips16 = false;
};

std::vector<ElfFunction> ReadelfFunctions(const std::string& elf) {
    const test_support::program_result out =
        test_support::run_program({"/usr/bin/readelf", "-sW", elf});
    if (!out.succeeded()) {
        throw std::runtime_error("readelf failed on " + elf);
    }
    std::vector<ElfFunction> functions;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        if (f.size() >= 8 && f[3] == "FUNC" && std::stoull(f[2]) != 0) {
            functions.push_back({f.back(), std::stoull(f[1], nullptr, 16), std::stoull(f[2]),
                                 line.find("[MIPS16]") != std::string::npos});
        }
    }
    return functions;
}

// The ISA at a code address of the loaded demo program follows its function's marking in the
// ELF symbols: MIPS16e in demo_mix, from its first halfword to its last, the thread's standard
// code in the others; before any program, and after the program is dropped, every address has
// the thread's default.
TEST(Mips64ThreadBoard, TheIsaAtACodeAddressFollowsItsFunctionsMarking) {
    if (!xq_sim_probe::available() || BoardProgramsFolder() == nullptr) {
        GTEST_FAIL() << "XQ-sim, the MIPS board or its programs are not built here";
    }
    for (const bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string demo = std::string(BoardProgramsFolder()) + "/mips_board_demo_" +
                                 (bigEndian ? "be" : "le") + ".elf";
        const std::vector<ElfFunction> functions = ReadelfFunctions(demo);
        std::size_t marked = 0;
        for (const ElfFunction& f : functions) {
            marked += f.mips16 ? 1 : 0;
        }
        ASSERT_GE(marked, 1u);
        ASSERT_GT(functions.size(), marked);
        xq_sim_probe::served_probe server(
            {"--tap", std::string("mips32,halted,endian=") + (bigEndian ? "big" : "little"),
             "--elf", "none"},
            "isa at address");
        xq_test::board_thread_session session(server);
        const auto isaAt = [&](std::uint64_t address) {
            auto held = session.facade.threadView.LockThread(session.id).Acquire();
            auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
            if (thread == nullptr) {
                throw std::runtime_error("the board's thread is no MIPS thread");
            }
            // The 32-bit core's addresses, sign-extended as the thread takes them.
            const auto extended = static_cast<std::uint64_t>(static_cast<std::int64_t>(
                static_cast<std::int32_t>(static_cast<std::uint32_t>(address))));
            return mips_isa::IsaOf(thread->IsaModeAt(extended));
        };
        // The 64-bit thread class's standard code, which is also its default.
        const std::uint32_t fallback = disasm::IsaMips64;
        for (const ElfFunction& f : functions) {
            EXPECT_EQ(isaAt(f.value), fallback) << f.name;
        }
        LoadSymbols(session, demo);
        for (const ElfFunction& f : functions) {
            SCOPED_TRACE(f.name);
            const std::uint32_t want = f.mips16 ? disasm::IsaMips16 : fallback;
            EXPECT_EQ(isaAt(f.value), want);
            EXPECT_EQ(isaAt(f.value + f.size - 2), want);
        }
        ProgramFileContext* context = session.facade.threadView.GetProgramFileContext(session.id);
        DummyProgressNoGUI quiet;
        context->ReloadAndNotify(quiet, false, true);
        for (const ElfFunction& f : functions) {
            EXPECT_EQ(isaAt(f.value), fallback) << f.name;
        }
    }
}

} // namespace
