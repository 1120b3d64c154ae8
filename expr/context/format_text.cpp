// The context's formatted texts: a printf-style format whose directives take the values of the
// expressions that follow it, as breakpoint log texts and the scripts' FormatExpression use them.

#include "debug/targets/target.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"

#include <boost/format.hpp>

#include <cctype>
#include <ctime>
#include <stdexcept>

namespace {

// Turns a log text into formatted output: the text is split into a format and argument
// expressions, then the format is scanned once from left to right. Plain characters and escapes
// are copied, while a directive that needs a value takes the next argument, which is evaluated in
// a context of its own. The value is matched against the conversion letter and printed through
// boost::format, except that the time and disassembly directives build their text directly. The
// helpers hold no state; the scan position, the argument index and the growing output belong to
// FormatText, and failures are left in the context's error and formatErrorPosition.
constexpr std::uint32_t kFormatStringReadSize = 1024;

// The byte size of the value's type; the thread's address size for addresses.
std::uint32_t FormattedValueSize(const ExpressionValue& value) {
    // Addresses are sized by the thread and not by the type: 4 bytes for a 32-bit thread, 8
    // otherwise or when the value carries no thread. A type that reports no positive size also
    // counts as 8, so that its bits are printed uncut.
    const ExpressionType& type = value.type;
    if (type.IsPointer() || type.IsArray() || type.IsFunction() || type.IsLabel()) {
        return value.thread != nullptr && value.thread->addressKind() == TargetAddress::kind_32 ? 4
                                                                                                : 8;
    }
    const std::int32_t size = type.Size(false);
    return size > 0 ? static_cast<std::uint32_t>(size) : 8;
}

// The value's bits cut to its own byte size, as the unsigned conversions print it.
std::uint64_t FormattedUnsignedBits(const ExpressionValue& value) {
    const std::uint64_t bits = value.ToLargeInt().to_uint64();
    const std::uint32_t size = FormattedValueSize(value);
    // A one-byte -1 widened to 64 bits is cut with 0xff and prints as 255. Sizes of 8 and up skip
    // the mask because shifting a 64-bit one by 64 is undefined.
    return size >= 8 ? bits : bits & ((std::uint64_t(1) << (size * 8)) - 1);
}

// Unlike the unsigned form this keeps the sign extension, so a one-byte -1 prints as -1. It also
// supplies the numbers for "*" widths.
std::int64_t FormattedSignedValue(const ExpressionValue& value) {
    return value.ToLargeInt().to_int64();
}

// The text of a string conversion: up to the first zero of the bytes read at the address.
std::string FormattedTargetString(CGenericThread& thread, const TargetAddress& address) {
    // The size of the buffer bounds the string: at most 1024 bytes are requested, and a target
    // string without a zero among them is cut there.
    std::vector<char> bytes(kFormatStringReadSize, 0);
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
enum class FormatSuit { Rejected, Wrong, Fits };

// Rejected depends on the letter alone, Wrong on the letter together with the value's type.
// FormatText treats them differently: Wrong ends the formatting, Rejected lets it go on. A letter
// added here needs a case in FormatText's switch too, since its default reads a string from the
// target.
FormatSuit FormatSuits(char conversion, const ExpressionValue& value) {
    const bool floating = value.type.IsFloating();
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
        return floating ? FormatSuit::Wrong : FormatSuit::Fits;
    case 'e':
    case 'f':
    case 'g':
    case 'G':
        return floating ? FormatSuit::Fits : FormatSuit::Wrong;
    case 's':
    case 'S':
        return value.type.IsArrayOrPointer() ? FormatSuit::Fits : FormatSuit::Wrong;
    default:
        return FormatSuit::Rejected;
    }
}

bool IsFormatSpecificationCharacter(char c) {
    // The cast matters because isdigit is undefined for negative char values, which bytes above
    // 127 can be.
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '#' ||
           c == '+' || c == ' ';
}

// The format and the argument texts of a log text; false when the quote does not close.
bool SplitFormattedText(const std::string& logText, std::string& format,
                        std::vector<std::string>& arguments) {
    std::size_t rest = 0;
    if (!logText.empty() && logText[0] == '"') {
        // The next quote closes the format, even one after a backslash. Commas inside the quotes
        // stay in the format: "x=%d, y=%d", a, b gives the format x=%d, y=%d and the arguments a
        // and b with their leading spaces.
        const auto close = logText.find('"', 1);
        if (close == std::string::npos) {
            return false;
        }
        format = logText.substr(1, close - 1);
        rest = close + 1;
    } else {
        // Without quotes the format ends at the first comma, so it cannot contain one. With no
        // comma the whole text is the format and there are no arguments.
        const auto comma = logText.find(',');
        format = logText.substr(0, comma);
        rest = comma == std::string::npos ? logText.size() : comma + 1;
    }
    while (rest < logText.size() && std::isspace(static_cast<unsigned char>(logText[rest]))) {
        ++rest;
    }
    // The comma after a closing quote is optional, and one is skipped here so that it does not
    // start an empty piece.
    if (rest < logText.size() && logText[rest] == ',') {
        ++rest;
    }
    std::size_t start = rest;
    while (start <= logText.size() && rest < logText.size()) {
        const auto comma = logText.find(',', start);
        const std::string piece = logText.substr(start, comma - start);
        // Blank pieces are dropped and take no index, so in "%d",,a the expression a is still
        // argument 0. The cut is purely textual, at each comma whatever surrounds it.
        if (piece.find_first_not_of(" \t\r\n") != std::string::npos) {
            arguments.push_back(piece);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

} // namespace

bool CExpressionContext::EvaluateArgument(const std::vector<std::string>& arguments,
                                          std::size_t index, ExpressionValue& value) {
    if (index >= arguments.size()) {
        SetError(Messages[msg::kInvalidParameterIndex], true);
        return false;
    }
    // The separate context keeps this one's tokens, sequence and result untouched by the
    // argument's parse; only its error is copied back. On failure the caller's value is left as it
    // was.
    CExpressionContext argument(thread, options);
    const ValueOrError outcome = argument.ParseAndEvaluate(arguments[index]);
    if (!outcome.HasValue()) {
        SetError(argument.error, true);
        return false;
    }
    value = outcome.Get();
    return true;
}

bool CExpressionContext::FormatText(const std::string& logText, std::string& text) {
    // The output is cleared before the log text is read, so the two parameters must not be the
    // same string. Resetting the error and position lets one context format several texts in turn.
    text.clear();
    error = NoMessage();
    formatErrorPosition = -1;
    if (thread == nullptr) {
        SetError(Messages[msg::kUnknownSymbol], true);
        return false;
    }
    std::string format;
    std::vector<std::string> arguments;
    if (!SplitFormattedText(logText, format, arguments)) {
        SetError(Messages[msg::kExpectedQuote], true);
        return false;
    }

    // Index of the next unused argument. A directive can advance it more than once: "%*d" takes
    // the width first and then the value.
    std::size_t argument = 0;
    bool answer = true;
    const auto fail = [this](msg::Number message, std::size_t at) {
        SetError(Messages[message], true);
        formatErrorPosition = static_cast<std::int32_t>(at);
        return false;
    };
    // Sets only the position, because EvaluateArgument has already stored the more specific error.
    const auto failEvaluation = [this](std::size_t at) {
        formatErrorPosition = static_cast<std::int32_t>(at);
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
                // Other escapes keep their backslash: \t comes out as a backslash and a t, not as
                // a tab.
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
        // Takes no argument, so the index stays where it is.
        if (directive == 'T' || directive == 't') {
            const std::time_t now = std::time(nullptr);
            char buffer[64] = {};
            if (ctime_r(&now, buffer) != nullptr) {
                std::string time = buffer;
                if (!time.empty() && time.back() == '\n') {
                    // ctime_r ends its text with a newline, which would break the log line in the
                    // middle.
                    time.pop_back();
                }
                text += time;
            }
            i += 2;
            continue;
        }
        // This test comes before the general directive, so a bare "%i" disassembles at the
        // argument's address. The signed decimal meaning of i is reached only with something in
        // between, as in "%5i".
        if (directive == 'I' || directive == 'i') {
            const std::size_t after = i + 2;
            ExpressionValue value(thread);
            if (!EvaluateArgument(arguments, argument++, value)) {
                return failEvaluation(after);
            }
            if (value.type.IsFloating()) {
                return fail(msg::kDisassembleFailed, after);
            }
            DisassemblyRequest request;
            request.address = value.AsAddress();
            request.options = disassembly_options::kOpStrings | disassembly_options::kHexVals;
            DisassemblyResult result;
            result.Reset();
            CGenericTarget* target = thread->target();
            if (target == nullptr || !target->DisassembleSynced(thread->id(), request, result,
                                                                directive == 'I' ? 7 : 1)) {
                return fail(msg::kDisassembleFailed, after);
            }
            for (const DisassembledLine& line : result.lines) {
                // Lines without a mnemonic carry no instruction text and are left out; for the
                // others the operands follow the mnemonic and a space, joined by commas.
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
        // Value of the current run of digits. Any other specification character resets it, so in
        // "%10.4f" the width 10 and the precision 4 are each held to the limit.
        std::int64_t field = 0;
        std::size_t fieldStart = j;
        while (j < format.size()) {
            const char s = format[j];
            if (std::isdigit(static_cast<unsigned char>(s))) {
                if (field == 0) {
                    fieldStart = j;
                }
                field = field * 10 + (s - '0');
                // Checking after each digit also keeps the number from overflowing: 5000 is
                // refused at its fourth digit, with the error placed on the 5.
                if (field > kMaxFieldWidth) {
                    return fail(msg::kParameterTypeMismatch, fieldStart);
                }
                conversionText += s;
                ++j;
            } else if (IsFormatSpecificationCharacter(s)) {
                field = 0;
                conversionText += s;
                ++j;
            } else if (s == '*') {
                field = 0;
                ExpressionValue value(thread);
                if (!EvaluateArgument(arguments, argument++, value)) {
                    return failEvaluation(j);
                }
                if (!value.type.IsIntegral()) {
                    return fail(msg::kNonIntegralStarParameter, j);
                }
                const std::int64_t number = FormattedSignedValue(value);
                if (number > kMaxFieldWidth || number < -kMaxFieldWidth) {
                    return fail(msg::kParameterTypeMismatch, j);
                }
                // The number is written into the specification as text, so a width of 6 turns
                // "%*d" into "%6d" and -6 gives "%-6d", which aligns to the left.
                conversionText += std::to_string(number);
                ++j;
            } else {
                break;
            }
        }
        if (j == format.size()) {
            // The format string ends where the conversion character should stand.
            ++argument;
            SetError(Messages[msg::kParameterTypeMismatch], true);
            // For "%5" the position is the length of the format. Leaving by break instead of
            // returning keeps the text made so far and its final newline.
            formatErrorPosition = static_cast<std::int32_t>(j);
            answer = false;
            break;
        }
        const char conversion = format[j];
        ExpressionValue value(thread);
        // The argument is consumed before the letter is examined, so an unknown letter uses one up
        // as well, and a missing argument is reported ahead of a bad letter.
        if (!EvaluateArgument(arguments, argument++, value)) {
            return failEvaluation(j);
        }
        const FormatSuit suit = FormatSuits(conversion, value);
        if (suit == FormatSuit::Rejected) {
            SetError(Messages[msg::kParameterTypeMismatch], true);
            formatErrorPosition = static_cast<std::int32_t>(j);
            // The scan goes on after an unknown letter, and the call still answers false. "%ld"
            // prints l for the rejected directive, then copies the d as plain text. A later
            // failure replaces the error and position set here.
            text += conversion;
            answer = false;
            i = j + 1;
            continue;
        }
        if (suit == FormatSuit::Wrong) {
            return fail(msg::kParameterTypeMismatch, j + 1);
        }
        switch (conversion) {
        case 'c':
        case 'C':
            conversionText += 'c';
            // boost::format goes by the argument's C++ type, so the value has to be a char to
            // print as a character. Only the low byte counts: 0x141 prints as A.
            text += (boost::format(conversionText) %
                     static_cast<char>(FormattedUnsignedBits(value) & 0xffu))
                        .str();
            break;
        case 'd':
        case 'i':
        case 'D':
            // "D" is accepted as a signed decimal; boost.format would refuse the letter itself.
            conversionText += conversion == 'D' ? 'd' : conversion;
            text += (boost::format(conversionText) % FormattedSignedValue(value)).str();
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            conversionText += conversion;
            // No length modifier is needed, since boost::format sees a 64-bit argument and prints
            // all of it.
            text += (boost::format(conversionText) % FormattedUnsignedBits(value)).str();
            break;
        case 'p':
            // Pointers print as upper-case hexadecimal without a prefix: 0x1f becomes 1F.
            conversionText += 'X';
            text += (boost::format(conversionText) % FormattedUnsignedBits(value)).str();
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'G':
            conversionText += conversion;
            text +=
                (boost::format(conversionText) % static_cast<double>(value.AsLongDouble())).str();
            break;
        // Only s and S arrive here, FormatSuits having turned away the other letters not listed
        // above, and their value is an array or a pointer whose address is read.
        default: {
            conversionText += 's';
            std::string read;
            try {
                read = FormattedTargetString(*thread, value.AsAddress());
            } catch (const std::runtime_error&) {
                return fail(msg::kDataRetrieveFailure, j + 1);
            }
            text += (boost::format(conversionText) % read).str();
            break;
        }
        }
        i = j + 1;
    }
    // Empty output stays empty instead of becoming a blank line. Failures that returned earlier
    // leave their partial text without this newline.
    if (!text.empty()) {
        text += '\n';
    }
    return answer;
}
