#include "debug/osaware/freertos_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/targets/generic_handles.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/path_leaf.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kFreeRTOSRadix = 16;
constexpr std::uint32_t kFreeRTOSKind = 6;
constexpr const char* kFreeRTOSPortFile = "port.c";
constexpr std::uint32_t kFreeRTOSStackPointer = 29;

// A PIC32 frame word and the general block word it fills, pc and EPC aside.
struct FreeRTOSFrameMove {
    std::size_t block;
    std::size_t frame;
};
std::vector<FreeRTOSFrameMove> FreeRTOSGeneralMoves() {
    std::vector<FreeRTOSFrameMove> moves{{1, 4},   {27, 10}, {28, 11}, {kFreeRTOSStackPointer, 0},
                                         {30, 29}, {31, 30}};
    for (std::size_t reg = 2; reg <= 17; ++reg) {
        moves.push_back({reg, reg + 11});
    }
    return moves;
}
constexpr FreeRTOSFrameMove kFreeRTOSDspMoves[] = {{0, 32}, {1, 31}, {2, 34}, {3, 33},
                                                   {4, 36}, {5, 35}, {6, 37}};

// Kinds whose read or write succeeds without data in every layout that saves a context.
bool FreeRTOSUnchangedKind(std::uint32_t category) {
    return category == 2 || category == 6 || category == 8;
}

} // namespace

FreeRTOSCommsImpl::FreeRTOSCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    if (thread.parent() != nullptr) {
        return;
    }
    // The type lookups start in the unit that defines the kernel's task creation, where the
    // control block's own type is.
    CGenericScopeHandle scope;
    for (const char* creation : {"xTaskGenericCreate", "xTaskCreate"}) {
        scope = CGenericScopeHandle();
        std::string name = creation;
        const CGenericSymHandle found = FindTypeScope(scope, name, kObjectSymbols);
        if (found.InHighLevelTable() && !generic_handles::IsBad(found)) {
            break;
        }
        scope = CGenericScopeHandle();
    }
    GetTypeSize(contextType_, contextSize_, kTagSymbols, &scope);
    GetTypeSize("struct " + blockType_, blockSize_, kTagSymbols, &scope);

    PortLayout layout = PortOfSources();
    if (layout == PortLayout::None && HasMicroMips(thread)) {
        layout = PortLayout::Pic32Mz;
    }
    UseLayout(layout == PortLayout::None ? PortLayout::Mips : layout);
}

void FreeRTOSCommsImpl::UseLayout(PortLayout layout) {
    layout_ = layout;
    records_.clear();
    if (layout_ == PortLayout::Mips) {
        FillMipsContextMemberNames(records_[0]);
        PrepareContextRecords(records_, contextType_);
    }
}

FreeRTOSCommsImpl::~FreeRTOSCommsImpl() = default;

FreeRTOSCommsImpl::PortLayout
FreeRTOSCommsImpl::LayoutOfPortDirectory(const std::string& directory) {
    const std::string name = boost::to_lower_copy(directory);
    if (name == "pic32mx") {
        return PortLayout::Pic32Mx;
    }
    if (name == "pic32mz") {
        return PortLayout::Pic32Mz;
    }
    if (name == "mips32" || name == "mips") {
        return PortLayout::Mips;
    }
    return PortLayout::None;
}

FreeRTOSCommsImpl::PortLayout FreeRTOSCommsImpl::PortOfSources() {
    ProgramFileContext* context = thread().GetProgramFileContext();
    if (context == nullptr) {
        return PortLayout::None;
    }
    std::vector<std::pair<std::string, handles::FileHandle>> files;
    context->SourceFiles(files, false, false);
    for (const auto& [file, handle] : files) {
        std::string directory = file;
        if (!boost::iequals(SplitPathLeaf(directory), kFreeRTOSPortFile)) {
            continue;
        }
        return LayoutOfPortDirectory(PathLeaf(directory).second);
    }
    return PortLayout::None;
}

int FreeRTOSCommsImpl::EndContextRecord() {
    return 1;
}

TargetAddress FreeRTOSCommsImpl::AddressOf(const RtosValue& value) const {
    return TargetAddress(value.number, thread().addressKind());
}

RtosValue FreeRTOSCommsImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateRtosExpression(
        thread(),
        (boost::format("((struct %s *)%s)->pcTaskName") % blockType_ % entry.task.ToString()).str(),
        kFreeRTOSRadix);
}

void FreeRTOSCommsImpl::RegisterTaskAt(const TargetAddress& task) {
    const RtosValue stack = EvaluateNonNullPointer(
        (boost::format("((struct %s *) %s)->pxTopOfStack") % blockType_ % task.ToString()).str(),
        kFreeRTOSRadix);
    if (!stack.valid()) {
        return;
    }
    PrefetchTaskMemory(task, static_cast<std::uint64_t>(blockSize_ > 0 ? blockSize_ : 0));
    AddThread(task, AddressOf(stack), rtos_names::KindName(kFreeRTOSKind), NullAddress());
}

void FreeRTOSCommsImpl::UpdateThreadList() {
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    const RtosValue current = EvaluatePointer("pxCurrentTCB", kFreeRTOSRadix);
    if (current.valid()) {
        const TargetAddress task = AddressOf(current);
        SetCurrentTaskAddress(thread().id(), task);
        if (current.number != 0) {
            RegisterTaskAt(task);
        }
    }
    WalkListArray("pxReadyTasksLists");
    WalkList("xPendingReadyList", false);
    WalkList("pxDelayedTaskList", true);
    WalkList("pxOverflowDelayedTaskList", true);
    WalkList("xSuspendedTaskList", false);
}

void FreeRTOSCommsImpl::WalkListArray(const std::string& array) {
    const RtosValue count = EvaluateRtosExpression(
        thread(), (boost::format("sizeof(%s) / sizeof(struct %s)") % array % listType_).str(),
        kFreeRTOSRadix);
    if (!count.valid()) {
        return;
    }
    // A count the debug information gives; bounded all the same, as a list walk is.
    for (std::uint64_t index = 0; index < count.number && index < TaskWalkBound::kMaxTasks;
         ++index) {
        WalkList((boost::format("%s[%d]") % array % index).str(), false);
    }
}

void FreeRTOSCommsImpl::WalkList(const std::string& name, bool pointer) {
    std::string list = name;
    if (pointer) {
        if (!EvaluateNonNullPointer(list, kFreeRTOSRadix).valid()) {
            return;
        }
        list = (boost::format("(*%s)") % list).str();
    }
    const RtosValue items = EvaluateRtosExpression(
        thread(), (boost::format("%s.uxNumberOfItems") % list).str(), kFreeRTOSRadix);
    const std::uint64_t count = items.valid() ? items.number : 0;
    if (count == 0) {
        return;
    }
    const RtosValue first =
        EvaluateNonNullPointer((boost::format("%s.xListEnd.pxNext") % list).str(), kFreeRTOSRadix);
    if (!first.valid()) {
        return;
    }
    // The count is the kernel's, and the links may run in a circle: the walk ends at the count,
    // after a fixed number of items, and at an item it has passed.
    TaskWalkBound bound;
    for (TargetAddress item = AddressOf(first);;) {
        if (!bound.Admit(item.value)) {
            return;
        }
        const std::string at = item.ToString();
        const RtosValue owner = EvaluateNonNullPointer(
            (boost::format("((struct %s *) %s)->pvOwner") % itemType_ % at).str(), kFreeRTOSRadix);
        if (owner.valid()) {
            RegisterTaskAt(AddressOf(owner));
        }
        const RtosValue next = EvaluateNonNullPointer(
            (boost::format("((struct %s *) %s)->pxNext") % itemType_ % at).str(), kFreeRTOSRadix);
        if (!next.valid() || bound.walked() >= count) {
            return;
        }
        item = AddressOf(next);
    }
}

const FreeRTOSCommsImpl::FrameShape* FreeRTOSCommsImpl::Frame() const {
    switch (layout_) {
    case PortLayout::Pic32Mz:
        return &kPic32MzFrame;
    case PortLayout::Pic32Mx:
        return &kPic32MxFrame;
    case PortLayout::None:
    case PortLayout::Mips:
        break;
    }
    return nullptr;
}

bool FreeRTOSCommsImpl::ReadFrame(CGenericThread& os, const TargetAddress& context,
                                  std::uint32_t category, std::size_t size, void* destination) {
    const FrameShape& shape = *Frame();
    const bool general = category == rtos_blocks::kGeneral;
    const bool dsp = category == rtos_blocks::kDsp && shape.dsp;
    const bool unchanged = FreeRTOSUnchangedKind(category) || category == 9;
    if (!general && !dsp && !unchanged) {
        return false;
    }
    const std::size_t slot = general ? GeneralSlotBytes(os) : rtos_blocks::kWordBytes;
    if (!unchanged &&
        !(general ? rtos_blocks::HoldsGeneral(size, slot) : rtos_blocks::Holds(category, size))) {
        return false;
    }
    std::vector<std::uint8_t> frame(shape.bytes, 0);
    if (!ReadThreadMemory(os, context, frame.size(), frame.data())) {
        return false;
    }
    if (unchanged) {
        return true;
    }
    const bool big = TargetIsBigEndian(os);
    if (dsp) {
        for (const FreeRTOSFrameMove& move : kFreeRTOSDspMoves) {
            rtos_blocks::SetBlockWord(destination, move.block,
                                      rtos_blocks::FrameWord(frame.data(), move.frame, big));
        }
        return true;
    }
    for (const FreeRTOSFrameMove& move : FreeRTOSGeneralMoves()) {
        rtos_blocks::SetBlockWord(destination, move.block,
                                  rtos_blocks::FrameWord(frame.data(), move.frame, big), slot);
    }
    const std::uint32_t epc = rtos_blocks::FrameWord(frame.data(), shape.epcWord, big);
    rtos_blocks::SetBlockWord(destination, rtos_blocks::kPcWord, epc, slot);
    rtos_blocks::SetBlockWord(destination, rtos_blocks::kEpcWord, epc, slot);
    rtos_blocks::SetBlockWord(destination, rtos_blocks::kStatusWord,
                              rtos_blocks::FrameWord(frame.data(), shape.statusWord, big), slot);
    return true;
}

bool FreeRTOSCommsImpl::WriteFrame(CGenericThread& os, const TargetAddress& context,
                                   std::uint32_t category, std::size_t size, const void* source) {
    const FrameShape& shape = *Frame();
    const bool general = category == rtos_blocks::kGeneral;
    const bool dsp = category == rtos_blocks::kDsp && shape.dsp;
    const std::size_t slot = general ? GeneralSlotBytes(os) : rtos_blocks::kWordBytes;
    if ((!general && !dsp) ||
        !(general ? rtos_blocks::HoldsGeneral(size, slot) : rtos_blocks::Holds(category, size))) {
        return false;
    }
    std::vector<std::uint8_t> frame(shape.bytes, 0);
    if (!ReadThreadMemory(os, context, frame.size(), frame.data())) {
        return false;
    }
    const bool big = TargetIsBigEndian(os);
    if (dsp) {
        for (const FreeRTOSFrameMove& move : kFreeRTOSDspMoves) {
            rtos_blocks::SetFrameWord(frame.data(), move.frame,
                                      rtos_blocks::BlockWord(source, move.block), big);
        }
    } else {
        for (const FreeRTOSFrameMove& move : FreeRTOSGeneralMoves()) {
            rtos_blocks::SetFrameWord(frame.data(), move.frame,
                                      rtos_blocks::BlockWord(source, move.block, slot), big);
        }
        // The task resumes at its saved EPC: the pc word of the block is not where it is kept.
        rtos_blocks::SetFrameWord(frame.data(), shape.epcWord,
                                  rtos_blocks::BlockWord(source, rtos_blocks::kEpcWord, slot), big);
        rtos_blocks::SetFrameWord(frame.data(), shape.statusWord,
                                  rtos_blocks::BlockWord(source, rtos_blocks::kStatusWord, slot),
                                  big);
    }
    return WriteThreadMemory(os, context, frame.size(), frame.data());
}

bool FreeRTOSCommsImpl::ReadContext(CGenericThread& os, const TargetAddress& context,
                                    std::uint32_t category, std::size_t size, void* destination) {
    if (FreeRTOSUnchangedKind(category)) {
        return true;
    }
    if (category != rtos_blocks::kGeneral) {
        return false;
    }
    ContextRecord& record = records_[0];
    if (!rtos_blocks::Holds(category, size) || !LoadContextRecord(os, context, record)) {
        return false;
    }
    const auto sp = record.registerMembers.find(kFreeRTOSStackPointer);
    if (sp != record.registerMembers.end()) {
        // The task's stack pointer is where it stood before the context was pushed.
        ContextRecord::Value& value = record.values[sp->second];
        value.kind = ContextRecord::kIntegerKind;
        value.size = 4;
        value.bits =
            static_cast<std::uint32_t>(context.value + static_cast<std::uint64_t>(contextSize_));
    }
    return LoadRegisterImage32(os, record, destination, size);
}

bool FreeRTOSCommsImpl::WriteContext(CGenericThread& os, const TargetAddress& context,
                                     std::uint32_t category, std::size_t size, const void* source) {
    if (FreeRTOSUnchangedKind(category) || category == 1 || category == 5 || category == 9) {
        return true;
    }
    if (category != rtos_blocks::kGeneral) {
        return false;
    }
    ContextRecord& record = records_[0];
    return StoreRegisterImage32(os, record, source, size) &&
           StoreContextRecord(os, context, record);
}

bool FreeRTOSCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                            const TargetAddress& context, std::uint32_t category,
                                            std::uint16_t size, void* destination) {
    switch (layout_) {
    case PortLayout::Pic32Mz:
    case PortLayout::Pic32Mx:
        return ReadFrame(os, context, category, size, destination);
    case PortLayout::Mips:
        return ReadContext(os, context, category, size, destination);
    case PortLayout::None:
        break;
    }
    // A plug-in that found no port knows no frame to read.
    return false;
}

bool FreeRTOSCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                             const TargetAddress& context, std::uint32_t category,
                                             std::uint16_t size, const void* source) {
    switch (layout_) {
    case PortLayout::Pic32Mz:
    case PortLayout::Pic32Mx:
        return WriteFrame(os, context, category, size, source);
    case PortLayout::Mips:
        return WriteContext(os, context, category, size, source);
    case PortLayout::None:
        break;
    }
    return false;
}

RTOSCommsImplPtr MakeFreeRTOSComms(CGenericThread& thread) {
    return boost::make_shared<FreeRTOSCommsImpl>(thread);
}
