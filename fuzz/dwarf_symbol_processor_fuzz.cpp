// Text becomes a walk of the symbol processor, one step a line, as the DIE decoder would give it
// (see symbols/dwarf/tests/support/symbol_walk_support.h): DIEs of every kind with names and
// references that point forward, backward, at themselves, in cycles and between entries, and
// OpenEntry, CloseEntry and link_sibling in any balance. Then the references still queued are
// resolved, the structures are put in equivalence classes, the name index converts its offsets
// to entry numbers, and every entry, every name and every information object is dumped to a
// stream that keeps nothing. Every step must end; an entry may only name lower parents and
// higher siblings and children. The seeds are the walks of the DWARF fixtures
// (testing/dwarf_fixtures) and small walks of looping references.

#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/processor/structure_equivalence.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using symbols::CDWARFEntry;

// Enough steps for the fixtures' walks and every chain's bound, while each input stays quick.
constexpr std::size_t kMostSteps = 3000;
// Deeper nesting than any program's, far below what would strain the stack of open entries.
constexpr std::size_t kMostOpen = 64;

// The name index's offsets to entry numbers, through a cursor over the entries.
struct FuzzOffsetToIndex : symbols::COffsetToIndex {
    explicit FuzzOffsetToIndex(symbols::CDWARFEntryList& entries) : cursor(entries, nullptr) {}
    void Map(std::uint32_t* number) override { *number = cursor.IndexOf(*number); }
    void Start(int, std::int64_t, std::int64_t*) override {}
    void Advance() override {}
    symbols::DIEOffsetCursor cursor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<dwarf_testing::WalkStep> steps = dwarf_testing::ParseWalk(text, kMostSteps);
    dwarf_testing::TestSymbolContext context;
    context.dsp_qualifiers = size % 2 == 0;
    symbols::CDWARFSymbolProcessor& processor = context.Symbols();
    std::vector<std::unique_ptr<symbols::CSymbolInfo>> infos;
    std::uint32_t last = symbols::kNoEntry;
    for (const dwarf_testing::WalkStep& step : steps) {
        try {
            if (step.op == 'O' && processor.OpenCount() >= kMostOpen)
                continue;
            if (step.op == 'D') {
                infos.push_back(dwarf_testing::MakeSymbolInfo(step, &processor));
                last = std::get<1>(processor.process(*infos.back()));
            } else if (step.op == 'O' && !step.has_index) {
                processor.OpenEntry(last);
            } else {
                dwarf_testing::RunWalk(context, {step});
            }
        } catch (const ObjFile::internal_processing_error&) {
            // The walk refused a step that would reach outside the entries; it goes on.
        }
    }
    // A walk may go on after a resolution step; what it queued since is resolved at its end.
    processor.ResolvePendingReferences();
    fuzz::check(context.temp->forward_typerefs.empty(), "references left queued");

    const std::size_t count = context.entries.size();
    for (const CDWARFEntry& e : context.entries) {
        fuzz::check(e.parent == symbols::kNoEntry || e.parent < e.index, "a parent not below");
        fuzz::check(e.next_sibling == symbols::kNoEntry || e.next_sibling > e.index,
                    "a sibling not above");
        fuzz::check(e.first_child == symbols::kNoEntry || e.first_child > e.index,
                    "a first child not above");
        fuzz::check(e.last_child == symbols::kNoEntry || e.last_child > e.index,
                    "a last child not above");
        fuzz::check(e.name != nullptr, "an entry without a name text");
    }
    for (const auto& r : context.temp->refs_to_specs)
        fuzz::check(!r.target_is_index || r.target < count, "a reference to no entry");

    dwarf_testing::ChildEquivalenceReader reader(context);
    symbols::CStructureEquivalence(reader).EquivalenceStructures();
    FuzzOffsetToIndex converter(context.entries);
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    context.names.Dump(out, nullptr);
    context.names.ConvertOffsets(converter);
    context.names.Dump(out, nullptr);
    for (const CDWARFEntry& e : context.entries) {
        symbols::WriteEntryLine(e, out, symbols::elp_all);
        symbols::WriteEntryLine(e, out, symbols::elp_all | symbols::elp_wide_ranges);
    }
    for (const auto& info : infos)
        info->Print(out);
    return 0;
}
