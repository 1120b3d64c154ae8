// The memory members of CGenericThread: the raw view of target memory through the comms and
// the checked accesses over it.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/threads/comms_memory_accessor.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>

namespace {

// The comms access of a thread, at the addresses its comms know the memory by.
class ThreadCommsAccessor : public CommsMemoryAccessor {
public:
    explicit ThreadCommsAccessor(CGenericThread& thread)
        : CommsMemoryAccessor(*thread.comms(), thread.id()), thread_(thread) {}

    void Read(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length, void* data,
              std::int32_t accessSize, std::uint64_t& done, std::uint32_t options) override {
        CommsMemoryAccessor::Read(memoryType, thread_.CommsMemoryAddress(start), length, data,
                                  accessSize, done, options);
    }
    void Write(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length,
               const void* data, std::int32_t accessSize, std::uint64_t& done,
               std::uint32_t options) override {
        CommsMemoryAccessor::Write(memoryType, thread_.CommsMemoryAddress(start), length, data,
                                   accessSize, done, options);
    }

private:
    CGenericThread& thread_;
};

} // namespace

// The thread's own view of its memory: every access walks the thread's access rules for the
// range with the memory accessor, in a connection of its own.
class CGenericThread::ThreadMemory : public MemoryReaderWriter, public Cacheability {
public:
    explicit ThreadMemory(CGenericThread& thread) : thread_(thread) {}

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t accessMode,
                             std::uint32_t passOn, std::uint32_t width) override {
        return Access(memoryType, address, size, kAccessRead, accessMode, width,
                      [&](MemoryAccessor& accessor) {
                          return accessor.Read(memoryType, address, size, buffer,
                                               static_cast<std::int32_t>(accessMode), passOn);
                      });
    }

    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t accessMode, std::uint32_t passOn,
                              std::uint32_t width) override {
        MemoryAccessResults results =
            Access(memoryType, address, size, kAccessWrite, accessMode, width,
                   [&](MemoryAccessor& accessor) {
                       return accessor.Write(memoryType, address, size, data,
                                             static_cast<std::int32_t>(accessMode), passOn);
                   });
        // Threads that see the same memory must not keep the old bytes.
        thread_.RefreshSharedStopCaches();
        return results;
    }

    bool IsCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                     std::uint64_t size) override {
        return thread_.IsMemoryCacheable(memoryType, address, size);
    }

private:
    template <typename Run>
    MemoryAccessResults Access(const MemoryAccessDescriptor& memoryType,
                               const TargetAddress& address, std::uint64_t size,
                               std::int32_t direction, std::uint32_t accessMode,
                               std::uint32_t width, Run run) {
        ThreadConnection connection(thread_, false);
        if (!connection.IsConnected()) {
            return MemoryAccessResults(address, size, ConnectFailed);
        }
        const std::uint32_t type = memoryType[0];
        const MemoryAccessRequests requests = thread_.BuildAccessRequests(
            type, address, size, direction, static_cast<std::int32_t>(accessMode),
            static_cast<std::int32_t>(width));
        const bool fixedSize =
            thread_.HasMemoryType(type) && thread_.GetMemoryTypeDescription(type).fixedSize;
        ThreadCommsAccessor comms(thread_);
        MemoryAccessor accessor(requests, static_cast<std::int32_t>(thread_.MemoryUnitSize(type)),
                                fixedSize, &comms);
        return run(accessor);
    }

    CGenericThread& thread_;
};

// The checked accesses with the thread's hooks and memory types.
class CGenericThread::CheckedMemory : public ThreadMemoryAccess {
public:
    explicit CheckedMemory(CGenericThread& thread) : thread_(thread) {}

protected:
    std::uint32_t MemoryAccessUnit(const MemoryAccessDescriptor& memoryType) override {
        return thread_.GetMemoryAccessUnit(memoryType[0]);
    }
    MemoryReaderWriter& MemoryReaderWriterFor(const MemoryAccessDescriptor& memoryType) override {
        return thread_.GetMemoryReaderWriter(memoryType);
    }
    MemoryReaderWriter& MemoryWriterFor(const MemoryAccessDescriptor& memoryType) override {
        return thread_.GetMemoryWriter(memoryType);
    }
    MemoryReaderWriter& UncachedMemoryFor(const MemoryAccessDescriptor& memoryType) override {
        return thread_.GetUncachedMemoryReaderWriter(memoryType);
    }
    void OnWriteBelowCaches(const MemoryAccessDescriptor&) override {
        thread_.RefreshSharedStopCaches();
        thread_.ResetProgFileCache();
    }
    bool IsBigEndianMemory() const override { return thread_.description().threadWord != 0; }
    void OnMemoryRead(const TargetAddress& address, std::uint64_t size,
                      const MemoryAccessDescriptor& memoryType) override {
        thread_.OnMemoryRead(address, size, memoryType);
    }
    void OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                         const MemoryAccessDescriptor& memoryType, const void* data) override {
        thread_.OnMemoryWritten(address, size, memoryType, data);
    }
    void OnMemoryWriteKind(const MemoryAccessDescriptor& memoryType) override {
        // Stack words the unwinder kept may be among the bytes just written.
        thread_.ResetMemoryCache();
        thread_.OnMemoryWriteKind(memoryType);
    }
    void MaskBreakpointsInRead(const MemoryAccessOptions& request, const TargetAddress& address,
                               std::uint64_t size, void* buffer) override {
        thread_.MaskBreakpointsInRead(request, address, size, buffer);
    }
    void MaskBreakpointsInWrite(const MemoryAccessOptions& request, const TargetAddress& address,
                                std::uint64_t size, void* buffer) override {
        thread_.MaskBreakpointsInWrite(request, address, size, buffer);
    }
    int ReadCodeDataFromPFileMode() override { return thread_.ReadCodeDataFromPFileMode(); }
    MemoryAccessResults ReadProgramFiles(const TargetAddress& address, std::uint64_t size,
                                         void* buffer) override {
        return thread_.ReadProgramFiles(address, size, buffer);
    }
    bool ReadWrittenWords(const TargetAddress& address, std::uint64_t size, void* buffer,
                          const MemoryAccessOptions& request) override {
        return thread_.ReadWrittenWords(address, size, buffer, request);
    }

private:
    CGenericThread& thread_;
};

CGenericThread::CheckedMemory& CGenericThread::Checked() {
    if (!checkedMemory_) {
        checkedMemory_ = std::make_shared<CheckedMemory>(*this);
    }
    return *checkedMemory_;
}

MemoryReaderWriter& CGenericThread::GetThreadMemory() {
    if (!threadMemory_) {
        threadMemory_ = std::make_shared<ThreadMemory>(*this);
    }
    return *threadMemory_;
}

TargetAddress CGenericThread::CommsMemoryAddress(const TargetAddress& address) {
    return address;
}

MemoryReaderWriter& CGenericThread::GetMemoryReaderWriter(const MemoryAccessDescriptor&) {
    return GetReaderCache();
}

MemoryReaderWriter& CGenericThread::GetMemoryWriter(const MemoryAccessDescriptor& memoryType) {
    MemoryReaderWriter& reader = GetMemoryReaderWriter(memoryType);
    // The program-file cache sits over the "Connect" cache and keeps its blocks up to date with
    // what passes through it: the unwinder reads code through it whichever cache the checked
    // reads use.
    return &reader == &GetConnectCache() ? GetProgFileCache() : reader;
}

MemoryReaderWriter& CGenericThread::GetUncachedMemoryReaderWriter(const MemoryAccessDescriptor&) {
    return GetThreadMemory();
}

MemoryAccessResults CGenericThread::ReadMemoryChecked(const TargetAddress& address,
                                                      std::uint64_t size, void* buffer,
                                                      const MemoryAccessOptions& request) {
    return Checked().ReadMemoryChecked(address, size, buffer, request);
}

MemoryAccessResults CGenericThread::WriteMemoryChecked(const TargetAddress& address,
                                                       std::uint64_t size, const void* data,
                                                       const MemoryAccessOptions& request) {
    return Checked().WriteMemoryChecked(address, size, data, request);
}

MemoryAccessResults CGenericThread::ReadMemoryValue(const TargetAddress& address,
                                                    std::uint32_t size, void* buffer,
                                                    const MemoryAccessDescriptor& memoryType,
                                                    std::uint32_t requestFlags,
                                                    std::uint32_t masking) {
    return Checked().ReadMemoryValue(address, size, buffer, memoryType, requestFlags, masking);
}

MemoryAccessResults CGenericThread::WriteMemoryValue(const TargetAddress& address,
                                                     std::uint32_t size, const void* data,
                                                     const MemoryAccessDescriptor& memoryType,
                                                     std::uint32_t requestFlags,
                                                     std::uint32_t masking) {
    return Checked().WriteMemoryValue(address, size, data, memoryType, requestFlags, masking);
}

std::uint32_t CGenericThread::GetMemoryAccessUnit(std::uint32_t) {
    return 1;
}

void CGenericThread::OnMemoryRead(const TargetAddress&, std::uint64_t,
                                  const MemoryAccessDescriptor&) {}

void CGenericThread::OnMemoryWritten(const TargetAddress&, std::uint64_t,
                                     const MemoryAccessDescriptor&, const void*) {}

void CGenericThread::OnMemoryWriteKind(const MemoryAccessDescriptor&) {}

void CGenericThread::MaskBreakpointsInRead(const MemoryAccessOptions& request,
                                           const TargetAddress& address, std::uint64_t size,
                                           void* buffer) {
    // A thread that uses its parent's breakpoints sees its parent's op-codes in memory.
    if (const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager()) {
        manager->PatchRead(&GetBreakpointThread(), address, static_cast<std::uint8_t*>(buffer),
                           size, request.memoryType);
    }
}

void CGenericThread::MaskBreakpointsInWrite(const MemoryAccessOptions& request,
                                            const TargetAddress& address, std::uint64_t size,
                                            void* buffer) {
    if (const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager()) {
        manager->PatchWrite(&GetBreakpointThread(), address, static_cast<std::uint8_t*>(buffer),
                            size, request.memoryType);
    }
}

int CGenericThread::ReadCodeDataFromPFileMode() {
    return 1;
}

MemoryAccessResults CGenericThread::ReadProgramFiles(const TargetAddress& address,
                                                     std::uint64_t size, void* buffer) {
    if (programFileContext_ == nullptr) {
        return MemoryAccessResults(address, size, NotMapped);
    }
    return programFileContext_->ReadFromProgramFile(address, size, buffer);
}
