#include <algorithm>
#include <cstring>
#include <iterator>

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_progress.h"
#include "objfile/support/address_ranges.h"
#include "symbols/elf_lo_symbol_table.h"

namespace symbols {

namespace {

constexpr std::uint64_t no_address = ~std::uint64_t(0);
constexpr int mips_family = 5;

int binding_rank(std::uint64_t index) {
    switch (index & lo_binding_mask) {
    case 0:
        return 0; // global
    case 0x08:
        return 1; // weak
    case lo_binding_local:
        return 2;
    default:
        return 3; // invalid
    }
}

// An absolute symbol that names a file or a path rather than a place.
bool names_a_file(const char* name) {
    if (std::strchr(name, '/') != nullptr || std::strstr(name, "..") != nullptr)
        return true;
    const std::size_t length = std::strlen(name);
    for (const char* suffix : {".c", ".o", ".S", ".cpp", ".cc", ".cxx"}) {
        const char* at = std::strstr(name, suffix);
        if (at != nullptr && std::size_t(at - name) + std::strlen(suffix) == length)
            return true;
    }
    return false;
}

} // namespace

CELFLoSymbolTableImpl::CELFLoSymbolTableImpl(CELFLoSymbolTable& table) : table_(table) {}

bool CELFLoSymbolTableImpl::NameEqual::operator()(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

std::uint32_t CELFLoSymbolTableImpl::ELFNameHash(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        h = (h << 4) +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
        const std::uint32_t g = h & 0xf0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

bool CELFLoSymbolTableImpl::PreferredOrder(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t da = a & lo_definition_mask;
    const std::uint64_t db = b & lo_definition_mask;
    if (da != db)
        return da < db;
    return binding_rank(a) < binding_rank(b);
}

void CELFLoSymbolTableImpl::place_label(std::vector<std::uint64_t>& list, std::uint64_t index,
                                        const char* name) {
    if (name[0] == '.' || name[0] == '$') {
        list.push_back(index);
    } else if (name[0] == '_') {
        const auto at = std::find_if(list.begin(), list.end(), [&](std::uint64_t other) {
            const char c = table_.NameAt(CELFLoSymbolTable::SymbolIndexOf(other))[0];
            return c == '.' || c == '$';
        });
        list.insert(at, index);
    } else {
        list.insert(list.begin(), index);
    }
}

bool CELFLoSymbolTableImpl::InitLookup() {
    const bool was_built = built_;
    built_ = true;
    if (was_built || table_.Elements() == 0)
        return built_;
    CELFRawSymbolTable& raw = table_.Raw();
    CELFObj& file = table_.ELFFile();
    const bool mips = file.ProcessorFamily() == mips_family;
    CObjFileProgress& progress = file.Progress();
    const int stage = raw.IsDynamic() ? progress_phase_dlabels : progress_phase_labels;
    const std::int64_t elements = table_.Elements();
    const std::int64_t step = elements <= 99 ? 1 : elements / 100;
    const std::int64_t every = 0;
    progress.StartStage(stage, elements, &step, &every);
    labels_.reserve(raw.Count());
    names_.reserve(raw.Count());
    for (std::uint32_t i = 1; i < raw.Count(); ++i) {
        const LoSymbolKind k = raw.Kind(i);
        const LoSymbolKind d = k & lo_definition_mask;
        const char* name = table_.NameAt(i);
        const bool candidate =
            *name != '\0' && (d == lo_definition_absolute ||
                              ((k & lo_kind_mask) != 0 &&
                               (d == 0 || (raw.IsDynamic() && d == lo_definition_undefined))));
        if (candidate && !(d == lo_definition_absolute && names_a_file(name))) {
            std::uint64_t address = table_.ValueAt(i);
            if (mips && (k & lo_kind_mask) == 3)
                address &= ~std::uint64_t(1);
            const std::uint32_t space = static_cast<std::uint32_t>(table_.AddressSpaceAt(i));
            const std::uint64_t section = table_.SectionIndexAt(i);
            const std::uint64_t index = CELFLoSymbolTable::HandleIndexOf(i, k);
            // An assembler's local label (.L) names a branch target inside a function, never
            // what sits at an address: it is found by name but never by address.
            const bool local_label =
                (k & lo_binding_mask) == lo_binding_local && name[0] == '.' && name[1] == 'L';
            if (!local_label)
                place_label(addresses_[space][Key(address, section)], index, name);
            labels_[index] = std::make_pair(space, address);
            names_[name][space].push_back(index);
        }
        progress.Step(1);
    }
    if (mips)
        record_function_modes();
    progress.FinishStage(stage);
    return built_;
}

void CELFLoSymbolTableImpl::record_function_modes() {
    const auto space = addresses_.find(0);
    if (space == addresses_.end())
        return;
    CELFObj& file = table_.ELFFile();
    for (const auto& key : space->second) {
        for (const std::uint64_t index : key.second) {
            if ((index & lo_kind_mask) != 3)
                continue;
            const std::uint64_t size = Size(index);
            if (static_cast<std::int64_t>(size) < 0)
                continue;
            const bool compressed = table_.IsCompressedAt(CELFLoSymbolTable::SymbolIndexOf(index));
            (compressed ? file.CompressedCodeRanges() : file.OtherCodeRanges())
                .AddRange(key.first.first, size);
        }
    }
}

std::vector<const char*> CELFLoSymbolTableImpl::AllNames() {
    std::vector<const char*> out;
    out.reserve(names_.size());
    for (const auto& n : names_)
        out.push_back(n.first);
    return out;
}

std::uint64_t CELFLoSymbolTableImpl::LabelAddr(std::uint64_t index) {
    const auto at = labels_.find(index);
    return at == labels_.end() ? no_address : at->second.second;
}

bool CELFLoSymbolTableImpl::FindLabelAddr(std::uint64_t index, std::uint64_t& address) {
    address = LabelAddr(index);
    return labels_.count(index) != 0;
}

std::uint64_t CELFLoSymbolTableImpl::Size(std::uint64_t index) {
    const auto at = labels_.find(index);
    if (at == labels_.end())
        return 0;
    const std::uint32_t symbol = CELFLoSymbolTable::SymbolIndexOf(index);
    const std::uint64_t raw = table_.RawSizeAt(symbol);
    if (raw != 0)
        return raw;
    const auto space = addresses_.find(at->second.first);
    if (space == addresses_.end())
        return 0;
    const std::uint64_t address = at->second.second;
    const std::uint64_t section = table_.SectionIndexAt(symbol);
    auto next = space->second.upper_bound(Key(address, section));
    if (next == space->second.end())
        return 0;
    // A label without a size reaches the next label of its section, never past the section's
    // end; one the linker placed outside its own section (_fdata after an empty section, _gp)
    // covers nothing.
    CELFSectionTable& sections = table_.Sections();
    const std::uint64_t start = sections.AddressAt(section);
    const std::uint64_t end =
        start + static_cast<std::uint64_t>(std::int64_t(sections.SizeAt(section)));
    if (address < start || address >= end)
        return 0;
    if (next->first.second != section)
        return end - address;
    return std::min(next->first.first, end) - address;
}

std::vector<const CELFLoSymbolTableImpl::Keys*>
CELFLoSymbolTableImpl::spaces_of(int address_space) const {
    std::vector<const Keys*> out;
    if (address_space == -2) {
        for (const auto& s : addresses_)
            out.push_back(&s.second);
        return out;
    }
    const auto at = addresses_.find(static_cast<std::uint32_t>(address_space));
    if (at != addresses_.end() && !at->second.empty())
        out.push_back(&at->second);
    return out;
}

int CELFLoSymbolTableImpl::Labels(std::uint64_t address, int kind, std::deque<std::uint64_t>& out,
                                  int address_space, bool) {
    const std::size_t before = out.size();
    for (const Keys* keys : spaces_of(address_space)) {
        auto first = keys->lower_bound(Key(address, 0));
        auto last = first;
        if (first == keys->end()) {
            if (kind == 2 || kind == 3)
                continue;
            first = std::prev(keys->end());
            last = keys->end();
        } else if (first->first.first == address) {
            while (last != keys->end() && last->first.first == address)
                ++last;
        } else if (kind == 1) {
            if (first == keys->begin())
                continue;
            last = first;
            --first;
        } else if (kind == 3) {
            last = std::next(first);
        } else {
            continue;
        }
        // Only-active selection needs the overlay state of the file's memory, which this
        // file's model does not keep: every section counts as present.
        for (auto k = first; k != last; ++k)
            out.insert(out.end(), k->second.begin(), k->second.end());
    }
    if (!out.empty())
        std::stable_sort(out.begin(), out.end(), PreferredOrder);
    return static_cast<int>(out.size() - before);
}

int CELFLoSymbolTableImpl::Labels(std::uint64_t from, std::uint64_t to,
                                  std::vector<std::pair<std::uint64_t, std::uint64_t>>& out,
                                  int address_space, bool) {
    int added = 0;
    for (const Keys* keys : spaces_of(address_space)) {
        auto k = keys->lower_bound(Key(from, 0));
        auto end = keys->lower_bound(Key(to, 0));
        if (end != keys->end() && end->first.first == to)
            ++end;
        for (; k != end && k != keys->end(); ++k) {
            if (k->second.empty())
                continue;
            out.emplace_back(k->first.first, k->second.front());
            ++added;
        }
    }
    return added;
}

int CELFLoSymbolTableImpl::LookUp(const char* name, std::deque<std::uint64_t>& out,
                                  int address_space) {
    if (name == nullptr)
        return 0;
    const auto at = names_.find(name);
    if (at == names_.end())
        return 0;
    const std::size_t before = out.size();
    for (const auto& space : at->second)
        if (address_space == -2 || space.first == static_cast<std::uint32_t>(address_space))
            out.insert(out.end(), space.second.begin(), space.second.end());
    if (!out.empty())
        std::stable_sort(out.begin(), out.end(), PreferredOrder);
    return static_cast<int>(out.size() - before);
}

int CELFLoSymbolTableImpl::FunctionAt(std::uint64_t address, std::uint64_t& end,
                                      std::deque<std::uint64_t>& out, int address_space,
                                      bool present) {
    std::uint64_t a = address;
    std::deque<std::uint64_t> local;
    for (;;) {
        local.clear();
        if (Labels(a, 1, local, address_space, present) == 0)
            return 0;
        for (const std::uint64_t h : local) {
            if ((h & lo_kind_mask) != 3 || (h & lo_definition_mask) != 0)
                continue;
            const std::uint64_t start = table_.ValueAt(CELFLoSymbolTable::SymbolIndexOf(h));
            const std::uint64_t stop = start + Size(h);
            if (stop <= start) {
                if (start != address)
                    return 0;
            } else if (start <= address && address < stop) {
            } else if (stop < address) {
                end = stop;
                return 0;
            } else {
                continue;
            }
            out.push_back(h);
            return static_cast<int>(out.size());
        }
        // Go on below the address the keys looked at hold: for a compressed-code function
        // st_value is its label address plus one, so st_value - 1 would find the same key again.
        const std::uint64_t label = LabelAddr(local.front());
        if (label == 0 || label == no_address)
            return 0;
        a = label - 1;
        if (a >= address)
            return 0;
        const std::uint64_t lowest = table_.Sections().LowestAddress();
        if (lowest != 0 && a < lowest)
            return 0;
    }
}

} // namespace symbols
