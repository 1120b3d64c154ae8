// The FreeRTOS awareness over kernel lists and saved frames that the input lays into the memory of
// a thread whose program is the FreeRTOS-shaped program (its debug information gives the places of
// the kernel's types and globals, read through the expression evaluator).
//
// Input: a byte of options (bits 0-1 the build: PIC32MZ, PIC32MX or the generic MIPS port; bit 2
// the little-endian build), then a stream of bytes read as needed (zero once it ends): for each of
// the kernel's lists its item count word and up to eight links, each a control block of a pool of
// sixteen or, from 0xF0 up, a word of the stream taken as an address; the running task; then
// each control block's name and frame words.
//
// However the lists link: every walk ends within a bound of evaluations, every task found has the
// saved stack pointer its control block holds, a block shorter than its kind's words is neither
// filled nor stored, no read or write touches a byte past the buffer's size or outside the
// frame it names, and a PIC32 frame read and written back stays as it was.

#include "debug/osaware/freertos_comms_impl.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "expr/context/rtos_expressions.h"
#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/rtos_walk_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if !defined(XQ_FREERTOS_FUZZ_PROGRAMS)
#error "XQ_FREERTOS_FUZZ_PROGRAMS names the folder of the FreeRTOS-shaped programs"
#endif

namespace {

constexpr std::uint64_t kPool = 0x7F000000;
constexpr std::uint64_t kPoolStride = 0x100;
constexpr std::size_t kPoolBlocks = 16;
constexpr std::uint64_t kFrames = 0x7F100000;
constexpr std::uint64_t kFrameStride = 0x100;
constexpr std::size_t kFrameWords = 40;
constexpr std::uint64_t kDelayed = 0x7F200000;
constexpr std::uint64_t kOverflow = 0x7F200100;
constexpr std::size_t kMaxLinks = 8;
// Far more than a walk of these lists can ask when every walk is bounded by the items it
// passes: a handful of texts per item, a few per list, a few per task.
constexpr std::size_t kMaxEvaluations = 20000;

using rtos_walk_fuzz::counting_expressions;
using rtos_walk_fuzz::input_stream;

// One build's thread and the places of its kernel.
struct kernel_build {
    explicit kernel_build(const std::string& path, bool big) : on(path, big) {
        rtos_walk_fuzz::load_program(on, path);
        const auto number = [&](const std::string& text) {
            return rtos_walk_fuzz::program_number(on, text);
        };
        topOfStack = number("&((struct tskTaskControlBlock *)0)->pxTopOfStack");
        stateItem = number("&((struct tskTaskControlBlock *)0)->xStateListItem");
        name = number("&((struct tskTaskControlBlock *)0)->pcTaskName");
        itemNext = number("&((struct xLIST_ITEM *)0)->pxNext");
        itemOwner = number("&((struct xLIST_ITEM *)0)->pvOwner");
        listCount = number("&((struct xLIST *)0)->uxNumberOfItems");
        listEnd = number("&((struct xLIST *)0)->xListEnd");
        listEndNext = number("&((struct xLIST *)0)->xListEnd.pxNext");
        const std::uint64_t listSize = number("sizeof(struct xLIST)");
        const std::uint64_t ready = number("&pxReadyTasksLists");
        const std::uint64_t readyCount = number("sizeof(pxReadyTasksLists) / sizeof(struct xLIST)");
        for (std::uint64_t i = 0; i < readyCount; ++i) {
            lists.push_back(ready + i * listSize);
        }
        lists.push_back(number("&xPendingReadyList"));
        lists.push_back(kDelayed);
        lists.push_back(kOverflow);
        lists.push_back(number("&xSuspendedTaskList"));
        delayedPointer = number("&pxDelayedTaskList");
        overflowPointer = number("&pxOverflowDelayedTaskList");
        current = number("&pxCurrentTCB");
    }

    expression_fuzz::fuzz_thread on;
    std::uint64_t topOfStack, stateItem, name, itemNext, itemOwner, listCount, listEnd, listEndNext,
        delayedPointer, overflowPointer, current;
    std::vector<std::uint64_t> lists;
};

kernel_build& build_of(std::uint8_t options) {
    static std::map<int, std::unique_ptr<kernel_build>> made;
    static const char* const ports[] = {"pic32mz", "pic32mx", "mips32", "pic32mz"};
    const int key = options & 7;
    std::unique_ptr<kernel_build>& build = made[key];
    if (build == nullptr) {
        const bool big = (options & 4) == 0;
        build =
            std::make_unique<kernel_build>(std::string(XQ_FREERTOS_FUZZ_PROGRAMS) + "/freertos_" +
                                               ports[options & 3] + (big ? "_be.elf" : "_le.elf"),
                                           big);
    }
    return *build;
}

void put_word(kernel_build& k, std::uint64_t at, std::uint32_t value) {
    rtos_walk_fuzz::put_word(k.on, at, value);
}

std::vector<std::uint8_t> read_bytes(kernel_build& k, std::uint64_t at, std::size_t size) {
    return rtos_walk_fuzz::read_bytes(k.on, at, size);
}

std::uint32_t read_word(kernel_build& k, std::uint64_t at) {
    return rtos_walk_fuzz::read_word(k.on, at);
}

// The bytes of every region the input laid out, but the frame at the address.
std::uint64_t laid_out_hash(kernel_build& k, std::uint64_t exceptFrame) {
    fuzz::fnv_hash hash;
    const auto add = [&](std::uint64_t at, std::size_t size) {
        for (std::uint8_t byte : read_bytes(k, at, size)) {
            hash.add_byte(byte);
        }
    };
    add(kPool, kPoolBlocks * kPoolStride);
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        const std::uint64_t frame = kFrames + i * kFrameStride;
        if (frame != exceptFrame) {
            add(frame, kFrameStride);
        }
    }
    for (std::uint64_t list : k.lists) {
        add(list, 20);
    }
    return hash.value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    kernel_build& k = build_of(data[0]);
    input_stream in(data + 1, size - 1);
    const ThreadConnection connection(k.on.thread, false);

    // The pool's control blocks, each owning its state item and pointing at its frame.
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        const std::uint64_t block = kPool + i * kPoolStride;
        put_word(k, block + k.topOfStack, static_cast<std::uint32_t>(kFrames + i * kFrameStride));
        put_word(k, block + k.stateItem + k.itemOwner, static_cast<std::uint32_t>(block));
    }
    put_word(k, k.delayedPointer, static_cast<std::uint32_t>(kDelayed));
    put_word(k, k.overflowPointer, static_cast<std::uint32_t>(kOverflow));
    for (std::uint64_t list : k.lists) {
        put_word(k, list + k.listCount, in.word());
        const std::size_t links = in.byte() % (kMaxLinks + 1);
        std::uint64_t from = list + k.listEndNext;
        for (std::size_t i = 0; i < links; ++i) {
            const std::uint8_t ref = in.byte();
            const std::uint64_t item =
                ref >= 0xF0 ? in.word() : kPool + (ref % kPoolBlocks) * kPoolStride + k.stateItem;
            put_word(k, from, static_cast<std::uint32_t>(item));
            from = item + k.itemNext;
        }
        put_word(k, from, static_cast<std::uint32_t>(list + k.listEnd));
    }
    const std::uint8_t running = in.byte();
    put_word(k, k.current,
             running >= 0xF0
                 ? 0
                 : static_cast<std::uint32_t>(kPool + (running % kPoolBlocks) * kPoolStride));
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        put_word(k, kPool + i * kPoolStride + k.name, in.word());
        for (std::size_t w = 0; w < kFrameWords; ++w) {
            put_word(k, kFrames + i * kFrameStride + w * 4, in.word());
        }
    }

    const std::shared_ptr<RtosExpressions> real = SetRtosExpressions(nullptr);
    const auto counting = std::make_shared<counting_expressions>(real);
    SetRtosExpressions(counting);
    {
        FreeRTOSCommsImpl plugin(k.on.thread);
        counting->count = 0;
        plugin.UpdateThreadList();
        fuzz::check(counting->count <= kMaxEvaluations,
                    "a walk took " + std::to_string(counting->count) + " evaluations");
        fuzz::check(plugin.threads().size() <= TaskWalkBound::kMaxTasks * k.lists.size() + 1,
                    "more tasks than the walks' bounds");

        std::size_t tried = 0;
        for (const auto& [id, entry] : plugin.threads()) {
            fuzz::check(entry.context.value == read_word(k, entry.task.value + k.topOfStack),
                        "a task's saved stack pointer is not its control block's");
            fuzz::check(entry.context.value != 0, "a task with a null stack pointer");
            if (++tried > 3) {
                continue;
            }
            const TargetAddress& context = entry.context;
            // A task found through a link the input made up may have its frame anywhere, over
            // the lists or the other frames: only the pool's own frames are kept apart.
            const bool poolFrame = context.value >= kFrames &&
                                   context.value < kFrames + kPoolBlocks * kFrameStride &&
                                   (context.value - kFrames) % kFrameStride == 0;
            for (std::uint32_t kind = 0; kind <= 12; ++kind) {
                const std::size_t need = rtos_blocks::BlockBytes(kind);
                for (std::size_t given :
                     {std::size_t{0}, need > 4 ? need - 4 : 0, need, std::size_t{156}}) {
                    std::vector<std::uint8_t> block(200, 0xEE);
                    const bool read =
                        plugin.ReadThreadRegisters(k.on.thread, id, context, kind,
                                                   static_cast<std::uint16_t>(given), block.data());
                    for (std::size_t i = given; i < block.size(); ++i) {
                        fuzz::check(block[i] == 0xEE, "a read wrote past the buffer's size");
                    }
                    if (given < need) {
                        fuzz::check(!read, "a short block was filled");
                        fuzz::check(block == std::vector<std::uint8_t>(200, 0xEE),
                                    "a refused read changed the block");
                    }
                    const std::uint64_t before = laid_out_hash(k, context.value);
                    const std::vector<std::uint8_t> frame = read_bytes(k, context.value, 160);
                    const bool wrote = plugin.WriteThreadRegisters(
                        k.on.thread, id, context, kind, static_cast<std::uint16_t>(given),
                        block.data());
                    fuzz::check(!poolFrame || laid_out_hash(k, context.value) == before,
                                "a write reached past the task's frame");
                    // A short block stores nothing (a kind the layout keeps no words of may
                    // still answer true, without effect).
                    if (given < need) {
                        fuzz::check(!wrote || kind != 0, "a short general block was stored");
                        fuzz::check(read_bytes(k, context.value, 160) == frame,
                                    "a short block changed the frame");
                    }
                    // A PIC32 frame read and written back is unchanged: the EPC word is written
                    // from the EPC the read gave, and no other word moves.
                    if (read && kind == 0 && given >= need &&
                        plugin.layout() != FreeRTOSCommsImpl::PortLayout::Mips) {
                        std::vector<std::uint8_t> again(200, 0xEE);
                        plugin.ReadThreadRegisters(k.on.thread, id, context, 0, 156, again.data());
                        const std::vector<std::uint8_t> saved = read_bytes(k, context.value, 160);
                        plugin.WriteThreadRegisters(k.on.thread, id, context, 0, 156, again.data());
                        fuzz::check(read_bytes(k, context.value, 160) == saved,
                                    "a frame read and written back changed");
                    }
                }
            }
        }
    }
    SetRtosExpressions(real);
    return 0;
}
