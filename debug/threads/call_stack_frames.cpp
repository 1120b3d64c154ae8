#include "debug/threads/call_stack_frames.h"

#include "bsp/packages/settings_section.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "scripting/values/script_error.h"

namespace {

const char* const kOuterFrameWriteMessage =
    "Cannot write to registers when the callstack level is not zero.";
const char* const kCallStackSection = "CallStack";

RegisterSpecification NoRegister() {
    RegisterSpecification reg;
    reg.number = CGenericThread::kNoRegister;
    return reg;
}

} // namespace

int CGenericThread::GetCallStackDepth() {
    return callStack_ == nullptr ? 0 : callStack_->GetCurrentFrameIndex();
}

bool CGenericThread::FrameHoldsRegister(const RegisterSpecification& reg) {
    return callStack_ == nullptr || callStack_->FrameHoldsRegister(reg);
}

bool CGenericThread::ReadRegisterInFrame(const RegisterSpecification& reg, integer_variant& value,
                                         bool frameRelative, int width) {
    value = integer_variant();
    if (frameRelative && GetCallStackDepth() >= 1 && FrameHoldsRegister(reg)) {
        CFrame* frame = callStack_->GetCurrentFrame();
        return frame != nullptr && frame->ReadRegister(reg, value, width);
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

const CFrameInfo* CGenericThread::SelectedFrameInfo() {
    const CFrame* frame = callStack_->GetCurrentFrame();
    return frame == nullptr ? nullptr : &frame->FrameInfo();
}

bool CGenericThread::GetProgramCounterAddress(TargetAddress& address) {
    return ReadPC(address) || ReadNamedRegisterAddress(GetPCRegister(), address);
}

bool CGenericThread::GetStackPointerAddress(TargetAddress& address) {
    return ReadNamedRegisterAddress(GetSPRegister(), address);
}

bool CGenericThread::GetFramePC(TargetAddress& address, bool frameRelative) {
    if (!frameRelative || GetCallStackDepth() == 0) {
        return GetProgramCounterAddress(address);
    }
    const CFrameInfo* info = SelectedFrameInfo();
    if (info == nullptr) {
        return false;
    }
    address = info->RegisterValue(info->PCRegister());
    return info->KnowsRegister(info->PCRegister());
}

bool CGenericThread::GetFrameSP(TargetAddress& address, bool frameRelative) {
    if (!frameRelative || GetCallStackDepth() == 0) {
        return GetStackPointerAddress(address);
    }
    const CFrameInfo* info = SelectedFrameInfo();
    if (info == nullptr) {
        return false;
    }
    address = info->RegisterValue(info->SPRegister());
    return true;
}

bool CGenericThread::GetFrameLocation(TargetAddress& address, bool frameRelative) {
    const CFrame* frame = nullptr;
    if (callStack_ != nullptr) {
        frame = frameRelative && GetCallStackDepth() != 0 ? callStack_->GetCurrentFrame()
                                                          : callStack_->GetInnermostFrame(1);
    }
    if (frame != nullptr) {
        const CFrameInfo& info = frame->FrameInfo();
        const RegisterSpecification base = info.FrameBaseRegister();
        if (info.KnowsRegister(base)) {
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
    const std::uint32_t value = callStack_ == nullptr ? 0 : callStack_->CacheResetValue();
    if (callStackCache_ != nullptr) {
        callStackCache_->Reset(value);
    }
    ResetCallStackMemory(value);
}

void CGenericThread::RefreshFrames() {
    if (frameRefresher_ != nullptr) {
        frameRefresher_->Refresh(1, 0);
    }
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
