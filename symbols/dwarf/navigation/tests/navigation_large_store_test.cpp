// The look-ups by name over a store of a few thousand entries, each against a plain model built
// from the store itself: the look-up in every scope (function declarations in copies of a class
// stand for the definition found, declarations in a class of another chain of names do not), the
// global scope's (each external declaration stands for the one definition, listed once), one
// scope's (its external declarations are the definition too), and the walk from deep inside
// nested blocks and namespaces out to the global scope (each scope's own look-up in turn). The
// store has forty units, each with a chain of thirty nested namespaces around a class, a function
// with twenty nested blocks, and external declarations of one variable; so every name has
// dozens to hundreds of entries, and the walks are thirty scopes deep.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;
using ScopeH = handles::HiScopeHandle;
using SymH = handles::HiSymHandle;
using Scoped = std::vector<std::pair<ScopeH, SymH>>;

constexpr int kUnits = 40;
constexpr int kNamespaceDepth = 30;
constexpr int kBlockDepth = 20;

const char* const kNamespaceNames[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7",
                                       "n8", "n9", "na", "nb", "nc", "nd", "ne", "nf"};

struct LargeStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "LargeStore"};
    // The innermost block of each unit's function, and the innermost namespace of each unit.
    std::vector<std::uint32_t> deepest_blocks;
    std::vector<std::uint32_t> deepest_namespaces;

    LargeStore() {
        std::uint32_t offset = 0x10;
        std::uint64_t address = 0x1000;
        const auto add = [&](int kind, std::uint32_t parent, const char* name) -> Entry& {
            Entry& e = Add(offset += 0x10, kind, parent, name);
            if (name != nullptr)
                reader->Names().Add(name, e.index, true);
            return e;
        };
        const auto code = [&](Entry& e, std::uint64_t size) -> Entry& {
            e.value = address;
            e.value2 = address + size;
            e.value_kind = Entry::vk_av;
            address += size;
            return e;
        };
        for (int u = 0; u < kUnits; ++u) {
            const std::uint32_t unit =
                add(Entry::ek_src_file, symbols::kNoEntry, u % 2 == 0 ? "even.c" : "odd.c").index;
            // Every fifth unit's namespaces bear other names at one level: its class is no
            // copy of the others'.
            std::uint32_t outer = unit;
            for (int level = 0; level < kNamespaceDepth; ++level) {
                const char* name = u % 5 == 4 && level == 7 ? "other" : kNamespaceNames[level % 16];
                Entry& ns = add(Entry::ek_namespace, outer, name);
                ns.namespace_kind = Entry::nk_named;
                outer = ns.index;
            }
            deepest_namespaces.push_back(outer);
            Entry& cls = add(Entry::ek_tag, outer, "C");
            cls.type_kind = Entry::tk_sc;
            // The member function's declaration in every copy; its definition with code in every
            // second unit, in that unit's copy of the class (more definitions than a look-up
            // compares pair by pair).
            Entry& declaration = add(Entry::ek_typedef, cls.index, "method");
            declaration.type_kind = Entry::tk_func;
            if (u % 7 == 3)
                reader->InternLinkageName(declaration, "_ZN1C6methodEi");
            if (u % 2 == 0) {
                Entry& definition = code(add(Entry::ek_func, cls.index, "method"), 0x10);
                definition.type_kind = Entry::tk_func;
                reader->InternLinkageName(definition, "_ZN1C6methodEv");
            }
            // A function of nested blocks, a variable at every level, all named alike.
            Entry& function = code(add(Entry::ek_func, unit, "walk"), 0x400);
            function.scope_kind = Entry::sk_global;
            std::uint32_t block = function.index;
            for (int level = 0; level < kBlockDepth; ++level) {
                Entry& v = add(Entry::ek_var, block, "v");
                v.scope_kind = Entry::sk_func;
                v.value_kind = Entry::vk_lv;
                block = code(add(Entry::ek_lexblk, block, nullptr), 0x10).index;
            }
            deepest_blocks.push_back(block);
            // External declarations of `shared` in every unit, its definition in every eighth.
            add(Entry::ek_var, unit, "shared").scope_kind = Entry::sk_global;
            if (u % 8 == 5) {
                Entry& defined = code(add(Entry::ek_var, unit, "shared"), 4);
                defined.scope_kind = Entry::sk_global;
            }
            add(Entry::ek_var, unit, "v").scope_kind = Entry::sk_file;
        }
    }

    SymH Sym(std::uint32_t n) { return reader->MakeHiSymHandle(*mux, reader->Entries().At(n)); }
    ScopeH Scope(std::uint32_t n, int kind) {
        return ScopeH(owner, std::uint64_t(n) << 8 | std::uint64_t(kind));
    }
    std::vector<std::uint32_t> Numbers(const char* name) {
        const auto& numbers = reader->Names().Find(name);
        return std::vector<std::uint32_t>(numbers.begin(), numbers.end());
    }
    Scoped Found(const ScopeH& scope, const char* name) {
        Scoped out;
        const int found = reader->LookUpScopedSymbols(scope, name, out, -2);
        EXPECT_EQ(found, static_cast<int>(out.size()));
        return out;
    }

    // The model of two declarations of one member in two copies of a class: the classes and
    // namespaces around them alike in kind and name, level by level, out to their units; not
    // under one parent; no two linkage names that differ.
    bool Copies(const Entry& a, const Entry& b) {
        const char* la = reader->LinkageNameOf(a.index);
        const char* lb = reader->LinkageNameOf(b.index);
        if (la != nullptr && lb != nullptr && std::strcmp(la, lb) != 0)
            return false;
        const auto scope = [](const Entry* e) {
            return e != nullptr &&
                   (e->symbol_kind == Entry::ek_namespace ||
                    (e->symbol_kind == Entry::ek_tag && e->type_kind == Entry::tk_sc));
        };
        const Entry* x = reader->Entries().At(a.parent);
        const Entry* y = reader->Entries().At(b.parent);
        if (x == y)
            return false;
        for (; scope(x) || scope(y);
             x = reader->Entries().At(x->parent), y = reader->Entries().At(y->parent))
            if (!scope(x) || !scope(y) || x->symbol_kind != y->symbol_kind ||
                std::string(x->name) != y->name)
                return false;
        return true;
    }

    // The model of the look-up in every scope: each entry of the name in its declaring scope,
    // but for a function declaration that a function with code found is, or is a copy of.
    Scoped EveryScope(const char* name) {
        std::vector<const Entry*> defined;
        for (const std::uint32_t n : Numbers(name)) {
            const Entry& e = *reader->Entries().At(n);
            if (e.symbol_kind == Entry::ek_func && e.value_kind != Entry::vk_nv)
                defined.push_back(&e);
        }
        Scoped expected;
        for (const std::uint32_t n : Numbers(name)) {
            const Entry& e = *reader->Entries().At(n);
            bool stands_for_definition = false;
            if (e.symbol_kind == Entry::ek_typedef && e.type_kind == Entry::tk_func)
                for (const Entry* d : defined)
                    stands_for_definition |= d == &e || Copies(e, *d);
            if (!stands_for_definition)
                expected.emplace_back(reader->EnclosingScope(Sym(n)), Sym(n));
        }
        return expected;
    }

    // The first definition with a location of a variable among the name's entries.
    const Entry* Definition(const char* name) {
        for (const std::uint32_t n : Numbers(name)) {
            const Entry& e = *reader->Entries().At(n);
            if (e.symbol_kind == Entry::ek_var && e.value_kind != Entry::vk_nv &&
                e.scope_kind == Entry::sk_global)
                return &e;
        }
        return nullptr;
    }
    static bool ExternalDeclaration(const Entry& e) {
        return e.symbol_kind == Entry::ek_var && e.scope_kind == Entry::sk_global &&
               e.value_kind == Entry::vk_nv;
    }

    // The model of the global scope's look-up: the variables and functions with a location that
    // are global, each external declaration as the definition, every symbol once.
    Scoped GlobalScope(const char* name) {
        Scoped expected;
        std::set<SymH> listed;
        const Entry* definition = Definition(name);
        for (const std::uint32_t n : Numbers(name)) {
            const Entry& e = *reader->Entries().At(n);
            const Entry* symbol = nullptr;
            if (ExternalDeclaration(e) && definition != nullptr)
                symbol = definition;
            else if ((e.symbol_kind == Entry::ek_var || e.symbol_kind == Entry::ek_func) &&
                     e.scope_kind == Entry::sk_global && e.value_kind != Entry::vk_nv)
                symbol = &e;
            if (symbol != nullptr && (symbol == &e || listed.insert(Sym(symbol->index)).second))
                expected.emplace_back(handles::GlobalScopeHandle(), Sym(symbol->index));
            if (symbol == &e)
                listed.insert(Sym(e.index));
        }
        return expected;
    }

    // The model of one scope's look-up: the entries of the name that the scope declares, each
    // external declaration as its definition (with the definition's scope).
    Scoped OneScope(const ScopeH& scope, const char* name) {
        Scoped expected;
        const Entry* definition = Definition(name);
        for (const auto& pair : EveryScope(name)) {
            if (pair.first != scope)
                continue;
            const Entry& e =
                *reader->Entries().At(symbols::CDWARF::EntryNumberOf(pair.second.Index()));
            if (ExternalDeclaration(e) && definition != nullptr)
                expected.emplace_back(reader->EnclosingScope(Sym(definition->index)),
                                      Sym(definition->index));
            else
                expected.push_back(pair);
        }
        return expected;
    }

    // The model of the walk out to the global scope: each scope's own look-up, from the scope
    // out, then the global scope's.
    std::vector<SymH> Outwards(ScopeH scope, const char* name) {
        std::vector<SymH> expected;
        std::set<ScopeH> seen;
        for (; !reader->IsABadHandle(scope) && scope != handles::GlobalScopeHandle() &&
               seen.insert(scope).second;
             scope = reader->EnclosingScope(scope, false))
            for (const auto& pair : OneScope(scope, name))
                expected.push_back(pair.second);
        for (const auto& pair : GlobalScope(name))
            expected.push_back(pair.second);
        return expected;
    }
};

const char* const kNames[] = {"method", "walk", "v", "shared", "C", "n3", "other", "absent"};

TEST(DWARFNavigationLargeStore, EachLookUpIsItsModel) {
    LargeStore f;
    ASSERT_GT(f.reader->Entries().size(), 3000u);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.Found(handles::AllScopesHandle(), name), f.EveryScope(name));
        EXPECT_EQ(f.Found(handles::GlobalScopeHandle(), name), f.GlobalScope(name));
        for (int u = 0; u < kUnits; u += 9) {
            SCOPED_TRACE(u);
            const std::uint32_t block = f.deepest_blocks[u];
            const std::uint32_t ns = f.deepest_namespaces[u];
            for (const ScopeH& scope : {f.Scope(block, 5), f.Scope(ns, 3),
                                        f.reader->EnclosingScope(f.Scope(block, 5), false)}) {
                EXPECT_EQ(f.Found(scope, name), f.OneScope(scope, name));
                std::vector<SymH> found{f.Sym(0)};
                // The count first: the arguments of a call are evaluated in no fixed order.
                const int counted =
                    f.reader->LookUp(scope, handles::GlobalScopeHandle(), name, found, -2);
                EXPECT_EQ(counted, static_cast<int>(found.size()) - 1);
                std::vector<SymH> expected{f.Sym(0)};
                for (const SymH& s : f.Outwards(scope, name))
                    expected.push_back(s);
                EXPECT_EQ(found, expected);
            }
        }
    }
}

// The models see what the store holds: some declarations are found, some stand for a definition,
// and the definition of `shared` stands for its declarations in the global scope.
TEST(DWARFNavigationLargeStore, TheModelsSeeTheCopiesAndTheDefinition) {
    LargeStore f;
    std::size_t declarations = 0;
    for (const auto& pair : f.Found(handles::AllScopesHandle(), "method"))
        declarations += f.reader->Entries()
                            .At(symbols::CDWARF::EntryNumberOf(pair.second.Index()))
                            ->symbol_kind == Entry::ek_typedef;
    // Some declarations stand for a definition in a copy of their class, some (of the classes
    // of other names, or of a linkage name of their own) do not.
    EXPECT_GT(declarations, 0u);
    EXPECT_LT(declarations, std::size_t(kUnits));
    const Scoped global = f.Found(handles::GlobalScopeHandle(), "shared");
    ASSERT_FALSE(global.empty());
    EXPECT_EQ(global.front().second, f.Sym(f.Definition("shared")->index));
}

} // namespace
