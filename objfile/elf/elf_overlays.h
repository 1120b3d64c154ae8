#pragma once

// The overlay model of one ELF file: the overlay areas (address ranges that several overlays
// share), the overlays of each area, the overlay currently selected in each area, and the names
// and identifiers that the debug information gives the overlays. The overlay-map builder fills
// it through InitOverlayRecord and AddOverlayToArea; the file answers the overlay operations of
// the object-file interface through it.
//
// Overlay and area numbers are 64-bit: 0 to N-1 (0 to M-1 for areas), 0x80000000 for code that
// is not overlaid, all bits set for none or bad.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/handles.h"

class CObjFile;
class CObjFileMux;
class CSectionTable_TestInterface;

constexpr std::uint64_t elf_overlay_bad = ~std::uint64_t(0);
constexpr std::uint64_t elf_overlay_any = 0x80000000u;

struct ELFOverlayRecord {
    std::int32_t identifier = -1;
    // The first entry of the overlay in the ELF section table; its entries are chained by
    // their segment links.
    std::uint32_t section = 0;
    const char* name = nullptr;
    std::uint64_t start = elf_overlay_bad;
    std::uint64_t end = 0;
};

struct ELFOverlayArea {
    std::uint64_t start = elf_overlay_bad;
    std::uint64_t end = 0;
    std::uint64_t first = elf_overlay_bad;
    std::uint64_t last = elf_overlay_bad;
    // The i-th has overlay number first + i.
    std::vector<ELFOverlayRecord> overlays;
    std::uint64_t current = elf_overlay_bad;
};

class CELFOverlays {
public:
    // The multiplexer that loaded the file gives its owner number and the overlay-support
    // switch; the section table is asked for when an address or a section set is looked up.
    CELFOverlays(CObjFile& file, CObjFileMux& mux,
                 std::function<CSectionTable_TestInterface*()> sections);

    static const char* BadOverlayName() { return "<bad overlay>"; }

    // The builder's operations.
    ELFOverlayRecord InitOverlayRecord(std::uint32_t section) const;
    void AddOverlayToArea(std::uint64_t overlay, std::int64_t& area);
    std::vector<ELFOverlayArea>& Areas() { return areas_; }
    // Overlay number to area number.
    std::map<std::uint64_t, std::uint64_t>& AreaMap() { return overlay_area_; }
    std::set<std::uint64_t>& SectionsOutsideOverlays() { return outside_; }
    // The overlays valid in the file (0x80000000 for the code outside overlays once the map is
    // built), which SetOverlay then selects among.
    std::set<std::uint64_t>& ValidOverlays() { return selected_; }
    // What builds the map: answers false when the file's overlay information is inconsistent.
    void SetOverlayMapBuilder(std::function<bool()> builder) { builder_ = std::move(builder); }
    // Runs the builder once, even when it fails; an inconsistent answer is reported (47075) and
    // sets the multiplexer's processing status to 3. The model keeps what the builder made.
    void BuildOverlayMap();
    bool OverlayMapBuilt() const { return built_; }
    // The multiplexer that loaded the file.
    CObjFileMux& Mux() const { return mux_; }
    // Before debug information is read: an area or an overlay with a bad handle aborts the load
    // (47059, 47060, processing status 1); an overlay without identifier gives warning 47624.
    void CheckOverlays();

    // Number-based operations.
    bool HasOverlays() const { return !areas_.empty(); }
    std::uint64_t AreaOfOverlay(std::uint64_t overlay);
    bool IsBadOverlayNumber(std::uint64_t overlay);
    bool IsBadAreaNumber(std::uint64_t area) const;
    handles::OverlayHandle OverlayHandleOf(std::uint64_t overlay) const;
    handles::OverlayAreaHandle AreaHandleOf(std::uint64_t area) const;
    std::vector<handles::OverlayHandle>
    OverlayHandlesOf(const std::vector<std::uint64_t>& overlays) const;
    std::uint64_t AreaOfAddress(std::uint64_t address);
    std::uint64_t CurrentOverlayOfArea(std::uint64_t area) const;
    std::uint64_t AreaStartOf(std::uint64_t area) const;
    std::uint64_t AreaEndOf(std::uint64_t area) const;
    bool IsOverlaySelected(std::uint64_t overlay) const;
    std::size_t SectionsOfOverlay(std::uint64_t overlay, std::set<std::uint64_t>& sections);
    std::pair<std::uint64_t, std::uint64_t> SetOverlayIdentity(std::int64_t identifier,
                                                               const std::string& name);

    // Handle-based operations of the object-file interface.
    bool IsABadOverlayAreaHandle(const handles::OverlayAreaHandle& h) const {
        return IsBadAreaNumber(h.Index());
    }
    int OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) const;
    int Overlays(const handles::OverlayAreaHandle& area,
                 std::vector<handles::OverlayHandle>& list) const;
    handles::OverlayAreaHandle OverlayArea(const handles::OverlayHandle& h);
    int OverlayID(const handles::OverlayHandle& h);
    const char* OverlayName(const handles::OverlayHandle& h);
    handles::OverlayHandle GetOverlayHandle(const handles::OverlayAreaHandle& area,
                                            std::uint64_t overlay) const;
    handles::OverlayHandle SetOverlay(const handles::OverlayAreaHandle& area,
                                      const handles::OverlayHandle& overlay);
    handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle& area) const;
    void ResetOverlays();
    std::uint64_t OverlayStart(const handles::OverlayHandle& h);
    std::uint64_t OverlayEnd(const handles::OverlayHandle& h);

    std::ostream& PrintArea(std::ostream& out, const handles::OverlayAreaHandle& h);
    std::ostream& PrintOverlay(std::ostream& out, const handles::OverlayHandle& h, bool verbose);
    // Without handles: the records themselves; through handles: the area and overlay prints.
    void DumpOverlays(std::ostream& out, bool through_handles);

private:
    bool overlay_support() const;
    std::uint32_t owner() const;
    // The record of an overlay number, or the bad-overlay record.
    const ELFOverlayRecord& overlay_record(std::uint64_t overlay);
    const ELFOverlayArea& area_record(std::uint64_t area) const;
    const char* keep_name(const std::string& name);
    void overlay_text(std::ostream& out, const ELFOverlayRecord& o) const;
    void area_line(std::ostream& out, const ELFOverlayArea& a) const;
    void section_of(std::ostream& out, std::uint32_t section);
    // Visits the entries of a chain from first on, following link until it is 0, an index
    // outside the table or as many steps as there are entries.
    void walk(std::uint64_t first,
              std::int32_t (*link)(const CSectionTable_TestInterface&, std::uint64_t),
              const std::function<bool(std::uint64_t)>& visit);

    CObjFile& file_;
    CObjFileMux& mux_;
    std::function<CSectionTable_TestInterface*()> sections_;
    static constexpr std::size_t chunk_size = 488;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunk_free_ = 0;
    // Names too long for a chunk, kept whole.
    std::deque<std::string> long_names_;
    std::vector<ELFOverlayArea> areas_;
    std::map<std::uint64_t, std::uint64_t> overlay_area_;
    ELFOverlayArea any_area_;
    std::set<std::uint64_t> outside_;
    std::set<std::uint64_t> selected_;
    std::function<bool()> builder_;
    bool built_ = false;
};
