#pragma once

// The progress stepper of one object file: the readers start a stage, step once per item or
// with the bytes they consumed, and the stepper passes the position to the file's progress
// object. A progress object that asks to stop ends the processing with
// ObjFile::processing_cancelled.
//
// How the position is shown follows the file's operating mode. In mode 0 it is one position over
// the whole load: every counted phase is worth the same share of the total, so a stage moves the
// position through its own share and the phases passed over between two stages are reported as
// not required. Mode 1 reports the raw item counts of each stage, and mode 2 reports nothing.

#include <bitset>
#include <cstdint>

class CObjFile;

class CObjFileProgress {
public:
    // The position units of a whole load in mode 0.
    static constexpr std::int64_t kLoadUnits = 3000;

    CObjFileProgress(CObjFile& file, int operation);

    // Finishes the current stage up to phase `id`, then starts `id` with `total` items; `step`
    // and `every_n` (read when given) set how steps turn into advances.
    void StartStage(int id, std::int64_t total, const std::int64_t* step,
                    const std::int64_t* every_n);
    // A count of -1 is one item: every `every_n` + 1 items advance by the stage's step. A count
    // of 0 or more is a number of items, advanced at once without a step, else in steps.
    void Step(std::int64_t count);
    // Advances the stage by `count` items; -1 means the stage's step, 0 shows the position again.
    void Advance(std::int64_t count);
    // Completes the current stage and reports the phases after it, up to `next`, as not
    // required; the end-of-table phase finishes every phase.
    void FinishStage(int next);

    int StageId() const { return stage_; }
    const char* PhaseName() const { return phase_; }
    std::int64_t ItemsDone() const { return done_; }
    std::int64_t ItemTotal() const { return total_; }
    // The last position reported in mode 0, in units of kLoadUnits.
    std::int64_t LastPosition() const { return last_; }
    // The share of the whole load done in mode 0, from 0 to 1.
    double OverallFraction() const { return overall_; }

private:
    struct StageRequest {
        int id;
        std::int64_t total, step, every_n;
    };
    struct ModeOperations;
    static const ModeOperations& operations_of(int mode);

    void begin_stage(const StageRequest& request);
    void advance_overall(std::int64_t count);
    void advance_counts(std::int64_t count);
    void complete_overall(std::int64_t unused);
    void complete_counts(std::int64_t unused);
    void skip_overall(std::int64_t next);
    void skip_counts(std::int64_t next);
    void step_items(std::int64_t count);
    void ignore(std::int64_t) {}
    void ignore_start(const StageRequest&) {}

    std::int64_t items_of(std::int64_t count) const { return count < 0 ? step_ : count; }
    void add_items(std::int64_t items);
    void settle_overall();
    void report(int phase, std::int64_t position, std::int64_t total, int extra);

    CObjFile& file_;
    int operation_;
    int stage_ = 0;
    const char* phase_ = "unknown";
    std::int64_t total_ = 0;
    std::int64_t step_ = 0;
    std::int64_t done_ = 0;
    double fraction_ = 0;
    std::int64_t every_n_ = 0;
    std::int64_t ticks_ = 0;
    std::int64_t* counter_ = &ticks_;
    double overall_ = 0;
    std::int64_t last_ = 0;
    // Mode 0: the position the current stage started from, whether the stage moves it, and the
    // phases whose share is already in the position (run or passed over), each counted once.
    std::int64_t base_ = 0;
    bool stage_counts_ = false;
    std::bitset<30> counted_;
};
