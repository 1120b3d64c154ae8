#include "debug/osaware/nucleus_comms_impl.h"

#include "debug/osaware/rtos_kernel_names.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr std::int32_t kNucleusRadix = 16;
constexpr std::uint32_t kNucleusKind = 2;
constexpr std::uint32_t kNucleusGroups = 4;
// A floating-point access uses the group of its frame type plus this.
constexpr std::uint32_t kNucleusFloatingGroups = 2;
constexpr std::size_t kNucleusFloatingRegisters = 32;
constexpr std::uint32_t kNucleusFirstFloating = 32;
// The floating-point block's control words after f0-f31 and the registers they hold.
constexpr std::uint32_t kNucleusFloatingControl[] = {67, 68, 70, 69, 71};

// Kinds whose read succeeds without data.
bool NucleusUnchangedKind(std::uint32_t category) {
    return category == 2 || category == 5 || category == 6 || category == 8 || category == 9;
}

std::string NucleusMemberText(const char* prefix, std::uint32_t number) {
    return prefix + std::to_string(number);
}

} // namespace

NucleusCommsImpl::NucleusCommsImpl(CGenericThread& thread) : RTOSCommsImpl(thread) {
    if (thread.parent() != nullptr) {
        return;
    }
    CGenericScopeHandle scope;
    std::string creation = "NU_Create_Task";
    FindTypeScope(scope, creation, kObjectSymbols);
    const auto resolve = [&](std::string& name) {
        CGenericScopeHandle from = scope;
        FindTypeSymbol(from, name, kTypedefSymbols);
    };
    resolve(blockType_);
    GetTypeSize(blockStruct_, blockSize_, kTagSymbols, &scope);
    resolve(nodeType_);
    std::string frameTypes[2] = {rtos_names::kNucleusFrameTypes[0],
                                 rtos_names::kNucleusFrameTypes[1]};
    for (std::string& frame : frameTypes) {
        resolve(frame);
    }
    for (std::uint32_t group = 0; group < kNucleusGroups; ++group) {
        FillGroup(group);
        records_[group].typeName = frameTypes[group % 2];
    }
    PrepareContextRecords(records_, std::string());
}

NucleusCommsImpl::~NucleusCommsImpl() = default;

void NucleusCommsImpl::FillGroup(std::uint32_t group) {
    auto& members = records_[group].registerMembers;
    switch (group) {
    case 0:
    case 1:
        for (std::uint32_t reg = 16; reg <= 23; ++reg) {
            members[reg] = NucleusMemberText("r", reg);
        }
        members[30] = "r30";
        if (group == 1) {
            break;
        }
        for (std::uint32_t reg = 1; reg <= 15; ++reg) {
            members[reg] = NucleusMemberText("min_stack.r", reg);
        }
        for (std::uint32_t reg : {24u, 25u, 31u}) {
            members[reg] = NucleusMemberText("min_stack.r", reg);
        }
        members[66] = "min_stack.rtn_address";
        members[86] = "min_stack.rtn_address";
        members[64] = "min_stack.hi";
        members[65] = "min_stack.lo";
        members[84] = "min_stack.sr";
        break;
    case 2:
        for (std::uint32_t f = 0; f < kNucleusFloatingRegisters; ++f) {
            members[kNucleusFirstFloating + f] = NucleusMemberText("f", f);
        }
        members[71] = "fpu_ctl31";
        break;
    default:
        for (std::uint32_t f = 20; f < kNucleusFloatingRegisters; ++f) {
            members[kNucleusFirstFloating + f] = NucleusMemberText("f", f);
        }
        break;
    }
}

int NucleusCommsImpl::EndContextRecord() {
    return static_cast<int>(kNucleusGroups);
}

RtosValue NucleusCommsImpl::ThreadNameValue(const ThreadEntry& entry) {
    return EvaluateRtosExpression(
        thread(), (boost::format("((%s *)%s)->tc_name") % blockType_ % entry.task.ToString()).str(),
        kNucleusRadix);
}

void NucleusCommsImpl::UpdateThreadList() {
    const PruneOnExit prune(*this);

    ClearSeenFlags();
    const RtosValue list = EvaluateNonNullPointer(
        (boost::format("((%s *) TCD_Created_Tasks_List)") % nodeType_).str(), kNucleusRadix);
    if (!list.valid()) {
        return;
    }
    const RtosValue current = EvaluatePointer("TCD_Current_App_Task", kNucleusRadix);
    SetCurrentTaskAddress(thread().id(), current.valid() ? AddressOfValue(current) : NullAddress());
    const RtosValue start = EvaluateNonNullPointer(
        (boost::format("((%s *) %s)") % blockType_ % AddressOfValue(list).ToString()).str(),
        kNucleusRadix);
    if (!start.valid()) {
        return;
    }
    const TargetAddress first = AddressOfValue(start);
    TaskWalkBound bound;
    for (TargetAddress task = first; !IsNullAddress(task);) {
        if (task.value % 4 != 0) {
            // A control block is never misaligned: the list is damaged, and what it gave before
            // cannot be trusted either.
            DropAllThreads();
            return;
        }
        if (!bound.AdmitRound(task, first)) {
            break;
        }
        const std::string at = task.ToString();
        PrefetchTaskMemory(task, static_cast<std::uint64_t>(blockSize_ > 0 ? blockSize_ : 0));
        const RtosValue stack = EvaluateNonNullPointer(
            (boost::format("((%s *) %s)->tc_stack_pointer") % blockType_ % at).str(),
            kNucleusRadix);
        const TargetAddress context = stack.valid() ? AddressOfValue(stack) : NullAddress();
        const RtosValue id = EvaluateRtosExpression(
            thread(), (boost::format("((%s *) %s)->tc_id") % blockType_ % at).str(), kNucleusRadix);
        if (id.valid() && static_cast<std::uint32_t>(id.number) == kTaskMarker) {
            AddThread(task, context, rtos_names::KindName(kNucleusKind), NullAddress());
        }
        const RtosValue next = EvaluatePointer(
            (boost::format("((%s *)%s)->cs_next") % nodeType_ % at).str(), kNucleusRadix);
        if (!next.valid()) {
            break;
        }
        task = AddressOfValue(next);
    }
}

ContextRecord* NucleusCommsImpl::GroupOf(CGenericThread& os, const TargetAddress& context,
                                         std::uint32_t category) {
    const bool general = category == rtos_blocks::kGeneral;
    if (!general && category != rtos_blocks::kFloatingPoint) {
        return nullptr;
    }
    std::uint8_t word[4] = {};
    if (!ReadThreadMemory(os, context, sizeof word, word)) {
        return nullptr;
    }
    const std::uint32_t type = rtos_blocks::FrameWord(word, 0, TargetIsBigEndian(os));
    if (type != kInterruptFrame && type != kSolicitedFrame) {
        return nullptr;
    }
    return &records_[type + (general ? 0 : kNucleusFloatingGroups)];
}

void NucleusCommsImpl::ForFloatingWords(
    const std::function<void(std::size_t, std::uint32_t)>& each) {
    for (std::uint32_t f = 0; f < kNucleusFloatingRegisters; ++f) {
        each(f, kNucleusFirstFloating + f);
    }
    for (std::size_t i = 0; i < std::size(kNucleusFloatingControl); ++i) {
        each(kNucleusFloatingRegisters + i, kNucleusFloatingControl[i]);
    }
}

bool NucleusCommsImpl::ReadThreadRegisters(CGenericThread& os, const STPID&,
                                           const TargetAddress& context, std::uint32_t category,
                                           std::uint16_t size, void* destination) {
    if (NucleusUnchangedKind(category)) {
        return true;
    }
    ContextRecord* record = GroupOf(os, context, category);
    if (record == nullptr) {
        return false;
    }
    if (category == rtos_blocks::kGeneral) {
        return ReadGeneralBlock(os, context, *record, destination, size);
    }
    if (!rtos_blocks::Holds(category, size) || !LoadContextRecord(os, context, *record)) {
        return false;
    }
    ForFloatingWords([&](std::size_t word, std::uint32_t reg) {
        const auto member = record->registerMembers.find(reg);
        if (member == record->registerMembers.end()) {
            return;
        }
        const ContextRecord::Value& value = record->values[member->second];
        if (value.present()) {
            rtos_blocks::SetBlockWord(destination, word, static_cast<std::uint32_t>(value.bits));
        }
    });
    return true;
}

bool NucleusCommsImpl::WriteThreadRegisters(CGenericThread& os, const STPID&,
                                            const TargetAddress& context, std::uint32_t category,
                                            std::uint16_t size, const void* source) {
    ContextRecord* record = GroupOf(os, context, category);
    if (record == nullptr) {
        return false;
    }
    if (category == rtos_blocks::kGeneral) {
        return WriteGeneralBlock(os, context, *record, source, size);
    }
    if (!rtos_blocks::Holds(category, size)) {
        return false;
    }
    ClearContextValues(*record);
    ForFloatingWords([&](std::size_t word, std::uint32_t reg) {
        const auto member = record->registerMembers.find(reg);
        if (member == record->registerMembers.end()) {
            return;
        }
        ContextRecord::Value& value = record->values[member->second];
        value.kind = ContextRecord::kIntegerKind;
        value.size = 4;
        value.bits = rtos_blocks::BlockWord(source, word);
    });
    return StoreContextRecord(os, context, *record);
}

RTOSCommsImplPtr MakeNucleusComms(CGenericThread& thread) {
    return boost::make_shared<NucleusCommsImpl>(thread);
}
