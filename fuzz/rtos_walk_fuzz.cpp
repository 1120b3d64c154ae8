// Kernel awareness plug-ins over control blocks, saved contexts and task lists that the input
// lays into the memory of a thread whose program is the kernel-shaped program of that kernel
// (its debug information gives the places of the kernel's types and globals, read through the
// expression evaluator). The kernels are a table: an entry names its program, the kernel's
// globals that point at a control block, the members of a control block that link to another
// block, point at a saved context or at a name, or hold a fixed marker word, and how the plug-in
// is made. An entry without a plug-in is the Linux task walk of the Korva kernels
// (KORVALinuxThreadDetails): its globals are the initial task and the current one, its link the
// next task, and its context member the saved context's pointer.
//
// Input: a byte of options (the kernel: the byte modulo the table's size, after bit 7; bit 7 the
// little-endian build), then a stream of bytes read as needed (zero once it ends): for each of
// the kernel's globals a reference to a block; then for each block of a pool of sixteen its
// words, its links (references to blocks), its saved context (a reference to a context of a
// pool of sixteen), its name (one of the pool's texts, or a word taken as an address) and its
// marker (the kernel's, or a word); then each context's words, the first a small frame type
// where the kernel's frames start with one. A reference is one of the pool's places, from 0xE0
// up the null pointer and from 0xF0 up a word taken as an address.
//
// However the lists link: every walk ends within a bound of evaluations, no more tasks are
// found than the walk's bound, every task's saved context is its control block's and every task
// carries the kernel's marker, no read or write touches a byte past the buffer's size, a refused
// read leaves the buffer as it was, and a write of a pool context changes nothing outside that
// context.

#include "debug/osaware/linux_thread_details.h"
#include "debug/osaware/mynewt_comms_impl.h"
#include "debug/osaware/nucleus_comms_impl.h"
#include "debug/osaware/riot_comms_impl.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/osaware/zephyr_comms_impl.h"
#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/rtos_walk_fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(XQ_RTOS_KERNELS_FUZZ_PROGRAMS)
#error "XQ_RTOS_KERNELS_FUZZ_PROGRAMS names the folder of the kernel-shaped programs"
#endif
#if !defined(XQ_RIOT_FUZZ_PROGRAMS) || !defined(XQ_KORVA_LINUX_FUZZ_PROGRAMS)
#error                                                                                             \
    "XQ_RIOT_FUZZ_PROGRAMS and XQ_KORVA_LINUX_FUZZ_PROGRAMS name the RIOT-shaped and the Korva Linux programs' folders"
#endif

namespace {

constexpr std::uint64_t kPool = 0x7F000000;
constexpr std::uint64_t kPoolStride = 0x100;
constexpr std::size_t kPoolBlocks = 16;
constexpr std::uint64_t kContexts = 0x7F100000;
constexpr std::uint64_t kContextStride = 0x200;
constexpr std::uint64_t kNames = 0x7F300000;
constexpr std::size_t kMaxEvaluations = 20000;

using rtos_walk_fuzz::counting_expressions;
using rtos_walk_fuzz::input_stream;

// One kernel of the table. Member texts are C expressions of a member's offset in the control
// block ("&((struct k_thread *)0)->next_thread"), global texts of a global's address.
struct kernel_entry {
    const char* program;
    std::vector<const char*> globals;
    std::vector<const char*> links;
    const char* context;
    const char* name;
    const char* marker;
    std::uint32_t markerValue;
    // The first word of a saved context is a frame type below this (0: no frame type).
    std::uint32_t frameTypes;
    // Null: the Linux task walk.
    RTOSCommsImplPtr (*make)(CGenericThread&);
    // The task's saved context lies this far past the address its context member holds.
    std::uint32_t contextBias = 0;
    // The folder of the entry's programs, when not that of the kernel-shaped programs.
    const char* folder = nullptr;
};

// RIOT's count and running thread, then every slot of its thread array from process id 1.
std::vector<const char*> riot_globals() {
    static const std::vector<std::string> slots = [] {
        std::vector<std::string> texts;
        for (int pid = 1; pid <= 16; ++pid) {
            texts.push_back("&sched_threads[" + std::to_string(pid) + "]");
        }
        return texts;
    }();
    std::vector<const char*> globals{"&sched_num_threads", "&sched_active_thread"};
    for (const std::string& slot : slots) {
        globals.push_back(slot.c_str());
    }
    return globals;
}

const std::vector<kernel_entry>& kernels() {
    static const std::vector<kernel_entry> table = {
        {"zephyr_o32",
         {"&_kernel.threads", "&_kernel.current"},
         {"&((struct k_thread *)0)->next_thread"},
         "&((struct k_thread *)0)->callee_saved.sp",
         nullptr,
         nullptr,
         0,
         0,
         &MakeZephyrComms},
        {"mynewt_o32",
         {"&g_os_task_list.stqh_first", "&g_current_task"},
         {"&((struct os_task *)0)->t_os_task_list.stqe_next"},
         "&((struct os_task *)0)->t_stackptr",
         "&((struct os_task *)0)->t_name",
         nullptr,
         0,
         0,
         &MakeMyNewtComms},
        {"nucleus_o32",
         {"&TCD_Created_Tasks_List", "&TCD_Current_App_Task"},
         {"&((CS_NODE *)0)->cs_next", "&((CS_NODE *)0)->cs_previous"},
         "&((TC_TCB *)0)->tc_stack_pointer",
         nullptr,
         "&((TC_TCB *)0)->tc_id",
         NucleusCommsImpl::kTaskMarker,
         3,
         &MakeNucleusComms},
        {"riot",
         riot_globals(),
         {},
         "&((struct _thread *)0)->sp",
         "&((struct _thread *)0)->name",
         nullptr,
         0,
         0,
         &MakeRIOTComms,
         16,
         XQ_RIOT_FUZZ_PROGRAMS},
        {"korva_linux_tasks",
         {"&init_tasks[0]", "&current"},
         {"&((struct task_struct *)0)->next_task"},
         "&((struct task_struct *)0)->thread.kernel_context",
         nullptr,
         nullptr,
         0,
         0,
         nullptr,
         0,
         XQ_KORVA_LINUX_FUZZ_PROGRAMS},
    };
    return table;
}

// One build's thread and the places the entry's texts give in it.
struct kernel_build {
    kernel_build(const kernel_entry& entry, const std::string& path, bool big)
        : entry(entry), on(path, big) {
        rtos_walk_fuzz::load_program(on, path);
        const auto number = [&](const char* text) {
            return text == nullptr ? kNone : rtos_walk_fuzz::program_number(on, text);
        };
        for (const char* global : entry.globals) {
            globals.push_back(number(global));
        }
        for (const char* link : entry.links) {
            links.push_back(number(link));
        }
        context = number(entry.context);
        name = number(entry.name);
        marker = number(entry.marker);
    }

    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    const kernel_entry& entry;
    expression_fuzz::fuzz_thread on;
    std::vector<std::uint64_t> globals, links;
    std::uint64_t context, name, marker;
};

kernel_build& build_of(std::uint8_t options) {
    static std::map<int, std::unique_ptr<kernel_build>> made;
    const std::size_t index = (options & 0x7F) % kernels().size();
    const bool big = (options & 0x80) == 0;
    std::unique_ptr<kernel_build>& build = made[static_cast<int>(index * 2 + (big ? 0 : 1))];
    if (build == nullptr) {
        const kernel_entry& entry = kernels()[index];
        const std::string folder =
            entry.folder != nullptr ? entry.folder : XQ_RTOS_KERNELS_FUZZ_PROGRAMS;
        build = std::make_unique<kernel_build>(
            entry, folder + "/" + entry.program + (big ? "_be.elf" : "_le.elf"), big);
    }
    return *build;
}

std::uint64_t block_at(std::size_t i) {
    return kPool + i * kPoolStride;
}
std::uint64_t context_at(std::size_t i) {
    return kContexts + i * kContextStride;
}

std::uint32_t reference(input_stream& in, std::uint64_t (*place)(std::size_t)) {
    const std::uint8_t ref = in.byte();
    if (ref >= 0xF0) {
        return in.word();
    }
    return ref >= 0xE0 ? 0 : static_cast<std::uint32_t>(place(ref % kPoolBlocks));
}

void lay_out(kernel_build& k, input_stream& in) {
    const auto put = [&](std::uint64_t at, std::uint32_t value) {
        rtos_walk_fuzz::put_word(k.on, at, value);
    };
    for (const std::uint64_t global : k.globals) {
        put(global, reference(in, block_at));
    }
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        put(kNames + i * 16, 0x41424300u + static_cast<std::uint32_t>(i));
        for (std::uint64_t w = 0; w * 4 < kPoolStride; ++w) {
            put(block_at(i) + w * 4, in.word());
        }
        for (const std::uint64_t link : k.links) {
            put(block_at(i) + link, reference(in, block_at));
        }
        put(block_at(i) + k.context, reference(in, context_at));
        if (k.name != kernel_build::kNone) {
            put(block_at(i) + k.name,
                in.byte() >= 0x80 ? in.word() : static_cast<std::uint32_t>(kNames + i * 16));
        }
        if (k.marker != kernel_build::kNone) {
            put(block_at(i) + k.marker, in.byte() >= 0xC0 ? in.word() : k.entry.markerValue);
        }
    }
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        for (std::uint64_t w = 0; w * 4 < kContextStride; ++w) {
            put(context_at(i) + w * 4, in.word());
        }
        if (k.entry.frameTypes != 0) {
            put(context_at(i), in.byte() % k.entry.frameTypes);
        }
    }
}

// The bytes of the pool's control blocks and of every pool context but the one at the address.
std::uint64_t laid_out_hash(kernel_build& k, std::uint64_t exceptContext) {
    fuzz::fnv_hash hash;
    const auto add = [&](std::uint64_t at, std::size_t size) {
        for (std::uint8_t byte : rtos_walk_fuzz::read_bytes(k.on, at, size)) {
            hash.add_byte(byte);
        }
    };
    add(kPool, kPoolBlocks * kPoolStride);
    for (std::size_t i = 0; i < kPoolBlocks; ++i) {
        if (context_at(i) != exceptContext) {
            add(context_at(i), kContextStride);
        }
    }
    return hash.value();
}

void check_registers(kernel_build& k, RTOSCommsImpl& plugin, const STPID& id,
                     const TargetAddress& context) {
    // The pool's contexts are where the blocks' context members point; a kernel's saved context
    // may lie past that.
    const std::uint64_t laid = context.value - k.entry.contextBias;
    const bool poolContext = laid >= kContexts && laid < kContexts + kPoolBlocks * kContextStride &&
                             (laid - kContexts) % kContextStride == 0;
    rtos_walk_fuzz::check_registers(
        k.on.thread, plugin, id, context, poolContext,
        [&](std::uint64_t except) { return laid_out_hash(k, except - k.entry.contextBias); });
}

void walk(kernel_build& k, RTOSCommsImpl& plugin, counting_expressions& counting) {
    counting.count = 0;
    try {
        plugin.UpdateThreadList();
    } catch (const std::runtime_error&) {
        // A kernel whose own objects do not evaluate ends its walk so.
    }
    fuzz::check(counting.count <= kMaxEvaluations,
                "a walk took " + std::to_string(counting.count) + " evaluations");
    fuzz::check(plugin.threads().size() <= TaskWalkBound::kMaxTasks,
                "more tasks than the walk's bound");
    for (const auto& [id, entry] : plugin.threads()) {
        const std::uint32_t held = rtos_walk_fuzz::read_word(k.on, entry.task.value + k.context);
        fuzz::check((entry.context.value & 0xFFFFFFFFu) ==
                        ((held + std::uint64_t{k.entry.contextBias}) & 0xFFFFFFFFu),
                    "a task's saved context is not its control block's");
        if (k.marker != kernel_build::kNone) {
            fuzz::check(rtos_walk_fuzz::read_word(k.on, entry.task.value + k.marker) ==
                            k.entry.markerValue,
                        "a block without the kernel's marker is a task");
        }
    }
}

// The Linux task walk: however the tasks link, both walks end, the tasks it knows are no more
// than its bound and each once, and a register read of a known task writes nothing past the
// buffer's size and leaves a refused buffer as it was.
void walk_linux(kernel_build& k) {
    std::unique_ptr<KORVALinuxThreadDetails> details;
    try {
        details = std::make_unique<KORVALinuxThreadDetails>(k.on.thread);
    } catch (const OSThreadDetails::Error&) {
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        details->ScanThreads();
        const auto& known = details->knownTasks();
        fuzz::check(known.size() <= TaskWalkBound::kMaxTasks, "more tasks than the walk's bound");
        std::set<std::uint64_t> tasks;
        for (const auto& [processId, task] : known) {
            fuzz::check(tasks.insert(task.value).second, "a task known twice");
        }
    }
    std::size_t tried = 0;
    for (const auto& [processId, task] : details->knownTasks()) {
        if (++tried > 3) {
            break;
        }
        details->SelectThread(processId);
        for (const std::uint32_t type : {2u, 4u, 262u}) {
            for (const std::uint32_t given : {0u, 388u, 392u, 400u}) {
                std::vector<std::uint8_t> block(400, 0xEE);
                const bool read = details->ReadThreadRegisters(type, block.data(), given);
                for (std::size_t i = given; i < block.size(); ++i) {
                    fuzz::check(block[i] == 0xEE, "a read wrote past the buffer's size");
                }
                if (!read) {
                    fuzz::check(block == std::vector<std::uint8_t>(400, 0xEE),
                                "a refused read changed the block");
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    kernel_build& k = build_of(data[0]);
    input_stream in(data + 1, size - 1);
    const ThreadConnection connection(k.on.thread, false);
    lay_out(k, in);

    const std::shared_ptr<RtosExpressions> real = SetRtosExpressions(nullptr);
    const auto counting = std::make_shared<counting_expressions>(real);
    SetRtosExpressions(counting);
    if (k.entry.make == nullptr) {
        walk_linux(k);
    } else {
        const RTOSCommsImplPtr plugin = k.entry.make(k.on.thread);
        walk(k, *plugin, *counting);
        walk(k, *plugin, *counting);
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
