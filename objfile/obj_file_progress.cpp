#include "objfile/obj_file_progress.h"

#include <algorithm>
#include <cmath>

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"

static_assert(CObjFileProgress::kLoadUnits == progress_phase_count * progress_phase_units,
              "a load is the counted phases' shares");

namespace {

// Whether a phase has a share of a whole load's position, and which one.
bool ProgressPhaseCounts(std::int64_t id) {
    return id > progress_phase_load && id < progress_phase_not_required;
}

std::size_t ProgressPhaseSlot(std::int64_t id) {
    return static_cast<std::size_t>(id - progress_phase_load - 1);
}

} // namespace

// What each operation does in one operating mode; the modes without an entry do nothing.
struct CObjFileProgress::ModeOperations {
    void (CObjFileProgress::*start)(const StageRequest&);
    void (CObjFileProgress::*advance)(std::int64_t);
    void (CObjFileProgress::*complete)(std::int64_t);
    void (CObjFileProgress::*skip)(std::int64_t);
    void (CObjFileProgress::*step)(std::int64_t);
};

const CObjFileProgress::ModeOperations& CObjFileProgress::operations_of(int mode) {
    static const ModeOperations by_mode[] = {
        {&CObjFileProgress::begin_stage, &CObjFileProgress::advance_overall,
         &CObjFileProgress::complete_overall, &CObjFileProgress::skip_overall,
         &CObjFileProgress::step_items},
        {&CObjFileProgress::begin_stage, &CObjFileProgress::advance_counts,
         &CObjFileProgress::complete_counts, &CObjFileProgress::skip_counts,
         &CObjFileProgress::step_items},
        {&CObjFileProgress::ignore_start, &CObjFileProgress::ignore, &CObjFileProgress::ignore,
         &CObjFileProgress::ignore, &CObjFileProgress::ignore},
    };
    return mode == 0 || mode == 1 ? by_mode[mode] : by_mode[2];
}

CObjFileProgress::CObjFileProgress(CObjFile& file, int operation)
    : file_(file), operation_(operation) {}

void CObjFileProgress::StartStage(int id, std::int64_t total, const std::int64_t* step,
                                  const std::int64_t* every_n) {
    if (file_.ProgressObject() == nullptr)
        return;
    FinishStage(id);
    const StageRequest request{id, total, step ? *step : 0, every_n ? *every_n : 0};
    (this->*operations_of(file_.OperatingMode()).start)(request);
}

void CObjFileProgress::Step(std::int64_t count) {
    if (file_.ProgressObject() != nullptr)
        (this->*operations_of(file_.OperatingMode()).step)(count);
}

void CObjFileProgress::Advance(std::int64_t count) {
    if (file_.ProgressObject() != nullptr)
        (this->*operations_of(file_.OperatingMode()).advance)(count);
}

void CObjFileProgress::FinishStage(int next) {
    if (file_.ProgressObject() == nullptr || stage_ == 0)
        return;
    const ModeOperations& operations = operations_of(file_.OperatingMode());
    (this->*operations.complete)(0);
    (this->*operations.skip)(next);
}

void CObjFileProgress::begin_stage(const StageRequest& request) {
    stage_ = request.id;
    phase_ = PhaseLabel(request.id, file_.OperatingMode());
    // A negative total is taken as a stage without items.
    total_ = std::max<std::int64_t>(request.total, 0);
    step_ = request.step;
    every_n_ = request.every_n;
    done_ = 0;
    fraction_ = 0;
    ticks_ = 0;
    // A phase moves the overall position once only: a phase already passed over, or run before,
    // keeps the position where it is, so that no position passes the load's total.
    base_ = last_;
    stage_counts_ = ProgressPhaseCounts(stage_) && !counted_.test(ProgressPhaseSlot(stage_));
    if (stage_counts_)
        counted_.set(ProgressPhaseSlot(stage_));
    Advance(0);
}

void CObjFileProgress::add_items(std::int64_t items) {
    // The items done never pass the stage's total (nor wrap): a reader that counts more items
    // than it announced leaves the stage complete.
    done_ = items > total_ - done_ ? std::max(total_, done_) : done_ + items;
}

void CObjFileProgress::advance_overall(std::int64_t count) {
    const std::int64_t items = items_of(count);
    if (items < 0)
        return;
    if (items == 0) {
        report(stage_, last_, kLoadUnits, 0);
        return;
    }
    add_items(items);
    settle_overall();
}

void CObjFileProgress::settle_overall() {
    // A stage without items is complete.
    fraction_ =
        total_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
    if (!stage_counts_)
        return;
    // The stage's share in whole units from where it started: a complete stage adds exactly one
    // share, whatever rounding the fractions before it met.
    const std::int64_t position =
        base_ + static_cast<std::int64_t>(std::floor(fraction_ * progress_phase_units));
    overall_ = (static_cast<double>(base_) + fraction_ * progress_phase_units) / kLoadUnits;
    if (position <= last_)
        return;
    last_ = position;
    report(stage_, last_, kLoadUnits, 0);
}

void CObjFileProgress::advance_counts(std::int64_t count) {
    const std::int64_t items = items_of(count);
    if (items < 0)
        return;
    add_items(items);
    fraction_ = total_ == 0 ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_);
    report(stage_, done_, total_, 0);
}

void CObjFileProgress::complete_overall(std::int64_t) {
    if (done_ < total_)
        Advance(total_ - done_);
    else
        settle_overall();
}

void CObjFileProgress::complete_counts(std::int64_t) {
    if (done_ < total_)
        Advance(total_ - done_);
}

void CObjFileProgress::skip_overall(std::int64_t next) {
    const std::int64_t end = std::min<std::int64_t>(next, progress_phase_not_required);
    for (std::int64_t id = std::max<std::int64_t>(stage_, progress_phase_load) + 1; id < end;
         ++id) {
        if (counted_.test(ProgressPhaseSlot(id)))
            continue;
        counted_.set(ProgressPhaseSlot(id));
        last_ += progress_phase_units;
        overall_ = static_cast<double>(last_) / kLoadUnits;
        report(static_cast<int>(id), last_, kLoadUnits, progress_phase_not_required);
    }
}

void CObjFileProgress::skip_counts(std::int64_t next) {
    const std::int64_t end = std::min<std::int64_t>(next, progress_phase_not_required);
    for (std::int64_t id = std::max<std::int64_t>(stage_, progress_phase_load) + 1; id < end; ++id)
        report(static_cast<int>(id), progress_phase_units, progress_phase_units, 0);
}

void CObjFileProgress::step_items(std::int64_t count) {
    if (count < 0) {
        if (++ticks_ > every_n_) {
            ticks_ = 0;
            Advance(-1);
        }
    } else if (step_ == 0) {
        Advance(count);
    } else {
        // The excess over one step is dropped; the sum saturates rather than wraps.
        *counter_ = count > INT64_MAX - *counter_ ? INT64_MAX : *counter_ + count;
        if (*counter_ > step_) {
            *counter_ = 0;
            Advance(step_);
        }
    }
}

void CObjFileProgress::report(int phase, std::int64_t position, std::int64_t total, int extra) {
    CBrenmoorProgress* progress = file_.ProgressObject();
    if (progress && !progress->Step(operation_, phase, position, total, extra))
        throw ObjFile::processing_cancelled(&file_);
}
