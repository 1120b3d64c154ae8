#pragma once

// Checked reads and writes of target memory as a thread makes them: the request is validated
// against its memory type and the address space, the thread's hooks run around it, and the
// outcome is a list of results, one per range, instead of an exception.

#include "debug/interfaces/memory_access.h"
#include "debug/threads/memory_view.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>

// Whether [address, address + size) runs past the top of the address's space (4 GiB for a 32-bit
// address). An empty range counts as wrapping except at address 0.
bool MemoryRangeWraps(const TargetAddress& address, std::uint64_t size);

// The parameters of a checked access after its buffer.
struct MemoryAccessOptions {
    // Word 0: memory type number; word 1: 1 when program files may supply code and data.
    MemoryAccessDescriptor memoryType{};
    std::uint32_t requestFlags = 2;
    std::uint32_t modeFlags = 0;
    std::uint32_t width = 4;
    // 1: planted software breakpoints are hidden in reads and kept in writes.
    std::uint32_t masking = 0;
    // The access goes to the thread's uncached memory view and only to the target: no host cache
    // answers it and program files never stand in for unmapped bytes. A verify read needs this,
    // since a write-through cache holds what was just written even when the target dropped it.
    bool uncached = false;
};

// The checked accesses; a thread model supplies the memory, the memory types and the hooks.
class ThreadMemoryAccess {
public:
    virtual ~ThreadMemoryAccess() = default;

    MemoryAccessResults ReadMemoryChecked(const TargetAddress& address, std::uint64_t size,
                                          void* buffer, const MemoryAccessOptions& request);
    // Refuses a wrapping range as reads do: no write ever wraps round to address 0.
    MemoryAccessResults WriteMemoryChecked(const TargetAddress& address, std::uint64_t size,
                                           const void* data, const MemoryAccessOptions& request);
    // One value in host byte order; the access width is its size.
    MemoryAccessResults ReadMemoryValue(const TargetAddress& address, std::uint32_t size,
                                        void* buffer, const MemoryAccessDescriptor& memoryType,
                                        std::uint32_t requestFlags, std::uint32_t masking);
    MemoryAccessResults WriteMemoryValue(const TargetAddress& address, std::uint32_t size,
                                         const void* data, const MemoryAccessDescriptor& memoryType,
                                         std::uint32_t requestFlags, std::uint32_t masking);

protected:
    // Bytes per access of the memory type; 0 is taken as 1.
    virtual std::uint32_t MemoryAccessUnit(const MemoryAccessDescriptor& memoryType) = 0;
    virtual MemoryReaderWriter& MemoryReaderWriterFor(const MemoryAccessDescriptor& memoryType) = 0;
    // What cached writes go through; the reader unless a model says otherwise.
    virtual MemoryReaderWriter& MemoryWriterFor(const MemoryAccessDescriptor& memoryType) {
        return MemoryReaderWriterFor(memoryType);
    }
    // The memory below every host cache, for accesses that ask for it.
    virtual MemoryReaderWriter& UncachedMemoryFor(const MemoryAccessDescriptor& memoryType) = 0;
    virtual bool IsBigEndianMemory() const = 0;
    virtual void OnMemoryRead(const TargetAddress&, std::uint64_t, const MemoryAccessDescriptor&) {}
    virtual void OnMemoryWritten(const TargetAddress&, std::uint64_t, const MemoryAccessDescriptor&,
                                 const void*) {}
    virtual void OnMemoryWriteKind(const MemoryAccessDescriptor&) {}
    // After a write marked uncached, which no host cache saw.
    virtual void OnWriteBelowCaches(const MemoryAccessDescriptor&) {}
    virtual void MaskBreakpointsInRead(const MemoryAccessOptions&, const TargetAddress&,
                                       std::uint64_t, void*) {}
    virtual void MaskBreakpointsInWrite(const MemoryAccessOptions&, const TargetAddress&,
                                        std::uint64_t, void*) {}
    // The "ReadCodeDataFromPFileMode" setting of the target.
    virtual int ReadCodeDataFromPFileMode() { return 1; }
    // Answers a cached read from bytes this client wrote in the same script call, when nothing
    // since can have changed them; false leaves the read to the memory.
    virtual bool ReadWrittenWords(const TargetAddress&, std::uint64_t, void*,
                                  const MemoryAccessOptions&) {
        return false;
    }
    // Reads a range from the thread's program files; without any, the range stays unmapped.
    virtual MemoryAccessResults ReadProgramFiles(const TargetAddress& address, std::uint64_t size,
                                                 void* buffer);

private:
    // A size that is not a whole number of access units (code 3) or a range that wraps past
    // the top of the address space (code 7) is refused before anything is sent.
    bool AcceptsRange(const TargetAddress& address, std::uint64_t size,
                      const MemoryAccessOptions& request, MemoryAccessResults& refused);
    std::uint32_t EffectiveWidth(const MemoryAccessOptions& request);
    MemoryAccessResults FillFromProgramFiles(const MemoryAccessResults& results, void* buffer);
    MemoryReaderWriter& MemoryFor(const MemoryAccessOptions& request);
};

// Checks the parameters of a read-modify-write fill: whole 32-bit words, at most 0x40000 bytes,
// access size 4. Throws std::runtime_error otherwise.
void CheckReadModWriteParameters(std::uint64_t length, std::uint32_t accessSize);
