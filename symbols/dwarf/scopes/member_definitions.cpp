// The out-of-class definitions of static data members and member functions: which class each
// definition belongs to, and the links between a member's declaration in its class (the proxy)
// and its definitions, found on first ask along the definitions' specification chains.

#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

// A class member whose definitions are looked for: a variable, or a member-function type.
bool HasStaticDefinitions(const CDWARFEntry& e) {
    return e.class_member &&
           (e.symbol_kind == CDWARFEntry::ek_var ||
            (e.symbol_kind == CDWARFEntry::ek_typedef && e.type_kind == CDWARFEntry::tk_func));
}

} // namespace

void CDWARF::AddClassMemberDefinition(const CDWARFEntry& cls, const CDWARFEntry& definition,
                                      std::uint64_t address) {
    const Guard guard(mutex_);
    class_definitions_[cls.name][cls.index].emplace(definition.index, address);
}

void CDWARF::RecordStaticMemberDefinition(CDWARFEntry& definition, CDWARFEntry& declaration) {
    const Guard guard(mutex_);
    if (!declaration.class_member || declaration.scope_kind != CDWARFEntry::sk_class)
        return;
    definition.class_member = true;
    definition.scope_kind = CDWARFEntry::sk_class;
    if (definition.value_kind != CDWARFEntry::vk_cv && definition.value_kind != CDWARFEntry::vk_av)
        return;
    if (const CDWARFEntry* cls = entries_.At(declaration.parent))
        AddClassMemberDefinition(*cls, definition, definition.value);
    // A linkage name is not kept in the value: a host pointer does not fit its low word, and
    // the linkage-name map answers it by entry number.
    if (const char* linkage = LinkageNameOf(definition.index)) {
        InternLinkageName(declaration, linkage);
        declaration.value2 = 0;
    }
}

void CDWARF::LinkDefinition(CDWARFEntry& declaration, CDWARFEntry& definition,
                            std::uint64_t address) {
    const Guard guard(mutex_);
    if (const CDWARFEntry* cls = entries_.At(declaration.parent))
        AddClassMemberDefinition(*cls, definition, address);
    proxy_to_static_[declaration.index].insert(definition.index);
    static_to_proxy_.emplace(definition.index, declaration.index);
}

const std::set<std::uint32_t>* CDWARF::StaticDefinitionsOf(CDWARFEntry& entry) {
    const Guard guard(mutex_);
    if (!HasStaticDefinitions(entry))
        return nullptr;
    auto known = proxy_to_static_.find(entry.index);
    if (known != proxy_to_static_.end())
        return &known->second;
    if (entry.statics_resolved)
        return nullptr;
    entry.statics_resolved = true;
    const CDWARFEntry* cls = entries_.At(entry.parent);
    if (cls == nullptr || cls->symbol_kind != CDWARFEntry::ek_tag ||
        cls->type_kind != CDWARFEntry::tk_sc)
        return nullptr;
    const auto named = class_definitions_.find(cls->name);
    if (named == class_definitions_.end())
        return nullptr;
    const auto members = named->second.find(cls->index);
    if (members == named->second.end())
        return nullptr;
    // The first recorded definition whose chain ends at the entry is its definition.
    for (const auto& definition : members->second) {
        if (FollowSpecificationChain(entries_.At(definition.first)) != &entry)
            continue;
        proxy_to_static_[entry.index].insert(definition.first);
        static_to_proxy_.emplace(definition.first, entry.index);
        return &proxy_to_static_[entry.index];
    }
    return nullptr;
}

CDWARFEntry* CDWARF::ProxyOf(CDWARFEntry& definition) {
    const Guard guard(mutex_);
    const auto known = static_to_proxy_.find(definition.index);
    if (known != static_to_proxy_.end())
        return entries_.At(known->second);
    CDWARFEntry* proxy = FollowSpecificationChain(&definition);
    if (proxy == nullptr || StaticDefinitionsOf(*proxy) == nullptr)
        return nullptr;
    proxy_to_static_[proxy->index].insert(definition.index);
    return entries_.At(static_to_proxy_.emplace(definition.index, proxy->index).first->second);
}

CDWARFEntry* CDWARF::ProxyOfMember(CDWARFEntry& definition) {
    return definition.class_member ? ProxyOf(definition) : nullptr;
}

CDWARFEntry* CDWARF::MemberDefinition(CDWARFEntry& member) {
    const Guard guard(mutex_);
    const std::set<std::uint32_t>* definitions = StaticDefinitionsOf(member);
    return definitions == nullptr || definitions->empty() ? nullptr
                                                          : entries_.At(*definitions->begin());
}

CDWARFEntry* CDWARF::MemberFunctionDefinition(CDWARFEntry& member) {
    const Guard guard(mutex_);
    if (!member.class_member)
        return nullptr;
    if (member.symbol_kind != CDWARFEntry::ek_func)
        return MemberDefinition(member);
    // A method read as a function: only definitions linked to it directly are known.
    const auto known = proxy_to_static_.find(member.index);
    return known == proxy_to_static_.end() || known->second.empty()
               ? nullptr
               : entries_.At(*known->second.begin());
}

} // namespace symbols
