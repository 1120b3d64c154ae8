#pragma once

// Qualified names of expressions: "ns::x", "::x", "\"file.c\"::x" and a trailing address
// restriction "x@0x100", cut into their components and looked up.

#include "expr/names/name_lookup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace expr_names {

// The forms of a qualified name.
enum class QualifiedForm : int { scoped = 0, fileQualified = 1, global = 2 };

struct QualifiedNameParts {
    QualifiedForm form = QualifiedForm::scoped;
    std::vector<std::string> components;
    bool addressGiven = false;
    std::uint64_t address = 0;
};

// Cuts the name at "::" and "@" (each separator becomes blanks in the text); a leading quoted
// file name is one component. False for a name without a qualifier and for a malformed one:
// components left over after an address, an address with characters after its number, an
// empty last component.
bool CutQualifiedName(std::string& text, QualifiedNameParts& parts);

// Cuts the name and looks it up in the lookup of its form: the scoped lookup (with the lookup
// word as the wanted class), the lookup from the global scope, or the one from a source file.
bool SplitQualifiedName(NameLookup& lookup, CGenericThread& thread, std::string& text,
                        CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                        const Arguments* arguments, int lookupWord);

} // namespace expr_names
