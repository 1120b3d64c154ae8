#include "debug/callstack/frame_info.h"

#include "debug/callstack/call_stack.h"

CFrameInfo::CFrameInfo(bool noAnalysis)
    : noAnalysis(noAnalysis), incompleteCallback_([this] { MarkIncomplete(true); }) {}

CFrameInfo::~CFrameInfo() = default;

void CFrameInfo::SetRegister(std::int32_t reg, const variant& value, std::uint32_t state) {
    if (state == kAbsent || value.kind() == variant::kind_invalid) {
        registers_.erase(reg);
        return;
    }
    RegisterEntry& entry = registers_[reg];
    entry.state = state;
    entry.value = value;
}

void CFrameInfo::SetRegisterAddress(std::int32_t reg, const TargetAddress& address,
                                    std::uint32_t state) {
    variant value;
    switch (GetAddressSizeKind()) {
    case TargetAddress::kind_32:
        value = static_cast<std::uint32_t>(address.value);
        break;
    case TargetAddress::kind_64:
        value = address.value;
        break;
    default:
        break;
    }
    SetRegister(reg, value, state);
}

void CFrameInfo::SetPcAddress(const TargetAddress& address, std::uint32_t state) {
    SetRegisterAddress(GetPcRegister(), address, state);
}

void CFrameInfo::RemoveRegister(std::int32_t reg) {
    registers_.erase(reg);
}

std::uint32_t CFrameInfo::GetRegisterState(std::int32_t reg) const {
    const auto found = registers_.find(reg);
    return found == registers_.end() ? kAbsent : found->second.state;
}

bool CFrameInfo::HasRegister(std::int32_t reg) const {
    return reg != kNoRegister && GetRegisterState(reg) != kAbsent;
}

variant CFrameInfo::GetRegisterValue(std::int32_t reg) const {
    const auto found = registers_.find(reg);
    return found == registers_.end() ? variant() : found->second.value;
}

variant CFrameInfo::UseRegisterValue(std::int32_t reg) {
    const auto found = registers_.find(reg);
    if (found == registers_.end()) {
        return variant();
    }
    if (found->second.state == kUnverified) {
        incompleteCallback_();
    }
    return found->second.value;
}

void CFrameInfo::MarkIncomplete(bool value) {
    if (owner != nullptr && owner->unwinding()) {
        incomplete = value;
    }
}

TargetAddress CFrameInfo::AsAddress(const variant& value) const {
    return TargetAddress(value.kind() == variant::kind_invalid ? 0 : value.to_uint64(),
                         GetAddressSizeKind());
}

TargetAddress CFrameInfo::RegisterValue(std::int32_t reg) {
    return AsAddress(UseRegisterValue(reg));
}

TargetAddress CFrameInfo::PCValue() {
    return RegisterValue(GetPcRegister());
}

TargetAddress CFrameInfo::CallSiteValue() {
    return RegisterValue(GetCallSiteRegister());
}
