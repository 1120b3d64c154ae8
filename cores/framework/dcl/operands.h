#pragma once

// Where a command reads or writes its values: target memory, a register, a local variable, a
// channel, a trigger, a constant or a predefined value. Operands are built by the decoder from
// a descriptor byte and the words after it, owned by their command, and reach the target only
// through the context's binding. Every value that crosses an operand is an integer_variant.
//
// A command works on elements 0 to n - 1; an operand with count c serves element i from place
// i mod c, which for the indexable kinds is stride * (i mod c) bytes from its address.

#include "cores/framework/dcl/word_stream.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dcl {

class context;

class operand {
public:
    virtual ~operand() = default;

    virtual std::uint32_t count() const = 0;
    // Bytes between elements.
    virtual std::int32_t stride() const = 0;
    // Bytes of one element: 1, 2, 4 or 8.
    virtual std::uint32_t width() const = 0;
    // The text of the listing, with width and index suffixes.
    virtual std::string describe() const = 0;
    virtual void write(context& ctx, const integer_variant& value, std::uint32_t element) const = 0;
    virtual integer_variant read(context& ctx, std::uint32_t element, bool is_signed) const = 0;
    virtual bool can_load_collated() const = 0;
    virtual bool can_store_collated() const = 0;
    // Stores the values as elements first, first + 1, ... in one transfer.
    virtual void store_collated(context& ctx, const std::vector<integer_variant>& values,
                                std::uint32_t first) const = 0;
    // Loads elements first to first + number - 1 in one transfer, in a row from the operand's
    // place without wrapping at its count, replacing the contents of values.
    virtual void load_collated(context& ctx, std::vector<integer_variant>& values,
                               std::uint32_t first, std::uint32_t number, bool is_signed) const = 0;
};

// What every operand kind shares: the fields of its descriptor and words, and refusals for
// whatever the kind does not support.
class base_operand : public operand {
public:
    struct words {
        std::uint32_t value = 0;
        std::uint32_t second = 0;
        std::uint32_t count = 0;
        std::uint32_t stride = 0;
    };

    // Count and stride come from the words when the descriptor says they are present, else
    // from the reference operand (its count for both), else 1 and 0.
    base_operand(operand_descriptor descriptor, const words& w, const operand* reference);

    std::uint32_t count() const override { return count_; }
    std::int32_t stride() const override { return stride_; }
    std::uint32_t width() const override { return width_; }
    std::string describe() const override;
    void write(context& ctx, const integer_variant& value, std::uint32_t element) const override;
    integer_variant read(context& ctx, std::uint32_t element, bool is_signed) const override;
    bool can_load_collated() const override { return false; }
    bool can_store_collated() const override { return false; }
    void store_collated(context& ctx, const std::vector<integer_variant>& values,
                        std::uint32_t first) const override;
    void load_collated(context& ctx, std::vector<integer_variant>& values, std::uint32_t first,
                       std::uint32_t number, bool is_signed) const override;

    // The operand's name without suffixes.
    virtual std::string text() const = 0;
    // Whether the index suffix applies (not for triggers and channels).
    virtual bool indexable() const { return true; }

protected:
    // The place of element i: i mod count.
    std::uint32_t place(std::uint32_t element) const { return element % count_; }

    std::uint32_t width_;
    std::uint32_t kind_;
    bool has_count_word_;
    bool has_stride_word_;
    bool has_value_word_;
    bool has_second_word_;
    std::uint32_t value_word_;
    std::uint32_t second_word_;
    std::uint32_t count_;
    std::int32_t stride_;
};

// How a command uses an operand; it decides which kinds the decoder accepts.
enum class operand_role { source, destination, read_write };

// Reads the words of the operand that the descriptor byte announces and builds it. The
// reference operand (null for none) gives the default count and stride. Fails with a
// dcl::exception for a descriptor, kind or role that cannot be served, or when the stream
// ends early.
std::unique_ptr<operand> decode_operand(word_stream& stream, context& ctx, std::uint8_t descriptor,
                                        operand_role role, const operand* reference);

} // namespace dcl
