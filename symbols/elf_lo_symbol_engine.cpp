/*
 * Indexes an ELF table's symbols twice, by address key and by name, and answers lookups by either.
 * InitLookup walks the records once, filling labels_ by symbol number, names_ in symbol order and,
 * through build_addresses, the key lists of each address space, which the address queries then
 * search by bisection. The names are hashed and sorted only when a name query first needs them.
 * Results are 64-bit indexes whose low byte is the symbol's kind, so they can be ranked and
 * filtered without reading a record. Everything else about a symbol comes from table_, whose
 * records must have been read before InitLookup runs.
 */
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

// Stands for "no label" in LabelAddr's answer, so a caller has to test for it before doing
// arithmetic on the address.
constexpr std::uint64_t no_address = ~std::uint64_t(0);
constexpr int mips_family = 5;

// A lower rank is preferred. Only the binding bits of the index's low byte are looked at, so a
// full handle index can be passed as it is.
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
    // The two marks count anywhere in the name, while a suffix counts only where its first
    // occurrence ends the name. For "main.cpp", ".c" is found at 4 and 4 + 2 is not 8, so it
    // fails, but ".cpp" gives 4 + 4 = 8 and matches; this is why the longer suffixes are listed
    // besides ".c".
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

// The classic ELF hash, kept to 28 bits: the top four bits are folded back in and cleared after
// each character. "ab" gives 0x61, then 0x610 + 0x62 = 0x672. Characters are taken as signed, so a
// byte from 0x80 up is subtracted in effect; the stored names and the name looked up must both go
// through this function to meet.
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

// A strict weak order, as the sorts need: the definition bits decide first, so a symbol placed in
// a section (0) comes before the other definitions, and the binding only breaks ties. Symbols
// equal in both stay in the order a stable sort found them.
bool CELFLoSymbolTableImpl::PreferredOrder(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t da = a & lo_definition_mask;
    const std::uint64_t db = b & lo_definition_mask;
    if (da != db)
        return da < db;
    return binding_rank(a) < binding_rank(b);
}

// A label at an address key, with its place among the key's labels: a plain name goes before
// those placed earlier, a name starting with '_' after the plain ones and a local one ('.', '$')
// last, each of those two in the order they were placed.
struct CELFLoSymbolTableImpl::PlacedLabel {
    std::uint32_t space;
    Key key;
    int group;
    std::uint32_t order;
    std::uint64_t index;

    bool operator<(const PlacedLabel& o) const {
        if (space != o.space)
            return space < o.space;
        if (key != o.key)
            return key < o.key;
        if (group != o.group)
            return group < o.group;
        // With "foo" as symbol 5, "_x" as 6 and "bar" as 7 at one key, the order becomes bar, foo,
        // _x. The first label of a key matters, because the range form of Labels reports only that
        // one.
        return group == 0 ? order > o.order : order < o.order;
    }
};

void CELFLoSymbolTableImpl::build_addresses(std::vector<PlacedLabel>& placed) {
    // A linker writes most symbols in address order.
    if (!std::is_sorted(placed.begin(), placed.end()))
        std::sort(placed.begin(), placed.end());
    // The key lists made below hold pointers into address_order_, so it has to be complete before
    // its data pointer is taken, and must not grow or be reordered afterwards.
    address_order_.reserve(placed.size());
    for (const PlacedLabel& p : placed)
        address_order_.push_back(p.index);
    const std::uint64_t* base = address_order_.data();
    // Each round takes one run of labels with equal space and key. As the input is sorted, every
    // space receives its keys in ascending order and without duplicates, which the bisections in
    // lower_key and upper_key depend on.
    for (std::size_t at = 0; at < placed.size();) {
        std::size_t next = at + 1;
        while (next < placed.size() && placed[next].space == placed[at].space &&
               placed[next].key == placed[at].key)
            ++next;
        addresses_[placed[at].space].push_back(KeyLabels{placed[at].key, {base + at, base + next}});
        at = next;
    }
}

// Finds the first key not below the given one. Keys compare by address and then by section, so
// Key(address, 0) leads to the first key at that address whatever its section.
CELFLoSymbolTableImpl::Keys::const_iterator CELFLoSymbolTableImpl::lower_key(const Keys& keys,
                                                                             const Key& key) {
    return std::lower_bound(keys.begin(), keys.end(), key,
                            [](const KeyLabels& k, const Key& v) { return k.first < v; });
}

// Finds the first key strictly above the given one, which may be at the same address in a section
// with a higher number.
CELFLoSymbolTableImpl::Keys::const_iterator CELFLoSymbolTableImpl::upper_key(const Keys& keys,
                                                                             const Key& key) {
    return std::upper_bound(keys.begin(), keys.end(), key,
                            [](const Key& v, const KeyLabels& k) { return v < k.first; });
}

const CELFLoSymbolTableImpl::Label* CELFLoSymbolTableImpl::label_of(std::uint64_t index) const {
    const std::uint32_t symbol = CELFLoSymbolTable::SymbolIndexOf(index);
    if (symbol >= labels_.size())
        return nullptr;
    // The index is rebuilt from the stored kind and must match exactly. An index with the right
    // symbol number but another kind byte, or one of a symbol that InitLookup passed over, has no
    // label.
    const Label& label = labels_[symbol];
    return label.named && CELFLoSymbolTable::HandleIndexOf(symbol, label.kind) == index ? &label
                                                                                        : nullptr;
}

bool CELFLoSymbolTableImpl::InitLookup() {
    const bool was_built = built_;
    // Set before any work, so a second call returns at once and does not append the names and
    // labels again. An empty table counts as built too.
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
    labels_.resize(raw.Count());
    names_.reserve(raw.Count());
    std::vector<PlacedLabel> placed;
    placed.reserve(raw.Count());
    // Symbol 0 is the reserved null entry of an ELF symbol table, so the walk starts at 1.
    for (std::uint32_t i = 1; i < raw.Count(); ++i) {
        const LoSymbolKind k = raw.Kind(i);
        const LoSymbolKind d = k & lo_definition_mask;
        const char* name = table_.NameAt(i);
        // An absolute symbol qualifies whatever its kind. Any other needs a non-zero kind and a
        // place in a section; undefined ones are let in for a dynamic table only, and common ones
        // not at all.
        const bool candidate =
            *name != '\0' && (d == lo_definition_absolute ||
                              ((k & lo_kind_mask) != 0 &&
                               (d == 0 || (raw.IsDynamic() && d == lo_definition_undefined))));
        if (candidate && !(d == lo_definition_absolute && names_a_file(name))) {
            std::uint64_t address = table_.ValueAt(i);
            // The low bit of a MIPS function's value marks compressed code and is not part of the
            // address. With it cleared, a function at 0x401 is keyed at 0x400, where its code
            // starts.
            if (mips && (k & lo_kind_mask) == 3)
                address &= ~std::uint64_t(1);
            // AddressSpaceAt gives -1 for an absolute symbol, which is stored as space 0xffffffff.
            // A query for space -1 is cast the same way in spaces_of and so finds those symbols.
            const std::uint32_t space = static_cast<std::uint32_t>(table_.AddressSpaceAt(i));
            const std::uint64_t section = table_.SectionIndexAt(i);
            const std::uint64_t index = CELFLoSymbolTable::HandleIndexOf(i, k);
            // An assembler's local label (.L) names a branch target inside a function, never
            // what sits at an address: it is found by name but never by address.
            const bool local_label =
                (k & lo_binding_mask) == lo_binding_local && name[0] == '.' && name[1] == 'L';
            if (!local_label) {
                const int group = name[0] == '.' || name[0] == '$' ? 2 : name[0] == '_' ? 1 : 0;
                placed.push_back(PlacedLabel{space, Key(address, section), group, i, index});
            }
            // Local labels are recorded here as well, so that an index obtained from LookUp still
            // has an address and a size.
            labels_[i] = Label{address, space, k, true};
            names_.push_back(NameEntry{0, space, name, index});
        }
        progress.Step(1);
    }
    // Must come before record_function_modes, which walks the finished key lists and calls Size,
    // itself dependent on them and on labels_.
    build_addresses(placed);
    if (mips)
        record_function_modes();
    progress.FinishStage(stage);
    return built_;
}

void CELFLoSymbolTableImpl::record_function_modes() {
    // Uses find, not operator[], because the latter would create an empty key list for space 0,
    // and Labels steps back from the end of a list without testing whether it is empty.
    const auto space = addresses_.find(0);
    if (space == addresses_.end())
        return;
    CELFObj& file = table_.ELFFile();
    for (const auto& key : space->second) {
        for (const std::uint64_t index : key.second) {
            if ((index & lo_kind_mask) != 3)
                continue;
            // A size with its top bit set is taken as negative and skipped. The remaining
            // functions go to one of two range sets, depending on whether the symbol is marked as
            // compressed code.
            const std::uint64_t size = Size(index);
            if (static_cast<std::int64_t>(size) < 0)
                continue;
            const bool compressed = table_.IsCompressedAt(CELFLoSymbolTable::SymbolIndexOf(index));
            (compressed ? file.CompressedCodeRanges() : file.OtherCodeRanges())
                .AddRange(key.first.first, size);
        }
    }
}

// Returns the sorted entries and the number of distinct names. The sort runs once, on the first
// call, and concurrent first callers wait for it; names_ must therefore not be added to after any
// name query.
std::pair<const std::vector<CELFLoSymbolTableImpl::NameEntry>*, std::size_t>
CELFLoSymbolTableImpl::sorted_names() {
    std::call_once(names_sorted_, [this] {
        for (NameEntry& e : names_)
            e.hash = ELFNameHash(e.name);
        // Each name's entries lie together, in ascending space and then in symbol order.
        std::sort(names_.begin(), names_.end(), [](const NameEntry& a, const NameEntry& b) {
            if (a.hash != b.hash)
                return a.hash < b.hash;
            // Different names can share a hash, so the text has to separate them; otherwise their
            // entries could interleave and a name be counted twice.
            const int by_name = std::strcmp(a.name, b.name);
            if (by_name != 0)
                return by_name < 0;
            if (a.space != b.space)
                return a.space < b.space;
            return a.index < b.index;
        });
        for (std::size_t at = 0; at < names_.size(); ++at)
            if (at == 0 || names_[at].hash != names_[at - 1].hash ||
                std::strcmp(names_[at].name, names_[at - 1].name) != 0)
                ++name_count_;
    });
    return {&names_, name_count_};
}

// Gives each distinct name once, in hash order and not alphabetically. The pointers are those
// stored in names_, not copies of the text.
std::vector<const char*> CELFLoSymbolTableImpl::AllNames() {
    const auto sorted = sorted_names();
    const std::vector<NameEntry>& names = *sorted.first;
    std::vector<const char*> out;
    out.reserve(sorted.second);
    for (std::size_t at = 0; at < names.size(); ++at)
        if (at == 0 || names[at].hash != names[at - 1].hash ||
            std::strcmp(names[at].name, names[at - 1].name) != 0)
            out.push_back(names[at].name);
    return out;
}

std::uint64_t CELFLoSymbolTableImpl::LabelAddr(std::uint64_t index) {
    const Label* label = label_of(index);
    return label == nullptr ? no_address : label->address;
}

// The result tells whether there is a label; on false the address has been set to all ones.
bool CELFLoSymbolTableImpl::FindLabelAddr(std::uint64_t index, std::uint64_t& address) {
    address = LabelAddr(index);
    return label_of(index) != nullptr;
}

std::uint64_t CELFLoSymbolTableImpl::Size(std::uint64_t index) {
    const Label* label = label_of(index);
    if (label == nullptr)
        return 0;
    const std::uint32_t symbol = CELFLoSymbolTable::SymbolIndexOf(index);
    // A size given by the record wins. Only when it is 0 is the extent worked out from the
    // neighbouring keys.
    const std::uint64_t raw = table_.RawSizeAt(symbol);
    if (raw != 0)
        return raw;
    const auto space = addresses_.find(label->space);
    if (space == addresses_.end())
        return 0;
    const std::uint64_t address = label->address;
    const std::uint64_t section = table_.SectionIndexAt(symbol);
    auto next = upper_key(space->second, Key(address, section));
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
    // In a section from 0x1000 to 0x1100, a label at 0x1040 whose next key is 0x1060 in the same
    // section covers 0x20 bytes. If the next key belongs to another section, the label runs to the
    // section's end and covers 0xc0.
    if (next->first.second != section)
        return end - address;
    return std::min(next->first.first, end) - address;
}

std::vector<const CELFLoSymbolTableImpl::Keys*>
CELFLoSymbolTableImpl::spaces_of(int address_space) const {
    std::vector<const Keys*> out;
    // An address space of -2 asks for all spaces. Any other value selects a single one, and an
    // unknown space gives an empty list, so the callers' loops do nothing.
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
        // With keys at 0x1000 and 0x1040 and the address 0x1020, kind 1 takes 0x1000, kind 3 takes
        // 0x1040 and kind 2 finds nothing. An exact hit takes the keys of every section at that
        // address, while a neighbour is a single key.
        auto first = lower_key(*keys, Key(address, 0));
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
    // The whole deque is ordered, including what the caller had already put in it, but the result
    // counts only the labels added here. The stable sort keeps the order within a key for labels
    // that rank equal.
    if (!out.empty())
        std::stable_sort(out.begin(), out.end(), PreferredOrder);
    return static_cast<int>(out.size() - before);
}

int CELFLoSymbolTableImpl::Labels(std::uint64_t from, std::uint64_t to,
                                  std::vector<std::pair<std::uint64_t, std::uint64_t>>& out,
                                  int address_space, bool) {
    int added = 0;
    for (const Keys* keys : spaces_of(address_space)) {
        auto k = lower_key(*keys, Key(from, 0));
        auto end = lower_key(*keys, Key(to, 0));
        if (end != keys->end() && end->first.first == to)
            ++end;
        for (; k != end && k != keys->end(); ++k) {
            if (k->second.empty())
                continue;
            // One pair for each key: the address and the label that build_addresses placed first
            // there. Pairs ascend by address within a space, and with several spaces follow one
            // space after another.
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
    const std::vector<NameEntry>& names = *sorted_names().first;
    // The bisection goes by hash alone; the loop then walks all entries with that hash and
    // compares the text, which drops other names that happen to share it.
    const std::uint32_t hash = ELFNameHash(name);
    auto at = std::lower_bound(names.begin(), names.end(), hash,
                               [](const NameEntry& e, std::uint32_t h) { return e.hash < h; });
    const std::size_t before = out.size();
    for (; at != names.end() && at->hash == hash; ++at)
        if (std::strcmp(at->name, name) == 0 &&
            (address_space == -2 || at->space == static_cast<std::uint32_t>(address_space)))
            out.push_back(at->index);
    if (!out.empty())
        std::stable_sort(out.begin(), out.end(), PreferredOrder);
    return static_cast<int>(out.size() - before);
}

int CELFLoSymbolTableImpl::FunctionAt(std::uint64_t address, std::uint64_t& end,
                                      std::deque<std::uint64_t>& out, int address_space,
                                      bool present) {
    std::uint64_t a = address;
    std::deque<std::uint64_t> local;
    // Walks down from the address, one key at a time, until a function settles the question.
    // Labels puts the preferred symbols first, so a global function is tried before a weak or
    // local one at the same key.
    for (;;) {
        local.clear();
        if (Labels(a, 1, local, address_space, present) == 0)
            return 0;
        for (const std::uint64_t h : local) {
            if ((h & lo_kind_mask) != 3 || (h & lo_definition_mask) != 0)
                continue;
            const std::uint64_t start = table_.ValueAt(CELFLoSymbolTable::SymbolIndexOf(h));
            // A function without an extent matches only at its very start. One that stops short of
            // the address ends the search with the gap's lower edge in end: a function at 0x1000
            // of size 0x40 gives end = 0x1040 for address 0x1050. In the other outcomes end is
            // left untouched.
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
        // Address 0 has nothing below it, and subtracting 1 would wrap round to the top of the
        // address range.
        if (label == 0 || label == no_address)
            return 0;
        a = label - 1;
        if (a >= address)
            return 0;
        // No section starts below this address, so going on could not reach a function; 0 sets no
        // limit.
        const std::uint64_t lowest = table_.Sections().LowestAddress();
        if (lowest != 0 && a < lowest)
            return 0;
    }
}

} // namespace symbols
