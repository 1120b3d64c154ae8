#pragma once

// What the three stages of an evaluation share: the kinds of the records (tokens, tree nodes,
// reverse-polish elements and stack entries), the operator-token codes, the operand-count check
// of the evaluation steps, and the two failures the steps and the extraction raise.

#include "library/message_catalogue.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// The kind of a TypedValueRecord. Kinds marked "parse only" never reach the sequence; 42, 45
// and 52 are set on stack entries by the member steps.
namespace record_kind {
constexpr std::int32_t kRegister = 1;
constexpr std::int32_t kConstant = 2;
constexpr std::int32_t kSymbol = 3;
constexpr std::int32_t kLogicalOr = 4;
constexpr std::int32_t kLogicalAnd = 5;
constexpr std::int32_t kBitOr = 6;
constexpr std::int32_t kBitXor = 7;
constexpr std::int32_t kBitAnd = 8;
constexpr std::int32_t kEqual = 9;
constexpr std::int32_t kNotEqual = 10;
constexpr std::int32_t kLess = 11;
constexpr std::int32_t kLessEqual = 12;
constexpr std::int32_t kGreater = 13;
constexpr std::int32_t kGreaterEqual = 14;
constexpr std::int32_t kShiftLeft = 15;
constexpr std::int32_t kShiftRight = 16;
constexpr std::int32_t kAdd = 17;
constexpr std::int32_t kSubtract = 18;
constexpr std::int32_t kMultiply = 19;
constexpr std::int32_t kDivide = 20;
constexpr std::int32_t kModulo = 21;
constexpr std::int32_t kBitNot = 22;
constexpr std::int32_t kLogicalNot = 23;
constexpr std::int32_t kNegate = 24;
constexpr std::int32_t kUnaryPlus = 25;
constexpr std::int32_t kAddressOf = 26;
constexpr std::int32_t kDereference = 27;
constexpr std::int32_t kCast = 28;
constexpr std::int32_t kMember = 29;
constexpr std::int32_t kPointerMember = 30;
constexpr std::int32_t kSubscript = 31;
constexpr std::int32_t kSizeofExpression = 32;
// Parse only: a type keyword, qualifier or memory-space qualifier.
constexpr std::int32_t kTypeSpecifierToken = 33;
// Parse only: an operator; also the kind of a fresh record.
constexpr std::int32_t kOperatorToken = 34;
constexpr std::int32_t kMemberLocation = 35;
constexpr std::int32_t kBitFieldMember = 36;
constexpr std::int32_t kTypeOperand = 37;
// Parse only: struct, union, class, enum.
constexpr std::int32_t kTagKeywordToken = 38;
constexpr std::int32_t kMemberName = 39;
// Parse only: a name and one ":" naming a source file or module; becomes a code address.
constexpr std::int32_t kFileQualifierToken = 40;
// Parse only: a name not yet resolved.
constexpr std::int32_t kIdentifier = 41;
constexpr std::int32_t kAbsoluteMember = 42;
// Parse only: a typedef's name; becomes a cast.
constexpr std::int32_t kTypedefName = 43;
constexpr std::int32_t kCodeAddress = 44;
constexpr std::int32_t kValueMember = 45;
constexpr std::int32_t kRegisterPair = 46;
constexpr std::int32_t kReinterpret = 47;
// Parse only: "##0x" handles of a typedef and of a type; both become casts.
constexpr std::int32_t kHandleTypedef = 48;
constexpr std::int32_t kHandleType = 49;
constexpr std::int32_t kMemberNoRead = 50;
constexpr std::int32_t kPointerMemberNoRead = 51;
constexpr std::int32_t kRegisterMember = 52;
constexpr std::int32_t kFunctionLine = 53;
constexpr std::int32_t kFrameBase = 54;

constexpr std::int32_t kFirst = kRegister;
constexpr std::int32_t kLast = kFrameBase;
} // namespace record_kind

// The operator-token codes (operatorCode of an operator token).
namespace operator_code {
constexpr std::uint32_t kLogicalOr = 1;
constexpr std::uint32_t kLogicalAnd = 2;
constexpr std::uint32_t kBitOr = 3;
constexpr std::uint32_t kBitXor = 4;
constexpr std::uint32_t kAmpersand = 5;
constexpr std::uint32_t kEqual = 6;
constexpr std::uint32_t kNotEqual = 7;
constexpr std::uint32_t kLess = 8;
constexpr std::uint32_t kLessEqual = 9;
constexpr std::uint32_t kGreater = 10;
constexpr std::uint32_t kGreaterEqual = 11;
constexpr std::uint32_t kShiftLeft = 12;
constexpr std::uint32_t kShiftRight = 13;
constexpr std::uint32_t kPlus = 14;
constexpr std::uint32_t kMinus = 15;
constexpr std::uint32_t kStar = 16;
constexpr std::uint32_t kSlash = 17;
constexpr std::uint32_t kPercent = 18;
constexpr std::uint32_t kTilde = 19;
constexpr std::uint32_t kExclamation = 20;
constexpr std::uint32_t kSizeof = 21;
constexpr std::uint32_t kDot = 22;
constexpr std::uint32_t kArrow = 23;
constexpr std::uint32_t kOpenBracket = 28;
constexpr std::uint32_t kCloseBracket = 29;
constexpr std::uint32_t kOpenParenthesis = 30;
constexpr std::uint32_t kCloseParenthesis = 31;
constexpr std::uint32_t kColon = 32;
constexpr std::uint32_t kQuestion = 33;
// The operatorCode of a frame-base record.
constexpr std::uint32_t kFrameBase = 34;
} // namespace operator_code

// An evaluation step's failure: the message that becomes the context's error.
class ExpressionGeneralFailure : public std::runtime_error {
public:
    // what() is text, or the message's own text when text is empty.
    ExpressionGeneralFailure(MessageId message, const std::string& text);
    MessageId Message() const { return message_; }

private:
    MessageId message_;
};

// A check of the extraction that abandons the node it is writing.
class ExpressionReversePolishFailure : public std::runtime_error {
public:
    explicit ExpressionReversePolishFailure(const std::string& text) : std::runtime_error(text) {}
};

// depth when it is at least needed; otherwise ExpressionGeneralFailure "Expression RP Stack
// Overflow" with the text "validation failure - insufficient parameters".
std::uint32_t CheckOperandCount(std::uint32_t depth, std::uint32_t needed);
