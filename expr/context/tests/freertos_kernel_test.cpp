// The FreeRTOS awareness over the FreeRTOS-shaped program's debug information and the expression
// evaluator: the kernel's lists and the tasks' saved frames are laid into the target's memory at
// the places gdb-multiarch gives the program's types and globals, and the plug-in's tasks, names
// and registers are compared with what the test wrote there.

#include "debug/osaware/freertos_comms_impl.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/tests/support/freertos_frame_words.h"
#include "expr/context/tests/gdb_numbers.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Layout = FreeRTOSCommsImpl::PortLayout;

// Binds the build's gdb path to the shared helper. The numbers come back in the order of the
// expressions, each cast to a 32-bit unsigned value.
std::vector<std::uint64_t> GdbNumbers(const std::string& elf,
                                      const std::vector<std::string>& expressions) {
    return expr_test::GdbNumbers(XQ_GDB, elf, expressions);
}

// One fixture program: port and bigEndian pick the file, while layout is what the plug-in must
// report for it.
struct Build {
    const char* port;
    Layout layout;
    bool bigEndian;
};
// Each of the three ports appears in both byte orders, so a decoder that ignores the target's
// order fails in half of the rows.
constexpr Build kBuilds[] = {
    {"pic32mz", Layout::Pic32Mz, true},  {"pic32mx", Layout::Pic32Mx, true},
    {"mips32", Layout::Mips, true},      {"pic32mz", Layout::Pic32Mz, false},
    {"pic32mx", Layout::Pic32Mx, false}, {"mips32", Layout::Mips, false},
};

// The program's layout of the kernel's types and globals, as gdb reads its debug information.
struct KernelPlaces {
    // Taking a member's address through a null pointer makes gdb print its offset, whereas
    // &pxReadyTasksLists and the other globals give absolute addresses. The texts and the n[]
    // indices below are matched by position alone, so an expression added in the middle shifts
    // every later field.
    explicit KernelPlaces(const std::string& elf) {
        const std::vector<std::string> texts = {
            "sizeof(struct tskTaskControlBlock)",
            "&((struct tskTaskControlBlock *)0)->pxTopOfStack",
            "&((struct tskTaskControlBlock *)0)->xStateListItem",
            "&((struct tskTaskControlBlock *)0)->pcTaskName",
            "&((struct xLIST_ITEM *)0)->pxNext",
            "&((struct xLIST_ITEM *)0)->pvOwner",
            "&((struct xLIST *)0)->uxNumberOfItems",
            "&((struct xLIST *)0)->xListEnd",
            "&((struct xLIST *)0)->xListEnd.pxNext",
            "sizeof(struct xLIST)",
            "&pxReadyTasksLists",
            "sizeof(pxReadyTasksLists) / sizeof(struct xLIST)",
            "&xPendingReadyList",
            "&pxDelayedTaskList",
            "&pxOverflowDelayedTaskList",
            "&xSuspendedTaskList",
            "&pxCurrentTCB",
        };
        const std::vector<std::uint64_t> n = GdbNumbers(elf, texts);
        blockSize = n[0];
        topOfStack = n[1];
        stateItem = n[2];
        name = n[3];
        itemNext = n[4];
        itemOwner = n[5];
        listCount = n[6];
        listEnd = n[7];
        listEndNext = n[8];
        listSize = n[9];
        ready = n[10];
        // The array's size divided by one list's size is the number of ready lists, which the test
        // walks with listSize as its stride.
        readyCount = n[11];
        pending = n[12];
        // This and overflowPointer are the addresses of pointer variables, so a list's address has
        // to be stored there. The pending and suspended places are the lists themselves.
        delayedPointer = n[13];
        overflowPointer = n[14];
        suspended = n[15];
        current = n[16];
    }
    std::uint64_t blockSize, topOfStack, stateItem, name, itemNext, itemOwner, listCount, listEnd,
        listEndNext, listSize, ready, readyCount, pending, delayedPointer, overflowPointer,
        suspended, current;
};

class FreeRTOSProgramTest : public ::testing::TestWithParam<Build> {
protected:
    // A row with port "pic32mx" and bigEndian false opens freertos_pic32mx_le.elf.
    FreeRTOSProgramTest()
        : elf(std::string(XQ_FREERTOS_FIXTURES) + "/freertos_" + GetParam().port +
              (GetParam().bigEndian ? "_be.elf" : "_le.elf")),
          on(elf, TargetAddress::kind_32, Core()) {}

    // Static because it runs in the constructor's initializer list, while the fixture is still
    // being built. The entry differs from a default one only in threadWord, which follows the
    // build's byte order.
    static ProcessorEntry Core() {
        ProcessorEntry entry;
        entry.threadWord = GetParam().bigEndian ? 1 : 0;
        return entry;
    }

    // Stores the low 32 bits of the value in the target's byte order, so callers can pass 64-bit
    // addresses as they are.
    void Word(std::uint64_t at, std::uint64_t value) {
        std::uint8_t bytes[4];
        rtos_blocks::SetFrameWord(bytes, 0, static_cast<std::uint32_t>(value),
                                  GetParam().bigEndian);
        on.comms->PutBytes(at, {bytes, bytes + 4});
    }
    // Reads back through the plug-in's own thread memory path. The bytes start at zero, so a
    // failed read fails the expectation and returns 0 instead of leftovers.
    std::uint32_t ReadWord(std::uint64_t at) {
        std::uint8_t bytes[4] = {};
        EXPECT_TRUE(RTOSCommsImpl::ReadThreadMemory(
            on.thread, TargetAddress(at, TargetAddress::kind_32), 4, bytes));
        return rtos_blocks::FrameWord(bytes, 0, GetParam().bigEndian);
    }
    // Links the list as a ring: for tasks A and B the count is 2, the end marker points to A's
    // item, A's item to B's and B's back to the end marker. An empty list's end marker points to
    // itself. The links name the item inside each control block, not the block, so a walk also
    // needs the owner word that the test writes separately.
    void List(const KernelPlaces& k, std::uint64_t list, const std::vector<std::uint64_t>& tasks) {
        Word(list + k.listCount, tasks.size());
        const std::uint64_t end = list + k.listEnd;
        Word(list + k.listEndNext, tasks.empty() ? end : tasks[0] + k.stateItem);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            Word(tasks[i] + k.stateItem + k.itemNext,
                 i + 1 < tasks.size() ? tasks[i + 1] + k.stateItem : end);
        }
    }

    // Declared before the thread because the thread's initializer opens this path.
    std::string elf;
    expr_test::FixtureThread on;
};

// Four control blocks away from the program's own data, each with its saved frame.
constexpr std::uint64_t kBlocks = 0x7F000000;
// Frames lie 0x400 bytes apart, which leaves room for the 64 words (0x100 bytes) written into one
// of them below.
constexpr std::uint64_t kFrames = 0x7F100000;
constexpr const char* kNames[] = {"idle", "producer", "consumer", "logger"};

TEST_P(FreeRTOSProgramTest, TasksNamesAndSavedRegistersComeFromTheProgramsTypes) {
    ASSERT_TRUE(on.loaded) << elf;
    const KernelPlaces k(elf);
    // The full size of the name array, so each name can be padded with zeros to the end of its
    // member.
    const std::uint64_t nameBytes =
        GdbNumbers(elf, {"sizeof(((struct tskTaskControlBlock *)0)->pcTaskName)"})[0];

    std::vector<std::uint64_t> tasks;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t at = kBlocks + i * 0x200;
        std::vector<std::uint8_t> text(kNames[i], kNames[i] + std::string(kNames[i]).size());
        text.resize(nameBytes, 0);
        on.comms->PutBytes(at + k.name, text);
        Word(at + k.topOfStack, kFrames + i * 0x400);
        // The owner leads from the list item back to the start of its control block.
        Word(at + k.stateItem + k.itemOwner, at);
        tasks.push_back(at);
    }
    Word(k.current, tasks[1]);
    // All ready lists are laid out, the empty ones too, since each needs an end marker that points
    // to itself. The idle task is in list 0, the producer and the consumer in list 1.
    for (std::uint64_t i = 0; i < k.readyCount; ++i) {
        List(k, k.ready + i * k.listSize,
             i == 0   ? std::vector<std::uint64_t>{tasks[0]}
             : i == 1 ? std::vector<std::uint64_t>{tasks[1], tasks[2]}
                      : std::vector<std::uint64_t>{});
    }
    List(k, k.pending, {});
    // The delayed list has no storage of its own among the globals, so it gets a place past the
    // control blocks, the last of which starts at 0x7F000600.
    const std::uint64_t delayed = kBlocks + 0x10000;
    Word(k.delayedPointer, delayed);
    List(k, delayed, {tasks[3]});
    // With a null overflow list pointer the walk must still find all four tasks.
    Word(k.overflowPointer, 0);
    List(k, k.suspended, {});

    // The plug-in is given only the thread, so the layout and sizes checked next are its own
    // findings.
    FreeRTOSCommsImpl plugin(on.thread);
    EXPECT_EQ(plugin.layout(), GetParam().layout);
    EXPECT_EQ(static_cast<std::uint64_t>(plugin.blockSize()), k.blockSize);
    // Only this layout's frame is a struct gdb can measure; the other two are described by the
    // FrameShape constants used further down.
    if (GetParam().layout == Layout::Mips) {
        EXPECT_EQ(static_cast<std::uint64_t>(plugin.contextSize()),
                  GdbNumbers(elf, {"sizeof(struct gpctx)"})[0]);
    }
    // The walk a stop's first status question makes (the model thread has no run state).
    plugin.UpdateThreadList();
    // Keyed by control block address, so the comparison does not depend on the ids the plug-in
    // gives its tasks.
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> found;
    for (const auto& [id, entry] : plugin.threads()) {
        found[entry.task.value] = {entry.name, entry.context.value};
    }
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> expected;
    for (std::size_t i = 0; i < 4; ++i) {
        expected[tasks[i]] = {kNames[i], kFrames + i * 0x400};
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(plugin.GetCurrentTaskAddress(on.thread.id()).value, tasks[1]);

    // The consumer's saved registers: distinct words where its frame is.
    const std::uint64_t frame = kFrames + 2 * 0x400;
    // Each word holds its own index, so a register's value tells where it was read: 0xA0000005
    // came from frame word 5.
    for (std::size_t w = 0; w < 64; ++w) {
        Word(frame + w * 4, 0xA0000000u + w);
    }
    // The 39 words are the 156 bytes requested below. The filler shows afterwards which of them
    // the plug-in left alone.
    std::vector<std::uint32_t> block(39, 0x5A5A5A5A);
    const TargetAddress context(frame, TargetAddress::kind_32);
    ASSERT_TRUE(
        plugin.ReadThreadRegisters(on.thread, on.thread.id(), context, 0, 156, block.data()));
    // Maps a slot of the register block to the value expected there; a slot that is absent must
    // keep the filler.
    std::map<std::size_t, std::uint64_t> words;
    if (GetParam().layout == Layout::Mips) {
        // Each general register from its member of the saved context.
        std::vector<std::string> members{"at", "v[0]", "v[1]"};
        for (const char* group : {"a[%d]", "t[%d]", "s[%d]"}) {
            // There are four argument registers but eight in each of the t and s groups. With the
            // three names before and the eight up to ra after, that makes 31 members, r1 to r31,
            // so hi, lo, epc and status fall at indices 31 to 34.
            for (int i = 0; i < (group[0] == 'a' ? 4 : 8); ++i) {
                std::string text = group;
                text.replace(text.find("%d"), 2, std::to_string(i));
                members.push_back(text);
            }
        }
        for (const char* name : {"t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra", "hi",
                                 "lo", "epc", "status"}) {
            members.push_back(name);
        }
        std::vector<std::string> texts;
        for (const std::string& member : members) {
            texts.push_back("&((struct gpctx *)0)->" + member);
        }
        const std::vector<std::uint64_t> offsets = GdbNumbers(elf, texts);
        // r1 to r31 in the order of the members above.
        for (std::size_t i = 0; i < 31; ++i) {
            // The byte offset divided by 4 is the frame word: a member at offset 8 must read
            // 0xA0000002.
            words[i + 1] = 0xA0000000u + offsets[i] / 4;
        }
        // Has to follow the loop, which filled slot 29 from the sp member. The expected stack
        // pointer is the address just past the saved context, not the word stored in it.
        words[29] = frame + GdbNumbers(elf, {"sizeof(struct gpctx)"})[0];
        words[32] = 0xA0000000u + offsets[31] / 4;
        words[33] = 0xA0000000u + offsets[32] / 4;
        words[34] = 0xA0000000u + offsets[33] / 4;
        // The saved epc is expected in two slots, 34 and 37.
        words[37] = 0xA0000000u + offsets[33] / 4;
        words[35] = 0xA0000000u + offsets[34] / 4;
    } else {
        const FreeRTOSCommsImpl::FrameShape shape = GetParam().layout == Layout::Pic32Mz
                                                        ? FreeRTOSCommsImpl::kPic32MzFrame
                                                        : FreeRTOSCommsImpl::kPic32MxFrame;
        // The helper gives frame word indices, which the loop turns into the values written at
        // those words.
        words = xq_test::pic32_general_words(shape.epcWord, shape.statusWord);
        for (auto& [slot, value] : words) {
            value = 0xA0000000u + value;
        }
    }
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto word = words.find(i);
        EXPECT_EQ(block[i], word == words.end() ? 0x5A5A5A5Au : word->second) << "word " << i;
    }

    // A register written is where the task will load it from.
    block[16] = 0x0BADCAFE;
    // The whole block goes back with only slot 16 changed.
    ASSERT_TRUE(
        plugin.WriteThreadRegisters(on.thread, on.thread.id(), context, 0, 156, block.data()));
    std::vector<std::uint32_t> again(39, 0);
    ASSERT_TRUE(
        plugin.ReadThreadRegisters(on.thread, on.thread.id(), context, 0, 156, again.data()));
    EXPECT_EQ(again[16], 0x0BADCAFEu);
    // Subtracting the base recovers the frame word of slot 16, and the memory there is read
    // directly. A read and a write that agreed on a wrong place would pass the check above but not
    // this one.
    EXPECT_EQ(ReadWord(frame + (words[16] - 0xA0000000u) * 4), 0x0BADCAFEu);
}

INSTANTIATE_TEST_SUITE_P(Ports, FreeRTOSProgramTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             // The port alone repeats, and test names must be unique, so the byte
                             // order is appended, as in pic32mz_be.
                             return std::string(info.param.port) +
                                    (info.param.bigEndian ? "_be" : "_le");
                         });

} // namespace
