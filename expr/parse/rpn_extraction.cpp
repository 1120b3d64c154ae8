// The extraction of the parse tree into the reverse-polish sequence: a post-order walk that
// checks each operator against its operands' types, gives the operator its result type and
// stores the node after its operands. A check that abandons its node throws, and nothing above
// it is stored. The walk counts its depth (a chain of binary operators is as deep as it is long)
// and stops with an error of its own past the bound.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/names/member_match.h"
#include "expr/names/struct_completion.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/handle_accessors.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <map>
#include <mutex>

namespace {

// One level of the walk for the scope.
class ExtractionNesting {
public:
    // The node being walked is counted before Refused looks, so a depth equal to
    // kMaxExtractionDepth still passes and the next one is refused. The count lives in the context
    // because the checks reach ExtractNode again through it.
    explicit ExtractionNesting(CExpressionContext& context) : context_(context) {
        ++context_.extractionDepth;
    }
    // A copy would take one level off twice for a single increment, so copying is ruled out.
    ExtractionNesting(const ExtractionNesting&) = delete;
    ExtractionNesting& operator=(const ExtractionNesting&) = delete;
    // Runs on each way out of ExtractNode, the early returns included, so the depth is back at its
    // former value when the parent node goes on.
    ~ExtractionNesting() { --context_.extractionDepth; }
    bool Refused() const {
        return context_.extractionDepth > CExpressionContext::kMaxExtractionDepth;
    }

private:
    CExpressionContext& context_;
};

// Ends the check of one node, not the whole walk: ExtractNode catches the exception for the node
// whose check threw. It carries no text, so the message has to be set in the context before the
// call, or be there already from an operand.
[[noreturn]] void ExtractionFails() {
    throw ExpressionReversePolishFailure(std::string());
}

// The error at the node's position, forced.
void ExtractionError(CExpressionContext& context, const TypedValueRecord* node, int message) {
    // Without a node the context's position stays where the last caller left it.
    if (node != nullptr)
        context.position = node->textPosition;
    context.SetError(Messages[message], true);
}

ExpressionType ExtractionType(const TypedValueRecord* node, bool allowCalls) {
    return node->OperandType(allowCalls);
}

// Sizes are in bytes: 16 of them make the 128 bits that the operators refuse.
bool ExtractionIs128(const ExpressionType& type) {
    return type.HasBasicKind(false) && type.Size(false) == 16;
}

// The code-address integer kind of the thread.
int ExtractionAddressKind(CGenericThread* thread) {
    // Without a thread the 64-bit kind is taken.
    return thread != nullptr && thread->addressKind() == TargetAddress::kind_32
               ? base_kind::kUnsignedLong
               : base_kind::kUnsignedLongLong;
}

// The basic kind of two equal registers read as one value: twice the width, with the signedness of
// an integer half kept. Long counts as 32 bits here, like int, so two unsigned longs give an
// unsigned long long, and two floats give a double. A kind without a wider partner gives kUnknown,
// which CheckRegisterPair reports.
int PairKindOf(int half) {
    switch (half) {
    case base_kind::kChar:
    case base_kind::kSignedChar:
        return base_kind::kShort;
    case base_kind::kUnsignedChar:
        return base_kind::kUnsignedShort;
    case base_kind::kShort:
        return base_kind::kInt;
    case base_kind::kUnsignedShort:
        return base_kind::kUnsignedInt;
    case base_kind::kInt:
    case base_kind::kLong:
        return base_kind::kLongLong;
    case base_kind::kUnsignedInt:
    case base_kind::kUnsignedLong:
        return base_kind::kUnsignedLongLong;
    case base_kind::kFloat:
        return base_kind::kDouble;
    default:
        return base_kind::kUnknown;
    }
}

// Walks both operands of the node; fails when one is missing.
void ExtractionWalkBinary(CExpressionContext& context, TypedValueRecord* node, int message) {
    // The left operand is stored before the right one, which is the order the reverse-polish
    // sequence relies on. Either may be null here: ExtractNode reports that itself and stores
    // nothing.
    context.ExtractNode(node->left);
    context.ExtractNode(node->right);
    // This is how a failure climbs the tree: an operand that was abandoned returns normally from
    // ExtractNode, and the error it left in the context makes its parent give up here too.
    if (!context.CheckBinaryOperands(node, Messages[message]))
        ExtractionFails();
}

// The single operand of a unary operator hangs on the right link; the left one is not looked at.
void ExtractionWalkUnary(CExpressionContext& context, TypedValueRecord* node) {
    context.ExtractNode(node->right);
    if (!context.CheckUnaryOperand(node, Messages[msg::kUnaryOperatorOperand]))
        ExtractionFails();
}

// Both operands walked, neither fixed-point, both integral; false with the message set (the
// node still stored) when one is not integral.
bool ExtractionIntegralOperands(CExpressionContext& context, TypedValueRecord* node, int message) {
    ExtractionWalkBinary(context, node, msg::kBinaryOperatorOperands);
    // The right operand is not examined once the left one is refused, so the error keeps the
    // position of the first fixed-point operand.
    if (!context.RefuseFixedPoint(node->left, true) || !context.RefuseFixedPoint(node->right, true))
        ExtractionFails();
    if (!ExtractionType(node->left, context.options.allowFunctionCalls).IsIntegral() ||
        !ExtractionType(node->right, context.options.allowFunctionCalls).IsIntegral()) {
        // Reported at the operator, while a fixed-point operand is reported at the operand itself.
        // The caller returns on false without setting a result type.
        ExtractionError(context, node, message);
        return false;
    }
    return true;
}

// The result type checks that report without failing.
void ExtractionResultReport(CExpressionContext& context, TypedValueRecord* node, int unknown) {
    // The size is asked of a known type alone. CheckArithmetic makes the same two tests but
    // abandons its node on them; the callers of this one let the node be stored.
    if (node->type.IsUnknown())
        ExtractionError(context, node, unknown);
    else if (node->Size(false) == 16)
        ExtractionError(context, node, msg::kInvalid128BitOperation);
}

// The no-read kinds are not matched, so an element already turned by NoReadKind is left as it is
// when an enclosing sizeof goes over it again.
bool ExtractionIsMemberAccess(std::int32_t kind) {
    return kind == record_kind::kMember || kind == record_kind::kPointerMember;
}

// A member (or base sub-object) element: a bit field when its symbol reports a negative size.
std::int32_t MemberAccessElementKind(const CGenericSymHandle& symbol) {
    symbols::CHiSymbolTable* table = symbol.Table();
    // The handle is tested before the size is asked; a symbol without a table or with a bad handle
    // counts as a plain member location.
    const bool bitField =
        table != nullptr && !table->IsABadHandle(symbol.high) && table->Size(symbol.high) < 0;
    return bitField ? record_kind::kBitFieldMember : record_kind::kMemberLocation;
}

std::string MemberAccessElementName(const CGenericSymHandle& symbol) {
    symbols::CHiSymbolTable* table = symbol.Table();
    const char* name =
        table == nullptr || table->IsABadHandle(symbol.high) ? nullptr : table->Name(symbol.high);
    return name == nullptr ? std::string() : std::string(name);
}

// For kinds that ExtractionIsMemberAccess accepts: whatever is not kMember comes out as the
// pointer form, so the callers test the kind first.
std::int32_t NoReadKind(std::int32_t kind) {
    return kind == record_kind::kMember ? record_kind::kMemberNoRead
                                        : record_kind::kPointerMemberNoRead;
}

} // namespace

bool CExpressionContext::CheckBinaryOperands(TypedValueRecord* node, MessageId message) {
    // False has two causes. With both operands present, an error is set already and is left as it
    // stands; with one missing, the operator's own message is set below, at the operator's
    // position.
    if (!HasError() && node->left != nullptr && node->right != nullptr)
        return true;
    if (node->left == nullptr || node->right == nullptr) {
        position = node->textPosition;
        SetError(message, true);
    }
    return false;
}

bool CExpressionContext::CheckUnaryOperand(TypedValueRecord* node, MessageId message) {
    // The same rule as for binary operators: an earlier error stops the node without a new
    // message, a missing operand gets the message given.
    if (!HasError() && node->right != nullptr)
        return true;
    if (node->right == nullptr) {
        position = node->textPosition;
        SetError(message, true);
    }
    return false;
}

// True means that the operand may be used, false that it is fixed-point. The caller decides
// whether to abandon the node, and report decides whether a message is set.
bool CExpressionContext::RefuseFixedPoint(TypedValueRecord* operand, bool report) {
    if (!ExtractionType(operand, options.allowFunctionCalls).IsFixedPoint())
        return true;
    if (report)
        ExtractionError(*this, operand, msg::kFixedPointUnsupported);
    return false;
}

void CExpressionContext::ExtractNode(TypedValueRecord* node) {
    const ExtractionNesting nesting(*this);
    // Tested before the node is touched, so a refused node stores nothing and its operands are not
    // walked.
    if (nesting.Refused()) {
        SetErrorAndStop(Messages[msg::kExpressionTooDeep], true);
        return;
    }
    // The walking helpers pass their operand links on untested and count on this test.
    if (node == nullptr) {
        SetError(Messages[msg::kRpExtractionFailure], true);
        return;
    }
    try {
        using Check = void (CExpressionContext::*)(TypedValueRecord*);
        using namespace record_kind;
        // Built once, on the first call. It holds the operators, whose checks walk their own
        // operands through ExtractNode; the kinds without operands go to the switch below. A new
        // operator needs an entry here, or it ends in the default case as an extraction failure.
        static const std::map<std::int32_t, Check> kChecks = {
            {kLogicalOr, &CExpressionContext::CheckLogicalOrComparison},
            {kLogicalAnd, &CExpressionContext::CheckLogicalOrComparison},
            {kEqual, &CExpressionContext::CheckLogicalOrComparison},
            {kNotEqual, &CExpressionContext::CheckLogicalOrComparison},
            {kLess, &CExpressionContext::CheckLogicalOrComparison},
            {kLessEqual, &CExpressionContext::CheckLogicalOrComparison},
            {kGreater, &CExpressionContext::CheckLogicalOrComparison},
            {kGreaterEqual, &CExpressionContext::CheckLogicalOrComparison},
            {kBitOr, &CExpressionContext::CheckBitwiseOrShift},
            {kBitXor, &CExpressionContext::CheckBitwiseOrShift},
            {kBitAnd, &CExpressionContext::CheckBitwiseOrShift},
            {kShiftLeft, &CExpressionContext::CheckBitwiseOrShift},
            {kShiftRight, &CExpressionContext::CheckBitwiseOrShift},
            {kAdd, &CExpressionContext::CheckArithmetic},
            {kSubtract, &CExpressionContext::CheckArithmetic},
            {kMultiply, &CExpressionContext::CheckArithmetic},
            {kDivide, &CExpressionContext::CheckArithmetic},
            {kModulo, &CExpressionContext::CheckModulo},
            {kBitNot, &CExpressionContext::CheckBitNot},
            {kLogicalNot, &CExpressionContext::CheckLogicalNot},
            {kNegate, &CExpressionContext::CheckNegate},
            {kUnaryPlus, &CExpressionContext::CheckNegate},
            {kAddressOf, &CExpressionContext::CheckAddressOf},
            {kDereference, &CExpressionContext::CheckDereference},
            {kCast, &CExpressionContext::CheckCast},
            {kMember, &CExpressionContext::CheckMemberAccess},
            {kPointerMember, &CExpressionContext::CheckMemberAccess},
            {kSubscript, &CExpressionContext::CheckSubscript},
            {kSizeofExpression, &CExpressionContext::CheckSizeof},
            {kRegisterPair, &CExpressionContext::CheckRegisterPair},
            {kReinterpret, &CExpressionContext::CheckReinterpret},
        };
        // The kind is looked up before the check runs, since a check may change it: a register
        // pair can become a function line, and "->" can become ".".
        const auto check = kChecks.find(node->kind);
        if (check != kChecks.end()) {
            (this->*check->second)(node);
        } else {
            // Operands need no check and are stored as they come. The cases with an error leave
            // the switch by break, not through ExtractionFails, so they go on to the store below,
            // and the parent operator stops at the error.
            switch (node->kind) {
            case kRegister:
            case kConstant:
            case kSymbol:
            case kTypeOperand:
            case kMemberName:
            case kCodeAddress:
            case kFrameBase:
                break;
            case kTypeSpecifierToken:
                SetError(Messages[msg::kBadTypeDefinition], true);
                break;
            case kIdentifier:
            case kTypedefName:
                SetError(Messages[msg::kUnknownSymbol], true);
                break;
            default:
                node->type.SetBasicKind(base_kind::kUnknown, false);
                SetError(Messages[msg::kRpExtractionFailure], true);
                break;
            }
        }
    } catch (const ExpressionReversePolishFailure&) {
        // Operands stored before the failure stay in the sequence, and count still includes them;
        // the node itself is left out.
        return;
    }
    // The stored element keeps no links into the token list, which the parse empties.
    TypedValueRecord element = *node;
    // The links are cleared in the copy alone: the parent's check still reads the types of this
    // node and its operands from the tree. As the sequence holds a copy, a later change to the
    // node does not reach it, which is why CheckAddressOf and CheckSizeof edit the stored element
    // through RpnAt.
    element.left = nullptr;
    element.right = nullptr;
    // The count is the index of the next free slot, so an operator's last operand is at count - 1
    // when its check has walked it.
    StoreRpn(count++, element);
}

void CExpressionContext::CheckLogicalOrComparison(TypedValueRecord* node) {
    ExtractionWalkBinary(*this, node, msg::kBinaryOperatorOperands);
    if (ExtractionIs128(ExtractionType(node->left, options.allowFunctionCalls)) ||
        ExtractionIs128(ExtractionType(node->right, options.allowFunctionCalls))) {
        ExtractionError(*this, node, msg::kInvalid128BitOperation);
        ExtractionFails();
    }
    // The eight operators that come here give an int whatever their operands are, as in C.
    node->SetBasicKind(base_kind::kInt);
}

void CExpressionContext::CheckBitwiseOrShift(TypedValueRecord* node) {
    // After a non-integral operand the node keeps the type it came with and is stored with the
    // error set.
    if (!ExtractionIntegralOperands(*this, node, msg::kNonIntegralBitwise))
        return;
    const ExpressionType left = ExtractionType(node->left, options.allowFunctionCalls);
    const ExpressionType right = ExtractionType(node->right, options.allowFunctionCalls);
    // The type of the shift count plays no part: the result comes from the left operand and long.
    // For "a << b" with b a long long, b's type is not consulted.
    if (node->kind == record_kind::kShiftLeft || node->kind == record_kind::kShiftRight)
        node->SetCommonType(left, ExpressionType(thread, base_kind::kLong));
    else
        node->SetCommonType(left, right);
    ExtractionResultReport(*this, node, msg::kInvalidBinaryOperation);
}

void CExpressionContext::CheckArithmetic(TypedValueRecord* node) {
    ExtractionWalkBinary(*this, node, msg::kBinaryOperatorOperands);
    const ExpressionType left = ExtractionType(node->left, options.allowFunctionCalls);
    const ExpressionType right = ExtractionType(node->right, options.allowFunctionCalls);
    // Arrays and pointers are treated alike here, functions and function pointers apart from them.
    // The tests below run from two pointers, to one pointer, to functions, to fixed-point, and the
    // common type is asked for when none of them has ended the check.
    const bool lp = left.IsArrayOrPointer();
    const bool rp = right.IsArrayOrPointer();
    const bool lf = left.IsFunction() || left.IsFunctionPointer();
    const bool rf = right.IsFunction() || right.IsFunctionPointer();
    const bool additive = node->kind == record_kind::kAdd || node->kind == record_kind::kSubtract;
    const int pointerMessage =
        lf || rf ? msg::kInvalidFunctionPointerOperation : msg::kInvalidPointerOperation;
    if (lp && rp) {
        // Two pointers can be subtracted if their targets are compatible, so "p - q" passes and "p
        // + q" does not; function operands are refused in this form.
        if (node->kind != record_kind::kSubtract || lf || rf ||
            !ExpressionType::TargetsCompatible(left, right)) {
            ExtractionError(*this, node, pointerMessage);
            ExtractionFails();
        }
        if (left.IsVoidPointer()) {
            ExtractionError(*this, node, msg::kVoidPointerArithmetic);
            ExtractionFails();
        }
    } else if (lp || rp) {
        const ExpressionType& other = lp ? right : left;
        // With one pointer the other operand has to be integral and the operator "+" or "-": "p +
        // 2" passes, "p * 2" and "p + 1.5" are refused.
        if (!additive || !(other.IsIntegral() || other.IsArrayOrPointer())) {
            ExtractionError(*this, node, pointerMessage);
            ExtractionFails();
        }
        if (left.IsVoidPointer() || right.IsVoidPointer()) {
            ExtractionError(*this, node, msg::kVoidPointerArithmetic);
            ExtractionFails();
        }
    }
    if (lf || rf) {
        // A function with an integer added is a plain code address, not a pointer: "f + 4" has the
        // unsigned integer kind of the thread's address width. The return skips the common type,
        // which is for the other operands.
        if (additive && (left.IsIntegral() || right.IsIntegral())) {
            node->SetBasicKind(ExtractionAddressKind(thread));
            return;
        }
        ExtractionError(*this, node, msg::kInvalidFunctionPointerOperation);
        ExtractionFails();
    }
    // Two fixed-point operands or none may go on; one of each is refused.
    if (left.IsFixedPoint() != right.IsFixedPoint()) {
        ExtractionError(*this, node, msg::kMixedFixedPoint);
        ExtractionFails();
    }
    node->SetCommonType(left, right);
    // With lp != rp a difference of two arrays does not come here. For "int a[10]", when the
    // common type of "a + 1" is the array, its element type int is taken and made a pointer in the
    // array's memory space, so the node becomes int*. If no pointer can be made, the node keeps
    // the array type.
    if (additive && lp != rp && node->type.IsArray()) {
        // An array in a sum stands for the address of its first element: the result points
        // to an element, as in C.
        ExpressionType element(thread);
        element.SetFromTypeHandle(node->type.ElementOrTargetHandle());
        if (!element.IsUnknown()) {
            element.PointerTo(node->type.memorySpace);
            if (element.IsPointer())
                node->SetType(element);
        }
    }
    // These two end the check by throwing, so no sum without a usable type reaches the sequence.
    if (node->type.IsUnknown()) {
        ExtractionError(*this, node, msg::kInvalidBinaryOperation);
        ExtractionFails();
    }
    if (node->Size(false) == 16) {
        ExtractionError(*this, node, msg::kInvalid128BitOperation);
        ExtractionFails();
    }
}

void CExpressionContext::CheckModulo(TypedValueRecord* node) {
    if (!ExtractionIntegralOperands(*this, node, msg::kNonIntegralModulus))
        return;
    const ExpressionType left = ExtractionType(node->left, options.allowFunctionCalls);
    const ExpressionType right = ExtractionType(node->right, options.allowFunctionCalls);
    // Long takes part as a third type beside the two operands, so the result does not depend on
    // the operands alone.
    node->SetCommonType3(left, right, ExpressionType(thread, base_kind::kLong));
    ExtractionResultReport(*this, node, msg::kInvalidBinaryOperation);
}

void CExpressionContext::CheckBitNot(TypedValueRecord* node) {
    ExtractionWalkUnary(*this, node);
    // Fixed-point is refused before the integral test, so it gets its own message at the operand
    // and abandons the node, while another non-integral operand is reported at the operator and
    // the node is stored.
    if (!RefuseFixedPoint(node->right, true))
        ExtractionFails();
    const ExpressionType operand = ExtractionType(node->right, options.allowFunctionCalls);
    if (!operand.IsIntegral()) {
        ExtractionError(*this, node, msg::kNonIntegralComplement);
        return;
    }
    // Pairing the operand with int stands in for C's integer promotion: for a char the common type
    // is that of int and char.
    node->SetCommonType(ExpressionType(thread, base_kind::kInt), operand);
    ExtractionResultReport(*this, node, msg::kInvalidUnaryOperation);
}

void CExpressionContext::CheckLogicalNot(TypedValueRecord* node) {
    ExtractionWalkUnary(*this, node);
    const ExpressionType operand = ExtractionType(node->right, options.allowFunctionCalls);
    if (!operand.IsIntegral() && !operand.IsPointer() && !operand.IsFloating()) {
        ExtractionError(*this, node, msg::kUnaryOnNonArithmetic);
        ExtractionFails();
    }
    // The size test comes after the test of the type's class, so a 16-byte structure is reported
    // as non-arithmetic.
    if (ExtractionIs128(operand)) {
        ExtractionError(*this, node, msg::kInvalid128BitOperation);
        ExtractionFails();
    }
    node->SetBasicKind(base_kind::kInt);
}

void CExpressionContext::CheckNegate(TypedValueRecord* node) {
    ExtractionWalkUnary(*this, node);
    const ExpressionType operand = ExtractionType(node->right, options.allowFunctionCalls);
    if (!operand.IsIntegral() && !operand.IsFloating()) {
        ExtractionError(*this, node, msg::kUnaryOnNonArithmetic);
        ExtractionFails();
    }
    // A fixed-point operand keeps its own type and must leave before the pairing with int below.
    // Unary plus takes the same path as minus, since both kinds lead to this check.
    if (operand.IsFixedPoint()) {
        node->SetType(operand);
        return;
    }
    node->SetCommonType(ExpressionType(thread, base_kind::kInt), operand);
    if (node->type.IsUnknown()) {
        ExtractionError(*this, node, msg::kInvalidUnaryOperation);
        ExtractionFails();
    }
}

void CExpressionContext::CheckAddressOf(TypedValueRecord* node) {
    ExtractionWalkUnary(*this, node);
    // In post-order the operand's own operator is the last element stored, so that one is changed:
    // "&s.f" and "&a[i]" need the place, not the value read from it. The test of count keeps count
    // - 1 from wrapping round.
    if (count > 0) {
        TypedValueRecord& last = RpnAt(count - 1);
        if (ExtractionIsMemberAccess(last.kind)) {
            // The address of a bit field is reported without abandoning the node; the element
            // keeps its reading kind.
            if (last.memberIsBitField)
                ExtractionError(*this, node, msg::kBitfieldAddress);
            else
                last.kind = NoReadKind(last.kind);
        } else if (last.kind == record_kind::kSubscript) {
            last.addressOnly = true;
        }
    }
    ExpressionType operand = ExtractionType(node->right, options.allowFunctionCalls);
    // A basic type without its table's handle (an element read out of an array) takes the
    // table's basic type, so that a pointer to it can be made.
    if (IsBadTypeHandle(operand.type) && operand.HasBasicKind(true))
        operand.MakeBasicTypeHandle();
    // The operand's memory space is saved first, because PointerTo turns the operand into the
    // pointer. The space goes into the pointer type as that of its target, and the node's own
    // space is then set to 0, after SetType so that the 0 stands.
    const std::int32_t space = operand.memorySpace;
    operand.PointerTo(space);
    node->SetType(operand);
    node->type.memorySpace = 0;
}

void CExpressionContext::CheckDereference(TypedValueRecord* node) {
    ExtractionWalkUnary(*this, node);
    const ExpressionType operand = ExtractionType(node->right, options.allowFunctionCalls);
    // A label has no pointer type to follow, so it is taken as the place of an unsigned int, in
    // the address space its symbol gives; space 0 stays when the symbol or its table is missing.
    // This has to come before the pointer test, which is for typed operands.
    if (operand.IsLabel()) {
        node->SetBasicKind(base_kind::kUnsignedInt);
        std::int32_t space = 0;
        if (!IsBadSymbolHandle(operand.symbol) && operand.symbol.Table() != nullptr)
            space = operand.symbol.Table()->AddressSpace(operand.symbol.high);
        node->type.memorySpace = space;
        return;
    }
    if (!operand.IsArrayOrPointer()) {
        ExtractionError(*this, node, msg::kDereferenceNonPointer);
        ExtractionFails();
    }
    ExpressionType target = operand;
    target.Dereference();
    std::int32_t space = 0;
    if (operand.IsPointer() && !IsBadTypeHandle(operand.type) && operand.type.Table() != nullptr)
        space = operand.type.Table()->AddressSpacePtrRef(operand.type.high);
    // The structure pointed to is known by its type alone: the pointer's symbol would give it the
    // pointer's size.
    node->SetType(target);
    // Set after SetType, so that the space found from the pointer's type stands whatever the
    // target type carried.
    node->type.memorySpace = space;
}

void CExpressionContext::CheckCast(TypedValueRecord* node) {
    // Tested ahead of ExtractNode so that a missing operand gives the message about the type. The
    // return does not throw, so the node is stored with the error set.
    if (node->right == nullptr) {
        SetError(Messages[msg::kBadTypeDefinition], true);
        return;
    }
    ExtractNode(node->right);
    // The operand is known to be there by now, so this stops the node on an error from the walk.
    // The node's type is not touched by this check.
    if (!CheckUnaryOperand(node, Messages[msg::kTypeExpected]))
        ExtractionFails();
}

void CExpressionContext::CheckSubscript(TypedValueRecord* node) {
    ExtractionWalkBinary(*this, node, msg::kBinaryOperatorOperands);
    const ExpressionType left = ExtractionType(node->left, options.allowFunctionCalls);
    const ExpressionType right = ExtractionType(node->right, options.allowFunctionCalls);
    if (!left.IsArrayOrPointer() && !left.IsLabel()) {
        ExtractionError(*this, node, msg::kArrayOnNonPointer);
        ExtractionFails();
    }
    if (left.IsVoidPointer()) {
        ExtractionError(*this, node, msg::kVoidPointerIndex);
        ExtractionFails();
    }
    if (!right.IsIntegral()) {
        // The position is the index's, not the operator's, since the index is what has the wrong
        // type.
        ExtractionError(*this, node->right, msg::kNonIntegralType);
        ExtractionFails();
    }
    // One level is taken off the left type: with "int a[3][4]", "a[1]" has the type int[4] and
    // "a[1][2]" the type int. A label has no element type and gives unsigned int, as it does under
    // "*".
    ExpressionType element = left;
    if (left.IsLabel())
        element = ExpressionType(thread, base_kind::kUnsignedInt);
    else
        element.Dereference();
    node->SetType(element);
}

void CExpressionContext::CheckSizeof(TypedValueRecord* node) {
    // Taken before the walk: the operand's elements are those from here up to the new count. If
    // count is 3 before and the operand stores two elements, they are 3 and 4, count becomes 5,
    // and element 3 gets the length 2.
    const std::uint32_t first = count;
    ExtractionWalkUnary(*this, node);
    // The whole operand is gone through, not the last element alone as for "&", because no access
    // inside a sizeof may read.
    for (std::uint32_t i = first; i < count; ++i) {
        TypedValueRecord& element = RpnAt(i);
        if (ExtractionIsMemberAccess(element.kind))
            element.kind = NoReadKind(element.kind);
        else if (element.kind == record_kind::kSubscript)
            element.addressOnly = true;
    }
    // The operand counts by its type alone, as C has it: the evaluation does not run it, so it
    // needs no location (an optimised-away variable) and reads nothing from the target.
    if (count > first)
        RpnAt(first).sizeofOperandLength = count - first;
    node->SetBasicKind(base_kind::kInt);
}

void CExpressionContext::CheckRegisterPair(TypedValueRecord* node) {
    ExtractionWalkBinary(*this, node, msg::kBinaryOperatorOperands);
    TypedValueRecord* left = node->left;
    TypedValueRecord* right = node->right;
    if (left->kind == record_kind::kRegister && right->kind == record_kind::kRegister) {
        int pair = base_kind::kUnknown;
        // Both halves must have the same basic kind; two different kinds leave the pair unknown
        // and are reported below.
        if (left->type.HasBasicKind(false) && right->type.HasBasicKind(false) &&
            left->type.kind == right->type.kind)
            pair = PairKindOf(left->type.kind);
        bool partner = false;
        const RegisterSpecification& l = left->registerIdentity;
        const RegisterSpecification& r = right->registerIdentity;
        // A register is no partner of itself, so two equal identities leave partner false without
        // asking the thread.
        if (thread != nullptr &&
            !(l.number == r.number && l.flags == r.flags && l.instance == r.instance)) {
            RegisterSpecification found{0xffff, 0, 0xffffffffu};
            bool swap = false;
            // The thread is asked for the partner of the left register, and the right one has to
            // agree with the answer in number, flags and instance. The swap flag is kept on the
            // node when they agree.
            thread->GetRegisterPartner(l.number, l.flags, l.instance, found, swap);
            partner =
                found.number == r.number && found.flags == r.flags && found.instance == r.instance;
            if (partner)
                node->swapPair = swap;
        }
        if (!partner || pair == base_kind::kUnknown) {
            // Reported without throwing: the node is stored with the kind it came with.
            ExtractionError(*this, node, msg::kInvalidRegisterPair);
            return;
        }
        node->SetBasicKind(pair);
        // The pair goes by the left register's identity. Its size is read after SetBasicKind,
        // because it follows from the new kind: two unsigned int registers make an unsigned long
        // long, so locationWord is 8.
        node->registerIdentity = l;
        node->locationWord = node->Size(false);
        node->heldByValue = false;
        return;
    }
    const ExpressionType leftType = ExtractionType(left, options.allowFunctionCalls);
    const ExpressionType rightType = ExtractionType(right, options.allowFunctionCalls);
    // The other meaning of the colon is a function with a line number, as in "f:12". The node's
    // kind changes before ExtractNode copies it, so the stored element is already a function line
    // and its value a code address.
    if (leftType.IsFunction() && rightType.IsIntegral()) {
        node->kind = record_kind::kFunctionLine;
        node->SetBasicKind(ExtractionAddressKind(thread));
        return;
    }
    ExtractionError(*this, node, msg::kColonOperatorOperands);
}

void CExpressionContext::CheckReinterpret(TypedValueRecord* node) {
    ExtractNode(node->left);
    ExtractNode(node->right);
    // The operands are walked without CheckBinaryOperands, so the links are tested here before
    // their kinds are read. The left side may be one register or a pair made by CheckRegisterPair.
    if (node->left == nullptr || node->right == nullptr ||
        (node->left->kind != record_kind::kRegister &&
         node->left->kind != record_kind::kRegisterPair) ||
        node->right->kind != record_kind::kTypeOperand) {
        ExtractionError(*this, node, msg::kOperatorNeedsRegisterAndType);
        return;
    }
    // The bits are read anew, not converted, so both sizes must agree: a 4-byte register can be
    // read as float but not as double.
    if (node->left->Size(false) != node->right->Size(false)) {
        ExtractionError(*this, node, msg::kRegisterTypeSizeMismatch);
        return;
    }
    node->SetBasicKind(node->right->type.kind);
}

void CExpressionContext::CheckMemberAccess(TypedValueRecord* node) {
    const bool dot = node->kind == record_kind::kMember;
    // The member's name is walked like any operand and takes a slot at the end of the sequence;
    // the code below writes the resolved elements over that slot.
    ExtractNode(node->left);
    ExtractNode(node->right);
    if (!CheckBinaryOperands(node, Messages[msg::kMemberOperatorOperands]))
        ExtractionFails();
    ExpressionType object = ExtractionType(node->left, options.allowFunctionCalls);
    // "->" takes an array of structures as well, as an array stands for the address of its first
    // element; Dereference then leaves the structure in both cases.
    if (dot ? !object.IsStruct() : !(object.IsPointerToStruct() || object.IsArrayOfStruct())) {
        ExtractionError(*this, node, dot ? msg::kNotAggregate : msg::kNotPointerToAggregate);
        ExtractionFails();
    }
    if (!dot)
        object.Dereference();
    expr_names::CompleteStructType(object);
    TypedValueRecord* member = node->right;
    // LookUpMember uses programFileContext without a test of its own, so a null one has to stop
    // here.
    if (member->kind != record_kind::kMemberName || programFileContext == nullptr) {
        SetError(Messages[msg::kInvalidMember], false);
        currentToken = nullptr;
        ExtractionFails();
    }
    std::vector<expr_names::MemberOnPath> matches;
    // The look-up gives each member with the base sub-objects leading to it. Exactly one match can
    // be stored: several are ambiguous, none is an invalid member.
    LookUpMember(member, object.ResolvedTypeHandle(), matches);
    if (matches.size() > 1) {
        ExtractionError(*this, node, msg::kAmbiguousMember);
        ExtractionFails();
    }
    if (matches.empty()) {
        SetError(Messages[msg::kInvalidMember], false);
        currentToken = nullptr;
        ExtractionFails();
    }
    // Guards the count - 1 below, which would wrap round on an empty sequence.
    if (count == 0) {
        ExtractionError(*this, node, dot ? msg::kNotAggregate : msg::kNotPointerToAggregate);
        ExtractionFails();
    }
    const expr_names::MemberOnPath& found = matches.front();
    // The base sub-objects on the way come first, each a member location followed by its access;
    // the first access is the node's own ("." or "->"), and the node becomes a plain ".".
    std::uint32_t at = count - 1;
    // Example: for "o.x" with x in a base B, o is at 0 and the name at 1, so count is 2. B's
    // location goes over 1, its "." to 2 and x to 3; count becomes 4, and ExtractNode then stores
    // the node at 4. With no base, x goes over 1 and count stays 2.
    for (std::size_t i = 0; i < found.bases.size(); ++i) {
        TypedValueRecord base = *member;
        base.left = nullptr;
        base.right = nullptr;
        base.name = MemberAccessElementName(found.bases[i]);
        base.kind = MemberAccessElementKind(found.bases[i]);
        base.SetFromSymbol(found.bases[i]);
        StoreRpn(at++, base);
        // Copied from the node while it still has its own operator, so for "p->x" the first access
        // goes through the pointer and the later ones, inside the object, are ".".
        TypedValueRecord access = *node;
        access.left = nullptr;
        access.right = nullptr;
        if (i != 0) {
            access.kind = record_kind::kMember;
            access.operatorCode = operator_code::kDot;
            access.name = ".";
        }
        access.memberIsBitField = false;
        access.SetType(base.type);
        StoreRpn(at++, access);
    }
    // Has to wait until the loop is done, as the loop copies the node's original operator. By now
    // the left side is a base object and no longer a pointer.
    if (!found.bases.empty()) {
        node->kind = record_kind::kMember;
        node->operatorCode = operator_code::kDot;
        node->name = ".";
    }
    member->kind = MemberAccessElementKind(found.member);
    member->SetFromSymbol(found.member);
    // CheckAddressOf reads this flag from the stored access to refuse the address of a bit field.
    node->memberIsBitField = member->kind == record_kind::kBitFieldMember;
    TypedValueRecord element = *member;
    element.left = nullptr;
    element.right = nullptr;
    StoreRpn(at, element);
    // StoreRpn was given explicit slots here, so count is brought up to just past the member,
    // where ExtractNode puts the access node.
    count = at + 1;
    node->SetType(member->type);
    // Comes after SetType, because for a call it may replace the member's type on the node by the
    // type the call gives.
    CheckMemberCall(node, member);
}
