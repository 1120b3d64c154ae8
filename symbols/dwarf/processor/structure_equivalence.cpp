#include "symbols/dwarf/processor/structure_equivalence.h"

#include <algorithm>
#include <iterator>

#include <boost/format.hpp>

#include "objfile/obj_file_messages.h"

namespace symbols {

void CStructureEquivalence::EquivalenceStructures() {
    CDWARFBaseTypes::StructureGroupMap& groups = reader_.StructureGroups();
    const auto total = static_cast<std::int64_t>(groups.size());
    if (total == 0)
        return;
    reader_.StartProgress(kProgressStage, total, 1);
    for (auto& [name, group] : groups) {
        if (name != nullptr && *name != '\0') {
            MergeEquivalentStructures(name, group);
        } else {
            for (std::uint32_t index : group)
                reader_.RegisterStructure(index);
        }
        reader_.AdvanceProgress();
    }
}

void CStructureEquivalence::MergeEquivalentStructures(const char* name,
                                                      const SortedVector<std::uint32_t>& group) {
    CDWARFEntryList& entries = reader_.Entries();
    std::vector<std::uint32_t> remaining(group.begin(), group.end());
    while (!remaining.empty()) {
        const std::uint32_t first = remaining.front();
        std::vector<std::uint32_t> others;
        for (auto g = remaining.begin() + 1; g != remaining.end(); ++g)
            if (!AreEquivalent(first, *g))
                others.push_back(*g);
        SortedVector<std::uint32_t> cls;
        if (others.empty())
            cls.items = remaining;
        else
            std::set_difference(remaining.begin(), remaining.end(), others.begin(), others.end(),
                                std::back_inserter(cls.items));
        reader_.StructureClasses()[name].push_back(cls);
        reader_.RegisterStructure(cls.items.front());
        const bool bases = std::any_of(cls.begin(), cls.end(), [&](std::uint32_t i) {
            const CDWARFEntry* e = entries.At(i);
            return e != nullptr && e->has_bases;
        });
        if (bases)
            for (std::uint32_t i : cls)
                if (CDWARFEntry* e = entries.At(i))
                    e->has_bases = true;
        std::vector<std::uint32_t> copies;
        for (auto i = cls.begin() + 1; i != cls.end(); ++i)
            if (const CDWARFEntry* e = entries.At(*i))
                copies.push_back(e->offset);
        if (!copies.empty())
            reader_.Names().RemoveAll(name, copies);
        remaining.swap(others);
    }
}

bool CStructureEquivalence::AreEquivalent(std::uint32_t p, std::uint32_t q) {
    if (q < p)
        std::swap(p, q);
    if (p == q)
        return true;
    CDWARFEntryList& entries = reader_.Entries();
    CDWARFEntry* a = entries.At(p);
    CDWARFEntry* b = entries.At(q);
    if (a == nullptr || b == nullptr)
        return false;
    const unsigned depth = entries.Depth(*a, false);
    if (depth != entries.Depth(*b, false))
        return false;
    return CheckEquivalent(entries.Find(a, CDWARFEntry::ek_src_file), depth, *a, *b);
}

bool CStructureEquivalence::CheckEquivalent(CDWARFEntry* unit, unsigned depth, CDWARFEntry& s1,
                                            CDWARFEntry& s2) {
    const CEquivalenceServices::Comparison answer =
        reader_.StructuresEquivalent(unit, depth, s1, s2);
    if (answer.equivalent)
        return true;
    if (!answer.report)
        return false;
    CDWARFEntry* other_unit = reader_.Entries().Find(&s2, CDWARFEntry::ek_src_file);
    // Two definitions in one unit are no breach; asking the register first would spend the
    // unit's one warning on them.
    if (other_unit == unit)
        return false;
    const std::uint32_t key = unit == nullptr ? kNoEntry : unit->index;
    if (reader_.AlreadyReported(kOneDefinitionMessage, key))
        return false;
    boost::format detail(ObjFileMessageText(kOneDefinitionDetail));
    detail.exceptions(boost::io::no_error_bits);
    detail % (unit == nullptr ? "" : unit->name) % s1.name %
        (other_unit == nullptr ? "" : other_unit->name) % s2.name;
    reader_.ReportWarning(kOneDefinitionMessage, detail.str());
    return false;
}

} // namespace symbols
