/*
 * Runs a debugger expression in two stages: a text is parsed into a sequence of records, and that
 * sequence is then evaluated against a thread into a value or an error text. The one-shot entry at
 * the end builds a temporary context and runs both stages, while a caller holding a context can
 * parse first and evaluate afterwards. Both stages share the context's error, position, result and
 * depth counter, so neither may start while the other is running on the same context. Records
 * taken from an earlier parse are read in place and copied only when mutable access is needed.
 */
#include "expr/context/expression_context.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/kept_parses.h"
#include "expr/rpn/rpn_form.h"
#include "objfile/support/symbol_access_lock.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// Counts one level of ParseOnly or EvaluateParsed on the context for the scope.
class ContextDepth {
public:
    // The count goes up before the check, so the outermost call sees 1 and a call made from inside
    // it sees 2. The destructor takes the level back on every exit, including refused calls and
    // exceptions.
    explicit ContextDepth(std::int32_t& depth) : depth_(depth) { ++depth_; }
    ContextDepth(const ContextDepth&) = delete;
    ContextDepth& operator=(const ContextDepth&) = delete;
    ~ContextDepth() { --depth_; }
    bool Nested() const { return depth_ > 1; }

private:
    std::int32_t& depth_;
};

ProgramFileContext* ContextOfThread(CGenericThread* thread) {
    return thread != nullptr ? thread->GetProgramFileContext() : nullptr;
}

} // namespace

CExpressionContext::CExpressionContext(CGenericThread* thread, const ExpressionOptions& options)
    : thread(thread), options(options), programFileContext(ContextOfThread(thread)),
      result(thread) {}

CExpressionContext::~CExpressionContext() = default;

ValueOrError CExpressionContext::ParseAndEvaluate(const std::string& text) {
    // Held across both stages, beyond the shorter holds each stage takes for itself.
    const FramePCHold frame(programFileContext);
    const std::string errorText = ParseOnly(text);
    if (!errorText.empty())
        return ValueOrError::Error(errorText);
    return EvaluateParsed();
}

std::string CExpressionContext::ParseOnly(const std::string& text) {
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const ContextDepth depth(recursionDepth);
    if (depth.Nested()) {
        // Forced, so it replaces whatever error the outer call had already recorded in this
        // context.
        SetError(Messages[msg::kRecursionInExpression], true);
        return ErrorText();
    }
    const FramePCHold frame(programFileContext);
    error = NoMessage();
    ResetResult();
    // The count starts over only in a context without an owner; one with an owner keeps its count
    // from parse to parse.
    if (argumentParsesOwner == nullptr)
        argumentParses = 0;
    expressionText = text;
    // Dropped before parsing, or the readers below would go on answering from the previous text's
    // sequence.
    keptSequence.reset();
    if (options.mode != 0) {
        SetError(Messages[msg::kInvalidEvaluatorMode], true);
    } else {
        position = 0;
        // A text parsed before in the same place takes its kept form; a refused one is parsed
        // again, for its error.
        kept_parses::Key key;
        const bool keepable = kept_parses::KeyOf(*this, text, key);
        if (keepable && kept_parses::Find(key, *this))
            return ErrorText();
        Parse();
        if (keepable && !HasError())
            kept_parses::Keep(std::move(key), *this);
    }
    return ErrorText();
}

ValueOrError CExpressionContext::EvaluateParsed() {
    const ContextDepth depth(recursionDepth);
    if (depth.Nested()) {
        SetError(Messages[msg::kRecursionInExpression], true);
        return ValueOrError::Error(ErrorText());
    }
    const FramePCHold frame(programFileContext);
    error = NoMessage();
    position = 0;
    ResetResult();
    // Reads are remembered within one evaluation only. Clearing them on both sides keeps a later
    // evaluation from being answered with memory contents from an earlier one.
    ForgetEvaluationReads();
    if (options.mode != 0)
        SetError(Messages[msg::kInvalidEvaluatorMode], true);
    else
        Evaluate();
    ForgetEvaluationReads();
    if (HasError())
        return ValueOrError::Error(ErrorText());
    return ValueOrError::Value(result);
}

const CExpressionContext::EvaluationRead*
CExpressionContext::FindEvaluationRead(std::uint64_t address, std::uint32_t space,
                                       std::uint32_t size, std::uint32_t mode) const {
    // All four fields must match: a kept 4-byte read at 0x100 does not answer a 2-byte read at
    // 0x100.
    for (std::size_t i = 0; i < evaluationReadCount; ++i) {
        const EvaluationRead& read = evaluationReads[i];
        if (read.address == address && read.space == space && read.size == size &&
            read.mode == mode)
            return &read;
    }
    return nullptr;
}

void CExpressionContext::KeepEvaluationRead(const EvaluationRead& read) {
    // Once the array is full, further reads are dropped, and looking them up simply finds nothing.
    if (evaluationReadCount < kMaxEvaluationReads)
        evaluationReads[evaluationReadCount++] = read;
}

void CExpressionContext::SpaceWordInformation(std::uint32_t space, std::uint32_t& bytes,
                                              std::uint32_t& bits) {
    for (std::size_t i = 0; i < spaceWordCount; ++i) {
        if (spaceWords[i].space == space) {
            bytes = spaceWords[i].bytes;
            bits = spaceWords[i].bits;
            return;
        }
    }
    // Reached only for a space not yet remembered, and needs a thread. When the array is full,
    // such a space is asked of the thread each time.
    thread->MemoryWordInformation(space, bytes, bits);
    if (spaceWordCount < kMaxSpaceWords)
        spaceWords[spaceWordCount++] = SpaceWord{space, bytes, bits};
}

void CExpressionContext::SetError(MessageId message, bool force) {
    // Without force the first error stays, so a follow-on failure cannot hide its cause.
    if (force || !HasError())
        error = message;
}

void CExpressionContext::SetErrorAndStop(MessageId message, bool force) {
    SetError(message, force);
    // Cleared even when an earlier error is kept.
    currentToken = nullptr;
}

void CExpressionContext::ResetResult() {
    result.memoryObject = false;
    result.ClearAddress();
    result.registerList.clear();
}

TypedValueRecord* CExpressionContext::AppendToken() {
    tokenList.emplace_back(thread);
    return &tokenList.back();
}

TypedValueRecord& CExpressionContext::RpnAt(std::uint32_t i) {
    // The caller may change the returned record, so the kept sequence is first copied into this
    // context's own list, then let go.
    if (keptSequence != nullptr) {
        rpnList = *keptSequence;
        keptSequence.reset();
    }
    // Grows the list to reach the index: asking for 5 in a list of 3 appends three fresh records
    // and makes the size 6.
    while (rpnList.size() <= i)
        rpnList.emplace_back(thread);
    rpnListSize = static_cast<std::uint32_t>(rpnList.size());
    return rpnList[i];
}

const TypedValueRecord& CExpressionContext::SequenceAt(std::uint32_t i) {
    // An index past the kept sequence falls through to the growing path, which also ends the use
    // of the kept form.
    if (keptSequence != nullptr && i < keptSequence->size())
        return (*keptSequence)[i];
    return RpnAt(i);
}

void CExpressionContext::StoreRpn(std::uint32_t i, const TypedValueRecord& record) {
    RpnAt(i) = record;
}

ValueOrError EvaluateExpression(CGenericThread* thread, const std::string& text,
                                const ExpressionOptions& options) {
    CExpressionContext context(thread, options);
    return context.ParseAndEvaluate(text);
}

std::string LocationText(const ExpressionValue& value) {
    // A memory address wins over registers; without one, the names are joined by commas, and the
    // text is empty when there is no thread to name them.
    if (value.memoryObject && value.HasAddress()) {
        const std::uint32_t kind =
            value.thread != nullptr ? value.thread->addressKind() : TargetAddress::kind_64;
        return TargetAddress(value.Address(), kind).ToString();
    }
    if (value.thread == nullptr)
        return std::string();
    std::string names;
    for (const RegisterSpecification& reg : value.registerList) {
        if (reg.number == ExpressionValue::kNoRegister)
            continue;
        if (!names.empty())
            names += ",";
        names += value.thread->GetRegisterNameByIndex(reg.number, reg.flags, reg.instance);
    }
    return names;
}

bool IsAlignedMemoryValue(const ExpressionValue& value) {
    if (!value.memoryObject || !value.HasAddress())
        return false;
    const std::int32_t size = value.type.Size(false);
    // Only 1, 2, 4 and 8 pass: 4 & 3 is 0, but 6 & 5 is 4. With size 4, address 0x104 is aligned
    // and 0x102 leaves 2.
    if (size <= 0 || size > 8 || (size & (size - 1)) != 0)
        return false;
    return value.Address() % static_cast<std::uint64_t>(size) == 0;
}
