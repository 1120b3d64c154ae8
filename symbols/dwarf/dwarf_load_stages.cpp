#include <algorithm>
#include <iomanip>
#include <locale>
#include <ostream>
#include <stdexcept>

#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/support/debug_output.h"
#include "symbols/container_size_report.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

namespace {

// The size the memory report gives an entry of the store.
constexpr std::uint64_t kReportedEntryBytes = 56;

// total / divisor, at least 1.
std::int64_t StageStepOf(std::int64_t total, std::int64_t divisor) {
    const std::int64_t step = total / divisor;
    return step < 1 ? 1 : step;
}

} // namespace

class CDWARF::CNameOffsetToIndex : public COffsetToIndex {
public:
    explicit CNameOffsetToIndex(CDWARF& owner) : owner_(&owner) {}
    void Map(std::uint32_t* number) override { *number = owner_->resolver_.IndexOf(*number); }
    void Start(int message, std::int64_t total, std::int64_t* step) override {
        owner_->StartProgressStage(message, total, step == nullptr ? 0 : *step);
    }
    void Advance() override { owner_->AdvanceProgress(); }

private:
    CDWARF* owner_;
};

const CDWARF::StageList& CDWARF::LineStageList(int which) {
    static const Stage first[] = {
        {&CDWARF::LineStageHook, &CDWARF::NoWorkEstimate, progress_phase_lines_phase1and2},
        {&CDWARF::LineStageHook, &CDWARF::SourceScopeFlatteningEstimate,
         progress_phase_lines_phase2flatten_src},
        {&CDWARF::LineStageHook, &CDWARF::ScopeFlatteningEstimate,
         progress_phase_lines_phase2flatten},
        {&CDWARF::ScopeSourceAddresses, &CDWARF::SourceScopingEstimate,
         progress_phase_lines_phase3},
        {&CDWARF::LineStageHook, &CDWARF::GroupScopingEstimate, progress_phase_lines_phase4},
        {&CDWARF::LineStageHook, &CDWARF::AddressFileLineEstimate, progress_phase_lines_phase5},
        {&CDWARF::LineStageHook, &CDWARF::FileLineTreeEstimate, progress_phase_lines_phase6},
    };
    static const Stage second[] = {
        {&CDWARF::LineStageHook, &CDWARF::OverlayUnitEstimate, progress_phase_lines_phase7},
        {&CDWARF::LineStageHook, &CDWARF::OverlayLinkEstimate, progress_phase_lines_phase8},
    };
    static const StageList lists[2] = {
        {&CDWARF::RunStages, first, first + sizeof(first) / sizeof(first[0])},
        {&CDWARF::RunStages, second, second + sizeof(second) / sizeof(second[0])},
    };
    return lists[which == 2 ? 1 : 0];
}

bool CDWARF::RunStages(const StageList& list) {
    const Guard guard(mutex_);
    for (const Stage* s = list.first; s != list.end; ++s)
        if (!(this->*(s->step))(*s))
            return false;
    return true;
}

bool CDWARF::InitLines() {
    const Guard guard(mutex_);
    if (!load_started_ || source_maps_built_)
        return true;
    for (int which = 1; which <= 2; ++which) {
        const StageList& list = LineStageList(which);
        if (!(this->*(list.run))(list)) {
            // What the maps hold stays; the source queries see no line information.
            line_state_ = 0;
            FinishLines();
            return true;
        }
    }
    FinishLines();
    if (objfile_ != nullptr && objfile_->OperatingMode() == 1) {
        DumpAddrFileLineScopeMaps(ObjFileDebug::DebugStream());
        DumpFileLineIndex(ObjFileDebug::DebugStream(), true);
    }
    return true;
}

void CDWARF::FinishLines() {
    const Guard guard(mutex_);
    ReleaseProcessingState(true);
    source_maps_built_ = true;
    if (file_table_)
        file_table_->Initialise();
}

namespace {

// The lowest start of the pieces that hold an address, or `start` when that is lower.
std::uint64_t LowestAddressedPiece(const CDWARFMadeEntries::Run& pieces, std::uint64_t start) {
    for (const CDWARFEntry& piece : pieces)
        if (piece.value_kind == CDWARFEntry::vk_av)
            start = std::min(start, piece.value);
    return start;
}

} // namespace

void CDWARF::ReleaseProcessingState(bool keep) {
    const Guard guard(mutex_);
    std::unique_ptr<temp_s> workspace;
    if (!keep && workspace_) {
        piece_starts_.clear();
        for (const auto& [function, pieces] : workspace_->synthetic[2]) {
            const std::uint64_t lowest = LowestAddressedPiece(pieces, ~std::uint64_t(0));
            if (lowest != ~std::uint64_t(0))
                piece_starts_.emplace_back(function, lowest);
        }
        piece_starts_.shrink_to_fit();
        workspace = std::move(workspace_);
    }
    // The map-building state: the line tables, emptied and ordered over the store again. What
    // they and the workspace held is taken apart while the load goes on.
    LineProcessingState& lines = processing_tables_->line_state;
    auto built = std::make_unique<LineProcessingState>(std::move(lines));
    lines.OrderOver(entries_);
    lines.unit_statement_lists.clear();
    lines.unit_macros.clear();
    releases_.release(std::move(built));
    releases_.release(std::move(workspace));
}

std::uint64_t CDWARF::LowestPieceStart(const CDWARFEntry& function, std::uint64_t start) {
    const Guard guard(mutex_);
    if (const temp_s* state = TempState()) {
        const auto own = state->synthetic[2].find(function.index);
        return own == state->synthetic[2].end() ? start : LowestAddressedPiece(own->second, start);
    }
    const auto kept = std::lower_bound(piece_starts_.begin(), piece_starts_.end(), function.index,
                                       [](const std::pair<std::uint32_t, std::uint64_t>& p,
                                          std::uint32_t i) { return p.first < i; });
    return kept != piece_starts_.end() && kept->first == function.index
               ? std::min(start, kept->second)
               : start;
}

bool CDWARF::LineStageHook(const Stage& stage) {
    return RunScopeStage(stage) && RunFileLineStage(stage) && RunLineStage(stage.progress_id);
}

std::int64_t CDWARF::OpenLineStage(const Stage& stage) {
    std::int64_t step = 0;
    const std::int64_t total = (this->*(stage.estimate))(step);
    if (total != 0)
        StartProgressStage(stage.progress_id, total, step);
    return total;
}

bool CDWARF::ScopeSourceAddresses(const Stage& stage) {
    const Guard guard(mutex_);
    if (OpenLineStage(stage) == 0)
        return true;
    line_state_ = 2;
    return ScopeSourceAddressesImpl();
}

void CDWARF::StartProgressStage(int id, std::int64_t total, std::int64_t step) {
    if (objfile_ == nullptr)
        return;
    // A step of 0 would never move the stage: it ticks once per unit instead.
    const std::int64_t every = step < 1 ? 0 : step;
    step = step < 1 ? 1 : step;
    objfile_->Progress().StartStage(id, total, &step, &every);
}

void CDWARF::AdvanceProgress() {
    if (objfile_ != nullptr)
        objfile_->Progress().Advance(-1);
}

void CDWARF::CompleteLoad() {
    const Guard guard(mutex_);
    if (completed_)
        return;
    completed_ = true;
    InitLines();
    ConvertNameIndex();
    InitLabelMap();
}

bool CDWARF::ConvertNameIndex() {
    const Guard guard(mutex_);
    CNameOffsetToIndex converter(*this);
    name_index_->ConvertOffsets(converter);
    return true;
}

std::int64_t CDWARF::NoWorkEstimate(std::int64_t& step) {
    step = 1;
    return 0;
}

std::int64_t CDWARF::SourceScopingEstimate(std::int64_t& step) {
    step = 0;
    return 0;
}

std::int64_t CDWARF::AddressFileLineEstimate(std::int64_t& step) {
    const auto total = static_cast<std::int64_t>(addr_file_line_scope_.size());
    step = StageStepOf(total, 100);
    return total;
}

std::int64_t CDWARF::VersionCountEstimate(VersionCount which, std::int64_t& step) {
    step = 1;
    return CountOf(which);
}

bool CDWARF::LoadOption0() const {
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    return mux == nullptr || mux->LoadOptions().dsp_types;
}

bool CDWARF::LoadOption1() const {
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    return mux == nullptr || mux->LoadOptions().overlays;
}

void CDWARF::ReportMemory(const char* title) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayMemoryStats() ||
        die_reader_->SectionSize() <= 0x10000000u)
        return;
    std::ostream& out = ObjFileDebug::DebugStream();
    const std::locale previous = out.imbue(std::locale::classic());
    out << '\n' << (title == nullptr ? "" : title) << '\n';
    PrintContainerSizeLine(out, "m_Symbols", entries_.size(), kReportedEntryBytes);
    if (const temp_s* workspace = TempState())
        workspace->PrintMemoryStats(out);
    if (common_)
        common_->PrintMemoryStats(out);
    out << '\n';
    out.imbue(previous);
}

std::int64_t CDWARF::RefsToSpecsStep(std::int64_t total) {
    for (std::int64_t a = 512; a >= 1; a /= 2)
        if (a * (std::int64_t(1) << 18) < total)
            return 4096 * a;
    return 0;
}

std::int64_t CDWARF::RefsToSpecsEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    std::int64_t total = 0;
    if (const temp_s* workspace = TempState())
        for (const RefToSpec& r : workspace->refs_to_specs)
            if (r.is_sub_chain == 0)
                ++total;
    step = RefsToSpecsStep(total);
    return total;
}

bool CDWARF::RunScopeCollectionStage(int progress_id) {
    if (progress_id != progress_phase_lines_phase1and2)
        return true;
    const Guard guard(Mutex());
    // Without scopes there are no source maps: the line stages end here.
    if (CommonState() == nullptr || CommonState()->scopes.empty())
        return false;
    StartProgressStage(progress_phase_lines_phase1and2,
                       static_cast<std::int64_t>(CommonState()->scopes.size()), 1);
    RemoveScopes();
    if (CObjFile* file = OwningObjFile(); file != nullptr && file->OperatingMode() == 1)
        DumpScopeAddrs(ObjFileDebug::DebugStream());
    CollectAddressScopes();
    if (CObjFile* file = OwningObjFile();
        file != nullptr && file->OperatingMode() != 0 && file->DisplayTempSAddrScope())
        DumpTempStartAddressScope(ObjFileDebug::DebugStream());
    return true;
}

} // namespace symbols
