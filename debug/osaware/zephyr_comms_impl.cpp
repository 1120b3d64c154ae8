#include "debug/osaware/zephyr_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::int32_t kZephyrRadix = 16;
constexpr std::uint32_t kZephyrKind = 9;
constexpr const char* kZephyrContextType = "struct gpctx";
constexpr std::size_t kZephyrStackPointer = 29;
constexpr const char* kZephyrNoName = "Zephyr threads have no name";

RtosValue ZephyrEvaluated(CGenericThread& thread, const std::string& text) {
    RtosValue value = EvaluateRtosExpression(thread, text, kZephyrRadix);
    if (!value.valid()) {
        throw std::runtime_error(value.error);
    }
    return value;
}

} // namespace

ZephyrCommsImpl::ZephyrCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    contextSize_ = static_cast<std::int64_t>(
        ZephyrEvaluated(thread, (boost::format("sizeof(%s)") % kZephyrContextType).str()).number);
    main_ = TargetAddress();
    idle_ = TargetAddress();
    // The objects' types are looked up from the unit that defines the kernel object, for the
    // unwinder's names of them; the objects themselves are named as the program names them.
    CGenericScopeHandle scope;
    std::string kernel = kernel_;
    FindTypeScope(scope, kernel, kObjectSymbols);
    for (const std::string& object : {kernel_, mainObject_, idleObject_}) {
        CGenericScopeHandle from = scope;
        std::string name = object;
        FindTypeSymbol(from, name, kObjectSymbols);
    }
    FillMipsContextMemberNames(records_[0]);
    PrepareContextRecords(records_, kZephyrContextType);
}

ZephyrCommsImpl::~ZephyrCommsImpl() = default;

int ZephyrCommsImpl::EndContextRecord() {
    return 1;
}

RtosValue ZephyrCommsImpl::ThreadNameValue(const ThreadEntry&) {
    RtosValue none;
    none.error = kZephyrNoName;
    return none;
}

std::string ZephyrCommsImpl::DefaultThreadName(const ThreadEntry& entry) {
    if (entry.task == main_) {
        return "Main";
    }
    if (entry.task == idle_) {
        return "Idle";
    }
    return std::string();
}

TargetAddress ZephyrCommsImpl::ObjectAddress(const std::string& object) {
    const RtosValue value = ZephyrEvaluated(thread(), (boost::format("&%s") % object).str());
    return AddressOfValue(value);
}

void ZephyrCommsImpl::UpdateThreadList() {
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    const RtosValue first =
        EvaluateNonNullPointer((boost::format("%s.threads") % kernel_).str(), kZephyrRadix);
    if (!first.valid()) {
        return;
    }
    main_ = ObjectAddress(mainObject_);
    idle_ = ObjectAddress(idleObject_);
    const RtosValue current =
        EvaluateNonNullPointer((boost::format("%s.current") % kernel_).str(), kZephyrRadix);
    if (current.valid()) {
        SetCurrentTaskAddress(thread().id(), AddressOfValue(current));
    }

    // The links are the kernel's and may run in a circle: the walk ends at a thread it has
    // passed and after a fixed number of threads.
    std::vector<TargetAddress> walked;
    TaskWalkBound bound;
    for (TargetAddress at = AddressOfValue(first); bound.Admit(at.value);) {
        walked.push_back(at);
        const RtosValue next = EvaluateNonNullPointer(
            (boost::format("((struct k_thread *)%s)->next_thread") % at.ToString()).str(),
            kZephyrRadix);
        if (!next.valid()) {
            break;
        }
        at = AddressOfValue(next);
    }
    // The kernel adds a new thread at the list's head: numbered from its end, the threads keep
    // the order in which they were made.
    std::reverse(walked.begin(), walked.end());
    for (const TargetAddress& task : walked) {
        const RtosValue stack = EvaluateRtosExpression(
            thread(),
            (boost::format("(char*) ((struct k_thread *)%s)->callee_saved.sp") % task.ToString())
                .str(),
            kZephyrRadix);
        if (stack.valid()) {
            AddThread(task, AddressOfValue(stack), rtos_names::KindName(kZephyrKind),
                      NullAddress());
        }
    }
}

bool ZephyrCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                          const TargetAddress& context, std::uint32_t category,
                                          std::uint16_t size, void* destination) {
    if (category != rtos_blocks::kGeneral ||
        !ReadGeneralBlock(os, context, records_[0], destination, size)) {
        return false;
    }
    // The thread's stack pointer is where it stood before its context was pushed.
    const std::size_t slot = GeneralSlotBytes(os);
    rtos_blocks::SetBlockWord(destination, kZephyrStackPointer,
                              rtos_blocks::BlockWord(destination, kZephyrStackPointer, slot) +
                                  static_cast<std::uint32_t>(contextSize_),
                              slot);
    return true;
}

bool ZephyrCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                           const TargetAddress& context, std::uint32_t category,
                                           std::uint16_t size, const void* source) {
    const std::size_t slot = GeneralSlotBytes(os);
    if (category != rtos_blocks::kGeneral || !rtos_blocks::HoldsGeneral(size, slot)) {
        return false;
    }
    // The saved "sp" is below the stack pointer a read reports by the context's size: a block
    // read, changed and written back leaves it where it was.
    std::vector<std::uint8_t> block(static_cast<const std::uint8_t*>(source),
                                    static_cast<const std::uint8_t*>(source) + size);
    rtos_blocks::SetBlockWord(block.data(), kZephyrStackPointer,
                              rtos_blocks::BlockWord(block.data(), kZephyrStackPointer, slot) -
                                  static_cast<std::uint32_t>(contextSize_),
                              slot);
    return WriteGeneralBlock(os, context, records_[0], block.data(), block.size());
}

RTOSCommsImplPtr MakeZephyrComms(CGenericThread& thread) {
    return boost::make_shared<ZephyrCommsImpl>(thread);
}
