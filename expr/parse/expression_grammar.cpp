// The parser of the expression context: a recursive descent over the tokenizer's records, one
// function per precedence level, building the tree in the token list (an operator token becomes
// its operator node) and leaving the current token on the first token a level did not use.
// Every level that can call itself again (parentheses, prefix operators, casts, argument texts
// parsed in contexts of their own) counts one nesting; past the bound the parse stops with an
// error of its own instead of running out of stack.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/names/name_lookup.h"
#include "expr/names/struct_completion.h"
#include "expr/rpn/rpn_form.h"
#include "expr/tokens/token_tables.h"
#include "expr/values/handle_accessors.h"
#include "objfile/hi_symbol_table_types.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

// One level of nesting of the grammar for the scope; past the bound the parse stops.
class GrammarNesting {
public:
    // The count goes up before the check and the destructor takes it down in either case, so a
    // refused nesting stays balanced too. At a depth equal to kMaxParseDepth one more nesting goes
    // past the bound: the parse is stopped, and the level that asked must return without going
    // deeper.
    explicit GrammarNesting(CExpressionContext& context) : context_(context) {
        ++context_.parseDepth;
        if (context_.parseDepth > CExpressionContext::kMaxParseDepth)
            context_.SetErrorAndStop(Messages[msg::kExpressionTooDeep], true);
    }
    GrammarNesting(const GrammarNesting&) = delete;
    GrammarNesting& operator=(const GrammarNesting&) = delete;
    ~GrammarNesting() { --context_.parseDepth; }
    bool Refused() const { return context_.parseDepth > CExpressionContext::kMaxParseDepth; }

private:
    CExpressionContext& context_;
};

bool GrammarIsOperator(const TypedValueRecord* token, std::uint32_t code) {
    return token != nullptr && token->kind == record_kind::kOperatorToken &&
           token->operatorCode == code;
}

struct GrammarBinaryRow {
    std::uint32_t code;
    std::int32_t kind;
};

// The binary levels, loosest first.
const std::array<std::vector<GrammarBinaryRow>, 10>& GrammarBinaryLevels() {
    using namespace operator_code;
    // The index is the level that Binary walks, 0 for the loosest and 9 for the tightest. "&",
    // "*", "+" and "-" are prefix operators as well; the position decides, since Prefix meets them
    // where an operand is due and Binary meets them after one.
    static const std::array<std::vector<GrammarBinaryRow>, 10> levels = {{
        {{kLogicalOr, record_kind::kLogicalOr}},
        {{kLogicalAnd, record_kind::kLogicalAnd}},
        {{kBitOr, record_kind::kBitOr}},
        {{kBitXor, record_kind::kBitXor}},
        {{kAmpersand, record_kind::kBitAnd}},
        {{kEqual, record_kind::kEqual}, {kNotEqual, record_kind::kNotEqual}},
        {{kLess, record_kind::kLess},
         {kLessEqual, record_kind::kLessEqual},
         {kGreater, record_kind::kGreater},
         {kGreaterEqual, record_kind::kGreaterEqual}},
        {{kShiftLeft, record_kind::kShiftLeft}, {kShiftRight, record_kind::kShiftRight}},
        {{kPlus, record_kind::kAdd}, {kMinus, record_kind::kSubtract}},
        {{kStar, record_kind::kMultiply},
         {kSlash, record_kind::kDivide},
         {kPercent, record_kind::kModulo}},
    }};
    return levels;
}

// The prefix operators and their node kinds.
std::int32_t GrammarPrefixKind(std::uint32_t code) {
    switch (code) {
    case operator_code::kAmpersand:
        return record_kind::kAddressOf;
    case operator_code::kPlus:
        return record_kind::kUnaryPlus;
    case operator_code::kMinus:
        return record_kind::kNegate;
    case operator_code::kStar:
        return record_kind::kDereference;
    case operator_code::kTilde:
        return record_kind::kBitNot;
    case operator_code::kExclamation:
        return record_kind::kLogicalNot;
    default:
        return 0;
    }
}

std::string GrammarTrimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// The levels below the loosest, over the context's current token.
class GrammarLevels {
public:
    explicit GrammarLevels(CExpressionContext& context) : c_(context) {}

    // Takes an operand from the next tighter level, then folds the operators of this level into it
    // from the left. In "a - b - c" the first "-" gets a and b, becomes the tree, and is then the
    // left operand of the second "-". Past the last level the operand comes from Cast.
    TypedValueRecord* Binary(std::size_t level, bool typeAllowed) {
        if (level >= GrammarBinaryLevels().size())
            return Cast(typeAllowed, false);
        TypedValueRecord* tree = Binary(level + 1, typeAllowed);
        for (;;) {
            TypedValueRecord* token = c_.currentToken;
            if (token == nullptr || token->kind != record_kind::kOperatorToken)
                return tree;
            std::int32_t kind = 0;
            for (const GrammarBinaryRow& row : GrammarBinaryLevels()[level]) {
                if (row.code == token->operatorCode)
                    kind = row.kind;
            }
            if (kind == 0)
                return tree;
            token->kind = kind;
            token->left = tree;
            c_.NextToken(nullptr);
            // Starting one level tighter leaves equal operators to the loop here. In "a - b * c"
            // this returns b * c whole, in "a - b + c" it returns b alone; starting at the same
            // level would group the latter as a - (b + c).
            token->right = Binary(level + 1, typeAllowed);
            tree = token;
        }
    }

    // A parenthesised type under sizeof is complete: what follows is not its cast operand.
    TypedValueRecord* Cast(bool typeAllowed, bool sizeofOperand) {
        // Prefix operators and chained casts come back through here, so "- - x" counts one nesting
        // for each sign and one for x.
        const GrammarNesting nesting(c_);
        if (nesting.Refused())
            return nullptr;
        TypedValueRecord* node = Prefix(typeAllowed);
        if (node != nullptr) {
            // For "(int)x" the parentheses level returns the bare specifier with x still current;
            // a typedef name in parentheses arrives as a cast without an operand. Both mean that a
            // type has been read and its operand is still to come.
            const bool typeOnly = node->kind == record_kind::kTypeSpecifierToken ||
                                  (node->kind == record_kind::kCast && node->right == nullptr);
            // In "sizeof (int) * 2" the "*" stays current and Binary multiplies by it. Without the
            // sizeof test it would be read as a dereference of 2 whose result is cast to int.
            if (!typeOnly || sizeofOperand)
                return node;
            // In "((int))x" the inner type meets ")" here, so Cast finds no operand and the node
            // stays a cast without one. Outside the second pair of parentheses the test above
            // recognises it again, and it gets x.
            if (c_.currentToken != nullptr) {
                node->kind = record_kind::kCast;
                node->right = Cast(typeAllowed, false);
            } else if (!typeAllowed) {
                c_.SetError(Messages[msg::kBadTypeDefinition], true);
            }
            return node;
        }
        TypedValueRecord* token = c_.currentToken;
        if (token == nullptr)
            return nullptr;
        if (token->kind == record_kind::kTypeSpecifierToken ||
            token->kind == record_kind::kTagKeywordToken)
            return c_.ParseTypeName(typeAllowed);
        // The suffixes are read before the record becomes a cast. In front of ")" the operand is
        // left out, and for "(type)x" the Cast call outside the parentheses supplies it.
        if (token->kind == record_kind::kHandleTypedef || token->kind == record_kind::kHandleType) {
            c_.NextToken(nullptr);
            c_.ParseDeclarators(token, false, typeAllowed ? true : token->insideTypeContext, 0);
            token->kind = record_kind::kCast;
            token->right = nullptr;
            if (c_.currentToken != nullptr && !c_.HasError() && !sizeofOperand &&
                !GrammarIsOperator(c_.currentToken, operator_code::kCloseParenthesis) &&
                !GrammarIsOperator(c_.currentToken, operator_code::kCloseBracket))
                token->right = Cast(typeAllowed, false);
            return token;
        }
        return nullptr;
    }

    TypedValueRecord* Prefix(bool typeAllowed) {
        TypedValueRecord* node = Postfix(typeAllowed);
        // The current token is read after Postfix has run, because ResolveIdentifier can turn a
        // name such as "~x" into the operator "~" and return null. It then arrives here as an
        // ordinary prefix operator.
        TypedValueRecord* token = c_.currentToken;
        if (node != nullptr || token == nullptr || token->kind != record_kind::kOperatorToken)
            return node;
        if (token->operatorCode == operator_code::kSizeof) {
            token->kind = record_kind::kSizeofExpression;
            token->left = nullptr;
            c_.NextToken(nullptr);
            if (c_.currentToken == nullptr) {
                c_.SetErrorAndStop(Messages[msg::kBadSizeof], true);
                return token;
            }
            token->right = Cast(true, true);
            if (c_.error == Messages[msg::kEmptyParentheses])
                c_.SetError(Messages[msg::kBadSizeof], true);
            // Marks a type under sizeof as an operand of its own kind, so that it is not taken for
            // a cast. A typedef name in "sizeof (T)" is covered too, since the parentheses level
            // has already made it a cast.
            if (token->right != nullptr &&
                (token->right->kind == record_kind::kTypeSpecifierToken ||
                 token->right->kind == record_kind::kCast))
                token->right->kind = record_kind::kTypeOperand;
            return token;
        }
        const std::int32_t kind = GrammarPrefixKind(token->operatorCode);
        if (kind == 0)
            return nullptr;
        token->kind = kind;
        token->left = nullptr;
        c_.NextToken(token);
        token->right = Cast(typeAllowed, false);
        return token;
    }

    TypedValueRecord* Postfix(bool typeAllowed) {
        TypedValueRecord* node = Reinterpret(typeAllowed);
        // The node built so far becomes the left operand of the next suffix. "a.b[1]->c" ends as a
        // pointer member whose left is the subscript, whose left in turn is the member b of a.
        for (;;) {
            TypedValueRecord* token = c_.currentToken;
            if (token == nullptr || token->kind != record_kind::kOperatorToken)
                return node;
            if (token->operatorCode == operator_code::kOpenBracket) {
                token->kind = record_kind::kSubscript;
                token->left = node;
                c_.NextToken(nullptr);
                token->right = c_.ParseExpression(typeAllowed);
                if (GrammarIsOperator(c_.currentToken, operator_code::kCloseBracket))
                    c_.NextToken(nullptr);
                else
                    c_.SetErrorAndStop(Messages[msg::kExpectedClosingBracket], false);
                node = token;
                continue;
            }
            if (token->operatorCode != operator_code::kDot &&
                token->operatorCode != operator_code::kArrow)
                return node;
            token->kind = token->operatorCode == operator_code::kDot ? record_kind::kMember
                                                                     : record_kind::kPointerMember;
            token->left = node;
            TypedValueRecord* member = c_.NextToken(nullptr);
            if (member == nullptr) {
                c_.SetErrorAndStop(Messages[msg::kExpectedIdentifier], true);
                return token;
            }
            if (member->kind != record_kind::kIdentifier) {
                c_.SetErrorAndStop(Messages[msg::kInvalidMember], true);
                return token;
            }
            // A name after "." or "->" is not looked up among the symbols of the program. This is
            // also why the text "this->x" that ImplicitThisRewrite builds does not start another
            // rewrite of x.
            member->kind = record_kind::kMemberName;
            token->right = member;
            std::vector<CallArgument> arguments;
            if (!c_.ParseCallArguments(arguments))
                return token;
            if (!arguments.empty())
                member->arguments = std::make_shared<std::vector<CallArgument>>(arguments);
            c_.NextToken(nullptr);
            node = token;
        }
    }

    // The "?" is not the conditional operator of C: a type follows it, and the left operand is
    // reinterpreted as that type. Pair is read first, so "edx:eax?int" applies the type to the
    // whole pair.
    TypedValueRecord* Reinterpret(bool typeAllowed) {
        TypedValueRecord* node = Pair(typeAllowed);
        TypedValueRecord* token = c_.currentToken;
        if (!GrammarIsOperator(token, operator_code::kQuestion))
            return node;
        TypedValueRecord* next = SecondOperandToken(token, record_kind::kReinterpret, node);
        if (next == nullptr)
            return token;
        if (next->kind != record_kind::kTypeSpecifierToken &&
            next->kind != record_kind::kTagKeywordToken) {
            c_.SetErrorAndStop(Messages[msg::kTypeExpected], false);
            return token;
        }
        TypedValueRecord* type = c_.ParseTypeName(true);
        if (type == nullptr)
            return token;
        if (type->type.IsIntegral() || type->type.IsFloating()) {
            type->kind = record_kind::kTypeOperand;
            token->right = type;
        } else {
            c_.SetErrorAndStop(Messages[msg::kIntegralOrFloatingRequired], false);
        }
        return token;
    }

    TypedValueRecord* Pair(bool typeAllowed) {
        TypedValueRecord* node = Primary(typeAllowed);
        TypedValueRecord* token = c_.currentToken;
        if (!GrammarIsOperator(token, operator_code::kColon))
            return node;
        if (SecondOperandToken(token, record_kind::kRegisterPair, node) == nullptr)
            return token;
        token->right = Primary(typeAllowed);
        return token;
    }

    TypedValueRecord* Primary(bool typeAllowed) {
        TypedValueRecord* token = c_.currentToken;
        if (token == nullptr)
            return nullptr;
        switch (token->kind) {
        case record_kind::kOperatorToken: {
            if (token->operatorCode != operator_code::kOpenParenthesis)
                return nullptr;
            c_.NextToken(nullptr);
            TypedValueRecord* node = c_.ParseExpression(typeAllowed);
            if (!GrammarIsOperator(c_.currentToken, operator_code::kCloseParenthesis)) {
                c_.SetErrorAndStop(Messages[msg::kExpectedClosingParenthesis], false);
                return node;
            }
            if (node == nullptr) {
                c_.SetErrorAndStop(Messages[msg::kEmptyParentheses], false);
                return nullptr;
            }
            // The parentheses make a typedef name a cast. "(T)x" leaves here without an operand
            // and Cast supplies it; in "T x" the typedef kind stays, and Parse reports a bad type
            // definition.
            if (node->kind == record_kind::kTypedefName)
                node->kind = record_kind::kCast;
            c_.NextToken(nullptr);
            return node;
        }
        case record_kind::kRegister:
        case record_kind::kConstant:
        case record_kind::kSymbol:
        case record_kind::kFrameBase:
            c_.NextToken(nullptr);
            return token;
        case record_kind::kFileQualifierToken:
            return FileLine(token);
        case record_kind::kIdentifier:
            return c_.ResolveIdentifier(typeAllowed);
        default:
            return nullptr;
        }
    }

    // Reads an optional comparison and then the line number. Without a comparison AddressOfLine
    // gets mode 2, with ">=" mode 3 and with "<=" mode 0; another operator stops the parse. On
    // success the qualifier record itself becomes the address node.
    TypedValueRecord* FileLine(TypedValueRecord* qualifier) {
        TypedValueRecord* token = c_.NextToken(nullptr);
        int mode = 2;
        if (token != nullptr && token->kind == record_kind::kOperatorToken) {
            if (token->operatorCode == operator_code::kGreaterEqual) {
                mode = 3;
            } else if (token->operatorCode == operator_code::kLessEqual) {
                mode = 0;
            } else {
                c_.SetErrorAndStop(Messages[msg::kExpectedLineNumber], false);
                return qualifier;
            }
            token = c_.NextToken(nullptr);
        }
        if (token == nullptr || token->kind != record_kind::kConstant) {
            c_.SetErrorAndStop(Messages[msg::kFileWithoutLine], false);
            return qualifier;
        }
        if (!token->type.IsIntegral()) {
            c_.SetErrorAndStop(Messages[msg::kExpectedLineNumber], false);
            return qualifier;
        }
        ProgramFileContext::SourceCoordinates coordinates;
        coordinates.file = qualifier->file;
        coordinates.line = token->value.to_uint32();
        c_.NextToken(nullptr);
        TargetAddress address;
        // The line table reports the file under its own numbering, which the source-file names
        // do not share; the line found is the qualifier's file's own.
        if (c_.programFileContext != nullptr &&
            c_.programFileContext->AddressOfLine(coordinates, address, mode)) {
            qualifier->kind = record_kind::kCodeAddress;
            qualifier->type.SetBasicKind(AddressKindIntegerKind(c_.thread->addressKind()), true);
            qualifier->value = variant(address.value);
            return qualifier;
        }
        c_.SetErrorAndStop(Messages[msg::kNoCodeForFileLine], false);
        return qualifier;
    }

private:
    // The token becomes the node of the kind with left as its first operand; the token after
    // it, or null (the parse stopped) when there is none.
    TypedValueRecord* SecondOperandToken(TypedValueRecord* token, std::int32_t kind,
                                         TypedValueRecord* left) {
        token->kind = kind;
        token->left = left;
        TypedValueRecord* next = c_.NextToken(nullptr);
        if (next == nullptr)
            c_.SetErrorAndStop(Messages[msg::kBinaryOperatorOperands], false);
        return next;
    }

    CExpressionContext& c_;
};

} // namespace

// This function and Cast count one nesting each, so a plain "x" goes 2 deep and "(x)" goes 4 deep.
// One pair of parentheses therefore uses up two of the allowed nestings.
TypedValueRecord* CExpressionContext::ParseExpression(bool typeAllowed) {
    const GrammarNesting nesting(*this);
    if (nesting.Refused())
        return nullptr;
    return GrammarLevels(*this).Binary(0, typeAllowed);
}

TypedValueRecord* CExpressionContext::ParseTypeName(bool typeAllowed) {
    TypedValueRecord* first = currentToken;
    if (first == nullptr)
        return nullptr;
    if (first->kind == record_kind::kTypeSpecifierToken) {
        std::int32_t addressSpace = 0;
        std::uint32_t bits = 0;
        // A memory space is kept out of the specifier sum. It belongs to the pointer that may
        // follow, so it travels to ParseDeclarators as addressSpace and is cleared from the base
        // type below.
        if ((first->typeSpecifierBits & kMemorySpaceSpecifier) != 0)
            addressSpace = first->type.memorySpace;
        else
            bits = first->typeSpecifierBits;
        bool more = false;
        for (TypedValueRecord* next = NextToken(nullptr);
             next != nullptr && next->kind == record_kind::kTypeSpecifierToken;
             next = NextToken(nullptr)) {
            if ((next->typeSpecifierBits & kMemorySpaceSpecifier) != 0) {
                addressSpace = next->type.memorySpace;
                continue;
            }
            // Added rather than combined with "|", so that a repeated word counts: "long long"
            // gives another sum than "long". The order of the words makes no difference to the
            // sum.
            bits += next->typeSpecifierBits;
            more = true;
        }
        if (HasError())
            return nullptr;
        // A lone specifier keeps the type its token already has. After a leading memory space the
        // bits start at 0, and a single "int" behind it sets more, so the type is then built from
        // the sum.
        if (more && !SetTypeFromBits(first, bits)) {
            SetErrorAndStop(Messages[msg::kBadTypeDefinition], false);
            return nullptr;
        }
        first->type.memorySpace = 0;
        first->MakeBasicTypeHandle();
        ParseDeclarators(first, false, typeAllowed, addressSpace);
        return HasError() ? nullptr : first;
    }
    if (first->kind == record_kind::kIdentifier) {
        first->insideTypeContext = typeAllowed;
        TypedValueRecord* node = ParseExpression(typeAllowed);
        if (node != nullptr && node->kind == record_kind::kTypedefName && typeAllowed)
            node->kind = record_kind::kCast;
        return node;
    }
    if (first->kind == record_kind::kTagKeywordToken) {
        TypedValueRecord* name = NextToken(nullptr);
        if (name != nullptr && name->kind == record_kind::kIdentifier) {
            LookupTag(first, name, typeAllowed);
            return HasError() ? nullptr : name;
        }
        if (name != nullptr && name->kind == record_kind::kHandleType) {
            name->insideTypeContext = typeAllowed;
            CheckTagKind(name->type.symbol, name, first->operatorCode);
            return HasError() ? nullptr : name;
        }
    }
    SetErrorAndStop(Messages[msg::kTypeExpected], false);
    return nullptr;
}

// Applies "*" and "&" to the type of the node from left to right: "T **&" makes two pointers and
// then a reference. An "&" on a type that is already a reference is refused. The callers here go
// by the error state, not by the returned value.
bool CExpressionContext::ParseDeclarators(TypedValueRecord* node, bool requireType,
                                          bool typeContext, std::int32_t addressSpace) {
    bool pointers = false;
    bool suffixes = false;
    bool secondReference = false;
    for (;;) {
        TypedValueRecord* token = currentToken;
        if (GrammarIsOperator(token, operator_code::kStar)) {
            const bool wasPointer = node->type.IsPointer();
            node->MakePointer(addressSpace);
            if (requireType && !wasPointer)
                CompleteStructType(node);
            pointers = true;
        } else if (GrammarIsOperator(token, operator_code::kAmpersand)) {
            if (node->type.IsReference()) {
                secondReference = true;
                break;
            }
            node->MakeReference();
        } else {
            break;
        }
        suffixes = true;
        NextToken(nullptr);
    }
    if (!pointers && addressSpace != 0) {
        SetErrorAndStop(Messages[msg::kMemorySpaceNeedsPointer], false);
        return false;
    }
    // Outside a type context a structure needs a suffix: "(struct S *)p" passes and "(struct S)p"
    // is refused. "sizeof (struct S)" passes because sizeof allows types.
    if (secondReference || (!typeContext && !suffixes && node->type.IsStruct())) {
        SetErrorAndStop(Messages[msg::kBadTypeDefinition], false);
        return false;
    }
    return true;
}

// Element 0 is the entry "()" for the list itself; the arguments start at 1. "f(a, g(b, c))" gives
// "()", "a" and "g(b, c)", because the comma inside g stands at depth 2 and does not split.
std::vector<CallArgument> CExpressionContext::SplitArgumentTexts() {
    std::vector<CallArgument> arguments;
    std::size_t at = expressionText.find('(', position);
    if (at == std::string::npos) {
        SetErrorAndStop(Messages[msg::kBadArgumentSyntax], false);
        return arguments;
    }
    arguments.emplace_back("()", thread);
    std::size_t depth = 1;
    std::string text;
    for (++at; at < expressionText.size(); ++at) {
        const char ch = expressionText[at];
        if (ch == '(') {
            ++depth;
        } else if (ch == ')' && --depth == 0) {
            break;
        } else if (ch == ',' && depth == 1) {
            arguments.emplace_back(GrammarTrimmed(text), thread);
            text.clear();
            continue;
        }
        text += ch;
    }
    if (at >= expressionText.size()) {
        SetErrorAndStop(Messages[msg::kBadArgumentSyntax], false);
        return std::vector<CallArgument>();
    }
    const std::string last = GrammarTrimmed(text);
    // "f()" and "f( )" have no argument, so nothing is added for them. In "f(a,)" the blank last
    // text is added, and the check below refuses it as an empty argument.
    if (!(last.empty() && arguments.size() == 1))
        arguments.emplace_back(last, thread);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].text.empty()) {
            SetErrorAndStop(Messages[msg::kEmptyFunctionArgument], true);
            return std::vector<CallArgument>();
        }
    }
    // The tokenizer goes on behind the closing parenthesis, so the tokens of the arguments do not
    // enter the list of this context.
    position = static_cast<std::uint32_t>(at + 1);
    return arguments;
}

// True with an empty vector means that no list was written, true with one element means "()" or
// "(void)", and false means that the parse has stopped. The sort of element 0 is true for a list
// of values.
bool CExpressionContext::ParseCallArguments(std::vector<CallArgument>& arguments) {
    arguments.clear();
    TypedValueRecord* next = PeekToken();
    if (!GrammarIsOperator(next, operator_code::kOpenParenthesis))
        return true;
    arguments = SplitArgumentTexts();
    if (HasError())
        return false;
    // "()" calls the function without values, as in C; "(void)" names it by its empty
    // parameter list.
    if (arguments.size() == 1)
        arguments[0].sort = true;
    // Must come after the test for "()". Once "void" is erased both lists have one element, and
    // the sort set above is what still tells them apart.
    if (arguments.size() == 2 && arguments[1].text == "void")
        arguments.erase(arguments.begin() + 1, arguments.end());
    if (arguments.size() <= 1)
        return true;
    const GrammarNesting nesting(*this);
    if (nesting.Refused())
        return false;
    // The first four read the text as a type, the last as a value. "int" succeeds as "(int)0"; a
    // typedef S of a structure is refused there for want of a suffix and succeeds as "*(S *)0"; "x
    // + 1" fails until "%s", since "(x + 1)0" leaves the 0 over. The value form must stay last,
    // because sort is derived from the position.
    static const char* const kTemplates[] = {"(%s)0", "*(%s *)0", "(struct %s)0", "*(struct %s *)0",
                                             "%s"};
    // One counter in the outermost context covers the nested parses too, because the work
    // multiplies with the nesting. For "f(g(x))" up to 5 templates are tried on g(x), and each of
    // them can try 5 on x, which makes 30 parses.
    CExpressionContext& owner = argumentParsesOwner != nullptr ? *argumentParsesOwner : *this;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        CallArgument& argument = arguments[i];
        bool parsed = false;
        for (std::size_t t = 0; t < std::size(kTemplates) && !parsed; ++t) {
            if (++owner.argumentParses > kMaxArgumentParses) {
                SetErrorAndStop(Messages[msg::kExpressionTooDeep], true);
                return false;
            }
            std::string text = kTemplates[t];
            text.replace(text.find("%s"), 2, argument.text);
            CExpressionContext inner(thread, options);
            // The inner context starts at the depth reached here, so nesting through argument
            // texts runs into the same bound instead of starting from zero in each context.
            inner.parseDepth = parseDepth;
            inner.argumentParsesOwner = &owner;
            const std::string failure = inner.ParseOnly(text);
            if (inner.error == Messages[msg::kExpressionTooDeep] ||
                inner.error == Messages[msg::kExpressionTooLong]) {
                SetErrorAndStop(inner.error, true);
                return false;
            }
            if (!failure.empty())
                continue;
            parsed = true;
            argument.type = inner.result.type;
            expr_names::CompleteStructType(argument.type);
            argument.sort = t == std::size(kTemplates) - 1;
        }
        if (!parsed) {
            SetErrorAndStop(Messages[msg::kCannotAnalyseParameter], false);
            return false;
        }
    }
    // The first argument decides for the list and the others must agree: "f(int, 5)" is refused
    // for its value, "f(5, int)" for its type.
    arguments[0].sort = arguments[1].sort;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i].sort != arguments[0].sort) {
            SetErrorAndStop(Messages[arguments[0].sort ? msg::kCallWithTypeParameter
                                                       : msg::kArgumentValueForType],
                            false);
            return false;
        }
    }
    return true;
}

bool CExpressionContext::SetTypeFromBits(TypedValueRecord* record, std::uint32_t bits) {
    const int kind = SpecifierKind(bits);
    if (kind == base_kind::kUnknown)
        return false;
    record->type.SetBasicKind(kind, false);
    record->typeSpecifierBits = bits;
    return true;
}

void CExpressionContext::Parse() {
    rpnList.clear();
    count = 0;
    rpnListSize = 0;
    extractionDepth = 0;
    TypedValueRecord* top = nullptr;
    if (expressionText.size() > kMaxExpressionLength) {
        SetError(Messages[msg::kExpressionTooLong], true);
    } else {
        NextToken(nullptr);
        if (!HasError()) {
            top = ParseExpression(false);
            if (top == nullptr && !HasError())
                SetError(Messages[msg::kCouldNotParse], true);
        }
    }
    if (currentToken != nullptr && !HasError()) {
        SetError(Messages[top->kind == record_kind::kTypedefName ? msg::kBadTypeDefinition
                                                                 : msg::kTokensLeftToParse],
                 true);
    }
    // When ImplicitThisRewrite has left a replacement, the tree of this context is not extracted;
    // the replacement is adopted at the end instead.
    if (!HasError() && replacementContext == nullptr) {
        // The count reached while parsing sizes the list, with two records to spare. It then
        // starts again from zero, because from ExtractNode on it is the length of the sequence and
        // count - 1 is the index of its last record.
        rpnList.assign(count + 2, TypedValueRecord(thread));
        rpnListSize = static_cast<std::uint32_t>(rpnList.size());
        count = 0;
        ExtractNode(top);
        result.type = top->OperandType(options.allowFunctionCalls);
        bool keepBitField = false;
        if (count > 0) {
            const TypedValueRecord& last = RpnAt(count - 1);
            keepBitField =
                (last.kind == record_kind::kMember || last.kind == record_kind::kPointerMember) &&
                last.memberIsBitField;
        }
        // The bit position describes the result only while the last operation is the access to the
        // bit field itself. "s.flag" keeps it; "s.flag + 1" ends in an addition and is a plain
        // value.
        if (!keepBitField) {
            result.bitCount = 0;
            result.firstBit = 0;
            result.byteOffset = 0;
            result.unitWord = 0;
            result.bitFieldExtra = 0;
        }
    }
    // A refused text leaves no sequence to evaluate.
    if (HasError())
        count = 0;
    // The current token points to a record of the token list, so it is dropped before the list is
    // cleared.
    currentToken = nullptr;
    tokenList.clear();
    if (replacementContext != nullptr)
        AdoptReplacement(std::move(replacementContext));
}
