// The shared procedures of the device base that build on the dialects' operations: setting
// value coding, registers by context, name and index, the emulated read-modify-write of memory
// and the firmware download.

#include "protocol/client/device_base.h"

#include "foundation/numbers/address_range.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/messages/framing.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Nail {

namespace {

const char* const setting_size_format =
    "Probe returned %u bytes for setting %s expected a positive multiple of %u";
const char* const setting_type_format = "Probe returned unknown type %u for setting %s";
const char* const unknown_type_format = "Unknown type %u for setting %s";
const char* const unsupported_operation = "Unsupported operation";
const char* const too_many_words_format = "A read-modify-write of %llu words is too large";
const char* const zero_length_format = "%s is zero-length";
const char* const too_large_format = "%s is too large : %llu";
const char* const read_failed_format = "Failed to read data from %s";
const char* const no_room_for_data = "The connection's transmit limit leaves no room for data";
const char* const requesting_flash_start = "Requesting flash start ...";
const char* const sending_firmware = "Sending firmware to probe";
const char* const writing_flash = "Writing data to flash memory";
const char* const value_count_format = "Context %u holds %u registers but %u values were given";
const char* const context_overflow_format =
    "Context %u of %u bytes cannot hold its registers of %llu bytes";
const char* const result_count_format = "Probe returned %u register values, expected %u";

constexpr uint32_t register_data_number = 0x80003;

constexpr uint32_t msa_context = 9;
const char* const msa_context_name = "msa";
constexpr uint64_t flash_write_timeout_us = 120000000;
// The flash_data request carries the chunk's length before the data.
constexpr uint32_t flash_data_fixed = 4;

// Puts the command time-out back when the scope ends, also on failure.
class TimeoutRestorer {
public:
    explicit TimeoutRestorer(DeviceBase& device)
        : device_(device), saved_(device.GetCommandTimeout()) {}
    ~TimeoutRestorer() {
        try {
            device_.SetCommandTimeout(saved_);
        } catch (...) {
            // A destructor cannot report it; the time-out keeps what it could be set to.
        }
    }
    TimeoutRestorer(const TimeoutRestorer&) = delete;
    TimeoutRestorer& operator=(const TimeoutRestorer&) = delete;
    uint64_t saved() const { return saved_; }

private:
    DeviceBase& device_;
    uint64_t saved_;
};

// Values in the order of `sorted` handed back in the order of `ids`.
std::vector<integer_variant> in_caller_order(const std::vector<uint32_t>& ids,
                                             const std::vector<uint32_t>& sorted,
                                             const std::vector<integer_variant>& values) {
    if (values.size() != sorted.size()) {
        Error::Raise(short_payload_number,
                     zel::format_text(result_count_format, static_cast<unsigned>(values.size()),
                                      static_cast<unsigned>(sorted.size())));
    }
    std::vector<integer_variant> result;
    result.reserve(ids.size());
    for (uint32_t id : ids) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), id) - sorted.begin();
        result.push_back(values[static_cast<std::size_t>(at)]);
    }
    return result;
}

uint64_t total_size(const targets::context_register_list& registers) {
    uint64_t total = 0;
    for (const auto& entry : registers) {
        total += entry.second;
    }
    return total;
}

void swap_words(std::vector<uint32_t>& words) {
    for (uint32_t& word : words) {
        word = __builtin_bswap32(word);
    }
}

} // namespace

integer_variant DeviceBase::DecodeSettingValue(const std::string& name, const MessageBuffer& bytes,
                                               uint32_t type, uint32_t byte_count, bool swap) {
    // The type names the value's size, so it is checked before anything is divided by it.
    if (type != kSettingTypeUnsigned32) {
        Error::Raise(bad_parameter_number,
                     zel::format_text(setting_type_format, type, name.c_str()));
    }
    if (byte_count < type || byte_count % type != 0) {
        Error::Raise(bad_parameter_number,
                     zel::format_text(setting_size_format, byte_count, name.c_str(), type));
    }
    if (bytes.size() < static_cast<int32_t>(sizeof(uint32_t))) {
        Error::Raise(short_payload_number,
                     PayloadTooShortText(static_cast<int>(sizeof(uint32_t)), bytes.size()));
    }
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof(word));
    return integer_variant(swap ? __builtin_bswap32(word) : word);
}

std::pair<uint32_t, MessageBuffer> DeviceBase::EncodeSettingValue(const std::string& name,
                                                                  const integer_variant& value,
                                                                  uint32_t type, bool swap) {
    if (type != kSettingTypeUnsigned32) {
        Error::Raise(bad_parameter_number,
                     zel::format_text(unknown_type_format, type, name.c_str()));
    }
    const uint32_t word = swap ? __builtin_bswap32(value.to_uint32()) : value.to_uint32();
    return {type, MessageBuffer::CopyOf(&word, sizeof(word))};
}

bool DeviceBase::RegistersBigEndian(const TargetSelector& target, bool msa_context_asked) {
    const CoreConfig config = GetCoreConfig(target);
    RegisterLayout layout = RegisterFormat(config);
    // Older Quillbox firmware sends the MSA context in the other order.
    if (msa_context_asked && GetIdentifier().type == VrellSerialNum::Quillbox) {
        const FirmwareVersion version = GetFirmwareVersion();
        const std::array<uint32_t, 4> have = {version.major, version.minor, version.build,
                                              version.revision};
        const std::array<uint32_t, 4> fixed = {2, 4, 2, 48};
        if (have < fixed) {
            layout.order_applies = layout.order_applies == 1 ? 0 : 1;
        }
    }
    return layout.order_applies == 1 ? layout.data_order == 1 : config.target == 1;
}

void DeviceBase::ReadRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                              std::vector<integer_variant>& destination, uint32_t abi) {
    const bool big_endian = RegistersBigEndian(target, context == msa_context);
    const targets::context_register_list registers =
        targets::context_registers(abi, targets::context_name(abi, context, byte_count));
    const MessageBuffer data = ReadContext(target, context, byte_count, abi);
    const uint64_t needed = total_size(registers);
    if (needed > static_cast<uint64_t>(std::max(0, data.size()))) {
        Error::Raise(short_payload_number,
                     PayloadTooShortText(static_cast<int>(std::min<uint64_t>(
                                             needed, std::numeric_limits<int>::max())),
                                         data.size()));
    }
    std::size_t offset = 0;
    for (const auto& entry : registers) {
        destination.push_back(ReadRegisterValue(data.data() + offset, entry.second, big_endian));
        offset += entry.second;
    }
}

void DeviceBase::WriteRegister(const TargetSelector& target, uint32_t context, uint32_t byte_count,
                               const std::vector<integer_variant>& source, uint32_t abi) {
    const bool big_endian = RegistersBigEndian(target, context == msa_context);
    const targets::context_register_list registers =
        targets::context_registers(abi, targets::context_name(abi, context, byte_count));
    if (source.size() < registers.size()) {
        Error::Raise(register_data_number, zel::format_text(value_count_format, context,
                                                            static_cast<unsigned>(registers.size()),
                                                            static_cast<unsigned>(source.size())));
    }
    const uint64_t needed = total_size(registers);
    if (needed > byte_count) {
        Error::Raise(register_data_number,
                     zel::format_text(context_overflow_format, context, byte_count,
                                      static_cast<unsigned long long>(needed)));
    }
    std::vector<uint8_t> packed;
    packed.reserve(byte_count);
    for (std::size_t i = 0; i < registers.size(); ++i) {
        AppendRegisterValue(packed, source[i], registers[i].second, big_endian);
    }
    packed.resize(byte_count, 0);
    WriteContext(target, context, MessageBuffer::CopyOf(packed.data(), packed.size()), abi);
}

SettingMap DeviceBase::ReadRegisterByName(const TargetSelector& target, uint32_t abi,
                                          const std::string& context_name) {
    const bool big_endian = RegistersBigEndian(target, lower(context_name) == msa_context_name);
    const uint32_t context = targets::context_number(abi, context_name);
    const targets::context_register_list registers = targets::context_registers(abi, context_name);
    const uint64_t needed = total_size(registers);
    const MessageBuffer data = ReadContext(target, context, static_cast<uint32_t>(needed), abi);
    if (needed > static_cast<uint64_t>(std::max(0, data.size()))) {
        Error::Raise(short_payload_number,
                     PayloadTooShortText(static_cast<int>(std::min<uint64_t>(
                                             needed, std::numeric_limits<int>::max())),
                                         data.size()));
    }
    SettingMap values;
    std::size_t offset = 0;
    for (const auto& entry : registers) {
        values[targets::register_name(abi, entry.first)] =
            ReadRegisterValue(data.data() + offset, entry.second, big_endian);
        offset += entry.second;
    }
    return values;
}

void DeviceBase::WriteRegisterByName(const TargetSelector& target, uint32_t abi,
                                     const std::string& context_name, const SettingMap& values) {
    const bool big_endian = RegistersBigEndian(target, lower(context_name) == msa_context_name);
    const uint32_t context = targets::context_number(abi, context_name);
    const targets::context_register_list registers = targets::context_registers(abi, context_name);
    std::vector<uint8_t> packed;
    for (const auto& entry : registers) {
        const auto found = values.find(targets::register_name(abi, entry.first));
        AppendRegisterValue(packed, found != values.end() ? found->second : integer_variant(),
                            entry.second, big_endian);
    }
    WriteContext(target, context, MessageBuffer::CopyOf(packed.data(), packed.size()), abi);
}

void DeviceBase::WriteRegistersByIndex(const TargetSelector& target,
                                       const std::vector<uint32_t>& ids,
                                       const std::vector<integer_variant>& values, uint32_t abi) {
    std::map<uint32_t, integer_variant> by_id;
    const std::size_t pairs = std::min(ids.size(), values.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        by_id[ids[i]] = values[i];
    }
    std::vector<uint32_t> sorted_ids;
    std::vector<integer_variant> sorted_values;
    for (const auto& entry : by_id) {
        sorted_ids.push_back(entry.first);
        sorted_values.push_back(entry.second);
    }
    WriteRegisters(target, RegisterEntries(sorted_ids, abi), sorted_values, abi);
}

std::vector<integer_variant> DeviceBase::ReadRegistersByIndex(const TargetSelector& target,
                                                              const std::vector<uint32_t>& ids,
                                                              uint32_t abi) {
    std::vector<uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<integer_variant> values =
        ReadRegisters(target, RegisterEntries(sorted, abi), abi);
    return in_caller_order(ids, sorted, values);
}

ReadModWriteResult DeviceBase::ReadModWriteRegistersByIndex(const TargetSelector& target,
                                                            const std::vector<uint32_t>& ids,
                                                            uint64_t value, uint64_t mask,
                                                            const ReadModWriteOptions& options,
                                                            uint32_t abi) {
    std::vector<uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    const ReadModWriteResult sorted_result =
        ReadModWriteRegisters(target, RegisterEntries(sorted, abi), value, mask, options, abi);
    ReadModWriteResult result;
    if (options.old_values != 0) {
        result.first = in_caller_order(ids, sorted, sorted_result.first);
    }
    if (options.new_values != 0) {
        result.second = in_caller_order(ids, sorted, sorted_result.second);
    }
    return result;
}

ReadModWriteResult DeviceBase::GenericReadModWriteRegisters(const TargetSelector& target,
                                                            const RegisterList& entries,
                                                            uint64_t value, uint64_t mask,
                                                            const ReadModWriteOptions& options,
                                                            uint32_t abi) {
    ReadModWriteResult result;
    const std::vector<integer_variant> old_values = ReadRegisters(target, entries, abi);
    if (options.old_values != 0) {
        result.first = old_values;
    }
    WriteRegisters(target, entries, TransformValues(old_values, options.operation, value, mask),
                   abi);
    if (options.new_values != 0) {
        result.second = ReadRegisters(target, entries, abi);
    }
    if (options.restore != 0) {
        WriteRegisters(target, entries, old_values, abi);
    }
    return result;
}

ReadModWriteResult DeviceBase::EmulatedReadModWrite(const TargetSelector& target,
                                                    const TargetAddress& address, uint32_t count,
                                                    uint32_t flags, uint32_t value, uint32_t mask,
                                                    uint32_t /*element_size*/, bool swap,
                                                    uint32_t memory_type) {
    const ReadModWriteOptions options = ReadModWriteOptions::FromFirstWord(flags);
    if (options.operation >= 3) {
        Error::Raise(bad_parameter_number, unsupported_operation);
    }
    // One word more than the count, as the probe's own command handles.
    const uint64_t words = uint64_t{count} + 1;
    if (words > std::numeric_limits<uint32_t>::max() / sizeof(uint32_t)) {
        Error::Raise(
            bad_parameter_number,
            zel::format_text(too_many_words_format, static_cast<unsigned long long>(words)));
    }
    nail_mem_accessor<unsigned int> memory(*this, target);
    const zel::address_range range(address, words * sizeof(uint32_t));
    const auto type = static_cast<uint8_t>(memory_type);

    std::vector<uint32_t> old_words(static_cast<std::size_t>(words), 0);
    std::vector<uint32_t> new_words(static_cast<std::size_t>(words), value);
    const bool read_first = options.operation != 0 || mask != 0xFFFFFFFFu || options.restore != 0 ||
                            options.old_values != 0;
    if (read_first) {
        memory::request read(target.thread, range, reinterpret_cast<uint8_t*>(old_words.data()),
                             type);
        memory.read(read);
        for (std::size_t i = 0; i < old_words.size(); ++i) {
            const uint32_t old = old_words[i];
            uint32_t r = value;
            if (options.operation == 1) {
                r = old + value;
            } else if (options.operation == 2) {
                r = old ^ value;
            }
            new_words[i] = (old & ~mask) | (r & mask);
        }
    }
    const memory::request write(target.thread, range,
                                reinterpret_cast<const uint8_t*>(new_words.data()), type);
    memory.write(write);

    std::vector<uint32_t> read_back;
    if (options.new_values != 0) {
        read_back.assign(static_cast<std::size_t>(words), 0);
        memory::request again(target.thread, range, reinterpret_cast<uint8_t*>(read_back.data()),
                              type);
        memory.read(again);
    }
    if (options.restore != 0) {
        const memory::request restore(target.thread, range,
                                      reinterpret_cast<const uint8_t*>(old_words.data()), type);
        memory.write(restore);
    }
    // The values read first come before those read back.
    std::vector<uint32_t> collected;
    if (options.old_values != 0) {
        collected = old_words;
    }
    collected.insert(collected.end(), read_back.begin(), read_back.end());
    if (swap) {
        swap_words(collected);
    }
    return SplitReadModWriteResult(collected, flags, static_cast<uint32_t>(words));
}

void DeviceBase::ReflashFromStream(std::istream& image, const std::string& name,
                                   zel::progress& progress) {
    const std::istream::pos_type start = image.tellg();
    image.seekg(0, std::ios::end);
    const std::istream::pos_type end = image.tellg();
    image.seekg(start);
    if (start == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || !image) {
        throw std::runtime_error(zel::format_text(read_failed_format, name.c_str()));
    }
    const auto size = static_cast<uint64_t>(end - start);
    if (size == 0) {
        throw std::runtime_error(zel::format_text(zero_length_format, name.c_str()));
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        throw std::runtime_error(zel::format_text(too_large_format, name.c_str(),
                                                  static_cast<unsigned long long>(size)));
    }
    const uint32_t transmit = MaxTransmitPayload();
    if (transmit <= flash_data_fixed) {
        Error::Raise(bad_parameter_number, no_room_for_data);
    }
    const uint32_t chunk = transmit - flash_data_fixed;

    progress.log(zel::log_level::info, std::string(), requesting_flash_start);
    FlashStart(static_cast<uint32_t>(size));

    zel::progress_multiplexer parts(progress);
    zel::progress& sending = *parts.AddClient(1);
    zel::progress& flashing = *parts.AddClient(2);
    zel::progress& rebooting = *parts.AddClient(6);

    progress.log(zel::log_level::info, std::string(), sending_firmware);
    std::vector<uint8_t> buffer(chunk);
    uint64_t remaining = size;
    while (remaining > 0) {
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(chunk, remaining));
        if (!image.read(reinterpret_cast<char*>(buffer.data()), length)) {
            throw std::runtime_error(zel::format_text(read_failed_format, name.c_str()));
        }
        FlashData(buffer.data(), length);
        remaining -= length;
        sending.set_percentage(100.0 -
                               static_cast<double>(remaining) * 100.0 / static_cast<double>(size));
    }

    progress.log(zel::log_level::info, std::string(), writing_flash);
    TimeoutRestorer restorer(*this);
    SetCommandTimeout(std::max(restorer.saved(), flash_write_timeout_us));
    FlashEnd(flashing);
    Transport().WaitForReboot(*this, rebooting);
    ReadVersion();
    progress.set_percentage(100.0);
}

} // namespace Nail
