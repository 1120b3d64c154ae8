#pragma once

// One evaluation of a C expression text in the context of a thread: the options, the text and
// the scan position, the token and reverse-polish lists, the current error and the result. The
// tokenizer, the parser and the evaluator are its operations. EvaluateExpression is the one
// entry: it builds a context, parses and evaluates, and answers the value or the first error's
// text; no failure leaves it as an exception.

#include "expr/operands/typed_value_record.h"
#include "expr/values/expression_options.h"
#include "expr/values/expression_value.h"
#include "expr/values/value_or_error.h"
#include "library/message_catalogue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace expr_names {
struct MemberOnPath;
}

class CGenericThread;
class ProgramFileContext;

class CExpressionContext {
public:
    // The position before the first parse.
    static constexpr std::uint32_t kNoPosition = 0xffffffffu;

    CExpressionContext(CGenericThread* thread, const ExpressionOptions& options);
    CExpressionContext(const CExpressionContext&) = delete;
    CExpressionContext& operator=(const CExpressionContext&) = delete;
    ~CExpressionContext();

    // ParseOnly, then, when it set no error, EvaluateParsed.
    ValueOrError ParseAndEvaluate(const std::string& text);
    // Parses the text into the reverse-polish sequence; the error text, empty on success.
    std::string ParseOnly(const std::string& text);
    // Evaluates the sequence the last parse left.
    ValueOrError EvaluateParsed();

    // The first error wins unless forced.
    void SetError(MessageId message, bool force);
    // SetError, and the parse ends at its next level check.
    void SetErrorAndStop(MessageId message, bool force);
    std::string ErrorText() const { return error.str(); }
    bool HasError() const { return error != NoMessage(); }

    // ---- Formatted text. ----
    // A log text: a printf-style format, quoted or up to the first comma, then the expressions
    // its directives take, separated by commas. Each expression is evaluated in a context of its
    // own with this context's thread and options. True with the formatted text in out; false
    // with the error set, formatErrorPosition at the failing place of the format (-1: none) and
    // out holding what was made before the failing directive.
    bool FormatText(const std::string& text, std::string& out);
    // The argument text at index evaluated in a fresh context; false with that context's error
    // (or "Invalid parameter index" when there is no such argument) set here.
    bool EvaluateArgument(const std::vector<std::string>& arguments, std::size_t index,
                          ExpressionValue& value);
    // Widths and precisions above this are refused rather than formatted: an argument read from
    // the target could otherwise ask for gigabytes of padding at every hit.
    static constexpr std::int64_t kMaxFieldWidth = 4096;
    std::int32_t formatErrorPosition = -1;

    // ---- Record lists. ----
    // A fresh record for the thread appended to the token list.
    TypedValueRecord* AppendToken();
    // The i-th record of the sequence; the list grows to hold it.
    TypedValueRecord& RpnAt(std::uint32_t i);
    void StoreRpn(std::uint32_t i, const TypedValueRecord& record);
    // The i-th record of the sequence for reading: from the kept form the parse was taken from
    // while nothing has written the list, else RpnAt.
    const TypedValueRecord& SequenceAt(std::uint32_t i);

    // ---- Tokenizer. ----
    // Reads the token at the position; null at the end of the text or once an error is set.
    // previous is the token a prefix operator just consumed (a literal after a prefix minus is
    // converted as negative).
    TypedValueRecord* NextToken(TypedValueRecord* previous);
    // NextToken, then the current token, position and error put back as they were.
    TypedValueRecord* PeekToken();
    // The name that starts at the text: its length and the name (without backquotes).
    struct ScannedName {
        std::size_t length = 0;
        std::string name;
        bool backquoted = false;
    };
    ScannedName ScanName(const char* text, bool allowDots);
    // Scans a name and classifies it: keyword, qualifier, memory-space qualifier, sizeof, frame
    // base, tag keyword or identifier. The position advances past what made the record.
    void ClassifyName(const char* text, TypedValueRecord& record, bool allowDots);
    // A register leaf of the register's identity, typed by the thread's description of it.
    void MakeRegister(TypedValueRecord& record, std::uint32_t number, std::uint8_t bank,
                      std::uint32_t index);
    // The base kind of a sum of type-specifier bits; 30 when the sum names no type.
    static int SpecifierKind(std::uint32_t bits);

    // ---- Evaluation. ----
    // Runs the reverse-polish sequence over an evaluation stack and hands the bottom entry over
    // to the result; a failing step ends the run as the context's error.
    void Evaluate();

    // ---- Evaluation steps. Each works on the top of the stack of live height entries: a
    // binary step leaves its result in the second entry and lowers the height, a unary one
    // replaces the top. The element's type is the step's result type. ----
    using EvaluationStack = std::vector<TypedValueRecord>;
    // Comparisons and the arithmetic operators +, -, *, / and %.
    void EvaluateBinaryArithmetic(const TypedValueRecord& element, EvaluationStack& stack,
                                  std::int32_t& height);
    // operation: record_kind::kSubtract negates, record_kind::kAdd keeps the sign.
    void EvaluateUnaryArithmetic(const TypedValueRecord& element, EvaluationStack& stack,
                                 std::int32_t& height, std::int32_t operation);
    // |, ^ and &.
    void EvaluateBitwise(const TypedValueRecord& element, EvaluationStack& stack,
                         std::int32_t& height);
    // << and >>.
    void EvaluateShift(const TypedValueRecord& element, EvaluationStack& stack,
                       std::int32_t& height);
    // || and &&: both operands are always evaluated.
    void EvaluateLogical(const TypedValueRecord& element, EvaluationStack& stack,
                         std::int32_t& height);
    // ! and ~.
    void EvaluateLogicalNot(const TypedValueRecord& element, EvaluationStack& stack,
                            std::int32_t& height);
    void EvaluateBitNot(const TypedValueRecord& element, EvaluationStack& stack,
                        std::int32_t& height);
    void EvaluateSizeof(const TypedValueRecord& element, EvaluationStack& stack,
                        std::int32_t& height);
    void EvaluateAddressOf(const TypedValueRecord& element, EvaluationStack& stack,
                           std::int32_t& height);
    void EvaluateCast(const TypedValueRecord& element, EvaluationStack& stack,
                      std::int32_t& height);
    // The second entry's bits read as the element's type; the type operand on top is dropped.
    void EvaluateReinterpret(const TypedValueRecord& element, EvaluationStack& stack,
                             std::int32_t& height);
    // Two registers joined by ":", the left one the low half unless the pair is swapped.
    void EvaluateRegisterPair(const TypedValueRecord& element, EvaluationStack& stack,
                              std::int32_t& height);
    // Pushes the frame base of the selected frame; all ones when the thread cannot tell it.
    void EvaluateFrameBase(const TypedValueRecord& element, EvaluationStack& stack,
                           std::int32_t& height);
    // "[]": the element of the array (or of what the pointer points to) below the index on top,
    // at the index's offset in address units of the memory space.
    void EvaluateSubscript(const TypedValueRecord& element, EvaluationStack& stack,
                           std::int32_t& height);
    // A member's location against the object on top (none: address 0): pushes the member entry,
    // an offset within the object, an absolute address, a value or a register.
    void ResolveMemberLocation(const TypedValueRecord& element, EvaluationStack& stack,
                               std::int32_t& height);
    // "." and "->" (and their forms under "&" and sizeof, with read false: only the address):
    // the member entry on top applied to the object below it.
    void EvaluateMemberAccess(const TypedValueRecord& element, EvaluationStack& stack,
                              std::int32_t& height, bool read);

    // ---- Bit fields. ----
    // Reads the bit-field member that memberType's symbol names from the object at
    // objectAddress (by value: from the pieces its location program assembled it from when
    // there are any, else from the object's own eight value bytes) into bits, sign-extended for
    // a signed member, and fills the result's bit-field location; storageSize is the byte size
    // of the structure that declares the member, the bytes read. With origins, the origin of
    // each bit read from the pieces (from the least significant bit of the field up) is
    // appended to it. Read failures are set as the
    // context's error; damaged layouts, and pieces fewer than the storage, throw
    // ExpressionGeneralFailure.
    void ReadBitField(std::uint64_t objectAddress, const ExpressionType& memberType,
                      std::int32_t storageSize, std::int32_t space, std::uint64_t& bits,
                      bool byValue, const LocationPieces* pieces = nullptr,
                      std::vector<CObjFileExpr::Operand>* origins = nullptr);

    // The representations a cast converts an entry's value to.
    enum class Representation {
        kBool,
        kU8,
        kU16,
        kU32,
        kU64,
        kS8,
        kS16,
        kS32,
        kS64,
        kFloat,
        kDouble
    };
    // Replaces the entry's value by its value in the representation; a fixed-point entry
    // becomes its real value as a double. True.
    static bool ConvertEntryValue(TypedValueRecord& entry, Representation representation);

    // ---- Parse and evaluation. ----
    void Parse();

    // ---- Grammar. ----
    // The deepest nesting of the grammar's levels (parentheses, prefix operators, casts, argument
    // texts), counted across the contexts that parse argument texts and rewritten names.
    static constexpr std::int32_t kMaxParseDepth = 200;
    // The deepest tree the extraction walks (a chain of binary operators is as deep as it is
    // long).
    static constexpr std::int32_t kMaxExtractionDepth = 1000;
    // The longest expression text parsed.
    static constexpr std::size_t kMaxExpressionLength = 16384;
    // The most parses of argument texts for one text, its nested argument lists' included: each
    // argument is parsed in several forms, so that their number grows as a power of the lists'
    // nesting; past the bound the text is refused as nested too deeply.
    static constexpr std::int32_t kMaxArgumentParses = 5000;
    // The loosest level: the tree of an expression, null when none starts here.
    TypedValueRecord* ParseExpression(bool typeAllowed);
    TypedValueRecord* ParseTypeName(bool typeAllowed);
    // Pointer and reference suffixes of the node's type; false when they were refused.
    bool ParseDeclarators(TypedValueRecord* node, bool requireType, bool typeContext,
                          std::int32_t addressSpace);
    // An optional parenthesised argument list after the current token; false on an error.
    bool ParseCallArguments(std::vector<CallArgument>& arguments);
    // The texts of the parenthesised list at the position, the header first; the position moves
    // past its closing parenthesis.
    std::vector<CallArgument> SplitArgumentTexts();

    // ---- Identifier resolution. ----
    TypedValueRecord* ResolveIdentifier(bool typeAllowed);
    // True when the name is to be bound as it is; false when the text was parsed again with the
    // name read as "(this->name)" in a replacement context, which the parse then adopts.
    bool ImplicitThisRewrite(TypedValueRecord* record, std::uint32_t afterName);
    void BindSymbol(const CGenericSymHandle& symbol, const CGenericScopeHandle& scope,
                    TypedValueRecord* record, const std::vector<CallArgument>* arguments);
    void LookupTag(TypedValueRecord* tagKeyword, TypedValueRecord* identifier, bool typeAllowed);
    void CheckTagKind(const CGenericSymHandle& typeSymbol, TypedValueRecord* record,
                      std::uint32_t tagCode);
    void CompleteStructType(TypedValueRecord* record);
    bool SetTypeFromBits(TypedValueRecord* record, std::uint32_t bits);
    // A call with values of a function that returns a structure, or takes one, by value is
    // refused (the error is set; the parse goes on).
    void CheckCallSignature(TypedValueRecord* record);
    // How many functions of the program carry the record's name: 0, 1, or 2 for several. With
    // exactly one, the record's name becomes that function's qualified name, and only (when
    // given) its symbol.
    int FunctionOverloadCount(TypedValueRecord* record, CGenericSymHandle* only = nullptr);

    // ---- Extraction. ----
    void ExtractNode(TypedValueRecord* node);
    void CheckLogicalOrComparison(TypedValueRecord* node);
    void CheckBitwiseOrShift(TypedValueRecord* node);
    void CheckArithmetic(TypedValueRecord* node);
    void CheckModulo(TypedValueRecord* node);
    void CheckBitNot(TypedValueRecord* node);
    void CheckLogicalNot(TypedValueRecord* node);
    void CheckNegate(TypedValueRecord* node);
    void CheckAddressOf(TypedValueRecord* node);
    void CheckDereference(TypedValueRecord* node);
    void CheckCast(TypedValueRecord* node);
    void CheckMemberAccess(TypedValueRecord* node);
    // The members of the structure type that a "." or "->" names: with value arguments (a
    // member-function call), the member functions whose parameters take them, at each matching
    // level in turn until one finds some.
    void LookUpMember(TypedValueRecord* member, const CGenericTypeHandle& structType,
                      std::vector<expr_names::MemberOnPath>& matches);
    // After the member is bound: a member-function call's signature checks, its argument list
    // bound to the parameters (the object's "this" first) and the access typed by the call's
    // result when calls are allowed; an argument list of types has served its look-up and goes.
    void CheckMemberCall(TypedValueRecord* node, TypedValueRecord* member);
    void CheckSubscript(TypedValueRecord* node);
    void CheckSizeof(TypedValueRecord* node);
    void CheckRegisterPair(TypedValueRecord* node);
    void CheckReinterpret(TypedValueRecord* node);
    // Takes over everything of the replacement (a context that parsed a rewritten text) but the
    // recursion depth, and destroys it.
    void AdoptReplacement(std::unique_ptr<CExpressionContext> replacement);
    // Records as the error why a read of size bytes at the address (low and high words) in the
    // memory space would fail: "Data Retrieve Failure", or its write-only form when the thread
    // classifies a byte of the range before the first unclassified one as write-only.
    void CheckMemoryReadable(std::uint32_t low, std::uint32_t high, std::uint32_t size,
                             std::uint32_t space);
    bool CheckBinaryOperands(TypedValueRecord* node, MessageId message);
    bool CheckUnaryOperand(TypedValueRecord* node, MessageId message);
    bool RefuseFixedPoint(TypedValueRecord* operand, bool report);

    CGenericThread* thread;
    ExpressionOptions options;
    ProgramFileContext* programFileContext;
    std::string expressionText;
    // Deques: records keep their place as the lists grow (the parse links tokens by pointer),
    // and the evaluation reaches the i-th element of the sequence without a walk.
    std::deque<TypedValueRecord> rpnList;
    std::deque<TypedValueRecord> tokenList;
    // The sequence of the kept form (kept_parses) a parse was taken from, shared with it; the
    // first write of the list through RpnAt copies it into rpnList.
    std::shared_ptr<const std::deque<TypedValueRecord>> keptSequence;
    TypedValueRecord* currentToken = nullptr;
    std::uint32_t count = 0;
    std::uint32_t rpnListSize = 0;
    std::uint32_t position = kNoPosition;
    MessageId error;
    // The fixed-point format of literals; -1 takes the type's own.
    std::int32_t fixedPointFormat[2] = {-1, -1};
    ExpressionValue result;
    // The evaluation locates an assignment's destination: bits of a composite location that are
    // kept nowhere are left to the write, which refuses them before anything is written.
    bool locatingDestination = false;
    std::unique_ptr<CExpressionContext> replacementContext;
    std::int32_t recursionDepth = 0;
    // The grammar's nesting, including that of the contexts this one parses for.
    std::int32_t parseDepth = 0;
    std::int32_t extractionDepth = 0;
    // The parses of argument texts, counted in the context of the whole text: the one
    // argumentParsesOwner names in the contexts parsing for another, else this one.
    CExpressionContext* argumentParsesOwner = nullptr;
    std::int32_t argumentParses = 0;

    // ---- Target words read during one evaluation. The same bytes read again within it come
    // from the first read; the record goes at the evaluation's start and end and before and
    // after any function call it makes, so that nothing is served across a change the
    // evaluation can cause or across evaluations. ----
    struct EvaluationRead {
        std::uint64_t address = 0;
        std::uint32_t space = 0;
        std::uint32_t size = 0;
        std::uint32_t mode = 0;
        std::uint8_t bytes[8] = {};
    };
    // The most words kept (held in the context, so that keeping one allocates nothing); past it,
    // further reads go to the target each time.
    static constexpr std::size_t kMaxEvaluationReads = 8;
    // The bytes of an earlier read of exactly this word, or null.
    const EvaluationRead* FindEvaluationRead(std::uint64_t address, std::uint32_t space,
                                             std::uint32_t size, std::uint32_t mode) const;
    void KeepEvaluationRead(const EvaluationRead& read);
    void ForgetEvaluationReads() {
        evaluationReadCount = 0;
        spaceWordCount = 0;
    }
    // The bytes of one address unit of the memory space and the significant bits of its words
    // (CGenericThread::MemoryWordInformation), asked of the thread once and kept as the words
    // are: the thread builds its table of memory types at every question.
    void SpaceWordInformation(std::uint32_t space, std::uint32_t& bytes, std::uint32_t& bits);

private:
    EvaluationRead evaluationReads[kMaxEvaluationReads];
    std::size_t evaluationReadCount = 0;
    struct SpaceWord {
        std::uint32_t space = 0;
        std::uint32_t bytes = 1;
        std::uint32_t bits = 8;
    };
    static constexpr std::size_t kMaxSpaceWords = 4;
    SpaceWord spaceWords[kMaxSpaceWords];
    std::size_t spaceWordCount = 0;
    // The tokenizer's readers of the forms that start with "#", "$", "'" and a digit.
    void ReadHandleLiteral(TypedValueRecord& record);
    void ReadLowLevelSymbol(TypedValueRecord& record);
    void ReadRegisterOrName(TypedValueRecord& record, bool twoDollars);
    void ReadCharacterLiteral(TypedValueRecord& record);
    void ReadNumericLiteral(TypedValueRecord& record, bool negative);
    // A name and one ":" naming a source file or module: true with the record made.
    bool ReadFileQualifier(TypedValueRecord& record);
    // The bottom entry of the stack becomes the result.
    void HandOverResult(const TypedValueRecord& bottom);
    // A step's start: the operand count checked, the result's location and register list
    // cleared; the entry the step leaves its result in (the second of two operands, else the
    // top).
    TypedValueRecord& BeginStep(EvaluationStack& stack, std::int32_t height,
                                std::uint32_t operands);
    // The result's location and memory-object mark cleared.
    void ResetResult();
};

// Evaluates the text in the thread: the value, or the text of the first error.
ValueOrError EvaluateExpression(CGenericThread* thread, const std::string& text,
                                const ExpressionOptions& options);

// Where a value lives: the address of a value read from memory in the thread's address text,
// else the names of its registers joined by ",", else empty.
std::string LocationText(const ExpressionValue& value);

// A value from memory at a known address whose type's size is a power of two up to 8 and whose
// address is a multiple of that size.
bool IsAlignedMemoryValue(const ExpressionValue& value);
