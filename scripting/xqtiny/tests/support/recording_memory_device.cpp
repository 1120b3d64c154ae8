/*
 * Puts a log and an error source in front of the memory transfers of the register model device.
 * Both overrides hand the request to Record first, and the base class moves bytes only if Record
 * returns without raising. Bytes and Fill work on the same `memory` map directly, so a test can
 * set up and check target memory without adding to the recorded requests.
 */
#include "scripting/xqtiny/tests/support/recording_memory_device.h"

#include "foundation/text/strings.h"
#include "protocol/errors/error.h"

#include <tuple>

namespace xqtiny_test {

// The asid is left out, so requests that differ in nothing else give the same text; compare the
// asid field, or use operator==, where it matters.
std::string MemoryRequest::Text() const {
    return zel::format_text("%s %u 0x%llx %u %u", write ? "write" : "read", type,
                            static_cast<unsigned long long>(address), elementSize, count);
}

bool operator==(const MemoryRequest& a, const MemoryRequest& b) {
    return std::tie(a.write, a.type, a.address, a.elementSize, a.count, a.asid) ==
           std::tie(b.write, b.type, b.address, b.elementSize, b.count, b.asid);
}

std::vector<std::uint8_t> RecordingMemoryDevice::Bytes(std::uint64_t address,
                                                       std::size_t count) const {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Looked up with find, as a const method can't use operator[], and a check must not add
        // entries to the map.
        const auto found = memory.find(address + i);
        bytes[i] = found == memory.end() ? 0 : found->second;
    }
    return bytes;
}

void RecordingMemoryDevice::Fill(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        memory[address + i] = bytes[i];
    }
}

void RecordingMemoryDevice::Record(bool write, uint32_t type, const TargetAddress& address,
                                   uint32_t size, uint32_t count, std::optional<uint32_t> asid) {
    // Stored before the checks below, so a request that gets refused is in the list too.
    requests.push_back({write, type, address.value, size, count, asid});
    if (failNext) {
        // Copied out and cleared before the raise, which leaves the function: the failure hits one
        // request and the next goes through.
        const std::string detail = *failNext;
        failNext.reset();
        Nail::Error::Raise(0x50002, detail);
    }
    // The size is widened to 64 bits so that the product can't wrap. The end is exclusive: with
    // mappedEnd 0x1010, four elements of 4 bytes at 0x1000 pass and five raise.
    if (mappedEnd && address.value + std::uint64_t{size} * count > *mappedEnd) {
        Nail::Error::Raise(0xD0002, "No elements read.");
    }
}

void RecordingMemoryDevice::ReadMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                                       const TargetAddress& address, uint32_t element_size,
                                       uint32_t element_count, void* buffer, uint32_t& done,
                                       std::optional<uint32_t> data_order,
                                       Nail::MemoryProgress* progress,
                                       std::optional<uint32_t> asid) {
    Record(false, memory_type, address, element_size, element_count, asid);
    RegisterModelDevice::ReadMemory(target, memory_type, address, element_size, element_count,
                                    buffer, done, data_order, progress, asid);
}

void RecordingMemoryDevice::WriteMemory(const Nail::TargetSelector& target, uint32_t memory_type,
                                        const TargetAddress& address, uint32_t element_size,
                                        uint32_t element_count, const void* buffer, uint32_t& done,
                                        std::optional<uint32_t> data_order,
                                        Nail::MemoryProgress* progress,
                                        std::optional<uint32_t> asid) {
    Record(true, memory_type, address, element_size, element_count, asid);
    RegisterModelDevice::WriteMemory(target, memory_type, address, element_size, element_count,
                                     buffer, done, data_order, progress, asid);
}

} // namespace xqtiny_test
