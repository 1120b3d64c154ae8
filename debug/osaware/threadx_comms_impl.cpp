/*
 * Lists the threads of a ThreadX kernel by evaluating debugger expressions on its global symbols,
 * and reads or writes the registers a thread has saved in a frame on its stack. Construction works
 * out the control block's type name and size, then builds expression templates from them that
 * later calls fill in with addresses. UpdateThreadList uses those templates to record the current
 * thread per core and to walk the created list. MapThreadToCore depends on the recorded current
 * threads, and ShapeOf on the build options read during that walk. ShapeOf then decides how
 * register frames are laid out.
 */
#include "debug/osaware/threadx_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kCreatedList = "_tx_thread_created_ptr";
constexpr const char* kCurrentThread = "_tx_thread_current_ptr";
constexpr const char* kBuildOptions = "(ULONG)_tx_build_options";
constexpr std::int32_t kThreadxRadix = 16;
constexpr std::uint32_t kThreadxKind = 5;
// The build options' floating-point and DSP context bits.
constexpr std::uint64_t kFpuOptionBit = 2;
constexpr std::uint64_t kDspOptionBit = 4;
// The register whose low 12 bits number the core (EBase), and the bits.
constexpr std::uint32_t kCoreNumberRegister = 119;
constexpr std::uint64_t kCoreNumberMask = 0xFFF;
// The cores of a SoC looked at for a multi-core kernel.
constexpr std::int32_t kMaxCores = 64;

} // namespace

// The order matters: PrepareKernelTypes is what sets multiCore_ here, and both followsCore and the
// core map depend on it. A thread that has a parent skips that preparation.
ThreadxCommsImpl::ThreadxCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    if (thread.parent() == nullptr) {
        PrepareKernelTypes();
    }
    thread.osInfo().followsCore = multiCore_;
    if (multiCore_) {
        FillCoreMap();
    }
}

ThreadxCommsImpl::~ThreadxCommsImpl() = default;

// Sets typeName_ and blockSize_ only once a usable type has been found. On a false return both
// keep their old values, so the caller can still try typeName_ with the evaluator.
bool ThreadxCommsImpl::TakeBlockTypeFromSymbols() {
    // The control block's type as the scope of the kernel's list of created threads sees it:
    // there as a structure, else the first global symbol of its name.
    CGenericScopeHandle scope;
    std::string list = kCreatedList;
    const CGenericSymHandle created = FindTypeScope(scope, list, kObjectSymbols);
    if (!created.InHighLevelTable() || generic_handles::IsBad(created)) {
        return false;
    }
    // Held until return, because the handles obtained below are used for several further table
    // queries.
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = created.Table();
    if (table == nullptr) {
        return false;
    }
    handles::HiSymHandle type = generic_handles::LookUp(scope, typeName_, kEveryAddressSpace);
    if (table->IsABadHandle(type) || table->Type(type) != symbols::CHiSymbolTable::bt_SUC) {
        type = FirstSymbolNamed(*table, typeName_);
    }
    if (table->IsABadHandle(type)) {
        return false;
    }
    const handles::HiTypeHandle block = table->TypeHandle(type);
    const std::string name = TypeNameOf(*table, block);
    // An unnamed type keeps the existing typeName_, since an empty name would break every cast
    // built from it.
    if (!name.empty()) {
        typeName_ = name;
    }
    blockSize_ = table->Size(block);
    return true;
}

// The type lookup has to come before the templates are built, because it may replace typeName_,
// which each of them embeds.
void ThreadxCommsImpl::PrepareKernelTypes() {
    // Without the debug information's tables the size is the evaluator's "sizeof" of the
    // kernel's own type name.
    const RtosValue created = EvaluateRtosExpression(thread(), kCreatedList, kThreadxRadix);
    if (!TakeBlockTypeFromSymbols() && created.valid()) {
        GetTypeSize(typeName_, blockSize_);
    }
    const RtosValue current = EvaluateRtosExpression(thread(), kCurrentThread, kThreadxRadix);
    // A current-thread symbol that is an array marks a multi-core kernel, with one pointer per
    // core. An array of 16 bytes with 4-byte elements gives a coreCount_ of 4; the size test on
    // the element keeps the division from being by zero.
    if (current.valid() && current.array) {
        const RtosValue element = EvaluateRtosExpression(
            thread(), (boost::format("%s[0]") % kCurrentThread).str(), kThreadxRadix);
        if (element.valid() && element.typeSize > 0) {
            multiCore_ = true;
            coreCount_ = static_cast<int>(current.typeSize / element.typeSize);
        }
    }
    std::int64_t word = 0;
    GetTypeSize((boost::format("((%s *) 0)->tx_thread_stack_ptr") % typeName_).str(), word);
    // Only 4 and 8 are accepted as pointer sizes. Zero means unknown and makes ShapeOf fall back
    // to the thread's address kind.
    programWordBytes_ = word == 4 || word == 8 ? static_cast<int>(word) : 0;
    listHead_ = (boost::format("((%s *) %s)") % typeName_ % kCreatedList).str();
    // These strings are formatted twice. The doubled percent sign survives this pass as a single
    // one, so the multi-core form ends in "[%d]" and core 2 later turns it into "[2]".
    currentThread_ = multiCore_
                         ? (boost::format("((%s **) %s)[%%d]") % typeName_ % kCurrentThread).str()
                         : (boost::format("((%s *) %s)") % typeName_ % kCurrentThread).str();
    threadAt_ = (boost::format("((%s *) %%s)") % typeName_).str();
    nextThread_ = (boost::format("((%s *)%%s)->tx_thread_created_next") % typeName_).str();
    stackPointer_ = (boost::format("((%s *)%%s)->tx_thread_stack_ptr") % typeName_).str();
}

// Maps the number each core reports about itself to its hardware thread id. UpdateThreadList uses
// that number as the index into the kernel's array of current threads.
void ThreadxCommsImpl::FillCoreMap() {
    CGenericTarget* own = thread().target();
    if (own == nullptr) {
        return;
    }
    std::vector<CGenericTarget*> targets{own};
    if (TargetLookup* registry = own->GetRegistry()) {
        const STPIDCore& core = thread().id().corePart;
        for (std::int32_t n = 0; n < kMaxCores; ++n) {
            CGenericTarget* other =
                registry->FindTargetOf(STPIDCore(core.probe, core.soc, static_cast<int>(n)));
            // The own target is already first in the list, so it is skipped here to avoid reading
            // its registers twice.
            if (other != nullptr && other != own) {
                targets.push_back(other);
            }
        }
    }
    for (CGenericTarget* target : targets) {
        for (const STPID& id : target->GetHardwareThreadIds()) {
            CGenericThread* hw = target->FindThread(id);
            if (hw == nullptr) {
                continue;
            }
            try {
                const std::vector<integer_variant> values =
                    hw->ReadRegistersByIndex({kCoreNumberRegister});
                if (!values.empty()) {
                    // The mask drops the upper register bits: 0x80000001 becomes core 1. If two
                    // hardware threads report the same number, the later one replaces the earlier.
                    cores_[static_cast<int>(values[0].to_uint64() & kCoreNumberMask)] = id;
                }
            } catch (const std::runtime_error&) {
                // A core that cannot say its number runs none of the kernel's threads.
            }
        }
    }
}

// A failed evaluation leaves optionsRead_ false, so the next update tries again; after one success
// the options are not read again. A value of 6 sets both flags, a value of 2 only the
// floating-point one.
void ThreadxCommsImpl::ReadBuildOptions() {
    if (optionsRead_) {
        return;
    }
    const RtosValue options = EvaluateRtosExpression(thread(), kBuildOptions, kThreadxRadix);
    if (!options.valid()) {
        return;
    }
    optionsRead_ = true;
    fpuOption_ = (options.number & kFpuOptionBit) != 0;
    dspOption_ = (options.number & kDspOptionBit) != 0;
}

TargetAddress ThreadxCommsImpl::AddressOf(const RtosValue& value) const {
    return TargetAddress(value.number, thread().addressKind());
}

void ThreadxCommsImpl::UpdateThreadList() {
    // Declared before anything else so that its destructor runs on every way out of this method,
    // including the early returns.
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    ReadBuildOptions();
    if (listHead_.empty()) {
        return;
    }
    const RtosValue head = EvaluateNonNullPointer(listHead_, kThreadxRadix);
    if (!head.valid()) {
        return;
    }
    if (multiCore_) {
        for (const auto& [core, id] : cores_) {
            const RtosValue current =
                EvaluateNonNullPointer((boost::format(currentThread_) % core).str(), kThreadxRadix);
            if (current.valid()) {
                SetCurrentTaskAddress(id, AddressOf(current));
            }
        }
    } else {
        // Unlike the multi-core branch, this accepts a null pointer, so address zero is recorded
        // when the kernel has no current thread.
        const RtosValue current = EvaluatePointer(currentThread_, kThreadxRadix);
        if (current.valid()) {
            SetCurrentTaskAddress(thread().id(), AddressOf(current));
        }
    }

    const RtosValue first = EvaluateNonNullPointer(
        (boost::format(threadAt_) % AddressOf(head).ToString()).str(), kThreadxRadix);
    if (!first.valid()) {
        return;
    }
    TaskWalkBound bound;
    for (std::uint64_t at = first.number; at != 0;) {
        // A control block address must be a multiple of 4. One such as 0x80001002 shows that the
        // list is not valid, so the entries gathered so far are dropped too, not just this one.
        if (at % 4 != 0) {
            DropAllThreads();
            return;
        }
        // ThreadX links its created threads in a ring, so a healthy list does not end in null. The
        // walk relies on this check to stop, and the threads already added stay.
        if (!bound.Admit(at)) {
            break;
        }
        const TargetAddress task(at, thread().addressKind());
        // A size that is zero or negative is passed as 0, since converting a negative one to
        // unsigned would ask for an enormous range.
        PrefetchTaskMemory(task, static_cast<std::uint64_t>(blockSize_ > 0 ? blockSize_ : 0));
        const RtosValue stack = EvaluateNonNullPointer(
            (boost::format(stackPointer_) % task.ToString()).str(), kThreadxRadix);
        // A thread whose stack pointer is null or cannot be read is still listed, with a default
        // address as its context.
        AddThread(task, stack.valid() ? AddressOf(stack) : TargetAddress(),
                  rtos_names::KindName(kThreadxKind), NullAddress());
        const RtosValue next =
            EvaluatePointer((boost::format(nextThread_) % task.ToString()).str(), kThreadxRadix);
        if (!next.valid()) {
            break;
        }
        at = next.number;
    }
}

RtosValue ThreadxCommsImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateNonNullPointer(
        (boost::format("((%s *)%s)->tx_thread_name") % typeName_ % entry.task.ToString()).str(),
        kThreadxRadix);
}

// Gives a running thread the id of the core it runs on while keeping its own software thread
// number. A thread that is unknown, or current on no core, gets its id back unchanged. The answer
// is as fresh as the last recorded current threads.
STPID ThreadxCommsImpl::MapThreadToCore(const STPID& id) {
    if (!thread().osInfo().followsCore) {
        return id;
    }
    const auto found = threads().find(id);
    if (found == threads().end()) {
        return id;
    }
    for (const auto& [core, coreId] : cores_) {
        STPID key = coreId;
        key.softwareThread = 0;
        if (GetCurrentTaskAddress(key) == found->second.task) {
            STPID mapped;
            mapped.Assign(coreId.corePart, id.softwareThread, coreId.tc, coreId.kind);
            return mapped;
        }
    }
    return id;
}

// wideSlots follows the address kind, while wide follows the program's own pointer size when that
// is known. With a 64-bit address kind and 4-byte program pointers, wideSlots is true and wide is
// false.
ThreadxFrameShape ThreadxCommsImpl::ShapeOf(CGenericThread& os) const {
    ThreadxFrameShape shape;
    // The frames hold registers as wide as the program's pointers: a 64-bit thread class may
    // serve a 32-bit program.
    shape.wideSlots = thread().addressKind() != TargetAddress::kind_32;
    shape.wide = programWordBytes_ != 0 ? programWordBytes_ == 8 : shape.wideSlots;
    shape.microMips = HasMicroMips(os);
    shape.bigEndian = TargetIsBigEndian(os);
    shape.fpuContext = fpuOption_;
    shape.dspContext = dspOption_;
    return shape;
}

// Returns true only when the frame has been fetched and the caller should go on. On false the
// caller must return answer as its own result: true for Unchanged, where no target memory is
// touched, and false for a refusal or a failed read.
bool ThreadxCommsImpl::ReadFrame(CGenericThread& os, const TargetAddress& context,
                                 threadx_frames::Access access, std::size_t bytes,
                                 std::vector<std::uint8_t>& frame, bool& answer) {
    switch (access) {
    case threadx_frames::Access::Unchanged:
        answer = true;
        return false;
    case threadx_frames::Access::Refused:
        answer = false;
        return false;
    case threadx_frames::Access::Frame:
        break;
    }
    frame.assign(bytes, 0);
    answer = ReadThreadMemory(os, context, bytes, frame.data());
    return answer;
}

bool ThreadxCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                           const TargetAddress& context, std::uint32_t category,
                                           std::uint16_t size, void* destination) {
    const ThreadxFrameShape shape = ShapeOf(os);
    std::size_t bytes = 0;
    std::vector<std::uint8_t> frame;
    bool answer = false;
    const threadx_frames::Access access = threadx_frames::ReadAccess(shape, category, bytes);
    if (!ReadFrame(os, context, access, bytes, frame, answer)) {
        return answer;
    }
    return threadx_frames::ReadFrame(shape, category, frame.data(), frame.size(), context.value,
                                     destination, size);
}

// Works as read, modify, write: the frame is fetched first so that registers outside the category
// keep their saved values. If WriteFrame fails, nothing has been written to the target.
bool ThreadxCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                            const TargetAddress& context, std::uint32_t category,
                                            std::uint16_t size, const void* source) {
    const ThreadxFrameShape shape = ShapeOf(os);
    std::size_t bytes = 0;
    std::vector<std::uint8_t> frame;
    bool answer = false;
    const threadx_frames::Access access = threadx_frames::WriteAccess(shape, category, bytes);
    if (!ReadFrame(os, context, access, bytes, frame, answer)) {
        return answer;
    }
    std::size_t length = 0;
    if (!threadx_frames::WriteFrame(shape, category, frame.data(), frame.size(), source, size,
                                    length)) {
        return false;
    }
    // Writes back only the first length bytes, as set by WriteFrame, which need not equal the
    // number read.
    return WriteThreadMemory(os, context, length, frame.data());
}

RTOSCommsImplPtr MakeThreadxComms(CGenericThread& thread) {
    return boost::make_shared<ThreadxCommsImpl>(thread);
}
