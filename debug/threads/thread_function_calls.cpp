// The thread base's answers for target function calls, register width and access classes.

#include "debug/threads/generic_thread.h"

bool CGenericThread::SaveCallContext(SavedCallContext& saved) {
    saved = SavedCallContext();
    return ReadContextBytes(saved.mainContext);
}

bool CGenericThread::RestoreCallContext(const SavedCallContext& saved) {
    bool written = saved.mainContext.empty() || WriteContextBytes(saved.mainContext);
    for (const auto& kept : saved.registers) {
        written = WriteRegister(kept.first, kept.second) && written;
    }
    return written;
}

bool CGenericThread::BuildFunctionCall(const TargetAddress&, const CGenericTypeHandle&,
                                       const std::vector<variant>&, TargetAddress&,
                                       std::uint32_t& state, std::string& message) {
    state = 0;
    message.clear();
    return false;
}

bool CGenericThread::ReadFunctionResult(const CGenericTypeHandle&, std::uint32_t, variant& value) {
    value = variant();
    return false;
}

bool CGenericThread::Is64Bit() {
    return addressKind_ == 2;
}

void CGenericThread::MemoryWordInformation(std::uint32_t space, std::uint32_t& bytes,
                                           std::uint32_t& bits) {
    bytes = MemoryUnitSize(space);
    bits = HasMemoryType(space) ? GetMemoryTypeDescription(space).width : 8;
    if (bits == 0) {
        bits = 8 * bytes;
    }
}

bool CGenericThread::IsAccessUnitSize(std::uint32_t space, std::uint32_t bytes) {
    std::uint32_t unitBytes = 0;
    std::uint32_t bits = 0;
    MemoryWordInformation(space, unitBytes, bits);
    return (bits + 7) / 8 == bytes;
}

bool CGenericThread::CanClassifyAccess(bool& canClassify, std::uint32_t) {
    canClassify = false;
    return true;
}

bool CGenericThread::ClassifyAccess(const TargetAddress&, std::uint64_t,
                                    std::vector<std::uint8_t>& classes, std::uint32_t) {
    classes.clear();
    return false;
}
