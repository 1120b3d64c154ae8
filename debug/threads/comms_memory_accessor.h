#pragma once

// The memory accessor's comms access for one thread: each call goes to the thread's comms for
// that thread only, and a comms failure is a std::runtime_error with the comms' message.

#include "debug/comms/comms.h"
#include "debug/memory/memory_accessor.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>

class CommsMemoryAccessor : public MemoryAccessor::Accessor {
public:
    CommsMemoryAccessor(CGenericComms& comms, const STPID& id) : comms_(comms), id_(id) {}

    // A comms that answers false moved only the bytes it reports (a short transfer); one that
    // claims the whole range and still answers false failed.
    void Read(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length, void* data,
              std::int32_t accessSize, std::uint64_t& done, std::uint32_t options) override;
    void Write(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length,
               const void* data, std::int32_t accessSize, std::uint64_t& done,
               std::uint32_t options) override;
    // Whole 32-bit words, at most 0x40000 bytes, access size 4; std::runtime_error otherwise.
    // Bit 0 of the value's options asks the comms to restore the old value afterwards.
    void ReadModifyWrite(std::int32_t memoryType, const TargetAddress& start, std::uint64_t length,
                         MemoryAccessor::ReadModifyWriteValue value, std::int32_t accessSize,
                         std::uint64_t& done, std::uint32_t options) override;

private:
    CGenericComms& comms_;
    STPID id_;
};
