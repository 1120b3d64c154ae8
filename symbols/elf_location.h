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
    void Append(const Operand& operand) { operands_.push_back(operand); }
    std::size_t OperandCount() const { return operands_.size(); }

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
