#include "debug/targets/breakpoint_log_text.h"

#include "debug/targets/target.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace breakpoint_log_text {

namespace {

constexpr std::uint32_t kStringReadSize = 1024;

MessageId Text(msg::Number number) {
    return Messages[number];
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The value's bits cut to its own byte size, as the unsigned conversions print it.
std::uint64_t CutToSize(const ExpressionValue& value) {
    const auto bits = static_cast<std::uint64_t>(value.AsInt64());
    switch (value.ByteSize()) {
    case 1:
        return bits & 0xffu;
    case 2:
        return bits & 0xffffu;
    case 4:
        return bits & 0xffffffffu;
    default:
        return bits;
    }
}

std::int64_t Extend(std::uint64_t bits, std::uint32_t size, bool isSigned) {
    if (size >= 8) {
        return static_cast<std::int64_t>(bits);
    }
    const std::uint64_t mask = (std::uint64_t(1) << (size * 8)) - 1;
    bits &= mask;
    if (isSigned && (bits >> (size * 8 - 1)) & 1u) {
        bits |= ~mask;
    }
    return static_cast<std::int64_t>(bits);
}

// The base types the small evaluator knows by name: byte size, floating, signed.
struct BaseType {
    const char* name;
    std::uint32_t size;
    bool floating;
    bool isSigned;
};

// "long" and pointers take the thread's pointer size; 0 stands for it here.
const BaseType kBaseTypes[] = {
    {"char", 1, false, true},
    {"signed char", 1, false, true},
    {"unsigned char", 1, false, false},
    {"short", 2, false, true},
    {"unsigned short", 2, false, false},
    {"int", 4, false, true},
    {"unsigned", 4, false, false},
    {"unsigned int", 4, false, false},
    {"long", 0, false, true},
    {"unsigned long", 0, false, false},
    {"long long", 8, false, true},
    {"unsigned long long", 8, false, false},
    {"float", 4, true, true},
    {"double", 8, true, true},
    {"long double", 8, true, true},
};

} // namespace

ExpressionValue ExpressionValue::Integral(std::int64_t value, std::uint32_t size, bool isSigned) {
    ExpressionValue result;
    result.kind_ = Kind::Integral;
    result.size_ = size;
    result.signed_ = isSigned;
    result.integer_ = Extend(static_cast<std::uint64_t>(value), size, isSigned);
    return result;
}

ExpressionValue ExpressionValue::Floating(long double value, std::uint32_t size) {
    ExpressionValue result;
    result.kind_ = Kind::Floating;
    result.size_ = size;
    result.floating_ = value;
    return result;
}

ExpressionValue ExpressionValue::Pointer(const TargetAddress& address, std::uint32_t size) {
    ExpressionValue result;
    result.kind_ = Kind::Pointer;
    result.size_ = size;
    result.signed_ = false;
    result.integer_ = static_cast<std::int64_t>(address.value);
    result.addressKind_ = address.kind;
    return result;
}

std::int64_t ExpressionValue::AsInt64() const {
    if (kind_ == Kind::Floating) {
        if (!FitsInteger(8)) {
            return 0;
        }
        // From 2^63 through the unsigned range, keeping the bits.
        return floating_ < 9223372036854775808.0L
                   ? static_cast<std::int64_t>(floating_)
                   : static_cast<std::int64_t>(static_cast<std::uint64_t>(floating_));
    }
    return integer_;
}

bool ExpressionValue::FitsInteger(std::uint32_t size) const {
    if (kind_ != Kind::Floating) {
        return true;
    }
    const int bits = static_cast<int>(std::min<std::uint32_t>(size, 8) * 8);
    const long double truncated = std::trunc(floating_);
    return truncated >= -std::ldexp(1.0L, bits - 1) && truncated < std::ldexp(1.0L, bits);
}

long double ExpressionValue::AsLongDouble() const {
    if (kind_ == Kind::Floating) {
        return floating_;
    }
    return signed_ ? static_cast<long double>(integer_)
                   : static_cast<long double>(static_cast<std::uint64_t>(integer_));
}

std::string ExpressionValue::DecimalText() const {
    if (kind_ == Kind::Floating) {
        return (boost::format("%g") % static_cast<double>(floating_)).str();
    }
    return signed_ ? std::to_string(integer_) : std::to_string(CutToSize(*this));
}

TargetAddress ExpressionValue::AsAddress() const {
    return TargetAddress(static_cast<std::uint64_t>(AsInt64()), addressKind_);
}

CExpressionContext::CExpressionContext(CGenericThread& thread, const ExpressionOptions& options)
    : thread_(thread), options_(options) {}

CExpressionContext::~CExpressionContext() = default;

void CExpressionContext::SetError(MessageId message, bool forced) {
    if (forced || error_ == NoMessage() || error_ == MessageId()) {
        error_ = message;
    }
}

std::string CExpressionContext::GetError(std::int32_t& position) const {
    position = errorPosition_;
    return error_.str();
}

EvaluationOutcome CExpressionContext::Evaluate(const std::string& expression) {
    EvaluationOutcome outcome;
    outcome.error = Text(msg::kUnknownSymbol);
    std::string text = Trim(expression);
    const std::uint32_t pointerSize = thread_.addressKind() == TargetAddress::kind_32 ? 4 : 8;

    // An optional cast to a base type or a pointer.
    const BaseType* cast = nullptr;
    bool pointerCast = false;
    if (!text.empty() && text[0] == '(') {
        const auto close = text.find(')');
        if (close == std::string::npos) {
            return outcome;
        }
        std::string type = Trim(text.substr(1, close - 1));
        text = Trim(text.substr(close + 1));
        if (!type.empty() && type.back() == '*') {
            pointerCast = true;
        } else {
            for (const BaseType& base : kBaseTypes) {
                if (type == base.name) {
                    cast = &base;
                }
            }
            if (cast == nullptr) {
                return outcome;
            }
        }
    }
    if (text.empty()) {
        return outcome;
    }

    ExpressionValue value;
    if (text[0] == '$') {
        integer_variant registerValue;
        if (!thread_.ReadRegister(text, registerValue)) {
            return outcome;
        }
        value = ExpressionValue::Integral(static_cast<std::int64_t>(registerValue.to_uint64()),
                                          pointerSize, false);
    } else {
        const bool hex =
            text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 3, "-0x") == 0);
        const bool floating = !hex && text.find_first_of(".eE") != std::string::npos;
        char* end = nullptr;
        errno = 0;
        if (floating) {
            const long double number = std::strtold(text.c_str(), &end);
            if (*end != '\0') {
                return outcome;
            }
            // Values are printed as doubles: a literal beyond them has no value here.
            if (std::fabs(number) > std::numeric_limits<double>::max() ||
                (errno == ERANGE && std::fabs(number) >= 1)) {
                outcome.error = Text(msg::kFloatConversionOverflow);
                return outcome;
            }
            if (errno != 0) {
                return outcome;
            }
            value = ExpressionValue::Floating(number, 8);
        } else {
            const bool negative = text[0] == '-';
            const char* digits = text.c_str() + (negative ? 1 : 0);
            if (!std::isdigit(static_cast<unsigned char>(*digits))) {
                return outcome;
            }
            const unsigned long long magnitude =
                std::strtoull(digits, &end, options_.radix == 16 ? 16 : 0);
            if (*end != '\0' || errno != 0) {
                return outcome;
            }
            const std::uint64_t bits = negative ? 0 - std::uint64_t(magnitude) : magnitude;
            const auto number = static_cast<std::int64_t>(bits);
            if (negative ? number >= std::numeric_limits<std::int32_t>::min()
                         : magnitude <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
                value = ExpressionValue::Integral(number, 4, true);
            } else if (!negative && magnitude <= 0xffffffffu) {
                value = ExpressionValue::Integral(number, 4, false);
            } else if (!negative &&
                       magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                // As in C, a literal past the signed 64-bit range is unsigned: the upper half of
                // a 64-bit space (a sign-extended kseg0 address) stays an address.
                value = ExpressionValue::Integral(number, 8, false);
            } else {
                value = ExpressionValue::Integral(number, 8, true);
            }
        }
    }

    // A floating value cast to an integer or a pointer must have a value of that size.
    if ((pointerCast || (cast != nullptr && !cast->floating)) &&
        !value.FitsInteger(pointerCast || cast->size == 0 ? pointerSize : cast->size)) {
        outcome.error = Text(msg::kUnsupportedTypeCast);
        return outcome;
    }
    if (pointerCast) {
        value = ExpressionValue::Pointer(
            TargetAddress(static_cast<std::uint64_t>(value.AsInt64()), thread_.addressKind()),
            pointerSize);
    } else if (cast != nullptr) {
        const std::uint32_t size = cast->size != 0 ? cast->size : pointerSize;
        if (cast->floating) {
            value = ExpressionValue::Floating(value.AsLongDouble(), size);
        } else {
            value = ExpressionValue::Integral(value.AsInt64(), size, cast->isSigned);
        }
    }
    value.SetAddressKind(thread_.addressKind());
    outcome.ok = true;
    outcome.value = value;
    outcome.error = NoMessage();
    return outcome;
}

bool CExpressionContext::EvaluateArgument(const std::vector<std::string>& arguments,
                                          std::size_t index, ExpressionValue& value) {
    if (index >= arguments.size()) {
        SetError(Text(msg::kInvalidParameterIndex), true);
        return false;
    }
    const EvaluationOutcome outcome = Evaluate(arguments[index]);
    if (!outcome.ok) {
        SetError(outcome.error, true);
        return false;
    }
    value = outcome.value;
    return true;
}

namespace {

// The text of a string conversion: up to the first zero of the bytes read at the address.
std::string ReadTargetString(CGenericThread& thread, const TargetAddress& address) {
    std::vector<char> bytes(kStringReadSize, 0);
    MemoryAccessOptions request;
    request.memoryType = MemoryAccessDescriptor{};
    request.requestFlags = 2;
    request.modeFlags = 0;
    request.width = 4;
    request.masking = 1;
    return thread.ReadMemoryChecked(address, bytes.size(), bytes.data(), request)
        .LeadingString(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Whether a conversion character is one of the table's and the value suits it.
enum class Suit { Rejected, Wrong, Fits };

Suit Suits(char conversion, const ExpressionValue& value) {
    switch (conversion) {
    case 'c':
    case 'C':
    case 'd':
    case 'i':
    case 'D':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
        return value.IsFloating() ? Suit::Wrong : Suit::Fits;
    case 'e':
    case 'f':
    case 'g':
    case 'G':
        return value.IsFloating() ? Suit::Fits : Suit::Wrong;
    case 's':
    case 'S':
        return value.IsPointerOrArray() ? Suit::Fits : Suit::Wrong;
    default:
        return Suit::Rejected;
    }
}

bool IsSpecificationCharacter(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '#' ||
           c == '+' || c == ' ';
}

} // namespace

bool CExpressionContext::FormatLogText(const std::string& logText, std::string& text) {
    text.clear();
    SetError(NoMessage(), true);
    errorPosition_ = -1;

    // The format string, quoted or up to the first comma, then the argument texts.
    std::string format;
    std::size_t rest = 0;
    if (!logText.empty() && logText[0] == '"') {
        const auto close = logText.find('"', 1);
        if (close == std::string::npos) {
            SetError(Text(msg::kExpectedQuote), true);
            return false;
        }
        format = logText.substr(1, close - 1);
        rest = close + 1;
    } else {
        const auto comma = logText.find(',');
        format = logText.substr(0, comma);
        rest = comma == std::string::npos ? logText.size() : comma + 1;
    }
    while (rest < logText.size() && std::isspace(static_cast<unsigned char>(logText[rest]))) {
        ++rest;
    }
    if (rest < logText.size() && logText[rest] == ',') {
        ++rest;
    }
    std::vector<std::string> arguments;
    std::size_t start = rest;
    while (start <= logText.size() && rest < logText.size()) {
        const auto comma = logText.find(',', start);
        const std::string piece = logText.substr(start, comma - start);
        if (!piece.empty()) {
            arguments.push_back(piece);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }

    std::size_t argument = 0;
    bool answer = true;
    const auto fail = [this](msg::Number message, std::size_t position) {
        SetError(Text(message), true);
        errorPosition_ = static_cast<std::int32_t>(position);
        return false;
    };
    const auto failEvaluation = [this](std::size_t position) {
        errorPosition_ = static_cast<std::int32_t>(position);
        return false;
    };

    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\\') {
            if (i + 1 == format.size()) {
                text += '\\';
                break;
            }
            const char next = format[i + 1];
            if (next == 'a' || next == 'A') {
                text += '\a';
            } else if (next == 'n' || next == 'N') {
                text += '\n';
            } else {
                text += '\\';
                text += next;
            }
            i += 2;
            continue;
        }
        if (c != '%') {
            text += c;
            ++i;
            continue;
        }
        if (i + 1 == format.size()) {
            text += '%';
            break;
        }
        const char directive = format[i + 1];
        if (directive == '%') {
            text += '%';
            i += 2;
            continue;
        }
        if (directive == 'T' || directive == 't') {
            const std::time_t now = std::time(nullptr);
            char buffer[64] = {};
            if (ctime_r(&now, buffer) != nullptr) {
                std::string time = buffer;
                if (!time.empty() && time.back() == '\n') {
                    time.pop_back();
                }
                text += time;
            }
            i += 2;
            continue;
        }
        if (directive == 'I' || directive == 'i') {
            const std::size_t after = i + 2;
            ExpressionValue value;
            if (!EvaluateArgument(arguments, argument++, value)) {
                return failEvaluation(after);
            }
            if (value.IsFloating()) {
                return fail(msg::kDisassembleFailed, after);
            }
            DisassemblyRequest request;
            request.address = value.AsAddress();
            request.options = disassembly_options::kOpStrings | disassembly_options::kHexVals;
            DisassemblyResult result;
            result.Reset();
            CGenericTarget* target = thread_.target();
            if (target == nullptr || !target->DisassembleSynced(thread_.id(), request, result,
                                                                directive == 'I' ? 7 : 1)) {
                return fail(msg::kDisassembleFailed, after);
            }
            for (const DisassembledLine& line : result.lines) {
                if (line.mnemonic.empty()) {
                    continue;
                }
                text += line.mnemonic;
                text += ' ';
                for (std::size_t k = 0; k < line.operands.size(); ++k) {
                    if (k != 0) {
                        text += ',';
                    }
                    text += line.operands[k].text;
                }
            }
            i = after;
            continue;
        }

        // A general directive: flags, width and precision, then the conversion character.
        std::string conversionText = "%";
        std::size_t j = i + 1;
        std::int64_t field = 0;
        std::size_t fieldStart = j;
        while (j < format.size()) {
            const char s = format[j];
            if (std::isdigit(static_cast<unsigned char>(s))) {
                if (field == 0) {
                    fieldStart = j;
                }
                field = field * 10 + (s - '0');
                if (field > kMaxFieldWidth) {
                    return fail(msg::kParameterTypeMismatch, fieldStart);
                }
                conversionText += s;
                ++j;
            } else if (IsSpecificationCharacter(s)) {
                field = 0;
                conversionText += s;
                ++j;
            } else if (s == '*') {
                field = 0;
                ExpressionValue value;
                if (!EvaluateArgument(arguments, argument++, value)) {
                    return failEvaluation(j);
                }
                if (!value.IsIntegral()) {
                    return fail(msg::kNonIntegralStarParameter, j);
                }
                const std::int64_t number = value.AsInt64();
                if (number > kMaxFieldWidth || number < -kMaxFieldWidth) {
                    return fail(msg::kParameterTypeMismatch, j);
                }
                conversionText += value.DecimalText();
                ++j;
            } else {
                break;
            }
        }
        if (j == format.size()) {
            // The format string ends where the conversion character should stand.
            ++argument;
            SetError(Text(msg::kParameterTypeMismatch), true);
            errorPosition_ = static_cast<std::int32_t>(j);
            answer = false;
            break;
        }
        const char conversion = format[j];
        ExpressionValue value;
        if (!EvaluateArgument(arguments, argument++, value)) {
            return failEvaluation(j);
        }
        const Suit suit = Suits(conversion, value);
        if (suit == Suit::Rejected) {
            SetError(Text(msg::kParameterTypeMismatch), true);
            errorPosition_ = static_cast<std::int32_t>(j);
            text += conversion;
            answer = false;
            i = j + 1;
            continue;
        }
        if (suit == Suit::Wrong) {
            return fail(msg::kParameterTypeMismatch, j + 1);
        }
        switch (conversion) {
        case 'c':
        case 'C':
            conversionText += 'c';
            text += (boost::format(conversionText) %
                     static_cast<char>(static_cast<std::uint64_t>(value.AsInt64()) & 0xffu))
                        .str();
            break;
        case 'd':
        case 'i':
        case 'D':
            // "D" is accepted as a signed decimal; boost.format would refuse the letter itself.
            conversionText += conversion == 'D' ? 'd' : conversion;
            text += (boost::format(conversionText) % value.AsInt64()).str();
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            conversionText += conversion;
            text += (boost::format(conversionText) % CutToSize(value)).str();
            break;
        case 'p':
            conversionText += 'X';
            text += (boost::format(conversionText) % CutToSize(value)).str();
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'G':
            conversionText += conversion;
            text +=
                (boost::format(conversionText) % static_cast<double>(value.AsLongDouble())).str();
            break;
        default: {
            conversionText += 's';
            std::string read;
            try {
                read = ReadTargetString(thread_, value.AsAddress());
            } catch (const std::runtime_error&) {
                return fail(msg::kDataRetrieveFailure, j + 1);
            }
            text += (boost::format(conversionText) % read).str();
            break;
        }
        }
        i = j + 1;
    }
    if (!text.empty()) {
        text += '\n';
    }
    return answer;
}

} // namespace breakpoint_log_text
