#include "protocol/client/chunked_memory_access.h"

#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"

#include <algorithm>

namespace Nail {

namespace {

constexpr uint32_t cancelled_number = 0x40003;

} // namespace

bool ByteOrdersDiffer(uint32_t a, uint32_t b) {
    return (a == 1) != (b == 1);
}

uint64_t WireAddressValue(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? address.value & 0xFFFFFFFFu : address.value;
}

integer_variant DeviceSettingAccess::ReadSetting(const TargetSelector& target,
                                                 const std::string& name) {
    return device_.ReadSetting(target, name);
}

void DeviceSettingAccess::WriteSetting(const TargetSelector& target, const std::string& name,
                                       const integer_variant& value, uint32_t /*value_size*/,
                                       bool per_core) {
    device_.WriteSetting(target, name, value, kSettingTypeUnsigned32,
                         per_core ? SettingScope::core : SettingScope::probe);
}

void ReadInChunks(const ChunkedTransfer& transfer, void* buffer, uint32_t& done,
                  MemoryProgress* progress, bool count_stopped_chunk, const ReadChunk& send) {
    const uint32_t element_size = transfer.element_size;
    const uint64_t total = uint64_t{element_size} * transfer.element_count;
    const auto positions =
        split_range(range_from_length(transfer.address, total), transfer.largest_chunk);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t moved = 0;
    for (range_chunk_iterator position = positions.first; position != positions.second;
         position.advance()) {
        const uint64_t length = range_length(position.chunk);
        const MessageBuffer data = send(position.chunk, length);
        const uint64_t received =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(0, data.size())), length);
        CopyElements(out, data.data(), static_cast<std::size_t>(received / element_size),
                     element_size, transfer.reverse);
        const bool go_on = progress == nullptr || progress->Advance(received);
        if (go_on || count_stopped_chunk) {
            moved += received;
            done = static_cast<uint32_t>(moved / element_size);
        }
        if (!go_on) {
            Error::Raise(cancelled_number);
        }
        if (received < length) {
            break;
        }
        out += length;
    }
}

void WriteInChunks(const ChunkedTransfer& transfer, const void* buffer, uint32_t& done,
                   MemoryProgress* progress, const WriteChunk& send,
                   const std::function<void()>& settle) {
    const uint32_t element_size = transfer.element_size;
    const uint64_t total = uint64_t{element_size} * transfer.element_count;
    const auto positions =
        split_range(range_from_length(transfer.address, total), transfer.largest_chunk);
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t moved = 0;
    uint64_t previous_length = 0;
    for (range_chunk_iterator position = positions.first; position != positions.second;
         position.advance()) {
        const uint64_t length = range_length(position.chunk);
        const bool more = another_chunk_follows(position, positions.second);
        std::vector<uint8_t> data(static_cast<std::size_t>(length));
        CopyElements(data.data(), in, static_cast<std::size_t>(length / element_size), element_size,
                     transfer.reverse);
        try {
            send(position.chunk, length, data, more);
        } catch (const Error::code<ERRCAT_CON, 13>& unmapped) {
            // The write stops at an unmapped page. When the probe reports the failure for the
            // chunk before, that chunk did not reach memory either.
            if (unmapped.previous_command != 0) {
                moved -= std::min(moved, previous_length);
            }
            done = static_cast<uint32_t>(moved / element_size);
            return;
        }
        in += length;
        moved += length;
        done = static_cast<uint32_t>(moved / element_size);
        previous_length = length;
        if (progress != nullptr && !progress->Advance(length)) {
            if (more && settle) {
                // Lets the probe settle after a write that stopped half-way.
                settle();
            }
            Error::Raise(cancelled_number);
        }
    }
}

} // namespace Nail
