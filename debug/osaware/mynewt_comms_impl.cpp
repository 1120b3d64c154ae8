#include "debug/osaware/mynewt_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

namespace {

constexpr std::int32_t kMyNewtRadix = 16;
constexpr std::uint32_t kMyNewtKind = 7;

std::string MyNewtText(const char* format, const TargetAddress& task) {
    return (boost::format(format) % task.ToString()).str();
}

} // namespace

MyNewtCommsImpl::MyNewtCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    if (thread.parent() != nullptr) {
        return;
    }
    GetTypeSize("struct os_task", blockSize_, kTagSymbols);
    FillMipsContextMemberNames(records_[0]);
    PrepareContextRecords(records_, "struct gpctx");
}

MyNewtCommsImpl::~MyNewtCommsImpl() = default;

int MyNewtCommsImpl::EndContextRecord() {
    return 1;
}

RtosValue MyNewtCommsImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateNonNullPointer(MyNewtText("((struct os_task *)%s)->t_name", entry.task),
                                  kMyNewtRadix);
}

void MyNewtCommsImpl::UpdateThreadList() {
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    const RtosValue head = EvaluateNonNullPointer("g_os_task_list.stqh_first", kMyNewtRadix);
    if (!head.valid()) {
        return;
    }
    const RtosValue current = EvaluatePointer("g_current_task", kMyNewtRadix);
    SetCurrentTaskAddress(thread().id(), current.valid() ? AddressOfValue(current) : NullAddress());
    const RtosValue start = EvaluateNonNullPointer(
        MyNewtText("((struct os_task *) %s)", AddressOfValue(head)), kMyNewtRadix);
    if (!start.valid()) {
        return;
    }
    const TargetAddress first = AddressOfValue(start);
    // A list that loops back to any task it has passed ends there, and no walk passes more than
    // a fixed number of tasks.
    TaskWalkBound bound;
    for (TargetAddress task = first; !IsNullAddress(task);) {
        if (!bound.AdmitRound(task, first)) {
            break;
        }
        PrefetchTaskMemory(task, static_cast<std::uint64_t>(blockSize_ > 0 ? blockSize_ : 0));
        const RtosValue stack = EvaluateNonNullPointer(
            MyNewtText("((struct os_task *) %s)->t_stackptr", task), kMyNewtRadix);
        if (stack.valid()) {
            AddThread(task, AddressOfValue(stack), rtos_names::KindName(kMyNewtKind),
                      NullAddress());
        }
        const RtosValue next = EvaluatePointer(
            MyNewtText("((struct os_task *) %s)->t_os_task_list.stqe_next", task), kMyNewtRadix);
        if (!next.valid()) {
            break;
        }
        task = AddressOfValue(next);
    }
}

bool MyNewtCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                          const TargetAddress& context, std::uint32_t category,
                                          std::uint16_t size, void* destination) {
    return category == rtos_blocks::kGeneral &&
           ReadGeneralBlock(os, context, records_[0], destination, size);
}

bool MyNewtCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                           const TargetAddress& context, std::uint32_t category,
                                           std::uint16_t size, const void* source) {
    return category == rtos_blocks::kGeneral &&
           WriteGeneralBlock(os, context, records_[0], source, size);
}

RTOSCommsImplPtr MakeMyNewtComms(CGenericThread& thread) {
    return boost::make_shared<MyNewtCommsImpl>(thread);
}
