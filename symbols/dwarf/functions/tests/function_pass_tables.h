/*
 * Answers a pass's questions from plain public tables and writes what the pass reports into
 * others, so a test fills the first kind, runs the pass and reads the second. The tables differ in
 * their key: specifications and offset_overlays go by entry offset, linkage_names and
 * member_definitions by entry index. Nothing is cleared between runs, so the reports of several
 * passes over one object add up in call order. Abort is the exception among the calls: it records
 * its message and then throws.
 */
#pragma once

// The function passes' view of a reader, over tables a test builds: an entry list made with
// `Add`, sections as address ranges of an overlay, and the DIE references each entry's DIE has.

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/functions/function_addresses.h"

namespace function_pass_testing {

// Covers start up to but not including end, so two sections may touch without sharing an address.
struct TestSection {
    std::uint64_t start, end;
    std::uint64_t overlay;     // 0x80000000 outside overlays
    bool segment_only = false; // found by segment only
};

class FunctionPassTables : public symbols::CFunctionPassServices {
public:
    using CDWARFEntry = symbols::CDWARFEntry;

    // Appends an entry with the parent given (links the parent's children), answers its index.
    std::uint32_t Add(std::uint32_t offset, int symbol_kind, const char* name,
                      std::uint32_t parent = symbols::kNoEntry) {
        CDWARFEntry e;
        e.offset = offset;
        // The index is the position the entry is about to take, so it must be read before the
        // append.
        e.index = static_cast<std::uint32_t>(entries.size());
        e.parent = parent;
        e.symbol_kind = static_cast<std::uint8_t>(symbol_kind);
        e.name = name;
        CDWARFEntry& added = entries.push_back(e);
        // Children stay in the order they were added. With 2 and then 3 added under 1, entry 1 has
        // first child 2 and last child 3, and entry 2 has 3 as its next sibling. Without a parent
        // nothing is linked.
        if (CDWARFEntry* p = entries.At(parent)) {
            if (p->first_child == symbols::kNoEntry)
                p->first_child = added.index;
            else
                entries.At(p->last_child)->next_sibling = added.index;
            p->last_child = added.index;
        }
        return added.index;
    }
    // Does not check the index, so pass one that Add returned.
    CDWARFEntry& operator[](std::uint32_t index) { return *entries.At(index); }

    symbols::CDWARFEntryList& Entries() override { return entries; }
    symbols::CDWARFBaseTypes::temp_s& Temp() override { return temp; }
    symbols::SortedVector<std::uint32_t>& Scopes() override { return scopes; }
    std::uint32_t IndexOf(std::uint32_t offset) override {
        const CDWARFEntry* e = EntryAt(offset);
        return e == nullptr ? symbols::kNoEntry : e->index;
    }
    CDWARFEntry* EntryAt(std::uint32_t offset) override {
        // The first entry with the offset wins, so tests should give each entry its own.
        for (CDWARFEntry& e : entries)
            if (e.offset == offset)
                return &e;
        return nullptr;
    }
    std::uint32_t SpecificationOffset(const CDWARFEntry& e) override {
        const auto found = specifications.find(e.offset);
        // 0 means no specification.
        return found == specifications.end() ? 0 : found->second;
    }
    const char* LinkageName(std::uint32_t index) override {
        const auto found = linkage_names.find(index);
        return found == linkage_names.end() ? nullptr : found->second;
    }
    void SetLinkageName(std::uint32_t index, const char* name) override {
        linkage_names[index] = name;
    }
    std::uint64_t OverlayOfOffset(std::uint32_t offset) override {
        const auto found = offset_overlays.find(offset);
        return found == offset_overlays.end() ? 0x80000000u : found->second;
    }
    bool AddressInSection(std::uint64_t address, std::uint64_t overlay, bool by_segment) override {
        // Noted before the search, so failed look-ups are recorded too.
        lookups.emplace_back(address, by_segment);
        // The overlay value ~0 - 1 matches sections of every overlay. A segment-only section is
        // passed over unless the caller asks by segment.
        for (const TestSection& s : sections)
            if (address >= s.start && address < s.end &&
                (overlay == ~std::uint64_t(0) - 1 || s.overlay == overlay) &&
                (by_segment || !s.segment_only))
                return true;
        return false;
    }
    std::uint64_t OverlayAtAddress(std::uint64_t address) override {
        for (const TestSection& s : sections)
            if (address >= s.start && address < s.end && s.overlay != 0x80000000u)
                return s.overlay;
        // Reached only when no overlay section holds the address. These ranges all answer overlay
        // 1, and AddressInAnyOverlay does not look at them.
        for (const auto& [start, end] : overlay_ranges)
            if (address >= start && address < end)
                return 1;
        return 0x80000000u;
    }
    bool AddressInAnyOverlay(std::uint64_t address) override {
        for (const TestSection& s : sections)
            if (address >= s.start && address < s.end && s.overlay != 0x80000000u)
                return true;
        return false;
    }
    bool SuppressRepeatedWarnings() override { return suppress; }
    // Keeps every warning it is given; holding back repeats is up to the pass, which asks
    // SuppressRepeatedWarnings.
    void ReportWarning(int number, const std::string& detail) override {
        warnings.emplace_back(number, detail);
    }
    const char* DebugInfoSectionName() override { return ".debug_info"; }
    void StartProgress(int stage, std::int64_t total, std::int64_t step) override {
        stages.push_back({stage, total, step});
    }
    void AdvanceProgress() override { ++ticks; }
    void ReportMemory(const char* phase) override { phases.emplace_back(phase); }
    void RecordScopeCode(std::uint32_t offset, int code) override {
        scope_codes.emplace_back(offset, code);
    }
    symbols::NameIndex& Names() override { return names; }
    void EnterAddress(int space, std::uint64_t address, std::uint32_t index, bool last) override {
        address_entries.push_back({space, address, index, last});
    }
    void RecordMemberDefinition(std::uint32_t declaration, std::uint32_t definition,
                                std::uint64_t address) override {
        // A second definition of the same declaration replaces the first.
        member_definitions[declaration] = {definition, address};
    }
    void Abort(int message, const std::string& detail) override {
        aborts.emplace_back(message, detail);
        // Throwing keeps control from returning to the pass, and the test can still read the
        // message recorded above.
        throw std::runtime_error(detail);
    }
    // The offsets the name index holds for a name.
    std::vector<std::uint32_t> Indexed(const char* name) {
        const auto& found = names.Find(name);
        return std::vector<std::uint32_t>(found.begin(), found.end());
    }

    symbols::CDWARFEntryList entries;
    symbols::CDWARFStringPool pool;
    // Must stay below entries and pool: members are constructed in the order they are declared,
    // and the index is given both.
    symbols::NameIndex names{entries, pool};
    struct AddressEntry {
        int space;
        std::uint64_t address;
        std::uint32_t index;
        bool last;
    };
    std::vector<AddressEntry> address_entries;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint64_t>> member_definitions;
    std::vector<std::pair<int, std::string>> aborts;
    symbols::CDWARFBaseTypes::temp_s temp;
    symbols::SortedVector<std::uint32_t> scopes{"scopes"};
    std::map<std::uint32_t, std::uint32_t> specifications;
    std::map<std::uint32_t, const char*> linkage_names;
    std::map<std::uint32_t, std::uint64_t> offset_overlays;
    std::vector<TestSection> sections;
    // Addresses in an overlay of the file that no section of the table holds.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> overlay_ranges;
    // On by default, so a test that expects a warning for each record has to turn it off before
    // the run.
    bool suppress = true;
    std::vector<std::pair<int, std::string>> warnings;
    struct StageRecord {
        int stage;
        std::int64_t total, step;
    };
    std::vector<StageRecord> stages;
    int ticks = 0;
    std::vector<std::string> phases;
    std::vector<std::pair<std::uint32_t, int>> scope_codes;
    std::vector<std::pair<std::uint64_t, bool>> lookups;
};

} // namespace function_pass_testing
