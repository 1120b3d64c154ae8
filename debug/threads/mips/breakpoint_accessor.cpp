#include "debug/threads/mips/breakpoint_accessor.h"

#include "debug/threads/mips/mips_thread.h"
#include "scripting/xqtiny/register_transfers.h"
#include "scripting/xqtiny/trigger_programming.h"
#include "targets/mips_config.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace drseg {
namespace {

// What a reset clears: BE and TE of a control register, and the enable bit of a second control
// register.
constexpr std::uint64_t kControlEnables =
    Scripting::trigger_break_enable | Scripting::trigger_enable;
constexpr std::uint64_t kSecondControlEnable = 1u << 9;

// Each value with the bits cleared, at the width it was read (a register read without a width
// goes back as 8 bytes).
std::vector<integer_variant> Cleared(const std::vector<integer_variant>& values,
                                     std::uint64_t bits) {
    std::vector<integer_variant> cleared;
    cleared.reserve(values.size());
    for (const integer_variant& value : values) {
        const std::uint32_t width = value.width() == 0 ? 8 : value.width();
        cleared.push_back(integer_variant::from_bytes(value.to_uint64() & ~bits, width, false));
    }
    return cleared;
}

} // namespace

breakpoint_accessor_impl::breakpoint_accessor_impl(mips_thread::drseg_register_accessor& registers,
                                                   const targets::mips::config& config,
                                                   const bank& layout)
    : registers_(registers), count_(layout.count), firstControl_(layout.firstControl),
      firstSecondControl_(layout.firstSecondControl),
      secondControl_(layout.firstSecondControl != 0), primed_(config.cbt_has_primed()) {}

std::uint32_t breakpoint_accessor_impl::Number(std::uint32_t first, std::int32_t index) const {
    if (index < 0 || index >= count_) {
        throw std::out_of_range("No comparator " + std::to_string(index) + " of " +
                                std::to_string(count_));
    }
    return first + static_cast<std::uint32_t>(index);
}

void breakpoint_accessor_impl::reset() {
    if (count_ == 0) {
        return;
    }
    std::vector<std::uint32_t> numbers;
    for (std::int32_t n = 0; n < count_; ++n) {
        numbers.push_back(Number(firstControl_, n));
    }
    for (std::int32_t n = 0; secondControl_ && n < count_; ++n) {
        numbers.push_back(Number(firstSecondControl_, n));
    }
    const std::vector<integer_variant> read = registers_.Read(numbers);
    const auto controls = read.begin() + count_;
    std::vector<integer_variant> values =
        Cleared(std::vector<integer_variant>(read.begin(), controls), kControlEnables);
    const std::vector<integer_variant> second =
        Cleared(std::vector<integer_variant>(controls, read.end()), kSecondControlEnable);
    values.insert(values.end(), second.begin(), second.end());
    registers_.Write(numbers, values);
}

std::uint64_t breakpoint_accessor_impl::read_control(std::int32_t index) {
    return registers_.Read({Number(firstControl_, index)}).at(0).to_uint64();
}

std::uint64_t breakpoint_accessor_impl::read_second_control(std::int32_t index) {
    if (!secondControl_) {
        throw std::logic_error("The comparators have no second control register");
    }
    return registers_.Read({Number(firstSecondControl_, index)}).at(0).to_uint64();
}

namespace {

breakpoint_accessor_impl::bank DataBank(const targets::mips::config& config) {
    breakpoint_accessor_impl::bank layout;
    layout.count = static_cast<std::int32_t>(config.num_data_bkpts());
    layout.firstControl = Scripting::tiny_register::ejtag_dbc0;
    layout.firstSecondControl = config.is_mips32() ? 0 : Scripting::tiny_register::ejtag_dbcs0;
    return layout;
}

} // namespace

data_breakpoint_accessor::data_breakpoint_accessor(mips_thread::drseg_register_accessor& registers,
                                                   const targets::mips::config& config)
    : breakpoint_accessor_impl(registers, config, DataBank(config)) {}

} // namespace drseg
