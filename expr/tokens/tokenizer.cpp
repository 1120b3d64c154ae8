// The tokenizer of the expression context: one token per call, read at the context's position.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"
#include "expr/rpn/rpn_form.h"
#include "expr/tokens/token_tables.h"
#include "expr/values/fixed_point.h"
#include "expr/values/handle_accessors.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>

namespace {

bool TokenIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool TokenIsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '$' || c == '_';
}

bool TokenStartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The bits of an identifier's value until it is resolved.
const std::uint64_t kUnresolvedBits = 0xdeaddeaddeaddeadull;

// Whether the token is a prefix minus (as the parser hands it on, or still an operator token).
bool TokenIsPrefixMinus(const TypedValueRecord* previous) {
    return previous != nullptr && (previous->kind == record_kind::kNegate ||
                                   (previous->kind == record_kind::kOperatorToken &&
                                    previous->operatorCode == operator_code::kMinus));
}

} // namespace

TypedValueRecord* CExpressionContext::NextToken(TypedValueRecord* previous) {
    TypedValueRecord* record = AppendToken();
    ++count;
    currentToken = nullptr;
    const auto finish = [&]() -> TypedValueRecord* {
        if (HasError())
            return nullptr;
        currentToken = record;
        return record;
    };
    const std::size_t size = expressionText.size();
    // White space before a file qualifier is not part of its name.
    while (position < size && TokenIsBlank(expressionText[position]))
        ++position;
    if (HasError() || position >= size)
        return nullptr;
    if (ReadFileQualifier(*record))
        return finish();
    const char* text = expressionText.c_str();
    while (position < size && !HasError()) {
        const char* at = text + position;
        record->textPosition = position;
        const char c = at[0];
        if (c == '#') {
            if (at[1] == '#')
                ReadHandleLiteral(*record);
            else
                ReadLowLevelSymbol(*record);
            return finish();
        }
        if (c == '$') {
            const bool two = at[1] == '$';
            if (two)
                ++position;
            ReadRegisterOrName(*record, two);
            return finish();
        }
        if (c == '\'') {
            ReadCharacterLiteral(*record);
            return finish();
        }
        if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(at[1])) != 0)) {
            ReadNumericLiteral(*record, TokenIsPrefixMinus(previous));
            return finish();
        }
        if (c == '/' && at[1] == '*') {
            const char* close = std::strstr(at + 2, "*/");
            if (close == nullptr) {
                SetError(Messages[msg::kNoEndComment], true);
                break;
            }
            position = static_cast<std::uint32_t>(close + 2 - text);
            continue;
        }
        const bool nameStart =
            std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '"' || c == '_' ||
            (c == '.' && at[1] == '.') || (c == ':' && at[1] == ':') ||
            (c == '\\' && at[1] == '\\') ||
            (c == '~' && (std::isalpha(static_cast<unsigned char>(at[1])) != 0 || at[1] == '_')) ||
            (c == '`' && std::strchr(at + 1, '`') != nullptr);
        if (nameStart) {
            ClassifyName(at, *record, false);
            return finish();
        }
        if (TokenIsBlank(c)) {
            ++position;
            continue;
        }
        bool matched = false;
        for (const NamedCode& op : OperatorTokens()) {
            if (TokenStartsWith(at, op.text)) {
                record->kind = record_kind::kOperatorToken;
                record->operatorCode = op.code;
                record->name = op.text;
                position += static_cast<std::uint32_t>(std::strlen(op.text));
                matched = true;
                break;
            }
        }
        if (matched)
            return finish();
        SetError(Messages[msg::kUnknownSymbol], true);
    }
    currentToken = nullptr;
    return nullptr;
}

TypedValueRecord* CExpressionContext::PeekToken() {
    TypedValueRecord* const savedToken = currentToken;
    const std::uint32_t savedPosition = position;
    const MessageId savedError = error;
    TypedValueRecord* const peeked = NextToken(nullptr);
    currentToken = savedToken;
    position = savedPosition;
    error = savedError;
    return peeked;
}

bool CExpressionContext::ReadFileQualifier(TypedValueRecord& record) {
    if (programFileContext == nullptr)
        return false;
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::size_t colon = expressionText.find(':', position);
    while (colon != std::string::npos) {
        if (colon + 1 < expressionText.size() && expressionText[colon + 1] == ':')
            return false;
        if (colon > position) {
            const std::string name = expressionText.substr(position, colon - position);
            const handles::FileHandle file = programFileContext->SourceFileHandle(name);
            if (!handles::IsSpecialFileHandle(file)) {
                record.kind = record_kind::kFileQualifierToken;
                record.file = file;
                record.name = name;
                record.textPosition = position;
                record.type.SetBasicKind(AddressKindIntegerKind(thread->addressKind()), true);
                position = static_cast<std::uint32_t>(colon + 1);
                return true;
            }
        }
        colon = expressionText.find(':', colon + 1);
    }
    return false;
}

CExpressionContext::ScannedName CExpressionContext::ScanName(const char* text, bool allowDots) {
    ScannedName scanned;
    const char* p = text;
    std::string& name = scanned.name;
    bool quoted = false;
    bool at = false;
    if (*p == '~') {
        name += '~';
        ++p;
    }
    while (*p != '\0') {
        const char c = *p;
        if (c == ':' && p[1] == ':') {
            name += "::";
            p += 2;
            if (*p == '~') {
                name += '~';
                ++p;
            }
            while (TokenIsBlank(*p))
                ++p;
            continue;
        }
        if (c == '@') {
            if (at) {
                SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
                break;
            }
            at = true;
            name += '@';
            ++p;
            while (TokenIsBlank(*p))
                ++p;
            continue;
        }
        if (c == '"') {
            if (quoted) {
                SetErrorAndStop(Messages[msg::kMultipleFilenames], true);
                break;
            }
            const char* close = std::strchr(p + 1, '"');
            if (close == nullptr) {
                SetErrorAndStop(Messages[msg::kExpectedQuote], true);
                break;
            }
            name.append(p, static_cast<std::size_t>(close + 1 - p));
            p = close + 1;
            quoted = true;
            continue;
        }
        if (TokenStartsWith(p, "operator") && (p == text || !TokenIsNameCharacter(p[-1])) &&
            !TokenIsNameCharacter(p[8])) {
            name += "operator";
            p += 8;
            const char* afterBlanks = p;
            while (TokenIsBlank(*afterBlanks))
                ++afterBlanks;
            for (const char* function : OperatorFunctionNames()) {
                if (TokenStartsWith(afterBlanks, function)) {
                    name += ' ';
                    name += function;
                    p = afterBlanks + std::strlen(function);
                    break;
                }
            }
            continue;
        }
        if (TokenIsNameCharacter(c)) {
            // The whole run of name characters at once: none inside it starts "operator".
            const char* run = p + 1;
            while (TokenIsNameCharacter(*run))
                ++run;
            name.append(p, static_cast<std::size_t>(run - p));
            p = run;
            continue;
        }
        if (c == '.') {
            if (allowDots) {
                name += c;
                ++p;
                continue;
            }
            // Local static names: name.1234 or name.12.34.
            int groups = 0;
            while (groups < 2 && *p == '.' && std::isdigit(static_cast<unsigned char>(p[1]))) {
                name += *p++;
                while (std::isdigit(static_cast<unsigned char>(*p)))
                    name += *p++;
                ++groups;
            }
            break;
        }
        if (c == '`') {
            const char* close = std::strchr(p + 1, '`');
            if (close == nullptr)
                break;
            if (close == p + 1) {
                SetErrorAndStop(Messages[msg::kEmptySymbolQuotes], true);
                break;
            }
            name.append(p + 1, static_cast<std::size_t>(close - p - 1));
            p = close + 1;
            scanned.backquoted = true;
            continue;
        }
        if (TokenIsBlank(c)) {
            // Blanks before a scope operator or an "@" belong to the name.
            const char* next = p;
            while (TokenIsBlank(*next))
                ++next;
            if ((next[0] == ':' && next[1] == ':') || next[0] == '@') {
                p = next;
                continue;
            }
        }
        break;
    }
    scanned.length = static_cast<std::size_t>(p - text);
    return scanned;
}

void CExpressionContext::ClassifyName(const char* text, TypedValueRecord& record, bool allowDots) {
    ScannedName scanned = ScanName(text, allowDots);
    if (HasError())
        return;
    const NameKeyword* keyword =
        scanned.backquoted ? nullptr : FindNameKeyword(scanned.name.data(), scanned.name.size());
    const auto made = [&](std::int32_t kind) {
        record.kind = kind;
        record.name = std::move(scanned.name);
        record.textPosition = position;
        position += static_cast<std::uint32_t>(scanned.length);
    };
    if (keyword != nullptr) {
        switch (keyword->cls) {
        case NameKeyword::Class::kType: {
            const TypeKeyword& type = TypeKeywords()[keyword->index];
            made(record_kind::kTypeSpecifierToken);
            record.type.SetBasicKind(type.kind, false);
            record.typeSpecifierBits = type.specifierBit;
            return;
        }
        case NameKeyword::Class::kQualifier: {
            const TypeQualifier& qualifier = TypeQualifiers()[keyword->index];
            if (qualifier.refusal != NoMessage()) {
                SetError(qualifier.refusal, true);
                return;
            }
            made(record_kind::kTypeSpecifierToken);
            record.type.SetBasicKind(base_kind::kVoid, false);
            record.typeSpecifierBits = qualifier.specifierBit;
            return;
        }
        case NameKeyword::Class::kMemorySpace: {
            const MemorySpaceQualifier& qualifier = MemorySpaceQualifiers()[keyword->index];
            if (thread == nullptr ||
                !thread->HasMemoryType(static_cast<std::uint32_t>(qualifier.space))) {
                SetError(Messages[msg::kMemorySpaceUnsupported], true);
                return;
            }
            made(record_kind::kTypeSpecifierToken);
            record.type.SetBasicKind(base_kind::kVoid, false);
            record.type.memorySpace = qualifier.space;
            record.typeSpecifierBits = kMemorySpaceSpecifier;
            return;
        }
        case NameKeyword::Class::kSizeof:
            made(record_kind::kOperatorToken);
            record.operatorCode = operator_code::kSizeof;
            return;
        case NameKeyword::Class::kFrameBase:
            made(record_kind::kFrameBase);
            record.operatorCode = operator_code::kFrameBase;
            record.type.SetBasicKind(base_kind::kUnsignedLong, true);
            return;
        case NameKeyword::Class::kTag:
            made(record_kind::kTagKeywordToken);
            record.operatorCode = TagKeywords()[keyword->index].code;
            return;
        }
    }
    if (scanned.name.empty()) {
        SetError(Messages[msg::kUnknownSymbol], true);
        return;
    }
    made(record_kind::kIdentifier);
    record.type.symbol = NullSymbolHandle(programFileContext);
    record.value = variant(kUnresolvedBits);
}

void CExpressionContext::MakeRegister(TypedValueRecord& record, std::uint32_t number,
                                      std::uint8_t bank, std::uint32_t index) {
    record.kind = record_kind::kRegister;
    record.registerIdentity = RegisterSpecification{number, bank, index};
    record.locationWord = -1;
    ThreadRegisterEntry description;
    int kind = base_kind::kUnknown;
    if (thread != nullptr && thread->RegisterByNumber(number, description)) {
        switch (description.valueKind) {
        case 2:
            kind = base_kind::kFloat;
            break;
        case 4:
            kind = base_kind::kDouble;
            break;
        case 1:
        case 0x1000:
        case 0x2000:
        case 0x4000:
        case 0x8000:
            kind = RegisterSizeKind(description.size, description.bitFieldKind ==
                                                          ThreadRegisterEntry::kSignedBitField);
            break;
        default:
            break;
        }
    }
    switch (kind) {
    case base_kind::kUnsignedChar:
    case base_kind::kSignedChar:
    case base_kind::kUnsignedShort:
    case base_kind::kShort:
    case base_kind::kUnsignedLong:
    case base_kind::kLong:
    case base_kind::kUnsignedLongLong:
    case base_kind::kLongLong:
    case base_kind::kFloat:
    case base_kind::kDouble:
    case base_kind::kInt128:
    case base_kind::kUInt128:
        record.type.SetBasicKind(kind, true);
        return;
    default:
        SetErrorAndStop(Messages[msg::kInvalidRegisterType], true);
        return;
    }
}

void CExpressionContext::ReadRegisterOrName(TypedValueRecord& record, bool twoDollars) {
    const char* dollar = expressionText.c_str() + position;
    const ScannedName scanned = ScanName(dollar + 1, false);
    if (HasError())
        return;
    if (scanned.name.empty()) {
        SetError(Messages[msg::kUnknownSymbol], true);
        return;
    }
    const RegisterSpecification found = thread != nullptr
                                            ? thread->LookupRegisterByName(scanned.name)
                                            : RegisterSpecification{0xffff, 0, 0xffffffffu};
    if (found.number == 0xffff) {
        ClassifyName(dollar, record, true);
        return;
    }
    record.name = scanned.name;
    record.textPosition = position;
    record.singleDollar = !twoDollars;
    MakeRegister(record, found.number, found.flags, found.instance);
    position += static_cast<std::uint32_t>(1 + scanned.length);
}

void CExpressionContext::ReadLowLevelSymbol(TypedValueRecord& record) {
    const char* start = expressionText.c_str() + position + 1;
    const char* end = start;
    while (std::isalnum(static_cast<unsigned char>(*end)) != 0 || *end == '_')
        ++end;
    const std::string name(start, end);
    if (name.empty()) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    constexpr int kOwnTableKind = 3;
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table =
        programFileContext != nullptr ? programFileContext->OwnTable() : nullptr;
    std::vector<handles::HiSymHandle> found;
    if (table != nullptr)
        table->LookUpAllScopes(name.c_str(), found, 0);
    if (found.empty()) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    record.kind = record_kind::kSymbol;
    record.name = name;
    record.SetFromSymbol(CGenericSymHandle(found.front(), programFileContext, kOwnTableKind));
    position = static_cast<std::uint32_t>(end - expressionText.c_str());
}

void CExpressionContext::ReadHandleLiteral(TypedValueRecord& record) {
    static const std::size_t kPrefixLength = std::strlen(AddressTextPrefix);
    if (expressionText.compare(position, kPrefixLength, AddressTextPrefix) != 0 ||
        !options.allowHandleReferences || programFileContext == nullptr) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    // The handle's text is the run of hexadecimal digits after the prefix (at most the 24 of
    // the longest form), so that an operator written right after it stays a token of its own.
    const std::size_t first = position + kPrefixLength;
    std::size_t last = first;
    while (last < expressionText.size() && last - first < 24 &&
           std::isxdigit(static_cast<unsigned char>(expressionText[last])) != 0)
        ++last;
    std::istringstream digits(expressionText.substr(first, last - first));
    const std::pair<std::uint32_t, std::uint64_t> read = handles::ParseHandleText(digits);
    std::unique_lock<SymbolAccessLock> lock(SymbolAccessLock::Global());
    CGenericSymHandle symbol = NullSymbolHandle(programFileContext);
    if (read.first != 0)
        symbol.high = handles::HiSymHandle(read.first, read.second);
    // A number naming no symbol of the tables is refused before anything asks about it.
    if (read.first == 0 || IsBadSymbolHandle(symbol)) {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    symbols::CHiSymbolTable* table = symbol.Table();
    const char* name = table->Name(symbol.high);
    record.name = name != nullptr ? name : "";
    record.textPosition = position;
    switch (table->Kind(symbol.high)) {
    case CHiSymbolTableTypes::sk_typedef:
        record.kind = record_kind::kHandleTypedef;
        break;
    case CHiSymbolTableTypes::sk_tag:
        record.kind = record_kind::kHandleType;
        break;
    default:
        record.kind = record_kind::kSymbol;
        break;
    }
    record.SetFromSymbol(symbol);
    if (options.scope.has_value() && options.scope->InHighLevelTable() &&
        options.scope->Table() != nullptr &&
        !options.scope->Table()->IsABadHandle(options.scope->high)) {
        record.scope = *options.scope;
    } else {
        record.scope =
            CGenericScopeHandle(table->ScopeHandle(symbol.high), programFileContext, symbol.kind);
    }
    record.value = variant(kUnresolvedBits);
    position = static_cast<std::uint32_t>(last);
    if (record.type.IsComplex())
        SetErrorAndStop(Messages[msg::kUnsupportedComplexType], true);
}

void CExpressionContext::ReadCharacterLiteral(TypedValueRecord& record) {
    const char* start = expressionText.c_str() + position;
    const char* p = start + 1;
    unsigned value = 0;
    if (*p == '\\') {
        ++p;
        const char c = *p;
        if (c >= '0' && c <= '7') {
            while (*p >= '0' && *p <= '7')
                value = (value * 8 + static_cast<unsigned>(*p++ - '0')) & 0xffu;
        } else if (c == 'x') {
            ++p;
            while (std::isxdigit(static_cast<unsigned char>(*p)) != 0) {
                const char digit =
                    static_cast<char>(std::tolower(static_cast<unsigned char>(*p++)));
                value = (value * 16 +
                         static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10)) &
                        0xffu;
            }
        } else if (c != '\0') {
            static const char escapes[] = "a\ab\bf\fn\nr\rt\tv\v";
            const char* found = std::strchr(escapes, c);
            value = found != nullptr && (found - escapes) % 2 == 0
                        ? static_cast<unsigned char>(found[1])
                        : static_cast<unsigned char>(c);
            ++p;
        }
    } else if (*p != '\0') {
        value = static_cast<unsigned char>(*p++);
    }
    if (*p != '\'') {
        SetErrorAndStop(Messages[msg::kUnknownSymbol], true);
        return;
    }
    ++p;
    record.kind = record_kind::kConstant;
    record.textPosition = position;
    record.type.SetBasicKind(base_kind::kChar, true);
    record.value = variant(static_cast<std::int64_t>(static_cast<std::int8_t>(value)));
    record.name.assign(start, p);
    position += static_cast<std::uint32_t>(p - start);
}

namespace {

bool LiteralFitsIn64(const zel::uint128& value) {
    return value.word(0) == 0 && value.word(1) == 0;
}

} // namespace

void CExpressionContext::ReadNumericLiteral(TypedValueRecord& record, bool negative) {
    const char* start = expressionText.c_str() + position;
    const char* end = nullptr;
    errno = 0;
    const zel::uint128 integer = ReadIntegerLiteral(start, &end);
    const bool overflow = errno == ERANGE;
    record.kind = record_kind::kConstant;
    record.textPosition = position;
    // The suffix letters of a fixed-point literal, which make a real literal of the digits.
    const auto fixedSuffix = [](const char* p, std::uint32_t& bits) {
        bool fixed = false;
        bits = 0;
        for (;; ++p) {
            switch (std::tolower(static_cast<unsigned char>(*p))) {
            case 'h':
                bits += 0x100;
                continue;
            case 'l':
                bits += 0x400;
                continue;
            case 'u':
                bits += 0x400000;
                continue;
            case 'k':
                bits += 0x10000;
                fixed = true;
                continue;
            case 'r':
                bits += 0x4000;
                fixed = true;
                continue;
            default:
                return std::make_pair(fixed, p);
            }
        }
    };
    std::uint32_t suffixBits = 0;
    const bool real =
        *end == 'e' || *end == 'E' || *end == '.' || fixedSuffix(end, suffixBits).first;
    const char* p = end;
    if (real) {
        if (!LiteralFitsIn64(integer) || overflow) {
            SetError(Messages[msg::kLiteralTooLarge], true);
            return;
        }
        char* realEnd = nullptr;
        const double number = std::strtod(start, &realEnd);
        p = realEnd;
        const auto suffix = fixedSuffix(p, suffixBits);
        if (suffix.first) {
            const int kind = SpecifierKind(suffixBits);
            std::uint64_t bits = 0;
            if (!ConvertToFixed(thread, kind, number, bits, false, negative, fixedPointFormat[0],
                                fixedPointFormat[1]))
                SetError(Messages[msg::kConstantExceedsFixedPoint], true);
            record.type.SetBasicKind(kind, true);
            record.value = variant(static_cast<std::int64_t>(bits));
            p = suffix.second;
        } else if (*p == 'f' || *p == 'F') {
            record.type.SetBasicKind(base_kind::kFloat, true);
            // A double beyond the float's range becomes its infinity, as the conversion gives
            // it on the target.
            const float single =
                std::fabs(number) > std::numeric_limits<float>::max() && std::isfinite(number)
                    ? std::copysign(std::numeric_limits<float>::infinity(),
                                    static_cast<float>(number > 0 ? 1 : -1))
                    : static_cast<float>(number);
            record.value = variant(single);
            ++p;
        } else {
            if (*p == 'l' || *p == 'L')
                ++p;
            record.type.SetBasicKind(base_kind::kDouble, true);
            record.value = variant(number);
        }
    } else {
        if (overflow) {
            SetError(Messages[msg::kLiteralTooLarge], true);
            return;
        }
        int longs = 0;
        int unsigneds = 0;
        int raw = 0;
        bool bad = false;
        for (bool more = true; more && !bad;) {
            switch (*p) {
            case 'l':
            case 'L':
                bad = ++longs > 3;
                ++p;
                break;
            case 'u':
            case 'U':
                bad = ++unsigneds > 1;
                ++p;
                break;
            case '_':
                if (p[1] == 'F' || p[1] == 'f' || p[1] == 'D' || p[1] == 'd') {
                    raw = p[1] == 'F' || p[1] == 'f' ? base_kind::kFloat : base_kind::kDouble;
                    p += 2;
                    more = false;
                } else if (std::isalpha(static_cast<unsigned char>(p[1])) != 0 &&
                           (longs != 0 || unsigneds != 0)) {
                    bad = true;
                } else {
                    more = false;
                }
                break;
            default:
                more = false;
                break;
            }
        }
        if (bad) {
            SetError(Messages[msg::kUnknownFormatType], true);
            return;
        }
        if (raw != 0) {
            if (start[0] != '0') {
                SetError(Messages[msg::kConversionNeedsHexOrOctal], true);
                return;
            }
            const std::uint64_t low = integer.low_uint64();
            if (!LiteralFitsIn64(integer) || (raw == base_kind::kFloat && (low >> 32) != 0)) {
                SetError(Messages[msg::kFloatConversionOverflow], true);
                return;
            }
            record.type.SetBasicKind(raw, true);
            record.value = raw == base_kind::kFloat
                               ? variant::from_raw_single(static_cast<std::uint32_t>(low))
                               : variant::from_raw_double(low);
        } else {
            const bool octalOrHex = start[0] == '0';
            const IntegerLiteralRow* chosen = nullptr;
            for (const IntegerLiteralRow& row : IntegerLiteralRows()) {
                if (unsigneds != 0 && !row.isUnsigned)
                    continue;
                if (unsigneds == 0 && !row.decimalMayTake && !octalOrHex)
                    continue;
                if (row.lengthClass < longs || row.largest < integer)
                    continue;
                chosen = &row;
                break;
            }
            const int kind = chosen != nullptr ? chosen->kind : base_kind::kUnknown;
            record.type.SetBasicKind(kind, true);
            if (kind == base_kind::kInt128)
                record.value = variant::from_large_signed(zel::int128(integer));
            else if (kind == base_kind::kUInt128)
                record.value = variant::from_large_unsigned(integer);
            else if (chosen != nullptr && chosen->isUnsigned)
                record.value = variant((integer & chosen->largest).low_uint64());
            else
                record.value = variant(static_cast<std::int64_t>(integer.low_uint64()));
        }
    }
    record.name.assign(start, p);
    position += static_cast<std::uint32_t>(p - start);
}
