// The XQ device's memory operations: chunked reads and writes, read-modify-write of memory words
// and cache maintenance.

#include "protocol/client/xq_device.h"

#include "protocol/client/chunked_memory_access.h"
#include "protocol/client/client_common.h"
#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/xq_memory_commands.h"

#include <algorithm>
#include <limits>

namespace Nail {

namespace {

const char* const memory_type_too_large_text = "A memory type must fit in one byte";

using TimeoutScale = ScopedTimeoutScale<DeviceBase>;

// The memory type byte; a type the byte cannot carry would reach another kind of memory.
uint8_t MemoryTypeByte(uint32_t memory_type) {
    if (memory_type > 0xFF) {
        Error::Raise(bad_parameter_number, memory_type_too_large_text);
    }
    return static_cast<uint8_t>(memory_type);
}

} // namespace

void XQDevice::ReadMemory(const TargetSelector& target, uint32_t memory_type,
                          const TargetAddress& address, uint32_t element_size,
                          uint32_t element_count, void* buffer, uint32_t& done,
                          std::optional<uint32_t> data_order, MemoryProgress* progress,
                          std::optional<uint32_t> asid) {
    done = 0;
    const CoreConfig core = GetCoreConfig(target);
    const uint8_t type = MemoryTypeByte(memory_type);
    DeviceSettingAccess settings(*this);
    const AsidSettingGuard asid_guard(settings, asid);
    if (asid) {
        CheckAsidElementSize(element_size);
    }

    const ChunkedTransfer transfer(
        address, element_size, element_count,
        LargestChunk(MemoryAccess::xq_read, MaxReceivePayload(), element_size),
        ByteOrdersDiffer(core.memory_data, data_order.value_or(core.target)));
    const AccessOptions access = CoreAccessOptions(core);
    ReadInChunks(transfer, buffer, done, progress, true,
                 [&](const zel::address_range& chunk, uint64_t length) {
                     Command<xq::read_memory> command(target);
                     ApplyByteOrders(command.print_options, access);
                     command.print_options.address_kind = address.kind;
                     command.SetHeaderFlags(xq::access_flag | xq::continued_flag);
                     command.SetAccess(type, element_size, chunk.start,
                                       static_cast<uint32_t>(length / element_size), asid);
                     Execute(command);
                     return command.Reply();
                 });
}

void XQDevice::WriteMemory(const TargetSelector& target, uint32_t memory_type,
                           const TargetAddress& address, uint32_t element_size,
                           uint32_t element_count, const void* buffer, uint32_t& done,
                           std::optional<uint32_t> data_order, MemoryProgress* progress,
                           std::optional<uint32_t> asid) {
    done = 0;
    const CoreConfig core = GetCoreConfig(target);
    const uint8_t type = MemoryTypeByte(memory_type);
    DeviceSettingAccess settings(*this);
    const AsidSettingGuard asid_guard(settings, asid);
    if (asid) {
        CheckAsidElementSize(element_size);
    }

    const ChunkedTransfer transfer(
        address, element_size, element_count,
        LargestChunk(MemoryAccess::xq_write, MaxTransmitPayload(), element_size),
        ByteOrdersDiffer(data_order.value_or(core.target), core.memory_data));
    const AccessOptions access = CoreAccessOptions(core);
    WriteInChunks(
        transfer, buffer, done, progress,
        [&](const zel::address_range& chunk, uint64_t length, const std::vector<uint8_t>& data,
            bool more) {
            Command<xq::write_memory> command(target, ConstBuffer(data));
            ApplyByteOrders(command.print_options, access);
            command.print_options.address_kind = address.kind;
            command.SetHeaderFlags(more ? xq::access_flag | xq::continued_flag : xq::access_flag);
            command.SetAccess(type, element_size, chunk.start,
                              static_cast<uint32_t>(length / element_size), asid);
            Execute(command);
        },
        [&] { InquiryTarget(target, 0); });
}

ReadModWriteResult XQDevice::ReadModWrite(const TargetSelector& target,
                                          const TargetAddress& address, uint32_t new_value,
                                          uint32_t mask, const ReadModWriteOptions& options,
                                          uint32_t count, uint32_t memory_type,
                                          std::optional<uint32_t> data_order) {
    if (options.restore != 0 || options.new_values != 0 || options.old_values != 0) {
        // The emulation moves words in the core's target order.
        const CoreConfig core = GetCoreConfig(target);
        return EmulatedReadModWrite(
            target, address, count, options.FirstWord(), new_value, mask, rmw_element_size,
            ByteOrdersDiffer(data_order.value_or(core.target), core.target), memory_type);
    }
    const uint64_t factor = (uint64_t{count} * 8 + 4000) / 8000 + 1;
    TimeoutScale scale(*this, static_cast<uint32_t>(std::min<uint64_t>(
                                  factor, std::numeric_limits<uint32_t>::max())));
    Command<xq::read_mod_write> command(target);
    ApplyByteOrders(command.print_options, DefaultAccessOptions());
    command.print_options.address_kind = address.kind;
    command.SetHeaderFlags(xq::access_flag);
    command.SetMemoryType(MemoryTypeByte(memory_type));
    command.SetOperation(options.operation, options.atomic != 0);
    command.SetAddress(WireAddressValue(address));
    command.SetNewValue(new_value);
    command.SetModifyMask(mask);
    command.SetRepeat(count);
    Execute(command);
    return ReadModWriteResult();
}

void XQDevice::CacheOperation(const TargetSelector& target, uint64_t address, uint32_t line_size,
                              uint32_t operation, uint32_t count, uint32_t flags) {
    Command<xq::cache_operation> command(target);
    command.SetAddress(address);
    command.SetLineSize(line_size);
    command.SetOperation(operation);
    command.SetCount(count);
    command.SetFlags(flags);
    Execute(command);
}

} // namespace Nail
