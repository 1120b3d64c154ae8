#include "objfile/obj_file_progress.h"

#include <algorithm>

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"

CObjFileProgress::CObjFileProgress(CObjFile& file, int base_message)
    : file_(file), base_(base_message) {}

void CObjFileProgress::StartStage(int id, std::int64_t total, const std::int64_t* step,
                                  const std::int64_t* every_n) {
    const int mode = file_.OperatingMode();
    if (mode != 0 && mode != 1)
        return;
    stage_ = id;
    phase_ = PhaseLabel(id, mode);
    total_ = total;
    step_ = step ? *step : 0;
    every_n_ = every_n ? *every_n : 0;
    position_ = 0;
    calls_ = 0;
    reported_ = -1;
    Advance(0);
}

void CObjFileProgress::Tick(std::int64_t count) {
    const int mode = file_.OperatingMode();
    if (file_.ProgressObject() == nullptr || (mode != 0 && mode != 1))
        return;
    if (count < 0) {
        if (++calls_ > every_n_) {
            calls_ = 0;
            Advance(-1);
        }
    } else if (step_ == 0) {
        Advance(count);
    } else {
        *accumulator_ += count;
        if (*accumulator_ > step_) {
            *accumulator_ = 0;
            Advance(step_);
        }
    }
}

void CObjFileProgress::Advance(std::int64_t count) {
    const int mode = file_.OperatingMode();
    if (mode != 0 && mode != 1)
        return;
    const std::int64_t items = count < 0 ? step_ : count;
    if (items < 0)
        return;
    // No position passes the stage's total: a reader that counts more items than it announced
    // leaves the stage complete.
    position_ = items > total_ - position_ ? std::max(total_, position_) : position_ + items;
    report(mode == 1);
}

void CObjFileProgress::EndStage(int) {
    const int mode = file_.OperatingMode();
    if (mode != 0 && mode != 1)
        return;
    if (position_ < total_)
        position_ = total_;
    report(true);
}

void CObjFileProgress::report(bool force) {
    // In the quiet mode only a grown share of the total is shown. A stage without items is
    // complete from its start.
    const std::int64_t scaled =
        total_ > 0 ? static_cast<std::int64_t>(static_cast<long double>(position_) * scale_ /
                                               static_cast<long double>(total_))
                   : scale_;
    if (!force && scaled <= reported_)
        return;
    reported_ = scaled;
    CBrenmoorProgress* progress = file_.ProgressObject();
    if (progress && !progress->Step(base_, stage_, position_, total_, 0))
        throw ObjFile::processing_cancelled(&file_);
}
