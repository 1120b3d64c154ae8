/*
 * Each factory fills one member and leaves the other empty, so Get decides by the value alone and
 * otherwise throws the text.
 */
#include "expr/values/value_or_error.h"

#include <stdexcept>

ValueOrError ValueOrError::Value(const ExpressionValue& value) {
    ValueOrError result;
    result.value_ = value;
    return result;
}

ValueOrError ValueOrError::Error(const std::string& text) {
    ValueOrError result;
    result.error_ = text;
    return result;
}

const ExpressionValue& ValueOrError::Get() const {
    if (!value_)
        throw std::runtime_error(error_);
    return *value_;
}
