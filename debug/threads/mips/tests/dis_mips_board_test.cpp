// The MIPS front end on the board's 32-bit core that XQ-sim serves, in both byte orders. A table
// of branches, jumps, calls (jalx to MIPS16 code too) and returns, taken and not, is assembled
// into a static program that qemu-mips runs one instruction per block: the address qemu runs
// after each one is where the front end, tracing over the same code in the board's RAM and the
// same register values written to the core, says it goes. Flow flags and delay slots follow the
// mnemonics; eret goes where EPC or ErrorEPC (as Status.ERL chooses) point; traps are no loads
// or stores; the request's buffer decides misaligned, undecodable and ISA-less cases. MIPS16e code
// (branches, extended branches, jal, jalx and register jumps leaving for MIPS32 or staying) goes
// through the same comparison with qemu, and a single step of the board's core from each transfer
// goes where qemu goes, into the code the target's ISA bit chooses.

#include "cores/mips/code/tests/gnu_tools.h"
#include "debug/threads/mips/dis_mips.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "debug/threads/run_requests.h"
#include "debug/threads/thread_memory.h"
#include "disasm/isa_mode_text.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// qemu's user-mode program lies here; the board runs the same code in kseg0 at the address with
// bit 31 set (branches are relative, jumps keep the region bits, so targets move alike).
constexpr const char* kQemuText = "-Ttext=0x410000";
constexpr std::uint32_t kBoardOffset = 0x80000000;

constexpr std::uint32_t kFlow = DISASM_FLOW_CONTROL;
constexpr std::uint32_t kSlot = DISASM_DELAY_SLOT;

// A register set before the instruction: to a number, or (label not empty) to a label's address.
struct RegisterValue {
    std::uint32_t number;
    std::int64_t value;
    std::string label;
};

struct FlowCase {
    const char* name;
    std::vector<RegisterValue> registers;
    // The instruction; "T" stands for the case's target label.
    std::string instruction;
    std::uint32_t flags;
    // The target is MIPS16 code, which returns to the instruction after the delay slot.
    bool mips16Target = false;
};

// Labels: case_<n> at the instruction, target_<n> where it may go (after_<n> after a MIPS16
// target).
const std::vector<FlowCase>& FlowCases() {
    static const std::vector<FlowCase> cases = {
        {"beq taken", {{8, 7, ""}, {9, 7, ""}}, "beq $8, $9, T", kFlow | DISASM_BRANCH | kSlot},
        {"beq not taken", {{8, 7, ""}, {9, 8, ""}}, "beq $8, $9, T", kFlow | DISASM_BRANCH | kSlot},
        {"bne taken", {{10, 1, ""}, {11, 2, ""}}, "bne $10, $11, T", kFlow | DISASM_BRANCH | kSlot},
        {"bne not taken",
         {{10, 5, ""}, {11, 5, ""}},
         "bne $10, $11, T",
         kFlow | DISASM_BRANCH | kSlot},
        {"bltz taken", {{12, -3, ""}}, "bltz $12, T", kFlow | DISASM_BRANCH | kSlot},
        {"bltz not taken", {{12, 0, ""}}, "bltz $12, T", kFlow | DISASM_BRANCH | kSlot},
        {"bgtz not taken", {{13, -1, ""}}, "bgtz $13, T", kFlow | DISASM_BRANCH | kSlot},
        {"b", {}, "b T", kFlow | DISASM_BRANCH | kSlot},
        {"j", {}, "j T", kFlow | DISASM_BRANCH | kSlot},
        {"jal", {}, "jal T", kFlow | DISASM_CALL | kSlot},
        {"bgezal taken", {{14, 4, ""}}, "bgezal $14, T", kFlow | DISASM_CALL | kSlot},
        {"jalr", {{25, 0, "T"}}, "jalr $25", kFlow | DISASM_CALL | kSlot},
        {"jr ra", {{31, 0, "T"}}, "jr $31", kFlow | DISASM_RETURN | kSlot},
        {"jr t9", {{25, 0, "T"}}, "jr $25", kFlow | DISASM_BRANCH | kSlot},
        {"jalx", {}, "jalx T", kFlow | DISASM_CALL | kSlot, true},
    };
    return cases;
}

std::string Replace(std::string text, const std::string& label) {
    const auto at = text.find('T');
    if (at != std::string::npos && (at + 1 == text.size())) {
        text.replace(at, 1, label);
    }
    return text;
}

// The program: each case sets its registers, runs its instruction (with a delay slot), and both
// ways (the target, or the instruction after the slot, which branches to it) go on to the next.
std::string FlowProgram() {
    std::ostringstream s;
    s << "    .set noreorder\n    .globl __start\n__start:\n";
    const auto& cases = FlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string target = "target_" + std::to_string(i);
        for (const RegisterValue& r : cases[i].registers) {
            if (r.label.empty()) {
                s << "    li $" << r.number << ", " << r.value << "\n";
            } else {
                s << "    la $" << r.number << ", " << target << "\n";
            }
        }
        const std::string after = cases[i].mips16Target ? "after_" + std::to_string(i) : target;
        s << "    .globl case_" << i << "\ncase_" << i << ":\n    "
          << Replace(cases[i].instruction, target) << "\n    nop\n    b " << after << "\n    nop\n";
        if (cases[i].mips16Target) {
            s << "    .set mips16\n    .globl " << target << "\n"
              << target << ":\n    jr $31\n    nop\n    .set nomips16\n    .align 2\n";
        } else {
            s << "    .globl " << target << "\n";
        }
        s << after << ":\n";
    }
    // exit(0)
    s << "    li $2, 4001\n    li $4, 0\n    syscall\n";
    return s.str();
}

struct BuiltProgram {
    std::map<std::string, std::uint32_t> symbols;
    std::string text;
    // The address of each instruction qemu ran, in order.
    std::vector<std::uint32_t> run;

    // qemu's next instruction after the one at the address (the last time it ran) and the
    // delay slot at slot (0: none), which runs as a block of its own when qemu runs one
    // instruction per block; 0 when qemu never ran it.
    std::uint32_t NextAfter(std::uint32_t at, std::uint32_t slot) const {
        std::uint32_t next = 0;
        for (std::size_t k = 0; k + 2 < run.size(); ++k) {
            if (run[k] == at) {
                next = slot != 0 && run[k + 1] == slot ? run[k + 2] : run[k + 1];
            }
        }
        return next;
    }
};

// The program assembled, linked and run by qemu (on its default core, or the one named).
BuiltProgram BuildAndRun(bool bigEndian, const std::string& program = FlowProgram(),
                         const std::string& qemuCpu = "") {
    using mips_code_test::run_tool;
    const std::string prefix =
        bigEndian ? "/usr/bin/mips-linux-gnu-" : "/usr/bin/mipsel-linux-gnu-";
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "flow.s";
    const std::string o = dir.path() + "flow.o";
    const std::string exe = dir.path() + "flow";
    const std::string bin = dir.path() + "flow.bin";
    const std::string log = dir.path() + "flow.log";
    mips_code_test::write_file(s, program);
    run_tool({prefix + "as", "-mips32r2", "-o", o, s});
    run_tool({prefix + "ld", "-static", "-e", "__start", kQemuText, "-o", exe, o});
    run_tool({prefix + "objcopy", "-O", "binary", "-j", ".text", exe, bin});
    BuiltProgram built;
    built.text = test_support::file_contents(bin);
    for (const std::string& line : test_support::output_lines(run_tool({prefix + "nm", exe}))) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            built.symbols[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        }
    }
    std::vector<std::string> qemu = {bigEndian ? "/usr/bin/qemu-mips" : "/usr/bin/qemu-mipsel"};
    if (!qemuCpu.empty()) {
        qemu.insert(qemu.end(), {"-cpu", qemuCpu});
    }
    qemu.insert(qemu.end(), {"-singlestep", "-d", "in_asm", "-D", log, exe});
    run_tool(qemu);
    bool blockStart = false;
    for (const std::string& line : test_support::output_lines(test_support::file_contents(log))) {
        if (line.compare(0, 3, "IN:") == 0) {
            blockStart = true;
        } else if (blockStart && line.compare(0, 2, "0x") == 0) {
            built.run.push_back(
                static_cast<std::uint32_t>(std::stoul(line.substr(2, 8), nullptr, 16)));
            blockStart = false;
        }
    }
    return built;
}

// The board's view of a qemu address: kseg0, sign-extended as the 64-bit thread holds it.
std::uint64_t OnBoard(std::uint32_t qemuAddress) {
    return 0xFFFFFFFF00000000ull | (qemuAddress | kBoardOffset);
}

class DisMipsBoard : public ::testing::TestWithParam<bool> {
protected:
    // The board's 32-bit core of the profile (empty: the default one).
    explicit DisMipsBoard(const std::string& profile = "")
        : server({"--tap",
                  std::string("mips32,halted,endian=") + (GetParam() ? "big" : "little") +
                      (profile.empty() ? "" : ",profile=" + profile),
                  "--elf", "none"},
                 "dis mips"),
          session(server) {}

    CThreadMIPS& Thread() {
        auto held = session.facade.threadView.LockThread(session.id).Acquire();
        auto* thread = dynamic_cast<CThreadMIPS*>(&*held);
        if (thread == nullptr) {
            throw std::runtime_error("the board's thread is no MIPS thread");
        }
        return *thread;
    }

    TargetAddress At(std::uint64_t address) {
        return TargetAddress(address, Thread().addressKind());
    }

    void WriteCode(std::uint64_t address, const std::string& bytes) {
        const MemoryAccessResults written =
            Thread().WriteMemoryChecked(At(address), bytes.size(), bytes.data(), {});
        ASSERT_TRUE(written.AllSucceeded());
    }

    void WriteRegister(std::uint32_t number, std::uint64_t value) {
        ASSERT_TRUE(Thread().WriteRegistersByIndex(
            RegisterSpecification{number, 0, CGenericThread::kNoRegister}, integer_variant(value)));
    }

    // The request and status texts of the thread's current request.
    std::string RequestState() {
        auto target = session.facade.targetView.LockTarget(session.id.corePart).Acquire();
        std::string request;
        std::string status;
        run_requests::GetStopStateText(*target, session.id, request, status);
        return request + " / " + status;
    }

    // Stores a run-control request on the thread and releases the thread, connecting it again
    // until the request has completed (each release lets it go on); false when it never does.
    bool Carry(std::int32_t kind) {
        CVORN& facade = session.facade;
        const STPID& id = session.id;
        {
            auto target = facade.targetView.LockTarget(id.corePart).Acquire();
            if (!run_requests::SetStopState(*target, id, kind, TargetAddress(), "", false)) {
                ADD_FAILURE() << "the thread refuses the request: " << RequestState();
                return false;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            facade.threadView.DisconnectThread(id);
            bool newlyConnected = false;
            if (!facade.threadView.ConnectThread(id, newlyConnected)) {
                return false;
            }
            const std::string state = RequestState();
            if (state.size() >= 9 && state.compare(state.size() - 9, 9, "COMPLETED") == 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << state;
                return false;
            }
        }
    }

    // The raw PC (compressed code's carries the ISA bit), cut to the core's 32 bits, after one
    // single step of the board's core from the address (written as it is: the thread has no
    // program to tell the code's ISA); the registers stay as written. 0 when the step does not
    // complete.
    std::uint32_t StepFrom(std::uint64_t address) {
        WriteRegister(kPcNumber, address);
        if (!Carry(run_requests::kSingleStep)) {
            return 0;
        }
        return static_cast<std::uint32_t>(Thread().ReadRegisterByNumber(kPcNumber).to_uint64());
    }
    static constexpr std::uint32_t kPcNumber = 66;

    // The front end over a request of the bytes (in memory order) at the address.
    DisassemblyResult Decode(std::uint64_t address, const std::vector<std::uint8_t>& bytes,
                             std::uint32_t offset, std::uint32_t options, std::uint32_t isaMode,
                             bool& decoded) {
        DisassemblyRequest request;
        request.address = At(address);
        request.buffer = bytes.data();
        request.length = static_cast<std::uint32_t>(bytes.size());
        request.offset = offset;
        request.options = options;
        request.isaMode = isaMode;
        DisassemblyResult result;
        decoded = Thread().GetDisassembler().Disassemble(request, result);
        return result;
    }

    std::vector<std::uint8_t> Words(const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint32_t w : words) {
            for (int i = 0; i < 4; ++i) {
                const int shift = GetParam() ? 24 - 8 * i : 8 * i;
                bytes.push_back(static_cast<std::uint8_t>(w >> shift));
            }
        }
        return bytes;
    }

    xq_sim_probe::served_probe server;
    xq_test::board_thread_session session;
};

TEST_P(DisMipsBoard, TracedTargetsAreWhereQemuGoesNext) {
    const bool bigEndian = GetParam();
    const BuiltProgram built = BuildAndRun(bigEndian);
    ASSERT_FALSE(built.run.empty());
    WriteCode(OnBoard(built.symbols.at("__start")), built.text);
    ASSERT_TRUE(Carry(run_requests::kStop));
    const auto& cases = FlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FlowCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::uint32_t at = built.symbols.at("case_" + std::to_string(i));
        const std::uint32_t target = built.symbols.at("target_" + std::to_string(i));
        const std::uint32_t next = built.NextAfter(at, at + 4);
        ASSERT_NE(next, 0u);
        for (const RegisterValue& r : c.registers) {
            WriteRegister(r.number,
                          r.label.empty() ? static_cast<std::uint64_t>(r.value) : OnBoard(target));
        }
        const auto result = mips_thread::DecodeInstructionAt(Thread(), At(OnBoard(at)), true);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->flowFlags, c.flags);
        EXPECT_EQ(result->size, 4u);
        EXPECT_EQ(result->delaySlotSize, 4u);
        if (c.mips16Target) {
            // A mode switch: the core's compressed ISA follows.
            EXPECT_TRUE(mips_isa::IsCompressedIsa(result->nextIsaMode))
                << std::hex << result->nextIsaMode;
        } else {
            EXPECT_EQ(result->nextIsaMode, result->isaMode);
        }
        ASSERT_FALSE(result->lines.empty());
        ASSERT_FALSE(result->lines[0].operands.empty());
        EXPECT_EQ(result->lines[0].operands[0].address1.value, OnBoard(next));
        // A single step of the board's core goes there too, into MIPS16 code after a jalx.
        EXPECT_EQ(StepFrom(OnBoard(at)),
                  static_cast<std::uint32_t>(OnBoard(next)) | (c.mips16Target ? 1u : 0u));
        // Without tracing: the flags, no target and no next ISA.
        const auto plain = mips_thread::DecodeInstructionAt(Thread(), At(OnBoard(at)), false);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(plain->flowFlags, c.flags);
        EXPECT_EQ(plain->nextIsaMode, 0u);
        EXPECT_EQ(plain->lines[0].operands.empty() ? TargetAddress::kind_unset
                                                   : plain->lines[0].operands[0].address1.kind,
                  TargetAddress::kind_unset);
    }
    // The instructions that set the registers transfer nothing.
    const auto li =
        mips_thread::DecodeInstructionAt(Thread(), At(OnBoard(built.run.front())), true);
    ASSERT_TRUE(li.has_value());
    EXPECT_EQ(li->flowFlags, 0u);
    EXPECT_EQ(li->delaySlotSize, 0u);
}

// --- MIPS16e code --------------------------------------------------------------------------------

// A register a MIPS16e case sets: to a number, or to a label's address (odd: MIPS16e code, whose
// address has the ISA bit set).
struct Mips16Register {
    std::uint32_t number;
    std::uint32_t value;
    bool label = false;
    bool odd = false;
};

struct Mips16FlowCase {
    const char* name;
    std::vector<Mips16Register> registers;
    // The instruction (".t" asks gas for the 16-bit form); "T" stands for the target label.
    std::string instruction;
    std::uint32_t flags;
    // The instruction's bytes and its delay slot's.
    std::uint32_t size;
    std::uint32_t delaySlot;
    // The target is MIPS32 code, which jumps back to the case's end.
    bool mips32Target = false;
    // The target lies beyond the reach of the 16-bit form, so the branch is extended.
    bool far = false;
};

const std::vector<Mips16FlowCase>& Mips16FlowCases() {
    static const std::vector<Mips16FlowCase> cases = {
        {"b", {}, "b.t T", kFlow | DISASM_BRANCH, 2, 0},
        {"beqz taken", {{2, 0}}, "beqz.t $2, T", kFlow | DISASM_BRANCH, 2, 0},
        {"beqz not taken", {{2, 1}}, "beqz.t $2, T", kFlow | DISASM_BRANCH, 2, 0},
        {"bnez taken", {{16, 3}}, "bnez.t $16, T", kFlow | DISASM_BRANCH, 2, 0},
        {"bteqz taken", {{24, 0}}, "bteqz.t T", kFlow | DISASM_BRANCH, 2, 0},
        {"btnez not taken", {{24, 0}}, "btnez.t T", kFlow | DISASM_BRANCH, 2, 0},
        {"extended beqz taken", {{3, 0}}, "beqz $3, T", kFlow | DISASM_BRANCH, 4, 0, false, true},
        {"extended b", {}, "b T", kFlow | DISASM_BRANCH, 4, 0, false, true},
        {"jal", {}, "jal T", kFlow | DISASM_CALL | kSlot, 4, 2},
        {"jalx to MIPS32", {}, "jalx T", kFlow | DISASM_CALL | kSlot, 4, 2, true},
        {"jr to MIPS16e", {{2, 0, true, true}}, "jr $2", kFlow | DISASM_BRANCH | kSlot, 2, 2},
        {"jr to MIPS32", {{2, 0, true, false}}, "jr $2", kFlow | DISASM_BRANCH | kSlot, 2, 2, true},
        {"jrc", {{3, 0, true, true}}, "jrc $3", kFlow | DISASM_BRANCH, 2, 0},
        {"jalr", {{4, 0, true, true}}, "jalr $4", kFlow | DISASM_CALL | kSlot, 2, 2},
        {"jalrc to MIPS32", {{5, 0, true, false}}, "jalrc $5", kFlow | DISASM_CALL, 2, 0, true},
        {"jr ra", {{31, 0, true, true}}, "jr $31", kFlow | DISASM_BRANCH | kSlot, 2, 2},
        {"jrc ra", {{31, 0, true, true}}, "jrc $31", kFlow | DISASM_RETURN, 2, 0},
    };
    return cases;
}

// The program: MIPS32 start-up code enters the MIPS16e cases with a jalx; each case sets its
// registers, runs its instruction (with its delay slot), and both ways go on to the next case;
// a MIPS32 target comes back with a jalx. MIPS32 code ends the program with exit(0).
std::string Mips16FlowProgram() {
    std::ostringstream s;
    s << "    .set noreorder\n    .globl __start\n__start:\n    jalx m16_start\n    nop\n"
      << "    .set mips16\n    .align 2\nm16_start:\n";
    const auto& cases = Mips16FlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Mips16FlowCase& c = cases[i];
        const std::string target = "target_" + std::to_string(i);
        const std::string after = "after_" + std::to_string(i);
        for (const Mips16Register& r : c.registers) {
            // t8 and ra are written through v0: cmpi gives t8 v0 XOR 0.
            const std::uint32_t via = r.number == 24 || r.number == 31 ? 2 : r.number;
            // A MIPS16e label's address carries the ISA bit already.
            if (r.label) {
                s << "    la $" << via << ", " << target << "\n";
            } else {
                s << "    li $" << via << ", " << r.value << "\n";
            }
            if (r.number == 24) {
                s << "    cmpi $2, 0\n";
            } else if (r.number == 31) {
                s << "    move $31, $2\n";
            }
        }
        s << "    .globl case_" << i << "\ncase_" << i << ":\n    "
          << Replace(c.instruction, target) << "\n";
        if (c.delaySlot != 0) {
            s << "    nop\n";
        }
        s << "    b " << after << "\n";
        if (c.far) {
            s << "    .space 2400\n";
        }
        // Local labels: a 16-bit branch cannot reach a global symbol, which a relocation names.
        // A jump's target is 4-byte aligned.
        if (c.mips32Target || c.instruction.rfind("jal ", 0) == 0) {
            s << "    .align 2\n";
        }
        if (c.mips32Target) {
            s << "    .set nomips16\n"
              << target << ":\n    jalx " << after << "\n    nop\n"
              << "    .set mips16\n    .align 2\n";
        } else {
            s << target << ":\n";
        }
        s << after << ":\n";
    }
    s << "    jalx exit32\n    nop\n    .set nomips16\n    .align 2\nexit32:\n"
      << "    li $2, 4001\n    li $4, 0\n    syscall\n";
    return s.str();
}

// Each transfer's traced target, decoded by the thread's front end from the board's copy of the
// code with the registers the case sets written to the core, is where qemu-mips runs next after
// the instruction and its delay slot; an even target leaves MIPS16e for MIPS32, an odd one stays.
// A single step of the board's core from the instruction (the ISA bit set) reaches it too, in
// the code the target's ISA bit chooses.
TEST_P(DisMipsBoard, Mips16eTracedTargetsAreWhereQemuGoesNext) {
    const BuiltProgram built = BuildAndRun(GetParam(), Mips16FlowProgram());
    ASSERT_FALSE(built.run.empty());
    WriteCode(OnBoard(built.symbols.at("__start")), built.text);
    ASSERT_TRUE(Carry(run_requests::kStop));
    const auto& cases = Mips16FlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Mips16FlowCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::uint32_t at = built.symbols.at("case_" + std::to_string(i));
        const std::uint32_t target = built.symbols.at("target_" + std::to_string(i));
        const std::uint32_t next = built.NextAfter(at, c.delaySlot != 0 ? at + c.size : 0);
        ASSERT_NE(next, 0u);
        for (const Mips16Register& r : c.registers) {
            WriteRegister(r.number,
                          r.label ? OnBoard(target) | (r.odd ? 1 : 0) : std::uint64_t{r.value});
        }
        // The instruction's bytes, as the board's RAM holds them, in a MIPS16e request.
        const std::size_t offset = at - built.symbols.at("__start");
        const std::vector<std::uint8_t> bytes(built.text.begin() + offset,
                                              built.text.begin() + offset + 8);
        bool decoded = false;
        const DisassemblyResult decode = Decode(
            OnBoard(at), bytes, 0, disassembly_options::kTracing | disassembly_options::kOpStrings,
            disasm::IsaMips16, decoded);
        ASSERT_TRUE(decoded);
        const DisassemblyResult* result = &decode;
        EXPECT_EQ(result->flowFlags, c.flags);
        EXPECT_EQ(result->size, c.size);
        EXPECT_EQ(result->delaySlotSize, c.delaySlot);
        EXPECT_TRUE(mips_isa::IsCompressedIsa(result->isaMode)) << std::hex << result->isaMode;
        if (c.mips32Target) {
            EXPECT_EQ(result->nextIsaMode, disasm::IsaMips32) << std::hex << result->nextIsaMode;
        } else {
            EXPECT_EQ(result->nextIsaMode, result->isaMode) << std::hex << result->nextIsaMode;
        }
        ASSERT_FALSE(result->lines.empty());
        ASSERT_FALSE(result->lines[0].operands.empty());
        EXPECT_EQ(result->lines[0].operands[0].address1.value, OnBoard(next));
        const std::uint32_t isaBit = c.mips32Target ? 0 : 1;
        EXPECT_EQ(StepFrom(OnBoard(at) | 1), static_cast<std::uint32_t>(OnBoard(next)) | isaBit)
            << std::hex << OnBoard(at);
    }
}

TEST_P(DisMipsBoard, EretReturnsToEpcOrErrorEpcAndAJumpToCompressedCodeSwitchesIsa) {
    // eret and jr ra, decoded from the request's buffer at a kseg0 address.
    const std::uint64_t code = OnBoard(0x00600000);
    const std::vector<std::uint8_t> bytes = Words({0x42000018, 0x03E00008, 0x00000000});
    constexpr std::uint32_t kStatus = 84, kEpc = 72 + 14, kErrorEpc = 72 + 30,
                            kConfig3 = 72 + 16 + 96;
    WriteRegister(kEpc, OnBoard(0x00601230));
    WriteRegister(kErrorEpc, OnBoard(0x00604560));
    const std::uint64_t status = Thread().ReadRegisterByNumber(kStatus).to_uint64();
    const std::uint32_t options = disassembly_options::kTracing | disassembly_options::kOpStrings;
    for (const bool erl : {false, true}) {
        SCOPED_TRACE(erl ? "ERL" : "no ERL");
        WriteRegister(kStatus, erl ? status | 4 : status & ~std::uint64_t{4});
        bool decoded = false;
        const DisassemblyResult eret = Decode(code, bytes, 0, options, 0, decoded);
        EXPECT_TRUE(decoded);
        EXPECT_EQ(eret.lines.at(0).mnemonic, "eret");
        EXPECT_EQ(eret.flowFlags, kFlow | DISASM_EXCEPTION_RETURN);
        EXPECT_EQ(eret.delaySlotSize, 0u);
        EXPECT_EQ(eret.lines.at(0).operands.at(0).address1.value,
                  OnBoard(erl ? 0x00604560 : 0x00601230));
    }
    WriteRegister(kStatus, status);
    // A return to an odd address goes to the compressed code of the core (Config3.ISA: microMIPS,
    // else MIPS16e2 when Config5 says so, else MIPS16).
    WriteRegister(31, OnBoard(0x00601235));
    bool decoded = false;
    const DisassemblyResult jr = Decode(code, bytes, 4, options, 0, decoded);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(jr.flowFlags, kFlow | DISASM_RETURN | kSlot);
    EXPECT_EQ(jr.lines.at(0).operands.at(0).address1.value, OnBoard(0x00601234));
    const std::uint64_t config3 = Thread().ReadRegisterByNumber(kConfig3).to_uint64();
    const bool microMips = (config3 >> 14 & 3) != 0;
    if (microMips) {
        EXPECT_TRUE(jr.nextIsaMode == disasm::IsaMicroMips ||
                    jr.nextIsaMode == disasm::IsaMicroMips64)
            << std::hex << jr.nextIsaMode;
    } else {
        EXPECT_TRUE(jr.nextIsaMode == disasm::IsaMips16 || jr.nextIsaMode == disasm::IsaMips16e2)
            << std::hex << jr.nextIsaMode;
    }
    EXPECT_NE(jr.nextIsaMode, jr.isaMode);
}

TEST_P(DisMipsBoard, TrapsAreFlowAndNoLoadOrStore) {
    // break; sdbbp; lw v0,0(sp): in the board's RAM, decoded through the thread.
    const std::uint64_t code = OnBoard(0x00602000);
    const std::vector<std::uint8_t> bytes = Words({0x0000000D, 0x7000003F, 0x8FA20000});
    WriteCode(code, std::string(bytes.begin(), bytes.end()));
    for (const std::uint64_t at : {code, code + 4}) {
        const auto trap = mips_thread::DecodeInstructionAt(Thread(), At(at), false);
        ASSERT_TRUE(trap.has_value());
        EXPECT_EQ(trap->flowFlags, kFlow | DISASM_TRAP);
        // The trap bit is the geometry's load-or-store bit; a trap is neither.
        EXPECT_FALSE(Thread().IsLoadStoreAt(At(at)));
    }
    const auto load = mips_thread::DecodeInstructionAt(Thread(), At(code + 8), false);
    ASSERT_TRUE(load.has_value());
    EXPECT_EQ(load->flowFlags, 0u);
}

TEST_P(DisMipsBoard, MisalignedUndecodableAndIsaLessRequests) {
    const std::uint64_t code = OnBoard(0x00600000);
    // addiu sp,sp,-24; a word no MIPS64 decoder knows; lui gp,0x2 (names alike in every ABI).
    const std::vector<std::uint8_t> bytes = Words({0x27BDFFE8, 0xEC000000, 0x3C1C0002, 0});
    const std::uint32_t options = disassembly_options::kOpStrings;
    const auto value = [&](std::size_t from, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t byte = GetParam() ? from + i : from + n - 1 - i;
            v = v << 8 | bytes[byte];
        }
        return v;
    };
    const auto hex = [](std::uint32_t v) {
        std::ostringstream s;
        s << "0x" << std::hex << v;
        return s.str();
    };
    struct {
        std::uint32_t offset;
        bool decodes;
        std::string mnemonic;
        std::string operand;
        std::uint32_t size;
    } cases[] = {
        {0, true, "addiu", "sp,sp,-24", 4},
        // Two bytes short of the next instruction: those two bytes, as a value.
        {2, false, ".word", hex(value(2, 2)), 2},
        // One byte short of an instruction boundary past three bytes: the value is four bytes.
        {9, false, ".word", hex(value(9, 4)), 3},
        {4, false, ".word", hex(value(4, 4)), 4},
        {8, true, "lui", "gp,0x2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        bool decoded = !c.decodes;
        const DisassemblyResult result = Decode(code, bytes, c.offset, options, 0, decoded);
        EXPECT_EQ(decoded, c.decodes);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].mnemonic, c.mnemonic);
        ASSERT_EQ(result.lines[0].operands.size(), 1u);
        EXPECT_EQ(result.lines[0].operands[0].text, c.operand);
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(result.longForm, 0u);
        EXPECT_EQ(result.flowFlags, 0u);
        // The ISA of the thread at the address, as it reports it.
        EXPECT_EQ(result.isaMode,
                  mips_isa::IsaOf(Thread().GetIsaModeAtAddress(At(code + c.offset), false)));
    }
    // A mode word with extension bits but no ISA code: the instruction's ISA word is the
    // unspecified one, of 4-byte instructions, and it decodes as MIPS32 code.
    bool decoded = false;
    const DisassemblyResult unspecified = Decode(code, bytes, 0, options, disasm::AseDsp, decoded);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(unspecified.isaMode, IsaUnspecified);
    EXPECT_EQ(unspecified.lines.at(0).mnemonic, "addiu");
    const DisassemblyResult halfway = Decode(code, bytes, 2, options, disasm::AseDsp, decoded);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(halfway.size, 2u);
    EXPECT_EQ(halfway.isaMode, IsaUnspecified);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DisMipsBoard, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

// --- microMIPS code on the M14K profile ----------------------------------------------------------

struct MicroMipsFlowCase {
    const char* name;
    // Set before the instruction: to a number, or to the target's address (odd: microMIPS code).
    std::vector<Mips16Register> registers;
    // "T" stands for the target label.
    std::string instruction;
    // The delay slot's instruction (empty: a compact transfer).
    std::string delaySlot;
    // The target is MIPS32 code, which comes back with a jalx.
    bool mips32Target = false;
};

const std::vector<MicroMipsFlowCase>& MicroMipsFlowCases() {
    static const std::vector<MicroMipsFlowCase> cases = {
        {"b16", {}, "b16 T", "nop16"},
        {"beqz16 taken", {{2, 0}}, "beqz16 $2, T", "nop16"},
        {"bnez16 not taken", {{3, 0}}, "bnez16 $3, T", "nop16"},
        {"beq taken", {{8, 7}, {9, 7}}, "beq $8, $9, T", "nop32"},
        {"bne not taken", {{8, 7}, {9, 7}}, "bne $8, $9, T", "nop16"},
        {"bltz taken", {{12, 0xFFFFFFFD}}, "bltz $12, T", "nop32"},
        {"bgezal taken", {{14, 4}}, "bgezal $14, T", "nop32"},
        {"beqzc taken", {{10, 0}}, "beqzc $10, T", ""},
        {"bnezc not taken", {{10, 0}}, "bnezc $10, T", ""},
        {"j", {}, "j T", "nop32"},
        {"jal", {}, "jal T", "nop32"},
        {"jals", {}, "jals T", "nop16"},
        {"jalx to MIPS32", {}, "jalx T", "nop32", true},
        {"jr to microMIPS", {{2, 0, true, true}}, "jr $2", "nop16"},
        {"jr to MIPS32", {{2, 0, true, false}}, "jr $2", "nop16", true},
        {"jrc", {{3, 0, true, true}}, "jrc $3", ""},
        {"jalr", {{4, 0, true, true}}, "jalr $4", "nop32"},
        {"jalrs to MIPS32", {{5, 0, true, false}}, "jalrs $5", "nop16", true},
        {"jr ra", {{31, 0, true, true}}, "jr $31", "nop16"},
        {"jraddiusp", {{31, 0, true, true}}, "jraddiusp 4", ""},
    };
    return cases;
}

// MIPS32 start-up code enters the microMIPS cases with a jalx; each case sets its registers, runs
// its instruction (and delay slot, at slot_<n>), and both ways go on to the next case.
std::string MicroMipsFlowProgram() {
    std::ostringstream s;
    s << "    .set noreorder\n    .globl __start\n__start:\n    jalx mm_start\n    nop\n"
      << "    .set micromips\n    .align 2\nmm_start:\n";
    const auto& cases = MicroMipsFlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MicroMipsFlowCase& c = cases[i];
        const std::string n = std::to_string(i);
        for (const Mips16Register& r : c.registers) {
            // A microMIPS label's address carries the ISA bit already.
            if (r.label) {
                s << "    la $" << r.number << ", target_" << n << "\n";
            } else {
                s << "    li $" << r.number << ", " << static_cast<std::int32_t>(r.value) << "\n";
            }
        }
        s << "    .globl case_" << n << "\ncase_" << n << ":\n    "
          << Replace(c.instruction, "target_" + n) << "\n";
        if (!c.delaySlot.empty()) {
            s << "slot_" << n << ":\n    " << c.delaySlot << "\n";
        }
        // Jump targets 4-byte aligned in either code; labels right before an instruction of
        // theirs.
        s << "    b16 after_" << n << "\n    nop16\n    .align 2\n";
        if (c.mips32Target) {
            s << "    .set nomicromips\ntarget_" << n << ":\n    jalx after_" << n
              << "\n    nop\n    .set micromips\n    .align 2\nafter_" << n << ":\n";
        } else {
            s << "target_" << n << ":\nafter_" << n << ":\n";
        }
    }
    s << "    jalx exit32\n    nop32\n    .set nomicromips\n    .align 2\nexit32:\n"
      << "    li $2, 4001\n    li $4, 0\n    syscall\n";
    return s.str();
}

class DisMipsBoardMicroMips : public DisMipsBoard {
protected:
    DisMipsBoardMicroMips() : DisMipsBoard("M14K") {}
};

// A single step of the board's M14K core from each microMIPS transfer (the ISA bit set, the
// registers as the case sets them) goes where qemu's M14K runs next after the instruction and its
// delay slot: microMIPS code (odd) or, for an even target, MIPS32 code.
TEST_P(DisMipsBoardMicroMips, StepsGoWhereQemuGoesNext) {
    const BuiltProgram built = BuildAndRun(GetParam(), MicroMipsFlowProgram(), "M14K");
    ASSERT_FALSE(built.run.empty());
    WriteCode(OnBoard(built.symbols.at("__start")), built.text);
    ASSERT_TRUE(Carry(run_requests::kStop));
    const auto& cases = MicroMipsFlowCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MicroMipsFlowCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(i);
        const std::uint32_t at = built.symbols.at("case_" + n) & ~1u;
        const std::uint32_t target = built.symbols.at("target_" + n) & ~1u;
        const std::uint32_t slot = c.delaySlot.empty() ? 0 : built.symbols.at("slot_" + n) & ~1u;
        const std::uint32_t next = built.NextAfter(at, slot);
        ASSERT_NE(next, 0u);
        for (const Mips16Register& r : c.registers) {
            WriteRegister(r.number,
                          r.label ? OnBoard(target) | (r.odd ? 1 : 0) : std::uint64_t{r.value});
        }
        const std::uint32_t isaBit = c.mips32Target ? 0 : 1;
        EXPECT_EQ(StepFrom(OnBoard(at) | 1), static_cast<std::uint32_t>(OnBoard(next)) | isaBit)
            << std::hex << OnBoard(at);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DisMipsBoardMicroMips, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

} // namespace
