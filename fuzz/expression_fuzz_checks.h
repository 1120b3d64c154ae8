#pragma once

// What every parse of an expression text promises, whatever the text: the nesting counts back at
// zero, the token list emptied, a sequence only without an error, within its list, and of
// records of the known kinds. Shared by the fuzz programs that parse texts.

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "fuzz/fuzz_input.h"

#include <cstdint>
#include <string>

namespace fuzz {

// The context after ParseOnly(text) answered error.
inline void check_parsed(CExpressionContext& context, const std::string& error,
                         const std::string& text) {
    check(context.parseDepth == 0 && context.extractionDepth == 0,
          "nesting count left over: " + text);
    check(context.tokenList.empty(), "tokens left in the list: " + text);
    check(error.empty() ? context.count > 0 : context.count == 0,
          "a sequence with an error, or none without: " + text);
    // A parse taken from a kept form reads its sequence there until the list is written.
    const std::size_t listed =
        context.keptSequence != nullptr ? context.keptSequence->size() : context.rpnList.size();
    check(context.count <= listed, "sequence past its list: " + text);
    for (std::uint32_t i = 0; i < context.count; ++i) {
        const std::int32_t kind = context.RpnAt(i).kind;
        check(kind >= record_kind::kFirst && kind <= record_kind::kLast,
              "element of no kind: " + text);
    }
}

} // namespace fuzz
