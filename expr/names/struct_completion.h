#pragma once

// The completion of structure types that a unit only declares: a pointer to "struct s" whose
// unit saw no definition leads, through the same pointer and reference layers, to a definition
// of the same tag from another unit.

#include "expr/values/expression_type.h"

#include <cstdint>
#include <string>

namespace expr_names {

// When the type, after its pointer and reference layers, is a structure that is only declared
// (no member list and size 0), replaces it by the first type symbol of the same tag whose
// structure has members or a size and that lies in the global scope, a source file or a
// namespace, rebuilding the layers around it. True when the type was replaced. Array layers,
// which the tables cannot rebuild, leave the type as it is, and so do more layers than the
// tables' type depth (type chains of damaged debug information can loop).
bool CompleteStructType(ExpressionType& type);

// How long the program-wide scan of a tag goes on while its candidates agree, in microseconds.
constexpr std::int64_t kTagScanMicroseconds = 15000999;

// The tag of a cast that the scope does not know, among every type symbol of the name in the
// program: structures that are only declared are passed over; the first of the others is the
// candidate, and one whose type differs from it (compared by member counts) makes the name
// ambiguous and leaves no candidate. True with the candidate when one stands.
bool UniqueTagInProgram(ProgramFileContext& files, const std::string& tag,
                        CGenericSymHandle& symbol, bool& ambiguous);

// The tag keywords of a cast, by their token codes.
enum class TagKeyword : int { structure = 24, unionType = 25, classType = 26, enumeration = 27 };
// Whether the type agrees with the tag keyword written before its name: "struct" and "class"
// take a structure, class or union; "union" only a union; "enum" an enumeration.
bool TagKeywordAgrees(TagKeyword keyword, const CGenericTypeHandle& type);

} // namespace expr_names
