// The reader's look-up of symbols by name (in every scope, in the global scope, in one scope),
// each found symbol with the scope that declares it, and the name under which a symbol is shown.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// Korva and Quv files keep symbols in several address spaces.
bool LookUpFamilyHasAddressSpaces(int family) {
    return family == 3 || family == 4;
}

// A declaration of a function without its code (in a class, or a namespace's prototype): a
// typedef of function type, as the load makes it.
bool FunctionDeclaration(const CDWARFEntry& entry) {
    return entry.symbol_kind == CDWARFEntry::ek_typedef && entry.type_kind == CDWARFEntry::tk_func;
}

// A class, union or namespace: the scopes whose copies sameClassCopy compares.
bool ClassCopyScope(const CDWARFEntry* e) {
    return e != nullptr &&
           (e->symbol_kind == CDWARFEntry::ek_namespace ||
            (e->symbol_kind == CDWARFEntry::ek_tag &&
             (e->type_kind == CDWARFEntry::tk_sc || e->type_kind == CDWARFEntry::tk_union)));
}

std::string_view TextOf(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

} // namespace

// sameClassCopy walks the classes and namespaces around both entries in step, and they are
// copies when the kinds and names agree level by level up to where both chains end (at an entry
// that is neither) or meet. So, where no link is damaged, two entries are copies exactly when
// their chains are the same sequence of kinds and names, their parents are not one entry, and
// their linkage names do not differ. Each chain gets a number, one for each such sequence, and
// the functions are kept by the number of theirs, by parent and by linkage name: a declaration
// is answered from the counts. A chain with a damaged link (a parent not below its entry, or a
// loop) has no number; an entry of one is compared pair by pair as sameClassCopy does.
// A few functions are compared pair by pair, as that is cheaper than numbering their chains.
class CDWARF::ClassCopies {
public:
    explicit ClassCopies(CDWARF& reader) : reader_(reader) {}

    void Add(const CDWARFEntry* defined) { defined_.push_back(defined); }

    // Whether one of the functions is the declaration itself or sameClassCopy of it.
    bool Matches(const CDWARFEntry& declaration) {
        if (defined_.size() <= kComparedPairwise)
            return std::any_of(defined_.begin(), defined_.end(), [&](const CDWARFEntry* other) {
                return other == &declaration || reader_.sameClassCopy(declaration, *other);
            });
        if (!indexed_) {
            for (const CDWARFEntry* defined : defined_)
                Index(defined);
            indexed_ = true;
        }
        return MatchesIndexed(declaration);
    }

private:
    static constexpr std::size_t kComparedPairwise = 16;

    void Index(const CDWARFEntry* defined) {
        all_.insert(defined);
        const CDWARFEntry* parent = reader_.entries_.At(defined->parent);
        const std::uint32_t number = ChainNumber(parent);
        if (number == kDamaged) {
            damaged_.push_back(defined);
            return;
        }
        Group& group = groups_[number];
        ++group.all;
        ++group.of_parent[parent];
        const char* linkage = reader_.LinkageNameOf(defined->index);
        if (linkage == nullptr) {
            ++group.unlinked;
            ++group.unlinked_of_parent[parent];
        } else {
            ++group.of_linkage[linkage];
            ++group.of_linkage_and_parent[{linkage, parent}];
        }
    }

    bool MatchesIndexed(const CDWARFEntry& declaration) {
        if (all_.count(&declaration) != 0)
            return true;
        const CDWARFEntry* parent = reader_.entries_.At(declaration.parent);
        if (!ClassCopyScope(parent))
            return false;
        const std::uint32_t number = ChainNumber(parent);
        const auto compared = [&](const std::vector<const CDWARFEntry*>& others) {
            return std::any_of(others.begin(), others.end(), [&](const CDWARFEntry* other) {
                return reader_.sameClassCopy(declaration, *other);
            });
        };
        if (number == kDamaged) {
            const std::vector<const CDWARFEntry*> every(all_.begin(), all_.end());
            return compared(every);
        }
        const auto group = groups_.find(number);
        if (group != groups_.end()) {
            const Group& g = group->second;
            const char* linkage = reader_.LinkageNameOf(declaration.index);
            const std::size_t elsewhere =
                linkage == nullptr ? g.all - Count(g.of_parent, parent)
                                   : g.unlinked - Count(g.unlinked_of_parent, parent) +
                                         Count(g.of_linkage, std::string_view(linkage)) -
                                         Count(g.of_linkage_and_parent,
                                               std::make_pair(std::string_view(linkage), parent));
            if (elsewhere != 0)
                return true;
        }
        return compared(damaged_);
    }

    static constexpr std::uint32_t kDamaged = 0xFFFFFFFFu;
    // The number of the chain that is no class or namespace at all.
    static constexpr std::uint32_t kEnded = 0;

    struct Group {
        std::size_t all = 0;
        std::size_t unlinked = 0;
        std::map<const CDWARFEntry*, std::size_t> of_parent;
        std::map<const CDWARFEntry*, std::size_t> unlinked_of_parent;
        std::map<std::string_view, std::size_t> of_linkage;
        std::map<std::pair<std::string_view, const CDWARFEntry*>, std::size_t>
            of_linkage_and_parent;
    };

    template <class Map>
    static std::size_t Count(const Map& map, const typename Map::key_type& key) {
        const auto at = map.find(key);
        return at == map.end() ? 0 : at->second;
    }

    // The number of the chain of classes and namespaces from `start` outwards: the same for two
    // chains of the same kinds and names.
    std::uint32_t ChainNumber(const CDWARFEntry* start) {
        std::vector<const CDWARFEntry*> path;
        std::set<const CDWARFEntry*> on_path;
        std::uint32_t number = kEnded;
        for (const CDWARFEntry* e = start;; e = reader_.entries_.At(e->parent)) {
            if (!ClassCopyScope(e))
                break;
            if (const auto known = numbers_.find(e); known != numbers_.end()) {
                number = known->second;
                break;
            }
            if (e->parent >= e->index || !on_path.insert(e).second) {
                number = kDamaged;
                break;
            }
            path.push_back(e);
        }
        for (auto e = path.rbegin(); e != path.rend(); ++e) {
            if (number != kDamaged) {
                const auto key =
                    std::make_tuple(int((*e)->symbol_kind), TextOf((*e)->name), number);
                number =
                    sequences_.emplace(key, std::uint32_t(sequences_.size() + 1)).first->second;
            }
            numbers_[*e] = number;
        }
        return number;
    }

    CDWARF& reader_;
    std::vector<const CDWARFEntry*> defined_;
    bool indexed_ = false;
    std::set<const CDWARFEntry*> all_;
    std::vector<const CDWARFEntry*> damaged_;
    std::map<std::uint32_t, Group> groups_;
    std::map<const CDWARFEntry*, std::uint32_t> numbers_;
    std::map<std::tuple<int, std::string_view, std::uint32_t>, std::uint32_t> sequences_;
};

bool CDWARF::sameClassCopy(const CDWARFEntry& a, const CDWARFEntry& b) {
    const auto scope = ClassCopyScope;
    // Overloads have linkage names of their own.
    const char* a_linkage = LinkageNameOf(a.index);
    const char* b_linkage = LinkageNameOf(b.index);
    if (a_linkage != nullptr && b_linkage != nullptr && std::strcmp(a_linkage, b_linkage) != 0)
        return false;
    const CDWARFEntry* x = entries_.At(a.parent);
    const CDWARFEntry* y = entries_.At(b.parent);
    if (!scope(x) || x == y)
        return false;
    for (std::size_t steps = entries_.size(); steps != 0 && x != y; --steps) {
        if (!scope(x) || !scope(y))
            return !scope(x) && !scope(y);
        if (x->symbol_kind != y->symbol_kind || std::strcmp(x->name, y->name) != 0 ||
            x->parent >= x->index || y->parent >= y->index)
            return false;
        x = entries_.At(x->parent);
        y = entries_.At(y->parent);
    }
    return x == y;
}

bool CDWARF::PassesAddressSpace(const CDWARFEntry& entry, int address_space) const {
    if (address_space == -2 || !LookUpFamilyHasAddressSpaces(processor_family_) ||
        entry.address_space == -1)
        return true;
    return (entry.address_space & 0x3f) == (address_space & 0x3f);
}

int CDWARF::LookUpScopedSymbols(const ScopeH& scope, const char* name, ScopedSymbols& out,
                                int address_space) {
    return lookUpScopedSymbols(scope, name, out, address_space, nullptr);
}

int CDWARF::lookUpScopedSymbols(const ScopeH& scope, const char* name, ScopedSymbols& out,
                                int address_space, SymbolsByScope* shared) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (address_space == -1 || mux == nullptr || name == nullptr)
        return 0;
    const NameIndex::Numbers& numbers = name_index_->Find(name);
    if (numbers.empty())
        return 0;
    if (scope == handles::AllScopesHandle())
        return lookUpEveryScope(*mux, numbers, out, address_space, nullptr);
    if (scope == handles::GlobalScopeHandle())
        return lookUpGlobalScope(*mux, numbers, out, address_space);
    if (IsABadHandle(scope))
        return 0;
    // A declaration of an external variable (a header's extern) stands for its definition, which
    // has the location, in whatever unit that lies.
    const std::size_t before = out.size();
    int found = CollectScopeSymbols(scope, name, numbers, out, address_space);
    if (found < 0 && shared == nullptr) {
        found = lookUpEveryScope(*mux, numbers, out, address_space, &scope);
    } else if (found < 0) {
        // What the look-up in every scope finds declared in this one, in its order.
        if (!shared->made) {
            lookUpEveryScope(*mux, numbers, shared->every, address_space, nullptr);
            for (std::size_t i = 0; i < shared->every.size(); ++i)
                shared->places[shared->every[i].first].push_back(i);
            shared->made = true;
        }
        const auto places = shared->places.find(scope);
        found = 0;
        if (places != shared->places.end())
            for (const std::size_t i : places->second) {
                out.push_back(shared->every[i]);
                ++found;
            }
    }
    ExternalDefinitionSearch search{numbers, address_space};
    for (std::size_t i = before; i < out.size(); ++i)
        if (CDWARFEntry* definition = externalDefinitionOf(out[i].second, search))
            out[i] = {EnclosingScope(MakeHiSymHandle(*mux, definition)),
                      MakeHiSymHandle(*mux, definition)};
    return found;
}

CDWARFEntry* CDWARF::externalDefinitionOf(const SymH& symbol, ExternalDefinitionSearch& search) {
    const CDWARFEntry* declared = entryOfIndex(symbol.Index());
    if (declared == nullptr || declared->symbol_kind != CDWARFEntry::ek_var ||
        declared->scope_kind != CDWARFEntry::sk_global ||
        declared->value_kind != CDWARFEntry::vk_nv)
        return nullptr;
    // A definition has a value, which the declaration has not: it is never the declaration
    // itself, and so the same for every declaration.
    if (search.searched)
        return search.found;
    search.searched = true;
    for (const std::uint32_t number : search.numbers) {
        CDWARFEntry* entry = entries_.At(number);
        if (entry == nullptr || entry->symbol_kind != CDWARFEntry::ek_var ||
            entry->value_kind == CDWARFEntry::vk_nv || !InActiveOverlay(*entry) ||
            !PassesAddressSpace(*entry, search.address_space))
            continue;
        // A file's static of the same name is another object.
        if (entry->scope_kind == CDWARFEntry::sk_global || isExternalDefinition(*entry))
            return search.found = entry;
    }
    return nullptr;
}

bool CDWARF::isExternalDefinition(CDWARFEntry& entry) {
    if (entry.symbol_kind != CDWARFEntry::ek_var || entry.scope_kind != CDWARFEntry::sk_file ||
        entry.value_kind == CDWARFEntry::vk_nv)
        return false;
    const CDWARFEntry* end = FollowSpecificationChain(&entry);
    return end != nullptr && end != &entry && end->scope_kind == CDWARFEntry::sk_global;
}

int CDWARF::LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
                   int address_space) {
    ScopedSymbols found;
    SymbolsByScope* walk = walk_symbols_ != nullptr && walk_symbols_->name == name &&
                                   walk_symbols_->address_space == address_space
                               ? walk_symbols_
                               : nullptr;
    const int count = lookUpScopedSymbols(scope, name, found, address_space, walk);
    // Grown by at least half: a walk over many scopes appends to one vector many times.
    if (out.capacity() < out.size() + found.size())
        out.reserve(std::max(out.size() + found.size(), out.capacity() + out.capacity() / 2));
    for (const auto& pair : found)
        out.push_back(pair.second);
    return count;
}

int CDWARF::lookUpEveryScope(const CObjFileMux& mux, const NameIndex::Numbers& numbers,
                             ScopedSymbols& out, int address_space, const ScopeH* only) {
    const std::size_t before = out.size();
    const auto append = [&](const ScopeH& scope, const CDWARFEntry* symbol) {
        if (only == nullptr || scope == *only)
            out.emplace_back(scope, MakeHiSymHandle(mux, symbol));
    };
    const auto scopeOf = [&](std::uint64_t index) {
        return index == ~std::uint64_t(0) ? handles::NullHiScopeHandle()
                                          : MakeScopeHandle(mux, index);
    };
    // The functions found with their code, each as the declaration it defines where it has one.
    ClassCopies defined(*this);
    for (const std::uint32_t number : numbers) {
        CDWARFEntry* entry = entries_.At(number);
        if (entry != nullptr && entry->symbol_kind == CDWARFEntry::ek_func &&
            entry->value_kind != CDWARFEntry::vk_nv) {
            const CDWARFEntry* declared = FollowSpecificationChain(entry);
            defined.Add(declared != nullptr ? declared : entry);
        }
    }
    for (const std::uint32_t number : numbers) {
        CDWARFEntry* entry = entries_.At(number);
        if (entry == nullptr || entry->symbol_kind == CDWARFEntry::ek_src_file ||
            (entry->IsMadeInstance() && entry->symbol_kind == CDWARFEntry::ek_func) ||
            !PassesAddressSpace(*entry, address_space))
            continue;
        const std::set<std::uint32_t>* definitions = StaticDefinitionsOf(*entry);
        if (definitions != nullptr && !definitions->empty()) {
            for (const std::uint32_t d : *definitions)
                if (CDWARFEntry* definition = entries_.At(d))
                    append(scopeOf(DeclarationScopeIndex(definition, entry)), definition);
            continue;
        }
        // Every unit that uses a class or namespace carries its own copy, so a function is
        // declared in each: the definition found stands for its declarations in every copy.
        if (FunctionDeclaration(*entry) && defined.Matches(*entry))
            continue;
        CDWARFEntry* proxy = entry->class_member != 0 ? ProxyOf(*entry) : nullptr;
        if (proxy != nullptr)
            append(scopeOf(DeclarationScopeIndex(entry, proxy)), entry);
        else
            append(EnclosingScope(MakeHiSymHandle(mux, entry)), entry);
    }
    return static_cast<int>(out.size() - before);
}

int CDWARF::lookUpGlobalScope(const CObjFileMux& mux, const NameIndex::Numbers& numbers,
                              ScopedSymbols& out, int address_space) {
    const std::size_t before = out.size();
    ExternalDefinitionSearch search{numbers, address_space};
    // Every declaration stands for one definition: whether its symbol is among those this
    // look-up has appended is found once, when it is first met, and kept up after.
    std::optional<SymH> definition_symbol;
    bool definition_listed = false;
    for (const std::uint32_t number : numbers) {
        CDWARFEntry* found = entries_.At(number);
        if (found == nullptr)
            continue;
        const std::set<std::uint32_t>* definitions = StaticDefinitionsOf(*found);
        if (definitions != nullptr && !definitions->empty())
            if (CDWARFEntry* first = entries_.At(*definitions->begin()))
                found = first;
        // A symbol of an overlay that is not loaded is not there to be found.
        if (!InActiveOverlay(*found))
            continue;
        if (CDWARFEntry* definition = externalDefinitionOf(MakeHiSymHandle(mux, found), search)) {
            if (!definition_symbol) {
                definition_symbol = MakeHiSymHandle(mux, definition);
                definition_listed = std::any_of(
                    out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                    [&](const auto& pair) { return pair.second == *definition_symbol; });
            }
            if (!definition_listed)
                out.emplace_back(handles::GlobalScopeHandle(), *definition_symbol);
            definition_listed = true;
            continue;
        }
        const bool data_or_code =
            found->symbol_kind == CDWARFEntry::ek_var || found->symbol_kind == CDWARFEntry::ek_func;
        if (data_or_code &&
            (found->scope_kind == CDWARFEntry::sk_global || isExternalDefinition(*found)) &&
            found->value_kind != CDWARFEntry::vk_nv && PassesAddressSpace(*found, address_space)) {
            out.emplace_back(handles::GlobalScopeHandle(), MakeHiSymHandle(mux, found));
            if (definition_symbol && out.back().second == *definition_symbol)
                definition_listed = true;
        }
    }
    return static_cast<int>(out.size() - before);
}

// --- Display names.

const char* CDWARF::SymbolDisplayName(const SymH& symbol, bool linkage) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return EmptyText();
    std::set<const CDWARFEntry*> visited;
    return displayName(entryOfIndex(symbol.Index()), linkage, visited);
}

const char* CDWARF::displayName(CDWARFEntry* entry, bool linkage,
                                std::set<const CDWARFEntry*>& visited) {
    if (entry == nullptr || !visited.insert(entry).second)
        return EmptyText();
    if (entry->type_kind == CDWARFEntry::tk_ellipsis)
        return "...";
    const auto named = [](const char* text) { return text != nullptr && *text != '\0'; };
    if (linkage &&
        (entry->symbol_kind == CDWARFEntry::ek_var || entry->symbol_kind == CDWARFEntry::ek_func)) {
        if (const char* own = LinkageNameOf(entry->index); named(own))
            return own;
        if (entry->class_member != 0)
            if (const CDWARFEntry* proxy = ProxyOf(*entry))
                if (const char* text = LinkageNameOf(proxy->index); named(text))
                    return text;
        const CDWARFEntry* end = FollowSpecificationChain(entry);
        if (end != nullptr && end != entry)
            if (const char* text = LinkageNameOf(end->index); named(text))
                return text;
    }
    if (named(entry->name))
        return entry->name;
    const bool aggregate =
        entry->type_kind == CDWARFEntry::tk_sc || entry->type_kind == CDWARFEntry::tk_union;
    const bool member_or_alias = entry->symbol_kind == CDWARFEntry::ek_suc_memb ||
                                 entry->symbol_kind == CDWARFEntry::ek_typedef;
    if (!aggregate || !member_or_alias)
        return EmptyText();
    if (entry->IsSynthetic()) {
        CObjFileMux* mux = queryMux();
        return mux == nullptr ? EmptyText() : TagName(MakeHiTypeHandle(*mux, entry));
    }
    if (!die_reader_->Seek(entry->offset) || !die_reader_->FindAttribute(at_type))
        return EmptyText();
    const std::uint64_t reference = die_reader_->ReadReference();
    CDWARFEntry* type =
        reference > 0xFFFFFFFFu ? nullptr : FindDIE(static_cast<std::uint32_t>(reference), false);
    return displayName(type, false, visited);
}

} // namespace symbols
