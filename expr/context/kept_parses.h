#pragma once

// The reverse-polish forms of texts parsed lately, kept so that a text evaluated again where it
// was parsed (a breakpoint's condition at every hit, a log text, a script polling a value) skips
// its parse. A form is kept against everything its parse read: the text, the options, the thread
// (its registers and memory spaces), the program's tables as they stand (their generation, new at
// every load and reload, so that no older form is found again) and the scope the names were
// looked up in. Only the parse is kept: every evaluation reads the target anew.

#include "expr/operands/typed_value_record.h"
#include "expr/values/expression_options.h"
#include "expr/values/expression_value.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class CExpressionContext;

namespace kept_parses {

// The most forms kept (a few hundred conditions, log texts and watched values; each a few
// kilobytes); the one used longest ago goes first.
constexpr std::size_t kMaxForms = 512;
// Texts longer than this are parsed each time.
constexpr std::size_t kMaxKeptText = 1024;

struct Key {
    std::string text;
    const void* thread = nullptr;
    std::uint64_t generation = 0;
    ExpressionOptions options;
    // The scope the names are looked up in.
    CGenericScopeHandle scope;
    std::size_t hash = 0;
};

// Whether the text may name something that is looked up in a scope (a symbol, a type, a
// register or a keyword); false when it holds only numbers, literals and operators.
bool NamesAnything(const std::string& text);

// The key of a fresh top-level parse of the text in the context; false when the parse is not to
// be kept (no program, a program with overlays, whose loaded overlay changes what names mean, a
// parse for another context, or a long text).
bool KeyOf(CExpressionContext& context, const std::string& text, Key& key);

// The kept form of the key put into the context as its parse had left it; false when none.
bool Find(const Key& key, CExpressionContext& context);
// Keeps the form the context's successful parse left.
void Keep(Key key, const CExpressionContext& context);

// How many forms are kept; all of them forgotten.
std::size_t Count();
void ForgetAll();

} // namespace kept_parses
