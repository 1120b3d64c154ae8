#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

constexpr int kMaxLocationOperations = 1 << 16;

int CompareMemberNames(const char* a, const char* b) {
    return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

} // namespace

void CDWARF::MakeMemberSet(MembersHalf& half, bool base, CDWARF& reader) {
    half.delivered.clear();
    half.set.reset();
    const std::pmr::polymorphic_allocator<char> pool(&reader.members_pool_);
    if (base)
        half.set = std::allocate_shared<set_sucbasemembers_type>(pool, reader);
    else
        half.set = std::allocate_shared<set_members_type>(pool, reader);
}

bool CDWARF::LocationOperations(const CDWARFEntry& entry, std::vector<CObjFileExpr::Operand>& out) {
    const Guard guard(mutex_);
    out.clear();
    ObjFileExprPtr location = EntryLocation(entry);
    if (!location)
        return false;
    location->Rewind();
    CObjFileExpr::Operand operand;
    // An expression is finite, but the walk is bounded all the same.
    for (int steps = 0; steps < kMaxLocationOperations; ++steps) {
        const std::int32_t kind = location->Next(operand);
        if (kind == CObjFileExpr::ok_end || kind == CObjFileExpr::ok_invalid)
            break;
        out.push_back(operand);
    }
    location->Rewind();
    return true;
}

int CDWARF::CompareLocations(const CDWARFEntry& a, const CDWARFEntry& b) {
    const Guard guard(mutex_);
    std::vector<CObjFileExpr::Operand> ta, tb;
    const bool ha = LocationOperations(a, ta);
    const bool hb = LocationOperations(b, tb);
    if (ha != hb)
        return ha ? 1 : -1;
    if (std::lexicographical_compare(ta.begin(), ta.end(), tb.begin(), tb.end()))
        return -1;
    if (std::lexicographical_compare(tb.begin(), tb.end(), ta.begin(), ta.end()))
        return 1;
    return 0;
}

bool CDWARF::set_members_type::Order::operator()(const CDWARFEntry* a, const CDWARFEntry* b) const {
    if (const int names = CompareMemberNames(a->name, b->name); names != 0)
        return names < 0;
    if (a->symbol_kind != b->symbol_kind)
        return a->symbol_kind < b->symbol_kind;
    if (a->value_kind != b->value_kind)
        return a->value_kind < b->value_kind;
    if (a->value_kind != CDWARFEntry::vk_lv)
        return !bases && a->value < b->value;
    // Base-class entries are one when named alike; unnamed located ones are told apart by
    // their locations, then by the names of their origins.
    if (bases && *a->name != 0)
        return false;
    if (const int locations = reader->CompareLocations(*a, *b); locations != 0)
        return locations < 0;
    if (!bases)
        return false;
    const CDWARFEntry* oa = reader->Entries().At(a->target);
    const CDWARFEntry* ob = reader->Entries().At(b->target);
    if (oa == nullptr || ob == nullptr)
        return oa == nullptr && ob != nullptr;
    return CompareMemberNames(oa->name, ob->name) < 0;
}

bool CDWARF::set_members_type::Insert(CDWARFEntry* entry) {
    if (entry == nullptr)
        return false;
    const Guard guard(reader_->Mutex());
    return members_.insert(entry).second;
}

std::vector<CDWARFEntry*> CDWARF::set_members_type::Members() const {
    return std::vector<CDWARFEntry*>(members_.begin(), members_.end());
}

std::ostream& CDWARF::set_members_type::Print(std::ostream& out, const char* title) {
    const char* text = title == nullptr ? "" : title;
    if (members_.key_comp().bases) {
        // Base members: the title on a line of its own when there is one, then a line each.
        if (*text != '\0') {
            out << text;
            if (!members_.empty())
                out << '\n';
        }
        for (const CDWARFEntry* e : members_)
            WriteEntryLine(*e, out, elp_all) << '\n';
        return out;
    }
    // Members: the title, then each member on a line of its own, without a final line end.
    out << text;
    for (const CDWARFEntry* e : members_)
        WriteEntryLine(*e, out << '\n', elp_all);
    return out;
}

bool CDWARF::NamespaceMarkersMatch(const CDWARFEntry& a, const CDWARFEntry& b, int mode) {
    const int ma = a.namespace_kind;
    const int mb = b.namespace_kind;
    if (ma == 0)
        return mb == 0;
    if (mb == 0)
        return false;
    if (ma == 2)
        return mb == 2 && CompareMemberNames(a.name, b.name) == 0;
    return (mb == 1 || mb == 3) && mode == 1;
}

bool CDWARF::ClassKindsMatch(const CDWARFEntry& a, const CDWARFEntry& b) {
    if (a.namespace_kind != 0 && b.namespace_kind != 0)
        return true;
    if (a.symbol_kind != CDWARFEntry::ek_tag || b.symbol_kind != CDWARFEntry::ek_tag)
        return false;
    return (a.type_kind == CDWARFEntry::tk_sc || a.type_kind == CDWARFEntry::tk_union) &&
           a.type_kind == b.type_kind;
}

bool CDWARF::NamespaceAndClassMatch(const CDWARFEntry& a, const CDWARFEntry& b,
                                    bool& kind_mismatch) {
    const bool markers = NamespaceMarkersMatch(a, b, 1);
    if (markers && !ClassKindsMatch(a, b)) {
        kind_mismatch = true;
        return false;
    }
    return markers;
}

bool CDWARF::SameEnclosingChain(const CDWARFEntry& a, const CDWARFEntry& b,
                                const CDWARFEntry* stop) {
    const Guard guard(mutex_);
    const CDWARFEntry* x = &a;
    const CDWARFEntry* y = &b;
    for (std::size_t steps = entries_.size() + 1; steps != 0; --steps) {
        if (stop != nullptr && entries_.At(x->parent) == stop)
            return true;
        x = entries_.At(x->parent);
        y = entries_.At(y->parent);
        if (x == nullptr || y == nullptr)
            return false;
        if (!NamespaceMarkersMatch(*x, *y, 0) || CompareMemberNames(x->name, y->name) != 0 ||
            x->symbol_kind != y->symbol_kind || x->type_kind != y->type_kind)
            return false;
    }
    return false;
}

bool CDWARF::EquivalentDefinitions(const CDWARFEntry* stop, int mode, const CDWARFEntry& a,
                                   const CDWARFEntry& b, bool& kind_mismatch) {
    if (mode == 1 && !NamespaceAndClassMatch(a, b, kind_mismatch))
        return false;
    if (!SameEnclosingChain(a, b, stop))
        return false;
    return ClassKindsMatch(a, b);
}

bool CDWARF::SameDataLayout(const CDWARFEntry& a, const CDWARFEntry& b, bool* b_has_more) {
    const Guard guard(mutex_);
    const auto data_members = [&](const CDWARFEntry& s, bool* more) {
        std::vector<const CDWARFEntry*> members;
        entries_.ForEachChild(s, [&](const CDWARFEntry& c) {
            if (c.symbol_kind == CDWARFEntry::ek_suc_memb)
                members.push_back(&c);
            else if (more != nullptr)
                *more = true;
            return true;
        });
        return members;
    };
    if (b_has_more != nullptr)
        *b_has_more = false;
    const std::vector<const CDWARFEntry*> ma = data_members(a, nullptr);
    const std::vector<const CDWARFEntry*> mb = data_members(b, b_has_more);
    if (ma.size() != mb.size())
        return false;
    for (std::size_t i = 0; i < ma.size(); ++i) {
        const CDWARFEntry& x = *ma[i];
        const CDWARFEntry& y = *mb[i];
        if (CompareMemberNames(x.name, y.name) != 0 || x.type_kind != y.type_kind ||
            x.value_kind != y.value_kind || x.IsSynthetic() != y.IsSynthetic())
            return false;
        if (x.value_kind == CDWARFEntry::vk_lv ? CompareLocations(x, y) != 0 : x.value != y.value)
            return false;
    }
    return true;
}

bool CDWARF::SameNamespacePath(CDWARFEntry* a, CDWARFEntry* b) {
    const Guard guard(mutex_);
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    if (a->symbol_kind != b->symbol_kind)
        return false;
    for (std::size_t steps = entries_.size() + 1; steps != 0; --steps) {
        if (a->namespace_kind != 0) {
            if (b->namespace_kind == 0)
                return false;
            return NamespaceMarkersMatch(*a, *b, static_cast<int>(entries_.Depth(*a, true)));
        }
        if (b->namespace_kind != 0)
            return false;
        a = entries_.At(a->parent);
        b = entries_.At(b->parent);
        if (a == nullptr || b == nullptr)
            return a == nullptr && b == nullptr;
        if (a->symbol_kind != b->symbol_kind)
            return false;
    }
    return false;
}

} // namespace symbols
