// Two operations of the expression context: adopting the context that parsed a rewritten text,
// and telling why target memory cannot be read.

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "library/message_catalogue.h"

#include <vector>

// Takes ownership of the replacement, which is destroyed once its state has been taken; null
// leaves this context unchanged.
void CExpressionContext::AdoptReplacement(std::unique_ptr<CExpressionContext> replacement) {
    if (replacement == nullptr)
        return;
    thread = replacement->thread;
    options = replacement->options;
    programFileContext = replacement->programFileContext;
    expressionText = std::move(replacement->expressionText);
    rpnList = std::move(replacement->rpnList);
    tokenList = std::move(replacement->tokenList);
    currentToken = replacement->currentToken;
    count = replacement->count;
    rpnListSize = replacement->rpnListSize;
    position = replacement->position;
    error = replacement->error;
    fixedPointFormat[0] = replacement->fixedPointFormat[0];
    fixedPointFormat[1] = replacement->fixedPointFormat[1];
    result = replacement->result;
}

void CExpressionContext::CheckMemoryReadable(std::uint32_t low, std::uint32_t high,
                                             std::uint32_t size, std::uint32_t space) {
    // The general read failure is set first, so every early return below leaves it as the answer.
    SetError(Messages[msg::kDataRetrieveFailure], true);
    bool canClassify = false;
    if (thread == nullptr || !thread->CanClassifyAccess(canClassify, space) || !canClassify)
        return;
    const std::uint32_t kind = thread->addressKind();
    // For kind_32 the high word is ignored: high 1 and low 0x10 give 0x10, but 0x100000010 for
    // another kind.
    const std::uint64_t value =
        kind == TargetAddress::kind_32 ? low : (static_cast<std::uint64_t>(high) << 32) | low;
    // Starts at 0, so an entry left unfilled ends the scan below.
    std::vector<std::uint8_t> classes(size, 0);
    if (!thread->ClassifyAccess(TargetAddress(value, kind, space), size, classes, space))
        return;
    // The first 0 or 2 decides: 1, 2 reports write-only memory, while 0, 2 keeps the general
    // failure. Other values are passed over, and size 0 scans nothing.
    for (const std::uint8_t access : classes) {
        if (access == 0)
            break;
        if (access == 2) {
            SetError(Messages[msg::kWriteOnlyMemory], true);
            break;
        }
    }
}
