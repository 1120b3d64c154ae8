// The MIPS call stack of a MIPS32 thread over a model target whose memory holds gcc's code of
// the unwinder's fixture (-O2 unwind_stop and unwind_recurse, big-endian) and a stack laid out
// as that code lays it out: frames are unwound with the pc in a prologue, a body and an
// epilogue, and a recursion ends at the code that called it. Compressed code of both byte
// orders reads as objdump lists it.

#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/callstack/mips/mips_instruction_recognisers.h"
#include "debug/callstack/mips/tests/objdump_listing.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "debug/threads/program_file_context.h"
#include "disasm/isa_mode_text.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "targets/abi.h"
#include "targets/mips_register_blocks.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kStop = 0x80001000;    // unwind_stop
constexpr std::uint64_t kRecurse = 0x80001018; // unwind_recurse
constexpr std::uint64_t kCaller = 0x80002000;  // jal unwind_recurse; nop; then the return
constexpr std::uint64_t kStackTop = 0x80100000;

// -O2 unwind_stop and unwind_recurse as gcc lays them out, one after the other.
const std::vector<std::uint32_t> kCode{
    // unwind_stop: lui v1; addu a2,a0,a1; xor v0,a0,a1; sw a2,0(v1); jr ra; nop
    0x3c030000, 0x00853021, 0x00851026, 0xac660000, 0x03e00008, 0x00000000,
    // unwind_recurse: sll; addiu sp,-32; addu; addu; sw ra,28(sp); sw v1,16(sp); bnez a0;
    // nop; jal unwind_stop (+0x20); nop; lw v1,16(sp) (+0x28); lw ra,28(sp); addiu sp,32;
    // jr ra; addu; jal unwind_recurse (+0x3c); addiu a0,-1; lw v1,16(sp) (+0x44); lw ra;
    // addiu sp,32; jr ra; addu
    0x00041840, 0x27bdffe0, 0x00641821, 0x00651821, 0xafbf001c, 0xafa30010, 0x14800008, 0x00000000,
    0x0c000400, 0x00000000, 0x8fa30010, 0x8fbf001c, 0x27bd0020, 0x03e00008, 0x00621021, 0x0c000406,
    0x2484ffff, 0x8fa30010, 0x8fbf001c, 0x27bd0020, 0x03e00008, 0x00621021};
// The return address into unwind_recurse after its own call.
constexpr std::uint64_t kAfterRecursion = kRecurse + 0x44;

class mips_stack_target {
public:
    mips_stack_target() {
        comms = boost::make_shared<xq_test::model_comms>();
        comms->strictMemory = true;
        StoreWords(kStop, kCode);
        // The caller: lui; jal unwind_recurse; nop; then ordinary code.
        StoreWords(kCaller - 4, {0x3c040000, 0x0c000406, 0x00000000, 0x00000000, 0x00000000});
        ProcessorEntry entry = xq_test::mips_entry(0x2001, {0x80000000u, 0x80000000u});
        entry.threadWord = 1;
        thread = std::make_unique<CThreadMIPS32>(
            STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), comms, entry,
            nullptr, nullptr);
    }

    void StoreWords(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        for (std::uint32_t word : words) {
            for (int byte = 0; byte < 4; ++byte) {
                comms->memory[address++] = static_cast<std::uint8_t>(word >> (24 - 8 * byte));
            }
        }
    }
    // The general block with every register, the pc, sp and ra as given, and any others of the
    // block (EPC, ...) as the map gives them.
    void SetRegisters(std::uint64_t pc, std::uint64_t sp, std::uint64_t ra,
                      const std::map<std::uint32_t, std::uint32_t>& others = {}) {
        const auto slots = targets::mips::block_slots(targets::mips::kCategoryGeneral, 4, false);
        std::vector<std::uint8_t> block(targets::mips::block_size(slots));
        std::size_t offset = 0;
        for (const targets::mips::block_slot& slot : slots) {
            std::uint32_t value = 0x1000u + slot.number;
            if (others.count(slot.number) != 0) {
                value = others.at(slot.number);
            } else if (slot.number == 29) {
                value = static_cast<std::uint32_t>(sp);
            } else if (slot.number == 31) {
                value = static_cast<std::uint32_t>(ra);
            } else if (slot.number == 66) {
                value = static_cast<std::uint32_t>(pc);
            }
            std::memcpy(block.data() + offset, &value, 4);
            offset += slot.size;
        }
        comms->registerBlocks[targets::mips::kCategoryGeneral] = block;
        comms->pc = pc;
    }

    CCallStack_MIPS& stack() { return *static_cast<CCallStack_MIPS*>(thread->callStack()); }

    // Each frame's pc, and its stack pointer when it has one, as "pc/sp" texts.
    std::vector<std::string> Frames() {
        std::vector<std::string> frames;
        CCallStack& calls = stack();
        CStackFrame* frame = calls.SelectFrame(0);
        while (frame != nullptr && frames.size() < 200) {
            CFrameInfo* info = frame->GetFrameInfo();
            char text[64];
            std::snprintf(text, sizeof text, "%llx/%llx",
                          static_cast<unsigned long long>(info->PCValue().value),
                          static_cast<unsigned long long>(
                              info->HasRegister(29) ? info->GetRegisterValue(29).to_uint64() : 0));
            frames.push_back(text);
            frame = calls.UnwindNextFrame();
        }
        return frames;
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    std::unique_ptr<CThreadMIPS32> thread;
};

std::string Hex(std::uint64_t pc, std::uint64_t sp) {
    char text[64];
    std::snprintf(text, sizeof text, "%llx/%llx", static_cast<unsigned long long>(pc),
                  static_cast<unsigned long long>(sp));
    return text;
}

// ---- Over the fixture programs: gcc's code with its ELF symbols. ----

std::string FixtureProgram(const std::string& wanted) {
    std::ifstream manifest(XQ_UNWIND_FIXTURES_MANIFEST);
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, abi, order, dwarf, opt, board, linux;
        fields >> name >> abi >> order >> dwarf >> opt >> board >> linux;
        if (name == wanted) {
            return board;
        }
    }
    return std::string();
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, read);
        }
        pclose(pipe);
    }
    return output;
}

// Function addresses by name, from nm.
std::map<std::string, std::uint64_t> NmFunctions(const std::string& elf) {
    std::map<std::string, std::uint64_t> functions;
    std::istringstream lines(CommandOutput("mips-linux-gnu-nm '" + elf + "'"));
    std::string address, kind, name;
    while (lines >> address >> kind >> name) {
        if (kind == "T" || kind == "t") {
            functions[name] = std::stoull(address, nullptr, 16) & 0xffffffffu;
        }
    }
    return functions;
}

struct fixture_program {
    explicit fixture_program(const std::string& elf) {
        thread().SetProgramFileContext(std::make_unique<ProgramFileContext>(
            thread(), CObjFileManager::Create(symbols::DwarfTableMaker())));
        ProgramFileContext& context = *thread().GetProgramFileContext();
        loaded = context.ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second != 0;
        functions = NmFunctions(elf);
        // The code as it lies in memory: .text at its address.
        std::istringstream header(CommandOutput("mips-linux-gnu-objdump -h '" + elf +
                                                "' | awk '$2==\".text\"{print $4}'"));
        std::string vma;
        header >> vma;
        textStart = vma.empty() ? 0 : std::stoull(vma, nullptr, 16);
        test_support::scratch_directory scratch;
        const std::string binary = scratch.path() + "text.bin";
        if (std::system(("mips-linux-gnu-objcopy -O binary -j .text '" + elf + "' '" + binary + "'")
                            .c_str()) == 0) {
            std::ifstream in(binary, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                target.comms->memory[textStart + i] = static_cast<std::uint8_t>(bytes[i]);
            }
            textSize = bytes.size();
        }
    }
    CThreadMIPS32& thread() { return *target.thread; }
    std::uint32_t WordAt(std::uint64_t address) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | target.comms->memory[address + i];
        }
        return word;
    }
    // The address after the delay slot of the first jal from the function to the callee.
    std::uint64_t ReturnAfterCall(const std::string& from, const std::string& to) {
        const std::uint32_t jal = 0x0c000000u | ((functions[to] >> 2) & 0x03ffffffu);
        for (std::uint64_t at = functions[from]; at < textStart + textSize; at += 4) {
            if (WordAt(at) == jal) {
                return at + 8;
            }
        }
        return 0;
    }
    // The address of the first instruction of the function, within its first span bytes, that
    // is the word; 0 when there is none.
    std::uint64_t AddressOf(const std::string& function, std::uint32_t word,
                            std::uint64_t span = 64) {
        for (std::uint64_t at = functions[function]; at < functions[function] + span; at += 4) {
            if (WordAt(at) == word) {
                return at;
            }
        }
        return 0;
    }
    // The first instruction of the function, within its first span bytes, that matches the
    // pattern's upper half.
    std::int32_t ImmediateOf(const std::string& function, std::uint32_t upper,
                             std::uint64_t span = 64) {
        for (std::uint64_t at = functions[function]; at < functions[function] + span; at += 4) {
            if ((WordAt(at) >> 16) == upper) {
                return static_cast<std::int16_t>(WordAt(at) & 0xffff);
            }
        }
        return 0;
    }

    mips_stack_target target;
    bool loaded = false;
    std::map<std::string, std::uint64_t> functions;
    std::uint64_t textStart = 0;
    std::size_t textSize = 0;
};

// unwind_recurse of gcc -O2 as the fixture program lays it out: unwind_stop keeps no frame;
// unwind_recurse allocates its frame and saves ra in it. The return addresses after its calls of
// unwind_stop and of itself, and after unwind_many_saved's call of it.
struct recursion_layout {
    explicit recursion_layout(fixture_program& program)
        : frameSize(-program.ImmediateOf("unwind_recurse", 0x27bd)),
          raSlot(program.ImmediateOf("unwind_recurse", 0xafbf)),
          afterStop(program.ReturnAfterCall("unwind_recurse", "unwind_stop")),
          afterRecursion(program.ReturnAfterCall("unwind_recurse", "unwind_recurse")),
          afterInlined(program.ReturnAfterCall("unwind_many_saved", "unwind_recurse")) {}
    bool Valid() const { return frameSize > 0 && afterStop * afterRecursion * afterInlined != 0; }

    const std::int32_t frameSize;
    const std::int32_t raSlot;
    const std::uint64_t afterStop;
    const std::uint64_t afterRecursion;
    const std::uint64_t afterInlined;
};

TEST(MipsCallStack, the_thread_unwinds_with_the_mips_stack) {
    mips_stack_target target;
    EXPECT_NE(dynamic_cast<CCallStack_MIPS*>(target.thread->callStack()), nullptr);
    for (std::uint64_t address : {kStop, kRecurse + 2, kCaller}) {
        EXPECT_GE(target.stack().GetInstructionSize(TargetAddress(address, 1)), 2u);
    }
}

TEST(MipsCallStack, the_caller_is_found_in_the_prologue_the_body_and_the_epilogue) {
    const std::string elf = FixtureProgram("unwind_o32_be_nodwarf_O2");
    ASSERT_FALSE(elf.empty());
    const std::uint64_t sp = kStackTop - 0x200;
    struct Case {
        const char* name;
        std::uint64_t offset; // the pc in unwind_recurse (-O2: sll; addiu sp,-32; ...)
        bool allocated;       // the frame's 32 bytes are allocated at that pc
        bool fromSlot;        // the caller's pc is the ra saved in the frame
    };
    const std::vector<Case> cases{
        // Before the allocation: the caller's sp is the frame's, ra the live one.
        {"at the start", 0x0, false, false},
        // The allocation ran, sw ra did not: ra is still the live register.
        {"on sw ra", 0x10, true, false},
        // The body: ra from its slot at sp + 28.
        {"in the body", 0x1c, true, true},
        // The epilogue before the release: lw ra ran, so ra is live again; sp + 32.
        {"after lw ra", 0x30, true, false},
        // On jr ra: the release ran, the frame's sp is the caller's.
        {"on jr ra", 0x34, false, false},
    };
    for (const Case& c : cases) {
        fixture_program program(elf);
        ASSERT_TRUE(program.loaded);
        const std::uint64_t savedRa =
            program.ReturnAfterCall("unwind_many_saved", "unwind_recurse");
        const std::uint64_t ownRa = program.ReturnAfterCall("unwind_recurse", "unwind_recurse");
        program.target.StoreWords(sp - 32, std::vector<std::uint32_t>(7, 0));
        program.target.StoreWords(sp - 4, {static_cast<std::uint32_t>(savedRa)});
        program.target.StoreWords(sp, std::vector<std::uint32_t>(16, 0));
        program.target.SetRegisters(program.functions["unwind_recurse"] + c.offset,
                                    c.allocated ? sp - 32 : sp, ownRa);
        CStackFrame* frame = program.target.stack().SelectFrame(0);
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_TRUE(frame->unwound) << c.name;
        CFrameInfo* caller = frame->GetUnwoundFrameInfo();
        EXPECT_EQ(caller->PCValue().value, c.fromSlot ? savedRa : ownRa) << c.name;
        ASSERT_TRUE(caller->HasRegister(29)) << c.name;
        EXPECT_EQ(caller->GetRegisterValue(29).to_uint64(), sp) << c.name;
    }
}

TEST(MipsCallStack, an_unreadable_save_slot_leaves_the_register_unknown) {
    mips_stack_target target;
    const std::uint64_t sp = kStackTop - 0x300;
    // The frame's slots are readable, the one of ra is not.
    target.StoreWords(sp, std::vector<std::uint32_t>(7, 0));
    target.SetRegisters(kRecurse + 0x1c, sp, kAfterRecursion);
    CStackFrame* frame = target.stack().SelectFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->GetUnwoundFrameInfo()->HasRegister(31));
}

TEST(MipsCallStack, no_save_slot_is_read_without_a_frame_address) {
    mips_stack_target target;
    // No registers but the pc: a slot computed from the null address would lie at 0xfffffffc.
    target.StoreWords(0xfffffff0u, {0, 0, 0, static_cast<std::uint32_t>(kCaller + 8)});
    target.SetRegisters(kRecurse + 0x1c, 0, kAfterRecursion);
    target.comms->registerBlocks.clear();
    CStackFrame* frame = target.stack().SelectFrame(0);
    ASSERT_NE(frame, nullptr);
    CFrameInfo* caller = frame->GetUnwoundFrameInfo();
    if (caller->HasRegister(31)) {
        EXPECT_NE(caller->GetRegisterValue(31).to_uint64(), kCaller + 8);
    }
    if (caller->HasRegister(32)) {
        EXPECT_NE(caller->PCValue().value, kCaller + 8);
    }
}

TEST(MipsCallStack, answers_of_the_mips_stack) {
    mips_stack_target target;
    CCallStack_MIPS& stack = target.stack();
    struct Label {
        const char* name;
        bool local;
    };
    for (const Label& l : std::vector<Label>{{"12:", true},
                                             {"..ng", true},
                                             {".L3", true},
                                             {"main", false},
                                             {"12", false},
                                             {"x.L3", false}}) {
        EXPECT_EQ(stack.IsLocalLabelName(l.name), l.local) << l.name;
    }
    EXPECT_EQ(stack.GetRegisterClass(0), 2u);
    EXPECT_EQ(stack.GetRegisterClass(66), 2u);
    EXPECT_EQ(stack.GetRegisterClass(40), 1u);
    EXPECT_EQ(stack.GetRegisterClass(330), 1u);
    EXPECT_EQ(stack.GetRegisterClass(100), 0u);
    EXPECT_EQ(stack.GetCertainPrologueScore(), 3u);
    EXPECT_TRUE(stack.HasBranchDelaySlots());
    EXPECT_FALSE(stack.SignExtendsValues());
    EXPECT_EQ(stack.GetAddressSize(), 4u);
    // A call returns after its delay slot.
    EXPECT_EQ(stack.GetReturnAddressOffset(TargetAddress(kRecurse + 0x20, 1)), 8u);
    EXPECT_EQ(stack.GetReturnAddressOffset(TargetAddress(kStop, 1)), 4u);
}

TEST(MipsCallStack, register_values_become_addresses_of_the_frames_kind) {
    // A 32-bit value of a call stack that sign-extends stands for the address the core's pc and
    // the program's symbols have; 64-bit values and 32-bit infos keep their value.
    struct Case {
        std::uint32_t kind;
        bool signExtends;
        variant value;
        std::uint64_t address;
    };
    const std::vector<Case> cases{
        {TargetAddress::kind_64, true, variant(std::uint32_t{0x80001088}), 0xffffffff80001088u},
        {TargetAddress::kind_64, true, variant(std::uint32_t{0x00401000}), 0x00401000u},
        {TargetAddress::kind_64, true, variant(std::uint64_t{0x80001088}), 0x80001088u},
        {TargetAddress::kind_64, false, variant(std::uint32_t{0x80001088}), 0x80001088u},
        {TargetAddress::kind_32, true, variant(std::uint32_t{0x80001088}), 0x80001088u},
    };
    for (const Case& c : cases) {
        CFrameInfo_MIPS info(false, c.kind, c.signExtends);
        info.SetRegister(mips_frame::kRa, c.value, CFrameInfo::kKnown);
        const TargetAddress address = info.RegisterValue(mips_frame::kRa);
        EXPECT_EQ(address.value, c.address) << std::hex << c.value.to_uint64();
        EXPECT_EQ(address.kind, c.kind);
    }
    // A frame's info takes the form from the info it is built on.
    CFrameInfo_MIPS live(false, TargetAddress::kind_64, true);
    CStackFrame_MIPS frame(nullptr, &live, CGenericScopeHandle(), CGenericSymHandle());
    EXPECT_TRUE(frame.GetUnwoundFrameInfo()->signExtends);
    // The thread's pc (66) is the frame's pc register; its general registers keep their numbers.
    EXPECT_EQ(frame.FrameRegisterOf(66), mips_frame::kPc);
    EXPECT_EQ(frame.FrameRegisterOf(29), 29);
    EXPECT_EQ(frame.FrameRegisterOf(33), CFrameInfo::kNoRegister);
}

TEST(MipsCallStack, a_recursion_of_gccs_code_unwinds_to_its_caller_by_the_elf_symbols) {
    const std::string elf = FixtureProgram("unwind_o32_be_nodwarf_O2");
    ASSERT_FALSE(elf.empty());
    fixture_program program(elf);
    ASSERT_TRUE(program.loaded);
    ASSERT_GT(program.textSize, 0u);
    const recursion_layout layout(program);
    ASSERT_TRUE(layout.Valid());
    const std::int32_t frameSize = layout.frameSize;
    const std::int32_t raSlot = layout.raSlot;
    const std::uint64_t afterStop = layout.afterStop;
    const std::uint64_t afterRecursion = layout.afterRecursion;
    const std::uint64_t afterInlined = layout.afterInlined;

    const std::uint64_t sp0 = kStackTop - 0x400;
    const std::vector<std::uint64_t> returns{afterRecursion, afterRecursion, afterInlined};
    for (std::size_t level = 0; level < 8; ++level) {
        program.target.StoreWords(sp0 + level * frameSize,
                                  std::vector<std::uint32_t>(frameSize / 4, 0));
    }
    for (std::size_t level = 0; level < returns.size(); ++level) {
        program.target.StoreWords(sp0 + level * frameSize + raSlot,
                                  {static_cast<std::uint32_t>(returns[level])});
    }
    const std::uint64_t stopPc = program.functions["unwind_stop"] + 4;
    program.target.SetRegisters(stopPc, sp0, afterStop);

    const std::vector<std::string> frames = program.target.Frames();
    ASSERT_GE(frames.size(), 5u);
    const std::vector<std::string> expected{
        Hex(stopPc, sp0), Hex(afterStop, sp0), Hex(afterRecursion, sp0 + frameSize),
        Hex(afterRecursion, sp0 + 2 * frameSize), Hex(afterInlined, sp0 + 3 * frameSize)};
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 5), expected);
    CStackFrame* frame = program.target.stack().SelectFrame(2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->functionStart.value, program.functions["unwind_recurse"]);
    // The prologue at the ELF symbol was analysed from the code the unwinder read.
    EXPECT_EQ(frame->symbolSource, CStackFrame::kFromElfSymbolWithPrologue);
}

// The stack words of many frames come from a few reads, none across the end of a page; once the
// memory may have changed (as when the core runs), the next unwind reads the board again and
// sees what changed there.
TEST(MipsCallStack, one_stack_read_serves_many_frames_until_the_memory_may_have_changed) {
    const std::string elf = FixtureProgram("unwind_o32_be_nodwarf_O2");
    ASSERT_FALSE(elf.empty());
    fixture_program program(elf);
    ASSERT_TRUE(program.loaded);
    const recursion_layout layout(program);
    ASSERT_TRUE(layout.Valid());
    const std::uint64_t frameSize = layout.frameSize;
    constexpr std::size_t kDepth = 40;
    constexpr std::uint64_t kPage = 0x1000;
    // The recursion's frames run across the end of a page.
    const std::uint64_t sp0 = kStackTop - 2 * kPage - 0x100;
    const std::uint64_t stackEnd = sp0 + (kDepth + 1) * frameSize;
    program.target.StoreWords(sp0, std::vector<std::uint32_t>((stackEnd - sp0) / 4 + 512, 0));
    for (std::size_t level = 0; level < kDepth; ++level) {
        program.target.StoreWords(sp0 + level * frameSize + layout.raSlot,
                                  {static_cast<std::uint32_t>(layout.afterRecursion)});
    }
    const std::uint64_t stopPc = program.functions["unwind_stop"] + 4;
    program.target.SetRegisters(stopPc, sp0, layout.afterStop);
    // Halted: what is read lasts from one connection to the next.
    program.thread().SetRunState(2);
    std::vector<std::string> expected{Hex(stopPc, sp0), Hex(layout.afterStop, sp0)};
    for (std::size_t level = 1; level < kDepth; ++level) {
        expected.push_back(Hex(layout.afterRecursion, sp0 + level * frameSize));
    }
    // The board's reads of [low, high): of the recursion's stack words, of the code.
    const auto readsOf = [&](std::uint64_t low, std::uint64_t high) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
        for (const std::string& call : program.target.comms->CallsOf("ReadDataBuffer")) {
            std::istringstream fields(call);
            std::string name;
            std::uint64_t type = 0, address = 0, size = 0;
            fields >> name >> type >> address >> size;
            if (address + size > low && address < high) {
                reads.emplace_back(address, size);
            }
        }
        return reads;
    };
    const auto stackReads = [&] { return readsOf(sp0, stackEnd); };
    const auto unwound = [&] {
        program.target.comms->ClearCalls();
        program.thread().RefreshFrames();
        const std::vector<std::string> frames = program.target.Frames();
        return std::vector<std::string>(frames.begin(),
                                        frames.begin() + std::min(frames.size(), expected.size()));
    };

    EXPECT_EQ(unwound(), expected);
    const auto first = stackReads();
    EXPECT_FALSE(first.empty());
    // 40 frames of 32 bytes: one read a frame would be 40.
    EXPECT_LE(first.size(), kDepth / 8);
    for (const auto& read : first) {
        EXPECT_EQ(read.first / kPage, (read.first + read.second - 1) / kPage) << read.first;
    }
    // The two functions' code lies in one stretch read round the pc: one read serves the scans
    // of every frame.
    EXPECT_EQ(readsOf(program.textStart, program.textStart + program.textSize).size(), 1u);

    // Frame 5 now returns elsewhere, changed behind the unwinder's back: the blocks still answer
    // at this stop, and nothing is read again.
    const std::size_t changed = 5;
    program.target.StoreWords(sp0 + (changed - 2) * frameSize + layout.raSlot,
                              {static_cast<std::uint32_t>(layout.afterInlined)});
    EXPECT_EQ(unwound(), expected);
    EXPECT_TRUE(stackReads().empty());

    // As the core is set running, the memory may change: the stack is read afresh.
    program.thread().RefreshSharedStopCaches();
    const std::vector<std::string> again = unwound();
    ASSERT_GT(again.size(), changed);
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + changed),
              std::vector<std::string>(expected.begin(), expected.begin() + changed));
    EXPECT_EQ(again[changed], Hex(layout.afterInlined, sp0 + (changed - 1) * frameSize))
        << again[changed];
    EXPECT_FALSE(stackReads().empty());
    EXPECT_LE(stackReads().size(), kDepth / 8);
}

// unwind_many_saved of gcc -O2 with its frame at sp: 64 bytes, ra saved at sp + 60 by the
// prologue's 39th instruction, after a run of the body's computations; the pc after its call of
// unwind_recurse, ra still unwind_recurse's.
struct many_saved_frame {
    explicit many_saved_frame(fixture_program& program)
        : frameSize(-program.ImmediateOf("unwind_many_saved", 0x27bd)),
          raSlot(program.ImmediateOf("unwind_many_saved", 0xafbf, 0x100)),
          pc(program.ReturnAfterCall("unwind_many_saved", "unwind_recurse")),
          savedRa(program.ReturnAfterCall("unwind_varargs", "unwind_many_saved")),
          liveRa(program.ReturnAfterCall("unwind_recurse", "unwind_recurse")) {
        program.target.StoreWords(sp, std::vector<std::uint32_t>(frameSize / 4 + 16, 0));
        program.target.StoreWords(sp + raSlot, {static_cast<std::uint32_t>(savedRa)});
        program.target.SetRegisters(pc, sp, liveRa);
    }
    bool Valid() const { return frameSize > 0 && raSlot > 0 && pc * savedRa * liveRa != 0; }

    static constexpr std::uint64_t sp = kStackTop - 0x400;
    const std::int32_t frameSize;
    const std::int32_t raSlot;
    const std::uint64_t pc;
    const std::uint64_t savedRa;
    const std::uint64_t liveRa;
};

TEST(MipsCallStack, the_return_address_saved_late_in_an_optimised_prologue_gives_the_caller) {
    const std::string elf = FixtureProgram("unwind_o32_be_nodwarf_O2");
    ASSERT_FALSE(elf.empty());
    struct Case {
        const char* name;
        std::uint32_t branchAt; // where a branch replaces a computation (0: none)
        bool fromSlot;          // the caller's pc is the ra saved in the frame
    };
    const std::vector<Case> cases{
        // The saves go on after far more computations than a prologue's usual run.
        {"gcc's code", 0, true},
        // After a branch the code may not run: the scan ends after its delay slot.
        {"a branch before the save", 0x40, false},
    };
    for (const Case& c : cases) {
        fixture_program program(elf);
        ASSERT_TRUE(program.loaded);
        if (c.branchAt != 0) {
            // beq zero, zero over its delay slot.
            program.target.StoreWords(program.functions["unwind_many_saved"] + c.branchAt,
                                      {0x10000001u});
        }
        const many_saved_frame frame(program);
        ASSERT_TRUE(frame.Valid()) << c.name;
        CStackFrame* selected = program.target.stack().SelectFrame(0);
        ASSERT_NE(selected, nullptr) << c.name;
        EXPECT_EQ(selected->functionStart.value, program.functions["unwind_many_saved"]) << c.name;
        ASSERT_TRUE(selected->unwound) << c.name;
        CFrameInfo* caller = selected->GetUnwoundFrameInfo();
        EXPECT_EQ(caller->PCValue().value, c.fromSlot ? frame.savedRa : frame.liveRa) << c.name;
        ASSERT_TRUE(caller->HasRegister(29)) << c.name;
        EXPECT_EQ(caller->GetRegisterValue(29).to_uint64(), frame.sp + frame.frameSize) << c.name;
    }
}

// cfi_saved_ra (testing/unwind_fixtures/cfi_saved_ra.S) allocates 32 bytes and stores ra at
// sp + 28 through t0, which no prologue reading follows; its .debug_frame places ra at CFA - 4.
TEST(MipsCallStack, the_call_frame_information_places_the_return_address) {
    const std::string elf = XQ_UNWIND_CFI_FIXTURE;
    ASSERT_FALSE(elf.empty());
    constexpr std::uint64_t sp = kStackTop - 0x400;
    struct Case {
        const char* name;
        const char* function;
        std::uint64_t offset;    // of the pc into the function
        std::uint64_t allocated; // bytes below sp that the function took
        std::uint32_t kind;      // of the return address's location
        bool fromSlot;           // the caller's pc is the ra saved in the frame, not ra's own
    };
    const std::vector<Case> cases{
        // Before the save the tables give ra no rule: ra itself returns into cfi_caller.
        {"at the entry", "cfi_saved_ra", 0, 0, DwarfRegisterLocation::kNotDescribed, false},
        // After the call ra returns into cfi_saved_ra itself; the rule's CFA - 4 holds the
        // return into cfi_caller.
        {"after its call", "cfi_saved_ra", 20, 32, DwarfRegisterLocation::kInMemory, true},
        // The start-up code has no call-frame information at all.
        {"in the start-up code", "_start", 0, 0, DwarfRegisterLocation::kUnknown, false},
    };
    for (const Case& c : cases) {
        fixture_program program(elf);
        ASSERT_TRUE(program.loaded) << c.name;
        ASSERT_NE(program.functions.count(c.function), 0u) << c.name;
        const std::uint64_t intoCaller = program.ReturnAfterCall("cfi_caller", "cfi_saved_ra");
        const std::uint64_t intoMain = program.ReturnAfterCall("main", "cfi_caller");
        ASSERT_NE(intoCaller * intoMain, 0u) << c.name;
        const std::uint64_t pc = program.functions[c.function] + c.offset;
        // ra and the slot: what each would give the caller.
        const std::uint64_t ownRa = c.fromSlot ? pc : intoCaller;
        const std::uint64_t slotRa = c.fromSlot ? intoCaller : intoMain;
        const std::uint64_t frameSp = sp - c.allocated;
        program.target.StoreWords(frameSp, std::vector<std::uint32_t>(16, 0));
        program.target.StoreWords(frameSp + 28, {static_cast<std::uint32_t>(slotRa)});
        program.target.SetRegisters(pc, frameSp, ownRa);
        CStackFrame* frame = program.target.stack().SelectFrame(0);
        ASSERT_NE(frame, nullptr) << c.name;
        const DwarfRegisterLocation location =
            program.target.stack().GetDwarfRegisterLocation(31, *frame);
        EXPECT_EQ(location.kind, c.kind) << c.name;
        if (c.kind == DwarfRegisterLocation::kInMemory) {
            EXPECT_EQ(location.address.value, frameSp + 28) << c.name;
        }
        if (c.kind != DwarfRegisterLocation::kUnknown) {
            ASSERT_TRUE(frame->unwound) << c.name;
            CFrameInfo* caller = frame->GetUnwoundFrameInfo();
            EXPECT_EQ(caller->PCValue().value, c.fromSlot ? slotRa : ownRa) << c.name;
            ASSERT_TRUE(caller->HasRegister(29)) << c.name;
            EXPECT_EQ(caller->GetRegisterValue(29).to_uint64(), sp) << c.name;
        }
    }
}

// epc_saving_handler of the exception-frame fixture (testing/exception_fixtures), entered from
// interrupted_with_saved_epc: addiu sp,sp,-32; sw ra,28(sp); sw k1,24(sp); mfc0 k1,EPC;
// sw k1,20(sp); then it moves EPC and calls reached. Stopped in it (frame 0) or in reached (it is
// frame 1), its caller is the interrupted code at the pc EPC held on entry, wherever the handler
// keeps that pc at the stop: in EPC before the read, in k1 after it, in its frame once stored (EPC
// again when that slot lies outside the frame); the caller's sp, ra and k1 are the ones the
// handler saved, and the interrupted code's own caller follows.
TEST(MipsCallStack, an_exception_handlers_copy_of_epc_gives_the_interrupted_pc) {
    const std::string elf = std::string(XQ_EXCEPTION_FIXTURES) + "/exception_frames_be_chain.elf";
    constexpr std::uint32_t kReadEpc = 0x401b7000;   // mfc0 k1, EPC
    constexpr std::uint32_t kCopyEpc = 0xafbb0014;   // sw k1, 20(sp)
    constexpr std::uint32_t kCopyAbove = 0xafbb0028; // sw k1, 40(sp): above the 32-byte frame
    constexpr std::uint32_t kSavedK1 = 0x6b31c0de;
    constexpr std::uint32_t kElsewhere = 0x80000400;
    constexpr std::uint64_t sp = kStackTop - 0x400; // the interrupted code's
    constexpr std::uint64_t handlerSp = sp - 32;
    constexpr std::uint32_t kEpcRegister = 86;
    constexpr std::uint32_t kK1 = 27;
    enum Stop { kAtRead, kAtCopy, kInCallee };
    struct Case {
        const char* name;
        Stop stop;
        bool copyAbove; // the copy goes to 40(sp)
        bool epcHolds;  // the core's EPC still holds the interrupted pc
        bool k1Holds;   // k1 holds it
        bool slotHolds; // the copy's slot holds it
        std::uint32_t isaBit;
    };
    const std::vector<Case> cases{
        {"before the read: EPC in place", kAtRead, false, true, false, false, 0},
        {"read into k1, not yet stored", kAtCopy, false, false, true, false, 0},
        {"stored, EPC moved: the frame's copy", kInCallee, false, false, false, true, 0},
        {"the copy's slot outside the frame: EPC", kInCallee, true, true, false, false, 0},
        {"compressed interrupted code: the ISA bit goes", kInCallee, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        fixture_program program(elf);
        ASSERT_TRUE(program.loaded) << elf;
        // The ABI that loading the o32 program gives the thread: EPC is a word in its frame.
        program.thread().SetABI(targets::abi::o32);
        const std::uint64_t handler = program.functions["epc_saving_handler"];
        const std::uint64_t read = program.AddressOf("epc_saving_handler", kReadEpc);
        ASSERT_NE(read, 0u) << c.name;
        ASSERT_EQ(program.WordAt(read + 4), kCopyEpc) << c.name;
        if (c.copyAbove) {
            program.target.StoreWords(read + 4, {kCopyAbove});
        }
        const std::uint64_t intoHandler = program.ReturnAfterCall("epc_saving_handler", "reached");
        const std::uint64_t intoInterrupted =
            program.ReturnAfterCall("interrupted_with_saved_epc", "epc_saving_handler");
        const std::uint64_t intoMain =
            program.ReturnAfterCall("main", "interrupted_with_saved_epc");
        ASSERT_NE(intoHandler * intoInterrupted * intoMain, 0u) << c.name;
        // The nop before the call: the interrupted instruction.
        const std::uint64_t interrupted = intoInterrupted - 12;
        const std::uint32_t pc = static_cast<std::uint32_t>(interrupted) | c.isaBit;

        // The handler's frame below the interrupted code's; that one (24 bytes, -O0) holds its
        // return into main at 20 and main's s8 at 16.
        std::vector<std::uint32_t> frames(32 / 4 + 24 / 4 + 16, 0);
        frames[20 / 4] = c.slotHolds ? pc : kElsewhere;
        frames[24 / 4] = kSavedK1;
        frames[28 / 4] = static_cast<std::uint32_t>(intoInterrupted);
        frames[40 / 4] = c.slotHolds ? kElsewhere : pc;
        frames[(32 + 20) / 4] = static_cast<std::uint32_t>(intoMain);
        frames[(32 + 16) / 4] = static_cast<std::uint32_t>(kStackTop - 0x100);
        program.target.StoreWords(handlerSp, frames);
        const std::uint64_t stopPc = c.stop == kAtRead   ? read
                                     : c.stop == kAtCopy ? read + 4
                                                         : program.functions["reached"];
        program.target.SetRegisters(stopPc, handlerSp,
                                    c.stop == kInCallee ? intoHandler : intoInterrupted,
                                    {{kEpcRegister, c.epcHolds ? pc : kElsewhere},
                                     {kK1, c.k1Holds ? pc : kElsewhere},
                                     {30, static_cast<std::uint32_t>(sp)}});

        CCallStack& stack = program.target.stack();
        CStackFrame* frame = stack.SelectFrame(0);
        ASSERT_NE(frame, nullptr) << c.name;
        if (c.stop == kInCallee) {
            ASSERT_TRUE(frame->unwound) << c.name;
            frame = stack.UnwindNextFrame();
            ASSERT_NE(frame, nullptr) << c.name;
            EXPECT_EQ(frame->GetFrameInfo()->PCValue().value, intoHandler) << c.name;
        }
        EXPECT_EQ(frame->functionStart.value, handler) << c.name;
        ASSERT_TRUE(frame->unwound) << c.name;
        EXPECT_TRUE(frame->GetFrameInfo()->exceptionFrame) << c.name;
        CFrameInfo& caller = *frame->GetUnwoundFrameInfo();
        EXPECT_EQ(caller.PCValue().value, interrupted) << c.name;
        EXPECT_EQ(caller.CallSiteValue().value, interrupted) << c.name;
        EXPECT_EQ(static_cast<CFrameInfo_MIPS&>(caller).GetIsaBit(), c.isaBit != 0) << c.name;
        ASSERT_TRUE(caller.HasRegister(29)) << c.name;
        EXPECT_EQ(caller.GetRegisterValue(29).to_uint64(), sp) << c.name;
        EXPECT_EQ(caller.GetRegisterValue(31).to_uint64(), intoInterrupted) << c.name;
        // k1 is saved by the prologue's third instruction, before every stop here.
        EXPECT_EQ(caller.GetRegisterValue(kK1).to_uint64(), kSavedK1) << c.name;
        CStackFrame* next = stack.UnwindNextFrame();
        ASSERT_NE(next, nullptr) << c.name;
        EXPECT_EQ(next->functionStart.value, program.functions["interrupted_with_saved_epc"])
            << c.name;
        ASSERT_TRUE(next->unwound) << c.name;
        EXPECT_EQ(next->GetUnwoundFrameInfo()->PCValue().value, intoMain) << c.name;
    }
}

TEST(MipsCallStack, an_elf_symbol_starts_a_prologue_that_begins_with_a_computation) {
    // gcc -O2 computes alloca's size before unwind_alloca allocates its frame.
    const std::string elf = FixtureProgram("unwind_o32_be_nodwarf_O2");
    ASSERT_FALSE(elf.empty());
    fixture_program program(elf);
    ASSERT_TRUE(program.loaded);
    const std::uint64_t start = program.functions["unwind_alloca"];
    ASSERT_EQ(program.WordAt(start) >> 16, 0x2482u); // addiu v0, a0, ...
    const std::uint64_t pc = program.ReturnAfterCall("unwind_alloca", "unwind_varargs");
    ASSERT_NE(pc, 0u);
    program.target.SetRegisters(pc, kStackTop - 0x400, 0);
    CStackFrame* frame = program.target.stack().SelectFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->functionStart.value, start);
    EXPECT_EQ(frame->symbolSource, CStackFrame::kFromElfSymbolWithPrologue);
    EXPECT_TRUE(frame->GetFrameInfo()->framePointer);
}

TEST(MipsCallStack, an_inlined_call_has_its_frame_and_its_callers_at_the_same_pc) {
    for (const char* name : {"unwind_o32_be_dwarf4_O2", "unwind_o32_be_dwarf5_O2"}) {
        const std::string elf = FixtureProgram(name);
        ASSERT_FALSE(elf.empty()) << name;
        fixture_program program(elf);
        ASSERT_TRUE(program.loaded) << name;
        const many_saved_frame frame(program);
        ASSERT_TRUE(frame.Valid()) << name;
        CCallStack_MIPS& stack = program.target.stack();

        // The pc lies in the code of unwind_inlined that gcc put into unwind_many_saved.
        CGenericScopeHandle around;
        TargetAddress instanceStart;
        ASSERT_TRUE(stack.FindEnclosingFunction(TargetAddress(frame.pc, TargetAddress::kind_32),
                                                around, instanceStart))
            << name;
        EXPECT_GT(instanceStart.value, program.functions["unwind_many_saved"]) << name;
        EXPECT_LT(instanceStart.value, frame.pc) << name;
        // Neither the function's own start nor code outside it lies in an inlined call.
        for (const std::uint64_t address :
             {program.functions["unwind_many_saved"], program.functions["unwind_recurse"]}) {
            EXPECT_FALSE(stack.FindEnclosingFunction(TargetAddress(address, TargetAddress::kind_32),
                                                     around, instanceStart))
                << name << std::hex << " 0x" << address;
        }

        CStackFrame* inlined = stack.SelectFrame(0);
        ASSERT_NE(inlined, nullptr) << name;
        EXPECT_EQ(stack.GetFunctionName(inlined->functionSymbol), "unwind_inlined") << name;
        EXPECT_TRUE(inlined->GetFrameInfo()->synthesised) << name;
        CStackFrame* caller = stack.SelectFrame(1);
        ASSERT_NE(caller, nullptr) << name;
        EXPECT_EQ(stack.GetFunctionName(caller->functionSymbol), "unwind_many_saved") << name;
        EXPECT_EQ(caller->functionStart.value, program.functions["unwind_many_saved"]) << name;
        CFrameInfo* callerInfo = caller->GetFrameInfo();
        // The same pc and registers; the call site is the instruction before the inlined code.
        EXPECT_EQ(callerInfo->PCValue().value, frame.pc) << name;
        EXPECT_EQ(callerInfo->CallSiteValue().value, instanceStart.value - 4) << name;
        EXPECT_EQ(callerInfo->GetRegisterValue(29).to_uint64(), frame.sp) << name;
        EXPECT_EQ(callerInfo->GetRegisterValue(31).to_uint64(), frame.liveRa) << name;
        // s6 too, though the inlined code's first instructions store it into its slot (0).
        EXPECT_EQ(callerInfo->GetRegisterValue(22).to_uint64(), 0x1000u + 22) << name;
        // Its own caller is found from its frame, as without the inlined call.
        CStackFrame* outer = stack.SelectFrame(2);
        ASSERT_NE(outer, nullptr) << name;
        EXPECT_EQ(outer->GetFrameInfo()->PCValue().value, frame.savedRa) << name;
        EXPECT_EQ(outer->GetFrameInfo()->GetRegisterValue(29).to_uint64(),
                  frame.sp + frame.frameSize)
            << name;
        EXPECT_EQ(outer->functionStart.value, program.functions["unwind_varargs"]) << name;
    }
}

// ---- Compressed code as the unwinder reads it. ----

// gcc's microMIPS and MIPS16 code of both byte orders, read back instruction by instruction
// through the call stack of a thread of that byte order running that ISA: each length and each
// word is the one objdump lists, 16-bit and 32-bit instructions alike (a little-endian target
// keeps each halfword in its own order, the first one the major opcode or the EXTEND).
TEST(MipsCallStack, compressed_instructions_read_as_objdump_lists_them) {
    test_support::scratch_directory scratch;
    const std::string source = scratch.path() + "code.c";
    std::ofstream(source)
        << "int leaf(int);\n"
           "int saved(int a, int b) { int c = leaf(a); return leaf(c + b) + a; }\n"
           "int big(int a) { volatile int v[40]; v[a] = a; return v[3] + leaf(a); }\n";
    const struct {
        const char* option;
        std::uint32_t isa;
    } isas[] = {{"-mmicromips", disasm::IsaMicroMips}, {"-mips16", disasm::IsaMips16}};
    for (const auto& isa : isas) {
        for (bool bigEndian : {false, true}) {
            const std::string object =
                scratch.path() + (isa.option + 1) + (bigEndian ? "eb.o" : "el.o");
            const std::string compile =
                std::string("mips-linux-gnu-gcc -c -O2 -fno-pic -mno-abicalls ") + isa.option +
                (bigEndian ? " -EB" : " -EL") + " '" + source + "' -o '" + object + "' 2>/dev/null";
            if (std::system(compile.c_str()) != 0) {
                GTEST_FAIL() << "needs gcc-mips-linux-gnu";
            }
            const std::string binary = object + ".bin";
            ASSERT_EQ(std::system(("mips-linux-gnu-objcopy -O binary -j .text '" + object + "' '" +
                                   binary + "'")
                                      .c_str()),
                      0);
            std::ifstream in(binary, std::ios::binary);
            const std::vector<char> text((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
            const std::vector<mips_unwind_test::ObjdumpLine> listed =
                mips_unwind_test::ObjdumpInstructions(
                    CommandOutput("mips-linux-gnu-objdump -d -j .text '" + object + "'"));
            ASSERT_GT(listed.size(), 10u);
            std::size_t wide = 0;

            mips_stack_target target;
            ProcessorEntry entry = xq_test::mips_entry(0x2001, {0x80000000u, 0x80000000u});
            entry.threadWord = bigEndian ? 1 : 0;
            target.thread = std::make_unique<CThreadMIPS32>(
                STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), target.comms,
                entry, nullptr, nullptr);
            target.thread->SetIsaMode(isa.isa);
            for (std::size_t i = 0; i < text.size(); ++i) {
                target.comms->memory[kStop + i] = static_cast<std::uint8_t>(text[i]);
            }
            CCallStack_MIPS& stack = target.stack();
            for (const mips_unwind_test::ObjdumpLine& insn : listed) {
                const TargetAddress at(kStop + insn.address, TargetAddress::kind_32);
                const std::string where =
                    std::string(isa.option) + (bigEndian ? " EB " : " EL ") + insn.text;
                EXPECT_EQ(stack.GetInstructionSize(at), insn.length) << where;
                InstructionRecord record;
                ASSERT_TRUE(stack.ReadInstruction(at, record)) << where;
                EXPECT_EQ(mips_unwind::InstructionFromRecord(record, false).word, insn.word)
                    << where;
                wide += insn.length == 4 ? 1 : 0;
            }
            // Both sizes were met.
            EXPECT_GT(wide, 0u);
            EXPECT_LT(wide, listed.size());
        }
    }
}

} // namespace
