#pragma once

// The expression of debug information as its readers build it: operations appended one after
// another and read back in order through a cursor.

#include <cstddef>
#include <deque>
#include <vector>

#include "objfile/obj_file_expr.h"

namespace symbols {

class CELFLocation : public CObjFileExpr {
public:
    // Each Append adds one operation at the end and answers its index; the first operation of
    // an empty expression puts the cursor on itself.
    std::size_t Append(const Operand& operand);
    std::size_t Append(std::int32_t kind) { return Append(Operand(kind)); }
    std::size_t Append(std::int32_t kind, std::uint64_t value) {
        return Append(Operand(kind, value));
    }
    std::size_t Append(std::int32_t kind, std::uint64_t value, std::int32_t addressKind) {
        return Append(Operand(kind, value, addressKind));
    }
    // A type of bt_invalid stands for the kind's default type.
    std::size_t Append(std::int32_t kind, std::uint64_t value, BasicType type) {
        return Append(Operand(kind, value, type));
    }
    std::size_t OperandCount() const { return operands_.size(); }
    const Operand& OperandAt(std::size_t index) const { return operands_[index]; }
    void ReplaceOperand(std::size_t index, const Operand& operand) { operands_[index] = operand; }

    std::int32_t Next(Operand& operand) override;
    std::int32_t NextSkippingEntryValues(Operand& operand) override;
    std::int32_t PeekKind() override;
    bool IsSimple() override;
    bool IsConstant() override;
    void Rewind() override { position_ = 0; }
    void Skip(std::int64_t count) override;
    void SetAddress(const TargetAddress& address) override;
    bool MatchesOperands(const std::vector<Operand>& operands) override;

private:
    // Off the sequence: after Next has answered the end, or moved outside it.
    static constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

    std::deque<Operand> operands_;
    std::size_t position_ = 0;
};

} // namespace symbols
