#pragma once

// Works out the overlays of an ELF file from its section and program-header records: records
// whose translated address ranges overlap are overlays, grouped into overlay areas, and the
// program headers of one overlay are chained through their program links. The analysis rewrites
// the records' overlay fields and links and fills the file's overlay model (areas, overlay
// entries, the overlay-to-area map, the sections outside overlays).
//
// The records are outside data: every chain it follows is bounded by the record count, and the
// overlay IDs it fills in between those it met are bounded too (a gap wider than the record
// count makes the information inconsistent instead).

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class CBrenmoorAddressTranslatorInterface;
class CELFObj;
class CELFOverlays;
class CObjFileMux;
class CSectionTable_TestInterface;
class ISectionInfo;

// One record that takes part in the layout.
struct LayoutExtent {
    // Records at or above the section count are program headers.
    std::uint32_t record = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t translated_start = 0;
    std::uint64_t translated_end = 0;
    bool program_header = false;

    // By translated start, program headers before sections, by translated end from largest to
    // smallest, then by record index.
    bool operator<(const LayoutExtent& other) const;
    // Whether `other` overlaps this extent as seen from this one (translated values): its start
    // in [start, end) or its end in (start, end]. Not symmetric.
    bool Overlaps(const LayoutExtent& other) const;
};

// One group of overlay IDs that share an area.
struct OverlayGroup {
    std::set<std::int64_t> ids;
    // All ones while no area is known.
    std::int64_t area = -1;
    bool consistent = true;
};

// Groups the overlay IDs of the sections that overlap one another.
class OverlayGroupBuilder {
public:
    // The record count bounds the IDs filled in between a group's largest and a new one.
    explicit OverlayGroupBuilder(std::uint64_t record_count) : record_count_(record_count) {}

    static constexpr std::int64_t not_an_overlay = -2;
    static constexpr std::int64_t no_group = -1;

    // not_an_overlay for a record that is not an overlay; otherwise the group of its overlay ID,
    // no_group (entered for the ID) while it has none.
    std::int64_t GroupOf(const ISectionInfo& record);
    // Appends an empty group; answers its index.
    std::int64_t NewGroup();
    void Add(const ISectionInfo& record, std::int64_t group);
    // Numbers the groups without an area after the largest one set, writes every ID's area into
    // the map, and answers whether every group is consistent.
    bool Finish(std::map<std::uint64_t, std::uint64_t>& area_map);

    const std::vector<OverlayGroup>& Groups() const { return groups_; }
    bool Consistent() const { return consistent_; }

private:
    static void merge_area(OverlayGroup& group, std::int64_t area);

    std::uint64_t record_count_;
    std::vector<OverlayGroup> groups_;
    std::map<std::int64_t, std::int64_t> group_of_id_;
    bool consistent_ = true;
};

class OverlayLayoutAnalysis {
public:
    // The object file's overlay model, machine and full-analysis mark, and its multiplexer's
    // translator.
    OverlayLayoutAnalysis(CELFObj& file, CSectionTable_TestInterface& table);
    // The same over any records and model: the machine is the ELF machine number, and without
    // `full_analysis` the Korva machines 95 and 174 take the simple assignment.
    OverlayLayoutAnalysis(CELFOverlays& model, CSectionTable_TestInterface& table, CObjFileMux& mux,
                          std::uint32_t machine, bool full_analysis);

    // False when the overlay information is inconsistent. A second call answers the first
    // call's result.
    bool Run();

    const std::set<LayoutExtent>& Extents() const { return extents_; }

private:
    using Extents_t = std::set<LayoutExtent>;
    using Run_t = std::vector<const LayoutExtent*>;

    ISectionInfo& record(std::uint32_t index);
    void collect_extents();
    // The runs of overlapping extents, in set order.
    std::vector<Run_t> runs() const;
    void simple_assignment();
    bool full_analysis();
    bool group_overlay_ids();
    void pair_records();
    void pair_run(const Run_t& run);
    // Registers the ID in the model's area list under the current area index; the area taken.
    std::int64_t register_overlay(std::int64_t id);
    void link(std::uint32_t segment, std::uint32_t section);
    bool build_overlay_entries();

    CELFOverlays& model_;
    CSectionTable_TestInterface& table_;
    CObjFileMux& mux_;
    CBrenmoorAddressTranslatorInterface* translator_ = nullptr;
    std::uint32_t machine_;
    bool full_analysis_flag_;
    std::uint32_t element_count_ = 0;
    std::uint32_t section_count_ = 0;
    bool overlays_present_ = false;
    std::map<std::uint64_t, std::uint32_t> chain_heads_;
    Extents_t extents_;
    std::int64_t counter_ = -1;
    std::int64_t area_index_ = -1;
    bool done_ = false;
    bool result_ = true;
};
