// The nanoMIPS front end on the I7200 core of the board that XQ-sim serves (halted, little-endian):
// every form of the project's nanoMIPS assembler decodes to the decoder's text with the length,
// ISA modes and flow flags of its kind; the next-address rules, with registers and the stack word
// written to the core through the thread, give the targets qemu's I7200 goes to when it runs the
// same words (logged instruction by instruction), and the cases qemu cannot run (traps, 32-bit
// wrap, failed reads) the targets their rules give by hand. The subset profile of the board
// (Config5 bit 21) leaves DSP and FPU instructions undecoded.

#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/tests/gnu_tools.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/nanomips_disassembler.h"
#include "debug/threads/mips/tests/support/board_thread_session.h"
#include "disasm/nanomips/nanomips_decoder.h"
#include "targets/mips_config.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using disasm::NanoMipsPoolEntry;

const std::string kCross = "/usr/bin/mips-linux-gnu-";
const std::string kQemu = "/usr/bin/qemu-mips";
// Where qemu runs the words, and so where the front end is told they lie.
constexpr std::uint32_t kTextAddress = 0x00500000;
// The stack of the board's core: RAM through kseg0.
constexpr std::uint32_t kBoardStack = 0x80010100;
constexpr std::uint32_t kNop = 0x8000C000;

constexpr std::uint32_t kTracing = disassembly_options::kTracing | disassembly_options::kOpStrings;

// The board and a thread of its I7200 core, shared by the tests of a suite.
struct nanomips_board {
    explicit nanomips_board(const std::string& profile)
        : server({"--tap", "mips32,profile=" + profile + ",halted,endian=little", "--elf", "none"},
                 "nanomips " + profile),
          session(server) {}

    xq_sim_probe::served_probe server;
    xq_test::board_thread_session session;
};

// The boards of the suite, started on first use and ended with the suite.
std::unique_ptr<nanomips_board> full_board;
std::unique_ptr<nanomips_board> subset_board;

std::unique_ptr<nanomips_board>& Board(const std::string& profile) {
    std::unique_ptr<nanomips_board>& board = profile == "I7200" ? full_board : subset_board;
    if (!board) {
        board = std::make_unique<nanomips_board>(profile);
    }
    return board;
}

class NanoMipsFrontEndBoard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // qemu's runs end in illegal instructions: no core files.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    }
    static void TearDownTestSuite() {
        full_board.reset();
        subset_board.reset();
    }
};

// The halfwords as the little-endian core holds them.
std::vector<std::uint8_t> LittleEndianBytes(const std::vector<std::uint16_t>& halfwords) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t h : halfwords) {
        bytes.push_back(static_cast<std::uint8_t>(h));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return bytes;
}

struct decoded {
    bool accepted = false;
    DisassemblyResult result;
    std::string text() const {
        if (result.lines.empty()) {
            return "";
        }
        const DisassembledLine& line = result.lines[0];
        return line.mnemonic + (line.operands.empty() || line.operands[0].text.empty()
                                    ? std::string()
                                    : " " + line.operands[0].text);
    }
    std::uint64_t target() const {
        return result.lines.empty() || result.lines[0].operands.empty()
                   ? 0
                   : result.lines[0].operands[0].address1.value;
    }
};

// One instruction through the thread's own front end, the request's bytes exactly the
// halfwords given.
decoded Disassemble(nanomips_board& board, const std::vector<std::uint16_t>& halfwords,
                    std::uint32_t address, std::uint32_t options) {
    auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
    const std::vector<std::uint8_t> bytes = LittleEndianBytes(halfwords);
    DisassemblyRequest request;
    request.address = TargetAddress(address, held->addressKind());
    request.buffer = bytes.data();
    request.length = static_cast<std::uint32_t>(bytes.size());
    request.options = options;
    decoded out;
    out.accepted = held->GetDisassembler().Disassemble(request, out.result);
    return out;
}

std::vector<std::uint16_t> Halfwords(std::uint32_t word32) {
    return {static_cast<std::uint16_t>(word32 >> 16), static_cast<std::uint16_t>(word32)};
}

// The decoder's text as one line: its pieces between blanks joined by single spaces.
std::string OneLine(const std::string& text) {
    std::istringstream pieces(text);
    std::string line;
    for (std::string piece; pieces >> piece;) {
        line += (line.empty() ? "" : " ") + piece;
    }
    return line;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// The decoder's own answer for the halfwords (zero-filled to three).
struct decoder_answer {
    std::int32_t bits = 0;
    std::string text;
    std::int32_t kind = 0;
    std::int32_t id = 0;
};

decoder_answer Decode(std::vector<std::uint16_t> halfwords, std::uint32_t address,
                      std::uint32_t mask = 0xFFFFFFFFu) {
    halfwords.resize(3, 0);
    disasm::NanoMipsDecodeContext context;
    context.address = TargetAddress(address, TargetAddress::kind_32);
    context.attribute_mask = mask;
    context.mark_addresses = true;
    context.cp0_register_name = &NanoMipsCp0Name;
    decoder_answer answer;
    answer.bits =
        disasm::NanoMipsDisassemble(context, halfwords.data(), answer.text, answer.kind, answer.id);
    return answer;
}

// The table entry of an instruction id, found by walking the pools.
const NanoMipsPoolEntry& EntryOf(std::int32_t id) {
    std::vector<std::pair<const NanoMipsPoolEntry*, int>> pools{
        {disasm::NanoMipsTopPool, disasm::NanoMipsTopPoolCount}};
    for (std::size_t k = 0; k < pools.size(); ++k) {
        for (int i = 0; i < pools[k].second; ++i) {
            const NanoMipsPoolEntry& e = pools[k].first[i];
            if (e.kind == disasm::Pool) {
                pools.emplace_back(e.sub_pool, e.sub_pool_count);
            } else if (e.id == id) {
                return e;
            }
        }
    }
    throw std::runtime_error("no entry of id " + std::to_string(id));
}

// The instruction of that id with the fields (bits outside the entry's mask) set.
std::vector<std::uint16_t> Encode(std::int32_t id, std::uint32_t fields) {
    const NanoMipsPoolEntry& e = EntryOf(id);
    if ((fields & e.mask) != 0) {
        throw std::runtime_error("fields overlap the opcode of id " + std::to_string(id));
    }
    const std::uint32_t value = static_cast<std::uint32_t>(e.value) | fields;
    if (e.size_bits == 16) {
        return {static_cast<std::uint16_t>(value)};
    }
    return Halfwords(value);
}

// ---- Every assembler form ------------------------------------------------------------------

struct form {
    const char* call;
    std::function<void(NanomipsInstructionBuffer&)> emit;
};

#define FORM(call)                                                                                 \
    {                                                                                              \
#call, [](NanomipsInstructionBuffer & b) { b.call; }                                       \
    }

std::vector<form> Forms() {
    return {
        FORM(nop()),
        FORM(ehb()),
        FORM(sync()),
        FORM(sll(3, 4, 5)),
        FORM(srl(3, 4, 5)),
        FORM(sra(3, 4, 31)),
        FORM(dsll(3, 4, 16)),
        FORM(sllv(3, 4, 5)),
        FORM(srlv(3, 4, 5)),
        FORM(srav(3, 4, 5)),
        FORM(jr(31)),
        FORM(jr_hb(9)),
        FORM(jalr(9)),
        FORM(jalr(7, 9)),
        FORM(jalr_hb(7, 9)),
        FORM(movz(3, 4, 5)),
        FORM(movn(3, 4, 5)),
        FORM(syscall(0x3FFFF)),
        FORM(brk(0x7FFFF)),
        FORM(beq(3, 4, 2)),
        FORM(bne(3, 4, -1)),
        FORM(ori(3, 4, 0xABC)),
        FORM(xori(3, 4, 0xABC)),
        FORM(lui(3, 0xFFFFF)),
        FORM(addiu(3, 4, 0xFFFF)),
        FORM(addiu(0, 4, 5)),
        FORM(mfc0(3, 12, 2)),
        FORM(mtc0(3, 12, 2)),
        FORM(mfhc0(3, 2, 0)),
        FORM(mthc0(3, 2, 0)),
        FORM(mfgc0(3, 12, 1)),
        FORM(mtgc0(3, 12, 1)),
        FORM(dmfc0(3, 14, 0)),
        FORM(dmtc0(3, 14, 0)),
        FORM(and_(3, 4, 5)),
        FORM(or_(3, 4, 5)),
        FORM(addu(3, 4, 5)),
        FORM(sltu(3, 4, 5)),
        FORM(mftr(3, 4, 3, 2)),
        FORM(mttr(3, 4, 1, 2)),
        FORM(mttr(3, 4, 2, 0)),
        FORM(mfc1(3, 4)),
        FORM(mtc1(3, 4)),
        FORM(mfhc1(3, 4)),
        FORM(mthc1(3, 4)),
        FORM(cfc1(3, 31)),
        FORM(ctc1(3, 31)),
        FORM(rddsp(3)),
        FORM(wrdsp(3)),
        FORM(deret()),
        FORM(tlbp()),
        FORM(tlbr()),
        FORM(tlbwi()),
        FORM(tlbgp()),
        FORM(tlbgr()),
        FORM(tlbgwi()),
        FORM(rdpgpr(3, 4)),
        FORM(wrpgpr(3, 4)),
        FORM(lw(3, -4, 4)),
        FORM(lw(3, 4000, 4)),
        FORM(lw(3, 0x5000, 4)),
        FORM(sw(3, -256, 4)),
        FORM(sw(3, 4095, 4)),
        FORM(sw(3, -0x2345, 4)),
        FORM(lwe(3, 255, 4)),
        FORM(swe(3, -8, 4)),
        FORM(cache(0x15, 16, 4)),
        FORM(cachee(0x15, -16, 4)),
        FORM(synci(4, 100)),
        FORM(ins(3, 4, 0, 8)),
        FORM(ins(3, 4, 4, 8)),
        FORM(load_immediate(5, 0x12345678)),
        FORM(load_immediate(5, 0xFFFF8000)),
        FORM(load_immediate(5, 0x7FF)),
        FORM(delay_slot_sync()),
    };
}

// The flow flags an assembler form's mnemonic calls for.
std::uint32_t FlowOfMnemonic(const std::string& mnemonic) {
    if (mnemonic == "syscall" || mnemonic == "break") {
        return DISASM_FLOW_CONTROL | DISASM_TRAP;
    }
    if (mnemonic == "deret") {
        return DISASM_FLOW_CONTROL | DISASM_EXCEPTION_RETURN;
    }
    if (mnemonic == "jalrc" || mnemonic == "jalrc.hb") {
        // A call, whichever register takes the link (zero included).
        return DISASM_FLOW_CONTROL | DISASM_CALL;
    }
    if (mnemonic == "beqc" || mnemonic == "bnec") {
        return DISASM_FLOW_CONTROL | DISASM_BRANCH;
    }
    return 0;
}

// qemu names the moves to and from another thread context by their generic mnemonic; ours
// name the kind of register the selector picks.
std::string OurMnemonic(const std::string& qemu) {
    static const std::map<std::string, std::string> kNamedByRegisterKind = {
        {"mfhtr", "mfthc1"}, {"mthtr", "mtthc0"}, {"mttr", "mttgpr"}};
    const auto named = kNamedByRegisterKind.find(qemu);
    return named == kNamedByRegisterKind.end() ? qemu : named->second;
}

bool CanRunQemu() {
    return mips_code_test::tool_present(kQemu) && mips_code_test::tool_present(kCross + "as");
}

TEST_F(NanoMipsFrontEndBoard, EveryAssemblerFormRoundTripsWithItsLengthIsaAndFlow) {
    ASSERT_TRUE(xq_sim_probe::available()) << "XQ-sim and the MIPS board are not built here";
    ASSERT_TRUE(CanRunQemu()) << "needs qemu-mips and binutils-mips-linux-gnu";
    nanomips_board& board = *Board("I7200");
    {
        auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
        ASSERT_NE(dynamic_cast<Dis_nanoMIPS*>(&held->GetDisassembler()), nullptr);
    }
    for (const form& f : Forms()) {
        SCOPED_TRACE(f.call);
        NanomipsInstructionBuffer buffer(true);
        f.emit(buffer);
        ASSERT_FALSE(buffer.words().empty());
        // qemu's mnemonics of the words, logged one instruction at a time.
        const std::vector<mips_code_test::qemu_logged_line> logged =
            mips_code_test::qemu_logged_instructions(
                kCross, kQemu, "I7200",
                "  .text\n  .globl __start\n__start:\n" +
                    mips_code_test::words_directives(buffer.words()),
                kTextAddress, 30, true);
        std::uint32_t address = kTextAddress;
        for (const std::uint32_t w : buffer.words()) {
            SCOPED_TRACE(Hex(w));
            const decoded plain = Disassemble(board, Halfwords(w), address, kTracing);
            const decoded upper = Disassemble(board, Halfwords(w), address,
                                              kTracing | disassembly_options::kUpperCase);
            const decoder_answer answer = Decode(Halfwords(w), address);
            ASSERT_TRUE(plain.accepted);
            ASSERT_EQ(answer.bits, 32);
            EXPECT_EQ(plain.text(), Lower(OneLine(answer.text)));
            std::string capitals = OneLine(answer.text);
            for (char& c : capitals) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            EXPECT_EQ(upper.text(), capitals);
            EXPECT_EQ(plain.result.size, 4);
            EXPECT_EQ(plain.result.longForm, 1);
            EXPECT_EQ(plain.result.isaMode, Dis_nanoMIPS::kIsaMode);
            EXPECT_EQ(plain.result.nextIsaMode, Dis_nanoMIPS::kIsaMode);
            const std::string mnemonic = plain.result.lines[0].mnemonic;
            EXPECT_EQ(plain.result.flowFlags & ~(DISASM_TARGET_UNKNOWN | DISASM_TARGET_IS_NEXT),
                      FlowOfMnemonic(mnemonic));
            for (const auto& line : logged) {
                if (line.address == address && !line.text.empty()) {
                    EXPECT_EQ(mnemonic,
                              OurMnemonic(Lower(line.text.substr(0, line.text.find(' ')))));
                }
            }
            address += 4;
        }
    }
}

// ---- The next-address rules ----------------------------------------------------------------

struct rule_case {
    const char* name;
    std::int32_t id;
    std::uint32_t fields;
    // General registers to set (number, value); sp and the stack word below.
    std::vector<std::pair<unsigned, std::uint32_t>> registers;
    // The word saved at sp + offset (none or one).
    std::vector<std::pair<std::int32_t, std::uint32_t>> stack;
    // The target relative to the instruction's address (a register's value is written relative
    // to it too), or nothing: no target.
    std::optional<std::int64_t> target;
    std::uint32_t extraFlags = 0;
    // Whether qemu runs it to hold the target (traps and cases it cannot reach are by hand).
    bool onQemu = true;
};

// Register values relative to the instruction address are marked by this base.
constexpr std::uint32_t kRelative = 0x40000000u;

// s-offsets of the encodings: sign in bit 0, the rest in place.
std::uint32_t Signed(std::int32_t offset, unsigned high) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(offset) & ((2u << high) - 2u);
    return magnitude | (offset < 0 ? 1u : 0u);
}

std::uint32_t Rt(unsigned n) {
    return n << 21;
}
std::uint32_t Rs(unsigned n) {
    return n << 16;
}

std::vector<rule_case> RuleCases() {
    const std::uint32_t minusOne = 0xFFFFFFFFu;
    return {
        // Traps: the following instruction.
        {"TEQ", 87, Rt(4) | Rs(5), {{4, 1}, {5, 2}}, {}, 4, DISASM_TARGET_IS_NEXT, false},
        {"TNE", 139, Rt(4) | Rs(5), {{4, 1}, {5, 1}}, {}, 4, DISASM_TARGET_IS_NEXT, false},
        {"SYSCALL[16]", 103, 0x1, {}, {}, 2, DISASM_TARGET_IS_NEXT, false},
        {"SYSCALL[32]", 338, 0x5, {}, {}, 4, DISASM_TARGET_IS_NEXT, false},
        {"BREAK[16]", 631, 0x3, {}, {}, 2, DISASM_TARGET_IS_NEXT, false},
        {"BREAK[32]", 362, 0x7, {}, {}, 4, DISASM_TARGET_IS_NEXT, false},
        // Relative jumps and calls.
        {"BC[32] forward", 164, Signed(0x40, 24), {}, {}, 4 + 0x40},
        {"BC[32] back", 164, Signed(-0x100, 24), {}, {}, 4 - 0x100, 0, false},
        {"BALC[32]", 531, Signed(0x20, 24), {}, {}, 4 + 0x20},
        {"MOVE.BALC", 282, Signed(0x30, 20), {}, {}, 4 + 0x30},
        {"BC[16]", 533, Signed(0x1E, 9), {}, {}, 2 + 0x1E},
        {"BALC[16]", 456, Signed(0x10, 9), {}, {}, 2 + 0x10},
        {"BC[16] back", 533, Signed(-0x20, 9), {}, {}, 2 - 0x20, 0, false},
        // Register jumps and calls.
        {"JRC", 244, 7u << 5, {{7, kRelative + 0x44}}, {}, 0x44},
        {"JRC ra", 244, 31u << 5, {{31, kRelative + 0x48}}, {}, 0x48},
        {"JALRC[16]", 455, 9u << 5, {{9, kRelative + 0x3C}}, {}, 0x3C},
        {"JALRC[32]", 530, Rt(31) | Rs(6), {{6, kRelative + 0x50}}, {}, 0x50},
        {"JALRC.HB", 151, Rt(0) | Rs(6), {{6, kRelative + 0x54}}, {}, 0x54},
        {"BRSC", 301, Rs(6), {{6, 0x10}}, {}, 4 + 0x20},
        {"BALRSC", 529, Rt(31) | Rs(6), {{6, 0x18}}, {}, 4 + 0x30},
        // Conditional branches, taken and not.
        {"BEQC[32] taken", 411, Rt(4) | Rs(5) | Signed(0x20, 13), {{4, 7}, {5, 7}}, {}, 4 + 0x20},
        {"BEQC[32] not", 411, Rt(4) | Rs(5) | Signed(0x20, 13), {{4, 7}, {5, 8}}, {}, 4},
        {"BNEC[32] taken", 203, Rt(4) | Rs(5) | Signed(0x24, 13), {{4, 7}, {5, 8}}, {}, 4 + 0x24},
        {"BNEC[32] not", 203, Rt(4) | Rs(5) | Signed(0x24, 13), {{4, 7}, {5, 7}}, {}, 4},
        // rs = -1, rt = 1: signed less, unsigned greater.
        {"BGEC not", 153, Rt(5) | Rs(4) | Signed(0x28, 13), {{4, minusOne}, {5, 1}}, {}, 4},
        {"BGEC taken",
         153,
         Rt(5) | Rs(4) | Signed(0x28, 13),
         {{4, 1}, {5, minusOne}},
         {},
         4 + 0x28},
        {"BLTC taken",
         324,
         Rt(5) | Rs(4) | Signed(0x2C, 13),
         {{4, minusOne}, {5, 1}},
         {},
         4 + 0x2C},
        {"BLTC not", 324, Rt(5) | Rs(4) | Signed(0x2C, 13), {{4, 1}, {5, 1}}, {}, 4},
        {"BGEUC taken",
         54,
         Rt(5) | Rs(4) | Signed(0x30, 13),
         {{4, minusOne}, {5, 1}},
         {},
         4 + 0x30},
        {"BGEUC not", 54, Rt(5) | Rs(4) | Signed(0x30, 13), {{4, 0}, {5, 1}}, {}, 4},
        {"BLTUC taken",
         254,
         Rt(5) | Rs(4) | Signed(0x34, 13),
         {{4, 1}, {5, minusOne}},
         {},
         4 + 0x34},
        {"BLTUC not", 254, Rt(5) | Rs(4) | Signed(0x34, 13), {{4, minusOne}, {5, 1}}, {}, 4},
        // A compare with register 0 reads nothing: zero.
        {"BEQC[32] zero", 411, Rt(0) | Rs(5) | Signed(0x20, 13), {{5, 0}}, {}, 4 + 0x20},
        {"BEQIC taken", 119, Rt(4) | (9u << 11) | Signed(0x20, 10), {{4, 9}}, {}, 4 + 0x20},
        {"BEQIC not", 119, Rt(4) | (9u << 11) | Signed(0x20, 10), {{4, 8}}, {}, 4},
        {"BNEIC taken", 68, Rt(4) | (9u << 11) | Signed(0x22, 10), {{4, 8}}, {}, 4 + 0x22},
        {"BNEIC not", 68, Rt(4) | (9u << 11) | Signed(0x22, 10), {{4, 9}}, {}, 4},
        {"BGEIC not", 613, Rt(4) | (1u << 11) | Signed(0x24, 10), {{4, minusOne}}, {}, 4},
        {"BGEIC taken", 613, Rt(4) | (1u << 11) | Signed(0x24, 10), {{4, 1}}, {}, 4 + 0x24},
        {"BLTIC taken", 70, Rt(4) | (1u << 11) | Signed(0x26, 10), {{4, minusOne}}, {}, 4 + 0x26},
        {"BLTIC not", 70, Rt(4) | (1u << 11) | Signed(0x26, 10), {{4, 1}}, {}, 4},
        {"BGEIUC taken", 427, Rt(4) | (1u << 11) | Signed(0x28, 10), {{4, minusOne}}, {}, 4 + 0x28},
        {"BGEIUC not", 427, Rt(4) | (1u << 11) | Signed(0x28, 10), {{4, 0}}, {}, 4},
        {"BLTIUC taken", 593, Rt(4) | (1u << 11) | Signed(0x2A, 10), {{4, 0}}, {}, 4 + 0x2A},
        {"BLTIUC not", 593, Rt(4) | (1u << 11) | Signed(0x2A, 10), {{4, minusOne}}, {}, 4},
        {"BBEQZC taken", 323, Rt(4) | (3u << 11) | Signed(0x2C, 10), {{4, 0xF7}}, {}, 4 + 0x2C},
        {"BBEQZC not", 323, Rt(4) | (3u << 11) | Signed(0x2C, 10), {{4, 0x08}}, {}, 4},
        {"BBNEZC taken",
         23,
         Rt(4) | (31u << 11) | Signed(0x2E, 10),
         {{4, 0x80000000u}},
         {},
         4 + 0x2E},
        {"BBNEZC not", 23, Rt(4) | (31u << 11) | Signed(0x2E, 10), {{4, 0x7FFFFFFFu}}, {}, 4},
        // The 16-bit compares: codes 0 to 3 are registers 16 to 19, 4 to 7 themselves.
        {"BEQC[16] taken", 19, (5u << 7) | (0u << 4) | 0x6, {{16, 3}, {5, 3}}, {}, 2 + 12},
        {"BEQC[16] not", 19, (5u << 7) | (0u << 4) | 0x6, {{16, 3}, {5, 4}}, {}, 2},
        {"BNEC[16] taken", 545, (0u << 7) | (5u << 4) | 0x7, {{16, 3}, {5, 4}}, {}, 2 + 14},
        {"BNEC[16] not", 545, (0u << 7) | (5u << 4) | 0x7, {{16, 3}, {5, 3}}, {}, 2},
        {"BEQZC[16] taken", 197, (0u << 7) | Signed(0x1C, 6), {{16, 0}}, {}, 2 + 0x1C},
        {"BEQZC[16] not", 197, (0u << 7) | Signed(0x1C, 6), {{16, 5}}, {}, 2},
        {"BNEZC[16] taken", 316, (7u << 7) | Signed(0x1A, 6), {{7, 5}}, {}, 2 + 0x1A},
        {"BNEZC[16] not", 316, (7u << 7) | Signed(0x1A, 6), {{7, 0}}, {}, 2},
        {"BNEZC[16] back", 316, (7u << 7) | Signed(-0x20, 6), {{7, 1}}, {}, 2 - 0x20, 0, false},
        // RESTORE.JRC[16]: bit 9 clear starts the list at fp, so a count of 1 leaves ra alone
        // and a count of 2 takes ra from sp + frame - 8.
        {"RESTORE.JRC[16] fp only", 136, (1u << 4) | 1u, {{31, kRelative + 0x40}}, {}, 0x40},
        {"RESTORE.JRC[16] fp ra",
         136,
         (1u << 4) | 2u,
         {{31, 4}},
         {{0x10 - 8, kRelative + 0x44}},
         0x44},
        {"RESTORE.JRC[16] ra first",
         136,
         (1u << 9) | (2u << 4) | 1u,
         {{31, 4}},
         {{0x20 - 4, kRelative + 0x48}},
         0x48},
        // RESTORE.JRC[32]: rt 31 and a count of 1 with the gp flag: ra stays.
        {"RESTORE.JRC[32] gp",
         403,
         Rt(31) | Rs(1) | 0x4 | 0x10,
         {{31, kRelative + 0x4C}},
         {},
         0x4C,
         0,
         false},
        {"RESTORE.JRC[32] ra",
         403,
         Rt(30) | Rs(2) | 0x20,
         {{31, 4}},
         {{0x20 - 8, kRelative + 0x50}},
         0x50},
        {"RESTORE.JRC[32] ra first",
         403,
         Rt(31) | Rs(3) | 0x18,
         {{31, 4}},
         {{0x18 - 4, kRelative + 0x54}},
         0x54},
    };
}

std::uint32_t Resolve(std::uint32_t value, std::uint32_t address) {
    return value >= kRelative && value < kRelative + 0x1000 ? address + (value - kRelative) : value;
}

// Writes the case's registers and stack word to the board's core; sp holds kBoardStack.
void SetUpCore(nanomips_board& board, const rule_case& c, std::uint32_t address) {
    auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
    ASSERT_TRUE(held->WriteRegister(29, integer_variant(kBoardStack)));
    for (const auto& r : c.registers) {
        ASSERT_TRUE(held->WriteRegister(r.first, integer_variant(Resolve(r.second, address))));
        integer_variant back;
        ASSERT_TRUE(held->ReadRegister(r.first, back));
        ASSERT_EQ(back.to_uint64(), Resolve(r.second, address));
    }
    if (!c.stack.empty()) {
        const std::uint32_t value = Resolve(c.stack[0].second, address);
        std::uint8_t bytes[4];
        held->CopyInTargetOrder(4, bytes, &value, true);
        MemoryAccessOptions options;
        ASSERT_TRUE(held->WriteMemoryChecked(
                            TargetAddress(kBoardStack + c.stack[0].first, held->addressKind()), 4,
                            bytes, options)
                        .AllSucceeded());
    }
}

// Where qemu's I7200 goes after the instruction: the registers and stack word set by a prologue
// of the project's assembler, the instruction, then a run of NOPs that every target lands in.
std::optional<std::uint32_t> QemuNextAddress(const rule_case& c,
                                             const std::vector<std::uint16_t>& halfwords,
                                             std::uint32_t& address) {
    NanomipsInstructionBuffer prologue(true);
    // Every load takes two entries, so that the prologue's length does not depend on the values.
    const unsigned scratch = 8;
    const std::size_t length = 2 * (c.registers.size() + 2) + 1;
    address = kTextAddress + static_cast<std::uint32_t>(4 * length);
    auto load = [&prologue, address](unsigned reg, std::uint32_t value) {
        const std::int32_t end = prologue.position() + 2;
        prologue.load_immediate(reg, Resolve(value, address));
        while (prologue.position() < end) {
            prologue.nop();
        }
    };
    for (const auto& saved : c.stack) {
        load(scratch, saved.second);
        prologue.sw(scratch, saved.first, 29);
    }
    for (const auto& r : c.registers) {
        load(r.first, r.second);
    }
    while (static_cast<std::size_t>(prologue.position()) < length) {
        prologue.nop();
    }
    std::string source = "  .text\n  .globl __start\n__start:\n" +
                         mips_code_test::words_directives(prologue.words());
    for (const std::uint16_t h : halfwords) {
        source += "  .hword " + Hex(h) + "\n";
    }
    if (halfwords.size() == 1) {
        source += "  .hword 0x9008\n"; // NOP[16]
    }
    for (int k = 0; k < 64; ++k) {
        source += "  .word " + Hex(kNop) + "\n";
    }
    const auto lines = mips_code_test::qemu_logged_instructions(kCross, kQemu, "I7200", source,
                                                                kTextAddress, 30, true);
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (lines[k].address == address) {
            return lines[k + 1].address;
        }
    }
    return std::nullopt;
}

TEST_F(NanoMipsFrontEndBoard, NextAddressRulesGiveTheTargetsQemuRunsTo) {
    ASSERT_TRUE(xq_sim_probe::available()) << "XQ-sim and the MIPS board are not built here";
    ASSERT_TRUE(CanRunQemu()) << "needs qemu-mips and binutils-mips-linux-gnu";
    nanomips_board& board = *Board("I7200");
    for (const rule_case& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> halfwords = Encode(c.id, c.fields);
        std::uint32_t address = kTextAddress + 0x100;
        std::optional<std::uint32_t> qemu;
        if (c.onQemu) {
            qemu = QemuNextAddress(c, halfwords, address);
            ASSERT_TRUE(qemu.has_value()) << "qemu logged nothing after the instruction";
        }
        const decoder_answer answer = Decode(halfwords, address);
        ASSERT_EQ(answer.id, c.id) << answer.text;
        SetUpCore(board, c, address);
        const decoded d = Disassemble(board, halfwords, address, kTracing);
        ASSERT_TRUE(d.accepted) << d.text();
        ASSERT_TRUE(c.target.has_value());
        const std::uint32_t expected = address + static_cast<std::uint32_t>(*c.target);
        EXPECT_EQ(d.result.flowFlags & DISASM_TARGET_UNKNOWN, 0u) << d.text();
        EXPECT_EQ(Hex(d.target()), Hex(expected)) << d.text();
        EXPECT_EQ(d.result.flowFlags & DISASM_TARGET_IS_NEXT, c.extraFlags);
        if (qemu) {
            EXPECT_EQ(Hex(d.target()), Hex(*qemu)) << d.text();
        }
        // Without tracing no target is worked out and neither target flag is set.
        const decoded quiet =
            Disassemble(board, halfwords, address, disassembly_options::kOpStrings);
        EXPECT_EQ(quiet.result.flowFlags & (DISASM_TARGET_UNKNOWN | DISASM_TARGET_IS_NEXT), 0u);
        EXPECT_EQ(quiet.target(), 0u);
    }
}

TEST_F(NanoMipsFrontEndBoard, SumsWrapAtThirtyTwoBitsAndUnworkableTargetsAreUnresolved) {
    ASSERT_TRUE(xq_sim_probe::available()) << "XQ-sim and the MIPS board are not built here";
    nanomips_board& board = *Board("I7200");
    auto traced = [&](std::vector<std::uint16_t> halfwords, std::uint32_t address) {
        return Disassemble(board, halfwords, address, kTracing);
    };
    // BC[32] forward from the top of the address space, BC[16] back from its bottom.
    decoded d = traced(Encode(164, Signed(0x40, 24)), 0xFFFFFFF0u);
    EXPECT_EQ(Hex(d.target()), "0x34");
    d = traced(Encode(533, Signed(-0x20, 9)), 0x00000010u);
    EXPECT_EQ(Hex(d.target()), "0xfffffff2");
    {
        rule_case c{"", 301, 0, {{6, 0x80000000u}}, {}, 0};
        SetUpCore(board, c, 0);
    }
    // BRSC with a register twice of which passes the top.
    d = traced(Encode(301, Rs(6)), 0x1000);
    EXPECT_EQ(Hex(d.target()), "0x1004");
    // An exception return has no rule: unresolved, and no target.
    d = traced({0x2000, 0xF37F}, 0x1000);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.text(), "eret");
    EXPECT_EQ(d.result.flowFlags,
              DISASM_FLOW_CONTROL | DISASM_EXCEPTION_RETURN | DISASM_TARGET_UNKNOWN);
    EXPECT_EQ(d.target(), 0u);
    // RESTORE.JRC whose saved ra lies where the board has no memory.
    {
        auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
        std::optional<std::uint32_t> nowhere;
        for (const std::uint32_t candidate : {0x7FFF0000u, 0xBF000000u, 0xA8000000u, 0xFF400000u}) {
            std::uint8_t bytes[4];
            MemoryAccessOptions options;
            if (!held->ReadMemoryChecked(TargetAddress(candidate - 4 + 0x20, held->addressKind()),
                                         4, bytes, options)
                     .AllSucceeded()) {
                nowhere = candidate;
                break;
            }
        }
        ASSERT_TRUE(nowhere.has_value()) << "every address of the board reads";
        ASSERT_TRUE(held->WriteRegister(29, integer_variant(*nowhere)));
    }
    d = traced(Encode(136, (1u << 9) | (2u << 4) | 1u), 0x1000);
    EXPECT_EQ(d.result.flowFlags, DISASM_FLOW_CONTROL | DISASM_RETURN | DISASM_TARGET_UNKNOWN);
    {
        auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
        ASSERT_TRUE(held->WriteRegister(29, integer_variant(kBoardStack)));
    }
}

TEST_F(NanoMipsFrontEndBoard, LengthsCaseAndWordDirectives) {
    ASSERT_TRUE(xq_sim_probe::available()) << "XQ-sim and the MIPS board are not built here";
    nanomips_board& board = *Board("I7200");
    // LI[48] $a0, 0x12345678: six bytes and the long form.
    const std::vector<std::uint16_t> li48 = {0x6080, 0x5678, 0x1234};
    decoded d = Disassemble(board, li48, 0x1000, kTracing);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.result.size, 6);
    EXPECT_EQ(d.result.longForm, 1);
    EXPECT_EQ(d.text(), Lower(OneLine(Decode(li48, 0x1000).text)));
    // The same instruction with only four of its bytes given is a ".word" of its first halfword.
    d = Disassemble(board, {0x6080, 0x5678}, 0x1000, kTracing);
    EXPECT_FALSE(d.accepted);
    EXPECT_EQ(d.text(), ".word 0x6080");
    EXPECT_EQ(d.result.size, 2);
    EXPECT_EQ(d.result.isaMode, Dis_nanoMIPS::kIsaMode);
    EXPECT_EQ(d.result.nextIsaMode, Dis_nanoMIPS::kIsaMode);
    // A 16-bit MOVE: two bytes, no long form; in capitals under the uppercase option.
    d = Disassemble(board, {0x1085}, 0x1000,
                    disassembly_options::kOpStrings | disassembly_options::kUpperCase);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.result.size, 2);
    EXPECT_EQ(d.result.longForm, 0);
    EXPECT_EQ(d.result.flowFlags, 0u);
    std::string capitals = OneLine(Decode({0x1085}, 0x1000).text);
    for (char& c : capitals) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(d.text(), capitals);
    // JRC ra is a return, JRC through another register a branch.
    EXPECT_EQ(Disassemble(board, {0xDBE0}, 0x1000, 0).result.flowFlags,
              DISASM_FLOW_CONTROL | DISASM_RETURN);
    EXPECT_EQ(Disassemble(board, {0xD8E0}, 0x1000, 0).result.flowFlags,
              DISASM_FLOW_CONTROL | DISASM_BRANCH);
    // An undecodable instruction: ".word", in capitals too.
    std::uint16_t reserved = 0;
    while (Decode({reserved, 0}, 0x1000).bits >= 0) {
        ASSERT_LT(reserved, 0xFFFF);
        ++reserved;
    }
    d = Disassemble(board, {reserved, 0}, 0x1000,
                    disassembly_options::kOpStrings | disassembly_options::kUpperCase);
    EXPECT_FALSE(d.accepted);
    EXPECT_EQ(d.text(), ".WORD " + Hex(reserved));
    // No bytes at all: ".word" of nothing, still two bytes.
    d = Disassemble(board, {}, 0x1000, kTracing);
    EXPECT_FALSE(d.accepted);
    EXPECT_EQ(d.result.size, 2);
}

TEST_F(NanoMipsFrontEndBoard, TheSubsetProfileLeavesDspAndFpuUndecoded) {
    ASSERT_TRUE(xq_sim_probe::available()) << "XQ-sim and the MIPS board are not built here";
    nanomips_board& board = *Board("I7200-subset");
    {
        auto held = board.session.facade.threadView.LockThread(board.session.id).Acquire();
        const auto* mips = dynamic_cast<CThreadMIPS*>(&*held);
        ASSERT_NE(mips, nullptr);
        EXPECT_TRUE(mips->Configuration().nanomips_config5_bit21());
    }
    nanomips_board& full = *Board("I7200");
    NanomipsInstructionBuffer buffer(true);
    buffer.rddsp(3);
    buffer.mfc1(3, 4);
    buffer.mfc0(3, 12, 2);
    buffer.deret();
    buffer.addu(3, 4, 5);
    const bool keptUnderSubset[] = {false, false, true, true, true};
    for (std::size_t k = 0; k < buffer.words().size(); ++k) {
        const std::uint32_t w = buffer.words()[k];
        SCOPED_TRACE(Hex(w));
        const decoded inFull = Disassemble(full, Halfwords(w), 0x1000, kTracing);
        const decoded inSubset = Disassemble(board, Halfwords(w), 0x1000, kTracing);
        EXPECT_TRUE(inFull.accepted);
        EXPECT_EQ(inSubset.accepted, keptUnderSubset[k]);
        EXPECT_EQ(inSubset.text(), keptUnderSubset[k] ? inFull.text() : ".word " + Hex(w >> 16));
    }
}

} // namespace
