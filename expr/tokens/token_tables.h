#pragma once

// The fixed tables of the tokenizer, built when the library is loaded: type keywords and
// qualifiers, memory-space qualifiers, tag keywords, the operator tokens in the order they are
// tried, the operator-function names, the rows of the integer literal types and the kinds of
// register sizes.

#include "foundation/numbers/large_int.h"
#include "library/message_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TypeKeyword {
    const char* text;
    std::uint32_t specifierBit;
    int kind;
};
// The qualifiers; one whose message is not the empty one is refused with it.
struct TypeQualifier {
    const char* text;
    std::uint32_t specifierBit;
    MessageId refusal;
};
struct MemorySpaceQualifier {
    const char* text;
    std::int32_t space;
};
struct NamedCode {
    const char* text;
    std::uint32_t code;
};
struct IntegerLiteralRow {
    int kind;
    bool isUnsigned;
    bool decimalMayTake;
    // 0 no "L", 1 "L", 2 "LL", 3 128 bits.
    int lengthClass;
    zel::uint128 largest;
};

// The specifier bit of a memory-space qualifier's record.
constexpr std::uint32_t kMemorySpaceSpecifier = 0x10000000u;
// The "_Sat" bit, which the specifier combinations ignore.
constexpr std::uint32_t kSaturateSpecifier = 0x40000000u;

const std::vector<TypeKeyword>& TypeKeywords();
const std::vector<TypeQualifier>& TypeQualifiers();
const std::vector<MemorySpaceQualifier>& MemorySpaceQualifiers();
const std::vector<NamedCode>& TagKeywords();
const std::vector<NamedCode>& OperatorTokens();
const std::vector<const char*>& OperatorFunctionNames();
const std::vector<IntegerLiteralRow>& IntegerLiteralRows();
// A keyword of the tokenizer's tables (or "sizeof" or "$framebase$"): its class and its row in
// the class's table.
struct NameKeyword {
    enum class Class { kType, kQualifier, kMemorySpace, kSizeof, kFrameBase, kTag };
    const char* text;
    Class cls;
    std::size_t index;
};
// The keyword the length characters at the text spell, or null.
const NameKeyword* FindNameKeyword(const char* text, std::size_t length);
// The signed or unsigned kind of a register of the byte size; 30 for other sizes.
int RegisterSizeKind(std::uint32_t size, bool isSigned);
