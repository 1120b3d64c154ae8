#include "cores/framework/dcl/engine.h"

#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/listing.h"
#include "cores/framework/dcl/operands.h"
#include "cores/framework/dcl/word_stream.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace dcl {

namespace {

const char* const clear_text = "clear not implemented in this implementation of DCL";
const char* const set_text = "set not implemented in this implementation of DCL";
const char* const unknown_command_text = "Unknown command code : 0x";
const char* const unknown_list_text = "Unknown command list id : ";
const char* const division_by_zero_text = "Division by zero in ";

// A command with many elements looks at the time limit every so many elements, so that one
// command cannot hold the run far beyond its limit.
constexpr std::uint32_t elements_between_time_checks = 256;
// Collated copies move at most this many elements per transfer.
constexpr std::uint64_t collated_chunk = 1024;

class command_base : public command {
public:
    explicit command_base(std::string mnemonic) : mnemonic_(std::move(mnemonic)) {}

    std::string to_string() const override {
        return command_text(element_count(), name(), operands_text());
    }

    void execute(context& ctx) const override {
        ctx.set_program_counter(ctx.program_counter() + 1);
        const std::uint32_t n = element_count();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i != 0 && i % elements_between_time_checks == 0) {
                ctx.check_time_limit();
            }
            execute_element(ctx, i, n);
        }
    }

    virtual std::string name() const { return mnemonic_; }
    virtual std::string operands_text() const = 0;
    virtual void execute_element(context& ctx, std::uint32_t element,
                                 std::uint32_t count) const = 0;
    virtual std::uint32_t element_count() const = 0;

private:
    std::string mnemonic_;
};

class nullary_command : public command_base {
public:
    nullary_command(std::string mnemonic, std::uint8_t byte, std::uint16_t value)
        : command_base(std::move(mnemonic)), byte_(byte), value_(value) {}

    std::uint32_t element_count() const override { return 1; }

protected:
    std::uint8_t byte_;
    std::uint16_t value_;
};

bool condition_holds(std::uint8_t code, const flags& f) {
    switch (code) {
    case 0:
        return true;
    case 1:
        return f.z;
    case 2:
        return !f.z;
    case 3:
        return f.c;
    case 4:
        return !f.c;
    case 5:
        return f.n;
    case 6:
        return !f.n;
    case 7:
        return f.v;
    case 8:
        return !f.v;
    case 9:
        return !f.c && !f.z;
    case 10:
        return f.c || f.z;
    case 11:
        return f.n == f.v;
    case 12:
        return f.n != f.v;
    case 13:
        return !f.z && f.n == f.v;
    case 14:
        return f.z || f.n != f.v;
    default:
        return false;
    }
}

class branch : public nullary_command {
public:
    using nullary_command::nullary_command;

    std::string name() const override { return command_base::name() + condition_name(byte_); }
    std::string operands_text() const override { return " label_" + hex(value_); }
    void execute_element(context& ctx, std::uint32_t, std::uint32_t) const override {
        if (condition_holds(byte_, ctx.get_flags())) {
            ctx.set_program_counter(value_);
        }
    }
};

using target_call = void (target::*)(std::int32_t);

template <target_call F>
class target_func : public nullary_command {
public:
    using nullary_command::nullary_command;

    std::string operands_text() const override { return " 0x" + hex(value_); }
    void execute_element(context& ctx, std::uint32_t, std::uint32_t) const override {
        (ctx.get_target().*F)(ctx.current_thread());
    }
};

class unary_command : public command_base {
public:
    unary_command(std::string mnemonic, std::unique_ptr<operand> op, std::uint16_t amount)
        : command_base(std::move(mnemonic)), operand_(std::move(op)), amount_(amount) {}

    std::uint32_t element_count() const override { return operand_->count(); }
    std::string operands_text() const override { return " " + operand_->describe(); }

protected:
    std::unique_ptr<operand> operand_;
    std::uint16_t amount_;
};

class ret : public unary_command {
public:
    using unary_command::unary_command;

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        throw command_list_exit(operand_->read(ctx, element, false));
    }
};

class thread : public unary_command {
public:
    using unary_command::unary_command;

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        ctx.set_current_thread(operand_->read(ctx, element, true).to_int32());
    }
};

template <bool Increment>
class inc_dec : public unary_command {
public:
    using unary_command::unary_command;

    std::string operands_text() const override {
        return unary_command::operands_text() + ", 0x" + hex(amount_);
    }
    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        std::uint64_t v = operand_->read(ctx, element, false).to_uint64();
        v = Increment ? v + amount_ : v - amount_;
        operand_->write(ctx, integer_variant(v), element);
        ctx.set_flags(v, operand_->width());
    }
};

class binary_command : public command_base {
public:
    binary_command(std::string mnemonic, std::unique_ptr<operand> destination,
                   std::unique_ptr<operand> source)
        : command_base(std::move(mnemonic)), destination_(std::move(destination)),
          source_(std::move(source)) {}

    std::uint32_t element_count() const override {
        return std::max(destination_->count(), source_->count());
    }
    std::string operands_text() const override {
        return " " + destination_->describe() + ", " + source_->describe();
    }

protected:
    std::unique_ptr<operand> destination_;
    std::unique_ptr<operand> source_;
};

template <typename T>
class copy : public binary_command {
public:
    using binary_command::binary_command;
    static constexpr bool is_signed = std::numeric_limits<T>::is_signed;

    void execute(context& ctx) const override {
        const std::uint32_t n = element_count();
        if (n <= 1 || !source_->can_load_collated() || !destination_->can_store_collated()) {
            binary_command::execute(ctx);
            return;
        }
        ctx.set_program_counter(ctx.program_counter() + 1);
        std::vector<integer_variant> values;
        for (std::uint64_t first = 0; first < n; first += collated_chunk) {
            if (first != 0) {
                ctx.check_time_limit();
            }
            const auto number = static_cast<std::uint32_t>(std::min(collated_chunk, n - first));
            source_->load_collated(ctx, values, static_cast<std::uint32_t>(first), number,
                                   is_signed);
            destination_->store_collated(ctx, values, static_cast<std::uint32_t>(first));
        }
    }

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        const std::uint64_t v = source_->read(ctx, element, is_signed).to_uint64();
        destination_->write(ctx, integer_variant(static_cast<T>(v)), element);
        ctx.set_flags(v, destination_->width());
    }
};

class not_ : public binary_command {
public:
    using binary_command::binary_command;

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        const std::uint64_t v = ~source_->read(ctx, element, false).to_uint64();
        destination_->write(ctx, integer_variant(v), element);
        ctx.set_flags(v, destination_->width());
    }
};

using attachment_call = void (context::*)(std::uint32_t, std::uint32_t);

template <attachment_call F>
class attach_detach : public binary_command {
public:
    using binary_command::binary_command;

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        const std::uint32_t list = source_->read(ctx, element, false).to_uint32();
        const std::uint32_t event = destination_->read(ctx, element, false).to_uint32();
        (ctx.*F)(event, list);
    }
};

class ternary_command : public command_base {
public:
    ternary_command(std::string mnemonic, std::unique_ptr<operand> destination,
                    std::unique_ptr<operand> source_1, std::unique_ptr<operand> source_2)
        : command_base(std::move(mnemonic)), destination_(std::move(destination)),
          source_1_(std::move(source_1)), source_2_(std::move(source_2)) {}

    std::uint32_t element_count() const override {
        return std::max({destination_->count(), source_1_->count(), source_2_->count()});
    }
    std::string operands_text() const override {
        return " " + destination_->describe() + ", " + source_1_->describe() + ", " +
               source_2_->describe();
    }

protected:
    std::unique_ptr<operand> destination_;
    std::unique_ptr<operand> source_1_;
    std::unique_ptr<operand> source_2_;
};

namespace ternary {

// The operations on the 64-bit patterns of the operands; the signed ones read them as
// two's-complement numbers. name is the mnemonic, for failure texts.
using operation = std::uint64_t (*)(std::uint64_t a, std::uint64_t b, const std::string& name);

std::int64_t as_signed(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

void check_divisor(std::uint64_t b, const std::string& name) {
    if (b == 0) {
        fail<exception_codes::operation_failed>(division_by_zero_text + name);
    }
}

std::uint64_t add_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a + b;
}
std::uint64_t sub_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a - b;
}
std::uint64_t mul_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a * b;
}
std::uint64_t div_(std::uint64_t a, std::uint64_t b, const std::string& name) {
    check_divisor(b, name);
    return a / b;
}
std::uint64_t mod_(std::uint64_t a, std::uint64_t b, const std::string& name) {
    check_divisor(b, name);
    return a % b;
}
std::uint64_t and_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a & b;
}
std::uint64_t or_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a | b;
}
std::uint64_t xor_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a ^ b;
}
std::uint64_t shl_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a << (b % 64);
}
std::uint64_t shr_(std::uint64_t a, std::uint64_t b, const std::string&) {
    return a >> (b % 64);
}
// The most negative value divided by -1 wraps to itself, with remainder 0.
std::uint64_t divs_(std::uint64_t a, std::uint64_t b, const std::string& name) {
    check_divisor(b, name);
    if (as_signed(b) == -1) {
        return 0 - a;
    }
    return static_cast<std::uint64_t>(as_signed(a) / as_signed(b));
}
std::uint64_t mods_(std::uint64_t a, std::uint64_t b, const std::string& name) {
    check_divisor(b, name);
    if (as_signed(b) == -1) {
        return 0;
    }
    return static_cast<std::uint64_t>(as_signed(a) % as_signed(b));
}
std::uint64_t sar_(std::uint64_t a, std::uint64_t b, const std::string&) {
    const unsigned shift = static_cast<unsigned>(b % 64);
    const std::uint64_t shifted = a >> shift;
    // Fill the vacated high bits with copies of the sign bit.
    if (shift != 0 && as_signed(a) < 0) {
        return shifted | ~(~std::uint64_t{0} >> shift);
    }
    return shifted;
}

class arithmetic : public ternary_command {
public:
    arithmetic(std::string mnemonic, std::unique_ptr<operand> destination,
               std::unique_ptr<operand> source_1, std::unique_ptr<operand> source_2, operation op,
               bool is_signed)
        : ternary_command(std::move(mnemonic), std::move(destination), std::move(source_1),
                          std::move(source_2)),
          op_(op), is_signed_(is_signed) {}

    void execute_element(context& ctx, std::uint32_t element, std::uint32_t) const override {
        const std::uint64_t a = source_1_->read(ctx, element, is_signed_).to_uint64();
        const std::uint64_t b = source_2_->read(ctx, element, is_signed_).to_uint64();
        const std::uint64_t r = op_(a, b, name());
        const integer_variant value =
            is_signed_ ? integer_variant(as_signed(r)) : integer_variant(r);
        destination_->write(ctx, value, element);
        ctx.set_flags(r, destination_->width());
    }

private:
    operation op_;
    bool is_signed_;
};

operation operation_of(std::uint8_t code) {
    switch (code) {
    case opcode::add:
    case opcode::adds:
        return add_;
    case opcode::sub:
    case opcode::subs:
        return sub_;
    case opcode::mul:
    case opcode::muls:
        return mul_;
    case opcode::div:
        return div_;
    case opcode::divs:
        return divs_;
    case opcode::mod:
        return mod_;
    case opcode::mods:
        return mods_;
    case opcode::and_:
        return and_;
    case opcode::or_:
        return or_;
    case opcode::xor_:
        return xor_;
    case opcode::shl:
        return shl_;
    case opcode::shr:
        return shr_;
    default:
        return sar_;
    }
}

} // namespace ternary

std::shared_ptr<command> decode_command(word_stream& stream, context& ctx) {
    const command_word word{stream.next()};
    const std::uint8_t code = word.opcode();
    const std::string mnemonic = opcode_name(code);
    switch (code) {
    case opcode::clear:
        fail<exception_codes::not_implemented>(clear_text);
    case opcode::set:
        fail<exception_codes::not_implemented>(set_text);
    case opcode::branch:
        return std::make_shared<branch>(mnemonic, word.byte_2(), word.low_16());
    case opcode::resume:
        return std::make_shared<target_func<&target::run>>(mnemonic, word.byte_2(), word.low_16());
    case opcode::suspend:
        return std::make_shared<target_func<&target::stop>>(mnemonic, word.byte_2(), word.low_16());
    case opcode::inc:
    case opcode::dec:
    case opcode::ret:
    case opcode::thread: {
        const bool modifies = code == opcode::inc || code == opcode::dec;
        auto op =
            decode_operand(stream, ctx, word.byte_2(),
                           modifies ? operand_role::read_write : operand_role::source, nullptr);
        switch (code) {
        case opcode::inc:
            return std::make_shared<inc_dec<true>>(mnemonic, std::move(op), word.low_16());
        case opcode::dec:
            return std::make_shared<inc_dec<false>>(mnemonic, std::move(op), word.low_16());
        case opcode::ret:
            return std::make_shared<ret>(mnemonic, std::move(op), word.low_16());
        default:
            return std::make_shared<thread>(mnemonic, std::move(op), word.low_16());
        }
    }
    case opcode::copy:
    case opcode::copys:
    case opcode::not_:
    case opcode::attach:
    case opcode::detach: {
        auto destination =
            decode_operand(stream, ctx, word.byte_2(), operand_role::destination, nullptr);
        auto source =
            decode_operand(stream, ctx, word.byte_1(), operand_role::source, destination.get());
        switch (code) {
        case opcode::copy:
            return std::make_shared<copy<unsigned long long>>(mnemonic, std::move(destination),
                                                              std::move(source));
        case opcode::copys:
            return std::make_shared<copy<long long>>(mnemonic, std::move(destination),
                                                     std::move(source));
        case opcode::not_:
            return std::make_shared<not_>(mnemonic, std::move(destination), std::move(source));
        case opcode::attach:
            return std::make_shared<attach_detach<&context::attach>>(
                mnemonic, std::move(destination), std::move(source));
        default:
            return std::make_shared<attach_detach<&context::detach>>(
                mnemonic, std::move(destination), std::move(source));
        }
    }
    default:
        break;
    }
    if (code >= opcode::add && code <= opcode::sar) {
        auto destination =
            decode_operand(stream, ctx, word.byte_2(), operand_role::destination, nullptr);
        auto source_1 =
            decode_operand(stream, ctx, word.byte_1(), operand_role::source, destination.get());
        auto source_2 =
            decode_operand(stream, ctx, word.byte_0(), operand_role::source, destination.get());
        return std::make_shared<ternary::arithmetic>(
            mnemonic, std::move(destination), std::move(source_1), std::move(source_2),
            ternary::operation_of(code), is_signed_opcode(code));
    }
    fail<exception_codes::unknown_command_code>(unknown_command_text +
                                                zel::format_text("%02x", code));
}

} // namespace

std::string decoded_command_list::to_string() const {
    std::string text;
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (i != 0) {
            text += "\n";
        }
        text += commands_[i]->to_string();
    }
    return text;
}

std::shared_ptr<decoded_command_list> decode(std::shared_ptr<context> ctx,
                                             const std::uint32_t* begin, const std::uint32_t* end) {
    if (!ctx) {
        throw std::invalid_argument("decode needs a context");
    }
    word_stream stream(begin, end);
    std::vector<std::shared_ptr<command>> commands;
    while (!stream.at_end()) {
        commands.push_back(decode_command(stream, *ctx));
    }
    return std::make_shared<decoded_command_list>(std::move(ctx), std::move(commands));
}

std::shared_ptr<decoded_command_list> decode(std::shared_ptr<context> ctx,
                                             const std::vector<std::uint32_t>& words) {
    return decode(std::move(ctx), words.data(), words.data() + words.size());
}

integer_variant run(const decoded_command_list& list, std::uint32_t list_id, std::uint32_t event_id,
                    disassembler_listener* listener, std::uint64_t time_limit_us) {
    context& ctx = *list.get_context();
    const auto& commands = list.commands();
    ctx.begin_run(list_id, event_id, time_limit_us);
    try {
        while (ctx.program_counter() < commands.size()) {
            const command& current = *commands[ctx.program_counter()];
            if (listener != nullptr) {
                listener->on_execute_instruction(
                    listener_line(ctx.program_counter(), current.to_string()));
            }
            current.execute(ctx);
            ctx.check_time_limit();
        }
    } catch (const command_list_exit& exit) {
        return exit.value();
    }
    return integer_variant(std::uint32_t{0});
}

const std::shared_ptr<decoded_command_list>& find_command_list(const command_list_store& store,
                                                               std::uint32_t id) {
    const auto found = store.find(id);
    if (found == store.end() || !found->second) {
        fail<exception_codes::unknown_command_list>(unknown_list_text + hex8(id));
    }
    return found->second;
}

} // namespace dcl
