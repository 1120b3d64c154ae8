#include "protocol/messages/text_form.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "protocol/messages/hex_dump.h"

namespace Nail {

namespace {
std::string hex_digits(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*" PRIx64, width, value);
    return text;
}
} // namespace

std::string hex1(uint64_t value) {
    return hex_digits(value, 1);
}
std::string hex2(uint64_t value) {
    return hex_digits(value, 2);
}
std::string hex4(uint64_t value) {
    return hex_digits(value, 4);
}
std::string hex8(uint64_t value) {
    return hex_digits(value, 8);
}
std::string hex16(uint64_t value) {
    return hex_digits(value, 16);
}

FieldText& FieldText::add(const std::string& name, const std::string& value) {
    items_.push_back(name + "=" + value);
    return *this;
}

FieldText& FieldText::raw(const std::string& item) {
    items_.push_back(item);
    return *this;
}

std::string FieldText::str() const {
    std::string text;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i != 0) {
            text += ", ";
        }
        text += items_[i];
    }
    return text;
}

const char* BitText(uint64_t word, unsigned bit) {
    return ((word >> bit) & 1u) ? "1" : "0";
}

std::size_t ShownCount(std::size_t count, int limit) {
    return limit < 0 ? 0 : std::min(count, static_cast<std::size_t>(limit));
}

std::string TextField(const MessageView& message, std::size_t offset, std::size_t max_size) {
    return zel::escape(message.text(offset, max_size));
}

std::string QuotedData(const uint8_t* data, std::size_t count, int limit) {
    std::string bytes(reinterpret_cast<const char*>(data), data ? ShownCount(count, limit) : 0);
    return "[" + std::to_string(count) + "]\"" + zel::escape(bytes) + "\"";
}

std::string DataBlock(const uint8_t* data, std::size_t count, int limit, unsigned indent,
                      unsigned group_size, int byte_order) {
    std::string text = "data=[" + std::to_string(count) + "]\n";
    if (data != nullptr) {
        hex_dump(text, data, ShownCount(count, limit), indent, group_size, byte_order,
                 TargetAddress(0, TargetAddress::kind_32));
    }
    return StripTrailing(text);
}

std::string StripTrailing(std::string text) {
    std::size_t end = text.find_last_not_of(" \t\r\n\v");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string UnknownValue(const char* enumeration, const std::string& value_text) {
    return std::string("<unknown value for ") + enumeration + " : " + value_text + ">";
}

std::string EnumText(const char* enumeration, uint64_t value, const EnumName* table,
                     std::size_t table_size, std::string (*hex_form)(uint64_t)) {
    for (std::size_t i = 0; i < table_size; ++i) {
        if (table[i].value == value) {
            return table[i].name;
        }
    }
    return UnknownValue(enumeration, hex_form(value));
}

std::string FlagWordText(uint64_t word, const FlagName* flags, std::size_t count,
                         std::string (*hex_form)(uint64_t)) {
    std::string text;
    uint64_t rest = word;
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t mask = uint64_t(1) << flags[i].bit;
        text += std::string(flags[i].name) + ":" + ((word & mask) ? "1" : "0") + " ";
        rest &= ~mask;
    }
    return text + "unused_bits:" + hex_form(rest);
}

std::string ByteOrderText(uint32_t order) {
    return order == 1 ? "big" : "little";
}

std::vector<TargetSelector> TargetRecords(const PrintOptions& options, const MessageView& bytes) {
    const uint32_t order = options.variable_params_order != 0 ? 1 : 0;
    std::vector<TargetSelector> targets;
    for (std::size_t offset = 0; bytes.has(offset, 12); offset += 12) {
        const uint32_t thread_word = bytes.u32(offset + 8, order);
        const int16_t tc =
            (thread_word & 0x8000u) ? static_cast<int16_t>(thread_word >> 16) : int16_t(-1);
        targets.emplace_back(bytes.u32(offset, order), bytes.u32(offset + 4, order),
                             static_cast<uint16_t>(thread_word & 0x7FFFu), tc);
    }
    return targets;
}

std::string JoinTargetTexts(const std::vector<TargetSelector>& targets,
                            const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i != 0) {
            text += separator;
        }
        text += TargetSelectorText(targets[i]);
    }
    return text;
}

std::string TargetListText(const PrintOptions& options, const MessageView& bytes) {
    return JoinTargetTexts(TargetRecords(options, bytes), ",");
}

const EnumName kResetTypeNames[10] = {
    {0, "probe"},         {1, "soft"},         {2, "hard_run"}, {3, "hard_halt"}, {4, "hard_auto"},
    {5, "hard_all_halt"}, {6, "hard_all_run"}, {7, "tap_both"}, {8, "tap_async"}, {9, "tap_sync"},
};

const EnumName kScopeNames[3] = {
    {0, "probe"},
    {1, "soc"},
    {2, "core"},
};

const EnumName kTraceCommandNames[6] = {
    {0, "stop_trace"},
    {1, "start_one_shot"},
    {2, "start_circular_buffer"},
    {3, "start_continuous_streaming"},
    {4, "start_download"},
    {5, "stop_download"},
};

const EnumName kTraceTypeNames[3] = {
    {0, "imon_and_trace"},
    {1, "trace_only"},
    {2, "imon_only"},
};

std::string TargetStatusName(uint32_t status) {
    static const EnumName names[] = {
        {0, "running"},           {1, "stopped"},
        {2, "halted_by_probe"},   {3, "single_stepped"},
        {4, "exception"},         {5, "memory_fault"},
        {6, "sw_break"},          {7, "hw_break"},
        {8, "expected_reset"},    {9, "unexpected_reset"},
        {10, "soft_reset"},       {11, "running_no_debug"},
        {12, "in_reset"},         {13, "core_offline"},
        {14, "target_offline"},   {15, "pyrn_locked_up"},
        {16, "target_not_ready"}, {17, "vpe_has_no_tcs"},
        {18, "powered_off"},      {19, "debugging_disabled"},
        {20, "thread_offline"},
    };
    return EnumText("status", status, names, hex16);
}

std::string XQModeName(uint32_t mode) {
    static const EnumName names[] = {
        {0, "uncommitted"}, {1, "autodetected"}, {2, "table"}, {3, "scanonly"}, {4, "failsafe"},
    };
    for (const EnumName& entry : names) {
        if (entry.value == mode) {
            return entry.name;
        }
    }
    return UnknownValue("mode", hex4(mode & 0xFFFFu));
}

std::string TraceStatusName(int32_t status) {
    static const EnumName names[] = {
        {0, "stopped"},
        {1, "one_shot"},
        {2, "circular_buffer"},
        {3, "continuous_streaming"},
        {4, "downloading"},
        {static_cast<uint64_t>(-3), "file_not_writable"},
        {static_cast<uint64_t>(-2), "pending_socket_connection"},
        {static_cast<uint64_t>(-1), "trace_overflow"},
    };
    for (const EnumName& entry : names) {
        if (static_cast<int64_t>(entry.value) == status) {
            return entry.name;
        }
    }
    return UnknownValue("trace_status", hex8(static_cast<uint32_t>(status)));
}

} // namespace Nail
