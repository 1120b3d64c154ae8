// More thread view entry points: binary file transfers and the objects a thread holds.

#include "debug/facade/vorn.h"

#include "bsp/packages/binary_memory_transfer.h"
#include "debug/threads/thread_memory_adaptor.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Puts a text object file's chunks into its thread's memory and its entry point into the
// thread's program counter; used only under the lock of the reference it came with.
class ThreadTextDownloader : public CTextObjectFile::Downloader {
public:
    explicit ThreadTextDownloader(CGenericThread& thread) : thread_(thread) {}

    bool Write(TargetAddress address, std::uint64_t size, const void* data) override {
        MemoryAccessOptions request;
        request.requestFlags = 2;
        request.modeFlags = 0;
        request.width = 4;
        request.masking = 1;
        return thread_.WriteMemoryChecked(ThreadAddress(address), size, data, request)
            .AllSucceeded();
    }

    void SetEntry(TargetAddress address) override {
        const RegisterSpecification pc = thread_.GetPCRegister();
        const TargetAddress entry = ThreadAddress(address);
        thread_.WriteRegister(pc.number,
                              entry.kind == TargetAddress::kind_64
                                  ? integer_variant(entry.value)
                                  : integer_variant(static_cast<std::uint32_t>(entry.value)));
    }

private:
    // The records' 32-bit addresses on a thread with 64-bit addresses are the compatibility
    // form of 64-bit ones, sign-extended (kseg0's 0x80001000 is 0xffffffff80001000): taken as
    // they are, a 64-bit core would find its program in the mapped user segment.
    TargetAddress ThreadAddress(const TargetAddress& address) const {
        if (address.kind != TargetAddress::kind_32 ||
            thread_.addressKind() != TargetAddress::kind_64)
            return address;
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(address.value));
        return TargetAddress(static_cast<std::uint64_t>(static_cast<std::int64_t>(low)),
                             TargetAddress::kind_64, address.space);
    }

    CGenericThread& thread_;
};

} // namespace

void CVORN::ThreadView::LoadBinaryFile(const STPID& id, const std::string& file,
                                       const TargetAddress& address, std::uint64_t fileOffset,
                                       std::uint64_t length,
                                       const MemoryAccessDescriptor& memoryType,
                                       zel::progress& progress) const {
    OnLockedThread(id, [&](CGenericThread& thread) {
        ThreadMemoryAdaptor memory(thread);
        LoadBinaryFileToMemory(memory, memoryType, address, fileOffset, length, file, progress);
    });
}

void CVORN::ThreadView::SaveBinaryFile(const STPID& id, const std::string& file,
                                       const TargetAddress& address, std::uint64_t length,
                                       const MemoryAccessDescriptor& memoryType,
                                       zel::progress& progress) const {
    OnLockedThread(id, [&](CGenericThread& thread) {
        ThreadMemoryAdaptor memory(thread);
        SaveMemoryToBinaryFile(memory, memoryType, address, length, file, progress);
    });
}

std::uint32_t CVORN::ThreadView::AddressUnitBytes(const STPID& id, std::uint32_t memoryType) const {
    // Each memory type has its own unit: a Jov core's code is addressed in code units of 3 or
    // 12 bytes, its data regions in words.
    return OnThreadOrThrow(
        id, [memoryType](CGenericThread& thread) { return thread.MemoryUnitSize(memoryType); });
}

bool CVORN::ThreadView::TranslateCodeAccess(const STPID& id, bool read,
                                            const TargetAddress& address, std::uint64_t length,
                                            std::uint8_t* buffer, bool& incomplete,
                                            const TargetAddress& limit) const {
    incomplete = false;
    return OnThread(id, false, [&](CGenericThread& thread) {
        thread.TranslateCodeAccess(read, address, length, buffer, incomplete, limit);
        return true;
    });
}

ProgramFileContainer* CVORN::ThreadView::GetProgramFile(const STPID& id) const {
    return OnThreadAloneOrThrow(id, [](CGenericThread& thread) { return thread.GetProgramFile(); });
}

ProgramFileContext* CVORN::ThreadView::GetProgramFileContext(const STPID& id) const {
    return OnThreadAloneOrThrow(
        id, [](CGenericThread& thread) { return thread.GetProgramFileContext(); });
}

CCallStack* CVORN::ThreadView::GetCallStack(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.callStack(); });
}

ITcbRevSupport* CVORN::ThreadView::GetTraceSupport(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTcbRevSupport(); });
}

CVornProfilerInterface* CVORN::ThreadView::GetRealTimeTrace(const STPID& id) const {
    return OnThreadOrThrow(id,
                           [](CGenericThread& thread) { return thread.GetProfilerInterface(); });
}

LockedRef<CTextObjectFile::Downloader> CVORN::ThreadView::GetDownloader(const STPID& id) const {
    return facade().HoldForThread<CTextObjectFile::Downloader>(
        id, [](CGenericThread& thread) { return std::make_shared<ThreadTextDownloader>(thread); });
}
