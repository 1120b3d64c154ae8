#include "debug/threads/parent_threads.h"

#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct NameEntry {
    std::uint32_t type;
    ProcessorTypeName name;
};

// Searched in order; the first entry of the type wins.
constexpr NameEntry kNames[] = {
    {0x0801, {"ARM7", false}},
    {0x1000, {"Belvar-KT4173", false}},
    {0x1100, {"Fasker-KT7406", false}},
    {0x1200, {"KORVA-120-0", false}},
    {0x1210, {"KORVA-121-0", false}},
    {0x1211, {"KORVA-121-1", false}},
    {0x1222, {"KORVA", true}},
    {0x1220, {"PYRN-110", false}},
    {0x1221, {"PYRN-120", false}},
    {0x1298, {"PYRN", true}},
    {0x1299, {"KORVA", true}},
    {0x1300, {"ZOV", true}},
    {0x1301, {"ZIB", true}},
    {0x1302, {"KUZ", true}},
    {0x1800, {"JOV", true}},
    {0xFE00, {"gdbserver", false}},
    {0x2000, {"MIPS", true}},
    {0x2001, {"MIPS64", true}},
    {0xF000, {"i386", false}},
    {0xFD00, {"shader", false}},
    {0x2002, {"MIPS CM", false}},
    {0x4000, {"Custom Register Block", false}},
};

constexpr ProcessorTypeName kUnknown{"UNKNOWN", false};

} // namespace

ProcessorTypeName LookUpProcessorTypeName(std::uint32_t processorType) {
    const auto* found = std::find_if(std::begin(kNames), std::end(kNames),
                                     [&](const NameEntry& e) { return e.type == processorType; });
    return found == std::end(kNames) ? kUnknown : found->name;
}

CGenericThread& CGenericThread::GetParentThread() const {
    if (parent_ == nullptr) {
        throw std::runtime_error("ParentThread: This thread is not a child thread");
    }
    return *parent_;
}

bool CGenericThread::SharesParentMemory() const {
    return parent_ != nullptr && (description_.flags & kSharesParentMemory) != 0;
}

void CGenericThread::MarkMemoryMapsDirty(std::uint32_t level) {
    if (SharesParentMemory()) {
        parent_->MarkMemoryMapsDirty(level);
    }
    memoryMapDirty_ = std::max(memoryMapDirty_, level);
}

void CGenericThread::ClearMemoryMapsDirty() {
    if (SharesParentMemory()) {
        parent_->ClearMemoryMapsDirty();
    }
    memoryMapDirty_ = 0;
    segmentationPending_ = 0;
}

bool CGenericThread::HasOSInfo() const {
    return osInfo_->osKind != COSInfo::kNoOS;
}

bool CGenericThread::HasOSStub() const {
    return HasStub(*osInfo_);
}

bool CGenericThread::IsOSThread() {
    if (osInfo_->kernelThread) {
        return true;
    }
    return osInfo_->osKind == COSInfo::kLinux && id_.NamesThread();
}

bool CGenericThread::IsOSSoftwareThread() const {
    return HasOSInfo() && id_.NamesThread();
}

bool CGenericThread::IsRtosOrTcKind() const {
    const std::uint32_t kind = osInfo_->osKind;
    return (kind >= COSInfo::kFirstRTOS && kind <= COSInfo::kLastRTOS) ||
           kind == COSInfo::kThreadContext;
}

bool CGenericThread::IsPlainOSThread() const {
    return IsOSSoftwareThread() && !IsRtosOrTcKind();
}

std::uint8_t CGenericThread::GetOSBreakInstructionSize() const {
    if (osInfo_->osKind == COSInfo::kLinux && !id_.NamesThread()) {
        return 0;
    }
    return osInfo_->breakInstructionSize;
}

bool CGenericThread::IsAttachedGdbServerProcess() {
    return IsGdbServerProcess() && !osInfo_->startedThread;
}

bool CGenericThread::IsMappedToThread(const STPID& other) {
    return comms_->TranslateSTPID(other) == comms_->TranslateSTPID(id_);
}

STPID CGenericThread::MapOSThread(const STPID& other) {
    return other;
}

std::string CGenericThread::GetProcessorTypeName(std::uint32_t processorType) {
    return LookUpProcessorTypeName(processorType).name;
}

std::string CGenericThread::GetThreadTypeName() {
    const ProcessorTypeName entry = LookUpProcessorTypeName(description_.processorType);
    if (entry.refined && !HasOSStub()) {
        return GetCoreName(entry.name);
    }
    return entry.name;
}

std::string CGenericThread::GetCoreName(const std::string& familyName) {
    return familyName;
}
