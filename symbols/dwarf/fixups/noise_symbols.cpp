// The noise removal: declarations the symbol processor noted as possibly describing nothing the
// program has (a declaration without a linkage name, an extern in a function that has no code)
// are kept when an address is found for them, else hidden with what they hold.

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/elf_lo_symbol_table.h"

#include <deque>
#include <string>
#include <vector>

namespace symbols {

namespace {

constexpr int kNoiseSymbolsStage = 47420;
// The attribute bits of an ELF symbol's handle that bar it from an address another symbol has.
constexpr std::uint64_t kBarredLinkageSymbol = 0x0c;

bool NoiseHasName(const CDWARFEntry& e) {
    return e.name != nullptr && *e.name != '\0';
}

} // namespace

void CDWARF::RemovePossibleNoiseSymbols() {
    const Guard guard(mutex_);
    // The list is copied: finding an address names entries, which must not move it.
    const temp_s* workspace = TempState();
    const std::vector<std::uint32_t> candidates = workspace == nullptr
                                                      ? std::vector<std::uint32_t>()
                                                      : workspace->possible_noise_symbols.items;
    if (candidates.empty())
        return;
    ReportMemory("RemovePossibleNoiseSymbols");
    StartProgressStage(kNoiseSymbolsStage, static_cast<std::int64_t>(candidates.size()), 0);
    for (const std::uint32_t number : candidates) {
        CDWARFEntry* candidate = entries_.At(number);
        if (candidate == nullptr || keepNoiseCandidate(*candidate))
            AdvanceProgress();
        else
            HideEntry(*candidate, true);
    }
}

bool CDWARF::keepNoiseCandidate(CDWARFEntry& c) {
    const CDWARFEntry* parent = entries_.At(c.parent);
    if (c.value_kind != CDWARFEntry::vk_nv)
        return !(c.symbol_kind == CDWARFEntry::ek_suc_memb && parent != nullptr &&
                 !NoiseHasName(*parent));
    if (parent == nullptr)
        return false;
    switch (parent->symbol_kind) {
    case CDWARFEntry::ek_tag: {
        // Only inside named namespaces all the way up to the unit.
        bool namespaces = true;
        const auto named = [](const CDWARFEntry& e) {
            return e.symbol_kind == CDWARFEntry::ek_tag &&
                   e.namespace_kind == CDWARFEntry::nk_named;
        };
        if (!named(*parent))
            return false;
        entries_.ForEachAncestor(*parent, [&](const CDWARFEntry& e) {
            if (e.symbol_kind == CDWARFEntry::ek_src_file)
                return false;
            namespaces = named(e);
            return namespaces;
        });
        return namespaces && FindNoiseSymbolAddress(c);
    }
    case CDWARFEntry::ek_func:
    case CDWARFEntry::ek_lexblk:
        return parent->value_kind != CDWARFEntry::vk_nv && parent->value != parent->value2;
    case CDWARFEntry::ek_typedef:
        return parent->type_kind != CDWARFEntry::tk_func;
    case CDWARFEntry::ek_src_file:
        return FindNoiseSymbolAddress(c);
    default:
        return false;
    }
}

bool CDWARF::FindNoiseSymbolAddress(CDWARFEntry& c) {
    const Guard guard(mutex_);
    const bool variable = c.symbol_kind == CDWARFEntry::ek_var;
    const bool function =
        c.symbol_kind == CDWARFEntry::ek_typedef && c.type_kind == CDWARFEntry::tk_func;
    if (!variable && !function)
        return false;
    std::string name = NoiseHasName(c) ? c.name : "";
    if (name.empty() && die_reader_->Seek(c.offset) && die_reader_->FindAttribute(at_name)) {
        const char* read = die_reader_->ReadString();
        name = read == nullptr ? "" : read;
    }
    if (name.empty())
        return false;
    const auto adopt = [&](std::uint64_t address, int space) {
        SetEntryName(c, name.c_str());
        c.value_kind = CDWARFEntry::vk_av;
        c.value = address;
        c.address_space = static_cast<std::int8_t>(space);
        InsertLabel(c, space, address, false);
        if (function) {
            c.symbol_kind = CDWARFEntry::ek_func;
            c.type_kind = CDWARFEntry::tk_invalid;
        }
        return true;
    };
    // A located entry of the same name and namespace path lends its address. The offsets are
    // copied: naming the candidate adds to them.
    const std::vector<std::uint32_t> offsets = Names().Find(name.c_str()).items;
    for (const std::uint32_t offset : offsets) {
        if (offset == c.offset)
            continue;
        CDWARFEntry* other = FindDIE(offset, false);
        if (other == nullptr || other == &c || other->value_kind != CDWARFEntry::vk_av ||
            !SameNamespacePath(entries_.At(other->parent), entries_.At(c.parent)))
            continue;
        return adopt(other->value, other->address_space);
    }
    // Else the ELF symbol of its linkage name.
    auto* symbols = dynamic_cast<CELFLoSymbolTable*>(LoSymbolTable());
    if (symbols == nullptr)
        return false;
    const char* linkage = LinkageNameOf(c.index);
    std::deque<handles::LoSymHandle> found;
    symbols->LookUp(linkage != nullptr && *linkage != '\0' ? linkage : name.c_str(), found, -2);
    const SymbolAddressMap& labels = processing_tables_->addresses;
    for (const handles::LoSymHandle& symbol : found) {
        const int space = symbols->AddressSpace(symbol);
        const std::uint64_t address = symbols->Value(symbol);
        if (space < 0) {
            SetEntryName(c, name.c_str());
            c.value = address;
            c.value_kind = CDWARFEntry::vk_cv;
            return true;
        }
        const auto in_space = labels.find(space);
        const bool labelled = in_space != labels.end() && in_space->second.count(address) != 0;
        if (!labelled || (c.scope_kind == CDWARFEntry::sk_global &&
                          (symbol.Index() & kBarredLinkageSymbol) == 0))
            return adopt(address, space);
    }
    return false;
}

} // namespace symbols
