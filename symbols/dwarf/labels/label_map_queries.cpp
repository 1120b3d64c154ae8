// The queries of the label map: the symbols at or near an address, the labels of an address
// range, the label after a label and the static and global variables; and the pruning of the
// addresses that lie in no section when the load completes.

#include <iomanip>
#include <ostream>

#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

namespace {

// The space selectors of the label queries.
constexpr int kLabelNoSpace = -1;
constexpr int kLabelEverySpace = -2;
// The family whose labels all stay, whatever the sections say.
constexpr int kLabelKorvaFamily = 3;
// The selector of the section table's own choice among overlapping sections.
constexpr std::uint64_t kLabelNotOverlaid = 0x80000000u;

using LabelAddresses = std::map<std::uint64_t, SortedVector<std::uint32_t>>;

// The address node that a position chooses in one space's map; the end when none.
LabelAddresses::const_iterator ChooseLabelAddress(const LabelAddresses& map, std::uint64_t address,
                                                  int position) {
    if (map.empty())
        return map.end();
    const auto at = map.lower_bound(address);
    // Past the last label, positions 0 and 1 fall back to the last one and other positions find
    // nothing. The map is not empty here, so there is a node to step back to.
    if (at == map.end())
        return position == 0 || position == 1 ? std::prev(map.end()) : map.end();
    if (at->first == address)
        return at;
    // With labels at 0x100 and 0x200 and the address 0x180, position 1 gives 0x100, positions 0
    // and 3 give 0x200, and another value, such as 2, accepts an exact match only. Below 0x100,
    // position 1 finds nothing.
    switch (position) {
    case 1:
        return at == map.begin() ? map.end() : std::prev(at);
    case 0:
    case 3:
        return at;
    default:
        return map.end();
    }
}

// Hands the map of each space the selector names to `visit`: every space in ascending order, or
// the one space (none when it has no map).
template <class Visit>
void ForEachSelectedLabelSpace(const SymbolAddressMap& labels, int space, Visit visit) {
    if (space == kLabelEverySpace) {
        for (const auto& each : labels)
            visit(each.second);
        return;
    }
    const auto found = labels.find(space);
    if (found != labels.end())
        visit(found->second);
}

// Whether the generic section table has a section whose interval holds the address; every
// handle is visited at most once.
bool GenericSectionHolds(CSectionTable& sections, std::uint64_t address) {
    const std::int32_t count = sections.Elements();
    auto h = sections.first_symbol();
    for (std::int32_t i = 0; i < count && !sections.IsABadHandle(h); ++i, sections.iterate(h)) {
        const std::uint64_t start = sections.AddrImpl(h);
        const std::uint64_t size = sections.MemorySize(h);
        // Subtracting avoids the overflow of start + size: a section at 0xfffffffffffff000 of size
        // 0x1000 would end at 0, yet 0xfffffffffffff800 is found, as 0x800 is below 0x1000. A
        // section of size 0 holds no address.
        if (address >= start && address - start < size)
            return true;
    }
    return false;
}

} // namespace

// Prunes before it dumps, so the dump shows the map as the pruning leaves it. Spaces with a
// negative number are passed over whole, and a space left with no address is removed too.
bool CDWARF::InitLabelMap() {
    const Guard guard(mutex_);
    SymbolAddressMap& labels = processing_tables_->addresses;
    CSectionTable* sections = objfile_ == nullptr ? nullptr : SectionTable();
    // Without a section table nothing says where the sections are: the map stays as read.
    if (processor_family_ != kLabelKorvaFamily && sections != nullptr) {
        const auto* elf = dynamic_cast<const CELFSectionTable*>(sections);
        const auto in_section = [&](std::uint64_t address) {
            if (elf == nullptr)
                return GenericSectionHolds(*sections, address);
            const std::int64_t index = elf->IndexAtAddress(address, kLabelNotOverlaid, false);
            // The sign is tested before the cast, as a negative index would turn into a huge
            // unsigned one.
            return index >= 0 && !elf->IsBadSectionIndex(static_cast<std::uint64_t>(index));
        };
        for (auto space = labels.begin(); space != labels.end();) {
            if (space->first < 0) {
                ++space;
                continue;
            }
            // erase returns the node after the removed one; stepping on from an erased iterator
            // would be undefined.
            for (auto at = space->second.begin(); at != space->second.end();)
                at = in_section(at->first) ? std::next(at) : space->second.erase(at);
            space = space->second.empty() ? labels.erase(space) : std::next(space);
        }
    }
    DumpLabelMap(ObjFileDebug::DebugStream(), false);
    return true;
}

// Prints once unless forced, and returns 1 whether or not it printed. InitLabelMap calls this
// while holding its own guard, so mutex_ has to let one thread take it twice.
int CDWARF::DumpLabelMap(std::ostream& out, bool force) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || objfile_->OperatingMode() != 1 || !objfile_->DisplayLabels())
        return 1;
    if (label_map_printed_ && !force)
        return 1;
    // Set only after the display tests pass, so a call made while the display is off doesn't use
    // up the one unforced print.
    label_map_printed_ = true;
    const ObjFileDebug::DebugIndentGuard indentation(false, 1);
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    for (const auto& [space, addresses] : processing_tables_->addresses) {
        out << "Address space: " << static_cast<::AddressSpace>(space) << '\n'
            << '\n'
            << "       Label -> Symbol" << '\n';
        std::size_t count = 0;
        for (const auto& [address, numbers] : addresses) {
            out << std::dec << std::setfill(' ') << std::setw(6) << count++ << ':' << std::hex
                << std::setfill('0') << std::setw(8) << address << std::setfill(' ');
            bool first = true;
            for (const std::uint32_t number : numbers) {
                // Fifteen blanks match the count, colon and address (6 + 1 + 8), which lines
                // further symbols up under the first. An address of more than eight digits pushes
                // its first symbol further right.
                if (!first)
                    out << std::string(15, ' ');
                first = false;
                out << "  ";
                if (const CDWARFEntry* entry = entries_.At(number))
                    WriteEntryLine(*entry, out, elp_all);
                out << '\n' << std::flush;
            }
            if (first)
                out << '\n';
        }
        out << '\n' << std::flush;
    }
    out.flags(flags);
    out.fill(fill);
    return 1;
}

// Adds the symbols at the address that the position chooses and returns how many were added. With
// every space selected, each space chooses its own address, so the result can mix symbols from
// different addresses.
int CDWARF::LabelsImpl(std::uint64_t address, int position, SymDeque& out, int space) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (space == kLabelNoSpace || mux == nullptr)
        return 0;
    const std::size_t before = out.size();
    const auto from_space = [&](const LabelAddresses& map) {
        const auto chosen = ChooseLabelAddress(map, address, position);
        if (chosen == map.end())
            return;
        for (const std::uint32_t number : chosen->second) {
            const CDWARFEntry* entry = entries_.At(number);
            if (entry == nullptr || !InActiveOverlay(*entry))
                continue;
            const SymH symbol = MakeHiSymHandle(*mux, entry);
            // Functions go to the front, ahead of anything the deque already held, so several come
            // out in reverse: functions 5 and 9 and variable 7, visited as 5, 7, 9, give 9, 5, 7.
            if (Kind(symbol) == sk_func)
                out.push_front(symbol);
            else
                out.push_back(symbol);
        }
    };
    ForEachSelectedLabelSpace(processing_tables_->addresses, space, from_space);
    return static_cast<int>(out.size() - before);
}

// Unlike the query by position, this gives at most one symbol for each address of a space. Both
// ends of the range are included, and a start above the end yields nothing.
int CDWARF::LabelsImpl(std::uint64_t start, std::uint64_t end, LabelEntries& out, int space) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (space == kLabelNoSpace || mux == nullptr)
        return 0;
    const std::size_t before = out.size();
    const int kind = FileAddressKind();
    const auto from_space = [&](const LabelAddresses& map) {
        for (auto at = map.lower_bound(start); at != map.end() && at->first <= end; ++at) {
            for (const std::uint32_t number : at->second) {
                const CDWARFEntry* entry = entries_.At(number);
                if (entry == nullptr || !InActiveOverlay(*entry))
                    continue;
                // The range test uses the full key; only the value handed out is cut for 32-bit
                // addresses, so 0xffffffff80001000 becomes 0x80001000.
                TargetAddress where;
                where.value = kind == TargetAddress::kind_32 ? at->first & 0xffffffffu : at->first;
                where.space = 0;
                where.flag = 0;
                where.kind = kind;
                out.emplace_back(where, MakeHiSymHandle(*mux, entry));
                // The first entry that passes the overlay test stands for the address.
                break;
            }
        }
    };
    ForEachSelectedLabelSpace(processing_tables_->addresses, space, from_space);
    return static_cast<int>(out.size() - before);
}

// Moves from address to address, not from symbol to symbol: others at the label's own address are
// not visited. That exact address has to be a key of its space, or the result is the null handle,
// as it is after the last address.
CDWARF::SymH CDWARF::NextLabel(const SymH& label) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return handles::NullHiSymHandle();
    const SymbolAddressMap& labels = processing_tables_->addresses;
    const auto space = labels.find(AddressSpace(label));
    if (space == labels.end())
        return handles::NullHiSymHandle();
    const auto at = space->second.find(LabelAddrImpl(label));
    if (at == space->second.end())
        return handles::NullHiSymHandle();
    for (auto next = std::next(at); next != space->second.end(); ++next)
        if (!next->second.empty())
            return MakeHiSymHandle(*mux, entries_.At(next->second[0]));
    return handles::NullHiSymHandle();
}

// Lists the variables of space 0 only, by ascending address. A variable recorded at two addresses
// appears twice, since nothing removes repeats.
CDWARF::SymDeque CDWARF::AllStaticGlobalVariables() {
    const Guard guard(mutex_);
    SymDeque variables;
    CObjFileMux* mux = queryMux();
    const LabelAddresses& space = processing_tables_->addresses[0];
    if (mux == nullptr)
        return variables;
    for (const auto& at : space)
        for (const std::uint32_t number : at.second) {
            const CDWARFEntry* entry = entries_.At(number);
            if (entry != nullptr && entry->symbol_kind == CDWARFEntry::ek_var)
                variables.push_back(MakeHiSymHandle(*mux, entry));
        }
    return variables;
}

} // namespace symbols
