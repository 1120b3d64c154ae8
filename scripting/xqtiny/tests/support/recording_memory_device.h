#pragma once

// A probe model for XQtiny's memory code: the register model device, whose target memory is a
// map of bytes in address order, with every memory request it gets recorded and a probe error
// to raise on request.

#include "scripting/xqtiny/tests/support/register_model_device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xqtiny_test {

struct MemoryRequest {
    bool write = false;
    std::uint32_t type = 0;
    std::uint64_t address = 0;
    std::uint32_t elementSize = 0;
    std::uint32_t count = 0;
    std::optional<std::uint32_t> asid;

    // "read|write type address size count" for test messages.
    std::string Text() const;
};

bool operator==(const MemoryRequest& a, const MemoryRequest& b);

class RecordingMemoryDevice : public RegisterModelDevice {
public:
    explicit RecordingMemoryDevice(VrellSerialNum::VrellType kind = VrellSerialNum::XqSim)
        : RegisterModelDevice(kind) {}

    std::vector<MemoryRequest> requests;
    // The next memory request raises CON code 5 with this detail.
    std::optional<std::string> failNext;
    // Memory ends here: a request that reaches past it raises CON code 13 (not mapped in the
    // MMU), and moves nothing, as a probe refuses a request whole.
    std::optional<std::uint64_t> mappedEnd;

    // Bytes of target memory from address, in address order (0 where never written).
    std::vector<std::uint8_t> Bytes(std::uint64_t address, std::size_t count) const;
    void Fill(std::uint64_t address, const std::vector<std::uint8_t>& bytes);

    void ReadMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                    const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                    void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                    Nail::MemoryProgress* progress, std::optional<uint32_t> asid) override;
    void WriteMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                     const TargetAddress& address, uint32_t element_size, uint32_t element_count,
                     const void* buffer, uint32_t& done, std::optional<uint32_t> data_order,
                     Nail::MemoryProgress* progress, std::optional<uint32_t> asid) override;

private:
    void Record(bool write, uint32_t type, const TargetAddress& address, uint32_t size,
                uint32_t count, std::optional<uint32_t> asid);
};

} // namespace xqtiny_test
