#pragma once

// The walk of a loaded program file through the script's views: every section and segment with
// its contents, texts and containment, and every scope from the global scope inwards with its
// texts, its symbols, their texts, declarations, values and type chains. The views' own errors
// (a symbol without value, a scope without symbols) are answers; a contents blob longer than
// the section or a walk without end is a finding.

#include "fuzz/fuzz_input.h"
#include "objfile/obj_file_mux.h"
#include "symbols/program_file/scope_views.h"
#include "symbols/program_file/section_views.h"
#include "symbols/program_file/symbol_views.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

// How many scopes, symbols and type steps one walk takes at most.
constexpr std::size_t kMostViewScopes = 1024;
constexpr std::size_t kMostViewSymbols = 4096;
constexpr int kMostTypeSteps = 64;

// Runs the view operation; the views' errors are answers.
template <class Operation>
void ask_view(Operation operation) {
    try {
        operation();
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
}

inline void walk_section_views(const program_file::FileShare& file) {
    std::unique_ptr<SectionList> sections(program_file::SectionsOf(file, false));
    std::unique_ptr<SectionList> segments(program_file::SectionsOf(file, true));
    for (SectionList* list : {sections.get(), segments.get()}) {
        for (std::size_t i = 0; i < list->length(); ++i) {
            std::unique_ptr<Section> section(list->item(i));
            ask_view([&] { section->__str__(); });
            const std::int64_t size = section->size();
            const Scripting::Blob bytes = section->contents().to_blob();
            check(bytes.size == 0 || (size > 0 && bytes.size <= static_cast<std::uint64_t>(size)),
                  "section contents longer than the section");
            for (std::size_t b = 0; b < bytes.size; b += 4096) {
                volatile char byte = bytes.begin()[b];
                (void)byte;
            }
            for (std::size_t j = 0; j < segments->length(); ++j) {
                std::unique_ptr<Section> segment(segments->item(j));
                ask_view([&] { segment->contains(*section); });
            }
        }
    }
}

inline void walk_type_view(Type& type, int steps) {
    ask_view([&] { type.c_declaration(); });
    type.kind();
    type.modifiers();
    ask_view([&] { std::unique_ptr<Scope>(type.scope()); });
    if (steps < kMostTypeSteps) {
        ask_view([&] {
            std::unique_ptr<Type> referred(type.referenced_type());
            walk_type_view(*referred, steps + 1);
        });
    }
}

inline void walk_symbol_view(Symbol& symbol) {
    symbol.__str__();
    symbol.mangled_name();
    ask_view([&] { symbol.c_declaration(); });
    ask_view([&] { std::unique_ptr<DeclarationCoordinates>(symbol.declaration_coordinates()); });
    ask_view([&] { std::unique_ptr<Scope>(symbol.enclosing_scope()); });
    ask_view([&] {
        std::unique_ptr<Type> type(symbol.type());
        walk_type_view(*type, 0);
    });
}

inline void walk_scope_views(const program_file::FileShare& file) {
    std::vector<std::unique_ptr<Scope>> pending;
    pending.emplace_back(new ScopeImpl(file, handles::GlobalScopeHandle()));
    std::size_t scopes = 0;
    std::size_t symbols = 0;
    while (!pending.empty() && scopes < kMostViewScopes) {
        std::unique_ptr<Scope> scope = std::move(pending.back());
        pending.pop_back();
        ++scopes;
        ask_view([&] { scope->__str__(); });
        scope->start_address();
        ask_view([&] { std::unique_ptr<Symbol>(scope->symbol()); });
        ask_view([&] {
            std::unique_ptr<SymbolList> list(scope->symbols());
            for (std::size_t i = 0; i < list->length() && symbols < kMostViewSymbols;
                 ++i, ++symbols) {
                std::unique_ptr<Symbol> symbol(list->item(i));
                walk_symbol_view(*symbol);
            }
        });
        ask_view([&] {
            std::unique_ptr<ScopeList> enclosed(scope->enclosed_scopes());
            for (std::size_t i = 0; i < enclosed->length(); ++i) {
                std::unique_ptr<Scope> inner(enclosed->item(i));
                if (!(*inner == *scope)) {
                    pending.push_back(std::move(inner));
                }
            }
        });
    }
}

// Every view of the program file, which the caller keeps alive for the walk.
inline void walk_program_file_views(CObjFileMux& mux) {
    const program_file::FileShare file(std::shared_ptr<CObjFileMux>(&mux, [](CObjFileMux*) {}),
                                       false);
    walk_section_views(file);
    walk_scope_views(file);
}

} // namespace fuzz
