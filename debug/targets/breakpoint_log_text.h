#pragma once

// Breakpoint log texts: a printf-like format string and argument expressions, evaluated in the
// thread that hit the breakpoint and formatted each time it is hit. The expression context
// here is the small one this library needs until the expression evaluator replaces its
// evaluation: numbers (integral or floating, optionally behind a C cast to a base or pointer
// type) and registers named with a leading "$".

#include "foundation/numbers/target_address.h"
#include "library/message_catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

class CGenericThread;

// Kept in a namespace of its own, so that the evaluator's records of the same names can be
// built beside it until they replace it.
namespace breakpoint_log_text {

struct ExpressionOptions {
    std::uint32_t radix = 10;
};

// A value of the evaluator: its type's class and byte size, and its bits.
class ExpressionValue {
public:
    enum class Kind { Integral, Floating, Pointer, Array };

    ExpressionValue() = default;
    static ExpressionValue Integral(std::int64_t value, std::uint32_t size, bool isSigned);
    static ExpressionValue Floating(long double value, std::uint32_t size);
    static ExpressionValue Pointer(const TargetAddress& address, std::uint32_t size);

    bool IsIntegral() const { return kind_ == Kind::Integral; }
    bool IsFloating() const { return kind_ == Kind::Floating; }
    bool IsPointerOrArray() const { return kind_ == Kind::Pointer || kind_ == Kind::Array; }
    // A floating value truncated toward zero; 0 for one that has no 64-bit integer (see
    // FitsInteger).
    std::int64_t AsInt64() const;
    long double AsLongDouble() const;
    // Whether the value has an integer of `size` bytes: always for integral values and pointers;
    // for a floating value when it is finite and, truncated, lies in [-2^(bits-1), 2^bits)
    // (negative values keep their low bits). Converting any other floating value is undefined.
    bool FitsInteger(std::uint32_t size) const;
    std::uint32_t ByteSize() const { return size_; }
    bool IsSigned() const { return signed_; }
    std::string DecimalText() const;
    // The target address the value refers to (a pointer's target, else the value itself), of
    // the address kind the evaluation gave it.
    TargetAddress AsAddress() const;
    void SetAddressKind(std::uint32_t kind) { addressKind_ = kind; }

private:
    Kind kind_ = Kind::Integral;
    std::uint32_t size_ = 4;
    bool signed_ = true;
    std::int64_t integer_ = 0;
    long double floating_ = 0;
    std::uint32_t addressKind_ = TargetAddress::kind_64;
};

// The outcome of one evaluation: a value, or the message that says why there is none.
struct EvaluationOutcome {
    bool ok = false;
    ExpressionValue value;
    MessageId error;
};

// The evaluation context of one thread, with its error state.
class CExpressionContext {
public:
    explicit CExpressionContext(CGenericThread& thread,
                                const ExpressionOptions& options = ExpressionOptions());
    virtual ~CExpressionContext();

    CGenericThread& thread() const { return thread_; }
    const ExpressionOptions& options() const { return options_; }

    // Stores the message; unless forced, only when no error is stored yet.
    void SetError(MessageId message, bool forced);
    void SetErrorPosition(std::int32_t position) { errorPosition_ = position; }
    // The stored message's text, with its position in the format string (-1: none).
    std::string GetError(std::int32_t& position) const;
    MessageId GetErrorMessage() const { return error_; }

    // Formats a log text (a format string, quoted or up to the first comma, then arguments
    // separated by commas) into text. On failure false, with the error set and text holding
    // what was made before the failing directive.
    bool FormatLogText(const std::string& logText, std::string& text);
    // Evaluates the argument at index; false with the error set when there is none or it has no
    // value.
    bool EvaluateArgument(const std::vector<std::string>& arguments, std::size_t index,
                          ExpressionValue& value);
    // One evaluation of an expression text in the thread, for callers outside the log texts.
    EvaluationOutcome EvaluateText(const std::string& text) { return Evaluate(text); }

    // Widths and precisions above this are refused rather than formatted: an argument read from
    // the target could otherwise ask for gigabytes of padding at every hit.
    static constexpr std::int64_t kMaxFieldWidth = 4096;

protected:
    // One evaluation of an expression text in the thread.
    virtual EvaluationOutcome Evaluate(const std::string& text);

private:
    CGenericThread& thread_;
    ExpressionOptions options_;
    MessageId error_;
    std::int32_t errorPosition_ = -1;
};

} // namespace breakpoint_log_text

using breakpoint_log_text::CExpressionContext;
using breakpoint_log_text::EvaluationOutcome;
using breakpoint_log_text::ExpressionOptions;
using breakpoint_log_text::ExpressionValue;
