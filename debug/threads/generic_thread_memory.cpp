// The memory members of CGenericThread: the raw view of target memory through the comms and
// the checked accesses over it.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>

class CGenericThread::ThreadMemory : public MemoryReaderWriter, public Cacheability {
public:
    explicit ThreadMemory(CGenericThread& thread) : thread_(thread) {}

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t requestFlags,
                             std::uint32_t, std::uint32_t width) override {
        return Mapped(memoryType, address, size, kAccessRead,
                      [&](const TargetAddress& at, std::uint64_t length, std::uint64_t offset) {
                          return Transfer(at, length, [&](std::uint64_t& transferred) {
                              return thread_.comms()->ReadDataBuffer(
                                  thread_.id(), memoryType[0], thread_.CommsMemoryAddress(at),
                                  length, static_cast<std::uint8_t*>(buffer) + offset, width,
                                  transferred, requestFlags);
                          });
                      });
    }

    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t requestFlags, std::uint32_t,
                              std::uint32_t width) override {
        MemoryAccessResults results =
            Mapped(memoryType, address, size, kAccessWrite,
                   [&](const TargetAddress& at, std::uint64_t length, std::uint64_t offset) {
                       return Transfer(at, length, [&](std::uint64_t& transferred) {
                           return thread_.comms()->WriteDataBuffer(
                               thread_.id(), memoryType[0], thread_.CommsMemoryAddress(at), length,
                               static_cast<const std::uint8_t*>(data) + offset, width, transferred,
                               requestFlags);
                       });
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
    // Moves the stretches the thread's memory map lets the access through; the bytes it refuses
    // (outside the board's regions, or a write to a read-only one) fail without reaching the
    // comms. A map that describes no memory refuses nothing.
    template <typename Move>
    MemoryAccessResults Mapped(const MemoryAccessDescriptor& memoryType,
                               const TargetAddress& address, std::uint64_t size,
                               std::uint32_t access, Move move) {
        const std::vector<MemoryAccessRange> ranges =
            thread_.GetAccessRanges(memoryType[0], address, size, access);
        if (ranges.size() == 1 && ranges.front().accessible && ranges.front().length == size) {
            return move(address, size, 0);
        }
        MemoryAccessResults results;
        std::uint64_t offset = 0;
        for (const MemoryAccessRange& range : ranges) {
            if (offset >= size) {
                break;
            }
            const std::uint64_t length = std::min(range.length, size - offset);
            const TargetAddress at = OffsetAddress(address, offset);
            if (range.accessible) {
                const MemoryAccessResults moved = move(at, length, offset);
                for (const MemoryAccessResult& result : moved.Results()) {
                    results.Append(result);
                }
            } else {
                results.AddResult(at, length, DeniedByZiz);
            }
            offset += length;
        }
        // What the map did not cover (past the top of its space) is refused too.
        if (offset < size) {
            results.AddResult(OffsetAddress(address, offset), size - offset, DeniedByZiz);
        }
        return results;
    }

    // Moves the range within a connection of its own. What the comms moved succeeded; the rest
    // of the range failed in the comms.
    template <typename Move>
    MemoryAccessResults Transfer(const TargetAddress& address, std::uint64_t size, Move move) {
        ThreadConnection connection(thread_, false);
        if (!connection.IsConnected()) {
            return MemoryAccessResults(address, size, ConnectFailed);
        }
        std::uint64_t transferred = 0;
        if (move(transferred)) {
            return MemoryAccessResults(address, size, Successful);
        }
        MemoryAccessResults results;
        const std::uint64_t done = std::min(transferred, size);
        if (done > 0) {
            results.AddResult(address, done, Successful);
        }
        results.AddResult(OffsetAddress(address, done), size - done, CommsFailure);
        return results;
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
    MemoryReaderWriter& UncachedMemoryFor(const MemoryAccessDescriptor& memoryType) override {
        return thread_.GetUncachedMemoryReaderWriter(memoryType);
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
                                                     std::uint64_t size, void*) {
    return MemoryAccessResults(address, size, NotMapped);
}
