#include "debug/threads/parent_threads.h"

#include "debug/threads/generic_thread.h"
#include "library/message_catalogue.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct ProcessorTypeRecord {
    std::uint32_t type;
    msg::Number name;
    bool refined;
};

// Searched in order; the first record of the type wins.
constexpr ProcessorTypeRecord kProcessorTypeRecords[] = {
    {0x0801, msg::kProcessorArm7, false},
    {0x1000, msg::kProcessorBelvarKt4173, false},
    {0x1100, msg::kProcessorFaskerKt7406, false},
    {0x1200, msg::kProcessorKorva1200, false},
    {0x1210, msg::kProcessorKorva1210, false},
    {0x1211, msg::kProcessorKorva1211, false},
    {0x1222, msg::kProcessorKorva, true},
    {0x1220, msg::kProcessorPyrn110, false},
    {0x1221, msg::kProcessorPyrn120, false},
    {0x1298, msg::kProcessorPyrn, true},
    {0x1299, msg::kProcessorKorva, true},
    {0x1300, msg::kProcessorZov, true},
    {0x1301, msg::kProcessorZib, true},
    {0x1302, msg::kProcessorKuz, true},
    {0x1800, msg::kProcessorJov, true},
    {0xFE00, msg::kProcessorGdbserver, false},
    {0x2000, msg::kProcessorMips, true},
    {0x2001, msg::kProcessorMipsOther, true},
    {0xF000, msg::kProcessorI386, false},
    {0xFD00, msg::kProcessorShader, false},
    {0x2002, msg::kProcessorMipsCm, false},
    {0x4000, msg::kProcessorCustomRegisterBlock, false},
};

} // namespace

ProcessorTypeName LookUpProcessorTypeName(std::uint32_t processorType) {
    const auto* found =
        std::find_if(std::begin(kProcessorTypeRecords), std::end(kProcessorTypeRecords),
                     [&](const ProcessorTypeRecord& r) { return r.type == processorType; });
    if (found == std::end(kProcessorTypeRecords)) {
        // Filled once, on first use.
        static const ProcessorTypeName unknown{Messages[msg::kUnknown].text(), false};
        return unknown;
    }
    return ProcessorTypeName{Messages[found->name].text(), found->refined};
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
    ++memoryMapChanges_;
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

bool CGenericThread::UsesLinuxDebugStub() {
    return HasOSStub() && osInfo_->osKind == COSInfo::kLinux;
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
