#include "expr/names/member_match.h"

#include "debug/threads/program_file_context.h"
#include "expr/structs/name_text.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace expr_names {

namespace {

using symbols::CHiSymbolTable;

struct MemberWalk {
    ProgramFileContext& files;
    CHiSymbolTable& table;
    const MemberSearch& search;
    std::string alternative;
    std::vector<CGenericSymHandle>& results;
    int kind;
    std::vector<handles::HiTypeHandle> path;
    std::size_t visits = 0;

    // Whether the walk may go into the class: a valid one, not already on the path, within the
    // tables' type depth and the bound on the classes one search visits (bases shared along many
    // paths would otherwise be walked once per path).
    bool MayEnter(const handles::HiTypeHandle& type) {
        if (table.IsABadHandle(type) || path.size() >= CHiSymbolTable::kMaxTypeDepth ||
            visits >= kMaxClassVisits || std::find(path.begin(), path.end(), type) != path.end())
            return false;
        ++visits;
        return true;
    }

    bool NameMatches(const char* name) const {
        return name != nullptr &&
               (search.name == name || (!alternative.empty() && alternative == name));
    }

    bool ParametersMatch(const CGenericSymHandle& member) {
        if (search.arguments == nullptr || search.arguments->empty())
            return true;
        if (table.Type(table.TypeHandle(member.high)) != CHiSymbolTable::bt_func)
            return false;
        ProgramFileContext::CallArguments converted;
        for (const CallArgument& argument : *search.arguments)
            converted.push_back({argument.text, argument.type.type, 0, argument.parameterType});
        return files.MatchCallArguments(member, converted, search.flags, true);
    }

    // True when the search is over.
    bool Walk(const handles::HiTypeHandle& type) {
        if (!MayEnter(type))
            return false;
        path.push_back(type);
        handles::HiSymListHandle members = table.SUCMembersHandle(type);
        const int count = table.IsABadHandle(members) ? 0 : table.Count(members);
        for (int i = 0; i < count; ++i) {
            const handles::HiSymHandle member = table.NextSymHandle(members);
            if (table.IsABadHandle(member) || !NameMatches(table.Name(member)))
                continue;
            CGenericSymHandle generic(&files, kind);
            generic.high = member;
            if (!ParametersMatch(generic))
                continue;
            results.push_back(generic);
            if (!search.collect) {
                path.pop_back();
                return true;
            }
        }
        handles::HiSymListHandle bases = table.SUCBaseMembersHandle(type);
        const int baseCount = table.IsABadHandle(bases) ? 0 : table.Count(bases);
        for (int i = 0; i < baseCount; ++i) {
            const handles::HiSymHandle base = table.NextSymHandle(bases);
            if (!table.IsABadHandle(base) && Walk(table.TypeHandle(base))) {
                path.pop_back();
                return true;
            }
        }
        path.pop_back();
        return false;
    }
};

// The search of a member access: own members hide those of the bases.
struct MemberPathWalk {
    MemberWalk& names;
    std::vector<MemberOnPath>& matches;
    std::vector<CGenericSymHandle> basePath;

    CGenericSymHandle Generic(const handles::HiSymHandle& symbol) const {
        CGenericSymHandle generic(&names.files, names.kind);
        generic.high = symbol;
        return generic;
    }

    // True when the list holds an entry of the name; the first one is a match on the path.
    bool MatchIn(handles::HiSymListHandle list) {
        CHiSymbolTable& table = names.table;
        const int count = table.IsABadHandle(list) ? 0 : table.Count(list);
        for (int i = 0; i < count; ++i) {
            const handles::HiSymHandle member = table.NextSymHandle(list);
            if (table.IsABadHandle(member) || !names.NameMatches(table.Name(member)))
                continue;
            const CGenericSymHandle generic = Generic(member);
            if (!names.ParametersMatch(generic))
                continue;
            matches.push_back({generic, basePath});
            return true;
        }
        return false;
    }

    void Walk(const handles::HiTypeHandle& type) {
        CHiSymbolTable& table = names.table;
        if (!names.MayEnter(type))
            return;
        if (MatchIn(table.SUCMembersHandle(type)) || MatchIn(table.SUCBaseMembersHandle(type)))
            return;
        names.path.push_back(type);
        handles::HiSymListHandle bases = table.SUCBaseMembersHandle(type);
        const int count = table.IsABadHandle(bases) ? 0 : table.Count(bases);
        // The list's cursor is the table's: take the entries before descending.
        std::vector<handles::HiSymHandle> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(table.NextSymHandle(bases));
        for (const handles::HiSymHandle& base : entries) {
            if (table.IsABadHandle(base))
                continue;
            const handles::HiTypeHandle baseType = table.TypeHandle(base);
            if (table.IsABadHandle(baseType) || table.Type(baseType) != CHiSymbolTable::bt_SUC)
                continue;
            basePath.push_back(Generic(base));
            Walk(baseType);
            basePath.pop_back();
        }
        names.path.pop_back();
    }
};

// A base whose place within the object its location program computes at run time (a virtual
// base: one sub-object however many paths reach it); a plain base lies at a fixed offset.
bool SharedBaseEntry(CHiSymbolTable& table, const CGenericSymHandle& base) {
    const ObjFileExprPtr location = table.Location(base.high, nullptr, false);
    return location && !location->IsSimple();
}

// Whether two matches name one member of one sub-object: the same member reached through the
// same bases, where everything up to the last shared base on a path counts only by that base's
// class.
bool SameSubObject(CHiSymbolTable& table, const MemberOnPath& a, const MemberOnPath& b) {
    if (a.member.high != b.member.high)
        return false;
    const auto lastShared = [&](const MemberOnPath& match) {
        std::size_t after = 0;
        for (std::size_t i = 0; i < match.bases.size(); ++i)
            if (SharedBaseEntry(table, match.bases[i]))
                after = i + 1;
        return after;
    };
    const std::size_t fromA = lastShared(a);
    const std::size_t fromB = lastShared(b);
    if ((fromA == 0) != (fromB == 0) || a.bases.size() - fromA != b.bases.size() - fromB)
        return false;
    if (fromA == 0)
        return std::equal(a.bases.begin(), a.bases.end(), b.bases.begin(),
                          [](const CGenericSymHandle& x, const CGenericSymHandle& y) {
                              return x.high == y.high;
                          });
    // One class may have a handle per reference to it.
    const auto sameClass = [&](const CGenericSymHandle& x, const CGenericSymHandle& y) {
        const handles::HiTypeHandle first = table.TypeHandle(x.high);
        const handles::HiTypeHandle second = table.TypeHandle(y.high);
        return first == second || table.TypesEquivalent(first, second, 0);
    };
    return std::equal(a.bases.begin() + static_cast<std::ptrdiff_t>(fromA - 1), a.bases.end(),
                      b.bases.begin() + static_cast<std::ptrdiff_t>(fromB - 1), sameClass);
}

} // namespace

bool SearchStructMember(ProgramFileContext& files, const CGenericTypeHandle& structType,
                        const MemberSearch& search, std::vector<MemberOnPath>& matches) {
    CHiSymbolTable* table = structType.Table();
    if (table == nullptr || !structType.InHighLevelTable())
        return false;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const std::size_t before = matches.size();
    std::vector<CGenericSymHandle> unused;
    MemberWalk names{files,  *table,          search, AlternativeSpelling(search.name),
                     unused, structType.kind, {}};
    std::vector<MemberOnPath> found;
    MemberPathWalk walk{names, found, {}};
    walk.Walk(structType.high);
    // Paths that meet in a shared base lead to one member. Two different ones already tell an
    // ambiguity; the others are not compared.
    for (MemberOnPath& match : found) {
        if (matches.size() - before >= 2)
            break;
        const bool again = std::any_of(
            matches.begin() + static_cast<std::ptrdiff_t>(before), matches.end(),
            [&](const MemberOnPath& kept) { return SameSubObject(*table, kept, match); });
        if (!again)
            matches.push_back(std::move(match));
    }
    return matches.size() > before;
}

bool MatchMember(ProgramFileContext& files, const CGenericTypeHandle& classType,
                 const MemberSearch& search, std::vector<CGenericSymHandle>& results) {
    CHiSymbolTable* table = classType.Table();
    if (table == nullptr || !classType.InHighLevelTable())
        return false;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const std::size_t before = results.size();
    MemberWalk walk{files,   *table,         search, AlternativeSpelling(search.name),
                    results, classType.kind, {}};
    walk.Walk(classType.high);
    return results.size() > before;
}

} // namespace expr_names
