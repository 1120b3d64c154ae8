#pragma once

// The accessor the block readers and writers move memory through, and its form over a comms:
// each access is addressed to one thread and made for one request only.

#include "debug/comms/comms.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>

namespace MemoryAccessor {

class Accessor {
public:
    virtual ~Accessor() = default;
    // transferred tells how many bytes moved, also when the access fails.
    virtual bool Read(std::uint32_t memoryType, const TargetAddress& address, std::uint64_t size,
                      void* data, std::uint32_t accessSize, std::uint64_t& transferred,
                      std::uint32_t options) = 0;
    virtual bool Write(std::uint32_t memoryType, const TargetAddress& address, std::uint64_t size,
                       const void* data, std::uint32_t accessSize, std::uint64_t& transferred,
                       std::uint32_t options) = 0;
    // Applies value under mask to every 32-bit word of [address, address + length); length is
    // added to total once done.
    virtual void ReadModWrite(const TargetAddress& address, std::uint32_t memoryType,
                              std::uint64_t length, std::uint32_t options, std::uint32_t value,
                              std::uint32_t mask, std::uint32_t accessSize,
                              std::uint64_t& total) = 0;
};

} // namespace MemoryAccessor

class CommsMemoryAccessor : public MemoryAccessor::Accessor {
public:
    CommsMemoryAccessor(CGenericComms& comms, const STPID& id) : comms_(comms), id_(id) {}

    // A comms that throws std::runtime_error reads nothing: the read fails with 0 bytes moved.
    bool Read(std::uint32_t memoryType, const TargetAddress& address, std::uint64_t size,
              void* data, std::uint32_t accessSize, std::uint64_t& transferred,
              std::uint32_t options) override;
    bool Write(std::uint32_t memoryType, const TargetAddress& address, std::uint64_t size,
               const void* data, std::uint32_t accessSize, std::uint64_t& transferred,
               std::uint32_t options) override;
    // Whole 32-bit words, at most 0x40000 bytes, access size 4; std::runtime_error otherwise.
    void ReadModWrite(const TargetAddress& address, std::uint32_t memoryType, std::uint64_t length,
                      std::uint32_t options, std::uint32_t value, std::uint32_t mask,
                      std::uint32_t accessSize, std::uint64_t& total) override;

private:
    CGenericComms& comms_;
    STPID id_;
};
