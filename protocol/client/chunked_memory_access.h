#pragma once

// What the dialects' devices share in their memory operations: moving a transfer in chunks that
// fit the connection (the dialect sends each chunk its own way), the byte-order and address
// helpers of the memory commands, and the device's setting operations as the ASID guard wants
// them.

#include "foundation/numbers/target_address.h"
#include "protocol/client/device.h"
#include "protocol/client/device_records.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/message_buffer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Nail {

// Byte orders are 1 for big-endian and anything else for little-endian.
bool ByteOrdersDiffer(uint32_t a, uint32_t b);

// The address's value as the wire carries it: a 32-bit address has no upper half.
uint64_t WireAddressValue(const TargetAddress& address);

// A device's setting operations, for the guard that switches "Use Current ASID" off.
class DeviceSettingAccess final : public SettingAccess {
public:
    explicit DeviceSettingAccess(IDevice& device) : device_(device) {}
    integer_variant ReadSetting(const TargetSelector& target, const std::string& name) override;
    void WriteSetting(const TargetSelector& target, const std::string& name,
                      const integer_variant& value, uint32_t value_size, bool per_core) override;

private:
    IDevice& device_;
};

// One transfer: `element_count` elements of `element_size` bytes from `address`, in chunks of
// at most `largest_chunk` bytes, each element's bytes reversed on the way when `reverse` is set.
struct ChunkedTransfer {
    ChunkedTransfer(const TargetAddress& start, uint32_t size, uint32_t count, uint64_t largest,
                    bool reversed)
        : address(start), element_size(size), element_count(count), largest_chunk(largest),
          reverse(reversed) {}

    TargetAddress address;
    uint32_t element_size;
    uint32_t element_count;
    uint64_t largest_chunk;
    bool reverse;
};

// Sends one read chunk (the range and its length in bytes) and returns the data of its reply.
using ReadChunk = std::function<MessageBuffer(const zel::address_range& chunk, uint64_t length)>;

// Reads the transfer into the buffer chunk by chunk. Never more than arrived, or than the chunk
// has room for, is copied; a chunk that brings less ends the read. `done` counts the elements
// read at every step, so a caller whose read fails later still knows how much of its buffer
// holds data. When the progress asks to stop, 0x40003 is raised; `done` then counts the chunk
// just read only when `count_stopped_chunk` is set.
void ReadInChunks(const ChunkedTransfer& transfer, void* buffer, uint32_t& done,
                  MemoryProgress* progress, bool count_stopped_chunk, const ReadChunk& send);

// Sends one write chunk: its range, its length, its data (already in the memory's byte order)
// and whether another chunk follows.
using WriteChunk = std::function<void(const zel::address_range& chunk, uint64_t length,
                                      const std::vector<uint8_t>& data, bool more)>;

// Writes the transfer from the buffer chunk by chunk. A chunk refused at an unmapped page (CON
// code 13) ends the write without an error; when the probe reports the failure for the chunk
// before, that chunk is not counted either. When the progress asks to stop, `settle` is called
// if chunks were still to come, and 0x40003 is raised.
void WriteInChunks(const ChunkedTransfer& transfer, const void* buffer, uint32_t& done,
                   MemoryProgress* progress, const WriteChunk& send,
                   const std::function<void()>& settle);

} // namespace Nail
