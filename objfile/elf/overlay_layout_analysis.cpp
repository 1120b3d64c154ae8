#include "objfile/elf/overlay_layout_analysis.h"

#include <algorithm>
#include <tuple>

#include "objfile/brenmoor_progress.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_overlays.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

namespace {

// The Korva machines whose files take the simple assignment, and those whose program headers
// may be overlays already.
bool takes_simple_layout(std::uint32_t machine) {
    return machine == 95 || machine == 174;
}
bool has_korva_overlay_segments(std::uint32_t machine) {
    return machine == 174 || machine == 19796;
}
bool is_quv_layout_machine(std::uint32_t machine) {
    return machine >= 52445 && machine <= 52447;
}

constexpr std::int64_t layout_any_overlay = 0x80000000LL;

} // namespace

bool LayoutExtent::operator<(const LayoutExtent& other) const {
    // Program headers first: false orders before true, so compare the negation.
    return std::make_tuple(translated_start, !program_header, other.translated_end, record) <
           std::make_tuple(other.translated_start, !other.program_header, translated_end,
                           other.record);
}

bool LayoutExtent::Overlaps(const LayoutExtent& other) const {
    const bool start_inside =
        other.translated_start >= translated_start && other.translated_start < translated_end;
    const bool end_inside =
        other.translated_end > translated_start && other.translated_end <= translated_end;
    return start_inside || end_inside;
}

std::int64_t OverlayGroupBuilder::GroupOf(const ISectionInfo& record) {
    if (!record.IsOverlay())
        return not_an_overlay;
    return group_of_id_.emplace(record.LayoutOverlayID(), no_group).first->second;
}

std::int64_t OverlayGroupBuilder::NewGroup() {
    groups_.emplace_back();
    return static_cast<std::int64_t>(groups_.size()) - 1;
}

void OverlayGroupBuilder::merge_area(OverlayGroup& group, std::int64_t area) {
    if (area != group.area && group.area != -1)
        group.consistent = false;
    if (area != -1)
        group.area = area;
}

void OverlayGroupBuilder::Add(const ISectionInfo& record, std::int64_t k) {
    const std::int64_t rc = GroupOf(record);
    if (rc == not_an_overlay)
        return;
    const std::int64_t id = record.LayoutOverlayID();
    group_of_id_[id] = k;
    const auto size = static_cast<std::int64_t>(groups_.size());
    if (k < 0 || k >= size) {
        consistent_ = false;
        return;
    }
    OverlayGroup& group = groups_[static_cast<std::size_t>(k)];
    if (rc != k && rc >= 0 && rc < size) {
        OverlayGroup& from = groups_[static_cast<std::size_t>(rc)];
        merge_area(group, from.area);
        for (std::int64_t moved : from.ids) {
            group.ids.insert(moved);
            group_of_id_[moved] = k;
        }
        from.ids.clear();
    } else if (rc >= size) {
        group.consistent = false;
    }
    merge_area(group, record.LayoutOverlayAreaID());
    if (!group.ids.empty()) {
        const std::int64_t largest = *group.ids.rbegin();
        if (id > largest) {
            // The IDs between are this group's too; the records name at most as many overlays
            // as there are records, so a wider gap is not a layout this file can have.
            const std::uint64_t gap =
                static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(largest) - 1;
            if (gap > record_count_) {
                group.consistent = false;
            } else {
                for (std::int64_t between = largest + 1; between < id; ++between) {
                    if (group_of_id_.emplace(between, k).second)
                        group.ids.insert(between);
                }
            }
        }
    }
    group.ids.insert(id);
}

bool OverlayGroupBuilder::Finish(std::map<std::uint64_t, std::uint64_t>& area_map) {
    std::int64_t largest = -1;
    for (const OverlayGroup& group : groups_) {
        if (!group.consistent)
            consistent_ = false;
        largest = std::max(largest, group.area);
    }
    for (OverlayGroup& group : groups_) {
        if (group.ids.empty())
            continue;
        if (group.area < 0)
            group.area = ++largest;
        for (std::int64_t id : group.ids)
            area_map[static_cast<std::uint64_t>(id)] = static_cast<std::uint64_t>(group.area);
    }
    return consistent_;
}

OverlayLayoutAnalysis::OverlayLayoutAnalysis(CELFObj& file, CSectionTable_TestInterface& table)
    : OverlayLayoutAnalysis(file.OverlayModel(), table, file.OverlayModel().Mux(),
                            static_cast<std::uint32_t>(file.Machine()), file.OverlayInfoSeen()) {}

OverlayLayoutAnalysis::OverlayLayoutAnalysis(CELFOverlays& model,
                                             CSectionTable_TestInterface& table, CObjFileMux& mux,
                                             std::uint32_t machine, bool full_analysis)
    : model_(model), table_(table), mux_(mux), machine_(machine),
      full_analysis_flag_(full_analysis) {}

ISectionInfo& OverlayLayoutAnalysis::record(std::uint32_t index) {
    return *table_.SectionInfoAt(index);
}

bool OverlayLayoutAnalysis::Run() {
    if (done_)
        return result_;
    done_ = true;
    translator_ = mux_.AddressTranslator();
    if (translator_ == nullptr)
        translator_ = IdentityAddressTranslator();
    const std::int32_t elements = table_.SectionInfoCount();
    const std::int32_t sections = table_.HeaderSectionCount();
    element_count_ = elements > 0 ? static_cast<std::uint32_t>(elements) : 0;
    section_count_ =
        sections > 0 ? std::min(static_cast<std::uint32_t>(sections), element_count_) : 0;
    if (takes_simple_layout(machine_) && !full_analysis_flag_)
        simple_assignment();
    else
        result_ = full_analysis();
    mux_.ResetAddressTranslator();
    return result_;
}

void OverlayLayoutAnalysis::collect_extents() {
    extents_.clear();
    for (std::uint32_t j = 0; j < element_count_; ++j) {
        const bool program_header = j >= section_count_;
        const ISectionInfo& r = record(j);
        if (r.IsOverlay() && !program_header)
            overlays_present_ = true;
        if (!r.IsInLayout(program_header, overlays_present_ ? 1 : 0, static_cast<int>(machine_)))
            continue;
        LayoutExtent e;
        e.record = j;
        e.start = r.Addr();
        e.end = ELFAddClamped(e.start, r.MemorySize());
        const auto attributes = static_cast<std::uint32_t>(r.Attributes());
        const auto space = static_cast<std::uint32_t>(r.AddressSpace());
        e.translated_start = translator_->Translate(e.start, attributes, space);
        e.translated_end = translator_->Translate(e.end, attributes, space);
        e.program_header = program_header;
        extents_.insert(e);
    }
}

std::vector<OverlayLayoutAnalysis::Run_t> OverlayLayoutAnalysis::runs() const {
    std::vector<Run_t> all;
    auto at = extents_.begin();
    while (at != extents_.end()) {
        Run_t run{&*at};
        const LayoutExtent* leader = &*at;
        for (++at; at != extents_.end() && leader->Overlaps(*at); ++at) {
            run.push_back(&*at);
            if (at->translated_end >= leader->translated_end)
                leader = &*at;
        }
        all.push_back(std::move(run));
    }
    return all;
}

void OverlayLayoutAnalysis::simple_assignment() {
    model_.Areas().clear();
    model_.AreaMap().clear();
    collect_extents();
    for (auto at = extents_.begin(); at != extents_.end();)
        at = at->program_header ? std::next(at) : extents_.erase(at);
    // Of program headers that overlap, the one reaching further stays.
    for (auto a = extents_.begin(); a != extents_.end(); ++a) {
        auto leader = a;
        for (auto c = std::next(a); c != extents_.end();) {
            if (!leader->Overlaps(*c) && !c->Overlaps(*leader)) {
                ++c;
                continue;
            }
            if (c->translated_end >= leader->translated_end) {
                leader = c;
                ++c;
            } else {
                c = extents_.erase(c);
            }
        }
    }
    for (std::uint32_t i = 1; i < section_count_; ++i) {
        ISectionInfo& section = record(i);
        const std::uint64_t address = section.Addr();
        for (const LayoutExtent& e : extents_) {
            if (address >= e.start && address < e.end) {
                section.SetProgramLink(static_cast<std::int32_t>(e.record));
                break;
            }
        }
    }
}

bool OverlayLayoutAnalysis::full_analysis() {
    model_.Areas().clear();
    model_.AreaMap().clear();
    bool result = true;
    if (!is_quv_layout_machine(machine_)) {
        collect_extents();
        const bool grouped = group_overlay_ids();
        pair_records();
        const bool entries = build_overlay_entries();
        result = grouped && entries;
    }
    for (std::uint32_t i = 0; i < section_count_; ++i)
        if (!record(i).IsOverlay())
            model_.SectionsOutsideOverlays().insert(i);
    model_.ValidOverlays().insert(elf_overlay_any);
    return result;
}

bool OverlayLayoutAnalysis::group_overlay_ids() {
    OverlayGroupBuilder builder(element_count_);
    for (const Run_t& run : runs()) {
        const LayoutExtent& q = *run.front();
        std::int64_t cur =
            q.program_header ? OverlayGroupBuilder::no_group : builder.GroupOf(record(q.record));
        bool has_sections = false;
        for (std::size_t i = 1; i < run.size(); ++i) {
            if (run[i]->program_header)
                continue;
            has_sections = true;
            const std::int64_t g = builder.GroupOf(record(run[i]->record));
            if (g >= 0 && (g < cur || cur == OverlayGroupBuilder::no_group))
                cur = g;
        }
        if (!has_sections || cur < OverlayGroupBuilder::no_group)
            continue;
        if (cur == OverlayGroupBuilder::no_group)
            cur = builder.NewGroup();
        for (const LayoutExtent* e : run)
            if (!e->program_header)
                builder.Add(record(e->record), cur);
    }
    return builder.Finish(model_.AreaMap());
}

void OverlayLayoutAnalysis::pair_records() {
    for (const Run_t& run : runs()) {
        const auto segments = std::count_if(
            run.begin(), run.end(), [](const LayoutExtent* e) { return e->program_header; });
        if (run.size() >= 2 && segments != 0)
            pair_run(run);
    }
}

std::int64_t OverlayLayoutAnalysis::register_overlay(std::int64_t id) {
    model_.AddOverlayToArea(static_cast<std::uint64_t>(id), area_index_);
    return area_index_;
}

void OverlayLayoutAnalysis::link(std::uint32_t segment, std::uint32_t section) {
    ISectionInfo& seg = record(segment);
    ISectionInfo& sec = record(section);
    sec.SetProgramLink(static_cast<std::int32_t>(segment));
    sec.SetSectionLink(seg.SectionLink());
    seg.SetSectionLink(static_cast<std::int32_t>(section));
}

void OverlayLayoutAnalysis::pair_run(const Run_t& unordered) {
    Run_t run = unordered;
    std::sort(run.begin(), run.end(), [](const LayoutExtent* a, const LayoutExtent* b) {
        return std::make_pair(!a->program_header, a->record) <
               std::make_pair(!b->program_header, b->record);
    });
    const auto segments = static_cast<std::size_t>(std::count_if(
        run.begin(), run.end(), [](const LayoutExtent* e) { return e->program_header; }));
    if (segments > 1) {
        ++counter_;
        // Each run of overlapping program headers is an area of its own: an area stands for one
        // address range that its overlays share, never for two ranges apart.
        area_index_ = -1;
    }
    const bool relink_overlay_segments = has_korva_overlay_segments(machine_) && !overlays_present_;
    std::uint64_t last_end = 0;
    std::size_t s = 0;
    std::size_t c = segments;
    while (s < segments && c < run.size()) {
        const LayoutExtent& seg_e = *run[s];
        const LayoutExtent& sec_e = *run[c];
        ISectionInfo& seg = record(seg_e.record);
        ISectionInfo& sec = record(sec_e.record);
        if (segments == 1 && !seg.IsOverlay() && !sec.IsOverlay()) {
            link(seg_e.record, sec_e.record);
            ++c;
            continue;
        }
        if (sec.OverlayID() != layout_any_overlay) {
            if (sec.OverlayAreaID() == layout_any_overlay)
                sec.SetOverlayAreaID(register_overlay(sec.OverlayID()));
            seg.SetOverlay(true);
            seg.SetOverlayID(sec.OverlayID());
            seg.SetOverlayAreaID(sec.OverlayAreaID());
            const auto head = chain_heads_.find(static_cast<std::uint64_t>(sec.OverlayID()));
            seg.SetProgramLink(head != chain_heads_.end() ? static_cast<std::int32_t>(head->second)
                                                          : 0);
            chain_heads_[static_cast<std::uint64_t>(sec.OverlayID())] = seg_e.record;
            link(seg_e.record, sec_e.record);
            // The section is the overlay's: both move on.
            ++s;
            ++c;
            continue;
        }
        if (sec_e.translated_start <= last_end) {
            last_end = 0;
            ++counter_;
            ++s;
            continue;
        }
        if (sec_e.translated_end <= sec_e.translated_start) {
            last_end = sec_e.translated_start;
        } else if (!seg_e.Overlaps(sec_e)) {
            if (s + 1 < segments && run[s + 1]->Overlaps(sec_e))
                ++s;
            else
                ++c;
            continue;
        } else {
            last_end = sec_e.translated_end - 1;
        }
        const std::int64_t id = static_cast<std::int64_t>(static_cast<std::uint32_t>(counter_));
        if (!seg.IsOverlay() || relink_overlay_segments) {
            const auto head = chain_heads_.find(static_cast<std::uint64_t>(id));
            seg.SetProgramLink(head != chain_heads_.end() ? static_cast<std::int32_t>(head->second)
                                                          : 0);
            chain_heads_[static_cast<std::uint64_t>(id)] = seg_e.record;
        }
        sec.SetOverlay(true);
        sec.SetOverlayID(id);
        sec.SetOverlayAreaID(register_overlay(id));
        seg.SetOverlay(true);
        seg.SetOverlayID(id);
        seg.SetOverlayAreaID(sec.OverlayAreaID());
        link(seg_e.record, sec_e.record);
        // The program header stays: the next section may join it, until one starts inside
        // what this one covers.
        ++c;
    }
}

bool OverlayLayoutAnalysis::build_overlay_entries() {
    std::vector<ELFOverlayArea>& areas = model_.Areas();
    std::map<std::uint64_t, std::uint64_t>& area_map = model_.AreaMap();
    if (areas.empty()) {
        // One area per distinct area value, in ascending order.
        std::map<std::uint64_t, std::size_t> position;
        for (const auto& entry : area_map)
            position.emplace(entry.second, 0);
        for (auto& entry : position) {
            entry.second = areas.size();
            areas.emplace_back();
        }
        for (const auto& [id, area] : area_map) {
            ELFOverlayArea& a = areas[position[area]];
            if (a.first == elf_overlay_bad || id < a.first)
                a.first = id;
            if (a.last == elf_overlay_bad || id > a.last)
                a.last = id;
        }
    }
    bool answer = true;
    for (const auto& [id, last] : chain_heads_) {
        const auto area_at = area_map.find(id);
        if (id >= area_map.size() || area_at == area_map.end() || (area_at->second >> 32) != 0 ||
            area_at->second >= areas.size()) {
            answer = false;
            continue;
        }
        ELFOverlayArea& area = areas[area_at->second];
        area.overlays.push_back(model_.InitOverlayRecord(last));
        ELFOverlayRecord& entry = area.overlays.back();
        std::set<std::uint32_t> visited;
        std::uint64_t index = last;
        for (std::uint64_t steps = 0; index != 0; ++steps) {
            if (index < section_count_ || index >= element_count_ || steps > element_count_ ||
                !visited.insert(static_cast<std::uint32_t>(index)).second) {
                answer = false;
                break;
            }
            const ISectionInfo& r = record(static_cast<std::uint32_t>(index));
            const std::uint64_t start = r.Addr();
            const std::uint64_t end = ELFAddClamped(start, r.MemorySize());
            entry.start = std::min(entry.start, start);
            entry.end = std::max(entry.end, end);
            area.start = std::min(area.start, start);
            area.end = std::max(area.end, end);
            const std::int32_t next = r.ProgramLink();
            index = next < 0 ? ~std::uint64_t(0) : static_cast<std::uint64_t>(next);
        }
    }
    return answer;
}
