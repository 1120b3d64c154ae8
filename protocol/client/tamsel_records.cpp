#include "protocol/client/tamsel_records.h"

#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace Nail {

const char* const kTamselBannerFormat = "$ZELVersion: %d.%d.%d.%d %s $";

namespace {

// The characters that separate capability words.
const char* const capability_separators = " \t\n\r\v";

constexpr uint16_t software_break_bit = 0x4000;
constexpr uint16_t hardware_break_bit = 0x8000;

enum class StatusExtra {
    none,
    implicit_stop,
    step_acknowledge,
    software_break,
    hardware_break,
    resetting,
    powered_off,
};

struct StateSignal {
    uint8_t number;
    uint8_t category;
    StatusExtra extra;
};

// The signal number and category of each Tamsel state, by state code.
constexpr std::array<StateSignal, 21> state_signals = {{
    {0, 0, StatusExtra::none},             // running
    {1, 0, StatusExtra::none},             // stopped
    {2, 1, StatusExtra::implicit_stop},    // halted_by_probe
    {2, 1, StatusExtra::step_acknowledge}, // single_stepped
    {2, 1, StatusExtra::none},             // exception
    {2, 2, StatusExtra::none},             // memory_fault
    {2, 1, StatusExtra::software_break},   // sw_break
    {2, 1, StatusExtra::hardware_break},   // hw_break
    {3, 7, StatusExtra::none},             // expected_reset
    {3, 8, StatusExtra::none},             // unexpected_reset
    {4, 8, StatusExtra::none},             // soft_reset
    {6, 0, StatusExtra::none},             // running_no_debug
    {7, 0, StatusExtra::resetting},        // in_reset
    {10, 0, StatusExtra::none},            // core_offline
    {10, 0, StatusExtra::powered_off},     // target_offline
    {2, 14, StatusExtra::none},            // pyrn_locked_up
    {11, 0, StatusExtra::none},            // target_not_ready
    {12, 0, StatusExtra::none},            // vpe_has_no_tcs
    {13, 0, StatusExtra::none},            // powered_off
    {14, 0, StatusExtra::none},            // debugging_disabled
    {12, 0, StatusExtra::none},            // thread_offline
}};

constexpr bool host_is_big_endian() {
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

} // namespace

FirmwareVersion TamselFirmwareVersion(const TamselProbeInfo& info) {
    FirmwareVersion version;
    version.major = info.vmajor;
    version.minor = info.vminor;
    version.build = info.revision;
    version.revision = info.build_number;
    version.banner = zel::format_text(
        kTamselBannerFormat, static_cast<int>(version.major), static_cast<int>(version.minor),
        static_cast<int>(version.build), static_cast<int>(version.revision), version.name.c_str());
    return version;
}

bool FirmwareOlderThan(const FirmwareVersion& version, int32_t major, int32_t minor, int32_t build,
                       int32_t revision) {
    const auto have = std::make_tuple(
        static_cast<int32_t>(version.major), static_cast<int32_t>(version.minor),
        static_cast<int32_t>(version.build), static_cast<int32_t>(version.revision));
    return have < std::make_tuple(major, minor, build, revision);
}

CapabilityMap ParseCapabilities(const std::string& text) {
    CapabilityMap capabilities;
    for (const std::string& word : zel::tokenize(text, capability_separators)) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            capabilities.emplace(word, std::string());
        } else {
            capabilities.emplace(word.substr(0, equals), word.substr(equals + 1));
        }
    }
    return capabilities;
}

CoreConfig CoreConfigFromEndian(uint8_t endian) {
    CoreConfig config;
    config.command = (endian & kCommandOrderBit) ? 0 : 1;
    config.memory_data = (endian & kMemoryDataOrderBit) ? 0 : 1;
    config.register_data = (endian & kRegisterDataOrderBit) ? 0 : 1;
    config.variable_params = (endian & kVariableParamsOrderBit) ? 0 : 1;
    config.channel_data = (endian & kChannelDataOrderBit) ? 0 : 1;
    config.target = (endian & kTargetOrderBit) ? 0 : 1;
    config.unused_bits = static_cast<uint8_t>(endian & kUnnamedOrderBits);
    return config;
}

AccessOptions CoreAccessOptions(const CoreConfig& config) {
    return DecodeByteOrderFlags(EncodeByteOrderFlags(config));
}

TargetStatus TamselToTargetStatus(const TamselStatus& status, uint32_t kind) {
    TargetStatus result;
    result.pc = static_cast<uint32_t>(status.pc);
    result.pc_high = static_cast<uint32_t>(status.pc >> 32);
    // A Jov core's stop flags come in the flags word, not in the state data: its run status
    // (software break, hardware break, step) is read from them.
    const auto data =
        static_cast<uint16_t>(kind == jov_status_kind ? status.flags_low : status.state_data);
    result.step_acknowledge = (data & step_acknowledge_bit) != 0;
    result.implicit_stop = (data & implicit_stop_bit) != 0;
    result.extended_status_data = static_cast<uint16_t>(data & 0xFE7F);
    result.target_history.console_resetting = status.reset_occurred;
    result.target_history.console_powered_off = status.target_powered_off;

    if (status.state < state_signals.size()) {
        const StateSignal& signal = state_signals[static_cast<std::size_t>(status.state)];
        result.signal_number = signal.number;
        result.signal_category = signal.category;
        const bool breakpoint_kind = kind == breakpoint_kind_a || kind == breakpoint_kind_b;
        switch (signal.extra) {
        case StatusExtra::none:
            break;
        case StatusExtra::implicit_stop:
            result.implicit_stop = true;
            break;
        case StatusExtra::step_acknowledge:
            result.step_acknowledge = true;
            break;
        case StatusExtra::software_break:
            if (breakpoint_kind) {
                result.extended_status_data |= software_break_bit;
            }
            break;
        case StatusExtra::hardware_break:
            if (breakpoint_kind) {
                result.extended_status_data |= hardware_break_bit;
            }
            break;
        case StatusExtra::resetting:
            result.target_status.console_resetting = true;
            break;
        case StatusExtra::powered_off:
            result.target_status.console_powered_off = true;
            break;
        }
    }
    result.target_status.stub_1k_loaded = true;
    return result;
}

uint32_t ReadModWriteOperationWord(const ReadModWriteOptions& options) {
    uint32_t word = 0;
    if (options.restore != 0) {
        word |= 1u << 11;
    }
    if (options.new_values != 0) {
        word |= 1u << 10;
    }
    if (options.old_values != 0) {
        word |= 1u << 9;
    }
    word |= (uint32_t{options.operation} * 2u) & 0xFFu;
    word |= options.atomic;
    word |= options.further_bits & 0xFFFFF100u;
    return word;
}

uint8_t ReadCacheFlagsByte(const CacheFlags& flags) {
    uint8_t byte = static_cast<uint8_t>(flags.further & 0xF8);
    if (flags.eva != 0) {
        byte |= 0x04;
    }
    if (flags.skip_invalid != 0) {
        byte |= 0x02;
    }
    return static_cast<uint8_t>(byte | flags.tag_only);
}

ProbeConfig TamselProbeConfig(uint32_t product_flash_code) {
    ProbeConfig config;
    config.xq_type = 1;
    config.must_be_one = 1;
    config.product_flash_code = static_cast<uint8_t>(product_flash_code);
    return config;
}

uint32_t MemoryChunkFactor(uint64_t bytes) {
    const uint64_t factor = (bytes + 4000) / 8000 + 1;
    return static_cast<uint32_t>(std::min<uint64_t>(factor, UINT32_MAX));
}

void CopyElements(void* destination, const void* source, std::size_t count,
                  std::size_t element_size, bool reverse) {
    const std::size_t bytes = count * element_size;
    if (bytes == 0) {
        return;
    }
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    if (!reverse || element_size == 1) {
        std::memmove(out, in, bytes);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::reverse_copy(in + i * element_size, in + (i + 1) * element_size,
                          out + i * element_size);
    }
}

bool HostOrderDiffers(uint32_t order) {
    return (order == 1) != host_is_big_endian();
}

std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words, bool big_endian) {
    std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
    CopyElements(bytes.data(), words.data(), words.size(), sizeof(uint32_t),
                 big_endian && !host_is_big_endian());
    return bytes;
}

std::vector<uint32_t> BytesToWords(const uint8_t* bytes, std::size_t size, bool big_endian) {
    std::vector<uint32_t> words(bytes != nullptr ? size / sizeof(uint32_t) : 0);
    CopyElements(words.data(), bytes, words.size(), sizeof(uint32_t),
                 big_endian && !host_is_big_endian());
    return words;
}

std::string SelectorListText(const std::vector<TargetSelector>& targets) {
    std::string text;
    for (const TargetSelector& target : targets) {
        if (!text.empty()) {
            text += ",";
        }
        text += TargetSelectorText(target);
    }
    return text;
}

} // namespace Nail
