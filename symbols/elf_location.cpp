#include "symbols/elf_location.h"

#include <algorithm>

namespace symbols {

CELFLocation::CELFLocation(std::int32_t kind, std::uint64_t value, std::int32_t address_kind) {
    operands_.emplace_back(kind, value, address_kind);
}

CELFLocation::CELFLocation(std::int32_t kind, std::uint64_t value) {
    operands_.emplace_back(kind, value);
}

CELFLocation::CELFLocation(std::int32_t kind, std::uint32_t value) {
    operands_.emplace_back(kind, value, CHiSymbolTableTypes::bt_invalid);
}

CELFLocation::CELFLocation(std::int32_t kind, std::int32_t value) {
    operands_.emplace_back(kind, value);
}

int CELFLocation::Append(const Operand& operand) {
    if (operands_.empty())
        cursor_ = 0;
    operands_.push_back(operand);
    return static_cast<int>(operands_.size()) - 1;
}

int CELFLocation::Append(std::int32_t kind, std::int32_t value) {
    return Append(Operand(kind, value));
}

int CELFLocation::Append(std::int32_t kind, std::uint32_t value, BasicType type) {
    return Append(Operand(kind, value, type));
}

std::int32_t CELFLocation::Next(Operand& operand) {
    if (cursor_ < 0)
        return ok_invalid;
    if (static_cast<std::size_t>(cursor_) >= operands_.size()) {
        cursor_ = -1;
        return ok_end;
    }
    operand = operands_[static_cast<std::size_t>(cursor_++)];
    return operand.Kind();
}

std::int32_t CELFLocation::NextSkippingEntryValues(Operand& operand) {
    std::int32_t kind = Next(operand);
    while (kind == ok_entry_value)
        kind = Next(operand);
    return kind;
}

std::int32_t CELFLocation::PeekKind() {
    const std::int32_t kept = cursor_;
    Operand scratch(ok_invalid);
    const std::int32_t kind = Next(scratch);
    cursor_ = kept;
    return kind;
}

bool CELFLocation::IsSimple() {
    if (operands_.empty())
        return true;
    std::size_t count = operands_.size();
    if (operands_.front().Kind() == ok_entry_value)
        --count;
    if (count > 0 && operands_.back().Kind() == ok_stack_value)
        --count;
    return count <= 1;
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
    // cursor is at least -1 and below the count of values, so neither difference overflows.
    const std::int64_t at = cursor_;
    const std::int64_t values = static_cast<std::int64_t>(operands_.size());
    const bool inside = count >= 0 ? count < values - at : count >= -at;
    cursor_ = inside ? static_cast<std::int32_t>(at + count) : -1;
}

void CELFLocation::SetAddress(const TargetAddress& address) {
    if (operands_.empty())
        return;
    Operand& first = operands_.front();
    first = Operand(first.Kind(), address.value, static_cast<std::int32_t>(address.kind));
}

bool CELFLocation::MatchesOperands(const std::vector<Operand>& operands) {
    return operands.size() == operands_.size() &&
           std::equal(operands.begin(), operands.end(), operands_.begin());
}

bool CELFLocation::Equals(const CELFLocation& other) const {
    return LocationValuesEqual(operands_, other.operands_);
}

bool LocationValuesEqual(const CELFLocation::Values& a, const CELFLocation::Values& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace symbols
