/*
 * Builds the failure that evaluation steps throw and raises it when too few operands are stacked.
 */
#include "expr/rpn/rpn_form.h"

ExpressionGeneralFailure::ExpressionGeneralFailure(MessageId message, const std::string& text)
    : std::runtime_error(text.empty() ? message.str() : text), message_(message) {}

std::uint32_t CheckOperandCount(std::uint32_t depth, std::uint32_t needed) {
    // Equality is enough: depth 2 passes needed 2.
    if (depth >= needed)
        return depth;
    throw ExpressionGeneralFailure(Messages[msg::kRpStackOverflow],
                                   "validation failure - insufficient parameters");
}
