// The Ulvix awareness over a scheduler, a live-task list, saved contexts and extension-context
// chains that the input lays into the memory of a thread whose program is the Ulvix-2-shaped
// program (its debug information gives the places of the kernel's types and globals, read
// through the expression evaluator).
//
// Input: a byte of options (bits 0-1 the context generation, 3 taken as 2; bit 2 the
// little-endian build; bit 3 the first Ulvix's plug-in instead of the second's), then a stream of
// bytes read as needed (zero once it ends): whether the scheduler pointer is set; the list's
// forward links from the head, each a task of a pool of sixteen or, from 0xF0 up, a word of the
// stream taken as an address, the last back to the head; the head's backward link (a reference
// as before) and its mark bits; the running and the deferred task; then for each task of the pool
// its name (one of the pool's texts, or a word taken as an address), its saved context (one of
// the pool's, or a word) and that context's words, and the link to its first extension context;
// then each extension context's tag and next link.
//
// However the list and the chains link: every walk ends within a bound of evaluations, no more
// tasks are found than the walk's bound, every task's saved context is its control block's, no
// read or write touches a byte past the buffer's size, a refused read leaves the buffer as it
// was, a write of a pool context changes nothing outside that context, and a refresh after the
// change mark was acknowledged keeps the tasks the walk found.

#include "debug/osaware/rtos_register_blocks.h"
#include "debug/osaware/ulvix_comms_impl.h"
#include "expr/context/rtos_expressions.h"
#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/rtos_walk_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if !defined(XQ_ULVIX_FUZZ_PROGRAMS)
#error "XQ_ULVIX_FUZZ_PROGRAMS names the folder of the Ulvix-2-shaped programs"
#endif

namespace {

constexpr std::uint64_t kPool = 0x7F000000;
constexpr std::uint64_t kPoolStride = 0x100;
constexpr std::size_t kPoolTasks = 16;
constexpr std::uint64_t kContexts = 0x7F100000;
constexpr std::uint64_t kContextStride = 0x200;
constexpr std::uint64_t kExtensions = 0x7F200000;
constexpr std::uint64_t kExtensionStride = 0x40;
constexpr std::size_t kExtensionCount = 16;
constexpr std::uint64_t kNames = 0x7F300000;
constexpr std::size_t kMaxLinks = 12;
// Far more than a walk of these lists can ask when every walk is bounded by the items it
// passes: a handful of texts per task, a few for the scheduler.
constexpr std::size_t kMaxEvaluations = 20000;

using rtos_walk_fuzz::counting_expressions;
using rtos_walk_fuzz::input_stream;

// One build's thread and the places of its kernel.
struct kernel_build {
    kernel_build(const std::string& path, bool big, int generation)
        : on(path, big), generation(generation) {
        rtos_walk_fuzz::load_program(on, path);
        const auto number = [&](const std::string& text) {
            return rtos_walk_fuzz::program_number(on, text);
        };
        schedulerPointer = number("&_KRN_schedule");
        scheduler = number("&KRN_scheduler");
        current = number("&_KRN_current");
        forward = number("&((KRN_SCHEDULE_T *)0)->liveTasks.DQ_link.fwd");
        back = number("&((KRN_SCHEDULE_T *)0)->liveTasks.DQ_link.back");
        deferred = number("&((KRN_SCHEDULE_T *)0)->deferred");
        taskLink = number("&((struct KRN_task_tag *)0)->taskLink.DQ_link.fwd");
        savedContext = number("&((struct KRN_task_tag *)0)->savedContext");
        name = number("&((struct KRN_task_tag *)0)->name");
        contextBytes = number("sizeof(KRN_CTX_T)");
        if (generation == 2) {
            link = number("&((KRN_CTX_T *)0)->gp.link");
            tag = number("&((struct linkctx *)0)->id");
            next = number("&((struct linkctx *)0)->next");
        }
    }

    expression_fuzz::fuzz_thread on;
    int generation;
    std::uint64_t schedulerPointer, scheduler, current, forward, back, deferred, taskLink,
        savedContext, name, contextBytes, link = 0, tag = 0, next = 0;
};

kernel_build& build_of(std::uint8_t options) {
    static std::map<int, std::unique_ptr<kernel_build>> made;
    const int generation = (options & 3) == 3 ? 2 : options & 3;
    const bool big = (options & 4) == 0;
    std::unique_ptr<kernel_build>& build = made[generation * 2 + (big ? 0 : 1)];
    if (build == nullptr) {
        build = std::make_unique<kernel_build>(std::string(XQ_ULVIX_FUZZ_PROGRAMS) + "/ulvix_g" +
                                                   std::to_string(generation) +
                                                   (big ? "_o32_be.elf" : "_o32_le.elf"),
                                               big, generation);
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

std::uint64_t task_at(std::size_t i) {
    return kPool + i * kPoolStride;
}
std::uint64_t context_at(std::size_t i) {
    return kContexts + i * kContextStride;
}
std::uint64_t extension_at(std::size_t i) {
    return kExtensions + i * kExtensionStride;
}

// A reference of the stream: one of the pool's places, or from 0xF0 up a word taken as it is.
std::uint32_t reference(input_stream& in, std::uint64_t (*place)(std::size_t), std::uint64_t plus,
                        std::size_t count) {
    const std::uint8_t ref = in.byte();
    return ref >= 0xF0 ? in.word() : static_cast<std::uint32_t>(place(ref % count) + plus);
}

// The bytes of the pool's control blocks and of every pool context but the one at the address.
std::uint64_t laid_out_hash(kernel_build& k, std::uint64_t exceptContext) {
    fuzz::fnv_hash hash;
    const auto add = [&](std::uint64_t at, std::size_t size) {
        for (std::uint8_t byte : read_bytes(k, at, size)) {
            hash.add_byte(byte);
        }
    };
    add(kPool, kPoolTasks * kPoolStride);
    add(kExtensions, kExtensionCount * kExtensionStride);
    for (std::size_t i = 0; i < kPoolTasks; ++i) {
        if (context_at(i) != exceptContext) {
            add(context_at(i), kContextStride);
        }
    }
    return hash.value();
}

void lay_out(kernel_build& k, input_stream& in) {
    put_word(k, k.schedulerPointer, in.byte() == 0 ? 0 : static_cast<std::uint32_t>(k.scheduler));
    const std::uint64_t head = k.scheduler + k.forward;
    const std::size_t links = in.byte() % (kMaxLinks + 1);
    std::uint64_t from = head;
    for (std::size_t i = 0; i < links; ++i) {
        const std::uint32_t link = reference(in, task_at, k.taskLink, kPoolTasks);
        put_word(k, from, link);
        from = link;
    }
    put_word(k, from, static_cast<std::uint32_t>(head));
    const std::uint32_t backLink = reference(in, task_at, k.taskLink, kPoolTasks);
    put_word(k, k.scheduler + k.back, backLink | (in.byte() & 3));
    for (const std::uint64_t slot : {k.current, k.scheduler + k.deferred}) {
        const std::uint8_t ref = in.byte();
        put_word(k, slot, ref >= 0xF0 ? 0 : static_cast<std::uint32_t>(task_at(ref % kPoolTasks)));
    }
    for (std::size_t i = 0; i < kPoolTasks; ++i) {
        put_word(k, kNames + i * 16, 0x41424300u + static_cast<std::uint32_t>(i));
        const std::uint8_t nameRef = in.byte();
        put_word(k, task_at(i) + k.name,
                 nameRef >= 0x80 ? in.word() : static_cast<std::uint32_t>(kNames + i * 16));
        put_word(k, task_at(i) + k.savedContext, reference(in, context_at, 0, kPoolTasks));
        for (std::uint64_t w = 0; w * 4 < k.contextBytes && w * 4 < kContextStride; ++w) {
            put_word(k, context_at(i) + w * 4, in.word());
        }
        if (k.generation == 2) {
            put_word(k, context_at(i) + k.link, reference(in, extension_at, 0, kExtensionCount));
        }
    }
    if (k.generation == 2) {
        for (std::size_t i = 0; i < kExtensionCount; ++i) {
            const std::uint8_t tag = in.byte();
            put_word(k, extension_at(i) + k.tag,
                     tag >= 0x80 ? Ulvix2CommsImpl::kDspTag : static_cast<std::uint32_t>(tag));
            put_word(k, extension_at(i) + k.next,
                     in.byte() >= 0xC0 ? 0 : reference(in, extension_at, 0, kExtensionCount));
        }
    }
}

void check_registers(kernel_build& k, RTOSCommsImpl& plugin, const STPID& id,
                     const TargetAddress& context) {
    const bool poolContext = context.value >= kContexts &&
                             context.value < kContexts + kPoolTasks * kContextStride &&
                             (context.value - kContexts) % kContextStride == 0;
    rtos_walk_fuzz::check_registers(k.on.thread, plugin, id, context, poolContext,
                                    [&](std::uint64_t except) { return laid_out_hash(k, except); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    kernel_build& k = build_of(data[0]);
    const bool first = (data[0] & 8) != 0;
    input_stream in(data + 1, size - 1);
    const ThreadConnection connection(k.on.thread, false);
    lay_out(k, in);

    const std::shared_ptr<RtosExpressions> real = SetRtosExpressions(nullptr);
    const auto counting = std::make_shared<counting_expressions>(real);
    SetRtosExpressions(counting);
    {
        std::unique_ptr<RTOSCommsImpl> plugin;
        if (first) {
            plugin = std::make_unique<UlvixCommsImpl>(k.on.thread);
        } else {
            plugin = std::make_unique<Ulvix2CommsImpl>(k.on.thread);
        }
        counting->count = 0;
        plugin->UpdateThreadList();
        fuzz::check(counting->count <= kMaxEvaluations,
                    "a walk took " + std::to_string(counting->count) + " evaluations");
        fuzz::check(plugin->threads().size() <= TaskWalkBound::kMaxTasks,
                    "more tasks than the walk's bound");
        std::set<std::uint64_t> found;
        for (const auto& [id, entry] : plugin->threads()) {
            found.insert(entry.task.value);
            if (!first) {
                fuzz::check(entry.context.value == read_word(k, entry.task.value + k.savedContext),
                            "a task's saved context is not its control block's");
            }
        }

        // Acknowledged, the mark leaves the tasks as they are at the next refresh.
        const bool acknowledged = !first && (read_word(k, k.scheduler + k.back) & 1) == 0;
        counting->count = 0;
        plugin->UpdateThreadList();
        fuzz::check(counting->count <= kMaxEvaluations,
                    "a second walk took " + std::to_string(counting->count) + " evaluations");
        if (acknowledged && !found.empty()) {
            std::set<std::uint64_t> again;
            for (const auto& [id, entry] : plugin->threads()) {
                again.insert(entry.task.value);
            }
            fuzz::check(again == found, "an unmarked list was walked again");
        }

        std::size_t tried = 0;
        for (const auto& [id, entry] : plugin->threads()) {
            if (++tried > 3) {
                break;
            }
            check_registers(k, *plugin, id, entry.context);
        }
    }
    SetRtosExpressions(real);
    return 0;
}
