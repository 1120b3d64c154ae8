// Programs on the simulated MIPS board debugged end to end: this project's protocol client drives
// the real XQ-sim, whose MIPS32 core model reaches the mips_board program over the socket TAP.
// What the tests expect comes from outside the model: register values from the MIPS objdump's
// reading of the program, single-step traces from qemu-user running the same code, TLB contents
// and memory words from the tests' own literals. Both byte orders.

#include "xq_sim_board_session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

namespace {

using namespace xq_sim_board;

#ifdef XQ_MIPS_OBJDUMP
const char* const objdump_file = XQ_MIPS_OBJDUMP;
#else
const char* const objdump_file = nullptr;
#endif
#if defined(XQ_QEMU_MIPS) && defined(XQ_QEMU_MIPSEL)
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

// Register indices of the o32 naming beyond those of the session.
constexpr std::uint32_t cp0_entry_hi = 72 + 10;
constexpr std::uint32_t cp0_epc = 72 + 14;
constexpr std::uint32_t cp0_config1 = 72 + 32 + 16;
// The core's trace control block: control B, the read and write pointers, and the trace data's
// memory type.
constexpr std::uint32_t trace_control_b = 704;
constexpr std::uint32_t trace_read_pointer = 7719;
constexpr std::uint32_t trace_write_pointer = 7720;
constexpr std::uint32_t trace_data_space = 32;

// MIPS32 TLB entry bits: EntryLo's G, V, D and the cacheability field (3, cacheable).
constexpr std::uint32_t lo_global = 1u << 0;
constexpr std::uint32_t lo_valid = 1u << 1;
constexpr std::uint32_t lo_dirty = 1u << 2;
constexpr std::uint32_t lo_cacheable = 3u << 3;

// One instruction as the MIPS objdump prints it ("address:\tword \tmnemonic\toperands").
struct instruction {
    std::uint32_t address = 0;
    std::uint32_t word = 0;
    std::string mnemonic;
    std::string operands;
};

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The instructions of an ELF's code, by address; registers are printed as $n.
std::map<std::uint32_t, instruction> disassembly_of(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({objdump_file, "-d", "-M", "reg-names=numeric", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("objdump failed on " + elf);
    }
    std::map<std::uint32_t, instruction> code;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() < 3 || fields[0].empty() || fields[0].back() != ':') {
            continue;
        }
        const std::string address = trimmed(fields[0].substr(0, fields[0].size() - 1));
        const std::string word = trimmed(fields[1]);
        if (address.empty() || word.size() != 8 ||
            address.find_first_not_of("0123456789abcdef") != std::string::npos ||
            word.find_first_not_of("0123456789abcdef") != std::string::npos) {
            continue;
        }
        instruction one;
        one.address = static_cast<std::uint32_t>(std::stoull(address, nullptr, 16));
        one.word = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        one.mnemonic = trimmed(fields[2]);
        one.operands = fields.size() > 3 ? trimmed(fields[3]) : std::string();
        code[one.address] = one;
    }
    return code;
}

// "$12" -> 12.
std::uint32_t register_number(const std::string& text) {
    if (text.size() < 2 || text[0] != '$') {
        throw std::runtime_error("not a register: " + text);
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(1)));
}

std::vector<std::string> operands_of(const instruction& one) {
    std::vector<std::string> operands;
    std::istringstream parts(one.operands);
    for (std::string operand; std::getline(parts, operand, ',');) {
        operands.push_back(trimmed(operand));
    }
    return operands;
}

// What the register program leaves in the GPRs, HI and LO at registers_loaded, worked out from
// the instructions objdump reads between _start and that label. The program only loads
// constants (lui, ori) and moves them to HI and LO; anything else fails the test.
struct loaded_registers {
    std::uint32_t gpr[32] = {};
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;
};

loaded_registers registers_loaded_by(const std::map<std::uint32_t, instruction>& code,
                                     std::uint32_t from, std::uint32_t to) {
    loaded_registers state;
    for (auto it = code.lower_bound(from); it != code.end() && it->first < to; ++it) {
        const instruction& one = it->second;
        const std::vector<std::string> operands = operands_of(one);
        if (one.mnemonic == "lui" && operands.size() == 2) {
            state.gpr[register_number(operands[0])] =
                static_cast<std::uint32_t>(std::stoul(operands[1], nullptr, 0)) << 16;
        } else if (one.mnemonic == "ori" && operands.size() == 3) {
            state.gpr[register_number(operands[0])] =
                state.gpr[register_number(operands[1])] |
                static_cast<std::uint32_t>(std::stoul(operands[2], nullptr, 0));
        } else if (one.mnemonic == "mthi" && operands.size() == 1) {
            state.hi = state.gpr[register_number(operands[0])];
        } else if (one.mnemonic == "mtlo" && operands.size() == 1) {
            state.lo = state.gpr[register_number(operands[0])];
        } else {
            ADD_FAILURE() << "unexpected instruction at 0x" << std::hex << one.address << ": "
                          << one.mnemonic << " " << one.operands;
        }
        state.gpr[0] = 0;
    }
    return state;
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

class XqSimMipsProgramTest : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }

    void SetUp() override {
        if (!available() || objdump_file == nullptr) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS binutils are not "
                            "built here";
        }
    }

    void TearDown() override { board_.reset(); }

    // Starts the board with one core running the named program (items: more items of the
    // core's description, each after a comma).
    void start(const std::string& name, const std::string& items = "") {
        elf_ = program(name, big_endian());
        symbols_ = symbols_of(elf_);
        board_ = std::make_unique<session>(std::vector<std::string>{
            "--tap", (big_endian() ? "mips32" : "mips32,endian=little") + items, "--elf", elf_});
        device_ = &board_->device();
    }

    std::uint32_t at(const std::string& name) const {
        const auto found = symbols_.find(name);
        if (found == symbols_.end()) {
            throw std::runtime_error(name + " is not in " + elf_);
        }
        return found->second.address;
    }

    // Runs the halted core from where it is until it stops at a software breakpoint placed at
    // `address` (the instruction is put back afterwards).
    Nail::TamselStatus run_to(std::uint32_t address) {
        const std::uint32_t original = board_->read_word(address);
        board_->write_word(address, sdbbp);
        board_->resume();
        const Nail::TamselStatus status = board_->wait_stopped();
        board_->write_word(address, original);
        EXPECT_EQ(session::state_of(status), state_sw_break);
        EXPECT_EQ(session::pc_of(status), address);
        return status;
    }

    // Halts the core in a loop at `loop` that the program reaches by itself; a halt that came
    // before it runs the program on until it gets there.
    void halt_at(std::uint32_t loop) {
        board_->halt();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session::pc_of(board_->state()) != loop &&
               std::chrono::steady_clock::now() < deadline) {
            board_->resume();
            board_->halt();
        }
        ASSERT_EQ(session::pc_of(board_->state()), loop);
    }

    // Whether a read of `count` words at `address` is refused (an error or a short transfer).
    bool read_refused(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0);
        std::uint32_t done = 0;
        try {
            device_->ReadMemory(core0, 0, TargetAddress(address, 0), 4, count, words.data(), done,
                                host_order, nullptr, std::nullopt);
        } catch (const Nail::Error::any&) {
            return true;
        }
        return done < count;
    }
    bool write_refused(std::uint32_t address, std::uint32_t value) {
        std::uint32_t done = 0;
        try {
            device_->WriteMemory(core0, 0, TargetAddress(address, 0), 4, 1, &value, done,
                                 host_order, nullptr, std::nullopt);
        } catch (const Nail::Error::any&) {
            return true;
        }
        return done < 1;
    }

    void steps_follow_qemu(const std::string& name, const std::vector<std::string>& functions,
                           std::size_t steps, bool traced = false);
    // With trace recording on, the words of the core's trace control block read back through
    // XQ-sim and the board's executed-PC log both hold, one step each, the PCs stepped.
    void expect_trace_of(const std::vector<std::uint32_t>& stepped);

    std::string elf_;
    std::map<std::string, symbol> symbols_;
    std::unique_ptr<session> board_;
    Nail::IDevice* device_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Every register of the register program

TEST_P(XqSimMipsProgramTest, EveryGprHiLoAndThePcAsTheProgramLoadedThem) {
    start("registers");
    const std::uint32_t loop = at("registers_loaded");
    const loaded_registers expected = registers_loaded_by(disassembly_of(elf_), at("_start"), loop);
    // The program's own constants, not zero: the parse found them all.
    for (std::uint32_t r = 1; r < 32; ++r) {
        ASSERT_NE(expected.gpr[r], 0u) << "no constant found for $" << r;
    }
    ASSERT_NE(expected.hi, 0u);
    ASSERT_NE(expected.lo, 0u);

    // The loop is a branch to itself with a nop in its delay slot: a halt inside it reports
    // the branch.
    halt_at(loop);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 0; r < 32; ++r) {
        ids.push_back(r);
    }
    ids.insert(ids.end(), {reg_hi, reg_lo, reg_pc});
    const auto check = [&](const char* when) {
        const std::vector<std::uint64_t> values = board_->registers(ids);
        ASSERT_EQ(values.size(), ids.size()) << when;
        for (std::uint32_t r = 0; r < 32; ++r) {
            EXPECT_EQ(values[r], expected.gpr[r]) << when << ": $" << r;
        }
        EXPECT_EQ(values[32], expected.hi) << when << ": HI";
        EXPECT_EQ(values[33], expected.lo) << when << ": LO";
        EXPECT_EQ(values[34], loop) << when << ": PC";
    };
    check("halted in the loop");

    // A step runs the branch and its delay slot: the PC comes back to the loop and the debug
    // engine's own use of registers leaves none of the program's changed.
    board_->resume(1);
    const Nail::TamselStatus stepped = board_->wait_stopped();
    EXPECT_EQ(session::state_of(stepped), state_single_stepped);
    EXPECT_EQ(session::pc_of(stepped), loop);
    check("after a step");
}

// ---------------------------------------------------------------------------------------------
// Single steps against qemu-user

// qemu's trace of a program: the PCs it logged ("pc=0x... HI=... LO=... ds FLAGS ...") from the
// first at `entry` on, as offsets from `first`, up to `count` of them; all must lie in
// [first, end). The branch field of the hidden flags (bits 11 to 13) is set while an instruction
// runs in a delay slot, which qemu logs on a line of its own and a single step of the core runs
// together with its branch: those lines are left out.
std::vector<std::uint32_t> qemu_steps(const std::string& log_file, std::uint32_t entry,
                                      std::uint32_t first, std::uint32_t end, std::size_t count) {
    constexpr std::uint32_t branch_flags = 0x3800;
    std::ifstream log(log_file);
    std::vector<std::uint32_t> offsets;
    bool inside = false;
    std::string line;
    while (offsets.size() < count && std::getline(log, line)) {
        if (line.rfind("pc=0x", 0) != 0) {
            continue;
        }
        const auto pc = static_cast<std::uint32_t>(std::stoull(line.substr(5, 16), nullptr, 16));
        const std::size_t flags_at = line.find(" ds ");
        if (flags_at == std::string::npos) {
            throw std::runtime_error("no flags in qemu's line: " + line);
        }
        const auto flags =
            static_cast<std::uint32_t>(std::stoul(line.substr(flags_at + 4), nullptr, 16));
        inside = inside || pc == entry;
        if (!inside || (flags & branch_flags) != 0) {
            continue;
        }
        if (pc < first || pc >= end) {
            throw std::runtime_error("qemu left the stepped code at " + hex(pc));
        }
        offsets.push_back(pc - first);
    }
    return offsets;
}

// The code stepped: the named functions of a program, from the lowest address to the end of
// the last.
std::pair<std::uint32_t, std::uint32_t> code_window(const std::map<std::string, symbol>& symbols,
                                                    const std::vector<std::string>& functions) {
    std::uint32_t first = 0xFFFFFFFF;
    std::uint32_t end = 0;
    for (const std::string& name : functions) {
        const symbol& s = symbols.at(name);
        first = std::min(first, s.address);
        end = std::max(end, s.address + s.size);
    }
    return {first, end};
}

// From the entry of compute(), `steps` single steps of the board's build of `name` go through
// the PCs that qemu-user runs through in the Linux build of the same source; `functions` are the
// source's functions (compute first), the same code in both builds but for the immediates that
// hold link addresses. Afterwards the program runs to its end and has qemu's result.
void XqSimMipsProgramTest::steps_follow_qemu(const std::string& name,
                                             const std::vector<std::string>& functions,
                                             std::size_t steps, bool traced) {
    start(name, traced ? ",tcb" : "");
    const std::string linux_program = std::string(programs_folder()) + "/mips_board_" + name + "_" +
                                      (big_endian() ? "be" : "le") + "_linux";
    const std::map<std::string, symbol> linux_symbols = symbols_of(linux_program);
    for (const std::string& function : functions) {
        ASSERT_EQ(linux_symbols.count(function), 1u) << function;
        ASSERT_EQ(symbols_.count(function), 1u) << function;
    }
    const auto [board_first, board_end] = code_window(symbols_, functions);
    const auto [linux_first, linux_end] = code_window(linux_symbols, functions);
    const std::uint32_t linux_entry = linux_symbols.at("compute").address;
    ASSERT_EQ(board_end - board_first, linux_end - linux_first);
    ASSERT_EQ(at("compute") - board_first, linux_entry - linux_first);
    const std::map<std::uint32_t, instruction> board_code = disassembly_of(elf_);
    const std::map<std::uint32_t, instruction> linux_code = disassembly_of(linux_program);
    std::size_t same = 0;
    for (std::uint32_t offset = 0; offset < board_end - board_first; offset += 4) {
        ASSERT_EQ(board_code.count(board_first + offset), 1u) << offset;
        ASSERT_EQ(linux_code.count(linux_first + offset), 1u) << offset;
        const instruction& b = board_code.at(board_first + offset);
        const instruction& l = linux_code.at(linux_first + offset);
        EXPECT_EQ(b.mnemonic, l.mnemonic) << "at offset " << offset;
        // Jumps hold 26 bits of target; other instructions only a 16-bit immediate.
        const bool jump = b.mnemonic == "j" || b.mnemonic == "jal";
        EXPECT_EQ(b.word >> (jump ? 26 : 16), l.word >> (jump ? 26 : 16)) << "at offset " << offset;
        same += b.word == l.word ? 1 : 0;
    }
    EXPECT_GE(same * 10, (board_end - board_first) / 4 * 8) << "too much of the code differs";

    const std::string log_file = board_->folder() + "qemu_" + name + ".log";
    const test_support::program_result ran =
        test_support::run_program({big_endian() ? qemu_big : qemu_little, "-singlestep", "-d",
                                   "nochain,cpu", "-D", log_file, linux_program});
    ASSERT_TRUE(ran.succeeded()) << ran.output;
    ASSERT_EQ(ran.output.size(), 9u) << ran.output;
    const auto qemu_result =
        static_cast<std::uint32_t>(std::stoul(ran.output.substr(0, 8), nullptr, 16));
    const std::vector<std::uint32_t> expected =
        qemu_steps(log_file, linux_entry, linux_first, linux_end, steps + 1);
    ASSERT_EQ(expected.size(), steps + 1) << "qemu's trace is too short";

    // The board: from the reset, to a breakpoint at the function's entry, then single steps.
    board_->halt();
    device_->Reset(core0, Nail::ResetType::hard_halt, false);
    board_->wait_stopped();
    const Nail::TamselStatus entry = run_to(at("compute"));
    std::vector<std::uint32_t> seen{session::pc_of(entry) - board_first};
    if (traced) {
        // Start: WE, TR and EN.
        board_->set_reg(trace_control_b, 0x80008001u);
    }
    for (std::size_t i = 0; i < steps; ++i) {
        board_->resume(1);
        const Nail::TamselStatus stepped = board_->wait_stopped();
        ASSERT_EQ(session::state_of(stepped), state_single_stepped) << "step " << i;
        seen.push_back(session::pc_of(stepped) - board_first);
    }
    EXPECT_EQ(seen, expected);
    if (traced) {
        std::vector<std::uint32_t> stepped;
        for (std::size_t i = 0; i < steps; ++i) {
            stepped.push_back(seen[i] + board_first);
        }
        expect_trace_of(stepped);
    }
    // Each other function was called within the steps.
    for (const std::string& function : functions) {
        const std::uint32_t called = at(function) - board_first;
        EXPECT_NE(std::find(seen.begin(), seen.end(), called), seen.end()) << function;
    }
    // Backward branches taken: some offset comes again.
    std::vector<std::uint32_t> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no loop";

    // Left to run, the stepped program computes what qemu printed.
    run_to(at("_done"));
    EXPECT_EQ(board_->read_word(at("program_result")), qemu_result);
}

void XqSimMipsProgramTest::expect_trace_of(const std::vector<std::uint32_t>& stepped) {
    // Stop (EN cleared, WE set), then put the read pointer at the oldest word (RM).
    board_->set_reg(trace_control_b, (board_->reg(trace_control_b) & ~1u) | 0x80000000u);
    EXPECT_EQ(stepped.size() * 8, board_->reg(trace_write_pointer));
    board_->set_reg(trace_control_b, board_->reg(trace_control_b) | 0x80010000u);
    EXPECT_EQ(0u, board_->reg(trace_read_pointer));
    const auto count = static_cast<std::uint32_t>(stepped.size());
    // Each word as two host-order words, the high half first.
    const std::vector<std::uint32_t> halves = board_->read_words(0, 2 * count, trace_data_space);
    std::vector<std::uint32_t> sequences, pcs;
    for (std::uint32_t k = 0; k < count; ++k) {
        sequences.push_back(halves[2 * k]);
        pcs.push_back(halves[2 * k + 1]);
    }
    std::vector<std::uint32_t> numbered(count);
    std::iota(numbered.begin(), numbered.end(), 0u);
    EXPECT_EQ(numbered, sequences);
    EXPECT_EQ(stepped, pcs);

    const std::string log_file = board_->folder() + "executed.log";
    board_->board().send("executed 0 " + log_file + "\n");
    ASSERT_EQ("", board_->board().wait_for("done executed 0 " + log_file));
    std::ifstream log(log_file);
    std::string first;
    std::uint64_t first_sequence = 1;
    ASSERT_TRUE(log >> first >> std::hex >> first_sequence);
    EXPECT_EQ("first", first);
    EXPECT_EQ(0u, first_sequence);
    std::vector<std::uint32_t> logged;
    for (std::uint64_t pc = 0; log >> pc;) {
        logged.push_back(static_cast<std::uint32_t>(pc));
    }
    EXPECT_EQ(stepped, logged);
    log.close();
    std::remove(log_file.c_str());
}

TEST_P(XqSimMipsProgramTest, SingleStepsThroughALoopAndACallFollowQemu) {
    if (qemu_big == nullptr) {
        GTEST_FAIL() << "qemu-user for MIPS is not installed here";
    }
    steps_follow_qemu("steps", {"compute", "steps_mix"}, 40);
}

// An iFlowtrace core: XQ-sim reaches the unit's registers by their indices, the trace word
// (index 920, 32 bits in the register table: the low half, the PC) included, which gives the PCs
// the core recorded for its single steps, one word each.
TEST_P(XqSimMipsProgramTest, IflowtraceRegistersAndWordsThroughXqSim) {
    constexpr std::uint32_t itcb_tw = 920, itcb_rdp = 921, itcb_wrp = 922, ifctl = 923,
                            ifctl2 = 926;
    start("steps", ",iflowtrace");
    board_->halt();
    device_->Reset(core0, Nail::ResetType::hard_halt, false);
    board_->wait_stopped();
    EXPECT_EQ(0x00010000u, board_->reg(ifctl));
    board_->set_reg(ifctl2, 0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFEu, board_->reg(ifctl2));
    // The largest read pointer of its 1 KiB.
    board_->set_reg(itcb_rdp, 0x7FFFFFFFu);
    EXPECT_EQ(0x3F8u, board_->reg(itcb_rdp));

    run_to(at("compute"));
    board_->set_reg(itcb_wrp, 0);
    board_->set_reg(ifctl, board_->reg(ifctl) | 3u);
    std::vector<std::uint32_t> stepped{session::pc_of(board_->state())};
    constexpr std::uint32_t steps = 12;
    for (std::uint32_t i = 0; i < steps; ++i) {
        board_->resume(1);
        stepped.push_back(session::pc_of(board_->wait_stopped()));
    }
    stepped.pop_back();
    board_->set_reg(ifctl, board_->reg(ifctl) & ~3u);
    EXPECT_EQ(steps * 8, board_->reg(itcb_wrp));
    board_->set_reg(itcb_rdp, 0);
    std::vector<std::uint64_t> pcs;
    for (std::uint32_t k = 0; k < steps; ++k) {
        pcs.push_back(board_->registers({itcb_tw}).at(0));
    }
    EXPECT_EQ(std::vector<std::uint64_t>(stepped.begin(), stepped.end()), pcs);
    EXPECT_EQ(steps * 8, board_->reg(itcb_rdp));
}

// The same steps with the core's trace control block recording them.
TEST_P(XqSimMipsProgramTest, TracedSingleStepsAreTheTraceWordsAndTheExecutedLog) {
    if (qemu_big == nullptr) {
        GTEST_FAIL() << "qemu-user for MIPS is not installed here";
    }
    steps_follow_qemu("steps", {"compute", "steps_mix"}, 40, true);
}

TEST_P(XqSimMipsProgramTest, SingleStepsThroughTheComputationFollowQemu) {
    if (qemu_big == nullptr) {
        GTEST_FAIL() << "qemu-user for MIPS is not installed here";
    }
    steps_follow_qemu("compute", {"compute"}, 48);
}

// ---------------------------------------------------------------------------------------------
// The TLB and mapped memory

TEST_P(XqSimMipsProgramTest, WrittenTlbEntryMapsKusegOntoRam) {
    start("registers");
    halt_at(at("registers_loaded"));
    ASSERT_FALSE(HasFatalFailure());
    // Two pages of RAM at physical 4 MiB (seen through kseg0), each word different. The board's
    // CPU emulator does not translate mapped segments (a virtual address is its own physical
    // one), so the entry maps the pages onto themselves: whether a kuseg access is made at all
    // is then up to the core model's own look at the TLB, as the RAM is there either way.
    constexpr std::uint32_t physical = 0x00400000;
    constexpr std::uint32_t kseg0 = 0x80000000 + physical;
    constexpr std::uint32_t virtual_pair = physical;
    constexpr std::uint32_t page = 0x1000;
    std::vector<std::uint32_t> even(page / 4), odd(page / 4);
    for (std::uint32_t i = 0; i < page / 4; ++i) {
        even[i] = 0x5EED0000u + i;
        odd[i] = 0x0DD00000u + i;
    }
    board_->write_words(kseg0, even);
    board_->write_words(kseg0 + page, odd);
    // Before any entry maps them, kuseg reads of the pages are refused.
    EXPECT_TRUE(read_refused(virtual_pair, 1));

    constexpr std::uint32_t index = 5;
    const Nail::TlbEntry saved = device_->ReadTLB(core0, index, 0);

    // A global pair of 4 KiB pages: EntryLo's PFN is the physical address >> 12, at bit 6.
    Nail::TlbEntry entry;
    entry.entryhi = virtual_pair;
    entry.entrylo0 = (physical >> 12) << 6 | lo_cacheable | lo_dirty | lo_valid | lo_global;
    entry.entrylo1 =
        ((physical + page) >> 12) << 6 | lo_cacheable | lo_dirty | lo_valid | lo_global;
    entry.pagemask = 0;
    ASSERT_EQ(entry.entrylo0, 0x1001Fu);
    ASSERT_EQ(entry.entrylo1, 0x1005Fu);
    device_->WriteTLB(core0, index, 0, entry);
    const Nail::TlbEntry back = device_->ReadTLB(core0, index, 0);
    EXPECT_EQ(back.entryhi, entry.entryhi);
    EXPECT_EQ(back.entrylo0, entry.entrylo0);
    EXPECT_EQ(back.entrylo1, entry.entrylo1);
    EXPECT_EQ(back.pagemask, 0u);

    // Reads through the mapping: each page, and a run across the two.
    EXPECT_EQ(board_->read_words(virtual_pair, 4),
              std::vector<std::uint32_t>(even.begin(), even.begin() + 4));
    EXPECT_EQ(board_->read_words(virtual_pair + page + 0x100, 2),
              std::vector<std::uint32_t>(odd.begin() + 0x40, odd.begin() + 0x42));
    EXPECT_EQ(board_->read_words(virtual_pair + page - 8, 4),
              (std::vector<std::uint32_t>{even[page / 4 - 2], even[page / 4 - 1], odd[0], odd[1]}));
    // A write through the mapping lands in the RAM behind it.
    board_->write_word(virtual_pair + page + 0x20, 0xC0FFEE00u);
    EXPECT_EQ(board_->read_word(kseg0 + page + 0x20), 0xC0FFEE00u);
    // So does a read-modify-write (the core model's command: read and write through the map).
    board_->write_word(kseg0 + 0x30, 0x12345678u);
    device_->ReadModWrite(core0, TargetAddress(virtual_pair + 0x30, 0), 0x0000AB00u, 0x0000FF00u,
                          Nail::ReadModWriteOptions(), 0, 0, host_order);
    EXPECT_EQ(board_->read_word(kseg0 + 0x30), 0x1234AB78u);

    // Outside the pair nothing maps kuseg: refused, and the core answers afterwards.
    EXPECT_TRUE(read_refused(virtual_pair + 2 * page, 1));
    EXPECT_TRUE(read_refused(virtual_pair + 2 * page - 4, 2)) << "a run leaving the mapping";
    EXPECT_TRUE(read_refused(virtual_pair - 4, 1));
    EXPECT_EQ(board_->reg(reg_pc), at("registers_loaded"));
    EXPECT_EQ(board_->read_word(virtual_pair), even[0]);

    // The page's own flags count: an odd page without V refuses reads, one without D writes.
    struct case_row {
        const char* what;
        std::uint32_t lo1_flags;
        bool read_ok;
        bool write_ok;
    };
    const case_row rows[] = {
        {"valid and dirty", lo_cacheable | lo_dirty | lo_valid | lo_global, true, true},
        {"not dirty", lo_cacheable | lo_valid | lo_global, true, false},
        {"not valid", lo_cacheable | lo_dirty | lo_global, false, false},
    };
    for (const case_row& row : rows) {
        Nail::TlbEntry changed = entry;
        changed.entrylo1 = ((physical + page) >> 12) << 6 | row.lo1_flags;
        device_->WriteTLB(core0, index, 0, changed);
        board_->write_word(kseg0 + page + 0x40, 0x11110000u);
        EXPECT_EQ(!read_refused(virtual_pair + page + 0x40, 1), row.read_ok) << row.what;
        EXPECT_EQ(!write_refused(virtual_pair + page + 0x40, 0x22220000u), row.write_ok)
            << row.what;
        EXPECT_EQ(board_->read_word(kseg0 + page + 0x40), row.write_ok ? 0x22220000u : 0x11110000u)
            << row.what;
        board_->write_word(kseg0 + page + 0x44, 5);
        Nail::ReadModWriteOptions add_one;
        add_one.operation = 1;
        bool rmw_refused = false;
        try {
            device_->ReadModWrite(core0, TargetAddress(virtual_pair + page + 0x44, 0), 1,
                                  0xFFFFFFFFu, add_one, 0, 0, host_order);
        } catch (const Nail::Error::any&) {
            rmw_refused = true;
        }
        EXPECT_EQ(rmw_refused, !row.write_ok) << row.what;
        EXPECT_EQ(board_->read_word(kseg0 + page + 0x44), row.write_ok ? 6u : 5u) << row.what;
        // The even page stays usable.
        EXPECT_EQ(board_->read_word(virtual_pair + 4), even[1]) << row.what;
    }

    // A pair of 16 KiB pages (PageMask 0x6000) with only its even page valid: the page size
    // decides which half an address falls in, and a run may cross 4 KiB boundaries inside it.
    Nail::TlbEntry large;
    large.entryhi = virtual_pair;
    large.entrylo0 = (physical >> 12) << 6 | lo_cacheable | lo_dirty | lo_valid | lo_global;
    large.entrylo1 = ((physical + 0x4000) >> 12) << 6 | lo_cacheable | lo_dirty | lo_global;
    large.pagemask = 0x6000;
    device_->WriteTLB(core0, index, 0, large);
    EXPECT_EQ(device_->ReadTLB(core0, index, 0).pagemask, 0x6000u);
    EXPECT_EQ(board_->read_words(virtual_pair + page + 0x100, 2),
              std::vector<std::uint32_t>(odd.begin() + 0x40, odd.begin() + 0x42));
    EXPECT_EQ(board_->read_words(virtual_pair + page - 8, 4),
              (std::vector<std::uint32_t>{even[page / 4 - 2], even[page / 4 - 1], odd[0], odd[1]}));
    EXPECT_TRUE(read_refused(virtual_pair + 0x4000, 1)) << "the odd 16 KiB page is not valid";
    EXPECT_TRUE(read_refused(virtual_pair + 0x3FFC, 2)) << "a run into the odd page";

    // An entry of one address space (ASID 0x22, not global) maps only while EntryHi holds that
    // ASID; the probe's own use of EntryHi leaves the register as it was.
    Nail::TlbEntry private_entry = entry;
    private_entry.entryhi = virtual_pair | 0x22;
    private_entry.entrylo0 &= ~lo_global;
    private_entry.entrylo1 &= ~lo_global;
    device_->WriteTLB(core0, index, 0, private_entry);
    const std::uint32_t entry_hi = board_->reg(cp0_entry_hi);
    board_->set_reg(cp0_entry_hi, 0x11);
    EXPECT_TRUE(read_refused(virtual_pair, 1)) << "another address space";
    board_->set_reg(cp0_entry_hi, 0x22);
    EXPECT_EQ(board_->read_word(virtual_pair + 8), even[2]);
    EXPECT_EQ(board_->reg(cp0_entry_hi), 0x22u);
    board_->set_reg(cp0_entry_hi, entry_hi);

    // An index past the last entry names no entry: refused, and no entry changes (the core
    // would otherwise take the index modulo its size).
    const std::uint32_t entries = ((board_->reg(cp0_config1) >> 25) & 0x3Fu) + 1;
    ASSERT_GT(entries, index);
    const Nail::TlbEntry first = device_->ReadTLB(core0, 0, 0);
    const Nail::TlbEntry at_index = device_->ReadTLB(core0, index, 0);
    bool refused = false;
    try {
        device_->WriteTLB(core0, entries + index, 0, entry);
    } catch (const Nail::Error::any&) {
        refused = true;
    }
    EXPECT_TRUE(refused) << "a write to entry " << entries + index << " of " << entries;
    EXPECT_EQ(device_->ReadTLB(core0, 0, 0).entryhi, first.entryhi);
    EXPECT_EQ(device_->ReadTLB(core0, index, 0).entryhi, at_index.entryhi);
    EXPECT_THROW(device_->ReadTLB(core0, entries, 0), Nail::Error::any);
    EXPECT_EQ(board_->reg(reg_pc), at("registers_loaded"));

    // The board's core has no virtualisation extension: no guest TLB to reach.
    EXPECT_THROW(device_->ReadTLB(core0, 0, 1), Nail::Error::any);
    EXPECT_EQ(board_->reg(reg_pc), at("registers_loaded"));

    device_->WriteTLB(core0, index, 0, saved);
    const Nail::TlbEntry restored = device_->ReadTLB(core0, index, 0);
    EXPECT_EQ(restored.entryhi, saved.entryhi);
    EXPECT_EQ(restored.entrylo0, saved.entrylo0);
    EXPECT_EQ(restored.entrylo1, saved.entrylo1);
    EXPECT_EQ(restored.pagemask, saved.pagemask);
    EXPECT_TRUE(read_refused(virtual_pair, 1)) << "the mapping is gone";
    // The program goes on after all this.
    board_->resume(1);
    EXPECT_EQ(session::pc_of(board_->wait_stopped()), at("registers_loaded"));
}

// ---------------------------------------------------------------------------------------------
// Read-modify-write of memory and registers

TEST_P(XqSimMipsProgramTest, ReadModifyWriteOfMemoryWords) {
    start("registers");
    board_->halt();
    const std::uint32_t area = scratch_area + 0x100;

    // The core model's own command (nothing asked back): over count + 1 words.
    struct case_row {
        std::uint8_t operation;
        std::uint32_t old_value, value, mask, result;
    };
    const case_row rows[] = {
        {0, 0x12345678, 0x0000AB00, 0x0000FF00, 0x1234AB78},
        {0, 0x12345678, 0xFFFFFFFF, 0x00000000, 0x12345678},
        {1, 0x000000FF, 0x00000001, 0xFFFFFFFF, 0x00000100},
        {1, 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF, 0x00000000},
        {1, 0x12345678, 0x00000010, 0x000000F0, 0x12345688},
        {2, 0x12345678, 0xFFFF0000, 0xFFFFFFFF, 0xEDCB5678},
        {2, 0x0F0F0F0F, 0xFFFFFFFF, 0x0000FFFF, 0x0F0FF0F0},
    };
    for (const case_row& row : rows) {
        board_->write_words(area, {row.old_value, row.old_value, 0xA5A5A5A5u});
        Nail::ReadModWriteOptions options;
        options.operation = row.operation;
        device_->ReadModWrite(core0, TargetAddress(area, 0), row.value, row.mask, options, 1, 0,
                              host_order);
        EXPECT_EQ(board_->read_words(area, 3),
                  (std::vector<std::uint32_t>{row.result, row.result, 0xA5A5A5A5u}))
            << "operation " << int(row.operation) << " on " << hex(row.old_value);
    }

    // A run that leaves RAM is refused before anything is written: the word inside keeps its
    // value, and the core answers afterwards.
    const std::uint32_t last = ram_end - 4;
    board_->write_word(last, 0x600DF00Du);
    Nail::ReadModWriteOptions add_one;
    add_one.operation = 1;
    bool refused = false;
    try {
        device_->ReadModWrite(core0, TargetAddress(last, 0), 1, 0xFFFFFFFFu, add_one, 1, 0,
                              host_order);
    } catch (const Nail::Error::any&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(board_->read_word(last), 0x600DF00Du);

    // The old values asked back, and a restore that leaves memory as it was.
    board_->write_words(area, {0x11223344u, 0x55667788u});
    Nail::ReadModWriteOptions old_too;
    old_too.old_values = 1;
    old_too.new_values = 1;
    const Nail::ReadModWriteResult changed = device_->ReadModWrite(
        core0, TargetAddress(area, 0), 0x000000EEu, 0x000000FFu, old_too, 0, 0, host_order);
    ASSERT_EQ(changed.first.size(), 1u);
    ASSERT_EQ(changed.second.size(), 1u);
    EXPECT_EQ(changed.first[0].to_uint64(), 0x11223344u);
    EXPECT_EQ(changed.second[0].to_uint64(), 0x112233EEu);
    EXPECT_EQ(board_->read_words(area, 2), (std::vector<std::uint32_t>{0x112233EEu, 0x55667788u}));

    Nail::ReadModWriteOptions restore;
    restore.restore = 1;
    restore.new_values = 1;
    const Nail::ReadModWriteResult restored = device_->ReadModWrite(
        core0, TargetAddress(area, 0), 0xFFFFFFFFu, 0xFFFFFFFFu, restore, 0, 0, host_order);
    ASSERT_EQ(restored.second.size(), 1u);
    EXPECT_EQ(restored.second[0].to_uint64(), 0xFFFFFFFFu);
    EXPECT_EQ(board_->read_word(area), 0x112233EEu);
}

TEST_P(XqSimMipsProgramTest, ReadModifyWriteOfRegistersAndAWrittenPc) {
    start("registers");
    const std::uint32_t loop = at("registers_loaded");
    const std::map<std::uint32_t, instruction> code = disassembly_of(elf_);
    const loaded_registers expected = registers_loaded_by(code, at("_start"), loop);
    halt_at(loop);
    ASSERT_FALSE(HasFatalFailure());

    // A GPR: the masked byte replaced, old and new values returned.
    Nail::ReadModWriteOptions both;
    both.old_values = 1;
    both.new_values = 1;
    constexpr std::uint32_t a1 = 5;
    const Nail::ReadModWriteResult gpr =
        device_->ReadModWriteRegistersByIndex(core0, {a1}, 0x0000AA00u, 0x0000FF00u, both, abi_o32);
    ASSERT_EQ(gpr.first.size(), 1u);
    ASSERT_EQ(gpr.second.size(), 1u);
    EXPECT_EQ(gpr.first[0].to_uint64(), expected.gpr[a1]);
    const std::uint32_t changed_a1 = (expected.gpr[a1] & ~0x0000FF00u) | 0x0000AA00u;
    EXPECT_EQ(gpr.second[0].to_uint64(), changed_a1);
    EXPECT_EQ(board_->reg(a1), changed_a1);
    // Its neighbours are untouched.
    EXPECT_EQ(board_->reg(a1 - 1), expected.gpr[a1 - 1]);
    EXPECT_EQ(board_->reg(a1 + 1), expected.gpr[a1 + 1]);

    // A CP0 register the program never uses (EPC): an addition, then an exclusive-or that is
    // restored afterwards.
    board_->set_reg(cp0_epc, 0x80001230u);
    Nail::ReadModWriteOptions add;
    add.operation = 1;
    add.new_values = 1;
    const Nail::ReadModWriteResult added =
        device_->ReadModWriteRegistersByIndex(core0, {cp0_epc}, 0x14u, 0xFFFFFFFFu, add, abi_o32);
    ASSERT_EQ(added.second.size(), 1u);
    EXPECT_EQ(added.second[0].to_uint64(), 0x80001244u);
    EXPECT_EQ(board_->reg(cp0_epc), 0x80001244u);
    Nail::ReadModWriteOptions flip;
    flip.operation = 2;
    flip.new_values = 1;
    flip.restore = 1;
    const Nail::ReadModWriteResult flipped = device_->ReadModWriteRegistersByIndex(
        core0, {cp0_epc}, 0x0000FFFFu, 0xFFFFFFFFu, flip, abi_o32);
    ASSERT_EQ(flipped.second.size(), 1u);
    EXPECT_EQ(flipped.second[0].to_uint64(), 0x8000EDBBu);
    EXPECT_EQ(board_->reg(cp0_epc), 0x80001244u);

    // Two registers in one operation, each changed by its own value.
    const Nail::ReadModWriteResult pair =
        device_->ReadModWriteRegistersByIndex(core0, {7, 6}, 0xFFu, 0xFFu, both, abi_o32);
    ASSERT_EQ(pair.first.size(), 2u);
    EXPECT_EQ(pair.first[0].to_uint64(), expected.gpr[7]);
    EXPECT_EQ(pair.first[1].to_uint64(), expected.gpr[6]);
    EXPECT_EQ(board_->reg(6), (expected.gpr[6] & ~0xFFu) | 0xFFu);
    EXPECT_EQ(board_->reg(7), (expected.gpr[7] & ~0xFFu) | 0xFFu);

    // An addition carries no further than the register's 4 bytes; a zero mask changes nothing.
    board_->set_reg(8, 0xFFFFFFFFu);
    Nail::ReadModWriteOptions add_one;
    add_one.operation = 1;
    device_->ReadModWriteRegistersByIndex(core0, {8}, 1, ~std::uint64_t{0}, add_one, abi_o32);
    EXPECT_EQ(board_->registers({8}), std::vector<std::uint64_t>{0});
    device_->ReadModWriteRegistersByIndex(core0, {8}, 0x1234, 0, add_one, abi_o32);
    EXPECT_EQ(board_->reg(8), 0u);

    // The PC written to the program's start: the core runs from there. With a breakpoint where
    // $6 is about to be loaded it stops there, $5 loaded anew and $6 still as written.
    std::uint32_t load_a2 = 0;
    for (auto it = code.lower_bound(at("_start")); it != code.end() && it->first < loop; ++it) {
        if (it->second.mnemonic == "lui" && it->second.operands.rfind("$6,", 0) == 0) {
            load_a2 = it->first;
            break;
        }
    }
    ASSERT_NE(load_a2, 0u);
    Nail::ReadModWriteOptions old_pc;
    old_pc.old_values = 1;
    const Nail::ReadModWriteResult pc = device_->ReadModWriteRegistersByIndex(
        core0, {reg_pc}, at("_start"), 0xFFFFFFFFu, old_pc, abi_o32);
    ASSERT_EQ(pc.first.size(), 1u);
    EXPECT_EQ(pc.first[0].to_uint64(), loop);
    EXPECT_EQ(board_->reg(reg_pc), at("_start"));
    EXPECT_EQ(session::pc_of(board_->state()), at("_start"));
    run_to(load_a2);
    EXPECT_EQ(board_->reg(a1), expected.gpr[a1]);
    EXPECT_EQ(board_->reg(6), (expected.gpr[6] & ~0xFFu) | 0xFFu);
    EXPECT_EQ(board_->registers({reg_hi, reg_lo}),
              (std::vector<std::uint64_t>{expected.hi, expected.lo}));
    // And on to the loop with every register as the program loads it.
    run_to(loop);
    EXPECT_EQ(board_->reg(6), expected.gpr[6]);
    EXPECT_EQ(board_->reg(7), expected.gpr[7]);
    EXPECT_EQ(board_->reg(8), expected.gpr[8]);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimMipsProgramTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

} // namespace
