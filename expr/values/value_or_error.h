#pragma once

// The outcome of one evaluation: a value exactly when there is no error text.

#include "expr/values/expression_value.h"

#include <optional>
#include <string>

class ValueOrError {
public:
    static ValueOrError Value(const ExpressionValue& value);
    // The evaluator's errors always have a text.
    static ValueOrError Error(const std::string& text);

    bool HasValue() const { return value_.has_value(); }
    const std::string& ErrorText() const { return error_; }
    // The value; std::runtime_error with the error text when there is none.
    const ExpressionValue& Get() const;

private:
    ValueOrError() = default;

    std::string error_;
    std::optional<ExpressionValue> value_;
};
