#include "cores/framework/dcl/operands.h"

#include "cores/framework/dcl/context.h"
#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/listing.h"
#include "cores/framework/shared_constants.h"
#include "foundation/text/strings.h"

#include <cstring>

namespace dcl {

namespace {

const char* const not_source_suffix = " is not a valid source operand";
const char* const not_destination_suffix = " is not a valid destination operand";
const char* const unknown_description_text = "Unknown operand description ";
const char* const zero_count_text = "Operand count of 0 in operand description ";
const char* const immediate_destination_text = "Immediate data is not a valid destination operand";
const char* const command_list_destination_text =
    "Command lists are not a valid destination operand";
const char* const immediate_width_text =
    "64 bit data must be used with immediate_data64 operand type";
const char* const target_address64_text = "target_address64 not implemented";
const char* const unknown_predefined_text = "Unknown predefined command list ";
const char* const invalid_memory_text = "Invalid memory location ";
const char* const unknown_register_text = "Unknown register number ";
const char* const no_collated_loads_text = "This operand does not support collated loads";
const char* const no_collated_stores_text = "This operand does not support collated stores";
const char* const not_implemented_text = "Not implemented : ";

// Positions in the reserved names of the language.
constexpr std::size_t null_name = 0;
constexpr std::size_t trigger_name = 4;

// Addresses are 32-bit and a range's end is exclusive, so the last usable end is 0xFFFFFFFF.
constexpr std::uint64_t address_space_end = 0xFFFFFFFFu;

std::string descriptor_text(std::uint8_t descriptor) {
    return zel::format_text("0x%02x", descriptor);
}

[[noreturn]] void fail_invalid_memory(std::uint8_t memory_type, std::uint64_t address) {
    fail<exception_codes::invalid_memory_location>(invalid_memory_text +
                                                   zel::format_text("0x%02x", memory_type) + ":" +
                                                   hex8(static_cast<std::uint32_t>(address)));
}

// The end of [start, start + length); a range that leaves the 32-bit address space fails.
std::uint32_t range_end(std::uint8_t memory_type, std::uint64_t start, std::uint64_t length) {
    if (start > address_space_end || length > address_space_end - start) {
        fail_invalid_memory(memory_type, start);
    }
    return static_cast<std::uint32_t>(start + length);
}

// base + place * stride, wrapping within the 32-bit address space.
std::uint32_t element_address(std::uint32_t base, std::uint32_t place, std::int32_t stride) {
    const std::int64_t offset = static_cast<std::int64_t>(place) * stride;
    return base + static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset));
}

integer_variant read_element(context& ctx, std::uint8_t memory_type, std::uint32_t address,
                             std::uint32_t width, bool is_signed) {
    const std::uint32_t end = range_end(memory_type, address, width);
    std::uint64_t buffer = 0;
    ctx.get_target().read_memory(ctx.current_thread(), address, end, &buffer, memory_type);
    return integer_variant::from_bytes(buffer, width, is_signed);
}

void write_element(context& ctx, std::uint8_t memory_type, std::uint32_t address,
                   std::uint32_t width, const integer_variant& value) {
    const std::uint32_t end = range_end(memory_type, address, width);
    const std::uint64_t buffer = value.low_bytes(width);
    ctx.get_target().write_memory(ctx.current_thread(), address, end, &buffer, memory_type);
}

class null_operand : public base_operand {
public:
    using base_operand::base_operand;
    std::string text() const override { return dcl_names[null_name]; }
    void write(context&, const integer_variant&, std::uint32_t) const override {}
};

class target_address : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override { return "*" + hex8(second_word_); }

    integer_variant read(context& ctx, std::uint32_t element, bool is_signed) const override {
        return read_element(ctx, memory_type(), address_of(element), width_, is_signed);
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t element) const override {
        write_element(ctx, memory_type(), address_of(element), width_, value);
    }

    bool can_load_collated() const override { return contiguous(); }
    bool can_store_collated() const override { return contiguous(); }

    void load_collated(context& ctx, std::vector<integer_variant>& values, std::uint32_t first,
                       std::uint32_t number, bool is_signed) const override {
        std::vector<std::uint8_t> bytes(std::size_t{number} * width_);
        const std::uint64_t start = std::uint64_t{second_word_} + std::uint64_t{first} * width_;
        const std::uint32_t end = range_end(memory_type(), start, bytes.size());
        ctx.get_target().read_memory(ctx.current_thread(), static_cast<std::uint32_t>(start), end,
                                     bytes.data(), memory_type());
        values.clear();
        values.reserve(number);
        for (std::size_t offset = 0; offset < bytes.size(); offset += width_) {
            values.push_back(integer_variant::from_bytes(&bytes[offset], width_, is_signed));
        }
    }

    void store_collated(context& ctx, const std::vector<integer_variant>& values,
                        std::uint32_t first) const override {
        std::vector<std::uint8_t> bytes(values.size() * width_);
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k].to_bytes(&bytes[k * width_], width_);
        }
        const std::uint64_t start = std::uint64_t{second_word_} + std::uint64_t{first} * width_;
        const std::uint32_t end = range_end(memory_type(), start, bytes.size());
        ctx.get_target().write_memory(ctx.current_thread(), static_cast<std::uint32_t>(start), end,
                                      bytes.data(), memory_type());
    }

private:
    std::uint8_t memory_type() const { return static_cast<std::uint8_t>(value_word_); }
    std::uint32_t address_of(std::uint32_t element) const {
        return element_address(second_word_, place(element), stride_);
    }
    bool contiguous() const { return static_cast<std::int64_t>(stride_) == width_; }
};

class register_number : public base_operand {
public:
    register_number(operand_descriptor descriptor, const words& w, const operand* reference,
                    std::string name)
        : base_operand(descriptor, w, reference), name_(std::move(name)) {}

    std::string text() const override { return "$" + name_; }

    integer_variant read(context& ctx, std::uint32_t, bool is_signed) const override {
        const integer_variant value =
            ctx.get_target().read_register(ctx.current_thread(), value_word_);
        return integer_variant::from_bytes(value.to_uint64(), width_, is_signed);
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t) const override {
        ctx.get_target().write_register(ctx.current_thread(), value_word_, value);
    }

private:
    std::string name_;
};

class local : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override { return local_text + std::to_string(value_word_); }

    integer_variant read(context& ctx, std::uint32_t, bool) const override {
        return ctx.read_local(value_word_);
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t) const override {
        ctx.write_local(value_word_, value);
    }
};

// Target memory whose address (bits 0-31) and memory type (bits 32-39) a local holds.
class local_indirect : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override {
        return "*" + std::string(local_text) + std::to_string(value_word_);
    }

    integer_variant read(context& ctx, std::uint32_t element, bool is_signed) const override {
        std::uint8_t memory_type = 0;
        const std::uint32_t address = checked_address(ctx, element, memory_type);
        return read_element(ctx, memory_type, address, width_, is_signed);
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t element) const override {
        std::uint8_t memory_type = 0;
        const std::uint32_t address = checked_address(ctx, element, memory_type);
        write_element(ctx, memory_type, address, width_, value);
    }

private:
    std::uint32_t checked_address(context& ctx, std::uint32_t element,
                                  std::uint8_t& memory_type) const {
        const std::uint64_t pointer = ctx.read_local(value_word_).to_uint64();
        memory_type = static_cast<std::uint8_t>(pointer >> 32);
        const std::uint32_t address =
            element_address(static_cast<std::uint32_t>(pointer), place(element), stride_);
        const std::uint32_t end = range_end(memory_type, address, width_);
        if (!ctx.get_target().is_valid_memory(memory_type, address, end)) {
            fail_invalid_memory(memory_type, address);
        }
        return address;
    }
};

using channel_getter = std::shared_ptr<channel> (context::*)(std::int32_t);

template <channel_getter Get>
class channel_operand : public base_operand {
public:
    channel_operand(operand_descriptor descriptor, const words& w, const operand* reference,
                    const char* side)
        : base_operand(descriptor, w, reference), side_(side) {}

    std::string text() const override { return side_ + std::to_string(value_word_); }
    bool indexable() const override { return false; }

    integer_variant read(context& ctx, std::uint32_t, bool is_signed) const override {
        const auto held = get(ctx);
        return held->read(width_, is_signed);
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t) const override {
        const auto held = get(ctx);
        held->write(value, width_);
    }

private:
    // The channel is held for the whole transfer: a binding may hand out a channel that nothing
    // else keeps alive.
    auto get(context& ctx) const { return (ctx.*Get)(static_cast<std::int32_t>(value_word_)); }
    const char* side_;
};

using host_channel = channel_operand<&context::get_host_channel>;
using target_channel = channel_operand<&context::get_target_channel>;

class command_list_op : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override {
        switch (identifier()) {
        case predefined::vrell_timer:
        case predefined::current_thread:
        case predefined::initial_thread:
        case predefined::us_timer:
            return predefined_name(identifier());
        case predefined::host_channel_ready:
        case predefined::host_channel_space:
            return predefined_name(identifier()) + "(" + host_channel_text +
                   std::to_string(second_word_) + ")";
        case predefined::target_channel_ready:
        case predefined::target_channel_space:
            return predefined_name(identifier()) + "(" + target_channel_text +
                   std::to_string(second_word_) + ")";
        default:
            return "0x" + hex(value_word_) + "(" + hex(second_word_) + ")";
        }
    }

    integer_variant read(context& ctx, std::uint32_t, bool) const override {
        const auto channel_number = static_cast<std::int32_t>(second_word_);
        switch (identifier()) {
        case predefined::vrell_timer:
            return integer_variant(std::uint64_t{ctx.elapsed_us() / 1000});
        case predefined::us_timer:
            return integer_variant(std::uint64_t{ctx.elapsed_us()});
        case predefined::current_thread:
            return integer_variant(std::int32_t{ctx.current_thread()});
        case predefined::initial_thread:
            return integer_variant(std::int32_t{ctx.initial_thread()});
        case predefined::host_channel_ready:
            return integer_variant(ctx.get_host_channel(channel_number)->data_available());
        case predefined::target_channel_ready:
            return integer_variant(ctx.get_target_channel(channel_number)->data_available());
        case predefined::host_channel_space:
            return integer_variant(ctx.get_host_channel(channel_number)->space());
        case predefined::target_channel_space:
            return integer_variant(ctx.get_target_channel(channel_number)->space());
        default:
            fail<exception_codes::not_implemented>(not_implemented_text + text());
        }
    }

private:
    std::int32_t identifier() const { return static_cast<std::int32_t>(value_word_); }
};

// A constant of 1 to 8 bytes; element k adds stride * (k mod count) in the operand's width.
class immediate_data : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override { return hex8(value_word_); }

    integer_variant read(context&, std::uint32_t element, bool is_signed) const override {
        const std::uint32_t k = place(element);
        std::uint64_t value = 0;
        switch (width_) {
        case 1:
            value = static_cast<std::uint8_t>(value_word_ +
                                              static_cast<std::int8_t>(stride_) * std::int64_t{k});
            break;
        case 2:
            value = static_cast<std::uint16_t>(value_word_ + static_cast<std::int16_t>(stride_) *
                                                                 std::int64_t{k});
            break;
        case 4:
            value =
                static_cast<std::uint32_t>(value_word_ + static_cast<std::uint32_t>(stride_) * k);
            break;
        default:
            value = ((std::uint64_t{value_word_} << 32) | second_word_) +
                    std::uint64_t{static_cast<std::uint32_t>(stride_) * k};
            break;
        }
        return integer_variant::from_bytes(value, width_, is_signed);
    }

    bool can_load_collated() const override { return true; }
    void load_collated(context& ctx, std::vector<integer_variant>& values, std::uint32_t first,
                       std::uint32_t number, bool is_signed) const override {
        values.clear();
        values.reserve(number);
        for (std::uint32_t k = 0; k < number; ++k) {
            values.push_back(read(ctx, first + k, is_signed));
        }
    }
};

class trigger : public base_operand {
public:
    using base_operand::base_operand;

    std::string text() const override {
        return dcl_names[trigger_name] + std::to_string(value_word_);
    }
    bool indexable() const override { return false; }

    integer_variant read(context& ctx, std::uint32_t, bool) const override {
        return integer_variant(std::int32_t{ctx.get_target().read_trigger(value_word_) ? 1 : 0});
    }
    void write(context& ctx, const integer_variant& value, std::uint32_t) const override {
        ctx.get_target().write_trigger(value_word_, value.to_bool());
    }
};

} // namespace

base_operand::base_operand(operand_descriptor descriptor, const words& w, const operand* reference)
    : width_(descriptor.width()), kind_(descriptor.kind()),
      has_count_word_(descriptor.has_count_word()), has_stride_word_(descriptor.has_stride_word()),
      has_value_word_(descriptor.has_value_word()), has_second_word_(descriptor.has_second_word()),
      value_word_(w.value), second_word_(w.second), count_(has_count_word_ ? w.count
                                                           : reference     ? reference->count()
                                                                           : 1),
      stride_(has_stride_word_ ? static_cast<std::int32_t>(w.stride)
              : reference      ? static_cast<std::int32_t>(reference->count())
                               : 0) {}

std::string base_operand::describe() const {
    std::string text = this->text() + width_suffix(width_);
    if (indexable()) {
        text += index_suffix(has_count_word_, count_, has_stride_word_, stride_);
    }
    return text;
}

void base_operand::write(context&, const integer_variant&, std::uint32_t) const {
    fail<exception_codes::not_a_destination>(text() + not_destination_suffix);
}

integer_variant base_operand::read(context&, std::uint32_t, bool) const {
    fail<exception_codes::not_a_source>(text() + not_source_suffix);
}

void base_operand::store_collated(context&, const std::vector<integer_variant>&,
                                  std::uint32_t) const {
    fail<exception_codes::not_implemented>(no_collated_stores_text);
}

void base_operand::load_collated(context&, std::vector<integer_variant>&, std::uint32_t,
                                 std::uint32_t, bool) const {
    fail<exception_codes::not_implemented>(no_collated_loads_text);
}

std::unique_ptr<operand> decode_operand(word_stream& stream, context& ctx, std::uint8_t descriptor,
                                        operand_role role, const operand* reference) {
    const operand_descriptor d{descriptor};
    const std::uint32_t kind = d.kind();
    if (kind >= operand_kind::first_unknown) {
        fail<exception_codes::bad_operand_description>(unknown_description_text +
                                                       descriptor_text(descriptor));
    }
    base_operand::words w;
    if (d.has_value_word()) {
        w.value = stream.next();
    }
    if (d.has_second_word()) {
        w.second = stream.next();
    }
    if (d.has_count_word()) {
        w.count = stream.next();
    }
    if (d.has_stride_word()) {
        w.stride = stream.next();
    }

    const bool is_read = role != operand_role::destination;
    const bool is_written = role != operand_role::source;
    const bool is_immediate =
        kind == operand_kind::immediate_data || kind == operand_kind::immediate_data64;
    if (is_read && kind == operand_kind::null) {
        fail<exception_codes::null_source>(dcl_names[null_name] + std::string(not_source_suffix));
    }
    if (is_written && is_immediate) {
        fail<exception_codes::immediate_destination>(immediate_destination_text);
    }
    if (is_written && kind == operand_kind::command_list_op) {
        fail<exception_codes::command_list_destination>(command_list_destination_text);
    }
    // Element i is served from place i mod count, so a count of 0 serves nothing.
    if (d.has_count_word() && w.count == 0) {
        fail<exception_codes::bad_operand_description>(zero_count_text +
                                                       descriptor_text(descriptor));
    }

    switch (kind) {
    case operand_kind::null:
        return std::make_unique<null_operand>(d, w, reference);
    case operand_kind::target_address: {
        const auto memory_type = static_cast<std::uint8_t>(w.value);
        if (std::uint64_t{w.second} + d.width() > address_space_end ||
            !ctx.get_target().is_valid_memory(memory_type, w.second, w.second + d.width())) {
            fail_invalid_memory(memory_type, w.second);
        }
        return std::make_unique<target_address>(d, w, reference);
    }
    case operand_kind::target_address64:
        fail<exception_codes::not_implemented>(target_address64_text);
    case operand_kind::register_number:
        if (!ctx.get_target().is_valid_register(ctx.current_thread(), w.value)) {
            fail<exception_codes::unknown_register>(unknown_register_text + hex8(w.value));
        }
        return std::make_unique<register_number>(
            d, w, reference, ctx.get_target().register_to_string(ctx.current_thread(), w.value));
    case operand_kind::local:
        return std::make_unique<local>(d, w, reference);
    case operand_kind::local_indirect:
        return std::make_unique<local_indirect>(d, w, reference);
    case operand_kind::host_channel:
        return std::make_unique<host_channel>(d, w, reference, host_channel_text);
    case operand_kind::target_channel:
        return std::make_unique<target_channel>(d, w, reference, target_channel_text);
    case operand_kind::command_list_op:
        if (!is_predefined_id(static_cast<std::int32_t>(w.value))) {
            fail<exception_codes::not_implemented>(unknown_predefined_text + hex8(w.value));
        }
        return std::make_unique<command_list_op>(d, w, reference);
    case operand_kind::immediate_data:
    case operand_kind::immediate_data64:
        if ((kind == operand_kind::immediate_data) == (d.width() == 8)) {
            fail<exception_codes::immediate_width>(immediate_width_text);
        }
        return std::make_unique<immediate_data>(d, w, reference);
    default:
        return std::make_unique<trigger>(d, w, reference);
    }
}

} // namespace dcl
