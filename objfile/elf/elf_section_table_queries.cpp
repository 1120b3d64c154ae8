// The queries of the ELF section table, the address maps that find the section at an address
// (also among overlays), and the two text dumps of the table.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_printers.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/debug_output.h"

using namespace ELFDefinitions;

namespace {

constexpr std::uint64_t high_word = 0xffffffff00000000ull;
constexpr std::uint64_t selector_exact = ~std::uint64_t(1); // -2
constexpr std::uint64_t selector_unmapped = 0x80000000u;

} // namespace

bool CELFSectionTable::IsValidIndex(std::uint64_t index) const {
    return (index & high_word) == 0 && index < count_ && index <= 0xfeff;
}

CELFSectionTable::H CELFSectionTable::HandleAt(std::uint32_t owner, std::uint64_t index) {
    if (index >= count_) {
        if (index == SHN_ABS || index == SHN_COMMON)
            return H(handles::special_owner, index);
        return handles::NullSectionHandle();
    }
    if (owner != 0)
        return H(owner, index);
    return H(0, ~std::uint64_t(0));
}

CELFSectionTable::H CELFSectionTable::HandleAt(CObjFileMux& owner, std::uint64_t index) {
    if (index >= count_)
        return HandleAt(0u, index);
    return HandleAt(static_cast<std::uint32_t>(owner.FileIndexOf(&file_)), index);
}

CELFSectionTable::H CELFSectionTable::FirstHandleForOwner(std::uint32_t owner) {
    if (count_ == 0)
        return handles::NullSectionHandle();
    if (owner == 0 && file_.OwningMux() != nullptr)
        return HandleAt(*file_.OwningMux(), 1);
    return HandleAt(owner, 1);
}

CELFSectionTable::H CELFSectionTable::HandleForOwner(std::uint32_t owner, const std::string& name) {
    const std::int64_t index = IndexOfName(name);
    return HandleAt(owner, static_cast<std::uint64_t>(index));
}

CELFSectionTable::H CELFSectionTable::Handle(const std::string& name) {
    // A handle carries the owner identity that only the owning multiplexer gives, so outside its
    // operations the query fails as every operation that needs the owner does; a handle of owner
    // 0 would pass for a section yet name none.
    CObjFileMux& owner = file_.ObjFileMux();
    return HandleAt(owner, static_cast<std::uint64_t>(IndexOfName(name)));
}

CELFSectionTable::H CELFSectionTable::iterate(H& h) {
    const std::uint32_t owner = h.Owner();
    const std::uint64_t index = h.Index();
    const H previous = owner == 0 ? H(0, ~std::uint64_t(0)) : H(owner, index);
    if (index + 1 < count_ && index != selector_exact)
        h = owner == 0 ? H(0, ~std::uint64_t(0)) : H(owner, index + 1);
    else
        h = handles::NullSectionHandle();
    return previous;
}

bool CELFSectionTable::IsABadHandle(const H& h) {
    if (h == handles::NullSectionHandle())
        return true;
    const std::uint64_t index = h.Index();
    if (index & high_word)
        return (index & 0xffffffffu) < 0xff00;
    return index >= count_ && index < 0xff00;
}

bool CELFSectionTable::IsASpecialSectionHandle(const H& h) {
    return h.Owner() == handles::special_owner && h.Index() >= 0xff00;
}

bool CELFSectionTable::IsALoadableSection(const H& h) {
    return IsValidIndex(h.Index()) && entries_[h.Index()].IsLoadable();
}

const char* CELFSectionTable::FileName() {
    const char* name = file_.SimpleName();
    return name ? name : "";
}

std::int64_t CELFSectionTable::Size(const H& h) {
    const std::uint64_t index = h.Index();
    if ((index & high_word) || index >= count_)
        return -1;
    return entries_[index].size;
}

std::uint64_t CELFSectionTable::MemorySize(const H& h) {
    const std::uint64_t index = h.Index();
    if ((index & high_word) || index >= count_)
        return ~std::uint64_t(0);
    return entries_[index].memory_size;
}

std::uint64_t CELFSectionTable::Alignment(const H& h) {
    if (!IsValidIndex(h.Index()))
        return ~std::uint64_t(0);
    const std::uint64_t a = entries_[h.Index()].alignment;
    return a <= 1 ? 1 : a;
}

std::int32_t CELFSectionTable::WordSize(const H& h) {
    return IsValidIndex(h.Index()) ? entries_[h.Index()].word_size : -1;
}

std::uint64_t CELFSectionTable::DataOffset(const H& h) {
    if (!IsValidIndex(h.Index()) || entries_[h.Index()].type == section_uninitialised)
        return 0xffffffffu;
    return entries_[h.Index()].file_offset;
}

std::int64_t CELFSectionTable::GetContents(const H& h, std::uint32_t offset, void* destination,
                                           std::uint64_t length) {
    if (!IsValidIndex(h.Index()) || static_cast<std::int32_t>(offset) < 0 ||
        static_cast<std::int64_t>(length) < 0 || destination == nullptr)
        return -1;
    const SectionInfo& e = entries_[h.Index()];
    if (e.type == section_uninitialised)
        return -1;
    const bool held = fetch(e.contents);
    const std::uint64_t size = std::min<std::uint64_t>(e.size, e.contents.size);
    if (!held || offset >= size)
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(length, size - offset);
    std::memcpy(destination, e.contents.data.get() + offset, n);
    return static_cast<std::int64_t>(n);
}

bool CELFSectionTable::HasRelocations(const H& h) {
    if (!IsValidIndex(h.Index()))
        return false;
    const SectionInfo& e = entries_[h.Index()];
    if (e.type == section_relocations || e.type == section_symboltable || e.relocation_index == 0)
        return false;
    CObjFileMux* m = file_.OwningMux();
    return m == nullptr || m->ProcessingStatus() != 1;
}

std::uint64_t CELFSectionTable::LoadAddrImpl(const H& h) {
    const std::uint64_t index = h.Index();
    if (!IsValidIndex(index))
        return 0;
    const SectionInfo& e = entries_[index];
    CObjFileMux* m = file_.OwningMux();
    if (m == nullptr || !m->LoadOptions().load_addresses)
        return e.address;
    if (index >= first_segment_)
        return e.load_address;
    if (e.program_link > 0 && IsValidIndex(static_cast<std::uint64_t>(e.program_link))) {
        const SectionInfo& segment = entries_[static_cast<std::uint32_t>(e.program_link)];
        return e.address + segment.load_address - segment.address;
    }
    return e.address;
}

std::uint64_t CELFSectionTable::EndAddress() {
    if (!end_known_) {
        end_ = 0;
        for (std::uint32_t i = 1; i < count_; ++i)
            if (entries_[i].IsLoadable())
                end_ = std::max(end_, ELFAddClamped(entries_[i].address, entries_[i].size));
        end_known_ = true;
    }
    return end_;
}

const ISectionInfo* CELFSectionTable::SectionInfoAt(std::uint64_t index) const {
    if (index < count_)
        return &entries_[index];
    return CSectionTable_TestInterface::SectionInfoAt(index);
}

ISectionInfo* CELFSectionTable::SectionInfoAt(std::uint64_t index) {
    if (index < count_)
        return &entries_[index];
    return CSectionTable_TestInterface::SectionInfoAt(index);
}

std::int64_t CELFSectionTable::IndexOfName(const std::string& name) const {
    if (name.empty())
        return -1;
    for (std::uint32_t i = 1; i < count_; ++i)
        if (entries_[i].name != nullptr && name == entries_[i].name)
            return i;
    return -1;
}

bool CELFSectionTable::IsBadSectionIndex(std::uint64_t index) const {
    if ((index & high_word) == 0 && index < count_)
        return false;
    return (index & 0xffffffffu) < 0xff00;
}

std::int64_t CELFSectionTable::ValidatedIndex(std::uint32_t index) const {
    if (index < count_ || index == SHN_ABS || index == SHN_COMMON)
        return static_cast<std::int32_t>(index);
    return -1;
}

const char* CELFSectionTable::NameAt(std::uint64_t index) const {
    if (!IsValidIndex(index) || entries_[index].name == nullptr)
        return "";
    return entries_[index].name;
}

std::uint8_t CELFSectionTable::TypeAt(std::uint64_t index) const {
    return IsValidIndex(index) ? static_cast<std::uint8_t>(entries_[index].type) : 0;
}

std::uint8_t CELFSectionTable::AttributesAt(std::uint64_t index) const {
    return IsValidIndex(index) ? entries_[index].attributes : 0;
}

std::int32_t CELFSectionTable::AddressSpaceAt(std::uint64_t index) const {
    if (!IsValidIndex(index))
        return -1;
    if (family_ == elf_family_quv || index < first_segment_)
        return entries_[index].address_space;
    const std::int32_t link = entries_[index].section_link;
    if (link < 0 || !IsValidIndex(static_cast<std::uint64_t>(link)))
        return -1;
    return entries_[static_cast<std::uint32_t>(link)].address_space;
}

std::uint64_t CELFSectionTable::AddressAt(std::uint64_t index) const {
    return IsValidIndex(index) ? entries_[index].address : 0;
}

std::int32_t CELFSectionTable::SizeAt(std::uint64_t index) const {
    return IsValidIndex(index) ? static_cast<std::int32_t>(entries_[index].size) : -1;
}

const std::uint8_t* CELFSectionTable::ContentsPtrAt(std::uint64_t index) const {
    if (!IsValidIndex(index) || entries_[index].type == section_uninitialised)
        return nullptr;
    fetch(entries_[index].contents);
    return entries_[index].contents.data.get();
}

std::int64_t CELFSectionTable::OverlayIdOf(std::uint64_t index) const {
    if (!IsValidIndex(index))
        return -1;
    const SectionInfo& e = entries_[index];
    if (e.overlay)
        return e.overlay_id;
    if (e.type == section_standard || e.type == section_uninitialised)
        return elf_overlay_none;
    return -1;
}

ELFStringTable CELFSectionTable::StringTableOf(std::uint64_t index) const {
    if (index >= count_)
        return ELFStringTable();
    const auto at = string_tables_.find(entries_[index].link);
    return at == string_tables_.end() ? ELFStringTable() : at->second;
}

std::int64_t CELFSectionTable::MipsAbiFlagsSegment() const {
    for (std::uint32_t j = 0; j < program_count_ && first_segment_ + j < count_; ++j) {
        std::uint32_t type;
        if (generics_.Is64())
            type = static_cast<CELFGenerics<unsigned long long>&>(generics_).host(
                (*static_cast<CELFGenerics<unsigned long long>&>(generics_).ProgramHeaders())[j]
                    .p_type);
        else
            type = static_cast<CELFGenerics<unsigned int>&>(generics_).host(
                (*static_cast<CELFGenerics<unsigned int>&>(generics_).ProgramHeaders())[j].p_type);
        if (type == PT_MIPS_ABIFLAGS)
            return first_segment_ + j;
    }
    return -1;
}

void CELFSectionTable::InsertRange(AddressMap& map, std::uint64_t start, std::uint64_t end,
                                   std::uint64_t index) {
    if (map.empty()) {
        map.emplace(RangeKey(start, end), index);
        return;
    }
    auto n = map.lower_bound(RangeKey(start, start));
    if (n == map.end())
        n = std::prev(map.end());
    while (n != map.begin() && n->first.first > start)
        --n;
    while (n != map.begin() && n->first.first >= start && n->first.second <= end) {
        const auto before = std::prev(n);
        map.erase(n);
        n = before;
    }
    const std::uint64_t s = n->first.first;
    const std::uint64_t e = n->first.second;
    if (s < start) {
        if (e < end)
            map.emplace(RangeKey(start, end), index);
    } else if (e <= end) {
        map.erase(n);
        map.emplace(RangeKey(start, end), index);
    } else if (s > start) {
        map.emplace(RangeKey(start, end), index);
    }
}

void CELFSectionTable::BuildAddressMaps() {
    for (std::uint32_t i = 1; i < first_segment_ && i < count_; ++i) {
        const SectionInfo& e = entries_[i];
        const bool kind = e.type == section_standard || e.type == section_uninitialised ||
                          e.type == section_dynamic || e.type == section_interpreter ||
                          e.type == section_phdr;
        if (!kind || e.size == 0)
            continue;
        // A range that would pass the top of the address space ends there.
        const std::uint64_t end = ELFAddClamped(e.address, e.size);
        const bool code = (e.attributes & section_executable) != 0;
        if (family_ == elf_family_quv) {
            InsertRange(word_maps_[e.word_size], e.address, end, i);
        } else if (family_ == elf_family_korva) {
            address_map_.emplace(RangeKey(e.address, end), i);
            if (code)
                code_map_.emplace(RangeKey(e.address, end), i);
        } else {
            InsertRange(address_map_, e.address, end, i);
            if (code)
                InsertRange(code_map_, e.address, end, i);
        }
    }
}

std::int64_t CELFSectionTable::search(const AddressMap& map, std::uint64_t a,
                                      std::uint64_t selector) const {
    if (map.empty())
        return -1;
    const auto l = map.lower_bound(RangeKey(a, a));
    const bool past_end = l == map.end();
    auto c = past_end ? std::prev(map.end()) : l;
    const auto contains = [a](AddressMap::const_iterator r) {
        return r->first.first <= a && a < r->first.second;
    };
    const auto index_of = [](AddressMap::const_iterator r) {
        return static_cast<std::int64_t>(r->second);
    };
    if (c->first.first > a) {
        if (c == map.begin())
            return -1;
        if (family_ == elf_family_korva) {
            --c;
        } else {
            do
                --c;
            while (c != map.begin() && !contains(c));
        }
    }
    if (selector == selector_exact)
        return c->first.first <= a && a <= c->first.second ? index_of(c) : -1;
    if (selector == selector_unmapped) {
        if (a < c->first.first) {
            if (past_end)
                return -1;
        } else if (a < c->first.second) {
            return index_of(c);
        } else if (past_end) {
            return a == c->first.second ? index_of(c) : -1;
        }
        if (c == map.begin())
            return -1;
        const auto p = std::prev(c);
        if (contains(p))
            return index_of(p);
        if (a == p->first.second && (past_end || p->first.second < l->first.first))
            return index_of(p);
        const std::int32_t link = entries_[p->second].program_link;
        if (link > 0 && IsValidIndex(static_cast<std::uint64_t>(link))) {
            const SectionInfo& segment = entries_[static_cast<std::uint32_t>(link)];
            if (segment.address <= a && a < ELFAddClamped(segment.address, segment.memory_size))
                return index_of(p);
        }
        return -1;
    }
    bool scan = false;
    if (a < c->first.first) {
        if (c == map.begin())
            return -1;
        --c;
        scan = a < c->first.first;
    }
    if (!scan && a < c->first.second && a >= c->first.first)
        return OverlayIdOf(c->second) != elf_overlay_none ? index_of(c) : -1;
    auto b = c;
    if (c != map.begin()) {
        do
            --b;
        while (b != map.begin() && OverlayIdOf(b->second) != elf_overlay_none);
    }
    auto z = c;
    do
        ++z;
    while (z != map.end() && OverlayIdOf(z->second) != elf_overlay_none);
    if (b == z)
        return -1;
    std::int64_t touching = -1;
    for (auto r = b; r != z; ++r) {
        if (contains(r))
            return index_of(r);
        if (r->first.second == a)
            touching = index_of(r);
    }
    return touching;
}

std::int64_t CELFSectionTable::IndexAtAddress(std::uint64_t address, std::uint64_t selector,
                                              bool code) const {
    if (family_ == elf_family_quv) {
        for (const auto& sized : word_maps_) {
            if (sized.second.empty())
                continue;
            const std::int64_t found = search(sized.second, address, selector);
            if (found != -1)
                return found;
        }
        return -1;
    }
    return search(code ? code_map_ : address_map_, address, selector);
}

std::ostream& CELFSectionTable::Print(std::ostream& out, const H& h, std::uint64_t detail,
                                      std::uint64_t extra) {
    if (detail == 0)
        return CSectionTable::Print(out, h, detail, extra);
    if (IsValidIndex(h.Index()))
        print_detail(out, h.Index());
    return out;
}

void CELFSectionTable::print_detail(std::ostream& out, std::uint64_t index) const {
    entries_[index].Print(out, reinterpret_cast<const char*>(section_names_.data.get()),
                          section_names_size_);
}

template <class G>
void CELFSectionTable::dump_raw_headers(G& g, std::ostream& out) const {
    out << "                Name                                     Type              Attr      "
           "                         Addr     Ofs      Size        L    I"
        << '\n';
    const ELFStringTable names = SectionNames();
    const bool korva = g.HeaderMachine() == 174 || g.HeaderMachine() == 19796;
    if (section_count_ > program_count_ + 1 && g.SectionHeaders()) {
        const auto& headers = *g.SectionHeaders();
        for (std::uint32_t i = 0; i < first_segment_ && i < headers.size(); ++i) {
            out << i << ' ';
            ELFDefinitions::Print(out, headers[i], names.bytes, names.size, g.IsSwapped(), korva);
            out << '\n';
        }
    }
    if (!g.ProgramHeaders())
        return;
    const auto& programs = *g.ProgramHeaders();
    for (std::uint32_t j = 0; j < program_count_ && j < programs.size(); ++j) {
        out << j << ' ';
        ELFDefinitions::Print(out, programs[j], g.IsSwapped());
        const std::uint64_t e = first_segment_ + j;
        if (g.host(programs[j].p_type) == PT_MIPS_ABIFLAGS && e < entries_.size()) {
            const SectionInfo& segment = entries_[e];
            if (fetch(segment.contents) && segment.contents.size >= sizeof(Elf_ABIFlags_v0)) {
                Elf_ABIFlags_v0 flags;
                std::memcpy(&flags, segment.contents.data.get(), sizeof flags);
                out << ' ';
                ELFDefinitions::Print(out, flags, g.IsSwapped());
            }
        }
        out << '\n';
    }
}

void CELFSectionTable::DumpRawHeaders(std::ostream& out) const {
    if (generics_.Is64())
        dump_raw_headers(static_cast<CELFGenerics<unsigned long long>&>(generics_), out);
    else
        dump_raw_headers(static_cast<CELFGenerics<unsigned int>&>(generics_), out);
}

std::int64_t CELFSectionTable::DynamicSymbolSegment() {
    for (std::uint32_t i = first_segment_; i < count_; ++i) {
        const SectionInfo& e = entries_[i];
        if (fetch(e.dynamic_symbols) && e.element_count != 0)
            return i;
    }
    return -1;
}
