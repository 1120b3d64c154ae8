#include "debug/threads/call_stack_frames.h"

#include "bsp/packages/settings_section.h"
#include "debug/callstack/call_stack.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "scripting/values/script_error.h"

#include <algorithm>

namespace {

const char* const kOuterFrameWriteMessage =
    "Cannot write to registers when the callstack level is not zero.";
const char* const kCallStackSection = "CallStack";

RegisterSpecification NoRegister() {
    RegisterSpecification reg;
    reg.number = CGenericThread::kNoRegister;
    return reg;
}

// The call stack's numbering of a register that the thread's operations name.
std::int32_t FrameRegister(const RegisterSpecification& reg) {
    return static_cast<std::int32_t>(reg.number);
}

// The width an outer frame's register is read in. Without a width asked, as wide as the live
// register: the frame holds what it unwound as addresses of the thread's size, which on a 64-bit
// thread serving a 32-bit core are wider than the register.
std::uint32_t FrameValueWidth(const CThreadRegisterList& registers,
                              const RegisterSpecification& reg, int width) {
    if (width > 0) {
        return static_cast<std::uint32_t>(width);
    }
    ThreadRegisterEntry entry;
    return registers.FindByNumber(reg.number, entry) ? entry.size : 0;
}

} // namespace

int CGenericThread::GetCallStackDepth() {
    if (callStack_ == nullptr) {
        return 0;
    }
    SelectRememberedFrame();
    // A stack whose first unwind failed has no outer frame selected.
    return std::max(callStack_->GetCurrentFrameIndex(), 0);
}

CCallStack* CGenericThread::callStack() {
    if (callStack_ != nullptr) {
        SelectRememberedFrame();
    }
    return callStack_;
}

void CGenericThread::NoteOpaqueCallStackInput() {
    if (callStack_ != nullptr) {
        callStack_->NoteOpaqueInput();
    }
}

bool CGenericThread::FrameHoldsRegister(const RegisterSpecification& reg) {
    return callStack_ == nullptr || callStack_->FrameHoldsRegister(FrameRegister(reg));
}

bool CGenericThread::ReadRegisterInFrame(const RegisterSpecification& reg, integer_variant& value,
                                         bool frameRelative, int width) {
    value = integer_variant();
    if (frameRelative && GetCallStackDepth() >= 1 && FrameHoldsRegister(reg)) {
        CStackFrame* frame = callStack_->GetCurrentFrame();
        variant held;
        if (frame == nullptr || !frame->ReadRegister(FrameRegister(reg), held)) {
            return false;
        }
        value =
            variant::to_integer_variant(held, false, FrameValueWidth(registerList_, reg, width));
        return true;
    }
    return ReadRegisterValue(reg, value);
}

bool CGenericThread::ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value) {
    return ReadRegister(reg.number, value);
}

bool CGenericThread::WriteRegistersByIndex(const RegisterSpecification& reg,
                                           const integer_variant& value) {
    return WriteRegister(reg.number, value);
}

bool CGenericThread::WriteRegisterInFrame(const RegisterSpecification& reg,
                                          const integer_variant& value, bool frameRelative,
                                          int /*width*/) {
    if (frameRelative && GetCallStackDepth() > 0) {
        throw Scripting::Error(kOuterFrameWriteMessage, std::string());
    }
    return WriteRegistersByIndex(reg, value);
}

TargetAddress CGenericThread::RegisterAddress(const integer_variant& value) const {
    return TargetAddress(value.to_uint64(), addressKind_);
}

bool CGenericThread::ReadNamedRegisterAddress(const RegisterSpecification& reg,
                                              TargetAddress& address) {
    integer_variant value;
    if (!ReadRegister(reg.number, value)) {
        return false;
    }
    address = RegisterAddress(value);
    return true;
}

CFrameInfo* CGenericThread::SelectedFrameInfo() {
    const CStackFrame* frame = callStack_->GetCurrentFrame();
    return frame == nullptr ? nullptr : frame->GetFrameInfo();
}

bool CGenericThread::GetProgramCounterAddress(TargetAddress& address) {
    const bool read = ReadPC(address) || ReadNamedRegisterAddress(GetPCRegister(), address);
    if (callStack_ != nullptr) {
        callStack_->NoteProgramCounterInput(read, address);
    }
    return read;
}

bool CGenericThread::GetStackPointerAddress(TargetAddress& address) {
    return ReadNamedRegisterAddress(GetSPRegister(), address);
}

bool CGenericThread::GetFramePC(TargetAddress& address, bool frameRelative) {
    if (!frameRelative || GetCallStackDepth() == 0) {
        return GetProgramCounterAddress(address);
    }
    CFrameInfo* info = SelectedFrameInfo();
    if (info == nullptr || !info->HasRegister(info->GetPcRegister())) {
        return false;
    }
    address = info->PCValue();
    return true;
}

bool CGenericThread::GetFrameSP(TargetAddress& address, bool frameRelative) {
    if (!frameRelative || GetCallStackDepth() == 0) {
        return GetStackPointerAddress(address);
    }
    CFrameInfo* info = SelectedFrameInfo();
    if (info == nullptr) {
        return false;
    }
    address = info->RegisterValue(info->GetStackPointerRegister());
    return true;
}

bool CGenericThread::GetFrameLocation(TargetAddress& address, bool frameRelative) {
    const CStackFrame* frame = nullptr;
    if (callStack_ != nullptr) {
        frame = frameRelative && GetCallStackDepth() != 0 ? callStack_->GetCurrentFrame()
                                                          : callStack_->GetInnermostFrame(true);
    }
    if (frame != nullptr && frame->GetFrameInfo() != nullptr) {
        CFrameInfo& info = *frame->GetFrameInfo();
        const std::int32_t base = info.GetFrameBaseRegister();
        if (info.HasRegister(base)) {
            address = info.RegisterValue(base);
            return true;
        }
    }
    integer_variant value;
    const bool read = frameRelative
                          ? ReadRegisterInFrame(GetFramePointerRegister(), value, true, -1)
                          : ReadRegister(GetFramePointerRegister().number, value);
    if (!read) {
        return false;
    }
    address = RegisterAddress(value);
    return true;
}

void CGenericThread::ResetMemoryCache() {
    // The frames were unwound from what the cache held: they go with it, and so does the
    // selection of one of them.
    RefreshFrames();
    ResetCallStackMemory(0);
}

void CGenericThread::RefreshFrames() {
    // The frames are built again, from the thread's state, when next asked for.
    frameToSelectAgain_ = 0;
    if (callStack_ != nullptr) {
        callStack_->Clear();
    }
}

bool CGenericThread::AccessSpecialCodeMemory(const TargetAddress&) {
    return false;
}

void CGenericThread::PrepareInstructionRecord(const TargetAddress&, std::uint32_t length,
                                              InstructionRecord& record) {
    record.bytes.assign(length, 0);
    record.isaMode = 0;
    record.isaKind = 0;
    record.bigEndian = description().threadWord != 0;
}

std::uint32_t CGenericThread::GetCallStackSetting(const std::string& key,
                                                  std::uint32_t defaultValue) {
    if (target_ == nullptr || target_->GetBoardSupport() == nullptr) {
        return defaultValue;
    }
    try {
        const zel::persistence::iosection settings =
            bsp::GetSettingsSection(*target_->GetBoardSupport());
        zel::persistence::isection section(settings.impl());
        section /= kCallStackSection;
        return section.get_uint32(key, defaultValue);
    } catch (const zel::persistence::error&) {
        return defaultValue;
    }
}

RegisterSpecification CGenericThread::GetPCRegister() {
    return NoRegister();
}

RegisterSpecification CGenericThread::GetSPRegister() {
    return NoRegister();
}

RegisterSpecification CGenericThread::GetFramePointerRegister() {
    return NoRegister();
}
