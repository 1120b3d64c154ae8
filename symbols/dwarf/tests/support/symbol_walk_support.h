#pragma once

// What the symbol processor's tests, the replay of real DWARF and the fuzz program drive the
// processor with: a symbol context over tables of its own, and walks written as text, one step
// a line, as the DIE decoder would make them:
//   P <producer kind>                 the producer kind of the unit that follows
//   D <kind> <offset> <depth> k=v...  process one DIE (kinds: see KindNames())
//   O [<index>]                       OpenEntry (the last DIE processed when no index is given)
//   C <index>                         CloseEntry
//   L <index> <more>                  link_sibling
//   R                                 ResolvePendingReferences
// Numbers are decimal or 0x-hexadecimal; names are %-escaped (a space is %20). The keys of a D
// line: name, link (linkage name), type, spec, origin (DIE offsets), size, bits, vk (value kind),
// value, value2, end, enc, mod, ptr, space, file, line, decl, ext, static, global, inlined,
// stmt; of a unit also dir (compilation directory), lang (language class), macro and mkind
// (macro offset and kind) and ranges (start-end pairs, comma separated); and parent (the offset of
// the DIE's parent, -1 at top level) and tag (the DWARF tag), which only the checks read.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/raw_reporter.h"
#include "symbols/dwarf/processor/structure_equivalence.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/processor/symbol_processor.h"

namespace dwarf_testing {

// A raw reporter that keeps every warning.
class RecordingRawReporter : public CRawReporter {
public:
    [[noreturn]] void Abort(int id, const std::string& text, bool fatal) override;
    void ResetStatus() override {}
    void Warning(int id, const std::string& text, const void*) override {
        warnings.emplace_back(id, text);
    }
    int OperatingMode() override { return 1; }
    void StartStage(int, std::int64_t, const std::int64_t*, const std::int64_t*) override {}
    void Advance(int) override {}
    void NoteOverlayBranches() override {}
    void SetStatus(int) override {}
    bool IsFatal() override { return false; }
    std::string FormatAddress(std::uint64_t address) override;
    bool IsInOverlayArea(std::uint64_t) override { return false; }

    std::vector<std::pair<int, std::string>> warnings;
};

// The reader's side of the processor, with every table a member the test can read.
class TestSymbolContext : public symbols::CSymbolContext {
public:
    TestSymbolContext();
    ~TestSymbolContext() override;

    bool DSPQualifiersEnabled() override { return dsp_qualifiers; }
    bool OverlaysEnabled() override { return true; }
    symbols::CSymbolProcessor* Processor() override { return processor.get(); }
    // The handles of `overlays` under (name, id); none matches any other branch.
    std::pair<std::uint64_t, std::uint64_t> OverlayHandles(const char* name,
                                                           std::int32_t overlay_id,
                                                           std::uint64_t low,
                                                           std::uint64_t high) override;
    void ReportWarning(int id, const std::string& text) override {
        warnings.emplace_back(id, text);
    }
    const char* DebugInfoSectionName() override { return ".debug_info"; }
    symbols::CDWARFEntryList& EntryList() override { return entries; }
    symbols::CDWARFBaseTypes::temp_s* UnitRegistry() override { return temp.get(); }
    symbols::LineProcessingState& LineState() override { return line_state; }
    symbols::CDWARFStringPool& StringPool() override { return pool; }
    bool OffsetInOverlayArea(std::uint32_t offset) override {
        return overlay_offsets.count(offset) != 0;
    }
    void SetOffsetPlacement(const symbols::OverlayPlacementNote& note) override {
        placements.push_back(note);
    }
    symbols::NameIndex& NameIndexOf() override { return names; }
    symbols::SymbolAddressMap& AddressMap() override { return addresses; }
    void RegisterNamespace(symbols::CDWARFEntry& entry) override {
        namespaces.push_back(entry.index);
    }
    void SetUnitProducer(int kind) override { producer = kind; }
    int ProducerKind() override { return producer; }
    const char* InternLinkageName(const symbols::CDWARFEntry& entry, const char* name) override;
    const char* InternEntryName(const symbols::CDWARFEntry& entry, const char* name) override;
    symbols::ClassMemberTable& ClassMembers() override { return class_members; }
    symbols::CDWARFBaseTypes::StructureGroupMap& StructureGroups() override {
        return temp->structure_groups;
    }
    symbols::InheritanceMap& BaseToDerivedMap() override { return base_to_derived; }
    symbols::InheritanceMap& DerivedToBaseMap() override { return derived_to_base; }
    symbols::TypeNameSet& TypeNames() override { return type_names; }
    void UnitDone() override { ++units_done; }
    int OperatingMode() override { return 1; }
    void SetSize(int code, int byte_size, int bit_size, int scale) override {
        sizes.push_back({code, byte_size, bit_size, scale});
    }

    // The processor over this context, made by the constructor.
    symbols::CDWARFSymbolProcessor& Symbols() { return *processor; }

    symbols::CDWARFEntryList entries;
    symbols::CDWARFStringPool pool;
    symbols::NameIndex names{entries, pool};
    std::unique_ptr<symbols::CDWARFBaseTypes::temp_s> temp;
    symbols::LineProcessingState line_state;
    // The common build's list of scopes, which the line state points to.
    symbols::SortedVector<std::uint32_t> scopes{"scopes"};
    symbols::SymbolAddressMap addresses;
    symbols::ClassMemberTable class_members;
    symbols::InheritanceMap base_to_derived;
    symbols::InheritanceMap derived_to_base;
    symbols::TypeNameSet type_names;
    std::vector<std::uint32_t> namespaces;
    std::map<std::uint32_t, const char*> linkage_names;
    std::map<std::uint32_t, const char*> entry_names;
    std::vector<symbols::OverlayPlacementNote> placements;
    std::set<std::uint32_t> overlay_offsets;
    std::vector<std::pair<int, std::string>> warnings;
    // The overlays of the file: (overlay, area) handles by (name, id).
    std::map<std::pair<std::string, std::int32_t>, std::pair<std::uint64_t, std::uint64_t>>
        overlays;
    // The sizes given to the symbol table: (size code, byte size, bit size, bit scale).
    std::vector<std::array<int, 4>> sizes;
    int producer = 4;
    bool dsp_qualifiers = false;
    int units_done = 0;
    RecordingRawReporter raw;
    std::unique_ptr<symbols::CDWARFSymbolProcessor> processor;
};

// The equivalence pass's view of a test context: structures are alike when their children have
// the same names and values, and every difference is worth a warning. Keeps what the pass did.
struct ChildEquivalenceReader : symbols::CEquivalenceServices {
    explicit ChildEquivalenceReader(TestSymbolContext& c) : context(c) {}
    symbols::CDWARFEntryList& Entries() override { return context.entries; }
    symbols::NameIndex& Names() override { return context.names; }
    symbols::CDWARFBaseTypes::StructureGroupMap& StructureGroups() override {
        return context.temp->structure_groups;
    }
    StructureClassMap& StructureClasses() override { return classes; }
    void RegisterStructure(std::uint32_t index) override { representatives.push_back(index); }
    Comparison StructuresEquivalent(const symbols::CDWARFEntry*, unsigned,
                                    const symbols::CDWARFEntry& s1,
                                    const symbols::CDWARFEntry& s2) override;
    bool AlreadyReported(int message, std::uint32_t key) override {
        return !reported.insert({message, key}).second;
    }
    void ReportWarning(int message, const std::string& text) override {
        warnings.emplace_back(message, text);
    }
    void StartProgress(int stage, std::int64_t total, std::int64_t step) override {
        progress.push_back({stage, total, step});
    }
    void AdvanceProgress() override { ++steps; }
    // The names and values of an entry's children.
    std::vector<std::pair<std::string, std::uint64_t>> Members(const symbols::CDWARFEntry& s);

    TestSymbolContext& context;
    StructureClassMap classes;
    std::vector<std::uint32_t> representatives;
    std::set<std::pair<int, std::uint32_t>> reported;
    std::vector<std::pair<int, std::string>> warnings;
    std::vector<std::vector<std::int64_t>> progress;
    int steps = 0;
};

// One step of a walk.
struct WalkStep {
    char op = 0;
    std::string kind;
    std::uint32_t offset = 0;
    std::uint32_t depth = 0;
    std::uint32_t index = symbols::kNoEntry;
    bool more = false;
    bool has_index = false;
    std::map<std::string, std::string> keys;
};

// The kinds a D line may name.
const std::vector<std::string>& KindNames();
// The steps of a walk text; lines that are not steps are skipped. With `max_steps` the walk
// ends after that many steps.
std::vector<WalkStep> ParseWalk(const std::string& text, std::size_t max_steps = ~std::size_t(0));
std::string UnescapeName(const std::string& text);
// Runs the steps against the context's processor. Owns the information objects, whose names
// must outlive the walk: keep the steps while the entries are read.
void RunWalk(TestSymbolContext& context, const std::vector<WalkStep>& steps);
// The same against any processor and its context (a reader's own, for one).
void RunWalkOn(symbols::CSymbolProcessor& processor, symbols::CSymbolContext& context,
               const std::vector<WalkStep>& steps);
// A DWARF fixture program of the manifest ("<name> <program> <walk>" a line), and the manifest's
// fixtures in order.
struct DWARFFixture {
    std::string name, elf, walk;
};
std::vector<DWARFFixture> ReadFixtureManifest(const std::string& path);
// The whole text of a file; empty when it cannot be read.
std::string ReadWalkFile(const std::string& path);
// Turns the walk's compile-unit DIEs (tag DW_TAG_compile_unit), which it gives as ignorable
// records, into unit records with the producer kind of their P step.
void ReplayUnitsAsUnits(std::vector<WalkStep>& steps);
// The information object a D step makes (its names point into the step).
std::unique_ptr<symbols::CSymbolInfo> MakeSymbolInfo(const WalkStep& step,
                                                     symbols::CSymbolProcessor* processor);

} // namespace dwarf_testing
