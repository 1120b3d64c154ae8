#include "scripting/handler/expression_evaluation.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

const char* const no_expression_evaluator = "no expression evaluator is built into this library";

namespace {

std::mutex evaluator_mutex;
ExpressionEvaluator installed_evaluator;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsLower(const std::string& text, const char* wanted) {
    if (text.size() != std::char_traits<char>::length(wanted)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != wanted[i]) {
            return false;
        }
    }
    return true;
}

bool ReadFloatingLiteral(const std::string& body, bool negative, ExpressionValue& value) {
    std::string digits = body;
    bool single = false;
    if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F')) {
        single = true;
        digits.pop_back();
    }
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long double number = std::strtold(digits.c_str(), &end);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    // A literal beyond its type's range has no value of that type (converting it is undefined).
    const long double limit =
        single ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
    if (number > limit) {
        return false;
    }
    const long double signedNumber = negative ? -number : number;
    value = single ? ExpressionValue::Floating(static_cast<float>(signedNumber), 4)
                   : ExpressionValue::Floating(static_cast<double>(signedNumber), 8);
    return true;
}

bool ReadIntegerLiteral(const std::string& body, bool negative, ExpressionValue& value) {
    // Suffixes first: u, l, ll in either order and case.
    std::size_t digitsEnd = body.size();
    while (digitsEnd > 0 && std::string("uUlL").find(body[digitsEnd - 1]) != std::string::npos) {
        --digitsEnd;
    }
    const std::string suffix = body.substr(digitsEnd);
    bool unsignedSuffix = false;
    bool longSuffix = false;
    if (!suffix.empty()) {
        const char* accepted[] = {"u", "l", "ll", "ul", "lu", "ull", "llu"};
        bool known = false;
        for (const char* form : accepted) {
            known = known || IsLower(suffix, form);
        }
        if (!known) {
            return false;
        }
        unsignedSuffix = suffix.find_first_of("uU") != std::string::npos;
        longSuffix = suffix.find_first_of("lL") != std::string::npos;
    }
    std::string digits = body.substr(0, digitsEnd);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        digits = digits.substr(1);
    }
    if (digits.empty()) {
        return false;
    }
    for (const char c : digits) {
        const bool valid = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                      : (c >= '0' && c < static_cast<char>('0' + base));
        if (!valid) {
            return false;
        }
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), &end, base);
    if (errno == ERANGE) {
        return false;
    }

    // The first type of C's list for the literal that holds the magnitude.
    std::uint32_t size = 8;
    bool isSigned = true;
    const auto fitsSigned = [magnitude](std::uint64_t limit) { return magnitude <= limit; };
    if (!longSuffix && !unsignedSuffix && fitsSigned(std::numeric_limits<std::int32_t>::max())) {
        size = 4;
    } else if (!longSuffix && (unsignedSuffix || base != 10) &&
               fitsSigned(std::numeric_limits<std::uint32_t>::max())) {
        size = 4;
        isSigned = false;
    } else if (!unsignedSuffix && fitsSigned(std::numeric_limits<std::int64_t>::max())) {
        size = 8;
    } else {
        size = 8;
        isSigned = false;
    }
    const std::uint64_t bits = negative ? 0 - std::uint64_t{magnitude} : std::uint64_t{magnitude};
    value = ExpressionValue::Integral(static_cast<std::int64_t>(bits), size, isSigned);
    return true;
}

} // namespace

bool ReadNumericLiteral(const std::string& text, ExpressionValue& value) {
    std::string body = Trimmed(text);
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body = Trimmed(body.substr(1));
    }
    if (body.empty()) {
        return false;
    }
    const bool hexadecimal =
        body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (!hexadecimal && body.find_first_of(".eE") != std::string::npos) {
        return ReadFloatingLiteral(body, negative, value);
    }
    return ReadIntegerLiteral(body, negative, value);
}

variant IntegerOfWidth(std::uint64_t bits, std::uint32_t byteSize, bool isSigned) {
    switch (byteSize) {
    case 1:
        return isSigned ? variant(static_cast<std::int8_t>(bits))
                        : variant(static_cast<std::uint8_t>(bits));
    case 2:
        return isSigned ? variant(static_cast<std::int16_t>(bits))
                        : variant(static_cast<std::uint16_t>(bits));
    case 4:
        return isSigned ? variant(static_cast<std::int32_t>(bits))
                        : variant(static_cast<std::uint32_t>(bits));
    default:
        return isSigned ? variant(static_cast<std::int64_t>(bits)) : variant(bits);
    }
}

ValueOrError EvaluateExpression(CGenericThread& thread, const std::string& text,
                                const EvaluationOptions& options) {
    ExpressionEvaluator evaluator;
    {
        const std::lock_guard<std::mutex> lock(evaluator_mutex);
        evaluator = installed_evaluator;
    }
    if (evaluator) {
        return evaluator(thread, text, options);
    }
    ValueOrError result;
    result.engaged = ReadNumericLiteral(text, result.value);
    if (!result.engaged) {
        result.error = no_expression_evaluator;
    }
    return result;
}

ExpressionEvaluator SetExpressionEvaluator(ExpressionEvaluator evaluator) {
    const std::lock_guard<std::mutex> lock(evaluator_mutex);
    std::swap(installed_evaluator, evaluator);
    return evaluator;
}
