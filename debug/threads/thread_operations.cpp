// The thread interface's defaults: what a thread answers when its model does not say otherwise.

#include "debug/threads/generic_thread.h"

#include <limits>
#include <stdexcept>

namespace {

const char* const kNoSingleStep = "This thread does not support single step";

// Register blocks travel with 16-bit sizes.
constexpr std::uint32_t kLargestRegisterBlock = std::numeric_limits<std::uint16_t>::max();

} // namespace

bool CGenericThread::UsesNarrowPointers() {
    return false;
}

std::uint8_t CGenericThread::GetBytesPerAddressUnit() {
    return 1;
}

std::uint8_t CGenericThread::GetMinInstrSize() {
    return 0;
}

std::uint8_t CGenericThread::GetMaxInstrSize() {
    return 0;
}

bool CGenericThread::GetMinMaxInstrSizesAtAddress(const TargetAddress&, std::uint8_t& minimum,
                                                  std::uint8_t& maximum) {
    minimum = GetMinInstrSize();
    maximum = GetMaxInstrSize();
    return maximum != 0;
}

bool CGenericThread::AddressesMatch(const TargetAddress& a, const TargetAddress& b,
                                    bool& modeDiffers) {
    modeDiffers = false;
    return a.kind != TargetAddress::kind_unset && b.kind != TargetAddress::kind_unset && a == b;
}

bool CGenericThread::IsValidRegisterIndex(std::uint32_t number) {
    return number != 0xffff;
}

std::uint32_t CGenericThread::TranslateRegisterNumber(std::uint32_t number) {
    return number;
}

std::uint32_t CGenericThread::MapRegisterNumber(std::int32_t number) {
    return static_cast<std::uint32_t>(number);
}

std::uint32_t CGenericThread::GetModeList(std::uint32_t, std::vector<std::uint32_t>& modes) {
    modes.push_back(3);
    modes.push_back(1);
    modes.push_back(2);
    return 7;
}

TargetAddress CGenericThread::ToTargetAddress(const TargetAddress& address, std::uint32_t) {
    return address;
}

TargetAddress CGenericThread::FromTargetAddress(const TargetAddress& address, std::uint32_t) {
    return address;
}

TargetAddress CGenericThread::ScaleAddressToBytes(const TargetAddress& address, std::uint32_t) {
    return address;
}

TargetAddress CGenericThread::ScaleAddressToUnits(const TargetAddress& address, std::uint32_t) {
    return address;
}

TargetAddress CGenericThread::MakeTargetAddress(std::uint32_t low, std::uint32_t high,
                                                std::uint32_t memoryType) {
    const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
    return ToTargetAddress(TargetAddress(value, addressKind_), memoryType);
}

TargetAddress CGenericThread::MakeHostAddress(std::uint32_t low, std::uint32_t high,
                                              std::uint32_t memoryType) {
    const std::uint64_t value = (static_cast<std::uint64_t>(high) << 32) | low;
    return FromTargetAddress(TargetAddress(value, addressKind_), memoryType);
}

bool CGenericThread::IsGdbServerProcess() {
    return id_.NamesThread() && parent_ != nullptr &&
           parent_->description().processorType == kGdbServer;
}

bool CGenericThread::GetActiveThread(STPID& active) {
    const std::uint32_t os = osInfo_->osKind;
    const bool osLayer =
        (os >= COSInfo::kFirstRTOS && os <= COSInfo::kLastRTOS) || os == COSInfo::kThreadContext;
    if (!osLayer && description_.processorType != kGdbServer && !IsGdbServerProcess()) {
        return false;
    }
    return comms_->GetActiveThread(id_, active);
}

bool CGenericThread::IsCurrentThread() {
    STPID active;
    return GetActiveThread(active) && active == id_;
}

bool CGenericThread::GetProcessId(std::uint32_t, std::uint32_t& value) {
    if (!commsInfoCached_) {
        std::uint32_t answer = 0;
        if (!comms_->GetProcessId(id_, answer)) {
            value = 0;
            return false;
        }
        commsInfoValue_ = answer;
        commsInfoCached_ = 1;
    }
    value = commsInfoValue_;
    return true;
}

bool CGenericThread::ReadRegisterBlock(std::uint32_t contextClass, void* buffer,
                                       std::uint32_t size) {
    // A cut size would move a different amount than the buffer holds.
    if (size > kLargestRegisterBlock) {
        return false;
    }
    if (IsGdbServerProcess()) {
        return ReadRegisterBlockFromStub(contextClass, buffer, size);
    }
    return comms_->ReadRegisterBuffer(id_, contextClass, buffer, size);
}

bool CGenericThread::WriteRegisterBlock(std::uint32_t contextClass, const void* buffer,
                                        std::uint32_t size) {
    if (size > kLargestRegisterBlock) {
        return false;
    }
    if (IsGdbServerProcess()) {
        return WriteRegisterBlockToStub(contextClass, buffer, size);
    }
    return comms_->WriteRegisterBuffer(id_, contextClass, buffer, size);
}

bool CGenericThread::ReadRegisterBlockFromStub(std::uint32_t, void*, std::uint32_t) {
    return true;
}

bool CGenericThread::WriteRegisterBlockToStub(std::uint32_t, const void*, std::uint32_t) {
    return true;
}

bool CGenericThread::GetSingleStepSupport(bool& hardware, bool& software) {
    hardware = false;
    software = false;
    return false;
}

void CGenericThread::SetSingleStep(bool enable) {
    if (!enable) {
        singleStepping_ = 0;
        return;
    }
    bool hardware = false;
    bool software = false;
    const bool possible =
        (!HasStub(*osInfo_) || IsGdbServerProcess()) && GetSingleStepSupport(hardware, software);
    if (!possible) {
        throw std::runtime_error(kNoSingleStep);
    }
    singleStepping_ = 1;
}

int CGenericThread::GetRequiredStubVersion(const std::uint32_t& osKind) {
    return osKind == COSInfo::kLinux ? 0x3002 : -1;
}

bool CGenericThread::SamplePC(std::uint32_t, std::uint32_t duration, std::uint32_t threads,
                              std::uint32_t oversamples) {
    return comms_->ConfigureSampling(id_, duration, threads, oversamples);
}
