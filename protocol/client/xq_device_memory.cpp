// The XQ device's memory operations: chunked reads and writes, read-modify-write of memory words
// and cache maintenance.

#include "protocol/client/xq_device.h"

#include "protocol/client/tamsel_records.h"
#include "protocol/errors/error.h"
#include "protocol/messages/memory_transfer.h"
#include "protocol/messages/xq_memory_commands.h"

#include <algorithm>
#include <limits>

namespace Nail {

namespace {

constexpr uint32_t bad_parameter_number = 0x30002;
constexpr uint32_t cancelled_number = 0x40003;

const char* const memory_type_too_large_text = "A memory type must fit in one byte";

// The read-modify-write command works on 32-bit words.
constexpr uint32_t rmw_element_size = 4;

using TimeoutScale = ScopedTimeoutScale<DeviceBase>;

// Byte orders are 1 for big-endian and anything else for little-endian.
bool OrdersDiffer(uint32_t a, uint32_t b) {
    return (a == 1) != (b == 1);
}

// The address's value as the wire carries it: a 32-bit address has no upper half.
uint64_t WireValue(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? address.value & 0xFFFFFFFFu : address.value;
}

// The memory type byte; a type the byte cannot carry would reach another kind of memory.
uint8_t MemoryTypeByte(uint32_t memory_type) {
    if (memory_type > 0xFF) {
        Error::Raise(bad_parameter_number, memory_type_too_large_text);
    }
    return static_cast<uint8_t>(memory_type);
}

// The setting operations of a device, for the guard that switches "Use Current ASID" off.
class DeviceSettings final : public SettingAccess {
public:
    explicit DeviceSettings(IDevice& device) : device_(device) {}
    integer_variant ReadSetting(const TargetSelector& target, const std::string& name) override {
        return device_.ReadSetting(target, name);
    }
    void WriteSetting(const TargetSelector& target, const std::string& name,
                      const integer_variant& value, uint32_t /*value_size*/,
                      bool per_core) override {
        device_.WriteSetting(target, name, value, kSettingTypeUnsigned32,
                             per_core ? SettingScope::core : SettingScope::probe);
    }

private:
    IDevice& device_;
};

} // namespace

void XQDevice::ReadMemory(const TargetSelector& target, uint32_t memory_type,
                          const TargetAddress& address, uint32_t element_size,
                          uint32_t element_count, void* buffer, uint32_t& done,
                          std::optional<uint32_t> data_order, MemoryProgress* progress,
                          std::optional<uint32_t> asid) {
    done = 0;
    const CoreConfig core = GetCoreConfig(target);
    const uint8_t type = MemoryTypeByte(memory_type);
    DeviceSettings settings(*this);
    const AsidSettingGuard asid_guard(settings, asid);
    if (asid) {
        CheckAsidElementSize(element_size);
    }

    const uint64_t largest = LargestChunk(MemoryAccess::xq_read, MaxReceivePayload(), element_size);
    const uint64_t total = uint64_t{element_size} * element_count;
    const auto positions = split_range(range_from_length(address, total), largest);
    const bool reverse = OrdersDiffer(core.memory_data, data_order.value_or(core.target));
    const AccessOptions access = CoreAccessOptions(core);

    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t moved = 0;
    for (range_chunk_iterator position = positions.first; position != positions.second;
         position.advance()) {
        const uint64_t length = range_length(position.chunk);
        Command<xq::read_memory> command(target);
        ApplyByteOrders(command.print_options, access);
        command.print_options.address_kind = address.kind;
        command.SetHeaderFlags(xq::access_flag | xq::continued_flag);
        command.SetAccess(type, element_size, position.chunk.start,
                          static_cast<uint32_t>(length / element_size), asid);
        Execute(command);

        // Never more than arrived or than this chunk has room for.
        const MessageBuffer data = command.Reply();
        const uint64_t received =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(0, data.size())), length);
        CopyElements(out, data.data(), static_cast<std::size_t>(received / element_size),
                     element_size, reverse);
        moved += received;
        // Kept in elements at every step, so a caller whose read fails later still knows how
        // much of its buffer holds data.
        done = static_cast<uint32_t>(moved / element_size);
        if (progress != nullptr && !progress->Advance(received)) {
            Error::Raise(cancelled_number);
        }
        if (received < length) {
            break;
        }
        out += length;
    }
}

void XQDevice::WriteMemory(const TargetSelector& target, uint32_t memory_type,
                           const TargetAddress& address, uint32_t element_size,
                           uint32_t element_count, const void* buffer, uint32_t& done,
                           std::optional<uint32_t> data_order, MemoryProgress* progress,
                           std::optional<uint32_t> asid) {
    done = 0;
    const CoreConfig core = GetCoreConfig(target);
    const uint8_t type = MemoryTypeByte(memory_type);
    DeviceSettings settings(*this);
    const AsidSettingGuard asid_guard(settings, asid);
    if (asid) {
        CheckAsidElementSize(element_size);
    }

    const uint64_t largest =
        LargestChunk(MemoryAccess::xq_write, MaxTransmitPayload(), element_size);
    const uint64_t total = uint64_t{element_size} * element_count;
    const auto positions = split_range(range_from_length(address, total), largest);
    const bool reverse = OrdersDiffer(data_order.value_or(core.target), core.memory_data);
    const AccessOptions access = CoreAccessOptions(core);

    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t moved = 0;
    uint64_t previous_length = 0;
    for (range_chunk_iterator position = positions.first; position != positions.second;
         position.advance()) {
        const uint64_t length = range_length(position.chunk);
        const bool more = another_chunk_follows(position, positions.second);
        std::vector<uint8_t> data(static_cast<std::size_t>(length));
        CopyElements(data.data(), in, static_cast<std::size_t>(length / element_size), element_size,
                     reverse);
        Command<xq::write_memory> command(target, ConstBuffer(data));
        ApplyByteOrders(command.print_options, access);
        command.print_options.address_kind = address.kind;
        command.SetHeaderFlags(more ? xq::access_flag | xq::continued_flag : xq::access_flag);
        command.SetAccess(type, element_size, position.chunk.start,
                          static_cast<uint32_t>(length / element_size), asid);
        try {
            Execute(command);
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
            if (more) {
                // Lets the probe settle after a write that stopped half-way.
                InquiryTarget(target, 0);
            }
            Error::Raise(cancelled_number);
        }
    }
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
            OrdersDiffer(data_order.value_or(core.target), core.target), memory_type);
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
    command.SetAddress(WireValue(address));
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
