#pragma once

// The reader's side of the entry location answers as the tests set it: an entry store, a DIE
// decoder answering tags, form classes, constants, references and blocks from tables by offset
// (counting its seeks), code in [0x1000, 0x2000), and the remaining answers from fields.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/locations/entry_locations.h"

namespace dwarf_testing {

using symbols::CDWARFEntry;

// One attribute of a stand-in DIE: its code, its form class and its constant, reference or
// block value.
struct LocationAttribute {
    symbols::DIEAttribute code;
    symbols::FormClass form;
    std::uint64_t value = 0;
    std::vector<std::uint8_t> block;
};

// A DIE decoder answering from tables by offset, counting its seeks.
class LocationDIE : public symbols::CDWARFDIE {
public:
    std::map<std::uint32_t, symbols::DIEKind> tags;
    std::map<std::uint32_t, std::vector<LocationAttribute>> attributes;
    int seeks = 0;
    // The offset sought last.
    std::uint32_t positioned = symbols::kNoEntry;

    std::uint64_t SectionSize() override { return 0x10000; }
    bool Seek(std::uint32_t offset) override {
        ++seeks;
        found_ = nullptr;
        positioned = offset;
        return tags.count(offset) != 0 || attributes.count(offset) != 0;
    }
    symbols::DIEKind ReadTag() override {
        const auto at = tags.find(positioned);
        return at == tags.end() ? symbols::dk_invalid : at->second;
    }
    symbols::FormClass FormClass() override {
        return found_ != nullptr ? found_->form : symbols::fc_invalid;
    }
    std::uint64_t ReadReference() override { return found_ != nullptr ? found_->value : 0; }
    std::uint64_t ReadConstant() override { return found_ != nullptr ? found_->value : 0; }
    std::uint32_t ReadBlock(const std::uint8_t*& bytes) override {
        bytes = found_ != nullptr ? found_->block.data() : nullptr;
        return found_ != nullptr ? static_cast<std::uint32_t>(found_->block.size()) : 0;
    }
    bool FindAttribute(symbols::DIEAttribute code) override {
        const symbols::DIEAttribute codes[] = {code, static_cast<symbols::DIEAttribute>(0)};
        return FindAnyAttribute(codes);
    }
    bool FindAnyAttribute(const symbols::DIEAttribute* codes) override {
        std::uint32_t count = 0;
        while (codes[count] != 0)
            ++count;
        return FindAttributeIndex(codes, count);
    }
    bool FindAttributeIndex(const symbols::DIEAttribute* codes, std::uint32_t& count) override {
        found_ = nullptr;
        const auto at = attributes.find(positioned);
        if (at == attributes.end())
            return false;
        for (const LocationAttribute& attribute : at->second)
            for (std::uint32_t i = 0; i < count; ++i)
                if (codes[i] == attribute.code) {
                    found_ = &attribute;
                    count = i;
                    return true;
                }
        return false;
    }

private:
    const LocationAttribute* found_ = nullptr;
};

// The reader's side: an entry store, the decoder above, code in [0x1000, 0x2000), and the
// answers the test sets.
class LocationServices : public symbols::CEntryLocationServices {
public:
    symbols::CDWARFEntryList entries;
    LocationDIE die;
    std::vector<std::pair<int, std::string>> warnings;
    bool last_pass = false;
    int producer = 1;
    int entry_size = 4;
    std::map<std::uint32_t, std::uint32_t> definitions;
    std::unique_ptr<symbols::CDWARF2LocationList> lists;
    int type_queries = 0;

    // Appends an entry with its number, offset and parent (linking it as the last child).
    CDWARFEntry& Add(std::uint32_t offset, int kind, std::uint32_t parent = symbols::kNoEntry) {
        CDWARFEntry entry;
        entry.offset = offset;
        entry.index = static_cast<std::uint32_t>(entries.size());
        entry.symbol_kind = static_cast<std::uint8_t>(kind);
        entry.parent = parent;
        if (CDWARFEntry* owner = entries.At(parent)) {
            if (owner->first_child == symbols::kNoEntry)
                owner->first_child = entry.index;
            else
                entries.At(owner->last_child)->next_sibling = entry.index;
            owner->last_child = entry.index;
        }
        return entries.push_back(entry);
    }

    symbols::CDWARFEntryList& Entries() override { return entries; }
    symbols::CDWARFDIE& Decoder() override { return die; }
    CDWARFEntry* FindDIE(std::uint32_t offset, bool position) override {
        for (CDWARFEntry& entry : entries)
            if (entry.offset == offset) {
                if (position)
                    die.Seek(offset);
                return &entry;
            }
        return nullptr;
    }
    bool Is64BitAddress() override { return false; }
    bool IsBigEndian() override { return false; }
    int Producer() override { return producer; }
    int ProcessorFamily() override { return 5; }
    int Machine() override { return 8; }
    std::int32_t AddressKind() override { return 2; }
    bool InSection(std::uint64_t address) override { return address >= 0x1000 && address < 0x2000; }
    int EntrySize(const CDWARFEntry&) override { return entry_size; }
    int BaseTypeSize(int) override { return 4; }
    std::uint32_t UnitStart(const CDWARFEntry&) override { return 0; }
    CDWARFEntry* ScopeEntryAt(std::uint64_t) override { return nullptr; }
    handles::HiSymHandle SymbolHandleOf(const CDWARFEntry&) override {
        return handles::NullHiSymHandle();
    }
    std::uint64_t IndexedAddress(const CDWARFEntry*, std::uint64_t) override {
        return ~std::uint64_t(0);
    }
    ObjFileExprPtr CallFrameAddress(std::uint64_t) override { return nullptr; }
    // Register rules by register number; the frame reader is missing when has_frames is false.
    bool has_frames = true;
    std::map<int, std::vector<std::pair<int, std::uint64_t>>> rules;
    ObjFileExprPtr RegisterRule(int reg, std::uint64_t) override {
        if (!has_frames)
            return nullptr;
        auto rule = std::make_shared<symbols::CELFLocation>();
        const auto at = rules.find(reg);
        if (at != rules.end())
            for (const auto& value : at->second)
                rule->Append(value.first, value.second);
        return rule;
    }
    bool InLastPass() override { return last_pass; }
    void ReportWarning(int number, const std::string& detail) override {
        warnings.emplace_back(number, detail);
    }
    symbols::CDWARF2LocationList* LocationLists() override { return lists.get(); }
    CDWARFEntry* MemberDefinition(const CDWARFEntry& member) override {
        const auto at = definitions.find(member.index);
        return at != definitions.end() ? entries.At(at->second) : nullptr;
    }
    CDWARFEntry* MemberFunctionDefinition(const CDWARFEntry& member) override {
        return MemberDefinition(member);
    }
    ObjFileExprPtr SyntheticMemberLocation(std::uint32_t) override { return nullptr; }
    std::uint64_t LowestStart(const CDWARFEntry& function) override { return function.value; }
    std::uint64_t AnalyseType(CDWARFEntry& entry, bool, std::uint64_t) override {
        ++type_queries;
        return std::uint64_t(entry.index) << 8;
    }
    // Entry types by their own number, marked 0x77.
    std::uint64_t TypeIndexOfEntry(const CDWARFEntry& entry) override {
        return (std::uint64_t(entry.index) << 8) | 0x77;
    }
    bool IsBadTypeIndex(std::uint64_t index) override { return (index & 0xff) == 0xff; }
};

} // namespace dwarf_testing
