#include "symbols/elf_location.h"

namespace symbols {

std::size_t CELFLocation::Append(const Operand& operand) {
    if (operands_.empty())
        position_ = 0;
    operands_.push_back(operand);
    return operands_.size() - 1;
}

std::int32_t CELFLocation::Next(Operand& operand) {
    if (position_ == kInvalid)
        return ok_invalid;
    if (position_ >= operands_.size()) {
        position_ = kInvalid;
        return ok_end;
    }
    operand = operands_[position_++];
    return operand.Kind();
}

std::int32_t CELFLocation::NextSkippingEntryValues(Operand& operand) {
    std::int32_t kind = Next(operand);
    while (kind == ok_entry_value)
        kind = Next(operand);
    return kind;
}

std::int32_t CELFLocation::PeekKind() {
    if (position_ == kInvalid)
        return ok_invalid;
    return position_ < operands_.size() ? operands_[position_].Kind() : ok_end;
}

bool CELFLocation::IsSimple() {
    std::size_t first = 0;
    std::size_t last = operands_.size();
    if (first < last && operands_[first].Kind() == ok_entry_value)
        ++first;
    if (first < last && operands_[last - 1].Kind() == ok_stack_value)
        --last;
    return last - first <= 1;
}

bool CELFLocation::IsConstant() {
    if (!IsSimple())
        return false;
    for (const Operand& operand : operands_) {
        if (operand.Kind() == ok_entry_value)
            continue;
        return (operand.Kind() >= ok_literal32s && operand.Kind() <= ok_literal64u) ||
               operand.Kind() == ok_const_type;
    }
    return false;
}

void CELFLocation::Skip(std::int64_t count) {
    if (position_ == kInvalid)
        return;
    const std::int64_t moved = static_cast<std::int64_t>(position_) + count;
    position_ = moved < 0 || moved > static_cast<std::int64_t>(operands_.size())
                    ? kInvalid
                    : static_cast<std::size_t>(moved);
}

void CELFLocation::SetAddress(const TargetAddress& address) {
    if (operands_.empty())
        return;
    Operand& first = operands_.front();
    first = Operand(first.Kind(), address.value, static_cast<std::int32_t>(address.kind));
}

bool CELFLocation::MatchesOperands(const std::vector<Operand>& operands) {
    if (operands.size() != operands_.size())
        return false;
    for (std::size_t i = 0; i < operands.size(); ++i)
        if (operands[i] != operands_[i])
            return false;
    return true;
}

} // namespace symbols
