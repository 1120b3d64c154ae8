#pragma once

// The bottom of a thread's memory path: one read, write or read-modify-write of a range turned
// into calls on the comms, one per stretch that the access rules allow, with misaligned reads
// widened to whole access units and misaligned writes made read-modify-write of the partial
// units. Every byte of the range ends in exactly one result; comms failures and short transfers
// become result codes.

#include "debug/interfaces/memory_access.h"

#include <cstdint>

class MemoryAccessor {
public:
    // What a read-modify-write applies, passed through unchanged.
    struct ReadModifyWriteValue {
        std::uint32_t value = 0;
        std::uint32_t mask = 0;
        std::uint32_t options = 0;
    };

    // The comms access. Each call reports the bytes it moved in done; a failure is a
    // std::runtime_error with the comms' message.
    class Accessor {
    public:
        virtual ~Accessor() = default;
        virtual void Read(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length,
                          void* data, std::int32_t accessSize, std::uint64_t& done,
                          std::uint32_t passThrough) = 0;
        virtual void Write(std::int32_t memoryType, const TargetAddress& start,
                           std::uint64_t length, const void* data, std::int32_t accessSize,
                           std::uint64_t& done, std::uint32_t passThrough) = 0;
        virtual void ReadModifyWrite(std::int32_t memoryType, const TargetAddress& start,
                                     std::uint64_t length, ReadModifyWriteValue value,
                                     std::int32_t accessSize, std::uint64_t& done,
                                     std::uint32_t passThrough) = 0;
    };

    // requests: the access rules for the range, sorted and free of overlaps. A unit size below 1
    // is taken as 1; with fixedSize every stretch uses it, else its request's size.
    MemoryAccessor(const MemoryAccessRequests& requests, std::int32_t unitSize, bool fixedSize,
                   Accessor* accessor);

    // Of the context only the first word, the memory type id, is used. accessMode: 0 plain,
    // 1 one-shot.
    MemoryAccessResults Read(const MemoryAccessDescriptor& context, const TargetAddress& start,
                             std::uint64_t length, void* buffer, std::int32_t accessMode,
                             std::uint32_t passThrough);
    MemoryAccessResults Write(const MemoryAccessDescriptor& context, const TargetAddress& start,
                              std::uint64_t length, const void* data, std::int32_t accessMode,
                              std::uint32_t passThrough);
    MemoryAccessResults ReadModifyWrite(const MemoryAccessDescriptor& context,
                                        const TargetAddress& start, std::uint64_t length,
                                        ReadModifyWriteValue value, std::int32_t accessMode,
                                        std::uint32_t passThrough);

    std::uint64_t ToUnits(std::uint64_t bytes) const;
    // size when both it and the word pointed to are non-zero, else fallback.
    static std::int32_t ChooseAccessSize(std::int32_t size, const std::int32_t* word,
                                         std::int32_t fallback);

private:
    // One stretch [at, at + length) that the rules let through, at offset bytes from the start
    // of the access, with access size z; it stores the bytes moved in done.
    using Chunk = void (MemoryAccessor::*)(const TargetAddress& at, std::uint64_t length,
                                           std::uint64_t offset, std::int32_t z,
                                           std::uint64_t& done);
    MemoryAccessResults Walk(const TargetAddress& start, std::uint64_t length,
                             std::int32_t direction, std::int32_t accessMode, Chunk chunk);
    void ReadChunk(const TargetAddress& at, std::uint64_t length, std::uint64_t offset,
                   std::int32_t z, std::uint64_t& done);
    void WriteChunk(const TargetAddress& at, std::uint64_t length, std::uint64_t offset,
                    std::int32_t z, std::uint64_t& done);
    void ReadModifyWriteChunk(const TargetAddress& at, std::uint64_t length, std::uint64_t offset,
                              std::int32_t z, std::uint64_t& done);
    // Reads the z-byte unit at the address for a misaligned write; std::runtime_error when the
    // comms moved less.
    void ReadUnit(const TargetAddress& at, std::int32_t z, std::uint8_t* unit);

    const MemoryAccessRequests& requests_;
    std::int32_t unitSize_;
    bool fixedSize_;
    Accessor* accessor_;

    // The operation under way.
    std::int32_t memoryType_ = 0;
    std::uint32_t passThrough_ = 0;
    std::uint8_t* readBuffer_ = nullptr;
    const std::uint8_t* writeData_ = nullptr;
    ReadModifyWriteValue value_;
};
