// The DWARF reader's look-ups by name over entry stores of 300, 3,000 and 30,000 entries, so
// that their growth reads as the ratio of one size's time to the last: ten for a cost that
// follows the store, a hundred for its square. Each store gives one name half its entries:
//   outwards    the walk from the innermost of a chain of nested blocks, each declaring `v`,
//               out to the global scope;
//   every_scope the look-up of `method` in every scope, its declarations in classes of one chain
//               of names, its definitions in classes of another;
//   global      the global scope's look-up of `shared`, declared external by half the store and
//               defined by its last entry, and the one-scope look-up of it in its unit.
// It builds its stores with the DWARF tests' support. Run by hand:
// build/<tree>/bench/dwarf_name_lookup_scale_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;

struct Store {
    dwarf_testing::ReaderFixture fixture;
    std::uint32_t offset = 0x10;
    std::uint32_t deepest = symbols::kNoEntry;

    Entry& Add(int kind, std::uint32_t parent, const char* name) {
        Entry& e = fixture.Add(offset += 0x10, kind, parent, name);
        if (name != nullptr)
            fixture.reader->Names().Add(name, e.index, true);
        return e;
    }
    handles::HiScopeHandle Scope(std::uint32_t n, int kind) const {
        return handles::HiScopeHandle(fixture.owner, std::uint64_t(n) << 8 | std::uint64_t(kind));
    }
};

// A function whose blocks nest `entries / 2` deep, each declaring `v`.
std::unique_ptr<Store> NestedBlocks(std::size_t entries) {
    auto store = std::make_unique<Store>();
    const std::uint32_t unit = store->Add(Entry::ek_src_file, symbols::kNoEntry, "a.c").index;
    Entry& function = store->Add(Entry::ek_func, unit, "f");
    function.value_kind = Entry::vk_av;
    function.value = 0x1000;
    function.value2 = 0x1000 + entries;
    std::uint32_t block = function.index;
    for (std::uint64_t level = 0; 2 * level + 2 < entries; ++level) {
        Entry& v = store->Add(Entry::ek_var, block, "v");
        v.value_kind = Entry::vk_lv;
        v.scope_kind = Entry::sk_func;
        Entry& inner = store->Add(Entry::ek_lexblk, block, nullptr);
        inner.value_kind = Entry::vk_av;
        inner.value = 0x1001 + level;
        inner.value2 = 0x1000 + entries - level;
        block = inner.index;
    }
    store->deepest = block;
    return store;
}

// Namespaces `n` holding a class with a declaration of `method`, and namespaces `m` holding one
// with its definition: a quarter of the store each, no declaration a copy of a definition's.
std::unique_ptr<Store> ClassCopies(std::size_t entries) {
    auto store = std::make_unique<Store>();
    const std::uint32_t unit = store->Add(Entry::ek_src_file, symbols::kNoEntry, "a.c").index;
    for (std::size_t i = 0; 3 * i + 3 < entries; ++i) {
        const bool defines = i % 2 == 1;
        Entry& ns = store->Add(Entry::ek_namespace, unit, defines ? "m" : "n");
        ns.namespace_kind = Entry::nk_named;
        Entry& cls = store->Add(Entry::ek_tag, ns.index, "C");
        cls.type_kind = Entry::tk_sc;
        Entry& method =
            store->Add(defines ? Entry::ek_func : Entry::ek_typedef, cls.index, "method");
        method.type_kind = Entry::tk_func;
        if (defines) {
            method.value_kind = Entry::vk_av;
            method.value = 0x1000 + 0x10 * i;
            method.value2 = method.value + 0x10;
        }
    }
    return store;
}

// External declarations of `shared` in one unit, its definition last.
std::unique_ptr<Store> ExternalDeclarations(std::size_t entries) {
    auto store = std::make_unique<Store>();
    const std::uint32_t unit = store->Add(Entry::ek_src_file, symbols::kNoEntry, "a.c").index;
    for (std::size_t i = 0; 2 * i + 2 < entries; ++i) {
        store->Add(Entry::ek_var, unit, "shared").scope_kind = Entry::sk_global;
        store->Add(Entry::ek_var, unit, "other").scope_kind = Entry::sk_global;
    }
    Entry& definition = store->Add(Entry::ek_var, unit, "shared");
    definition.scope_kind = Entry::sk_global;
    definition.value_kind = Entry::vk_av;
    definition.value = 0x8000;
    store->deepest = unit;
    return store;
}

void BM_Outwards(benchmark::State& state) {
    const auto store = NestedBlocks(static_cast<std::size_t>(state.range(0)));
    const CObjFileMuxContext context(*store->fixture.mux, "Outwards");
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<handles::HiSymHandle> out;
        found += store->fixture.reader->LookUp(store->Scope(store->deepest, 5),
                                               handles::GlobalScopeHandle(), "v", out, -2);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_EveryScope(benchmark::State& state) {
    const auto store = ClassCopies(static_cast<std::size_t>(state.range(0)));
    const CObjFileMuxContext context(*store->fixture.mux, "EveryScope");
    std::size_t found = 0;
    for (auto _ : state) {
        symbols::CDWARF::ScopedSymbols out;
        found += store->fixture.reader->LookUpScopedSymbols(handles::AllScopesHandle(), "method",
                                                            out, -2);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_Global(benchmark::State& state) {
    const auto store = ExternalDeclarations(static_cast<std::size_t>(state.range(0)));
    const CObjFileMuxContext context(*store->fixture.mux, "Global");
    std::size_t found = 0;
    for (auto _ : state) {
        symbols::CDWARF::ScopedSymbols out;
        found += store->fixture.reader->LookUpScopedSymbols(handles::GlobalScopeHandle(), "shared",
                                                            out, -2);
        found += store->fixture.reader->LookUpScopedSymbols(store->Scope(store->deepest, 2),
                                                            "shared", out, -2);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_Outwards)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryScope)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Global)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMicrosecond);

} // namespace
