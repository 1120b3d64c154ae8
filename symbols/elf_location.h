#pragma once

// The location of a symbol as the debug-information readers answer it: the values that
// evaluating the symbol's location description gave, appended one after another and read back
// in order through a cursor. Readers build it once; consumers read it value by value, peek,
// skip and rewind, compare two locations and relocate the first value to an address.
//
// The reader's names of the expression operations are these: `NextSignificant` is
// NextSkippingEntryValues (entry values are fillers that the significant reader passes over),
// `IsSingleValue` is IsSimple, `IsPlainLocation` is IsConstant, `Relocate` is SetAddress and
// `Equals` compares with another location as MatchesOperands compares with held operations.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "objfile/obj_file_expr.h"

namespace symbols {

class CELFLocation : public CObjFileExpr {
public:
    using Values = std::deque<Operand>;
    // Appends without a derived type; the value's kind decides (each answers the position).
    int Append(std::int32_t kind) { return Append(Operand(kind)); }
    int Append(std::int32_t kind, std::uint64_t value) { return Append(Operand(kind, value)); }
    int Append(std::int32_t kind, std::uint64_t value, std::int32_t addressKind) {
        return Append(Operand(kind, value, addressKind));
    }
    // A type of bt_invalid stands for the kind's default type.
    int Append(std::int32_t kind, std::uint64_t value, BasicType type) {
        return Append(Operand(kind, value, type));
    }
    const Operand& OperandAt(std::size_t index) const { return operands_[index]; }
    void ReplaceOperand(std::size_t index, const Operand& operand) { operands_[index] = operand; }

    // No values yet, cursor 0.
    CELFLocation() = default;
    // One value each, cursor 0: (kind, value, address kind), (kind, 64-bit value), (kind,
    // 32-bit value zero-extended, the type derived from the kind), (kind, 32-bit value
    // sign-extended).
    CELFLocation(std::int32_t kind, std::uint64_t value, std::int32_t address_kind);
    CELFLocation(std::int32_t kind, std::uint64_t value);
    CELFLocation(std::int32_t kind, std::uint32_t value);
    CELFLocation(std::int32_t kind, std::int32_t value);

    // Each appends one value and answers its position (the number of values less one); the
    // first value appended to an empty location also puts the cursor on it.
    int Append(const Operand& operand);
    // The value sign-extended to 64 bits, the type derived from the kind.
    int Append(std::int32_t kind, std::int32_t value);
    // The value zero-extended; the type bt_invalid lets the value derive it from the kind.
    int Append(std::int32_t kind, std::uint32_t value, BasicType type);

    std::size_t OperandCount() const { return operands_.size(); }
    const Values& Operands() const { return operands_; }
    // The position of the next value to read; -1 once exhausted or moved off the values.
    std::int32_t Cursor() const { return cursor_; }

    // With an invalid cursor ok_invalid and `operand` untouched; past the last value the cursor
    // becomes invalid and the answer is ok_end; otherwise a copy of the value and its kind.
    std::int32_t Next(Operand& operand) override;
    std::int32_t NextSkippingEntryValues(Operand& operand) override;
    // What Next would answer, the cursor kept.
    std::int32_t PeekKind() override;
    // No values, or at most one besides a leading entry value and a trailing stack value.
    bool IsSimple() override;
    // Simple, and the first value that is not an entry value is a literal or a typed constant;
    // false when there is no such value.
    bool IsConstant() override;
    void Rewind() override { cursor_ = 0; }
    // The cursor moves by `count`; a result off the values makes it invalid. The sum is never
    // formed where it could overflow.
    void Skip(std::int64_t count) override;
    // The first value becomes one of its kind holding the address with the address's kind; the
    // cursor stays. A location without values stays as it is.
    void SetAddress(const TargetAddress& address) override;
    bool MatchesOperands(const std::vector<Operand>& operands) override;
    // The same number of values, pair by pair equal; the cursors take no part.
    bool Equals(const CELFLocation& other) const;

private:
    Values operands_;
    std::int32_t cursor_ = 0;
};

// Two value sequences of equal length whose values are pair by pair equal.
bool LocationValuesEqual(const CELFLocation::Values& a, const CELFLocation::Values& b);

} // namespace symbols
