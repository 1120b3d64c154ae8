/*
 * Keeps the overlay areas of one file, the overlays in them and which overlay is current in an
 * area, and translates between their numbers and handles. A builder set from outside fills the
 * model once through BuildOverlayMap; the queries then work on areas_, on the map from overlay to
 * area and on the set of selected overlays. An overlay's number less its area's first number is
 * its place in that area, so the numbers within an area must be consecutive. Two reserved numbers,
 * bad and any, pass through nearly all calls and are sorted out before a number is used as an
 * index.
 */
#include "objfile/elf/elf_overlays.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "objfile/elf/elf_printers.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "objfile/support/debug_output.h"

namespace {

// Real overlay and area numbers fit in 32 bits; a number with any of these upper bits set is not
// used as an index.
constexpr std::uint64_t high_half = 0xFFFFFFFF00000000ull;

// One shared record that stands for a missing overlay, with identifier -1. Callers can read its
// fields without a null test.
const ELFOverlayRecord& bad_overlay() {
    static const ELFOverlayRecord record{-1, 0, CELFOverlays::BadOverlayName(), elf_overlay_bad, 0};
    return record;
}

const ELFOverlayArea& bad_area() {
    static const ELFOverlayArea area;
    return area;
}

// Pads to eight digits and does not cut longer values: 0x1000 gives 00001000. The buffer holds the
// 16 digits of the largest value and the ending zero.
std::string hex8(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIx64, value);
    return text;
}

std::string dec2(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%2" PRIu64, value);
    return text;
}

// The two kinds of chain that walk can follow: program links lead from one entry to the next,
// section links from one section to the next.
std::int32_t program_link(const CSectionTable_TestInterface& t, std::uint64_t i) {
    return t.SectionInfoAt(i)->ProgramLink();
}
std::int32_t section_link(const CSectionTable_TestInterface& t, std::uint64_t i) {
    return t.SectionInfoAt(i)->SectionLink();
}

// The null and any handles for their numbers; otherwise the number under the file's owner
// number, or owner 0 and index all bits set when the multiplexer has none for the file.
template <class H>
H handle_of(std::uint64_t number, const H& null, const H& any, std::uint32_t owner) {
    // The reserved numbers are tested before the owner, so the null and any handles come out the
    // same for a file that has no number in the multiplexer.
    if (number == elf_overlay_bad)
        return null;
    if (number == elf_overlay_any)
        return any;
    return owner != 0 ? H(owner, number) : H(0, elf_overlay_bad);
}

} // namespace

CELFOverlays::CELFOverlays(CObjFile& file, CObjFileMux& mux,
                           std::function<CSectionTable_TestInterface*()> sections)
    : file_(file), mux_(mux), sections_(std::move(sections)) {
    // This is the record that area_record returns for the any number. Its range covers that number
    // alone and no real overlay.
    any_area_.first = elf_overlay_any;
    any_area_.last = elf_overlay_any;
}

bool CELFOverlays::overlay_support() const {
    return mux_.LoadOptions().overlays;
}

// Looked up on each call and not stored. An index of 0 or less means no owner, and handle_of then
// makes a bad handle.
std::uint32_t CELFOverlays::owner() const {
    const int index = mux_.FileIndexOf(&file_);
    return index > 0 ? static_cast<std::uint32_t>(index) : 0;
}

// The name is the shared bad-name pointer, which overlay_text recognises by address and leaves
// out, until SetOverlayIdentity gives a real one.
ELFOverlayRecord CELFOverlays::InitOverlayRecord(std::uint32_t section) const {
    ELFOverlayRecord record;
    record.section = section;
    record.name = BadOverlayName();
    return record;
}

void CELFOverlays::BuildOverlayMap() {
    if (built_)
        return;
    // Set before the builder runs, because the builder may load the section table of a MIPS file,
    // which calls this method again. It stays set after a failure, so the map is not tried twice
    // and the error is reported once.
    built_ = true;
    if (builder_ && !builder_()) {
        mux_.ReportError(47075, std::string(), false);
        mux_.SetProcessingStatus(3);
    }
}

// The area number goes in and comes out. An overlay that is already in the map keeps its recorded
// area, whatever the caller passed, as emplace does not overwrite. With two areas present, a new
// overlay 5 and area -1 are recorded under area 2, area becomes 2, and a third area with first and
// last 5 is appended.
void CELFOverlays::AddOverlayToArea(std::uint64_t overlay, std::int64_t& area) {
    const std::uint64_t m = areas_.size();
    auto entry = overlay_area_.emplace(overlay, static_cast<std::uint64_t>(area)).first;
    if (entry->second == elf_overlay_bad)
        entry->second = m;
    area = static_cast<std::int64_t>(entry->second);
    if (area < 0 || static_cast<std::uint64_t>(area) > m)
        area = static_cast<std::int64_t>(m);
    const auto a = static_cast<std::uint64_t>(area);
    if (a < m) {
        ELFOverlayArea& r = areas_[a];
        // A first number with upper bits set has not been given yet and takes this overlay.
        // Otherwise the range grows on the side where the overlay lies: from 3 to 3, overlay 4
        // moves last to 4.
        if ((r.first & high_half) != 0 || r.first > overlay)
            r.first = overlay;
        else if ((r.last & high_half) == 0 && r.last < overlay)
            r.last = overlay;
        return;
    }
    // Here the area number equals the number of areas, so the appended record lands at exactly
    // that index.
    ELFOverlayArea fresh;
    fresh.first = overlay;
    fresh.last = overlay;
    areas_.push_back(std::move(fresh));
}

std::uint64_t CELFOverlays::AreaOfOverlay(std::uint64_t overlay) {
    if (overlay == elf_overlay_any)
        return elf_overlay_any;
    // The bound relies on overlays being numbered from 0 without gaps. The emplace below then
    // finds an existing entry; a number missing from the map would be entered under area 0.
    if ((overlay & high_half) != 0 || overlay >= overlay_area_.size())
        return elf_overlay_bad;
    return overlay_area_.emplace(overlay, 0).first->second;
}

// The any number is not bad, although it has no record. Callers that need a record therefore test
// for it separately.
bool CELFOverlays::IsBadOverlayNumber(std::uint64_t overlay) {
    if (overlay == elf_overlay_bad)
        return true;
    if (overlay == elf_overlay_any)
        return false;
    return AreaOfOverlay(overlay) == elf_overlay_bad;
}

bool CELFOverlays::IsBadAreaNumber(std::uint64_t area) const {
    if (area == elf_overlay_bad)
        return true;
    if (area == elf_overlay_any)
        return false;
    return (area & high_half) != 0 || area >= areas_.size();
}

handles::OverlayHandle CELFOverlays::OverlayHandleOf(std::uint64_t overlay) const {
    return handle_of(overlay, handles::NullOverlayHandle(), handles::AnyOverlayHandle(), owner());
}

handles::OverlayAreaHandle CELFOverlays::AreaHandleOf(std::uint64_t area) const {
    return handle_of(area, handles::NullOverlayAreaHandle(), handles::AnyOverlayAreaHandle(),
                     owner());
}

std::vector<handles::OverlayHandle>
CELFOverlays::OverlayHandlesOf(const std::vector<std::uint64_t>& overlays) const {
    std::vector<handles::OverlayHandle> list;
    list.reserve(overlays.size());
    for (std::uint64_t o : overlays)
        list.push_back(OverlayHandleOf(o));
    return list;
}

// Visits first and then the entries its links lead to, until visit returns false, a link is 0 or
// negative, or an index is outside the table. The step count ends a chain that loops: in a table
// of 10 entries, links 3 to 5 and 5 to 3 stop after 10 visits.
void CELFOverlays::walk(std::uint64_t first,
                        std::int32_t (*link)(const CSectionTable_TestInterface&, std::uint64_t),
                        const std::function<bool(std::uint64_t)>& visit) {
    CSectionTable_TestInterface* t = sections_ ? sections_() : nullptr;
    if (t == nullptr)
        return;
    const std::int32_t count = t->SectionInfoCount();
    if (count <= 0)
        return;
    const auto entries = static_cast<std::uint64_t>(count);
    std::uint64_t index = first;
    for (std::uint64_t steps = 0; index < entries && steps < entries; ++steps) {
        if (!visit(index))
            return;
        const std::int32_t next = link(*t, index);
        if (next <= 0)
            return;
        index = static_cast<std::uint64_t>(next);
    }
}

// The any number is the answer for an address outside the areas, and for all addresses when
// overlays are absent or turned off. Whether an overlay is currently selected plays no part.
std::uint64_t CELFOverlays::AreaOfAddress(std::uint64_t address) {
    if (!HasOverlays() || !overlay_support())
        return elf_overlay_any;
    CSectionTable_TestInterface* t = sections_ ? sections_() : nullptr;
    for (std::uint64_t a = 0; a < areas_.size() && t != nullptr; ++a) {
        const ELFOverlayArea& area = areas_[a];
        // The area's range, whose end is exclusive, rules out most addresses cheaply. It may have
        // gaps, so an address inside it must still lie in an entry of one of the overlays.
        if (address < area.start || address >= area.end)
            continue;
        for (const ELFOverlayRecord& o : area.overlays) {
            bool found = false;
            walk(o.section, program_link, [&](std::uint64_t i) {
                const ISectionInfo* e = t->SectionInfoAt(i);
                const std::uint64_t start = e->Addr();
                // An entry at 0x1000 of size 0x200 holds 0x1000 to 0x11ff. The clamped sum keeps
                // an entry at the top of the address space from wrapping round to a low end.
                found = address >= start && address < ELFAddClamped(start, e->MemorySize());
                return !found;
            });
            if (found)
                return a;
        }
    }
    return elf_overlay_any;
}

std::uint64_t CELFOverlays::CurrentOverlayOfArea(std::uint64_t area) const {
    if (area == elf_overlay_any)
        return elf_overlay_any;
    if (!HasOverlays())
        return elf_overlay_bad;
    return area_record(area).current;
}

// Gives a record for any number at all, so callers can read a field without checking first; a
// number out of range gets the shared default area.
const ELFOverlayArea& CELFOverlays::area_record(std::uint64_t area) const {
    if (area == elf_overlay_any)
        return any_area_;
    if ((area & high_half) != 0 || area >= areas_.size())
        return bad_area();
    return areas_[area];
}

// 0 for the any number and for a bad one, so the result alone does not tell a missing area from
// one that starts at 0.
std::uint64_t CELFOverlays::AreaStartOf(std::uint64_t area) const {
    if (!HasOverlays() || area == elf_overlay_any || IsBadAreaNumber(area))
        return 0;
    return areas_[area].start;
}

std::uint64_t CELFOverlays::AreaEndOf(std::uint64_t area) const {
    if (!HasOverlays() || area == elf_overlay_any || IsBadAreaNumber(area))
        return 0;
    return areas_[area].end;
}

bool CELFOverlays::IsOverlaySelected(std::uint64_t overlay) const {
    // A number with this bit set counts as selected whatever the set holds. With overlay support
    // off the set is not consulted, and such numbers are the only ones selected.
    const bool any_bit = (overlay & 0x80000000u) != 0;
    if (!overlay_support())
        return any_bit;
    return any_bit || selected_.count(overlay) != 0;
}

// Adds to the caller's set and returns how many sections were new. If an overlay has three
// sections and one is in the set already, the result is 2.
std::size_t CELFOverlays::SectionsOfOverlay(std::uint64_t overlay,
                                            std::set<std::uint64_t>& sections) {
    const std::size_t before = sections.size();
    if (overlay == elf_overlay_bad)
        return 0;
    if (overlay == elf_overlay_any) {
        // The any number stands for the sections outside the overlays.
        sections.insert(outside_.begin(), outside_.end());
        return sections.size() - before;
    }
    if ((overlay & high_half) != 0 || overlay >= overlay_area_.size())
        return 0;
    const std::uint64_t area = AreaOfOverlay(overlay);
    CSectionTable_TestInterface* t = sections_ ? sections_() : nullptr;
    if (area >= areas_.size() || t == nullptr)
        return 0;
    // Goes through all overlays of the area, not just the wanted one: the outer walk follows the
    // entries, the inner one the sections of an entry. The overlay number stored on a section
    // decides whether it belongs.
    for (const ELFOverlayRecord& o : areas_[area].overlays) {
        walk(o.section, program_link, [&](std::uint64_t entry) {
            const std::int32_t linked = t->SectionInfoAt(entry)->SectionLink();
            if (linked > 0) {
                walk(static_cast<std::uint64_t>(linked), section_link, [&](std::uint64_t s) {
                    if (t->SectionInfoAt(s)->OverlayID() == static_cast<std::int64_t>(overlay))
                        sections.insert(s);
                    return true;
                });
            }
            return true;
        });
    }
    return sections.size() - before;
}

// Copies a name to memory that stays put, because the records hold bare pointers. Chunks are
// allocated one by one, so adding another does not move the earlier ones. A name too long for a
// chunk goes to long_names_, which must likewise keep its elements in place as it grows.
const char* CELFOverlays::keep_name(const std::string& name) {
    const std::size_t need = name.size() + 1;
    if (need > chunk_size) {
        long_names_.push_back(name);
        return long_names_.back().c_str();
    }
    if (chunks_.empty() || need > chunk_free_) {
        chunks_.push_back(std::make_unique<char[]>(chunk_size));
        chunk_free_ = chunk_size;
    }
    // A chunk is filled from its end downwards, so chunk_free_ is both the room left and the
    // offset of the latest name. A name of five characters takes six bytes with its zero.
    chunk_free_ -= need;
    char* at = chunks_.back().get() + chunk_free_;
    std::memcpy(at, name.c_str(), need);
    return at;
}

std::pair<std::uint64_t, std::uint64_t> CELFOverlays::SetOverlayIdentity(std::int64_t identifier,
                                                                         const std::string& name) {
    const std::pair<std::uint64_t, std::uint64_t> bad{elf_overlay_bad, elf_overlay_bad};
    // While the builder itself is running built_ is already set, so it can name overlays from here
    // without starting the build again.
    if (!built_)
        BuildOverlayMap();
    if (!built_ || !HasOverlays())
        return bad;
    // A negative identifier means code outside the overlays, which is not an error: the any pair
    // is returned and no record changes.
    if (identifier < 0)
        return {elf_overlay_any, elf_overlay_any};
    const auto number = static_cast<std::uint64_t>(identifier);
    if (number >= overlay_area_.size())
        return bad;
    const std::uint64_t area = overlay_area_.emplace(number, 0).first->second;
    if ((area & high_half) != 0 || area >= areas_.size())
        return bad;
    ELFOverlayArea& a = areas_[area];
    // An area that starts at overlay 4 and has three overlays accepts 4 to 6, at places 0 to 2; 7
    // is refused. The first comparison also keeps the subtraction from going below zero.
    if (number < a.first || number - a.first >= a.overlays.size())
        return bad;
    ELFOverlayRecord& o = a.overlays[number - a.first];
    o.identifier = static_cast<std::int32_t>(identifier);
    o.name = keep_name(name);
    return {area, number};
}

// The any number gets the bad record too, since it has no place in an area.
const ELFOverlayRecord& CELFOverlays::overlay_record(std::uint64_t overlay) {
    if (overlay == elf_overlay_any || IsBadOverlayNumber(overlay))
        return bad_overlay();
    const std::uint64_t area = AreaOfOverlay(overlay);
    if (area >= areas_.size())
        return bad_overlay();
    const ELFOverlayArea& a = areas_[area];
    if (overlay < a.first || overlay - a.first >= a.overlays.size())
        return bad_overlay();
    return a.overlays[overlay - a.first];
}

// Run before the file's debug information is taken over. A bad handle ends that read with an
// exception, while an overlay without an identifier only gives a warning.
void CELFOverlays::CheckOverlays() {
    auto abort_load = [this](int message) {
        mux_.ReportError(message, std::string(), false);
        // The status is set before the throw, so whoever catches the exception can already ask the
        // multiplexer how the load stands.
        mux_.SetProcessingStatus(1);
        throw ObjFile::processing_aborted(&file_, std::string());
    };
    std::vector<handles::OverlayAreaHandle> areas;
    OverlayAreas(areas);
    for (const auto& area : areas) {
        if (IsABadOverlayAreaHandle(area))
            abort_load(47059);
        std::vector<handles::OverlayHandle> overlays;
        Overlays(area, overlays);
        for (const auto& overlay : overlays) {
            if (IsBadOverlayNumber(overlay.Index()))
                abort_load(47060);
            if (OverlayID(overlay) == -1)
                mux_.ReportWarning(47624, std::string());
        }
    }
}

// Appends to the list without clearing it; the result counts this file's areas, not the length of
// the list.
int CELFOverlays::OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) const {
    if (!HasOverlays())
        return 0;
    for (std::uint64_t a = 0; a < areas_.size(); ++a)
        list.push_back(AreaHandleOf(a));
    return static_cast<int>(areas_.size());
}

int CELFOverlays::Overlays(const handles::OverlayAreaHandle& area,
                           std::vector<handles::OverlayHandle>& list) const {
    const std::uint64_t index = area.Index();
    if (!HasOverlays() || index == elf_overlay_bad || index == elf_overlay_any)
        return 0;
    // An index out of range yields the default area, which has no overlays, so nothing is appended
    // and the result is 0.
    const ELFOverlayArea& a = area_record(index);
    for (std::uint64_t i = 0; i < a.overlays.size(); ++i)
        list.push_back(OverlayHandleOf(a.first + i));
    return static_cast<int>(a.overlays.size());
}

// A bad overlay gives the null area handle, while the any overlay gives the any area. The two
// results must be kept apart by callers.
handles::OverlayAreaHandle CELFOverlays::OverlayArea(const handles::OverlayHandle& h) {
    if (h.Index() != elf_overlay_any) {
        const std::uint64_t area = AreaOfOverlay(h.Index());
        if (area != elf_overlay_any)
            return AreaHandleOf(area);
    }
    return handles::AnyOverlayAreaHandle();
}

int CELFOverlays::OverlayID(const handles::OverlayHandle& h) {
    if (!HasOverlays() || h.Index() == elf_overlay_any || IsBadOverlayNumber(h.Index()))
        return -1;
    return overlay_record(h.Index()).identifier;
}

const char* CELFOverlays::OverlayName(const handles::OverlayHandle& h) {
    if (h.Index() == elf_overlay_any || IsBadOverlayNumber(h.Index()))
        return "";
    return overlay_record(h.Index()).name;
}

// The number is that of the overlay in the whole file, not its place in the area. A caller's -1,
// widened to 64 bits, is the bad number and gives the null handle.
handles::OverlayHandle CELFOverlays::GetOverlayHandle(const handles::OverlayAreaHandle& area,
                                                      std::uint64_t overlay) const {
    if (!HasOverlays() || IsBadAreaNumber(area.Index()))
        return handles::NullOverlayHandle();
    if (area.Index() == elf_overlay_any)
        return handles::AnyOverlayHandle();
    return OverlayHandleOf(overlay);
}

// Makes an overlay current in its area and returns the one that was current before. If area 1
// holds overlay 4 and 5 is set, 4 leaves the selected set, 5 enters it and the handle of 4 comes
// back. A null handle can mean a refusal or that nothing was current before.
handles::OverlayHandle CELFOverlays::SetOverlay(const handles::OverlayAreaHandle& area,
                                                const handles::OverlayHandle& overlay) {
    const std::uint64_t a = area.Index();
    if (!HasOverlays() || a == elf_overlay_bad || a == elf_overlay_any)
        return handles::NullOverlayHandle();
    if (!overlay_support())
        return handles::AnyOverlayHandle();
    if (IsBadAreaNumber(a))
        return handles::NullOverlayHandle();
    const std::uint64_t wanted = overlay.Index();
    // The overlay must belong to this very area, which also turns away the bad number. An empty
    // selected set refuses it as well; ResetOverlays puts the any number in the set, so a
    // selection can follow a reset.
    if (wanted != elf_overlay_any && (AreaOfOverlay(wanted) != a || selected_.empty()))
        return handles::NullOverlayHandle();
    ELFOverlayArea& record = areas_[a];
    const std::uint64_t old = record.current;
    record.current = wanted;
    // The any number stays in the set, since it does not belong to one area alone.
    if (old != elf_overlay_any)
        selected_.erase(old);
    if (wanted != elf_overlay_bad)
        selected_.insert(wanted);
    return OverlayHandleOf(old);
}

handles::OverlayHandle CELFOverlays::GetOverlay(const handles::OverlayAreaHandle& area) const {
    if (!overlay_support())
        return handles::AnyOverlayHandle();
    const std::uint64_t current = CurrentOverlayOfArea(area.Index());
    // An area with nothing current gives a handle that carries the file's owner number with the
    // bad index, not the null handle that OverlayHandleOf would return.
    if (current == elf_overlay_bad)
        return handles::OverlayHandle(owner(), elf_overlay_bad);
    return OverlayHandleOf(current);
}

void CELFOverlays::ResetOverlays() {
    if (!HasOverlays())
        return;
    for (ELFOverlayArea& a : areas_)
        a.current = elf_overlay_bad;
    selected_.clear();
    // Keeps the set from being empty, which SetOverlay requires before it selects an overlay.
    selected_.insert(elf_overlay_any);
}

// The failure value has all bits set, as 0 could be a real start address. AreaStartOf differs here
// and returns 0.
std::uint64_t CELFOverlays::OverlayStart(const handles::OverlayHandle& h) {
    if (!HasOverlays() || h.Index() == elf_overlay_any || IsBadOverlayNumber(h.Index()))
        return elf_overlay_bad;
    return overlay_record(h.Index()).start;
}

std::uint64_t CELFOverlays::OverlayEnd(const handles::OverlayHandle& h) {
    if (!HasOverlays() || h.Index() == elf_overlay_any || IsBadOverlayNumber(h.Index()))
        return elf_overlay_bad;
    return overlay_record(h.Index()).end;
}

void CELFOverlays::overlay_text(std::ostream& out, const ELFOverlayRecord& o) const {
    if (o.identifier < 0)
        out << "no";
    else
        out << o.identifier;
    out << ' ';
    ELFDefinitions::PrintSectionIndex(out, o.section);
    out << " saddr=" << hex8(o.start) << " eaddr=" << hex8(o.end);
    // Compares the pointer and not the text, so just the placeholder shared by unnamed records is
    // left out.
    if (o.name != nullptr && o.name != BadOverlayName())
        out << ' ' << ObjFileDebug::PadRight(o.name, 20, ' ');
}

void CELFOverlays::area_line(std::ostream& out, const ELFOverlayArea& a) const {
    out << " saddr=" << hex8(a.start) << " eaddr=" << hex8(a.end)
        << " novlays=" << dec2(a.overlays.size());
    for (const ELFOverlayRecord& o : a.overlays) {
        out << ' ';
        overlay_text(out, o);
    }
}

// Asks the file for its table and not sections_, because Print belongs to the ELF section table.
// With another kind of table nothing is printed.
void CELFOverlays::section_of(std::ostream& out, std::uint32_t section) {
    auto* table = dynamic_cast<CELFSectionTable*>(file_.SectionTable());
    if (table == nullptr)
        return;
    table->Print(out, table->HandleAt(owner(), section), 0, 0);
}

std::ostream& CELFOverlays::PrintArea(std::ostream& out, const handles::OverlayAreaHandle& h) {
    const std::uint64_t area = h.Index();
    if (IsBadAreaNumber(area))
        return out << "<bad overlay area>";
    // The any number is not an index into areas_, so it has to be handled before the lookup below.
    // PrintOverlay writes nothing for it.
    if (area == elf_overlay_any)
        return PrintOverlay(out, handles::AnyOverlayHandle(), false);
    const ELFOverlayArea& a = areas_[area];
    out << "OverlayArea: " << dec2(area);
    area_line(out, a);
    out << '\n'
        << "Number of overlays in area = " << a.overlays.size() << '\n'
        << "Ovly              OIx IxA ID  Name                              Type            "
           "Attr      Addr     EAddr    LAddr      Size(KB)     Relocs"
        << '\n';
    for (std::uint64_t i = 0; i < a.overlays.size(); ++i) {
        PrintOverlay(out, OverlayHandleOf(a.first + i), false);
        out << '\n';
    }
    return out;
}

std::ostream& CELFOverlays::PrintOverlay(std::ostream& out, const handles::OverlayHandle& h,
                                         bool verbose) {
    const std::uint64_t number = h.Index();
    if (number == elf_overlay_any)
        return out;
    const ELFOverlayRecord& o = overlay_record(number);
    const std::uint64_t area = AreaOfOverlay(number);
    const std::uint64_t first = area_record(area).first;
    // The place of the overlay in its area: number 6 in an area that starts at 4 gives 2. The
    // comparison keeps the unsigned difference from wrapping.
    const std::uint64_t in_area = number >= first ? number - first : 0;
    const std::string id = o.identifier == -1 ? "**" : std::to_string(o.identifier);
    if (verbose) {
        out << "Overlay: " << dec2(number) << " Overlay in area:" << dec2(in_area) << " ID: " << id
            << " Section: ";
        section_of(out, o.section);
        return out << " Name: " << o.name << '\n';
    }
    out << h << ' ' << dec2(number) << "  " << dec2(in_area) << "  " << id << "   " << o.name
        << "  ";
    section_of(out, o.section);
    return out;
}

// Prints the model in one of two ways: through the handle calls, which shows what a caller of
// those calls gets, or straight from the stored records, which does not depend on overlay handles
// being valid.
void CELFOverlays::DumpOverlays(std::ostream& out, bool through_handles) {
    if (through_handles) {
        std::vector<handles::OverlayAreaHandle> areas;
        OverlayAreas(areas);
        for (const auto& a : areas) {
            PrintArea(out, a) << '\n';
            std::vector<handles::OverlayHandle> overlays;
            Overlays(a, overlays);
            for (const auto& o : overlays)
                PrintOverlay(out, o, false) << '\n';
        }
        out << '\n';
        return;
    }
    out << "OverlayAreaArray" << '\n';
    for (const ELFOverlayArea& a : areas_) {
        area_line(out, a);
        out << '\n';
        for (const ELFOverlayRecord& o : a.overlays) {
            out << "   ";
            overlay_text(out, o);
            out << ':';
            section_of(out, o.section);
            out << '\n';
        }
        out << '\n';
    }
    out << '\n';
}
