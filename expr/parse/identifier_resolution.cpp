// What an identifier of an expression names: a symbol of the program in the scope of the
// options (a variable, function or typedef), an enumeration type, a register of the thread, the
// constants "true" and "false", or the "~" operator before another name; and the tag names of
// casts.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/names/name_lookup.h"
#include "expr/names/struct_completion.h"
#include "expr/rpn/rpn_form.h"
#include "expr/structs/name_text.h"
#include "expr/structs/qualified_name.h"
#include "expr/values/handle_accessors.h"
#include "objfile/hi_symbol_table_types.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <memory>
#include <mutex>

namespace {

// Lookups ask every address space.
constexpr int kResolutionAllSpaces = -2;

// The scope names are looked up in: the options' scope, else the thread's current one.
CGenericScopeHandle ResolutionScope(CExpressionContext& context) {
    if (context.options.scope.has_value())
        return *context.options.scope;
    return context.programFileContext->CurrentScope(true);
}

ProgramFileContext::CallArguments ResolutionArguments(const std::vector<CallArgument>& arguments) {
    ProgramFileContext::CallArguments converted;
    for (const CallArgument& argument : arguments)
        converted.push_back({argument.text, argument.type.type, 0, argument.parameterType});
    return converted;
}

// The symbol of the name in the scope under the lookup mode; false when there is none.
// member tells that the symbol is a member of the class of the scope's function.
bool ResolutionFind(CExpressionContext& context, const std::string& name, int mode,
                    const std::vector<CallArgument>& arguments, CGenericSymHandle& symbol,
                    CGenericScopeHandle& scope, std::uint8_t* memberOfClass = nullptr) {
    // The program file context must exist: ResolveIdentifier and LookupTag test for it before they
    // get here. Both results are reset first, so that nothing from an earlier lookup stays in them
    // when this one finds nothing.
    ProgramFileContext& files = *context.programFileContext;
    symbol = NullSymbolHandle(&files);
    scope = CGenericScopeHandle(&files, ProgramFileContext::kHiTableKind);
    std::size_t found = 0;
    std::uint8_t ignored = 0;
    std::uint8_t& member = memberOfClass != nullptr ? *memberOfClass : ignored;
    ProgramFileContext::CallArguments converted = ResolutionArguments(arguments);
    return files.FindSymbol(name.c_str(), symbol, scope, ResolutionScope(context), found, member,
                            mode, converted) &&
           found > 0;
}

// The variable of the debug information that a linkage symbol found outside the scope stands
// for (a static variable of another file): the one variable of its name at its address. The
// linkage symbol knows no type; the variable does.
bool VariableOfLinkageSymbol(ProgramFileContext& files, const std::string& name,
                             const CGenericSymHandle& low, CGenericSymHandle& variable,
                             CGenericScopeHandle& scope) {
    symbols::CHiSymbolTable* table = files.HiSymbolTable();
    symbols::CLoSymbolTable* lowTable = low.kind == ProgramFileContext::kLoTableKind
                                            ? files.LoSymbolTable()
                                            : files.SecondLoSymbolTable();
    if (table == nullptr || lowTable == nullptr || lowTable->IsABadHandle(low.low))
        return false;
    const TargetAddress address = lowTable->LabelAddr(low.low);
    std::vector<handles::HiSymHandle> found;
    table->LookUpAllScopes(name.c_str(), found, kResolutionAllSpaces);
    std::vector<handles::HiSymHandle> variables;
    // The address picks among variables of one name: with a static "total" at 4096 in one file and
    // another at 8192 in a second, a linkage symbol at 8192 keeps the second. Unless exactly one
    // is left, the function fails and the caller's handles stay untouched.
    for (const handles::HiSymHandle& candidate : found)
        if (table->Kind(candidate) == CHiSymbolTableTypes::sk_var &&
            table->LabelAddr(candidate).value == address.value)
            variables.push_back(candidate);
    if (variables.size() != 1)
        return false;
    variable = NullSymbolHandle(&files);
    variable.high = variables.front();
    scope = CGenericScopeHandle(&files, ProgramFileContext::kHiTableKind);
    scope.high = table->EnclosingScope(variables.front());
    return true;
}

// Returns -1 for a symbol without a table or with a bad handle, so that callers can compare the
// result with a class without testing the handle first.
int ResolutionSymbolClass(const CGenericSymHandle& symbol) {
    symbols::CHiSymbolTable* table = symbol.Table();
    if (table == nullptr || table->IsABadHandle(symbol.high))
        return -1;
    return static_cast<int>(table->Kind(symbol.high));
}

} // namespace

// Tries the meanings in a fixed order: the scope, another spelling of an operator name,
// enumeration tags, registers, the rest of the program, the two constants, "~", and last a
// qualified name. A variable in scope therefore hides a register of the same name. Null is
// returned for "~" alone, where the operator is left for Prefix to read.
TypedValueRecord* CExpressionContext::ResolveIdentifier(bool typeAllowed) {
    TypedValueRecord* record = currentToken;
    if (typeAllowed)
        record->insideTypeContext = true;
    // Held for the whole resolution. FunctionOverloadCount takes the same lock again, as do the
    // argument parses that resolve names in contexts of their own, so the code relies on a lock
    // that one thread can take repeatedly.
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    // Saved before the argument list is read, since that moves position behind the ")".
    // ImplicitThisRewrite needs the text from the end of the name on.
    const std::uint32_t afterName = position;
    std::vector<CallArgument> arguments;
    if (!ParseCallArguments(arguments))
        return record;
    const std::vector<CallArgument>* given = arguments.empty() ? nullptr : &arguments;
    CGenericSymHandle symbol;
    CGenericScopeHandle scope;
    if (programFileContext != nullptr) {
        std::uint8_t member = 0;
        if (ResolutionFind(*this, record->name, ProgramFileContext::kFindAny, arguments, symbol,
                           scope, &member)) {
            // False means that the parse of this text is over, either because a rewritten text has
            // taken its place or because of an error. True means that the symbol found is bound as
            // usual.
            if (member != 0 && !ImplicitThisRewrite(record, afterName))
                return record;
            // A function of the debug information whose parameters the list did not match is
            // still the function named (its call checks the values); the linkage symbol of the
            // same name cannot take arguments.
            CGenericSymHandle function;
            CGenericScopeHandle functionScope;
            if (given != nullptr && symbol.InLowLevelTable() &&
                ResolutionFind(*this, record->name, ProgramFileContext::kFindObjects, {}, function,
                               functionScope) &&
                function.InHighLevelTable() &&
                ResolutionSymbolClass(function) == CHiSymbolTableTypes::sk_func) {
                symbol = function;
                scope = functionScope;
            }
            // A linkage symbol found for a function that the debug information holds once
            // outside this scope (a static function of another file) is that function.
            if (symbol.InLowLevelTable()) {
                // FunctionOverloadCount overwrites the record's name with the qualified one when
                // it finds a single function. The written name is put back, because the search for
                // a variable below goes by it.
                const std::string written = record->name;
                CGenericSymHandle only;
                if (FunctionOverloadCount(record, &only) == 1) {
                    symbol = only;
                    scope =
                        CGenericScopeHandle(programFileContext, ProgramFileContext::kHiTableKind);
                    if (symbols::CHiSymbolTable* table = only.Table())
                        scope.high = table->EnclosingScope(only.high);
                }
                record->name = written;
            }
            if (symbol.InLowLevelTable() && given == nullptr) {
                CGenericSymHandle variable;
                CGenericScopeHandle around;
                if (VariableOfLinkageSymbol(*programFileContext, record->name, symbol, variable,
                                            around)) {
                    symbol = variable;
                    scope = around;
                }
            }
            BindSymbol(symbol, scope, record, given);
            CompleteStructType(record);
            return record;
        }
        // An operator function's name as the tables spell it ("operator -" as "operator-").
        const std::string alternative = expr_names::AlternativeSpelling(record->name);
        if (!alternative.empty() && ResolutionFind(*this, alternative, ProgramFileContext::kFindAny,
                                                   arguments, symbol, scope)) {
            record->name = alternative;
            BindSymbol(symbol, scope, record, given);
            CompleteStructType(record);
            return record;
        }
        // Lets an enumeration be named without its keyword, as in "(Color)2". A tag of another
        // kind does not pass the test and goes on to the steps below.
        if (ResolutionFind(*this, record->name, ProgramFileContext::kFindTags, arguments, symbol,
                           scope) &&
            expr_names::NamesEnumType(symbol)) {
            record->kind = record_kind::kTypedefName;
            record->SetFromSymbol(symbol);
            record->right = nullptr;
            NextToken(nullptr);
            ParseDeclarators(record, false, false, 0);
            CompleteStructType(record);
            return record;
        }
    }
    // A name that holds a scope ("::", "@" or a quoted file name), by the qualified lookup.
    const auto bindQualified = [&]() {
        // Works on a copy of the name, so the record keeps it as written. True means that a symbol
        // was found, even if BindSymbol then refused it; the callers return at once and leave that
        // error in place.
        if (programFileContext == nullptr || thread == nullptr)
            return false;
        expr_names::NameLookup lookup(thread, *programFileContext, options.allowFunctionCalls);
        std::string text = record->name;
        if (!expr_names::SplitQualifiedName(lookup, *thread, text, symbol, scope, given,
                                            expr_names::kQualifiedWantedClass))
            return false;
        BindSymbol(symbol, scope, record, given);
        CompleteStructType(record);
        return true;
    };
    const RegisterSpecification reg = thread != nullptr
                                          ? thread->LookupRegisterByName(record->name)
                                          : RegisterSpecification{0xffff, 0, 0xffffffffu};
    if (reg.number != 0xffff) {
        MakeRegister(*record, reg.number, reg.flags, reg.instance);
        NextToken(nullptr);
        return record;
    }
    // The name exists somewhere in the program, though not in the scope. This branch returns in
    // each case, so the constants and "~" below are reached by names without a match, and the
    // error here says that the symbol is not in scope rather than unknown.
    if (programFileContext != nullptr &&
        programFileContext->SymbolMatchCount(record->name.c_str()) != 0) {
        // The one function of the name (a function of another file, say) is the function of the
        // debug information, by its qualified name, rather than the linkage symbol of the name;
        // any other name goes to the identifier lookup.
        const std::string written = record->name;
        CGenericSymHandle only;
        if (FunctionOverloadCount(record, &only) == 1) {
            CGenericScopeHandle around(programFileContext, ProgramFileContext::kHiTableKind);
            if (symbols::CHiSymbolTable* table = only.Table())
                around.high = table->EnclosingScope(only.high);
            BindSymbol(only, around, record, given);
            CompleteStructType(record);
            return record;
        }
        record->name = written;
        expr_names::NameLookup lookup(thread, *programFileContext, options.allowFunctionCalls);
        if (given == nullptr && lookup.LookUpIdentifier(record->name, symbol)) {
            BindSymbol(symbol, CGenericScopeHandle(programFileContext, symbol.kind), record, given);
            CompleteStructType(record);
            return record;
        }
        if (bindQualified())
            return record;
        SetErrorAndStop(
            Messages[given != nullptr ? msg::kCallNoMatchingSymbol : msg::kSymbolNotInScope],
            false);
        return record;
    }
    if (record->name == "true" || record->name == "false") {
        record->kind = record_kind::kConstant;
        record->type.SetBasicKind(base_kind::kBool, true);
        record->value = variant(static_cast<std::uint8_t>(record->name == "true" ? 1 : 0));
        NextToken(nullptr);
        return record;
    }
    // Splits "~x" into an operator and a name: for a record at text position 4 the tokenizer goes
    // on at 5, where x starts. This also takes back an argument list already read, so "~f(1)"
    // reads "(1)" again along with f.
    if (!record->name.empty() && record->name[0] == '~') {
        record->kind = record_kind::kOperatorToken;
        record->operatorCode = operator_code::kTilde;
        record->name = "~";
        position = record->textPosition + 1;
        return nullptr;
    }
    if (bindQualified())
        return record;
    SetErrorAndStop(Messages[given != nullptr ? msg::kCallNoMatchingSymbol : msg::kUnknownSymbol],
                    false);
    return record;
}

bool CExpressionContext::ImplicitThisRewrite(TypedValueRecord* record, std::uint32_t afterName) {
    CGenericSymHandle self;
    CGenericScopeHandle selfScope;
    if (HasError() ||
        !ResolutionFind(*this, "this", ProgramFileContext::kFindObjects, {}, self, selfScope))
        return true;
    // For "a + count * 2" the name starts at 4 and ends before 9, which gives "a + (this->count) *
    // 2". The whole expression is parsed anew, so a second member in it is rewritten in turn by
    // the replacement's own parse.
    const std::string text = expressionText.substr(0, record->textPosition) + "(this->" +
                             record->name + ")" + expressionText.substr(afterName);
    auto replacement = std::make_unique<CExpressionContext>(thread, options);
    // The parse of the rewritten text nests in this one: its depth counts on from here.
    replacement->parseDepth = parseDepth + 1;
    replacement->argumentParsesOwner = argumentParsesOwner != nullptr ? argumentParsesOwner : this;
    const std::string failure = replacement->ParseOnly(text);
    if (replacement->error == Messages[msg::kExpressionTooDeep] ||
        replacement->error == Messages[msg::kExpressionTooLong]) {
        SetErrorAndStop(replacement->error, true);
        return false;
    }
    // The rewrite is an attempt: when the new text does not parse, its error is dropped and the
    // caller binds the symbol it had found.
    if (!failure.empty())
        return true;
    // Without a current token the outer levels see the end of the text and read nothing more.
    // Parse then finds the replacement and adopts it.
    currentToken = nullptr;
    replacementContext = std::move(replacement);
    return false;
}

void CExpressionContext::BindSymbol(const CGenericSymHandle& symbol,
                                    const CGenericScopeHandle& scope, TypedValueRecord* record,
                                    const std::vector<CallArgument>* arguments) {
    if (symbol.context == nullptr || (!symbol.InHighLevelTable() && !symbol.InLowLevelTable())) {
        SetErrorAndStop(Messages[msg::kSymbolTableError], false);
        return;
    }
    if (symbol.InLowLevelTable()) {
        if (arguments != nullptr) {
            SetErrorAndStop(Messages[msg::kLinkageLevelParameters], false);
            return;
        }
        record->kind = record_kind::kSymbol;
        record->SetFromSymbol(symbol);
        record->scope = scope;
        NextToken(nullptr);
        return;
    }
    const int symbolClass = ResolutionSymbolClass(symbol);
    // A range test that depends on the order of the symbol classes from sk_const to sk_func in the
    // enumeration.
    if (symbolClass >= CHiSymbolTableTypes::sk_const &&
        symbolClass <= CHiSymbolTableTypes::sk_func) {
        record->kind = record_kind::kSymbol;
        record->SetFromSymbol(symbol);
        record->scope = scope;
        // Values make a call, so they are kept with the record, and CheckCallSignature needs them
        // there before it runs. Types, as in "f(int)", have served the lookup to pick the
        // overload; the record then names the function without calling it.
        if (arguments != nullptr && !arguments->empty() && arguments->front().sort) {
            record->arguments = std::make_shared<std::vector<CallArgument>>(*arguments);
            CheckCallSignature(record);
        }
        if (record->type.IsComplex()) {
            SetErrorAndStop(Messages[msg::kUnsupportedComplexType], false);
            return;
        }
        NextToken(nullptr);
        return;
    }
    if (symbolClass == CHiSymbolTableTypes::sk_typedef) {
        record->kind = record_kind::kTypedefName;
        record->SetFromSymbol(symbol);
        record->scope = scope;
        record->right = nullptr;
        // ParseDeclarators starts at the current token, so the name must be stepped over first for
        // the "*" of "T *" to be seen.
        NextToken(nullptr);
        ParseDeclarators(record, false, record->insideTypeContext, 0);
        return;
    }
    SetErrorAndStop(Messages[msg::kUnknownSymbol], false);
}

void CExpressionContext::LookupTag(TypedValueRecord* tagKeyword, TypedValueRecord* identifier,
                                   bool typeAllowed) {
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    identifier->insideTypeContext = typeAllowed;
    if (programFileContext == nullptr) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    CGenericSymHandle symbol;
    CGenericScopeHandle scope;
    bool found =
        ResolutionFind(*this, identifier->name, ProgramFileContext::kFindTags, {}, symbol, scope);
    bool ambiguous = false;
    // Outside the scope a tag counts when it is the one of its name in the program. The match
    // count below serves the choice of the message: unknown name, several candidates, or a name
    // that is no tag.
    if (!found)
        found = expr_names::UniqueTagInProgram(*programFileContext, identifier->name, symbol,
                                               ambiguous);
    const bool existing =
        found || ambiguous || programFileContext->SymbolMatchCount(identifier->name.c_str()) != 0;
    if (!found) {
        SetErrorAndStop(Messages[!existing   ? msg::kUnknownSymbol
                                 : ambiguous ? msg::kAmbiguousCastType
                                             : msg::kNotATagName],
                        true);
        return;
    }
    if (symbol.InLowLevelTable()) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    if (ResolutionSymbolClass(symbol) != CHiSymbolTableTypes::sk_tag) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    CheckTagKind(symbol, identifier, tagKeyword->operatorCode);
}

void CExpressionContext::CheckTagKind(const CGenericSymHandle& typeSymbol, TypedValueRecord* record,
                                      std::uint32_t tagCode) {
    // The operator code of the keyword token is used directly as a TagKeyword, so the two
    // numberings must stay the same.
    if (!expr_names::TagKeywordAgrees(static_cast<expr_names::TagKeyword>(tagCode),
                                      TypeHandleOfSymbol(typeSymbol))) {
        SetErrorAndStop(Messages[msg::kInconsistentTagName], true);
        return;
    }
    record->kind = record_kind::kCast;
    record->SetFromSymbol(typeSymbol);
    record->right = nullptr;
    NextToken(nullptr);
    // Requiring the type makes the first "*" complete the structure, which the other callers of
    // ParseDeclarators do not ask for.
    ParseDeclarators(record, true, record->insideTypeContext, 0);
}

void CExpressionContext::CompleteStructType(TypedValueRecord* record) {
    if (record == nullptr || HasError())
        return;
    expr_names::CompleteStructType(record->type);
}
