/*
 * Lists the threads of a RIOT kernel and gives access to their saved registers by evaluating C
 * expressions against the debugged program. The constructor sizes the thread array and prepares
 * one context record; UpdateThreadList then walks the array and registers each thread with its
 * context address. The register methods use that address together with the record.
 */
#include "debug/osaware/riot_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace {

constexpr std::uint32_t kRiotKind = 8;
// The scan's texts write array indexes in decimal.
constexpr std::int32_t kRiotRadix = 10;
// The saved context lies this far above the thread's saved stack pointer.
constexpr const char* kContextOfThread = "%s->sp + 16";
constexpr const char* kContextType = "struct gpctx";

} // namespace

RIOTCommsImpl::RIOTCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    // An array of 33 four-byte pointers gives 132/4 = 33. Without a valid size no scan could be
    // bounded, so construction fails.
    const RtosValue capacity = EvaluateRtosExpression(
        thread, (boost::format("sizeof(%s)/sizeof(%s[0])") % threads_ % threads_).str(),
        kRiotRadix);
    if (!capacity.valid()) {
        throw std::runtime_error(capacity.error);
    }
    capacity_ = capacity.number;
    // Record 0 is the general register block and the only one filled; the read and write methods
    // refuse other categories.
    FillMipsContextMemberNames(records_[0]);
    PrepareContextRecords(records_, kContextType);
}

RIOTCommsImpl::~RIOTCommsImpl() = default;

int RIOTCommsImpl::EndContextRecord() {
    return 1;
}

RtosValue RIOTCommsImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateNonNullPointer(
        (boost::format("((struct _thread *)%s)->name") % entry.task.ToString()).str(), kRiotRadix);
}

void RIOTCommsImpl::UpdateThreadList() {
    // Stands before the first return, so its destructor runs on each way out, also when the count
    // is zero or unreadable.
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    const RtosValue count = EvaluateRtosExpression(thread(), count_, kRiotRadix);
    if (!count.valid() || count.number == 0) {
        return;
    }
    const auto live = static_cast<std::int64_t>(count.number);
    const RtosValue active = EvaluateNonNullPointer(active_, kRiotRadix);
    if (active.valid()) {
        SetCurrentTaskAddress(thread().id(), AddressOfValue(active));
    }
    // The count and the array are the kernel's: the scan ends at the capacity, after a fixed
    // number of indexes, and at a thread it has passed before (the array was overwritten).
    TaskWalkBound bound;
    std::int64_t found = 0;
    // With a capacity of 33 the indexes run from 1 to 32. The scan stops early once as many
    // threads are found as the kernel counts.
    for (std::uint64_t index = firstIndex_;
         index < capacity_ && found < live && index - firstIndex_ < kMaxScannedIndexes; ++index) {
        const std::string element = (boost::format("%s[%d]") % threads_ % index).str();
        const RtosValue task = EvaluateNonNullPointer(element, kRiotRadix);
        // Process ids may have gaps, so an empty slot is skipped and not counted as found.
        if (!task.valid()) {
            continue;
        }
        if (!bound.Admit(task.number)) {
            return;
        }
        const RtosValue context = EvaluateRtosExpression(
            thread(), (boost::format(kContextOfThread) % element).str(), kRiotRadix);
        // A thread whose context address cannot be evaluated is left out and not counted, so the
        // scan goes on looking.
        if (context.valid()) {
            AddThread(AddressOfValue(task), AddressOfValue(context),
                      rtos_names::KindName(kRiotKind), NullAddress());
            ++found;
        }
    }
}

bool RIOTCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                        const TargetAddress& context, std::uint32_t category,
                                        std::uint16_t size, void* destination) {
    return category == rtos_blocks::kGeneral &&
           ReadGeneralBlock(os, context, records_[0], destination, size);
}

bool RIOTCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                         const TargetAddress& context, std::uint32_t category,
                                         std::uint16_t size, const void* source) {
    return category == rtos_blocks::kGeneral &&
           WriteGeneralBlock(os, context, records_[0], source, size);
}

RTOSCommsImplPtr MakeRIOTComms(CGenericThread& thread) {
    return boost::make_shared<RIOTCommsImpl>(thread);
}
