// The Zephyr, Mynewt and Nucleus awareness over the kernel-shaped programs' debug information
// and the expression evaluator: kernels laid into the target's memory at the places gdb-multiarch
// gives the same programs' globals and members, walked, and their saved registers read and
// written.

#include "debug/osaware/mynewt_comms_impl.h"
#include "debug/osaware/nucleus_comms_impl.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/osaware/zephyr_comms_impl.h"
#include "expr/context/tests/gdb_numbers.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Block(i) and Context(i) step through these ranges, so Block(3) is 0x7F000300 and Context(2) is
// 0x7F100400. An address in a failed comparison therefore tells which task it belongs to.
constexpr std::uint64_t kBlocks = 0x7F000000;
constexpr std::uint64_t kBlockStride = 0x100;
constexpr std::uint64_t kContexts = 0x7F100000;
// The short-block test fills and compares one whole stride, 0x200 bytes or 128 words, as a single
// context.
constexpr std::uint64_t kContextStride = 0x200;
// Only the Mynewt test puts texts here, 16 bytes apart. Its longest name, "sensor", takes 7 bytes
// with its zero, so the texts do not overlap.
constexpr std::uint64_t kNames = 0x7F300000;
constexpr std::size_t kGeneralBytes = rtos_blocks::kGeneralWords * 4;

std::uint64_t Block(int i) {
    return kBlocks + static_cast<std::uint64_t>(i) * kBlockStride;
}
std::uint64_t Context(int i) {
    return kContexts + static_cast<std::uint64_t>(i) * kContextStride;
}

// One build of a kernel-shaped program on a 32-bit thread of its byte order, with gdb's numbers
// for the texts it is asked.
class KernelProgram {
public:
    // The fixture file is picked by kernel and byte order, for example zephyr_o32_be.elf. Tests
    // check on.loaded before they use anything else, because every address and offset comes from
    // that file.
    KernelProgram(const std::string& kernel, bool big)
        : elf(std::string(XQ_RTOS_KERNELS_FIXTURES) + "/" + kernel +
              (big ? "_o32_be.elf" : "_o32_le.elf")),
          big(big), on(elf, TargetAddress::kind_32, Core(big)) {}

    // Static because it is called while the members are still being constructed. Word 1 selects
    // the big-endian thread and word 0 the little-endian one; all else in the entry keeps its
    // default.
    static ProcessorEntry Core(bool big) {
        ProcessorEntry entry;
        entry.threadWord = big ? 1 : 0;
        return entry;
    }

    // Asks gdb for all texts in one call and pairs the answers with them by position. The text
    // itself is the key, so a lookup must spell it exactly as it was asked: operator[] on the
    // returned map gives 0 for a text it does not hold.
    std::map<std::string, std::uint64_t> Numbers(const std::vector<std::string>& texts) {
        const std::vector<std::uint64_t> numbers = expr_test::GdbNumbers(XQ_GDB, elf, texts);
        std::map<std::string, std::uint64_t> named;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            named[texts[i]] = numbers[i];
        }
        return named;
    }
    // Keeps the low 32 bits of the value and lays them in the target's byte order, so the tests
    // can pass the 64-bit numbers from gdb directly. The bytes go straight to the comms object,
    // not through the thread.
    void Word(std::uint64_t at, std::uint64_t value) {
        std::uint8_t bytes[4];
        rtos_blocks::SetFrameWord(bytes, 0, static_cast<std::uint32_t>(value), big);
        on.comms->PutBytes(at, {bytes, bytes + 4});
    }
    // Reads through the thread and decodes with the same byte order Word encodes with, so a value
    // a plug-in stored can be compared as a number in both builds.
    std::uint32_t ReadWord(std::uint64_t at) {
        std::uint8_t bytes[4] = {};
        on.thread.ReadMemoryChecked(TargetAddress(at, TargetAddress::kind_32), 4, bytes,
                                    MemoryAccessOptions());
        return rtos_blocks::FrameWord(bytes, 0, big);
    }
    // Each word of the context holds 0xC0000000 plus its index.
    void DistinctWords(std::uint64_t at, std::size_t words) {
        // The value encodes the place: the word at offset 0x40 holds 0xC0000010. A register read
        // from the context thus shows which member it was taken from, and a read from the wrong
        // offset gives a different number.
        for (std::size_t w = 0; w < words; ++w) {
            Word(at + w * 4, 0xC0000000u + w);
        }
    }
    void Text(std::uint64_t at, const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // The target's texts are C strings, so the terminating zero has to be written as well.
        bytes.push_back(0);
        on.comms->PutBytes(at, bytes);
    }
    // Only the software-thread number differs from the fixture thread's own id; the other parts
    // are kept as they are.
    STPID Task(std::uint16_t number) {
        STPID id = on.thread.id();
        id.softwareThread = number;
        return id;
    }

    // Declared ahead of the thread fixture, whose constructor takes this path; members are
    // constructed in the order they are declared.
    std::string elf;
    bool big;
    expr_test::FixtureThread on;
};

// {software-thread number: (control block, saved context, name)} of the plug-in's table.
struct Shown {
    std::uint64_t task;
    std::uint64_t context;
    std::string name;
    // Needed for EXPECT_EQ on whole tables; the stream operator below lets a mismatch print the
    // addresses in hex.
    bool operator==(const Shown& other) const {
        return task == other.task && context == other.context && name == other.name;
    }
};
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << std::hex << shown.task << " " << shown.context << " " << shown.name;
}
// Reduces the plug-in's table to what the tests lay down. The key is the software-thread number
// alone, so the order in which the plug-in holds its threads does not matter to a comparison.
std::map<std::uint16_t, Shown> Table(const RTOSCommsImpl& plugin) {
    std::map<std::uint16_t, Shown> shown;
    for (const auto& [id, entry] : plugin.threads()) {
        shown[id.softwareThread] = {entry.task.value, entry.context.value, entry.name};
    }
    return shown;
}

// The parameter is the byte order, true for big-endian, so each test below runs once per build of
// its program.
class KernelTest : public ::testing::TestWithParam<bool> {};

// ---- Zephyr ----

struct ZephyrLayout {
    // The address of a member of a structure placed at 0 is the member's offset, which is how gdb
    // is made to give offsets. The globals are asked for as addresses. The other members look
    // their numbers up in places, so places must stay declared first.
    explicit ZephyrLayout(KernelProgram& p)
        : places(p.Numbers({"&_kernel.threads", "&_kernel.current", "&_main_thread_s",
                            "&_idle_thread_s", "&((struct k_thread *)0)->next_thread",
                            "&((struct k_thread *)0)->callee_saved.sp", "sizeof(struct gpctx)",
                            "&((struct gpctx *)0)->sp", "&((struct gpctx *)0)->s[0]"})),
          threads(places["&_kernel.threads"]), current(places["&_kernel.current"]),
          main(places["&_main_thread_s"]), idle(places["&_idle_thread_s"]),
          next(places["&((struct k_thread *)0)->next_thread"]),
          sp(places["&((struct k_thread *)0)->callee_saved.sp"]),
          contextSize(places["sizeof(struct gpctx)"]), spMember(places["&((struct gpctx *)0)->sp"]),
          s0Member(places["&((struct gpctx *)0)->s[0]"]) {}
    std::map<std::string, std::uint64_t> places;
    std::uint64_t threads, current, main, idle, next, sp, contextSize, spMember, s0Member;
};

// The list is laid as worker, worker, idle, main, and the numbers count from its end: main is 1,
// idle 2, Block(1) 3 and Block(0) 4. Workers added in front would leave main and idle with their
// numbers. Main and idle are told by the addresses of their globals; the workers, which have no
// such global, get an empty name.
TEST_P(KernelTest, ZephyrNumbersThreadsFromTheListsEndAndNamesMainAndIdle) {
    KernelProgram p("zephyr", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    ZephyrLayout z(p);
    // Two workers, then the idle thread and the main thread, the last of the list.
    const std::vector<std::uint64_t> list = {Block(0), Block(1), z.idle, z.main};
    p.Word(z.threads, list[0]);
    p.Word(z.current, z.main);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The last thread's link is 0, which ends this list; the Mynewt and Nucleus lists are
        // circles instead.
        p.Word(list[i] + z.next, i + 1 < list.size() ? list[i + 1] : 0);
        p.Word(list[i] + z.sp, Context(static_cast<int>(i)));
    }
    ZephyrCommsImpl plugin(p.on.thread);
    // The plug-in's size comes from its own reading of the debug information and is held against
    // gdb's. The reported stack pointer depends on it.
    EXPECT_EQ(static_cast<std::uint64_t>(plugin.contextSize()), z.contextSize);
    plugin.UpdateThreadList();
    const std::map<std::uint16_t, Shown> expected = {{1, {z.main, Context(3), "Main"}},
                                                     {2, {z.idle, Context(2), "Idle"}},
                                                     {3, {Block(1), Context(1), ""}},
                                                     {4, {Block(0), Context(0), ""}}};
    EXPECT_EQ(Table(plugin), expected);
    EXPECT_EQ(plugin.GetCurrentTaskAddress(p.on.thread.id()).value, z.main);

    // A list whose last link leads back into it ends at the first thread seen twice.
    p.Word(z.main + z.next, Block(1));
    plugin.UpdateThreadList();
    EXPECT_EQ(Table(plugin), expected);
}

// The stack pointer shown is not the word stored: reading adds the context's size and writing
// takes it off again. Both directions have to agree, or a read followed by a write would move the
// thread's stack.
TEST_P(KernelTest, ZephyrReportsTheStackAboveTheContextAndAWriteBackLeavesTheSavedSpAsItWas) {
    KernelProgram p("zephyr", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    ZephyrLayout z(p);
    p.DistinctWords(Context(0), z.contextSize / 4);
    ZephyrCommsImpl plugin(p.on.thread);
    const TargetAddress context(Context(0), TargetAddress::kind_32);
    // What DistinctWords left in the sp member: its index is the member's offset divided by 4.
    const std::uint32_t savedSp = 0xC0000000u + static_cast<std::uint32_t>(z.spMember / 4);

    // The filler matches no value in the context, so a register the read did not fill cannot pass
    // for one it did.
    std::vector<std::uint32_t> block(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                           block.data()));
    // Word 29 is the stack pointer and word 16 is s0, the MIPS register numbers.
    EXPECT_EQ(block[29], savedSp + z.contextSize);
    EXPECT_EQ(block[16], 0xC0000000u + z.s0Member / 4);

    // s0 changed and the block written back: s0 lands, the saved sp stays, and the next read
    // shows the same stack pointer however often it is written.
    for (int round = 0; round < 3; ++round) {
        // The rounds write 0x0BADCAFE, 0x0BADCAFF and 0x0BADCB00, so each store of s0 is seen
        // anew. Were the shown stack pointer stored without taking the size off, the saved sp
        // would grow by contextSize in every round.
        block[16] = 0x0BADCAFEu + static_cast<std::uint32_t>(round);
        ASSERT_TRUE(plugin.WriteThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                                block.data()));
        EXPECT_EQ(p.ReadWord(Context(0) + z.s0Member), block[16]);
        EXPECT_EQ(p.ReadWord(Context(0) + z.spMember), savedSp);
        std::vector<std::uint32_t> again(rtos_blocks::kGeneralWords, 0);
        ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                               again.data()));
        EXPECT_EQ(again[29], savedSp + z.contextSize);
        // The next round writes back exactly what was just read, as a debugger does when one
        // register of the block is changed.
        block = again;
    }
    // A stack pointer written is the saved sp plus the context's size.
    block[29] = 0x80F00000u;
    ASSERT_TRUE(plugin.WriteThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                            block.data()));
    EXPECT_EQ(p.ReadWord(Context(0) + z.spMember), 0x80F00000u - z.contextSize);

    // Only the general block.
    std::vector<std::uint32_t> floating(rtos_blocks::kFloatingWords, 0x77);
    EXPECT_FALSE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), context, 1,
                                            rtos_blocks::kFloatingWords * 4, floating.data()));
}

TEST_P(KernelTest, ZephyrWithoutTheContextTypeIsNotBuilt) {
    // The Nucleus-shaped program has no struct gpctx.
    KernelProgram p("nucleus", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    // The constructor itself must throw, so no plug-in object exists that could work with a
    // context of unknown layout.
    EXPECT_THROW(ZephyrCommsImpl plugin(p.on.thread), std::runtime_error);
}

// ---- Mynewt ----

TEST_P(KernelTest, MynewtWalksItsTaskListOnceRoundAndNamesTasksFromTheirBlocks) {
    KernelProgram p("mynewt", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    auto places = p.Numbers({"&g_os_task_list.stqh_first", "&g_current_task",
                             "&((struct os_task *)0)->t_os_task_list.stqe_next",
                             "&((struct os_task *)0)->t_stackptr", "&((struct os_task *)0)->t_name",
                             "sizeof(struct os_task)"});
    const std::uint64_t next = places["&((struct os_task *)0)->t_os_task_list.stqe_next"];
    const std::uint64_t stack = places["&((struct os_task *)0)->t_stackptr"];
    const std::uint64_t name = places["&((struct os_task *)0)->t_name"];
    const std::vector<std::string> names = {"main", "shell", "sensor", "idle"};
    for (int i = 0; i < 4; ++i) {
        // Block(3) links back to Block(0), the first task, which is where an undamaged walk ends.
        p.Word(Block(i) + next, i < 3 ? Block(i + 1) : Block(0));
        p.Word(Block(i) + stack, Context(i));
        // The block holds a pointer to the name, so the text lies elsewhere in memory; in the
        // Nucleus blocks the text lies in the block itself.
        p.Word(Block(i) + name, kNames + 16 * static_cast<std::uint64_t>(i));
        p.Text(kNames + 16 * static_cast<std::uint64_t>(i), names[static_cast<std::size_t>(i)]);
    }
    p.Word(places["&g_os_task_list.stqh_first"], Block(0));
    p.Word(places["&g_current_task"], Block(0));
    MyNewtCommsImpl plugin(p.on.thread);
    EXPECT_EQ(static_cast<std::uint64_t>(plugin.blockSize()), places["sizeof(struct os_task)"]);
    plugin.UpdateThreadList();
    std::map<std::uint16_t, Shown> expected;
    for (int i = 0; i < 4; ++i) {
        expected[static_cast<std::uint16_t>(i + 1)] = {Block(i), Context(i),
                                                       names[static_cast<std::size_t>(i)]};
    }
    EXPECT_EQ(Table(plugin), expected);
    EXPECT_EQ(plugin.GetCurrentTaskAddress(p.on.thread.id()).value, Block(0));

    // A loop back to a task passed after the first, and a task without a saved stack pointer:
    // skipped, its link followed.
    p.Word(Block(3) + next, Block(2));
    p.Word(Block(1) + stack, 0);
    plugin.UpdateThreadList();
    // Only number 2 goes. The tasks behind it stay 3 and 4, so a skipped task still uses up its
    // number.
    expected.erase(2);
    EXPECT_EQ(Table(plugin), expected);

    // An empty list leaves no task.
    p.Word(places["&g_os_task_list.stqh_first"], 0);
    plugin.UpdateThreadList();
    EXPECT_TRUE(plugin.threads().empty());
}

// Here word 29 is the saved sp itself, with no context size added as for Zephyr. Writing the block
// back therefore has nothing to take off and leaves the sp member at its value.
TEST_P(KernelTest, MynewtSavedRegistersAreTheContextsMembersTheStackPointerAsSaved) {
    KernelProgram p("mynewt", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    auto places =
        p.Numbers({"sizeof(struct gpctx)", "&((struct gpctx *)0)->sp", "&((struct gpctx *)0)->ra",
                   "&((struct gpctx *)0)->epc", "&((struct gpctx *)0)->s[0]"});
    p.DistinctWords(Context(0), places["sizeof(struct gpctx)"] / 4);
    MyNewtCommsImpl plugin(p.on.thread);
    const TargetAddress context(Context(0), TargetAddress::kind_32);
    std::vector<std::uint32_t> block(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                           block.data()));
    // Gives the value DistinctWords put in a member, from gdb's offset for it. The text must be
    // one of those asked for above.
    const auto member = [&](const char* text) {
        return 0xC0000000u + static_cast<std::uint32_t>(places[text] / 4);
    };
    EXPECT_EQ(block[29], member("&((struct gpctx *)0)->sp"));
    EXPECT_EQ(block[31], member("&((struct gpctx *)0)->ra"));
    EXPECT_EQ(block[rtos_blocks::kPcWord], member("&((struct gpctx *)0)->epc"));
    block[16] = 0x0BADCAFE;
    ASSERT_TRUE(plugin.WriteThreadRegisters(p.on.thread, p.Task(1), context, 0, kGeneralBytes,
                                            block.data()));
    EXPECT_EQ(p.ReadWord(Context(0) + places["&((struct gpctx *)0)->s[0]"]), 0x0BADCAFEu);
    EXPECT_EQ(p.ReadWord(Context(0) + places["&((struct gpctx *)0)->sp"]),
              member("&((struct gpctx *)0)->sp"));
}

// ---- Nucleus ----

struct NucleusLayout {
    // Member offsets are taken from a structure at 0, as for Zephyr, and places again has to be
    // the first member. The link's offset is that of CS_NODE, yet the tests add it to a task
    // block's address: the list's pointers lead to the start of the block.
    explicit NucleusLayout(KernelProgram& p)
        : places(p.Numbers({"&TCD_Created_Tasks_List", "&TCD_Current_App_Task",
                            "&((CS_NODE *)0)->cs_next", "&((TC_TCB *)0)->tc_id",
                            "&((TC_TCB *)0)->tc_name", "&((TC_TCB *)0)->tc_stack_pointer",
                            "sizeof(TC_TCB)", "sizeof(ESAL_AR_STK)", "sizeof(ESAL_TS_STK)"})),
          list(places["&TCD_Created_Tasks_List"]), current(places["&TCD_Current_App_Task"]),
          next(places["&((CS_NODE *)0)->cs_next"]), id(places["&((TC_TCB *)0)->tc_id"]),
          name(places["&((TC_TCB *)0)->tc_name"]),
          stack(places["&((TC_TCB *)0)->tc_stack_pointer"]) {}
    std::map<std::string, std::uint64_t> places;
    std::uint64_t list, current, next, id, name, stack;
};

// Five blocks in a circle, of which Block(2) lacks the marker. It is passed over but its link is
// followed, and it uses up no number: Block(3) becomes task 3 and Block(4) task 4, where Mynewt
// would leave a gap.
TEST_P(KernelTest, NucleusWalksTheCircleOncePassingBlocksWithoutTheTaskMarker) {
    KernelProgram p("nucleus", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    NucleusLayout n(p);
    const std::vector<std::string> names = {"Main", "Timer", "HISR", "Shell", "Idle"};
    for (int i = 0; i < 5; ++i) {
        // The remainder closes the circle: Block(4) links to Block(0).
        p.Word(Block(i) + n.next, Block((i + 1) % 5));
        p.Word(Block(i) + n.id, i == 2 ? 0 : NucleusCommsImpl::kTaskMarker);
        p.Word(Block(i) + n.stack, Context(i));
        p.Text(Block(i) + n.name, names[static_cast<std::size_t>(i)]);
    }
    p.Word(n.list, Block(0));
    p.Word(n.current, Block(0));
    NucleusCommsImpl plugin(p.on.thread);
    EXPECT_EQ(static_cast<std::uint64_t>(plugin.blockSize()), n.places["sizeof(TC_TCB)"]);
    // The images are sized by the frame structures: record 0 by the interrupt frame, records 1 and
    // 3 by the smaller set of the solicited frame.
    EXPECT_EQ(plugin.records().at(0).imageSize, n.places["sizeof(ESAL_AR_STK)"]);
    EXPECT_EQ(plugin.records().at(1).imageSize, n.places["sizeof(ESAL_TS_STK)"]);
    EXPECT_EQ(plugin.records().at(3).imageSize, n.places["sizeof(ESAL_TS_STK)"]);
    plugin.UpdateThreadList();
    const std::map<std::uint16_t, Shown> expected = {{1, {Block(0), Context(0), "Main"}},
                                                     {2, {Block(1), Context(1), "Timer"}},
                                                     {3, {Block(3), Context(3), "Shell"}},
                                                     {4, {Block(4), Context(4), "Idle"}}};
    EXPECT_EQ(Table(plugin), expected);
    EXPECT_EQ(plugin.GetCurrentTaskAddress(p.on.thread.id()).value, Block(0));

    // A link that is not a multiple of 4 ends the walk and leaves no task.
    p.Word(Block(3) + n.next, Block(4) + 2);
    plugin.UpdateThreadList();
    EXPECT_TRUE(plugin.threads().empty());
}

// The first word of a saved context tells which of two layouts follows. The test lays one frame of
// each type, reads both as general and floating blocks, writes to the solicited one, and then
// tries other kinds and a bad frame type.
TEST_P(KernelTest, NucleusFrameTypeChoosesTheRegistersAFrameHolds) {
    KernelProgram p("nucleus", GetParam());
    ASSERT_TRUE(p.on.loaded) << p.elf;
    auto places = p.Numbers(
        {"sizeof(ESAL_AR_STK)", "sizeof(ESAL_TS_STK)", "&((ESAL_AR_STK *)0)->r16",
         "&((ESAL_AR_STK *)0)->r30", "&((ESAL_AR_STK *)0)->min_stack.r1",
         "&((ESAL_AR_STK *)0)->min_stack.r31", "&((ESAL_AR_STK *)0)->min_stack.rtn_address",
         "&((ESAL_AR_STK *)0)->min_stack.hi", "&((ESAL_AR_STK *)0)->min_stack.lo",
         "&((ESAL_AR_STK *)0)->min_stack.sr", "&((ESAL_AR_STK *)0)->f0",
         "&((ESAL_AR_STK *)0)->fpu_ctl31", "&((ESAL_TS_STK *)0)->r16", "&((ESAL_TS_STK *)0)->r30",
         "&((ESAL_TS_STK *)0)->f20"});
    const auto word = [&](const char* text) {
        return 0xC0000000u + static_cast<std::uint32_t>(places[text] / 4);
    };
    NucleusCommsImpl plugin(p.on.thread);
    const TargetAddress full(Context(0), TargetAddress::kind_32);
    const TargetAddress solicited(Context(1), TargetAddress::kind_32);
    p.DistinctWords(Context(0), places["sizeof(ESAL_AR_STK)"] / 4);
    // Has to come after DistinctWords, which fills word 0 as well and would overwrite the frame
    // type.
    p.Word(Context(0), NucleusCommsImpl::kInterruptFrame);
    p.DistinctWords(Context(1), places["sizeof(ESAL_TS_STK)"] / 4);
    // The frame type in the target's byte order: bytes 00 00 00 01 on a big-endian target.
    p.Word(Context(1), NucleusCommsImpl::kSolicitedFrame);

    std::vector<std::uint32_t> block(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    ASSERT_TRUE(
        plugin.ReadThreadRegisters(p.on.thread, p.Task(1), full, 0, kGeneralBytes, block.data()));
    // Starts from the same filler as the block read, so the comparison of whole blocks also proves
    // which words are left alone. Here these include word 29: the frame gives no stack pointer.
    std::vector<std::uint32_t> expected(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    // r16 to r23 lie in a row in the frame, while r30 has a place of its own.
    for (std::uint32_t r = 0; r < 8; ++r) {
        expected[16 + r] = word("&((ESAL_AR_STK *)0)->r16") + r;
    }
    expected[30] = word("&((ESAL_AR_STK *)0)->r30");
    for (std::uint32_t r = 1; r <= 15; ++r) {
        expected[r] = word("&((ESAL_AR_STK *)0)->min_stack.r1") + r - 1;
    }
    // r24 and r25 follow r15 directly in the minimum stack. With r1 at index 0, r15 is at 14, r24
    // at 15 and r25 at 16.
    expected[24] = word("&((ESAL_AR_STK *)0)->min_stack.r1") + 15;
    expected[25] = word("&((ESAL_AR_STK *)0)->min_stack.r1") + 16;
    expected[31] = word("&((ESAL_AR_STK *)0)->min_stack.r31");
    expected[rtos_blocks::kPcWord] = word("&((ESAL_AR_STK *)0)->min_stack.rtn_address");
    // The single return address serves both the program counter and EPC.
    expected[rtos_blocks::kEpcWord] = expected[rtos_blocks::kPcWord];
    expected[rtos_blocks::kHiWord] = word("&((ESAL_AR_STK *)0)->min_stack.hi");
    expected[rtos_blocks::kLoWord] = word("&((ESAL_AR_STK *)0)->min_stack.lo");
    expected[rtos_blocks::kStatusWord] = word("&((ESAL_AR_STK *)0)->min_stack.sr");
    EXPECT_EQ(block, expected);

    std::vector<std::uint32_t> floating(rtos_blocks::kFloatingWords, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), full, 1,
                                           rtos_blocks::kFloatingWords * 4, floating.data()));
    std::vector<std::uint32_t> floatingExpected(rtos_blocks::kFloatingWords, 0x5A5A5A5A);
    for (std::uint32_t f = 0; f < 32; ++f) {
        floatingExpected[f] = word("&((ESAL_AR_STK *)0)->f0") + f;
    }
    // The FPU control word goes to word 36 of the block; the words between f31 and it keep their
    // filler.
    floatingExpected[36] = word("&((ESAL_AR_STK *)0)->fpu_ctl31");
    EXPECT_EQ(floating, floatingExpected);

    // The solicited frame: r16-r23 and r30, f20-f31; every other word as it was.
    std::vector<std::uint32_t> few(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(2), solicited, 0, kGeneralBytes,
                                           few.data()));
    // No program counter is set here, so its word must keep the filler: a solicited frame does not
    // supply one through this read.
    std::vector<std::uint32_t> fewExpected(rtos_blocks::kGeneralWords, 0x5A5A5A5A);
    for (std::uint32_t r = 0; r < 8; ++r) {
        fewExpected[16 + r] = word("&((ESAL_TS_STK *)0)->r16") + r;
    }
    fewExpected[30] = word("&((ESAL_TS_STK *)0)->r30");
    EXPECT_EQ(few, fewExpected);
    std::vector<std::uint32_t> fewFloating(rtos_blocks::kFloatingWords, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(2), solicited, 1,
                                           rtos_blocks::kFloatingWords * 4, fewFloating.data()));
    std::vector<std::uint32_t> fewFloatingExpected(rtos_blocks::kFloatingWords, 0x5A5A5A5A);
    // The frame's floating registers start at f20, so f21 is one word past that member.
    for (std::uint32_t f = 20; f < 32; ++f) {
        fewFloatingExpected[f] = word("&((ESAL_TS_STK *)0)->f20") + f - 20;
    }
    EXPECT_EQ(fewFloating, fewFloatingExpected);

    // Written: s1 and f21 land in the solicited frame's members.
    few[17] = 0x0BADCAFE;
    ASSERT_TRUE(plugin.WriteThreadRegisters(p.on.thread, p.Task(2), solicited, 0, kGeneralBytes,
                                            few.data()));
    EXPECT_EQ(p.ReadWord(Context(1) + places["&((ESAL_TS_STK *)0)->r16"] + 4), 0x0BADCAFEu);
    fewFloating[21] = 0x3F800000;
    ASSERT_TRUE(plugin.WriteThreadRegisters(p.on.thread, p.Task(2), solicited, 1,
                                            rtos_blocks::kFloatingWords * 4, fewFloating.data()));
    EXPECT_EQ(p.ReadWord(Context(1) + places["&((ESAL_TS_STK *)0)->f20"] + 4), 0x3F800000u);
    // Neither write may touch the frame type, or the next read would take the frame for another
    // layout.
    EXPECT_EQ(p.ReadWord(Context(1)), NucleusCommsImpl::kSolicitedFrame);

    // Kinds without data, refused kinds, and a frame type that is neither.
    std::vector<std::uint32_t> other(rtos_blocks::kGeneralWords, 0x77);
    // These kinds succeed without giving data, whereas those in the next loop fail. Both must
    // leave the buffer alone, which the single comparison after the two loops checks.
    for (const std::uint32_t kind : {2u, 5u, 6u, 8u, 9u}) {
        EXPECT_TRUE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), full, kind, kGeneralBytes,
                                               other.data()));
    }
    for (const std::uint32_t kind : {3u, 4u, 7u, 10u}) {
        EXPECT_FALSE(plugin.ReadThreadRegisters(p.on.thread, p.Task(1), full, kind, kGeneralBytes,
                                                other.data()));
    }
    EXPECT_EQ(other, std::vector<std::uint32_t>(rtos_blocks::kGeneralWords, 0x77));
    // The rest of the frame is unchanged and was readable before, so the type word alone makes
    // both the read and the write fail.
    p.Word(Context(0), 2);
    EXPECT_FALSE(
        plugin.ReadThreadRegisters(p.on.thread, p.Task(1), full, 0, kGeneralBytes, other.data()));
    EXPECT_FALSE(
        plugin.WriteThreadRegisters(p.on.thread, p.Task(1), full, 0, kGeneralBytes, other.data()));
}

// ---- All three ----

// A block shorter than the general block is neither filled nor stored, whatever the kernel.
TEST_P(KernelTest, AShortBlockIsNeitherFilledNorStored) {
    for (const char* kernel : {"zephyr", "mynewt", "nucleus"}) {
        SCOPED_TRACE(kernel);
        // Each kernel gets a program and target memory of its own, so nothing laid for one is seen
        // by the next.
        KernelProgram p(kernel, GetParam());
        ASSERT_TRUE(p.on.loaded) << p.elf;
        RTOSCommsImplPtr plugin = std::string(kernel) == "zephyr"   ? MakeZephyrComms(p.on.thread)
                                  : std::string(kernel) == "mynewt" ? MakeMyNewtComms(p.on.thread)
                                                                    : MakeNucleusComms(p.on.thread);
        p.DistinctWords(Context(0), kContextStride / 4);
        // Written before the snapshot below, so that before and after both include it. The Nucleus
        // plug-in takes this word as the frame type.
        p.Word(Context(0), 0);
        const TargetAddress context(Context(0), TargetAddress::kind_32);
        std::vector<std::uint8_t> before;
        for (std::uint64_t w = 0; w < kContextStride / 4; ++w) {
            // Only the low byte of each word is kept. DistinctWords gives 128 words the low bytes
            // 0 to 127, so a word stored from the 0xEE-filled block would stand out.
            before.push_back(static_cast<std::uint8_t>(p.ReadWord(Context(0) + w * 4)));
        }
        for (const std::uint32_t kind : {0u, 1u}) {
            // The length passed is one word less than the whole block, while the buffer has full
            // size. The call must refuse on the stated length and not fill the part that would
            // fit.
            const std::size_t whole = rtos_blocks::BlockBytes(kind);
            std::vector<std::uint8_t> block(whole, 0xEE);
            EXPECT_FALSE(plugin->ReadThreadRegisters(p.on.thread, p.Task(1), context, kind,
                                                     static_cast<std::uint16_t>(whole - 4),
                                                     block.data()));
            EXPECT_EQ(block, std::vector<std::uint8_t>(whole, 0xEE));
            // The buffer still holds 0xEE throughout, so a partial store would leave traces in the
            // context that the final comparison finds.
            EXPECT_FALSE(plugin->WriteThreadRegisters(p.on.thread, p.Task(1), context, kind,
                                                      static_cast<std::uint16_t>(whole - 4),
                                                      block.data()));
        }
        std::vector<std::uint8_t> after;
        for (std::uint64_t w = 0; w < kContextStride / 4; ++w) {
            after.push_back(static_cast<std::uint8_t>(p.ReadWord(Context(0) + w * 4)));
        }
        EXPECT_EQ(after, before);
    }
}

// The suffix names the build in each test's name, as in
// ByteOrders/KernelTest.AShortBlockIsNeitherFilledNorStored/be. The suffixes must differ from each
// other, since gtest needs unique names.
INSTANTIATE_TEST_SUITE_P(ByteOrders, KernelTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "be" : "le";
                         });

} // namespace
