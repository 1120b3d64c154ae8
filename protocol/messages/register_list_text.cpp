#include "protocol/messages/register_list_text.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "foundation/base/byte_swap.h"
#include "protocol/messages/text_form.h"
#include "targets/register_naming.h"

namespace Nail {

namespace {

constexpr std::size_t kDescriptorSize = 8;
constexpr std::size_t kPairsPerRow = 6;
const char* const kRowStart = "\n           "; // a line feed and eleven blanks

uint32_t order_of_option(uint32_t option) {
    return option != 0 ? 1 : 0;
}

struct Pair {
    std::string name;
    std::string value;
};

std::string join_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += names[i];
    }
    return text;
}

std::string lay_out(const std::vector<Pair>& pairs) {
    std::size_t widths[kPairsPerRow] = {};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::size_t& width = widths[i % kPairsPerRow];
        width = std::max(width, pairs[i].name.size());
    }
    std::string text;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::size_t column = i % kPairsPerRow;
        if (column == 0) {
            text += kRowStart;
        }
        text += pairs[i].name;
        text.append(widths[column] - pairs[i].name.size(), ' ');
        text += '=';
        text += pairs[i].value;
        text += ' ';
    }
    return text;
}

std::string name_of(const PrintOptions& options, uint32_t index) {
    return targets::register_display_name(options.abi, index);
}

std::string list_text(const PrintOptions& options,
                      const std::vector<xq::register_entry>& descriptors,
                      const MessageView& values) {
    if (values.size() == 0) {
        std::vector<std::string> names;
        names.reserve(descriptors.size());
        for (const xq::register_entry& entry : descriptors) {
            names.push_back(name_of(options, entry.index));
        }
        return join_names(names);
    }
    const uint32_t order = order_of_option(options.register_data_order);
    std::vector<Pair> pairs;
    uint64_t position = 0;
    for (const xq::register_entry& entry : descriptors) {
        // Sizes 1 and 2 sit in a whole 32-bit word; anything else needs its own bytes.
        const uint64_t needed = entry.size <= 2 && entry.size != 0 ? 4 : entry.size;
        if (position >= values.size() || needed > values.size() - position) {
            break;
        }
        const MessageView value =
            values.slice(static_cast<std::size_t>(position), static_cast<std::size_t>(needed));
        pairs.push_back(
            {name_of(options, entry.index), RegisterValueText(value, entry.size, order)});
        position += RegisterValueSlot(entry.size);
    }
    return lay_out(pairs);
}

std::vector<xq::register_entry> read_descriptors(const PrintOptions& options,
                                                 const MessageView& bytes) {
    const uint32_t order = order_of_option(options.variable_params_order);
    std::vector<xq::register_entry> descriptors;
    descriptors.reserve(bytes.size() / kDescriptorSize);
    for (std::size_t offset = 0; bytes.has(offset, kDescriptorSize); offset += kDescriptorSize) {
        descriptors.push_back({bytes.u32(offset, order), bytes.u32(offset + 4, order)});
    }
    return descriptors;
}

// The value of a context register: words in the data order, the most significant word first
// when word_order is 1.
std::string context_value_text(const MessageView& value, uint32_t size, uint32_t data_order,
                               uint32_t word_order) {
    switch (size) {
    case 1:
        return hex2(value.u8(0));
    case 2:
        return hex4(value.u16(0, data_order));
    case 4:
        return hex8(value.u32(0, data_order));
    case 8:
    case 16: {
        const std::size_t words = size / 4;
        std::string text;
        for (std::size_t i = 0; i < words; ++i) {
            const std::size_t word = word_order == 1 ? i : words - 1 - i;
            text += hex8(value.u32(word * 4, data_order));
        }
        return text;
    }
    default:
        return std::string();
    }
}

// Splits a request payload into its descriptors (at most `count`, at most what is there) and
// the bytes behind them.
std::pair<MessageView, MessageView>
counted_descriptors(const MessageView& payload, std::size_t count_offset, std::size_t first) {
    const uint32_t count = payload.u32(count_offset);
    const MessageView area = payload.from(first);
    const std::size_t present = area.size() / kDescriptorSize;
    const std::size_t used = std::min<std::size_t>(count, present);
    return {area.slice(0, used * kDescriptorSize), area.from(used * kDescriptorSize)};
}

} // namespace

uint32_t RegisterValueSlot(uint32_t size) {
    return size == 1 || size == 2 ? 4 : size & ~3u;
}

std::string RegisterValueText(const MessageView& value, uint32_t size, uint32_t order) {
    const uint32_t o = order_of_option(order);
    switch (size) {
    case 1:
        return hex2(value.u32(0, o) & 0xFFu);
    case 2:
        return hex4(value.u32(0, o) & 0xFFFFu);
    case 4:
        return hex8(value.u32(0, o));
    case 8:
        return hex16(value.u64(0, o));
    case 16: {
        // The whole 128-bit value in the order: big-endian puts its most significant byte first.
        std::string text;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t word = o == 1 ? i : 3 - i;
            text += hex8(value.u32(word * 4, o));
        }
        return text;
    }
    default:
        return std::string();
    }
}

std::string FormatRegisterList(const PrintOptions& options, const MessageView& descriptors,
                               const MessageView& values) {
    return list_text(options, read_descriptors(options, descriptors), values);
}

std::string FormatRegisterList(const PrintOptions& options,
                               const std::vector<xq::register_entry>& descriptors,
                               const MessageView& values) {
    return list_text(options, descriptors, values);
}

std::string FormatContextRegisters(const PrintOptions& options, uint32_t data_order,
                                   uint32_t word_order, uint32_t context_mode,
                                   uint32_t context_size, const MessageView& block) {
    const std::string name = targets::context_name(options.abi, context_mode, context_size);
    const targets::context_register_list registers = targets::context_registers(options.abi, name);
    std::string text = "name=" + name + " registers=";
    if (block.size() == 0) {
        std::vector<std::string> names;
        for (const auto& reg : registers) {
            names.push_back(name_of(options, reg.first));
        }
        return text + join_names(names);
    }
    const uint32_t bytes_order = order_of_option(data_order);
    const uint32_t words_order = order_of_option(word_order);
    std::vector<Pair> pairs;
    uint64_t position = 0;
    for (const auto& reg : registers) {
        const uint32_t size = reg.second;
        if (position >= block.size() || size > block.size() - position) {
            break;
        }
        const MessageView value =
            block.slice(static_cast<std::size_t>(position), static_cast<std::size_t>(size));
        pairs.push_back({name_of(options, reg.first),
                         context_value_text(value, size, bytes_order, words_order)});
        position += size;
    }
    return text + lay_out(pairs);
}

std::string ContextModeName(uint32_t mode) {
    static const EnumName names[] = {
        {0, "general"},
        {1, "fpu"},
        {2, "ubc"},
        {3, "hbc"},
        {4, "mmu"},
        {5, "dsp"},
        {6, "all_normal"},
        {7, "hbc_7055"},
        {8, "control"},
        {9, "dsp_ext"},
        {10, "static_config"},
        {11, "hw_call_stack"},
        {12, "real_time_trace_ctrl"},
        {0xFFFFFFFFu, "bad_context"},
    };
    return EnumText("context_mode", mode, names, hex8);
}

std::string XqRegisterRequestText(const PrintOptions& options, const MessageView& request) {
    const auto parts = counted_descriptors(XqPayload(request), 2, 6);
    return "registers=" + FormatRegisterList(options, parts.first, parts.second);
}

std::string XqRegisterReplyText(const PrintOptions& options, const MessageView& values,
                                const MessageView& request) {
    return "registers=" + FormatRegisterList(options, XqPayload(request).from(6), values);
}

std::string TslRegisterRequestText(const PrintOptions& options, const MessageView& request) {
    const auto parts = counted_descriptors(TslPayload(request), 8, 12);
    return "registers=" + FormatRegisterList(options, parts.first, parts.second);
}

std::string TslRegisterReplyText(const PrintOptions& options, const MessageView& values,
                                 const MessageView& request) {
    return "registers=" + FormatRegisterList(options, TslPayload(request).from(12), values);
}

std::string TslReadModWriteRegistersReplyText(const PrintOptions& options, const MessageView& reply,
                                              const MessageView& request) {
    const MessageView request_payload = TslPayload(request);
    const OperationWord operation = DecodeOperationWord(request_payload.u32(8));
    const MessageView descriptors = request_payload.from(32);
    const MessageView values = TslPayload(reply);
    const std::size_t whole_words = ~std::size_t(3);
    std::size_t part = values.size() & whole_words;
    if (operation.old_values && operation.new_values) {
        part = (values.size() / 2) & whole_words;
    }
    FieldText text;
    std::size_t start = 0;
    if (operation.old_values) {
        text.add("old_values",
                 StripTrailing(FormatRegisterList(options, descriptors, values.slice(0, part))));
        start = part;
    }
    if (operation.new_values) {
        text.add("new_values", StripTrailing(FormatRegisterList(options, descriptors,
                                                                values.slice(start, part))));
    }
    return text.str();
}

OperationWord DecodeOperationWord(uint32_t word) {
    OperationWord operation;
    operation.restore = (word >> 11) & 1u;
    operation.new_values = (word >> 10) & 1u;
    operation.old_values = (word >> 9) & 1u;
    operation.op = static_cast<uint8_t>((word >> 1) & 0x7Fu);
    operation.atomic = word & 1u;
    operation.unused = word & ~0xEFFu;
    return operation;
}

std::string OperationWordText(uint32_t word) {
    const OperationWord operation = DecodeOperationWord(word);
    auto bit = [](bool value) { return value ? "1" : "0"; };
    return std::string("restore:") + bit(operation.restore) +
           " new_values:" + bit(operation.new_values) + " old_values:" + bit(operation.old_values) +
           " op:" + hex2(operation.op) + " atomic:" + bit(operation.atomic) +
           " unused_bits:" + hex8(operation.unused);
}

CoreByteOrders DecodeCoreByteOrders(uint32_t word) {
    CoreByteOrders orders;
    orders.command = !(word & 0x01u);
    orders.memory_data = !(word & 0x02u);
    orders.register_data = !(word & 0x04u);
    orders.variable_params = !(word & 0x08u);
    orders.channel_data = !(word & 0x10u);
    orders.target = !(word & 0x40u);
    orders.spare = static_cast<uint8_t>(word & 0xA0u);
    return orders;
}

ProbeByteOrders DecodeProbeByteOrders(uint32_t word) {
    ProbeByteOrders orders;
    orders.command_little = word & 0x01u;
    orders.memory_data_little = word & 0x02u;
    orders.register_data_little = word & 0x04u;
    orders.variable_params_little = word & 0x08u;
    orders.channel_data_little = word & 0x10u;
    orders.rest = word & ~0x1Fu;
    return orders;
}

uint64_t Swap64(uint64_t value) {
    uint32_t high = static_cast<uint32_t>(value >> 32);
    uint32_t low = static_cast<uint32_t>(value);
    zel::byte_swap32(&high);
    zel::byte_swap32(&low);
    return (static_cast<uint64_t>(low) << 32) | high;
}

std::string ByteText(uint8_t value, unsigned radix, unsigned width, char fill) {
    if (radix < 2 || radix > 36) {
        throw std::invalid_argument("radix " + std::to_string(radix) + " is outside 2 to 36");
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    unsigned rest = value;
    do {
        text.insert(text.begin(), digits[rest % radix]);
        rest /= radix;
    } while (rest != 0);
    const std::size_t wanted = std::min(width, 64u);
    if (text.size() < wanted) {
        text.insert(0, wanted - text.size(), fill);
    }
    return text;
}

} // namespace Nail
