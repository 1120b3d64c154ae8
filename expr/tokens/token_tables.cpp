/*
 * Supplies the tokenizer's fixed word lists and the lookups that turn a spelling, a sum of
 * specifier bits or a register size into a kind. The shared tables are function-local statics,
 * built on the first call and handed out by const reference, so other static initialisers can use
 * them too. FindNameKeyword gathers the name tables into an index by length and answers with a
 * class and a row number in that class's table. The bits in TypeKeywords are summed over the words
 * of a type, and SpecifierKind looks up the sum, so the two tables must change together.
 */
#include "expr/tokens/token_tables.h"

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/expression_type.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The limits are given as text, in decimal or with 0x, because C++ has no literal wide enough for
// the 128-bit ones.
zel::uint128 TableLimit(const char* text) {
    return zel::uint128::from_string(text);
}

} // namespace

const std::vector<TypeKeyword>& TypeKeywords() {
    // Each bit has the next higher one free, so a word given twice makes a sum of its own: "long"
    // twice is 0x800, which no single word uses. "void" and "bool" share 0x1, and SpecifierKind
    // has no entry for it; only the kind in their rows tells them apart.
    static const std::vector<TypeKeyword> table = {
        {"int", 0x1000, base_kind::kInt},
        {"long", 0x400, base_kind::kLong},
        {"short", 0x100, base_kind::kShort},
        {"char", 0x40, base_kind::kChar},
        {"unsigned", 0x400000, base_kind::kUnsignedInt},
        {"signed", 0x100000, base_kind::kInt},
        {"float", 0x4, base_kind::kFloat},
        {"double", 0x10, base_kind::kDouble},
        {"void", 0x1, base_kind::kVoid},
        {"bool", 0x1, base_kind::kBool},
        {"_Fract", 0x4000, base_kind::kFract},
        {"_Accum", 0x10000, base_kind::kAccum},
    };
    return table;
}

const std::vector<TypeQualifier>& TypeQualifiers() {
    // A row with a message is recognised only to be refused with that message, and it adds no bit.
    // "_Sat" carries the empty message and is accepted.
    static const std::vector<TypeQualifier> table = {
        {"const", 0, Messages[msg::kUnsupportedCastModifier]},
        {"volatile", 0, Messages[msg::kUnsupportedCastModifier]},
        {"_Sat", kSaturateSpecifier, NoMessage()},
    };
    return table;
}

const std::vector<MemorySpaceQualifier>& MemorySpaceQualifiers() {
    // Some spaces have two spellings, such as __M and __Code for 0 or __Wide and __RegionA for 8,
    // so the number does not lead back to the word that was written.
    static const std::vector<MemorySpaceQualifier> table = {
        {"__M", 0},        {"__VantleData", 1}, {"__VantleCode", 2}, {"__A0", 4},
        {"__B0", 5},       {"__A1", 6},         {"__B1", 7},         {"__Code", 0},
        {"__Narrow", 9},   {"__Wide", 8},       {"__PMR", 10},       {"__Periph", 10},
        {"__RegionA", 8},  {"__RegionB", 9},    {"__RegionC", 20},   {"__RegionD", 22},
        {"__RegionL", 17},
    };
    return table;
}

const std::vector<NamedCode>& TagKeywords() {
    static const std::vector<NamedCode> table = {
        {"struct", 24}, {"union", 25}, {"class", 26}, {"enum", 27}};
    return table;
}

const std::vector<NamedCode>& OperatorTokens() {
    using namespace operator_code;
    // An operator that begins with another must stand before it. If "<" came ahead of "<=", the
    // text "a<=b" would split after "<" and leave a "=" that no row matches.
    static const std::vector<NamedCode> table = {
        {"||", kLogicalOr},      {"&&", kLogicalAnd},
        {"|", kBitOr},           {"^", kBitXor},
        {"&", kAmpersand},       {"==", kEqual},
        {"!=", kNotEqual},       {"<=", kLessEqual},
        {"<<", kShiftLeft},      {"<", kLess},
        {">=", kGreaterEqual},   {">>", kShiftRight},
        {">", kGreater},         {".", kDot},
        {"->", kArrow},          {"+", kPlus},
        {"-", kMinus},           {"*", kStar},
        {"/", kSlash},           {"%", kPercent},
        {"~", kTilde},           {"!", kExclamation},
        {"[", kOpenBracket},     {"]", kCloseBracket},
        {"(", kOpenParenthesis}, {")", kCloseParenthesis},
        {":", kColon},           {"?", kQuestion},
    };
    return table;
}

// The text need not end in a null, since exactly length characters are compared. The result points
// into a static index that does not change once built, so it stays valid and must not be freed.
const NameKeyword* FindNameKeyword(const char* text, std::size_t length) {
    // The keywords by length, each length's in table order: a name is compared only with the
    // keywords of its length and first character.
    static const auto byLength = [] {
        std::vector<std::vector<NameKeyword>> lengths;
        // The index passed in is the row within the keyword's own table, not its place in the
        // length list, and means nothing without the class.
        const auto add = [&lengths](const char* keyword, NameKeyword::Class cls,
                                    std::size_t index) {
            const std::size_t size = std::strlen(keyword);
            // Growing to size + 1 makes lengths[size] exist; lengths that no keyword has keep an
            // empty list and simply find nothing.
            if (lengths.size() <= size)
                lengths.resize(size + 1);
            lengths[size].push_back(NameKeyword{keyword, cls, index});
        };
        for (std::size_t i = 0; i < TypeKeywords().size(); ++i)
            add(TypeKeywords()[i].text, NameKeyword::Class::kType, i);
        for (std::size_t i = 0; i < TypeQualifiers().size(); ++i)
            add(TypeQualifiers()[i].text, NameKeyword::Class::kQualifier, i);
        for (std::size_t i = 0; i < MemorySpaceQualifiers().size(); ++i)
            add(MemorySpaceQualifiers()[i].text, NameKeyword::Class::kMemorySpace, i);
        // These two belong to no table, so their row is a plain 0 and the class alone identifies
        // them.
        add("sizeof", NameKeyword::Class::kSizeof, 0);
        add("$framebase$", NameKeyword::Class::kFrameBase, 0);
        for (std::size_t i = 0; i < TagKeywords().size(); ++i)
            add(TagKeywords()[i].text, NameKeyword::Class::kTag, i);
        return lengths;
    }();
    // A zero length must be turned away before text[0] is read, and a length past the longest
    // keyword would index outside the vector.
    if (length == 0 || length >= byLength.size())
        return nullptr;
    // Equal lengths make this a match of the whole name: "integer" has seven characters and is not
    // compared with "int". The first-character test spares most calls to memcmp.
    for (const NameKeyword& keyword : byLength[length])
        if (keyword.text[0] == text[0] && std::memcmp(keyword.text, text, length) == 0)
            return &keyword;
    return nullptr;
}

const std::vector<const char*>& OperatorFunctionNames() {
    // Longer names stand before those they begin with: "new[]" before "new", "<<=" before "<<"
    // before "<", "->*" before "->" before "-". In another order "operator<<=" could be cut to
    // "operator <<" with a stray "=".
    static const std::vector<const char*> table = {
        "new[]", "new", "delete[]", "delete", "==",  "!=", "+=", "-=", "*=", "/=", "%=",
        "^=",    "&=",  "|=",       "<<=",    ">>=", "<<", ">>", "<=", ">=", "&&", "||",
        "++",    "--",  "->*",      "->",     "()",  "[]", "+",  "-",  "*",  "/",  "%",
        "^",     "&",   "|",        "~",      "!",   "=",  "<",  ">",  ",",
    };
    return table;
}

const std::vector<IntegerLiteralRow>& IntegerLiteralRows() {
    // Rows run from narrow to wide, so the first that fits is the smallest type. Decimal
    // 2147483648 exceeds kInt, may not take kUnsignedInt, exceeds kLong, may not take
    // kUnsignedLong and lands on kLongLong; hex 0x80000000 stops at kUnsignedInt. Decimals may
    // take kUnsignedLongLong, so 9223372036854775808 does not need 128 bits.
    static const std::vector<IntegerLiteralRow> table = {
        {base_kind::kInt, false, true, 0, TableLimit("2147483647")},
        {base_kind::kUnsignedInt, true, false, 0, TableLimit("0xffffffff")},
        {base_kind::kLong, false, true, 1, TableLimit("2147483647")},
        {base_kind::kUnsignedLong, true, false, 1, TableLimit("0xffffffff")},
        {base_kind::kLongLong, false, true, 2, TableLimit("0x7FFFFFFFFFFFFFFF")},
        {base_kind::kUnsignedLongLong, true, true, 2, TableLimit("0xFFFFFFFFFFFFFFFF")},
        {base_kind::kInt128, false, true, 3, TableLimit("0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")},
        {base_kind::kUInt128, true, true, 3, TableLimit("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")},
    };
    return table;
}

int RegisterSizeKind(std::uint32_t size, bool isSigned) {
    struct SizeKinds {
        std::uint32_t size;
        int signedKind;
        int unsignedKind;
    };
    // The rows must stay sorted by size, because the binary search below depends on it.
    static const SizeKinds table[] = {
        {1, base_kind::kSignedChar, base_kind::kUnsignedChar},
        {2, base_kind::kShort, base_kind::kUnsignedShort},
        {4, base_kind::kLong, base_kind::kUnsignedLong},
        {8, base_kind::kLongLong, base_kind::kUnsignedLongLong},
        {16, base_kind::kInt128, base_kind::kUInt128},
    };
    const auto found = std::lower_bound(
        std::begin(table), std::end(table), size,
        [](const SizeKinds& row, std::uint32_t wanted) { return row.size < wanted; });
    // lower_bound gives the first row not smaller than the size, which need not be equal: 3 lands
    // on the row for 4 and is rejected, and 32 runs off the end. The end test has to come first,
    // as that position cannot be read.
    if (found == std::end(table) || found->size != size)
        return base_kind::kUnknown;
    return isSigned ? found->signedKind : found->unsignedKind;
}

int CExpressionContext::SpecifierKind(std::uint32_t bits) {
    // Keys are sums of the TypeKeywords bits, so word order does not matter: "long double" is
    // 0x400 + 0x10 = 0x410 either way round. Each accepted combination needs its own entry;
    // "short", "short int", "signed short" and "signed short int" take four. A lone "signed" or
    // "unsigned" has none, and its kind stands in its TypeKeywords row.
    static const std::map<std::uint32_t, int> table = {
        {0x4, base_kind::kFloat},
        {0x10, base_kind::kDouble},
        {0x410, base_kind::kLongDouble},
        {0x40, base_kind::kChar},
        {0x100040, base_kind::kSignedChar},
        {0x400040, base_kind::kUnsignedChar},
        {0x100, base_kind::kShort},
        {0x1100, base_kind::kShort},
        {0x100100, base_kind::kShort},
        {0x101100, base_kind::kShort},
        {0x400100, base_kind::kUnsignedShort},
        {0x401100, base_kind::kUnsignedShort},
        {0x1000, base_kind::kInt},
        {0x101000, base_kind::kInt},
        {0x401000, base_kind::kUnsignedInt},
        {0x400, base_kind::kLong},
        {0x1400, base_kind::kLong},
        {0x100400, base_kind::kLong},
        {0x101400, base_kind::kLong},
        {0x400400, base_kind::kUnsignedLong},
        {0x401400, base_kind::kUnsignedLong},
        {0x800, base_kind::kLongLong},
        {0x100800, base_kind::kLongLong},
        {0x400800, base_kind::kUnsignedLongLong},
        {0x4100, base_kind::kShortFract},
        {0x404100, base_kind::kUnsignedShortFract},
        {0x4000, base_kind::kFract},
        {0x404000, base_kind::kUnsignedFract},
        {0x4400, base_kind::kLongFract},
        {0x404400, base_kind::kUnsignedLongFract},
        {0x10100, base_kind::kShortAccum},
        {0x410100, base_kind::kUnsignedShortAccum},
        {0x10000, base_kind::kAccum},
        {0x410000, base_kind::kUnsignedAccum},
        {0x10400, base_kind::kLongAccum},
        {0x410400, base_kind::kUnsignedLongAccum},
    };
    // Only the _Sat bit is dropped. Any other extra bit, such as kMemorySpaceSpecifier, makes the
    // lookup miss and gives kUnknown, so a caller has to leave it out of the sum.
    const auto found = table.find(bits & ~kSaturateSpecifier);
    return found == table.end() ? base_kind::kUnknown : found->second;
}
