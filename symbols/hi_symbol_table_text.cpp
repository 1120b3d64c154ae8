// The C declaration texts of types and symbols: the declarator (name, pointer stars, array
// bounds, parameter lists) is built around the base type as C writes it.

#include "objfile/section_table.h"
#include "symbols/hi_symbol_table.h"

namespace symbols {

namespace {

constexpr const char* kBadTypeText = "<<bad type handle>>";
constexpr const char* kBadSymbolText = "<<bad symbol handle>>";
constexpr const char* kUnknownKindText = "<<unknown symbol kind>>";

// The qualifier words of a type's modifier bits, each with its trailing blank.
std::string QualifierPrefix(int modifiers) {
    // The table's order is the order of the words in the text: modifiers 0x05 give "const _Sat ",
    // whichever qualifier was applied first. The trailing blank lets the result stand directly
    // before a base type.
    static const struct {
        int bit;
        const char* word;
    } words[] = {{0x01, "const "},    {0x02, "volatile "}, {0x04, "_Sat "},
                 {0x08, "circular "}, {0x10, "restrict "}, {0x20, "_Atomic "}};
    std::string prefix;
    for (const auto& w : words)
        if ((modifiers & w.bit) != 0)
            prefix += w.word;
    return prefix;
}

// The declarator of a function: a pointer declarator in parentheses, then the parameter list,
// each parameter's text as `text` gives it.
template <class List, class Text>
std::string FunctionDeclarator(std::string declarator, const List& parameters, Text text) {
    // A parameter list binds tighter than a star, so "*f" has to become "(*f)" first: "(*f)(int)"
    // is a pointer to a function, while "*f(int)" would be a function returning a pointer. An
    // empty parameter list gives plain "()".
    if (!declarator.empty() && declarator[0] == '*')
        declarator = "(" + declarator + ")";
    declarator += "(";
    bool first = true;
    for (const auto& parameter : parameters) {
        if (!first)
            declarator += ", ";
        first = false;
        declarator += text(parameter);
    }
    return declarator + ")";
}

// The returned pointer points into `buffer`, which belongs to the caller, so it lasts only until
// the next text is kept in the same buffer.
const char* Kept(std::string& buffer, std::string text) {
    buffer = std::move(text);
    return buffer.c_str();
}

} // namespace

// Works from the name outwards: pointers, arrays and functions extend the declarator and recurse
// into the inner type, and the base type at the end writes itself before what has gathered. For an
// array of 4 pointers to char named a, the declarator grows from "a" to "a[4]" to "*a[4]", and the
// last call returns "char *a[4]".
std::string CHiSymbolTable::TypeText(const TypeH& type, CSizeContext& context,
                                     const char* declarator, bool declarator_only, int depth) {
    if (IsABadHandle(type))
        return kBadTypeText;
    // Two limits are needed: the depth stops a type that leads back to itself, and the step count,
    // shared by all calls for one text, stops parameter lists that fan out widely at a small
    // depth.
    if (depth > kMaxTypeDepth || ++text_steps_ > kMaxTypeSteps)
        return kTooDeepText;
    // `d` is the bare declarator that further parts are built onto, `n` the same with one leading
    // blank for placing after a base type. Without a declarator both stay empty, so the type alone
    // ends without a blank.
    std::string d, n;
    if (declarator != nullptr) {
        d = declarator;
        n = declarator[0] == ' ' ? d : " " + d;
    }
    // A typedef's name stands for its qualifiers too; those written around it come before it.
    const auto named = [this](const TypeH& resolved, const TypeH& typedef_type) {
        // With modifiers 0x03 on the type and 0x01 already in the typedef, 0x02 is left and the
        // text is "volatile T"; the const is not written twice.
        return QualifierPrefix(Modifiers(resolved) & ~Modifiers(typedef_type)) +
               TypedefName(typedef_type);
    };
    // Typedefs are tried before the type is taken apart, since a name found here ends the
    // recursion and hides the structure behind it.
    if (typedef_names_) {
        if (const char* name = TypedefName(type))
            return name + n;
        const TypeH qualified = TypedefUnderQualifiers(type, false);
        if (!IsABadHandle(qualified))
            return named(type, qualified) + n;
    }
    const std::string q = QualifierPrefix(Modifiers(type));
    const int kind = static_cast<int>(Type(type));
    const auto tag = [this, &type] {
        const char* name = QualifiedTagName(type);
        return std::string(name == nullptr ? "" : name);
    };
    // The declaration of an inner type (pointee, element, return type) around `d`; a pointer
    // takes the qualifiers into its declarator instead of before its text.
    const auto around = [&](const TypeH& inner) {
        // For a const array a[2] of char pointers the declarator passed on is "const a[2]", which
        // the pointer turns into "*const a[2]" and so "char *const a[2]". Written in front, the
        // const would apply to the char.
        if (Type(inner) == bt_ptr)
            return TypeText(inner, context, (q + d).c_str(), false, depth + 1);
        return q + TypeText(inner, context, d.c_str(), false, depth + 1);
    };
    switch (kind) {
    case bt_label:
        return BaseTypeName(bt_label) + n;
    case bt_ellipsis:
        return "...";
    case bt_extended:
    case bt_invalid:
        return q + "<<unknown type>>" + d;
    case bt_enum:
        return q + "enum " + tag() + n;
    case bt_ref:
    case bt_rvref: {
        const std::string a = AddressSpaceQualifier(AddressSpacePtrRef(type));
        const char* amp = kind == bt_ref ? "&" : "&&";
        // The mark goes in front of what is already there, so r becomes "&r". Qualifiers of the
        // reference itself are left out, as C++ gives a reference none.
        d = (a.empty() ? std::string(amp) : a + " " + amp) + d;
        return TypeText(ReferencedHandle(type), context, d.c_str(), false, depth + 1);
    }
    case bt_ptr: {
        std::string a = AddressSpaceQualifier(AddressSpacePtrRef(type));
        if (!a.empty())
            a += " ";
        // A qualifier word keeps its blank only when a declarator follows it: "char *const p",
        // but "char *const" for the type alone.
        std::string qualifiers = q;
        if (d.empty() && !qualifiers.empty())
            qualifiers.pop_back();
        d = a + "*" + qualifiers + d;
        return TypeText(PointedToHandle(type), context, d.c_str(), false, depth + 1);
    }
    case bt_ptrmemb:
        return q + "<<pointer to member>>" + n;
    case bt_array: {
        // Without the parentheses a pointer to an array, "(*p)[4]", would read as an array of
        // pointers, "*p[4]".
        if (!d.empty() && d[0] == '*')
            d = "(" + d + ")";
        d += "[";
        // A count of zero or less is written as empty brackets.
        const int count = context.ElementCount(type);
        if (count > 0)
            d += std::to_string(count);
        d += "]";
        const TypeH element = ElementHandle(type);
        if (typedef_names_) {
            const TypeH declared = TypedefUnderQualifiers(type, true);
            if (!IsABadHandle(declared))
                return q + named(element, declared) + " " + d;
        }
        return around(element);
    }
    case bt_SUC: {
        // Both conditions must hold: a type that has a size but no members, or members but no
        // size, is still written as defined.
        const bool undefined = IsABadHandle(SUCMembersHandle(type)) && Size(type) == 0;
        const char* word = IsUnion(type) ? "union " : "struct ";
        return q + (undefined ? "undefined " : "") + word + tag() + n;
    }
    case bt_func: {
        // Parameters are written without a declarator, so a function type shows only their types.
        d = FunctionDeclarator(d, ParameterTypes(type), [&](const TypeH& parameter) {
            return TypeText(parameter, context, nullptr, false, depth + 1);
        });
        // Only the outermost type can stop here, because the recursive calls pass false; otherwise
        // a pointer to a function would lose its return type.
        if (declarator_only)
            return d;
        return around(ReturnTypeHandle(type));
    }
    default:
        // Kinds beyond bt_uint128 that have no case above are caught before BaseTypeName is asked
        // for them.
        if (kind > bt_uint128)
            return q + "<<unknown type>>" + d;
        return q + BaseTypeName(kind) + n;
    }
}

const char* CHiSymbolTable::TypeDeclaration(const TypeH& type,
                                            const std::shared_ptr<CSizeContext>& context,
                                            const char* declarator, bool declarator_only,
                                            bool typedef_names) {
    if (IsABadHandle(type))
        return kBadTypeText;
    const std::shared_ptr<CSizeContext> own = context ? context : CSizeContext::Create(*this);
    // The step count and the typedef switch are members read by the whole recursion, so they are
    // set before it starts. The switch is turned off again because symbol texts run through the
    // same TypeText.
    text_steps_ = 0;
    typedef_names_ = typedef_names;
    std::string text = TypeText(type, *own, declarator, declarator_only, 0);
    typedef_names_ = false;
    return Kept(type_text_, std::move(text));
}

std::string CHiSymbolTable::SymbolText(const SymH& symbol, CSizeContext& context,
                                       bool declarator_only, bool from_type, int depth) {
    if (IsABadHandle(symbol))
        return kBadSymbolText;
    if (depth > kMaxTypeDepth || ++text_steps_ > kMaxTypeSteps)
        return kTooDeepText;
    const TypeH type = TypeHandle(symbol);
    const int kind = static_cast<int>(Kind(symbol));
    const char* name = Name(symbol);
    // A namespace is the one symbol without a type that still gets a proper text.
    if (IsABadHandle(type)) {
        if (IsNamespace(symbol))
            return std::string("namespace ") + (name == nullptr ? "" : name);
        return name == nullptr ? std::string(kBadTypeText)
                               : std::string("<<bad type handle for ") + name + ">>";
    }
    if (kind < sk_tag || kind > sk_typedef)
        return name == nullptr ? std::string(kUnknownKindText)
                               : std::string("<<unknown symbol kind for ") + name + ">>";
    switch (kind) {
    case sk_tag:
        return TypeText(type, context, nullptr, false, depth + 1);
    case sk_func: {
        // With `from_type` the parameters come from the function's type and carry no names, as in
        // "int f(int, char *)"; otherwise they come from the parameter symbols, as in "int f(int
        // a, char *b)".
        if (from_type)
            return TypeText(type, context, name, declarator_only, depth + 1);
        const std::string d = FunctionDeclarator(
            name == nullptr ? "" : name, Parameters(symbol), [&](const SymH& parameter) {
                return SymbolText(parameter, context, false, true, depth + 1);
            });
        if (declarator_only)
            return d;
        return TypeText(ReturnTypeHandle(symbol), context, d.c_str(), false, depth + 1);
    }
    case sk_typedef:
        return "typedef " + TypeText(type, context, name, false, depth + 1);
    default:
        return TypeText(type, context, name, declarator_only, depth + 1);
    }
}

const char* CHiSymbolTable::SymbolDeclaration(const SymH& symbol,
                                              const std::shared_ptr<CSizeContext>& context,
                                              bool declarator_only, bool from_type) {
    if (IsABadHandle(symbol))
        return kBadSymbolText;
    const std::shared_ptr<CSizeContext> own = context ? context : CSizeContext::Create(*this);
    text_steps_ = 0;
    typedef_names_ = false;
    return Kept(symbol_text_, SymbolText(symbol, *own, declarator_only, from_type, 0));
}

// Keeps its text in a buffer of its own, so a type or symbol text handed out earlier stays valid.
// An ellipsis takes no name.
const char* CHiSymbolTable::BasicTypeDeclaration(int kind, const char* name) {
    std::string text = BaseTypeName(kind);
    if (kind != bt_ellipsis && name != nullptr)
        text += std::string(" ") + name;
    return Kept(basic_text_, std::move(text));
}

} // namespace symbols
