// Qualified-name and operator-name texts: any bytes, cut at zero bytes, read as names. Cutting a
// name keeps its length, blanks exactly its separators, and answers components that hold no
// separator (the quoted file name aside) with an address only after an "@"; the operator-name
// normalisation removes exactly one blank after "operator".

#include "fuzz/fuzz_input.h"

#include "expr/structs/name_text.h"
#include "expr/structs/qualified_name.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Each piece of the input goes through four independent groups of checks: the cut, the operator
// normalisation, the single-colon test and the text in parentheses. No result carries over from
// one piece to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& text : fuzz::split_at_zero(data, size)) {
        // The cut writes into its argument, so it gets a copy and text stays the reference for the
        // comparisons below.
        std::string changed = text;
        expr_names::QualifiedNameParts parts;
        const bool cut = expr_names::CutQualifiedName(changed, parts);
        // The loop below indexes changed by positions of text, which needs equal lengths; it runs
        // even when the cut answers false.
        if (changed.size() != text.size())
            fuzz::fail("cutting changed the length of the name: " + text);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (changed[i] != text[i] && changed[i] != ' ')
                fuzz::fail("cutting changed more than separators: " + text);
        }
        if (cut) {
            if (parts.components.empty())
                fuzz::fail("a name cut into no components: " + text);
            if (parts.addressGiven && text.find('@') == std::string::npos)
                fuzz::fail("an address without an at sign: " + text);
            for (std::size_t i = 0; i < parts.components.size(); ++i) {
                const std::string& component = parts.components[i];
                // Only the first component may be quoted, and so hold "::" or "@" itself.
                const bool quoted = i == 0 && !component.empty() && component.front() == '"';
                if (component.empty())
                    fuzz::fail("an empty component: " + text);
                if (!quoted && (component.find("::") != std::string::npos ||
                                component.find('@') != std::string::npos))
                    fuzz::fail("a component holds a separator: " + text);
                if (text.find(component) == std::string::npos)
                    fuzz::fail("a component that is not part of the name: " + text);
            }
        }

        std::string normalised;
        if (expr_names::NormaliseOperatorName(text, normalised, true)) {
            // Adding one on the left keeps an empty text from wrapping the unsigned size:
            // "operator +" has 10 characters, so 9 must remain.
            if (normalised.size() + 1 != text.size() ||
                normalised.find("operator") == std::string::npos)
                fuzz::fail("operator normalisation did more than drop one blank: " + text);
        }
        const bool single = expr_names::HasSingleColonSeparator(text);
        if (single && text.find(':') == std::string::npos)
            fuzz::fail("a single-colon separator in a text without a colon: " + text);
        const std::string inner = expr_names::TextInParentheses(text);
        // The two stand for the parentheses: "(ab)" has 4 characters and allows at most 2 inside.
        // An empty answer is exempt, since 0 + 2 already exceeds a one-character text.
        if (inner.size() + 2 > text.size() && !inner.empty())
            fuzz::fail("the text in parentheses is longer than the text: " + text);
    }
    return 0;
}
