// Structural equivalence of two types of one high-level table.

#include "symbols/hi_symbol_table.h"

#include <cstring>

namespace symbols {

namespace {

// The only modifiers whose difference a flag can excuse. A difference in any other bit makes two
// types unequal wherever CompareTypes compares their modifiers.
constexpr int kEquivalenceQualifiers =
    CHiSymbolTableTypes::tm_const | CHiSymbolTableTypes::tm_volatile;

// The class of a basic kind: integers 1, floating and complex 2, _Fract 3, _Accum 4; 0 for the
// rest, bool included.
int EquivalenceClassOf(CHiSymbolTableTypes::BasicType kind) {
    // The range tests here and below rest on the order of the enumerators in BasicType, so a kind
    // put in the middle of a range joins its class without any change here.
    if ((kind >= CHiSymbolTableTypes::bt_char && kind <= CHiSymbolTableTypes::bt_ulong) ||
        kind == CHiSymbolTableTypes::bt_llong || kind == CHiSymbolTableTypes::bt_ullong ||
        kind == CHiSymbolTableTypes::bt_int128 || kind == CHiSymbolTableTypes::bt_uint128)
        return 1;
    if (kind >= CHiSymbolTableTypes::bt_float && kind <= CHiSymbolTableTypes::bt_cldouble)
        return 2;
    if (kind >= CHiSymbolTableTypes::bt_sfract && kind <= CHiSymbolTableTypes::bt_ulfract)
        return 3;
    if (kind >= CHiSymbolTableTypes::bt_saccum && kind <= CHiSymbolTableTypes::bt_ulaccum)
        return 4;
    return 0;
}

// Kinds with nothing beneath them to compare: once kind and modifiers agree, CompareKinds calls
// two such types equivalent.
bool IsEquivalenceBasicKind(CHiSymbolTableTypes::BasicType kind) {
    return (kind >= CHiSymbolTableTypes::bt_void && kind <= CHiSymbolTableTypes::bt_ullong) ||
           (kind >= CHiSymbolTableTypes::bt_sfract && kind <= CHiSymbolTableTypes::bt_uint128);
}

bool IsEquivalenceReference(CHiSymbolTableTypes::BasicType kind) {
    return kind == CHiSymbolTableTypes::bt_ref || kind == CHiSymbolTableTypes::bt_rvref;
}

// Tag names by content; no name reads as the empty one.
bool SameEquivalenceText(const char* a, const char* b) {
    // Covers two null pointers as well as a shared text.
    if (a == b)
        return true;
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The same expression, or two present that read alike.
bool SameEquivalenceExpression(const ObjFileExprPtr& a, const ObjFileExprPtr& b) {
    // Two absent expressions are equal here, so enumerators or members that both lack one do not
    // differ for that reason.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // Rewinding first makes the result independent of how far an earlier reader got, and rewinding
    // again leaves both expressions at their start for the next one.
    a->Rewind();
    b->Rewind();
    const bool same = *a == *b;
    a->Rewind();
    b->Rewind();
    return same;
}

} // namespace

// Orders by first, then second, then flags, using nothing but the handles' own less-than. The pair
// is ordered, so (a, b) and (b, a) are separate entries, and so are different flags.
bool CHiSymbolTable::TypeComparisonKey::operator<(const TypeComparisonKey& other) const {
    if (first < other.first || other.first < first)
        return first < other.first;
    if (second < other.second || other.second < second)
        return second < other.second;
    return flags < other.flags;
}

CHiSymbolTable::ComparisonScope::ComparisonScope(CHiSymbolTable& table) : table_(table) {
    table_.EnterComparison();
}

CHiSymbolTable::ComparisonScope::~ComparisonScope() {
    table_.LeaveComparison();
}

// The depth counts open scopes and running comparisons together. An open scope therefore keeps it
// above zero between comparisons, and also uses up one level of kMaxEquivalenceDepth.
void CHiSymbolTable::EnterComparison() {
    ++comparison_depth_;
}

void CHiSymbolTable::LeaveComparison() {
    // Only the outermost leave drops the remembered pairs. Clearing them earlier would take away
    // the entries that end the comparison of a recursive structure.
    if (--comparison_depth_ <= 0) {
        comparison_depth_ = 0;
        comparisons_.clear();
    }
}

bool CHiSymbolTable::TypesEquivalent(const TypeH& first, const TypeH& second, std::int32_t flags) {
    // Comes before the equality test, so that two equal bad handles are not equivalent.
    if (IsABadHandle(first) || IsABadHandle(second))
        return false;
    if (first == second)
        return true;
    EnterComparison();
    const TypeComparisonKey key{first.Copy(), second.Copy(), flags & ~kTypeLevelFlags};
    bool equivalent = true;
    // The pair is entered before it is compared. Meeting it again on the way down, as through
    // node's next pointer, finds it present and answers true, which ends the recursion; the outer
    // comparison still decides through the other members.
    if (comparisons_.insert(key).second) {
        // Past the depth bound nothing more is learnt; the pair is not proven alike.
        equivalent =
            comparison_depth_ <= kMaxEquivalenceDepth && CompareTypes(first, second, flags);
        // A failed pair must go, since presence in the set reads as equivalent to any later
        // comparison in the same scope.
        if (!equivalent)
            comparisons_.erase(key);
    }
    LeaveComparison();
    return equivalent;
}

bool CHiSymbolTable::CompareTypes(const TypeH& first, const TypeH& second, std::int32_t flags) {
    const std::int32_t parts = flags & ~kTypeLevelFlags;
    const BasicType ka = Type(first);
    const BasicType kb = Type(second);
    const int ma = Modifiers(first);
    int mb = Modifiers(second);
    // The second type is read as if it carried these qualifiers too, which is how an array's const
    // reaches its element.
    if (flags & kTypeSecondConst)
        mb |= tm_const;
    if (flags & kTypeSecondVolatile)
        mb |= tm_volatile;

    // References are removed before modifiers are compared, the second side's first. For int& and
    // const int& this leads to int& against const int, then to int against const int with
    // kTypeKeepsQualifiers set, which is refused because the second has a const that the first
    // lacks.
    if (flags & kTypeCompatible) {
        if (IsEquivalenceReference(kb))
            return TypesEquivalent(first, ReferencedHandle(second), parts);
        if (IsEquivalenceReference(ka))
            return TypesEquivalent(ReferencedHandle(first), second, parts | kTypeKeepsQualifiers);
        if (((ma ^ mb) & ~kEquivalenceQualifiers) != 0)
            return false;
        // The second side may have fewer qualifiers than the first but not more. Without
        // kTypeKeepsQualifiers, as for plain values, const and volatile may differ freely.
        if ((flags & kTypeKeepsQualifiers) && (mb & ~ma & kEquivalenceQualifiers) != 0)
            return false;
        if (ka == bt_ptr && kb == bt_ptr)
            return TypesEquivalent(PointedToHandle(first), PointedToHandle(second),
                                   parts | kTypeKeepsQualifiers);
        // An array is taken as a pointer to its element. Its own qualifiers are handed on, so
        // pointer to int against a const array of int compares int with const int and fails.
        if (ka == bt_ptr && kb == bt_array) {
            std::int32_t element = parts | kTypeKeepsQualifiers;
            if (mb & tm_const)
                element |= kTypeSecondConst;
            if (mb & tm_volatile)
                element |= kTypeSecondVolatile;
            return TypesEquivalent(PointedToHandle(first), ElementHandle(second), element);
        }
    } else if (ma != mb &&
               ((flags & kTypeQualifiersDiffer) == 0 || ((ma ^ mb) & ~kEquivalenceQualifiers))) {
        return false;
    }

    if (ka != kb) {
        if ((flags & (kTypeSameClassSameSize | kTypeSameClassAnySize)) == 0)
            return false;
        // Class 0 never matches, not even another 0, so bool and char stay different under either
        // flag.
        const int ca = EquivalenceClassOf(ka);
        if (ca == 0 || ca != EquivalenceClassOf(kb))
            return false;
        // These are the sizes of the kinds, not of the two types: int and long agree where both
        // take 4 bytes, while float and double need kTypeSameClassAnySize.
        return (flags & kTypeSameClassAnySize) != 0 ||
               Size(static_cast<int>(ka)) == Size(static_cast<int>(kb));
    }
    return CompareKinds(first, second, flags);
}

// Relies on CompareTypes having found the kinds equal, so only the first type's kind is read.
bool CHiSymbolTable::CompareKinds(const TypeH& first, const TypeH& second, std::int32_t flags) {
    const std::int32_t parts = flags & ~kTypeLevelFlags;
    const BasicType kind = Type(first);
    if (IsEquivalenceBasicKind(kind))
        return true;
    switch (kind) {
    case bt_enum:
        return EnumerationsEquivalent(first, second, flags);
    case bt_ref:
    case bt_rvref:
        // The added flag lets a structure that is only declared match its full definition when
        // reached through a reference; the pointer case below does the same.
        return TypesEquivalent(ReferencedHandle(first), ReferencedHandle(second),
                               parts | kTypeDeclarationMatches);
    case bt_ptr:
        return TypesEquivalent(PointedToHandle(first), PointedToHandle(second),
                               parts | kTypeDeclarationMatches);
    case bt_ptrmemb:
        return TypesEquivalent(ClassFromHandle(first), ClassFromHandle(second), parts) &&
               TypesEquivalent(PointedMembHandle(first), PointedMembHandle(second), parts);
    case bt_array:
        return TypesEquivalent(ElementHandle(first), ElementHandle(second), parts) &&
               ElementCount(first) == ElementCount(second);
    case bt_SUC:
        return StructuresEquivalent(first, second, flags);
    case bt_func:
        return FunctionsEquivalent(first, second, flags);
    default:
        return false;
    }
}

bool CHiSymbolTable::EnumerationsEquivalent(const TypeH& first, const TypeH& second,
                                            std::int32_t flags) {
    // Enumerators are then compared by position, so the same names in another order do not match.
    if (!SameEquivalenceText(TagName(first), TagName(second)) || Size(first) != Size(second))
        return false;
    const SymDeque a = EnumMembers(first);
    const SymDeque b = EnumMembers(second);
    if (a.size() != b.size())
        return false;
    if (a.empty() || (flags & kTypeMemberCounts))
        return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Enumerators of one table share their names' texts.
        if (Name(a[i]) != Name(b[i]) || !SameEquivalenceExpression(Value(a[i]), Value(b[i])))
            return false;
    }
    return true;
}

bool CHiSymbolTable::FunctionsEquivalent(const TypeH& first, const TypeH& second,
                                         std::int32_t flags) {
    const std::int32_t parts = flags & ~kTypeLevelFlags;
    if (!TypesEquivalent(ReturnTypeHandle(first), ReturnTypeHandle(second), parts))
        return false;
    const std::vector<TypeH> a = ParameterTypes(first);
    const std::vector<TypeH> b = ParameterTypes(second);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool badA = IsABadHandle(a[i]);
        const bool badB = IsABadHandle(b[i]);
        // Parameters with bad handles match only each other at the same position; one bad handle
        // against a good one makes the functions differ.
        if (badA != badB || (!badA && !TypesEquivalent(a[i], b[i], parts)))
            return false;
    }
    return true;
}

bool CHiSymbolTable::CountedMembers(ListH list, std::vector<SymH>& members) {
    // Skipped entries use up steps too. The end has to be met within the bound, so a list of
    // kMaxEquivalenceMembers entries already counts as endless, while one entry fewer is accepted.
    for (int step = 0; step < kMaxEquivalenceMembers; ++step) {
        const SymH member = NextSymHandle(list);
        if (IsABadHandle(member))
            return true;
        const SymbolKind kind = Kind(member);
        // Static members, member functions and nested typedefs take no room in a value.
        if (kind != sk_var && kind != sk_func && kind != sk_typedef)
            members.push_back(member);
    }
    return false;
}

bool CHiSymbolTable::MembersEquivalent(const SymH& first, const SymH& second, std::int32_t flags) {
    // Name and size are checked before the types, which may lead into a long recursion.
    if (Name(first) != Name(second) || Size(first) != Size(second) ||
        !TypesEquivalent(TypeHandle(first), TypeHandle(second), flags & ~kTypeLevelFlags))
        return false;
    bool listA = false;
    bool listB = false;
    const ObjFileExprPtr a = Location(first, &listA, false);
    const ObjFileExprPtr b = Location(second, &listB, false);
    // Equal pointers here include two absent locations, for which the list marks must agree.
    // Otherwise both must be present, neither may be a list, and the expressions must read alike.
    if (a == b)
        return listA == listB;
    return a && b && !listA && !listB && SameEquivalenceExpression(a, b);
}

bool CHiSymbolTable::StructuresEquivalent(const TypeH& first, const TypeH& second,
                                          std::int32_t flags) {
    if (!SameEquivalenceText(TagName(first), TagName(second)) || IsUnion(first) != IsUnion(second))
        return false;
    const ListH listA = SUCMembersHandle(first);
    const ListH listB = SUCMembersHandle(second);
    const bool badA = IsABadHandle(listA);
    const bool badB = IsABadHandle(listB);
    const int sizeA = Size(first);
    const int sizeB = Size(second);
    // Different sizes are accepted only for a declaration, a side with size 0 and no member list,
    // and only if the caller allows it: 8 against 0 passes with kTypeDeclarationMatches and fails
    // without it.
    if (sizeA != sizeB) {
        return (flags & kTypeDeclarationMatches) != 0 &&
               ((sizeA == 0 && badA) || (sizeB == 0 && badB));
    }
    if (badA != badB)
        return false;
    std::vector<SymH> membersA;
    std::vector<SymH> membersB;
    if (!badA && (!CountedMembers(listA, membersA) || !CountedMembers(listB, membersB)))
        return false;
    if (membersA.size() != membersB.size())
        return false;
    // A yes from EquivalentFromAnalysedDebugInfo spares the walk through the members, but their
    // counts have been compared by now and the base classes are still compared below.
    if (!badA && !(flags & kTypeMemberCounts) && !EquivalentFromAnalysedDebugInfo(first, second)) {
        for (std::size_t i = 0; i < membersA.size(); ++i) {
            if (!MembersEquivalent(membersA[i], membersB[i], flags))
                return false;
        }
    }

    ListH basesA = SUCBaseMembersHandle(first);
    ListH basesB = SUCBaseMembersHandle(second);
    const bool noBasesA = IsABadHandle(basesA);
    const bool noBasesB = IsABadHandle(basesB);
    if (noBasesA != noBasesB)
        return false;
    if (flags & kTypeMemberCounts)
        return Count(basesA) == Count(basesB);
    if (noBasesA)
        return true;
    // Both base lists are walked in step and must end together, so an extra base on one side gives
    // false. The bound serves the same end as in CountedMembers, and reaching it counts as not
    // equivalent.
    for (int step = 0; step < kMaxEquivalenceMembers; ++step) {
        const SymH a = NextSymHandle(basesA);
        const SymH b = NextSymHandle(basesB);
        const bool endA = IsABadHandle(a);
        const bool endB = IsABadHandle(b);
        if (endA || endB)
            return endA && endB;
        if (!MembersEquivalent(a, b, flags))
            return false;
    }
    return false;
}

} // namespace symbols
