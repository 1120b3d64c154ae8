/*
 * Builds a debugger's thread list for two generations of one kernel by evaluating C expression
 * text against the target, and moves the saved registers of first-generation tasks in and out of
 * their contexts. The shared base looks up type names and the task block size when it is
 * constructed. On each update a plug-in calls CacheScheduler, records the current or deferred
 * task, then lets WalkLiveTasks call back into its RegisterWalkedTask for each task found. The
 * addresses registered there are what the register methods later load from. Expressions that may
 * fail return an RtosValue with an error. Inside the walk, Required turns that error into an
 * exception, which both UpdateThreadList methods catch.
 */
#include "debug/osaware/ulvix_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/targets/generic_handles.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_context_reader.h"
#include "debug/threads/program_file_context.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <iostream>
#include <limits>
#include <stdexcept>

namespace {

// A link's two low bits are clear in a list the kernel is not changing.
constexpr std::uint64_t kLinkAlignment = 3;

// The address kind is left out of the comparison, so two addresses that differ only in kind count
// as the same.
bool SameAddress(const TargetAddress& a, const TargetAddress& b) {
    return a.value == b.value && a.space == b.space && a.flag == b.flag;
}

// An unset kind makes an address null whatever its other fields hold. With a kind set, value,
// space and flag must all be zero.
bool IsNull(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_unset ||
           (address.value == 0 && address.space == 0 && address.flag == 0);
}

// The Korva reader's group for a register category of the first Ulvix's task threads.
bool KorvaGroupOf(const KorvaContextReader& reader, std::uint32_t category,
                  KorvaContextReader::Group& group, std::uint32_t& words) {
    using Group = KorvaContextReader::Group;
    // Categories 0 and 6 share the core group, and 9 depends on the layout the reader reports. The
    // default case leaves group and words untouched, so callers may use them only after a true
    // result.
    switch (category) {
    case 0:
    case 6:
        group = Group::kCore;
        words = KorvaContextReader::kCoreWords;
        return true;
    case 1:
        group = Group::kFx;
        words = KorvaContextReader::kFxWords;
        return true;
    case 5:
        group = Group::kAccumulatorHalves;
        words = KorvaContextReader::kAccumulatorWords;
        return true;
    case 8:
        group = Group::kControl;
        words = KorvaContextReader::kControlWords;
        return true;
    case 9:
        if (reader.UsesFirstGenerationDspLayout()) {
            group = Group::kPointer;
            words = KorvaContextReader::kPointerWords;
        } else {
            group = Group::kDspRam;
            words = KorvaContextReader::kDspRamWords;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// --- The base. ---

UlvixCommsBaseImpl::UlvixCommsBaseImpl(CGenericThread& thread, std::int64_t defaultBlockSize)
    : RTOSCommsImpl(thread), blockSize_(defaultBlockSize) {
    // A thread with a parent skips the lookups below: its type names stay as initialised and the
    // block size stays the default passed in.
    if (thread.parent() != nullptr) {
        return;
    }
    // The kernel's types are those of the unit that defines its reset entry.
    CGenericScopeHandle scope;
    std::string reset = "KRN_reset";
    const CGenericSymHandle found = FindTypeScope(scope, reset, kObjectSymbols);
    // A reset symbol that is missing from the high-level table or bad gives no usable unit, so the
    // lookups below start from an empty scope.
    if (!found.InHighLevelTable() || generic_handles::IsBad(found)) {
        scope = CGenericScopeHandle();
    }
    GetTypeSize("struct " + taskType_, blockSize_, kTagSymbols, &scope);
    // The loop runs over pointers so that each lookup works on the member itself and not on a
    // copy. Each one also starts from a fresh copy of the scope, so that no lookup affects the
    // next.
    for (std::string* name : {&debugLinkType_, &schedulerType_, &contextType_}) {
        CGenericScopeHandle typeScope = scope;
        FindTypeSymbol(typeScope, *name, kAnySymbol);
    }
}

UlvixCommsBaseImpl::~UlvixCommsBaseImpl() = default;

TargetAddress UlvixCommsBaseImpl::AddressOf(const RtosValue& value) const {
    return TargetAddress(value.number, thread().addressKind());
}

// Lets the walk chain evaluations without testing each one. It throws std::runtime_error, so a
// call belongs inside a try block like those in the UpdateThreadList methods.
RtosValue UlvixCommsBaseImpl::Required(const RtosValue& value) const {
    if (!value.valid()) {
        throw std::runtime_error(value.error);
    }
    return value;
}

// Plain text joining, with no parentheses added. Callers rely on this: "&(" +
// Scheduler("->liveTasks)") closes its bracket inside the member text.
std::string UlvixCommsBaseImpl::Scheduler(const std::string& member) const {
    return scheduler_ + member;
}

std::string UlvixCommsBaseImpl::Task(const TargetAddress& task) const {
    return (boost::format("((struct %s *)%s)") % taskType_ % task.ToString()).str();
}

RtosValue UlvixCommsBaseImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateNonNullPointer(Task(entry.task) + "->name", kRadix);
}

// The text of scheduler_ doubles as the state: while it still equals the symbol name, nothing is
// cached. A failed evaluation leaves it unchanged, so the next update tries again. After a success
// the address is kept for the life of the object.
bool UlvixCommsBaseImpl::CacheScheduler() {
    if (scheduler_ != kSchedulerSymbol) {
        return true;
    }
    const RtosValue found = EvaluateNonNullPointer(scheduler_, kRadix);
    if (!found.valid()) {
        return false;
    }
    // The outer parentheses are needed because Scheduler appends "->member" directly, and "->"
    // would otherwise bind to the address before the cast applies.
    scheduler_ = (boost::format("((%s *)%s)") % schedulerType_ % AddressOf(found).ToString()).str();
    return true;
}

bool UlvixCommsBaseImpl::ListHasTasks() {
    const RtosValue forward = EvaluateNonNullPointer(Scheduler("->liveTasks.DQ_link.fwd"), kRadix);
    const RtosValue back = EvaluateNonNullPointer(Scheduler("->liveTasks.DQ_link.back"), kRadix);
    return forward.valid() && back.valid() && !SameAddress(AddressOf(forward), AddressOf(back));
}

// Links point at the taskLink member inside a task and not at the task's start. Taking the
// member's address on a null task pointer yields its offset, which is subtracted from each link:
// with an offset of 8, link 0x1008 belongs to the task at 0x1000.
UlvixCommsBaseImpl::WalkEnd UlvixCommsBaseImpl::WalkLiveTasks(const TargetAddress& head) {
    const std::uint64_t offset =
        Required(EvaluateRtosExpression(
                     thread(), (boost::format("&(((struct %s *)0)->taskLink)") % taskType_).str(),
                     kRadix))
            .number;
    const bool narrow = thread().addressKind() == TargetAddress::kind_32;
    // The head is where the list ends; its links and those of every task may run in a circle,
    // and a damaged list may run on through memory: the walk ends at a link seen before and
    // after a fixed number of tasks.
    TaskWalkBound bound;
    std::uint64_t link =
        Required(EvaluatePointer(Scheduler("->liveTasks.DQ_link.fwd"), kRadix)).number;
    while (link != 0) {
        // This test comes before the link is compared or turned into a task address, so a link
        // such as 0x1001 (0x1001 & 3 is 1) never reaches the target as a task.
        if ((link & kLinkAlignment) != 0) {
            return WalkEnd::kMisaligned;
        }
        // A walk cut short by the bound also ends as kDone, so callers can't tell it from one that
        // came back to the head.
        if (link == head.value || !bound.Admit(link)) {
            break;
        }
        std::uint64_t at = link - offset;
        // The subtraction is done in 64 bits and may wrap. With link 0x4 and offset 0x10 it gives
        // 0xfffffffffffffff4, which the mask reduces to the 32-bit address 0xfffffff4.
        if (narrow) {
            at &= std::numeric_limits<std::uint32_t>::max();
        }
        const TargetAddress task(at, thread().addressKind());
        // A negative block size is taken as 0, because the cast to unsigned would turn -1 into the
        // largest 64-bit length.
        PrefetchTaskMemory(task, static_cast<std::uint64_t>(blockSize_ > 0 ? blockSize_ : 0));
        const std::string block = Task(task);
        RegisterWalkedTask(task, block);
        // The next link is read after the task is registered, so a task whose link fails to
        // evaluate is still in the list when the exception leaves the walk.
        link = Required(EvaluateNonNullPointer(block + "->taskLink.DQ_link.fwd", kRadix)).number;
    }
    return WalkEnd::kDone;
}

// --- Ulvix on Korva cores. ---

UlvixCommsImpl::UlvixCommsImpl(CGenericThread& thread)
    : UlvixCommsBaseImpl(thread, kDefaultBlockSize) {}

UlvixCommsImpl::~UlvixCommsImpl() = default;

void UlvixCommsImpl::RegisterWalkedTask(const TargetAddress& task, const std::string& block) {
    const RtosValue fpu = EvaluateNonNullPointer(block + "->fpuContext", kRadix);
    RtosValue saved = EvaluateNonNullPointer(block + "->savedRuvContextp", kRadix);
    // When savedRuvContextp does not evaluate as a pointer itself, its ctx member is tried
    // instead. If both fail, the task is still listed, with a null context that LoadedKorvaContext
    // refuses to read.
    if (!saved.valid()) {
        saved = EvaluateNonNullPointer(block + "->savedRuvContextp.ctx", kRadix);
    }
    AddThread(task, saved.valid() ? AddressOf(saved) : NullAddress(), kKindName,
              fpu.valid() ? AddressOf(fpu) : NullAddress());
}

void UlvixCommsImpl::UpdateThreadList() {
    // Declared first so that its destructor runs on every return below, after the walk has had its
    // chance to mark tasks as seen.
    const PruneOnExit prune(*this);
    ClearSeenFlags();
    if (!CacheScheduler()) {
        return;
    }
    // A null pointer is a meaningful answer here: it leads to the deferred task below. That is why
    // the evaluator that rejects null is not used.
    const RtosValue current = EvaluatePointer(Scheduler("->current"), kRadix);
    if (!current.valid()) {
        return;
    }
    SetCurrentTaskAddress(thread().id(), AddressOf(current));
    if (IsNull(GetCurrentTaskAddress(thread().id()))) {
        const RtosValue deferred = EvaluatePointer(Scheduler("->deferred"), kRadix);
        if (deferred.valid()) {
            SetCurrentTaskAddress(thread().id(), AddressOf(deferred));
        }
    }
    const RtosValue head = EvaluateNonNullPointer("&(" + Scheduler("->liveTasks)"), kRadix);
    if (!head.valid() || !ListHasTasks()) {
        return;
    }
    try {
        if (WalkLiveTasks(AddressOf(head)) == WalkEnd::kMisaligned) {
            // A list the kernel is changing: what was known of it is dropped without notice.
            DropAllThreads();
        }
    } catch (const std::runtime_error&) {
        // A value the walk needed did not evaluate: the tasks seen so far stay.
    }
}

namespace {

// The Korva reader loaded from a task's Ruv and floating-point contexts, with the group of the
// category; false (nothing read) for a null context, a category without a group or data (2 has
// none) and a buffer too short for the group.
struct LoadedKorvaContext {
    LoadedKorvaContext(CGenericThread& thread, const TargetAddress& context, std::uint64_t fpu,
                       std::uint32_t category, std::uint16_t size)
        : reader(thread) {
        // Each early return leaves loaded false through its member initialiser, and that is the
        // failure the register methods report.
        if (IsNull(context)) {
            return;
        }
        std::uint32_t words = 0;
        grouped = KorvaGroupOf(reader, category, group, words);
        // Category 2 passes without a group or a size check, as it transfers no data. The contexts
        // are still read, so success means they could be loaded.
        if ((!grouped && category != 2) || (grouped && size < words * rtos_blocks::kWordBytes)) {
            return;
        }
        loaded = reader.Read(context.value, fpu);
    }

    KorvaContextReader reader;
    KorvaContextReader::Group group{};
    bool grouped = false;
    bool loaded = false;
};

} // namespace

bool UlvixCommsImpl::ReadThreadRegisters(CGenericThread& thread, const STPID& id,
                                         const TargetAddress& context, std::uint32_t category,
                                         std::uint16_t size, void* destination) {
    LoadedKorvaContext saved(thread, context, GetAuxAddress(id).value, category, size);
    // For category 2 the destination is left untouched and the result is still true if the
    // contexts loaded.
    if (saved.loaded && saved.grouped) {
        saved.reader.ExportGroup(saved.group, static_cast<std::uint32_t*>(destination));
    }
    return saved.loaded;
}

bool UlvixCommsImpl::WriteThreadRegisters(CGenericThread& thread, const STPID& id,
                                          const TargetAddress& context, std::uint32_t category,
                                          std::uint16_t size, const void* source) {
    const std::uint64_t fpu = GetAuxAddress(id).value;
    // Writing is read, change, write: both contexts are loaded whole, one group is replaced, and
    // all of it goes back. Without the load, the registers outside the group would be written with
    // values that never came from the task.
    LoadedKorvaContext saved(thread, context, fpu, category, size);
    if (!saved.loaded) {
        return false;
    }
    if (saved.grouped) {
        saved.reader.ImportGroup(saved.group, static_cast<const std::uint32_t*>(source));
    }
    return saved.reader.Write(context.value, fpu);
}

// --- Ulvix 2: the task list and the version. ---

void Ulvix2CommsImpl::RegisterWalkedTask(const TargetAddress& task, const std::string& block) {
    const RtosValue saved = EvaluateRtosExpression(thread(), block + "->savedContext", kRadix);
    AddThread(task, saved.valid() ? AddressOf(saved) : NullAddress(), kKindName, NullAddress());
}

void Ulvix2CommsImpl::UpdateThreadList() {
    // What was learnt of extension contexts holds only for the previous update, so it is dropped
    // even when the method returns early.
    linked_.clear();
    deferred_ = false;
    if (!CacheScheduler()) {
        return;
    }
    const RtosValue current = EvaluateNonNullPointer(rtos_names::kUlvixCurrentTask, kRadix);
    if (current.valid()) {
        SetCurrentTaskAddress(thread().id(), AddressOf(current));
    }
    if (IsNull(GetCurrentTaskAddress(thread().id()))) {
        const RtosValue deferred = EvaluateNonNullPointer(Scheduler("->deferred"), kRadix);
        if (!deferred.valid()) {
            if (!threads().empty()) {
                // Clearing the flags and pruning at once empties the list: with neither a current
                // nor a deferred task, no earlier thread is kept.
                ClearSeenFlags();
                PruneUnseenThreads();
            }
            return;
        }
        SetCurrentTaskAddress(thread().id(), AddressOf(deferred));
        deferred_ = true;
    }
    const RtosValue head = EvaluateNonNullPointer("&(" + Scheduler("->liveTasks)"), kRadix);
    if (!head.valid()) {
        return;
    }
    if (!ListHasTasks()) {
        ClearSeenFlags();
        PruneUnseenThreads();
        return;
    }
    // Created only here, so the earlier returns prune just where they do so explicitly. A
    // scheduler or list head that fails to evaluate leaves the known threads in place.
    const PruneOnExit prune(*this);
    try {
        const std::string backLink = Scheduler("->liveTasks.DQ_link.back");
        const RtosValue back = Required(EvaluateNonNullPointer(backLink, kRadix));
        // Bit 0 of the back link is the kernel's mark that the list changed since it was read.
        const bool changed = (back.number & 1) != 0;
        // This return must stay ahead of ClearSeenFlags. The flags from the last walk are still
        // set, so the pruning on exit keeps the threads. An empty list is walked even without the
        // mark.
        if (!changed && !threads().empty()) {
            return;
        }
        ClearSeenFlags();
        if (WalkLiveTasks(AddressOf(head)) == WalkEnd::kMisaligned) {
            // Tasks registered before the misaligned link are already marked as seen. Clearing the
            // flags again makes the pruning on exit drop them too.
            ClearSeenFlags();
            return;
        }
        // The mark is cleared in the target's memory, and only after a finished walk: a back link
        // of 0x1001 is written back as 0x1000. A misaligned link or an exception skips this step,
        // so the next update walks the list again.
        if (changed) {
            // An unsigned integer as wide as the link (a 32-bit program's on a 64-bit thread
            // class too).
            const std::size_t bytes =
                back.typeSize == 4 || back.typeSize == 8
                    ? static_cast<std::size_t>(back.typeSize)
                    : (thread().addressKind() == TargetAddress::kind_32 ? 4 : 8);
            // Whether the evaluator could write it shows in the next walk: the mark stays set.
            AssignRtosExpression(thread(), backLink, back.number & ~std::uint64_t(1), bytes,
                                 kRadix);
        }
    } catch (const std::runtime_error&) {
        // A value the walk needed did not evaluate: the tasks seen so far stay.
    }
}

VersionRecord Ulvix2CommsImpl::VersionFromSymbols(const std::vector<std::string>& names,
                                                  std::ostream& report) {
    // The record's fields are signed 32-bit, so 2147483647 is the largest number accepted. One
    // more would turn negative in the casts below.
    constexpr auto kLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    for (const std::string& name : names) {
        const std::optional<rtos_names::UlvixVersion> version = rtos_names::ParseUlvixVersion(name);
        // Numbers that do not fit the record's fields do not match either.
        if (!version || version->major > kLargest || version->minor > kLargest ||
            version->releaseNumber > kLargest) {
            report << "GetOSVersionNumber failed: " << name
                   << " : ExtractOSVersionNumber did not find match" << std::endl;
            continue;
        }
        // The first name that parses decides, and the names after it are neither examined nor
        // reported.
        return VersionRecord(
            static_cast<std::int32_t>(version->major), static_cast<std::int32_t>(version->minor),
            static_cast<std::int32_t>(version->releaseNumber), 0, version->releaseKind);
    }
    // Reached when no name parsed and also when the list was empty. In the empty case nothing has
    // been written to the report.
    return VersionRecord(0, 0, 0, 0, kUnknownOSVersion);
}

std::vector<std::string> Ulvix2CommsImpl::VersionSymbolNames() {
    std::vector<std::string> names;
    ProgramFileContext* context = thread().GetProgramFileContext();
    // Without a program file context the empty list makes GetOSVersion return the unknown version,
    // not an error.
    if (context == nullptr) {
        return names;
    }
    std::vector<std::string> found;
    context->SymbolComplete(rtos_names::kUlvixVersionPrefix, found, false, true, false, false,
                            nullptr);
    for (const std::string& name : found) {
        // The prefix may stand anywhere in the name, not just at its start. The search order is
        // kept because VersionFromSymbols takes the first match.
        if (name.find(rtos_names::kUlvixVersionPrefix) != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

VersionRecord Ulvix2CommsImpl::GetOSVersion() {
    return VersionFromSymbols(VersionSymbolNames(), std::cout);
}

RTOSCommsImplPtr MakeUlvixComms(CGenericThread& thread) {
    return boost::make_shared<UlvixCommsImpl>(thread);
}

RTOSCommsImplPtr MakeUlvix2Comms(CGenericThread& thread) {
    return boost::make_shared<Ulvix2CommsImpl>(thread);
}
